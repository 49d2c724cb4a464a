# qr// objects: their text with its flags, interpolation into other patterns,
# compilation once under /o, and code blocks carried by compiled patterns.
use Check;

my @cases = (
    [qr/ab/, '(?-xism:ab)'],
    [qr/ab/i, '(?i-xsm:ab)'],
    [qr/ab/m, '(?m-xis:ab)'],
    [qr/ab/s, '(?s-xim:ab)'],
    [qr/ab/x, '(?x-ism:ab)'],
    [qr/ab/msix, '(?msix:ab)'],
    [qr/ab/p, '(?p-xism:ab)'],
    [qr//, '(?-xism:)'],
    [qr/a # note/x, "(?x-ism:a # note\n)"],
    [qr/(?i)a/, '(?-xism:(?i)a)'],
    [qr/a(?{ 1 })/, '(?-xism:a(?{ 1 }))'],
);
for my $c (@cases) {
    is("$c->[0]", $c->[1], "text of $c->[1]");
}
is(ref(qr/x/), 'Regexp', 'blessed into Regexp');

my $inner = qr/b/i;
is('' . qr/a$inner/, '(?-xism:a(?i-xsm:b))', 'a qr object inside a pattern keeps its flags');
my @built = map { qr/x$_/ } 1 .. 3;
is("@built", '(?-xism:x1) (?-xism:x2) (?-xism:x3)', 'interpolated at run time');
my @once;
for my $v ('a', 'b') {
    push @once, qr/$v/o;
}
is("@once", '(?-xism:a) (?-xism:a)', '/o compiles once');

my $char = "\x{100}";
my $wide = qr/$char/;
is(length("$wide"), 10, 'a wide pattern is text of characters');
my $mixed = qr/\xe9\x{100}/;
is("$mixed", "(?-xism:\\xe9\\x{100})", 'escapes stay as written');

# Code blocks of compiled patterns may be interpolated; a string may not bring one.
my $code = qr/(?{ 1 })/;
ok(eval { my $r = qr/x$code/; 1 }, 'a compiled code block is allowed at run time');
my $text = '(?{ 1 })';
ok(!eval { my $r = qr/x$text/; 1 }, 'code from a string is refused');
done_testing();
