# What a program can import from POSIX, and how loading meets names that
# existed before.
use Check;

# A glob that exists before the module loads gets a real constant sub.
BEGIN { our $glob = *POSIX::EINTR; our $missing = *POSIX::LINK_MAX }

package Some;
use POSIX qw(floor ceil strftime EINTR);
package Nothing;
use POSIX ();
package All;
use POSIX;
package main;

is(Some::floor(1.5), 1, "a named function is imported");
is(Some::EINTR(), 4, "and a named constant");
ok(!defined &Some::fmod, "nothing else is");
ok(!defined &Nothing::floor, "use POSIX () imports nothing");
ok(defined &All::floor && defined &All::tcgetpgrp && defined &All::strftime,
   "use POSIX imports the functions");
is(All::SIGTERM(), 15, "and the constants");
ok(exists &All::LINK_MAX, "and the missing names");
ok(!defined &All::open && !defined &All::read && !defined &All::times,
   "but not the names of built-in functions");
ok(!defined &All::constant, "nor constant");

# The names of <fcntl.h> and <sys/stat.h> are Fcntl's.
package Flags;
use POSIX qw(O_WRONLY O_CREAT O_EXCL SEEK_END S_ISDIR S_IRWXU F_GETFL);
package main;
use Fcntl ();
is(Flags::O_CREAT() | Flags::O_EXCL(), Fcntl::O_CREAT() | Fcntl::O_EXCL(), "O_* are importable");
is(Flags::SEEK_END(), 2, "and SEEK_*");
ok(Flags::S_ISDIR((stat ".")[2]) && !Flags::S_ISDIR((stat $0)[2]), "and the S_IS* tests");
is(All::O_WRONLY(), Fcntl::O_WRONLY(), "use POSIX imports them");
ok(defined &All::S_IRUSR && defined &All::FD_CLOEXEC && defined &All::S_ISREG,
   "with the mode bits, the descriptor flag and the tests");
ok(!defined &All::LOCK_EX && !defined &All::O_DIRECT, "but not the names POSIX has not");

is(ref \$POSIX::{EINTR}, "GLOB", "a glob made before loading stays a glob");
is(prototype("POSIX::EINTR"), "", "holding a constant sub");
is(POSIX::EINTR(), 4, "of the value");

ok(exists &{"POSIX::LINK_MAX"} && !defined &{"POSIX::LINK_MAX"},
   "a missing name whose glob existed is declared without a body");
eval { &{"POSIX::LINK_MAX"}() };
ok(index($@, "Your vendor has not defined POSIX macro LINK_MAX, used at ") == 0,
   "calling it reaches AUTOLOAD") or diag($@);

my @warn;
{
    local $SIG{__WARN__} = sub { push @warn, @_ };
    eval "use POSIX qw(nosuch); 1";
}
is($warn[0], "\"nosuch\" is not exported by the POSIX module\n", "an unknown name warns");
ok(index($@, "Can't continue after import errors") == 0, "and dies") or diag($@);

done_testing();
