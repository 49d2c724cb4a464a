# Element and list assignment, and the new lexicals of loop bodies, give with
# their specialised run functions what the general ones give, through every
# rare case that sends them back to the general functions.
use Check;

my $prog = 'assign-runs.zv';
sub run_with {
    my ($env, $switch) = @_;
    my $out = `$env '$^X' $switch $prog 5 2>&1`;
    return ($out, $? >> 8);
}

my $expected = <<'END';
undef 2.5 14 str
18446744073709551615 -5 18446744073709551614
8 far
undef before last
42 8
4 new u u gap
before
destroyed 1
after 5
destroyed 2
then 4 SCALAR
Num(4) Num(3)
astore 1 5
astore 2 6
10 5 6
store x
store y
y
9 8 3
Modification of a read-only value attempted at assign-runs.zv line 122.
Modification of a read-only value attempted at assign-runs.zv line 124.
Modification of a read-only value attempted at assign-runs.zv line 127.
Modification of a read-only value attempted at assign-runs.zv line 127.
1 2
2 1
0 1 2 3
5 6 7
2 6 7 2
a=4 b=2 c=3
1 undef undef
1
3 4 undef 2 4 u
2 l
1 2
2
1 3 18446744073709551615 -3 2.5 1 2
store 3
v v 2
aclear
astore 0 1
astore 1 2
1 2
5 5 2
f g
in old
1-2 1v 2-4 2v 3-6 3v v 1 v 2 v 3 1 1 3 3 1 1|b 1 2 2|b 2 3 3|b 3
body 1
destroyed w1
body 2
destroyed w2
weak gone gone
iteration 1
destroyed l1
destroyed d1
iteration 2
destroyed l2
destroyed d2
done
1
1 2 3
1
m
warned: Use of uninitialized value $u in array element (line 262)
END

for my $switch ('', '-T') {
    my ($on, $on_status) = run_with('', $switch);
    my ($off, $off_status) = run_with('ZORV_SPECIALISE=0', $switch);
    is($on_status, 0, "the program runs specialised $switch");
    is($off_status, 0, "and without $switch");
    is($on, $off, "both give the same output $switch");
    my $want = $switch ? "${expected}taint 1 1  1 \n" : $expected;
    is($on, $want, "which is the expected one $switch");
}

done_testing();
