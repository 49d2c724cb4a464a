# Every table of Encode::EBCDIC converts back and forth over its whole range;
# known values of each encoding.
use Check;
use lib '../../Encode/t';
use TableCheck;
use Encode qw(encode decode);

my @names = grep { ($Encode::ExtModule{$_} // '') eq 'Encode::EBCDIC' } Encode->encodings(':all');
for my $name (@names) {
    my ($n, $bad) = TableCheck::round_trip($name, 1);
    ok($n >= 200 && !@$bad, "$name: $n sequences convert both ways") or diag("@$bad[0 .. 4]");
}

# [encoding, bytes (hex), characters]
my @known = (
    ["cp37", "c1c2f1", "AB1"], ["cp1047", "1525", "\x{85}\n"], ["cp500", "4a", "["],
    ["cp1026", "c1", "A"], ["cp875", "c1", "A"],
);
for my $k (@known) {
    my ($name, $hex, $chars) = @$k;
    is(unpack("H*", encode($name, $chars)), $hex, "$name encodes to $hex");
    is(decode($name, pack("H*", $hex)), $chars, "... and decodes back");
}
is(encode("cp1047", "\x{263a}"), "\x6f", "cp1047 writes its own question mark");
done_testing();
