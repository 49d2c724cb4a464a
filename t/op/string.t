# Strings as a program sees them: substr, index, case, chop/chomp, ord/chr, reverse.
use Check;

my $s = 'abcdef';
is(substr($s, 2), 'cdef', 'substr to the end');
is(substr($s, 1, 3), 'bcd', 'substr with a length');
is(substr($s, -2), 'ef', 'negative offset');
is(substr($s, -4, 2), 'cd', 'negative offset with length');
is(substr($s, 1, -2), 'bcd', 'negative length');
is(substr($s, 0, 100), 'abcdef', 'length past the end');
is(substr($s, 6), '', 'offset at the end');
ok(!defined(substr($s, 7)), 'offset past the end is undef');
is(substr('abc', -5, 3), 'a', 'a start before the string is clipped');
is(substr('abc', -5, 2), '', 'an end at the start gives empty');
ok(!defined(substr('abc', -5, 1)), 'an end before the string is undef');

my $t = 'abcdef';
is(substr($t, 1, 2, 'XYZ'), 'bc', '4-argument substr returns the old part');
is($t, 'aXYZdef', '4-argument substr replaces');
substr($t, 0, 1) = 'Q';
is($t, 'QXYZdef', 'lvalue substr');
substr($t, -3) = '';
is($t, 'QXYZ', 'lvalue substr shrinks');
substr($t, 1, 0, '--');
is($t, 'Q--XYZ', 'insert by zero length');
my $v = 'abc';
my $ref = \substr($v, 1, 1);
$$ref = 'ZZ';
is($v, 'aZZc', 'assignment through a reference to substr');
$$ref = 'q';
is($v, 'aqc', 'the reference keeps its place and grown length');

my $h = 'hello world hello';
is(index($h, 'hello'), 0, 'index');
is(index($h, 'hello', 1), 12, 'index from a position');
is(index($h, 'nope'), -1, 'index not found');
is(index($h, ''), 0, 'index of empty');
is(index($h, 'o', -5), 4, 'index with a negative position');
is(rindex($h, 'hello'), 12, 'rindex');
is(rindex($h, 'hello', 11), 0, 'rindex from a position');
is(rindex($h, 'o', 5), 4, 'rindex position within');
is(rindex($h, 'zz'), -1, 'rindex not found');
is(rindex($h, ''), 17, 'rindex of empty is the length');

is(uc('abC1z'), 'ABC1Z', 'uc');
is(lc('ABc1Z'), 'abc1z', 'lc');
is(ucfirst('abc'), 'Abc', 'ucfirst');
is(lcfirst('ABC'), 'aBC', 'lcfirst');
is(ucfirst(''), '', 'ucfirst of empty');
is("\Uab\E-\LCD\E-\uxy", 'AB-cd-Xy', 'case escapes in strings');
my $mid = 'mId';
is("\u\LHELLO $mid\E! \l\UHello\E <\L\uXYZ>", 'Hello mid! hELLO <Xyz>', 'combined case escapes');
is(length(sprintf('%5s|', "\x{263A}")), 6, 'sprintf widths count characters');
is(quotemeta('a.b*c d_1'), 'a\\.b\\*c\\ d_1', 'quotemeta');
is(quotemeta(''), '', 'quotemeta of empty');
is("\Qa+b\E", 'a\\+b', '\\Q in strings');

my $c = "line\n";
is(chomp($c), 1, 'chomp count');
is($c, 'line', 'chomp removes the newline');
is(chomp($c), 0, 'nothing to chomp');
{
    local $/ = 'xy';
    my $r = 'abxyxy';
    is(chomp($r), 2, 'chomp with $/ set returns its length');
    is($r, 'abxy', 'chomp removes one separator');
}
{
    local $/;
    my $r = "ab\n";
    chomp($r);
    is($r, "ab\n", 'chomp does nothing in slurp mode');
}
{
    local $/ = \4;
    my $r = "ab\n";
    is(chomp($r) . length($r), '03', 'chomp does nothing in record mode');
}
my %ch = (a => "x\n", b => "y\n");
is(chomp(%ch), 2, 'chomp of a hash chomps its values');
is($ch{a} . $ch{b}, 'xy', 'the values are changed');
my @l = ("a\n", "b\n", 'c');
is(chomp(@l), 2, 'chomp of a list');
is(join('|', @l), 'a|b|c', 'chomp of a list changes each');
my $p = 'abc';
is(chop($p), 'c', 'chop returns the character');
is($p, 'ab', 'chop removes it');
my $e = '';
chop($e);
is($e, '', 'chop of empty');

is(ord('A'), 65, 'ord');
is(ord(''), 0, 'ord of empty');
is(ord('abc'), 97, 'ord takes the first');
is(chr(65), 'A', 'chr');
is(ord(chr(256)), 256, 'chr and ord above 255');
is(length(chr(300)), 1, 'a wide chr is one character');
is(sprintf('%s=%d', 'x', 42), 'x=42', 'sprintf');
is(sprintf('%-3s|%3s|%.2s', 'a', 'b', 'xyz'), 'a  |  b|xy', 'sprintf widths');
is(sprintf('%e', 1234.5), '1.234500e+03', 'sprintf %e');
is(sprintf('%g|%g', 0.0001, 1e20), '0.0001|1e+20', 'sprintf %g');
is(sprintf('%o|%X|%#x|%b', 8, 255, 255, 5), '10|FF|0xff|101', 'sprintf bases');
is(sprintf('%*d|%-*d|', 4, 1, 3, 2), '   1|2  |', 'sprintf star widths');
is(sprintf('%2$s %1$s', 'a', 'b'), 'b a', 'sprintf explicit indexes');
is(sprintf('%c%c', 72, 105), 'Hi', 'sprintf %c');
is(sprintf('%2$s %s', 'a', 'b'), 'b a', 'an explicit index does not use up an argument');
is(sprintf('%vd', '1.2'), '49.46.50', 'sprintf %vd of a string');
is(sprintf('%vd|%z', 1.22.333), '1.22.333|%z', 'sprintf %vd of a version and an unknown conversion');
my @fa = ('%d+%d', 1, 2);
is(sprintf(@fa) . '|' . sprintf($fa[0], @fa[1, 2]), '3|1+2', 'the format of sprintf is a scalar');
is(sprintf('%+d % d', 5, 5), '+5  5', 'sprintf signs');

is(scalar(reverse('abc')), 'cba', 'reverse in scalar context');
is(scalar(reverse('ab', 'cd')), 'dcba', 'reverse joins then reverses');
my @r = reverse('a', 'b', 'c');
is(join('', @r), 'cba', 'reverse in list context');
is(length('abc'), 3, 'length');

# Wide strings count in characters.
my $w = "\x{100}xyz";
is(substr($w, 1, 2) . index($w, 'y') . rindex($w, 'z'), 'xy23', 'substr and index count characters');
my $wr = reverse("a\x{100}b");
is(ord(substr($wr, 1, 1)), 256, 'reverse keeps wide characters whole');
my $ws = 'abc';
substr($ws, 1, 1) = "\x{263A}";
is(length($ws) . ' ' . ord(substr($ws, 1, 1)), '3 9786', 'lvalue substr upgrades the target');
my $wc = "\x{263A}z";
is(chop($wc) . length($wc), 'z1', 'chop of a wide string');
chop($wc);
is($wc, '', 'chop of a wide character');
my $wa = "ab\x{100}";
chop($wa);
is(uc($wa) . ucfirst($wa) . length($wa), 'ABAb2', 'case of ASCII in a wide string');
ok(!defined(length(undef)), 'length of undef');
is(lc(uc('MiXeD')), 'mixed', 'lc of uc');
is('ab' x 3, 'ababab', 'repetition');
done_testing();
