# Every table of Encode::JP converts back and forth over its whole range;
# known values of each encoding.
use Check;
use lib '../../Encode/t';
use TableCheck;
use Encode qw(encode decode find_encoding);

my @names = grep { ($Encode::ExtModule{$_} // '') eq 'Encode::JP' } Encode->encodings(':all');
for my $name (@names) {
    my ($n, $bad) = TableCheck::round_trip($name, 3);
    ok($n >= 150 && !@$bad, "$name: $n sequences convert both ways") or diag("@$bad[0 .. 4]");
}

# [encoding, bytes (hex), characters]
my @known = (
    ["euc-jp", "c6fccbdc", "\x{65e5}\x{672c}"], ["shiftjis", "93fa967b", "\x{65e5}\x{672c}"],
    ["cp932", "8740", "\x{2460}"], ["jis0208-raw", "467c", "\x{65e5}"],
    ["jis0201-raw", "5cb1", "\x{a5}\x{ff71}"], ["euc-jp", "8eb1", "\x{ff71}"],
    ["jis0212-raw", "2237", "~"],
);
for my $k (@known) {
    my ($name, $hex, $chars) = @$k;
    is(unpack("H*", encode($name, $chars)), $hex, "$name encodes to $hex");
    is(decode($name, pack("H*", $hex)), $chars, "... and decodes back");
}

# euc-jp: 0x8F leads three bytes and 0x8E two; a character cut off at the end
# is partial, a byte that starts none is unmapped.
for my $c (["8f", ""], ["8fa2", ""], ["8e", ""], ["8f41", ""], ["61c6", "a"]) {
    my ($hex, $want) = @$c;
    my $src = pack("H*", $hex);
    is(decode("euc-jp", $src, Encode::FB_QUIET), $want, "euc-jp $hex stops as partial");
    my $keep = substr(pack("H*", $hex), length $want);
    is(unpack("H*", $src), unpack("H*", $keep), "... keeping the cut character");
    $src = pack("H*", $hex);
    is(find_encoding("euc-jp")->decode($src), $want, "... dropped with CHECK 0");
    is(unpack("H*", $src), $hex, "... the source untouched");
}
is(decode("euc-jp", "\x80"), "\x{fffd}", "0x80 starts no character");
{
    my $src = "a\x80";
    is(decode("euc-jp", $src, Encode::FB_QUIET), "a", "... and stops FB_QUIET");
    is(unpack("H*", $src), "80", "... as unmapped");
}
{
    my $text = "\x{65e5}\x{672c}\x{8a9e}" x 20000;
    is(decode("euc-jp", encode("euc-jp", $text)), $text, "a long euc-jp text grows the output");
}

# The two-byte sets write a whole two-byte substitute for what they lack.
for my $c (["jis0208-raw", "222e"], ["jis0212-raw", "2244"]) {
    my ($name, $hex) = @$c;
    is(unpack("H*", encode($name, "\x{263a}")), $hex, "$name writes a two-byte substitute");
}
done_testing();
