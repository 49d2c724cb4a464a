# Source-encoding hooks: with an object in ${^ENCODING}, byte strings of the
# source and of the running program are decoded through its methods.
use Check;

# A one-byte encoding: ASCII is itself, bytes 0x80-0xFF are U+0400-U+047F.
package Cyr;
my @calls;
sub new { bless {}, shift }
sub name { 'cyr' }
sub _dec { pack 'U*', map { $_ < 0x80 ? $_ : 0x380 + $_ } unpack 'C*', $_[0] }
sub decode {
    my ($self, $bytes) = @_;
    push @calls, 'decode';
    die "undecodable byte\n" if $bytes =~ /\xFF/;
    return _dec($bytes);
}
# Appends to $_[1] the characters of $_[2] from $_[3] up to and with the
# terminator, moves $_[3] past them, and says whether the terminator came.
sub cat_decode {
    my ($self, undef, $src, $pos, $trm) = @_;
    push @calls, 'cat_decode';
    my $at = index $src, $trm, $pos;
    my $end = $at < 0 ? length $src : $at + length $trm;
    $_[1] .= _dec(substr $src, $pos, $end - $pos);
    $_[3] = $end;
    return $at >= 0;
}
sub calls { my @c = @calls; @calls = (); @c }

package main;

BEGIN { ${^ENCODING} = Cyr->new }

my @lit = ("aàb", "\xE1", "q\"â", 'xã');
my @seen = grep { $_ eq 'cat_decode' } Cyr::calls();
ok(@seen >= 4, 'the lexer reads them through cat_decode');
is(join(',', map { sprintf '%vx', $_ } @lit), '61.460.62,461,71.22.462,78.463',
   'string literals are decoded: raw bytes, escapes, escaped terminators');

Cyr::calls();
my $ord = ord(pack 'C', 0xE4);
is(join(',', Cyr::calls()), 'decode', 'ord calls decode');
is($ord, 0x464, 'and gives the decoded character');
is(ord(chr 0xE5), 0x465, 'chr decodes the byte it makes');
is(length(pack('C', 0xE6) . "\x{100}"), 2, 'upgrading decodes the byte string');
is(sprintf('%vx', pack('C', 0xE6) . "\x{100}"), '466.100', 'upgraded through the encoding');
{
    use bytes;
    is(ord(pack 'C', 0xE7), 0xE7, 'use bytes: no decoding');
}
is(ord(pack 'U', 0xE8), 0xE8, 'a string that is already UTF-8 is left alone');

ok(!eval { ord(pack 'C', 0xFF); 1 }, 'a dying decode method');
is($@, "undecodable byte\n", 'its exception propagates');

${^ENCODING} = 'not an object';
is(ord(pack 'C', 0xE9), 0xE9, 'an encoding that is not a reference does nothing');
${^ENCODING} = undef;
is(ord(pack 'C', 0xEA), 0xEA, 'no encoding, no decoding');

done_testing();
