# Source refused for its nesting leaves nothing behind, however often it is
# tried: not the ops built so far, nor the subs and blocks left open.
use Check;

my @cases = (
    ['brackets',            '[' x 20000],
    ['anonymous subs',      'sub { my $x; ' x 2000],
    ['named subs in blocks', '{ sub f { my @a = (1, 2); ' x 2000],
    ['blocks with lexicals', '{ my $x = 1; ' x 5000],
    ['an elsif chain',      'if ($x) { 1 }' . ' elsif ($x) { my $y }' x 5000],
    ['interpolated blocks', 'qq{@{[ ' x 2000 . ' ]}}' x 2000],
    ['patterns',            'my $v; ' . '$v =~ s/a/b/e + (' x 10000],
    ['after a syntax error', "1 +;\n" . '[' x 20000],
);
for my $case (@cases) {
    my ($name, $code) = @$case;
    for (1 .. 3) {
        ok(!defined eval $code, "$name: refused");
    }
    ok(scalar($@ =~ /Nested too deeply at \(eval \d+\) line \d+\.\n\z/), '... for its nesting')
        or diag($@);
}
is(eval 'my $r = [[[7]]]; $r->[0][0][0]', 7, 'the next eval runs');

done_testing();
