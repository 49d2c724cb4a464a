# eval BLOCK and eval STRING: what they catch, what $@ holds, and what they return.
use Check;

is(eval { die "no\n"; 1 } ? "ok" : "caught: $@", "caught: no\n", 'a die inside eval is caught');
is(eval { 1 } ? "ok" : "caught: $@", "ok", 'eval yields its last value');
eval { die "bare" };
is($@, "bare at eval.t line " . (__LINE__ - 1) . ".\n", 'a message without newline gets the location');

eval { die { code => 5 } };
is(ref $@, 'HASH', 'die with a reference keeps it');
is($@->{code}, 5, 'the reference is the same data');

package Err;
sub new { my ($class, $msg) = @_; return bless { msg => $msg }, $class }
sub msg { return $_[0]{msg} }
package main;
eval { die Err->new("boom") };
is(ref $@, 'Err', 'die with an object keeps its class');
is($@->msg, 'boom', 'methods work on the caught object');

eval { die "first\n" };
eval { 1 };
is($@, '', '$@ is cleared by a successful eval');
my @list = eval { (1, 2, 3) };
is(scalar(@list), 3, 'list context');
my $scalar = eval { (4, 5, 6) };
is($scalar, 6, 'scalar context takes the last value');
is(scalar(eval { die "x\n" }), undef, 'a caught die yields undef');

sub dies_deep { die "deep\n" }
sub calls_deep { dies_deep(); return "not reached" }
is(scalar(eval { calls_deep() }), undef, 'a die unwinds nested subs');
is($@, "deep\n", '... to the innermost eval');

my $inner;
eval {
    eval { die "inner\n" };
    $inner = $@;
    die "outer\n";
};
is($inner, "inner\n", 'the inner eval catches its own die');
is($@, "outer\n", 'the outer eval catches the later one');

our $g = 1;
eval { local $g = 2; die "x\n" };
is($g, 1, 'local values come back when a die leaves the scope');

sub from_eval { eval { return 5 }; return 6 }
is(from_eval(), 6, 'return inside eval leaves only the eval');

{
    my @seen;
    local $SIG{__DIE__} = sub { push @seen, $_[0] };
    eval { die "hooked\n" };
    is($@, "hooked\n", 'a __DIE__ hook does not stop the catch');
    is("@seen", "hooked\n", 'the hook saw the message');
}
{
    local $SIG{__DIE__} = sub { die "wrapped: $_[0]" };
    eval { die "x\n" };
    is($@, "wrapped: x\n", 'a hook that dies replaces the message');
}

# eval STRING
my $x = 10;
is(eval '$x * 2', 20, 'eval STRING sees the lexicals around it');
is(scalar(eval 'die "s\n"; 1'), undef, 'a die inside eval STRING');
is($@, "s\n", '... is caught');
my @bad = eval "1 +";
is(scalar(@bad), 1, "a syntax error in list context yields one value");
is($bad[0], undef, "... the undefined value");
is(index($@, "syntax error at (eval "), 0, '... and $@ holds the error');
ok(index($@, " line 2, at EOF\n") > 0, '... at the end of the text');
eval { eval "1 +"; die "after: $@" };
is(index($@, "after: syntax error"), 0, 'a compile error inside eval BLOCK');
is(eval "2 + 3", 5, 'eval STRING clears $@ on success');
is($@, '', '... as it does');
my @three = eval "(7, 8, 9)";
is("@three", "7 8 9", 'eval STRING in list context');
is(eval 'eval q(die "nested\n"); "got: $@"', "got: nested\n", 'eval STRING inside eval STRING');
done_testing();
