# The specialised run functions of the call path give what the general ones give.
use Check;

my $prog = 'specialised-calls.zv';
sub run_with { my $env = shift; my $out = `$env '$^X' $prog 2>&1`; return ($out, $? >> 8) }
my ($on, $on_status) = run_with('');
my ($off, $off_status) = run_with('ZORV_SPECIALISE=0');
is($on_status, 0, 'the program runs with specialisation');
is($off_status, 0, 'and without');
is($on, $off, 'both give the same output');
is($on, <<'END', 'which is the expected one');
1|undef
1|2
1|2
|undef
changedorig
uu0
1u0
121
01
b
781
const!
KA
GLOB
4321
j2
kept

L
a1b2
1 10 1 10
ux4
new:4 new:10
other
auto:Sub::missing
auto:Sub::other_missing
auto:Sub::missing
localised
other
new:10
gone
again
END

done_testing();
