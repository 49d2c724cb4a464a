# The match op: captures in both contexts, //g with pos() and \G, //gc, the
# empty pattern and ?...?.
use Check;

# Before any match succeeds, the empty pattern is itself.
ok('q' =~ //, 'the empty pattern matches with no earlier match');

# Results by context.
{
    my @got = ('abc' =~ /(b)(c)/);
    is_deeply(\@got, ['b', 'c'], 'list context returns the groups');
    is("$1$2", 'bc', 'and sets $1 and $2');
    is_deeply([scalar('abc' =~ /b/)], [1], 'scalar context is true');
    is_deeply(['abc' =~ /b/], [1], 'a list match without groups returns 1');
    is_deeply(['abc' =~ /x(y)/], [], 'a failed list match returns nothing');
    ok(!('abc' =~ /x/), 'a failed scalar match is false');
    is_deeply(['y' =~ /(x)?y/], [undef], 'an unset group is undef');
    my ($k, $v) = 'key=val' =~ /(\w+)=(\w+)/;
    is("$k:$v", 'key:val', 'list assignment from the groups');
}

# The match variables.
{
    ok('hello world' =~ /o w/, 'a match in the middle');
    is("$`|$&|$'", 'hell|o w|orld', 'prematch, match and postmatch');
    'abcd' =~ /b(c)/;
    is("$-[0] $+[0] $-[1] $+[1]", '1 3 2 3', '@- and @+');
    'ab' =~ /(?<first>a)(?<second>b)/;
    is("$+{first}$+{second}", 'ab', '%+ by name');
    'ab' =~ /(a)/;
    ok(!('zz' =~ /(a)/), 'a failed match');
    is($1, 'a', 'leaves the previous groups in view');
    my $s = 'copy';
    $s =~ /(o)/;
    $s = 'xxxx';
    is($1, 'o', 'a group survives a change of its subject');
}

# //g in list context: every match, the groups of each or the whole matches.
{
    is_deeply(['a1b2' =~ /(\d)/g], ['1', '2'], 'groups of each match');
    is_deeply(['a1b2' =~ /\d/g], ['1', '2'], 'whole matches without groups');
    is_deeply(['a1b2' =~ /(\w)(\d)/g], ['a', '1', 'b', '2'], 'two groups per match');
    is_deeply(['aa' =~ /a*?/g], ['', 'a', '', 'a', ''],
              'an empty match is never repeated at one place');
    my @long = ('ab' x 3000) =~ /(a)(b)/g;
    is(scalar(@long) . " $long[-1]", '6000 b', 'the stack grows with the captures');
    my $s = 'xyz';
    pos($s) = 1;
    is_deeply([$s =~ /./g], ['y', 'z'], 'a list //g starts at pos()');
    ok(!defined pos($s), 'and leaves it undefined');
    pos($s) = 1;
    my @gc = ($s =~ /./gc);
    is(pos($s), 3, 'a list //gc leaves pos() at the last match');
}

# //g in scalar context walks the subject one match per call.
{
    my $s = 'aXbXc';
    my @pos;
    while ($s =~ /X/g) {
        push @pos, pos($s);
    }
    is_deeply(\@pos, [2, 4], 'pos() after each match');
    ok(!defined pos($s), 'undefined after the last failure');

    my $n = 0;
    my $t = 'aa';
    $n++ while $t =~ /a*?/g && $n < 20;
    is($n, 5, 'empty and non-empty matches alternate and end');

    $s = 'ab';
    $s =~ /a/g;
    ok(!($s =~ /x/gc), '//gc fails');
    is(pos($s), 1, 'and keeps pos()');
    ok(!($s =~ /x/g), '//g fails');
    ok(!defined pos($s), 'and resets pos()');

    $s = 'aa';
    $s =~ /a/g;
    $s = 'aa';
    ok(!defined pos($s), 'assigning to the subject resets pos()');

    my $u = "\x{100}\x{101}x";
    $u =~ /x/g;
    is(pos($u), 3, 'pos() counts characters');
}

# \G and //gc as a tokenizer.
{
    my $s = 'aab';
    pos($s) = 1;
    ok(scalar($s =~ /\Ga/g), '\G stands for pos()');
    is(pos($s), 2, 'and the match moves it');
    ok(!scalar($s =~ /\Ga/g), '\G does not search further');

    my $src = 'x = 42;';
    my @tok;
    while (1) {
        if ($src =~ /\G\s+/gc) { next }
        elsif ($src =~ /\G(\w+)/gc) { push @tok, "w:$1" }
        elsif ($src =~ /\G([=;])/gc) { push @tok, "p:$1" }
        else { last }
    }
    is("@tok", 'w:x p:= w:42 p:;', 'tokens read in turn');
    is(pos($src), 7, 'up to the end');
}

# The empty pattern stands for the last successful one.
{
    'xbx' =~ /b/;
    ok('abc' =~ //, 'the empty pattern is the last successful one');
    ok(!('zzz' =~ //), 'and fails where it fails');
    ok(!('b' =~ /x/), 'a failed match');
    ok('abc' =~ //, 'is not the last successful one');
}

# ?...? matches once until reset.
{
    my $n = 0;
    for (1 .. 3) {
        $n++ if 'a' =~ m?a?;
    }
    is($n, 1, 'a ?...? match succeeds once');
    my $again = 0;
    for (1 .. 2) {
        reset;
        $again++ if 'a' =~ m?a?;
    }
    is($again, 2, 'reset lets it match again');
}

# Subjects: $_, a lexical $_, numbers, UTF-8.
{
    my $hits = 0;
    for ('abc', 'xyz') {
        $hits++ if /b/;
    }
    is($hits, 1, 'a match without =~ reads $_');
    {
        my $_ = 'lexical';
        ok(/xic/, 'and a lexical $_');
    }
    ok(12345 =~ /34/, 'a number is matched as its string');
    my $w = "a\x{263a}b";
    my ($c) = $w =~ /a(.)b/;
    is($c, "\x{263a}", 'a group of a UTF-8 subject is a character');
    is(length($c), 1, 'of length one');
}

# Magic on the subject runs once per match.
{
    package CountFetch;
    sub TIESCALAR { my ($class, $v) = @_; my $n = 0; return bless { v => $v, n => \$n }, $class }
    sub FETCH { my $self = shift; ${ $self->{n} }++; return $self->{v} }
    package main;
    my $obj = tie my $t, 'CountFetch', 'abc';
    ok($t =~ /b/, 'a tied subject matches');
    is(${ $obj->{n} }, 1, 'after one fetch');
    my $qr = qr/c/;
    ${ $obj->{n} } = 0;
    ok($t =~ $qr, 'through a qr object');
    is(${ $obj->{n} }, 1, 'still one fetch');
}

done_testing();
