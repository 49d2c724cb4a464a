# The file-system ops and the directory handles, with the failures $! tells.
use Check;

my $dir = $ENV{TMPDIR};

sub put {
    my ($name, $bytes) = @_;
    open(my $out, ">", $name) or die "open $name: $!";
    print $out $bytes;
    close $out or die "close $name: $!";
}

sub mode { (stat $_[0])[2] & 07777 }

my $a = "$dir/a";
put($a, "aaa");

# chmod counts what it changed; an open handle gets fchmod.
open(my $fh, "<", $a) or die;
is(chmod(0600, $a, "$dir/missing", $fh), 2, "chmod counts the name and the handle");
is(mode($a), 0600, "and the mode is set");
is(chmod(0640, $fh), 1, "chmod of a handle alone");
is(mode($a), 0640, "changes the file under it");
open(my $closed, "<", $a) or die;
close $closed;
is(chmod(0644, $closed), 0, "a closed handle counts as a failure");
is(chmod(0644), 0, "chmod with only a mode");
is(chmod(), 0, "chmod with nothing");

# chown
is(chown(0, 0), 0, "chown with only the ids changes nothing");
if ($> == 0) {
    is(chown(1, 1, $a, "$dir/missing"), 1, "chown counts what it changed");
    is(join(" ", (stat $a)[4, 5]), "1 1", "and the owner is set");
    is(chown(-1, 2, $fh), 1, "chown of a handle, keeping the owner");
    is(join(" ", (stat $a)[4, 5]), "1 2", "only the group changed");
    chown(0, 0, $a);
}

# utime
is(utime(10, 20, $a, "$dir/missing"), 1, "utime counts what it changed");
is(join(" ", (stat $a)[8, 9]), "10 20", "and sets both times");
my $u;
is(utime($u, $u, $a), 1, "utime with undefined variables");
is(join(" ", (stat $a)[8, 9]), "0 0", "sets both times to 0");
is(utime(undef, undef, $a), 1, "utime undef, undef");
ok((stat $a)[9] >= $^T, "sets the times to now");
is(utime(1, 2), 0, "utime without files");
is(utime(30, 40, $fh), 1, "utime of an open handle");
is(join(" ", (stat $a)[8, 9]), "30 40", "sets the times of the file under it");
is(utime(undef, undef, $fh), 1, "utime undef, undef of a handle");
ok((stat $a)[8] >= $^T && (stat $a)[9] >= $^T, "sets both to now");
is(utime(1, 2, $closed), 0, "utime of a closed handle counts as a failure");

# rename, link, symlink, readlink
is(rename($a, "$dir/b"), 1, "rename");
ok(!-e $a && -e "$dir/b", "moves the name");
is(rename("$dir/missing", "$dir/c"), 0, "rename of a missing name");
is($!, "No such file or directory", "fails with ENOENT");
is(link("$dir/b", "$dir/a"), 1, "link");
is((stat "$dir/a")[3], 2, "two names for one file");
is(link("$dir/b", "$dir/a"), 0, "link to an existing name");
is($!, "File exists", "fails with EEXIST");
is(symlink("b", "$dir/s"), 1, "symlink");
is(readlink("$dir/s"), "b", "readlink gives the target");
is(symlink("b", "$dir/s"), 0, "symlink to an existing name fails");
my $long = "x" x 3000;
is(symlink($long, "$dir/long"), 1, "a symbolic link with a long target");
is(readlink("$dir/long"), $long, "readlink gives all of it");
ok(!defined(readlink("$dir/b")), "readlink of a plain file is undef");
is($!, "Invalid argument", "with EINVAL");
ok(!defined(readlink("$dir/missing")), "readlink of a missing name is undef");
{
    local $_ = "$dir/s";
    is(readlink, "b", "readlink of \$_");
}

# unlink
put("$dir/u1", "");
put("$dir/u2", "");
is(unlink("$dir/u1", "$dir/u2", "$dir/missing"), 2, "unlink counts what it removed");
ok(!-e "$dir/u1" && !-e "$dir/u2", "and the names are gone");
is(unlink("$dir/s"), 1, "unlink of a symbolic link");
ok(-e "$dir/b", "leaves its target");
mkdir("$dir/keep") or die;
if ($> == 0) {
    is(unlink("$dir/keep"), 0, "root does not unlink a directory");
    ok(-d "$dir/keep", "which stays");
}

# mkdir and rmdir
is(mkdir("$dir/x///"), 1, "mkdir drops trailing slashes");
ok(-d "$dir/x", "and makes the directory");
is(mkdir("$dir/x"), 0, "mkdir of an existing name");
is($!, "File exists", "fails with EEXIST");
is(mkdir("$dir/m", 0700), 1, "mkdir with a mode");
is(mode("$dir/m"), 0700, "the mode is given");
put("$dir/x/inside", "");
is(rmdir("$dir/x"), 0, "rmdir of a directory with a file");
is($!, "Directory not empty", "fails with ENOTEMPTY");
unlink("$dir/x/inside");
is(rmdir("$dir/x//"), 1, "rmdir with trailing slashes");
ok(!-e "$dir/x", "removes it");
is(rmdir("$dir/missing"), 0, "rmdir of a missing name");
is($!, "No such file or directory", "fails with ENOENT");
{
    local $_ = "$dir/m";
    is(rmdir, 1, "rmdir of \$_");
}

# Directory handles: the names made here, in scalar and list context.
my $d = "$dir/list";
mkdir($d) or die;
put("$d/$_", "") for qw(one two three);
ok(opendir(my $dh, $d), "opendir");
my @names = sort readdir($dh);
is("@names", ". .. one three two", "readdir in list context gives every name");
@names = readdir($dh);
is(scalar(@names), 0, "and nothing more after the end");
ok(!defined(scalar readdir($dh)), "scalar readdir at the end is undef");
ok(rewinddir($dh), "rewinddir");
my @one;
while (defined(my $name = readdir $dh)) {
    push @one, $name;
}
is(join(" ", sort @one), ". .. one three two", "scalar readdir one at a time");
rewinddir($dh);
my $first = readdir($dh);
my $pos = telldir($dh);
my $second = readdir($dh);
ok(seekdir($dh, $pos), "seekdir");
is(scalar(readdir $dh), $second, "seekdir returns to a telldir position");
ok(closedir($dh), "closedir");
ok(!defined(scalar readdir($dh)), "readdir after closedir is undef");
my @after = readdir($dh);
is(scalar(@after), 0, "and the empty list in list context");
ok(!defined(telldir($dh)), "telldir of a closed dirhandle is undef");
ok(!defined(closedir($dh)), "closedir twice is undef");
ok(!defined(opendir(my $none, "$dir/missing")), "opendir of a missing directory");
is($!, "No such file or directory", "fails with ENOENT");
ok(!defined(scalar readdir(NEVER)), "readdir of a handle never opened is undef");
ok(opendir(DH, $d), "opendir of a bareword handle");
is(scalar(grep { $_ eq "two" } readdir DH), 1, "reads its names");
ok(-d DH, "-d of a directory handle");
closedir DH;

# chdir: by name, by handle, and home.
ok(chdir($d), "chdir to a directory");
ok(-e "one", "relative names are now inside it");
is(chdir("$dir/missing"), 0, "chdir to a missing directory");
is($!, "No such file or directory", "fails with ENOENT");
ok(-e "one", "and stays where it was");
opendir(my $up, $dir) or die;
ok(chdir($up), "chdir to a directory handle");
ok(-d "list", "goes there");
closedir $up;
open(my $listed, "<", "$d/one") or die;
is(chdir($listed), 0, "chdir to a file's handle fails");
close $listed;
is(chdir(*NO_SUCH_HANDLE), 0, "chdir to a glob without a handle fails");
is($!, "Bad file descriptor", "with EBADF");
{
    local $SIG{__WARN__} = sub { };
    local $ENV{HOME} = $d;
    ok(chdir(), "chdir without an argument goes home");
    ok(-e "two", "to HOME");
    chdir($dir);
    ok(chdir(""), "chdir('') goes home too");
    ok(-e "two", "to HOME");
    delete $ENV{HOME};
    local $ENV{LOGDIR} = "$dir/keep";
    ok(chdir(), "without HOME, LOGDIR");
    ok(!-e "two", "is used");
    delete $ENV{LOGDIR};
    is(chdir(), 0, "with neither, chdir fails");
}

done_testing();
