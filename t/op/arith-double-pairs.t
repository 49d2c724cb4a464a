# Two computed doubles meeting: a pair of whole doubles below 2^53 still
# computes as integers, any other pair as doubles, and neither operand changes.
use Check;

my ($half, $quarter) = (1 / 2, 1 / 4);
my ($w1, $w2) = (3e15 / 2, 5e14 * 2);    # whole doubles
my ($big, $tiny) = (2 ** 60 * 1.0, 1e-300);
my $inf = 9 ** 9 ** 9;
my $nan = $inf - $inf;
my @table = (
    [$half + $half, "1", "fractions adding up to a whole"],
    [$half - $quarter, "0.25", "difference of fractions"],
    [$w1 + $w2, "2500000000000000", "whole doubles add as integers"],
    [$w1 * $w2, "1.5e+30", "whole doubles whose product leaves 64 bits"],
    [$w2 * 3.0, "3000000000000000", "whole product stays an integer"],
    [$half * $quarter, "0.125", "product of fractions"],
    [$big + $half, "1.15292150460685e+18", "beyond 2^53 stays a double"],
    [$w2 / $w1, "0.666666666666667", "quotient of whole doubles"],
    [$tiny * $tiny, "0", "underflow"],
    [$inf * $half, "inf", "infinity times a fraction"],
    [$inf / $half, "inf", "infinity over a fraction"],
);
is($_->[0], $_->[1], $_->[2]) for @table;
is("$half $quarter $w1", "0.5 0.25 1500000000000000", "the operands read as before");
my $n = $nan + $half;
ok($n != $n, "NaN plus a fraction is NaN");

my $acc = 0.5;
$acc += $quarter for 1 .. 6;
is($acc, "2", "+= of fractions");
$acc -= $half;
$acc *= $half;
is($acc, "0.75", "-= and *= of doubles");
$acc /= $quarter;
is($acc, "3", "/= of doubles");
ok(!eval { my $z = $half - $half; $half / $z; 1 }, "division by a computed zero dies");
ok($@ =~ /^Illegal division by zero/, "with its message");
ok($w1 + 1 == 1500000000000001, "== on a whole double plus one is exact");
ok($w1 * $half == 7.5e14, "== between doubles");
done_testing();
