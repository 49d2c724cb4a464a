# A list assignment of split fields to scalars, as a statement of its own,
# gives what the ops run one by one give: the scalars without a field
# undefined, nothing left on the stack, the general way for any scalar the
# split cannot take.
use Check;

my $prog = 'split-assign-void.zv';
sub run_with {
    my ($env, $switch) = @_;
    my $out = `$env '$^X' $switch $prog 2>&1`;
    return ($out, $? >> 8);
}

my $expected = <<'END';
fewer fields|x|y|
no field|U|U
more fields|a|b
empty fields|p||q
trailing empties kept under the implied limit|p|q||
old values replaced|bytes|100|bytes|100
a UTF-8 subject|utf8|1|1
a white space pattern||lead
in a list|1|2|3|u|v
warned: Use of uninitialized value $g2 in concatenation (.) or string (line 35)
in a map|yx|qp|z
warned: Use of uninitialized value $r in concatenation (.) or string (line 36)
warned: Use of uninitialized value $r in concatenation (.) or string (line 36)
in a sub|ba|c|vk,w
recursion|12,24,36,
my|a=1|b=U|c=3
records|70|5|delta|k4|40
a tied scalar given no field|only|STORE U
dies: Modification of a read-only value attempted
before the read-only one|e
local|l1|l2
after local|e|U
destroyed
an object released|o|p
my held|h1|i1|h1 i1|U|h2,i2|j2|h2|i2 j2
END

for my $switch ('', '-T') {
    my ($on, $on_status) = run_with('', $switch);
    my ($off, $off_status) = run_with('ZORV_SPECIALISE=0', $switch);
    is($on_status, 0, "the program runs with the split's own assignment $switch");
    is($off_status, 0, "and without $switch");
    is($on, $off, "both give the same output $switch");
    is($on, $expected, "which is the expected one $switch");
}

done_testing();
