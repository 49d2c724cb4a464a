# Line reads straight from the handle's buffer keep the handle's state exact:
# positions, line numbers, mixing with other reads, $/ changes, long lines,
# lines across buffer ends and list reads.
use Check;

my $dir = $ENV{TMPDIR} || '/tmp';
my $file = "$dir/lines.txt";
my @want;
for my $i (1 .. 3000) {
    push @want, ('x' x ($i % 97)) . ('y' x ($i % 7 ? 0 : 300)) . " $i\n";
}
open my $out, '>', $file or die "$file: $!";
print $out @want, "tail without newline";
close $out;
push @want, "tail without newline";

open my $in, '<', $file or die "$file: $!";
my ($pos, $bad, $lines) = (0, 0, 0);
while (defined(my $line = <$in>)) {
    $bad++ if $line ne $want[$lines];
    $pos += length $line;
    $lines++;
    $bad++ if tell($in) != $pos || $. != $lines;
}
is($bad, 0, 'every line, position and line number');
is($lines, scalar @want, 'all lines');
close $in;

# other reads between line reads see the bytes that follow
open $in, '<', $file or die;
my $first = <$in>;
read($in, my $buf, 3);
my $rest = <$in>;
is($first . $buf . $rest, $want[0] . $want[1], 'read between lines');
my $c = getc($in);
is($c . <$in>, $want[2], 'getc then a line');
{
    local $/ = "y";
    my $rec = <$in>;
    ok($rec =~ /y\z/ || eof($in), 'a changed $/ is used at once');
}
close $in;

# list reads keep each line whole and separate
open $in, '<', $file or die;
my @got = <$in>;
is(scalar(@got), scalar(@want), 'list read count');
is(join('', @got), join('', @want), 'list read text');
$got[0] .= 'changed';
is($got[1], $want[1], 'list read lines do not share buffers');
close $in;

# a line read into an existing value that held a reference or a number
open $in, '<', $file or die;
my $v = [1];
$v = <$in>;
is($v, $want[0], 'into a former reference');
my $n = 42;
$n = <$in>;
is($n, $want[1], 'into a former number');
close $in;

# a byte line then the UTF-8 layer from the middle
open $out, '>', $file or die;
print $out "ab\n\xc3\xa9\n";
close $out;
open $in, '<', $file or die;
is(<$in>, "ab\n", 'bytes before the layer');
binmode $in, ':utf8';
my $u = <$in>;
is(length($u), 2, 'characters after the layer');
close $in;

done_testing();
