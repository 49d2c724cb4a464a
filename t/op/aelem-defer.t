# Array elements handed to subs give with the specialised run function what the
# general one gives, through every case it hands back.
use Check;

my $prog = 'aelem-defer.zv';
sub run_with { my $env = shift; my $out = `$env '$^X' $prog 2>&1`; return ($out, $? >> 8) }
my ($on, $on_status) = run_with('');
my ($off, $off_status) = run_with('ZORV_SPECIALISE=0');
is($on_status, 0, 'the program runs with specialisation');
is($off_status, 0, 'and without');
is($on, $off, 'both give the same output');
is($on, <<'END', 'which is the expected one');
10 30 20 30 20
x 21 30 alias
x 21 31
u u
5 exists
1 u hole u 5 u end
1
warned: Use of uninitialized value $u in array element (line 61)
2
F1 F1 S0
v
2
1 set
1
destroyed 2
in Gone
destroyed 1
after
63
8
1
5 4
6
u
ARRAY 0
p1
Not an ARRAY reference
2 3
1 2 last
END

done_testing();
