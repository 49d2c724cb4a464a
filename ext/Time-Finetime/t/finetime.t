# Time::Finetime: sleeps measured against the clock, timers, the clocks,
# stat with nanoseconds, constants and the die texts.
use Check;
use Time::Finetime qw(time sleep usleep nanosleep gettimeofday tv_interval ualarm alarm
                      setitimer getitimer clock_gettime clock_getres clock stat
                      CLOCK_REALTIME CLOCK_MONOTONIC ITIMER_REAL ITIMER_VIRTUAL);

# Sleeps: at least what was asked, by the caller's own clock.
for my $case ([sub { sleep(0.05) }, "sleep(0.05)", 1],
              [sub { usleep(50_000) }, "usleep(50000)", 1e6],
              [sub { nanosleep(5e7) }, "nanosleep(5e7)", 1e9],
              [sub { Time::Finetime::clock_nanosleep(CLOCK_MONOTONIC, 5e7) },
               "clock_nanosleep", 1e9]) {
    my ($run, $name, $unit) = @$case;
    my $start = [gettimeofday];
    my $said = $run->();
    my $took = tv_interval($start);
    ok($took >= 0.04, "$name sleeps at least 0.04 s") or diag("took $took");
    ok($said / $unit >= 0.04, "and says how long") or diag("said $said");
}
is(nanosleep(0), 0, "an uninterrupted nanosleep gives what was asked");

# The clocks are read in turn: each reading lies between the ones around it
# (the built-in time may lag the fine clocks by a clock tick).
my $before = CORE::time();
my $t = time;
my $after = CORE::time();
ok($t =~ /\./ || $t == int $t, "time is a number of seconds");
ok($t >= $before && $t < $after + 2, "between two readings of the built-in time")
    or diag("$before $t $after");
my @tv = gettimeofday();
is(scalar @tv, 2, "gettimeofday in list context: seconds and microseconds");
ok($tv[1] >= 0 && $tv[1] < 1_000_000 && $tv[1] == int $tv[1], "microseconds are whole");
my $now = gettimeofday();
my @later = gettimeofday();
ok($now >= $tv[0] + $tv[1] / 1e6 - 1e-6 && $now <= $later[0] + $later[1] / 1e6 + 1e-6,
   "in scalar context one number") or diag("@tv $now @later");
is(tv_interval([1, 500_000], [3, 250_000]), 1.75, "tv_interval of two pairs");
ok(tv_interval([$tv[0] - 1, $tv[1]]) >= 1, "tv_interval to now");

my $mono = clock_gettime(CLOCK_MONOTONIC);
ok($mono > 0 && clock_gettime(CLOCK_MONOTONIC) >= $mono, "clock_gettime(CLOCK_MONOTONIC)");
my $real = clock_gettime();
ok($real >= $now - 1e-6 && $real <= gettimeofday() + 1e-6, "clock_gettime defaults to CLOCK_REALTIME")
    or diag("$now $real");
ok(clock_getres(CLOCK_REALTIME) > 0 && clock_getres() < 1, "clock_getres");
is(clock_gettime(-12345), -1, "an unknown clock gives -1");
ok(clock() >= 0, "clock gives processor seconds");

# Timers: the real-time timer delivers SIGALRM; setitimer gives the old setting.
# The timers repeat: one that fires before the sleep has begun is counted, and
# the next one ends the sleep.
my $alarms = 0;
local $SIG{ALRM} = sub { $alarms++ };
ualarm(50_000, 50_000);
sleep(1000);
ualarm(0);
ok($alarms >= 1, "ualarm fires, ending the sleep");
my $seen = $alarms;
alarm(0.05, 0.05);
sleep();
alarm(0);
ok($alarms > $seen, "alarm fires; sleep with no arguments waits for it");
# What is left of a timer lies between nothing and what it was set to.
is(scalar(setitimer(ITIMER_REAL, 1000, 0)), 0, "setitimer gives the old (stopped) value");
my ($left, $every) = getitimer(ITIMER_REAL);
ok($left > 0 && $left <= 1000 && $every == 0, "getitimer gives the value and interval");
my @old = setitimer(ITIMER_REAL, 0);
ok(@old == 2 && $old[0] > 0 && $old[0] <= $left, "setitimer(ITIMER_REAL, 0) stops it, giving what was left");
is((getitimer(ITIMER_REAL))[0], 0, "stopped");
is(ualarm(1_000_000_000), 0, "ualarm of no timer gives 0");
my $usec = ualarm(0);
ok($usec > 0 && $usec <= 1_000_000_000 && $usec == int $usec, "ualarm gives what was left, in microseconds");
ok(!defined alarm(2500) && (getitimer(ITIMER_REAL))[0] == 0,
   "alarm(2500) does not fit in the timer and sets nothing");
ok(!defined((getitimer(99))[0]), "getitimer of no timer is an empty list");

# stat: the built-in's thirteen values, times with their nanoseconds.
my $file = "$ENV{TMPDIR}/f";
open my $fh, ">", $file or die "$file: $!";
close $fh;
my @st = stat($file);
my @core = CORE::stat($file);
is(scalar @st, 13, "stat gives thirteen values");
is("@st[0..7]", "@core[0..7]", "the built-in's");
ok(int($st[9]) == $core[9] && $st[9] - $core[9] < 1, "the modification time with its fraction");
utime 1000000000, 1000000000, $file;
@st = stat($file);
is("$st[8] $st[9]", "1000000000 1000000000", "whole times stay integers");
$_ = $file;
is(scalar(() = stat()), 13, "stat with no argument reads \$_");
is(scalar(() = stat("$ENV{TMPDIR}/none")), 0, "stat of a missing file is an empty list");
ok(!stat("$ENV{TMPDIR}/none"), "false in scalar context");

# Constants, looked up by name.
is(CLOCK_REALTIME, 0, "CLOCK_REALTIME is this host's");
is(ITIMER_VIRTUAL, 1, "ITIMER_VIRTUAL");
is(Time::Finetime::d_usleep(), 1, "d_usleep");
is(Time::Finetime::d_finetime_stat(), 4, "d_finetime_stat: nanosecond fields");
is(Time::Finetime::CLOCKS_PER_SEC(), 1000000, "CLOCKS_PER_SEC");
is(join("|", map { defined $_ ? $_ : "undef" } Time::Finetime::constant("ITIMER_PROF")), "undef|2",
   "constant gives undef and the value");
is(Time::Finetime::constant("CLOCK_HIGHRES"),
   "Your vendor has not defined Time::Finetime macro CLOCK_HIGHRES, used", "a name this host lacks");
is(Time::Finetime::constant("ITIMER_REALX"), "ITIMER_REALX is not a valid Time::Finetime macro",
   "a name it does not know");

# Die texts.
for my $d ([sub { usleep(-1) }, "Time::Finetime::usleep(-1): negative time not invented yet"],
           [sub { nanosleep(-2.5) }, "Time::Finetime::nanosleep(-2.5): negative time not invented yet"],
           [sub { sleep(-1) }, "Time::Finetime::sleep(-1): negative time not invented yet"],
           [sub { ualarm(-1, 0) }, "Time::Finetime::ualarm(-1, 0): negative time not invented yet"],
           [sub { alarm(1, -1) }, "Time::Finetime::alarm(1, -1): negative time not invented yet"],
           [sub { setitimer(ITIMER_REAL, -1) },
            "Time::Finetime::setitimer(0, -1, 0): negative time not invented yet"],
           [sub { Time::Finetime::clock_nanosleep(CLOCK_REALTIME, -1) },
            "Time::Finetime::clock_nanosleep(..., -1): negative time not invented yet"],
           [sub { &Time::Finetime::usleep() }, "Usage: Time::Finetime::usleep(useconds)"],
           [sub { &Time::Finetime::setitimer(1) },
            "Usage: Time::Finetime::setitimer(which, seconds, interval = 0)"],
           [sub { &Time::Finetime::gettimeofday(1) }, "Usage: Time::Finetime::gettimeofday()"],
           [sub { Time::Finetime::CLOCK_HIGHRES() },
            "Your vendor has not defined Time::Finetime macro CLOCK_HIGHRES, used"]) {
    eval { $d->[0]->() };
    (my $got = $@) =~ s/ at \S+ line \d+\.\n\z//;
    is($got, $d->[1], "dies: $d->[1]");
}
eval "use Time::Finetime qw(nosuch); 1";
ok($@ =~ /^"nosuch" is not exported by the Time::Finetime module/, "importing an unknown name");

done_testing();
