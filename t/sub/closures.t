# Closures: each run of sub {...} captures the variables current at that moment.
use Check;

sub counter { my $c = 0; return sub { return ++$c } }
my ($c1, $c2) = (counter(), counter());
$c1->(); $c1->();
is($c1->(), 3, 'first counter counts on');
is($c2->(), 1, 'second counter is independent');

# Two closures from one call share the variable; from two calls they do not.
sub pair { my $n = shift; return (sub { $n }, sub { $n = shift }) }
my ($get1, $set1) = pair(1);
my ($get2) = pair(2);
$set1->(10);
is($get1->(), 10, 'setter and getter of one call share');
is($get2->(), 2, 'another call has its own variable');

# A lexical declared in a loop body is fresh each iteration.
my @subs;
for my $i (1, 2, 3) { push @subs, sub { $i } }
is(join(',', $subs[0]->(), $subs[1]->(), $subs[2]->()), '1,2,3', 'foreach variable captured per iteration');
@subs = ();
my $i = 0;
while ($i < 3) { my $j = $i * 10; push @subs, sub { $j }; $i++ }
is(join(',', $subs[0]->(), $subs[1]->(), $subs[2]->()), '0,10,20', 'my in a while body captured per iteration');
@subs = ();
for (my $k = 0; $k < 3; $k++) { push @subs, sub { $k } }
is(join(',', $subs[0]->(), $subs[2]->()), '3,3', 'C-style loop variable is one variable');

# Nested closures reach every enclosing level.
sub outer { my $x = shift; return sub { my $y = shift; return sub { "$x$y" . shift } } }
is(outer('a')->('b')->('c'), 'abc', 'closure of a closure');
my $seq = 0;
my $mk = sub { my $v = $seq++; sub { $v } };
my ($m1, $m2) = ($mk->(), $mk->());
is($m1->() . $m2->(), '01', 'inner closures made by an outer closure');

# A named sub sees the file's lexicals.
my $file = 0;
sub bump { $file++ }
bump(); bump();
is($file, 2, 'named sub shares a file lexical');

# sub () { $x } stays a closure over a variable other code still holds.
my $x = 10;
my $k = sub () { $x };
is($k->(), 10, 'sub () { $x } returns the value');

done_testing();
