# @_ aliases the caller's arguments; &f; shares the caller's @_.
use Check;

sub set5 { $_[0] = 5 }
sub incr { $_[0]++ }
my $x = 1;
set5($x);
is($x, 5, '$_[0] = 5 changes the caller\'s variable');
incr($x);
is($x, 6, '$_[0]++ too');
my @a = (1, 2);
set5($a[1]);
is("@a", '1 5', 'an array element is aliased');
sub peek { my $v = $_[0]; 1 }
my %h;
peek($h{nope});
ok(!exists $h{nope}, 'reading a missing hash element does not create it');
set5($h{new});
is($h{new}, 5, 'assigning to it does');
peek($a[5]);
is(scalar(@a), 2, 'reading a missing array element does not extend the array');
eval { set5(1) };
is($@, "Modification of a read-only value attempted at args.t line 4.\n", 'a constant argument is read-only');
sub swap { @_[0, 1] = @_[1, 0] }
my ($p, $q) = ('p', 'q');
swap($p, $q);
is("$p$q", 'qp', 'slice assignment through @_');
for my $e (@a) { set5($e) }
is("@a", '5 5', 'the loop alias passes on');

# @_ copies do not alias.
sub copy_set { my ($c) = @_; $c = 9 }
copy_set($x);
is($x, 6, 'my (...) = @_ copies');

# shift and assignment to @_ leave it reusable by the next call.
sub rest { shift; shift; scalar(@_) }
is(rest(1, 2, 3, 4) . rest(1, 2) . rest(5, 6, 7), '201', 'shift, called again');
sub reset_args { @_ = (9); $_[0] }
my $r = 1;
is(reset_args($r), 9, 'assignment to @_');
is($r, 1, 'it breaks the alias');
is(reset_args($r), 9, 'and the next call starts afresh');
sub count_args { scalar @_ }
is(count_args(), 0, 'no arguments: empty @_');
is(count_args((1, 2), (), 3), 3, 'lists flatten');

# &f; runs f with the caller's @_ itself.
sub add_one { $_[0] = 'c'; push @_, 'x' }
sub share { &add_one; "@_" }
my ($g1, $g2) = (1, 2);
is(share($g1, $g2), 'c 2 x', '&f; sees and changes the caller\'s @_');
is($g1, 'c', 'the alias reaches the outer caller');
sub inner { 'inner:' . join(',', @_) }
sub outer_amp { &inner }
is(outer_amp(1, 2), 'inner:1,2', '&f; passes @_ on');
sub outer_empty { &inner() }
is(outer_empty(1, 2), 'inner:', '&f() passes nothing');
sub shifter { shift }
sub eats { &shifter; scalar(@_) }
is(eats(7, 8, 9), 2, 'a shift in &f; shortens the caller\'s @_');
sub native_isa { &UNIVERSAL::isa }
ok(native_isa([], 'ARRAY') && !native_isa([], 'HASH'), '&f; of a native sub passes @_ as its arguments');

done_testing();
