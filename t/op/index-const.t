# index and rindex with a constant needle, which the compiler prepares for the
# search: numbers as well as strings, with and without an offset.
use Check;

is(index("12345", 3), 2, 'an integer needle');
is(index(12345, 45), 3, 'a number searched for a number');
is(rindex("1.5 and 1.5", 1.5), 8, 'a fractional needle, from the end');
is(index("abc", 0), -1, 'a needle not there');
is(index("x10y10", 10, 2), 4, 'an integer needle after an offset');
is(rindex("x10y10", 10, 3), 1, 'an integer needle before an offset');
is(index("a-1b", -1), 1, 'a negative needle');
is(index("1e3", 1e3), -1, 'a number as its text, not as written');
is(index("1000", 1e3), 0, 'the text of 1e3');
is(index("abc", "c"), 2, 'a string needle still');
my $n = 0;
$n += index("x7x7", 7) for 1 .. 3;
is($n, 3, 'the same needle in each run');
done_testing();
