# Recursion: results, a pad per depth, and what each depth sees.
use Check;

sub fact { my $n = shift; return $n <= 1 ? 1 : $n * fact($n - 1) }
sub fib { my $n = shift; $n < 2 ? $n : fib($n - 1) + fib($n - 2) }
is(fact(10), 3628800, 'fact(10)');
is(fib(20), 6765, 'fib(20)');

# Each depth has its own lexicals; a captured outer variable is the same at all.
my $outer = 'o';
sub rec { my $n = shift; my $l = "l$n"; my $r = $n ? rec($n - 1) : ''; return "$outer$l$r" }
is(rec(2), 'ol2ol1ol0', 'own lexicals per depth, shared outer');

sub collect { my ($n, $acc) = @_; my $mine = $n; collect($n - 1, $acc) if $n > 0; push @$acc, $mine }
my @acc;
collect(3, \@acc);
is("@acc", '0 1 2 3', 'lexicals survive the deeper calls');
@acc = ();
collect(1, \@acc);
is("@acc", '0 1', 'pads kept for later calls start fresh');

# A deeper level's lexical returned in scalar and list context.
sub deep { my $n = shift; my $r = $n ? deep($n - 1) : 'base'; $r }
is(deep(3), 'base', 'scalar result from a deeper pad');
sub upto { my $n = shift; return $n ? (upto($n - 1), $n) : () }
is(join(',', upto(4)), '1,2,3,4', 'list results gathered through recursion');
my $count = () = upto(5);
is($count, 5, 'list result counted');

# Recursion through a closure.
my $f;
$f = sub { my $n = shift; $n ? $n + $f->($n - 1) : 0 };
is($f->(100), 5050, 'anonymous sub recursing 100 deep');

done_testing();
