# Case mapping of characters beyond ASCII on UTF-8 strings.
use Check;

# The same text as a UTF-8 string: appending a wide character upgrades it.
sub wide {
    my $s = shift() . "\x{100}";
    chop $s;
    return $s;
}

my %op = (
    uc      => sub { uc $_[0] },
    lc      => sub { lc $_[0] },
    ucfirst => sub { ucfirst $_[0] },
    lcfirst => sub { lcfirst $_[0] },
);

my @cases = (
    ['uc', "\x{e9}", "\x{c9}", 'e acute'],
    ['uc', "caf\x{e9}", "CAF\x{c9}", 'ASCII and Latin-1 together'],
    ['uc', "\x{df}", "SS", 'sharp s grows to two letters'],
    ['uc', "stra\x{df}e", "STRASSE", 'sharp s inside a word'],
    ['uc', "\x{ff}", "\x{178}", 'y diaeresis leaves Latin-1'],
    ['uc', "\x{b5}", "\x{39c}", 'micro sign'],
    ['uc', "\x{3c2}", "\x{3a3}", 'final sigma'],
    ['uc', "\x{3c3}\x{3c2}", "\x{3a3}\x{3a3}", 'both sigmas'],
    ['uc', "\x{149}", "\x{2bc}N", 'n preceded by apostrophe expands'],
    ['uc', "\x{1f80}", "\x{1f08}\x{399}", 'Greek with ypogegrammeni'],
    ['uc', "\x{10428}", "\x{10400}", 'Deseret, beyond the BMP'],
    ['uc', "\x{4e00}\x{263a}", "\x{4e00}\x{263a}", 'no case: unchanged'],
    ['lc', "\x{c9}T\x{c9}", "\x{e9}t\x{e9}", 'Latin-1 capitals'],
    ['lc', "\x{3a3}", "\x{3c3}", 'capital sigma'],
    ['lc', "\x{130}", "i\x{307}", 'dotted capital I expands'],
    ['lc', "\x{410}\x{411}", "\x{430}\x{431}", 'Cyrillic'],
    ['lc', "\x{10400}", "\x{10428}", 'Deseret capital'],
    ['ucfirst', "\x{1c6}x", "\x{1c5}x", 'dz caron to its title case'],
    ['ucfirst', "\x{1c4}", "\x{1c5}", 'DZ caron to its title case'],
    ['ucfirst', "\x{df}x", "Ssx", 'sharp s in title case'],
    ['ucfirst', "\x{e9}t\x{e9}", "\x{c9}t\x{e9}", 'only the first character'],
    ['lcfirst', "\x{c9}T\x{c9}", "\x{e9}T\x{c9}", 'lower-case first'],
    ['lcfirst', "\x{1c5}", "\x{1c6}", 'title case letter to lower'],
);

for my $c (@cases) {
    my ($name, $in, $want, $what) = @$c;
    is($op{$name}->(wide($in)), $want, "$name: $what");
}

my $s = wide("\x{e9}l\x{e8}ve");
is(length(uc $s), 5, 'uc keeps the character count');
is(uc(lc(uc $s)), uc $s, 'uc of lc of uc is stable');
is(lc(uc("\x{3b1}\x{3b2}\x{3b3}")), "\x{3b1}\x{3b2}\x{3b3}", 'Greek round trip');
my $long = "\x{e9}\x{3c9}" x 500;
is(uc $long, "\x{c9}\x{3a9}" x 500, 'a long string maps every character');

done_testing();
