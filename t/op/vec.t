# vec as rvalue and lvalue, and the bitwise operators on strings.
use Check;
use warnings;

my @warnings;
$SIG{__WARN__} = sub { push @warnings, $_[0] };

sub bytes_of {
    my $s = shift;
    my @b;
    for my $i (0 .. length($s) - 1) { push @b, sprintf('%02x', ord(substr($s, $i, 1))) }
    return join ' ', @b;
}

# Reads: inside, partly past and past the end of the string.
my @reads = (
    ['abc', 1, 8, 98], ['abc', 0, 16, 0x6162], ['abc', 1, 16, 0x6300], ['abc', 3, 8, 0],
    ['abc', -1, 8, 0], ['abc', 0, 32, 0x61626300], ['abc', 5, 16, 0],
    ["\x01\x02", 0, 1, 1], ["\x01\x02", 9, 1, 1], ["\x01\x02", 8, 1, 0],
    ["\xA5", 0, 4, 5], ["\xA5", 1, 4, 10], ["\xE4", 1, 2, 1], ["\xE4", 3, 2, 3],
    # Offsets are not cut to 32 bits, and offset times width does not wrap.
    ['abc', 2**32 + 1, 8, 0], ["\x01", 2**32, 1, 0], ['abc', 2**62, 1, 0], ['abc', -2**32, 8, 0],
    ['abc', 2**63, 8, 0], ['abc', 2**64, 16, 0], ['abc', 2**61, 64, 0], ['abc', 2**62, 16, 0],
    ['abc', 9**9**9, 8, 0], ['abc', 0, 128, 0], ['abc', 0, 2**40, 0],
);
for my $r (@reads) {
    my ($s, $off, $bits, $want) = @$r;
    is(vec($s, $off, $bits), $want, "vec(" . bytes_of($s) . ", $off, $bits)");
}

# Writes at every width keep the neighbouring fields.
for my $bits (1, 2, 4, 8, 16, 32) {
    my $max = 2**$bits - 1;
    my $s = '';
    vec($s, 3, $bits) = $max;
    vec($s, 5, $bits) = 1;
    is(vec($s, 3, $bits) . ',' . vec($s, 4, $bits) . ',' . vec($s, 5, $bits), "$max,0,1",
       "write and read back at width $bits");
}
{
    my $s = '';
    vec($s, 1, 64) = 72623859790382856;
    is(bytes_of($s), '00 00 00 00 00 00 00 00 01 02 03 04 05 06 07 08', '64-bit field is big-endian');
    is(vec($s, 1, 64), 72623859790382856, '64-bit field reads back');
    my $portable = 0;
    for (@warnings) { $portable++ if index($_, 'Bit vector size > 32 non-portable') == 0 }
    is($portable, 2, '64-bit fields warn as non-portable');
    @warnings = ();
}
{
    my $s = '';
    vec($s, 20, 1) = 1;
    is(bytes_of($s), '00 00 10', 'a 1-bit field grows an empty string');
    my $t = 'ab';
    vec($t, 1, 128) = 5;
    is(bytes_of($t), '61 62' . ' 00' x 30, 'a 128-bit field only extends the string');
    my $u = "\x{e9}x";
    utf8::upgrade($u);
    vec($u, 1, 8) = 0x41;
    is($u, "\x{e9}A", 'a UTF-8 string that fits bytes is written as bytes');
    ok(!utf8::is_utf8($u), 'and loses its UTF-8 flag');
    is(vec("\x{100}", 0, 8), 0xC4, 'wide characters are read as their UTF-8 bytes');
}
{
    # The proxies of vec keep the whole offset too.
    my $s = 'abc';
    my @got;
    for (vec($s, 2**32 + 1, 8)) { push @got, $_ }
    sub first_arg { $_[0] }
    push @got, first_arg(vec($s, 2**32 + 1, 8));
    my $r = \vec($s, 2**32 + 1, 8);
    push @got, $$r;
    for (vec($s, 1, 8)) { push @got, $_; $_ = 0x42 }
    is("@got $s", '0 0 0 98 aBc', 'offsets through for, a sub argument and a reference');
}

# Errors.
for my $case (['vec($x, 0, 3)', 'Illegal number of bits in vec'],
              ['vec($x, 0, 0)', 'Illegal number of bits in vec'],
              ['vec($x, -1, 8) = 1', 'Negative offset to vec in lvalue context'],
              ['vec($x, -1, 3) = 1', 'Negative offset to vec in lvalue context'],
              ['vec($x, 0, 3) = 1', 'Illegal number of bits in vec'],
              ['vec($x, -2**32, 8) = 1', 'Negative offset to vec in lvalue context'],
              ['for (vec($x, -1, 8)) { $_ = 1 }', 'Negative offset to vec in lvalue context'],
              ['vec($x, 0, 2**32 + 8)', 'Illegal number of bits in vec'],
              ['vec($x, 0, 2**32 + 8) = 1', 'Illegal number of bits in vec'],
              ['vec($x, 0, -8)', 'Illegal number of bits in vec'],
              ['vec($x, 0, 2**64)', 'Illegal number of bits in vec']) {
    my $x = 'abc';
    ok(!eval "$case->[0]; 1", "$case->[0] dies");
    is(substr($@, 0, length $case->[1]), $case->[1], $case->[0]);
}
is(vec('abc', -1, 3), 0, 'a negative offset reads 0 before the width is checked');
@warnings = ();

# Bitwise string operators.
is('AB' | 'a', 'aB', 'or appends the longer tail');
is('a' | 'AB', 'aB', 'or appends the tail of either side');
is('AB' & 'a', 'A', 'and stops at the shorter');
is('AB' ^ 'AB', "\0\0", 'xor of equal strings');
is("\x{100}" | 'a', "\x{161}", 'or on characters');
is("\x{100}\x{101}" ^ "\x{e9}", "\x{1e9}\x{101}", 'a byte string joins a UTF-8 one as characters');
ok(utf8::is_utf8("\x{100}" & "\x{e9}"), 'a UTF-8 operand gives a UTF-8 result');
{
    my $x;
    $x |= 'a';
    my $y;
    $y ^= 'b';
    my $z;
    $z &= 'a';
    is("$x|$y|$z", 'a|b|', 'assignment forms on undefined values');
    is(scalar(@warnings), 1, 'only &= on undef warns') or diag(@warnings);
    @warnings = ();
    my $l = 'abcdef';
    $l |= '  ';
    is($l, 'abcdef', 'in place, the longer left keeps its tail');
    my $m = 'ab';
    $m ^= 'abcd';
    is($m, "\0\0cd", 'in place, the longer right gives its tail');
}
{
    # The word-at-a-time path against one byte at a time.
    my ($p, $q) = ('', '');
    for my $i (0 .. 44) { $p .= chr(($i * 37 + 11) % 256); $q .= chr(($i * 91 + 5) % 256) }
    for my $op ('|', '&', '^') {
        my $want = '';
        for my $i (0 .. 44) {
            my ($a, $b) = (ord(substr($p, $i, 1)), ord(substr($q, $i, 1)));
            $want .= chr($op eq '|' ? $a | $b : $op eq '&' ? $a & $b : $a ^ $b);
        }
        my $got = eval "\$p $op \$q";
        is(bytes_of($got), bytes_of($want), "45-byte $op");
        my $in = $p;
        eval "\$in $op= \$q";
        is(bytes_of($in), bytes_of($want), "45-byte $op=");
    }
}

done_testing();
