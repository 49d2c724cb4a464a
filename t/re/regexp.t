# A table of patterns and subjects: whether each matches and what it captures
# ($& and the groups, "undef" for a group that took no part).
use Check;

my @cases = (
    ['(?<=ab)c',             'xabc',      'c'],
    ['(?<!ab)c',             'abc xc',    'c'],
    ['(?<=ab|cd)e',          'cde',       'e'],
    ['foo(?=bar)',           'foobar',    'foo'],
    ['foo(?!bar)',           'foobar',    'no'],
    ['(?>a+)ab',             'aaab',      'no'],
    ['a++b',                 'aaab',      'aaab'],
    ['a*+a',                 'aaa',       'no'],
    ['a{2,}?',               'aaaa',      'aa'],
    ['(a+?)(a*)',            'aaa',       'aaa,a,aa'],
    ['(\w+)\s\1',            'hey hey',   'hey hey,hey'],
    ['(a)(b)\g-1',           'abb',       'abb,a,b'],
    ['(?<c>.)\k<c>',         'xyyz',      'yy,y'],
    ['(?P<c>.)(?P=c)',       'xyyz',      'yy,y'],
    ['(x)?(?(1)a|b)',        'b',         'b,undef'],
    ['(x)?(?(1)a|b)',        'xa',        'xa,x'],
    ['(?|(a)|(b))c',         'bc',        'bc,b'],
    ['(?i)Hello',            'hELLO',     'hELLO'],
    ['a(?i:b)c',             'aBc',       'aBc'],
    ['a(?i:b)c',             'aBC',       'no'],
    ['^\s*(\d+)\s*$',        "  42 \n",   "  42 \n,42"],
    ['[[:upper:]][[:digit:]]+', 'aB12c',  'B12'],
    ['\bis\b',               'this is',   'is'],
    ['(?:ab|cd)+',           'abcdab!',   'abcdab'],
    ['(a|ab)(c|bcd)(d*)',    'abcd',      'abcd,a,bcd,'],
    ['^(a(b)?)+$',           'aba',       'aba,a,undef'],  # unset by the last iteration
    ['\x{100}+',             "a\x{100}\x{100}b", "\x{100}\x{100}"],
    ['(.)\1',                "\x{3b1}\x{3b1}", "\x{3b1}\x{3b1},\x{3b1}"],
);

for my $c (@cases) {
    my ($pat, $subject, $want) = @$c;
    my $got = 'no';
    if ($subject =~ /$pat/) {
        my @groups = map { defined $-[$_] ? substr($subject, $-[$_], $+[$_] - $-[$_]) : 'undef' }
            1 .. $#+;
        $got = join(',', $&, @groups);
    }
    (my $name = "/$pat/ on '$subject'") =~ s/[^\x00-\x7f]/?/g;
    is($got, $want, $name);
}

# Every alternative is tried at each position before the next position.
my @order;
'abc' =~ /(?:c|b|a)/ and push @order, $&;
'cab' =~ /(a|b)/ and push @order, $1;
is("@order", 'a a', 'leftmost first, then the earliest alternative');
# @- and @+ of every group, and %- with repeated names.
'xaby' =~ /(a)(b)/;
is("@- | @+", '1 1 2 | 3 2 3', '@- and @+');
'ab' =~ /(?<n>a)(?<n>b)/;
is(join(',', @{ $-{n} }), 'a,b', '%- lists every group of a name');
done_testing();
