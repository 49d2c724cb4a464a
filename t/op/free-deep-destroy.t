# Objects in data nested deep: what their DESTROY sees and may do while the
# data is freed, weak references into it, and tied containers in it.
use Check;
use Scalar::Util qw(weaken);

my $N = 1_000_000;

package Tail;
our $freed = 0;
sub DESTROY { $freed++ }

package Node;
our ($count, $last, $in_order, $whole) = (0, 0, 1, 1);
sub DESTROY {
    my $self = shift;
    $count++;
    $in_order = 0 if $last && $self->{level} != $last - 1;
    $whole = 0 unless ref $self->{next};
    $last = $self->{level};
}

package Busy;
our ($count, $errors, $revived, @saved) = (0, 0, 0);
sub DESTROY {
    my $self = shift;
    # Copies of the object, let go of before DESTROY returns, leave it dead.
    my ($copy, $closure) = ({ self => $self }, sub { $self });
    $count++;
    my $level = $self->[1];
    eval { die "inside DESTROY\n" };
    $errors++ if $@ eq "inside DESTROY\n";
    push @saved, $self if $level == $Busy::revive && !$revived++;
    if ($level % 25_000 == 0) {
        # Deep data of its own, made and dropped in the middle of the release.
        my $y = bless [], 'Tail';
        $y = [$y] for 1 .. 100_000;
    }
}

package FreesNext;
our $count = 0;
sub DESTROY { $count++; delete $_[0]{next} }

package Leaf;
our @log;
sub DESTROY { push @log, $_[0][0] }

package TiedNext;
sub TIEHASH { bless [$_[1]], $_[0] }

package main;
{
    # Objects with DESTROY: one call each, outermost first, each seeing itself whole.
    my $x = bless [], 'Tail';
    $x = bless { next => $x, level => $_ }, 'Node' for 1 .. $N;
    undef $x;
    is($Node::count, $N, 'a chain of objects: one DESTROY per object');
    ok($Node::in_order, 'each DESTROY comes just after the one of its holder');
    ok($Node::whole, 'each DESTROY sees what its object holds');
}
{
    # However deep, one array's elements go last to first, as in shallow data.
    my $x = bless [], 'Tail';
    $x = [bless(["a$_"], 'Leaf'), bless(["b$_"], 'Leaf'), $x] for 1 .. 100_000;
    undef $x;
    my $paired = 1;
    for (my $i = 0; $i < @Leaf::log; $i += 2) {
        $paired = 0 unless $Leaf::log[$i] =~ /^b(\d+)$/ && $Leaf::log[$i + 1] eq "a$1";
    }
    is(scalar @Leaf::log, 200_000, 'a chain of arrays, each with two objects beside the next');
    ok($paired, '... frees each array\'s two objects one after the other, last first');
}
{
    local $Busy::revive = 50_000;
    $Tail::freed = 0;
    my $x = bless [], 'Tail';
    $x = bless [$x, $_], 'Busy' for 1 .. 100_000;
    undef $x;
    is($Busy::count, 50_001, 'one DESTROY each down to the object one keeps, copies made in them not');
    is($Busy::errors, 50_001, 'a die inside an eval of DESTROY stays there');
    is($Tail::freed, 3, 'deep data made and dropped by DESTROY is freed meanwhile');
    is(scalar @Busy::saved, 1, 'the kept object is alive');
    @Busy::saved = ();
    is($Busy::count, 100_001, 'letting it go frees it again and all below it');
    is($Tail::freed, 6, '... with its tail and the data made by the DESTROYs below it');
}
{
    $Tail::freed = 0;
    my $x = bless [], 'Tail';
    $x = bless { next => $x }, 'FreesNext' for 1 .. 100_000;
    undef $x;
    is($FreesNext::count, 100_000, 'a DESTROY that frees the next object itself');
    is($Tail::freed, 1, '... reaches the end of the chain');
}
{
    my (@weak, $x);
    $x = bless [], 'Tail';
    for (1 .. $N) {
        $x = [$x];
        weaken($weak[@weak] = $x) if $_ % 100_000 == 0;
    }
    is(scalar(grep { defined } @weak), 10, 'weak references to deep levels');
    undef $x;
    is(scalar(grep { defined } @weak), 0, '... are all cleared when the chain goes');
}
{
    $Tail::freed = 0;
    my $x = bless [], 'Tail';
    for (1 .. 100_000) {
        my %h;
        tie %h, 'TiedNext', $x;
        $x = \%h;
    }
    undef $x;
    is($Tail::freed, 1, 'tied hashes whose tie objects hold the next level');
}

done_testing();
