# '($a, $b, ...) = split ...' and '@a = split ...' left to the list assignment:
# the split gives its fields to the scalars or fills the array itself. Every
# case runs again in a child with ZORV_SPECIALISE=0, where
# the general split and assignment do the work, and must print the same.
use Check;

sub show { return join '|', map { defined $_ ? $_ : 'U' } @_ }

our ($g1, $g2, $g3, $g4);
my @results;
sub note { push @results, join('', @_) }

{
    ($g1, $g2, $g3) = split ' ', '  a bb  ccc dddd ';
    note 'spaces: ', show($g1, $g2, $g3);
    my ($x, $y, $z) = split /,/, 'p,q';
    note 'fewer fields: ', show($x, $y, $z);
    ($g1, $g2) = split /,/, 'm,n,o,p';
    note 'more fields: ', show($g1, $g2);
    my $n = (($g1, $g2) = split /,/, 'm,n,o,p');
    note 'count: ', $n;
    $n = (($g1, $g2, $g3, $g4) = split /,/, 'a,b,,,', 0);
    note 'limit 0 is one more than the scalars: ', $n, ' ', show($g1, $g2, $g3, $g4);
    $n = (($g1, $g2, $g3, $g4) = split /,/, 'a,b,,,', $n - $n);
    note 'a limit of 0 at run time drops trailing empties: ', $n, ' ', show($g1, $g2, $g3, $g4);
    $n = (($g1, $g2, $g3, $g4) = split /,/, 'a,,,', -1);
    note 'negative limit: ', $n, ' ', show($g1, $g2, $g3, $g4);
    $n = (($g1, $g2) = split /,/, 'a,,,', 3);
    note 'explicit limit: ', $n, ' ', show($g1, $g2);
    my @l = (($x, $y) = split /-/, 'u-v-w');
    note 'list result: ', show(@l);
    @l = (($x, $y, $z) = split /-/, 'u');
    note 'list result, fewer: ', show(@l);
    ($x, $y) = split //, 'xyz';
    note 'characters: ', show($x, $y);
    ($x, $y) = split /::/, 'pkg::name::rest';
    note 'a literal string: ', show($x, $y);
    ($x, $y) = split /^/, "l1\nl2\nl3\n";
    note 'lines: ', show($x, $y);
    ($x, $y) = split ' ', '';
    note 'empty subject: ', show($x, $y);
}

# Old values of every kind in the scalars.
{
    my ($x, $y, $z) = (3.5, 42, "\x{263a}");
    ($x, $y, $z) = split / /, "7 8 9";
    note 'numbers replaced: ', show($x, $y, $z), ' ', $x + $y + $z;
    ($x, $y) = split /,/, "\x{100},b";
    note 'UTF-8: ', show($x, $y), ' ', (utf8::is_utf8($x) ? 1 : 0), (utf8::is_utf8($y) ? 1 : 0);
    ($x, $y) = split /,/, "c,d";
    note 'bytes again: ', show($x, $y), ' ', (utf8::is_utf8($x) ? 1 : 0);
    my $long = 'x' x 100;
    ($x, $y) = split / /, "$long y";
    note 'a longer field: ', length($x), ' ', $y;
    $x = \my $target;
    ($x, $y) = split / /, 'r s';
    note 'a reference replaced: ', show($x, $y);
}

# The subject among the scalars, or an alias of one.
{
    local $_ = 'one two three';
    ($_, $g1) = split ' ', $_;
    note 'the subject assigned: ', show($_, $g1);
    $g1 = 'k l';
    ($g2, $g1) = split ' ', $g1;
    note 'the subject last: ', show($g2, $g1);
    for my $e ('e f') {
        my $copy = $e;
        ($g1, $g2) = split ' ', $copy;
        note 'a loop alias: ', show($g1, $g2);
    }
    our $alias;
    *alias = \$g3;
    $g3 = 'p q';
    ($alias, $g4) = split ' ', $g3;
    note 'an alias of the subject: ', show($g3, $g4);
    ($g1, $g1) = split ' ', 'first second';
    note 'the same scalar twice: ', $g1;
}

# Scalars with magic, read-only ones, local and tied subjects.
{
    package Rec;
    our @log;
    sub TIESCALAR { my ($c, $v) = @_; return bless { v => $v }, $c }
    sub FETCH { push @log, 'FETCH'; return $_[0]{v} }
    sub STORE { push @log, "STORE $_[1]"; $_[0]{v} = $_[1] }
    package main;
    my ($t, $u);
    tie $t, 'Rec', 'init';
    ($t, $u) = split / /, 'a b';
    note 'a tied scalar: ', show($t, $u), ' ', join(',', @Rec::log);
    @Rec::log = ();
    my $subj;
    tie $subj, 'Rec', 'x y z';
    ($g1, $g2) = split / /, $subj;
    note 'a tied subject: ', show($g1, $g2), ' ', join(',', @Rec::log);
    @Rec::log = ();
    my $p;
    ($p, $t) = split / /, 'one';
    note 'a tied scalar given no field: ', show($p), ' ', join(',', @Rec::log);
    @Rec::log = ();
    ($p, $t) = split / /, '';
    note 'and nothing at all: ', show($p), ' ', join(',', @Rec::log);
    untie $t;
    untie $subj;
    eval { ($g1, $g2) = split / /, 'c d' for 1; 1 };
    "ab" =~ /(a)/;
    my ($m) = split / /, "$1 z";
    note 'a capture in the subject: ', $m;
    our $ro;
    *ro = \'constant';
    eval { ($g1, $ro) = split / /, 'e f' };
    note 'a read-only scalar: ', ($@ =~ /^Modification of a read-only value/ ? 'dies' : "no: $@"),
      ' ', show($g1);
    {
        local ($g1, $g2) = split / /, 'l1 l2';
        note 'local: ', show($g1, $g2);
    }
    note 'after local: ', show($g1, $g2);
    my $r = \$g1;
    ($g1, $g2) = split / /, 'h i';
    note 'a reference to the scalar sees the new value: ', $$r;
}

# Patterns the engine runs, and ones made at run time.
{
    my ($x, $y, $z) = split /(,)/, 'a,b';
    note 'a capture group: ', show($x, $y, $z);
    ($x, $y) = split /\s*;\s*/, 'p ; q';
    note 'a class: ', show($x, $y);
    my $sep = ':';
    ($x, $y) = split /$sep/, 'r:s';
    note 'an interpolated pattern: ', show($x, $y);
    my $c = 0;
    ($x, $y) = split /(?{ $c++ }),/, 't,u';
    note 'code in the pattern: ', show($x, $y), ' ', ($c > 0 ? 'ran' : 'not run');
    ($x, $y) = split ' ', "\x{3000}v\x{3000}w";
    note 'wide spaces: ', show($x, $y);
}

# In a sub, on @_, and many scalars.
{
    sub fields { my ($a, $b) = split /,/, $_[0]; return "$b$a" }
    note 'in a sub: ', fields('1,2'), fields('3,4');
    my ($v1, $v2, $v3, $v4, $v5, $v6, $v7, $v8, $v9, $v10, $v11, $v12, $v13, $v14, $v15, $v16,
        $v17) = split / /, join(' ', 1 .. 20);
    note 'seventeen scalars: ', show($v1, $v16, $v17);
    my $sum = 0;
    for my $line ("1 2 3", "4 5 6", "7 8") {
        my ($p, $q, $r) = split ' ', $line;
        $sum += $p + $q + ($r // 0);
    }
    note 'in a loop: ', $sum;
}

# Patterns that are one bracketed class.
{
    my @f = split /[,\n]/, "a,b\nc,,d\n";
    note 'a class: ', show(@f);
    @f = split /[^a-z]/, 'ab1cd;;e', -1;
    note 'an inverted class: ', show(@f);
    my ($x, $y, $z) = split /[;:]/, 'p:q;r;s';
    note 'into scalars: ', show($x, $y, $z);
    @f = split /[aeiou]/i, 'bAcEd';
    note 'a class that folds: ', show(@f);
    @f = split /[\d]/, 'x1y22z';
    note 'a named class: ', show(@f);
    @f = split /[,]/, "\x{100},b";
    note 'a UTF-8 subject: ', show(@f);
    @f = split /[\xe9]/, "a\xe9b";
    note 'a high byte: ', show(@f);
    @f = split /[,]/, 'a,b,c', 2;
    note 'a limit: ', show(@f);
}

# Arrays the assignment fills.
{
    our @g = ('old0', 'old1', 'old2');
    my $r = \$g[0];
    @g = split ' ', 'a b';
    note 'a package array: ', show(@g), ' ', $$r;
    local $_ = 'c d e';
    @g = split;
    note 'from $_: ', show(@g), ' ', $#g;
    @g = split ' ', $g[1];
    note 'an element as the subject: ', show(@g);
    @g = ('x y', 'z');
    @g = split ' ', "@g";
    note 'the elements in the subject: ', show(@g);
    my $n = (@g = split /,/, 'p,q,,');
    note 'the count: ', $n, ' ', show(@g);
    my @l = (@g = split /,/, 'r,s');
    note 'the list: ', show(@l);
    $l[0] .= '!';
    note 'a copy of the list: ', show(@g);
    @l = (@g = split /,/, '');
    note 'nothing: ', scalar(@l), ' ', scalar(@g);
    my @f = (1, 2, 3);
    my $fr = \$f[1];
    @f = split //, 'uvwxyz';
    note 'a lexical array: ', show(@f), ' ', $$fr;
    (@f) = split /-/, 'k-l';
    note 'in parentheses: ', show(@f);
    {
        local @g = split / /, 'lo1 lo2';
        note 'local: ', show(@g);
    }
    note 'after local: ', show(@g);
    my @subs;
    for my $line ('a1 a2', 'b1 b2 b3') {
        my @w = split ' ', $line;
        push @subs, sub { scalar(@w) . ":@w" };
    }
    note 'closures over a loop array: ', join(',', map { $_->() } @subs);
    package Log;
    our @log;
    sub TIEARRAY { return bless [], shift }
    sub CLEAR { push @log, 'CLEAR'; @{ $_[0] } = () }
    sub EXTEND { }
    sub STORE { push @log, "STORE $_[1]"; $_[0][$_[1]] = $_[2] }
    sub FETCH { return $_[0][$_[1]] }
    sub FETCHSIZE { return scalar @{ $_[0] } }
    sub STORESIZE { }
    package main;
    my @t;
    tie @t, 'Log';
    @t = split / /, 'm n';
    note 'a tied array: ', join(',', @Log::log);
    untie @t;
    @g = (bless({}, 'Gone'), 'plain');
    @g = split / /, 'o p';
    note 'an object released: ', show(@g), ' ', $Gone::count;
    sub Gone::DESTROY { $Gone::count++ }
}

if (@ARGV && $ARGV[0] eq 'print') {
    binmode STDOUT, ":utf8";
    print "$_\n" for @results;
    exit 0;
}

my @want = (
    'spaces: a|bb|ccc',
    'fewer fields: p|q|U',
    'more fields: m|n',
    'count: 3',
    'limit 0 is one more than the scalars: 5 a|b||',
    'a limit of 0 at run time drops trailing empties: 2 a|b|U|U',
    'negative limit: 4 a|||',
    'explicit limit: 3 a|',
    'list result: u|v',
    'list result, fewer: u|U|U',
    'characters: x|y',
    'a literal string: pkg|name',
    "lines: l1\n|l2\n",
    'empty subject: U|U',
    'numbers replaced: 7|8|9 24',
    "UTF-8: \x{100}|b 11",
    'bytes again: c|d 0',
    'a longer field: 100 y',
    'a reference replaced: r|s',
    'the subject assigned: one|two',
    'the subject last: k|l',
    'a loop alias: e|f',
    'an alias of the subject: p|q',
    'the same scalar twice: second',
    'a tied scalar: a|b STORE a,FETCH,FETCH',
    'a tied subject: x|y FETCH',
    'a tied scalar given no field: one STORE ',
    'and nothing at all: U STORE ',
    'a capture in the subject: a',
    'a read-only scalar: dies e',
    'local: l1|l2',
    'after local: e|d',
    'a reference to the scalar sees the new value: h',
    'a capture group: a|,|b',
    'a class: p|q',
    'an interpolated pattern: r|s',
    'code in the pattern: t|u ran',
    "wide spaces: v|w",
    'in a sub: 2143',
    'seventeen scalars: 1|16|17',
    'in a loop: 36',
    "a class: a|b|c||d",
    'an inverted class: ab|cd||e',
    'into scalars: p|q|r',
    'a class that folds: b|c|d',
    'a named class: x|y||z',
    "a UTF-8 subject: \x{100}|b",
    'a high byte: a|b',
    'a limit: a|b,c',
    'a package array: a|b old0',
    'from $_: c|d|e 2',
    'an element as the subject: d',
    'the elements in the subject: x|y|z',
    'the count: 2 p|q',
    'the list: r|s',
    'a copy of the list: r|s',
    'nothing: 0 0',
    'a lexical array: u|v|w|x|y|z 2',
    'in parentheses: k|l',
    'local: lo1|lo2',
    'after local: ',
    'closures over a loop array: 2:a1 a2,3:b1 b2 b3',
    'a tied array: CLEAR,STORE 0,STORE 1',
    'an object released: o|p 1',
);
for my $i (0 .. $#want) {
    is($results[$i], $want[$i], "case $i");
}
is(scalar(@results), scalar(@want), 'every case ran');

(my $lib = $INC{'Check.zm'}) =~ s{/[^/]*$}{};
$ENV{ZORV_SPECIALISE} = 0;
my $off = `$^X -I$lib $0 print`;
my $on = join('', map { "$_\n" } @results);
utf8::encode($on);
is($off, $on, 'the same without the specialisation');

done_testing();
