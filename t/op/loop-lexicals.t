# The lexicals of a loop body at the end of each pass: cleared in place or
# replaced, their references and ties let go of, as when the ops run one by one.
use Check;

my $prog = 'loop-lexicals.zv';
sub run_with {
    my ($env) = @_;
    my $out = `$env '$^X' $prog 2>&1`;
    return ($out, $? >> 8);
}

my $expected = <<'END';
fresh fresh
fresh fresh
fresh fresh
0 10 20
w0 w1 w2
pass 0
destroyed 0
pass 1
destroyed 1
after objects
1 1
inner 0 0 0 0 0 0
untied
inner 1 1 1 1 1 1
untied
outer
weak 0
destroyed w0
weak 1
destroyed w1
(3 (2 (1) 1) 2 (1) 1)
1 2
2 3
END

my ($on, $on_status) = run_with('');
my ($off, $off_status) = run_with('ZORV_SPECIALISE=0');
is($on_status, 0, 'the program runs with the specialised run functions');
is($off_status, 0, 'and without');
is($on, $off, 'both give the same output');
is($on, $expected, 'which is the expected one');

done_testing();
