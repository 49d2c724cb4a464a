# Scalar::Util: inspection of single values and the two setters.
use Check;
use Scalar::Util qw(blessed reftype refaddr weaken isweak readonly tainted
                    isvstring looks_like_number dualvar set_prototype);

my $obj = bless {}, 'Foo';
is(blessed($obj), 'Foo', 'blessed');
is(blessed({}), undef, 'blessed of an unblessed reference');
is(blessed("Foo"), undef, 'blessed of a string');
is(blessed(bless [], "0"), "0", 'a false class name');
is(reftype($obj), 'HASH', 'reftype ignores the class');
is_deeply([ map { reftype($_) } \1, [], {}, sub {}, \*STDOUT, \\1, qr/x/ ],
          [ qw(SCALAR ARRAY HASH CODE GLOB REF REGEXP) ], 'reftype names');
is(reftype("x"), undef, 'reftype of a non-reference');
my $r = [];
is(refaddr($r), 0 + $r, 'refaddr is the address');
my $o2 = bless [], 'Foo';
is(refaddr($o2), 0 + $o2, 'refaddr of an object');
is(refaddr(1), undef, 'refaddr of a non-reference');

# Weak references.
my $target = {};
my $weak = $target;
ok(!isweak($weak), 'not weak yet');
is(scalar(() = weaken($weak)), 0, 'weaken returns nothing');
ok(isweak($weak), 'now weak');
undef $target;
is($weak, undef, 'the weak reference is cleared with its referent');
ok(!eval { my $x = 1; weaken($x); 1 }, 'weaken of a non-reference dies');
like_start($@, "Can't weaken a nonreference", 'its message');
sub like_start { ok(index($_[0], $_[1]) == 0, $_[2]) or diag($_[0]) }

is(readonly(1), 134217728, 'readonly of a constant is the flag bit');
my $var = 1;
is(readonly($var), 0, 'readonly of a variable');
is(tainted("x"), 0, 'tainted without taint mode');
ok(isvstring(v1.2.3), 'a v-string');
ok(!isvstring("1.2.3"), 'a plain string');

# looks_like_number, also through an object's "0+".
is_deeply([ map { looks_like_number($_) ? 1 : 0 } 1, "1e5", " 12 ", "0x10", "abc", "", undef, "Inf" ],
          [ 1, 1, 1, 0, 0, 0, 0, 1 ], 'looks_like_number');
{
    package Numish;
    use overload '0+' => sub { $_[0][0] }, fallback => 1;
}
ok(looks_like_number(bless ["42"], 'Numish'), 'an object whose 0+ gives a number');
ok(!looks_like_number(bless ["x"], 'Numish'), 'an object whose 0+ gives a word');
ok(!looks_like_number([]), 'a plain reference');

# dualvar keeps both sides.
my $d = dualvar(5, "five");
is($d + 0, 5, 'dualvar as a number');
is("$d", "five", 'dualvar as a string');
my $u = dualvar(18446744073709551615, "max");
is($u + 0, 18446744073709551615, 'dualvar keeps an unsigned integer');
is(dualvar(2.5, "x") * 2, 5, 'dualvar of a double');

# set_prototype.
sub f { 1 }
my $code = \&f;
is(&set_prototype($code, '$$'), $code, 'set_prototype returns its reference');
is(prototype($code), '$$', 'the prototype is set');
&set_prototype($code, undef);
is(prototype($code), undef, 'undef removes it');
sub err { my $c = shift; eval { $c->(); 1 } ? '' : substr($@, 0, index($@, ' at ')) }
is(err(sub { &Scalar::Util::set_prototype("f", '$') }), 'set_prototype: not a reference',
   'a sub name is not a reference');
is(err(sub { &Scalar::Util::set_prototype([], '$') }),
   'set_prototype: not a subroutine reference', 'an array reference');
is(err(sub { &Scalar::Util::dualvar(1) }), 'Usage: Scalar::Util::dualvar(num, str)', 'dualvar usage');
is(err(sub { &Scalar::Util::blessed() }), 'Usage: Scalar::Util::blessed(sv)', 'blessed usage');
is(err(sub { &Scalar::Util::reftype(1, 2) }), 'Usage: Scalar::Util::reftype(sv)', 'reftype usage');
is(err(sub { &Scalar::Util::set_prototype(\&f) }),
   'Usage: Scalar::Util::set_prototype(subref, proto)', 'set_prototype usage');
done_testing();
