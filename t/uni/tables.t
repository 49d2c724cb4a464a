# The Unicode tables by name: general categories, scripts, the POSIX classes,
# and the loose forms of their names, read through utf8's SWASHNEW.
use Check;
require utf8;

sub table { utf8->SWASHNEW($_[0], undef, 1, 0) }

# Whether a table's LIST text holds the code point.
sub holds {
    my ($name, $cp) = @_;
    my $t = table($name);
    return "no table: $t" unless ref $t;
    my $list = $t->{LIST};
    my $pos = 0;
    while ($pos < length $list) {
        my $nl = index($list, "\n", $pos);
        my $line = substr($list, $pos, $nl - $pos);
        $pos = $nl + 1;
        my $tab = index($line, "\t");
        my ($lo, $hi) = $tab < 0 ? (hex $line, hex $line)
                                 : (hex substr($line, 0, $tab), hex substr($line, $tab + 1));
        return 1 if $cp >= $lo && $cp <= $hi;
        return 0 if $lo > $cp;
    }
    return 0;
}

my @cases = (
    # general categories, one member each, and a character they leave out
    [Lu => 0x391, 0x3B1], [Ll => 0x3B1, 0x391], [Lt => 0x1C5, 0x1C4], [Lm => 0x2B0, 0x61],
    [Lo => 0x5D0, 0x61], [Mn => 0x300, 0x903], [Mc => 0x903, 0x300], [Me => 0x20DD, 0x300],
    [Nd => 0x660, 0xB2], [Nl => 0x2160, 0x31], [No => 0xB2, 0x31], [Pc => 0x5F, 0x2D],
    [Pd => 0x2D, 0x5F], [Ps => 0x28, 0x29], [Pe => 0x29, 0x28], [Pi => 0xAB, 0xBB],
    [Pf => 0xBB, 0xAB], [Po => 0x21, 0x28], [Sm => 0x2B, 0x24], [Sc => 0x24, 0x2B],
    [Sk => 0x5E, 0x2B], [So => 0xA9, 0x2B], [Zs => 0x3000, 0x2028], [Zl => 0x2028, 0x20],
    [Zp => 0x2029, 0x20], [Cc => 0x07, 0x20], [Cf => 0xAD, 0x20], [Cs => 0xD800, 0xE000],
    [Co => 0xE000, 0xD800], [Cn => 0x378, 0x377],
    [Cn => 0x10FFFF, 0x10FFFD],    # the last plane: private use up to FFFD
    # their unions
    [L => 0x3B1, 0x31], [LC => 0x1C5, 0x2B0], ['L&' => 0x391, 0x5D0], [M => 0x20DD, 0x61],
    [N => 0x2160, 0x61], [P => 0xAB, 0x2B], [S => 0xA9, 0x21], [Z => 0x2029, 0x09],
    [C => 0x378, 0x41], [C => 0xAD, 0x20],
    # long names, loose names, prefixes
    [Uppercase_Letter => 0x391, 0x3B1], ['Upper case letter' => 0x391, 0x3B1],
    ['uppercase-letter' => 0x391, 0x3B1], [Decimal_Number => 0x660, 0x41],
    [Punctuation => 0x21, 0x41], [Letter => 0x41, 0x21], [Cased_Letter => 0x1C5, 0x2B0],
    [IsLu => 0x391, 0x3B1], [IsL => 0x41, 0x21], ['gc=Lu' => 0x391, 0x3B1],
    ['General_Category=Lu' => 0x391, 0x3B1], ['Category = Lu' => 0x391, 0x3B1],
    ['gc=Uppercase_Letter' => 0x391, 0x3B1],
    # scripts
    [Greek => 0x3B1, 0x61], [IsGreek => 0x3B1, 0x61], ['sc=Greek' => 0x3B1, 0x61],
    ['Script=Greek' => 0x3B1, 0x61], [greek => 0x3B1, 0x61], [Grek => 0x3B1, 0x61],
    ['sc=grek' => 0x3B1, 0x61], [Latin => 0x61, 0x3B1], [Cyrillic => 0x416, 0x61],
    [Han => 0x4E00, 0x61], [Arabic => 0x627, 0x5D0], [Hebrew => 0x5D0, 0x627],
    [Common => 0x31, 0x61], [Inherited => 0x300, 0x61], [Qaai => 0x300, 0x61],
    [Unknown => 0x378, 0x41], [Old_Italic => 0x10300, 0x61],
    # the POSIX-named classes
    [IsAlnum => 0x660, 0x21], [IsAlnum => 0x3B1, 0x5F], [IsASCII => 0x7F, 0x80],
    [IsLower => 0x3B1, 0x391], [IsUpper => 0x391, 0x3B1], [IsSpace => 0x2028, 0x200B],
    [IsSpace => 0x0B, 0x41], [IsBlank => 0x3000, 0x0A], [IsBlank => 0x09, 0x2028],
    [IsVertSpace => 0x2028, 0x3000], [IsVertSpace => 0x85, 0x09],
    [IsVertSpace => 0x0B, 0x20], [IsHorizSpace => 0x3000, 0x2028],
    [IsHorizSpace => 0x180E, 0x0A], [IsHorizSpace => 0xA0, 0x85],
    [Alpha => 0x3B1, 0x660], [Alnum => 0x661, 0x2D], [Digit => 0x661, 0x2160],
    [Space => 0x85, 0x41], [Word => 0x5F, 0x2D], [XDigit => 0xFF21, 0x47],
    [Upper => 0x391, 0x3B1], [Lower => 0x3B1, 0x391], [Punct => 0xAB, 0x2B],
    [Any => 0x10FFFF, -1], [Assigned => 0x41, 0x378], [ASCII => 0x41, 0xE9],
);
for my $c (@cases) {
    my ($name, $in, $out) = @$c;
    is(holds($name, $in), 1, sprintf('%s holds %04X', $name, $in));
    is(holds($name, $out), 0, sprintf('%s leaves out %04X', $name, $out)) if $out >= 0;
}

# Every name of a table answers with the one hash, so its swatches are built once.
my $greek = table('Greek');
is(table($_), $greek, "$_ is the Greek table") for 'sc=Greek', 'IsGreek', 'Grek', 'greek';
is($greek->{TYPE}, 'sc=Greek', 'the type names the table');
is($greek->{BITS}, 1, 'a property has one bit');
is(table('IsWord')->{TYPE}, 'IsWord', 'an exact name keeps its table');
isnt(table('Lu'), table('Ll'), 'upper and lower case letters differ');

# Names that mean nothing come back as they were asked for.
is(table($_), $_, "$_ is no table")
    for 'Nope', 'sc=Lu', 'gc=Greek', 'Is', 'IsNope', 'Script=', 'Latin=Greek';
is(table('utf8::Nope'), 'Nope', 'the package prefix goes first');

# A bracketed class's description names tables in any of their forms.
my $class = utf8->SWASHNEW('', "+utf8::Greek\n!utf8::IsAlnum\n", 1, 0);
is(ref $class, 'HASH', 'a class of named tables');
is($class->{'utf8::Greek'}, $greek, 'its members are the tables themselves');
is(utf8->SWASHNEW('', "+utf8::IsWord\n-utf8::Bogus\n", 1, 0), 'Bogus',
   'a class naming an unknown table answers with that name');

done_testing();
