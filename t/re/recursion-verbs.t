# Recursion into groups and the whole pattern, and the verbs that cut the
# search, with the names they report in $REGMARK and $REGERROR.
use Check;

our ($REGMARK, $REGERROR, $seen);

# Recursion.
{
    my $parens = qr/^(\((?:[^()]++|(?1))*\))$/;
    ok('(a(b)(c(d)))' =~ $parens, 'balanced parentheses');
    ok(!('(a(b)' =~ $parens), 'unbalanced ones');
    is(join(',', grep { /^((.)(?1)\2|.?)$/ } qw(abcba abba abca a ab)), 'abcba,abba,a',
       'palindromes');
    ok('ab' =~ /^(?<x>a|b)(?&x)$/, 'a group called by name');
    is($+{x}, 'a', 'keeps the capture of its own pass');
    ok('xxyz' =~ /x(?(R)y|(?R)?z)/ && $& eq 'xxyz' && !('xy' =~ /x(?(R)y|(?R)?z)/),
       'a condition on whether a recursion is running');
    ok(!eval { 'b' =~ /(a|(?1))/; 1 }, 'a recursion that cannot move on');
    ok($@ =~ /^Infinite recursion in regex at /, 'dies') or diag($@);
    # A whole-pattern recursion re-entered where it began, after a first try
    # or an empty //g match failed there, as split and //g do.
    for my $c ([sub { 'b' =~ /a|(?R)/ }, '/a|(?R)/'],
               [sub { my @g = '' =~ /|(?0)/g }, 'an empty //g match, then /|(?0)/'],
               [sub { my @g = '' =~ /|(?0)a/g }, 'an empty //g match, then /|(?0)a/'],
               [sub { my @p = split /|(?0)/, 'ab' }, 'split /|(?0)/']) {
        my ($run, $name) = @$c;
        ok(!eval { $run->(); 1 } && $@ =~ /^Infinite recursion in regex at /, "$name dies")
            or diag($@);
    }
    ok(!eval { my @g = '' =~ /(|(?2))(|(?1))/g; 1 } &&
       $@ =~ /^Pattern subroutine nesting without pos change exceeded limit in regex at /,
       'groups recursing into each other where they began die at the nesting limit') or diag($@);
    ok('aab' =~ /b|a(?R)/ && $& eq 'aab' && 'aabb' =~ /a(?R)?b/ && $& eq 'aabb',
       'a whole-pattern recursion that moves on');
}

# The verbs.
{
    ok(!('ac' =~ /a(*PRUNE)b|ac/), '(*PRUNE) fails the try');
    ok('aac' =~ /aa(*PRUNE)b|ac/ && $& eq 'ac', 'and the next start is tried');
    ok(!('aac' =~ /aa(*SKIP)b|ac/), '(*SKIP) moves the next start past the verb');
    ok('aac' =~ /a(*MARK:m)a(*SKIP:m)b|ac/ && $& eq 'ac', 'or to a mark');
    ok(!('aaab' =~ /a+(*COMMIT)[ab]b/), '(*COMMIT) gives nothing back');
    # (Alone, a(*COMMIT)b would have its first try where the substring ab is.)
    ok(!('ac' =~ /a(*COMMIT)b|.c/), 'and tries no later start');
    ok('aac' =~ /(?:a+(*THEN)[ab]c|.)/ && $& eq 'a', '(*THEN) moves to the next alternative');
    ok('ac' =~ /(a(*ACCEPT)b)c/ && "$&|$1" eq 'a|a', '(*ACCEPT) ends the match there');
    ok('ab' =~ /a(*FAIL)|b/ && $& eq 'b', '(*FAIL) fails');
}

# A verb failing inside a look-around fails the look-around alone, whose
# verdict then turns as for any failing body; the cut it asked for is gone.
{
    my @cases = (
        ['(?!b(*PRUNE)a)bn',             'bn',   'bn'],
        ['(?!a(*SKIP)b)..',              'acd',  'ac'],
        ['(?!a(*COMMIT)b)..',            'acd',  'ac'],
        ['(?:(?!a(*THEN)b)ac|x)',        'ac',   'ac'],
        ['(*MARK:m)(?!a(*SKIP:m)b)..',   'acd',  'ac'],
        ['(?!a(*MARK:m)(*SKIP:m)b)..',   'acd',  'ac'],
        ['(?!a(*MARK:m)b)..',            'acd',  'ac'],
        ['(?=a(*PRUNE)b)a|ac',           'ac',   'ac'],
        ['(?=a(*SKIP)b)a|ac',            'ac',   'ac'],
        ['(?=a(*COMMIT)b)a|ac',          'ac',   'ac'],
        ['(?:.*(?=a(*THEN)b).|z)',       'abac', 'a'],
        ['..(?<!a(*PRUNE)b)c',           'aacc', 'aac'],
        ['..(?<=a(*COMMIT)b)|ac',        'ac',   'ac'],
        ['(?(?=a(*THEN)b)ab|ac)',        'ac',   'ac'],
        ['(?(?!a(*PRUNE)b)ac|ab)',       'ac',   'ac'],
        ['..(?(?<=a(*SKIP)b)x|d)',       'acd',  'acd'],
        ['(?!(a)(*PRUNE)b)(.)',          'ac',   'a,undef,a'],
    );
    for my $c (@cases) {
        my ($pat, $subject, $want) = @$c;
        my $got = $subject =~ /$pat/
            ? join(',', $&, map { defined $-[$_] ? substr($subject, $-[$_], $+[$_] - $-[$_])
                                                : 'undef' } 1 .. $#+)
            : 'no';
        is($got, $want, "/$pat/ on '$subject'");
    }
}

# The names.
{
    ok('b' =~ /(*MARK:x)a|(*MARK:y)b/, 'a match through a mark');
    is("$REGMARK|$REGERROR", 'y|', 'names the mark passed, no error');
    ok('b' =~ /(*MARK:x)a|b/, 'a match past no mark');
    is($REGMARK, 1, 'REGMARK is true');
    ok(!('ax' =~ /a(*COMMIT:c)b|.c/), 'a failure at a named verb');
    is("$REGMARK|$REGERROR", '|c', 'names the verb in REGERROR');
    $REGMARK = 'kept';
    ok('ab' =~ /ab/, 'a pattern without verbs');
    is($REGMARK, 'kept', 'leaves REGMARK alone');
    ok('a' =~ /(*MARK:m)a(?{ $seen = $REGMARK })/, 'a block after a mark');
    is($seen, 'm', 'sees its name in REGMARK');
}

done_testing();
