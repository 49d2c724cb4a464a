# List::Util's reductions: results, empty lists, equal elements, overloading.
use Check;
use List::Util qw(first min max minstr maxstr reduce sum shuffle);

# A class that overloads the comparison and the sum, and counts its uses.
package Num;
my %used;
use overload
    '>'  => sub { $used{gt}++; my ($l, $r, $swap) = @_; ($swap ? -1 : 1) * (val($l) <=> val($r)) > 0 },
    '+'  => sub { $used{add}++; Num->new(val($_[0]) + val($_[1])) },
    '0+' => sub { $_[0]{v} },
    '""' => sub { "Num($_[0]{v})" },
    fallback => 1;
sub new { bless { v => $_[1] }, $_[0] }
sub val { ref $_[0] ? $_[0]{v} : $_[0] }
package main;

is_deeply([ map { [ $_ ] } max(), min(), sum(), minstr(), maxstr() ],
          [ [undef], [undef], [undef], [undef], [undef] ], 'each gives undef for no list');
is(max(3, 9, 2), 9, 'max');
is(min(3, 9, 2), 2, 'min');
is(max(-1.5, -3), -1.5, 'max of doubles');
is(sum(1 .. 10), 55, 'sum');
my $five = sum(5);
is($five, 5, 'sum of one');
is(sum("3abc", 4), 7, 'sum reads numbers');
is(sum(-1, 2.5), 1.5, 'sum of a double');
is(max(18446744073709551615, 1), 18446744073709551615, 'max reads an unsigned integer');
is(minstr(qw(pear apple fig)), 'apple', 'minstr');
is(maxstr(qw(pear apple fig)), 'pear', 'maxstr');
is(maxstr("a", "ab"), 'ab', 'maxstr: a longer string with the same start is larger');

# The element itself comes back: max returns the last of equal values, min the first.
my @eq = (1, "1.0");
is(max(@eq), "1.0", 'max keeps the later of equal values');
is(min(@eq), 1, 'min keeps the earlier');
my @a = (4, 2, 7);
$_++ for (max(@a));
is("@a", "4 2 8", 'max returns the element, not a copy');

# Overloaded values go through their ">" and "+".
my @objs = map { Num->new($_) } 3, 8, 5;
is(max(@objs), "Num(8)", 'max over overloaded values');
is(min(@objs), "Num(3)", 'min over overloaded values');
ok($used{gt}, 'the ">" overloading was called');
is(max(1, Num->new(4), 2), "Num(4)", 'max over a mix');
is(sum(@objs), "Num(16)", 'sum of overloaded values');
is(sum(1, 2, Num->new(3)), "Num(6)", 'sum makes its accumulator when an object comes');
ok($used{add}, 'the "+" overloading was called');

# shuffle: a permutation, repeatable after srand.
my @list = (1 .. 20);
my @sh = shuffle(@list);
is(join(",", sort { $a <=> $b } @sh), join(",", @list), 'shuffle is a permutation');
srand(42);
my $one = join ",", shuffle(@list);
my $two = join ",", shuffle(@list);
srand(42);
is(join(",", shuffle(@list)) . ";" . join(",", shuffle(@list)), "$one;$two",
   'srand makes shuffle repeatable');
is(scalar(() = shuffle()), 0, 'shuffle of nothing');

# Usage texts.
sub err { my $code = shift; eval { $code->(); 1 } ? '' : substr($@, 0, index($@, ' at ')) }
is(err(sub { &List::Util::reduce() }), 'Usage: List::Util::reduce(block, ...)', 'reduce usage');
is(err(sub { &List::Util::first() }), 'Usage: List::Util::first(block, ...)', 'first usage');
is(err(sub { &List::Util::first("nosuch", 1) }), 'Not a subroutine reference',
   'first with a name that has no sub');
is(err(sub { &List::Util::reduce([], 1, 2) }), 'Not a subroutine reference',
   'reduce with a reference that is no code');
is(prototype(\&List::Util::first), '&@', 'first takes a block');
is(prototype(\&List::Util::max), '@', 'max takes a list');
ok($List::Util::REAL_MULTICALL, 'REAL_MULTICALL is set');
done_testing();
