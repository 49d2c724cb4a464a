# A pattern that fails to compile inside an eval gives its error and leaves no
# op behind (the sanitizer build checks for leaks at exit).
use Check;

for my $code ('m/(/', 's/(//', 's/(/x$1/e', 'split /(/, $x', 'm?(?', '$x =~ qr/a/ . /)/',
              '$x =~ "("', '$x !~ "("') {
    for (1 .. 3) {
        ok(!defined eval "return; $code; 1", "eval of $code fails");
    }
    ok($@ =~ /^Unmatched [()] in regex/, "... with the pattern's error") or diag($@);
}
done_testing();
