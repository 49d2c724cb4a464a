# Fcntl's constants at work: flock across processes, sysopen's exclusive
# creation, and the mode tests on what stat and lstat report.
use Check;
use Fcntl qw(:DEFAULT :flock :mode :seek);
use POSIX ();

my $dir = $ENV{TMPDIR};
my $file = "$dir/lock";

# Another process tries a lock without waiting; its exit status says how it went.
sub other_tries {
    my $how = shift;
    my $pid = fork;
    die "fork: $!" unless defined $pid;
    if (!$pid) {
        open(my $fh, "+<", $file) or POSIX::_exit(3);
        POSIX::_exit(flock($fh, $how | LOCK_NB) ? 0 : $!{EWOULDBLOCK} || $!{EAGAIN} ? 1 : 2);
    }
    waitpid($pid, 0);
    return $? >> 8;
}

open(my $fh, "+>", $file) or die "$file: $!";
ok(flock($fh, LOCK_EX), "an exclusive lock");
is(other_tries(LOCK_SH), 1, "another process cannot share it");
is(other_tries(LOCK_EX), 1, "nor take it");
ok(flock($fh, LOCK_UN), "unlocked");
is(other_tries(LOCK_EX), 0, "then the other process takes it");
ok(flock($fh, LOCK_SH), "a shared lock");
is(other_tries(LOCK_SH), 0, "another process shares it");
is(other_tries(LOCK_EX), 1, "but cannot take it alone");
close $fh;
is(other_tries(LOCK_EX), 0, "closing the handle drops the lock");

# Exclusive creation.
my $new = "$dir/new";
ok(sysopen(my $a, $new, O_WRONLY | O_CREAT | O_EXCL, 0640), "O_CREAT|O_EXCL creates a new file");
is(syswrite($a, "abc"), 3, "which is open for writing");
close $a;
is(-s $new, 3, "and holds what was written");
is(S_IMODE((stat $new)[2]) & ~umask, 0640 & ~umask, "with the mode given");
$! = 0;
ok(!sysopen(my $b, $new, O_WRONLY | O_CREAT | O_EXCL), "a second exclusive creation fails");
ok($!{EEXIST}, "with EEXIST");
ok(sysopen(my $c, $new, O_RDWR | O_APPEND), "O_RDWR|O_APPEND opens it");
syswrite($c, "def");
is(sysseek($c, 0, SEEK_SET), "0 but true", "sysseek to SEEK_SET 0");
sysread($c, my $text, 10);
is($text, "abcdef", "appended at the end");
close $c;
ok(sysopen(my $d, $new, O_WRONLY | O_TRUNC), "O_TRUNC");
close $d;
is(-s $new, 0, "empties it");
ok(sysopen(my $e, "$dir/follow", O_RDONLY | O_CREAT | O_NOFOLLOW), "O_NOFOLLOW on a plain file");
close $e;
symlink("$dir/follow", "$dir/link") or die "symlink: $!";
$! = 0;
ok(!sysopen(my $f, "$dir/link", O_RDONLY | O_NOFOLLOW) && $!{ELOOP}, "O_NOFOLLOW refuses a link");

# The descriptor flags through fcntl.
open(my $g, "<", $new) or die;
my $flags = fcntl($g, F_GETFL, 0);
is($flags & O_ACCMODE, O_RDONLY, "F_GETFL gives the access mode");
ok(fcntl($g, F_SETFL, $flags | O_NONBLOCK), "F_SETFL");
ok(fcntl($g, F_GETFL, 0) & O_NONBLOCK, "sets O_NONBLOCK");
ok(fcntl($g, F_GETFD, 0) & FD_CLOEXEC, "a new descriptor above 2 is close-on-exec");
close $g;

# The mode tests on real files.
POSIX::mkfifo("$dir/fifo", 0600) or die "mkfifo: $!";
my %kind = ("$dir" => "S_ISDIR", $new => "S_ISREG", "$dir/link" => "S_ISLNK",
            "$dir/fifo" => "S_ISFIFO", "/dev/null" => "S_ISCHR");
for my $path (sort keys %kind) {
    my $mode = (lstat $path)[2];
    my @true = grep { &{"Fcntl::$_"}($mode) } qw(S_ISBLK S_ISCHR S_ISDIR S_ISFIFO S_ISLNK
                                                S_ISREG S_ISSOCK);
    is("@true", $kind{$path}, "$kind{$path} alone is true of $path");
}
is(S_IFMT((stat $dir)[2]), S_IFDIR, "S_IFMT of a directory's mode");
is(S_IFMT((stat "$dir/link")[2]), S_IFREG, "stat follows the link");

done_testing();
