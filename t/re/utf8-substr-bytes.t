# A pattern whose required substrings hold a character above 255, matched
# against a byte string: no match, whichever substring is checked first.
use Check;

my $bytes = "abcdefgh-xyz \xff";
for my $re (qr/abcdefgh.*\x{263a}z/, qr/\x{263a}y.*abcdefgh/, qr/^abcdefgh.*\x{263a}/, qr/a.\x{263a}\xff/) {
    ok($bytes !~ $re, "$re fails on bytes");
    (my $t = $bytes) =~ s/$re/X/g;
    is($t, $bytes, '... and s///g changes nothing');
}
ok("abcdefgh-\x{263a}z" =~ qr/abcdefgh.*\x{263a}z/, 'the same pattern matches a character string');
done_testing();
