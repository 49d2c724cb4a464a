# Constant subs: sub NAME () { CONSTANT } and the inlining of their calls.
use Check;

sub PI () { 3.14 }
sub ANSWER () { 40 + 2 }
sub NOTHING () { }
is(PI, 3.14, 'constant sub called as a bareword');
is(PI + 1, 4.14, 'a constant takes no operands');
is(ANSWER * 2, 84, 'a folded body is a constant too');
is(prototype('PI'), '', 'empty prototype');
is(prototype(\&ANSWER), '', 'empty prototype through a reference');
is(&PI(1, 2), 3.14, 'called with & it ignores its arguments');
my @n = NOTHING();
is(scalar(@n), 0, 'an empty body returns nothing');

# Calls compiled after the definition are inlined: the sub can go, they stay.
sub C () { 5 }
sub uses_c { C + C() }
undef &C;
is(uses_c(), 10, 'inlined calls survive undef &C');
ok(!defined &C, 'the sub itself is gone');
eval { &C() };
is($@, "Undefined subroutine &main::C called at constant.t line 22.\n", 'calling it now fails');

# A body that is not a single constant is an ordinary sub.
my $v = 1;
sub VAR () { $v }
$v = 2;
is(VAR, 2, 'a lexical body is looked at each call');
sub WITHARG { 7 }
is((WITHARG + 1), 7, 'no prototype: the rest is its argument list');

done_testing();
