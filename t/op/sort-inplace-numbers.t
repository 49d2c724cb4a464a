# A numeric sort in place of more than 200 plain numbers: the array's own slots
# are sorted, stably, whatever the direction; anything else is sorted as a copy.
use Check;

# Equal as doubles, told apart by their strings: 2^53 + 1 as an integer, 2^53
# as a double.
my ($int, $dbl) = (9007199254740993, 9007199254740992 * 1.0);
my @a;
for my $i (0 .. 299) {
    push @a, $i % 3 == 0 ? $int : $i % 3 == 1 ? $dbl : ($i * 7919) % 1000 - 500.5;
}
my @ties = grep { $_ eq $int || $_ eq $dbl } @a;
my @copy = @a;

@a = sort { $a <=> $b } @a;
is(scalar(@a), 300, 'every value stays');
is(join(',', grep { $_ eq $int || $_ eq $dbl } @a), join(',', @ties), 'equal keys keep their order');
my @lows = grep { $_ ne $int && $_ ne $dbl } @a;
ok(!grep({ $lows[$_] > $lows[$_ + 1] } 0 .. $#lows - 1), 'the rest in ascending order');
is($a[-1], $ties[-1], 'the ties at the end');

my @d = @copy;
@d = sort { $b <=> $a } @d;
is(join(',', @d[0 .. 199]), join(',', @ties), 'descending: the ties first, in their order');
my @r = @copy;
@r = reverse sort { $a <=> $b } @r;
is(join(',', @r[0 .. 199]), join(',', reverse @ties), 'reverse sort reverses the ties too');

my @sorted = (1 .. 250);
@sorted = sort { $a <=> $b } @sorted;
is("@sorted[0, 1, 248, 249]", '1 2 249 250', 'sorted input stays');
my @desc = reverse 1 .. 250;
@desc = sort { $a <=> $b } @desc;
is("@desc[0, 1, 248, 249]", '1 2 249 250', 'reversed input');
{
    BEGIN { $^H |= 1 }    # integer arithmetic
    my @i = map { ($_ * 37) % 251 - 125 } 1 .. 250;
    @i = sort { $a <=> $b } @i;
    is("@i[0, 1, 249]", '-124 -123 125', 'integer sort');
}

# Values that need converting, or holes, take the copy.
my @mixed = ((map { "$_" } reverse 1 .. 250), 0.5);
@mixed = sort { $a <=> $b } @mixed;
is("@mixed[0, 1, 250]", '0.5 1 250', 'strings of numbers');
my @holes = reverse 1 .. 250;
$#holes = 260;
{
    no warnings;
    @holes = sort { $a <=> $b } @holes;
}
is(scalar(@holes), 250, 'the holes close up');
is("@holes[0, 1, 249]", '1 2 250', 'around the sorted values');
my @undefs = ((reverse 1 .. 250), undef);
{
    no warnings;
    @undefs = sort { $a <=> $b } @undefs;
}
ok(!defined $undefs[0] && "@undefs[1, 250]" eq '1 250', 'an undefined value sorts as 0');
my $nan = 9 ** 9 ** 9;
$nan -= $nan;
my @n = (reverse(1 .. 250), $nan);
@n = sort { $a <=> $b } @n;
is(scalar(@n), 251, 'a NaN among them');
done_testing();
