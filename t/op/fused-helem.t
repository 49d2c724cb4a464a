# The fused run functions of hash elements through a reference give what the
# ops run one by one give, through every rare case that sends them back to the
# general functions.
use Check;

my $prog = 'fused-helem.zv';
sub run_with { my $env = shift; my $out = `$env '$^X' $prog 2>&1`; return ($out, $? >> 8) }
my ($on, $on_status) = run_with('');
my ($off, $off_status) = run_with('ZORV_SPECIALISE=0');
is($on_status, 0, 'the program runs with fused runs');
is($off_status, 0, 'and without');
is($on, $off, 'both give the same output');
is($on, <<'END', 'which is the expected one');
-2 2 12 undef
warned: Use of uninitialized value in addition (+) (line 22)
1
count=1 k=v new=made
undef undef 0
HASH 2
read HASH
in caller
no error
died: Not a HASH reference at fused-helem.zv line 44.

died: Not a HASH reference at fused-helem.zv line 12.

died: Not a HASH reference at fused-helem.zv line 44.

died: Not a HASH reference at fused-helem.zv line 12.

died: Not a HASH reference at fused-helem.zv line 44.

died: Not a HASH reference at fused-helem.zv line 12.

died: Not a HASH reference at fused-helem.zv line 44.

died: Not a HASH reference at fused-helem.zv line 12.

died: Can't use string ("main") as a HASH ref while "strict refs" in use at fused-helem.zv line 12.

by name
warned: Argument "fetched z" isn't numeric in addition (+) (line 68)
fetched x fetched x Fx Sy=5 Fz Sz=1 Fx
fetched x
11 13 1
19
from overload from overload
Num(7) mul(2) 1
local temp
orig removed
undef
2 read
stored
died: Attempt to access disallowed key 'q' in a restricted hash at fused-helem.zv line 118.

died: Modification of a read-only value attempted at fused-helem.zv line 124.

died: Modification of a read-only value attempted at fused-helem.zv line 125.

1
11 20
13
13
localised localised
undef
undef
2 undef
pkg
undef
HASH
holding 1
DESTROY 1
replaced by 2
DESTROY 2
after the scope
died: no fields

49
END

done_testing();
