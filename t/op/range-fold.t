# Constant ranges in list context are expanded while compiling only up to a
# bound; longer ones, and list repetition, are left to run time, where a list
# too long for the stacks dies in a way an eval catches.
use Check;

# The message of the last die, without its place.
sub err { my $i = index($@, ' at '); $i < 0 ? $@ : substr($@, 0, $i) }

my $n = 2**40;
my $oom = 'Out of memory during list extend';

# Compiled with the test itself: a die while compiling would end it here.
my @r = eval { (1 .. 2**40) };
is(err(), $oom, 'a huge constant range dies at run time, in the eval block');
@r = eval { (1 .. $n) };
is(err(), $oom, '... as a range of variables does');
@r = eval { (0, (1 .. 2**40), 2) };
is(err(), $oom, '... also inside a larger list');
@r = eval { (1 .. 2**64) };
is(err(), 'Range iterator outside integer range', 'a constant range outside the integers');
@r = eval { (1) x 1e12 };
is(err(), $oom, 'a huge repetition of one item');
@r = eval { ('a', 'b') x 2**40 };
is(err(), $oom, '... and of several');
# A fatal warning while the ends are read leaves the range to run time too.
for (1 .. 2) {
    @r = eval { use warnings FATAL => 'numeric'; (1 .. 'abc') };
    is(err(), q{Argument "abc" isn't numeric in range (or flop)}, 'a fatal warning of a constant range');
}
ok(1, 'the program goes on');

for my $case (
    ['(1 .. 2**40)',           $oom],
    ['(1 .. $n)',              $oom],
    ['(0, (1 .. 2**40), 2)',   $oom],
    ['(1 .. 2**64)',           'Range iterator outside integer range'],
    ['(1) x 1e12',             $oom],
    ['(1) x $n',               $oom],
    ["('a', 'b') x 2**40",     $oom],
    ['(0, (1, 2) x $n, 3)',    $oom],
) {
    my ($code, $want) = @$case;
    my @l = eval "$code";
    is(err(), $want, "string eval of $code");
}

# A folded range is one array built once: the references \(...) gives are to
# the same values every time the code runs.
sub folded {
    my ($code) = @_;
    my $f = eval "sub { my (\$r) = \\($code); \$\$r .= 'x' }" or die $@;
    $f->();
    return $f->() =~ /xx\z/ ? 1 : 0;
}
for my $case (
    ['1 .. 3',               1],
    ['1 .. 1000000',         1],
    ['0 .. 999999',          1],
    ['1 .. 1000001',         0],
    ['-500000 .. 500000',    0],
    ["'a' .. 'zz'",          1],
    ["'aaa' .. 'bzzzz'",     0],
    ["'a' .. 'zzzz'",        1],
) {
    my ($code, $want) = @$case;
    is(folded($code), $want, $want ? "$code is folded" : "$code runs at run time");
}

# What runs at run time still gives the whole list.
for my $case (
    ['1 .. 1000001',       1000001, 1, 1000001],
    ["'aaa' .. 'bzzzz'",   1388504, 'aaa', 'bzzzz'],
    ['(7) x 1000001',      1000001, 7, 7],
    ['(0, 1 .. 1000001)',  1000002, 0, 1000001],
) {
    my ($code, $count, $first, $last) = @$case;
    my @l = eval $code;
    is(scalar(@l) . " $l[0] $l[-1]", "$count $first $last", "$code");
}

done_testing();
