# Socket: addresses, records, constants, and a TCP exchange and a socket pair
# through the core's socket ops.
use Check;
use Socket;

sub hex_of { unpack "H*", $_[0] }

is(hex_of(INADDR_ANY), "00000000", "INADDR_ANY");
is(hex_of(INADDR_LOOPBACK), "7f000001", "INADDR_LOOPBACK");
is(hex_of(INADDR_NONE) . hex_of(INADDR_BROADCAST), "ffffffff" x 2, "INADDR_NONE, INADDR_BROADCAST");

is(hex_of(inet_aton("127.0.0.1")), "7f000001", "inet_aton of a dotted address");
is(hex_of(inet_aton("10.1")), "0a000001", "and of the short forms");
ok(!defined inet_aton("300.1.2.3.4"), "inet_aton of no address is undef");
my $local = inet_aton("localhost");
ok(!defined $local || inet_ntoa($local) =~ /^127\./, "localhost is a loopback address");
is(inet_ntoa("\x7f\0\0\x01"), "127.0.0.1", "inet_ntoa");
is(inet_ntoa("\xff\xfe\0\x80"), "255.254.0.128", "with bytes above 127");

my $sin = pack_sockaddr_in(80, INADDR_LOOPBACK);
is(hex_of($sin), hex_of(pack("S", AF_INET)) . "0050" . "7f000001" . "00" x 8,
   "pack_sockaddr_in: family, port and address in network order, zeros");
my @back = unpack_sockaddr_in($sin);
is("$back[0] " . hex_of($back[1]), "80 7f000001", "unpack_sockaddr_in");
is((unpack_sockaddr_in(pack_sockaddr_in(65616, INADDR_ANY)))[0], 80, "the port is cut to 16 bits");
is(sockaddr_family($sin), AF_INET, "sockaddr_family");
my ($port, $ip) = sockaddr_in($sin);
is("$port " . inet_ntoa($ip), "80 127.0.0.1", "sockaddr_in unpacks in list context");
is(scalar(sockaddr_in(8080, INADDR_ANY)), pack_sockaddr_in(8080, INADDR_ANY),
   "and packs in scalar context");

my $sun = pack_sockaddr_un("/tmp/s");
is(length $sun, 110, "pack_sockaddr_un is the whole record");
is(sockaddr_family($sun), AF_UNIX, "of family AF_UNIX");
is(unpack_sockaddr_un($sun), "/tmp/s", "unpack_sockaddr_un gives the path back");
is(scalar(sockaddr_un("/tmp/s")), $sun, "sockaddr_un packs in scalar context");
is((sockaddr_un($sun))[0], "/tmp/s", "and unpacks in list context");
is(unpack_sockaddr_un(pack_sockaddr_un("x" x 200)), "x" x 108, "a long path is cut to 108 bytes");
is(length pack_sockaddr_un("\0abcd"), 7, "an abstract name is as long as it is");

my $p4 = inet_pton(AF_INET, "10.0.0.1");
is(hex_of($p4), "0a000001" . "00" x 12, "inet_pton(AF_INET) fills 16 bytes");
is(inet_ntop(AF_INET, $p4), "10.0.0.1", "inet_ntop reads the first 4");
is(hex_of(inet_pton(AF_INET6, "::1")), "00" x 15 . "01", "inet_pton(AF_INET6)");
is(inet_ntop(AF_INET6, inet_pton(AF_INET6, "fe80::1:2")), "fe80::1:2", "inet_ntop(AF_INET6)");
ok(!defined inet_pton(AF_INET, "1.2.3"), "inet_pton of no address is undef");
ok(!defined inet_pton(AF_INET, ""), "nor of the empty string");

# The die texts.
my @dies = (
    [sub { inet_ntoa("abcde") }, "Bad arg length for Socket::inet_ntoa, length is 5, should be 4"],
    [sub { inet_ntoa("\x{100}abc") }, "Wide character in Socket::inet_ntoa"],
    [sub { pack_sockaddr_in(1, "abc") },
     "Bad arg length for Socket::pack_sockaddr_in, length is 3, should be 4"],
    [sub { pack_sockaddr_in(1, "\x{100}abc") }, "Wide character in Socket::pack_sockaddr_in"],
    [sub { unpack_sockaddr_in("x" x 15) },
     "Bad arg length for Socket::unpack_sockaddr_in, length is 15, should be 16"],
    [sub { unpack_sockaddr_in(pack("S", AF_UNIX) . "\0" x 14) },
     "Bad address family for Socket::unpack_sockaddr_in, got " . AF_UNIX . ", should be " . AF_INET],
    [sub { unpack_sockaddr_un(pack_sockaddr_un("\0abcd")) },
     "Bad arg length for Socket::unpack_sockaddr_un, length is 7, should be 110"],
    [sub { unpack_sockaddr_un(pack("S", AF_INET) . "\0" x 108) },
     "Bad address family for Socket::unpack_sockaddr_un, got " . AF_INET . ", should be " . AF_UNIX],
    [sub { sockaddr_family("x") },
     "Bad arg length for Socket::sockaddr_family, length is 1, should be at least 2"],
    [sub { inet_pton(3, "1.2.3.4") },
     "Bad address family for Socket::inet_pton, got 3, should be either AF_INET or AF_INET6"],
    [sub { inet_ntop(3, "abcd") },
     "Bad address family for Socket::inet_ntop, got 3, should be either AF_INET or AF_INET6"],
    [sub { inet_aton() }, "Usage: Socket::inet_aton(host)"],
    [sub { pack_sockaddr_in(1) }, "Usage: Socket::pack_sockaddr_in(port, ip_address_sv)"],
    [sub { Socket::constant() }, "Usage: Socket::constant(sv)"],
    [sub { my $x = sockaddr_in(1) }, "Usage: record = sockaddr_in(port, address)"],
    [sub { my @x = sockaddr_in(1, 2) }, "Usage: (port, address) = sockaddr_in(record)"],
);
for my $d (@dies) {
    eval { $d->[0]->() };
    (my $got = $@) =~ s/ at \S+ line \d+\.\n\z//;
    is($got, $d->[1], "dies: $d->[1]");
}

# Constants: the host's values, PF_ as AF_, the missing ones declared bodiless.
ok(AF_UNIX == 1 && AF_INET == 2 && AF_UNSPEC == 0, "AF_UNIX, AF_INET, AF_UNSPEC");
ok(PF_INET == AF_INET && PF_INET6 == AF_INET6 && PF_UNIX == AF_UNIX, "PF_ names are the AF_ values");
is(join(",", SHUT_RD, SHUT_WR, SHUT_RDWR), "0,1,2", "SHUT_");
is(SO_DONTLINGER, -1 - SO_LINGER, "SO_DONTLINGER is the complement of SO_LINGER");
ok(SOCK_STREAM != SOCK_DGRAM && IPPROTO_TCP == 6 && IPPROTO_UDP == 17, "SOCK_, IPPROTO_");
ok(defined &Socket::MSG_PEEK && defined &Socket::SO_REUSEADDR && defined &Socket::SOMAXCONN,
   "MSG_, SO_ and SOMAXCONN are there");
ok(exists $ExtUtils::Constant::ProxySubs::Missing{Socket}{SO_XSE}, "SO_XSE is missing here");
is(Socket::constant("SO_XSE"), "Your vendor has not defined Socket macro SO_XSE, used",
   "constant says a missing name is missing");
is(Socket::constant("NOT_A_NAME"), "NOT_A_NAME is not a valid Socket macro",
   "and an unknown one unknown");
eval { my $v = SO_XSE() };
like_ok($@, qr/^Your vendor has not defined Socket macro SO_XSE, used at /, "calling it dies");

sub like_ok { ok($_[0] =~ $_[1], $_[2]) or diag("got: $_[0]") }

# A TCP listener on a port the system picks, a forked client, lines both ways.
socket(my $server, PF_INET, SOCK_STREAM, IPPROTO_TCP) or die "socket: $!";
setsockopt($server, SOL_SOCKET, SO_REUSEADDR, 1);
bind($server, pack_sockaddr_in(0, INADDR_LOOPBACK)) or die "bind: $!";
listen($server, SOMAXCONN) or die "listen: $!";
my ($lport, $laddr) = unpack_sockaddr_in(getsockname($server));
ok($lport > 0 && inet_ntoa($laddr) eq "127.0.0.1", "listening on 127.0.0.1 port $lport");
my $pid = fork;
die "fork: $!" unless defined $pid;
if (!$pid) {
    socket(my $c, PF_INET, SOCK_STREAM, IPPROTO_TCP) or exit 1;
    connect($c, pack_sockaddr_in($lport, inet_aton("127.0.0.1"))) or exit 2;
    select((select($c), $| = 1)[0]);
    print $c "hello\n";
    my $reply = <$c>;
    print $c $reply eq "HELLO\n" ? "good\n" : "bad\n";
    close $c;
    exit 0;
}
my $paddr = accept(my $conn, $server);
ok($paddr && inet_ntoa((unpack_sockaddr_in($paddr))[1]) eq "127.0.0.1",
   "accept gives the peer's address");
select((select($conn), $| = 1)[0]);
my $line = <$conn>;
is($line, "hello\n", "the client's line arrives");
print $conn uc $line;
is(scalar <$conn>, "good\n", "and it read the answer");
close $conn;
waitpid($pid, 0);
is($?, 0, "the client ended well");
close $server;

socketpair(my $x, my $y, AF_UNIX, SOCK_STREAM, PF_UNSPEC) or die "socketpair: $!";
select((select($x), $| = 1)[0]);
select((select($y), $| = 1)[0]);
print $x "ping\n";
is(scalar <$y>, "ping\n", "a socket pair carries a line one way");
print $y "pong\n";
is(scalar <$x>, "pong\n", "and the other");
shutdown($x, SHUT_WR);
ok(!defined <$y>, "shutdown(SHUT_WR) ends the other side's input");

done_testing();
