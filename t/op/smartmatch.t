# The smart match: every row of the operand-kind table, with either operand
# on the left where the table says it does not matter.
use Check;

package Plain;
sub new { my ($class, $name) = @_; return bless { name => $name }, $class }

package Stringy;
use overload '""' => sub { 'str:' . $_[0]{name} }, fallback => 1;
sub new { my ($class, $name) = @_; return bless { name => $name }, $class }

package Matchy;
our @seen;
use overload '~~' => sub { push @seen, [@_]; return $_[0]{want} };
sub new { my ($class, $want) = @_; return bless { want => $want }, $class }

package Declines;
use overload '""' => sub { 'declines' }, fallback => 1;
sub new { return bless {}, $_[0] }

package main;

sub t { return $_[0] ? 1 : 0 }

# Scalars: undef, numbers and strings.
my $undef;
my @scalar_rows = (
    [ sub { $undef ~~ $undef },   1, 'undef ~~ undef' ],
    [ sub { 0 ~~ $undef },        0, '0 ~~ undef' ],
    [ sub { '' ~~ $undef },       0, 'empty ~~ undef' ],
    [ sub { $undef ~~ 0 },        0, 'undef ~~ 0' ],
    [ sub { $undef ~~ '' },       0, 'undef ~~ empty string' ],
    [ sub { '1.0' ~~ 1 },         1, 'string 1.0 ~~ number 1' ],
    [ sub { 1 ~~ '1.0' },         1, 'number 1 ~~ string 1.0' ],
    [ sub { '1.0' ~~ '1' },       0, 'strings 1.0 and 1' ],
    [ sub { 'abc' ~~ 'abc' },     1, 'equal strings' ],
    [ sub { 'abc' ~~ 'abd' },     0, 'different strings' ],
    [ sub { 3 ~~ 3.0 },           1, 'integer ~~ float' ],
    [ sub { 'x' ~~ 0 },           1, 'string ~~ 0 compares numerically' ],
    [ sub { 10 ~~ '1e1' },        1, 'number ~~ numeric string' ],
    [ sub { '10' ~~ '1e1' },      0, 'string ~~ numeric string' ],
);
for my $row (@scalar_rows) {
    no warnings;
    is(t($row->[0]->()), $row->[1], $row->[2]);
}

# Arrays.
my @self;
push @self, \@self, 1;
my @a12 = (1, 2);
my @sparse;
$sparse[2] = 5;
my @array_rows = (
    [ sub { [1, [2, 3]] ~~ [1, [2, 3]] }, 1, 'nested arrays' ],
    [ sub { [1, [2, 3]] ~~ [1, [2, 4]] }, 0, 'nested arrays that differ' ],
    [ sub { [1, 2] ~~ [1, 2, 3] },         0, 'arrays of different lengths' ],
    [ sub { \@self ~~ \@self },            1, 'self-referencing array against itself' ],
    [ sub { [[1], 2] ~~ [qr/1/, 2] },      1, 'array elements match as a table' ],
    [ sub { [undef, 1] ~~ [$undef, 1] },   1, 'undef elements' ],
    [ sub { \@sparse ~~ [undef, undef, 5] }, 1, 'missing elements equal undef' ],
    [ sub { [1, 1, 5] ~~ \@sparse },       0, 'missing element against a defined one' ],
    [ sub { 'b' ~~ [qw(a b c)] },          1, 'string in array' ],
    [ sub { 'd' ~~ [qw(a b c)] },          0, 'string not in array' ],
    [ sub { 2 ~~ [1, [3, [2]]] },          1, 'a scalar is looked for in inner arrays' ],
    [ sub { 2 ~~ [1, [3, [4]]] },          0, 'not found in inner arrays' ],
    [ sub { [2, 3] ~~ [1, [2, 3]] },       0, 'array against array of different length' ],
    [ sub { $undef ~~ [1, undef] },        1, 'undef in array' ],
    [ sub { $undef ~~ \@sparse },          1, 'undef finds a missing element' ],
    [ sub { $undef ~~ [1, 2] },            0, 'undef not in array' ],
    [ sub { qr/^a/ ~~ [qw(xa ab)] },       1, 'pattern ~~ array' ],
    [ sub { [qw(xa ab)] ~~ qr/^a/ },       1, 'array ~~ pattern' ],
    [ sub { [qw(xa b)] ~~ qr/^a/ },        0, 'array ~~ pattern, no element matches' ],
    [ sub { { a => 1 } ~~ [qw(x a)] },     1, 'hash ~~ array' ],
    [ sub { [qw(x a)] ~~ { a => 1 } },     1, 'array ~~ hash' ],
    [ sub { [qw(x y)] ~~ { a => 1 } },     0, 'array ~~ hash, no key' ],
    [ sub { \@a12 ~~ \@a12 },              1, 'an array against itself' ],
);
for my $row (@array_rows) {
    no warnings;
    is(t($row->[0]->()), $row->[1], $row->[2]);
}

# Hashes.
my %abc = (abc => 1);
my @hash_rows = (
    [ sub { { a => 1, b => 2 } ~~ { b => 0, a => 0 } }, 1, 'same keys' ],
    [ sub { { a => 1, b => 2 } ~~ { a => 1, b => 2, c => 3 } }, 0, 'more keys on the right' ],
    [ sub { { a => 1, b => 2, c => 3 } ~~ { a => 1, b => 2 } }, 0, 'more keys on the left' ],
    [ sub { { a => 1, b => 2 } ~~ { a => 1, c => 2 } }, 0, 'a different key' ],
    [ sub { {} ~~ {} },                 1, 'empty hashes' ],
    [ sub { qr/^a/ ~~ \%abc },          1, 'pattern ~~ hash' ],
    [ sub { \%abc ~~ qr/^a/ },          1, 'hash ~~ pattern' ],
    [ sub { \%abc ~~ qr/^b/ },          0, 'hash ~~ pattern, no key' ],
    [ sub { 'abc' ~~ \%abc },           1, 'key in hash' ],
    [ sub { 'ab' ~~ \%abc },            0, 'key not in hash' ],
    [ sub { $undef ~~ \%abc },          0, 'undef ~~ hash' ],
);
for my $row (@hash_rows) {
    no warnings;
    is(t($row->[0]->()), $row->[1], $row->[2]);
}

# Code.
my @args;
my $count = 0;
my @code_rows = (
    [ sub { [] ~~ sub { 0 } },                  1, 'empty array ~~ code' ],
    [ sub { {} ~~ sub { 0 } },                  1, 'empty hash ~~ code' ],
    [ sub { [1, 2] ~~ sub { $_[0] > 1 } },      0, 'array ~~ code, one false' ],
    [ sub { [1, 2] ~~ sub { $_[0] > 0 } },      1, 'array ~~ code, all true' ],
    [ sub { { a => 1, b => 1 } ~~ sub { $_[0] =~ /^[ab]$/ } }, 1, 'hash keys ~~ code' ],
    [ sub { { a => 1, b => 1 } ~~ sub { $_[0] eq 'a' } }, 0, 'hash keys ~~ code, one false' ],
    [ sub { 5 ~~ sub { $_[0] == 5 } },          1, 'scalar ~~ code' ],
    [ sub { 5 ~~ sub { return } },              0, 'code returning nothing' ],
);
for my $row (@code_rows) {
    no warnings;
    is(t($row->[0]->()), $row->[1], $row->[2]);
}
{
    my $r = [1, 0, 3] ~~ sub { $count++; push @args, scalar(@_); $_[0] };
    is($r ? 1 : 0, 0, 'array ~~ code false when any element is false');
    is($count, 3, 'every element is visited');
    $count = 0;
    my %h = (a => 0, b => 0, c => 0);
    $r = \%h ~~ sub { $count++; 0 };
    is($count, 3, 'every key is visited');
    @args = ();
    my @holes;
    $holes[1] = 7;
    \@holes ~~ sub { push @args, scalar(@_); 1 };
    is("@args", '0 1', 'a missing element is passed as no argument');
    my $answer = 'x' ~~ sub { "got:$_[0]" };
    is($answer, 'got:x', 'scalar ~~ code gives the value returned');
}

# Patterns.
{
    is(t('abc' ~~ qr/b/), 1, 'string ~~ pattern');
    is(t('abc' ~~ qr/d/), 0, 'string ~~ pattern, no match');
    is(t(qr/b/ ~~ 'abc'), 0, 'pattern on the left is compared as a string');
    'xyz' ~~ qr/(y)/;
    is($1, 'y', 'captures of a pattern match are visible afterwards');
}

# Objects.
{
    my $plain = Plain->new('p');
    my $ok = eval { 1 ~~ $plain; 1 };
    is($ok, undef, 'non-overloaded object on the right dies');
    like_text($@, qr/^Smart matching a non-overloaded object breaks encapsulation at /,
        'message of the object on the right');
    $ok = eval { 1 ~~ Declines->new; 1 };
    like_text($@, qr/^Smart matching a non-overloaded object breaks encapsulation/,
        'an overload that declines dies too');

    is(t($plain ~~ "$plain"), 1, 'object on the left compared by its string');
    is(t($plain ~~ 'other'), 0, 'object on the left, different string');
    my $s = Stringy->new('n');
    is(t($s ~~ 'str:n'), 1, 'object on the left compared by its overloaded string');
    is(t($s ~~ [qw(a str:n)]), 1, 'object on the left against an array');
    is(t($s ~~ { 'str:n' => 1 }), 1, 'object on the left against a hash');
    is(t($s ~~ qr/^str:/), 1, 'object on the left against a pattern');
    is(t($s ~~ sub { ref $_[0] eq 'Stringy' }), 1, 'object on the left passed to code');
    my $h = { x => 1 };
    bless $h, 'Plain';
    is(t($h ~~ { x => 1 }), 0, 'a blessed hash on the left is not looked into');

    @Matchy::seen = ();
    my $m = Matchy->new(1);
    is(t('q' ~~ $m), 1, 'overloaded ~~ on the right');
    is(scalar(@{ $Matchy::seen[0] }), 3, 'overload method called');
    is($Matchy::seen[0][1], 'q', 'overload method gets the other operand');
    ok($Matchy::seen[0][2], 'the object on the right comes first, swapped');
    @Matchy::seen = ();
    is(t($m ~~ 'q'), 1, 'overloaded ~~ on the left');
    ok(!$Matchy::seen[0][2], 'the object on the left is not swapped');
    my $no = Matchy->new(0);
    is(t($no ~~ 'q'), 0, 'overloaded ~~ on the left answers false');
}

# Magic runs once for each operand.
{
    package Counter;
    sub TIESCALAR { my ($c, $v) = @_; return bless { v => $v, n => 0 }, $c }
    sub FETCH { $_[0]{n}++; $_[0]{v} }
    package main;
    tie my $t, 'Counter', 'abc';
    my $obj = tied $t;
    ok($t ~~ 'abc', 'tied scalar on the left');
    is($obj->{n}, 1, 'fetched once');
    $obj->{n} = 0;
    ok('x' ~~ [$t, 'x'], 'tied value inside an array');
    ok(!('x' ~~ $t), 'tied scalar on the right');
    is($obj->{n}, 2, 'each fetched once');
}

# Tied hashes on either side.
{
    package TH;
    sub TIEHASH { my ($c, %h) = @_; return bless {%h}, $c }
    sub FETCH { $_[0]{$_[1]} }
    sub EXISTS { exists $_[0]{$_[1]} }
    sub FIRSTKEY { my @k = sort keys %{ $_[0] }; $k[0] }
    sub NEXTKEY { my @k = sort keys %{ $_[0] }; for my $i (0 .. $#k) { return $k[$i + 1] if $k[$i] eq $_[1] } undef }
    package main;
    tie my %t, 'TH', a => 1, b => 2;
    ok(\%t ~~ { a => 0, b => 0 }, 'tied hash ~~ hash');
    ok({ b => 0, a => 0 } ~~ \%t, 'hash ~~ tied hash');
    ok(!(\%t ~~ { a => 0 }), 'tied hash with more keys');
    ok(!({ a => 0 } ~~ \%t), 'hash with fewer keys than the tied one');
    ok(!({ a => 0, c => 0 } ~~ \%t), 'tied hash with another key');
}

{
    BEGIN { $^H |= 1 }
    ok(1.5 ~~ 1, 'use integer compares as integers');
}
ok(!(1.5 ~~ 1), 'without use integer the fraction counts');

# Matching descends into nested arrays as far as 5000 levels and refuses beyond.
{
    my $nest = sub { my ($n, $v) = @_; $v = [$v] for 1 .. $n; $v };
    for my $n (5000, 5001) {
        my @cases = (
            ['array ~~ array', sub { $nest->($n, 1) ~~ $nest->($n, 1) }, 1],
            ['arrays differing at the bottom', sub { $nest->($n, 1) ~~ $nest->($n, 2) }, ''],
            ['scalar ~~ nested array', sub { 1 ~~ $nest->($n, 1) }, 1],
        );
        for my $case (@cases) {
            my ($name, $code, $want) = @$case;
            my $got = eval { $code->() };
            if ($n == 5000) {
                is($got, $want, "$name, $n levels");
            } else {
                like_text($@, qr/^Smart match nested too deeply \(more than 5000 levels\) at /,
                          "$name, $n levels, dies");
            }
        }
    }
    my $cycle = [];
    push @$cycle, $cycle;
    ok(!eval { 2 ~~ $cycle; 1 }, 'an array that holds itself ends in the same die');
    like_text($@, qr/^Smart match nested too deeply/, '... with its message');
    ok($nest->(3, 1) ~~ $nest->(3, 1), 'matching works after those dies');
}

sub like_text {
    my ($got, $re, $name) = @_;
    ok(defined $got && $got =~ $re, $name) or diag("got: " . (defined $got ? $got : 'undef'));
}

done_testing();
