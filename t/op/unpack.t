# unpack: the letters, checksums, '/', positions, groups and the two modes.
use Check;

# The values joined by commas, undef shown as "undef".
sub show {
    my @out;
    push @out, defined $_ ? $_ : 'undef' for @_;
    return join(',', @out);
}

sub ords {
    my @out;
    push @out, ord($_) for @_;
    return join(',', @out);
}

# Templates in single quotes: "@" would interpolate.
my @cases = (
    ['n/a* C', "\x00\x03abcX", 'abc,88', "a length-prefixed string"],
    ['n/a* # comment' . "\n" . 'C', "\x00\x03abcX", 'abc,88', "a comment after '/'"],
    ['n /a*', "\x00\x02abc", 'ab', "white space before '/'"],
    ['C/(a)', "\x02xyz", 'x,y', "a counted group"],
    ['n/Z* a', "\x00\x03ab\x00c", 'ab,c', "Z after '/' takes exactly the count"],
    ['N/C', "\x00\x00\x00\x03\x01\x02\x03\x04", '1,2,3', "N/C"],
    ['c C c', "\xff\xff\x7f", '-1,255,127', 'c and C'],
    ['s s< s> S', "\xfe\xff\xfe\xff\xff\xfe\xff\xff", '-2,-2,-2,65535', 's is little-endian here'],
    ['n n! v v! N N! V V!', "\xff\xfe\xff\xfe\xfe\xff\xfe\xff\xff\xff\xff\xfe\xff\xff\xff\xfe"
         . "\xfe\xff\xff\xff\xfe\xff\xff\xff",
     '65534,-2,65534,-2,4294967294,-2,4294967294,-2', 'n N v V and their signed forms'],
    ['l L l> i! I!', "\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xfe\x01\x00\x00\x00"
         . "\x02\x00\x00\x00", '-1,4294967295,-2,1,2', '32-bit letters'],
    ['q Q> j J l! L!', "\xfe" . "\xff" x 7 . "\x00" x 7 . "\x01" . "\xff" x 8 . "\x05" . "\x00" x 7
         . "\xff" x 8 . "\xff" x 8, '-2,1,-1,5,-1,18446744073709551615', '64-bit letters'],
    ['f d F d>', "\x00\x00\xc0\x3f" . "\x00\x00\x00\x00\x00\x00\x04\x40"
         . "\x00\x00\x00\x00\x00\x00\xf8\xbf" . "\x3f\xf8\x00\x00\x00\x00\x00\x00",
     '1.5,2.5,-1.5,1.5', 'floats'],
    ['C*', "\x01\x02\x03", '1,2,3', "'*' takes all"],
    ['n*', "\x00\x01\x00\x02\x03", '1,2', 'a short last field is left'],
    ['C5', "\x01\x02", '1,2', 'a count past the end is cut'],
    ['Z*Z*', "ab\x00cd", 'ab,cd', 'Z* stops after the NUL'],
    ['Z3', 'abc', 'abc', 'Z keeps a full field'],
    ['Z5 a', "ab\x00cdX", 'ab,X', 'Z drops what follows its NUL'],
    ['A*', "ab \x00\n", 'ab', 'A drops trailing NULs and white space'],
    ["A3 A", "a\x0b\x0bz", "a\x0b\x0b,z", 'A keeps a vertical tab'],
    ['a2 a*', "ab\x00 c\x00", "ab,\x00 c\x00", 'a keeps everything'],
    ['a5', 'ab', 'ab', 'a is cut at the end'],
    ['b* B*', "\x05", '10100000,', 'bits, lowest first'],
    ['b3 B9', "\x05\xff\x80", '101,111111111', 'bit counts'],
    ['B20', "\x81", '10000001', 'a bit count past the end'],
    ['h* H3 H', "\x1a\xab\xcd", 'a1badc,,', 'nybbles'],
    ['H3 h', "\xab\xcd\x12", 'abc,2', 'an odd nybble count uses whole bytes'],
    ['w', "\x82\x2c", '300', 'a BER integer'],
    ['w*', "\x01\x7f\x81\x00", '1,127,128', 'several BER integers'],
    ['w', "\x82\x80\x80\x80\x80\x80\x80\x80\x80\x00", '18446744073709551616',
     'a BER integer past 64 bits is a decimal string'],
    ['w', "\x81\x80\x80\x80\x80\x80\x80\x80\x00", '72057594037927936',
     'a nine-byte BER integer'],
    ['w a', "\x80\x80\x80\x80\x80\x80\x80\x80\x80\x00z", ',z', 'a long zero is the empty string'],
    ['u', "#86)C\n", 'abc', 'uudecoding'],
    ['u a', "#86)C\nx", 'abc,x', 'the newline ends the line'],
    ['u', "&86)C86)C\n", 'abcabc', 'a longer line'],
    ['u', "#86)CX\n#86)C\n", 'abcabc', 'a checksum character before the newline'],
    ['u', "M" . "86)C" x 15 . "\n!80``\n", 'abc' x 15 . 'a', 'two lines'],
    ['(a @2)2', "x\x00y\x00", 'x,y', "'\@' counts from the group start"],
    ['a @0 a', 'xy', 'x,x', "'\@0' goes back to the start"],
    ['a .', 'abc', 'a,1', "'.' is the offset in the group"],
    ['a (a .)', 'abc', 'a,b,1', "'.' inside a group"],
    ['a (a .2)', 'abc', 'a,b,2', "'.2' one group out"],
    ['a (a (a .3))', 'abcd', 'a,b,c,3', "'.3' from two groups in"],
    ['a .0', 'abc', 'a,0', "'.0' is the current position"],
    ['a2 (a .*)', 'abcd', 'ab,c,3', "'.*' counts from the string start"],
    ['x3 X!2 a', 'abcd', 'c', "'X!' aligns back"],
    ['a x!4 a', 'abcdefgh', 'a,e', "'x!' aligns forward"],
    ['x!4 a', 'abcdefgh', 'a', "'x!' when already aligned"],
    ['a3 X2 a', 'abcd', 'abc,b', "'X' steps back"],
    ['x2 a', 'abc', 'c', "'x' skips"],
    ['(s>)2 (s)<', "\x00\x01\x00\x02\x03\x00", '1,2,3', 'groups and their byte order'],
    ['(a2)*', 'abcde', 'ab,cd,e', "a '*' group stops at the end"],
    ['(a)0 a', 'xy', 'x', 'a group run no times'],
    ['%32C*', 'abc', '294', 'a checksum'],
    ['%8C*', "\xff\x02", '1', 'a checksum is cut to its width'],
    ['%C*', "\xff" x 300, '10964', 'the default width is 16'],
    ['%8c', "\xff", '255', 'a signed checksum'],
    ['%32b*', "\xff\x01", '9', 'a bit count'],
    ['%3B*', "\xff", '0', 'a bit count cut to its width'],
    ['%32B3 %32b3', "\xe0\x07", '3,3', 'partial bytes in bit order'],
    ['%64Q*', "\xff" x 8 . "\x02" . "\x00" x 7, '1', 'a 64-bit sum wraps'],
    ['%65C*', "\xff\x01", '256', 'wide sums are numbers'],
    ['%32a*', 'ab', '195', "'a' sums its bytes"],
    ['%*C*', 'ab', '3', "'%*' is as wide as the string is long"],
    ['%32H2 a', 'abc', '0,b', "'H' adds nothing to a sum"],
    ['%32d', "\x00\x00\x00\x00\x00\x00\xf0\xbf", '4294967295', 'a negative float sum'],
    ['', 'abc', '', 'an empty template'],
    [" \t# only a comment\n", 'abc', '', 'only white space and comments'],
);
for my $c (@cases) {
    my ($tpl, $in, $want, $name) = @$c;
    my @got = unpack($tpl, $in);
    is(show(@got), $want, $name);
}

my @errors = (
    ['n/a3', "\x00\x03abc", "Count after length/code in unpack"],
    ['x/a', 'ab', "'/' must follow a numeric type in unpack"],
    ['/a', 'ab', "'/' must follow a numeric type in unpack"],
    ['a1 n/a*', 'z', "length/code after end of string in unpack"],
    ['c/a', "\xffab", "Negative '/' count in unpack"],
    ['n/', "\x00\x01", "Code missing after '/' in unpack"],
    ['n/3a', "\x00\x01", "'/' does not take a repeat count in unpack"],
    ['x5', 'abc', "'x' outside of string in unpack"],
    ['X', 'abc', "'X' outside of string in unpack"],
    ['a X2', 'abc', "'X' outside of string in unpack"],
    ['@4', 'abc', "'\@' outside of string in unpack"],
    ['w', "\x81", "Unterminated compressed integer in unpack"],
    ['P*', 'abcdefgh', "'P' must have an explicit size in unpack"],
    ['a U[0]', 'ab', 'U0 mode on a byte string'],
    ['D', 'abcdefgh', "Invalid type 'D' in unpack"],
    ['k', 'a', "Invalid type 'k' in unpack"],
    ['(a', 'a', "No group ending character ')' found in template"],
    ['a!', 'a', "'!' allowed only after types sSiIlLxXnNvV\@. in unpack"],
);
for my $e (@errors) {
    my ($tpl, $in, $msg) = @$e;
    my @r = eval { unpack($tpl, $in) };
    ok(index($@, $msg) == 0, "'$tpl' dies: $msg") or diag("got: $@");
}
{
    my ($v) = unpack('%32d', "\x00\x00\x00\x00\x00\x00\xf0\xff");
    ok($v != $v, 'an infinite negative float sum ends, as not a number');
    my @r = eval { unpack('w', "\x80\x80\x80\x80\x80\x80\x80\x80\x80") };
    ok(index($@, 'Unterminated compressed integer in unpack') == 0,
       'an unterminated long BER integer dies');
}

# Scalar context: the first value or undef.
{
    my $x = unpack('N n', "\x00\x00\x00\x05\x00\x07");
    is($x, 5, 'scalar context gives the first value');
    is(scalar(unpack('x4', 'abcd')), undef, 'no value gives undef');
    is(scalar(unpack('(a a)2', 'abcd')), 'a', 'a group gives its first value');
    is(scalar(unpack('n/a*', "\x00\x02xyz")), 'xy', "the value after '/'");
    is(scalar(unpack('%8C* a', 'ab')), 195, 'a checksum');
    is(scalar(unpack('%32w', "\x05")), 5, 'one value, not the checksum after it');
    my @l = (scalar(unpack('C*', 'abc')), 'end');
    is(show(@l), '97,end', 'the stack keeps one value');
}

# Character mode on UTF-8 strings.
{
    my $u = "\x{100}";
    is(show(unpack('C*', $u)), '256', 'C reads characters');
    is(show(unpack('U0 C*', $u)), '196,128', 'U0 reads the bytes');
    my ($s) = unpack('a*', $u);
    ok($s eq $u && utf8::is_utf8($s), 'a returns a UTF-8 string');
    is(show(unpack('U*', "\xc3\xa9")), '195,169', 'U on a byte string reads its upgrade');
    is(show(unpack('U0 C*', "\xc3\xa9")), '195,131,194,169', 'U0 C on the upgrade');
    my $w = "ab\x{263a}cd";
    is(show(unpack('a2 W a*', $w)), "ab,9786,cd", 'W reads a character');
    is(show(unpack('U*', $w)), '97,98,9786,99,100', 'U reads the UTF-8');
    is(show(unpack('x3 a', $w)), 'c', 'x counts characters');
    is(show(unpack('a2 . a2 .!', $w)), 'ab,2,' . "\x{263a}c" . ',6', "'.' counts characters, '.!' bytes");
    is(show(unpack('a3 X a', $w)), "ab\x{263a},\x{263a}", 'X steps back a character');
    is(show(unpack('U0 a2 C x2 C0 a', $w)), 'ab,226,c', 'U0 and C0 switch modes');
    is(show(unpack('n', "\x{1}\x{2}\x{100}")), '258', 'fixed fields read characters as bytes');
    is(show(unpack('(a @2)2', "\x{100}\x{101}\x{102}\x{103}")), "\x{100},\x{102}",
       "'\@' counts characters");
    is(ords(unpack('x!2 a x!2 a', "\x{100}\x{101}\x{102}\x{103}")), '256,258',
       "'x!' counts characters");
    is(ords(unpack('a3 X!2 a', "\x{100}\x{101}\x{102}\x{103}")), '256,258', "'X!' counts characters");
    is(show(unpack('@!2 a', "\x{100}b")), 'b', "'\@!' counts bytes");
    is(show(unpack('u', "#86)C\n\x{100}")), 'abc', 'u reads characters');
    is(show(unpack('w C', "\x{82}\x{2c}\x{100}")), '300,256', 'w reads characters as bytes');
    is(show(unpack('%32C*', "\x{100}\x{1}")), '257', 'a checksum of characters');
    is(show(unpack('b* h*', "\x{5}\x{100}")), '1010000000000000,', 'bits of characters');
    my ($a) = unpack('A*', "ab\x{3000} \x{0}");
    is($a, 'ab', 'A drops Unicode spaces from a UTF-8 string');
    ($a) = unpack('A*', "x\x{100}\xa0 ");
    is($a, "x\x{100}", 'no-break space is a space in a UTF-8 string');
    ($a) = unpack('U0 a*', "\xe9");
    is(length($a), 2, 'a in byte mode gives the UTF-8 bytes');
    ($a) = unpack('U0 C0 a*', "a\xe9");
    ok($a eq "a\xe9" && !utf8::is_utf8($a), 'an upgraded copy is downgraded again');
    {
        BEGIN { $^H |= 0x8 }    # the bytes hint
        is(show(unpack('C*', $u)), '196,128', 'the bytes hint reads the UTF-8 as bytes');
    }
    local $_ = "\x01\x02";
    is(show(unpack('C*')), '1,2', 'the string defaults to $_');
    my $t = "abc";
    my @d = unpack('U0 a', $t);
    ok(!utf8::is_utf8($t), 'the input is not changed');
}

# Warnings.
{
    my @w;
    local $SIG{__WARN__} = sub { push @w, $_[0] };
    use warnings;
    my @r = unpack('H2', "\x{1ff}");
    is(show(@r), 'ff', 'a wide character keeps its low byte');
    ok(@w == 1 && index($w[0], "Character in 'H' format wrapped in unpack") == 0,
       "a wide character in 'H' warns") or diag(@w);
    @w = ();
    @r = unpack('n', "\x{100}\x{1}");
    ok(@w == 1 && index($w[0], "Character(s) in 'n' format wrapped in unpack") == 0,
       'a wide character in a fixed field warns') or diag(@w);
    @w = ();
    @r = unpack('a, a, a', 'abc');
    ok(@w == 1 && index($w[0], "Invalid type ',' in unpack") == 0, 'a comma warns once');
    @w = ();
    {
        no warnings 'unpack';
        @r = unpack('a, a', 'ab');
        @r = unpack('H2', "\x{1ff}");
    }
    is(scalar(@w), 0, 'no warnings when the category is off');
}

# A warning handler that frees the string and the template while they are read.
{
    my $s = "\x{100}" x 100;
    my $t = 'n' x 50;
    use warnings;
    local $SIG{__WARN__} = sub { undef $s; undef $t };
    my @r = unpack($t, $s);
    is(scalar(@r), 50, 'the values read before and after the handler ran');
}

# 'p' and 'P' read only through addresses that pack made.
{
    my $str = "hello";
    my $packed = pack('p', $str);
    is(show(unpack('p', $packed)), 'hello', 'p round trip');
    is(show(unpack('P3', pack('P', $str))), 'hel', 'P round trip');
    is(show(unpack('P6', pack('P', $str))), "hello\x00", 'P may read the NUL');
    is(show(unpack('P7', pack('P', $str))), 'undef', 'P never reads past the buffer');
    is(show(unpack('p>', pack('p>', $str))), 'hello', "p with '>'");
    is(show(unpack('p', "\x00" x 8)), 'undef', 'a null address gives undef');
    is(show(unpack('p', "\x08\x10\x20\x40\x00\x00\x00\x00")), 'undef',
       'an address that pack did not make gives undef');
    is(show(unpack('P4', "\x08\x10\x20\x40\x00\x00\x00\x00")), 'undef', 'the same for P');
    is(show(unpack('P4', "abc")), '', 'P needs eight bytes');
    my %h = (k => "temp" x 3);
    my $gone = pack('p', $h{k});
    delete $h{k};
    is(show(unpack('p', $gone)), 'undef', 'an address of a freed value gives undef');
}

# The results are not tied to the input.
{
    my $in = "abcd";
    my @r = unpack('a2 a2', $in);
    $r[0] .= 'x';
    substr($in, 0, 1) = 'z';
    is(show(@r), 'abx,cd', 'values are copies');
}

done_testing();
