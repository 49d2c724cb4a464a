# `$r->{KEY} += N` and `$r->{KEY}++` done in place by the reference's op give
# what the ops run one by one give, through every rare case that sends them
# back to the general functions.
use Check;

my $prog = 'fused-helem-update.zv';
sub run_with {
    my ($env, $switch) = @_;
    my $out = `$env '$^X' $switch $prog 2>&1`;
    return ($out, $? >> 8);
}

my $expected = <<'END';
4 4 5 3 7
4.5 -0.25 2.5 1e+300 9.5
9223372036854775810 -9223372036854775805 9223372036854775809 -1 9223372036854775809
-9223372036854775804 9223372036854775809 3.5 1 1
1.84467440737096e+19 3 5 3.5 11
warned: Argument "abc" isn't numeric in addition (+) (line 16)
warned: Argument "0x10" isn't numeric in subtraction (-) (line 17)
13 9 2 -1 ab
3 2 2 -1 2
m=-0.5 moves=1 n=1 x=1 y=-2
9223372036854775807
9223372036854775808
warned: Use of uninitialized value $u in addition (+) (line 51)
warned: Argument "5 apples" isn't numeric in subtraction (-) (line 52)
1 -3 address
12 12 12
2 -9223372036854775808
died: Modification of a read-only value attempted at fused-helem-update.zv line 75.

died: Modification of a read-only value attempted at fused-helem-update.zv line 75.

died: Modification of a read-only value attempted at fused-helem-update.zv line 75.

43
1 3
died: no storing 100

Fx Sx=3 Fx Sx=4 Fx Sx=3 Fx
fetch
store 15
fetch
fetch
store 16
16
add
sub
inc
Num(3) Num(4) Num(8)
Num(8)
before
destroyed
after number
HASH 2 1
3
died: Not a HASH reference at fused-helem-update.zv line 164.

died: Not a HASH reference at fused-helem-update.zv line 165.

died: Not a HASH reference at fused-helem-update.zv line 164.

died: Not a HASH reference at fused-helem-update.zv line 165.

died: Can't use string ("named") as a HASH ref while "strict refs" in use at fused-helem-update.zv line 164.

died: Can't use string ("named") as a HASH ref while "strict refs" in use at fused-helem-update.zv line 165.

20
END

for my $switch ('', '-T') {
    my ($on, $on_status) = run_with('', $switch);
    my ($off, $off_status) = run_with('ZORV_SPECIALISE=0', $switch);
    is($on_status, 0, "the program runs with fused runs $switch");
    is($off_status, 0, "and without $switch");
    is($on, $off, "both give the same output $switch");
    is($on, $expected, "which is the expected one $switch");
}

done_testing();
