# The name a glob takes from its stash entry, however the entry was made: a
# plain or UTF-8 name, a symbolic one, one made over a stash value that was not
# a glob, one deleted and made again, and many in one stash.
use strict;
use warnings;
use Check;

no strict 'refs';

sub name_of { my $g = shift; return *{$g}{PACKAGE} . "::" . *{$g}{NAME} }

our $plain = 1;
is("" . *plain, "*main::plain", 'a plain name');
is(name_of(\*Some::Pkg::thing), "Some::Pkg::thing", 'a name in a nested package');
$Some::Pkg::thing = 1;

my $n = "made_" . "late";
${"Late::$n"} = 2;
is("" . *{"Late::$n"}, "*Late::made_late", 'a symbolic name');

{
    use utf8;
    my $u = "sm\x{e9}e_\x{263a}";
    *{"Uni::$u"} = sub { 1 };
    my $name = *{"Uni::$u"}{NAME};
    # A glob's name is the bytes of the stash key.
    my $bytes = $u;
    utf8::encode($bytes);
    is($name, $bytes, 'a UTF-8 name, as its bytes');
    ok(!utf8::is_utf8($name), 'without the flag');
    is(ref \&{"Uni::$u"}, "CODE", 'found again by its characters');
    my $latin = "caf\x{e9}";
    ${"Uni::$latin"} = 1;
    is(*{"Uni::$latin"}{NAME}, $latin, 'a Latin-1 name');
}

# A stash value that is not yet a glob: a declared sub's prototype.
sub Proto::f ($);
is(name_of(\*Proto::f), "Proto::f", 'a glob made over a prototype');
is(prototype("Proto::f"), '$', 'which keeps it');

# Deleted and made again, the name is the same and its old glob keeps its own.
our $gone = 1;
my $old = \*gone;
delete $main::{gone};
${"main::gone"} = 2;
is("" . *{"main::gone"}, "*main::gone", 'a name made again');
is("" . *$old, "*main::gone", 'the deleted glob keeps its name');

# Enough names in one stash to grow it several times.
${"Many::v$_"} = $_ for 1 .. 300;
my @bad = grep { *{"Many::v$_"}{NAME} ne "v$_" } 1 .. 300;
is("@bad", "", 'every name of a growing stash');
is(scalar(grep { /^v\d+$/ } keys %Many::), 300, 'and each is a key');

sub Caller::who { return (caller 0)[3] }
is(Caller::who(), "Caller::who", 'a sub name as caller reports it');

done_testing();
