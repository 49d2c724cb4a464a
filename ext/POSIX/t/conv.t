# Character classes, number parsing, locale, multibyte conversion and the
# math functions.
use Check;
use POSIX qw(floor ceil fmod strtol strtod strtoul frexp modf ldexp setlocale localeconv
             LC_ALL LC_NUMERIC LC_CTYPE);

# Classes.
my @classes = (
    # function, string, result
    [isdigit => "123", 1], [isdigit => "12a", 0], [isdigit => "", 1],
    [isalpha => "abcXYZ", 1], [isalpha => "ab1", 0], [isalnum => "a1B2", 1],
    [isspace => " \t\n", 1], [isspace => " x", 0], [isupper => "ABC", 1],
    [islower => "abC", 0], [isxdigit => "09afAF", 1], [isxdigit => "g", 0],
    [ispunct => "!?.", 1], [iscntrl => "\x01\x7f", 1], [isprint => "a b", 1],
    [isprint => "a\tb", 0], [isgraph => "a b", 0], [isgraph => "ab!", 1],
);
for my $c (@classes) {
    my ($f, $s, $want) = @$c;
    is(&{"POSIX::$f"}($s), $want, "$f(\"" . quotemeta($s) . "\")");
}

# Number parsing, with the unparsed count in list context.
my @r = strtod("3.5abc");
is("@r", "3.5 3", "strtod in list context");
is(scalar strtod("3.5abc"), 3.5, "strtod in scalar context");
@r = strtol("077", 0);
is("@r", "63 0", "strtol base 0 reads octal");
@r = strtol("ff zz", 16);
is("@r", "255 3", "strtol base 16");
is(scalar strtol("  -42"), -42, "strtol with the default base");
@r = strtoul("18446744073709551615");
is($r[0], "1.84467440737096e+19", "strtoul past the signed range");
ok($r[0] == 2 ** 64, "as a floating number");
is(scalar strtoul("12"), 12, "strtoul");

# Math.
my @math = (
    [floor => [-1.5], "-2"], [ceil => [-1.5], "-1"], [floor => [2.5], "2"],
    [ceil => [2.1], "3"], [fmod => [7, 3], "1"], [fmod => [-7, 3], "-1"],
    [fmod => [7.5, 2], "1.5"], [ldexp => [1, 10], "1024"], [ldexp => [1, 3.9], "8"],
    [frexp => [8], "0.5 4"], [modf => [3.25], "0.25 3"], [modf => [-3.25], "-0.25 -3"],
    [log10 => [1000], "3"], [tan => [0], "0"], [acos => [1], "0"], [asin => [0], "0"],
    [atan => [0], "0"], [cosh => [0], "1"], [sinh => [0], "0"], [tanh => [0], "0"],
);
for my $m (@math) {
    my ($f, $args, $want) = @$m;
    is(join(" ", &{"POSIX::$f"}(@$args)), $want, "$f(@$args)");
}
my $nan = fmod(7, 0);
ok($nan != $nan, "fmod by 0 is NaN, no die");
$nan = POSIX::acos(2);
ok($nan != $nan, "acos(2) is NaN");
for my $e (["floor", "x"], ["fmod", "x, y"], ["ldexp", "x, exp"], ["frexp", "x"]) {
    eval { &{"POSIX::$e->[0]"}(1, 2, 3) };
    ok(index($@, "Usage: POSIX::$e->[0]($e->[1]) at ") == 0, "$e->[0] usage") or diag($@);
}

# Locale.
is(setlocale(LC_ALL, "C"), "C", "setlocale LC_ALL C");
is(setlocale(LC_NUMERIC), "C", "a query");
is_deeply(localeconv(), { decimal_point => "." }, "localeconv of C has only decimal_point");
ok(!defined setlocale(LC_ALL, "no_such_locale.XYZ"), "an unknown locale is undef");
is(setlocale(LC_CTYPE), "C", "and changes nothing");
is(POSIX::strcoll("a", "b") < 0 ? -1 : 1, -1, "strcoll");
is(POSIX::strxfrm("abc"), "abc", "strxfrm under C is the identity");
is(1.5 . "", "1.5", "numbers still print with a dot");

# Multibyte conversion, under a UTF-8 locale when the system has one.
my $utf8 = setlocale(LC_CTYPE, "C.UTF-8") || setlocale(LC_CTYPE, "C.utf8");
if ($utf8) {
    is(POSIX::mblen("\xc3\xa9x", 4), 2, "mblen of a two-byte character");
    is(POSIX::mblen("", 1), 0, "mblen of the empty string");
    is(POSIX::mblen("\xc3", 1), -1, "mblen of an incomplete one");
    my $wide = "\0" x 16;
    is(POSIX::mbstowcs($wide, "h\xc3\xa9", 4), 2, "mbstowcs counts characters");
    is(join(",", unpack("L2", $wide)), "104,233", "and writes them");
    is(POSIX::mbstowcs($wide, "\xff", 4), 18446744073709551615, "mbstowcs of a bad sequence");
    my $wc = "\0" x 4;
    is(POSIX::mbtowc($wc, "\xc3\xa9", 2), 2, "mbtowc");
    is(unpack("L", $wc), 233, "writes one character");
    my $mb = "\0" x 8;
    is(POSIX::wcstombs($mb, pack("L2", 0x20ac, 0), 8), 3, "wcstombs");
    is(substr($mb, 0, 3), "\xe2\x82\xac", "writes the bytes");
    is(POSIX::wcstombs($mb, pack("L", 0xd800), 8), -1, "wcstombs of an unconvertible character");
    my $one = "\0" x 8;
    is(POSIX::wctomb($one, 0xe9), 2, "wctomb");
    is(substr($one, 0, 2), "\xc3\xa9", "writes it");
    setlocale(LC_CTYPE, "C");
} else {
    ok(1, "skipped: no UTF-8 locale") for 1 .. 14;
}

done_testing();
