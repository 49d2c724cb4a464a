# List assignment of plain numbers into variables that held something else.
use Check;

my $n = 3;
my ($s, $u, $d, $r, $t) = ("\x{100}abc", "x", "y", \$n, 2.5);
my ($i, $j) = ($n * 2, $n % 2);
($s, $u, $d, $r, $t) = ($i, 18446744073709551615 + 0 * $n, $n * 0.5, $n * 1.5, $j);
is($s . "", "6", "an integer replaces a wide string");
is(length $s, 1, "no character length left over");
is($u, "18446744073709551615", "an unsigned integer keeps its sign");
is($d, "1.5", "a double replaces a string");
ok(!ref $r, "a double replaces a reference");
is($r, "4.5", "the reference's new value");
is($t, "1", "an integer replaces a double");

my $m;
{
    package Counter;
    sub TIESCALAR { my $c = 0; bless \$c }
    sub FETCH { ${$_[0]} }
    sub STORE { ${$_[0]} = $_[1] * 10 }
}
tie $m, 'Counter';
($m, $i) = ($n * 1, $n + 1);
is($m, 30, "a tied variable gets its store");
is($i, 4, "and the next one its value");

done_testing();
