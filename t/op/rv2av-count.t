# Counting `@$ref` in scalar and boolean context gives with the specialised run
# function what the general one gives, through every case it hands back.
use Check;

my $prog = 'rv2av-count.zv';
sub run_with {
    my ($env, $switch) = @_;
    my $out = `$env '$^X' $switch $prog 5 2>&1`;
    return ($out, $? >> 8);
}

my $expected = <<'END';
0 1 3 13 empty full
99 3 1
6
0 empty
2
1
warned: none
4 full 2
0 empty 4
undef no size

3 full 0
hash undef Not an ARRAY reference
scalar undef Not an ARRAY reference
undef undef Can't use an undefined value as an ARRAY reference
string undef Can't use string ("abc") as an ARRAY ref while "strict refs" in use
2 undef
warned: Use of uninitialized value $u in array dereference (line 81)
count 3
destroyed 3
after
9
END

for my $switch ('', '-T') {
    my ($on, $on_status) = run_with('', $switch);
    my ($off, $off_status) = run_with('ZORV_SPECIALISE=0', $switch);
    is($on_status, 0, "the program runs with specialisation $switch");
    is($off_status, 0, "and without $switch");
    is($on, $off, "both give the same output $switch");
    my $want = $switch ? "${expected}taint 1 0 2\n" : $expected;
    is($on, $want, "which is the expected one $switch");
}

done_testing();
