# attributes: the built-in attributes of subs and variables, and the rest
# handed to the declaring package.
use Check;
use attributes;

sub plain { 1 }
my $code = \&plain;
is_deeply([ attributes::_modify_attrs($code, qw(lvalue -method foo)) ], ['foo'],
          'lvalue and -method are handled, foo is not');
is_deeply([ attributes::_fetch_attrs($code) ], ['lvalue'], 'the sub is now lvalue only');
attributes::_modify_attrs($code, 'method');
is_deeply([ attributes::_fetch_attrs($code) ], [qw(lvalue method)], 'both, in their order');
attributes::_modify_attrs($code, '-lvalue', '-method');
is_deeply([ attributes::_fetch_attrs($code) ], [], 'both removed');
is_deeply([ attributes::_modify_attrs($code) ], [], 'no names');

my $x;
is_deeply([ attributes::_modify_attrs(\$x, 'shared') ], [], 'shared on a scalar is accepted');
is_deeply([ attributes::_modify_attrs(\$x, 'sharedly', 'lvalue') ], [qw(sharedly lvalue)],
          'names that are not built-in for a scalar come back');
ok(!eval { attributes::_modify_attrs(\$x, '-shared'); 1 }, '-shared dies');
ok(index($@, 'A variable may not be unshared') == 0, 'its message') or diag($@);
is_deeply([ attributes::_fetch_attrs(\$x) ], [], 'a scalar has no built-in attributes');

# _guess_stash and reftype.
is(attributes::_guess_stash(bless {}, 'Foo'), 'Foo', 'an object: its class');
is(attributes::_guess_stash(\&plain), 'main', 'a sub: its package');
{ package Elsewhere; sub there { } }
is(attributes::_guess_stash(\&Elsewhere::there), 'Elsewhere', 'a sub of another package');
is(attributes::_guess_stash(\*Elsewhere::x), 'Elsewhere', 'a glob');
my @names = map { attributes::_guess_stash($_) } bless([], 'Bar'), \1;
is_deeply(\@names, ['Bar', undef], 'a plain scalar gives undef, also after a name');
is(attributes::reftype([]), 'ARRAY', 'reftype');
is(attributes::reftype(bless {}, 'Foo'), 'HASH', 'reftype ignores the class');
sub err { my $c = shift; eval { $c->(); 1 } ? '' : substr($@, 0, index($@, ' at ')) }
is(err(sub { attributes::reftype(1) }), 'Usage: attributes::reftype($reference)',
   'reftype of a non-reference');
is(err(sub { &attributes::_fetch_attrs(1) }), 'Usage: attributes::_fetch_attrs($reference)',
   '_fetch_attrs of a non-reference');
is(err(sub { &attributes::_guess_stash() }), 'Usage: attributes::_guess_stash($reference)',
   '_guess_stash without an argument');
is(err(sub { attributes::_modify_attrs(1, 'lvalue') }),
   'Usage: attributes::_modify_attrs(@attributes)', '_modify_attrs of a non-reference');

# Declarations.
my $store = 5;
sub lv :lvalue { $store }
lv() = 9;
is($store, 9, 'sub :lvalue');
is_deeply([ attributes::get(\&lv) ], ['lvalue'], 'attributes::get');
my $shared :shared = 3;
is($shared, 3, 'my $x :shared');
our @sh :shared = (1, 2);
is("@sh", '1 2', 'our @x :shared');

# Attributes a package handles itself.
package Handler;
our @seen;
sub MODIFY_CODE_ATTRIBUTES { my ($pkg, $ref, @a) = @_; push @seen, @a; grep { $_ ne 'Mine' } @a }
sub FETCH_CODE_ATTRIBUTES { 'Mine' }
sub handled :Mine { 1 }
main::is("@seen", 'Mine', 'the package got its attribute');
main::is_deeply([ attributes::get(\&handled) ], ['Mine'], 'and reports it');
main::ok(!eval 'sub bad :Nope { 1 } 1', 'an attribute nobody takes');
main::ok(index($@, 'Invalid CODE attribute: Nope') == 0, 'is an error') or main::diag($@);
main::done_testing();
