# sysopen with flags and permissions, and the buffer ops on the files it opens.
use Check;

# This host's open flags (no Fcntl module yet).
my ($O_RDONLY, $O_WRONLY, $O_RDWR) = (0, 1, 2);
my ($O_CREAT, $O_EXCL, $O_TRUNC, $O_APPEND) = (0100, 0200, 01000, 02000);
my $EEXIST = 17;
my $ENOENT = 2;
my $file = "$ENV{TMPDIR}/sysopen-$$";

$! = 0;
ok(!sysopen(FH, $file, $O_RDONLY), 'a missing file does not open for reading');
is($! + 0, $ENOENT, 'with ENOENT');
ok(sysopen(FH, $file, $O_WRONLY | $O_CREAT | $O_EXCL, 0600), 'O_CREAT|O_EXCL makes it');
is(syswrite(FH, "one\ntwo\nthree\n"), 14, 'syswrite to it');
ok(close(FH), 'and close');
ok(!sysopen(FH, $file, $O_WRONLY | $O_CREAT | $O_EXCL), 'O_EXCL refuses a file that exists');
is($! + 0, $EEXIST, 'with EEXIST');

ok(sysopen(FH, $file, $O_WRONLY | $O_APPEND), 'O_APPEND without permissions');
printf(FH "%s\n", 'four');
close(FH);

ok(sysopen(IN, $file, $O_RDONLY), 'open for reading');
my $line = <IN>;
is($., 1, 'a line read counts');
ok(sysopen(IN, $file, $O_RDONLY), 'opening the handle again');
is($., 0, 'starts the count over');
my $buf = '';
is(read(IN, $buf, 4), 4, 'read from the file');
is($buf, "one\n", 'its first line');
is(read(IN, $buf, 4, 10), 4, 'read at an offset past the end');
is($buf, "one\n" . ("\0" x 6) . "two\n", 'pads between');
is(read(IN, $buf, 100), 11, 'read takes the rest');
is($buf, "three\nfour\n", 'what append and printf wrote');
is(read(IN, $buf, 100), 0, 'read at the end gives 0');
is($buf, '', 'and empties the buffer');
is(sysread(IN, $buf, 100), 0, 'sysread at the end gives 0 too');
ok(!defined getc(IN), 'getc at the end of a file is undef');
{
    my @warnings;
    local $SIG{__WARN__} = sub { push @warnings, $_[0] };
    use warnings;
    ok(!defined printf(IN 'x'), 'printf to a handle open for reading fails');
    ok(@warnings == 1 && $warnings[0] =~ /^Filehandle IN opened only for input at /,
       'and says why') or diag("@warnings");
}
close(IN);

ok(sysopen(RW, $file, $O_RDWR | $O_TRUNC), 'O_RDWR|O_TRUNC');
is(sysread(RW, $buf, 10), 0, 'leaves nothing to read');
syswrite(RW, 'xyz');
ok(sysopen(RW, $file, $O_RDONLY), 'reopening closes it first');
is(sysread(RW, $buf, 10), 3, 'so the write is there');
close(RW);

done_testing();
