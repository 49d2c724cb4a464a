# The leaving of a sub gives what the general paths give, with and without the
# specialised run functions.
use Check;

my $prog = 'leave-results.zv';
sub run_with { my $env = shift; my $out = `$env '$^X' $prog 2>&1`; return ($out, $? >> 8) }
my ($on, $on_status) = run_with('');
my ($off, $off_status) = run_with('ZORV_SPECIALISE=0');
is($on_status, 0, 'the program runs with specialisation');
is($off_status, 0, 'and without');
is($on, $off, 'both give the same output');
is($on, <<'END', 'which is the expected one');
marks 1 10 20 3 20 20 10 20 20 10,20,1,10,20,2
none undef 0 undef 3
copied 1 1 2 3 2 3 5 7 7
args 1:3,4:,5:7 8 9,:,3 2 1,2 3,5,
match y a z a a
destroy 4 5 4 5 6 7 dddddd
inner 20 7 8 4 8
unwind b:(eval):blk i:(eval):in r0:(eval):top r1:(eval):top b:(eval) main::unw_in main::unw_rec:blk i:(eval) main::unw_in main::unw_rec:in r-1:(eval) main::unw_rec:top top 0 x
moved abab! ab  7 10 1 2 y yy out 1 3 3 out 1 2 abc nopos kept lx:(eval) main::lobj:top
END

done_testing();
