# goto LABEL and goto &sub.
use Check;

my $n = 0;
AGAIN: $n++;
goto AGAIN if $n < 3;
is($n, 3, 'goto a label earlier in the same block');

my @seen;
for my $i (1 .. 3) {
    for my $j (1 .. 3) {
        goto DONE if $j == 2;
        push @seen, "$i$j";
    }
}
DONE: is("@seen", '11', 'goto out of nested loops');

my $label = 'COMPUTED';
goto $label;
push @seen, 'skipped';
COMPUTED: is("@seen", '11', 'goto a computed label');

{
    my @warned;
    local $SIG{__WARN__} = sub { push @warned, $_[0] };
    my $entered = 0;
    goto INSIDE;
    {
        INSIDE: $entered++;
    }
    is($entered, 1, 'goto into a bare block enters it');
    is(index($warned[0] // '', 'Use of "goto" to jump into a construct is deprecated'), 0,
       '... with a warning');
}

my $left = 'in sub';
sub leave_sub { goto OUTSIDE_SUB }
leave_sub();
$left = 'returned';
OUTSIDE_SUB: is($left, 'in sub', 'goto out of a sub to a label of its caller');
sub lost { goto NOWHERE_AT_ALL }
eval { lost() };
is($@, "Can't find label NOWHERE_AT_ALL at goto.t line " . (__LINE__ - 2) . ".\n",
   'a label in no enclosing construct');
eval { goto NOWHERE };
is($@, "Can't find label NOWHERE at goto.t line " . (__LINE__ - 1) . ".\n", 'a missing label');
eval {
    goto IN_FOREACH;
};
for my $x (1) {
    IN_FOREACH: 1;
}
is(index($@, q{Can't "goto" into the middle of a foreach loop}), 0, 'goto into a foreach body');
my $where = 'start';
eval q{ eval q{ goto MIDDLE; }; $where = 'inner returned'; MIDDLE: $where .= ' middle'; 1 };
is($where, 'start middle', 'goto out of an eval STRING to a label of the one around it');
eval { goto AFTER_EVAL };
AFTER_EVAL: is(scalar(eval { die "still\n" }), undef, 'evals work after goto left one');
is($@, "still\n", '... and catch as before');
my $empty = '';
eval { goto $empty };
is(index($@, 'goto must have label'), 0, 'an empty computed label');

my $deep = 'goto DEEP; ' . ('{ ' x 70) . 'DEEP: 1; ' . ('} ' x 70) . '1';
eval $deep;
is(index($@, 'Target of goto is too deeply nested'), 0, 'a label nested too deeply');

# goto &sub
sub target { return join ',', scalar(caller), (caller(0))[2], @_ }
sub jumper { push @_, 'added'; goto &target }
my ($p, $q) = ('a', 'b');
is(jumper($p, $q), 'main,' . __LINE__ . ',a,b,added', 'goto &sub passes @_ and the caller');
sub modifies { $_[0] = 'changed'; goto &target }
modifies($p);
is($p, 'changed', '@_ still aliases the arguments');
sub replaces { @_ = (7, 8); goto &target }
is(replaces(1), 'main,' . __LINE__ . ',7,8', 'a replaced @_ is passed on');
is(replaces(2), 'main,' . __LINE__ . ',7,8', '... every time');
sub context { return wantarray ? 'list' : 'scalar' }
sub to_context { goto &context }
my @l = to_context();
my $s = to_context();
is("$l[0] $s", 'list scalar', 'the target runs in the caller\'s context');
sub fact { my ($k, $acc) = @_; return $acc if $k <= 1; @_ = ($k - 1, $acc * $k); goto &fact }
is(fact(10, 1), 3628800, 'a sub can goto itself');
sub to_native { goto &UNIVERSAL::isa }
ok(to_native([], 'ARRAY'), 'goto a native sub passes @_');
is(join(',', 1, to_native({}, 'ARRAY') ? 'y' : 'n', 3), '1,n,3', '... and returns to the call');
package Auto;
sub AUTOLOAD {
    my $name = our $AUTOLOAD;
    *$name = sub { "made $name(@_)" };
    goto &$name;
}
package main;
is(Auto::made_later(1), 'made Auto::made_later(1)', 'goto &sub from AUTOLOAD');
is(Auto::made_later(2), 'made Auto::made_later(2)', '... to the sub it made');
sub to_undefined { goto &never_defined }
eval { to_undefined() };
is(index($@, 'Goto undefined subroutine &main::never_defined'), 0, 'goto an undefined sub');
sub to_die { die "from target\n" }
sub via { goto &to_die }
eval { via() };
is($@, "from target\n", 'a die in the target reaches the eval');
eval { goto &target };
is(index($@, "Can't goto subroutine from an eval-block"), 0, 'goto &sub inside eval BLOCK');
eval 'goto &target';
is(index($@, "Can't goto subroutine from an eval-string"), 0, 'goto &sub inside eval STRING');
done_testing();
