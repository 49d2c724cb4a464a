# The bytes pragma: strings counted as bytes inside its scope only.
use Check;

my $s = "\x{e9}\x{100}";
is(length($s), 2, 'characters outside the pragma');
{
    use bytes;
    is(length($s), 4, 'bytes inside it');
    is(unpack('C', $s), 0xC3, 'unpack reads the UTF-8 bytes');
    no bytes;
    is(length($s), 2, 'no bytes ends it');
}
is(bytes::length($s), 4, 'bytes::length counts bytes');
is(bytes::ord($s), 0xC3, 'bytes::ord reads the first byte');
is(bytes::substr($s, 1, 2), "\xA9\xC4", 'bytes::substr takes byte offsets');
is(bytes::index($s, "\xC4"), 2, 'bytes::index gives a byte offset');
is(length($s), 2, 'and the scope outside is untouched');

done_testing();
