# The parent pragma: loading the classes, pushing them onto @ISA, and the
# loader's message for a class file that is not there.
use Check;
BEGIN { unshift @INC, 'fixtures' }

package Left;  sub who { 'left' } sub left { 1 }
package Right; sub who { 'right' } sub right { 1 }
package Both;  use parent -norequire, 'Left', 'Right';
package main;

use Zoo::Dog;
my $rex = Zoo::Dog->new(name => 'Rex');
is($rex->speak, 'Rex says woof', 'a class from one file inherits from one in another');
is("@Zoo::Dog::ISA", 'Zoo::Animal', '... which is its @ISA');
ok($INC{'Zoo/Animal.zm'}, '... and which was loaded');
is(join(',', Both->who, Both->left, Both->right), 'left,1,1', '-norequire: both parents, in order');
ok(!exists $INC{'Left.zm'}, '... and nothing loaded');

eval qq{#line 40 "here.zm"\npackage Stray; use parent 'Zoo::Nowhere'; 1};
ok($@ =~ /\ACan't locate Zoo\/Nowhere\.zm in \@INC \(\@INC contains: fixtures .*\) at here\.zm line 40\.\nBEGIN failed--compilation aborted at here\.zm line 40\.\n\z/,
   'a missing class file, reported at the use line') or diag($@);
is("@Stray::ISA", '', '... and no parent pushed');
eval qq{#line 50 "here.zm"\nuse parent 'Zoo::Broken'; 1};
ok($@ =~ /\ACan't locate Zoo\/Missing\.zm in \@INC .* at fixtures\/Zoo\/Broken\.zm line 2\.\n.*Compilation failed in require at here\.zm line 50\.\n/s,
   'a class whose own parent is missing') or diag($@);
done_testing();
