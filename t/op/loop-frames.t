# Entering and leaving plain loops: the frame, both scopes and the temporaries
# floor, at the stacks' edges (deep recursion grows every stack inside a loop
# entry) and with something left in the inner scope when the loop ends.
use Check;

my @log;
package Obj;
use overload 'bool' => sub { $_[0]{n} ne 'no' }, '""' => sub { $_[0]{n} };
sub new { my ($c, $n) = @_; return bless { n => $n }, $c }
sub DESTROY { push @log, "D$_[0]{n}" }
package main;

{
    # Each level enters a loop whose body recurses: frames, scopes and save
    # entries run out and grow at loop entries, each level's lexicals survive.
    my $deepest = 0;
    sub nest {
        my ($d) = @_;
        my $sum = 0;
        my $i = 0;
        while ($i < 2) {
            my $here = "$d.$i";
            $sum += $d < 400 && $i == 0 ? nest($d + 1) : 1;
            $sum++ if $here eq "$d.$i";
            $i++;
        }
        $deepest = $d if $d > $deepest;
        return $sum;
    }
    is(nest(1), 1201, 'loops nested 400 deep through recursion count every iteration');
    is($deepest, 400, 'the deepest level was reached');
}

{
    # The condition's lexical is still in the loop's inner scope when the loop
    # ends: it goes as the loop is left, before the statement after it.
    @log = ();
    my @q = (Obj->new('a'), Obj->new('b'), Obj->new('no'));
    while (my $o = shift @q) {
        push @log, "b$o";
    }
    push @log, 'after';
    is("@log", 'ba Da bb Db Dno after', 'a condition lexical goes when the loop is left');
}

{
    # A temporary made before the loop in the same statement outlives the loop;
    # one made in the body goes at the body's statement end.
    @log = ();
    my $s = Obj->new('t')->{n} . do {
        my $i = 0;
        until ($i == 2) { my $x = Obj->new("i$i")->{n}; push @log, "s$i"; $i++ }
        'x';
    };
    push @log, "after:$s";
    is("@log", 'Di0 s0 Di1 s1 Dt after:tx', 'a loop puts back the temporaries floor it found');
}

{
    # local inside a loop body, last and next out of nested loops, and a die
    # through loop frames: each frame and scope comes back in order.
    our $g = 'outer';
    my @seen;
    OUTER: while (1) {
        local $g = 'in1';
        my $j = 0;
        while (1) {
            local $g = "in2.$j";
            push @seen, $g;
            $j++;
            next if $j < 2;
            last OUTER if @seen > 6;
            last;
        }
        push @seen, "mid:$g";
        $j = 0;
        while ($j < 1) { $j++; next OUTER if 0 }
        redo OUTER if @seen < 9;
        last;
    }
    push @seen, "end:$g";
    my $r = eval {
        my $k = 0;
        while (1) { local $g = 'dying'; die "out\n" if ++$k == 2 }
    };
    push @seen, "eval:$@:$g";
    is("@seen", 'in2.0 in2.1 mid:in1 in2.0 in2.1 mid:in1 in2.0 in2.1 end:outer eval:out' . "\n" . ':outer',
        'local, last, next, redo and die through loop frames');
}

{
    # Loops in every context as a sub's last statement.
    sub last_loop { my $i = 0; while ($i < 3) { $i++ } }
    my @l = last_loop();
    my $s = last_loop();
    sub last_until { my $i = 0; until ($i == 2) { $i++ } }
    my @u = last_until();
    is(join('|', map { defined $_ ? "[$_]" : 'u' } @l, $s, @u), '[]|[]|[1]',
        'a loop as the last statement gives its condition\'s last value');
}

done_testing();
