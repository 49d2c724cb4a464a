# require and do FILE: the @INC walk, %INC, failures, hooks and version requests.
use Check;
BEGIN { unshift @INC, 'inc' }

is(require Req::Good, 1, 'require of a module found on @INC');
is($INC{'Req/Good.zm'}, 'inc/Req/Good.zm', '%INC records where it was found');
is(Req::Good::hello(), 'hello from Req::Good', 'its subs are defined');
require Req::Good;
is($Req::Good::loads, 1, 'a second require does not load it again');
is(require 'Req/Good.zm', 1, '... nor does a require by file name');

eval { require Req::False };
is($@, "Req/False.zm did not return a true value at require.t line " . (__LINE__ - 1) . ".\n",
   'a file whose last value is false dies');
ok(!exists $INC{'Req/False.zm'}, '... and leaves no %INC entry');

eval { require Req::Broken };
my $broken = $@;
ok(index($broken, "Missing right curly") == 0, 'a file that does not compile dies with its error');
is(substr($broken, -length("Compilation failed in require at require.t line 17.\n")),
   "Compilation failed in require at require.t line 17.\n", '... and says so');
ok(exists $INC{'Req/Broken.zm'} && !defined $INC{'Req/Broken.zm'}, '... and %INC holds undef');
eval { require Req::Broken };
is($@, "Attempt to reload Req/Broken.zm aborted.\nCompilation failed in require at require.t line "
       . (__LINE__ - 2) . ".\n", 'the second require refuses to try again');

is(require Req::Self, 1, 'a file that requires itself');
is($Req::Self::depth, 1, '... is loaded once');

eval { require Nope::Missing };
is($@, "Can't locate Nope/Missing.zm in \@INC (\@INC contains: " . join(' ', @INC)
       . ") at require.t line " . (__LINE__ - 2) . ".\n", 'a missing module');
eval { require 'sys/x.h y' };
is(index($@, "Can't locate sys/x.h y in \@INC (change .h to .zh maybe?) (\@INC contains: "), 0,
   'the hint for a header name');
eval { require '' };
is($@, "Null filename used at require.t line " . (__LINE__ - 1) . ".\n", 'an empty name');

$INC{'Req/Fake.zm'} = 'anything';
is(require Req::Fake, 1, 'an %INC entry is taken as loaded');

# @INC hooks
my @asked;
my $hook = sub {
    my ($self, $name) = @_;
    push @asked, $name;
    return unless $name eq 'Virt/Text.zm' || $name eq 'Virt/Die.zm';
    my $src = $name eq 'Virt/Die.zm' ? "die 'served';\n" : "package Virt::Text;\nsub v { 42 }\n1;\n";
    return \$src;
};
unshift @INC, $hook;
is(require Virt::Text, 1, 'a code reference in @INC serves a file');
is(Virt::Text::v(), 42, '... whose text is compiled');
is($INC{'Virt/Text.zm'}, $hook, '%INC holds the hook');
is($asked[-1], 'Virt/Text.zm', 'the hook gets the file name');
eval { require Virt::Die };
my $line = __LINE__ - 1;
is($@, sprintf("served at /loader/0x%x/Virt/Die.zm line 1.\nCompilation failed in require at require.t line %d.\n",
               $hook, $line), 'messages name the file after the hook');
my @lines = ("package Virt::Gen;\n", "sub g { 'gen' }\n", "1;\n");
unshift @INC, sub {
    return unless $_[1] eq 'Virt/Gen.zm';
    return sub {
        return 0 unless @lines;
        $_ = shift @lines;
        return 1;
    };
};
require Virt::Gen;
is(Virt::Gen::g(), 'gen', 'a generator hook hands out lines');

package Finder;
sub new { return bless {}, shift }
sub Finder::INC {
    my ($self, $name) = @_;
    return unless $name eq 'Virt/Obj.zm';
    my $src = "package Virt::Obj; sub o { ref(\$_[0]) || 'class' } 1;";
    return \$src;
}
package main;
unshift @INC, Finder->new;
require Virt::Obj;
is(Virt::Obj::o(), 'class', 'an object in @INC is asked through its INC method');
eval { require Still::Missing };
is(index($@, "Can't locate Still/Missing.zm in \@INC"), 0, 'hooks that return nothing let the walk go on');
shift @INC for 1 .. 3;

# do FILE
my @last = do 'Req/Last.zm';
is("@last", '7 8', 'do FILE yields the last value');
is($INC{'Req/Last.zm'}, 'inc/Req/Last.zm', '... and records the file');
is(scalar(do './inc/Req/Last.zm'), 8, 'do of a relative name opens it directly');
is(scalar(do 'Req/Nope.zm'), undef, 'do of a missing file yields undef');
ok($! != 0, '... with $! set');
is(scalar(do 'Req/Dies.zm'), undef, 'do of a file that dies yields undef');
is($@, "from do\n", '... with $@ set');

# version requests
ok(eval { require 5.006; 1 }, 'an older version is granted');
eval { require 6 };
is($@, "Zorv v6.0.0 required--this is only v5.12.3, stopped at require.t line " . (__LINE__ - 1) . ".\n",
   'a newer version is refused');
eval "use 6; 1";
is(index($@, "Zorv v6.0.0 required--this is only v5.12.3, stopped at (eval "), 0, 'use VERSION too');
eval "no 5.010; 1";
is(index($@, "Zorvs since v5.10.0 too modern--this is v5.12.3, stopped at "), 0, 'no VERSION');
eval "use 5.6; 1";
is(index($@, "Zorv v5.600.0 required (did you mean v5.6.0?)--this is only v5.12.3, stopped"), 0,
   'a suggestion for a likely typo');
eval 'use 5.012; $undeclared = 1; 1';
is(index($@, 'Global symbol "$undeclared" requires explicit package name'), 0,
   'use 5.012 turns strict on');
done_testing();
