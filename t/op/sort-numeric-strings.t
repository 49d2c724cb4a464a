# Strings compared as numbers by sort keep what the conversion caches in them:
# the number, its flags (a later bitwise op reads them), the warning texts.
use Check;
use Optree qw(svref_2object);

my @cases = ("10\n", "-5", "-0", "0", "007", " 42 ", "+7", "1.5", "1e3", "0 but true",
             "9007199254740991", "9007199254740992", "9007199254740993", "18446744073709551615",
             "18446744073709551616", "-9223372036854775808", "-9223372036854775809",
             "inf", "-nan", "10abc", "abc", "", "0x10", " \t12\r\n", "1_000");
my $mask = Optree::SVf_IOK | Optree::SVf_NOK | Optree::SVp_IOK | Optree::SVp_NOK |
           Optree::SVf_IVisUV | Optree::SVf_POK;
sub state_of {
    my $o = svref_2object(\$_[0]);
    my $f = $o->FLAGS;
    my @s = (sprintf('%x', $f & $mask));
    push @s, 'iv=' . ($f & Optree::SVf_IVisUV ? $o->UVX : $o->IVX) if $f & Optree::SVp_IOK;
    push @s, sprintf('nv=%.17g', $o->NV) if $f & Optree::SVp_NOK;
    return join(' ', @s);
}

sub esc { my $s = shift; $s =~ s/([\t\r\n])/sprintf('\\x%02x', ord $1)/ge; $s }

my @warned;
local $SIG{__WARN__} = sub { my $w = shift; $w =~ s/ at \S+ line \d+\.\n\z//; push @warned, $w };
my %want;
{
    use warnings;
    # a short list and one long enough to be sorted by keys
    for my $copies (1, 20) {
        my @a = map { my $s = $_; ($s) x 1 } (@cases) x $copies;
        @a = map { "$_" } @a;
        my @sorted = sort { $a <=> $b } @a;
        my @in_place = @a;
        my $kept = \$in_place[0];
        @in_place = sort { $a <=> $b } @in_place;
        is(join(',', map { ref \$_ } @in_place), join(',', ('SCALAR') x @a), "in place $copies");
        ok((grep { \$_ == $kept } @in_place) == 1, "an element referenced elsewhere stays the element $copies");
        is(join('|', @sorted), join('|', @in_place), "a copy and in place agree $copies");
        my %seen;
        $want{$copies} = join("\n", map { my $s = $_; $seen{$s}++ ? () : "[" . esc($s) . "] " . state_of($_) } @a);
    }
}
is($want{1}, $want{20}, 'both sorts leave the same values');
is($want{1} . "\n", <<'END', 'what each string keeps');
[10\x0a] 2600 nv=10
[-5] 2600 nv=-5
[-0] 2600 nv=-0
[0] 2600 nv=0
[007] 2600 nv=7
[ 42 ] 2600 nv=42
[+7] 2600 nv=7
[1.5] 2600 nv=1.5
[1e3] 2600 nv=1000
[0 but true] 2600 nv=0
[9007199254740991] 2600 nv=9007199254740991
[9007199254740992] 3700 iv=9007199254740992 nv=9007199254740992
[9007199254740993] 3500 iv=9007199254740993 nv=9007199254740992
[18446744073709551615] 80003500 iv=18446744073709551615 nv=1.8446744073709552e+19
[18446744073709551616] 2600 nv=1.8446744073709552e+19
[-9223372036854775808] 3700 iv=-9223372036854775808 nv=-9.2233720368547758e+18
[-9223372036854775809] 2600 nv=-9.2233720368547758e+18
[inf] 2600 nv=inf
[-nan] 2600 nv=-nan
[10abc] 2400 nv=10
[abc] 2400 nv=0
[] 2400 nv=0
[0x10] 2400 nv=0
[ \x0912\x0d\x0a] 2600 nv=12
[1_000] 2400 nv=1
END
my %w;
is(join("\n", grep { !$w{$_}++ } @warned) . "\n", <<'END', 'the warnings, each once per value');
Argument "10abc" isn't numeric in sort
Argument "abc" isn't numeric in sort
Argument "" isn't numeric in sort
Argument "0x10" isn't numeric in sort
Argument "1_000" isn't numeric in sort
END

# the number cached in a string shows in a later bitwise op
{
    my @s = ("12", "3\n", "abc");
    my @t = sort { $a <=> $b } @s;
    is(join(',', map { $_ | "1" } @s), '13,3,1', 'bitwise or after the sort');
}

# reverse sort and numeric sort of mixed values
{
    my @m = (3, "2.5", "10", -1, "2e1", 0.5, "-0.0");
    is(join(',', reverse sort { $a <=> $b } @m), '2e1,10,3,2.5,0.5,-0.0,-1', 'reverse of a numeric sort');
    is(join(',', sort { $b <=> $a } @m), '2e1,10,3,2.5,0.5,-0.0,-1', 'descending');
}

done_testing();
