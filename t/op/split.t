# split: limits, captures, the special patterns, trailing empty fields, the
# count in scalar context and splitting into an array.
use Check;

sub show { return join '|', map { defined $_ ? $_ : 'U' } @_ }

# Fields by pattern and limit.
my @cases = (
    # what, fields
    [sub { split ' ', '  a b  ' }, 'a|b'],
    [sub { split ' ', "\ta\n\r\fb " }, 'a|b'],
    [sub { split ' ', "a\x0bb" }, "a\x0bb"],
    [sub { split /\s+/, ' a b' }, '|a|b'],
    [sub { split ' ', '  a b c', 2 }, 'a|b c'],
    [sub { split ' ', '  a b  ', 1 }, 'a b  '],
    [sub { split ' ', '  a b  ', -1 }, 'a|b|'],
    [sub { split /,/, 'a,b,,,' }, 'a|b'],
    [sub { split /,/, 'a,b,,,', -1 }, 'a|b|||'],
    [sub { split /,/, 'a,b,,,', 2 }, 'a|b,,,'],
    [sub { split /,/, 'a,b,,,', 1 }, 'a,b,,,'],
    [sub { split /,/, ',a' }, '|a'],
    [sub { split /,/, '' }, ''],
    [sub { split //, '' }, ''],
    [sub { split ' ', '' }, ''],
    [sub { split /^/, "a\nb\n" }, "a\n|b\n"],
    [sub { split /^/, "a\nb" }, "a\n|b"],
    [sub { split /^/m, "a\n\nb" }, "a\n|\n|b"],
    [sub { split //, 'abc' }, 'a|b|c'],
    [sub { split //, 'abc', 2 }, 'a|bc'],
    [sub { split //, 123 }, '1|2|3'],
    [sub { split /(,)/, 'a,b' }, 'a|,|b'],
    [sub { split /(,)|(;)/, 'a,b;c' }, 'a|,|U|b|U|;|c'],
    [sub { split /(,)/, 'a,b,' }, 'a|,|b|,'],
    [sub { split /(,)(x)?/, 'a,' }, 'a|,'],
    [sub { split /b/, 'abc' }, 'a|c'],
    [sub { split /x*/, 'abc' }, 'a|b|c'],
    [sub { split /(?=b)/, 'abab' }, 'a|ba|b'],
    [sub { split /\d/, 'a1b22c' }, 'a|b||c'],
);
my $case = 0;
for my $c (@cases) {
    my ($op, $want) = @$c;
    is(show($op->()), $want, 'fields of case ' . $case++);
}

# UTF-8 subjects: whole characters, and the wider whitespace.
is(show(split //, "\x{100}a\x{263a}"), "\x{100}|a|\x{263a}", 'the empty pattern splits characters');
is(show(split ' ', "a\x{3000}b\x{100}"), "a|b\x{100}", 'a wide space separates');
is(show(split /,/, "\x{100},b"), "\x{100}|b", 'a byte pattern on a UTF-8 subject');

# The default: ' ' on $_.
{
    local $_ = ' x  y ';
    my @f = split;
    is(show(@f), 'x|y', 'split with no arguments');
}

# Scalar context gives the number of fields list context would.
{
    my @counts = (
        [scalar(split /,/, 'a,b,,,'), 2],
        [scalar(split /,/, 'a,b,,,', -1), 5],
        [scalar(split ' ', '  a b  '), 2],
        [scalar(split //, 'abc'), 3],
        [scalar(split /(,)(x)?/, 'a,b'), 4],
        [scalar(split /(,)(x)?/, 'a,'), 2],
        [scalar(split /,/, ''), 0],
    );
    my $i = 0;
    for my $c (@counts) {
        is($c->[0], $c->[1], 'count ' . $i++);
    }
}

# A list assignment to an array stores straight into it.
{
    our @a = (1 .. 10);
    my $n = (@a = split /,/, 'x,y,z');
    is($n, 3, 'the count of an array split');
    is(show(@a), 'x|y|z', 'the array holds exactly the fields');
    my @b = (@a = split //, 'pq');
    is(show(@b), 'p|q', 'a list of the elements');
    is(show(@a), 'p|q', 'which the array holds');
    @a = split /,/, 'a,,,';
    is(scalar(@a), 1, 'trailing empty fields are dropped from the array');
    @a = split /,/, '';
    is(scalar(@a), 0, 'an empty subject empties it');
    my ($x, $y) = split /,/, 'a,b,c,d';
    is("$x $y", 'a b', 'a list of two scalars takes its fields');
    our @big = split /,/, join(',', 1 .. 5000);
    is(scalar(@big) . " $big[0] $big[-1]", '5000 1 5000', 'the array grows as the stack it is');
    @big = split //, 'x' x 3000;
    is(scalar(@big), 3000, 'also by characters');
    my @many = split /(,)/, join(',', 1 .. 3000);
    is(scalar(@many), 5999, 'a long list on the stack');
}

# A die in the middle of a split into an array leaves it holding the fields
# made so far, however deep the stack stood.
{
    our @d = (1 .. 5);
    sub cut { return eval { @d = split /,|a(?{ die "stop\n" })/, 'b,bab'; 1 } }
    my @deep = (1 .. 300, scalar(cut()));
    ok(!defined $deep[-1], 'the split dies');
    is(show(@d), 'b', 'and the array holds the one field before it');
}

# A tied array is cleared, then gets every field in one PUSH.
{
    package Log;
    my @log;
    sub TIEARRAY { return bless [], shift }
    sub CLEAR { push @log, 'CLEAR'; @{ $_[0] } = () }
    sub EXTEND { }
    sub PUSH { my $self = shift; push @log, 'PUSH ' . join(',', @_); push @$self, @_ }
    sub FETCH { return $_[0][$_[1]] }
    sub FETCHSIZE { return scalar @{ $_[0] } }
    package main;
    our @t;
    tie @t, 'Log';
    my $n = (@t = split /,/, 'a,b');
    is($n, 2, 'the count of a tied array split');
    is(join(';', @log), 'CLEAR;PUSH a,b', 'one clear, one push');
}

done_testing();
