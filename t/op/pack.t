# pack: the letters, groups, '/', the position letters, character mode and the
# template errors.
use Check;
use warnings;

# The bytes of a string as hex pairs; the characters as code points.
sub hx {
    my $s = shift;
    my @h;
    for my $i (0 .. length($s) - 1) {
        push @h, sprintf('%02x', ord(substr($s, $i, 1)));
    }
    return join ' ', @h;
}
sub cps {
    my $s = shift;
    my @c;
    for my $i (0 .. length($s) - 1) {
        push @c, ord(substr($s, $i, 1));
    }
    return join ',', @c;
}

# A template as a test name, on one line.
sub shown {
    my $s = shift;
    my $r = '';
    for my $i (0 .. length($s) - 1) {
        my $c = substr($s, $i, 1);
        $r .= $c eq "\n" ? '\n' : $c eq "\t" ? '\t' : $c;
    }
    return $r;
}

my @warnings;
$SIG{__WARN__} = sub { push @warnings, $_[0] };
sub warned {
    my @w = @warnings;
    @warnings = ();
    my @text;
    for my $w (@w) {
        my $at = index($w, ' at ');
        push @text, $at >= 0 ? substr($w, 0, $at) : $w;
    }
    return join '|', @text;
}

my @bytes = (
    # strings and padding
    ['A3 a3 Z3', ['x', 'y', 'abcdef'], '78 20 20 79 00 00 61 62 00'],
    ['Z*', ['ab'], '61 62 00'],
    ['Z0 a0 A0', ['ab', 'cd', 'ef'], ''],
    ['Z1', ['ab'], '00'],
    ['a*', ["a\0b"], '61 00 62'],
    ['A*', ['  '], '20 20'],
    # length-prefixed forms
    ['n/a*', ['abc'], '00 03 61 62 63'],
    ['n/a2', ['abc'], '00 02 61 62'],
    ['n/Z*', ['ab'], '00 03 61 62 00'],
    ['C/(a)', ['x', 'y'], '02 78 79'],
    ['C/a*', [], '00'],
    ["n/a* # comment\nC", ['ab', 65], '00 02 61 62 41'],
    ['n/ a* C', ['ab', 65], '00 02 61 62 41'],
    ['n /a* C', ['ab', 65], '00 02 61 62 41'],
    ['C/a3', ['abcdef'], '03 61 62 63'],
    ['C/N', [1, 2, 3], '03 00 00 00 01 00 00 00 02 00 00 00 03'],
    ['(a)2 C/a*', ['x', 'y', 'zz'], '78 79 02 7a 7a'],
    # integers and byte order
    ['s< s> s', [1, 1, 1], '01 00 00 01 01 00'],
    ['v n V N', [-2, 258, 1, 1], 'fe ff 01 02 01 00 00 00 00 00 00 01'],
    ['n! v! N! V!', [-1, -1, 1, 1], 'ff ff ff ff 00 00 00 01 01 00 00 00'],
    ['S! i! I!> l L', [65535, -2, 1, -1, 7], 'ff ff fe ff ff ff 00 00 00 01 ff ff ff ff 07 00 00 00'],
    ['l! L!>', [-1, 1], 'ff ff ff ff ff ff ff ff 00 00 00 00 00 00 00 01'],
    ['q> Q j J<', [1, -1, -2, 3],
     '00 00 00 00 00 00 00 01 ff ff ff ff ff ff ff ff fe ff ff ff ff ff ff ff 03 00 00 00 00 00 00 00'],
    ['c C', [-1, 255], 'ff ff'],
    ['C3', [1, 2], '01 02 00'],
    ['S*', [1, 2], '01 00 02 00'],
    ['(sl)<', [1, 2], '01 00 02 00 00 00'],
    ['(sl)>', [1, 2], '00 01 00 00 00 02'],
    ['(s(l)2)>', [1, 2, 3], '00 01 00 00 00 02 00 00 00 03'],
    ['s<<', [1], '01 00'],
    # floats
    ['f f> d> F', [1.5, 1.5, 1, -2], '00 00 c0 3f 3f c0 00 00 3f f0 00 00 00 00 00 00 00 00 00 00 00 00 00 c0'],
    ['f f', [1e300, -1e300], '00 00 80 7f 00 00 80 ff'],
    # compressed integers
    ['w', [300], '82 2c'],
    ['w3', [0, 127, 128], '00 7f 81 00'],
    ['w', ['18446744073709551616'], '82 80 80 80 80 80 80 80 80 00'],
    ['w', [' +18446744073709551616.9'], '82 80 80 80 80 80 80 80 80 00'],
    ['w', [18446744073709551615], '81 ff ff ff ff ff ff ff ff 7f'],
    ['w', [2 ** 70], '81 80 80 80 80 80 80 80 80 80 00'],
    # bits and nybbles
    ['B3 b3', ['101', '1'], 'a0 01'],
    ['B*', ['0100000101'], '41 40'],
    ['b10', ['1'], '01 00'],
    ['H3', ['abc'], 'ab c0'],
    ['h*', ['a1'], '1a'],
    ['H*', ['4aF'], '4a f0'],
    ['H5', ['a'], 'a0 00 00'],
    # padding and positions
    ['a x![4] N', ['z', 1], '7a 00 00 00 00 00 00 01'],
    ['a x!4 a x!4', ['z', 'q'], '7a 00 00 00 71 00 00 00'],
    ['a4 x!4', ['abcd'], '61 62 63 64'],
    ['a5 X2', ['abcde'], '61 62 63'],
    ['a5 X!4', ['abcde'], '61 62 63 64'],
    ['a3 @1', ['abc'], '61'],
    ['a @3 a', ['x', 'y'], '78 00 00 79'],
    ['a3 @*', ['abc'], ''],
    ['(a @2)2', ['x', 'y'], '78 00 79 00'],
    ['a (a @!2)', ['x', 'y'], '78 79 00'],
    ['a5 .', ['abcde', 2], '61 62'],
    ['a .0', ['x', 2], '78 00 00'],
    ['a3 .0', ['abc', -1], '61 62'],
    ['a (a .)', ['x', 'y', 3], '78 79 00 00'],
    ['a (a .2)', ['x', 'y', 5], '78 79 00 00 00'],
    ['a ((a .3))', ['x', 'y', 4], '78 79 00 00'],
    ['a (a .*)', ['x', 'y', 1], '78'],
    ['(a3 X2)2', ['abc', 'def'], '61 64'],
    ['x5 X3 (a @1)', ['q'], '00 00 71'],
    ['x[d] a', ['q'], '00 00 00 00 00 00 00 00 71'],
    ['x[(a3 n)2]', [], '00 00 00 00 00 00 00 00 00 00'],
    ['x[L!] x[U2]', [], '00 00 00 00 00 00 00 00 00 00'],
    ['x[s X! x!4] x[w2 B9 h3 P] x[a5 X2]', [], join(' ', ('00') x 21)],
    # groups
    ['(A2)3', ['a', 'bcd', 'e'], '61 20 62 63 65 20'],
    ['(s)3', [1, 2, 3], '01 00 02 00 03 00'],
    ['(a)*', ['x', 'y', 'z'], '78 79 7a'],
    ['(a2)*', [], ''],
    ['(a)[2]', ['x', 'y'], '78 79'],
    # fewer values than letters
    ['a2 N n/a* w', [], '00 00 00 00 00 00 00 00 00'],
    # white space, comments and nothing
    [" # nothing\n \t", ['x'], ''],
    ['', [], ''],
);
for my $case (@bytes) {
    my ($t, $args, $want) = @$case;
    is(hx(pack($t, @$args)), $want, 'pack ' . shown($t));
}
is(warned(), 'Duplicate modifier \'<\' after \'s\' in pack', 'only the duplicate modifier warned');

# uuencoding
is(pack('u', 'abc'), "#86)C\n", 'u of three bytes');
is(pack('u', "\0"), "!````\n", 'u of a NUL byte uses the grave accent');
my $u46 = pack('u', 'x' x 46);
is(substr($u46, 0, 1) . '|' . substr($u46, 62, 1) . substr($u46, 61, 1) . '|' . length($u46), "M|!\n|68",
   'a 46-byte value gives a 45-byte line and a 1-byte line');
is(pack('u', ''), '', 'u of nothing');
is(pack('u6', 'abcdefg'), "&86)C9&5F\n!9P``\n", 'u with a line length');
is(pack('u64', 'a' x 64) eq pack('u63', 'a' x 64) && warned() eq '', 1, 'u64 uses 63-byte lines quietly');
my $u70 = pack('u70', 'a' x 70);
is(substr($u70, 0, 1) . length($u70), '_100', 'u70 uses 63-byte lines');
is(warned(), "Field too wide in 'u' format in pack", 'and warns');

# character mode and UTF-8 output
my $smile = pack('U', 0x263A);
is(length($smile) . ' ' . ord($smile) . ' ' . (utf8::is_utf8($smile) ? 1 : 0), '1 9786 1', 'U gives a character');
is(cps(pack('U*', 0x41, 0xE9, 0x263A)), '65,233,9786', 'U*');
is(cps(pack('W', 300)) . (utf8::is_utf8(pack('W', 300)) ? ' utf8' : ''), '300 utf8', 'W above 255 upgrades');
is(cps(pack('W a* W', 233, "\xe9", 300)), '233,233,300', 'bytes before and after an upgrade');
is(cps(pack('C0 U', 0xE9)), '195,169', 'C0 U: the encoding as characters');
is(cps(pack('U0 C2', 0xC3, 0xA9)), '233', 'U0 C2: bytes of one character');
is(cps(pack('a U0 C2', 'x', 0xC3, 0xA9)), '120,233', 'U0 after bytes');
is(cps(pack('U0 C0 C', 0xE9)), '233', 'C0 on UTF-8 output writes characters');
is(cps(pack('U0 W', 300)) . '|' . warned(), "44|Character in 'W' format wrapped in pack",
   'W in byte mode of UTF-8 output wraps');
is(cps(pack('a2 a', "\x{263A}b", 'c')), '9786,98,99', 'a UTF-8 value upgrades the output');
is(cps(pack('A4', "\x{263A}")), '9786,32,32,32', 'A pads characters');
is(cps(pack('Z*', "\x{263A}\x{263B}")), '9786,9787,0', 'Z* of a UTF-8 value');
is(cps(pack('Z2', "\x{263A}\x{263B}")), '9786,0', 'Z counts characters');
is(cps(pack('U0 a2', "\x{263A}b")) . '|' . warned(), "58,98|Character(s) in 'a' format wrapped in pack",
   'a UTF-8 value in byte mode of UTF-8 output');
is(cps(pack('C/a*', "\x{263A}\x{263B}")), '2,9786,9787', 'the length of a UTF-8 value in characters');
is(cps(pack('W N', 300, 0x01020304)), '300,1,2,3,4', 'integers in character mode');
is(cps(pack('W C', 300, 200)), '300,200', 'bytes above 127 in character mode');
is(cps(pack('W @3', 300)), '300,0,0', '@ counts characters');
is(cps(pack('W @!4', 300)), '300,0,0', '@! counts bytes');
is(cps(pack('W x!4', 300)), '300,0,0,0', 'x! counts characters');
is(cps(pack('W a3 .0', 300, 'abc', -2)), '300,97', '. with a negative offset in characters');
is(cps(pack('W3 X2', 300, 301, 302)), '300', 'X steps back characters');
is(cps(pack('W3 X!2', 300, 301, 302)), '300,301', 'X! aligns characters');
is(cps(pack('C (C W @4)', 0xE9, 0xE9, 300)), '233,233,300,0,0', 'an upgrade moves the group start');
is(cps(pack('(W)2', 65, 300)), '65,300', 'a group iteration that upgrades');
is(cps(pack('W (a*)', 300, "\xe9")), '300,233', 'a group starts in the mode of its level');
is(hx(pack('b*', "1\x{100}1")), '05', 'b reads the characters of a UTF-8 value');
is(hx(pack('H*', "a\x{100}")), 'a0 00', 'H: a wide character is no letter');
my $e_utf8 = substr("\x{e9}\x{100}", 0, 1);
is(pack('u', $e_utf8), pack('u', "\xe9"), 'u of a UTF-8 value packs its characters');
{
    BEGIN { $^H |= 0x8 }    # the hint of "use bytes"
    is(hx(pack('W', 0x141)), '41', 'W under bytes');
    is(hx(pack('C/a*', "\x{263A}")), '03 e2 98 ba', 'the length under bytes');
}

# pointers
is(hx(pack('p', undef)), '00 00 00 00 00 00 00 00', 'p of undef');
my $pointee = 'abc';
my $addr = pack('p', $pointee);
ok(length($addr) == 8 && $addr ne "\0" x 8, 'p packs an address');
is(pack('P', $pointee), $addr, 'P packs the same address');
is(length(pack('P3', $pointee)), 8, 'P takes one value');
is(pack('p<', $pointee), $addr, 'p< is the host order');
is(pack('p>', $pointee), scalar reverse($addr), 'p> reverses it');
is(warned(), '', 'no warning for a variable');
my $n = 'b';
my $tmp = pack('p', 'a' . $n);
is(warned(), 'Attempt to pack pointer to temporary value', 'a temporary warns');

# messages of the template
my @errors = (
    ['(3s)', '()-group starts with a count in pack'],
    ['(*s)', '()-group starts with a count in pack'],
    ['([2]s)', '()-group starts with a count in pack'],
    ['(s>)<', "Can't use '>' in a group with different byte-order in pack"],
    ['((s<)2)>', "Can't use '<' in a group with different byte-order in pack"],
    ['s<>', "Can't use both '<' and '>' after type 's' in pack"],
    ['a!', "'!' allowed only after types sSiIlLxXnNvV@. in pack"],
    ['c<', "'<' allowed only after types sSiIlLqQjJfFdDpP( in pack"],
    ['x[a*]', "Within []-length '*' not allowed in pack"],
    ['x[@2]', "Within []-length '\@' not allowed in pack"],
    ['x[u]', "Within []-length 'u' not allowed in pack"],
    ['x[X]', "'X' outside of string in pack"],
    ['x[y]', "Invalid type 'y' in pack"],
    ['x[3', "No group ending character ']' found in template"],
    ['(a', "No group ending character ')' found in template"],
    ['x[3a]', 'Malformed integer in [] in pack'],
    ['a2147483640', 'pack/unpack repeat count overflow'],
    ['X2147483639', "'X' outside of string in pack"],
    ['x[d268435456]', 'pack/unpack repeat count overflow'],
    ['n/3a', "'/' does not take a repeat count in pack"],
    ['n/*a', "'/' does not take a repeat count in pack"],
    ['n/', "Code missing after '/' in pack"],
    ['X', "'X' outside of string in pack"],
    ['a X2', "'X' outside of string in pack"],
    ['a @-1', "Invalid type '-' in pack"],
    ['.', "'.' outside of string in pack"],
    ['%', "'%' may not be used in pack"],
    ['D', "Invalid type 'D' in pack"],
    ['/', "Invalid type '/' in pack"],
    ['a 3', "Invalid type '3' in pack"],
    ['w', 'Cannot compress negative numbers in pack'],
);
for my $case (@errors) {
    my ($t, $want) = @$case;
    eval { my $x = pack($t, -1) };
    is(index($@, "$want at "), 0, "error of '$t'") or diag($@);
}
eval { my $x = pack('W X2', 300) };
is(index($@, "'X' outside of string in pack at "), 0, 'X before the start in characters');
eval { my $x = pack('w', '1e30') };
is(index($@, 'Can only compress unsigned integers in pack at '), 0, 'w of a text that is no integer');
is(hx(pack('w', '12a')), '0c', 'w of a text below 2**64 packs its number');
warned();
eval { my $x = pack('w', 9**9**9) };
is(index($@, 'Cannot compress integer in pack at '), 0, 'w of an infinite number');
eval { my $x = pack('w', -9**9**9 / -9**9**9) };
is(index($@, 'Cannot compress integer in pack at '), 0, 'w of a number that is no number');

# nesting
my $deep = '(' x 100 . 'a' . ')' x 100;
is(pack($deep, 'q'), 'q', '100 nested groups run');
eval { my $x = pack('(' . $deep . ')', 'q') };
is(index($@, 'Too deeply nested ()-groups in pack at '), 0, 'a 101st group dies');
eval { my $x = pack('(' x 100000 . ')' x 100000) };
is(index($@, 'Too deeply nested ()-groups in pack at '), 0, 'a hostile depth of groups dies');
eval { my $x = pack('x' . '[x' x 100000 . ']' x 100000) };
is(index($@, 'Too deeply nested []-lengths in pack at '), 0, 'a hostile depth of brackets dies');
eval { my $x = pack('x[' . '(' x 150 . ')' x 150 . ']') };
is(index($@, 'Too deeply nested ()-groups in pack at '), 0, 'groups nested in a bracket');

# program code run in the middle of a pack
{
    package Grow;
    use overload '""' => sub { $main::template = 'x' x 5000; 'zz' };
}
our $template = 'a2' . ' a2 a2';
my $grow = bless {}, 'Grow';
is(pack($template, $grow, $grow, $grow), 'zzzzzz', 'a template changed by overloading');
{
    my $wide = "\x{100}" x 100;
    local $SIG{__WARN__} = sub { $wide = 'y' x 100000 };
    is(length(pack('u', $wide)), 142, 'a value changed by a warning handler');
}
eval { my $x = pack('a .0', 'x', 9223372036854775807) };
is(index($@, 'panic: memory wrap at '), 0, 'an offset past any size');

# warnings
warned();
my $commas = pack('a, a, a', 'x', 'y', 'z');
is($commas . '|' . warned(), "xyz|Invalid type ',' in pack", 'commas warn once');
{
    no warnings 'unpack';
    my $quiet = pack('a, a', 'x', 'y');
    is(warned(), '', 'not with the category off');
}
my $wrapped = pack('c C', 200, -1);
is(hx($wrapped) . '|' . warned(),
   "c8 ff|Character in 'c' format wrapped in pack|Character in 'C' format wrapped in pack", 'c and C wrap');
{
    no warnings 'pack';
    my $quiet = pack('c', 200);
    is(warned(), '', 'not with the category off');
}

# a template used again and again reads the same each time
{
    my @seen;
    for my $i (1 .. 3) {
        my $rec = pack('N n a3 d> n/a* v', 3, 7, 'ab', 0.5, 'xyz', 9);
        push @seen, hx($rec);
        push @seen, join ',', unpack('N n a3 d> n/a* v', $rec);
    }
    is("$seen[2]|$seen[4]", "$seen[0]|$seen[0]", 'the later packs are the first');
    is($seen[5], '3,7,ab' . "\0" . ',0.5,xyz,9', 'and unpacks alike');

    my @u;
    for my $i (1 .. 3) {
        my $rec = pack('n a4 N x2 C', 1, "\x{263a}b", 2, 3);
        push @u, join ',', length($rec), map { ord substr($rec, $_, 1) } 0 .. length($rec) - 1;
    }
    is(join('|', @u), join('|', ('13,0,1,9786,98,0,0,0,0,0,2,0,0,3') x 3),
       'a character value turns a known template to characters');

    my $t = 'n2';
    my @r;
    for my $i (1 .. 3) {
        push @r, hx(pack($t, 1, 2));
        substr($t, 0, 1) = 'v';
    }
    is(join('|', @r), '00 01 00 02|01 00 02 00|01 00 02 00', 'a changed template is read anew');

    my @t = ('C', 'n', 'v', 'N', 'V', 'C2');
    my @h;
    for my $round (1 .. 2) {
        push @h, hx(pack($_, 1, 2)) for @t;
    }
    is(join('|', @h[6 .. 11]), '01|00 01|01 00|00 00 00 01|01 00 00 00|01 02',
       'many templates in turn');

    warned();
    my $w = '';
    for my $i (1 .. 3) {
        my $s = pack('a,a', 'x', 'y');
        my $d = pack('s<<', 1);
        $w .= warned() . ';';
    }
    is($w, ("Invalid type ',' in pack|Duplicate modifier '<' after 's' in pack;" x 3),
       'every call warns');
}

done_testing();
