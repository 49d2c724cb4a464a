# A here-document whose text ends in a prefix of its terminator: the search
# stops at the end of the text (it never compares past it) and reports it.
use Check;

for my $n (0 .. 40) {
    my $src = "my \$x = <<TERMINATOR;\n" . ("x" x $n) . "\nTERMINATO";
    ok(!defined eval $src, "a text of $n bytes and a cut terminator");
    ok($@ =~ /^Can't find string terminator "TERMINATOR" anywhere before EOF/, '... is reported')
        or diag($@);
    my $inner = "my \$y = eval q{<<END . 1;\n" . ("y" x $n) . "\nEN}; 1";
    ok(eval $inner, "the same inside a string eval's text") or diag($@);
}
done_testing();
