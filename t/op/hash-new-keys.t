# Counting keys into a hash gives what the ops run one by one give: new keys,
# keys of one hash told apart, and the hashes that keep the general insert.
use Check;

my $prog = 'hash-new-keys.zv';
sub run_with {
    my ($env) = @_;
    my $out = `$env '$^X' $prog 2>&1`;
    return ($out, $? >> 8);
}

my $expected = <<'END';
distinct 861 861 820 41
base 2 2 2 1
grown 5000 0 num:3
sums 303 1.5 1.5 -3
undef num:2 num:1 num:1
package 3 4
warned: none
result 1 1 1
post 0 0 1 2
died: Attempt to access disallowed key 'd' in a restricted hash (line 93)
locked a=2 b=1 c=1
died: Attempt to access disallowed key 'e' in a restricted hash (line 100)
unlocked a=2 b=1 c=1 e=1
FETCH a
STORE a 1
FETCH a
STORE a 2
FETCH b
STORE b 3
keys =1 49.46.53=1 49.53=1 233=2 9786.107=2
warned: Use of uninitialized value $t{"b"} in addition (+) (line 112) Use of uninitialized value $u in hash element (line 124)
each 50 50 50
freed 36
pair 5 missing 2 2 6
pair 7 missing 2 2 6
pair 8 missing 2 2 6
pair 12 missing 2 2 6
pair 16 missing 2 2 6
pair 20 missing 2 2 6
pair 24 missing 2 2 6
pair 32 missing 2 2 6
END

my ($on, $on_status) = run_with('');
my ($off, $off_status) = run_with('ZORV_SPECIALISE=0');
is($on_status, 0, 'the program runs with specialised ops');
is($off_status, 0, 'and without');
is($on, $off, 'both give the same output');
is($on, $expected, 'which is the expected one');

done_testing();
