# truncate, fcntl, ioctl, flock and syscall. The numbers are this host's
# (x86-64 Linux): F_GETFL 3, F_SETFL 4, O_NONBLOCK 04000, TIOCGWINSZ 0x5413,
# getpid 39, write 1, LOCK_SH 1, LOCK_EX 2, LOCK_NB 4, LOCK_UN 8.
use Check;
use warnings;

my $dir = $ENV{TMPDIR};
my $f = "$dir/data";

sub size {
    open(my $in, '<', $_[0]) or return -1;
    local $/;
    my $text = <$in>;
    return length(defined $text ? $text : '');
}

sub fill {
    open(my $out, '>', $f) or die "open: $!";
    print $out 'x' x 100;
    close $out;
}

my @warnings;
$SIG{__WARN__} = sub { push @warnings, $_[0] };

# truncate by name and by every kind of handle.
fill();
is(truncate($f, 40), 1, 'truncate by file name');
is(size($f), 40, '... cuts the file');
open(my $fh, '+<', $f) or die;
is(truncate($fh, 30), 1, 'truncate through a reference to a glob');
is(size($f), 30, '... cuts it');
is(truncate(*$fh{IO}, 20), 1, 'through a reference to an I/O value');
is(truncate(*$fh, 10), 1, 'through the glob itself');
is(size($f), 10, '... both cut it');
close $fh;
open(OUT, '>', $f) or die;
print OUT 'y' x 100;
is(truncate(OUT, 10), 1, 'truncate of a bareword handle');
close OUT;
is(size($f), 10, 'data still in the buffer was written first, then cut');
$! = 0;
ok(!defined(truncate("$dir/no/such", 0)), 'a missing file gives undef');
is($! + 0, 2, '... with ENOENT');
$! = 0;
ok(!defined(truncate(NOSUCH, 0)), 'a handle that does not exist gives undef');
is($! + 0, 9, '... with EBADF');
close OUT;
ok(!defined(truncate(OUT, 0)), 'so does a closed one');

# fcntl with integer arguments.
open(my $rw, '+<', $f) or die;
my $flags = fcntl($rw, 3, 0);
ok(defined $flags && ($flags & 3) == 2, 'F_GETFL gives the read-write mode');
is(fcntl($rw, 4, $flags | 04000), '0 but true', 'F_SETFL gives 0 as "0 but true"');
ok(fcntl($rw, 3, 0) & 04000, '... and the flag is set');
fcntl($rw, 4, $flags);
is(fcntl($rw, 3, 0) & 04000, 0, '... and cleared again');
ok(!defined(fcntl($rw, 9999, 0)), 'an unknown command gives undef');
is($! + 0, 22, '... with EINVAL');

# ioctl with a buffer: grown to the fixed size unless the code says its size.
my $buf = '';
$! = 0;
ok(!defined(ioctl($rw, 0x5413, $buf)), 'a terminal request on a file fails');
is($! + 0, 25, '... with ENOTTY');
is(length($buf), 256, 'an empty buffer was made 256 bytes long');
$buf = '';
ioctl($rw, 0x80086601, $buf); # reads a long: the size is in the code
is(length($buf), 8, 'a code that encodes its size sizes the buffer');
$buf = 'z' x 300;
ioctl($rw, 0x5413, $buf);
is($buf, 'z' x 300, 'a longer buffer keeps its length');
@warnings = ();
$! = 0;
ok(!defined(ioctl(NOSUCH, 0x5413, 0)), 'ioctl on an unopened handle gives undef');
is($! + 0, 9, '... with EBADF');
like_warning('ioctl() on unopened filehandle NOSUCH', 'and warns');
@warnings = ();
ok(!defined(fcntl($fh, 3, 0)), 'fcntl on a closed handle gives undef');
like_warning('fcntl() on closed filehandle $fh', 'and warns');

sub like_warning {
    my ($text, $name) = @_;
    my $got = join('', @warnings);
    ok(index($got, $text) == 0, $name) or diag("got: $got");
}

# flock: a lock held by one process stops another.
open(my $lock, '>>', $f) or die;
is(flock($lock, 2), 1, 'an exclusive lock');
my $pid = fork;
if (!$pid) {
    open(my $mine, '>>', $f) or exit 99;
    my $got = flock($mine, 2 | 4);
    exit($got ? 100 : $! + 0);
}
waitpid($pid, 0);
is($? >> 8, 11, 'another process cannot take it without waiting: EWOULDBLOCK');
is(flock($lock, 8), 1, 'unlock');
$pid = fork;
if (!$pid) {
    open(my $mine, '>>', $f) or exit 99;
    exit(flock($mine, 2 | 4) ? 100 : $! + 0);
}
waitpid($pid, 0);
is($? >> 8, 100, '... then it can');
for my $op (0, 16) {
    $! = 0;
    is(flock($lock, $op), 0, "operation $op is refused");
    is($! + 0, 22, '... with EINVAL');
}
close $lock;
@warnings = ();
$! = 0;
is(flock(NOSUCH, 1), 0, 'flock on an unopened handle gives 0');
is($! + 0, 9, '... with EBADF');
like_warning('flock() on unopened filehandle NOSUCH', 'and warns');

# syscall.
is(syscall(39), $$, 'syscall(getpid) is $$');
ok(!eval { syscall(39, 1 .. 8); 1 }, 'nine arguments die');
like_error('Too many args to syscall');
pipe(my $r, my $w) or die;
my $text = 'hello';
my $count = '5';
my $used = $count + 0; # now a number: passed as one
is(syscall(1, fileno($w), $text, $count), 5, 'a string goes by address, a number by value');
close $w;
is(scalar(<$r>), 'hello', '... the pipe got the string');
close $r;
is(syscall(1, 9999, $text, 5), -1, 'a failing call gives -1');
is($! + 0, 9, '... and sets $!');

sub like_error {
    ok(index($@, $_[0]) == 0, "the error is \"$_[0]\"") or diag("got: $@");
}

done_testing();
