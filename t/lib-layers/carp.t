# Carp: errors and warnings blamed on the caller outside the module, and
# backtraces.
use Check;
BEGIN { unshift @INC, 'fixtures' }
use Carp qw(croak carp confess cluck);
use Zoo::Dog;
use Zoo::Keeper;

package Back;  sub work { Carp::croak('refused') }
package Front; sub ask { Back::work() }    # asks
package main;

# The line of a file that carries a marker.
sub line_of {
    my ($file, $mark) = @_;
    open my $fh, '<', $file or die "$file: $!";
    while (<$fh>) { return $. if index($_, $mark) >= 0 }
    die "no $mark in $file";
}
my $me = __FILE__;
my $animal = 'fixtures/Zoo/Animal.zm';
my $keeper = 'fixtures/Zoo/Keeper.zm';
my $rex = Zoo::Dog->new(name => 'Rex');
my $line;

eval { $rex->feed }; $line = __LINE__;
is($@, "nothing to feed Rex at $me line $line.\n", 'croak in a module called by main blames main');
eval { Zoo::Keeper::rounds($rex) };
is($@, "nothing to feed Rex at $keeper line " . line_of($keeper, '# blamed') . ".\n",
   '... and called by another module blames that module');
eval { $rex->walk }; $line = __LINE__;
is($@, "nothing to feed Rex at $me line $line.\n", '... passing by a subclass, which trusts it');

my $asks = line_of($me, '# asks');
eval { Front::ask() }; $line = __LINE__;
is($@, "refused at $me line $asks.\n", 'the first caller from another package');
{
    local @Back::CARP_NOT = ('Front');
    eval { Front::ask() }; $line = __LINE__;
    is($@, "refused at $me line $line.\n", '... unless @CARP_NOT trusts it');
}
{
    local $Carp::Internal{Front} = 1;
    eval { Front::ask() }; $line = __LINE__;
    is($@, "refused at $me line $line.\n", '... or %Carp::Internal holds it');
}
{
    local $Carp::CarpLevel = 1;
    eval { Front::ask() }; $line = __LINE__;
    is($@, "refused at $me line $line.\n", '$Carp::CarpLevel goes a frame further out');
}

my @warnings;
{
    local $SIG{__WARN__} = sub { push @warnings, $_[0] };
    $rex->fret; $line = __LINE__;
    cluck 'clucked';
}
is($warnings[0], "careful with Rex at $me line $line.\n", 'carp warns through __WARN__');
is($warnings[1], "clucked at $me line " . ($line + 1) . ".\n", '... and so does cluck');

# A backtrace: where confess was called, then each call with its arguments.
my $list = [1];
eval { Zoo::Keeper::inspect($rex, "o'k", -1.5, undef, $list) }; $line = __LINE__;
is($@, "how we got here at $animal line " . line_of($animal, 'sub trace') . ".\n"
       . "\tZoo::Animal::trace($rex) called at $keeper line " . line_of($keeper, '# traced') . "\n"
       . "\tZoo::Keeper::inspect($rex, 'o\\'k', -1.5, undef, $list) called at $me line $line\n"
       . "\teval {...} called at $me line $line\n",
   'confess');
{
    local $Carp::Verbose = 1;
    eval { $rex->feed }; $line = __LINE__;
}
is($@, "nothing to feed Rex at $animal line " . line_of($animal, 'croak') . ".\n"
       . "\tZoo::Animal::feed($rex) called at $me line $line\n"
       . "\teval {...} called at $me line $line\n",
   '$Carp::Verbose makes croak confess');
sub show { Carp::longmess('m') }
my $trace = show('x' x 70, "a\nb", 1 .. 8); $line = __LINE__;
is((split /\n/, $trace)[1], "\tmain::show('" . 'x' x 64 . "'..., 'a\\x{a}b', 1, 2, 3, 4, 5, 6, ...)"
       . " called at $me line $line", 'long and many arguments are cut');
eval "\n\nconfess 'in a string'"; $line = __LINE__;
is($@, "in a string at (eval 1) line 3.\n\teval '\n\nconfess \\'in a string\\'' called at $me line $line\n",
   'an eval string frame');

# Between main's own subs croak shows the whole way.
sub inner { croak 'from main' }
eval { inner() }; $line = __LINE__;
is($@, "from main at $me line " . line_of($me, "sub inner") . ".\n"
       . "\tmain::inner() called at $me line $line\n\teval {...} called at $me line $line\n",
   'croak between subs of one package');
eval { croak "as it is\n" };
is($@, "as it is\n", 'a message ending in a newline is left as it is');
my $obj = bless {}, 'Oops';
eval { croak $obj };
is($@, $obj, 'an object is died with unchanged');
is(Carp::shortmess('short'), "short at $me line " . __LINE__ . ".\n", 'shortmess returns the message');

package Plain; use Carp;
package main;
is(join(',', map { defined &{"Plain::$_"} ? 1 : 0 } qw(croak carp confess cluck)), '1,1,1,0',
   'croak, carp and confess by default, cluck on request');
done_testing();
