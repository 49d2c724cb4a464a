# Sorts by a hash's counts and then by name give what the sort block run for
# each comparison gives, through every rare case that sends them back to it.
use Check;

my $prog = 'sort-by-counts.zv';
sub run_with {
    my ($env, $switch) = @_;
    my $out = `$env '$^X' $switch $prog 2>&1`;
    return ($out, $? >> 8);
}

my $expected = <<'END';
130 cegik j eimq ho aa aaaa b ceg dg dgjmp zyxw
ordered 1
zyxw ywus yw xu w v
aaaaa bc bcdef ce dgj eim
j cegik ho eimq zyxwv ywu
zyxw ywus yw xu
cegik j eimq ho
warned: none
max also one zero neg min
big int str dbl
int nan
warned: Argument "x" isn't numeric in numeric comparison (<=>) (line 61)
int dbl obj
int undef
warned: Use of uninitialized value $m{"undef"} in numeric comparison (<=>) (line 65)
a c b x
warned: Use of uninitialized value in numeric comparison (<=>) (line 70) Use of uninitialized value in numeric comparison (<=>) (line 70)
8 10 9
9786,56,49.48,57,233
fetch b
fetch b
fetch b
fetch b
a c b
warned: none
b a c
fetches many
y z x
after A B
y z x
after oa ob
x y z
x y z
z y x
x z y
warned: none
y y z x x
y first last
q p s
warned: Use of uninitialized value in numeric comparison (<=>) (line 124) Use of uninitialized value in numeric comparison (<=>) (line 124)
END

for my $switch ('', '-T') {
    my ($on, $on_status) = run_with('', $switch);
    my ($off, $off_status) = run_with('ZORV_SPECIALISE=0', $switch);
    is($on_status, 0, "the program runs with specialised sorts $switch");
    is($off_status, 0, "and without $switch");
    is($on, $off, "both give the same output $switch");
    is($on, $expected, "which is the expected one $switch");
}

done_testing();
