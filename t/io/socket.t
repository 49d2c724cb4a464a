# The socket ops over the loopback interface and a Unix-domain pair. Addresses
# are packed by hand with this host's numbers (x86-64 Linux, little-endian):
# AF_UNIX 1, AF_INET 2, SOCK_STREAM 1, IPPROTO_TCP 6, SOL_SOCKET 1,
# SO_REUSEADDR 2, SO_TYPE 3, SHUT_WR 1, SHUT_RDWR 2, F_GETFD 1, FD_CLOEXEC 1; sockaddr_in is
# family (native short), port (network order), address, 8 bytes of padding.
use Check;
use warnings;

my $loopback = "\x7f\0\0\1";
sub inet_addr { return pack('S n a4 x8', 2, $_[0], $loopback) }

my @warnings;
$SIG{__WARN__} = sub { push @warnings, $_[0] };

# Options: a number is passed as a 4-byte int, a string as its bytes.
ok(socket(my $server, 2, 1, 6), 'socket gives a TCP socket');
ok(fileno($server) > 2, '... on a new descriptor');
is(fcntl($server, 1, 0) & 1, 1, '... closed on exec, being above $^F');
{
    local $^F = 1000;
    socket(my $kept, 2, 1, 6);
    is(fcntl($kept, 1, 0) & 1, 0, 'a descriptor up to $^F stays open on exec');
}
ok(setsockopt($server, 1, 2, 1), 'setsockopt SO_REUSEADDR with the number 1');
my $opt = getsockopt($server, 1, 2);
is(length $opt, 4, 'getsockopt of an integer option gives 4 bytes');
is(unpack('i', $opt), 1, '... holding the value set');
is(unpack('i', getsockopt($server, 1, 3)), 1, 'SO_TYPE is SOCK_STREAM');
ok(setsockopt($server, 1, 2, pack('i', 0)), 'setsockopt with a packed int');
is(unpack('i', getsockopt($server, 1, 2)), 0, '... clears the option');
$! = 0;
ok(!defined setsockopt($server, 1, 2, "1"), 'the string "1" passes one byte: too short');
is($! + 0, 22, '... EINVAL');
ok(!defined getsockopt($server, 1, 99999), 'an unknown option gives undef');
ok(!defined getpeername($server), 'getpeername of an unconnected socket gives undef');
is($! + 0, 107, '... ENOTCONN');
setsockopt($server, 1, 2, 1);

# A server and a client in a child process.
ok(bind($server, inet_addr(0)), 'bind to port 0 of the loopback address');
ok(listen($server, 5), 'listen');
my $name = getsockname($server);
is(length $name, 16, 'getsockname gives a whole sockaddr_in');
my ($family, $port, $host) = unpack('S n a4', $name);
is($family, 2, '... of family AF_INET');
ok($port > 0, '... with the port the system chose');
is($host, $loopback, '... and the loopback address');

my $pid = fork;
die "fork: $!" unless defined $pid;
if ($pid == 0) {
    socket(my $c, 2, 1, 6) or exit 1;
    connect($c, inet_addr($port)) or exit 2;
    select((select($c), $| = 1)[0]);
    print $c "hello server\n";
    my $reply = <$c>;
    exit 3 unless defined $reply && $reply eq "hello client\n";
    exit 4 unless shutdown($c, 1) == 1;
    my $last = <$c>;
    exit 5 unless defined $last && $last eq "bye\n";
    exit 6 if defined <$c>;
    exit 0;
}
my $peer = accept(my $conn, $server);
ok(defined $peer, 'accept gives the peer address');
is(length $peer, 16, '... a whole sockaddr_in');
my ($pfamily, $pport, $phost) = unpack('S n a4', $peer);
is($phost, $loopback, '... from the loopback address');
isnt($pport, $port, '... and a port of its own');
is(fcntl($conn, 1, 0) & 1, 1, 'the accepted socket is closed on exec too');
is(getpeername($conn), $peer, 'getpeername gives what accept gave');
is((unpack('S n a4', getsockname($conn)))[1], $port, 'getsockname of the new socket: the server port');
select((select($conn), $| = 1)[0]);
is(scalar <$conn>, "hello server\n", 'a line from the client');
print $conn "hello client\n";
is(scalar <$conn>, undef, 'end of file once the client shut down its side');
print $conn "bye\n";
is(shutdown($conn, 2), 1, 'shutdown of a connected socket gives 1');
is(waitpid($pid, 0), $pid, 'the client ended');
is($?, 0, '... having read every line it expected');
ok(close($conn), 'close of the accepted socket');
ok(close($server), 'close of the listening socket');

# connect to a port nobody listens on: one held by a socket that does not
# listen, so that no other program can take it meanwhile.
ok(socket(my $lonely, 2, 1, 6), 'another socket');
ok(bind($lonely, inet_addr(0)), '... bound');
my $free = (unpack('S n', getsockname($lonely)))[1];
socket(my $client, 2, 1, 6);
$! = 0;
ok(!defined connect($client, inet_addr($free)), 'connect to a closed port gives undef');
is($! + 0, 111, '... ECONNREFUSED');
close $client;
close $lonely;

# A Unix-domain pair: both ends read and write.
ok(socketpair(my $left, my $right, 1, 1, 0), 'socketpair');
isnt(fileno($left), fileno($right), '... two descriptors');
is(fcntl($right, 1, 0) & 1, 1, '... both closed on exec');
is(syswrite($left, "ping"), 4, 'syswrite on one end');
my $buf;
is(sysread($right, $buf, 10), 4, 'sysread on the other');
is($buf, 'ping', '... the same bytes');
select((select($right), $| = 1)[0]);
print $right "pong\n";
is(scalar <$left>, "pong\n", 'print and readline the other way');
ok(shutdown($right, 1), 'shutdown of the writing side');
is(scalar <$left>, undef, '... gives end of file at the other end');
close $left;
close $right;
$! = 0;
ok(!defined socketpair(my $x, my $y, 2, 1, 0), 'socketpair of AF_INET gives undef');
ok($! + 0, '... with the error in $!');

# A socket over a handle that holds an open file closes the file first.
my $file = "$ENV{TMPDIR}/data";
open(my $fh, '>', $file) or die "open: $!";
print $fh "buffered";
ok(socket($fh, 1, 1, 0), 'socket on a handle that holds a file');
open(my $in, '<', $file) or die;
is(scalar <$in>, 'buffered', '... the file was closed and its buffer written');
close $in;
ok(!defined accept(my $none, $fh), 'accept on a socket that does not listen gives undef');
is($! + 0, 22, '... EINVAL');
close $fh;

is(scalar(@warnings), 0, 'no warnings') or diag(@warnings);
done_testing();
