# `while (<FH>)` loops (and `while (... || defined($_ = <>))`) read a line straight
# into their target; this runs
# readline-loop.zv with and without the specialised run functions, with and
# without taint mode, and compares against the lines it must print.
use Check;

my $prog = 'readline-loop.zv';
sub run_with {
    my ($env, $switch) = @_;
    my $out = `$env '$^X' $switch $prog 2>&1`;
    return ($out, $? >> 8);
}

my $expected = <<'END';
a|:1:2 bb|:2:5 ccc|:3:9 3 eof
d|:1 e:2 undef
d|:1 e:2 a bb ccc before
a@f1:1 bb@f1:2 ccc@f1:3 eof d@-:4 e@-:5 eof a@f1:1 bb@f1:2 ccc@f1:3 eof p1@f3:4 p1b@f3:5 @f3:6 @f3:7 p2@f3:8 rest@f3:9 of it@f3:10 eof
after 0 1
p1| p1b|| p2 |rest |of it| 5
200001:200001 6:200007 70001:270008
x|:1 y|:2 z:3
A| BB| CCC| SFFSFFSFFSF
Modification of a read-only value attempted at readline-loop.zv line 131.
a| bb| ccc|
a| loc bb| loc ccc| loc
a| bb| ccc| undef
t1| t2|
it0| it1| it2|
warned: Filehandle OUT opened only for output (line 176)
warned: Use of uninitialized value $_ in concatenation (.) or string (line 179)
a| bb|
warned: readline() on closed filehandle $fh (line 184)
4u 2u
p1 p1b again rest 6
destroyed 1
died at 7
destroyed a|
destroyed bb|
destroyed ccc|
done 3
recursive 7
a|@1:1 bb|@1:2 ccc|@1:3 d|@2:4 e@2:5 3 0
p1| p1b| p1b| | | p2|rest|of it| 5
A| BB| CCC| S F F S F F S F F S F
END

for my $switch ('', '-T') {
    my ($on, $on_status) = run_with('', $switch);
    my ($off, $off_status) = run_with('ZORV_SPECIALISE=0', $switch);
    is($on_status, 0, "the program runs with specialised reads $switch");
    is($off_status, 0, "and without $switch");
    is($on, $off, "both give the same output $switch");
    my $want = $switch ? "${expected}taint tainted tainted tainted\n" : $expected;
    is($on, $want, "which is the expected one $switch");
}

done_testing();
