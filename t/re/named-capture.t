# The re:: subs and the named-capture methods before any match.
use Check;

is_deeply([Tie::Hash::NamedCapture::flags()], [256, 512], 'the two views');

ok(!re::is_regexp('abc'), 'a plain string is no pattern');
ok(!re::is_regexp(\'abc'), 'nor a reference to one');
is_deeply([re::regnames()], [undef], 'no names without a match');
is_deeply([re::regnames(1)], [undef], 'in either view');
is(re::regnames_count(), undef, 'no count without a match');
is(re::regname('a'), undef, 'no named group without a match');
is_deeply([re::regexp_pattern('ab')], [undef], 'a string has no pattern in list context');
is(scalar(re::regexp_pattern('ab')), '', 'and is false in scalar context');

my $plus = \(my $one = 256);
my $minus = \(my $all = 512);
is(Tie::Hash::NamedCapture::FETCH($plus, 'a'), undef, '%+ reads as empty');
is(Tie::Hash::NamedCapture::FETCH($minus, 'a'), undef, 'so does %-');
is(Tie::Hash::NamedCapture::FIRSTKEY($plus), undef, 'no first key');
is(Tie::Hash::NamedCapture::NEXTKEY($plus, 'a'), undef, 'no next key');
is(Tie::Hash::NamedCapture::EXISTS($plus, 'a'), undef, 'no name exists');
is(Tie::Hash::NamedCapture::SCALAR($minus), undef, 'no scalar value');

for my $write (
    ['STORE', sub { Tie::Hash::NamedCapture::STORE($plus, 'a', 1) }],
    ['DELETE', sub { Tie::Hash::NamedCapture::DELETE($plus, 'a') }],
    ['CLEAR', sub { Tie::Hash::NamedCapture::CLEAR($minus) }],
) {
    my $died = !eval { $write->[1]->(); 1 };
    ok($died && index($@, 'Modification of a read-only value attempted at ') == 0,
       "$write->[0] is refused");
}

eval { Tie::Hash::NamedCapture::FETCH($plus) };
is(index($@, 'Usage: Tie::Hash::NamedCapture::FETCH($key, $flags) at '), 0, 'FETCH wants a key');
eval { &re::regname() };
is(index($@, 'Usage: re::regname(name[, all ]) at '), 0, 'regname wants a name');

# The module ties %+ and %- when it loads; its constructor holds the view.
eval { require Tie::Hash::NamedCapture };
my $obj = Tie::Hash::NamedCapture->TIEHASH;
is(ref $obj, 'Tie::Hash::NamedCapture', 'the tie object is blessed');
is($$obj, 256, 'the %+ view by default');
is(${ Tie::Hash::NamedCapture->TIEHASH(all => 1) }, 512, 'the %- view with all');

# Touching %+ or %- loads the module, which ties them.
is(scalar(keys %+), 0, '%+ is empty before any match');
ok(!defined $+{a}, 'and has no named group');
is(scalar(keys %-), 0, 'nor has %-');
is(ref(tied %+), 'Tie::Hash::NamedCapture', '%+ is tied to the module');
is(${ tied %- }, 512, '%- to the view of all groups');
for my $write (['store', sub { $+{a} = 1 }], ['delete', sub { delete $-{a} }]) {
    ok(!eval { $write->[1]->(); 1 } &&
       index($@, 'Modification of a read-only value attempted at ') == 0,
       "a $write->[0] through the hash is refused");
}

done_testing();
