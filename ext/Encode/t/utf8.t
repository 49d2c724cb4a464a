# The UTF-8 codec, lax ("utf8") and strict ("UTF-8"), on malformed and cut
# input under the CHECK modes; the UTF-8 flag helpers.
use Check;
use Encode qw(encode decode decode_utf8 encode_utf8 is_utf8 find_encoding);

sub hexof { return unpack("H*", $_[0]) }
sub cps { return join ".", map { sprintf "%x", ord } split //, $_[0] }
sub like ($$;$) { my ($got, $re, $name) = @_; ok($got =~ $re, $name) or diag("got: $got") }

my $lax = find_encoding("utf8");
my $strict = find_encoding("UTF-8");

# [bytes, CHECK, lax result, strict result] as code points.
my @cases = (
    ["\x41\xc3\xa9\xe2\x98\xba\xf0\x9f\x98\x80", 0, "41.e9.263a.1f600", "41.e9.263a.1f600"],
    ["\xed\xa0\x80", 0, "d800", "fffd"],
    ["\xef\xbf\xbf", 0, "ffff", "fffd"],
    ["\xf4\x90\x80\x80", 0, "110000", "fffd"],
    ["\xc0\x80", 0, "fffd.fffd", "fffd.fffd"],
    ["\xe0\x80\x80", 0, "fffd.fffd.fffd", "fffd.fffd.fffd"],
    ["a\x80b\xffc\xfe", 0, "61.fffd.62.fffd.63.fffd", "61.fffd.62.fffd.63.fffd"],
    ["\xc3", 0, "fffd", "fffd"],
    ["a\xe2\x98", 0, "61.fffd.fffd", "61.fffd.fffd"],
    ["\xc3\x41", 0, "fffd.41", "fffd.41"],
);
for my $c (@cases) {
    my ($bytes, $check, $want_lax, $want_strict) = @$c;
    my $src = $bytes;
    is(cps($lax->decode($src, $check)), $want_lax, "lax " . hexof($bytes));
    $src = $bytes;
    is(cps($strict->decode($src, $check)), $want_strict, "strict " . hexof($bytes));
}

# Escapes: one per byte for a single byte, the code point for a character.
is($lax->decode("\xc0\x80", Encode::FB_ZORVQQ), "\\xC0\\x80", "an overlong form, byte by byte");
is($strict->decode("\xf4\x90\x80\x80", Encode::FB_ZORVQQ), "\\x{110000}",
   "above U+10FFFF, as one character");
is($strict->decode("\xed\xa0\x80", Encode::FB_HTMLCREF), "&#55296;", "a surrogate, HTML");
is($strict->decode("\xed\xa0\x80", Encode::FB_XMLCREF), "&#xd800;", "a surrogate, XML");
is($lax->decode("a\xffb", sub { "<$_[0]>" }), "a<255>b", "a fallback for a byte");

# Dying and warning.
ok(!eval { $lax->decode("a\xff", Encode::FB_CROAK); 1 }, "FB_CROAK");
like($@, qr/^utf8 "\\xFF" does not map to Unicode/, "... the decoding message");
ok(!eval { $strict->decode("\xed\xa0\x80", Encode::FB_CROAK); 1 }, "strict FB_CROAK");
like($@, qr/^utf8 "\\xD800" does not map to Unicode/, "... names the character");
{
    my @w;
    local $SIG{__WARN__} = sub { push @w, $_[0] };
    my $src = "a\xffbc";
    is($lax->decode($src, Encode::FB_WARN), "a", "FB_WARN stops");
    like($w[0], qr/^utf8 "\\xFF" does not map to Unicode/, "... with a warning");
    is(hexof($src), "ff6263", "... leaving the rest");
}

# A character cut off at the end.
{
    my $src = "ab\xe2\x98";
    is($lax->decode($src, Encode::FB_QUIET | Encode::STOP_AT_PARTIAL), "ab",
       "STOP_AT_PARTIAL leaves the cut character");
    is(hexof($src), "e298", "... in the source");
    my $renewed = $lax->renew;
    ok($renewed->renewed, "a renewed object");
    $src = "ab\xe2\x98";
    is($renewed->decode($src, Encode::FB_QUIET), "ab", "... stops at a cut character");
    is(hexof($src), "e298", "... and keeps it");
    $src .= "\xba";
    is(cps($renewed->decode($src, Encode::FB_QUIET)), "263a", "... completed by the next piece");
    is($src, "", "... all consumed");
    $src = "ab\xe2\x98";
    is($lax->decode($src, Encode::FB_QUIET), "ab", "without it the cut bytes stop FB_QUIET");
    is(hexof($src), "e298", "... as unconvertible bytes");
}

# Encoding.
is(hexof($lax->encode("\x41\xe9")), "41c3a9", "encoding a byte string");
is(hexof($lax->encode("\x{263a}")), "e298ba", "encoding characters");
{
    my $s = "a\x{d800}b";
    is(hexof($lax->encode($s)), "61eda08062", "lax passes a surrogate");
    is(hexof($strict->encode($s)), "61efbfbd62", "strict replaces it");
    ok(!eval { $strict->encode($s, Encode::FB_CROAK); 1 }, "strict FB_CROAK");
    like($@, qr/^"\\x\{d800\}" does not map to utf8/, "... the encoding message");
}
ok(!eval { $lax->decode("\x{100}"); 1 }, "decoding wide characters");
like($@, qr/^Cannot decode string with wide characters/, "... dies");
is(cps(decode("utf8", "\x{e9}")), "fffd", "a flagged source in the Latin-1 range is bytes");

# The functions.
is(hexof(encode_utf8("\x{263a}")), "e298ba", "encode_utf8");
is(cps(decode_utf8("\xe2\x98\xba")), "263a", "decode_utf8");
ok(is_utf8(decode_utf8("abc")), "decode_utf8 flags its result");
is(hexof(encode("UTF-8", "\x{e9}")), "c3a9", "encode UTF-8");
is(cps(decode("UTF-8", "\xc3\xa9")), "e9", "decode UTF-8");

# Long input: runs of ASCII between characters, and a cut one at the end.
{
    my $text = ("abcdefghij\x{e9}\x{263a}" x 5000) . "xyz";
    my $bytes = encode_utf8($text);
    is(decode("UTF-8", $bytes), $text, "a long decode");
    my $cut = $bytes . "\xf0\x9f";
    is(decode("UTF-8", $cut, Encode::FB_QUIET | Encode::STOP_AT_PARTIAL), $text,
       "... cut short at the end");
    is(hexof($cut), "f09f", "... the cut bytes left");
}

# The flag helpers.
{
    my $s = "abc";
    is(Encode::_utf8_on($s), 0, "_utf8_on of a byte string");
    ok(is_utf8($s), "... flags it");
    is(Encode::_utf8_on($s), 536870912, "_utf8_on of a flagged string");
    is(Encode::_utf8_off($s), 536870912, "_utf8_off gives the old state");
    ok(!is_utf8($s), "... and clears it");
    my $n = 42;
    is(Encode::_utf8_on($n), undef, "_utf8_on of a number");
    my $bad = "\xff\xfe";
    Encode::_utf8_on($bad);
    ok(is_utf8($bad), "is_utf8 of malformed flagged bytes");
    ok(!is_utf8($bad, 1), "... false when checked");
    Encode::_utf8_off($bad);
    my $b = "a\xe9";
    is(Encode::_bytes_to_utf8($b), 3, "_bytes_to_utf8");
    ok(is_utf8($b) && $b eq "a\x{e9}", "... upgrades in place");
    is(Encode::_utf8_to_bytes($b), 2, "_utf8_to_bytes");
    ok(!is_utf8($b) && $b eq "a\xe9", "... downgrades in place");
    my $w = "\x{263a}";
    is(Encode::_utf8_to_bytes($w), 0, "_utf8_to_bytes of a wide character");
    ok(is_utf8($w), "... leaves it");
    ok(!eval { Encode::_bytes_to_utf8($b, "x"); 1 }, "_bytes_to_utf8 with two arguments");
    like($@, qr/^panic_unimplemented/, "... is not provided");
    is(Encode::_bytes_to_utf8($b, "x", "y"), 3, "... with three it converts");
    ok(!eval { Encode::_utf8_to_bytes($b, "x"); 1 }, "_utf8_to_bytes with two");
}
done_testing();
