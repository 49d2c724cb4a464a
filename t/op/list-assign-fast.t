# List assignments that fill lexicals and arrays in loops give what the
# general assignment gives, through every case their quick paths refuse.
use Check;

my $prog = 'list-assign-fast.zv';
sub run_with {
    my ($env, $switch) = @_;
    my $out = `$env '$^X' $switch $prog 2>&1`;
    return ($out, $? >> 8);
}

my $expected = <<'END';
my-list 0 7 18446744073709551615 unsigned
my-list 0 str 18446744073709551615 unsigned
my-list 0 2.5 18446744073709551615 unsigned
my-list 0 7 18446744073709551615 unsigned
kept s1
short 1 1 undef
short 1 2 undef
edge -1 3
edge 9223372036854775807 3
edge -9223372036854775808 3
tied value 105 1
tied value 105 1
undef value undef 2
undef value undef 2
copy 3 1 18446744073709551615 -3
copy 6 1 18446744073709551615 -3 x 2.5 undef
copy 8 4 1 18446744073709551615 -3 x 2.5 undef ref
source 8 4 1 18446744073709551615 -3 x 2.5 undef ref
held r1 3 r2 3 r3 3
destroy Db1 Da1 copied1 Db2 Da2 copied2
tied source 11 21 31
tied source 11 21 31
tied target 3 3.68934881474191e+19 -5
mortals 4 5 6 7 8 1
mortals 4 5 6 7 8 2
self 3 2 1
counts 4 4 0 1 2 3
apart 1 2 3 99 2 3
sparse undef undef 5
local 9 1
local 9 2
restored 5 6
readonly died 1 2
warned none
END

for my $switch ('', '-T') {
    my ($on, $on_status) = run_with('', $switch);
    my ($off, $off_status) = run_with('ZORV_SPECIALISE=0', $switch);
    is($on_status, 0, "the program runs with the quick paths $switch");
    is($off_status, 0, "and without $switch");
    is($on, $off, "both give the same output $switch");
    is($on, $expected, "which is the expected one $switch");
}

done_testing();
