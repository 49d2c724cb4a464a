# The overload pragma: operator methods, fallback, conversions and helpers.
use Check;

sub starts { my ($got, $want, $name) = @_; ok(index($got, $want) == 0, $name) or diag("got: $got") }

package Num;
use overload
    '+'   => \&add,
    '-'   => sub { my ($a, $b, $swap) = @_; Num->new($swap ? $b - $a->{v} : $a->{v} - $b) },
    '""'  => sub { 'Num(' . $_[0]{v} . ')' },
    '<=>' => sub { my ($a, $b, $swap) = @_; my $r = $a->{v} <=> (ref $b ? $b->{v} : $b); $swap ? -$r : $r },
    '=='  => 'equal',
    fallback => 1;
sub new { bless { v => $_[1] }, $_[0] }
sub add { my ($a, $b) = @_; Num->new($a->{v} + (ref $b ? $b->{v} : $b)) }
sub equal { my ($a, $b) = @_; $a->{v} == (ref $b ? $b->{v} : $b) }

package Sub; our @ISA = ('Num');

package Strict;
use overload '+' => sub { 'plus' }, fallback => 0;

package Loose;
use overload '""' => sub { 'loose' };

package Catch;
use overload nomethod => sub { "nomethod($_[3])" };

package Counter;
use overload
    '++' => sub { $_[0]{n}++; $_[0] },
    '='  => sub { bless { n => $_[0]{n} }, 'Counter' },
    '0+' => sub { $_[0]{n} },
    fallback => 1;

package Arr;
use overload '@{}' => sub { $_[0]->() }, 'bool' => sub { 0 };

package main;

my $x = Num->new(3);
is("" . ($x + 4), 'Num(7)', 'a method given as a reference');
is("" . (10 - $x), 'Num(7)', 'swapped operands');
is("$x", 'Num(3)', 'string conversion');
ok($x == 3, 'a method given by name');
ok($x < 4 && $x > 2 && !($x != 3), 'comparisons made from <=>');
$x += 1;
is("$x", 'Num(4)', '+= made from +');
is("" . (Sub->new(1) + 1), 'Num(2)', 'a subclass inherits the operators');

my $s = bless {}, 'Strict';
is($s + 1, 'plus', 'fallback 0 still calls a defined method');
eval { my $r = $s - 1 };
starts($@, "Operation \"-\": no method found,\n\tleft argument in overloaded package Strict,\n\t"
    . 'right argument has no overloaded magic', 'fallback 0 refuses the rest');

my $l = bless {}, 'Loose';
is($l . '!', 'loose!', 'fallback undef: concatenation through the string form');
is(Catch::->can('(nomethod') ? (bless({}, 'Catch') * 2) : '', 'nomethod(*)', 'nomethod gets the operator');

my $c = bless { n => 1 }, 'Counter';
my $d = $c;
$d++;
is($c->{n} . ' ' . $d->{n}, '1 2', 'the copy constructor runs before a mutator');

my $a = bless sub { [1, 2, 3] }, 'Arr';
is(scalar(@$a), 3, 'array dereference');
ok(!$a, 'bool conversion');

ok(overload::Overloaded($x), 'Overloaded');
ok(!overload::Overloaded(bless {}, 'Plain'), 'a plain class is not');
is(overload::Method($x, '+'), \&Num::add, 'Method of a reference');
is(overload::Method($x, '=='), \&Num::equal, 'Method of a named method');
ok(!defined overload::Method($x, '*'), 'Method of no operator');
is(index(overload::StrVal($x), 'Num=HASH(0x'), 0, 'StrVal ignores the string method');

package Gone;
use overload '+' => sub { 'gone' }, '""' => sub { 'g' };
no overload '+';
package main;
ok(!defined overload::Method(bless({}, 'Gone'), '+'), 'no overload removes an operator');

{
    BEGIN { overload::constant(integer => sub { $_[1] * 2 }) }
    is(21, '42', 'integer constants go through the handler');
    BEGIN { overload::remove_constant(integer => 0) }
}
is(21, '21', 'and only where it is in force');

done_testing();
