# An alternation whose alternatives all start with a class or a literal gives
# the union of their first characters as the start class, and an attempt at a
# pattern that starts with one is refused when every alternative fails in its
# leading literals and byte classes. The matches must be those found when every
# position is tried in full: a leading ()\1 matches nothing, leaves the start
# class unknown and puts a group before the alternation.
use Check;
use re "eval";

# "start-end" of every //g match and of its groups, in characters; with $skip
# the first group (the blocker's) is left out.
sub spans {
    my ($re, $s, $skip) = @_;
    my @out;
    while ($s =~ /$re/g) {
        my @g = ("$-[0]-$+[0]");
        for my $i (($skip ? 2 : 1) .. $#-) {
            push @g, defined $-[$i] ? "$-[$i]-$+[$i]" : 'u';
        }
        push @out, join(',', @g);
    }
    return join ' ', @out;
}

my @patterns = (
    '[ab]x|cy', '[cgt]gggtaaa|tttaccc[acg]', '(?i)[cgt]gggtaaa|tttaccc[acg]',
    '(?i)a[ct]|gg', '(?i:x)y|[pq]', 'x|(?i:y)', '[^a-c]b|a', '[^\n]x|\nz',
    '\bfoo|[xy]z', 'foo\b|\d', '[ab]|', '|[ab]', 'a|', '(?:[ab]|c)+d',
    'x(?:[ab]|c)y', '(?:[ab]c|d)e', '(?:[ab]c|d*)e', '(?:a|b?)c', '(a)|[bc](d)',
    '(?:a|b)(?:c|d)', '\d|[a-c]', '\s|x', '\w|-', '\W|a', '\D|1', '.|x', '(?s:.)|x',
    "\x{e9}|[x\x{c9}]", "(?i)\x{e9}|x", "(?i)k|[ab]", "(?i)s|x", "(?i)ss|x",
    "(?i)\x{df}|x", "\x{100}|a", "(?i)\x{100}|b", "(?i)\x{212a}|b", 'a(?=b)|c',
    '(?=[ab])(?:a|c)|d', '(?!a)[ab]|c', '(?<=a)b|c', '(?i)(?:ab|cd)$', '^a|b',
    '(?m)^a|b', 'a\z|b', '[[:alpha:]]b|3', '\p{Lu}|x', '\x{100}?a|b', 'a+|b{2}',
    'a{0}b|c', '(?:)a|b',
    # alternatives that fail in their leading literals and byte classes
    'ab[cd]e|x[yz]', '(?i)aB[cd]|Xy[z]', '[ab]c(?:d|e)|f', 'a[bc]d|a[bc]e', "\x{e9}[ab]|c",
    "(?i)fi|[xy]z", "(?i)\x{100}x|ss", "\x{100}[ab]|c", "(?i)\x{e9}x|[yz]", 'ab(?{ 1 })c|[de]', '(?i)[az]x|[bq]y', 'foo|[\n]x',
);

# Subjects drawn from a fixed generator over letters in both cases, Latin-1
# and wide characters, digits, space and newlines.
my @alphabet = (qw(a b c d x y z A B C D X Y Z k K s S f o e 1 3 - _), ' ', "\n",
    "\x{e9}", "\x{c9}", "\x{df}", "\x{ff}", "\x{100}", "\x{212a}", "\x{17f}", "\x{fb01}");
my $seed = 12345;
sub draw {
    $seed = ($seed * 69069 + 1) % 4294967296;
    return int($seed / 65536) % $_[0];
}
my @subjects = ('', 'ab', 'foo bar', "xcyax\nbx", 'tttacccgagggtaaa', 'CGGGTAAA tttACCCA',
    "K\x{212a}k", "ss\x{df}SS\x{17f}", "\x{e9}\x{c9}x");
for my $n (1 .. 40) {
    my $s = join '', map { $alphabet[draw(scalar @alphabet)] } 1 .. 1 + draw(30);
    push @subjects, $s;
}
# Each subject also as bytes where it has no wide character, and upgraded.
my @both;
for my $s (@subjects) {
    push @both, $s;
    my $u = $s;
    utf8::upgrade($u);
    push @both, $u if !utf8::is_utf8($s);
}

my ($cases, $bad) = (0, 0);
for my $p (@patterns) {
    my ($re, $tried) = (qr/$p/, qr/()\1(?:$p)/);
    for my $s (@both) {
        $cases++;
        my ($got, $want) = (spans($re, $s), spans($tried, $s, 1));
        next if $got eq $want;
        $bad++;
        (my $shown = $s) =~ s/([^ -~])/sprintf('\\x{%x}', ord $1)/ge;
        diag("/$p/ on '$shown': $got, tried everywhere $want");
    }
}
is($bad, 0, "$cases pattern and subject pairs match as when every position is tried");

# Fixed results, so that both sides cannot go wrong together.
my @fixed = (
    ['[ab]x|cy', 'xcyaxbx', '1-3 3-5 5-7'],
    ['(?i)[cgt]gggtaaa|tttaccc[acg]', 'aTGGGTAAAttTACCCGxgggtaaa', '1-9 9-17'],
    ['[^a-c]b|a', 'abcbdbb', '0-1 4-6'],
    ['[ab]|', 'xa', '0-0 1-2 2-2'],
    ['|[ab]', 'xa', '0-0 1-1 1-2 2-2'],
    ['(?:[ab]c|d*)e', 'xacebe', '1-4 5-6'],
    ['(?i)k|[ab]', "x\x{212a}Kb", '1-2 2-3 3-4'],
    ['(?i)ss|x', "a\x{df}sSx", '2-4 4-5'],
    ['(?i)ss|x', "\x{100}\x{df}sSx", '1-2 2-4 4-5'],
    ['(?i)\x{212a}|b', "kKb", '0-1 1-2 2-3'],
    ['\bfoo|[xy]z', 'afoo foo xz', '5-8 9-11'],
    # one character that folds to two at the end of the subject
    ['(?i)fi|[xy]z', "a\x{fb01}", '1-2'],
    ['(?i)\x{100}x|ss', "a\x{df}", '1-2'],
    ['(a)|[bc](d)', 'xbdad', '1-3,u,2-3 3-4,3-4'],
);
for my $c (@fixed) {
    my ($p, $s, $want) = @$c;
    is(spans(qr/$p/, $s), $want, "/$p/");
}

# Verbs and code blocks act at every start the matcher tries: a pattern with
# them is still tried at each position.
{
    my $n = 0;
    my @got = ('xxaxb' =~ /(?{ $n++ })a|b/g);
    is($n, 5, 'a code block before an alternative runs at every start');
    ok(!('xb' =~ /(*COMMIT)a|b/), '(*COMMIT) met at the first start ends the search');
    'xax' =~ /a(*MARK:m)b|c/;
    is($REGERROR, 'm', 'the mark of the last start the matcher tried');
}

done_testing();
