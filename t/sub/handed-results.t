# A sub's result handed back without a temporary, and a body whose first
# statement the call sets itself, give what the general paths give.
use Check;

my $prog = 'handed-results.zv';
sub run_with { my $env = shift; my $out = `$env '$^X' $prog 2>&1`; return ($out, $? >> 8) }
my ($on, $on_status) = run_with('');
my ($off, $off_status) = run_with('ZORV_SPECIALISE=0');
is($on_status, 0, 'the program runs with specialisation');
is($off_status, 0, 'and without');
is($on, $off, 'both give the same output');
is($on, <<'END', 'which is the expected one');
4 11 21 2.5 -4 7x
2 3 5 3 2 3 5 6
dropped 15 0
guarded 101 -1
reenter 2 10
owner 42 -2
local 4 S3:-99
tied 8 S7:-99 S8:-99
rec 610 51
where 71 70
warned 3 first
|at line 77
ctx scalar list
die out 5
undef 1 Use of uninitialized value $_[0] in addition (+) line 89
destroyed assigned 2
goto 40 lv 3 9 closure 6
deep 121 Deep recursion on subroutine "main::deep" line 117
let go destroyed r 2 h 7 8 destroyed o 6 5 5
END

done_testing();
