# Every single-byte table converts back and forth over its whole range; a
# few known values of the common code pages; the substitution byte.
use Check;
use lib '../../Encode/t';
use TableCheck;
use Encode qw(encode decode);

my @names = grep { ($Encode::ExtModule{$_} // '') eq 'Encode::Byte' } Encode->encodings('Byte');
ok(@names >= 50, "Encode::Byte names its encodings");
for my $name (@names) {
    my ($n, $bad) = TableCheck::round_trip($name, 1);
    ok($n >= 128 && !@$bad, "$name: $n bytes convert both ways") or diag("@$bad[0 .. 4]");
}
ok(scalar(grep { $Encode::Encoding{$_} } @names) == @names, "loading one registered all");

my @known = (["cp1252", "\x80", "\x{20ac}"], ["koi8-r", "\xc1", "\x{430}"],
             ["iso-8859-2", "\xa1", "\x{104}"], ["cp437", "\xb0", "\x{2591}"],
             ["MacRoman", "\xa5", "\x{2022}"], ["iso-8859-15", "\xa4", "\x{20ac}"],
             ["cp1251", "\xc0", "\x{410}"], ["cp850", "\x82", "\x{e9}"],
             ["AdobeStandardEncoding", "\x27\x60\xa4\xe1", "\x{2019}\x{2018}\x{2044}\x{c6}"]);
for my $k (@known) {
    my ($name, $byte, $char) = @$k;
    is(decode($name, $byte), $char, "$name decodes " . unpack("H*", $byte));
    is(encode($name, $char), $byte, "... and encodes it back");
}
is(encode("cp1252", "a\x{263a}"), "a?", "cp1252 writes ? for what it lacks");
is(encode("cp424", "\x{263a}"), "\x6f", "cp424 writes its own question mark");
my $src = "\x81";
is(decode("cp1252", $src, Encode::FB_ZORVQQ), "\\x81", "cp1252 0x81 is unmapped");
done_testing();
