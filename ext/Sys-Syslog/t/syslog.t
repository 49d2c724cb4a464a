# Sys::Syslog: packets as read from sockets this test opens itself (never
# the machine's log), the priority macros, the constants and the die texts.
use Check;
use Socket;
use Sys::Syslog qw(:standard :macros);

my $dir = $ENV{TMPDIR};
my $stamp = qr/(?:Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [ \d]\d \d\d:\d\d:\d\d/;

# A datagram socket of our own, as the log.
my $path = "$dir/log";
socket(my $log, PF_UNIX, SOCK_DGRAM, 0) or die "socket: $!";
bind($log, pack_sockaddr_un($path)) or die "bind: $!";
sub packet {
    my $rin = "";
    vec($rin, fileno($log), 1) = 1;
    return "(nothing)" unless select(my $rout = $rin, undef, undef, 5);
    defined recv($log, my $buf, 4096, 0) or return "(recv: $!)";
    return $buf;
}

ok(setlogsock("unix", $path), "setlogsock to a path");
ok(openlog("ztest", "pid,ndelay", "local0"), "openlog");
ok(syslog("info", "hello %s %d", "world", 42), "syslog");
my $got = packet();
ok($got =~ /^<134>$stamp ztest\[$$\]: hello world 42\z/, "a packet: priority, time, tag, text")
    or diag($got);

# The message alone is never a format.
syslog("notice", "100% sure: %s %d %n %m");
$got = packet();
ok($got =~ /: 100% sure: %s %d %n %m\z/, "a message alone is logged as it is") or diag($got);
$! = 2;
my $enoent = "$!";
syslog("err", "failed: %m (%s)", "x");
$got = packet();
ok($got =~ /^<131>.*: failed: \Q$enoent\E \(x\)\z/, "%m is the error text") or diag($got);
syslog("err", "%%m stays", "");
ok(packet() =~ /: %m stays\z/, "but not after %%");

# Priorities: names with and without LOG_, facilities, numbers.
for my $case (["warning|user", 12], ["LOG_ERR", 131], [LOG_ALERT | LOG_MAIL, 17],
              ["crit", 130], ["daemon.debug", 31], ["local7|emerg", 184]) {
    my ($priority, $want) = @$case;
    syslog($priority, "p");
    $got = packet();
    ok($got =~ /^<$want>/, "priority $priority is $want") or diag($got);
}

# The mask: what is left out is not sent.
is(setlogmask(LOG_MASK(LOG_ERR)), LOG_UPTO(LOG_DEBUG), "setlogmask gives the old mask");
syslog("info", "dropped");
syslog("err", "kept");
$got = packet();
ok($got =~ /: kept\z/, "a level out of the mask is not sent") or diag($got);
is(setlogmask(0), LOG_MASK(LOG_ERR), "setlogmask(0) only asks");
setlogmask(LOG_UPTO(LOG_DEBUG));

# Without the pid option the tag is the ident alone; closelog forgets it.
openlog("other", "ndelay", "user");
syslog("info", "plain");
ok(packet() =~ /^<14>$stamp other: plain\z/, "no pid without the option");
ok(closelog(), "closelog");

# A stream socket: each message a line.
my $spath = "$dir/stream";
socket(my $listener, PF_UNIX, SOCK_STREAM, 0) or die "socket: $!";
bind($listener, pack_sockaddr_un($spath)) or die "bind: $!";
listen($listener, 5) or die "listen: $!";
setlogsock({type => "stream", path => $spath});
openlog("zs", "", "local1");
syslog("info", "over %s", "a stream");
accept(my $conn, $listener) or die "accept: $!";
my $line = <$conn>;
ok($line =~ /^<142>$stamp zs: over a stream\n\z/, "a stream carries lines") or diag($line);
closelog();
close $conn;

# Nothing listens: the failure is reported, or passed over with nofatal.
setlogsock("unix", "$dir/none");
openlog("zt", "", "user");
eval { syslog("info", "x") };
ok($@ =~ /^syslog: connect to \Q$dir\E\/none: /, "a log that cannot be reached dies") or diag($@);
openlog("zt", "nofatal", "user");
ok(!syslog("info", "x"), "but not with nofatal");
closelog();

# The macros and constants.
is(LOG_MASK(3), 8, "LOG_MASK(3)");
is(LOG_UPTO(3), 15, "LOG_UPTO(3)");
is(LOG_UPTO(LOG_DEBUG), 255, "LOG_UPTO(LOG_DEBUG)");
is(LOG_MASK(33), 2, "the shift count is taken modulo 32");
is(LOG_PRI(LOG_LOCAL0 | LOG_ERR), LOG_ERR, "LOG_PRI");
is(LOG_FAC(LOG_LOCAL0 | LOG_ERR), LOG_LOCAL0 >> 3, "LOG_FAC");
is(LOG_MAKEPRI(LOG_MAIL, LOG_ERR), LOG_MAIL | LOG_ERR, "LOG_MAKEPRI");
is(join(" ", LOG_EMERG, LOG_DEBUG, LOG_USER, LOG_LOCAL0), "0 7 8 128", "priorities and facilities");
ok(LOG_PID && LOG_NDELAY && LOG_PRIMASK == 7, "options and masks");
ok(length Sys::Syslog::_PATH_LOG(), "_PATH_LOG is the host's log socket");
is(Sys::Syslog::constant("LOG_LAUNCHD"), "Your vendor has not defined Sys::Syslog macro LOG_LAUNCHD, used",
   "a name this host lacks");
is(Sys::Syslog::constant("LOG_NOPE"), "LOG_NOPE is not a valid Sys::Syslog macro", "an unknown name");
eval { my $x = Sys::Syslog::LOG_LAUNCHD() };
ok($@ =~ /^Your vendor has not defined Sys::Syslog macro LOG_LAUNCHD, used at /, "calling it dies");

for my $d ([sub { Sys::Syslog::LOG_MASK() }, "Usage: Sys::Syslog::LOG_MASK(pri)"],
           [sub { Sys::Syslog::LOG_MAKEPRI(1) }, "Usage: Sys::Syslog::LOG_MAKEPRI(fac, pri)"],
           [sub { Sys::Syslog::closelog_xs(1) }, "Usage: Sys::Syslog::closelog_xs()"],
           [sub { Sys::Syslog::syslog_xs(1) }, "Usage: Sys::Syslog::syslog_xs(priority, message)"],
           [sub { syslog("loud", "x") }, "syslog: invalid level/facility: loud"],
           [sub { syslog("local0", "x") }, "syslog: level must be given"],
           [sub { setlogsock("tcp") }, "setlogsock: no usable type among: tcp"]) {
    eval { $d->[0]->() };
    (my $got = $@) =~ s/ at \S+ line \d+\.\n\z//;
    is($got, $d->[1], "dies: $d->[1]");
}

done_testing();
