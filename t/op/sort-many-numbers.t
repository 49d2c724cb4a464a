# A numeric sort of thousands of values, as strings and as numbers, each way
# round: equal values keep their order, -0 equals 0, and the order is the one
# built here by putting each value in the bucket of its number.
use Check;

my $seed = 11;
sub rnd { $seed = ($seed * 1103515245 + 12345) % 2147483648; return $seed % $_[0] }

# Quarter steps from -500 to 500, each written one of several ways; the
# buckets give the order without sorting anything.
my $n = 6000;
my (@in, @bucket_of, @buckets);
for my $i (0 .. $n - 1) {
    my $q = rnd(4001);
    my $v = ($q - 2000) / 4;
    my $form = $i % 5;
    my $s = $form == 0 ? "$v" : $form == 1 ? sprintf('%.2f', $v) : $form == 2 ? " $v\n"
          : $form == 3 ? sprintf('%+g', $v) : sprintf('%.6e', $v);
    $s = '-0.0' if $v == 0 && $i % 2;
    push @in, $s;
    push @bucket_of, $q;
    push @{ $buckets[$q] }, $s;
}
# infinities at both ends
unshift @in, 'inf';
push @in, '-inf';
my @up = ('-inf', map { $_ ? @$_ : () } @buckets);
push @up, 'inf';
my @down = ('inf', map { $_ ? @$_ : () } reverse @buckets);
push @down, '-inf';

sub same { my ($got, $want, $name) = @_; is(join('|', @$got), join('|', @$want), $name) }

same([sort { $a <=> $b } @in], \@up, 'strings ascending');
same([sort { $b <=> $a } @in], \@down, 'strings descending');
same([reverse sort { $a <=> $b } @in], [reverse @up], 'reverse of the sort reverses equal values too');
same([sort { my $c = $a <=> $b; $c } @in], \@up, 'a comparison block gives the same');

# The strings now hold their numbers; sorted again, in place.
my @again = @in;
@again = sort { $a <=> $b } @again;
same(\@again, \@up, 'the same strings again, in place');
@again = sort { $a <=> $b } @again;
same(\@again, \@up, 'input already in order');
@again = reverse @up;
@again = sort { $b <=> $a } @again;
same(\@again, [reverse @up], 'descending input already in order');

# Plain numbers in place: which element went where tells equal ones apart.
my @num = map { $_ + 0 } @in;
my %at;
$at{ \$num[$_] } = $_ for 0 .. $#num;
@num = sort { $a <=> $b } @num;
my @want_at = do {
    my @b;
    push @{ $b[ $bucket_of[$_ - 1] ] }, $_ for 1 .. $n;
    (scalar(@in) - 1, (map { $_ ? @$_ : () } @b), 0);
};
same([map { $at{ \$_ } } @num], \@want_at, 'numbers in place: equal ones keep their order');

# Integers, as integers: both ends of the range and ties.
my @int = map { (rnd(2001) - 1000) * 1000003 } 1 .. 5000;
push @int, -9223372036854775807 - 1, 9223372036854775807, 0, -1;
my @ib;
my ($lo, $hi) = (-9223372036854775807 - 1, 9223372036854775807);
for my $v (@int) { push @{ $ib[$v == $lo ? 0 : $v == $hi ? 2002 : $v / 1000003 + 1001] }, $v }
my @int_up = map { $_ ? @$_ : () } @ib;
same([sort { $a <=> $b } @int], \@int_up, 'integers ascending');
same([sort { $b <=> $a } @int], [reverse @int_up], 'integers descending');
{
    use integer;
    my @s = map { "$_" } @int;
    same([sort { $a <=> $b } @s], \@int_up, 'under use integer');
    same([sort { $b <=> $a } @s], [reverse @int_up], 'under use integer, descending');
}

# Equal integers told apart by where they were.
my @tie = map { rnd(7) - 3 } 1 .. 5000;
my %tat;
$tat{ \$tie[$_] } = $_ for 0 .. $#tie;
my @tb;
push @{ $tb[ $tie[$_] + 3 ] }, $_ for 0 .. $#tie;
@tie = sort { $a <=> $b } @tie;
same([map { $tat{ \$_ } } @tie], [map { @$_ } @tb], 'equal integers keep their order');
@tie = sort { $b <=> $a } @tie;
same([map { $tat{ \$_ } } @tie], [map { @$_ } reverse @tb], 'and descending too');

done_testing();
