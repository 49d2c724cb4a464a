# The constant layer: constant subs the compiler inlines, list and empty
# constants, the hash form and the names it refuses.
use strict;
use warnings;
use Check;

use constant PI => 3.14159;
use constant DEBUG => 0;
use constant SIZE => 4;
use constant KEY => 'k';
use constant WEEKDAYS => qw(Mon Tue Wed);
use constant { ONE => 1, TWO => 2, NOTHING => undef };
use constant 'NONE';
use constant EMPTY => ();
our $MENTIONED;
use constant MENTIONED => 'known name';    # the glob exists already

my $reached = 0;
sub debug_branch { if (DEBUG) { $reached = 1 } return $reached }
sub area { my $r = shift; return PI * $r * $r }
sub twice_pi { 2 * PI }
sub mentioned { MENTIONED }

is(PI, 3.14159, 'a scalar constant');
is(twice_pi(), 6.28318, '... in an expression');
my @zeros = (0) x SIZE;
is(scalar(@zeros), 4, '... as a repeat count');
my %h = (k => 'v');
is($h{+KEY} . $h{KEY()}, 'vv', '... as a hash key, with + and with ()');
is(ONE + TWO, 3, 'the hash form');
ok(!defined NOTHING, 'an undefined constant');
is(join(',', WEEKDAYS), 'Mon,Tue,Wed', 'a list constant in list context');
is(scalar(my @w = WEEKDAYS), 3, '... all its elements');
is((WEEKDAYS)[1], 'Tue', '... sliced');
is(scalar(my @n = NONE) . scalar(my @e = EMPTY), '00', 'a name alone and => () give the empty list');
is(mentioned(), 'known name', 'a constant over a name already seen');
is(prototype('PI') . prototype('WEEKDAYS') . prototype('MENTIONED'), '', 'every constant has the empty prototype');
my $can = __PACKAGE__->can('PI');
ok($can && $can->() == 3.14159, 'can finds the constant as a method');
is(main->PI, 3.14159, '... and calls it');

eval { for my $x (PI) { $x = 1 } };
ok($@ =~ /^Modification of a read-only value attempted/, 'the value is read-only');
eval { for my $x (MENTIONED) { $x = 1 } };
ok($@ =~ /^Modification of a read-only value attempted/, '... also over a known name');

# The calls were compiled to their values: replacing the subs now changes
# what a fresh call finds, not what was inlined.
{
    my @warned;
    local $SIG{__WARN__} = sub { push @warned, @_ };
    no warnings 'redefine';
    no strict 'refs';
    *{"main::$_"} = sub () { 99 } foreach qw(PI DEBUG MENTIONED);
}
is(debug_branch(), 0, 'a false constant folds its branch away');
is(area(1) . ' ' . twice_pi(), '3.14159 6.28318', 'the inlined value stays');
is(mentioned(), 'known name', '... also over a known name');
is(&PI(), 99, 'while a call through & finds the new sub');

package Other;
use constant LOCAL => 'other';
main::is(LOCAL, 'other', 'a constant of another package');
main::ok(!defined &main::LOCAL, '... lives in that package');
package main;

my @errors = (
    [q{use constant '__X' => 1},       q{Constant name '__X' begins with '__'}],
    [q{use constant 'BEGIN' => 1},     q{Constant name 'BEGIN' is reserved}],
    [q{use constant 'AUTOLOAD' => 1},  q{Constant name 'AUTOLOAD' is reserved}],
    [q{package P; use constant 'STDIN' => 1}, q{Constant name 'STDIN' is forced into main::}],
    [q{package P; use constant { ENV => 1 }}, q{Constant name 'ENV' is forced into main::}],
    [q{use constant '1a' => 1},        q{Constant name '1a' is invalid}],
    [q{use constant 'a-b' => 1},       q{Constant name 'a-b' is invalid}],
    [q{use constant { 'x y' => 1 }},   q{Constant name 'x y' is invalid}],
    [q{use constant undef, 1},         q{Can't use undef as constant name}],
    [q{use constant [1]},              q{Invalid reference type 'ARRAY' not 'HASH'}],
);
foreach my $case (@errors) {
    my ($code, $msg) = @$case;
    eval "$code;\n1";
    is(index($@, "$msg at (eval "), 0, "refused: $code") or diag($@);
    ok($@ =~ /^\Q$msg\E at \(eval \d+\) line 1\.\n/, '... naming the use line') if $code =~ /BEGIN/;
}
ok(eval q{use constant STDERR => 2; 1}, 'STDERR is allowed in main') or diag($@);
ok($constant::VERSION =~ /^\d+\.\d+$/, '$constant::VERSION');
done_testing();
