# The limb helpers on arrays of limbs with limb length 5 (base 100000).
use Check;
require Math::BigInt::Limbmath;

my $C = 'Math::BigInt::Limbmath';
sub err {
    my ($code) = @_;
    return eval { $code->(); 1 } ? '' : substr($@, 0, index($@, ' at '));
}

# Before the base is set the digits stay in one piece.
is_deeply($C->_new('1234567'), [ '1234567' ], 'without a limb length _new keeps one piece');

Math::BigInt::Limbmath::_set_XS_BASE(100000, 5);

my $x = $C->_new('1234567890123');
is_deeply($x, [ '90123', '45678', '123' ], '_new cuts the string from its end');
is($C->_len($x), 13, '_len counts the digits');
is_deeply($C->_new(''), [], '_new of the empty string is an empty array');
is_deeply($C->_new(-5 + 10), [ 5 ], '_new of a small integer');
my $uv = 18446744073709551615;
is_deeply($C->_new($uv), [ '51615', '37095', '74407', '18446' ], '_new of a large unsigned integer is cut');

my $c = $C->_copy($x);
is_deeply($c, [ 90123, 45678, 123 ], '_copy copies the limbs as numbers');
$c->[0] = 1;
is($x->[0], '90123', 'the copy is independent');

my $y = [ 99999, 99999 ];
is($C->_inc($y), $y, '_inc returns its argument');
is_deeply($y, [ 0, 0, 1 ], '_inc carries into a new limb');
$y = [ 5, 7 ];
$C->_inc($y);
is_deeply($y, [ 6, 7 ], '_inc without carry');
$y = [ 0, 1 ];
is($C->_dec($y), $y, '_dec returns its argument');
is_deeply($y, [ 99999 ], '_dec borrows and drops the emptied top limb');
$y = [ 3, 2 ];
$C->_dec($y);
is_deeply($y, [ 2, 2 ], '_dec without borrow');

for my $case ([ [ 5, 0, 0 ], [ 5 ] ], [ [], [ 0 ] ], [ [ 0 ], [ 0 ] ], [ [ 0, 0, 3 ], [ 0, 0, 3 ] ],
              [ [ 0, 0 ], [ 0 ] ]) {
    my ($in, $want) = @$case;
    my $show = "@$in";
    my $r = Math::BigInt::Limbmath::__strip_zeros($in);
    is_deeply($in, $want, "__strip_zeros of ($show)");
    is($r, $in, '... returns its argument');
}

is($C->_acmp([ 0, 1 ], [ 99999 ]), 1, '_acmp: more limbs is larger');
is($C->_acmp([ 99999 ], [ 0, 1 ]), -1, '_acmp: fewer limbs is smaller');
is($C->_acmp([ 5, 12 ], [ 5, 9 ]), 1, '_acmp: a longer top limb is larger');
is($C->_acmp([ 4, 12 ], [ 5, 12 ]), -1, '_acmp: the first differing limb decides');
is($C->_acmp($C->_new('1234567890123'), $x), 0, '_acmp of equal numbers');

my $one = [ 42 ];
my $r = \($C->_num($one));
is($$r, 42, '_num of one limb');
ok($r == \$one->[0], '... is that limb value itself');
is($C->_num([ 1, 2, 3 ]), 300002 * 100000 + 1, '_num sums the limbs');
is($C->_num([]), 0, '_num of an empty array is 0');

is_deeply([ map { $C->$_ } qw(_zero _one _two _ten) ], [ [0], [1], [2], [10] ], 'the constants');
my %tests = (
    _is_zero => [ [0], [ [1], [0, 0], [] ] ],
    _is_one  => [ [1], [ [0], [1, 0] ] ],
    _is_two  => [ [2], [ [3], [2, 0] ] ],
    _is_ten  => [ [10], [ [11], [10, 0] ] ],
    _is_even => [ [4, 1], [ [3, 2] ] ],
    _is_odd  => [ [3, 2], [ [4, 1] ] ],
);
for my $m (sort keys %tests) {
    my ($yes, $nos) = @{ $tests{$m} };
    ok($C->$m($yes), "$m of (@$yes)");
    ok(!$C->$m($_), "not $m of (@$_)") for @$nos;
}

# Empty arrays, as _new('') makes them, are read as no limbs at all.
ok($C->_is_even([]), '_is_even of an empty array (the number 0)');
ok(!$C->_is_odd([]), '_is_odd of an empty array');
is($C->_len([]), 0, '_len of an empty array');
is($C->_acmp([], [ 1 ]), -1, '_acmp of an empty array and a number');
is($C->_acmp([], []), 0, '_acmp of two empty arrays');
my $e = [];
$C->_inc($e);
is_deeply($e, [ 1 ], '_inc of an empty array');
$e = [];
$C->_dec($e);
is_deeply($e, [], '_dec of an empty array leaves it');

# A hole in the array reads as 0.
my @holes;
$#holes = 2;
$holes[2] = 7;
is($C->_num(\@holes), 7 * 100000 * 100000, 'a hole reads as 0');
is_deeply($C->_copy(\@holes), [ 0, 0, 7 ], '_copy fills holes with 0');

# Arguments that are no array references.
for my $bad ([ 'a string', '12' ], [ 'a hash reference', {} ], [ 'undef', undef ], [ 'a scalar reference', \1 ]) {
    my ($what, $v) = @$bad;
    is(err(sub { $C->_len($v) }), 'Not an ARRAY reference', "_len of $what");
}
is(err(sub { Math::BigInt::Limbmath::__strip_zeros(5) }), 'Not an ARRAY reference', '__strip_zeros of a number');
is(err(sub { $C->_acmp([1], 'x') }), 'Not an ARRAY reference', '_acmp checks both arguments');
is(err(sub { $C->_inc({}) }), 'Not an ARRAY reference', '_inc of a hash reference');

# Usage texts.
my @usage = (
    [ '_set_XS_BASE', [1], 'BASE, BASE_LEN' ],
    [ '_new', [$C], 'class, x' ],
    [ '_copy', [], 'class, x' ],
    [ '__strip_zeros', [], 'x' ],
    [ '_dec', [$C], 'class, x' ],
    [ '_inc', [$C, [1], 2], 'class, x' ],
    [ '_num', [$C], 'class, x' ],
    [ '_zero', [], 'class' ],
    [ '_one', [$C, 1], 'class' ],
    [ '_two', [], 'class' ],
    [ '_ten', [], 'class' ],
    [ '_is_even', [$C], 'class, x' ],
    [ '_is_odd', [$C], 'class, x' ],
    [ '_is_one', [$C], 'class, x' ],
    [ '_is_two', [$C], 'class, x' ],
    [ '_is_ten', [$C], 'class, x' ],
    [ '_is_zero', [$C], 'class, x' ],
    [ '_len', [$C], 'class, x' ],
    [ '_acmp', [$C, [1]], 'class, cx, cy' ],
);
for my $u (@usage) {
    my ($name, $args, $text) = @$u;
    no strict 'refs';
    my $f = \&{"Math::BigInt::Limbmath::$name"};
    is(err(sub { $f->(@$args) }), "Usage: Math::BigInt::Limbmath::$name($text)", "usage of $name");
}

done_testing();
