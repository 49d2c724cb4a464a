# Method calls: inheritance through @ISA, class and object invocants, AUTOLOAD,
# the method cache and the invocant errors.
my $n = 0;
sub ok ($;$) { my ($c, $name) = @_; $n++; print(($c ? "ok" : "not ok"), " $n - $name\n"); $c }
sub is ($$;$) {
    my ($got, $want, $name) = @_;
    my $c = defined $got ? defined $want && $got eq $want : !defined $want;
    ok($c, $name) or print "# got '", (defined $got ? $got : 'undef'), "'\n";
}
sub starts { my ($got, $want, $name) = @_; is(substr($got, 0, length $want), $want, $name) }
print "1..13\n";

package Animal;
sub new { my $class = shift; return bless {name => shift}, $class }
sub speak { my $self = shift; return ref($self) . ' ' . $self->{name} . ' says ' . $self->sound }
sub sound { 'nothing' }
package Dog;
@ISA = ('Animal');
sub sound { 'woof' }
package Puppy;
@ISA = ('Dog');
package Lazy;
our $AUTOLOAD;
sub new { bless {}, shift }
sub AUTOLOAD { my $self = shift; return "auto($AUTOLOAD)" }
sub DESTROY {}
package main;

my $p = Puppy->new('rex');
is($p->speak, 'Puppy rex says woof', 'methods found through two levels of @ISA');
is(Dog->sound, 'woof', 'a class name as invocant');
my $m = 'sound';
is($p->$m, 'woof', 'a method name in a variable');
my $code = sub { 'code:' . ref($_[0]) };
is($p->$code, 'code:Puppy', 'a code reference in the method position');
is(Lazy->new->fly, 'auto(Lazy::fly)', 'AUTOLOAD answers a missing method');

is($p->sound, 'woof', 'before a method is added to a class in between');
eval 'sub Puppy::sound { "yip" } 1' or die $@;
is($p->sound, 'yip', 'the cache notices a new method');
my $imp = Dog->import;
ok(!defined($imp) && $p->sound eq 'yip', 'import of a class without one does nothing');

eval { Dog->fly };
starts($@, 'Can\'t locate object method "fly" via package "Dog" at ', 'a missing method');
eval { Nowhere->fly };
starts($@, 'Can\'t locate object method "fly" via package "Nowhere" (perhaps you forgot to load "Nowhere"?)',
       'a package that does not exist');
my $undef;
eval { $undef->fly };
starts($@, 'Can\'t call method "fly" on an undefined value', 'an undefined invocant');
eval { [1]->fly };
starts($@, 'Can\'t call method "fly" on unblessed reference', 'an unblessed reference');
eval { my $s = '3x'; $s->fly };
starts($@, 'Can\'t call method "fly" without a package or object reference', 'not a package name');
