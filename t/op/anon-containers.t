# Anonymous arrays and hashes built from temporaries and from variables: each
# element is a value of its own, and what they hold goes when they go.
use Check;
use Scalar::Util qw(weaken);

package Token;
our @gone;
sub new { my ($class, $name) = @_; return bless { name => $name }, $class }
sub DESTROY { push @gone, $_[0]{name} }

package Counter;
our $fetches = 0;
sub TIESCALAR { my $v = $_[1]; return bless \$v }
sub FETCH { $fetches++; ${ $_[0] } }
sub STORE { ${ $_[0] } = $_[1] }

package main;

sub two { return (shift() . 'a', 'b') }
sub one { return $_[0] * 2 }

# Elements are values of their own, whatever made them.
{
    my $x = 5;
    my $a = [$x, $x, one(3), two('z')];
    $a->[0] = 6;
    is("$x @$a", '5 6 5 6 za b', 'variables copied, results of calls kept');
    $a->[2]++;
    is($a->[2], 7, 'a kept result is an ordinary element');
    my @rep = ([(one(1)) x 3], [(two('q')) x 2]);
    $rep[0][0] = 'x';
    $rep[1][1] = 'y';
    is("@{$rep[0]} @{$rep[1]}", 'x 2 2 qa y qa b', 'a temporary repeated in the list is copied each time');
    my $h = { k => one(4), two('w'), x => $x };
    $h->{x}++;
    is(join(',', map { "$_=$h->{$_}" } sort keys %$h), 'k=8,wa=b,x=6', 'a hash from temporaries and variables');
    is($x, 5, 'the variable kept its value');
    my @list = (1, 2);
    my $l = [@list, map { $_ * 10 } @list];
    $l->[0] = 9;
    is("@list @$l", '1 2 9 2 10 20', 'an array flattened and a map\'s results');
    my $nested = [[one(1)], { a => [one(2)] }];
    is($nested->[0][0] + $nested->[1]{a}[0], 6, 'nested containers from temporaries');
    my $str = 'abc';
    $str =~ /(b)/;
    my $m = [$1, "$1"];
    'xyz' =~ /(y)/;
    is("@$m", 'b b', 'a capture variable is copied, not kept');
}

# Magic is read once per element and the element does not stay tied.
{
    tie my $t, 'Counter', 3;
    my $a = [$t];
    my $h = { v => $t };
    is($Counter::fetches, 2, 'one fetch per element');
    $t = 4;
    is("$a->[0] $h->{v}", '3 3', 'the elements are plain copies');
    my $odd = do { no warnings; { a => 1, 'b' } };
    ok(exists $odd->{b} && !defined $odd->{b}, 'an odd hash list gives the last key undef');
}

# What an anonymous container holds goes when the container does.
{
    my $a = [Token->new('a1'), Token->new('a2')];
    my $h = { x => Token->new('h1'), y => [Token->new('h2')] };
    is("@Token::gone", '', 'elements live with their container');
    undef $a;
    is("@Token::gone", 'a2 a1', 'freeing the array destroys its elements at once');
    @Token::gone = ();
    undef $h;
    is(join(' ', sort @Token::gone), 'h1 h2', 'and a hash, nested ones too');
    @Token::gone = ();
    sub pair { return [Token->new($_[0]), Token->new($_[1])] }
    { my $tmp = pair('t1', 't2'); }
    is("@Token::gone", 't2 t1', 'a container only a lexical held');
    @Token::gone = ();
    pair('v1', 'v2');
    is("@Token::gone", 'v2 v1', 'a container no one kept goes at the statement end');
    @Token::gone = ();
    # Results kept and values copied in one array, in either order, and more
    # elements than the small arrays have.
    my $x = Token->new('x');
    my $mixed = [Token->new('m1'), $x, Token->new('m2'), 7];
    my $copy_first = [$x, Token->new('m3')];
    my $long = [map { Token->new("l$_") } 1 .. 20];
    is(scalar(@$mixed) . scalar(@$copy_first) . scalar(@$long), '4220', 'sizes');
    undef $mixed;
    undef $copy_first;
    is("@Token::gone", 'm2 m1 m3', 'the kept results go with their arrays');
    undef $long;
    is(scalar(@Token::gone), 23, 'the long one too');
    is($x->{name}, 'x', 'the variable keeps its own');
    undef $x;
    @Token::gone = ();
}

# Weak references to elements and to the containers.
{
    my $a = [Token->new('w1'), [1, 2]];
    my $weak_elem = $a->[0];
    weaken($weak_elem);
    my $weak_inner = $a->[1];
    weaken($weak_inner);
    my $weak_a = $a;
    weaken($weak_a);
    is($weak_elem->{name} . scalar(@$weak_inner), 'w12', 'weak references into the array');
    undef $a;
    ok(!defined $weak_a && !defined $weak_elem && !defined $weak_inner,
       'all of them empty when the array goes');
    is("@Token::gone", 'w1', 'and the element was destroyed');
    @Token::gone = ();
    my $h = { o => Token->new('hw') };
    my $w = $h->{o};
    weaken($w);
    delete $h->{o};
    ok(!defined $w, 'deleting the element empties a weak reference to it');
    is("@Token::gone", 'hw', 'destroying it at once');
    @Token::gone = ();
}

# Trees built the way binary-trees builds them.
{
    sub make { my ($d) = @_; return [] if $d == 0; return [make($d - 1), make($d - 1)] }
    sub count { my ($t) = @_; return 1 unless @$t; return 1 + count($t->[0]) + count($t->[1]) }
    my $t = make(8);
    is(count($t), 511, 'a tree of nested anonymous arrays');
    my $leaf = $t->[0][1][0];
    weaken(my $wl = $leaf);
    $t->[0] = undef;
    ok(defined $wl, 'a subtree something else holds survives');
    undef $leaf;
    ok(!defined $wl, 'and goes with its last holder');
}

done_testing();
