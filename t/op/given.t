# given, when, default, break and continue.
use feature 'switch';
use Check;

sub trace {
    my ($topic) = @_;
    my @t;
    given ($topic) {
        when (1)          { push @t, 'one' }
        when ([2, 3])     { push @t, 'two-three'; continue }
        when (3)          { push @t, 'three' }
        when (qr/^a/)     { push @t, 'a-word' }
        when ({ k => 1 }) { push @t, 'key' }
        when (sub { $_[0] eq 'code' }) { push @t, 'sub' }
        when ($_ eq 'b')  { push @t, 'bool' }
        push @t, 'between';
        default           { push @t, 'default' }
        push @t, 'unreached';
    }
    return join ',', @t;
}

my @rows = (
    [1,      'one'],
    [2,      'two-three,between,default'],
    [3,      'two-three,three'],
    ['abc',  'a-word'],
    ['k',    'key'],
    ['code', 'sub'],
    ['b',    'bool'],
    ['zz',   'between,default'],
);
is(trace($_->[0]), $_->[1], "given $_->[0]") for @rows;

# The implicit break skips the rest of the given; continue reaches it.
{
    my @t;
    given (5) { when (5) { push @t, 'w' } push @t, 'after' }
    is("@t", 'w', 'when block leaves the given');
    @t = ();
    given (5) { when (5) { push @t, 'w'; continue } push @t, 'after' }
    is("@t", 'w after', 'continue goes on after the when block');
    @t = ();
    given (5) { when (5) { push @t, 'w'; break; push @t, 'no' } push @t, 'after' }
    is("@t", 'w', 'explicit break inside when');
    @t = ();
    given (5) { push @t, 'a'; break; push @t, 'b' }
    push @t, 'out';
    is("@t", 'a out', 'explicit break in the given block');
    @t = ();
    given (5) { when (5) { if (1) { for my $i (1, 2) { push @t, $i; break } } } push @t, 'no' }
    is("@t", '1', 'break from inside nested blocks and a loop');
    @t = ();
    given (5) { when (5) { { push @t, 'in'; continue; } push @t, 'no' } push @t, 'after' }
    is("@t", 'in after', 'continue from a nested block');
}

# The topic is a lexical $_ of the given.
{
    local $_ = 'outer';
    my $seen;
    given ('inner') { $seen = $_ }
    is($seen, 'inner', 'the topic inside');
    is($_, 'outer', 'the global $_ is untouched');
    my $t;
    given ([1, 2]) { $t = ref $_ }
    is($t, 'ARRAY', 'a reference as topic');
    my @a = (7, 8);
    given (@a) { $t = $_ }
    is(ref $t, 'ARRAY', 'an array topic is taken by reference');
}

# Nested givens: break leaves the inner one only.
{
    my @t;
    given (1) {
        given (2) { when (2) { push @t, 'inner' } }
        push @t, 'outer';
        when (1) { push @t, 'outer-when' }
    }
    is("@t", 'inner outer outer-when', 'nested given');
}

# when in a foreach over $_: a successful when goes to the next iteration.
{
    my @t;
    for (1, 2, 3) {
        when (2) { push @t, 'two' }
        push @t, $_;
    }
    is("@t", '1 two 3', 'when in foreach');
    @t = ();
    for (1 .. 3) {
        when ([1, 3]) { push @t, "w$_"; continue }
        push @t, $_;
    }
    is("@t", 'w1 1 2 w3 3', 'continue in foreach');
    @t = ();
    for (qw(a b)) {
        default { push @t, "d$_" }
        push @t, 'no';
    }
    is("@t", 'da db', 'default in foreach');
    @t = ();
    for (1, 2) {
        given ($_ * 10) { when (10) { push @t, 'ten'; next } }
        push @t, $_;
    }
    is("@t", 'ten 2', 'next from a when inside a given inside a loop');
    @t = ();
    for (1, 2, 3) {
        given ($_) { when (2) { last } }
        push @t, $_;
    }
    is("@t", '1', 'last from a when leaves the loop');
    my $r;
    $r = 0;
    for (1, 2) { $r++ when 2 }
    is($r, 1, 'statement-modifier when');
}

# A false condition pushes no frame.
{
    my $err;
    given (1) { when (0) { } eval { continue }; $err = $@ }
    like_text($err, qr/^Can't "continue" outside a when block at /, 'false when leaves no frame');
}

# The loop control and scope state is restored.
{
    our $g = 'outer';
    my @t;
    given (1) {
        when (1) { local $g = 'inner'; continue }
        push @t, $g;
    }
    push @t, $g;
    given (1) { when (1) { local $g = 'inner2' } }
    push @t, $g;
    is("@t", 'outer outer outer', 'local undone by continue and by break');
    my $value = do { given (1) { 42 } };
    ok(!defined $value || $value ne '42', 'a given yields no value');
}

# Errors.
my @errors = (
    [ sub { break },                                   qr/^Can't "break" outside a given block at / ],
    [ sub { for (1) { break } },                        qr/^Can't "break" in a loop topicalizer at / ],
    [ sub { continue },                                qr/^Can't "continue" outside a when block at / ],
    [ sub { given (1) { continue } },                  qr/^Can't "continue" outside a when block at / ],
    [ sub { local $_ = 1; when (1) { } },              qr/^Can't use when\(\) outside a topicalizer at / ],
    [ sub { for my $x (1) { $_ = 1; when (1) { } } },  qr/^Can't use when\(\) outside a topicalizer at / ],
    [ sub { my $i = 0; while ($i++ < 1) { $_ = 1; when (1) { } } }, qr/^Can't use when\(\) outside a topicalizer at / ],
    [ sub { given (1) { 1 ~~ bless {}, 'Obj' } },      qr/^Smart matching a non-overloaded object breaks encapsulation at / ],
);
for my $i (0 .. $#errors) {
    my ($code, $re) = @{ $errors[$i] };
    eval { $code->() };
    like_text($@, $re, "error $i");
}
{
    my $ran = 0;
    eval { local $_ = 1; when (2) { $ran = 1 } };
    is($@, '', 'a false when outside a topicalizer does nothing');
    eval { local $_ = 1; when (1) { $ran = 1 } };
    is($ran, 1, 'a true when outside a topicalizer runs its block first');
    my @t;
    for (1, 2) { eval { when (1) { push @t, 'w' } }; push @t, $@ ? 'died' : $_ }
    is("@t", 'w 2', 'a when in an eval still finds the loop');
}

sub like_text {
    my ($got, $re, $name) = @_;
    ok(defined $got && $got =~ $re, $name) or diag("got: " . (defined $got ? $got : 'undef'));
}

done_testing();
