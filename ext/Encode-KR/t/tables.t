# Every table of Encode::KR converts back and forth over its whole range;
# known values of each encoding.
use Check;
use lib '../../Encode/t';
use TableCheck;
use Encode qw(encode decode);

my @names = grep { ($Encode::ExtModule{$_} // '') eq 'Encode::KR' } Encode->encodings(':all');
for my $name (@names) {
    my ($n, $bad) = TableCheck::round_trip($name, 2);
    ok($n >= 8000 && !@$bad, "$name: $n sequences convert both ways") or diag("@$bad[0 .. 4]");
}

# [encoding, bytes (hex), characters]
my @known = (
    ["euc-kr", "c7d1", "\x{d55c}"], ["cp949", "8141", "\x{ac02}"], ["johab", "8861", "\x{ac00}"],
    ["ksc5601-raw", "4751", "\x{d55c}"],
);
for my $k (@known) {
    my ($name, $hex, $chars) = @$k;
    is(unpack("H*", encode($name, $chars)), $hex, "$name encodes to $hex");
    is(decode($name, pack("H*", $hex)), $chars, "... and decodes back");
}

# The two-byte sets write a whole two-byte substitute for what they lack.
for my $c (["ksc5601-raw", "216b"]) {
    my ($name, $hex) = @$c;
    is(unpack("H*", encode($name, "\x{263a}")), $hex, "$name writes a two-byte substitute");
}
done_testing();
