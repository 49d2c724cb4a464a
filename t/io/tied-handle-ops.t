# A tied handle hears printf, read, sysread, syswrite, binmode, fileno and getc.
use Check;

package Recorder;
our @calls;
sub TIEHANDLE { bless { data => 'abcdef' }, shift }
sub PRINTF { my $s = shift; push @calls, 'PRINTF ' . sprintf(shift, @_); 'printf-result' }
sub READ {
    my $s = shift;
    my ($len, $off) = @_[1, 2];
    push @calls, 'READ ' . join(',', map { defined $_ ? $_ : 'undef' } $len, $off);
    substr($_[0], $off // 0) = substr($s->{data}, 0, $len);
    $len;
}
sub WRITE { my $s = shift; push @calls, 'WRITE ' . join(',', map { defined $_ ? $_ : 'undef' } @_); 'write-result' }
sub BINMODE { my $s = shift; push @calls, 'BINMODE ' . scalar(@_) . (@_ ? " $_[0]" : ''); 'binmode-result' }
sub FILENO { push @calls, 'FILENO'; 42 }
sub GETC { push @calls, 'GETC ' . (wantarray ? 'list' : 'scalar'); 'g' }

package main;

tie *FH, 'Recorder';
is(printf(FH '%s-%d', 'x', 3), 'printf-result', 'printf returns what PRINTF gave');
is($Recorder::calls[-1], 'PRINTF x-3', 'PRINTF gets the format and its list');

my $buf = 'XY';
is(read(FH, $buf, 3, 1), 3, 'read returns what READ gave');
is($Recorder::calls[-1], 'READ 3,1', 'READ gets the length and the offset');
is($buf, 'Xabc', 'and the buffer itself to fill');
is(sysread(FH, $buf, 2), 2, 'sysread calls READ too');
is($Recorder::calls[-1], 'READ 2,undef', 'without an offset');
is($buf, 'ab', 'into the same buffer');

is(syswrite(FH, 'hello', 2, 1), 'write-result', 'syswrite returns what WRITE gave');
is($Recorder::calls[-1], 'WRITE hello,2,1', 'WRITE gets buffer, length and offset');
syswrite(FH, "\xE9\xE9\xE9");
is($Recorder::calls[-1], "WRITE \xE9\xE9\xE9,3", 'a lone buffer gets its length in bytes');

is(binmode(FH), 'binmode-result', 'binmode returns what BINMODE gave');
is($Recorder::calls[-1], 'BINMODE 0', 'BINMODE without layers gets nothing more');
binmode(FH, ':raw');
is($Recorder::calls[-1], 'BINMODE 1 :raw', 'with layers it gets the string');

is(fileno(FH), 42, 'fileno returns what FILENO gave');
is($Recorder::calls[-1], 'FILENO', 'FILENO is called');

my $c = getc(FH);
is($c, 'g', 'getc returns what GETC gave');
is($Recorder::calls[-1], 'GETC scalar', 'GETC runs in the op\'s scalar context');
my @c = getc(FH);
is("@c", 'g', 'in list context one value as well');

{
    tie *STDOUT, 'Recorder';
    my $r = printf('%03d', 5);
    untie *STDOUT;
    is($r, 'printf-result', 'printf to a tied default handle');
    is($Recorder::calls[-1], 'PRINTF 005', 'reaches PRINTF with the format first');
}

{
    tie *STDIN, 'Recorder';
    my $g = getc;
    untie *STDIN;
    is($g, 'g', 'getc without a handle reads a tied STDIN');
}

done_testing();
