# UTF-16, UTF-32 and UCS-2: byte order marks, surrogates, non-characters and
# cut input under the CHECK modes.
use Check;
use Encode qw(encode decode find_encoding);

sub hexof { return unpack("H*", $_[0]) }
sub cps { return join ".", map { sprintf "%x", ord } split //, $_[0] }
sub like ($$;$) { my ($got, $re, $name) = @_; ok($got =~ $re, $name) or diag("got: $got") }

# [encoding, bytes, code points] decoded with CHECK 0.
my @dec = (
    ["UTF-16", "feff0041", "41"],
    ["UTF-16", "fffe4100", "41"],
    ["UTF-16BE", "d83dde00", "1f600"],
    ["UTF-16LE", "3dd800de", "1f600"],
    ["UTF-16BE", "dc000041", "fffd.41"],
    ["UTF-16BE", "d8000041", "fffd"],
    ["UCS-2BE", "d8000041", "fffd"],
    ["UTF-16BE", "ffff", "fffd"],
    ["UTF-16BE", "fdd0", "fffd"],
    ["UTF-32", "0000feff0001f600", "1f600"],
    ["UTF-32", "fffe000000f60100", "1f600"],
    ["UTF-32LE", "00000080", "80000000"],
    ["UTF-32BE", "80000000", "80000000"],
    ["UTF-32BE", "0000d800", "fffd"],
    ["UCS-2LE", "41004200", "41.42"],
);
{
    no warnings;
    for my $c (@dec) {
        my ($name, $hex, $want) = @$c;
        is(cps(decode($name, pack("H*", $hex))), $want, "$name decodes $hex");
    }
}

# [encoding, code points, bytes] encoded with CHECK 0.
my @enc = (
    ["UTF-16", "41", "feff0041"],
    ["UTF-16LE", "1f600", "3dd800de"],
    ["UTF-16BE", "e9.263a", "00e9263a"],
    ["UCS-2BE", "1f600", "fffd"],
    ["UTF-32", "41", "0000feff00000041"],
    ["UTF-32LE", "1f600", "00f60100"],
);
for my $c (@enc) {
    my ($name, $cps, $want) = @$c;
    my $s = join "", map { chr hex } split /\./, $cps;
    is(hexof(encode($name, $s)), $want, "$name encodes $cps");
}

# [encoding, bytes, message] with CHECK 1.
my @die = (
    ["UTF-16", "0041", qr/^UTF-16:Unrecognised BOM 41 /],
    ["UTF-16BE", "ffff", qr/^UTF-16BE:Unicode character ffff is illegal /],
    ["UTF-16BE", "dc000041", qr/^UTF-16BE:Malformed HI surrogate dc00 /],
    ["UTF-16BE", "d8000041", qr/^UTF-16BE:Malformed LO surrogate d800 /],
    ["UCS-2BE", "d83dde00", qr/^UCS-2BE:no surrogates allowed d83d /],
    ["UTF-32LE", "00d80000", qr/^UTF-32LE:no surrogates allowed d800 /],
);
for my $c (@die) {
    my ($name, $hex, $re) = @$c;
    my $src = pack("H*", $hex);
    ok(!eval { decode($name, $src, 1); 1 }, "$name dies on $hex");
    like($@, $re, "... with the message");
}
# A source without a byte order mark dies under every CHECK but on an
# empty source.
for my $check (0, 1, 4, 6, 0x108) {
    my $src = "\x00\x41";
    ok(!eval { decode("UTF-16", $src, $check); 1 }, "UTF-16 without a mark, CHECK $check");
}
is(decode("UTF-16", ""), "", "an empty source needs no mark");

# A unit or a high surrogate cut off at the end.
{
    my @w;
    local $SIG{__WARN__} = sub { push @w, $_[0] };
    my $src = pack("H*", "0041d83d");
    is(cps(find_encoding("UTF-16BE")->decode($src, Encode::FB_WARN)), "41",
       "a lone high surrogate at the end");
    is(hexof($src), "d83d", "... stays in the source");
    like($w[0], qr/^UTF-16BE:Partial character/, "... with the partial warning");
    $src = pack("H*", "004100");
    is(cps(find_encoding("UTF-16BE")->decode($src, Encode::FB_QUIET)), "41", "an odd byte");
    is(hexof($src), "00", "... stays");
    $src = pack("H*", "0041d83d");
    is(cps(find_encoding("UTF-16BE")->decode($src)), "41", "CHECK 0 drops nothing silently");
    is(hexof($src), "0041d83d", "... and leaves the source");
}

# A renewed object remembers the byte order it found or wrote.
{
    my $e = find_encoding("UTF-16")->renew;
    is(cps($e->decode(pack("H*", "fffe4100"))), "41", "renewed, little-endian mark");
    is($e->{endian}, "v", "... stores the order");
    is(cps($e->decode(pack("H*", "4200"))), "42", "... and reads on without a mark");
    my $w = find_encoding("UTF-16")->renew;
    is(hexof($w->encode("A")), "feff0041", "renewed encode writes the mark once");
    is(hexof($w->encode("B")), "0042", "... not again");
    is(find_encoding("UTF-16")->{endian}, "", "the registered object is unchanged");
}

# Encoding errors.
{
    ok(!eval { encode("UCS-2BE", "\x{1f600}", 1); 1 }, "UCS-2 above U+FFFF, CHECK 1");
    like($@, qr/^UCS-2BE:code point "\\x\{1f600\}" too high /, "... dies");
    my $s = "a\x{263a}";
    chop(my $cut = encode("UTF-8", $s));
    Encode::_utf8_on($cut);
    ok(!eval { find_encoding("UTF-16LE")->encode($cut, 1); 1 }, "a cut character, CHECK 1");
    like($@, qr/^UTF-16LE:partial character is not allowed when CHECK = 0x1 /, "... dies");
    my $copy = $cut;
    is(hexof(find_encoding("UTF-16LE")->encode($copy, Encode::FB_QUIET)), "6100",
       "FB_QUIET encodes up to it");
    Encode::_utf8_off($copy);
    is(hexof($copy), "e298", "... and keeps it");
}

# Round trips over every plane.
{
    my $s = join "", map { chr } (0x20 .. 0xD7FF, 0xE000 .. 0xFDCF, 0xFDF0 .. 0xFFFD,
                                  map { $_ * 0x1000 + 0x123 } 0x10 .. 0x10F);
    for my $name (qw(UTF-16 UTF-16BE UTF-16LE UTF-32 UTF-32BE UTF-32LE)) {
        is(decode($name, encode($name, $s)), $s, "$name round trip");
    }
}
done_testing();
