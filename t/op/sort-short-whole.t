# Strings of a short whole number, as lines hold them, sorted as numbers: each
# keeps the number, the flags and the body the conversion gives it, and the
# strings next to that shape (longer, signed, with other text) the same too.
use Check;
use Optree qw(svref_2object);

my $mask = Optree::SVf_IOK | Optree::SVf_NOK | Optree::SVp_IOK | Optree::SVp_NOK |
           Optree::SVf_IVisUV | Optree::SVf_POK;
sub state_of {
    my $o = svref_2object(\$_[0]);
    my $f = $o->FLAGS;
    (my $class = ref $o) =~ s/^Optree:://;
    my @s = ($class, sprintf('%x', $f & $mask), utf8::is_utf8($_[0]) ? 'utf8' : 'bytes');
    push @s, 'iv=' . ($f & Optree::SVf_IVisUV ? $o->UVX : $o->IVX) if $f & Optree::SVp_IOK;
    push @s, sprintf('nv=%.17g', $o->NV) if $f & Optree::SVp_NOK;
    return join(' ', @s);
}
sub esc { my $s = shift; $s =~ s/([^ -~])/sprintf('\\x%02x', ord $1)/ge; $s }

my @cases = ("999999999999999\n", "1000000000000000\n", "-999999999999999", "-1000000000000000",
             "000000000000000000007", "-0", "-00", "0\n", "00", " \t\n\r\f7 \t\n\r\f", "7\x0b",
             "\x0b7", "+7", "7.", "7.0", "7e0", "1 2", "-", "", " ", "\n", "12abc", "- 5", "--5",
             "-12\n", "12\r\n", "0012", "18446744073709551615");
my @warned;
local $SIG{__WARN__} = sub { my $w = shift; $w =~ s/ at \S+ line \d+\.\n\z//; push @warned, esc($w) };
my @got;
{
    use warnings;
    # a short list, one sorted by keys and one by the radix sort; in place and copied
    for my $copies (1, 20, 200) {
        my @a = map { "$_" } (@cases) x $copies;
        my @b = reverse @a;
        my @sorted = sort { $a <=> $b } @a;
        @b = sort { $b <=> $a } @b;
        is(join('|', @sorted), join('|', reverse @b), "ascending and descending agree $copies");
        push @got, join("\n", map { '[' . esc($_) . '] ' . state_of($_) } @a[0 .. $#cases]);
        my @u = map { my $s = "$_"; utf8::upgrade($s); $s } @cases;
        my @us = sort { $a <=> $b } @u;
        push @got, join("\n", map { '[' . esc($_) . '] ' . state_of($_) } @u);
    }
}
is($got[$_], $got[0], "the same states each time $_") for 2, 4;
is($got[$_], $got[1], "the same states each time, upgraded $_") for 3, 5;
is($got[0] . "\n", <<'END', 'what each string keeps');
[999999999999999\x0a] PVNV 2600 bytes nv=999999999999999
[1000000000000000\x0a] PVNV 2600 bytes nv=1000000000000000
[-999999999999999] PVNV 2600 bytes nv=-999999999999999
[-1000000000000000] PVNV 2600 bytes nv=-1000000000000000
[000000000000000000007] PVNV 2600 bytes nv=7
[-0] PVNV 2600 bytes nv=-0
[-00] PVNV 2600 bytes nv=-0
[0\x0a] PVNV 2600 bytes nv=0
[00] PVNV 2600 bytes nv=0
[ \x09\x0a\x0d\x0c7 \x09\x0a\x0d\x0c] PVNV 2600 bytes nv=7
[7\x0b] PVNV 2400 bytes nv=7
[\x0b7] PVNV 2400 bytes nv=0
[+7] PVNV 2600 bytes nv=7
[7.] PVNV 2600 bytes nv=7
[7.0] PVNV 2600 bytes nv=7
[7e0] PVNV 2600 bytes nv=7
[1 2] PVNV 2400 bytes nv=1
[-] PVNV 2400 bytes nv=-0
[] PVNV 2400 bytes nv=0
[ ] PVNV 2400 bytes nv=0
[\x0a] PVNV 2400 bytes nv=0
[12abc] PVNV 2400 bytes nv=12
[- 5] PVNV 2400 bytes nv=-0
[--5] PVNV 2400 bytes nv=-0
[-12\x0a] PVNV 2600 bytes nv=-12
[12\x0d\x0a] PVNV 2600 bytes nv=12
[0012] PVNV 2600 bytes nv=12
[18446744073709551615] PVNV 80003500 bytes iv=18446744073709551615 nv=1.8446744073709552e+19
END
is($got[1] . "\n", <<'END', 'what each upgraded string keeps');
[999999999999999\x0a] PVNV 2600 utf8 nv=999999999999999
[1000000000000000\x0a] PVNV 2600 utf8 nv=1000000000000000
[-999999999999999] PVNV 2600 utf8 nv=-999999999999999
[-1000000000000000] PVNV 2600 utf8 nv=-1000000000000000
[000000000000000000007] PVNV 2600 utf8 nv=7
[-0] PVNV 2600 utf8 nv=-0
[-00] PVNV 2600 utf8 nv=-0
[0\x0a] PVNV 2600 utf8 nv=0
[00] PVNV 2600 utf8 nv=0
[ \x09\x0a\x0d\x0c7 \x09\x0a\x0d\x0c] PVNV 2600 utf8 nv=7
[7\x0b] PVNV 2400 utf8 nv=7
[\x0b7] PVNV 2400 utf8 nv=0
[+7] PVNV 2600 utf8 nv=7
[7.] PVNV 2600 utf8 nv=7
[7.0] PVNV 2600 utf8 nv=7
[7e0] PVNV 2600 utf8 nv=7
[1 2] PVNV 2400 utf8 nv=1
[-] PVNV 2400 utf8 nv=-0
[] PVNV 2400 utf8 nv=0
[ ] PVNV 2400 utf8 nv=0
[\x0a] PVNV 2400 utf8 nv=0
[12abc] PVNV 2400 utf8 nv=12
[- 5] PVNV 2400 utf8 nv=-0
[--5] PVNV 2400 utf8 nv=-0
[-12\x0a] PVNV 2600 utf8 nv=-12
[12\x0d\x0a] PVNV 2600 utf8 nv=12
[0012] PVNV 2600 utf8 nv=12
[18446744073709551615] PVNV 80003500 utf8 iv=18446744073709551615 nv=1.8446744073709552e+19
END
my %w;
is(join("\n", grep { !$w{$_}++ } @warned) . "\n", <<'END', 'the warnings, each once per value');
Argument "7^K" isn't numeric in sort
Argument "^K7" isn't numeric in sort
Argument "1 2" isn't numeric in sort
Argument "-" isn't numeric in sort
Argument "" isn't numeric in sort
Argument " " isn't numeric in sort
Argument "\n" isn't numeric in sort
Argument "12abc" isn't numeric in sort
Argument "- 5" isn't numeric in sort
Argument "--5" isn't numeric in sort
Argument "\x{37}\x{b}" isn't numeric in sort
Argument "\x{b}\x{37}" isn't numeric in sort
Argument "\x{31}\x{20}..." isn't numeric in sort
Argument "\x{2d}" isn't numeric in sort
Argument "\x{20}" isn't numeric in sort
Argument "\x{a}" isn't numeric in sort
Argument "\x{31}\x{32}..." isn't numeric in sort
Argument "\x{2d}\x{20}..." isn't numeric in sort
Argument "\x{2d}\x{2d}..." isn't numeric in sort
END

# Lines next to the shape of eight to fifteen digits and a newline: each
# value, its flags and its warning as the conversion gives them.
{
    my @lines = ("12345678\n", "123456789012345\n", "1234567890123456\n", "1234567\n",
                 "1234567a9\n", "1234a6789\n", "12345678 \n", "123456789\r\n", "12345678\n\n",
                 "\n12345678", "-12345678\n", "00000000000\n", "12345678 9\n", "123456789012.4\n");
    @warned = ();
    {
        use warnings;
        @lines = sort { $a <=> $b } @lines;
    }
    is(join("\n", (map { '[' . esc($_) . '] ' . state_of($_) } @lines), @warned) . "\n", <<'END', 'digit lines');
[-12345678\x0a] PVNV 2600 bytes nv=-12345678
[00000000000\x0a] PVNV 2600 bytes nv=0
[1234a6789\x0a] PVNV 2400 bytes nv=1234
[1234567\x0a] PVNV 2600 bytes nv=1234567
[1234567a9\x0a] PVNV 2400 bytes nv=1234567
[12345678\x0a] PVNV 2600 bytes nv=12345678
[12345678 \x0a] PVNV 2600 bytes nv=12345678
[12345678\x0a\x0a] PVNV 2600 bytes nv=12345678
[\x0a12345678] PVNV 2600 bytes nv=12345678
[12345678 9\x0a] PVNV 2400 bytes nv=12345678
[123456789\x0d\x0a] PVNV 2600 bytes nv=123456789
[123456789012.4\x0a] PVNV 2600 bytes nv=123456789012.39999
[123456789012345\x0a] PVNV 2600 bytes nv=123456789012345
[1234567890123456\x0a] PVNV 2600 bytes nv=1234567890123456
Argument "1234567a9\n" isn't numeric in sort
Argument "1234a6789\n" isn't numeric in sort
Argument "12345678 9\n" isn't numeric in sort
END
}

# The order of lines of numbers, ties in their order, sorted as the numbers
# they hold, and a later use of the cached number.
{
    my @l = map { sprintf("%09d\n", ($_ * 7919) % 5003) } 1 .. 6000;
    push @l, "-5\n", "5\n", "05\n", " 5\n";
    my @want = map { $_->[1] } sort { $a->[0] <=> $b->[0] || $a->[2] <=> $b->[2] }
               map { [0 + $l[$_], $l[$_], $_] } 0 .. $#l;
    my @copy = @l;
    @l = sort { $a <=> $b } @l;
    is(join('', @l), join('', @want), 'lines in place');
    is(join('', sort { $a <=> $b } @copy), join('', @want), 'lines copied');
    is(join(',', map { $_ | 1 } @l[0 .. 4]), '18446744073709551611,1,1,3,3', 'the cached numbers read by a bitwise or');
}

done_testing();
