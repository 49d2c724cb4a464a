# Numeric ops with a computed right operand, and sums of whole doubles, give
# what the ops run one by one give, and leave their operands and targets with
# the types and flags the general functions leave.
use Check;

my $prog = 'fused-computed.zv';
sub run_with {
    my ($env, $switch) = @_;
    my $out = `$env '$^X' $switch $prog 2>&1`;
    return ($out, $? >> 8);
}

my $expected = <<'END';
7 -5 2.5 1 1  0.25 -5 
1.20892581961463e+24 1.32922799578492e+36 -1.01412060107517e+31
4 0.625 0.666666666666667 9
1.5 2 2.5 3
warned: none
5 0 1 8 0 IV:41102
warned: Use of uninitialized value $u in multiplication (*) (line 50)
42 37 1 5 PVIV:5505 PVIV:5505
12
0
3 0 0.285714285714286 
warned: Argument "abc" isn't numeric in addition (+) (line 63) Argument "" isn't numeric in multiplication (*) (line 64) Use of uninitialized value in addition (+) (line 66) Use of uninitialized value $u in multiplication (*) (line 66) Use of uninitialized value $u in numeric lt (<) (line 66)
fetch 5
20
fetch 5
store 6
fetch 6
24
Num(6) Num(8) Num(6) 1
Modification of a read-only value attempted at fused-computed.zv line 79.
Illegal division by zero at fused-computed.zv line 82.
Illegal division by zero at fused-computed.zv line 84.
warned: none
7 PVNV:43306 IV:41102
5.5 PVNV:42206 NV:42203
0 0 PVNV:43306
9223372036854775810 -9.22337203685478e+18 PVNV:43306
7 IV:41102
2 PVNV:43306 PVNV:43306
1.15292150460685e+18 PVNV:42206
4.5 6 7.5 9 NV:2203 IV:1102 NV:2203 IV:1102
warned: none
0.5 1 1.5 3 NV:2203
9.75 PVNV:42206
2.1875 6.1875
warned: none
END

for my $switch ('', '-T') {
    my ($on, $on_status) = run_with('', $switch);
    my ($off, $off_status) = run_with('ZORV_SPECIALISE=0', $switch);
    is($on_status, 0, "the program runs with fused runs $switch");
    is($off_status, 0, "and without $switch");
    is($on, $off, "both give the same output $switch");
    is($on, $expected, "which is the expected one $switch");
}

my $pad = `'$^X' fused-computed-pad.zv 2>&1`;
is($pad, <<'END', 'the pad targets a result left behind hold what the general upgrade gives');
NV:22203
IV:20002
PVNV:22206 iv=0 nv=1.5 pv=null cur=0 len=0
PVNV:22206 iv=0 nv=1.5 pv=null cur=0 len=0
IV:20002
2.5 1.5 PVNV:22206 iv=0 nv=2.5 pv=null cur=0 len=0
NV:22203
IV:20002
PVNV:22206 iv=0 nv=2.5 pv=null cur=0 len=0
PVNV:22206 iv=0 nv=2.5 pv=null cur=0 len=0
IV:20002
4.5 1.5 PVNV:22206 iv=0 nv=4.5 pv=null cur=0 len=0
END

done_testing();
