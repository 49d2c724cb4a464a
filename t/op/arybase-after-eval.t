# A refused use of $[ compiled after a string eval has run: the eval's start
# op is gone by then, and the check must not read it.
use Check;

for my $code (q{$[++; 1}, q{$[ .= 1; 1}, q{($[, $y) = (1, 2); 1}) {
    ok(eval q{1}, 'a string eval runs and frees its ops');
    ok(!defined eval $code, "then $code fails");
    ok($@ =~ /^That use of \$\[ is unsupported/, '... with its message') or diag($@);
}

# ... and after a compilation that failed, whose ops are freed at once: the
# unit's root was built all the same, or not at all.
my $bad = "$ENV{TMPDIR}/bad.zm";
open my $fh, '>', $bad or die "$bad: $!";
print $fh "1 +;\n";
close $fh;
my @failures = (
    ['a string eval with errors', sub { eval "s///t" }],
    ['a string eval given up',    sub { eval "1 +" }],
    ['a die in UNITCHECK',        sub { eval q{UNITCHECK { die "no\n" } 1} }],
    ['a file that does not compile', sub { do $bad }],
    ['a pattern code block that does not compile', sub {
        use re 'eval';
        my $code = '(?{ 1 + })';
        eval { 'a' =~ /a$code/ };
    }],
);
for my $case (@failures) {
    my ($what, $fail) = @$case;
    ok(!defined $fail->(), "$what fails");
    ok(!defined eval q{f g h()==0,$[}, '... then a call given $[ fails');
    ok($@ =~ /^That use of \$\[ is unsupported/, '... with its message') or diag($@);
}

# A string eval run by a UNITCHECK block leaves the unit around it its start.
is(eval q{UNITCHECK { eval "2" } 3}, 3, 'an eval whose UNITCHECK runs an eval runs');
done_testing();
