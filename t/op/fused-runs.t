# The fused run functions of numeric runs give what the ops run one by one give,
# through every rare case that sends them back to the general functions.
use Check;

my $prog = 'fused-runs.zv';
sub run_with {
    my ($env, $switch) = @_;
    my $out = `$env '$^X' $switch $prog 5 2>&1`;
    return ($out, $? >> 8);
}

my $expected = <<'END';
10 4 21 2.33333333333333 3 1.25 -4.5 5
8 -3 5 0.625 8 7.5 1.5 2
25 2 0.5 5.25
 1 1  1   1
1 -1 0 1 -1
20
4
6 5 1 1.5
9007199254740992 9007199254740993 9007199254740993 18014398509481986
not above
9223372036854775808 18446744073709551614 -9.22337203685478e+18 9223372036854775808 9223372036854775808
9223372036854775808
-9.22337203685478e+18
warned: Lost precision when decrementing -9223372036854775808.000000 by 1 (line 81)
18446744073709551615 18446744073709551614 1 1
   1 undef
1 inf 1
4.5 20  1 -1 9.5
warned: none
1
warned: Argument "abc" isn't numeric in addition (+) (line 101)
0
warned: Argument "0x10" isn't numeric in addition (+) (line 104)
ab 10 2.5
warned: Use of uninitialized value $u in addition (+) (line 118)
warned: Use of uninitialized value $u in multiplication (*) (line 120)
warned: Use of uninitialized value $u in subtraction (-) (line 122)
warned: Use of uninitialized value $u in numeric lt (<) (line 124)
warned: none
warned: Use of uninitialized value $idx in array element (line 130)
5
warned: none
1
warned: none
5 8 6 1 16 6
30 8
60
12 121 1
22 441 
32 961 
21 21
7
43 1 84
12
Num(6) Num(3) Num(5) Num(10) div 1  1
Num(5)
Num(5) Num
5 4 1
Modification of a read-only value attempted at fused-runs.zv line 190.
Modification of a read-only value attempted at fused-runs.zv line 192.
Modification of a read-only value attempted at fused-runs.zv line 194.
2
6 8 1
Modification of a read-only value attempted at fused-runs.zv line 190.
Modification of a read-only value attempted at fused-runs.zv line 192.
Modification of a read-only value attempted at fused-runs.zv line 194.
3
20 30 undef 20 30
10 22 30
5 5
1.5 7 2.5
ARRAY
not an array
undef 1
warned: none
before
destroyed
after 5
GLOB
3 4
8
9 5 14 10 4 1 1 1
0 -9223372036854775808 9223372036854775807
-7 1 -14
3 1 2 0 3 9223372036854775809 -9223372036854775808
1
2
3
4
END

for my $switch ('', '-T') {
    my ($on, $on_status) = run_with('', $switch);
    my ($off, $off_status) = run_with('ZORV_SPECIALISE=0', $switch);
    is($on_status, 0, "the program runs with fused runs $switch");
    is($off_status, 0, "and without $switch");
    is($on, $off, "both give the same output $switch");
    my $want = $switch ? "${expected}taint 1 1 1  1 6 10\n" : $expected;
    is($on, $want, "which is the expected one $switch");
}

done_testing();
