# Hash counting, concatenation and substr give what the ops run one by one
# give, through every rare case that sends their fast paths to the general ones.
use Check;

my $prog = 'hash-update.zv';
sub run_with {
    my ($env, $switch) = @_;
    my $out = `$env '$^X' $switch $prog 2>&1`;
    return ($out, $? >> 8);
}

my $expected = <<'END';
all=50 k0=9 k1=5 k2=6 k3=12 k4=6 k5=6 k6=6
g0=13 g1=13 g2=24
all=50 k0=9 k1=10 k2=3 k3=12 k4=6 k5=6 k6=6 new=2.5 new2=-5
113 52 51 52
warned: none
big=9223372036854775808 d=2.5 e=1 m=b0 s=6 u=1 z=AAa
big=9223372036854775808 d=3.5 n=-1 neg=-9.22337203685478e+18 s=6 u=1 w=1
warned: Argument "abc" isn't numeric in addition (+) (line 92)
destroyed ref
after number
destroyed sum
after number
fetch 7
store 8
fetch 8
store 18
18
died: Modification of a read-only value attempted (line 111)
died: Modification of a read-only value attempted (line 113)
6
died: no fetch

Fa Sa=1 Fa Sa=2 Fb Sb=4 Fc1 Sc1=1
a=2 b=4 c1=1
Fa Sa=1 Fb Sb=5
a=1 b=2
16
1
k=1
15 15
1
IGNORE
warned: Use of uninitialized value $t{"b"} in addition (+) (line 126) untie attempted while 1 inner references still exist (line 130) Use of uninitialized value $hidden{"b"} in addition (+) (line 134)
died: Attempt to access disallowed key 'c1' in a restricted hash (line 169)
died: Attempt to access disallowed key 'd' in a restricted hash (line 171)
a=2 b=1
died: Modification of a read-only value attempted (line 177)
died: Modification of a read-only value attempted (line 179)
a=2 b=1 c=1
warned: none
3 2 3 1
-0=1 1.5=1 1.50=1 10=2 20=1
3 100000
ARRAY 2
key-3=4
a=2 aa=1 b=2 bb=1 c=2 cc=1
6 0
warned: Use of uninitialized value $u1 in hash element (line 241)
warned: Use of uninitialized value $u2 in concatenation (.) or string (line 243)
13 13
2
d0=2 d1=4 d2=6 d3=4
5 1
fetch tied
k12:3:b k2.5:4:b k-7:3:b k18446744073709551615:21:b k0:2:b k-0:3:b kstr:4:b k:1:b k\x{263a}:2:u k\x{e9}:2:b kafter:6:b [k]<1>:6:b ktied:5:b k2:2:b k:1:b
12k:3:b 2.5k:4:b -7k:3:b 18446744073709551615k:21:b 0k:2:b -0k:3:b strk:4:b k:1:b \x{263a}k:2:u \x{e9}k:2:b afterk:6:b <1>[k]:6:b tiedk:5:b 2k:2:b k:1:b
\x{e9}12:3:b \x{e9}2.5:4:b \x{e9}-7:3:b \x{e9}18446744073709551615:21:b \x{e9}0:2:b \x{e9}-0:3:b \x{e9}str:4:b \x{e9}:1:b \x{e9}\x{263a}:2:u \x{e9}\x{e9}:2:b \x{e9}after:6:b [\x{e9}]<1>:6:b \x{e9}tied:5:b \x{e9}2:2:b \x{e9}:1:b
warned: Use of uninitialized value $v in concatenation (.) or string (line 289) Use of uninitialized value $v in concatenation (.) or string (line 290) Use of uninitialized value $v in concatenation (.) or string (line 291)
fetch tied
fetch tied
fetch tied
fetch tied
ktied tiedk ktied tiedk
ca1bca1b n5 k12 ca2bca2b n5 k12 ca3bca3b n5 k12
6 5
store k1
store k2
died: Modification of a read-only value attempted (line 322)
k1
fetch abcdef
GGT:3:b TT:2:b :0:b AT:2:b TATTTTA:7:b :0:b undef TAT:3:b GT:2:b b\x{e9}:2:u A:1:b bc:2:b :0:b 23:2:b undef
warned: substr outside of string (line 340) Use of uninitialized value $s in substr (line 340) substr outside of string (line 340)
fetch abcdef
fetch 1
fetch abcdef
fetch 1
ab vw bc vw
GGT GTA TAT ATT
zXQQef Yd zXQQef
AA=1 AT=2 GG=1 GT=1 TA=2 TT=4
A G
AGTATTTTAATT

END

for my $switch ('', '-T') {
    my ($on, $on_status) = run_with('', $switch);
    my ($off, $off_status) = run_with('ZORV_SPECIALISE=0', $switch);
    is($on_status, 0, "the program runs with specialised ops $switch");
    is($off_status, 0, "and without $switch");
    is($on, $off, "both give the same output $switch");
    my $want = $switch ? "${expected}taint 1 1 0 1 1\n" : $expected;
    is($on, $want, "which is the expected one $switch");
}

done_testing();
