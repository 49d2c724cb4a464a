# Running code in a compartment: under its op mask, with its package as the
# root namespace, its own %INC, and no END blocks; then the op mask that
# stays for the rest of the program.
use Check;
use Opcode qw(opset opset_to_ops opmask opmask_add empty_opset);

# Compiled here, outside any mask; the string is compiled inside.
package Jail;
sub make_code { my $src = shift; return sub { eval $src } }
package main;

Opcode::_safe_pkg_prep('Jail');
my $no_print = opset('print');
sub run_in { Opcode::_safe_call_sv('Jail', $_[1] // $no_print, Jail::make_code($_[0])) }

my @r = run_in('1 + 2');
is("@r", '3', 'unmasked code runs and its result comes back');
@r = run_in('(1, 2, 3)');
is("@r", '1 2 3', 'in the caller\'s list context');
my $n = run_in('my @x = (4, 5, 6); @x');
is($n, 3, 'and in scalar context');

$@ = '';
@r = run_in('print "leak\n"; 1');
is(scalar(@r), 0, 'code that uses a masked op does not compile');
is(substr($@, 0, index($@, ' at ')), "'print' trapped by operation mask", 'the mask names the op');
ok(eval 'print ""; 1', 'outside, the mask is gone again');
is(opmask(), empty_opset(), 'and opmask is empty');

@r = run_in('sleep 0; 1', opset('sleep', 'print'));
like_trap('sleep');
sub like_trap {
    my $op = shift;
    is(substr($@, 0, index($@, ' at ')), "'$op' trapped by operation mask", "a mask of two ops traps $op");
}

# The compartment's root.
our $outside = 'program';
run_in('$main::inside = 42; $main::outside = "compartment"; 1');
is($Jail::inside, 42, 'main:: inside is the compartment\'s package');
is($outside, 'program', 'the program\'s main:: is untouched');
@r = run_in('join ",", sort grep { !/::$/ && !/^_/ && /^[a-z]/ } keys %main::');
is("@r", 'inside,make_code,outside', 'the compartment sees only its own names');
$_ = 'topic';
@r = run_in('$_');
is("@r", 'topic', '$_ inside is the program\'s');

# %INC and END blocks.
# An END block that ran would print a line the plan does not expect.
run_in('$INC{"Fake.zm"} = "inside"; END { print "not ok - END ran\n" } 1', opset());
ok(!exists $INC{'Fake.zm'}, 'the program\'s %INC is unchanged');
is($Jail::INC{'Fake.zm'}, 'inside', 'the compartment kept its own');

# A die inside lands in $@ and leaves the mask restored.
$@ = '';
@r = Opcode::_safe_call_sv('Jail', $no_print, sub { die "boom\n" });
ok(index($@, "boom\n") >= 0, 'a die inside is caught into $@');
ok(eval 'print ""; 1', 'the mask is restored after a die');

# The global mask stays for the rest of the program.
opmask_add(opset('sleep', 'time'));
is_deeply([ opset_to_ops(opmask()) ], [ 'time', 'sleep' ], 'opmask_add sets the global mask');
ok(!eval 'time; 1', 'a masked op no longer compiles');
is(substr($@, 0, index($@, ' at ')), "'time' trapped by operation mask", 'with the op\'s description');
@r = run_in('1 + 1', empty_opset());
is("@r", '2', 'a compartment with an empty mask still runs');
@r = run_in('sleep 0', empty_opset());
like_trap('sleep');
opmask_add(empty_opset());
ok(!eval 'sleep 0; 1', 'adding an empty set unmasks nothing');

done_testing();
