# The mmap layer: regular files read from a mapping, everything else through
# an ordinary buffer.
use Check;

my $dir = $ENV{TMPDIR};
my $f = "$dir/data";

sub names { join(' ', ZorvIO::get_layers($_[0])) }

sub slurp {
    my ($layers, $file) = @_;
    open(my $in, "<$layers", $file) or die "open: $!";
    local $/;
    my $text = <$in>;
    return defined $text ? $text : '';
}

# Several pages and more than one ordinary buffer, lines of every length.
open(my $out, '>', $f) or die;
print $out map { ('x' x ($_ % 97)) . "$_\n" } 1 .. 3000;
close $out;
my $want = slurp('', $f);
ok(length($want) > 140000, 'the fixture spans many pages');
is(slurp(':mmap', $f), $want, 'a file read whole through :mmap');
is(slurp(':raw:mmap', $f), $want, '... and through :raw:mmap');
open(my $in, '<:raw:mmap', $f) or die;
is(names($in), 'unix mmap', 'the mmap layer as the only buffer');
my @lines = <$in>;
is(scalar(@lines), 3000, 'read line by line');
is($lines[2999], ('x' x (3000 % 97)) . "3000\n", '... up to the last line');
ok(eof($in), 'eof at the end');
ok(!defined(<$in>), '... and no more lines');

# Seeking maps from the page that holds the new position.
ok(seek($in, 100003, 0), 'seek into the middle of a page');
read($in, my $buf, 50);
is($buf, substr($want, 100003, 50), '... reads from there');
is(tell($in), 100053, '... tell');
ok(seek($in, -10, 2), 'seek from the end');
read($in, $buf, 100);
is($buf, substr($want, -10), '... reads only what is left');
close $in;

# Bytes given back are the bytes just read (paragraph mode).
open($out, '>', $f) or die;
print $out "a\n\n\n\nb\nc\n";
close $out;
{
    local $/ = '';
    open($in, '<:mmap', $f) or die;
    is(join('|', <$in>), "a\n\n|b\nc\n", 'paragraphs through a mapping');
}

# Writing goes through an ordinary buffer, at the logical position.
open(my $rw, '+<:raw:mmap', $f) or die;
read($rw, $buf, 2);
print $rw 'XY';
close $rw;
is(slurp('', $f), "a\nXY\nb\nc\n", 'writing after reading lands after what was read');
open($out, '>:mmap', $f) or die;
print $out "written\n" x 10000;
close $out;
is(slurp('', $f), "written\n" x 10000, 'a file written through :mmap');

# What cannot be mapped.
open($out, '>', $f) or die;
close $out;
is(slurp(':mmap', $f), '', 'an empty file');
open(my $pipe, '-|:mmap', $^X, '-e', 'print "from a pipe\n" x 3') or die "pipe: $!";
is(join('', <$pipe>), "from a pipe\n" x 3, 'a pipe reads through an ordinary buffer');
close $pipe;

done_testing();
