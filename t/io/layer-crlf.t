# The crlf layer: CR LF on disk, "\n" in the program.
use Check;

my $f = "$ENV{TMPDIR}/text";

sub put {
    open(my $out, '>:raw', $f) or die "open: $!";
    print $out @_;
    close $out;
}

sub raw {
    open(my $in, '<:raw', $f) or die "open: $!";
    local $/;
    my $text = <$in>;
    return defined $text ? $text : '';
}

sub show {
    my $s = shift;
    $s =~ s/\r/\\r/g;
    $s =~ s/\n/\\n/g;
    return $s;
}

sub lines {
    open(my $in, '<:crlf', $f) or die "open: $!";
    return join('|', map { show($_) } <$in>);
}

# What a reader sees: [file bytes, lines read through :crlf].
my @reads = (
    ["a\r\nb\r\n", 'a\n|b\n'],
    ["a\rb\r\n", 'a\rb\n'],              # a lone CR is an ordinary byte
    ["a\r\r\nb", 'a\r\n|b'],             # so is a CR before a pair
    ["a\r\n\r\nend\r", 'a\n|\n|end\r'],  # a CR at the end of the file stays
    ["\r", '\r'],
    ["a\nb\r\n", 'a\n|b\n'],             # a bare LF stays a line end
);
for my $case (@reads) {
    put($case->[0]);
    is(lines(), $case->[1], 'read ' . show($case->[0]));
}

# A pair split by the buffer (64 KiB): CR last in one fill, LF first in the next.
put('x' x 65535, "\r\n", "tail\r\n");
open(my $in, '<:crlf', $f) or die;
my @l = <$in>;
is(scalar(@l), 2, 'a pair across two fills is one line end');
is(length $l[0], 65536, '... read as one LF');
is($l[1], "tail\n", '... and the next line follows');
open($in, '<:crlf', $f) or die;
is(read($in, my $buf, 65536), 65536, 'read up to the pair');
is(substr($buf, -1), "\n", '... ends in the LF');
is(tell($in), 65537, '... the position counts both bytes');
ok(seek($in, 65535, 0), 'seek to the CR of the pair');
read($in, $buf, 1);
is($buf, "\n", '... reads the pair as LF');
is(tell($in), 65537, '... and moves past both bytes');
close $in;

# Positions of a short file.
put("ab\r\ncd\r\n");
open($in, '<:crlf', $f) or die;
my $line = <$in>;
is(tell($in), 4, 'tell after a line counts the CR');
ok(seek($in, 0, 0), 'seek back to the start');
is(scalar <$in>, "ab\n", '... and read the line again');
close $in;

# Paragraph mode gives back the byte after the empty lines.
put("a\r\n\r\n\r\nb\r\n");
{
    local $/ = '';
    open($in, '<:crlf', $f) or die;
    is(join('|', map { show($_) } <$in>), 'a\n\n|b\n', 'paragraphs over CR LF');
}

# Writing.
open(my $out, '>:crlf', $f) or die;
print $out "a\nb", "\n\n";
printf $out "%s\n", 'c';
close $out;
is(show(raw()), 'a\r\nb\r\n\r\nc\r\n', 'each LF is written as CR LF');
open($out, '>:crlf', $f) or die;
print $out "\n" x 70000;
close $out;
is(length raw(), 140000, 'pairs across many buffer flushes are all whole');
ok(raw() eq "\r\n" x 70000, '... and in order');

# Read then write on one handle: the bytes go right after the line read.
put("one\r\ntwo\r\nthree\r\n");
open(my $rw, '+<:crlf', $f) or die;
$line = <$rw>;
print $rw "TW\n";
close $rw;
# "TW" CR LF covers four of the five bytes of "two" CR LF.
is(show(raw()), 'one\r\nTW\r\n\nthree\r\n', 'writing after reading a line');

# Layers: one crlf layer at most; binmode takes it away.
sub names { join(' ', ZorvIO::get_layers($_[0])) }
open($in, '<', $f) or die;
binmode($in, ':crlf');
binmode($in, ':crlf');
is(names($in), 'unix zorvio crlf', 'a second :crlf adds no layer');
$line = <$in>;
is($line, "one\n", '... and it translates');
binmode($in);
is(names($in), 'unix zorvio', 'binmode removes it');
is(show(scalar <$in>), 'TW\r\n', '... and the next line is read as it is');
close $in;
open($in, '<:raw:crlf', $f) or die;
is(names($in), 'unix crlf', ':raw:crlf leaves the crlf layer as the only buffer');
is(scalar <$in>, "one\n", '... which reads');
binmode($in, ':raw');
is(names($in), 'unix', ':raw pops it');

done_testing();
