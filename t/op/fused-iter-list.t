# The loop steps over lists and arrays give what the iter and and ops run one
# by one give, through every rare case that sends them back to the general
# step.
use Check;

my $prog = 'fused-iter-list.zv';
sub run_with {
    my ($env, $switch) = @_;
    my $out = `$env '$^X' $switch $prog 2>&1`;
    return ($out, $? >> 8);
}

my $expected = <<'END';
2! 4! 6!
<p> <q> <2!> <4!> <6!>
hole
5
hole
hole
0 1 0 0
set 5 set set 1 1 1 1
1 2 3 4
at 1
at 4
at 5
at 6
freed: Use of freed value in iteration
fetch 0
fetch 0
got 10
fetch 1
fetch 1
got 20
fetch 2
fetch 2
got 30
untied 1
fetch 1
fetch 1
untied 20
fetch 1
fetch 2
fetch 2
untied 30
fetch 2
ro: Modification of a read-only value attempted
a redo c d
g x
g y
g outer
topic m
topic n
topic topic
body 1
body 2
destroy 2
destroy 1
after temps
visit 3
destroy 5
destroy 4
destroy 3
after array
destroy 6
after replace replaced
12z12z12z12z12z12z12z12z12z
120
30
1
END

for my $switch ('', '-T') {
    my ($on, $on_status) = run_with('', $switch);
    my ($off, $off_status) = run_with('ZORV_SPECIALISE=0', $switch);
    is($on_status, 0, "the program runs with the fused steps $switch");
    is($off_status, 0, "and without $switch");
    is($on, $off, "both give the same output $switch");
    is($on, $expected, "which is the expected one $switch");
}

done_testing();
