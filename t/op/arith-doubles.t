# Doubles held in variables meeting integers: a whole double below 2^53 adds
# as an integer, anything else as a double.
use Check;

my ($max, $one) = (9223372036854775807, 1);
my $five = 2.5 * 2;
my $big = 1e16;
my $low = -9.2233720368547758e18;
my @table = (
    [$five + $max, "9223372036854775812", "whole double plus signed max is unsigned"],
    [$max - $five, "9223372036854775802", "signed max minus whole double"],
    [$big + $one, "1e+16", "double above 2^53 stays a double"],
    [$low + $one, "-9.22337203685478e+18", "double at the signed min stays a double"],
    [-0.5 + $one, "0.5", "fraction plus integer"],
    [$one + -1.5, "-0.5", "integer plus negative fraction"],
);
is($_->[0], $_->[1], $_->[2]) for @table;
is($five, "5", "the whole double still reads as itself");

my $m = $max;
is($m * 0.5, "4.61168601842739e+18", "signed max as a double");
is($m, "9223372036854775807", "and still its integer afterwards");
is($m - 1, "9223372036854775806", "integer arithmetic on it stays exact");
my $neg = -9007199254740993;
is($neg + 0.5, "-9.00719925474099e+15", "integer beyond 2^53 plus a fraction");
is($neg + 1, "-9007199254740992", "and exact as an integer");

my $sum = 0;
$sum += $_ * 1.5 for 1 .. 4;
is($sum, "15", "+= of halves and wholes");

done_testing();
