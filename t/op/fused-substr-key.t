# Counting substr keys in a hash and stepping integer ranges give what the ops
# run one by one give, through every rare case that sends their fast paths to
# the general ones.
use Check;

my $prog = 'fused-substr-key.zv';
sub run_with {
    my ($env, $switch) = @_;
    my $out = `$env '$^X' $switch $prog 2>&1`;
    return ($out, $? >> 8);
}

my $expected = <<'END';
AA=1 AT=2 GG=1 GT=1 T=1 TA=2 TT=4
=2 ATT=1 GGT=1
warned: none
=1 G=1
warned: substr outside of string (line 37) Use of uninitialized value in hash element (line 37)
AT=1 GG=2 T=1
GGTATTTTAA=1 TTTAA=1
GG=1 GT=2
GG=1 GT=1
AG=1 Gé=1 é☺=1 ☺A=1
12=1 23=1 34=1
=1
warned: Use of uninitialized value $s in substr (line 37)
a=6! b=2.5 c=1 d=9223372036854775808
warned: none
died: Modification of a read-only value attempted (line 70)
a=2 b=2
Fa
Sa=1
Fb
Sb=1
Fa
Sa=2
Fd
Sd=1
Fa
Fa
Fb
Fb
Fd
Fd
a=2 b=1 d=1
Fdie
Sdie=1
died: no store

Fie
Sie=1
fetch xyx
fetch xyx
fetch xyx
fetch 1
fetch 1
q=2 x=2 y=1
died: Attempt to access disallowed key 'x' in a restricted hash (line 111)
a=2 b=2 c=1
b=1
4 299 299 299
1 2 3
1 x1 2 x2 3 x3 4 x4
died: Modification of a read-only value attempted (line 161)
1 2
fetch 10
10 2 3
1 3 4 4 5
9223372036854775805 9223372036854775806 9223372036854775807
9223372036854775805 9223372036854775806 9223372036854775807 -2 -1
aa ab ac ad 1 x y z 3 2 1 2 3 4
1 2 5 6 g
57
died: out

died: out

1.1 1.2 2.1 2.2
22:4
0
warned: Use of uninitialized value in foreach loop entry (line 249)
END

for my $switch ('', '-T') {
    my ($on, $on_status) = run_with('', $switch);
    my ($off, $off_status) = run_with('ZORV_SPECIALISE=0', $switch);
    is($on_status, 0, "the program runs with specialised ops $switch");
    is($off_status, 0, "and without $switch");
    is($on, $off, "both give the same output $switch");
    is($on, $expected, "which is the expected one $switch");
}

done_testing();
