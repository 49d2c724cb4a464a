# use integer: wrapping signed 64-bit arithmetic (the hint set directly).
BEGIN { $^H |= 1 }
use Check;

my ($max, $min, $big) = (9223372036854775807, -9223372036854775808, 4294967296);
is($max + 1, "-9223372036854775808", "addition wraps");
is($big * $big, "0", "multiplication wraps");
is(7 / 2, "3", "division truncates");
is(-7 / 2, "-3", "toward zero");
is($min / -1, "-9223372036854775808", "min / -1 wraps");
is(-7 % 3, "-1", "modulus takes the left sign");
is(7 % -3, "1", "modulus with a negative right");
is(5 % -1, "0", "modulus by -1");
is(10.9 + 0.9, "10", "operands truncated first");
is(18446744073709551615 == -1 ? "yes" : "no", "yes", "unsigned max is -1");
is(3 <=> 5, "-1", "three-way comparison");
is(-$min, "-9223372036854775808", "negating min wraps");
is(-8 >> 1, "-4", "right shift copies the sign");
is(-1 & 5, "5", "signed bitwise and");
is(~0, "-1", "signed complement");
my $x;
my @w;
$SIG{__WARN__} = sub { push @w, $_[0] };
$^W = 1;
$x -= 1;
is($x, "-1", "-= on undef");
is(scalar(@w), 0, "silently");
eval { my $z = 7 / 0 };
is(index($@, "Illegal division by zero at "), 0, "integer division by zero");
eval { my $z = 5 % 0 };
is(index($@, "Illegal modulus zero at "), 0, "integer modulus zero");

done_testing();
