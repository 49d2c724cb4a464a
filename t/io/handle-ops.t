# fileno, umask, binmode, select with one operand and with four, printf and getc.
use Check;

my @warnings;
$SIG{__WARN__} = sub { push @warnings, $_[0] };
my $EBADF = 9;    # this host's number

is(join(',', fileno(STDIN), fileno(STDOUT), fileno(STDERR)), '0,1,2', 'fileno of the standard handles');
{
    use warnings;
    no warnings 'once';
    ok(!defined fileno(NEVER_OPENED), 'fileno of an unopened handle is undef');
    is(scalar @warnings, 0, 'and warns of nothing');
}

my $mask = umask(027);
is(umask(), 027, 'umask returns the mask set before');
is(umask(), 027, 'reading it leaves it as it was');
is(umask($mask), 027, 'setting returns the old one');

ok(pipe(R, W), 'a pipe to work on');

# binmode with layers
ok(binmode(R, ':raw'), 'binmode :raw');
ok(binmode(R, ':utf8'), 'binmode :utf8');
ok((grep { $_ eq 'utf8' } ZorvIO::get_layers(R)), 'puts the utf8 flag on the handle');
ok(binmode(R), 'binmode without layers');
ok(!(grep { $_ eq 'utf8' } ZorvIO::get_layers(R)), 'takes it off again');
{
    use warnings;
    no warnings 'once';
    @warnings = ();
    $! = 0;
    ok(!defined binmode(NOT_OPEN), 'binmode of an unopened handle is undef');
    is($! + 0, $EBADF, 'with EBADF');
    like_warning('binmode() on unopened filehandle NOT_OPEN');
}

# the default output handle; Check prints to it, so it is put back before each test
my $was = select(W);
$| = 1;
printf('%s=%03d', 'x', 7);
my $was_w = select(STDOUT);
is($was, 'main::STDOUT', 'select returns the name of the previous handle');
is($was_w, 'main::W', 'and that of a handle selected since');
is(sysread(R, my $got, 100), 5, 'printf to the default handle');
is($got, 'x=007', 'formats its list');
my $stdout_flush = $|;
select(W);
my $w_flush = $|;
select(STDOUT);
is($stdout_flush, 0, '$| follows the selected handle');
is($w_flush, 1, 'and remembers what was set for each');
my $printed;
{
    local $\ = "!\n";
    $printed = printf(W '%s|%s', 'a', 'b');
}
ok($printed, 'printf to a named handle');
is(sysread(R, $got, 100), 3, 'the output separator is not added');
is($got, 'a|b', 'just the formatted text');
ok(pipe(my $lr, my $lw), 'a pipe on lexical handles');
select($lw);
my $prev = select(STDOUT);
is(ref $prev, 'GLOB', 'select of an anonymous handle gives a reference to its glob');
ok($prev == \*{$lw}, 'to that very glob');

# four-operand select
is(scalar select(undef, undef, undef, 0.05), 0, 'a timeout alone sleeps and finds nothing');
my @left = select(undef, undef, undef, 0);
is(scalar @left, 2, 'in list context it adds the time left');
my $rin = '';
vec($rin, fileno(R), 1) = 1;
my $rout = $rin;
is(scalar select($rout, undef, undef, 0), 0, 'an empty pipe is not ready for reading');
is(unpack('b*', $rout), '0' x (8 * length $rin), 'so its bit is cleared');
syswrite(W, 'z');
$rout = $rin;
my $win = '';
vec($win, fileno(W), 1) = 1;
my $wout = $win;
is(scalar select($rout, $wout, undef, 1), 2, 'with data both ends are ready');
is($rout, $rin, 'the read bit stays set');
is($wout, $win, 'the write bit too');
is(length $rout, length $rin, 'the bit strings keep their length');
my $one = "\0";
vec($one, fileno(W), 1) = 1 if fileno(W) < 8;
is(length $one, 1, 'a one-byte set');
select(undef, $one, undef, 0);
is(length $one, 1, 'still one byte after the call');
ok(!eval { select("\x01", undef, undef, 0); 1 }, 'a constant bit string dies');
like($@, qr/^Modification of a read-only value attempted at /, 'as a read-only value');
is(scalar select('', undef, undef, 0), 0, 'an empty constant is fine');
{
    use warnings;
    no warnings 'once';
    @warnings = ();
    my $number = 0 + 0;
    select(undef, undef, $number, 0);
    like_warning('Non-string passed as bitmask');
}

# getc
is(getc(R), 'z', 'getc reads one byte');
binmode(R, ':utf8');
syswrite(W, "\xE2\x98\xBAq");
is(getc(R), "\x{263A}", 'a whole character from a UTF-8 handle');
is(getc(R), 'q', 'and the next one after it');
binmode(R);

# printf to a handle that cannot take it
{
    use warnings;
    no warnings 'once';
    @warnings = ();
    $! = 0;
    ok(!defined printf(STDIN '%s', 'x'), 'printf to an input handle fails');
    is($! + 0, $EBADF, 'with EBADF');
    like_warning('Filehandle STDIN opened only for input');
    @warnings = ();
    ok(!defined printf(NO_SUCH '%s', 'x'), 'printf to an unopened handle fails');
    like_warning('printf() on unopened filehandle NO_SUCH');
    @warnings = ();
    ok(!defined sysread(W, $got, 1), 'sysread from the writing end fails');
    like_warning('Filehandle W opened only for output');
    @warnings = ();
    ok(!defined syswrite(STDIN, 'x'), 'syswrite to standard input fails');
    like_warning('Filehandle STDIN opened only for input');
    @warnings = ();
    ok(!defined read(NOT_THERE, $got, 1), 'read from an unopened handle');
    like_warning('read() on unopened filehandle NOT_THERE');
}

sub like {
    my ($got, $re, $name) = @_;
    ok($got =~ $re, $name) or diag("got: $got");
}

sub like_warning {
    my $text = shift;
    ok(@warnings == 1 && $warnings[0] =~ /^\Q$text\E at /, "warns: $text")
        or diag("warnings: @warnings");
}

done_testing();
