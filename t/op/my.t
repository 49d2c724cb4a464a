# Lexical declarations: nested scopes, shadowing, state variables.
use Check;

my $x = 1;
{
    my $x = 2;
    {
        my $x = 3;
        is($x, 3, 'innermost');
    }
    is($x, 2, 'middle scope sees its own');
}
is($x, 1, 'outer restored');
{
    my $x = $x + 10;
    is($x, 11, 'initialiser sees the outer variable');
}
my ($a, @b, %c) = (1, 2, 3, 4, 5);
is("$a|@b", '1|2 3 4 5', 'list declaration');
is(scalar(keys %c), 0, 'hash after array gets nothing');
our $p = 'pkg';
{
    my $p = 'lex';
    is($p, 'lex', 'lexical hides the package variable');
    is($main::p, 'pkg', 'package variable by full name');
}
{
    our $p;
    is($p, 'pkg', 'our names the package variable');
}
my @subs;
for my $i (1 .. 3) {
    my $v = $i * 10;
    push @subs, sub { $v };
}
is(join(',', $subs[0]->(), $subs[1]->(), $subs[2]->()), '10,20,30', 'a fresh variable each iteration');
my $count = 0;
for (1 .. 3) {
    my $fresh;
    $count++ if !defined $fresh;
    $fresh = 1;
}
is($count, 3, 'my gives undef each time the block runs');
my $i = 'outer';
for my $i (1, 2) { }
is($i, 'outer', 'for my leaves the outer variable');
{
    use feature 'state';
    sub counter { state $n = 0; return ++$n }
    counter() for 1 .. 3;
    is(counter(), 4, 'state scalar keeps its value');
    sub pusher { state @s; push @s, 1; return scalar @s }
    pusher(); pusher();
    is(pusher(), 3, 'state array keeps its elements');
    my @gens = map_subs();
    sub map_subs { my @r; for (1, 2) { push @r, sub { state $k = 0; ++$k } } return @r }
    $gens[0]->(); $gens[0]->();
    is($gens[0]->() . $gens[1]->(), '31', 'each closure has its own state variable');
}
done_testing();
