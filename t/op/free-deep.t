# Data nested a million levels deep is freed whole, by every way a program lets
# go of it, without running out of machine stack (free-deep-destroy.t: objects).
use Check;

my $N = 1_000_000;

# The innermost value of every chain: its DESTROY shows the chain was freed.
package Tail;
our $freed = 0;
sub DESTROY { $freed++ }

package main;

# Each shape wraps a value in $n levels.
my %shapes = (
    'array refs'  => sub { my ($x, $n) = @_; $x = [$x] for 1 .. $n; $x },
    'hash refs'   => sub { my ($x, $n) = @_; $x = { next => $x } for 1 .. $n; $x },
    'scalar refs' => sub { my ($x, $n) = @_; for (1 .. $n) { my $next = $x; $x = \$next } $x },
    'blessed arrays without DESTROY' =>
        sub { my ($x, $n) = @_; $x = bless [$x], 'Plain' for 1 .. $n; $x },
    'mixed: array, hash, scalar ref, closure over the next' => sub {
        my ($x, $n) = @_;
        for (1 .. $n / 4) {
            my $next = { k => [$x] };
            my $code = sub { $next };
            $x = \$code;
        }
        $x;
    },
    # Globs are slower to free (each leaves its stash's list), so fewer levels.
    'globs holding arrays' => sub {
        my ($x, $n) = @_;
        for (1 .. $n / 25) {
            my $gv = \*{"Chain::g"};
            delete $Chain::{g};
            *$gv = [$x];
            $x = $gv;
        }
        $x;
    },
);
sub chain { $shapes{$_[0]}->(bless([], 'Tail'), $N) }

for my $name (sort keys %shapes) {
    $Tail::freed = 0;
    my $x = chain($name);
    undef $x;
    is($Tail::freed, 1, "$name: undef frees the whole chain");
}

# Every way of letting go of the outermost level.
my @ways = (
    ['going out of scope', sub { { my $x = chain('array refs') } }],
    ['reassignment',       sub { my $x = chain('array refs'); $x = 0 }],
    ['splice of the element holding it',
     sub { my @a = (1, chain('array refs'), 2); splice @a, 1, 1; return }],
    ['delete of the element holding it',
     sub { my %h = (k => chain('hash refs')); delete $h{k}; return }],
    ['undef of the array holding it',
     sub { my @a = (chain('array refs')); undef @a }],
);
for my $way (@ways) {
    my ($name, $code) = @$way;
    $Tail::freed = 0;
    $code->();
    is($Tail::freed, 1, "freed by $name");
}

done_testing();
