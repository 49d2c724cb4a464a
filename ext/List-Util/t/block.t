# first and reduce: one frame for the whole loop, aliases, and clean unwinding.
use Check;
use List::Util qw(first reduce);

is((first { $_ > 3 } 1, 5, 2, 7), 5, 'first finds the first match');
is((first { $_ > 30 } 1, 5), undef, 'first without a match');
is((first { 1 }), undef, 'first with only the block');
is((reduce { $a + $b } 1 .. 100), 5050, 'reduce sums');
is((reduce { $a . $b } qw(a b c)), 'abc', 'reduce in order');
is((reduce { $a > $b ? $a : $b } 3, 9, 4), 9, 'reduce as max');
my $ran = 0;
is((reduce { $ran++; $a + $b } 7), 7, 'reduce of one element');
is($ran, 0, 'the block did not run');
is((reduce { die "never" }), undef, 'reduce with no list');

# Elements are aliased.
my @list = (1, 2, 3);
is((first { $_ = 0; 0 } @list), undef, 'first with a block that is never true');
is("@list", "0 0 0", 'every element was changed through $_');
my @r = (1, 2, 3);
reduce { $b *= 10; $a } @r;
is("@r", "1 20 30", '$b is the element itself');
my @e = (5, 6);
my $res = reduce { $a } @e;
$res = 9;
is($e[0], 5, 'the result of reduce is a copy');

# $_, $a and $b come back, in the caller's package.
$_ = "outer";
($a, $b) = ("A", "B");
first { 0 } 1, 2;
is($_, "outer", '$_ restored after first');
reduce { $a } 1, 2;
is("$a$b", "AB", '$a and $b restored after reduce');
{
    package Other;
    main::is(List::Util::reduce(sub { $a * $b }, 2, 3, 4), 24, 'reduce in another package');
}

# A die inside the block leaves cleanly, and the next call works.
$_ = "keep";
ok(!eval { first { die "boom\n" if $_ == 2; 0 } 1, 2, 3; 1 }, 'die inside first');
is($@, "boom\n", 'the message reaches the eval');
is($_, "keep", '$_ restored after the die');
is((first { $_ == 3 } 1, 2, 3), 3, 'first works again after a die');
ok(!eval { reduce { die "r\n" } 1, 2; 1 }, 'die inside reduce');
is("$a$b", "AB", '$a and $b restored after the die');
is((reduce { $a * $b } 1 .. 5), 120, 'reduce works again');
my $block = sub { die "x\n" if $_ eq "d"; /b/ };
for my $round (1 .. 3) {
    eval { first { $block->() } qw(a d) };
    is((first { $block->() } qw(a b c)), "b", "repeated die and call, round $round");
}
sub in_sub { my $n = shift; first { die "deep\n" if $_ == $n; 0 } 1 .. 5 }
ok(!eval { in_sub(3); 1 }, 'a die through a sub calling first');
is(in_sub(9), undef, 'the sub runs again');

sub dies { die "d\n" }
eval { first(\&dies, 1) };
eval { reduce(\&dies, 1, 2) };
ok(eval { undef &dies; 1 }, 'the block is not left active after a die') or diag($@);

# An eval inside the block catches its own die.
is((first { eval { die "in\n" }; $_ == 2 } 1, 2, 3), 2, 'eval inside the block');

# Recursion: first inside first's block, and a sub that recurses through the block.
is((first { my $x = $_; first { $_ == $x * 2 } 1 .. 10 } 5, 3, 4), 5, 'nested first');
sub depth {
    my $n = shift;
    return $n if $n >= 5;
    return first { defined } depth($n + 1);
}
is(depth(0), 5, 'a sub recursing through a block');
my $self;
$self = sub { my $n = shift; $n ? (reduce { $a + $b } $n, $self->($n - 1)) : 0 };
is($self->(10), 55, 'reduce recursing into the same block');
sub fact { my $n = shift; $n <= 1 ? 1 : reduce { $a * $b } $n, fact($n - 1) }
is((first { fact($_) == 24 } 1 .. 6), 4, 'recursion inside the block');
our $level = 0;
sub again { first { local $level = $level + 1; $level < 4 ? again() : 1 } 1 }
my $all = 1;
$all &&= again() == 1 for 1 .. 20;
ok($all, 'the same block entered again while it runs');
sub again_r { reduce { local $level = $level + 1; $level < 4 ? again_r() : $b } 1, 2 }
$all &&= again_r() == 2 for 1 .. 20;
ok($all, 'and the same for reduce');

# return leaves the block with its value; last has no loop to leave.
is((first { return $_ > 1 } 1, 2, 3), 2, 'return from the block');
is((reduce { return $a + $b } 1, 2, 3), 6, 'return from the reduce block');
{
    no warnings;
    ok(!eval { first { last } 1, 2; 1 }, 'last inside the block dies');
}
is((first { $_ eq "z" } qw(x y z)), "z", 'first works after last');

# A named sub and a native sub as the block.
sub big { $_ > 10 }
is(first(\&big, 3, 30, 40), 30, 'a named sub');
sub yes () { 1 }
is(first(\&yes, 5, 6), 5, 'a constant sub, which is native, is called');
is(reduce(\&List::Util::sum, 1, 2), undef, 'a native sub gets no arguments');
sub nobody;
ok(!eval { first(\&nobody, 1); 1 }, 'a sub without a body dies');
ok(index($@, 'Undefined subroutine &main::nobody called') == 0, 'as an undefined sub') or diag($@);
done_testing();
