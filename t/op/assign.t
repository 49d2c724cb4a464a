# List and scalar assignment: swaps, overlapping sides, counts in scalar context.
use Check;

{
    my ($a, $b) = (1, 2);
    ($a, $b) = ($b, $a);
    is("$a $b", '2 1', 'two lexicals swap');
    our ($x, $y, $z) = (1, 2, 3);
    ($x, $y, $z) = ($z, $x, $y);
    is("$x $y $z", '3 1 2', 'three package scalars rotate');
}
{
    my @a = (1, 2);
    (@a) = (@a, 3);
    is("@a", '1 2 3', 'array assigned from itself plus one');
    my $x;
    ($x, @a) = (@a);
    is("$x|@a", '1|2 3', 'scalar and array from the same array');
    @a = (5, 6);
    ($a[0], $a[1]) = ($a[1], $a[0]);
    is("@a", '6 5', 'elements swap');
    our @p = (1, 2, 3);
    @p = reverse @p;
    is("@p", '3 2 1', 'array from reverse of itself');
}
{
    my %h = (a => 1);
    %h = (%h, b => 2);
    is(scalar(keys %h), 2, 'hash assigned from itself plus a pair');
    is("$h{a} $h{b}", '1 2', 'both pairs kept');
    my %g = (a => 1, a => 2);
    is($g{a}, 2, 'later duplicate key wins');
}
{
    is(scalar(my ($a, $b) = (5, 6, 7)), 3, 'scalar list assignment counts the right side');
    is(scalar(my ($c) = ()), 0, 'empty right side counts 0');
    my $n = (my @a = (1, 2, 3, 4));
    is($n, 4, 'array assignment in scalar context');
    $n = (my %h = (a => 1, b => 2, a => 3));
    is($n, 4, 'hash assignment counts the right side less duplicates');
    my $k = () = (1, 2, 3);
    is($k, 3, 'count through an empty list');
    my @l = (my ($p, $q) = (7, 8, 9));
    is(scalar(@l), 2, 'list assignment in list context gives the left side');
    my ($u, $v, $w) = (1, 2);
    ok(!defined $w, 'missing values become undef');
    (undef, $u) = (10, 20);
    is($u, 20, 'undef placeholder skips a value');
    my ($s, @rest, $t) = (1, 2, 3);
    is("$s|@rest", '1|2 3', 'array takes the rest');
    ok(!defined $t, 'nothing left after the array');
    if ((my @e = ()) ) { ok(0, 'empty list assignment is false') } else { ok(1, 'empty list assignment is false') }
}
{
    my $x = my $y = 5;
    is("$x $y", '5 5', 'chained scalar assignment');
    my $r = ($x = 7);
    is($r, 7, 'scalar assignment yields the variable');
    ($x = 3) += 2;
    is($x, 5, 'assignment is an lvalue');
    our $w = 'pkg';
    my $w = $w;
    is($w, 'pkg', 'initialiser sees the variable the new lexical hides');
}
{
    my @l = (1, 2, 3)[1, -1];
    is("@l", '2 3', 'list slice with a negative index');
    my @e = ()[0, 1];
    is(scalar(@e), 0, 'slice of an empty list is empty');
    @e = (1)[1, 2];
    is(scalar(@e), 0, 'slice with no index in range is empty');
    my @g = (1, 2)[1, 5];
    is(scalar(@g), 2, 'an index out of range gives undef when another is in range');
    sub three { return (7, 8, 9) }
    my ($x, $y) = (three())[2, 0];
    is("$x$y", '97', 'slice of a call, assigned to a list');
    is(scalar((4, 5, 6)[-1]), 6, 'slice in scalar context');
    my ($a, $b) = (1, 2);
    my @r = (($a, $b) = ($b, $a))[0];
    is("@r $a$b", '2 21', 'slice of a list assignment');
}
{
    my %h;
    my @l = (%h = (a => 1, b => 2, a => 3));
    is(scalar(@l), 4, 'hash assignment in list context drops the duplicate pair');
    my $agree = 1;
    for my $i (0, 2) { $agree = 0 unless $h{$l[$i]} eq $l[$i + 1] }
    ok($agree, 'every returned pair is what the hash holds');
    my ($x, $y, $z);
    my @m = (($x, $y, $z) = (1));
    is(scalar(@m), 3, 'list result has every left-hand scalar');
    ok(!defined $m[1] && !defined $m[2], 'unassigned scalars come back undef');
}
done_testing();
