# A pass's `my @a = @b` copied at the statement's first op, `last` out of the
# innermost loop without the search for it, and plain while loops entered with
# no temporaries pending: the values, warnings, ties and DESTROY order the
# general ways give.
use Check;

my $prog = 'loop-array-copies.zv';
sub run_with {
    my ($env) = @_;
    my $out = `$env '$^X' $prog 2>&1`;
    return ($out, $? >> 8);
}

my $expected = <<'END';
src 3 -4 0 9223372036854775807 18446744073709551615 -9223372036854775808
kept 4 -1 0 9223372036854775807 18446744073709551615 -9223372036854775808 5 -2 0 9223372036854775807 18446744073709551615 -9223372036854775808 6 -3 0 9223372036854775807 18446744073709551615 -9223372036854775808
closures 6:4 6:5 6:6
distinct own own
plain copy 1 -4 0 9223372036854775807 18446744073709551615 -9223372036854775808
plain copy 2 -4 0 9223372036854775807 18446744073709551615 -9223372036854775808
plain copy 3 -4 0 9223372036854775807 18446744073709551615 -9223372036854775808
refs to elements 0 1 2
grow 1 1
grow 2 1 2
grow 3 1 2 3
grow 4 1 2 3 4
shrink 3 1 2 3
shrink 2 1 2
shrink 1 1
empty 0
empty 0
mixed 6 1 3.5 str undef ref8 4
mixed 6 1 3.5 str undef ref9 4
holes 4 1 1 1 1
holes 4 1 1 1 1
strings 11 20 10 20
strings 11 20 10 20
undef element 1 1
undef element 1 1
warned Use of uninitialized value $c[1] in addition (+) Use of uninitialized value $c[1] in addition (+)
FETCH 8
tied element 8 2
FETCH 8
tied element 8 2
AFETCH 0
AFETCH 1
tied array 5 6
AFETCH 0
AFETCH 1
tied array 5 6
objects 2
destroyed obj 1
objects 2
destroyed obj 2
after objects
read-only source 2 2
read-only source 2 2
same name 5 5
same name 5 5
outer 4 5
pass 1
destroyed last 0
destroyed last 1
after last 2
cond pass
destroyed cond 0
destroyed cond 1
after cond last
foreach last 1 2 3 a
labelled 1 2 3 a 1
last in a block 3
last in a sub 2
last in an eval 3 Exiting eval via last
inside map 1 2 3
recursion 4
pending temp 2
destroyed temp
after pending
pending last temp2 x
destroyed temp2
after pending last
loop pass 0
loop pass 1
destroyed temp4
after if
loop once
destroyed temp5
after if last
destroyed temp3
died yes
made body 0
destroyed body 0
made body 1
destroyed body 1
after body
FETCH 1
FETCH 0
took q1
destroyed q1
took q2
destroyed q2
after fifo
END

my ($on, $on_status) = run_with('');
my ($off, $off_status) = run_with('ZORV_SPECIALISE=0');
is($on_status, 0, 'the program runs with the specialised run functions');
is($off_status, 0, 'and without');
is($on, $expected, 'with them it gives the expected output');
is($off, $expected, 'and without them too');

done_testing();
