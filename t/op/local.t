# local on scalars, arrays, hashes and elements: restored on scope exit and on die.
use Check;

our ($x, @a, %h) = (1);
@a = (1, 2, 3);
%h = (k => 1);
sub getx { $x }
{
    local $x = 2;
    is(getx(), 2, 'local scalar seen by a called sub');
    local $x;
    ok(!defined getx(), 'local without a value is undef');
}
is($x, 1, 'local scalar restored');
{
    local @a = (9);
    local %h = (n => 2);
    is("@a", '9', 'local array');
    ok(!exists $h{k} && $h{n} == 2, 'local hash');
}
is("@a", '1 2 3', 'local array restored');
is(join(',', keys %h), 'k', 'local hash restored');
{
    local $a[1] = 'b';
    local $a[5] = 'f';
    local $h{k} = 'v';
    local $h{new} = 'w';
    is("$a[1] $a[5] $h{k} $h{new}", 'b f v w', 'local elements');
}
is("@a", '1 2 3', 'local array elements restored');
is(scalar(@a), 3, 'localised element past the end removed');
ok(!exists $h{new}, 'localised new key deleted again');
is($h{k}, 1, 'localised key restored');
{
    my @l = (1, 2);
    my %m = (a => 1);
    {
        local $l[0] = 'x';
        local $m{a} = 'y';
        local $m{b} = 'z';
        is("$l[0] $m{a} $m{b}", 'x y z', 'local on lexical aggregate elements');
    }
    is("$l[0] $m{a}", '1 1', 'lexical aggregate elements restored');
    ok(!exists $m{b}, 'lexical hash key deleted again');
}
eval {
    local $x = 'e';
    local @a = ('e');
    local $h{k} = 'e';
    local $h{gone} = 'e';
    die "out\n";
};
is($@, "out\n", 'die left the eval');
is($x, 1, 'scalar restored after die');
is("@a", '1 2 3', 'array restored after die');
is($h{k}, 1, 'element restored after die');
ok(!exists $h{gone}, 'new key removed after die');
sub depth { my $n = shift; local $x = $n; return $n ? depth($n - 1) . $x : $x }
is(depth(3), '0123', 'local in recursion restores each level');
is($x, 1, 'scalar restored after recursion');
for my $i (1, 2) {
    local $x = $x + 10;
    is($x, 11, "local restored at each iteration ($i)");
}
{
    local $_ = 'topic';
    is($_, 'topic', 'local $_');
}
ok(!defined $_, '$_ restored');
done_testing();
