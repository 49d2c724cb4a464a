# A sub's result read at once by an operator as its right operand, taken
# without a copy when nothing can change it first, gives what the general
# paths give.
use Check;

my $prog = 'operand-results.zv';
sub run_with { my $env = shift; my $out = `$env '$^X' $prog 2>&1`; return ($out, $? >> 8) }
my ($on, $on_status) = run_with('');
my ($off, $off_status) = run_with('ZORV_SPECIALISE=0');
is($on_status, 0, 'the program runs with specialisation');
is($off_status, 0, 'and without');
is($on, $off, 'both give the same output');
is($on, <<'END', 'which is the expected one');
4 -2 9 7 13 7 39 7 6
10 3 70
self 6 0
tied 4 8 4 101 101 101 101
overload ov(3,201) ov(9,201)
warned 8 3 10
undef 1
Argument "5z" isn't numeric in addition (+)
Use of uninitialized value $u in addition (+)
Use of uninitialized value $u in addition (+)
Use of uninitialized value in addition (+)
guarded 4 80
local 6 3
dropped 4 1
owner 4 90
twice 4 95
kept 11 32 23 7
rec 3628800 5050 102334155
kept 8 9 10
END

done_testing();
