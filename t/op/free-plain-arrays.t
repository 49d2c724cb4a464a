# Arrays are freed element by element, last to first, whatever they hold and
# however they were made; small ones hand their slots to the next ones made.
use Check;

my $prog = 'free-plain-arrays.zv';
sub run_with { my $env = shift; my $out = `$env '$^X' $prog 2>&1`; return ($out, $? >> 8) }
my ($on, $on_status) = run_with('');
my ($off, $off_status) = run_with('ZORV_SPECIALISE=0');
is($on_status, 0, 'the program runs with specialisation');
is($off_status, 0, 'and without');
is($off, $on, 'both give the same output');
is($on, <<'END', 'which is the expected one');
nested: o5 o4 o3 o2 o1
temporaries: p3 p2 p1
shared: [] kept
held last: h2 h1 held held too
alias let go: held too
all held: [] all1,all2
all let go: all2 all1
kinds: 1,2.5,xxx,undef,SCALAR,REF,CODE,GLOB,Regexp,HASH,ARRAY,Token
kinds gone: last in hash
blessed: outer(e1,e2) e2 e1
tied: tie object t2 t1
weak: emptied, array gone
weak element: [] weak target
dying: after before
local: local
after local: l1 l0
revived: 1 Phoenix plain
reuse: |1 2|2 3 r1|u 1 2 3 4|2 3 4 5|1 2 3 4 5 6 r1
reuse: 1 p|1 1 p|1 2 1 p|1 2 3 1 p
reuse: |1 2|2 3 r2|u 1 2 3 4|2 3 4 5|1 2 3 4 5 6 r2
reuse: 2 p|1 2 p|1 2 2 p|1 2 3 2 p
reuse: |1 2|2 3 r3|u 1 2 3 4|2 3 4 5|1 2 3 4 5 6 r3
reuse: 3 p|1 3 p|1 2 3 p|1 2 3 3 p
cleared: 0 1 undef weak emptied c1
undefined: 9
loop rows: 1,4,9
deep: top bottom
done
END

done_testing();
