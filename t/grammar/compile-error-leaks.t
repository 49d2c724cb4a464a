# Programs whose compilation dies or is given up: each gives its error and
# leaves nothing behind, however often it is tried (the sanitizer build checks
# for leaks at exit, and for a value freed twice on the way).
use Check;

my @cases = (
    # The unread lookahead of a parse given up, a constant or a number.
    ["use''",             qr/^syntax error/],
    ['use 2s',            qr/^syntax error/],
    ['no 9e',             qr/^syntax error/],
    ["package''",         qr/^Invalid version format/],
    ["package m\ni(",     qr/^Invalid version format/],
    ['use p$p p',         qr/^syntax error/],
    # A label read, then given up.
    ['L1: L2: )',         qr/^syntax error/],
    # An op whose check dies: refused outright, or loading a module.
    ['delete+1',          qr/^delete argument is not a HASH or ARRAY element or slice/],
    ['exists+1',          qr/^exists argument is not a HASH or ARRAY element or a subroutine/],
    ['exists &f()',       qr/^exists argument is not a subroutine name/],
    # A lexical under local.
    ['my $x; local $x',   qr/^Can't localize lexical variable \$x/],
    ['my $x; local ($y, $x) = 1', qr/^Can't localize lexical variable \$x/],
    ['glob}',             qr/^Unmatched right curly bracket.*\nBEGIN not safe after errors/],
);

for my $case (@cases) {
    my ($code, $error) = @$case;
    for (1 .. 3) {
        ok(!defined eval "return;\n$code", "eval of <$code> fails");
    }
    ok($@ =~ $error, "... with its error") or diag($@);
}
done_testing();
