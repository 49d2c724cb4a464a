# Caseless comparison of UTF-8 text by lower-casing both sides.
use Check;

sub wide {
    my $s = shift() . "\x{100}";
    chop $s;
    return $s;
}

my @same = (
    ["CAF\x{c9}", "caf\x{e9}", 'Latin-1 letters'],
    ["\x{393}\x{3b5}\x{3b9}\x{3ac}", "\x{3b3}\x{395}\x{399}\x{3ac}", 'Greek'],
    ["\x{41f}\x{440}\x{438}\x{432}\x{435}\x{442}", "\x{43f}\x{420}\x{418}\x{412}\x{415}\x{422}", 'Cyrillic'],
    ["\x{10400}x", "\x{10428}X", 'Deseret'],
    ["\x{1c4}", "\x{1c6}", 'DZ caron and its lower case'],
    ["\x{1c5}", "\x{1c4}", 'title case form and upper case'],
    ["\x{3a3}", "\x{3c3}", 'sigma'],
);
my @different = (
    ["caf\x{e9}", "cafe", 'accent matters'],
    ["\x{3c3}", "\x{3c2}", 'final sigma differs under lc'],
    ["\x{df}", "ss", 'lc keeps sharp s'],
    ["\x{130}", "i", 'dotted I expands under lc'],
);
for my $c (@same) {
    ok(lc(wide($c->[0])) eq lc(wide($c->[1])), "same: $c->[2]");
}
for my $c (@different) {
    ok(lc(wide($c->[0])) ne lc(wide($c->[1])), "different: $c->[2]");
}
ok(uc(wide("stra\x{df}e")) eq uc("STRASSE"), 'uc folds sharp s to SS');
ok(uc(wide("\x{3c3}")) eq uc(wide("\x{3c2}")), 'uc makes both sigmas equal');
ok(lc(wide("CAF\x{c9}")) eq "caf\x{e9}", 'a UTF-8 side and a byte side');

done_testing();
