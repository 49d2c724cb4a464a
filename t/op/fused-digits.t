# `+`, `-` and the numeric comparisons whose operands are strings of digits
# give what the ops run one by one give, and leave the strings with the
# numbers the general functions give them.
use Check;

my $prog = 'fused-digits.zv';
sub run_with {
    my ($env, $switch) = @_;
    my $out = `$env '$^X' $switch $prog 2>&1`;
    return ($out, $? >> 8);
}

my $expected = <<'END';
133 313232
-35 3138343436373434303733373039353531353730
17 36
10 31
10 31
1000000000000000009 393939393939393939393939393939393938
10000000000000000009 39393939393939393939393939393939393938
22 3133 Argument "12abc" isn't numeric in addition (+) (line 18)
22 3133
1010 31303031
11.5 30
10 31 Argument "" isn't numeric in addition (+) (line 18)
10 31 Argument "-" isn't numeric in addition (+) (line 18)
15 34
22 3133
10 31 Argument "\x{663}" isn't numeric in addition (+) (line 18)
42 38 3431 33
4.5 32
9223372036854775900 313031
-9.22337203685478e+18 313031
30 FETCH
15 39 FETCH STORE 15
9 38 Use of uninitialized value $u in addition (+) (line 66)
12 3130 30
8925 333531
120 3231
le 1 0 -1 1 353933 393031 0 353933 393031 0 353933
gt 0 0 1 1 31303031 393031 1 31303031 393031 0 31303031
le 1 0 0 0 31 31 1 31 31 1 31
le 1 0 0 0 36 36 1 36 36 1 36
gt 1 0 1 1 3133 34 1 3133 34 0 3133 Argument "12abc" isn't numeric in numeric gt (>) (line 107) Argument "12abc" isn't numeric in numeric lt (<) (line 108) Argument "12abc" isn't numeric in numeric eq (==) (line 109) Argument "12abc" isn't numeric in numeric comparison (<=>) (line 110) Argument "12abc" isn't numeric in numeric ne (!=) (line 111) Argument "12abc" isn't numeric in numeric ge (>=) (line 113) Argument "12abc" isn't numeric in numeric le (<=) (line 115)
le 1 0 0 0 31 31 1 31 31 1 31 Argument "" isn't numeric in numeric gt (>) (line 107) Argument "" isn't numeric in numeric lt (<) (line 108) Argument "" isn't numeric in numeric eq (==) (line 109) Argument "" isn't numeric in numeric comparison (<=>) (line 110) Argument "" isn't numeric in numeric ne (!=) (line 111) Argument "" isn't numeric in numeric ge (>=) (line 113) Argument "" isn't numeric in numeric le (<=) (line 115)
gt 1 0 1 1 32 33 1 32 33 1 32
gt 0 0 1 1 39393939393939393939393939393939393938 30 1 39393939393939393939393939393939393938 30 0 39393939393939393939393939393939393938
gt 1 0 1 1 3431 34 1 3431 34 0 3431
le 1 0 0 0 3133 3133 1 3133 3133 0 3133
le 1 0 0 0 3133 3133 1 3133 3133 0 3133
gt 1 0 1 1 3138343436373434303733373039353531353730 3138343436373434303733373039353531353731 1 3138343436373434303733373039353531353730 3138343436373434303733373039353531353731 1 3138343436373434303733373039353531353730
le 1 0 0 0 34 34 1 34 34 1 34
le 1 0 0 0 31 31 1 31 31 1 31 Argument "x" isn't numeric in numeric gt (>) (line 107) Argument "x" isn't numeric in numeric comparison (<=>) (line 110) Argument "x" isn't numeric in numeric ne (!=) (line 111) Argument "x" isn't numeric in numeric ge (>=) (line 113)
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
