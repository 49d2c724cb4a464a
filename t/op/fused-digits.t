# `+` and `-` whose operands are strings of digits give what the ops run one by
# one give, and leave the strings with the numbers the general functions give them.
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
