# The methods every class inherits and the built-in subs behind them.
use Check;

sub starts { my ($got, $want, $name) = @_; ok(index($got, $want) == 0, $name) or diag("got: $got") }

package Foo; sub hello { 'foo' }
package Bar; our @ISA = ('Foo');
package main;

ok(UNIVERSAL::isa([], 'ARRAY'), 'isa sees the reference type');
ok(!defined UNIVERSAL::isa(undef, 'Foo'), 'isa of undef is undef');
ok(!defined UNIVERSAL::isa('', 'Foo'), 'isa of the empty string is undef');
ok(Bar->isa($_), "Bar isa $_") for qw(Foo Bar UNIVERSAL main::Foo);
ok(!defined Bar->can('nothing'), 'can: undef for a missing method');
is(Bar->can('hello'), \&Foo::hello, 'can: the inherited sub');
ok(!defined UNIVERSAL::can('NoSuchClass', 'hello'), 'can: undef for no class');
ok(Bar->DOES('Bar') && Bar->DOES('Foo') && !Bar->DOES('Baz'), 'DOES follows isa');

eval { Bar->DOES };
starts($@, 'Usage: invocant->DOES(kind)', 'DOES with one argument');
eval { UNIVERSAL::isa(1) };
starts($@, 'Usage: UNIVERSAL::isa(reference, kind)', 'isa usage');

ok(!defined Foo->VERSION, 'no VERSION variable: undef');
eval { Foo->VERSION(1) };
starts($@, 'Foo does not define $Foo::VERSION--version check failed', 'required of no version');
eval { NoSuch->VERSION(1) };
starts($@, 'NoSuch defines neither package nor VERSION--version check failed', 'no package');
$Foo::VERSION = '1.02';
is(Foo->VERSION, '1.02', 'VERSION returns the string');
eval { Foo->VERSION(1.5) };
starts($@, 'Foo version 1.5 required--this is only version 1.02', 'too old');
eval { Foo->VERSION(v1.50.0) };
starts($@, 'Foo version v1.50.0 required--this is only version v1.20.0', 'dotted request');
ok(eval { Foo->VERSION(v1.5.0); 1 }, 'v1.5.0 is below v1.20.0');
eval { UNIVERSAL::VERSION([1]) };
starts($@, 'Cannot find version of an unblessed reference', 'unblessed');

# Freeing a compiled pattern finds an empty method at once.
ok(defined &Regexp::DESTROY, 'Regexp::DESTROY exists');
my @r = Regexp::DESTROY();
is(scalar(@r), 0, 'and returns nothing');
is(prototype('Regexp::DESTROY'), '', 'as a constant sub');
{ my $obj = bless [], 'Regexp'; }
ok(1, 'a Regexp object is freed quietly');

done_testing();
