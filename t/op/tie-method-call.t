# How a tie finds and calls its methods: the messages of a missing method or
# a bad object, a class that changes between calls, AUTOLOAD, an invocant the
# method itself replaces, die inside a method, and methods that come back into
# the same tied variable.
use Check;

package NoFetch;
sub TIEHASH { bless {}, shift }

package Base;
sub TIEHASH { bless {}, shift }
sub FETCH { "base $_[1]" }
sub STORE { $Base::stored = "base $_[1]=$_[2]" }

package Child;
our @ISA = ('Base');

package Other;
sub FETCH { "other $_[1]" }

package Auto;
our @calls;
sub TIEHASH { bless {}, shift }
sub FETCH;
sub AUTOLOAD {
    our $AUTOLOAD;
    return if $AUTOLOAD =~ /::DESTROY$/;
    push @calls, $AUTOLOAD;
    "auto $_[1]";
}

package AutoOnly;
sub TIEHASH { bless {}, shift }
sub AUTOLOAD { our $AUTOLOAD; return if $AUTOLOAD =~ /::DESTROY$/; "only $AUTOLOAD $_[1]" }

# FETCH replaces its own invocant, the tie object, by what the key names.
package Swap;
sub TIEHASH { bless {}, shift }
sub FETCH {
    my $k = $_[1];
    $_[0] = $k eq 'name' ? 'Named' : $k eq 'num' ? 42 : $k eq 'ref' ? [] : $_[0];
    "swap $k";
}

package Named;
sub FETCH { "named $_[0] $_[1]" }

package main;

my $file = __FILE__;

tie my %nofetch, 'NoFetch';
my $line = __LINE__ + 1;
eval { my $x = $nofetch{k} };
is($@, qq{Can't locate object method "FETCH" via package "NoFetch" at $file line $line.\n},
   'a missing method dies with the lookup message');
eval { my $x = $nofetch{k} };
like_start($@, q{Can't locate object method "FETCH" via package "NoFetch" at }, 'every time');

tie my %inh, 'Child';
is($inh{a}, 'base a', 'an inherited method');
is($inh{a}, 'base a', 'twice');
eval 'no warnings; sub Base::FETCH { "base2 $_[1]" } 1' or die $@;
is($inh{a}, 'base2 a', 'the ancestor redefined between calls');
eval 'sub Child::FETCH { "child $_[1]" } 1' or die $@;
is($inh{a}, 'child a', 'the class gains its own method');
{
    no warnings;
    *Child::FETCH = sub { "glob $_[1]" };
}
is($inh{a}, 'glob a', 'a sub assigned to the glob');
delete $Child::{FETCH};
is($inh{a}, 'base2 a', 'the class loses it again');
@Child::ISA = ('Other');
is($inh{a}, 'other a', 'a new @ISA');
@Child::ISA = ('Base');
bless tied(%inh), 'Other';
is($inh{a}, 'other a', 'the object blessed into another class');
bless tied(%inh), 'Child';
$inh{s} = 1;
is($Base::stored, 'base s=1', 'STORE inherited too');
undef &Base::STORE;
$line = __LINE__ + 1;
eval { $inh{s} = 2 };
is($@, "Undefined subroutine &Base::STORE called at $file line $line.\n",
   'a method whose body went dies as a call of an undefined sub');

tie my %auto, 'Auto';
is($auto{k}, 'auto k', 'AUTOLOAD behind a declared FETCH');
is($auto{k}, 'auto k', 'twice');
is("@Auto::calls", 'Auto::FETCH Auto::FETCH', 'with the method name in $AUTOLOAD');
tie my %only, 'AutoOnly';
is($only{k}, 'only AutoOnly::FETCH k', 'AUTOLOAD alone provides FETCH');
$only{z} = 1;
is($only{k}, 'only AutoOnly::FETCH k', 'still after a STORE through AUTOLOAD');

# The object a method leaves in the tie's slot is the next call's invocant.
my @swaps = (
    [name => 'named Named x', undef],
    [ref => undef, q{Can't call method "FETCH" on unblessed reference at }],
    [num => undef, q{Can't call method "FETCH" without a package or object reference at }],
);
for my $case (@swaps) {
    my ($key, $want, $err) = @$case;
    tie my %sw, 'Swap';
    is($sw{$key}, "swap $key", "FETCH that leaves $key as the object");
    my $got = eval { $sw{x} };
    if (defined $want) {
        is($got, $want, "the next call goes to the class it names");
    } else {
        like_start($@, $err, "the next call on $key dies");
    }
}

# die inside a method leaves $@ and the caller's stack as they should be.
package Dies;
our $depth = 0;
sub TIEHASH { bless {}, shift }
sub FETCH { die "no $_[1]\n" if $_[1] =~ /^bad/; inner($_[1]) }
sub inner { die { key => $_[0] } if $_[0] eq 'obj'; "ok $_[0]" }
sub STORE { die "cannot store $_[1]\n" }
package main;

tie my %dies, 'Dies';
my @l = (1, 2, eval { $dies{bad} }, 3);
is("@l", '1 2 3', 'a die in FETCH leaves the list being built intact');
is($@, "no bad\n", 'with its message in $@');
@l = map { eval { $dies{$_} } // 'undef' } qw(a bad2 b obj c);
is("@l", 'ok a undef ok b undef ok c', 'dies and returns mixed in one map');
is(ref $@, '', 'the last eval succeeded');
eval { my $x = $dies{obj} };
is($@->{key}, 'obj', 'an object thrown from below FETCH');
eval { $dies{k} = 1 };
is($@, "cannot store k\n", 'a die in STORE');
is(join(',', map { $dies{$_} } 1 .. 3), 'ok 1,ok 2,ok 3', 'the tie still works after');
sub nested_die { my @r = (eval { $dies{bad3} }, 'after'); "@r|$@" }
is(nested_die(), "after|no bad3\n", 'inside a sub');

# Methods that come back into the same tied hash.
package Reenter;
our %h;
sub TIEHASH { bless { store => {} }, shift }
sub FETCH {
    my ($s, $k) = @_;
    return $s->{store}{$k} // 'none' unless $k =~ /^(\d+)$/;
    return 'bottom' if $k == 0;
    my $below = $h{ $k - 1 };
    "$k($below)";
}
sub STORE {
    my ($s, $k, $v) = @_;
    $s->{store}{$k} = $v;
    $h{"copy_$k"} = "of $v" unless $k =~ /^copy_/;
}
sub EXISTS { exists $_[0]{store}{$_[1]} }
sub DELETE { delete $_[0]{store}{$_[1]} }
package main;

tie %Reenter::h, 'Reenter';
is($Reenter::h{3}, '3(2(1(bottom)))', 'FETCH reads the same tied hash, three deep');
$Reenter::h{a} = 'x';
is($Reenter::h{copy_a}, 'of x', 'STORE stores into the same tied hash');
is($Reenter::h{a}, 'x', 'and its own store stays');
ok(exists $Reenter::h{copy_a}, 'EXISTS after the nested store');
is(delete $Reenter::h{a}, 'x', 'DELETE');
is($Reenter::h{"5"}, '5(4(3(2(1(bottom)))))', 'deeper');

# untie inside a method, and when the object goes.
package Untier;
our @log;
sub TIEHASH { bless {}, shift }
sub FETCH {
    push @log, "FETCH $_[1]";
    return "v $_[1]" unless $_[1] eq 'last';
    untie %Untier::h;
    push @log, "untied " . ref $_[0];
    "v $_[1]";
}
sub STORE { push @log, "STORE $_[1]" }
sub DESTROY { push @log, 'DESTROY' }
package main;
tie %Untier::h, 'Untier';
is($Untier::h{a}, 'v a', 'a fetch before the untie');
is($Untier::h{last}, 'v last', 'FETCH that unties returns its value');
is("@Untier::log", 'FETCH a FETCH last untied Untier DESTROY', 'the object goes after the method');
@Untier::log = ();
tie %Untier::h, 'Untier';
my $copy = $Untier::h{last} . '!';
is("@Untier::log $copy", 'FETCH last untied Untier DESTROY v last!', 'also when read as an operand');
ok(!tied %Untier::h, 'the hash is untied');

# An element read as a plain value gets what a stored-to element would hold.
package KeyMod;
our ($fetches, @seen) = (0);
sub TIEHASH { bless {}, shift }
sub FETCH {
    my $k = $_[1];
    push @seen, $k;
    $fetches++;
    $_[1] = 'changed';
    return *STDOUT if $k eq 'glob';
    return \"r$k" if $k eq 'ref';
    return if $k eq 'none';
    "v$k";
}
package KeyTie;
sub TIESCALAR { bless [0], shift }
sub FETCH { $_[0][0]++; 'tk' }
package main;
{
    tie my %km, 'KeyMod';
    my $k = 'a';
    my $v = $km{$k} . '';
    is("$k $v", 'a va', 'FETCH changing its key leaves the caller\'s key');
    my $num = 12;
    $v = $km{$num} . $km{1.5};
    is("$v $KeyMod::seen[-2] $KeyMod::seen[-1]", 'v12v1.5 12 1.5', 'numeric keys as strings');
    tie my $tk, 'KeyTie';
    $v = $km{$tk} . '';
    is("$v " . (tied $tk)->[0], 'vtk 2', 'a tied key read by the lookup, then copied');
    is(${ $km{ref} }, 'rref', 'a reference comes back as it is');
    my @r = map { ref \$_ } $km{glob};
    is("@r " . $km{glob}, 'SCALAR *main::STDOUT', 'a glob comes back as its name');
    ok(!defined $km{none}, 'an empty return reads as undef');
    my $before = $KeyMod::fetches;
    $v = $km{z} . $km{z};
    is($KeyMod::fetches - $before, 2, 'each read calls FETCH');
    require Scalar::Util;
    my $weak = \%km;
    Scalar::Util::weaken($weak);
    is($km{w} . $weak->{x}, 'vwvx', 'a tied hash with other magic too');
}

# Tied arrays and handles find their methods the same way.
package Arr;
our @ISA = ('ArrBase');
package ArrBase;
sub TIEARRAY { bless [], shift }
sub FETCHSIZE { scalar @{$_[0]} }
sub FETCH { $_[0][$_[1]] }
sub STORE { $_[0][$_[1]] = $_[2] }
sub PUSH { my $s = shift; push @$s, map { "p$_" } @_ }
package Out;
our $got = '';
sub TIEHANDLE { bless {}, shift }
sub PRINT { shift; $got .= join '', @_; 1 }
package main;
tie my @arr, 'Arr';
push @arr, 1, 2;
is("@arr", 'p1 p2', 'PUSH and FETCH inherited by a tied array');
eval 'sub Arr::PUSH { my $s = shift; push @$s, map { "q$_" } @_ } 1' or die $@;
push @arr, 3;
is("@arr", 'p1 p2 q3', 'the class defines PUSH of its own');
tie *FH, 'Out';
print FH 'a';
eval 'no warnings; sub Out::PRINT { shift; $got .= uc join "", @_; 1 } 1' or die $@;
print FH 'b';
is($Out::got, 'aB', 'a tied handle sees PRINT redefined');

done_testing();

sub like_start {
    my ($got, $want, $name) = @_;
    is(substr($got // '', 0, length $want), $want, $name);
}
