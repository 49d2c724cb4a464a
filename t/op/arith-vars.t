# Addition and subtraction of values held in variables, across the integer,
# unsigned and double boundaries, and on targets of every kind.
use Check;

my ($max, $min, $one) = (9223372036854775807, -9223372036854775808, 1);
my @table = (
    [$max + $one, "9223372036854775808", "signed max + 1 is unsigned"],
    [$one + $max, "9223372036854775808", "1 + signed max is unsigned"],
    [$min - $one, "-9.22337203685478e+18", "signed min - 1 is a double"],
    [$min + $one, "-9223372036854775807", "signed min + 1"],
    [$max - $min, "18446744073709551615", "max - min is the unsigned max"],
    [$min - $max, "-1.84467440737096e+19", "min - max is a double"],
    [$min + $min, "-1.84467440737096e+19", "min + min is a double"],
    [$max + $min, "-1", "max + min"],
    [$one - $max - $one - $one, "-9223372036854775808", "down to the signed min"],
    [(-$one) - $min, "9223372036854775807", "-1 - min"],
    [$one + 1.5, "2.5", "integer plus double"],
    [$one - 0.5 + 0.5, "1", "double result that is whole"],
);
is($_->[0], $_->[1], $_->[2]) for @table;

my $u = 18446744073709551615;
my $t = $u - $one;
is($t, "18446744073709551614", "unsigned minus one");
is($t + $one, "18446744073709551615", "back to the unsigned max");

my $acc = $max - 1;
$acc += $one for 1 .. 3;
is($acc, "9223372036854775809", "+= walks over the signed max");

my $s = "41";
my $n = $s + 0;
$s += $one;
is($s, "42", "+= on a numeric string that has its integer");
my $d = 2.5;
$d += $one;
is($d, "3.5", "+= on a double target");
my $r = \$n;
$r += 0;
ok(!ref($r), "+= on a reference target makes a number");

eval { for my $c (1) { $c += $one } };
like_start($@, "Modification of a read-only value attempted at ");

sub like_start { is(substr($_[0], 0, length $_[1]), $_[1], "read-only target dies") }

done_testing();
