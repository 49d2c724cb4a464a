# Every symbol-font table converts back and forth over its whole range; a
# few known values; the substitution byte.
use Check;
use lib '../../Encode/t';
use TableCheck;
use Encode qw(encode decode);

ok(eval { require Encode::Symbol; 1 }, "Encode::Symbol loads") or diag($@);
is($Encode::Symbol::VERSION, "2.02", "its version");
my @names = grep { ($Encode::ExtModule{$_} // '') eq 'Encode::Symbol' } Encode->encodings(':all');
is("@names", "AdobeSymbol AdobeZdingbat", "the sets it holds");
for my $name (@names) {
    my ($n, $bad) = TableCheck::round_trip($name, 1);
    ok($n >= 180 && !@$bad, "$name: $n bytes convert both ways") or diag("@$bad[0 .. 4]");
}

my @known = (["AdobeSymbol", "\x41\x61\xa5", "\x{391}\x{3b1}\x{221e}"],
             ["AdobeSymbol", "\x1f", "\x1f"], ["AdobeZdingbat", "\x21\xa4", "\x{2701}\x{2764}"]);
for my $k (@known) {
    my ($name, $bytes, $chars) = @$k;
    is(decode($name, $bytes), $chars, "$name decodes " . unpack("H*", $bytes));
    is(encode($name, $chars), $bytes, "... and encodes it back");
}
is(encode("AdobeSymbol", "\x{263a}"), "?", "AdobeSymbol writes ? for what it lacks");
is(decode("AdobeZdingbat", "\x90", Encode::FB_ZORVQQ), "\\x90", "AdobeZdingbat 0x90 is unmapped");
done_testing();
