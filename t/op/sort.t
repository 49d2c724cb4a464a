# sort: the orders, the ways of giving a comparison, sorting in place, and the
# errors.
use Check;

sub show { join ' ', @_ }

# Keyed pairs [key, place]; the places tell whether equal keys kept their order.
sub pairs {
    my ($n, $mod) = @_;
    my @p;
    push @p, [($_ * 7919) % $mod, $_] for 0 .. $n - 1;
    return @p;
}
sub places { join ',', map_places(@_) }
sub map_places { my @o; push @o, $_->[1] for @_; @o }
sub stable_order {
    my ($descend, @s) = @_;
    for my $i (1 .. $#s) {
        my ($x, $y) = ($s[$i - 1], $s[$i]);
        my $c = $descend ? $y->[0] <=> $x->[0] : $x->[0] <=> $y->[0];
        return 0 if $c > 0 || ($c == 0 && $x->[1] > $y->[1]);
    }
    return 1;
}

# ---- orders ----
is(show(sort { $a <=> $b } (3, 10, 2)), '2 3 10', 'numeric');
is(show(sort (3, 10, 2)), '10 2 3', 'strings by default');
is(show(sort { $b <=> $a } (3, 10, 2, 2.5)), '10 3 2.5 2', 'numeric descending, with a fraction');
is(show(sort { $b cmp $a } qw(b c a)), 'c b a', 'string descending');
is(show(sort { lc($a) cmp lc($b) } qw(b A c D)), 'A b c D', 'a block of its own');
is(show(reverse sort qw(b c a)), 'c b a', 'reverse sort');
is(show(sort { $a <=> $b } (-5, 3, -2**40, 2**40, 0)), join(' ', -2**40, -5, 0, 3, 2**40),
   'integers compare as integers');
my $nan = 9**9**9 / 9**9**9;
my @with_nan = sort { $a <=> $b } (2, $nan, 1);
is(scalar(@with_nan), 3, 'a NaN is kept');

# The built-in comparisons give the order the same comparison written out gives,
# for lists large and small, with equal keys kept in input order.
{
    my @ints;
    push @ints, ($_ * 7919) % 101 - 50 for 1 .. 700;
    my @floats;
    push @floats, $_ / 8 for @ints;
    my @strs;
    push @strs, 'k' . (($_ * 31) % 97) for 1 .. 700;
    push @strs, 'k1', 'k10', '', 'k';
    push @strs, 'abcdefgh' . ($_ % 5), 'abcdefgh' . ('x' x ($_ % 3)), "abcdefgh\0" for 1 .. 20;
    my @spelt; # equal numbers written differently: their order shows
    for my $i (1 .. 300) {
        my $k = $i % 10;
        push @spelt, $i % 3 == 0 ? "0$k" : $i % 3 == 1 ? "$k.0" : "$k";
    }
    for my $case (
        ['integers', \@ints], ['floats', \@floats], ['mixed', [@ints, 2.5, '7', -0.5]],
        ['few', [3, 1, 2]], ['spelt differently', \@spelt],
    ) {
        my ($name, $list) = @$case;
        is(show(sort { $a <=> $b } @$list), show(sort { my $c = $a <=> $b; $c } @$list),
           "numeric: $name");
        is(show(sort { $b <=> $a } @$list), show(sort { my $c = $b <=> $a; $c } @$list),
           "numeric descending: $name");
    }
    my (@wide, @mixed);
    for my $i (1 .. 300) {
        push @wide, chr(0x100 + ($i * 37) % 50) . chr(0x41 + $i % 7);
        push @mixed, $i % 2 ? chr(0xC0 + $i % 30) : chr(0x100 + $i % 30);
    }
    for my $case (['bytes', \@strs], ['wide characters', \@wide], ['both', \@mixed]) {
        my ($name, $list) = @$case;
        is(show(sort @$list), show(sort { my $c = $a cmp $b; $c } @$list), "strings: $name");
        is(show(sort { $b cmp $a } @$list), show(sort { my $c = $b cmp $a; $c } @$list),
           "strings descending: $name");
    }
}

# ---- stability ----
for my $n (9, 700) {
    ok(stable_order(0, sort { $a->[0] <=> $b->[0] } pairs($n, 5)), "equal keys keep their order ($n)");
    ok(stable_order(1, sort { $b->[0] <=> $a->[0] } pairs($n, 5)), "also descending ($n)");
}
{
    use sort 'stable', '_quicksort';
    is(sort::current(), 'stable quicksort', 'the pragma names its choice');
    ok(stable_order(0, sort { $a->[0] <=> $b->[0] } pairs(700, 5)), 'stable quicksort');
    ok(stable_order(1, sort { $b->[0] <=> $a->[0] } pairs(700, 5)), 'stable quicksort, descending');
    no sort 'stable';
    is(sort::current(), 'quicksort', 'no sort takes a choice back');
    my @s = sort { $a->[0] <=> $b->[0] } pairs(700, 5);
    ok(stable_order(0, map_sorted(@s)), 'the plain quicksort sorts');
    sub map_sorted { my $i = 0; my @o; push @o, [$_->[0], $i++] for @_; @o }
    use sort '_mergesort';
    is(sort::current(), 'mergesort', 'one algorithm replaces the other');
    use sort 'defaults';
    is(sort::current(), '', 'defaults forgets every choice');
}
is(sort::current(), '', 'the pragma is lexical');
ok(!eval "use sort 'bogus'; 1", 'an unknown subpragma dies');

# ---- results of a comparison ----
for my $case ([2**32, '3 1 2', 'the low 32 bits: 2**32 is equal'],
              [1.5, '1 2 3', '1.5 counts as 1'], [0.5, '3 1 2', '0.5 counts as 0']) {
    my ($r, $want, $name) = @{$case};
    is(show(sort { ($a <=> $b) * $r } (3, 1, 2)), $want, $name);
}
is(show(sort { 'abc' } (3, 1, 2)), '3 1 2', 'a string counts as 0');
is(show(sort { return $b <=> $a } (1, 3, 2)), '3 2 1', 'return ends a comparison');

# ---- ways of giving the comparison ----
sub numerically { $a <=> $b }
sub backwards($$) { my ($x, $y) = @_; $y <=> $x }
is(show(sort numerically 10, 9, 100), '9 10 100', 'a sub by name');
my $by = sub { $b <=> $a };
is(show(sort $by 10, 9, 100), '100 10 9', 'a sub through a reference');
sub with_args {
    my @s = sort backwards 1, 3, 2;
    return "@s / @_";
}
is(with_args('x', 'y'), '3 2 1 / x y', 'a ($$) sub takes @_; the caller\'s @_ comes back');
{
    our ($a, $b) = ('A', 'B');
    my @s = sort backwards 1, 2;
    is("$a$b", 'AB', 'a ($$) sub leaves $a and $b alone');
}
sub grows_args($$) { push @_, 'more'; $_[0] <=> $_[1] }
sub refcounts { my @o; push @o, Internals::SvREFCNT($_) for @_; join ',', @o }
{
    my @x = (3, 1, 2, 4);
    my $before = refcounts(@x);
    is(show(sort grows_args @x), '1 2 3 4', 'a ($$) sub may change its @_');
    grows_args(0, 0);
    is(refcounts(@x), $before, 'the values keep their reference counts');
}
my @v = (version->new('1.10'), version->new('1.2'), version->new('1.9'));
is(show(sort version::vcmp @v), '1.10 1.2 1.9', 'a native sub');
is(show(sort { $b <=> $a } @v), '1.9 1.2 1.10', 'overloaded <=>');
is(show(sort { $b cmp $a } (version->new('1.40'), version->new('1.5'))), '1.5 1.40',
   'overloaded cmp');

{
    package Other;
    sub by_theirs { $a <=> $b }
    package Mine;
    main::is(main::show(sort { $b cmp $a } qw(x z y)), 'z y x',
             "a block sees its package's \$a and \$b");
    main::is(main::show(sort Other::by_theirs 3, 1, 2), '3 1 2',
             "a sub from elsewhere sees the \$a and \$b of the sorting package");
}

{
    our ($a, $b) = ('outer a', 'outer b');
    my @inner;
    my @s = sort { @inner = sort { $b <=> $a } (1, 2, 3); $a <=> $b } (3, 1, 2);
    is("@s / @inner", '1 2 3 / 3 2 1', 'a comparison may sort');
    is("$a, $b", 'outer a, outer b', '$a and $b come back after the sort');
}

# ---- context ----
{
    my $called = 0;
    ok(!defined(scalar(sort { $called++; $a <=> $b } (2, 1))), 'scalar context gives undef');
    sort { $called++; $a <=> $b } (2, 1);
    is($called, 0, 'outside list context nothing is compared');
    my @one = sort { $called++ } (5);
    is("@one $called", '5 0', 'one value needs no comparison');
}

# ---- in place ----
{
    my @a = (5, 3, 9, 1);
    @a = sort { $a <=> $b } @a;
    is("@a", '1 3 5 9', '@a = sort @a');
    @a = reverse sort { $a <=> $b } @a;
    is("@a", '9 5 3 1', 'reverse sort in place');
    my @h;
    $h[0] = 'c';
    $h[4] = 'a';
    $h[2] = 'b';
    @h = sort @h;
    is(scalar(@h) . " @h", '3 a b c', 'holes close up');
    push @h, 'd';
    is("@h", 'a b c d', 'and the array grows again');
    our @pkg = (2, 1);
    @pkg = sort @pkg;
    is("@pkg", '1 2', 'a package array');
}
{
    our @log;
    package Logged;
    sub TIEARRAY { my ($class, @v) = @_; bless { a => \@v }, $class }
    sub FETCH { $_[0]{a}[$_[1]] }
    sub STORE { push @main::log, "STORE $_[1] $_[2]"; $_[0]{a}[$_[1]] = $_[2] }
    sub FETCHSIZE { scalar @{$_[0]{a}} }
    sub STORESIZE { $#{$_[0]{a}} = $_[1] - 1 }
    sub EXTEND {}
    sub CLEAR { push @main::log, 'CLEAR'; @{$_[0]{a}} = () }
    package main;
    my @t;
    my $obj = tie @t, 'Logged', 'b', 'c', 'a';
    @t = sort @t;
    is("@{$obj->{a}}", 'a b c', 'a tied array is sorted through its methods');
    is("@log", 'CLEAR STORE 0 a STORE 1 b STORE 2 c', 'and stored back as an assignment would');
}
{
    my @a = (5, 3, 8, 1, 9, 2);
    my @before = sort @a;
    ok(!eval { @a = sort { die "boom\n" if $a == 8 || $b == 8; $a <=> $b } @a; 1 },
       'a comparison dies');
    is($@, "boom\n", 'with its message');
    is(show(sort @a), show(@before), 'every element is still there, once');
    push @a, 10;
    is(scalar(@a), 7, 'the array takes a push');
    @a = (1, 2);
    is("@a", '1 2', 'and an assignment');
    my $x = 'x';
    my @r = (\$x, \$x);
    eval { @r = sort { die "no\n" } @r };
    undef @r;
    is(Internals::SvREFCNT($x), 1, 'the elements keep one reference each');
}
{
    my @a = (3, 1, 2);
    ok(!eval { @a = sort { push @a, 4; $a <=> $b } @a; 1 }, 'the array cannot change while it is sorted');
    like_text($@, 'Modification of a read-only value attempted', 'as it is read-only');
    is("@a", '3 1 2', 'and stays as it was');
    push @a, 4;
    is(scalar(@a), 4, 'then it can change again');
    my @ro = (2, 1);
    Internals::SvREADONLY(@ro, 1);
    ok(!eval { @ro = sort @ro; 1 }, 'a read-only array is not sorted in place');
    like_text($@, 'Modification of a read-only value attempted', 'with the message');
    is("@ro", '2 1', 'it is unchanged');
}
sub like_text {
    my ($got, $text, $name) = @_;
    ok(index($got, $text) == 0, $name) or diag("got: $got");
}

# ---- errors ----
sub empty {}
sub declared;
for my $case (
    [sub { my @s = sort empty 1, 2 }, "Sort subroutine didn't return single value"],
    [sub { my @s = sort declared 1, 2 }, 'Undefined sort subroutine "main::declared" called'],
    [sub { my @s = sort nowhere 1, 2 }, 'Undefined subroutine in sort'],
    [sub { my $r = \&declared; my @s = sort $r 1, 2 }, 'Undefined subroutine in sort'],
) {
    my ($code, $text) = @$case;
    eval { $code->() };
    like_text($@, "$text at ", $text);
}

done_testing();
