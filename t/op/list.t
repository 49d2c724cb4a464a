# Lists: flattening, context, list assignment, slices of lists, constructors.
use Check;

my @a = (1, 2, 3);
my @b = (@a, 4, @a);
is(scalar(@b), 7, 'arrays flatten into a list');
my @l = ((1, 2), (), (3));
is(scalar(@l), 3, 'nested and empty lists flatten');
my $last = (4, 5, 6);
is($last, 6, 'a list in scalar context gives its last item');
my @c = (7, 8);
my $n = (@a, @c);
is($n, 2, 'the last item is taken in scalar context');
my $count = () = (1, 2, 3);
is($count, 3, 'a list assignment counts the right side');
my ($x, $y, @rest) = (1, 2, 3, 4);
is("$x $y @rest", '1 2 3 4', 'list assignment with an array at the end');
($x, $y) = ($y, $x);
is("$x$y", '21', 'swap by list assignment');
@a = (@a, @a);
is(join('', @a), '123123', 'an array assigned from itself');
@a = (1, 2, 3);
@a[0, 1, 2] = @a[2, 1, 0];
is(join('', @a), '321', 'slice assigned from an overlapping slice');
my @rep = (1, 2) x 2;
is(join('', @rep), '1212', 'list repetition');

is(join(',', (10, 20, 30)[0, -1]), '10,30', 'list slice with both ends');
my @empty = ()[0, 1];
is(scalar(@empty), 0, 'slice of an empty list');
my @part = (1, 2, 3)[1, 5];
is(scalar(@part), 2, 'a partly outside list slice keeps its length');
my ($first) = (9, 8, 7)[-3];
is($first, 9, 'list slice at the far negative end');

sub ctx { wantarray ? 'list' : defined(wantarray) ? 'scalar' : 'void' }
my @lc = ctx();
my $sc = ctx();
is("$lc[0] $sc", 'list scalar', 'wantarray');
is(scalar(@lc), 1, 'scalar(@a) does not depend on the context of the caller');
sub count_args { return scalar(@_) }
is(count_args(@a, @a), 6, 'scalar(@_)');

my $r = [@a];
push @$r, 4;
is(join('', @a) . '/' . join('', @$r), '321/3214', 'an anonymous array copies');
my $h = { %{ { a => 1 } }, b => 2 };
is(join(',', $h->{a}, $h->{b}), '1,2', 'an anonymous hash built from a hash');
is_deeply([1, [2, { k => [3] }]], [1, [2, { k => [3] }]], 'nested constructors');
is(scalar(@{ [] }), 0, 'empty anonymous array');
my @refs = ([1], [1]);
isnt($refs[0], $refs[1], 'each constructor makes a new array');

my @rv = reverse(1, 2, 3);
is(join('', @rv), '321', 'reverse of a list');
is(scalar(reverse('ab', 'cd')), 'dcba', 'reverse of a list in scalar context');
{
    local $_ = 'xyz';
    is(scalar(reverse()), 'zyx', 'reverse of $_ in scalar context');
}
my @k = %{ { a => 1 } };
is(scalar(@k), 2, 'a hash flattens to pairs');
done_testing();
