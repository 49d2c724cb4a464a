# time, times, gmtime, localtime, sleep and alarm.
use Check;
use warnings;

is(scalar(gmtime(0)), 'Thu Jan  1 00:00:00 1970', 'scalar gmtime(0)');
is(scalar(gmtime(951782400)), 'Tue Feb 29 00:00:00 2000', 'the day of month is padded, 2000 is leap');
is(scalar(gmtime(-62167219201)), 'Fri Dec 31 23:59:59 -1', 'a year before 0 is written with its sign');

# Expected fields: sec, min, hour, mday, mon, year-1900, wday (0 Sunday), yday,
# isdst. Made once by python3's time.gmtime (mon and yday less one, wday moved
# to start on Sunday), except the lower limit itself, whose year python cannot
# hold; that row comes from the day count floor(t / 86400) by hand.
my @table = (
    [0, 0, 0, 0, 1, 0, 70, 4, 0, 0],
    [-1, 59, 59, 23, 31, 11, 69, 3, 364, 0],
    [59, 59, 0, 0, 1, 0, 70, 4, 0, 0],
    [86399, 59, 59, 23, 1, 0, 70, 4, 0, 0],
    [86400, 0, 0, 0, 2, 0, 70, 5, 1, 0],
    [2147483648, 8, 14, 3, 19, 0, 138, 2, 18, 0],
    [-2147483648, 52, 45, 20, 13, 11, 1, 5, 346, 0],
    [951782400, 0, 0, 0, 29, 1, 100, 2, 59, 0],
    [951868800, 0, 0, 0, 1, 2, 100, 3, 60, 0],
    [4107542400, 0, 0, 0, 1, 2, 200, 1, 59, 0],
    [1000000000, 40, 46, 1, 9, 8, 101, 0, 251, 0],
    [-1000000000, 20, 13, 22, 24, 3, 38, 0, 113, 0],
    [1234567890, 30, 31, 23, 13, 1, 109, 5, 43, 0],
    [-62167219200, 0, 0, 0, 1, 0, -1900, 6, 0, 0],
    [-62167219201, 59, 59, 23, 31, 11, -1901, 5, 364, 0],
    [-62162035201, 59, 59, 23, 29, 1, -1900, 2, 59, 0],
    [253402300799, 59, 59, 23, 31, 11, 8099, 5, 364, 0],
    [253402300800, 0, 0, 0, 1, 0, 8100, 6, 0, 0],
    [1000000000000, 40, 46, 1, 27, 8, 31758, 5, 269, 0],
    [-1000000000000, 20, 13, 22, 5, 3, -31619, 2, 94, 0],
    [1000000000000000, 40, 46, 1, 5, 6, 31688808, 0, 186, 0],
    [-1000000000000000, 20, 13, 22, 29, 5, -31688669, 0, 179, 0],
    [10000000000000000, 40, 46, 17, 25, 0, 316887455, 6, 24, 0],
    [-40000000000000000, 20, 53, 0, 23, 8, -1267549471, 0, 265, 0],
    # t / 60 rounds up to a whole number here: the minute must not move on.
    [67767976233316736, 56, 58, 11, 29, 11, 2147481747, 0, 362, 0],
    [67767976233316800, 0, 0, 12, 29, 11, 2147481747, 0, 362, 0],
    [-67767000000000000, 0, 20, 5, 11, 7, -2147450673, 3, 222, 0],
    [-67768100567755200, 0, 0, 12, 3, 0, -2147485548, 4, 2, 0],
);
for my $row (@table) {
    my ($t, @want) = @$row;
    is(join(',', gmtime($t)), join(',', @want), "gmtime($t)");
}
is(join(',', gmtime(1.9)), join(',', gmtime(1)), 'the argument is floored');
is(join(',', gmtime(-0.5)), join(',', gmtime(-1)), '... also below zero');
my @now = gmtime();
is(scalar(@now), 9, 'gmtime without an argument gives nine fields');
ok(abs(time - 1700000000) < 1e9 && $now[5] >= 123, 'time is now');

# The limits and their warnings.
my @warnings;
local $SIG{__WARN__} = sub { push @warnings, $_[0] };
my @cases = (
    ['gmtime', 1e20, 'gmtime(100000000000000000000) too large'],
    ['gmtime', -67768100567755208, 'gmtime(-67768100567755208) too small'],
    ['localtime', 67767976233316808, 'localtime(67767976233316808) too large'],
    ['localtime', 9**9**9, 'localtime(inf) too large'],
    ['gmtime', -9**9**9, 'gmtime(-inf) too small'],
    ['gmtime', 9**9**9 / 9**9**9, 'gmtime(nan) too large'],
);
for my $c (@cases) {
    my ($op, $t, $first) = @$c;
    (my $second = $first) =~ s/too \w+$/failed/;
    @warnings = ();
    my $r = $op eq 'gmtime' ? gmtime($t) : localtime($t);
    ok(!defined $r, "$first: undef");
    my @l = $op eq 'gmtime' ? gmtime($t) : localtime($t);
    is(scalar(@l), 0, '... and the empty list');
    # The sign this host gives a NaN is no concern here.
    my @seen = map { (my $w = $_) =~ s/ at .*\n//s; $w =~ s/-nan/nan/; $w } @warnings[0, 1];
    is(join('|', @seen), "$first|$second", '... with both warnings');
}
@warnings = ();
{
    no warnings;
    my $r = gmtime(1e20);
    ok(!defined $r, 'without warnings the result is still undef');
}
{
    no warnings;
    use warnings 'overflow';
    my $r = gmtime(1e20);
}
is(scalar(@warnings), 2, 'the warnings belong to category overflow alone');
@warnings = ();
my $lowest = gmtime(-67768100567755200);
is($lowest, 'Thu Jan  3 12:00:00 -2147483648', 'the lower limit itself converts');
is(scalar(@warnings), 0, '... quietly');

# localtime under a zone. A POSIX rule needs no zone files.
$ENV{TZ} = 'UTC0';
is(join(',', localtime(1234567890)), join(',', gmtime(1234567890)), 'localtime in UTC is gmtime');
$ENV{TZ} = 'EST5EDT,M3.2.0,M11.1.0';
is(scalar(localtime(0)), 'Wed Dec 31 19:00:00 1969', 'localtime follows a change of $ENV{TZ}');
my $july = 1720000000;
my @l = localtime($july);
is(join(',', @l), join(',', (gmtime($july - 4 * 3600))[0 .. 7], 1), 'summer time applies');
is(join(',', localtime(1700000000)), join(',', (gmtime(1700000000 - 5 * 3600))[0 .. 7], 0),
   '... and winter time');
my $y2500 = 16740864000; # 2500-07-01 00:00:00 UTC
is(join(',', localtime($y2500)), join(',', (gmtime($y2500 - 4 * 3600))[0 .. 7], 1),
   'the year 2500 keeps its real year with the zone rules applied');

# Before the year 0 local time comes from a year of the same calendar shape.
for my $t (-70000000000, -64997000000, -1e15, -67768100567737200) {
    my @g = gmtime($t);
    my $offset = $g[4] >= 3 && $g[4] <= 9 ? 4 : 5; # none of them in March or November
    my @want = ((gmtime($t - $offset * 3600))[0 .. 7], $offset == 4 ? 1 : 0);
    is(join(',', localtime($t)), join(',', @want), "localtime($t) far in the past");
}
is(join(',', localtime(-67768100567755200)), '0,0,7,3,0,-2147485548,4,2,0',
   'localtime at the lower limit');
# 1 January of -100 at 00:30 UTC is still 31 December of -101 locally: the year
# goes back with the month.
my $t = -65322892800 + 1800;
is(join(',', gmtime($t)), '0,30,0,1,0,-2000,1,0,0', 'the instant is 1 January -100');
is(join(',', localtime($t)), join(',', (gmtime($t - 5 * 3600))[0 .. 7], 0),
   'localtime crosses back into the previous year');

if (open(my $zone, '<', '/usr/share/zoneinfo/America/New_York')) {
    $ENV{TZ} = 'America/New_York';
    # Made once with python3: time.localtime(t) under TZ=America/New_York.
    is(join(',', localtime(1720000000)), '40,46,5,3,6,124,3,184,1', 'a zone file, summer');
    is(join(',', localtime(16725225600)), '0,0,19,31,11,599,4,364,0', 'a zone file, 2499');
} else {
    ok(1, 'no zone files') for 1 .. 2;
}

# times: user time alone in scalar context, four values in a list.
my @times = times;
is(scalar(@times), 4, 'times gives four values');
ok(!grep({ $_ < 0 } @times), '... none negative');
my $user = times;
ok($user >= $times[0], 'scalar times is the user time');

# sleep counts whole seconds of the clock: a late wake-up may count one more.
my $slept = sleep(1);
ok($slept >= 1 && $slept == int $slept, 'sleep 1 sleeps at least one whole second') or diag($slept);
{
    my $rang = 0;
    local $SIG{ALRM} = sub { $rang++ };
    is(alarm(1000), 0, 'alarm with none pending gives 0');
    my $left = alarm(1);
    ok($left >= 1 && $left <= 1000, 'a new alarm gives the seconds left of the old one') or diag($left);
    sleep(1) until $rang;
    is($rang, 1, 'the alarm rang');
    is(alarm(0), 0, 'alarm(0) cancels nothing left');
    # A signal ends a sleep. A child sends one again and again, as one that
    # comes just before the sleep begins is heard only once it is over.
    my $parent = $$;
    my $pid = fork;
    die "fork: $!" unless defined $pid;
    exec('sh', '-c', "while kill -ALRM $parent; do sleep 0.1; done") if !$pid;
    $slept = sleep(1000);
    kill TERM => $pid;
    waitpid($pid, 0);
    ok($slept < 1000 && $rang > 1, 'a signal cuts the sleep short') or diag("$slept $rang");
}

done_testing();
