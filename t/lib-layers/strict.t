# The strict layer: its hint bits and what they refuse.
use strict;
use warnings;
use Check;

my $err;
eval '$undeclared = 1; 1';
is(index($@, 'Global symbol "$undeclared" requires explicit package name at (eval '), 0,
   'strict vars refuses an undeclared variable');
ok(eval 'our $declared = 1; $main::qualified = 2; my $lexical = 3; 1', '... not declared ones');
ok(eval 'no strict "vars"; $loose = 1; 1', 'no strict vars lifts it');
my $name = 'symbolic';
eval { no warnings; my $v = ${$name}; };
is(index($@, q{Can't use string ("symbolic") as a SCALAR ref while "strict refs" in use}), 0,
   'strict refs refuses a symbolic reference');
ok(eval { no strict 'refs'; my $v = ${$name}; 1 }, 'no strict refs lifts it');
eval 'use strict "nonsense"; 1';
is(index($@, "Unknown 'strict' tag(s) 'nonsense'"), 0, 'an unknown tag');
is(strict::bits('refs', 'vars'), 0x402, 'the bits of the tags');
done_testing();
