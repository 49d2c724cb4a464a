# Deep data freed in every shape leaves no memory behind: each level holds a
# string of its own, and objects take part (checked for leaks at exit).
use Check;

my $N = 200_000;

package Tail;
our $freed = 0;
sub DESTROY { $freed++ }

package Node;
our ($count, @kept) = (0);
sub DESTROY {
    $count++;
    push @kept, $_[0] if $_[0]{level} == $N / 2 && !@kept;
    delete $_[0]{next} if $_[0]{level} % 3 == 0;
}

package main;
my @shapes = (
    ['arrays',  sub { [$_[0], "array $_[1]"] }],
    ['hashes',  sub { { next => $_[0], "key $_[1]" => "value $_[1]" } }],
    ['scalar refs', sub { my $next = [$_[0], "scalar $_[1]"]; \$next }],
    ['closures', sub { my ($next, $s) = ($_[0], "closure $_[1]"); sub { ($next, $s) } }],
    ['objects, some freeing the next themselves',
     sub { bless { next => $_[0], level => $_[1], name => "node $_[1]" }, 'Node' }],
);
for my $shape (@shapes) {
    my ($name, $wrap) = @$shape;
    $Tail::freed = 0;
    my $x = bless [], 'Tail';
    $x = $wrap->($x, $_) for 1 .. $N;
    undef $x;
    @Node::kept = ();
    is($Tail::freed, 1, "$name: all freed");
}
is($Node::count, $N + 1, 'one DESTROY per object, two for the one kept a while');

done_testing();
