# The fused runs over package scalars and package aggregates give what the ops
# run one by one give, through every rare case that sends them back to the
# general functions.
use Check;

my $prog = 'fused-package.zv';
sub run_with {
    my ($env, $switch) = @_;
    my $out = `$env '$^X' $switch $prog 5 2>&1`;
    return ($out, $? >> 8);
}

my $expected = <<'END';
10 4 21 2.33333333333333 3.5 0.5 14 3 3.5
 1  1 1 1 1 24
18.5 8 1
5 10
 1 1 1 12 6 16  1
17.5
warned: Use of uninitialized value $u in addition (+) (line 72)
warned: Use of uninitialized value $u in multiplication (*) (line 74)
warned: Argument "abc" isn't numeric in addition (+) (line 76)
warned: Use of uninitialized value $u in numeric lt (<) (line 78)
warned: Use of uninitialized value $u in numeric le (<=) (line 80)
warned: none
1 0
1 0 8 1 1
warned: none
1
warned: Use of uninitialized value $Other::q in subtraction (-) (line 90)
-1
4 0
60 6
1 10
fresh
warned: Use of uninitialized value $fresh in addition (+) (line 104)
warned: Use of uninitialized value $never::seen in addition (+) (line 106)
1
101 101 101
2 2 3 3 51 51 5 5 51
5 8 1 3
8 5020  5028
9 50280
Num(6) less Num(13)
8
Modification of a read-only value attempted at fused-package.zv line 140.
Modification of a read-only value attempted at fused-package.zv line 142.
Modification of a read-only value attempted at fused-package.zv line 144.
7 Num(13) less
9223372036854775808 -9.22337203685478e+18 9223372036854775808
13 2.5
ref
warned: Lost precision when decrementing -9223372036854775808.000000 by 1 (line 150)
6 7 3 1 3
a=3 b=1 15 16 17
2 2
17
15 3 9 2 9 2
undef 0
4
21 3
fetch k
store k 1
fetch k
1
L
3 none none
destroyed 1
replaced
destroyed 2
cleared
one=1 three=1 two=2 4
warned: none
END

for my $switch ('', '-T') {
    my ($on, $on_status) = run_with('', $switch);
    my ($off, $off_status) = run_with('ZORV_SPECIALISE=0', $switch);
    is($on_status, 0, "the program runs with fused runs $switch");
    is($off_status, 0, "and without $switch");
    is($on, $off, "both give the same output $switch");
    my $want = $switch ? "${expected}taint 1 1 1 6 10\n" : $expected;
    is($on, $want, "which is the expected one $switch");
}

done_testing();
