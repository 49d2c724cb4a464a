# The CHECK modes of the table-driven conversions, with their messages, on the
# built-in encodings; offsets and terminators of cat_decode; the constants.
use Check;
use Encode qw(encode decode find_encoding);

sub hexof { return unpack("H*", $_[0]) }
sub like ($$;$) { my ($got, $re, $name) = @_; ok($got =~ $re, $name) or diag("got: $got") }

my $at = qr/ at \S+ line \d+\.\n\z/;

# The constants.
my %const = (DIE_ON_ERR => 1, WARN_ON_ERR => 2, RETURN_ON_ERR => 4, LEAVE_SRC => 8,
             ZORVQQ => 0x100, HTMLCREF => 0x200, XMLCREF => 0x400, STOP_AT_PARTIAL => 0x800,
             FB_DEFAULT => 0, FB_CROAK => 1, FB_QUIET => 4, FB_WARN => 6, FB_ZORVQQ => 0x108,
             FB_HTMLCREF => 0x208, FB_XMLCREF => 0x408);
for my $name (sort keys %const) {
    no strict 'refs';
    is(&{"Encode::$name"}(), $const{$name}, "Encode::$name");
}
ok(!eval { &Encode::FB_CROAK(1); 1 }, "a constant takes no argument");

# Encoding a character the encoding lacks.
my $smile = "a\x{263a}b";
my @enc_cases = (
    [0, "a?b"],
    [Encode::FB_ZORVQQ, "a\\x{263a}b"],
    [Encode::FB_HTMLCREF, "a&#9786;b"],
    [Encode::FB_XMLCREF, "a&#x263a;b"],
    [sub { "<$_[0]>" }, "a<9786>b"],
);
for my $c (@enc_cases) {
    my ($check, $want) = @$c;
    my $src = $smile;
    is(find_encoding("iso-8859-1")->encode($src, $check), $want, "encode with CHECK $check");
    is($src, $smile, "... leaves the source");
}
is(encode("ascii", "\x{e9}"), "?", "ascii lacks U+00E9");
ok(!eval { encode("iso-8859-1", $smile, Encode::FB_CROAK); 1 }, "FB_CROAK dies encoding");
like($@, qr/^"\\x\{263a\}" does not map to iso-8859-1$at/, "... with the encoding message");
ok(!eval { encode("ascii", "\x{7f}\x{80}", Encode::FB_CROAK); 1 }, "FB_CROAK at U+0080");
like($@, qr/^"\\x\{0080\}" does not map to ascii/, "... four digits at least");

{
    my $src = "ab\x{263a}cd";
    my $out = find_encoding("ascii")->encode($src, Encode::FB_QUIET);
    is($out, "ab", "FB_QUIET stops encoding at the character");
    is($src, "\x{263a}cd", "... and leaves the rest in the source");
}

# Decoding bytes the encoding lacks.
my @dec_cases = (
    [0, "ab\x{fffd}cd"],
    [Encode::FB_ZORVQQ, "ab\\xFFcd"],
    [Encode::FB_HTMLCREF, "ab\\xFFcd"],
    [Encode::FB_XMLCREF, "ab\\xFFcd"],
    [sub { sprintf "[%d]", $_[0] }, "ab[255]cd"],
);
for my $c (@dec_cases) {
    my ($check, $want) = @$c;
    is(decode("ascii", "ab\xffcd", $check), $want, "decode with CHECK $check");
}
{
    my $src = "ab\xffcd";
    my $out = decode("ascii", $src, Encode::FB_QUIET);
    is($out, "ab", "FB_QUIET stops decoding at the byte");
    is(hexof($src), "ff6364", "... and leaves the rest in the source");
}
ok(!eval { decode("ascii", "ab\xffcd", Encode::FB_CROAK); 1 }, "FB_CROAK dies decoding");
like($@, qr/^ascii "\\xFF" does not map to Unicode$at/, "... with the decoding message");
ok(!eval { decode("null", "\0", Encode::FB_CROAK); 1 }, "null maps not even 0x00");
like($@, qr/^null "\\x00" does not map/, "... at the first byte");

# Warnings: FB_WARN stops at the first; WARN_ON_ERR alone replaces and goes on.
{
    my @w;
    local $SIG{__WARN__} = sub { push @w, $_[0] };
    my $src = "a\xffb\xfe";
    my $out = decode("ascii", $src, Encode::FB_WARN);
    is($out, "a", "FB_WARN stops");
    is(scalar @w, 1, "... after one warning");
    like($w[0], qr/^ascii "\\xFF" does not map to Unicode/, "... with the message");
    is(hexof($src), "ff62fe", "... leaving the rest");
    @w = ();
    $src = "a\xffb\xfe";
    $out = decode("ascii", $src, Encode::WARN_ON_ERR);
    is($out, "a\x{fffd}b\x{fffd}", "WARN_ON_ERR alone replaces");
    is(scalar @w, 2, "... warning at each");
    is($src, "", "... and empties the source");
    @w = ();
    $src = "x\x{100}";
    $out = encode("ascii", $src, Encode::FB_WARN);
    like($w[0], qr/^"\\x\{0100\}" does not map to ascii/, "the encoding warning");
}

ok(!eval { encode("ascii", "\x{100}", sub { die "mine\n" }); 1 }, "a fallback that dies");
is($@, "mine\n", "... passes its error on");

# The built-in trees.
is(hexof(decode("iso-8859-1", "\xe9")), hexof("\x{e9}"), "iso-8859-1 0xE9");
is(hexof(encode("iso-8859-1", join "", map chr, 0 .. 255)), hexof(join "", map chr, 0 .. 255),
   "iso-8859-1 round trip");
is(decode("ascii-ctrl", "\x01a", Encode::FB_ZORVQQ), "\x01\\x61", "ascii-ctrl maps controls only");
is(encode("iso-8859-1", "\x{100}\x{ff}"), "?\xff", "iso-8859-1 encodes up to U+00FF");

# Wide characters in a source to decode.
ok(!eval { decode("iso-8859-1", "\x{100}"); 1 }, "decoding a wide character dies");

# Growing the output: iso-8859-1 doubles every byte.
{
    my $bytes = join "", map chr(0x80 + $_ % 128), 1 .. 100000;
    my $s = decode("iso-8859-1", $bytes);
    is(length $s, 100000, "a long decode keeps every character");
    is(encode("iso-8859-1", $s), $bytes, "... and encodes back");
}

# cat_decode: up to and including the terminator.
{
    my $enc = find_encoding("iso-8859-1");
    my $dst = ">";
    my $pos = 1;
    ok($enc->cat_decode($dst, "xab\ncd\n", $pos, "\n"), "cat_decode finds the newline");
    is($dst, ">ab\n", "... appends up to it");
    is($pos, 4, "... and moves the offset past it");
    ok(!$enc->cat_decode($dst, "xab\ncd", $pos, "\n"), "no newline after the offset");
    is($dst, ">ab\ncd", "... appends the rest");
    is($pos, 6, "... offset at the end");
    ok(!$enc->cat_decode($dst, "xab", $pos, "\n"), "offset beyond the source");
    is($pos, 6, "... unchanged");
}

# Methods.
my $latin = find_encoding("latin1");
is($latin->name, "iso-8859-1", "name");
is($latin->renew, $latin, "renew gives the object itself");
is($latin->renewed, 0, "renewed");
ok(!$latin->needs_lines, "needs_lines");
ok(!eval { &Encode::XS::decode($latin); 1 }, "decode wants a source");
like($@, qr/^Usage: Encode::XS::decode\(obj, src, check_sv = &ZV_sv_no\)/, "... the usage");

# The functions.
ok(!eval { encode("no-such-thing", "x"); 1 }, "an unknown encoding");
like($@, qr/^Unknown encoding 'no-such-thing'/, "... dies");
is(find_encoding("no-such-thing"), undef, "find_encoding gives undef for it");
is(decode("latin1", undef), undef, "decode of undef");
{
    my $src = "ok\xff";
    decode("ascii", $src, Encode::FB_QUIET);
    is(hexof($src), "ff", "decode shortens the caller's value");
}
my @loaded = Encode->encodings();
ok((grep { $_ eq "ascii" } @loaded) && (grep { $_ eq "utf8" } @loaded), "encodings()");
my @all = Encode->encodings(":all");
ok((grep { $_ eq "cp1252" } @all) && (grep { $_ eq "UTF-16LE" } @all), "encodings(':all')");

my @aliases = (["latin1", "iso-8859-1"], ["ISO_8859-1", "iso-8859-1"], ["US-ASCII", "ascii"],
               ["UTF-8", "utf-8-strict"], ["utf8", "utf8"], ["Windows-1252", "cp1252"],
               ["latin9", "iso-8859-15"], ["sjis", "shiftjis"], ["UCS-2", "UCS-2BE"],
               ["utf16le", "UTF-16LE"], ["cp037", "cp37"], ["koi8r", "koi8-r"]);
for my $c (@aliases) {
    my $e = find_encoding($c->[0]);
    is($e && $e->name, $c->[1], "alias $c->[0]");
}
done_testing();
