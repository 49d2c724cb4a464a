# The utf8:: native subs: the flag, validity and in-place conversions.
use Check;

my $file = __FILE__;

# Whether an error starts with the text given (the location follows).
sub dies_with {
    my ($code, $want, $name) = @_;
    my $ok = eval { $code->(); 1 };
    my $err = $ok ? '' : $@;
    is(substr($err, 0, length $want), $want, $name);
}

{
    my $s = "abc";
    ok(!utf8::is_utf8($s), 'a plain string is not UTF-8');
    is(utf8::upgrade($s), 3, 'upgrading ASCII gives its byte length');
    ok(utf8::is_utf8($s), 'the upgraded string is flagged');
    is($s, "abc", 'and keeps its text');

    my $e = "\xe9";
    is(utf8::upgrade($e), 2, 'one byte 0xE9 upgrades to two bytes');
    is(length($e), 1, 'still one character');
    is(utf8::upgrade($e), 2, 'a second upgrade changes nothing');
}

{
    my $w = "\x{100}x";
    ok(!utf8::downgrade($w, 1), 'a wide character fails a downgrade with failok');
    ok(utf8::is_utf8($w), 'and the string stays flagged');
    ok(!utf8::downgrade($w, 256), 'a failok of 256 counts as true');
    ok(!utf8::downgrade($w, "1"), 'a string failok is read as a number');
    dies_with(sub { utf8::downgrade($w, 0) }, 'Wide character in subroutine entry',
              'a failok of 0 behaves as none');
    dies_with(sub { utf8::downgrade($w) }, 'Wide character in subroutine entry',
              'without failok the downgrade dies');

    my $e = "\xe9";
    utf8::upgrade($e);
    ok(utf8::downgrade($e), 'a Latin-1 string downgrades');
    ok(!utf8::is_utf8($e), 'and loses the flag');
    is($e, "\xe9", 'keeping its text');
}

{
    my $s = "\x{e9}\x{263a}";
    my @r = utf8::encode($s);
    is(scalar(@r), 0, 'encode returns an empty list');
    ok(!utf8::is_utf8($s), 'the encoded string is bytes');
    is($s, "\xc3\xa9\xe2\x98\xba", 'holding the UTF-8 encoding');
    ok(utf8::valid($s), 'a byte string is valid whatever its bytes');

    ok(utf8::decode($s), 'well-formed UTF-8 decodes');
    is($s, "\x{e9}\x{263a}", 'back to characters');
    ok(utf8::is_utf8($s), 'and flagged');
    ok(utf8::valid($s), 'a well-formed flagged string is valid');

    my $ascii = "plain";
    ok(utf8::decode($ascii), 'ASCII decodes');
    ok(!utf8::is_utf8($ascii), 'without gaining the flag');

    my $bad = "\xff\xfe";
    ok(!utf8::decode($bad), 'malformed bytes do not decode');
    is($bad, "\xff\xfe", 'and stay as they were');

    my $n = 12;
    ok(utf8::valid($n), 'a number is valid');
}

{
    is(utf8::native_to_unicode(233), 233, 'native_to_unicode is the identity');
    is(utf8::unicode_to_native(0x263a), 0x263a, 'unicode_to_native is the identity');
    is(utf8::native_to_unicode("65"), 65, 'a string argument is taken as a number');
}

{
    my $r = \"const";
    dies_with(sub { utf8::encode($$r) }, 'Modification of a read-only value attempted',
              'encode of a read-only value dies');
}

# Wrong argument counts.
for my $case (
    [sub { utf8::is_utf8() },               'Usage: utf8::is_utf8(sv)'],
    [sub { utf8::is_utf8(1, 2) },           'Usage: utf8::is_utf8(sv)'],
    [sub { utf8::valid() },                 'Usage: utf8::valid(sv)'],
    [sub { utf8::encode() },                'Usage: utf8::encode(sv)'],
    [sub { utf8::decode(1, 2) },            'Usage: utf8::decode(sv)'],
    [sub { utf8::upgrade() },               'Usage: utf8::upgrade(sv)'],
    [sub { utf8::downgrade() },             'Usage: utf8::downgrade(sv, failok=0)'],
    [sub { utf8::downgrade(1, 2, 3) },      'Usage: utf8::downgrade(sv, failok=0)'],
    [sub { utf8::native_to_unicode() },     'Usage: utf8::native_to_unicode(sv)'],
    [sub { utf8::native_to_unicode(1, 2) }, 'Usage: utf8::native_to_unicode(sv)'],
    [sub { utf8::unicode_to_native(1, 2) }, 'Usage: utf8::unicode_to_native(sv)'],
) {
    dies_with($case->[0], "$case->[1] at $file line ", $case->[1]);
}

done_testing();
