# Base64 against the RFC 4648 vectors, line lengths and the decoder's
# tolerance; quoted-printable round trips, escapes and line lengths.
use Check;
use MIME::Base64;
use MIME::QuotedPrint;

my @rfc4648 = (["", ""], ["f", "Zg=="], ["fo", "Zm8="], ["foo", "Zm9v"], ["foob", "Zm9vYg=="],
               ["fooba", "Zm9vYmE="], ["foobar", "Zm9vYmFy"]);
for my $v (@rfc4648) {
    my ($plain, $coded) = @$v;
    is(encode_base64($plain, ""), $coded, "encode '$plain'");
    is(decode_base64($coded), $plain, "decode '$coded'");
}
is(encode_base64("foo"), "Zm9v\n", "the default line end");
is(encode_base64("foo", undef), "Zm9v\n", "an undefined line end is the default");
is(encode_base64(""), "", "empty input has no line end");
is(encode_base64("x" x 57), ("eHh4" x 19) . "\n", "57 bytes make one full line");
is(encode_base64("x" x 58), ("eHh4" x 19) . "\neA==\n", "58 bytes begin a second line");
is(encode_base64("x" x 58, "\r\n"), ("eHh4" x 19) . "\r\neA==\r\n", "another line end");
is(encode_base64("x" x 300, ""), "eHh4" x 100, "no line end: one unbroken line");
my $all = join "", map { chr } 0 .. 255;
is(decode_base64(encode_base64($all x 3)), $all x 3, "every byte round trips");
ok(!grep({ length > 76 } split /\n/, encode_base64($all x 3)), "no line is longer than 76");

is(decode_base64("Zm9v\nYmFy\n"), "foobar", "line breaks are skipped");
is(decode_base64(" Zm 9v*Ym\tFy!"), "foobar", "so is anything outside the alphabet");
is(decode_base64("Zm8=Zm9v"), "fo", "decoding stops at the first padded group");
is(decode_base64("Zm9vYg"), "foob", "a missing padding");
{
    my @warn;
    local $SIG{__WARN__} = sub { push @warn, $_[0] };
    is(decode_base64("Zm"), "f", "two characters give one byte");
    is(scalar @warn, 0, "without -w no warning");
    local $^W = 1;
    decode_base64("Zm");
    ok($warn[0] =~ /^Premature end of base64 data/, "with -w it warns");
    is(decode_base64("Z"), "", "one character gives nothing");
    @warn = ();
    is(decode_base64("Z==="), "", "padding in the second place");
    ok($warn[0] =~ /^Premature padding of base64 data/, "warns of premature padding");
}

# Wide characters.
{
    my $s = "\x{e9}";
    utf8::upgrade($s);
    is(encode_base64($s, ""), "6Q==", "a UTF-8 string below 256 as its bytes");
    for my $f (\&encode_base64, \&decode_base64, \&encode_qp, \&decode_qp) {
        ok(!eval { $f->("\x{263a}"); 1 } && $@ =~ /^Wide character/, "a wide character dies");
    }
}

# Quoted-printable.
my @qp = (
    ["abc", "abc=\n", "a last line without newline ends in a soft break"],
    ["a=b\n", "a=3Db\n", "an equals sign is escaped"],
    ["end \n", "end=20\n", "a space that ends a line is escaped"],
    ["tab\t\nx", "tab=09\nx=\n", "so is a tab"],
    ["\x{e9}t\x{e9}\n", "=E9t=E9\n", "high bytes"],
    ["a\nb\n", "a\nb\n", "line ends"],
    ["", "", "empty"],
    [" ", "=20=\n", "a lone space"],
);
for my $c (@qp) {
    my ($plain, $coded, $label) = @$c;
    is(encode_qp($plain), $coded, $label);
    is(decode_qp($coded), $plain, "decode: $label");
}
is(encode_qp("a\nb", "\n", 1), "a=0Ab=\n", "binary mode escapes newlines");
is(encode_qp("a\nb c", ""), "a=0Ab c", "an empty line end: no breaks at all");
is(encode_qp("a\r\nb\n", "\r\n"), "a=0D\r\nb\r\n", "the line end given");
{
    my $long = "x" x 200;
    my $enc = encode_qp("$long\n");
    my @lines = split /\n/, $enc;
    is(join(",", map { length } @lines), "76,76,50", "long lines break at 76 with soft breaks");
    is(decode_qp($enc), "$long\n", "and decode back");
    my $eq = "=" x 60;
    $enc = encode_qp($eq);
    ok(!grep({ length > 76 } split /\n/, $enc), "escapes never make a line longer than 76");
    is(decode_qp($enc), $eq, "escapes decode back");
    my $all = join "", map { chr } 0 .. 255;
    for my $text ($all, "$all\n" x 3, "a \t\n" x 40, "word " x 100) {
        my $e = encode_qp($text);
        is(decode_qp($e), $text, "round trip of " . length($text) . " bytes");
        ok(!grep({ length > 76 } split /\n/, $e), "and its lines fit");
    }
}
is(decode_qp("=41=4a=4B"), "AJK", "hexadecimal escapes of either case");
is(decode_qp("ab=  \ncd"), "abcd", "= with spaces before a newline is a soft break");
is(decode_qp("ab=\r\ncd"), "abcd", "so is = before CR LF");
is(decode_qp("a=b"), "a=b", "a lone = stays");
is(decode_qp("a=4"), "a=4", "so does = with one digit at the end");
is(decode_qp("a  \nb"), "a\nb", "spaces before a newline are dropped");
is(decode_qp("a \r\nb"), "a\nb", "also before CR LF, which becomes LF");
is(decode_qp("a b  "), "a b  ", "trailing spaces at the end stay");

done_testing();
