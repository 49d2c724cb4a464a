# Op sets, the names and tags that build them, and the editors of a
# compartment's "Mask".
use Check;
use Opcode qw(opset opset_to_ops invert_opset verify_opset empty_opset full_opset
              opdesc opcodes opmask define_optag);

sub err {
    my ($code) = @_;
    return eval { $code->(); 1 } ? '' : substr($@, 0, index($@, ' at '));
}

my $empty = opset();
is(length($empty), 46, 'an op set has one bit per op type');
is($empty, "\0" x 46, 'opset() is empty');
is(empty_opset(), $empty, 'empty_opset');
is(unpack('H*', substr(full_opset(), -1)), '3f', 'the full set ends with the bits of the last six ops');
is(substr(full_opset(), 0, 45), "\xff" x 45, 'all other bytes are full');
is(invert_opset(full_opset()), $empty, 'the inverse of the full set is empty');
is(invert_opset($empty), full_opset(), 'and back');
is(opset(':all'), full_opset(), 'the tag :all');
is(opset(':none'), $empty, 'the tag :none');
is(scalar(opcodes()), 366, 'opcodes in scalar context');

my @all = opset_to_ops(full_opset());
is(scalar(@all), 366, 'opset_to_ops of the full set names every op');
is("@all[0, 223, 365]", 'null print custom', 'in op-number order');
my @no_print = opset_to_ops(opset(':all', '!print'));
is(scalar(@no_print), 365, ':all then !print leaves every other op');
ok(!grep({ $_ eq 'print' } @no_print), '... without print');
is(opset('!print'), $empty, 'a negated name alone gives the empty set');
is(opset('print', '!print'), $empty, 'later arguments override earlier ones');
is_deeply([ opset_to_ops(opset('say', 'print')) ], [ 'print', 'say' ], 'names come back in op order');
is(unpack('H*', substr(opset('print'), 27, 1)), '80', 'print is bit 7 of byte 27');
is_deeply([ opset_to_ops(opset(opset('time'), 'sleep')) ], [ 'time', 'sleep' ],
          'an op set argument is taken whole');
is_deeply([ opset_to_ops(opset('print', 'time'), 1) ], [ 'print', 'time' ], 'descriptions');
is_deeply([ opset_to_ops(opset('entereval', 'const'), 1) ], [ 'constant item', 'eval "string"' ],
          'descriptions differ from names');
is_deeply([ opset_to_ops(opset(':none')) ], [], 'opset_to_ops of :none is empty');

# Tags.
ok(define_optag(':printing', opset('print', 'say')), 'define_optag');
is_deeply([ opset_to_ops(opset(':printing')) ], [ 'print', 'say' ], 'a defined tag');
is_deeply([ opset_to_ops(opset(':all', '!:printing', '!null', '!stub')) ],
          [ grep { !/^(?:print|say|null|stub)$/ } @all ], 'a negated tag');

my @errors = (
    [ sub { opset('nosuchop') }, 'Unknown operator name "nosuchop"' ],
    [ sub { opset(':nosuch') }, 'Unknown operator tag ":nosuch"' ],
    [ sub { opset('9lives') }, 'Unknown operator prefix "9lives"' ],
    [ sub { opset('!!print') }, 'Can\'t negate operators here ("!print")' ],
    [ sub { opset_to_ops("\0" x 45) }, 'Invalid opset: wrong size' ],
    [ sub { opset_to_ops(undef) }, 'Invalid opset: undefined' ],
    [ sub { opset_to_ops(46) }, 'Invalid opset: wrong type' ],
    [ sub { invert_opset('x') }, 'Invalid opset: wrong size' ],
    [ sub { define_optag(':printing', $empty) }, 'Opcode tag ":printing" already defined' ],
    [ sub { define_optag(':bad', 'x') }, 'Invalid opset: wrong size' ],
    [ sub { verify_opset('x', 1) }, 'Invalid opset: wrong size' ],
    [ sub { my @l = opcodes() }, 'opcodes in list context not yet implemented' ],
    [ sub { opdesc('nosuchop') }, 'Unknown operator name "nosuchop"' ],
);
is(err($_->[0]), $_->[1], $_->[1]) for @errors;

is(verify_opset($empty), 1, 'verify_opset of a set');
is(verify_opset('x'), 0, 'verify_opset of a string of the wrong size');
is(verify_opset(undef), 0, 'verify_opset of undef');

is_deeply([ opdesc('print', 'entereval') ], [ 'print', 'eval "string"' ], 'opdesc of names');
is_deeply([ opdesc(':printing', 'time') ], [ 'print', 'say', 'time' ], 'opdesc of a tag expands it');
is_deeply([ opdesc() ], [], 'opdesc of nothing');
my @many = opdesc(':all');
is(scalar(@many), 366, 'opdesc of :all outgrows its arguments');
is($many[5], 'constant item', '... in op order');

is(opmask(), $empty, 'no op mask at start');

# The editors of a compartment's mask.
my $safe = bless {}, 'Compartment';
ok(Opcode::permit_only($safe, 'print', 'say'), 'permit_only returns true');
is_deeply([ opset_to_ops(invert_opset($safe->{Mask})) ], [ 'print', 'say' ],
          'permit_only masks everything else');
ok(Opcode::deny($safe, 'say'), 'deny');
is_deeply([ opset_to_ops(invert_opset($safe->{Mask})) ], [ 'print' ], 'deny masks one more op');
Opcode::permit($safe, 'time', '!print');
is_deeply([ opset_to_ops(invert_opset($safe->{Mask})) ], [ 'time' ], 'permit, and ! reverses it');
Opcode::deny_only($safe, ':printing');
is_deeply([ opset_to_ops($safe->{Mask}) ], [ 'print', 'say' ], 'deny_only starts from the empty set');
Opcode::permit($safe, opset('say'));
is_deeply([ opset_to_ops($safe->{Mask}) ], [ 'print' ], 'an op set argument to an editor');
Opcode::deny_only($safe);
is($safe->{Mask}, $empty, 'deny_only without ops empties the mask');

my $fresh = bless {}, 'Compartment';
is(err(sub { Opcode::deny($fresh, 'print') }), 'Invalid opset: undefined',
   'deny on a compartment without a mask');
ok(exists $fresh->{Mask}, '... which it created');
is(err(sub { Opcode::permit({}, 'print') }), 'Not a Safe object', 'an unblessed hash');
is(err(sub { Opcode::permit(bless([], 'X'), 'print') }), 'Not a Safe object', 'a blessed array');
is(err(sub { Opcode::permit('Compartment') }), 'Not a Safe object', 'a class name');
is(err(sub { Opcode::deny($safe, 'nosuch') }), 'Unknown operator name "nosuch"', 'an editor checks names');

# Usage texts.
my @usage = (
    [ '_safe_pkg_prep', [], 'Package' ],
    [ '_safe_call_sv', [ 1, 2 ], 'Package, mask, codesv' ],
    [ 'verify_opset', [ 1, 2, 3 ], 'opset, fatal = 0' ],
    [ 'invert_opset', [], 'opset' ],
    [ 'opset_to_ops', [], 'opset, desc = 0' ],
    [ 'permit_only', [], 'safe, ...' ],
    [ 'permit', [], 'safe, ...' ],
    [ 'deny_only', [], 'safe, ...' ],
    [ 'deny', [], 'safe, ...' ],
    [ 'define_optag', [1], 'optagsv, mask' ],
    [ 'empty_opset', [1], '' ],
    [ 'full_opset', [1], '' ],
    [ 'opmask_add', [], 'opset' ],
    [ 'opcodes', [1], '' ],
    [ 'opmask', [1], '' ],
);
for my $u (@usage) {
    my ($name, $args, $text) = @$u;
    my $f = \&{"Opcode::$name"};
    is(err(sub { $f->(@$args) }), "Usage: Opcode::$name($text)", "usage of $name");
}

done_testing();
