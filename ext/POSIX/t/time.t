# The time functions; strftime against python3's time.strftime.
use Check;
use POSIX qw(strftime mktime asctime ctime difftime);

$ENV{TZ} = "EST5EDT";
POSIX::tzset();
is(join(",", POSIX::tzname()), "EST,EDT", "tzname after tzset");

my @formats = ("%Y-%m-%d %H:%M:%S", "%a %A %b %B", "%j %U %W %u %w", "%y %C %e %D",
               "%I %p %R %T", "%c", "%x %X", "%G %g %V", "%h %n%t%%", "plain text", "%s");
my @times = (0, 951782400, 1234567890, 1700000000, 2147483647, 4102444800, -86400 * 400);

my $py;
for my $dir (split /:/, $ENV{PATH}) {
    if (-x "$dir/python3") { $py = "$dir/python3"; last }
}
if ($py) {
    my $script = "$ENV{TMPDIR}/fmt.py";
    open(my $fh, ">", $script) or die "$script: $!";
    print $fh "import sys, time\n",
        "fmts = sys.argv[1].split('\\x01')\n",
        "for t in sys.argv[2].split(','):\n",
        "    for f in fmts:\n",
        "        print(time.strftime(f, time.localtime(int(t))).replace('\\n', '\\\\n'))\n";
    close $fh;
    my @want = `$py $script '@{[join "\x01", @formats]}' '@{[join ",", @times]}'`;
    chomp @want;
    for my $t (@times) {
        my @tm = localtime($t);
        for my $f (@formats) {
            (my $got = strftime($f, @tm)) =~ s/\n/\\n/g;
            is($got, shift @want, "strftime(\"$f\") at $t");
        }
    }
} else {
    ok(1, "skipped: no python3") for 1 .. @formats * @times;
}

# Fields out of range are normalised; the weekday only when it is out of range.
is(strftime("%Y-%m-%d", 0, 0, 0, 32, 0, 100), "2000-02-01", "January 32nd");
is(strftime("%j", 0, 0, 0, 32, 0, 100), "032", "its day of the year");
is(strftime("%a", 0, 0, 0, 1, 0, 100, 3), "Wed", "a weekday in range is kept");
is(strftime("%a", 0, 0, 0, 1, 0, 100, -1), "Sat", "else it is computed");
is(strftime("%H:%M", 0, 90, 25, 1, 0, 100), "02:30", "minutes and hours carry");
my $fmt = "\x{263a} %Y";
my $s = strftime($fmt, 0, 0, 0, 1, 0, 100);
ok(utf8::is_utf8($s), "a UTF-8 format gives a UTF-8 result");
is($s, "\x{263a} 2000", "of the right text");

# mktime, asctime, ctime.
{
    local $ENV{TZ} = "UTC";
    POSIX::tzset();
    is(mktime(0, 0, 0, 1, 0, 70), "0 but true", "mktime of the epoch in UTC");
    is(mktime(0, 0, 0, 1, 0, 100), 946684800, "mktime of 2000");
    is(mktime(0, 0, 0, 32, 0, 100), 949363200, "mktime normalises");
    is(ctime(0), "Thu Jan  1 00:00:00 1970\n", "ctime");
}
POSIX::tzset();
is(mktime(0, 0, 12, 1, 6, 100), 962467200, "mktime in local time, daylight-saving");
is(asctime(0, 0, 0, 32, 0, 100), "Sun Jan 32 00:00:00 2000\n", "asctime does not normalise");
is(asctime(5, 4, 3, 2, 1, 99, 2), "Tue Feb  2 03:04:05 1999\n", "asctime");
is(difftime(10, 3), 7, "difftime");
is(difftime(3, 10), -7, "difftime is time1 minus time2");
my @t = POSIX::times();
is(scalar @t, 5, "times gives five values");
ok($t[0] > 0, "the elapsed time first");
ok(POSIX::clock() >= 0, "clock");

for my $e (["strftime", "fmt, sec, min, hour, mday, mon, year, wday = -1, yday = -1, isdst = -1"],
           ["mktime", "sec, min, hour, mday, mon, year, wday = 0, yday = 0, isdst = -1"],
           ["ctime", "time"], ["difftime", "time1, time2"]) {
    eval { &{"POSIX::$e->[0]"}((1) x 11) };
    ok(index($@, "Usage: POSIX::$e->[0]($e->[1]) at ") == 0, "$e->[0] usage") or diag($@);
}

done_testing();
