# A match of one literal gives, through the specialised run, what the general
# match gives: the offsets, the groups it forgets, and every case it leaves alone.
use Check;

my $prog = 'literal-match.zv';
sub run_with {
    my ($env, $switch, $file) = @_;
    my $out = `$env '$^X' $switch $file 2>&1`;
    return ($out, $? >> 8);
}

my $expected = <<'END';
[1] 0-2
[1] 1-3
[1] 3-5
[1] 0-2
[] 0-2
[] 0-2
[] 0-2
[1] 1-3
[1] 2-4
[] 2-4
kept 2-4
1 1-3
x y 0-2
undef undef undef 1-3
yes no no
label 1 1-3
gamma 0 1-3
1 1-3
crab
1 1-3 1
1 0-3
1 1-3 1 1-3
1 1-3
0
warned: Use of uninitialized value $u in pattern match (m//) (line 60)
1 1-3 1 1-3
1 2-4
1 0-2 0 1 1-3
1 1-3 1 0-3
2 5
1 1
1 0
1 2-4
ab 1 3-5
a. 1 1-3
ab 1 3-5
 1 0-0
3 []
xaaa 1-4
warned: none
1 2-4 1 2-4 0 2-4
0 1 0-2 1 1-3
END

for my $switch ('', '-T') {
    my ($on, $on_status) = run_with('', $switch, $prog);
    my ($off, $off_status) = run_with('ZORV_SPECIALISE=0', $switch, $prog);
    is($on_status, 0, "the program runs with specialised runs $switch");
    is($off_status, 0, "and without $switch");
    is($on, $off, "both give the same output $switch");
    my $want = $switch ? "${expected}taint 1 [] 1-3 0 1\n" : $expected;
    is($on, $want, "which is the expected one $switch");
}

done_testing();
