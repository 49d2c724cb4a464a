# A fatal warning while a program is compiled ends the compilation with that
# warning alone; one raised by code that runs during the compilation (a BEGIN
# block, an operator folded to a constant) dies where that code runs.
use Check;

my @hooked;
local $SIG{__DIE__} = sub { push @hooked, $_[0] };
ok(!defined eval q{use warnings FATAL => 'misc'; my @a; @a =~ /x/; 1 +; BEGIN { $ran = 1 }},
   'a fatal warning of a check fails the eval');
ok($@ =~ /^Applying pattern match \(m\/\/\) to \@array will act on scalar\(\@array\) at \(eval \d+\) line 1\.\n\z/,
   '... with the warning alone, not the errors after it') or diag($@);
ok(!$ran, '... and nothing after it runs');
is(scalar(@hooked), 1, '... and the die hook hears it once');
is($hooked[0], $@, '... as the error');

ok(!defined eval qq{use warnings FATAL => 'syntax';\n1 2;\n3 4;},
   'a fatal warning of the lexer fails the eval');
ok($@ =~ /^Number found where operator expected at \(eval \d+\) line 2, near "1 2"\n\z/,
   '... with its place') or diag($@);

our $caught;
ok(eval q{BEGIN { eval { use warnings FATAL => 'uninitialized'; my $u; my $s = "$u"; 1 }; $caught = $@ } 1},
   'a fatal warning inside a BEGIN block is caught there');
ok($caught =~ /^Use of uninitialized value \$u in string/, '... by its eval') or diag($caught);

my $add = eval q{use warnings FATAL => 'numeric'; sub { "a" + 1 }};
is(ref $add, 'CODE', 'an operator whose fold warns fatally compiles');
ok(!eval { $add->(); 1 }, '... and dies when it runs');
ok($@ =~ /^Argument "a" isn't numeric in addition/, '... with the warning') or diag($@);
my $range = eval q{use warnings FATAL => 'numeric'; sub { my @r = (1 .. 'x') }};
is(ref $range, 'CODE', 'a constant range whose expansion warns fatally compiles');
ok(!eval { $range->(); 1 }, '... and dies when it runs');
done_testing();
