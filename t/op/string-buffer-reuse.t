# The buffers of freed short strings serve the next strings of their size:
# each new string must own its buffer alone, hold exactly what it was given and
# grow, shrink and be freed like any other, whichever way the old one went.
use Check;

# Lengths around every size that is kept for reuse, up to past the largest.
my @lengths = (0 .. 140);

sub text { my ($len, $seed) = @_; substr(join('', map { chr(33 + ($seed * 7 + $_) % 90) } 0 .. $len), 0, $len) }

# Many strings of every length at once, freed together, then as many made
# again: none may share a buffer with another or keep an old one's bytes.
my $bad = 0;
for my $round (1 .. 3) {
    my @live;
    for my $len (@lengths) {
        push @live, [$len, $_, text($len, $_ + $round)] for 1 .. 40;
    }
    for (@live) {
        my ($len, $seed, $s) = @$_;
        $bad++ unless $s eq text($len, $seed + $round) && length($s) == $len;
    }
}
is($bad, 0, 'strings made where freed ones were hold their own values');

# Grown by appending and shrunk again after coming from the kept buffers.
$bad = 0;
for my $len (@lengths) {
    { my @gone = map { 'x' x $len } 1 .. 20 }
    my @grown = map { 'y' x $len } 1 .. 20;
    $_ .= 'z' x (3 * $len + 1) for @grown;
    for (@grown) { $bad++ unless $_ eq ('y' x $len) . ('z' x (3 * $len + 1)) }
    { my @gone = @grown }
    my @cut = map { my $s = 'w' x ($len + 9); chop $s for 1 .. 9; $s } 1 .. 20;
    for (@cut) { $bad++ unless $_ eq 'w' x $len }
}
is($bad, 0, 'appends and chops on reused buffers');

# Empty strings and strings with no buffer of their own mixed in.
{
    my @mixed;
    for my $i (0 .. 500) {
        my $e = '';
        my $n = $i;
        my $k = (keys %{ { "key$i" => 1 } })[0];
        push @mixed, $e, "$n", $k, text($i % 70, $i);
    }
    my $ok = 1;
    for my $i (0 .. 500) {
        my ($e, $n, $k, $t) = @mixed[4 * $i .. 4 * $i + 3];
        $ok &&= $e eq '' && $n eq "$i" && $k eq "key$i" && $t eq text($i % 70, $i);
    }
    ok($ok, 'empty strings, number strings and hash keys among them');
}

# Buffers taken over by another value: a temporary's moved into a variable,
# and results made in a buffer of their own (string complement, string
# bit operations), then freed and reused.
{
    my $ok = 1;
    for my $len (1, 7, 8, 15, 16, 63, 64, 100, 127, 128, 129, 200) {
        my @moved;
        push @moved, text($len, $_) . '' for 1 .. 30;
        my @flipped = map { ~~text($len, $_) } 1 .. 30;
        my @ored = map { text($len, $_) | ('@' x $len) } 1 .. 30;
        for my $i (1 .. 30) {
            $ok &&= $moved[$i - 1] eq text($len, $i);
            $ok &&= $flipped[$i - 1] eq text($len, $i);
            $ok &&= $ored[$i - 1] eq (text($len, $i) | ('@' x $len));
        }
        @moved = @flipped = @ored = ();
        my @again = map { text($len, $_ + 1) } 1 .. 90;
        $ok &&= $again[$_ - 1] eq text($len, $_ + 1) for 1 .. 90;
    }
    ok($ok, 'buffers moved and adopted, then reused');
}

# Values freed the long way: chopped at the front, with magic, blessed.
{
    my @odd;
    for my $i (1 .. 200) {
        my $front = text(40 + $i % 50, $i);
        substr($front, 0, 5) = '';
        $front =~ s/^..//;
        my $pos = text(30, $i);
        $pos =~ /./g;
        my $obj = bless \(my $s = text($i % 90, $i)), 'Thing';
        push @odd, [$front, $pos, $obj];
    }
    @odd = ();
    my $ok = 1;
    for my $i (1 .. 200) {
        my $a = text(33 + $i % 50, $i + 1);
        my $b = text(30, $i) . 'tail';
        $ok &&= $a eq text(33 + $i % 50, $i + 1) && $b eq text(30, $i) . 'tail';
    }
    ok($ok, 'chopped, magical and blessed strings freed, then reused');
}

# Word counting: split fields freed at each statement and made again.
{
    my %count;
    my $line = join ' ', map { ('alpha', 'be', 'gamma' x 9, 'DELTA' x 30, '') [$_ % 5] } 1 .. 200;
    for (1 .. 50) {
        for my $w (split ' ', lc $line) { $count{$w}++ }
    }
    is(join(',', map { "$_=$count{$_}" } sort keys %count),
       'alpha=2000,be=2000,' . ('delta' x 30) . '=2000,' . ('gamma' x 9) . '=2000',
       'split fields counted');
}

done_testing();
