# Leaving a loop's scopes: lexicals cleared, the temporaries floor put back and
# everything else unwound in order, whichever way the loop ends.
use Check;

my @log;
package Obj;
sub new { my ($c, $n) = @_; return bless { n => $n }, $c }
sub name { $_[0]{n} }
sub DESTROY { push @log, "D$_[0]{n}" }
package main;

{
    @log = ();
    for my $n (1 .. 3) {
        my $o = Obj->new($n);
        my $plain = $n * 2;
        push @log, "b$n";
    }
    push @log, 'after';
    is("@log", 'b1 D1 b2 D2 b3 D3 after', 'a loop lexical goes at the end of each iteration');
}

{
    # A temporary made before a loop inside the same statement lives until the
    # statement ends: the loop puts back the floor it found.
    @log = ();
    my $s = Obj->new('a')->name . do { my $i = 0; while ($i < 2) { my $t = $i; $i++ } 'x' };
    push @log, "after:$s";
    is("@log", 'Da after:ax', 'a while loop restores the temporaries floor');
    @log = ();
    $s = Obj->new('b')->name . do { my $i = 0; while ($i < 2) { $i++ } 'y' };
    push @log, "after:$s";
    is("@log", 'Db after:by', 'and so does one without lexicals');
    @log = ();
    $s = Obj->new('c')->name . do { my $x = ''; for my $i (1 .. 2) { $x .= $i } $x };
    push @log, "after:$s";
    is("@log", 'Dc after:c12', 'and a foreach loop');
}

our $g = 'outer';
{
    my @seen;
    for my $i (1 .. 2) {
        my $n = $i;
        local $g = "in$i";
        push @seen, $g;
    }
    push @seen, $g;
    is("@seen", 'in1 in2 outer', 'local in a loop body is undone each iteration');
    my @subs;
    for my $i (1 .. 3) {
        my $j = $i * 10;
        push @subs, sub { "$i/$j" };
    }
    is(join(' ', map { $_->() } @subs), '1/10 2/20 3/30', 'each captured lexical is fresh');
}

{
    @log = ();
    my $r = eval {
        for my $n (1 .. 3) {
            my $o = Obj->new($n);
            my $k = $n;
            die "stop\n" if $n == 2;
            push @log, "b$n";
        }
        1;
    };
    push @log, 'caught';
    is("@log", 'b1 D1 D2 caught', 'die in a loop frees the iteration\'s lexicals');
    is($@, "stop\n", 'and the error arrives');
    @log = ();
    my $count = 0;
    W: while (1) {
        my $o = Obj->new(++$count);
        my $v = $count;
        next W if $count == 1;
        last W if $count == 3;
        push @log, "b$count";
    }
    push @log, 'out';
    is("@log", 'D1 b2 D2 D3 out', 'next and last free the lexicals of the iteration');
}

done_testing();
