# Code blocks inside patterns: when they run, what they see, $^R, conditions
# and postponed patterns.
use Check;

our ($n, $seen, $in, $l, $r, $flag, $p);

# A block runs each time the match reaches it.
{
    $n = 0;
    # (With a literal b the required substring ab would leave one try only.)
    ok('xaab' =~ /a(?{ $n++ })[bc]/, 'the match succeeds');
    is($n, 2, 'once per try that got as far as the block');
    $n = 0;
    ok('aaab' =~ /^(?:a(?{ $n++ }))*b/, 'a block inside a loop');
    is($n, 3, 'runs once per iteration');
    $n = 0;
    (my $t = 'aaa') =~ s/a(?{ $n++ })/b/g;
    is("$t $n", 'bbb 3', 'in a substitution too');
}

# What a block sees: $_ is the subject, pos() where the match stands, and the
# groups and $& of the try so far.
{
    my $s = 'xabc';
    ok($s =~ /(a)b(?{ $seen = join ',', $_, pos(), $&, $1 })/, 'a match with a block');
    is($seen, 'xabc,3,ab,a', 'the block saw the try so far');
    is(pos($s), undef, 'pos() is back once the match is over');
    is("$&|$1", 'ab|a', 'and the results are the match\'s own');
}

# $^R is the value of the last block on the path that matched.
{
    'x' =~ /(?{ 'before' })x/;
    is($^R, 'before', 'a first value');
    ok(!('ab' =~ /a(?{ 42 })c/), 'a failed match');
    is($^R, 'before', 'leaves $^R alone');
    ok('ay' =~ /(?:a(?{ 1 })x|a(?{ 2 }))y/, 'the second alternative matches');
    is($^R, 2, 'only the path that matched counts');
    ok('ab' =~ /a(?{ 5 })(?{ $r = $^R })b/, 'a later block');
    is($r, 5, 'sees the result of an earlier one');
}

# A local in a block lasts while the match runs.
{
    $l = 'out';
    ok('a' =~ /(?{ local $l = 'in' })a(?{ $seen = $l })/, 'a block localises');
    is($seen, 'in', 'a later block sees the local value');
    is($l, 'out', 'the match ends it');
}

# Blocks as conditions.
{
    for my $case ([1, 'a', 1], [1, 'b', ''], [0, 'b', 1], [0, 'a', '']) {
        my ($f, $subject, $want) = @$case;
        $flag = $f;
        is($subject =~ /^(?(?{ $flag })a|b)$/ ? 1 : '', $want, "condition $f on $subject");
    }
}

# A match inside a block leaves the outer match whole.
{
    ok('abcde' =~ /(a)(b)(?{ $in = 'xyzzy' =~ m{((?:y|z)+)} ? $1 : 'none' })(c)(?:d)(e)/,
       'a match with a nested match');
    is("$1$2$3$4", 'abce', 'the outer groups');
    is($in, 'yzzy', 'the inner result');
}

# A block may even run its own match again, through a sub.
{
    our ($d, @trail) = (2);
    sub again {
        my $r = 'xayz' =~ /(a)(?{ if ($d > 0) { local $d = $d - 1; again() } })(y)(z)/;
        push @trail, "$d:$1$2$3";
        return $r;
    }
    ok(again(), 'a match that runs itself inside');
    is("@trail", '0:ayz 1:ayz 2:ayz', 'each keeps its own groups');
}

# A die in a block leaves the match; an eval inside a block stays inside.
{
    ok(!eval { 'a' =~ /a(?{ die "boom\n" })/; 1 }, 'a die inside a block');
    is($@, "boom\n", 'reaches the enclosing eval');
    ok('ab' =~ /(a)b/ && $1 eq 'a', 'and the next match works');
    ok('ab' =~ /a(?{ $r = eval { die "inner\n"; 1 } || "caught $@" })b/,
       'a match whose block catches its own die');
    is($r, "caught inner\n", 'the eval in the block caught it');
}

# Postponed patterns: the block's value is matched where it stands.
{
    ok('aab' =~ /^(??{ 'a' x 2 })b$/, 'a string is compiled and matched');
    ok(!('ab' =~ /^(??{ 'a' x 2 })b$/), 'and must match');
    my $qr = qr/(b+)/;
    ok(scalar('xabbc' =~ /(a)(??{ $qr })(c)/), 'a compiled pattern');
    is("$&|$1|$2", 'abbc|a|c', 'its groups are not the outer pattern\'s');
    ok('aaab' =~ /^(??{ 'a+' })ab$/, 'backtracking into the inner pattern');
    my $balanced;
    $balanced = qr/\((?:[^()]+|(??{ $balanced }))*\)/;
    ok('x(a(b)(c(d)))y' =~ /($balanced)/, 'a pattern that postpones itself');
    is($1, '(a(b)(c(d)))', 'matches nested parentheses');
    $p = 'x+';
    ok('axxb' =~ /a(??{ $p })b/, 'from a variable');
    $p = 'y';
    ok(!('axb' =~ /a(??{ $p })b/) && 'ayb' =~ /a(??{ $p })b/, 'which may change');
}

# A die in a code block of a pattern whose results are the visible ones.
{
    our $k;
    my @seen;
    for $k (1 .. 3) {
        eval { 'ab' =~ /(a)(?{ die "stop\n" if $k == 2 })/ and push @seen, $1 };
    }
    is("@seen", 'a a', 'a die in a code block leaves the pattern usable');
}

done_testing();
