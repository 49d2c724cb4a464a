# The forms, their building blocks, the quick checks and the code point
# queries on combining marks, Hangul, singletons and exclusions.
use Check;
use Unicode::Normalize qw(:all);

sub cps { join " ", map { sprintf "%04X", ord } split //, $_[0] }
sub u { join "", map { chr hex } split / /, $_[0] }

# source, NFD, NFC, NFKD, NFKC, FCC
my @forms = (
    ["00C0", "0041 0300", "00C0", "0041 0300", "00C0", "00C0"],
    ["0041 0300", "0041 0300", "00C0", "0041 0300", "00C0", "00C0"],
    ["0958", "0915 093C", "0915 093C", "0915 093C", "0915 093C", "0915 093C"],
    ["FB01", "FB01", "FB01", "0066 0069", "0066 0069", "FB01"],
    ["0061 0301 0316", "0061 0316 0301", "00E1 0316", "0061 0316 0301", "00E1 0316", "0061 0316 0301"],
    ["0061 0301 0300", "0061 0301 0300", "00E1 0300", "0061 0301 0300", "00E1 0300", "00E1 0300"],
    ["1E14", "0045 0304 0300", "1E14", "0045 0304 0300", "1E14", "1E14"],
    ["AC01", "1100 1161 11A8", "AC01", "1100 1161 11A8", "AC01", "AC01"],
    ["1100 1161 11A8", "1100 1161 11A8", "AC01", "1100 1161 11A8", "AC01", "AC01"],
    ["1100 1161", "1100 1161", "AC00", "1100 1161", "AC00", "AC00"],
    ["AC00 11A8", "1100 1161 11A8", "AC01", "1100 1161 11A8", "AC01", "AC01"],
    ["0041 0316 0300", "0041 0316 0300", "00C0 0316", "0041 0316 0300", "00C0 0316", "0041 0316 0300"],
    # singletons never come back
    ["212B", "0041 030A", "00C5", "0041 030A", "00C5", "00C5"],
    ["2126", "03A9", "03A9", "03A9", "03A9", "03A9"],
    # a non-starter decomposition, and marks before any starter
    ["0344", "0308 0301", "0308 0301", "0308 0301", "0308 0301", "0308 0301"],
    ["0301 0316 0041", "0316 0301 0041", "0316 0301 0041", "0316 0301 0041", "0316 0301 0041", "0316 0301 0041"],
    ["1D15E", "1D157 1D165", "1D157 1D165", "1D157 1D165", "1D157 1D165", "1D157 1D165"],
    ["", "", "", "", "", ""],
    ["0041 0042", "0041 0042", "0041 0042", "0041 0042", "0041 0042", "0041 0042"],
);
for my $case (@forms) {
    my ($src, @want) = @$case;
    my $s = u($src);
    my @got = map { cps($_) } (NFD($s), NFC($s), NFKD($s), NFKC($s), FCC($s));
    is(join(" | ", @got), join(" | ", @want), "NFD NFC NFKD NFKC FCC of <$src>");
}
ok(utf8::is_utf8(NFC("abc")), "results carry the UTF-8 flag");
ok(utf8::is_utf8(NFD("")), "so does an empty result");

# the steps one by one
is(cps(decompose(u("00C0 FB01"))), "0041 0300 FB01", "decompose: canonical by default");
is(cps(decompose(u("00C0 FB01"), 1)), "0041 0300 0066 0069", "decompose: compatibility when asked");
is(cps(decompose(u("01D5"))), "0055 0308 0304", "decompose is full");
is(cps(decompose(u("1E09 0316"))), "0063 0327 0301 0316", "decompose does not reorder");
is(cps(reorder(u("0063 0327 0301 0316"))), "0063 0327 0316 0301", "reorder: 220 before 230, 202 stays first");
is(cps(reorder(u("0061 0301 0300 0316 0062 0308 0323"))), "0061 0316 0301 0300 0062 0323 0308",
   "reorder: runs sort separately, equal classes keep their order");
my $long = "a" . join("", map { chr(0x300 + $_) } reverse 0 .. 14) . "\x{316}";
is(cps(reorder($long)), cps("a\x{316}" . join("", map { chr(0x300 + $_) } reverse 0 .. 14)),
   "reorder: a run longer than ten");
is(cps(compose(u("0041 0300 0301"))), "00C0 0301", "compose: a blocked second mark stays");
is(cps(compose(u("0041 0323 0302"))), "1EAC", "compose: marks of different classes both combine");
is(cps(composeContiguous(u("0041 0323 0302"))), "1EAC", "composeContiguous: each mark next to the composite");
is(cps(composeContiguous(u("0041 0316 0300"))), "0041 0316 0300", "composeContiguous: not past a held mark");
is(cps(compose(u("0B47 0B3E"))), "0B4B", "compose: two starters");
is(cps(compose(u("0061 0F40 0FB5"))), "0061 0F40 0FB5", "compose: an exclusion is not made (0F69)");
is(cps(FCD(u("00C0"))), "00C0", "FCD keeps a string already in it");
is(cps(FCD(u("0041 0301 0316"))), "0041 0316 0301", "FCD decomposes one that is not");
is(cps(normalize("C", u("0041 0300"))), "00C0", "normalize by name");
is(cps(normalize("NFKD", u("FB01"))), "0066 0069", "normalize by long name");
ok(!eval { normalize("X", "a"); 1 } && $@ =~ /Invalid form name: X/, "normalize: unknown form");

# quick checks: yes, no, undef for maybe
my @checks = (
    # sub, source, want ("y", "n", "m")
    [\&checkNFC, "", "y"], [\&checkNFC, "0041 0300", "m"], [\&checkNFC, "00C0", "y"],
    [\&checkNFC, "0958", "n"], [\&checkNFC, "212B", "n"], [\&checkNFC, "0344", "n"],
    [\&checkNFC, "0061 0301 0316", "n"], [\&checkNFC, "AC00", "y"], [\&checkNFC, "1100 1161", "m"],
    [\&checkNFKC, "FB01", "n"], [\&checkNFKC, "00C0", "y"], [\&checkNFC, "FB01", "y"],
    [\&checkNFD, "", "y"], [\&checkNFD, "00C0", "n"], [\&checkNFD, "0041 0300", "y"],
    [\&checkNFD, "AC00", "n"], [\&checkNFD, "FB01", "y"], [\&checkNFKD, "FB01", "n"],
    [\&checkNFD, "0061 0301 0316", "n"],
    [\&checkFCD, "00C0 0316", "n"], [\&checkFCD, "00C0 0301", "y"], [\&checkFCD, "0041 0316 0300", "y"],
    [\&checkFCC, "0041 0300", "m"], [\&checkFCC, "0958", "n"], [\&checkFCD, "0958", "y"],
);
my %name = map { (\&{"Unicode::Normalize::$_"} => $_) } qw(checkNFC checkNFKC checkNFD checkNFKD checkFCD checkFCC);
for my $c (@checks) {
    my ($fn, $src, $want) = @$c;
    my $r = $fn->(u($src));
    my $got = !defined $r ? "m" : $r ? "y" : "n";
    is($got, $want, "$name{$fn} <$src>");
}
ok(!defined check("NFC", u("0041 0300")), "check by name");

# single code points
my @points = (
    # code point, class, exclusion, singleton, non-starter decomposition, comp2nd
    [0x0041, 0, "", "", "", ""], [0x0300, 230, "", "", "", 1], [0x0316, 220, "", "", "", ""],
    [0x0958, 0, 1, "", "", ""], [0x212B, 0, "", 1, "", ""], [0x0344, 230, "", "", 1, ""],
    [0x1161, 0, "", "", "", 1], [0x11A8, 0, "", "", "", 1], [0x0B3E, 0, "", "", "", 1],
    [0x1D165, 216, "", "", "", ""], [0x10FFFF, 0, "", "", "", ""], [0x110000, 0, "", "", "", ""],
);
for my $p (@points) {
    my ($c, @want) = @$p;
    my @got = (getCombinClass($c), isExclusion($c), isSingleton($c), isNonStDecomp($c), isComp2nd($c));
    is("@got", "@want", sprintf("code point queries of %04X", $c));
    is(isNFC_MAYBE($c) . isNFKC_MAYBE($c), isComp2nd($c) x 2, "the MAYBE names agree");
}
is(isComp_Ex(0x0958) . isComp_Ex(0x212B) . isComp_Ex(0x0344) . isComp_Ex(0xC0), "111", "isComp_Ex");
ok(isNFKC_NO(0xFB01) && !isNFC_NO(0xFB01) && !isNFKC_NO(0xC0), "isNFKC_NO: compatibility only");
ok(isNFD_NO(0xC0) && isNFD_NO(0xAC00) && !isNFD_NO(0xFB01) && isNFKD_NO(0xFB01), "isNFD_NO and isNFKD_NO");
is(getComposite(0x41, 0x300), 0xC0, "getComposite");
ok(!defined getComposite(0x41, 0), "getComposite: none with 0");
ok(!defined getComposite(0x41, 0x41), "getComposite: none");
is(getComposite(0x1100, 0x1161), 0xAC00, "getComposite: LV");
is(getComposite(0xAC00, 0x11A8), 0xAC01, "getComposite: LV + T");
ok(!defined getComposite(0xAC01, 0x11A8), "getComposite: LVT takes no T");
is(getComposite(0x0915, 0x093C), 0x0958, "getComposite gives exclusions too");
is(cps(getCanon(0xAC00)), "1100 1161", "getCanon of a syllable");
is(cps(getCanon(0x1E14)), "0045 0304 0300", "getCanon is full");
ok(!defined getCanon(0xFB01), "getCanon: no canonical decomposition");
is(cps(getCompat(0xFB01)), "0066 0069", "getCompat");
is(cps(getCompat(0xC0)), "0041 0300", "getCompat of a canonical one");
ok(!defined getCompat(0x41), "getCompat: none");

my @s = splitOnLastStarter(u("0061 0301 0062 0302"));
is(join("/", map { cps($_) } @s), "0061 0301/0062 0302", "splitOnLastStarter");
@s = splitOnLastStarter(u("0301"));
is(join("/", map { cps($_) } @s), "/0301", "splitOnLastStarter without a starter");
@s = splitOnLastStarter(u("0061 0301"));
is(join("/", map { cps($_) } @s), "/0061 0301", "splitOnLastStarter: the only starter first");

# a byte string is read as Latin-1 and left as it is
my $bytes = "\xC0\xE9";
is(cps(NFD($bytes)), "0041 0300 0065 0301", "a byte string argument");
ok(!utf8::is_utf8($bytes), "the argument is not upgraded");
is(NFC("caf\xE9"), "caf\x{E9}", "Latin-1 NFC");
ok(!eval { &NFC(); 1 } && $@ =~ /^Usage: Unicode::Normalize::NFC\(src\)/, "a missing argument");
done_testing();
