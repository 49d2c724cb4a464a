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
1a2.5b12.5
second7N1 bound
s2N2 bound
4,2.5,str,ARRAY,U
0,0,,,U
1,0,h,,U
5,1,,,U
U,U,h,0
1.5,x,U,0
1,2,3,2
pqmore
xwx
12345
1,b,U
1,3,U
q,U,2.5
U,U,U
q 1 z
freed0
o1a
l1
7,8,U
55
f0:p|f1:q s:r
f0:p|f1:q s:r
40:40 2:2 41:x 1:3
list scalar scalar
15099120WWW
END

done_testing();
