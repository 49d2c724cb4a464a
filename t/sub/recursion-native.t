# Recursion that passes through native code (a sort comparator, overloading,
# tie methods, DESTROY, @INC hooks) nests run loops on the C stack: it works to
# a good depth and, without end, dies with a message an eval catches.
use Check;

my $depth;
my $limit;

sub cmp_sort { $depth++; my @x = sort cmp_sort 2, 1 if $depth < $limit; 0 }
sub block_sort { $depth++; my @x = $depth < $limit ? sort { block_sort(); 0 } 2, 1 : (); 1 }

{ package Str; use overload '""' => sub { $depth++; $depth < $limit ? "$_[0]" : 'end' } }
{ package Bool; use overload 'bool' => sub { $depth++; $depth < $limit ? !!$_[0] : 1 } }
{ package Eq; use overload 'eq' => sub { $depth++; $depth < $limit ? $_[0] eq $_[1] : 1 } }
{ package Pair;
    use overload '+' => sub { $depth++; $depth < $limit ? $_[0] - $_[1] : 1 },
                 '-' => sub { $depth++; $depth < $limit ? $_[0] + $_[1] : 1 };
}
{ package Fetch;
    sub TIESCALAR { bless {}, shift }
    sub FETCH { $depth++; return 1 if $depth >= $limit; tie my $next, 'Fetch'; $next }
}
{ package Gone; sub DESTROY { $depth++; my $next = bless {}, 'Gone' if $depth < $limit } }

my $hooks = 0;
unshift @INC, sub {
    my (undef, $file) = @_;
    return unless $file =~ /^Self(\d+)\.zm$/;
    $depth++;
    return if $depth >= $limit;
    require 'Self' . ($1 + 1) . '.zm';
};

my @cases = (
    ['sort comparator sub', sub { my @y = sort cmp_sort 2, 1 }],
    ['sort block',          sub { block_sort() }],
    ['overloaded ""',       sub { my $s = "" . bless {}, 'Str' }],
    ['overloaded bool',     sub { my $b = !bless {}, 'Bool' }],
    ['overloaded eq',       sub { my $b = (bless {}, 'Eq') eq 'x' }],
    ['+ and - by each other', sub { my $v = (bless {}, 'Pair') + 1 }],
    ['tie FETCH',           sub { tie my $t, 'Fetch'; my $v = $t }],
    ['@INC hook',           sub { eval { require 'Self0.zm' }; die $@ if $@ =~ /Deep/ }],
);

for my $case (@cases) {
    my ($name, $code) = @$case;
    ($depth, $limit) = (0, 500);
    ok(eval { $code->(); 1 }, "$name: 500 levels work") or diag($@);
    is($depth, 500, "$name: ... all of them");
    ($depth, $limit) = (0, 1e9);
    ok(!eval { $code->(); 1 }, "$name: without end it dies");
    like_ok($@, qr/^Deep recursion limit exceeded at /, "$name: ... with the recursion message");
    ok($depth > 100, "$name: ... after many levels");
    ($depth, $limit) = (0, 50);
    ok(eval { $code->(); 1 } && $depth == 50, "$name: ... and works again afterwards");
}

# A DESTROY that makes the next object: each runs inside the last one's until
# the release is deep in the stack, and is then queued, so a chain far deeper
# than the stack runs to its end.
($depth, $limit) = (0, 500);
{ my $first = bless {}, 'Gone' }
is($depth, 500, 'DESTROY: 500 nested levels work');
($depth, $limit) = (0, 200000);
{ my $first = bless {}, 'Gone' }
is($depth, 200000, 'DESTROY: a chain deeper than the stack runs to its end');
($depth, $limit) = (0, 50);
{ my $first = bless {}, 'Gone' }
is($depth, 50, '... and works again afterwards');

sub like_ok { my ($got, $re, $name) = @_; ok(defined $got && $got =~ $re, $name) or diag("got: $got") }

done_testing();
