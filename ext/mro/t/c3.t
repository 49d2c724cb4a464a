# The C3 linearisation, the mro:: functions and the next-method lookup.
use Check;
use mro;

# The standard diamond.
{ package Top;    sub hello { "Top" } sub who { "Top" } }
{ package Left;   our @ISA = ('Top'); sub hello { "Left>" . $_[0]->next::method } }
{ package Right;  our @ISA = ('Top'); sub hello { "Right>" . $_[0]->next::method } sub who { "Right" } }
{ package Bottom; use mro 'c3'; our @ISA = ('Left', 'Right');
  sub hello { "Bottom>" . $_[0]->next::method } }

is_deeply(mro::get_linear_isa('Bottom'), [qw(Bottom Left Right Top)], 'the diamond in C3 order');
is_deeply(mro::get_linear_isa('Bottom', 'dfs'), [qw(Bottom Left Top Right)], 'and in dfs order');
is_deeply(mro::get_linear_isa('Left', 'c3'), [qw(Left Top)], 'a single parent');
is(mro::get_mro('Bottom'), 'c3', 'Bottom uses c3');
is(mro::get_mro('Left'), 'dfs', 'Left keeps dfs');
is(mro::get_mro('No::Such'), 'dfs', 'a class that does not exist');
is(Bottom->who, 'Right', 'method lookup follows the C3 order');
is(Bottom->hello, 'Bottom>Left>Right>Top', 'next::method walks the C3 order');

# Linearisations of the simple cases.
{ package Alone; sub x {} }
is_deeply(mro::get_linear_isa('Alone', 'c3'), ['Alone'], 'no @ISA: the class alone');
{ package HasGhost; our @ISA = ('Ghost::Parent', 'Alone'); }
is_deeply(mro::get_linear_isa('HasGhost', 'c3'), [qw(HasGhost Ghost::Parent Alone)],
          'a parent without a package is its name alone');
is_deeply(mro::get_linear_isa('Nowhere'), ['Nowhere'], 'get_linear_isa of a missing class');
ok(Internals::SvREADONLY(@{ mro::get_linear_isa('Bottom', 'c3') }), 'the cached order is read-only');

# A hierarchy C3 cannot merge.
{ package X; } { package Y; }
{ package XY; our @ISA = ('X', 'Y'); } { package YX; our @ISA = ('Y', 'X'); }
{ package Both; our @ISA = ('XY', 'YX'); }
ok(!eval { mro::get_linear_isa('Both', 'c3'); 1 }, 'an inconsistent hierarchy dies');
is(substr($@, 0, 56), "Inconsistent hierarchy during C3 merge of class 'Both':\n",
   'the message names the class');
like_re($@, qr/\tcurrent merge results \[\n\t\tBoth,\n\t\tXY,\n\t\tYX,\n\t\]\n\tmerging failed on '[XY]' at /,
        'and shows the partial result and the failing name');
sub like_re { ok($_[0] =~ $_[1], $_[2]) or diag($_[0]) }

# Deep recursion.
for my $i (1 .. 102) { no strict 'refs'; @{"Deep$i\::ISA"} = ("Deep" . ($i + 1)); }
ok(!eval { mro::get_linear_isa('Deep1', 'c3'); 1 }, 'a chain over 100 levels deep dies');
like_re($@, qr/^Recursive inheritance detected in package 'Deep102' at /, 'naming level 101');

# The other functions.
ok(mro::is_universal('UNIVERSAL'), 'UNIVERSAL is universal');
ok(!mro::is_universal('Top'), 'Top is not');
is(join(",", sort @{ mro::get_isarev('Top') }), 'Bottom,Left,Right', 'get_isarev');
is_deeply(mro::get_isarev('Nobody::Here'), [], 'get_isarev of an unknown class');
is(mro::get_pkg_gen('No::Such::Class'), 0, 'get_pkg_gen of a missing class');
my $gen = mro::get_pkg_gen('Top');
eval 'sub Top::newsub { 1 }';
ok(mro::get_pkg_gen('Top') > $gen, 'defining a sub raises the generation');
is(scalar(() = mro::invalidate_all_method_caches()), 0, 'invalidate_all_method_caches');
ok(!eval { mro::set_mro('Top', 'nonesuch'); 1 }, 'set_mro with an unknown name');
like_re($@, qr/^Invalid mro name: 'nonesuch' at /, 'its message');
ok(!eval { mro::get_linear_isa('Top', 'bogus'); 1 }, 'get_linear_isa with an unknown name');
like_re($@, qr/^Invalid mro name: 'bogus' at /, 'its message');
sub err { my $c = shift; eval { $c->(); 1 } ? '' : substr($@, 0, index($@, ' at ')) }
is(err(sub { &mro::get_linear_isa() }), 'Usage: mro::get_linear_isa(classname [, type ])', 'usage');
is(err(sub { &mro::set_mro('A') }), 'Usage: mro::set_mro(classname, type)', 'usage of set_mro');
is(err(sub { &mro::get_mro() }), 'Usage: mro::get_mro(classname)', 'usage of get_mro');
is(err(sub { &mro::invalidate_all_method_caches(1) }),
   'Usage: mro::invalidate_all_method_caches()', 'usage without parameters');
is(prototype('mro::get_linear_isa'), '$;$', 'prototype of get_linear_isa');
ok(!defined prototype('mro::_nextcan'), '_nextcan has none');

# next::can, maybe::next::method and the cache of "none".
{ package Base; sub only { "base" } sub greet { "base:" . ($_[0]->maybe::next::method // "end") } }
{ package Kid; use mro 'c3'; our @ISA = ('Base');
  sub only { my @c = $_[0]->next::can; scalar(@c) . ":" . ($c[0] ? $c[0]->($_[0]) : "-") }
  sub lonely { my @c = $_[0]->next::can; scalar @c }
  sub strict { $_[0]->next::method }
  sub anon { my $s = shift; my $f = sub { $s->next::method }; $f->() }
  sub greet { "kid>" . $_[0]->next::method } }
is(Kid->only, '1:base', 'next::can gives the next method');
is(Kid->lonely, 0, 'next::can with nothing further gives the empty list');
is(Kid->lonely, 0, 'and again, from the cache');
is(err(sub { Kid->strict }), "No next::method 'strict' found for Kid", 'next::method dies');
is(err(sub { Kid->strict }), "No next::method 'strict' found for Kid", 'also from the cache');
is(Kid->greet, 'kid>base:end', 'maybe::next::method without a next method');
{ package Base; sub anon { "base anon" } }
is(Kid->anon, 'base anon', 'an anonymous sub uses the named method around it');
my $obj = bless {}, 'Kid';
is($obj->only, '1:base', 'through an object');
ok(!eval { next::method('Kid'); 1 }, 'next::method outside any method');
is(substr($@, 0, index($@, ' at ')),
   'next::method/next::can/maybe::next::method must be used in method context', 'its message');
done_testing();
