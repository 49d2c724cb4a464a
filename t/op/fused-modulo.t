# The fused modulus of lexicals and constants gives what the general function
# gives, through every case that sends it back there.
use Check;

my $prog = 'fused-modulo.zv';
sub run_with { my $env = shift; my $out = `$env '$^X' $prog 2>&1`; return ($out, $? >> 8) }
my ($on, $on_status) = run_with('');
my ($off, $off_status) = run_with('ZORV_SPECIALISE=0');
is($on_status, 0, 'the program runs with fused runs');
is($off_status, 0, 'and without');
is($on, $off, 'both give the same output');
is($on, <<'END', 'which is the expected one');
1 0 0 0 1 1
2 0 0 3 -3 -2 2 5 5
1 1 1 7
died: Illegal modulus zero at fused-modulo.zv line 13.

3
warned: Use of uninitialized value $u in modulus (%) (line 16)
0
15
mod(3,plain) mod(3,swapped) mod(3,plain)
3 4 5
2
died: Modification of a read-only value attempted at fused-modulo.zv line 35.

1 3 1 3
END

done_testing();
