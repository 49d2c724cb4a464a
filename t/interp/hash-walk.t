# Walking a hash's keys and values gives what the iterator gives, with the
# key values and placeholders of every kind of hash.
use Check;

my $prog = 'hash-walk.zv';
sub run_with {
    my ($env) = @_;
    my $out = `$env '$^X' $prog 2>&1`;
    return ($out, $? >> 8);
}

my $expected = <<'END';
order 50 same same 0
reset same first
void reset same
copies a=11 b=21 c=31
kept z b c no z
outlive 20 0 long key number 1
ref intact
utf8 99.97.102.233 wide 2
utf8 112.108.97.105.110 bytes 3
utf8 9786.120 wide 1
lengths 4 5 2
respelt bytes
locked a c | 1 3 | 2
pairs 4
unlocked a c f
deleted b c d f g h j
mid walk 7 restarted
empty 0 0 false
presized 3 3
FIRSTKEY
tied p q r
FIRSTKEY
tied values P Q R
FIRSTKEY
tied pairs p P q Q r R
env ZORV_WALK_TEST value
rounds 900 100 0 r1-150 r2-150 r3-150
END

my ($on, $on_status) = run_with('');
my ($off, $off_status) = run_with('ZORV_SPECIALISE=0');
is($on_status, 0, 'the program runs with specialised ops');
is($off_status, 0, 'and without');
is($on, $off, 'both give the same output');
is($on, $expected, 'which is the expected one');

done_testing();
