# Lexicals holding references let go of them when their scope ends, whether the
# value is held elsewhere or not, and with exactly the destructions that brings.
use Check;
use Scalar::Util qw(weaken);

my @log;
package Obj;
sub new { my ($class, $n) = @_; bless { n => $n }, $class }
sub DESTROY { push @log, "D:$_[0]{n}" }
package main;

my $held = Obj->new('held');
my @arr = (1, 2);
my $sc = 'str';
sub keep { my ($o, $a, $c, $s) = @_; push @log, 'body'; return 7 }
is(keep($held, \@arr, sub { 1 }, \$sc), 7, 'a sub with reference lexicals returns');
is("@log", 'body', 'values held elsewhere are not destroyed');
is(Internals::SvREFCNT(%$held), 1, 'the object is held once again');
is(Internals::SvREFCNT(@arr), 1, 'so is the array');
is(Internals::SvREFCNT($sc), 1, 'and the scalar');
@log = ();

# The last reference goes with the lexical: DESTROY runs at the scope's end, in
# the order the lexicals were introduced, backwards.
sub last_refs { my $a = Obj->new('a'); my $b = Obj->new('b'); push @log, 'end'; return }
last_refs();
is("@log", 'end D:b D:a', 'the only references go at the sub\'s end');
@log = ();

# Two lexicals of one scope referring to one value held nowhere else: the first
# lets go, the second destroys it.
sub twice { my $o = Obj->new('two'); my $p = $o; my $q = $o; push @log, 'end'; return 1 }
twice();
is("@log", 'end D:two', 'shared by lexicals only: destroyed once, at the end');
@log = ();

# Held by the caller too, then released by it.
sub pass { my ($self) = @_; my $again = $self; return $self->{n} }
{
    my $o = Obj->new('caller');
    is(pass($o), 'caller', 'a method-style argument');
    is("@log", '', 'not destroyed by the callee');
    is(Internals::SvREFCNT(%$o), 1, 'and held by the caller only');
}
is("@log", 'D:caller', 'destroyed when the caller lets go');
@log = ();

# A weak reference in a lexical is taken off its value's list.
{
    my $o = Obj->new('weak');
    sub weakly { my $w = $_[0]; weaken($w); return defined $w ? 1 : 0 }
    is(weakly($o), 1, 'a weak lexical sees its value');
    my $w2 = $o;
    weaken($w2);
    undef $o;
    is("@log", 'D:weak', 'the value goes with its last strong reference');
    ok(!defined $w2, 'and the weak reference left is cleared');
}
@log = ();

# Blocks and loop bodies let go in the same way.
for my $i (1 .. 3) {
    my $r = $held;
    my $t = Obj->new("it$i");
}
is("@log", 'D:it1 D:it2 D:it3', 'each iteration destroys its own value only');
is(Internals::SvREFCNT(%$held), 1, 'the value held outside keeps one reference');
@log = ();

# A die passing a sub whose lexicals hold references.
sub dies { my $r = $held; my $o = Obj->new('died'); die "out\n" }
eval { dies() };
is($@, "out\n", 'the die is caught');
is("@log", 'D:died', 'its value is destroyed on the way out');
is(Internals::SvREFCNT(%$held), 1, 'and the other one let go');
@log = ();

# A lexical cleared in place is a fresh undefined value at the next run.
sub fresh { my $r; my $was = defined $r ? 'def' : 'undef'; $r = $_[0]; return $was }
is(join(',', fresh($held), fresh($held), fresh(\1)), 'undef,undef,undef',
   'each run starts with an undefined lexical');
is(Internals::SvREFCNT(%$held), 1, 'after runs that held the value');

# A reference to a lexical taken out of its scope keeps its value.
sub escape { my $r = $held; return \$r }
my $kept = escape();
is(ref $$kept, 'Obj', 'a lexical referred to from outside keeps its reference');
is(Internals::SvREFCNT(%$held), 2, 'and the value stays held by it');
undef $kept;
is(Internals::SvREFCNT(%$held), 1, 'until that goes');
is("@log", '', 'with no destruction');

done_testing();
