# pipe, sysread, syswrite and read with lengths and offsets; their errors.
use Check;

ok(pipe(R, W), 'pipe makes two handles');
is(fileno(R) + 1, fileno(W), 'on consecutive descriptors');

is(syswrite(W, "abcdef", 2, 3), 2, 'syswrite with length and offset');
is(syswrite(W, "abc", 10), 3, 'a length past the end is cut to the string');
is(syswrite(W, "abc", 1, -1), 1, 'a negative offset counts from the end');
is(syswrite(W, "xyz"), 3, 'without a length the whole string');
is(syswrite(W, "abc", 0, 3), 0, 'an offset at the end writes nothing');
my $buf = 'ignored';
is(sysread(R, $buf, 100), 9, 'sysread takes what the pipe holds');
is($buf, 'deabccxyz', 'the bytes of all four writes, in order');

syswrite(W, "0123456789");
$buf = 'ab';
is(sysread(R, $buf, 3, 4), 3, 'sysread at an offset past the end');
is($buf, "ab\0\0" . "012", 'the gap is padded with NUL bytes');
$buf = 'abcdef';
is(read(R, $buf, 2, -2), 2, 'read at a negative offset');
is($buf, 'abcd34', 'writes from that place and drops the rest');
my $empty;
is(read(R, $empty, 2, 3), 2, 'read into an undefined buffer');
is($empty, "\0\0\0" . "56", 'pads it from the empty string');
is(read(R, $buf, 3, length $buf), 3, 'read appends at the end');
is($buf, 'abcd34789', 'after the old contents');

my @dies = (
    [sub { sysread(R, $buf, -1) },        qr/^Negative length at /,        'sysread length'],
    [sub { read(R, $buf, 1, -10) },       qr/^Offset outside string at /,  'read offset'],
    [sub { syswrite(W, 'abc', -1) },      qr/^Negative length at /,        'syswrite length'],
    [sub { syswrite(W, 'abc', 1, 4) },    qr/^Offset outside string at /,  'syswrite offset'],
    [sub { syswrite(W, 'abc', 1, -4) },   qr/^Offset outside string at /,  'syswrite negative offset'],
    [sub { syswrite(W, "\x{263A}") },     qr/^Wide character in syswrite at /, 'wide character'],
);
for my $case (@dies) {
    my ($code, $re, $name) = @$case;
    ok(!eval { $code->(); 1 } && $@ =~ $re, "dies: $name") or diag("got: $@");
}

# A UTF-8 string to a byte handle goes down to bytes when it can.
my $latin = "\xE9t\xE9";
utf8::upgrade($latin);
is(syswrite(W, $latin), 3, 'a UTF-8 string of Latin-1 characters as bytes');
is(sysread(R, $buf, 10), 3, 'three bytes arrive');
is($buf, "\xE9t\xE9", 'the same characters');

# The UTF-8 layer: lengths and offsets in characters.
binmode(R, ':utf8');
binmode(W, ':utf8');
is(syswrite(W, "a\x{263A}b\x{263B}c", 2, 1), 2, 'syswrite counts characters on a UTF-8 handle');
is(read(R, $buf, 2), 2, 'read counts characters');
is($buf, "\x{263A}b", 'and gets them whole');
ok(utf8::is_utf8($buf), 'as a UTF-8 string');
syswrite(W, "\x{263A}xy");
$buf = 'z';
is(read(R, $buf, 1, 3), 1, 'a character at an offset past the end');
is($buf, "z\0\0\x{263A}", 'padded in characters');
is(read(R, $buf, 1, -4), 1, 'a negative offset in characters');
is($buf, 'x', 'replaces from that character on');
my $bytes = 'q';
is(read(R, $bytes, 1), 1, 'a byte buffer');
ok(utf8::is_utf8($bytes), 'becomes UTF-8 when read from a UTF-8 handle');

# A read that stops inside a character fetches its missing bytes.
binmode(W);
syswrite(W, "ab\xE2\x98");
syswrite(W, "\xBA");
$buf = '';
is(read(R, $buf, 3), 3, 'three characters although the first read split the third');
is($buf, "ab\x{263A}", 'the split character is whole');

# A UTF-8 buffer read from a byte handle: the bytes join it as characters.
binmode(R);
syswrite(W, "\xE9!");
$buf = "\x{263A}";
is(sysread(R, $buf, 2, 1), 2, 'sysread into a UTF-8 buffer');
is($buf, "\x{263A}\xE9!", 'each byte becomes a character');

# sysread passes the buffered layer by: what read left in its buffer stays there.
syswrite(W, 'first');
is(read(R, $buf, 1), 1, 'read fills the buffer');
syswrite(W, 'second');
is(sysread(R, $buf, 100), 6, 'sysread sees only what came after');
is($buf, 'second', 'the bytes the buffer did not take');
is(read(R, $buf, 4), 4, 'read still has the rest of its buffer');
is($buf, 'irst', 'the rest of the first write');

syswrite(W, 'left over');
my $old = fileno(R);
ok(pipe(R, W), 'pipe on open handles');
is(fileno(R), $old, 'closes the old ends first, so the descriptors come back');
syswrite(W, 'new');
is(sysread(R, $buf, 100), 3, 'and nothing of the old pipe is read');

done_testing();
