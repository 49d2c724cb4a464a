# lc and uc read every kind of operand as the general string read would, with
# and without the specialised run functions.
use Check;

my $expected = <<'END';
warned: Use of uninitialized value $u in lc at case-sources.zv line 21.
FETCH
FETCH
|1234|1500|mixed case tied|MIXED CASE TIED|objabc|CONST ANT|self assigned to itself|abcdefghijkq
aaaaaaa|AAAAAAA|bbbbbbbb|BBBBBBBB|ccccccccc|CCCCCCCCC|ddddddddddddddddxx|DDDDDDDDDDDDDDDDXX
64.101.65|44.100.45|c0.e0|53.54.52.41.df.45
one two three 
END

for my $env ('', 'ZORV_SPECIALISE=0') {
    my $out = `$env '$^X' case-sources.zv 2>&1`;
    is($?, 0, "the program runs ($env)");
    is($out, $expected, "and gives the expected strings and warnings ($env)");
}

done_testing();
