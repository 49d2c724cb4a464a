# Source nested past a fixed depth is refused with an error that eval catches;
# the deepest source accepted compiles and runs. Each shape nests its own
# number of parser frames a level, so each has its own deepest count.
use Check;

# The line is where the parser stands, which may be past the nesting.
my $too_deep = qr/^Nested too deeply at \(eval \d+\) line \d+\.\n\z/;

sub like {
    my ($got, $re, $name) = @_;
    ok(scalar($got =~ $re), $name) or diag($got);
}

# A name, the deepest count accepted, the source nested that many levels deep,
# and what it gives when run.
my @shapes = (
    ['array constructors', 9992, sub { 'my $x = ' . '[' x $_[0] . ']' x $_[0]
        . '; my $d = 0; $x = $x->[0], $d++ while ref $x; $d' }, sub { $_[0] }],
    ['hash constructors', 3330, sub { 'my $x = ' . '{a=>' x $_[0] . '1' . '}' x $_[0]
        . '; my $d = 0; $x = $x->{a}, $d++ while ref $x; $d' }, sub { $_[0] }],
    ['parentheses', 3331, sub { 'my $v = 1; ' . '($v+' x $_[0] . '0' . ')' x $_[0] },
        sub { $_[0] }],
    ['bare blocks', 2498, sub { 'my $r = 0; ' . '{' x $_[0] . '$r = 7' . '}' x $_[0] . '; $r' },
        sub { 7 }],
    ['do blocks', 1998, sub { 'do {' x $_[0] . '7' . '}' x $_[0] }, sub { 7 }],
    ['anonymous subs', 1248, sub { 'my $f = ' . 'sub {' x $_[0] . '7' . '}' x $_[0]
        . '; my $d = 0; $f = $f->(), $d++ while ref $f; "$d $f"' }, sub { "$_[0] 7" }],
    ['nested ifs', 1110, sub { 'my ($v, $r) = (1, 0); ' . 'if ($v) {' x $_[0] . '$r = 7'
        . '}' x $_[0] . '; $r' }, sub { 7 }],
    ['an elsif chain', 1997, sub {
        'my $i = ' . ($_[0] - 1) . '; my $r; if ($i == 0) { $r = 0 }'
            . join('', map { " elsif (\$i == $_) { \$r = $_ }" } 1 .. $_[0] - 1)
            . ' else { $r = -1 } $r' }, sub { $_[0] - 1 }],
    ['conditions nested in the middle', 4996, sub { 'my $v = 1; ' . '$v ? ' x $_[0] . '7'
        . ' : 0' x $_[0] }, sub { 7 }],
    ['conditions nested at the end', 2498, sub { 'my $v = 0; ' . '$v ? 0 : ' x $_[0] . '7' },
        sub { 7 }],
    ['assignments', 4997, sub { 'my $v; ' . '$v = ' x $_[0] . '7' }, sub { 7 }],
    ['powers', 4997, sub { 'my $v = 1; ' . '$v ** ' x $_[0] . '2' }, sub { 1 }],
    ['negations', 9993, sub { 'my $v = 1; ' . '!' x $_[0] . '$v' },
        sub { $_[0] % 2 ? '' : 1 }],
    ['references', 9991, sub { 'my $v = 7; my $r = ' . '\\' x $_[0]
        . '$v; my $d = 0; $r = $$r, $d++ while ref $r; "$d $r"' }, sub { "$_[0] 7" }],
    ['calls', 4996, sub { 'sub inc { $_[0] + 1 } ' . 'inc(' x $_[0] . '0' . ')' x $_[0] },
        sub { $_[0] }],
    ['interpolated blocks', 832, sub { 'qq{@{[ ' x $_[0] . '7' . ' ]}}' x $_[0] }, sub { 7 }],
);

for my $shape (@shapes) {
    my ($name, $deepest, $source, $result) = @$shape;
    is(eval $source->($deepest), $result->($deepest), "$name $deepest deep") or diag($@);
    ok(!defined eval $source->($deepest + 1), "... one more is refused");
    like($@, $too_deep, '... with its message');
}

# The refusal is a compile error like the others: queued errors come first, and
# the program goes on.
ok(!defined eval "1 +;\n" . '[' x 20000, 'refused after a syntax error');
like($@, qr/^syntax error at \(eval \d+\) line 1, at EOF\nNested too deeply at \(eval \d+\) line 2\.\n\z/,
     '... which $@ keeps');
ok(!defined eval '[' x 200_000 . ']' x 200_000, '200000 nested brackets');
like($@, $too_deep, '... are refused');
is(eval '[' x 10 . ']' x 10 . '; 7', 7, 'an eval after a refusal compiles');

# The main program.
my $out = `"$^X" -e 'my \$x = @{['[' x 50000 . ']' x 50000]}; print "ran\\n"' 2>&1`;
is($out, "Nested too deeply at -e line 1.\n", 'a main program nested too deeply');
is($? >> 8, 255, '... does not run');

done_testing();
