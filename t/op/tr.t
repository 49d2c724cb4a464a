# tr/// and y///: counting, replacing, deleting, squeezing, complements, wide
# characters, targets and read-only values.
use Check;

# The code points of a string, so that wide characters show in a diagnostic.
sub codes {
    my $s = shift;
    my @c;
    for my $i (0 .. length($s) - 1) {
        push @c, sprintf('%x', ord(substr($s, $i, 1)));
    }
    return join '.', @c;
}

# Byte lists: each case is [input, expected result, expected count], run by
# the transliteration beside it.
my @bytes = (
    [sub { $_[0] =~ tr/a-z// }, 'Hello World', 'Hello World', 8, 'counting leaves the string'],
    [sub { $_[0] =~ tr/a-z/A-Z/ }, 'Hello World', 'HELLO WORLD', 8, 'a range to a range'],
    [sub { $_[0] =~ tr/A-Za-z/N-ZA-Mn-za-m/ }, 'Hello, World!', 'Uryyb, Jbeyq!', 10, 'rot13'],
    [sub { $_[0] =~ tr/a-z//d }, 'Hello World', 'H W', 8, 'an empty list with d deletes'],
    [sub { $_[0] =~ tr/abc/d/d }, 'abcabcx', 'ddx', 6, 'beyond the replacement with d: deleted'],
    [sub { $_[0] =~ tr/abc/de/ }, 'abcx', 'deex', 3, 'the last replacement repeats'],
    [sub { $_[0] =~ tr/a-zA-Z//s }, 'aabbccdd  xxYY', 'abcd  xY', 12, 'squeeze without a replacement'],
    [sub { $_[0] =~ tr/a//s }, 'aaa', 'a', 3, 'a run of one letter'],
    [sub { $_[0] =~ tr/a-z/x/s }, 'ab cd', 'x x', 4, 'squeeze after mapping'],
    [sub { $_[0] =~ tr/ab/a/ds }, 'aba', 'a', 3, 'a deleted byte does not end a squeezed run'],
    [sub { $_[0] =~ tr/aa/bc/ }, 'a', 'b', 1, 'the first occurrence in the search list wins'],
    [sub { $_[0] =~ tr/a//c }, 'abca', 'abca', 2, 'complement counts the rest'],
    [sub { $_[0] =~ tr/a-z/_/c }, 'ab, cd!', 'ab__cd_', 3, 'complement replaces the rest'],
    [sub { $_[0] =~ tr/a-z//cd }, 'Hello, World', 'elloorld', 4, 'complement with d'],
    [sub { $_[0] =~ tr/a-zA-Z/ /cs }, 'a,,b  c', 'a b c', 4, 'complement and squeeze'],
    [sub { $_[0] =~ tr/\x00-\xfd/AB/c }, "\xfe\xffa", 'ABa', 2, 'complement over the high bytes'],
    [sub { $_[0] =~ tr/abc/abc/ }, 'abcd', 'abcd', 3, 'identical lists only count'],
    [sub { $_[0] =~ y/a-c/A-C/ }, 'abcd', 'ABCd', 3, 'y is tr'],
    [sub { $_[0] =~ tr/\x{e9}/e/ }, "caf\x{e9}", 'cafe', 1, 'a Latin-1 byte'],
);
for my $c (@bytes) {
    my ($code, $in, $want, $count, $name) = @$c;
    my $s = $in;
    my $n = $code->($s);
    is($s, $want, $name);
    is($n, $count, "$name: count");
}

# The same tables on UTF-8 targets, and wide characters in the lists.
my @wide = (
    [sub { $_[0] =~ tr/a-z/A-Z/ }, "ab\x{100}c", "AB\x{100}C", 3, 'byte table on a UTF-8 target'],
    [sub { $_[0] =~ tr/a//c }, "ab\x{100}", "ab\x{100}", 2, 'complement counts wide characters'],
    [sub { $_[0] =~ tr/a/X/c }, "ab\x{100}", 'aXX', 2, 'complement replaces wide characters'],
    [sub { $_[0] =~ tr/a//cd }, "ab\x{100}a", 'aa', 2, 'complement deletes wide characters'],
    [sub { $_[0] =~ tr/\x00-\xff/ab/c }, "\x{100}\x{101}\x{102}", 'abb', 3,
     'complement: replacements left over go to wide characters'],
    [sub { $_[0] =~ tr/ab/a/ds }, "aba\x{100}", "aa\x{100}", 3,
     'on UTF-8 text a deleted character ends a squeezed run'],
    [sub { $_[0] =~ tr/a-z//s }, "aa\x{100}\x{100}bb", "a\x{100}\x{100}b", 4,
     'squeeze copies wide characters'],
    [sub { $_[0] =~ tr/a/\x{e9}/ }, "aba\x{100}", "\x{e9}b\x{e9}\x{100}", 2,
     'a replacement that takes more bytes'],
    [sub { $_[0] =~ tr/\x{100}/a/ }, "\x{100}b\x{101}", "ab\x{101}", 1, 'one wide character'],
    [sub { $_[0] =~ tr/\x{100}-\x{102}/a/ }, "a\x{100}b\x{102}\x{101}", 'aabaa', 3,
     'beyond the replacement list: the last character'],
    [sub { $_[0] =~ tr/\x{100}-\x{101}//d }, "a\x{100}\x{101}b", 'ab', 2, 'wide characters deleted'],
    [sub { $_[0] =~ tr/\x{100}-\x{102}/xy/d }, "\x{100}\x{101}\x{102}z", 'xyz', 3,
     'wide characters beyond the list deleted'],
    [sub { $_[0] =~ tr/\x{100}-\x{101}// }, "a\x{100}\x{101}\x{102}", "a\x{100}\x{101}\x{102}", 2,
     'counting wide characters'],
    [sub { $_[0] =~ tr/a-c/\x{100}-\x{102}/ }, "abc\x{e9}", "\x{100}\x{101}\x{102}\x{e9}", 3,
     'to wide characters: a byte string is upgraded'],
    [sub { $_[0] =~ tr/\x{100}-\x{102}/X/s }, "\x{100}\x{101}\x{102}a\x{100}", 'XaX', 4,
     'wide characters squeezed'],
    [sub { $_[0] =~ tr/\x{100}/X/c }, "a\x{100}b", "X\x{100}X", 2, 'complement of a wide character'],
    [sub { $_[0] =~ tr/\x{100}//cd }, "a\x{100}b\x{3000}", "\x{100}", 3,
     'complement of a wide character with d'],
    [sub { $_[0] =~ tr/\x{100}a/\x{101}/ }, "ab\x{100}a", "\x{101}b\x{101}\x{101}", 3,
     'the last replacement may be longer than what it replaces'],
    [sub { $_[0] =~ tr/\x{100}-\x{200}/\x{1000}-\x{1100}/ }, "\x{150}\x{200}", "\x{1050}\x{1100}", 2,
     'a wide range to a wider range'],
);
for my $c (@wide) {
    my ($code, $in, $want, $count, $name) = @$c;
    my $s = $in;
    my $n = $code->($s);
    is(codes($s), codes($want), $name);
    is($n, $count, "$name: count");
}

# The UTF-8 flag after replacing, even when the result is ASCII; counting
# leaves it alone.
{
    my $s = "a\x{100}";
    $s =~ tr/\x{100}/b/;
    ok(utf8::is_utf8($s), 'a replacing tr on UTF-8 keeps the flag');
    my $t = 'abc';
    $t =~ tr/a/\x{100}/;
    ok(utf8::is_utf8($t), 'a wide replacement makes UTF-8');
    my $u = 'abc';
    $u =~ tr/\x{100}//;
    ok(!utf8::is_utf8($u), 'counting wide characters leaves a byte string');
}

# Targets: $_, a lexical $_, elements, the result in list context, !~.
{
    $_ = 'abc';
    my $n = tr/a-b/A-B/;
    is("$_ $n", 'ABc 2', '$_ is the default target');
    $_ = 'xyz';
    is(y/x//, 1, 'y counts $_');
    my $outer = 'abc';
    {
        my $_ = 'aaa';
        tr/a/b/;
        is($_, 'bbb', 'a lexical $_ is the target');
    }
    is($_, 'xyz', 'the global $_ is left alone');
    my %h = (k => 'hello');
    my @a = ('one');
    $h{k} =~ tr/l/L/;
    $a[0] =~ tr/o/0/;
    is("$h{k} $a[0]", 'heLLo 0ne', 'hash and array elements');
    my @r = ('banana' =~ tr/a//);
    is("@r", '3', 'list context gives the count');
    ok(('abc' !~ tr/x//), '!~ negates the count');
    my $u;
    my $un = ($u =~ tr/a/b/);
    ok(!defined $u && $un == 0, 'an undefined target stays undefined');
    my $e = '';
    is(($e =~ tr/a/b/) . "[$e]", '0[]', 'an empty target');
    my $num = 123;
    $num =~ tr/0-9/a-j/;
    is($num, 'bcd', 'a number becomes the string');
    my $big = 'x' x 1000;
    is(($big =~ tr/x/y/) . substr($big, 999), '1000y', 'a long string');
}

# Read-only values: counting is allowed, replacing is not.
{
    my $n;
    for my $c ('hello') {
        $n = ($c =~ tr/a-z//);
    }
    is($n, 5, 'counting a constant');
    my $died = !eval {
        for my $c ('hello') {
            $c =~ tr/a-z/A-Z/;
        }
        1;
    };
    ok($died && index($@, 'Modification of a read-only value attempted') == 0,
       'replacing in a constant dies');
    is(('hello' =~ tr/l//), 2, 'counting a literal');
}

# A backward range of wide characters is refused when compiled.
{
    my $ok = eval 'my $s = "a"; $s =~ tr/\x{200}-\x{100}//; 1';
    ok(!$ok && index($@, 'Invalid range "') == 0
           && index($@, '" in transliteration operator') > 0, 'backward wide range');
}

# An escape in error gives no character; a range beside it must not reach
# outside the list for its other end.
for my $c (
    ['tr/\x{-a//', 'Missing right brace on \x{}'],
    ['tr/a-\x{//', 'Missing right brace on \x{}'],
    ['tr/\x{-\x{//', 'Missing right brace on \x{}'],
    ['y/\x{/a/', 'Missing right brace on \x{}'],
    ['tr/\x{100}-\x{//', 'Missing right brace on \x{}'],
    ['tr/\N{U+-a//', 'Missing right brace on \N{}'],
    ['tr/a-\N{U+//', 'Missing right brace on \N{}'],
    ['tr/a-\N{U+zz}//', 'Invalid hexadecimal number in \N{U+...}'],
    ['tr/a-\c//', 'Missing control char name in \c'],
    ['qr/\x{-a/', 'Missing right brace on \x{} in regex'],
    ['"\x{-"', 'Missing right brace on \x{}'],
) {
    my ($code, $msg) = @$c;
    my $ok = eval "\$_ = 'abc'; $code; 1";
    ok(!$ok && index($@, $msg) == 0, "$code: $msg") or diag($@);
}

done_testing();
