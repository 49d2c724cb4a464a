# A split into an array that held values before, and list assignments from
# split: what references, weak references, destructors and aliases see.
use Check;
use Scalar::Util 'weaken';

sub show { return join '|', map { defined $_ ? $_ : 'U' } @_ }

our @a;

# The old values are replaced: a reference taken before keeps the old value.
{
    @a = ('one', 'two', 'three');
    my $r = \$a[1];
    @a = split / /, 'x y z w';
    is(show(@a), 'x|y|z|w', 'the new fields');
    is($$r, 'two', 'a reference taken before still sees the old value');
    $$r = 'changed';
    is($a[1], 'y', 'and is not the new element');
    my @refs = map { \$_ } @a;
    @a = split / /, 'p q';
    is(show(map { $$_ } @refs), 'x|y|z|w', 'references held in a list keep the old values');
}

# Old values of every kind, fewer and more fields than before.
{
    @a = (1, 2.5, 'str', undef, "\x{263a}", -7);
    @a = split /,/, 'a,b';
    is(show(@a), 'a|b', 'numbers, undef and UTF-8 strings replaced');
    is($#a, 1, 'the last index');
    $a[0] += 3;
    $a[1] = "\x{100}";
    @a = split /,/, "\x{263a},\x{101},c,d";
    is(show(@a), "\x{263a}|\x{101}|c|d", 'UTF-8 fields into old values');
    ok(utf8::is_utf8($a[0]), 'a UTF-8 field is flagged');
    @a = split /,/, 'e,f,g,h';
    ok(!utf8::is_utf8($a[1]), 'a byte field is not');
    is($a[0] + 1, 1, 'a field that was a number is a plain string now');
    @a = split / /, '12 34';
    is($a[0] + $a[1], 46, 'fields read as numbers');
    @a = split /,/, 'a,b,,,';
    is(show(@a), 'a|b', 'trailing empty fields dropped');
    is(scalar(@a), 2, 'and not counted');
    @a = split //, 'abcdef';
    is(show(@a), 'a|b|c|d|e|f', 'characters');
    @a = split ' ', '';
    is(scalar(@a), 0, 'an empty subject empties the array');
    @a = split ' ', ' u  v ';
    is(show(@a), 'u|v', 'after the array was empty');
    my $n = (@a = split /x/, '1x2x3');
    is($n, 3, 'the count');
    my @got = (@a = split /,/, 'l,m');
    is(show(@got), 'l|m', 'in list context');
}

# Weak references and destructors of the old values.
{
    package Obj;
    our @gone;
    sub new { my ($class, $name) = @_; return bless { name => $name }, $class }
    sub DESTROY { push @gone, $_[0]{name} }
    package main;
    @a = (Obj->new('o1'), 'plain', Obj->new('o2'));
    @a = split /,/, 'a,b';
    is(join(',', @Obj::gone), 'o2,o1', 'objects the array held are destroyed by the split');
    is(show(@a), 'a|b', 'and the fields are stored');
    @a = split /,/, 'c,d,e';
    my $w = \$a[1];
    weaken($w);
    @a = split /,/, 'f,g';
    ok(!defined $w, 'a weak reference to a replaced value is cleared');
    is(show(@a), 'f|g', 'the fields after a weak reference');
}

# An element with magic, or read-only, is replaced, never written.
{
    package Rec;
    our @log;
    sub TIESCALAR { return bless [], shift }
    sub FETCH { return 'tied' }
    sub STORE { push @log, "STORE $_[1]" }
    package main;
    @a = ('x', 'y');
    tie $a[0], 'Rec';
    @a = split /,/, 'm,n';
    is(show(@a), 'm|n', 'a tied element is replaced');
    is(scalar(@Rec::log), 0, 'and never stored into');
    @a = ('x', 'y');
    Internals::SvREADONLY($a[1], 1);
    @a = split /,/, 'o,p';
    is(show(@a), 'o|p', 'a read-only element is replaced');
    $a[1] = 'q';
    is($a[1], 'q', 'by a writable one');
}

# The subject may be an element of the target array.
{
    @a = ('k l m', 'z');
    @a = split ' ', $a[0];
    is(show(@a), 'k|l|m', 'splitting an element of the array itself');
    @a = ('r s', 't');
    my $s = $a[1];
    @a = split ' ', "$a[0] $s";
    is(show(@a), 'r|s|t', 'splitting a string made of its elements');
}

# Elements aliased by a loop while the array is split again.
{
    @a = split / /, 'a b c';
    my @seen;
    for my $e (@a) {
        push @seen, $e;
        @a = split / /, 'x y z' if $e eq 'a';
    }
    is(show(@seen), 'a|y|z', 'the loop goes on over the new values');
    is(show(@a), 'x|y|z', 'and the array holds the new ones');
}

# List assignments of split's fields.
{
    my ($x, $y, $z) = split ' ', 'p q r s';
    is(show($x, $y, $z), 'p|q|r', 'the fields past the scalars are dropped');
    our ($g1, $g2) = ('old1', 'old2');
    ($g1, $g2) = split /,/, "$g2,$g1";
    is(show($g1, $g2), 'old2|old1', 'the subject made of the variables assigned');
    local $_ = 'u v';
    ($_, $g1) = split ' ', $_;
    is(show($_, $g1), 'u|v', 'assigning to the subject itself');
    ($x, $y) = (split ' ', 'k l')[1, 1];
    $x .= '!';
    is(show($x, $y), 'l!|l', 'the same field twice is two copies');
    my @c = (split ' ', 'k l')[0, 0];
    $c[0] .= '!';
    is(show(@c), 'k!|k', 'also in an array');
    my @d = split ' ', 'e f g';
    my $r = \$d[0];
    @d = split ' ', 'h i';
    is($$r, 'e', 'a reference into a lexical array keeps its old value');
    is(show(@d), 'h|i', 'which holds the new fields');
    my $count = (($x, $y) = split / /, 'a b c d');
    is($count, 3, 'the count of a list assignment from split');
    my @back = (($x, $y) = split / /, 'a');
    is(show(@back), 'a|U', 'a missing field leaves the scalar undefined');
    is(show($x, $y), 'a|U', 'so does the assignment');
}

done_testing();
