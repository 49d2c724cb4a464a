# The MIME name of an encoding, as a program puts it in a Content-Type: the
# preferred IANA name where one exists, undef where none does, and always a
# name that leads find_encoding back to an encoding of that MIME name.
use Check;
use Encode qw(find_encoding);

# [the name a program asks for, its MIME name]
my @cases = (
    ["utf8", "UTF-8"], ["UTF-8", "UTF-8"], ["UTF-16LE", "UTF-16LE"], ["UTF-32BE", "UTF-32BE"],
    ["UTF-16", "UTF-16"], ["ascii", "US-ASCII"], ["latin1", "ISO-8859-1"],
    ["iso-8859-15", "ISO-8859-15"], ["cp1252", "windows-1252"], ["cp437", "IBM437"],
    ["cp37", "IBM037"], ["koi8-r", "KOI8-R"], ["cp1251", "windows-1251"],
    ["euc-jp", "EUC-JP"], ["shiftjis", "Shift_JIS"], ["euc-kr", "EUC-KR"],
    ["gb2312", "GB2312"], ["big5-eten", "Big5"], ["big5-hkscs", "Big5-HKSCS"],
    ["MacRoman", "macintosh"], ["AdobeStandardEncoding", "Adobe-Standard-Encoding"],
);
for my $c (@cases) {
    my ($name, $want) = @$c;
    my $enc = find_encoding($name);
    ok($enc, "$name is an encoding") or next;
    is($enc->mime_name, $want, "$name: mime_name");
}

# No IANA name: a name of this system's own, a set without a MIME name of
# its own, and one whose only name Encode gives to another encoding.
for my $name ("null", "ascii-ctrl", "jis0208-raw", "MacCyrillic", "viscii", "cp874") {
    my $enc = find_encoding($name);
    ok($enc, "$name is an encoding") or next;
    is($enc->mime_name, undef, "$name has no MIME name");
}

is(Encode::MIME::Name::get_mime_name("utf-8-strict"), "UTF-8", "get_mime_name: utf-8-strict");
is(Encode::MIME::Name::get_mime_name("cp1250"), "windows-1250",
   "... a name whose module is not loaded");
is(Encode::MIME::Name::get_mime_name("no-such-encoding"), undef, "... an unknown name");
is(Encode::MIME::Name::get_mime_name(undef), undef, "... undef");

# Every registered encoding, each table loaded: a MIME name is a non-empty
# name of an encoding with that MIME name.
my ($named, $bad) = (0, 0);
for my $name (Encode->encodings(":all")) {
    my $enc = find_encoding($name);
    unless ($enc) {
        diag("$name does not load");
        $bad++;
        next;
    }
    my $mime = $enc->mime_name;
    next unless defined $mime;
    $named++;
    my $back = $mime ne "" ? find_encoding($mime) : undef;
    next if $back && ($back->mime_name // "") eq $mime;
    diag("$name: $mime leads elsewhere");
    $bad++;
}
is($bad, 0, "every MIME name leads back to its encoding");
ok($named > 60, "most encodings have one ($named)");

# The spelling of a registered name without its case and punctuation.
is(find_encoding("Adobe-Standard-Encoding")->name, "AdobeStandardEncoding",
   "a loosely spelled name resolves");
is(find_encoding("mac_cyrillic")->name, "MacCyrillic", "... another");

done_testing();
