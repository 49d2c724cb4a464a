# Method calls: inheritance through @ISA, SUPER::, can/isa and the lookup errors.
use Check;

package Animal;
sub new { my $class = shift; return bless { name => shift }, ref($class) || $class }
sub name { $_[0]{name} }
sub speak { my $s = shift; $s->name . ' says ' . $s->sound }
sub sound { '...' }
sub kind { 'animal' }
package Dog;
our @ISA = ('Animal');
sub sound { 'woof' }
sub kind { my $s = shift; 'dog/' . $s->SUPER::kind() }
package Puppy;
our @ISA = ('Dog');
sub kind { my $s = shift; 'puppy/' . $s->SUPER::kind() }
package main;

my $p = Puppy->new('rex');
is(ref $p, 'Puppy', 'constructor inherited two levels up');
is($p->speak, 'rex says woof', 'methods found along @ISA');
is($p->kind, 'puppy/dog/animal', 'SUPER:: at each level');
is(Puppy->kind, 'puppy/dog/animal', 'class method call');
my $p2 = $p->new('bit');
is(ref($p2) . ' ' . $p2->name, 'Puppy bit', 'object as invocant of a constructor');
is($p->Animal::kind(), 'animal', 'fully qualified method name');
my $meth = 'sound';
is($p->$meth, 'woof', 'method name in a variable');
my $code = \&Animal::sound;
is($p->$code(), '...', 'code reference in the method position');
my $class = 'Dog';
is($class->sound, 'woof', 'class name in a variable');
is(Dog::->sound, 'woof', 'Class:: bareword');

ok(Puppy->can('speak'), 'can finds an inherited method');
is(Puppy->can('sound'), \&Dog::sound, 'can returns the sub that would be called');
ok(!Puppy->can('fly'), 'can: false for none');
is($p->can('name')->($p), 'rex', 'the result of can is callable');
ok($p->isa('Animal'), 'isa through two levels');
ok(Dog->isa('Dog'), 'isa of the class itself');
ok(!Dog->isa('Puppy'), 'isa is not downwards');
ok(UNIVERSAL::isa($p, 'HASH'), 'UNIVERSAL::isa sees the reference type');

# The method cache follows changes of subs and @ISA.
is(Dog->kind, 'dog/animal', 'before a change');
*Animal::kind = sub { 'beast' };
is(Puppy->kind, 'puppy/dog/beast', 'a replaced base method is found');
@Dog::ISA = ();
ok(!Puppy->can('name'), 'a cut @ISA hides the old base');
@Dog::ISA = ('Animal');
ok(Puppy->can('name'), 'and restoring it brings it back');

# Lookup errors.
my @errors = (
    [sub { my $u; $u->m }, 'Can\'t call method "m" on an undefined value'],
    [sub { my $r = [1]; $r->m }, 'Can\'t call method "m" on unblessed reference'],
    [sub { ''->m }, 'Can\'t call method "m" without a package or object reference'],
    [sub { my $s = '3x'; $s->m }, 'Can\'t call method "m" without a package or object reference'],
    [sub { Dog->fly }, 'Can\'t locate object method "fly" via package "Dog"'],
    [sub { Nowhere->m }, 'Can\'t locate object method "m" via package "Nowhere" (perhaps you forgot to load "Nowhere"?)'],
);
my $line = 55;
for my $case (@errors) {
    eval { $case->[0]->() };
    is($@, "$case->[1] at methods.t line $line.\n", $case->[1]);
    $line++;
}
Dog->import;
ok(1, 'a missing import is no error');

done_testing();
