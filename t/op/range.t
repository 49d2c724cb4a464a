# The range operator in list context: numeric and string ranges, their limits.
use Check;

# The message of the last die, without its place.
sub err { my $i = index($@, ' at '); $i < 0 ? $@ : substr($@, 0, $i) }

is(join(',', 1 .. 3), '1,2,3', 'a constant range');
my ($lo, $hi) = (-2, 2);
is(join(',', $lo .. $hi), '-2,-1,0,1,2', 'a range of variables');
my @e = ($hi .. $lo);
is(scalar(@e), 0, 'a range whose end is below its start is empty');
my @one = ($hi .. $hi);
is("@one", '2', 'a range of one value');
is(join(',', 1.7 .. 3.2), '1,2,3', 'the ends are taken as integers');

for my $case (
    ['a',  'e',  'a b c d e'],
    ['aa', 'ad', 'aa ab ac ad'],
    ['09', '12', '09 10 11 12'],
    ['x',  'ab', 'x y z aa ab'],
    ['1',  '3',  '1 2 3'],
    ['az', 'bc', 'az ba bb bc'],
    ['a9', 'b1', 'a9 b0 b1'],
    ['b',  'a',  join(' ', 'b' .. 'z')],
) {
    my ($l, $r, $want) = @$case;
    is(join(' ', $l .. $r), $want, "'$l' .. '$r'");
}
{
    my @az = ('a' .. 'ZZ');
    is(scalar(@az) . " $az[0] $az[25] $az[26] $az[-1]", '702 a z aa zz',
       'an end never reached stops at its length');
    my @s = ('x' .. 'ab');
    $s[0] = 'changed';
    is("@s", 'changed y z aa ab', 'each string value is its own');
}

for my $case ([1, 2**64], [-2**64, 1], [2**64, 1], [1, 2**63], [1, 18446744073709551615],
              [1, '9223372036854775808'], [-2**63, -2**64]) {
    my ($l, $r) = @$case;
    my @r = eval { ($l .. $r) };
    is(err(), 'Range iterator outside integer range',
       "$l .. $r is outside the integer range");
}
{
    my ($max, $min) = (9223372036854775807, -9223372036854775808);
    is(join(',', $max .. $max), '9223372036854775807', 'the largest integer as both ends');
    is(join(',', $min .. $min + 1), '-9223372036854775808,-9223372036854775807',
       'the smallest integer as the start');
}

{
    my $big = 2**40;
    my @r = eval { (1 .. $big) };
    is(err(), 'Out of memory during list extend', 'a range too long for the stacks');
    # Alone it would fit; on top of what the stack already holds it does not.
    my $n = 2**31 - 300;
    @r = eval { (1 .. 1000, 1 .. $n) };
    is(err(), 'Out of memory during list extend', '... counting the stack depth');
    my ($min, $max) = (-9223372036854775808, 9223372036854775807);
    @r = eval { ($min .. $max) };
    is(err(), 'Out of memory during list extend', '... and a count of 2**64');
}

{
    package Fetches;
    our $count = 0;
    sub TIESCALAR { my ($class, $v) = @_; bless \$v, $class }
    sub FETCH { $count++; ${$_[0]} }
    package main;
    tie my $end, 'Fetches', 3;
    tie my $start, 'Fetches', 'aa';
    my @n = (1 .. $end);
    my @s = ($start .. 'ac');
    is("@n|@s|$Fetches::count", '1 2 3|aa ab ac|2', 'a magical end is fetched once');
}

done_testing();
