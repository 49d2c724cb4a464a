# Closures made and freed in numbers: what each captures, when what it held
# goes, weak references to them, recursion inside them, string evals and
# patterns in their bodies, and prototypes that die before their closures.
use Check;
use Scalar::Util qw(weaken);

package Token;
our @gone;
sub new { my ($class, $name) = @_; return bless { name => $name }, $class }
sub DESTROY { push @gone, $_[0]{name} }

package main;

# Each closure of one prototype has its own captures and its own targets.
sub adder { my $k = shift; return sub { return $_[0] + $k } }
my @adders = map { adder($_) } 0 .. 99;
my $sum = 0;
$sum += $_->(1) for @adders;
is($sum, 5050, 'a hundred closures of one prototype keep their own captures');
@adders = reverse @adders;
splice @adders, 10, 50;
$sum = 0;
$sum += $_->(0) for @adders;
is($sum, 1725, 'the rest work after some are freed out of order');

# What a closure alone holds goes when the closure goes, not later.
{
    my $f;
    {
        my $t = Token->new('captured');
        $f = sub { $t->{name} };
    }
    is($f->(), 'captured', 'the closure reaches the captured object');
    is("@Token::gone", '', 'the object lives while the closure does');
    undef $f;
    is("@Token::gone", 'captured', 'freeing the closure destroys it at once');
    @Token::gone = ();
}
{
    my @fs = do {
        my $t = Token->new('shared');
        map { my $n = $_; sub { "$t->{name}$n" } } 1 .. 3;
    };
    is($fs[2]->(), 'shared3', 'three closures share one captured variable');
    shift @fs;
    shift @fs;
    is("@Token::gone", '', 'it lives while one of them does');
    @fs = ();
    is("@Token::gone", 'shared', 'and goes with the last');
    @Token::gone = ();
}
{
    my $f;
    {
        my ($p, $q, $r) = map { Token->new($_) } qw(p q r);
        my $s = Token->new('s');
        $f = sub { my $own = Token->new('own'); "$r->{name}$p->{name}$s->{name}$q->{name}" };
    }
    is($f->() . " @Token::gone", 'rpsq own', 'a closure\'s own lexical goes when its call ends');
    @Token::gone = ();
    undef $f;
    is("@Token::gone", 'q s p r', 'its captures go in the reverse order of their first use');
    @Token::gone = ();
}

# Weak references to closures.
{
    my $strong = adder(5);
    my $weak = $strong;
    weaken($weak);
    is($weak->(1), 6, 'a weak reference calls the closure');
    undef $strong;
    ok(!defined $weak, 'it empties when the closure goes');
    my @keep;
    for my $i (1 .. 3) {
        my $c = Token->new("weak$i");
        my $s = sub { $c };
        push @keep, $s;
        weaken($keep[-1]) if $i != 2;
    }
    ok(!defined $keep[0] && defined $keep[1] && !defined $keep[2],
       'only the closure something holds lives');
    is("@Token::gone", 'weak1 weak3', 'the others freed what they captured at once');
    @Token::gone = ();
    @keep = ();
    is("@Token::gone", 'weak2', 'the held one last');
    @Token::gone = ();
}

# Recursion inside a closure: each depth has its own lexicals, the capture is
# the same at every depth.
{
    my $calls = 0;
    my $fact;
    $fact = sub {
        my $n = shift;
        $calls++;
        my $here = $n;
        my $r = $n <= 1 ? 1 : $n * $fact->($n - 1);
        return $here == $n ? $r : -1;
    };
    is($fact->(10), 3628800, 'a closure recursing through its own capture');
    is($calls, 10, 'with one capture at every depth');
    my @made;
    my $deep;
    $deep = sub {
        my $d = shift;
        push @made, sub { $d };
        $deep->($d - 1) if $d > 0;
    };
    $deep->(4);
    is(join(',', map { $_->() } @made), '4,3,2,1,0', 'closures made at each depth keep that depth');
    undef $fact;
    undef $deep;
}

# String evals inside closures see the closure's captures.
{
    my @fs = map { my $v = $_ * 2; sub { $v; eval '$v + $_[0]' } } 1 .. 3;
    is(join(',', map { $_->(1) } @fs), '3,5,7', 'eval reads each closure\'s own capture');
    my $mk = eval 'my $w = 7; sub { $w++ }';
    $mk->();
    is($mk->(), 8, 'a closure made by a string eval');
    @fs = ();
    my $n = 0;
    my $g = sub { eval 'sub { ++$n }' };
    $g->()->() for 1 .. 5;
    is($n, 5, 'closures made inside a string eval inside a closure');
}

# Patterns in a closure's body, freed while other closures still run them.
{
    my @ms = map { my $p = $_; sub { $_[0] =~ /^(\w)$p/ ? $1 : '-' } } qw(b c);
    is($ms[0]->('ab') . $ms[1]->('ab') . $ms[1]->('xc'), 'a-x', 'closures with a pattern op');
    shift @ms;
    is($ms[0]->('yc'), 'y', 'another works after one is freed');
    my $s = sub { (my $t = shift) =~ s/(\d+)/<$1>/g; $t };
    my $s2 = $s;
    is($s->('a1b22'), 'a<1>b<22>', 'a substitution in a closure');
    my $once = do { my $x = 1; sub { $x; return scalar(grep { m?z? } @_) } };
    is($once->(qw(z z)), 1, 'a match-once in a closure matches once');
    is($once->('z'), 0, 'and not again');
    reset;
    is($once->('z'), 1, 'until the package is reset');
}

# A prototype that goes before its closures: an outer closure's inner one.
{
    my $outer = do { my $x = 'o'; sub { my $y = shift; sub { "$x$y" } } };
    my @inner = map { $outer->($_) } 1 .. 3;
    undef $outer;
    is(join(',', map { $_->() } @inner), 'o1,o2,o3', 'closures outlive the prototype\'s maker');
    my ($gen, $one);
    {
        my $t = Token->new('inner');
        $gen = sub { my $z = shift; sub { $t; $z } };
        $one = $gen->(1);
    }
    undef $gen;
    is("@Token::gone", '', 'an inner closure keeps the outer capture');
    is($one->(), 1, 'and its own');
    undef $one;
    is("@Token::gone", 'inner', 'freed with it');
    @Token::gone = ();
}

# A named sub's body replaced while closures of an anonymous sub inside it live.
{
    no warnings 'redefine';
    eval 'sub maker { my $m = shift; sub { "old$m" } }';
    my $old = maker(1);
    eval 'sub maker { my $m = shift; sub { "new$m" } }';
    is($old->() . maker(2)->(), 'old1new2', 'a closure of a redefined sub keeps its body');
}

# A closure's own @_ and what it copies from its prototype: arguments of
# every count, growing and shrinking the array in place, at one depth and many.
{
    my $k = 'k';
    my $args = sub { my $n = @_; push @_, 'p'; unshift @_, 'u'; "$n:$#_:$_[0]$_[-1]$k" };
    is(join(',', map { $args->((1) x $_) } 0, 1, 4, 5, 9, 2),
       '0:1:upk,1:2:upk,4:5:upk,5:6:upk,9:10:upk,2:3:upk', '@_ of any size in a closure');
    my @made = map { my $i = $_; sub { shift(@_) . $i . scalar(@_) } } 1 .. 3;
    is(join(',', map { $_->(qw(a b c d e f)) } @made), 'a15,a25,a35', 'each closure its own @_');
    my $walk;
    $walk = sub { my $d = shift; return $d ? $walk->($d - 1, @_, $d) + @_ : @_ };
    is($walk->(6, 'x'), 28, '@_ at every depth of a recursing closure');
    undef $walk;
    my $proto = do { my $y = 2; sub ($$) { $_[0] * $_[1] * $y } };
    is(prototype($proto), '$$', 'a closure keeps its prototype string');
    is($proto->(3, 4), 24, 'and runs');
}

# The blocks of freed closures' pads, pad lists and @_ are reused by the next
# closures, whatever shape their arrays were left in: grown, shifted, emptied,
# reified, still referenced, or grown by recursion.
{
    my @kept;
    for my $round (1 .. 3) {
        my @fs = map {
            my ($a, $b, $c) = ($_, $_ * 2, "r$round");
            $_ % 2 ? sub { my $s = shift; my @r = @_; push @_, $a, $b; "$c$s:" . scalar(@_) }
                   : sub { $a + $b }
        } 1 .. 20;
        my $out = join ',', map { $fs[$_]->($_, (1) x $_) } 0 .. 19;
        my $want = join ',', map { ($_ + 1) % 2 ? "r$round$_:" . ($_ + 2) : 3 * ($_ + 1) } 0 .. 19;
        is($out, $want, "closures of round $round run over reused blocks");
        my $grab = do { my $g = $round; sub { $g; \@_ } };
        push @kept, $grab->('x', 'y', $round);
        my $empty = do { my $e = $round; sub { $e; undef @_; @_ = (); scalar @_ } };
        is($empty->(1, 2, 3), 0, 'a closure that empties its @_');
        my $deep;
        $deep = do { my $z = $round; sub { my $d = shift; $d ? $deep->($d - 1) + $z : 0 } };
        is($deep->(5), 5 * $round, 'a closure whose pad list grows with its depth');
        undef $deep;
    }
    is(join('|', map { "@$_" } @kept), 'x y 1|x y 2|x y 3', 'an @_ outlives its closure');
    my @many = map { my @v = (1) x $_; my $n = $_; sub { scalar(@v) + $n } } 1 .. 40;
    is(eval { my $t = 0; $t += $_->() for @many; $t }, 1640, 'and closures of every pad size after them');
}

done_testing();
