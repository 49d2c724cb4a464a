# Literal alternations become tries, and a trie that starts a pattern is scanned
# for: what a match finds must not depend on it. Each pattern is compiled with
# tries built as usual, with ${^RE_TRIE_MAXBUF} 0 (the compiler that keeps no
# full rows) and with -1 (no trie at all), and the three must find the same
# matches, groups and positions.
use Check;

# Every //g match as "start-end" with its groups, then where a scalar //g leaves pos.
sub results {
    my ($re, $s) = @_;
    my @out;
    while ($s =~ /$re/g) {
        my @groups;
        for my $i (1 .. $#+) {
            push @groups, defined $-[$i] ? substr($s, $-[$i], $+[$i] - $-[$i]) : 'u';
        }
        push @out, "$-[0]-$+[0]" . (@groups ? '(' . join(',', @groups) . ')' : '');
    }
    my $t = $s;
    $t =~ /$re/g;
    push @out, 'pos ' . (defined pos($t) ? pos($t) : 'u');
    return join ' ', @out;
}

# The pattern compiled now, under the current buffer size.
sub compiled {
    my ($p, $flags) = @_;
    utf8::upgrade($p) if $flags =~ s/u//;
    my $re = eval "qr/\$p/$flags";
    die "/$p/$flags: $@" unless $re;
    return $re;
}

sub shown {
    my $s = shift;
    $s =~ s/\n/\\n/g;
    $s =~ s/([^\x20-\x7e])/sprintf('\\x{%x}', ord $1)/ge;
    return $s;
}

my @cases = (
    # plain words, with common prefixes and duplicates
    ['foo|bar', '', ['xxbarfoo', 'fobar', 'barbarfoo', 'fo']],
    ['foo|foobar|fob', '', ['a fob foobar', 'foobar', 'fofob']],
    ['ab|ab|cd', '', ['xcdab', 'abab']],
    ['ab|ab', '', ['xab', 'aab']],
    ['abcde|fghij|klmno', '', ['zzklmno fghij', 'abcdklmno']],
    ['a|b|c', '', ['zzcab', 'd']],
    ['abcd|cdx|bc', '', ['abcdx', 'abcx', 'xbcdx']],
    ['she|he|his|hers', '', ['ushers', 'this hershe']],
    # a word with a NUL in it ends with the subject, not past it
    ["a\0|b", '', ['a', "xa\0", 'ab']],
    ["(?:a\0|b)c?", '', ['a', "a\0c"]],
    # empty alternatives and words that end inside others
    ['ab|', '', ['xab', '']],
    ['|a|ab', '', ['ab']],
    ['a|ab|abc', '', ['abcab']],
    ['(?:a|ab|abc)c', '', ['abc', 'abcc', 'ac']],
    # groups around and after the words; backtracking into the trie
    ['(foo|fo)(o)?x', '', ['foox', 'fox', 'fooox']],
    ['(?:a|ab)(?:c|bcd)', '', ['abcd', 'abc']],
    ['(a|ab)(c|bcd)(d*)', '', ['abcd', 'abcdd']],
    ['((?:ab|a)(?:b|))+c', '', ['ababbc', 'abc']],
    ['(?:foo|bar|baz)+', '', ['foobarbazfoox', 'bazba']],
    ['x(?:ab|cd|ef){2}y', '', ['xabefy xcdy', 'xababab y']],
    ['(?:ab|cd)*?d', '', ['abcdd', 'abababd']],
    # words that go on after their literal
    ['(?:fooX*|bar)baz', '', ['fooXXbaz barbaz foobaz']],
    ['(?:a(b)|ac|a(d)e)', '', ['ab ac ade ad']],
    ['(?:x\d+|y|x)z', '', ['x12z yz xz x1']],
    ['(?:a+|b|c)d', '', ['aad bd cd']],
    # case-insensitive words (folded tries of a byte pattern need ASCII words)
    ['(?i)foo|BAR', '', ['xFoO bAr', 'FOOBAR']],
    ['timeout|refused|reset by peer', 'i', ['upstream TIMEOUT, Connection Reset By Peer', 'REFUSEDtimeout']],
    ['a|ab|abc', 'i', ['xABCab', 'AbAb']],
    ['(?:ab|Ab|AB)(c)', 'i', ['aBC', 'ABcabC']],
    ['(?i:AB|cd)+x', '', ['abCDabx', 'ABx', 'cdCD']],
    # a fold that leaves ASCII, from UTF-8 subjects and Latin-1 bytes
    ['kx|sx|ffx|ix|ssx', 'i', ["\x{212a}x \x{17f}X", "\x{fb00}x FFX sSx", "\x{df}x", "\x{df}x\x{100}",
                                "\x{130}x i\x{307}x \x{1e9e}x"]],
    ["caf\x{e9}|tea", 'i', ["CAF\x{c9} TEA", "caf\x{e9}\x{100}"]],
    ["(?i)\x{e9}t\x{e9}|caf\x{c9}|\x{100}b", '', ["CAF\x{e9} \x{c9}T\x{c9} \x{101}B", "caf\x{c9}x"]],
    ["(?i:\x{101}|\x{e9}|ab)+x", '', ["\x{100}\x{c9}ABx", "ab\x{100}\x{101}x"]],
    ['foo|bar', 'i', ['xFOO', 'Bar']],
    # UTF-8 words and words above 255
    ["caf\x{e9}|na\x{ef}ve|\x{e9}t\x{e9}", '', ["un caf\x{e9} na\x{ef}ve", "\x{e9}t\x{e9}"]],
    ["\x{100}a|\x{100}b|\x{101}", '', ["x\x{100}b\x{101}\x{100}a", "\x{100}\x{100}"]],
    ["\x{3b1}\x{3b2}|\x{3b3}|ab", '', ["ab\x{3b3}\x{3b1}\x{3b2}", "\x{3b1}"]],
    ["a\x{e9}|a\x{e8}", '', ["xa\x{e9}", "a\x{e8}a\x{e9}"]],
    # a UTF-8 subject for a byte pattern and the other way round
    ["\x{e9}t\x{e9}|caf\x{e9}", '', ["caf\x{e9}\x{100}"]],
    ['foo|bar', '', ["\x{100}foo\x{101}bar"]],
    # after a common prefix, too ('u': the pattern is UTF-8)
    ["x\x{e9}|x\x{e8}", 'u', ["x\x{e9}", "ax\x{e8}x\x{e9}"]],
    ["x\x{e9}|x\x{e8}", '', ["x\x{e9}\x{100}", "ax\x{e8}x\x{e9}\x{100}"]],
    # (*THEN) inside a word's alternative moves on to the next word
    ['(?:a(*THEN)x|ab|a)b', '', ['ab', 'aab']],
    ['(?:a+(*THEN)x|a+y)', '', ['aay']],
    ['(?:(a)(*THEN)x|(a)y)', '', ['ay']],
    ['(?:ab(*THEN)c|ab|abd)d', '', ['abd', 'abdd']],
    # anchors and classes around the alternation
    ['^(?:foo|bar)$', 'm', ["foo\nbar\nbaz"]],
    ['\b(?:in|into|to)\b', '', ['go into it to in']],
    ['(?<=x)(?:ab|cd)', '', ['abxcdxab']],
    ['(?!ab)(?:ab|ac)', '', ['abac']],
    # the start bytes the scan looks for: one to three of them (found by a
    # byte search) or more, a try that fails and moves on by one, words longer
    # than the short ring, UTF-8 subjects and folded start bytes
    ['abc|abd', '', ['xxabd abc', 'ab', 'aabd']],
    ['foo|bar|baz|qux', '', ['quxbazbarfoo', 'xqux q', 'bbaz']],
    ['a1|b2|c3|d4', '', ['d4c3b2a1', 'xd4']],
    ['(?:ab|b)c', '', ['abc', 'ab bc abbc', 'aaabbc']],
    ['(?:tea|t)x|ty', '', ['teay tx', 'ttty']],
    ['x' x 40 . '|y' x 35 . 'z|q', '', ['a' . 'x' x 41 . 'q', 'y' x 36 . 'z', 'y' x 35]],
    ['timeout|refused|reset by peer', '', ["\x{100} refused, \x{e9}reset by peer", "r\x{e9}t t\x{100}"]],
    ['abc|abd', 'i', ['xABd aBc', 'AB', 'aAbD']],
    # start bytes far apart and one never there: the byte search goes a window
    # at a time, with matches on both sides of the windows' ends
    ['gta|tac', '', ['c' x 4094 . 'gta' . 'c' x 8190 . 'tac' . 'c' x 5000 . 'gtac', 'g' x 4095 . 'ta' . 'a' x 4097 . 'tac', 'c' x 4096 . 'tac']],
    ['gta|tac', 'i', ['c' x 4094 . 'gta' . 'c' x 8190 . 'TAC' . 'c' x 5000 . 'gtac']],
);

my %mode = (on => 65536, list => 0, none => -1);
for my $c (@cases) {
    my ($p, $flags, $subjects) = @$c;
    my %re;
    for my $m (sort keys %mode) {
        ${^RE_TRIE_MAXBUF} = $mode{$m};
        $re{$m} = compiled($p, $flags);
    }
    for my $s (@$subjects) {
        my $want = results($re{none}, $s);
        my $name = '/' . shown($p) . "/$flags on '" . shown($s) . "'";
        is(results($re{on}, $s), $want, "$name with a trie");
        is(results($re{list}, $s), $want, "$name with a trie from transition lists");
    }
}
${^RE_TRIE_MAXBUF} = 65536;

# Some results spelled out, so that the three cannot all be wrong alike.
{
    is(results(compiled('foo|bar', ''), 'xxbarfoo'), '2-5 5-8 pos 5', 'the leftmost word first');
    is(results(compiled('foo|foobar|fob', ''), 'foobar'), '0-3 pos 3', 'the earliest alternative wins');
    is(results(compiled('(?:a|ab|abc)c', ''), 'abc'), '0-3 pos 3', 'a shorter word gives way');
    is(results(compiled('(foo|fo)(o)?x', ''), 'foox'), '0-4(foo,u) pos 4', 'groups of the word taken');
    is(results(compiled('(?:a(*THEN)x|ab|a)b', ''), 'ab'), '0-2 pos 2', '(*THEN) tries the next word');
    is(results(compiled('ab|', ''), 'xab'), '0-0 1-3 3-3 pos 0', 'an empty word matches where none starts');
    is(results(compiled("(?i)caf\x{c9}", ''), "CAF\x{e9}"), '0-4 pos 4', 'a folded UTF-8 literal');
}

# The start finder scans for the words of a leading alternation and hands the
# matcher every place where one starts, each word found there in turn: a code
# block after the words sees them all, whether or not a trie is built.
{
    my @seen;
    my %runs;
    for my $m (sort keys %mode) {
        ${^RE_TRIE_MAXBUF} = $mode{$m};
        my $re = eval q{qr/(?:foo|bar|ob|o)(?{ push @seen, pos() })(*FAIL)/};
        @seen = ();
        'foobar obo' =~ $re;
        $runs{$m} = join ' ', @seen;
    }
    ${^RE_TRIE_MAXBUF} = 65536;
    is($runs{on}, '3 2 4 3 6 9 8 10', 'every start of a word is tried, each word there');
    is($runs{list}, $runs{on}, 'the same with a trie from transition lists');
    is($runs{none}, $runs{on}, 'the same without a trie');

    # A match is tried only where a word starts; the first that goes on wins.
    my $n = 0;
    my $re = qr/(?:cat|dog|bird)(?{ $n++ })\w/;
    ok('a cat, a dog and birds' =~ $re, 'a leading alternation matches');
    is("$-[0] $n", '17 3', 'after trying each word where it stood');
    $n = 0;
    ok(!('no such words here' =~ $re), 'and fails where none stands');
    is($n, 0, 'without trying the rest');
}

# What a code block inside a word leaves in $^R outlives the trie's own scope.
{
    my %last;
    for my $m (sort keys %mode) {
        ${^RE_TRIE_MAXBUF} = $mode{$m};
        $last{$m} = join ' ', eval q{
            map { "abc" =~ $_ ? $^R : 'none' }
                qr/(?:a(?{1})b|ab(?{2}))c/, qr/(?:a(?{1})x|ab(?{2}))c/, qr/(?:ab|a)(?{3})c/
        };
    }
    ${^RE_TRIE_MAXBUF} = 65536;
    is($last{on}, '1 2 3', '$^R of the word that matched');
    is($last{list}, $last{on}, 'the same with a trie from transition lists');
    is($last{none}, $last{on}, 'the same without a trie');
}

# The buffer size is read when a pattern is compiled, and set when unset.
{
    ${^RE_TRIE_MAXBUF} = undef;
    my $re = eval 'qr/foo|bar/';
    is(${^RE_TRIE_MAXBUF}, 65536, 'an undefined buffer size becomes 65536');
    ok('xbar' =~ $re, 'and the pattern matches');
}

done_testing();
