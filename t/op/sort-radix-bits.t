# Numeric sorts of thousands of keys that differ only in a band of their bits:
# bands of each width around the digit sizes, low and high, for integers and
# for fractions, each way round; equal keys keep their order. The order built
# here comes from a comparison block, which sorts by merging.
use Check;

my $seed = 5;
sub rnd { $seed = ($seed * 1103515245 + 12345) % 2147483648; return $seed >> 8 }
sub bits { my $w = shift; my $v = 0; while ($w > 0) { my $t = $w < 16 ? $w : 16; $v = $v * 2**$t + rnd() % 2**$t; $w -= $t } $v }

# how many places of the two lists differ
sub differ {
    my ($got, $want) = @_;
    my $d = abs(@$got - @$want);
    for my $i (0 .. ($#$got < $#$want ? $#$got : $#$want)) { $d++ if $got->[$i] ne $want->[$i] }
    return $d;
}

sub check {
    my ($name, @v) = @_;
    my @up = sort { $v[$a] <=> $v[$b] or $a <=> $b } 0 .. $#v;
    my @down = sort { $v[$b] <=> $v[$a] or $a <=> $b } 0 .. $#v;
    is(differ([sort { $a <=> $b } @v], [@v[@up]]), 0, "$name ascending");
    is(differ([sort { $b <=> $a } @v], [@v[@down]]), 0, "$name descending");
    # which element went where tells equal ones apart
    my @copy = @v;
    my %at;
    $at{ \$copy[$_] } = $_ for 0 .. $#copy;
    @copy = sort { $a <=> $b } @copy;
    is(differ([map { $at{ \$_ } } @copy], \@up), 0, "$name in place, ties in order");
}

# [lowest bit of the band, its width]
for my $band ([0, 1], [0, 11], [0, 12], [0, 13], [3, 24], [5, 25], [0, 36], [1, 37],
              [20, 30], [40, 12], [47, 13], [50, 10], [0, 52]) {
    my ($low, $width) = @$band;
    my @v = map { bits($width) * 2**$low } 1 .. 4500;
    # the band's ends both appear, and ties
    push @v, (2**$width - 1) * 2**$low, 2**$low, @v[0 .. 99];
    check("integers in bits $low+$width", @v);
    check("fractions in bits $low+$width", map { $_ / 8 + 0.5 } @v);
    check("negative and positive in bits $low+$width", map { $_ % 3 ? $_ : -$_ } @v);
}
{
    use integer;
    my @v = map { (bits(20) - 2**19) * 2**41 } 1 .. 5000;
    push @v, -9223372036854775807 - 1, 9223372036854775807;
    is(differ([sort { $a <=> $b } @v], [@v[sort { $v[$a] <=> $v[$b] or $a <=> $b } 0 .. $#v]]), 0,
       'integers from the bottom to the top, under use integer');
}

done_testing();
