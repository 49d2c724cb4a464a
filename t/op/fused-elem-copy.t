# Element copies between lexical arrays and the comparisons a condition's
# `and` tests give, with their fused run functions, what the ops run one by
# one give, through every rare case that sends them back to the general ones.
use Check;

my $prog = 'fused-elem-copy.zv';
sub run_with {
    my ($env, $switch) = @_;
    my $out = `$env '$^X' $switch $prog 2>&1`;
    return ($out, $? >> 8);
}

my $expected = <<'END';
2 4 1 3 0 / 2 4 0 0 0
3.75 0.25 1.5 / 3.75 0 0
d c a b / d c 0 0
5 undef 7
warned: none
6 2
warned: Use of uninitialized value $u in array element (line 64)
2 2
warned: Use of uninitialized value $u in array element (line 70)
9 2
FETCH 2
STORE 0 3
FETCH 0
30 2 3 3
FETCH
30 2 42
STORE 30
FETCH
FETCH
FETCH
100
FETCH 1
5 undef 20
5 6
FETCH
FETCH
FETCH
STORE 0
STORE 3
7 7 7 0
before
destroyed 1
after 8
stored Gone
destroyed 3
replaced 8
Gone
destroyed 2
Modification of a read-only value attempted at fused-elem-copy.zv line 146.
Modification of a read-only value attempted at fused-elem-copy.zv line 147.
1 2 3
2 3
1 2 3
10 5 30 1 2 3
30 30 30
undefundefundef
lt le eq str
[small] [small] [] []
1  1
 pos 
 big big
warned: Use of uninitialized value $u in numeric lt (<) (line 209) Use of uninitialized value $u in numeric lt (<) (line 209) Use of uninitialized value $u in numeric lt (<) (line 209) Use of uninitialized value $u in numeric lt (<) (line 209)
3
nan not lt 
4
6 less
destroyed 4
done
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
