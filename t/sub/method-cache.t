# The method cache of a call site that sees several classes gives what a
# lookup on every call gives, through every change that must invalidate it.
use Check;

my $prog = 'method-cache.zv';
sub run_with { my $env = shift; my $out = `$env '$^X' $prog 2>&1`; return ($out, $? >> 8) }
my ($on, $on_status) = run_with('');
my ($off, $off_status) = run_with('ZORV_SPECIALISE=0');
is($on_status, 0, 'the program runs with specialisation');
is($off_status, 0, 'and without');
is($on, $off, 'both give the same output');
is($on, <<'END', 'which is the expected one');
left,right,left,right,right,left,right
base:Left,base:Right,base:Far,base:Left
left,right,left,right
left,right2,left,right2,right2
renamed:Left,renamed:Right,renamed:Left,renamed:Far
own,renamed:Right,own
left,right2,left
own,own
localised,right2,localised,localised
left,right2,left
right2 left left right2
left,right2,right2,left,left
auto(kind),left,auto(kind),right2,auto(kind)
now real,left,now real
left,right2,now real
gone1,left,gone1
D1
temp1,left,temp1
temp2,left,temp2
temp3,left,temp3
Can't call method "kind" on unblessed reference at method-cache.zv line 21.

Can't locate object method "kind" via package "Right" at method-cache.zv line 21.

left,left
END

done_testing();
