# DESTROY runs when the last reference to an object goes.
use Check;

my @log;
package Obj;
sub new { my ($class, $n) = @_; bless { n => $n }, $class }
sub DESTROY { push @log, "D:$_[0]{n}" }
package Kid;
our @ISA = ('Obj');
package main;

{ my $o = Obj->new('scope'); push @log, 'in'; }
is("@log", 'in D:scope', 'at the end of the scope of its only variable');
@log = ();
my $x = Obj->new('x');
my $y = $x;
undef $x;
is("@log", '', 'not while another reference remains');
$y = 5;
is("@log", 'D:x', 'when the last one is overwritten');
@log = ();
my $k = Kid->new('kid');
undef $k;
is("@log", 'D:kid', 'an inherited DESTROY');
@log = ();
sub make { Obj->new('temp') }
make();
is("@log", 'D:temp', 'a temporary result thrown away');
@log = ();
my %h = (o => Obj->new('elem'));
delete $h{o};
is("@log", 'D:elem', 'deleting the hash element holding it');
@log = ();
{
    my $a = Obj->new('a');
    my $b = Obj->new('b');
    $a->{peer} = $b;
}
is(join(' ', sort_two(@log)), 'D:a D:b', 'an object held by another goes with it');
sub sort_two { $_[0] lt $_[1] ? @_ : reverse @_ }

done_testing();
