# The substitution ops: constant replacements in place and into a new string,
# /g, /e and /ee, the count, and the targets that refuse.
use Check;

# With no earlier match the empty pattern matches everywhere.
{
    my $n = (my $x = 'abc') =~ s//-/g;
    is($x, '-a-b-c-', 'an empty pattern between every character');
    is($n, 4, 'four replacements');
}

# Constant replacements: the count, and the text around the matches.
{
    my @cases = (
        # subject, what the op does, result, count
        ['abc', sub { $_[0] =~ s/x*/-/g }, '-a-b-c-', 4],
        ['aaa', sub { $_[0] =~ s/a/b/ }, 'baa', 1],
        ['aaa', sub { $_[0] =~ s/a/bb/g }, 'bbbbbb', 3],
        ['a1b2', sub { $_[0] =~ s/(\w)(\d)/$2$1/g }, '1a2b', 2],
        ['a-b-c', sub { $_[0] =~ s/-//g }, 'abc', 2],
        ['abc-d', sub { $_[0] =~ s/-// }, 'abcd', 1],
        ['a-bcd', sub { $_[0] =~ s/-// }, 'abcd', 1],
        ['-abc', sub { $_[0] =~ s/-// }, 'abc', 1],
        ['abc-', sub { $_[0] =~ s/-// }, 'abc', 1],
        ['abc', sub { $_[0] =~ s/x/y/ }, 'abc', ''],
        ['abc', sub { $_[0] =~ s/x/y/g }, 'abc', ''],
        ['a.b.c', sub { $_[0] =~ s/\./::/g }, 'a::b::c', 2],
        ["\x{100}a\x{101}a", sub { $_[0] =~ s/a/-/g }, "\x{100}-\x{101}-", 2],
    );
    my $case = 0;
    for my $c (@cases) {
        my ($subject, $op, $want, $count) = @$c;
        my $s = $subject;
        my $got = $op->($s);
        is($s, $want, 'result of case ' . $case);
        is($got, $count, 'count of case ' . $case++);
    }
    my $n = 123;
    $n =~ s/2/x/;
    is($n, '1x3', 'a number becomes a string');
    my @r = (my $t = 'aXa') =~ s/a/b/g;
    is_deeply(\@r, [2], 'the count in list context');
    is("$-[0] $+[0]", '2 3', 'the last match stays in view');
}

# Code replacements.
{
    (my $s = 'a1b22') =~ s/(\d+)/$1 * 2/ge;
    is($s, 'a2b44', 's///e evaluates the replacement');
    my $code = '1 + 2';
    (my $t = 'x') =~ s/x/$code/ee;
    is($t, '3', 's///ee evaluates the result again');
    (my $u = 'ab') =~ s/(\w)/my $o = $1; 'Q' =~ m{(Q)}; "$o$1"/ge;
    is($u, 'aQbQ', 'a match inside the replacement keeps the outer groups apart');
    is($1, 'b', 'and the substitution\'s own groups are in view after it');
    my $p = 'abab';
    $p =~ s/b/pos($p)/ge;
    is($p, 'a1a3', 'pos() in the replacement is the match start');
    ok(!defined pos($p), 'and is undefined afterwards');
    (my $l = 'abbbc') =~ s/(b+)/length($1) . $-[0]/e;
    is($l, 'a31c', 'the match variables in the replacement');
    my $count = (my $v = 'aaa') =~ s/a/x/ge;
    is($count, 3, 's///ge counts its replacements');
    my $none = (my $w = 'aaa') =~ s/z/x/ge;
    is($none, '', 'and is false without a match');
    (my $once = 'aaa') =~ s/(a)/'[' . $1 . ']'/e;
    is($once, '[a]aa', 'without /g one replacement');
    my @names = ('x', 'y');
    (my $i = '0,1') =~ s/(\d)/$names[$1]/g;
    is($i, 'x,y', 'an interpolated replacement');
    my %h = (k => 'abc');
    $h{k} =~ s/b/B/;
    is($h{k}, 'aBc', 'a hash element as target');
    (my $s2 = 'a1b2') =~ s/(\d)/my $d = $1; (my $z = 'zzz') =~ s{z}{$d}ge; $z/ge;
    is($s2, 'a111b222', 'a code substitution inside the replacement');
}

# The empty pattern in a code substitution is the last successful pattern of
# each run, not one the op keeps.
{
    my @got;
    for my $p ('b', 'c') {
        'abc' =~ /$p/;
        (my $t = 'abc') =~ s//X/e;
        push @got, $t;
    }
    is("@got", 'aXc abX', 'each run takes the pattern matched last');
}

# A replacement that dies leaves the target as it was.
{
    my $t = 'abc';
    ok(!eval { $t =~ s/b/die "stop\n"/e; 1 }, 'the replacement dies');
    is($@, "stop\n", 'with its message');
    is($t, 'abc', 'the target is unchanged');
    $t =~ s/b/uc 'x'/e;
    is($t, 'aXc', 'and a later s///e works');
}

# Targets that cannot change.
{
    my $ro = 'abc';
    Internals::SvREADONLY($ro, 1);
    for my $op (sub { $ro =~ s/b/x/ }, sub { $ro =~ s/z/x/ }, sub { $ro =~ s/b/'x'/e }) {
        ok(!eval { $op->(); 1 }, 'a read-only target dies');
        is(substr($@, 0, index($@, ' at ')), 'Modification of a read-only value attempted',
           'with the read-only message');
    }
    is($ro, 'abc', 'and keeps its value');
}

# UTF-8 replacements and targets.
{
    my $b = "caf\xe9 b";
    $b =~ s/b/\x{100}/;
    ok(utf8::is_utf8($b), 'a wide replacement makes the target UTF-8');
    is($b, "caf\xe9 \x{100}", 'and keeps its other characters');
    my $g = "\xe9a\xe9a";
    $g =~ s/a/\x{100}/g;
    is($g, "\xe9\x{100}\xe9\x{100}", 'also between several matches');
    my $u = "\x{100}x";
    $u =~ s/x/\xe9/;
    is($u, "\x{100}\xe9", 'a byte replacement into a UTF-8 target');
    is(length($u), 2, 'is one character');
}

# Tied targets fetch once and store once.
{
    package Counting;
    my ($fetch, $store) = (0, 0);
    sub TIESCALAR { my ($class, $v) = @_; return bless \$v, $class }
    sub FETCH { $fetch++; return ${ $_[0] } }
    sub STORE { $store++; ${ $_[0] } = $_[1] }
    package main;
    tie my $t, 'Counting', 'abc';
    $t =~ s/b/x/;
    my $counts = "$fetch $store";
    is($t, 'axc', 'a tied target is substituted');
    is($counts, '1 1', 'with one fetch and one store');
}

done_testing();
