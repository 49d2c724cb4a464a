# stat, lstat and the file tests against files the test makes, the stat
# cache behind "_" and stacked tests.
use Check;

my $dir = $ENV{TMPDIR};
my $f = "$dir/data";
my $empty = "$dir/empty";

sub put {
    my ($name, $bytes) = @_;
    open(my $out, ">", $name) or die "open $name: $!";
    print $out $bytes;
    close $out or die "close $name: $!";
}

put($f, "hello, world\n");
put($empty, "");

# The thirteen fields, against what the test set.
chmod(0640, $f) or die "chmod: $!";
chown(0, 0, $f) if $> == 0;
utime(1000000, 2000000, $f) or die "utime: $!";
my @st = stat($f);
is(scalar(@st), 13, "stat gives thirteen fields");
is($st[2] & 07777, 0640, "mode bits as chmod set them");
is($st[2] & 0170000, 0100000, "type bits of a plain file");
is($st[3], 1, "one link");
is($st[7], 13, "size");
is($st[8], 1000000, "access time as utime set it");
is($st[9], 2000000, "modification time as utime set it");
ok($st[10] >= $^T, "change time is after the start");
ok($st[11] > 0, "a preferred block size");
ok($st[12] >= 0, "blocks allocated");
if ($> == 0) {
    is("$st[4] $st[5]", "0 0", "owner and group as chown set them");
}
my @dst = stat($dir);
is($st[0], $dst[0], "the same device as its directory");
link($f, "$dir/hard") or die "link: $!";
my @hst = stat("$dir/hard");
is($hst[1], $st[1], "a hard link has the same inode");
is((stat $f)[3], 2, "two links after link");
is((stat "/dev/null")[6], 259, "rdev of /dev/null is device 1,3");
ok(scalar(stat($f)), "stat in scalar context is true");

# Failures.
my @none = stat("$dir/missing");
is(scalar(@none), 0, "stat of a missing name gives the empty list");
ok(!scalar(stat("$dir/missing")), "and false in scalar context");
is($!, "No such file or directory", "with \$! set");
ok(!defined(-e _), "-e _ after a failed stat is undef");
@none = stat(*NEVER_OPENED);
is(scalar(@none), 0, "stat of a glob with no handle fails");
ok(!defined(-e _), "and -e _ is then undef");
open(my $closed, "<", $f) or die;
close $closed;
@none = stat($closed);
is(scalar(@none), 0, "stat of a closed handle fails");

# Handles: by glob, glob reference and I/O reference.
open(my $in, "<", $f) or die;
is((stat $in)[7], 13, "stat of a lexical handle");
open(FH, "<", $f) or die;
is((stat FH)[1], $st[1], "stat of a bareword handle");
is((stat *FH)[1], $st[1], "stat of a glob");
is((stat \*FH)[1], $st[1], "stat of a glob reference");
is((stat *FH{IO})[1], $st[1], "stat of an I/O reference");
is(-s _, 13, "-s _ after a handle stat");
close FH;

# The simple tests.
my @cases = (
    [ "-e file",  sub { -e $f },     1 ],
    [ "-f file",  sub { -f $f },     1 ],
    [ "-d file",  sub { -d $f },     "" ],
    [ "-d dir",   sub { -d $dir },   1 ],
    [ "-f dir",   sub { -f $dir },   "" ],
    [ "-z empty", sub { -z $empty }, 1 ],
    [ "-z file",  sub { -z $f },     "" ],
    [ "-s empty", sub { -s $empty }, 0 ],
    [ "-s file",  sub { -s $f },     13 ],
    [ "-c null",  sub { -c "/dev/null" }, 1 ],
    [ "-b null",  sub { -b "/dev/null" }, "" ],
    [ "-p file",  sub { -p $f },     "" ],
    [ "-S file",  sub { -S $f },     "" ],
    [ "-l file",  sub { -l $f },     "" ],
);
for my $c (@cases) {
    my ($name, $code, $want) = @$c;
    my $got = $code->();
    is(defined $got ? $got : "undef", $want, $name);
}
for my $t ([ "-e", sub { -e "$dir/missing" } ], [ "-s", sub { -s "$dir/missing" } ],
           [ "-f", sub { -f "$dir/missing" } ], [ "-M", sub { -M "$dir/missing" } ]) {
    ok(!defined($t->[1]->()), "$t->[0] of a missing file is undef");
}

# Set-id and sticky bits.
my $bits = "$dir/bits";
put($bits, "x");
chmod(04755, $bits);
ok(-u $bits && !-g $bits && !-k $bits, "-u on a set-user-id file");
chmod(02755, $bits);
ok(!-u $bits && -g $bits, "-g on a set-group-id file");
mkdir("$dir/sticky", 0777) or die;
chmod(01777, "$dir/sticky");
ok(-k "$dir/sticky" && -d _, "-k on a sticky directory");

# Ages: the start time minus the time, in days.
utime($^T + 86400, $^T + 86400, $f) or die;
is(-M $f, -1, "-M of a file modified a day after the start");
is(-A $f, -1, "-A likewise");
utime($^T - 43200, $^T - 43200, $f) or die;
is(-M $f, 0.5, "-M half a day before the start");
my $c = -C $f;
ok($c <= 0 && $c > -1, "-C of a file changed just now");

# A pipe from a forking open is a named-pipe type.
my $pid = open(my $pipe, "-|");
die "fork: $!" unless defined $pid;
if (!$pid) { print "x\n"; exit 0 }
ok(-p $pipe, "-p on a pipe handle");
ok(!-f _, "which is no plain file");
close $pipe;

# Symbolic links and lstat.
symlink($f, "$dir/sym") or die "symlink: $!";
ok(-l "$dir/sym", "-l on a symbolic link");
ok(-f "$dir/sym", "-f follows it");
my @l = lstat("$dir/sym");
is($l[2] & 0170000, 0120000, "lstat gives the link's own type");
ok(-l _, "-l _ after lstat answers from the cache");
stat("$dir/sym");
ok(!eval { lstat _; 1 }, "lstat _ after stat dies");
like_text($@, "The stat preceding lstat() wasn't an lstat", "with its message");
ok(!eval { my $x = -l _; 1 }, "-l _ after stat dies");
like_text($@, "The stat preceding -l _ wasn't an lstat", "with its message");

sub like_text {
    my ($got, $want, $name) = @_;
    ok(index($got, $want) == 0, $name) or diag("got: $got");
}

# Stacked tests make one stat and stop at the first false one.
ok(-f -r $f, "-f -r on a readable file");
is(-d -e $f, "", "-d -e on a plain file is false");
ok(!defined(-f -r "$dir/missing"), "-f -r on a missing file is undef");
ok(!defined(-e -f -w "$dir/missing"), "three stacked tests on a missing file");
ok(-e -f -s $f, "-e -f -s on a file with content");
is(-f -z $f, "", "-f -z stops at -z");

# Under the access hint a stacked test looks at the same file, not at
# whatever the cache held before.
stat("/dev/null");
my $acc = eval q{ BEGIN { $^H |= 0x400000 } [ -d -r $dir, -c -r $dir, -f -r "$dir/missing" ] };
is(join(",", map { defined $_ ? $_ : "undef" } @$acc), "1,,undef",
   "stacked on an access-hint test");

# The cache: -e _ reuses the last stat.
stat($f);
unlink("$dir/hard");
ok(-e _, "-e _ answers from the cache");
ok(-f _ && !-d _, "type tests on _");

# Permissions as root: read and write always, execute only with an x bit.
if ($> == 0) {
    chmod(0, $f);
    ok(-r $f && -w $f, "root reads and writes a mode 0 file");
    ok(!-x $f, "root does not execute a mode 0 file");
    chmod(0644, $f);
    ok(!-x $f, "nor a mode 0644 file");
    chmod(0744, $f);
    ok(-x $f, "but a file with an x bit");
    mkdir("$dir/d0") or die;
    chmod(0, "$dir/d0");
    ok(-x "$dir/d0", "and a directory with mode 0");
    ok(-o $f && -O $f, "root owns the file");
}

# Permissions as another user, in a child that changes its effective user
# only: the cached ids decide, and the access hint asks the system.
sub nobody_uid {
    open(my $pw, "<", "/etc/passwd") or return 65534;
    while (my $line = <$pw>) {
        my @f = split /:/, $line;
        return $f[2] if $f[0] eq "nobody";
    }
    return 65534;
}
if ($> == 0) {
    my $nobody = nobody_uid();
    chown(0, 0, $f);
    chmod(0604, $f);
    my $kid = open(my $from, "-|");
    die "fork: $!" unless defined $kid;
    if (!$kid) {
        open(my $h, "<", $f) or die;
        $> = $nobody;
        my @r;
        for my $t ([ r => sub { -r $h } ], [ w => sub { -w $h } ], [ x => sub { -x $h } ],
                   [ R => sub { -R $h } ], [ W => sub { -W $h } ],
                   [ o => sub { -o $h } ], [ O => sub { -O $h } ]) {
            my $v = $t->[1]->();
            push @r, "$t->[0]=" . (defined $v ? ($v ? 1 : 0) : "u");
        }
        print "@r\n";
        print "ids $< $>\n";
        exit 0;
    }
    my $line = <$from>;
    # The group class (gid 0, the child's group) has no bits: the other
    # class's read bit does not count.
    is($line, "r=0 w=0 x=0 R=1 W=1 o=0 O=1\n", "-r -w -x by class as another user");
    is(scalar(<$from>), "ids 0 $nobody\n", "the child's ids as it set them");
    close $from;

    # The system looks at the path with the child's ids, so the files are in
    # a directory that everyone may enter (the test's own may be closed).
    my $open_dir = "/tmp/zorv-stat-$$";
    mkdir($open_dir) or die "mkdir $open_dir: $!";
    chmod(0755, $open_dir);
    my ($closed, $readable) = ("$open_dir/closed", "$open_dir/readable");
    put($closed, "");
    put($readable, "");
    chmod(0600, $closed);
    chmod(0644, $readable);
    $kid = open($from, "-|");
    die "fork: $!" unless defined $kid;
    if (!$kid) {
        $> = $nobody;
        my $e = eval q{ BEGIN { $^H |= 0x400000 } [ -r $closed, -R $closed, -r $readable ] };
        print defined $e->[0] ? "r=$e->[0]" : "r=undef", " R=", ($e->[1] ? 1 : 0), " r=$e->[2]\n";
        print "ids $< $>\n";
        exit 0;
    }
    $line = <$from>;
    is($line, "r=undef R=1 r=1\n", "the access hint asks the system with the effective ids");
    is(scalar(<$from>), "ids 0 $nobody\n", "and leaves the ids as they were");
    close $from;
    unlink($closed, $readable);
    rmdir($open_dir);
    chmod(0644, $f);
} else {
    ok(1, "skip: the tests as another user need root");
}

# -T and -B.
my @text = (
    [ "plain text",               "hello\nworld\n",            1 ],
    [ "4 control bytes in 10",    "ab\1\2\3\4cdef",            0 ],
    [ "3 control bytes in 10",    "ab\1\2\3cdefg",             1 ],
    [ "a NUL",                    "text\0text",                0 ],
    [ "UTF-8 text",               "caf\xC3\xA9 au lait",       1 ],
    [ "UTF-8 at the very end",    "ab\xC3\xA9",                0 ],
    [ "tabs, escapes, returns",   "a\tb\e[1m\r\n\f\b",        1 ],
);
for my $t (@text) {
    my ($name, $bytes, $is_text) = @$t;
    put("$dir/t", $bytes);
    is(-T "$dir/t" ? 1 : 0, $is_text, "-T: $name");
    is(-B "$dir/t" ? 1 : 0, 1 - $is_text, "-B: $name");
}
ok(-T $empty && -B $empty, "an empty file is text and binary");
ok(!-T $dir && -B $dir, "a directory is binary");
ok(!defined(-T "$dir/missing"), "-T of a missing file is undef");
ok(-T "/dev/null" && -B "/dev/null", "a device is not read: nothing read");
ok(-c _, "and the cache holds its stat");
put("$dir/t", "one\ntwo\n");
open(my $th, "<", "$dir/t") or die;
ok(-T $th, "-T on a handle");
is(scalar(<$th>), "one\n", "the handle reads on from where it was");
ok(-T _, "-T _ reads through the handle again");
close $th;
ok(!defined(-T $th), "-T on a closed handle is undef");
-s "$dir/t";
ok(-T _, "-T _ after a stat by name looks at that file");

# -t
ok(!defined(-t "abc"), "-t of a name that is no handle is undef");
ok(defined(-t "0"), "-t of a digit string tests the descriptor");
ok(!-t STDIN, "standard input is no terminal here");

# Overloaded file tests.
{
    package FileObj;
    use overload '-X' => sub { push @main::calls, $_[1]; $_[1] eq 'e' ? "yes" : "" },
        '""' => sub { "no such file" };
}
our @calls;
my $obj = bless {}, 'FileObj';
is(-e $obj, "yes", "an overloaded -X answers -e");
@calls = ();
is(-f -e $obj, "", "a true answer leaves the object for the stacked test");
is("@calls", "e f", "each test asks the object");

done_testing();
