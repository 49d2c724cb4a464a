# Leaving foreach loops and passing round while loops give what the general
# ways give: the loop variable back in its slot, closures and references to
# it, the range's ends and their warnings, DESTROY order, ties and signals,
# the new lexicals a pass binds in one list assignment and the arrays it fills.
use Check;

my $prog = 'loop-exits.zv';
sub run_with {
    my ($env) = @_;
    my $out = `$env '$^X' $prog 2>&1`;
    return ($out, $? >> 8);
}

my $expected = <<'END';
borrowed outer
globals global topic
captured 6 1 2 3 1 2 3
body refs 2 3
aliases 2 4 6 12
pass range
pass list
destroyed list
destroyed range
after objects
destroyed body 1
destroyed body 2
after body
recursion 94
labels
read-only died 1
read-only died 2
range 0 undef undef
range 3 -3 -1
range 3 9223372036854775805 9223372036854775807
range 1 -5 -5
range 3 2 4
range 3 1 3
range 3 08 10
range 3 0 2
range 0 undef undef
warnings Use of uninitialized value $lo in foreach loop entry Use of uninitialized value $hi in foreach loop entry
far end 0 Range iterator outside integer range
far end 0 Range iterator outside integer range
far end 0 Range iterator outside integer range
FETCH 3
FETCH 3
tied end 3
end read once 2
FETCH 2
FETCH 2
FETCH 2
destroyed pass 2
FETCH 1
FETCH 1
FETCH 1
destroyed pass 1
FETCH 0
destroyed temp 0
destroyed temp 1
destroyed temp 2
temps 3
next 1
continue 1
continue 2
next 3
continue 3
redo 1
signal 1
empty body 5
pairs 1x 7 2x 7
FETCH tied
tied value 1 tied
undef value undef str
refs 2 s
copies 2.5 one
outer value 2 1
new array 1 2 3 1
new array 1 2 3 2
after shifts 20 1 20
refilled 5 6
CLEAR
EXTEND 2
tied array 2 1 2
END

my ($on, $on_status) = run_with('');
my ($off, $off_status) = run_with('ZORV_SPECIALISE=0');
is($on_status, 0, 'the program runs with the specialised run functions');
is($off_status, 0, 'and without');
is($on, $off, 'both give the same output');
is($on, $expected, 'which is the expected one');

done_testing();
