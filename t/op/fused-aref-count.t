# An array's count through a lexical reference, tested by `or` or `and`, gives
# what the ops run one by one give, through every case that sends it back to
# the general ops.
use Check;

my $prog = 'fused-aref-count.zv';
sub run_with { my $env = shift; my $out = `$env '$^X' $prog 2>&1`; return ($out, $? >> 8) }
my ($on, $on_status) = run_with('');
my ($off, $off_status) = run_with('ZORV_SPECIALISE=0');
is($on_status, 0, 'the program runs with specialisation');
is($off_status, 0, 'and without');
is($off, $on, 'both give the same output');
is($on, <<'END', 'which is the expected one');
empty empty some some some some some some
none 0 2 has
leaves: 5
empty some some empty some some sizes=1
some some empty fetches=5
some empty empty
died: Can't use an undefined value as an ARRAY reference
died: Can't use string ("named") as an ARRAY ref while "strict refs" in use
died: Not an ARRAY reference
died: Not an ARRAY reference
died: Not an ARRAY reference
warned: Use of uninitialized value $r in array dereference
empty some
some empty some some
empty some 
0:n:0 1:y:1 2:y:2 3:y:3 2
2 died: empty
done
END

done_testing();
