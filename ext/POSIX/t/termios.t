# Terminal attributes on a pseudo-terminal that python3 opens, and the
# terminal control functions.
use Check;
use POSIX ();

my $py;
for my $dir (split /:/, $ENV{PATH}) {
    if (-x "$dir/python3") { $py = "$dir/python3"; last }
}

# Termios records without a terminal.
my $t = POSIX::Termios->new;
is(ref $t, "POSIX::Termios", "new makes a record");
$t->setlflag(0x80000001);
is($t->getlflag, 0x80000001, "a flag word with its top bit set reads back positive");
$t->setiflag(5);
$t->setoflag(6);
$t->setcflag(7);
is(join(",", $t->getiflag, $t->getoflag, $t->getcflag), "5,6,7", "the other flag words");
$t->setcc(31, 0x141);
is($t->getcc(31), 0x41, "setcc keeps the low 8 bits; index NCCS - 1 works");
for my $e ([sub { $t->getcc(32) }, "Bad getcc subscript"],
           [sub { $t->getcc(-1) }, "Bad getcc subscript"],
           [sub { $t->setcc(32, 1) }, "Bad setcc subscript"],
           [sub { $t->setcc(-1, 1) }, "Bad setcc subscript"],
           [sub { POSIX::Termios::getattr(POSIX::SigSet->new, 0) },
            "POSIX::Termios::getattr: termios_ref is not of type POSIX::Termios"],
           [sub { POSIX::Termios::DESTROY("x") },
            "POSIX::Termios::DESTROY: termios_ref is not a reference"],
           [sub { $t->setcc(1) }, "Usage: POSIX::Termios::setcc(termios_ref, ccix, cc)"],
           [sub { $t->setiflag }, "Usage: POSIX::Termios::setiflag(termios_ref, iflag)"],
           [sub { POSIX::tcflush(0) }, "Usage: POSIX::tcflush(fd, queue_selector)"]) {
    eval { $e->[0]->() };
    ok(index($@, "$e->[1] at ") == 0, "dies: $e->[1]") or diag("got: $@");
}
is($t->setispeed(POSIX::B9600()), "0 but true", "setispeed");
is($t->getispeed, POSIX::B9600(), "getispeed");
$t->setospeed(POSIX::B38400());
is($t->getospeed, POSIX::B38400(), "getospeed");

pipe(my $r, my $w) or die "pipe: $!";
$! = 0;
ok(!defined $t->getattr(fileno($r)), "getattr of a pipe is undef");
ok($! == POSIX::ENOTTY(), "with \$! set");
ok(!defined POSIX::ttyname(fileno($r)), "a pipe has no terminal name");
is(POSIX::tcgetpgrp(fileno($r)), -1, "tcgetpgrp of a pipe is -1");
is(POSIX::ctermid(), "/dev/tty", "ctermid");
is(POSIX::ctermid("x"), POSIX::ctermid(), "ctermid ignores its argument");

if (!$py) {
    ok(1, "skipped: no python3") for 1 .. 9;
    done_testing();
    exit 0;
}

my $child = "$ENV{TMPDIR}/child.zm";
open(my $fh, ">", $child) or die "$child: $!";
print $fh <<'CHILD';
use POSIX ();
my $t = POSIX::Termios->new;
print "getattr ", $t->getattr(0), "\n";
print "ttyname ", (POSIX::ttyname(0) =~ m{^/dev/pts/} ? "pts" : POSIX::ttyname(0)), "\n";
print "echo ", ($t->getlflag & POSIX::ECHO() ? 1 : 0), "\n";
$t->setlflag($t->getlflag & ~(POSIX::ECHO() | POSIX::ICANON()));
$t->setcc(POSIX::VMIN(), 3);
$t->setospeed(POSIX::B1200());
print "setattr ", $t->setattr(0, POSIX::TCSANOW()), "\n";
my $u = POSIX::Termios->new;
$u->getattr;
print "after ", ($u->getlflag & (POSIX::ECHO() | POSIX::ICANON())), " ", $u->getcc(POSIX::VMIN()),
    " ", ($u->getospeed == POSIX::B1200() ? "B1200" : $u->getospeed), "\n";
print "tcflush ", POSIX::tcflush(0, POSIX::TCIFLUSH()), "\n";
print "tcdrain ", POSIX::tcdrain(0), "\n";
print "tcflow ", POSIX::tcflow(0, POSIX::TCOON()), "\n";
CHILD
close $fh;

my $driver = "import os, subprocess, sys\n"
    . "m, s = os.openpty()\n"
    . "r = subprocess.run(sys.argv[1:], stdin=s, stdout=subprocess.PIPE)\n"
    . "sys.stdout.write(r.stdout.decode())\n";
my %got = map { /^(\w+) (.*)$/ ? ($1, $2) : () } `$py -c '$driver' $^X $child`;
is($got{getattr}, "0 but true", "getattr of a terminal");
is($got{ttyname}, "pts", "ttyname names it");
is($got{echo}, 1, "a new terminal echoes");
is($got{setattr}, "0 but true", "setattr");
is($got{after}, "0 3 B1200", "the terminal keeps the flags, control characters and speed");
is($got{tcflush}, "0 but true", "tcflush");
is($got{tcdrain}, "0 but true", "tcdrain");
is($got{tcflow}, "0 but true", "tcflow");
ok(keys %got == 8, "the child said all it should");

done_testing();
