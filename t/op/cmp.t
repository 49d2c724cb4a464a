# Numeric and string comparisons, the bitwise ops, ! and ~.
use Check;
sub yn { $_[0] ? "yes" : "no" }

my $umax = 18446744073709551615;
is(yn($umax == -1), "no", "unsigned max is not -1");
is(yn(-1 < $umax), "yes", "-1 below unsigned max");
is(yn(9223372036854775808 > 9223372036854775807), "yes", "2**63 above the signed max");
is(yn(9007199254740993 == 9007199254740992), "no", "integers compare exactly");
is(yn(9007199254740993 == 9007199254740992.0), "yes", "against a double: as doubles");

my $nan = 9**9**9 / 9**9**9;
is(yn($nan == $nan), "no", "NaN == NaN");
is(yn($nan != $nan), "yes", "NaN != NaN");
is(yn($nan < 1), "no", "NaN < 1");
is(yn($nan >= 1), "no", "NaN >= 1");
is($nan <=> 1, undef, "NaN <=> 1 is undef");

my (@a, @b);
my ($ra, $rb) = (\@a, \@b);
is(yn(\@a == $ra), "yes", "references to one array are ==");
my $order = $ra <=> $rb;
is(yn($order == 1 || $order == -1), "yes", "<=> of references is by address");

is(yn("abc" lt "abd"), "yes", "lt");
is(yn("ab" lt "abc"), "yes", "a prefix is less");
is(yn("B" lt "a"), "yes", "by code point");
is("a" cmp "a", "0", "cmp equal");
is("b" cmp "a", "1", "cmp greater");
is(yn("10" eq "10.0"), "no", "eq compares strings");
is(yn("abc" ge "abc"), "yes", "ge");

is(5 | "3", "7", "numeric or when one side is a number");
is("5" | "3", "7", "string or");
is("AB" ^ "  ", "ab", "string xor");
is("abc" & "ab", "ab", "string and keeps the shorter length");
is(-1 & 5, "5", "and of -1");
is(~0, "18446744073709551615", "complement of 0");
is(ord(~"a"), "158", "complement of a byte string");
is(length(~"abc"), "3", "complement keeps the length");
my $w = ~"\x{100}";
is(length($w), "1", "complement of a wide character");
is(ord(~"\x{e9}\x{100}") == 18446744073709551615 - 0xe9 ? "yes" : "no", "yes", "64-bit complement");

my @warn;
$SIG{__WARN__} = sub { push @warn, $_[0] };
$^W = 1;
my ($p, $q, $r);
$p |= 5;
$q ^= 5;
is("$p $q", "5 5", "|= and ^= on undef");
is(scalar(@warn), 0, "silently");
$r &= 5;
is($r, "0", "&= on undef");
is(scalar(@warn), 1, "warns");

is(yn(!1 eq ""), "yes", "!1 is the empty string");
is(yn(!0), "yes", "!0");
is(yn(!""), "yes", "!''");
is(yn(!"0"), "yes", "!'0'");
is(yn(!"0.0"), "no", "!'0.0'");
is(yn(!"00"), "no", "!'00'");

done_testing();
