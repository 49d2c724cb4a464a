# formline and the picture language, seen through $^A.
use Check;

sub form {
    my $pic = shift;
    $^A = '';
    formline($pic, @_);
    my $out = $^A;
    $^A = '';
    return $out;
}

# One picture and its arguments, and the text it must make.
my @cases = (
    ['@<<< @>>> @|||', ['ab', 'cd', 'ef'], 'ab     cd  ef', 'left, right and centred fields'],
    ["@<<< @>>> @|||\n", ['ab', 'cd', 'ef'], "ab     cd  ef\n", 'trailing blanks of a line are dropped'],
    ['@|||||x', ['ab'], '  ab  x', 'a centred field pads on both sides'],
    ['@<<<', ['abcdefgh'], 'abcd', 'a text field cuts its value'],
    ['@', ['xyz'], 'x', 'a bare @ is one character wide'],
    ['@<<<<<', ["ab\ncd"], 'ab', "a text field stops at a newline"],
    ['@>>>>>', ["a\tb\x01"], '  a b ', 'control characters print as spaces'],
    ['@<<...', ['abcdefgh'], 'abc...', 'a cut value ends in dots'],
    ['@<<...', ['abcdef'], 'abcdef', 'a value that fits shows no dots'],
    ['@<<...', ['ab'], 'ab', 'a short value shows no dots'],
    ['@###.##', [3.14159], '   3.14', 'a numeric field rounds'],
    ['@###.##', [123456], '#######', 'a number too wide shows hashes'],
    ['@##', [999.4], '999', 'a number that just fits'],
    ['@##', [999.5], '###', 'a number that rounds past its field'],
    ['@##', [-99], '-99', 'a negative number that fits'],
    ['@##', [-99.5], '###', 'a negative number that does not'],
    ['@0##.#', [2.5], '0002.5', 'a zero-padded field'],
    ['@.##', [0.126], '0.13', 'a field with no integer digits'],
    ['^##', [undef], '   ', 'an undefined value in a ^ numeric field is blank'],
    ['@##', ['12abc'], ' 12', 'a numeric field takes the number of a string'],
    ['x@<<y', ['a'], 'xa  y', 'literal text around a field'],
    ["~ @<< x\n", [''], '', 'a ~ line with empty fields disappears'],
    ["~ @<< x\n", ['a'], "  a   x\n", 'a ~ prints as a space'],
    ["a\nb", [], "a\nb", 'a last line without a newline keeps its text'],
    ["\@*\n", ["one\ntwo\nthree\n"], "one\ntwo\nthree\n", '@* copies every line'],
    ['[@*]', ["one\ntwo"], "[one\ntwo]", '@* inside a line'],
    ["\x{263a} @<< @>", ["\x{263b}\x{263c}ab", "\x{e9}"], "\x{263a} \x{263b}\x{263c}a  \x{e9}",
     'UTF-8 pictures and values are measured in characters'],
);
for my $c (@cases) {
    my ($pic, $args, $want, $name) = @$c;
    is(form($pic, @$args), $want, $name);
}

# ^ fields take their text a piece at a time.
my $text = 'The quick brown fox';
is(form('^<<<<<', $text), 'The', '^ field breaks at white space');
is($text, 'quick brown fox', 'and leaves the rest in the variable');
$text = 'The quick brown fox';
is(form("^<<<<<~~\n", $text), "The\nquick\nbrown\nfox\n", '~~ repeats until the text is used up');
is($text, '', 'the variable ends empty');
$text = 'one-two three';
{
    local $: = '-';
    is(form('^<<<<<<<<', $text), 'one-', '$: gives the break characters');
}
is($text, 'two three', 'the rest after a break character');
$text = 'abcdefghij';
is(form('^<<<', $text), 'abcd', 'a word longer than the field is cut');
is($text, 'efghij', 'and continues where it was cut');
my $num = 12345;
is(form('^<<', $num), '123', 'a ^ field takes a number as its string');
is($num + 1, 46, 'and leaves the number of what is left');
eval { formline('^<<', 'constant') };
like_msg($@, qr/^Modification of a read-only value attempted at /, 'a ^ field cannot chop a constant');
$^A = '';
$text = "short\rrest";
is(form('^<<<<<<<<<', $text), 'short', 'a carriage return ends a ^ field');
$text = "first\nsecond\nthird";
is(form('^*|', $text), 'first|', '^* takes one line');
is($text, "second\nthird", 'and removes it');
$text = "\x{263a}\x{263a}\x{263a} \x{263b}\x{263b}";
is(form('^<<<<', $text), "\x{263a}\x{263a}\x{263a}", 'a UTF-8 ^ field breaks at white space');
is($text, "\x{263b}\x{263b}", 'and keeps the UTF-8 rest');

# A ~~ line repeats while its fields show something; one that meets the same
# values again, with nothing removed from them, ends instead of repeating for
# ever. Each case runs under an alarm so that a runaway fails rather than hangs.
sub repeated {
    my $code = shift;
    $^A = '';
    my $ok = eval {
        local $SIG{ALRM} = sub { die "runaway\n" };
        alarm 2;
        $code->();
        alarm 0;
        1;
    };
    alarm 0;
    my $got = $ok ? $^A : $@;
    $^A = '';
    return $got;
}
my ($n, @a);
my $var = 'abc';
my @repeats = (
    [sub { formline("\@<<~~\n", 'abc') }, "abc\n", 'ends: @ field with a constant'],
    [sub { formline("\@<<~~\n", $var) }, "abc\n", 'ends: @ field with a variable'],
    [sub { formline("\@*~~\n", "one\ntwo") }, "one\ntwo\n", 'ends: @* field'],
    [sub { formline("x \@<< y~~\n", 'ab') }, "x ab  y\n", 'ends: literal text around the field'],
    [sub { $text = 'abc def ghi'; formline("^<<< \@<~~\n", $text, 'L') },
     "abc  L\ndef  L\nghi  L\n     L\n", 'ends: a ^ field used up beside a @ field with a constant'],
    [sub { @a = (1, 1, 2); formline("\@<<~~\n", shift @a) }, "1\n1\n2\n",
     'goes on while shift gives values, equal or not'],
    [sub { $text = 'ab ab ab'; formline("^<<~~\n", $text) }, "ab\nab\nab\n",
     'goes on while equal text is chopped away'],
    [sub { $n = 0; formline("\@<<~~\n", $n < 3 ? $n++ : '') }, "0\n1\n2\n",
     'goes on while a value changes'],
);
for my $c (@repeats) {
    my ($code, $want, $name) = @$c;
    is(repeated($code), $want, "~~ $name");
}

# The accumulator collects until write prints it.
$^A = '';
formline("@<< @>>\n", 'ab', 7);
formline("x\n");
is($^A, "ab    7\nx\n", 'formline appends to $^A');
$^A = '';
is($^A, '', '$^A can be cleared');
ok(formline('x'), 'formline returns true');
$^A = '';

# A picture variable is compiled once, and again after it changes.
my $pic = '@<<';
is(form($pic, 'wxyz'), 'wxy', 'a picture variable');
is(form($pic, 'wxyz'), 'wxy', 'used a second time');
$pic = '@>>>>';
is(form($pic, 'wxyz'), ' wxyz', 'recompiled after assignment');
$pic = 'a ~ b';
formline($pic);
$^A = '';
is($pic, 'a   b', 'compiling writes spaces over the tildes');

# Errors.
my @warnings;
{
    use warnings;
    local $SIG{__WARN__} = sub { push @warnings, $_[0] };
    formline("\@< \@< \@<\n", 1);
    is($^A, "1\n", 'missing arguments print as empty fields');
    $^A = '';
}
is(scalar(@warnings), 2, 'one warning per missing argument');
like_msg($warnings[0], qr/^Not enough format arguments at /, 'the warning text');
{
    no warnings;
    local $SIG{__WARN__} = sub { push @warnings, $_[0] };
    formline('@< @<', 1);
    $^A = '';
}
is(scalar(@warnings), 2, 'no warning with warnings off');
eval { formline('', 1) };
like_msg($@, qr/^Null picture in formline at /, 'an empty picture dies');
eval { formline("\@## ~~\n", 1) };
like_msg($@, qr/^Repeated format line will never terminate \(~~ and \@#\) at /,
         'a ~~ line with a @ numeric field dies');
eval { formline(undef, 1) };
like_msg($@, qr/^Null picture in formline at /, 'an undefined picture is an empty one');
ok(!defined(undef), 'undef stays undefined');

sub like_msg {
    my ($got, $re, $name) = @_;
    ok(defined $got && $got =~ $re, $name) or diag("got: " . (defined $got ? $got : 'undef'));
}

done_testing();
