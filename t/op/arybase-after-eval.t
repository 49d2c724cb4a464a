# A refused use of $[ compiled after a string eval has run: the eval's start
# op is gone by then, and the check must not read it.
use Check;

for my $code (q{$[++; 1}, q{$[ .= 1; 1}, q{($[, $y) = (1, 2); 1}) {
    ok(eval q{1}, 'a string eval runs and frees its ops');
    ok(!defined eval $code, "then $code fails");
    ok($@ =~ /^That use of \$\[ is unsupported/, '... with its message') or diag($@);
}
done_testing();
