# Every table of Encode::TW converts back and forth over its whole range;
# known values of each encoding.
use Check;
use lib '../../Encode/t';
use TableCheck;
use Encode qw(encode decode);

my @names = grep { ($Encode::ExtModule{$_} // '') eq 'Encode::TW' } Encode->encodings(':all');
for my $name (@names) {
    my ($n, $bad) = TableCheck::round_trip($name, 2);
    ok($n >= 13000 && !@$bad, "$name: $n sequences convert both ways") or diag("@$bad[0 .. 4]");
}

# [encoding, bytes (hex), characters]
my @known = (
    ["big5-eten", "a4a4", "\x{4e2d}"], ["cp950", "a4a4", "\x{4e2d}"], ["big5-hkscs", "a4a4", "\x{4e2d}"],
);
for my $k (@known) {
    my ($name, $hex, $chars) = @$k;
    is(unpack("H*", encode($name, $chars)), $hex, "$name encodes to $hex");
    is(decode($name, pack("H*", $hex)), $chars, "... and decodes back");
}
done_testing();
