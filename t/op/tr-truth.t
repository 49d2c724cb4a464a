# tr/// in a condition or under a negation gives what its count gives, with
# and without the specialised run functions.
use Check;

my $prog = 'tr-truth.zv';
sub run_with {
    my ($env) = @_;
    my $out = `$env '$^X' $prog 2>&1`;
    return ($out, $? >> 8);
}

my $expected = <<'END';
c digits none same:123
d has 0
nospace 123
value 0 zero 
c other some up:12A
d has 0
nospace 12a
value 1 1 
c digits none same:
d no 1
nospace 
value 0 zero 1
c other some up:ABC
d no 1
nospace abc
value 3 3 1
c other none same:٣1
d has 0
nospace ٣1
value 0 zero 
c other some up:X Y
d no 1
space x y
value 2 2 1
tied has FETCH
tied up changed FETCH STORE AB1
ro count yes
ro change Modification of a read-only value attempted
num zeros no5 1200
undef none Use of uninitialized value in transliteration (tr///)
END

my ($on, $on_status) = run_with('');
my ($off, $off_status) = run_with('ZORV_SPECIALISE=0');
is($on_status, 0, 'the program runs with the specialised ops');
is($off_status, 0, 'and without');
is($on, $off, 'both give the same output');
is($on, $expected, 'which is the expected one');

done_testing();
