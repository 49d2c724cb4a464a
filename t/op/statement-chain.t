# A statement op that runs the op after it itself gives what the ops run one
# by one give: lines of warnings, dies and caller, temporaries freed at each
# statement, goto into constructs, local and tied values.
use Check;

my $prog = 'statement-chain.zv';
sub run_with {
    my ($env) = @_;
    my $out = `$env '$^X' $prog 2>&1`;
    return ($out, $? >> 8);
}

my $expected = <<'END';
2 24 25
28 28 30
died
36
destroyed 1
after 1
destroyed 2
in block
after 2
destroyed 3
step 3
destroyed 4
step 4
after loop
1 in block after block
at 0 top 1 at 1
in if still in if
inner
outer
x1
x2
FETCH
STORE 6
5
8 10
3
6
5
END

my ($on, $on_status) = run_with('');
my ($off, $off_status) = run_with('ZORV_SPECIALISE=0');
is($on_status, 0, 'the program runs with the statements chained');
is($off_status, 0, 'and without');
is($on, $off, 'both give the same output');
is($on, $expected, 'which is the expected one');

done_testing();
