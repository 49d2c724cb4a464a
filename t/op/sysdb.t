# The system database lookups, checked against what getent reads from the same
# databases. Only entries of local files are looked up: nothing asks a name server.
use Check;
use warnings;

my $tmp = $ENV{TMPDIR};

# The lines getent prints for a database and keys, split into fields.
sub getent {
    my ($db, @keys) = @_;
    system("getent $db @keys > $tmp/getent 2>/dev/null");
    return () if $? != 0;
    open(my $in, '<', "$tmp/getent") or die "open: $!";
    my @lines;
    while (my $line = <$in>) {
        chomp $line;
        push @lines, $line;
    }
    close $in;
    return @lines;
}

# Users.
my ($pwline) = getent('passwd', 'root');
my @pw = split /:/, $pwline, -1;
my @got = getpwnam('root');
is(scalar(@got), 9, 'getpwnam in list context gives nine fields');
my ($shadow) = getent('shadow', 'root');
my $password = defined $shadow ? (split /:/, $shadow)[1] : $pw[1];
is_deeply(\@got, [$pw[0], $password, $pw[2], $pw[3], '', '', @pw[4 .. 6]],
          'the fields of root: the shadow password where readable, no age and no comment');
is_deeply([getpwuid(0)], \@got, 'getpwuid(0) gives the same entry');
is(scalar(getpwuid(0)), 'root', 'scalar getpwuid(0) gives the name');
is(scalar(getpwnam('root')), 0, 'scalar getpwnam gives the uid');
ok(!defined(scalar getpwnam('no-such-user-here')), 'an unknown user: undef');
is(scalar(my @none = getpwnam('no-such-user-here')), 0, '... or the empty list');
ok(!defined(scalar getpwuid(987654)), 'an unknown uid: undef');

# Groups.
my ($grline) = getent('group', 0);
my @gr = split /:/, $grline, -1;
$gr[3] =~ s/,/ /g;
is_deeply([getgrgid(0)], \@gr, 'getgrgid(0) against getent, members joined with spaces');
is_deeply([getgrnam($gr[0])], \@gr, 'getgrnam of that name');
is(scalar(getgrgid(0)), $gr[0], 'scalar getgrgid gives the name');
is(scalar(getgrnam($gr[0])), 0, 'scalar getgrnam gives the gid');
is(scalar(my @nogr = getgrnam('no-such-group-here')), 0, 'an unknown group: the empty list');

# The iterators read the whole database, once more after a rewind.
sub names_of { return join ',', sort map { (split /:/)[0] } @_ }
my $want_users = names_of(getent('passwd'));
my @users;
ok(setpwent(), 'setpwent gives true');
while (my $user = getpwent()) {
    push @users, $user;
}
is(join(',', sort @users), $want_users, 'getpwent walks every user');
setpwent();
my @first = getpwent();
is(scalar(@first), 9, 'after setpwent, the first entry again as a list');
is($first[0], (split /:/, (getent('passwd'))[0])[0], '... the first user');
ok(endpwent(), 'endpwent gives true');
my $want_groups = names_of(getent('group'));
my @groups;
setgrent();
while (my @entry = getgrent()) {
    push @groups, $entry[0];
}
ok(endgrent(), 'endgrent gives true');
is(join(',', sort @groups), $want_groups, 'getgrent walks every group');

# Hosts, from the hosts file.
my $loopback = "\x7f\0\0\1";
is(scalar(gethostbyname('localhost')), $loopback, 'scalar gethostbyname gives the packed address');
my @host = gethostbyname('localhost');
is_deeply([@host[0 .. 4]], ['localhost', '', 2, 4, $loopback],
          'list: name, no aliases, AF_INET, length 4, the address');
my ($byaddr) = getent('hosts', '127.0.0.1');
is(scalar(gethostbyaddr($loopback, 2)), (split ' ', $byaddr)[1], 'scalar gethostbyaddr gives the name');
ok(sethostent(1), 'sethostent(1) gives true');
my @entry = gethostent();
ok(@entry >= 5 && length($entry[4]) == $entry[3], 'gethostent gives an entry with its addresses');
ok(endhostent(), 'endhostent gives true');

# Networks, from the networks file.
is(scalar(getnetbyname('loopback')), 0x7f000000, 'scalar getnetbyname gives the number');
is_deeply([getnetbyname('loopback')], ['loopback', '', 2, 0x7f000000], 'list: name, aliases, type, number');
is(scalar(getnetbyaddr(0x7f000000, 2)), 'loopback', 'scalar getnetbyaddr gives the name');
$? = 0;
is(scalar(my @nonet = getnetbyname('no-such-network')), 0, 'an unknown network: the empty list');
isnt($?, 0, "... and the resolver's error in \$?");
ok(setnetent(0), 'setnetent gives true');
ok(endnetent(), 'endnetent gives true');

# Protocols and services.
my ($proto) = getent('protocols', 'tcp');
my @proto = split ' ', $proto;
is(scalar(getprotobyname('tcp')), $proto[1], 'scalar getprotobyname gives the number');
is_deeply([getprotobyname('tcp')], [$proto[0], join(' ', @proto[2 .. $#proto]), $proto[1]],
          'list: name, aliases, number');
is(scalar(getprotobynumber($proto[1])), 'tcp', 'scalar getprotobynumber gives the name');
ok(!defined(scalar getprotobyname('no-such-protocol')), 'an unknown protocol: undef');
ok(setprotoent(1) && endprotoent(), 'setprotoent and endprotoent give true');
my ($serv) = getent('services', 'ssh/tcp');
my @serv = split ' ', $serv;
my ($port, $sproto) = split m{/}, $serv[1];
is(scalar(getservbyname('ssh', 'tcp')), $port, 'scalar getservbyname gives the port');
is_deeply([getservbyname('ssh', 'tcp')], ['ssh', join(' ', @serv[2 .. $#serv]), $port, 'tcp'],
          'list: name, aliases, port, protocol');
is(scalar(getservbyname('ssh', '')), $port, 'an empty protocol matches any');
is(scalar(getservbyport($port, 'tcp')), 'ssh', 'scalar getservbyport gives the name');
setservent(0);
my @serv1 = getservent();
is(scalar(@serv1), 4, 'getservent gives a whole entry');
ok(endservent(), 'endservent gives true');

my $login = getlogin();
ok(!defined $login || length $login, 'getlogin gives a name or undef');

ok(!eval { my @pw = getpwnam("\x{100}"); 1 }, 'a wide character in a name dies');
like_start($@, 'Wide character in getpwnam at ');
sub like_start { is(substr($_[0], 0, length $_[1]), $_[1], '... "' . $_[1] . '"') }

done_testing();
