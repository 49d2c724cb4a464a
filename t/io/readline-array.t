# `@a = <FH>` reads the lines straight into the array; this runs
# readline-array.zv with and without the specialised run functions, with and
# without taint mode, and compares against the lines it must print.
use Check;

my $prog = 'readline-array.zv';
sub run_with {
    my ($env, $switch) = @_;
    my $out = `$env '$^X' $switch $prog 2>&1`;
    return ($out, $? >> 8);
}

my $expected = <<'END';
a|,bb|,ccc| 3 3 eof
d|,e 2 2
d|,e 2 1
first,d|,e,more
empty 0
3 a|,bb|,ccc|
changed,bb|,ccc| a|,bb|,ccc|
7 7 7
true 2
undef 1 p1|p1b|||p2|rest|of it| 1
'' 2 p1|p1b||,p2|rest|of it| 2
\3 8 p1|,p1b,|||,p2|,res,t|o,f i,t| 8
'p' 4 p,1|p,1b|||p,2|rest|of it| 4
'||' 2 p1|p1b||,|p2|rest|of it| 2
2 5 2
u u
3 3 0 4
warned: utf8 "\xFF" does not map to Unicode (line 117, <$fh> line 4) Malformed UTF-8 character (unexpected end of string) in length (line 118, <$fh> line 5)
x|,y|
4 5001 6 1501 3000
5005 x
tail
READLINE list
t1|,t2|
CLEAR
EXTEND 2
STORE 0 d|
STORE 1 e
d|,e
Modification of a read-only value attempted at readline-array.zv line 150, <$fh> line 5.
1,2 5
d|,e
outer
d|,e,old
a|,bb|,ccc|,d|,e 5 second file
closed 0
warned: readline() on closed filehandle $fh (line 175)
a|,bb|,ccc|
destroyed two line 10 size 2
destroyed one line 10 size 2
after 7
destroyed pusher line 13 size 2
a|,bb|,ccc|
died
kept,too
recursive 33333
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
