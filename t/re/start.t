# Where matches start: required literals, anchors, leading runs and classes
# narrow the start positions, and the matches found must stay the same.
use Check;

# "start-end" of every //g match, in characters.
sub spans {
    my ($re, $s) = @_;
    my @out;
    while ($s =~ /$re/g) {
        push @out, "$-[0]-$+[0]";
    }
    return join ' ', @out;
}

# The subject as a test name shows it, newlines escaped.
sub shown {
    my $s = shift;
    $s =~ s/\n/\\n/g;
    return $s;
}

my @cases = (
    # a literal, alone or at a fixed offset
    ['abc', 'xxabcxxabc', '2-5 7-10'],
    ['abc', 'xxabxc', ''],
    ['..c', 'xxxc', '1-4'],
    # anchors, with and without a tail
    ['^abc', "abc\nabc", '0-3'],
    ['^abc', 'xabc', ''],
    ['(?m)^abc', "x\nabc\nabc", '2-5 6-9'],
    ['(?m)^abc', "x\nxabc", ''],
    ['(?m)^a', "x\na", '2-3'],
    ['^abc$', "abc\n", '0-3'],
    ['^abc$', 'abcd', ''],
    ['^abc$', "abc\n\n", ''],
    ['abc$', "abc\nabc", '4-7'],
    ['(?m)abc$', "abc\nabc", '0-3 4-7'],
    ['\Aab', 'abab', '0-2'],
    # a literal at a floating offset, and two literals that must fit together
    ['.{1,3}b', 'xxxxb', '1-5'],
    ['a.*b', 'xaxb ab', '1-7'],
    ['ab.{0,2}cd', 'ab.....cd..ab..cd', '11-17'],
    ['abc.{0,2}z', 'abc...z.abcz', '8-12'],
    ['(?:.*)q', 'abqcq', '0-5'],
    # leading runs and classes
    ['x+y', 'xxxz xxy', '5-8'],
    ['\d+', 'ab12c345', '2-4 5-8'],
    ['[aeiou]x', 'yzexox', '2-4 4-6'],
    ['\bfoo', 'afoo foo', '5-8'],
    ['\Boo', 'foo oo', '1-3'],
    ['(?i)hello', 'say HeLLo', '4-9'],
    ['\s\w', 'a b', '1-3'],
);
for my $c (@cases) {
    my ($re, $s, $want) = @$c;
    is(spans(qr/$re/, $s), $want, "/$re/ on '" . shown($s) . "'");
}

# The same on studied subjects.
for my $c (@cases) {
    my ($re, $s, $want) = @$c;
    my $t = $s;
    study $t;
    is(spans(qr/$re/, $t), $want, "/$re/ on studied '" . shown($s) . "'");
}

# Literals in the other encoding than the subject's.
{
    my $s = "caf\x{e9}t";
    utf8::upgrade($s);
    is(spans(qr/\x{e9}t/, $s), '3-5', 'a byte literal in a UTF-8 subject');
    is(spans(qr/\x{e9}t$/, $s), '3-5', 'also before the end');
    is(spans(qr/\x{100}/, "a\x{e9}"), '', 'a wide literal is in no byte subject');
    is(spans(qr/\x{100}/, "a\x{100}b\x{100}"), '1-2 3-4', 'but is found in a wide one');
    my $wide = "\x{100}\x{e9}x";
    is(spans(qr/\x{e9}x/, $wide), '1-3', 'offsets count characters');
    # A class search that fails where too few characters are left for the
    # pattern ends the search.
    my $short = " \x{e9}1\n\x{e9}";
    utf8::upgrade($short);
    my $p = "a\x{e9}\\D\x{e9}?\\Z";
    utf8::upgrade($p);
    ok(!($short =~ /$p/i), 'no restart past the last characters');
}

# A pattern whose literal rarely rules anything out goes on matching alike.
{
    my $re = qr/a.*b/;
    my $n = 0;
    for (1 .. 300) {
        $n++ if "xab$_" =~ $re;
    }
    is($n, 300, 'every subject holding the literal matches');
    ok(!('ba' =~ $re), 'and one without it still fails');
    is(spans($re, 'zzaxxbyb'), '2-8', 'the match found is the same');
}

done_testing();
