# ++ and --, unary minus and the repetition operator.
use Check;

for (["Az", "Ba"], ["zz", "aaa"], ["a9", "b0"], ["Zz", "AAa"], ["99", "100"], ["", "1"]) {
    my $v = $_->[0];
    $v++;
    is($v, $_->[1], "'$_->[0]'++");
}
my $x = 9223372036854775807;
$x++;
is($x, "9223372036854775808", "++ past the signed max");
my $m = -9223372036854775808;
$m--;
is($m, "-9.22337203685478e+18", "-- past the signed min");
my $s = "aa";
$s--;
is($s, "-1", "-- has no magic");

my $u;
my $old = $u++;
is("$old $u", "0 1", "undef++ gives 0");
my $d;
my $dold = $d--;
is($dold, undef, "undef-- gives undef");
is($d, "-1", "and leaves -1");
my %h;
is(++$h{a}, "1", "++ on a new hash element");
my @a;
is($a[0]++, "0", "post ++ on a new array element");
is($a[0], "1", "leaves it 1");

for (["foo", "-foo"], ["-foo", "+foo"], ["+foo", "-foo"], ["-10", "+10"], ["10", "-10"],
     [" 5", "-5"], ["1.5", "-1.5"]) {
    is(-$_->[0], $_->[1], "-'$_->[0]'");
}
my $min = -9223372036854775808;
is(-$min, "9223372036854775808", "negating the signed min");
my $two63 = 9223372036854775808;
is(-$two63, "-9223372036854775808", "negating 2**63");
is(- -$two63, "9223372036854775808", "and back");

is("ab" x 3, "ababab", "string x 3");
is("ab" x 0, "", "x 0");
is("ab" x -1, "", "x -1");
is("ab" x 0.9, "", "x 0.9");
is("ab" x 2.7, "abab", "x 2.7");
my @l = (1, 2) x 2;
is("@l", "1 2 1 2", "list x 2");
my @e = (1, 2) x 0;
is(scalar(@e), "0", "list x 0");
my $r = "xy";
$r x= 3;
is($r, "xyxyxy", "x=");
is(length("\x{100}" x 3), "3", "UTF-8 repetition counts characters");

# Sizes that cannot be had die before anything is grown.
sub err { my $i = index($@, ' at '); $i < 0 ? $@ : substr($@, 0, $i) }
my $inf = 9**9**9;
for my $case (
    # Alone the list would fit the stack; on top of what it holds it does not.
    [sub { my @l = (1 .. 1000, (1) x (2**31 - 300)) }, 'Out of memory during list extend', 'list x, counting the stack depth'],
    [sub { my @l = (1, 2) x $inf }, 'Out of memory during list extend', 'list x infinity'],
    [sub { my @l = (1, 2) x -($inf / $inf) }, 'Out of memory during list extend', 'list x NaN'],
    # 3 times this count is 2**64 - 1: one byte more for the NUL would wrap.
    [sub { my $s = "abc" x 6148914691236517205 }, 'Out of memory during string extend', 'string x, with its NUL'],
) {
    my ($code, $want, $name) = @$case;
    eval { $code->() };
    is(err(), $want, $name);
}
my @none = ((1, 2) x -1, (3) x -$inf);
is(scalar(@none), 0, "list x a negative count");
is("ab" x -$inf, "", "string x minus infinity");

done_testing();
