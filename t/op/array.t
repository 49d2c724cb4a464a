# Arrays and hashes: slices, splice, push/pop/shift/unshift, each/delete/exists.
use Check;

my @a = ('a', 'b', 'c', 'd', 'e');
is(join(',', @a[1, 2]), 'b,c', 'array slice');
is(join(',', @a[-1, 0]), 'e,a', 'array slice with a negative index');
my @w = @a[1, 9];
is(scalar(@w), 2, 'slice past the end keeps its length');
ok(!defined($w[1]), 'slice past the end is undef');
@a[0, 1] = ('A', 'B');
is(join('', @a), 'ABcde', 'assignment to an array slice');

my %h = (a => 1, b => 2, c => 3);
is(join(',', @h{'a', 'b'}), '1,2', 'hash slice');
is(join(',', @h{qw(c a)}), '3,1', 'hash slice with qw');
@h{'x', 'y'} = (10, 20);
is($h{x} + $h{y}, 30, 'assignment to a hash slice');

is((1, 2, 3)[1], 2, 'list slice');
is((1, 2, 3)[-1], 3, 'list slice with a negative index');
is(join(',', ('a', 'b', 'c', 'd')[2, 0, -3]), 'c,a,b', 'list slice of several');
my @e = (1, 2)[5, 6];
is(scalar(@e), 0, 'list slice entirely past the end is empty');
my @far = (1, 2, 3)[-4];
is(scalar(@far), 0, 'list slice before the start is empty');
my $sl = (1, 2, 3)[0, 1];
is($sl, 2, 'a list slice in scalar context gives its last');
my ($hr2, $ar2) = ({ a => 1, b => 2 }, [5, 6, 7]);
is(join(',', @{$hr2}{qw(a b)}, @$ar2[0, -1]), '1,2,5,7', 'slices through references');
my @sa = (1, 2, 3);
$_ *= 2 for @sa[0, 1];
is(join('', @sa), '243', 'slice elements are aliases');
my %sh = (a => 1);
$_ = 5 for @sh{'a', 'z'};
is($sh{a} . $sh{z}, '55', 'hash slice elements are aliases and created');
my $last = (7, 8, 9)[-1];
is($last, 9, 'list slice in scalar context');

my @p = (1, 2);
is(push(@p, 3, 4), 4, 'push returns the new length');
is(unshift(@p, 0), 5, 'unshift returns the new length');
is(join('', @p), '01234', 'push and unshift');
is(pop(@p), 4, 'pop');
is(shift(@p), 0, 'shift');
my @none;
ok(!defined(pop(@none)), 'pop of empty');
ok(!defined(shift(@none)), 'shift of empty');
is(scalar(@p), 3, 'scalar(@a)');
is($#p, 2, '$#a');
my $n = @p;
is($n, 3, 'array in scalar assignment');

my @s = (0, 1, 2, 3, 4, 5);
my @r = splice(@s, 1, 2);
is(join('', @r) . '/' . join('', @s), '12/0345', 'splice removes');
@r = splice(@s, 1, 0, 'a', 'b');
is(scalar(@r) . '/' . join('', @s), '0/0ab345', 'splice inserts');
@r = splice(@s, -2, 1, 'x', 'y', 'z');
is(join('', @r) . '/' . join('', @s), '4/0ab3xyz5', 'splice grows at a negative offset');
@r = splice(@s, 1, 4, 'q');
is(join('', @r) . '/' . join('', @s), 'ab3x/0qyz5', 'splice shrinks');
@r = splice(@s, 3);
is(join('', @r) . '/' . join('', @s), 'z5/0qy', 'splice to the end');
@r = splice(@s, 1, -1);
is(join('', @r) . '/' . join('', @s), 'q/0y', 'splice with a negative length');
my $one = splice(@s, 0, 1);
is($one . '/' . join('', @s), '0/y', 'splice in scalar context gives the last');
@r = splice(@s);
is(join('', @r) . '/' . scalar(@s), 'y/0', 'splice of everything');
my @t3 = (1, 2, 3);
@r = splice(@t3, 1, -10);
is(scalar(@r) . join('', @t3), '0123', 'splice with a negative length beyond the start');
@r = splice(@t3, 10);
is(scalar(@r) . join('', @t3), '0123', 'splice past the end removes nothing');
ok(!defined(scalar(splice(@t3, 1, 0))), 'splice removing nothing is undef in scalar context');
sub ends { my $x = shift; my $y = pop; "$x$y" . scalar(@_) }
is(ends(1, 2, 3), '131', 'shift and pop default to @_');
my @g = (1, 2, 3);
splice(@g, 3, 0, 4);
is(join('', @g), '1234', 'splice at the end appends');

my %it = (a => 1, b => 2, c => 3, d => 4);
my $seen = 0;
while (my ($k, $v) = each %it) {
    $seen += $v;
    delete $it{$k};
}
is($seen, 10, 'each visits every pair while deleting the current one');
is(scalar(keys %it), 0, 'every pair deleted');
my %big;
my $i = 0;
while ($i < 1000) { $big{"k$i"} = $i; $i++ }
my ($bn, $bs) = (0, 0);
while (my ($k, $v) = each %big) { $bn++; $bs += $v; delete $big{$k} }
is("$bn $bs " . scalar(keys %big), '1000 499500 0', 'each over a large hash while deleting');
my @ring = ();
$i = 0;
while ($i < 1000) { push @ring, $i; $i++ }
while (@ring > 10) { splice(@ring, 1, 3); splice(@ring, -1, 0, 'x', 'y') }
is(scalar(@ring) . $ring[0] . $ring[-1], '100999', 'repeated splice shrinking and growing');
my %d = (a => 1, b => 2);
is(delete $d{a}, 1, 'delete returns the value');
ok(!exists $d{a}, 'deleted key is gone');
ok(exists $d{b}, 'exists on a hash element');
my %u = (k => undef);
ok(exists $u{k} && !defined $u{k}, 'exists of an undef value');
my @x = (1, undef, 3);
ok(exists $x[1], 'exists on an array element');
ok(!exists $x[5], 'exists past the end');
ok(exists $x[-1], 'exists with a negative index');
my @da = (1, 2, 3);
is(delete $da[2], 3, 'delete of an array element');
is(scalar(@da), 2, 'deleting the last element shrinks');
my @dh = delete @d{'b', 'zz'};
is(scalar(@dh), 2, 'delete of a hash slice');
sub known { 1 }
ok(exists &known, 'exists on a sub');
ok(!exists &unknown, 'exists on a missing sub');
ok(defined &known, 'defined on a sub');
my $subname = 'known';
ok(exists &{"main::$subname"} && !exists &{'nope'}, 'exists on a sub by name');
my %inv = reverse(a => 1, b => 2);
is($inv{1} . $inv{2}, 'ab', 'reverse of a hash list swaps keys and values');
sub declared;
ok(exists &declared && !defined &declared, 'a declared sub exists but is not defined');

my %kr = (a => 1, b => 2, c => 3);
my ($k1) = each %kr;
keys %kr;
my $again = 0;
$again++ while each %kr;
is($again, 3, 'keys resets the iterator');
$_ *= 10 for values %kr;
is($kr{a} + $kr{b} + $kr{c}, 60, 'values are aliases');
my @self = (0, 1, 2);
splice(@self, 1, 1, @self);
is(join('', @self), '00122', 'splice with the array itself as the list');
my @mv = (0, 1, 2, 3, 4, 5, 6, 7, 8, 9);
splice(@mv, 2, 6, @mv[0, 1]);
is(join('', @mv), '010189', 'splice shrinking by its own elements');

my $ar = [1, 'two', [3]];
is(scalar(@$ar), 3, 'anonymous array');
is($ar->[2][0], 3, 'nested anonymous array');
my $hr = { a => 1, b => [2, 3] };
is($hr->{b}[1], 3, 'anonymous hash');
is(ref($hr) . ref($ar), 'HASHARRAY', 'constructor types');
my $empty = {};
is(scalar(keys %$empty), 0, 'empty anonymous hash');
is_deeply([@a[2, 3]], ['c', 'd'], 'anonymous array of a slice');
is_deeply({ map_a => 1 }, { map_a => 1 }, 'compare anonymous hashes');
my @rev = reverse(@a);
is(join('', @rev), 'edcBA', 'reverse of an array');
is(scalar(reverse(@a)), 'edcBA', 'reverse of an array in scalar context');
done_testing();
