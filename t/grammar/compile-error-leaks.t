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
    # ... read after a use whose BEGIN block took its pad away.
    ['use stri}',         qr/^Unmatched right curly bracket.*\nBEGIN not safe after errors/],
    # A label read, then given up.
    ['L1: L2: )',         qr/^syntax error/],
    # An op whose check dies: refused outright, or loading a module.
    ['delete+1',          qr/^delete argument is not a HASH or ARRAY element or slice/],
    ['exists+1',          qr/^exists argument is not a HASH or ARRAY element or a subroutine/],
    ['exists &f()',       qr/^exists argument is not a subroutine name/],
    ['glob}',             qr/^Unmatched right curly bracket.*\nBEGIN not safe after errors/],
    # Attributes whose module cannot be loaded (refused below): the sub's body,
    # the declared variables and the attribute list.
    ['sub A:a',           qr/^refused attributes\.zm\nBEGIN failed/],
    ['sub A:a {1}',       qr/^refused attributes\.zm\nBEGIN failed/],
    ['sub B :lvalue :Foo(1) :Bar { 1 }', qr/^refused attributes\.zm/],
    ['my $x : Foo',       qr/^refused attributes\.zm/],
    ['my ($x, @y) : Foo = 1', qr/^refused attributes\.zm/],
    ['our @x : Foo = (1)', qr/^refused attributes\.zm/],
    # A prototype that cannot be applied to the call.
    ['sub two(^^$) {} two(1,2)', qr/^Malformed prototype for main::two: \^\^\$/],
    # The tenth error, with the lexer holding an attribute list: the parse
    # stops at its next step.
    [("1 +;\n" x 9) . 'sub f :Foo+ {}', qr/\n\(eval \d+\) has too many errors\.\n\z/],
    # The lexer dying with an attribute list in hand.
    ['my $x : Foo unique;', qr/^The 'unique' attribute may only be applied to 'our' variables/],
    # A here-document whose terminator would run past the end of the text.
    ['<<EOT',             qr/^Can't find string terminator "EOT" anywhere before EOF/],
    ["<<EOT;\nEO",        qr/^Can't find string terminator "EOT" anywhere before EOF/],
    # A variable whose name loads a module, which dies after an error.
    ["1 +;\n%!",          qr/^syntax error.*\n.*compilation aborted/],
    # A lexical under local.
    ['my $x; local $x',   qr/^Can't localize lexical variable \$x/],
    ['my $x; local ($y, $x) = 1', qr/^Can't localize lexical variable \$x/],
    # $[ where it cannot be modified, taken by what the parser builds around it.
    (map { [$_, qr/^That use of \$\[ is unsupported/] }
        'r e$[', 'f(1, $[)', 'chop $[', 'read(F, $[, 1)', 'for ($[) {}', 'for $x ($[) {}',
        '$[ =~ s/a/b/', '$[ =~ tr/a/b/', 'sub f :lvalue { $[ }', 'grep {1} $[', 'undef $['),
    # A fatal warning, raised by the lexer while it holds the token it read ...
    (map { ["use warnings FATAL => 'all'; $_->[0]", $_->[1]] }
        ['1 2',      qr/^Number found where operator expected/],
        ["kk 'a' 'b'", qr/^Unquoted string "kk" may clash/],
        # ... or by the check of an operator whose operands only it holds ...
        ['@a =~ /x/', qr/^Applying pattern match \(m\/\/\) to \@array/],
        ['my @a; @a =~ s/x/y/', qr/^Applying substitution \(s\/\/\/\) to \@array/],
        ['%h =~ tr/a/b/', qr/^Applying transliteration \(tr\/\/\/\) to %hash/],
        ['if ($x = 1) {}', qr/^Found = in conditional/],
        ['$[ = 1', qr/^Use of assignment to \$\[ is deprecated/],
        # ... or by the last reduction, which has built the unit's root.
        ['5; 6', qr/^Useless use of a constant \(5\) in void context/]),
);

unshift @INC, sub { die "refused $_[1]\n" if $_[1] eq 'attributes.zm'; return };

for my $case (@cases) {
    my ($code, $error) = @$case;
    for (1 .. 3) {
        ok(!defined eval "return;\n$code", "eval of <$code> fails");
    }
    ok($@ =~ $error, "... with its error") or diag($@);
}
# A typed "our" name keeps both its package and its class: the eval's pad
# frees both.
package Dog;
package main;
for (1 .. 2) {
    ok(eval q{our Dog $spot = 'rex'; 1}, 'eval with a typed our') or diag($@);
}
is($main::spot, 'rex', '... which names the package variable');
done_testing();
