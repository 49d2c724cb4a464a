# Elements and copies on the common paths next to the cases they must leave alone:
# holes, magic on an element, overloaded dereference, local, vivifying, fresh targets.
use Check;

package Counter;
my $fetches = 0;
sub TIESCALAR { my ($c, $v) = @_; bless \$v, $c }
sub FETCH { $fetches++; ${$_[0]} }
sub STORE { ${$_[0]} = $_[1] }

package Wrapped;
use overload '@{}' => sub { $_[0]->{list} }, '%{}' => sub { $_[0] }, fallback => 1;

package main;

{
    my @a = (1, 2, 3);
    $a[6] = 7;
    ok(!defined $a[4] && !exists $a[4], 'a hole reads undef and stays a hole');
    is(scalar(@a), 7, 'reading a hole creates nothing');
    my $r = \$a[5];
    $$r = 'v';
    is($a[5], 'v', 'a reference to a hole vivifies the element');
    my @b = (10, 20);
    is($b[0] + $b[1] + $b[-1], 50, 'constant and negative indexes');
    $b[1]++;
    $b[0] .= 'x';
    is("@b", '10x 21', 'elements modified in place');
}
{
    my @a = (0, 1);
    tie $a[1], 'Counter', 'tied';
    $fetches = 0;
    my $x = $a[1];
    my $y = $a[1] . $a[1];
    is($x . $y, 'tiedtiedtied', 'an element with magic reads through it');
    is($fetches, 3, 'once per read');
    $a[1] = 'new';
    is($a[1], 'new', 'and is written through it');
}
{
    my $w = bless { list => [4, 5, 6] }, 'Wrapped';
    is($w->[1], 5, 'an overloaded @{} is still followed');
    is(scalar(@$w), 3, 'in every context');
    my @a = ([1, 2], [3]);
    is($a[1][0] + $a[0]->[1], 5, 'nested references');
    my @v;
    $v[2][1] = 'x';
    is(ref $v[2], 'ARRAY', 'an element vivifies a reference');
    my %h;
    $h{a}{b}[3] = 1;
    is(scalar(@{ $h{a}{b} }), 4, 'and a hash element does too');
}
our @g = (1, 2, 3);
sub show { join ',', @g }
{
    local $g[1] = 'L';
    is(show(), '1,L,3', 'local on an element');
}
is(show(), '1,2,3', 'comes back at scope exit');
{
    my $s = 'abc';
    my $n = 1.5;
    my $i = -7;
    my %h;
    $h{s} = $s;
    $h{n} = $n;
    $h{i} = $i;
    $s .= 'd';
    is($h{s}, 'abc', 'a string copied into a new value is its own');
    is($h{n} * 2, 3, 'a double copied into a new value');
    is($h{i} - 1, -8, 'an integer copied into a new value');
    my $both = 42;
    my $t = "k$both";
    $h{b} = $both;
    is($h{b} . '|' . ($h{b} + 1), '42|43', 'a number that has its string');
    my @c = ($s, $n, $i);
    $c[0] = 'q';
    is("$s @c", 'abcd q 1.5 -7', 'copies into a new array');
    my $u = ~0;
    my $v = $u;
    is($v, $u, 'an unsigned integer keeps its value');
}
done_testing();
