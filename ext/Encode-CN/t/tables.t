# Every table of Encode::CN converts back and forth over its whole range;
# known values of each encoding.
use Check;
use lib '../../Encode/t';
use TableCheck;
use Encode qw(encode decode);

my @names = grep { ($Encode::ExtModule{$_} // '') eq 'Encode::CN' } Encode->encodings(':all');
for my $name (@names) {
    my ($n, $bad) = TableCheck::round_trip($name, 2);
    ok($n >= 7000 && !@$bad, "$name: $n sequences convert both ways") or diag("@$bad[0 .. 4]");
}

# [encoding, bytes (hex), characters]
my @known = (
    ["euc-cn", "d6d0", "\x{4e2d}"], ["cp936", "d6d0", "\x{4e2d}"], ["cp936", "80", "\x{20ac}"],
    ["gb2312-raw", "5650", "\x{4e2d}"], ["iso-ir-165", "5650", "\x{4e2d}"],
);
for my $k (@known) {
    my ($name, $hex, $chars) = @$k;
    is(unpack("H*", encode($name, $chars)), $hex, "$name encodes to $hex");
    is(decode($name, pack("H*", $hex)), $chars, "... and decodes back");
}

# The two-byte sets write a whole two-byte substitute for what they lack.
for my $c (["gb2312-raw", "217e"], ["iso-ir-165", "217e"]) {
    my ($name, $hex) = @$c;
    is(unpack("H*", encode($name, "\x{263a}")), $hex, "$name writes a two-byte substitute");
}
done_testing();
