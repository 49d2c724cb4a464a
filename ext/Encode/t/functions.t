# Encode::encode, decode, encode_utf8 and decode_utf8 hand the caller's own
# value to the object where the object leaves it alone: the caller's value
# must come back exactly as before, or shortened as CHECK asks, whichever
# class converts it, and the result must not share anything with it.
use Check;
use Encode qw(encode decode encode_utf8 decode_utf8 is_utf8);

sub hexof { return unpack("H*", $_[0]) }

# [encoding, bytes (hex) with an unconvertible part after "ab", the result,
#  what FB_QUIET leaves of the source (hex)]
my @dec = (["ascii", "6162ff6364", "ab", "ff6364"], ["UTF-8", "6162ff6364", "ab", "ff6364"],
           ["UTF-16LE", "6100620000d8", "ab", "00d8"]);
for my $c (@dec) {
    my ($name, $hex, $want, $rest) = @$c;
    my $src = pack("H*", $hex);
    my $r = decode($name, $src);
    is(hexof($src), $hex, "$name: CHECK 0 leaves the source");
    ok(!is_utf8($src), "... a byte string");
    $r .= "x";
    is(hexof($src), $hex, "... which the result does not share");
    is(decode($name, $src, Encode::FB_QUIET), $want, "$name: FB_QUIET converts up to the fault");
    is(hexof($src), $rest, "... and leaves the rest in the caller's source");
    $src = pack("H*", $hex);
    utf8::upgrade($src);
    is(decode($name, $src, Encode::FB_QUIET), $want, "$name: a UTF-8 flagged source");
    is(hexof($src), $rest, "... is shortened too");
    $src = pack("H*", $hex);
    utf8::upgrade($src);
    decode($name, $src);
    ok(is_utf8($src) && hexof($src) eq $hex, "... and otherwise keeps its flag");
}

for my $name ("ascii", "UTF-8", "UTF-16BE") {
    my $plain = "ab";
    my $b = encode($name, $plain);
    ok(!is_utf8($plain), "$name: encoding a byte string leaves it a byte string");
    my $s = "ab\x{263a}cd";
    $b = encode($name, $s);
    is($s, "ab\x{263a}cd", "... and a character string as it was");
    $b .= "x";
    is($s, "ab\x{263a}cd", "... sharing nothing with the result");
}
{
    my $s = "ab\x{263a}cd";
    is(encode("ascii", $s, Encode::FB_QUIET), "ab", "encode FB_QUIET stops at the fault");
    is($s, "\x{263a}cd", "... leaving the rest in the caller's string");
    $s = "ab\x{263a}cd";
    is(encode("ascii", $s, Encode::FB_ZORVQQ), "ab\\x{263a}cd", "FB_ZORVQQ leaves the source");
    is($s, "ab\x{263a}cd", "... as it was");
}

# Values that are not plain strings.
is(encode("ascii", 42), "42", "a number is encoded as its string");
is(decode("ascii", 4.5), "4.5", "... and decoded");
ok(!eval { decode("ascii", "a\xff", Encode::FB_QUIET); 1 }, "a constant cannot be shortened");
{
    package Counted;
    sub TIESCALAR { my ($c, $v) = @_; return bless { v => $v, fetch => 0 }, $c }
    sub FETCH { $_[0]{fetch}++; return $_[0]{v} }
    sub STORE { $_[0]{v} = $_[1] }
}
{
    tie my $t, 'Counted', "ab\xffcd";
    is(decode("ascii", $t, Encode::FB_QUIET), "ab", "a tied source is read");
    is(hexof((tied $t)->{v}), "ff6364", "... and stored back shortened");
}

# A class of the program's own gets a copy: what it does to its argument
# reaches the caller only as CHECK asks.
{
    package Clobber;
    our @ISA = ('Encode::Encoding');
    sub decode { my $r = uc $_[1]; $_[1] = "gone"; return $r }
    sub encode { my $r = lc $_[1]; $_[1] = "gone"; return $r }
}
Encode::define_encoding(bless({ Name => 'clobber' }, 'Clobber'), 'clobber');
{
    my $s = "Ab";
    is(decode("clobber", $s), "AB", "an encoding of the program's own decodes");
    is($s, "Ab", "... on a copy of the source");
    is(encode("clobber", $s), "ab", "... and encodes");
    is($s, "Ab", "... on a copy");
    is(decode("clobber", $s, Encode::FB_QUIET), "AB", "with a CHECK that shortens");
    is($s, "gone", "... the source is what the object left");
}

# The UTF-8 shortcuts.
{
    my $b = "caf\xc3\xa9";
    is(decode_utf8($b), "caf\x{e9}", "decode_utf8");
    is(hexof($b), "636166c3a9", "... leaves its source");
    my $part = "ab\xe2\x98";
    is(decode_utf8($part, Encode::FB_QUIET), "ab", "decode_utf8 FB_QUIET");
    is(hexof($part), "e298", "... keeps the cut character in the source");
    my $s = "caf\x{e9}";
    ok(is_utf8(decode_utf8(my $u = "caf\x{e9}\x{263a}")), "decode_utf8 of characters");
    my $e = encode_utf8($s);
    is(hexof($e), "636166c3a9", "encode_utf8 of a byte string");
    ok(!is_utf8($s) && $s eq "caf\x{e9}", "... leaves it as it was");
    is(hexof(encode_utf8("\x{263a}")), "e298ba", "encode_utf8 of a character string");
    is(encode_utf8(undef), "", "encode_utf8 of undef");
    ok(!defined decode_utf8(undef), "decode_utf8 of undef");
    ok(!defined encode("ascii", undef), "encode of undef");
}
# Long inputs, whose result is reserved whole and given back.
{
    my $text = "a\x{20ac}\x{e9}bc\x{2019}" x 250000;
    my $bytes = encode("cp1252", $text);
    is(length $bytes, 1500000, "a long cp1252 text encodes");
    is(decode("cp1252", $bytes), $text, "... and decodes back");
    my $cut = $bytes . "\x81z";
    is(decode("cp1252", $cut, Encode::FB_QUIET), $text, "... up to a byte it lacks");
    is(hexof($cut), "817a", "... which stays in the source");
    my $wide = "a\x{4e2d}\x{1f600}\x{e9}" x 200000;
    for my $name ("UTF-16LE", "UTF-16BE", "UTF-32LE", "UTF-8") {
        is(decode($name, encode($name, $wide)), $wide, "a long $name text converts both ways");
    }
}
done_testing();
