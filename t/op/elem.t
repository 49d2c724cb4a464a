# Array and hash elements: negative indexes, $#a, exists and delete, 64-bit indexes.
use Check;

{
    my @a = (1, 2, 3);
    is($a[-1], 3, 'last element by -1');
    is($a[-3], 1, 'first element by -3');
    ok(!defined $a[-4], 'too negative an rvalue index is undef');
    ok(!defined $a[3], 'past the end is undef');
    is(scalar(@a), 3, 'reading past either end creates nothing');
    $a[-1] = 'z';
    is("@a", '1 2 z', 'assignment through a negative index');
    is($#a, 2, '$#a is the last index');
    $#a = 1;
    is("@a", '1 2', '$#a = 1 truncates');
    $#a = 3;
    is(scalar(@a), 4, '$#a extends');
    ok(!defined $a[3], 'extension adds undef');
    $#a = -1;
    is(scalar(@a), 0, '$#a = -1 empties');
    my $i = 1;
    @a = (5, 6, 7);
    is($a[$i] . $a[$i - 2] . $a[1.7], '676', 'computed and fractional indexes');
    my @e;
    is($#e, -1, '$#a of an empty array');
}
{
    my @a = (1, 2, 3);
    ok(exists $a[1] && !exists $a[5] && exists $a[-1], 'exists on elements');
    is(delete $a[2], 3, 'delete returns the value');
    is(scalar(@a), 2, 'deleting the last element shrinks the array');
    delete $a[0];
    ok(!exists $a[0], 'deleted inner element does not exist');
    is(scalar(@a), 2, 'deleting an inner element keeps the length');
    my %h = (a => 1, b => 2);
    is(delete $h{a}, 1, 'delete on a hash returns the value');
    ok(!exists $h{a} && exists $h{b}, 'exists on hash elements');
    ok(!defined delete $h{nope}, 'deleting a missing key gives undef');
    $h{u} = undef;
    ok(exists $h{u} && !defined $h{u}, 'exists is true for an undef value');
    my $r = \%h;
    ok(!exists $r->{x}{y}, 'nested exists');
    ok(exists $r->{x}, 'nested exists vivifies the outer level');
}
{
    my @a = (7);
    ok(!defined $a[2**32], 'index 2**32 does not reach element 0');
    ok(!exists $a[2**32 + 0], 'nor does exists');
    ok(!defined $a[-2**32], 'nor a negative index past 32 bits');
    is($a[0], 7, 'element 0 unchanged');
    our @p = (8);
    ok(!defined $p[4294967296], 'package array, index 2**32');
    ok(!eval { $a[2**32] = 1; 1 }, 'storing at 2**32 dies');
    is("@a", '7', 'and leaves the array alone');
}
{
    my %h;
    $h{1.0} = 'a';
    $h{'01'} = 'b';
    is($h{1}, 'a', 'numeric key stringifies');
    is(scalar(keys %h), 2, 'string key kept as written');
    my @a;
    $a[1]{k} = 'v';
    is(ref $a[1], 'HASH', 'element vivified as a hash reference');
    ok(!defined $a[0], 'earlier element left undef');
}
done_testing();
