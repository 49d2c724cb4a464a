# AUTOLOAD catches calls of undefined subs and methods; $AUTOLOAD names them.
use Check;

package Auto;
our $AUTOLOAD;
our @seen;
sub new { bless {}, shift }
sub AUTOLOAD { push @seen, $AUTOLOAD; return "auto($AUTOLOAD:" . scalar(@_) . ')' }
package Child;
our @ISA = ('Auto');
package main;

is(Auto::frob(1, 2), 'auto(Auto::frob:2)', 'a function call');
my $o = Auto->new;
is($o->zap(1), 'auto(Auto::zap:2)', 'a method call, invocant included');
is(Child->new->zap, 'auto(Child::zap:1)', 'an inherited AUTOLOAD gets the original class');
@Auto::seen = ();
{ my $tmp = Auto->new; }
is("@Auto::seen", 'Auto::DESTROY', 'without DESTROY the object\'s end reaches AUTOLOAD');
sub Auto::real { 'real' }
is($o->real, 'real', 'a defined method is not autoloaded');
ok(!defined &Auto::frob, 'autoloading defines nothing');
sub Auto::gone { 'gone' }
undef &Auto::gone;
is(Auto::gone(), 'auto(Auto::gone:0)', 'a sub undefined again is autoloaded');
my $ref = \&Auto::later;
is($ref->(), 'auto(Auto::later:0)', 'through a reference to an undefined sub');
is(&{'Auto::named'}(1), 'auto(Auto::named:1)', 'through a symbolic name');
ok(!Auto->can('nothing'), 'can does not autoload');

done_testing();
