# Integer-preserving arithmetic: exact integers while they fit 64 bits.
use Check;

my @table = (
    [9223372036854775807 + 1, "9223372036854775808", "signed max + 1 is unsigned"],
    [18446744073709551615 + 1, "1.84467440737096e+19", "unsigned max + 1 is a double"],
    [-9223372036854775808 - 1, "-9.22337203685478e+18", "signed min - 1 is a double"],
    [-9223372036854775807 - 1, "-9223372036854775808", "down to the signed min exactly"],
    [18446744073709551615 - 1, "18446744073709551614", "unsigned minus one"],
    [4294967296 * 4294967296, "1.84467440737096e+19", "2**32 squared"],
    [-4294967296 * 2147483648, "-9223372036854775808", "product at the signed min"],
    [3037000500 * 3037000500, "9223372037000250000", "product above the signed max"],
    [9007199254740994 / 2, "4503599627370497", "large exact quotient"],
    [7 / 2, "3.5", "small quotient in doubles"],
    [-7 % 3, "2", "modulus takes the right sign"],
    [7 % -3, "-2", "modulus negative right"],
    [-7 % -3, "-1", "modulus both negative"],
    [7.5 % 2, "1", "modulus truncates"],
    [776627963145224191 % -1e19, "-9.22337203685478e+18", "modulus of a big double right"],
    [2 ** 10, "1024", "power of two"],
    [3 ** 4, "81", "integer power"],
    [(-3) ** 3, "-27", "negative base, odd power"],
    [(-2) ** 63, "-9.22337203685478e+18", "power-of-two base is a double"],
    [0 ** 0, "1", "0 ** 0"],
    [2 ** -1, "0.5", "negative power"],
    [3 ** 32, "1853020188851841", "3 ** 32 exact"],
    [3 ** 33, "5.55906056655552e+15", "3 ** 33 from pow"],
    [1 << 64, "1", "shift count modulo 64"],
    [1 << 65, "2", "shift count 65"],
    [-1 >> 1, "9223372036854775807", "right shift is unsigned"],
    ["10" + "20", "30", "numeric strings"],
);
is($_->[0], $_->[1], $_->[2]) for @table;

eval { my $z = 1 / 0 };
is(index($@, "Illegal division by zero at "), 0, "division by integer zero");
eval { my $z = 1 / 0.0 };
is(index($@, "Illegal division by zero at "), 0, "division by double zero");
eval { my $z = 7 % 0 };
is(index($@, "Illegal modulus zero at "), 0, "modulus zero");

my @warnings;
$SIG{__WARN__} = sub { push @warnings, $_[0] };
$^W = 1;
my $x;
$x += 5;
is($x, 5, "+= on undef");
my $s;
$s -= 5;
is($s, -5, "-= on undef");
is(scalar(@warnings), 0, "no warning for the assignment forms");
my $u;
my $y = $u + 5;
is(scalar(@warnings), 1, "plain addition of undef warns once");

done_testing();
