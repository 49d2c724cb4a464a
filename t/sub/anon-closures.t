# The run function that makes a closure's reference at once gives what the
# general ops give.
use Check;

my $prog = 'anon-closures.zv';
sub run_with { my $env = shift; my $out = `$env '$^X' $prog 2>&1`; return ($out, $? >> 8) }
my ($on, $on_status) = run_with('');
my ($off, $off_status) = run_with('ZORV_SPECIALISE=0');
is($on_status, 0, 'the program runs with specialisation');
is($off_status, 0, 'and without');
is($on, $off, 'both give the same output');
is($on, <<'END', 'which is the expected one');
11,12,13
own
same
CODE CODE
1x2x3x
hx
held: 
freed: q p
2 in: 
after: s2 s1
weak: gone w
die: stop
gone: d
3,2,1,0
7
xaxb
IV:802 IV:802
end
END
done_testing();
