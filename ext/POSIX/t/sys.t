# Descriptors, files, processes and wait statuses through POSIX.
use Check;
use POSIX ();

# The flags are this host's (Fcntl has them by name).
my ($O_WRONLY, $O_CREAT) = (1, 0100);

my $dir = $ENV{TMPDIR};
my $file = "$dir/data";

umask 022;
my $fd = POSIX::open($file, $O_CREAT | $O_WRONLY);
ok(defined $fd && $fd > 2, "open creates a file") or diag("open: $!");
is((stat $file)[2] & 0777, 0644, "with mode 0666 less the umask");
is(POSIX::write($fd, "abcdXYZ", 4), 4, "write sends the bytes asked for");
is(POSIX::write($fd, "", 0), "0 but true", "writing nothing is 0 but true");
is(POSIX::write($fd, "ef", 10), 2, "and never more than the string holds");
is(POSIX::close($fd), "0 but true", "close");
ok(!defined POSIX::close($fd), "closing again is undef");
ok($! == POSIX::EBADF(), "with \$! set");

$fd = POSIX::open($file);
my $buf;
is(POSIX::read($fd, $buf, 4), 4, "read into an undefined variable");
is($buf, "abcd", "fills it");
is(POSIX::read($fd, \$buf, 10), 2, "read through a reference");
is($buf, "ef", "fills the referenced value");
is(POSIX::read($fd, $buf, 10), "0 but true", "at end of file");
is($buf, "", "leaves an empty string");
$buf = "kept";
ok(!defined POSIX::read(99, $buf, 10), "a bad descriptor is undef");
is($buf, "kept", "and the buffer is left alone");
is(POSIX::lseek($fd, 1, 0), 1, "lseek");
POSIX::read($fd, $buf, 2);
is($buf, "bc", "reads from there");

my $copy = POSIX::dup($fd);
ok($copy > $fd, "dup gives a new descriptor");
is(POSIX::dup2($fd, 20), 20, "dup2 gives the target");
is(POSIX::lseek(20, 0, 1), 3, "sharing the offset");
POSIX::close($_) for $fd, $copy, 20;

my @p = POSIX::pipe();
is(scalar @p, 2, "pipe gives two descriptors");
is(POSIX::write($p[1], "through", 7), 7, "writes to one end");
POSIX::read($p[0], $buf, 100);
is($buf, "through", "read from the other");
is(POSIX::lseek($p[0], 0, 0), -1, "lseek on a pipe is -1");
POSIX::close($_) for @p;

# Descriptor 0 comes back as 0 but true.
{
    open(my $save, "<&", \*STDIN) or die "dup: $!";
    close STDIN;
    is(POSIX::open($file), "0 but true", "opening descriptor 0 is 0 but true");
    POSIX::close(0);
    open(STDIN, "<&", $save) or die "restore: $!";
}

is(POSIX::access($file, POSIX::R_OK()), "0 but true", "access");
ok(!defined POSIX::access("$dir/none", POSIX::F_OK()), "access of nothing");
is(POSIX::mkfifo("$dir/fifo", 0600), "0 but true", "mkfifo");
ok(-p "$dir/fifo", "makes a fifo");
ok(POSIX::sysconf(POSIX::_SC_PAGESIZE()) >= 4096, "sysconf");
is(POSIX::pathconf($dir, POSIX::_PC_NAME_MAX()), 255, "pathconf");
my $tmp = POSIX::tmpnam();
ok(length $tmp && !-e $tmp, "tmpnam names no file");
chomp(my $pwd = `pwd`);
is(POSIX::getcwd(), $pwd, "getcwd");
my @u = POSIX::uname();
is(scalar @u, 5, "uname gives five strings");
is($u[0], "Linux", "the system's name first");
is(POSIX::cuserid("x"), POSIX::cuserid(), "cuserid ignores its argument");
my $nice = POSIX::nice(0);
ok(defined $nice, "nice(0) gives the current value");
is(POSIX::setsid(), -1, "setsid as a group leader fails") if getpgrp() == $$;
ok(1, "setsid") if getpgrp() != $$;
is(POSIX::setuid($<), "0 but true", "setuid to the same id");
is(POSIX::setgid($( + 0), "0 but true", "setgid to the same id");

# Wait statuses.
my @w = (
    [WIFEXITED => 0, 1], [WEXITSTATUS => 256, 1], [WIFSIGNALED => 9, 1],
    [WTERMSIG => 9, 9], [WIFSTOPPED => 0x137f, 1], [WSTOPSIG => 0x137f, 19],
    [WIFEXITED => 9, 0], [WIFSIGNALED => 0, 0], [WIFSTOPPED => 0, 0],
);
for my $c (@w) {
    is(&{"POSIX::$c->[0]"}($c->[1]), $c->[2], "$c->[0]($c->[1])");
}
system("sh", "-c", "exit 3");
is(POSIX::WEXITSTATUS($?), 3, "WEXITSTATUS of a child's status");

# _exit leaves at once, without END blocks or flushing.
my $out = `$^X -e 'use POSIX (); END { print "end" } print "buffered"; POSIX::_exit(7)'`;
is($? >> 8, 7, "_exit ends with its status");
is($out, "", "without END blocks or flushing");

# Usage errors.
for my $e (["dup", "fd", 1, 2], ["dup2", "fd1, fd2", 1], ["read", "fd, buffer, nbytes", 1],
           ["open", "filename, flags = O_RDONLY, mode = 0666"], ["lchown", "uid, gid, path", 1],
           ["pipe", "", 1], ["WIFEXITED", "status"]) {
    my ($name, $params, @args) = @$e;
    eval { &{"POSIX::$name"}(@args) };
    ok(index($@, "Usage: POSIX::$name($params) at ") == 0, "$name usage") or diag($@);
}

done_testing();
