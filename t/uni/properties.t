# Patterns that name Unicode properties: \p{...}, \P{...} and the POSIX and
# white-space classes, matched against characters beyond Latin-1.
use Check;

my @cases = (
    # [string, pattern, should match, name]
    ["\x{3b1}", qr/\p{Greek}/,    1, 'alpha is Greek'],
    ["\x{3b1}", qr/\p{IsGreek}/,  1, 'an Is prefix'],
    ["\x{3b1}", qr/\p{sc=Greek}/, 1, 'sc='],
    ["\x{3b1}", qr/\p{Script=Greek}/, 1, 'Script='],
    ["\x{3b1}", qr/\p{greek}/,    1, 'lower case name'],
    ["\x{430}", qr/\p{Greek}/,    0, 'Cyrillic a is not Greek'],
    ["\x{3b1}", qr/\P{Greek}/,    0, '\P negates'],
    ["\x{3b1}", qr/\p{^Greek}/,   0, '^ negates'],
    ["a",       qr/\p{Latin}/,    1, 'a is Latin'],
    ["\x{4e00}", qr/\p{Han}/,     1, 'Han'],
    ["\x{3b1}", qr/\p{Ll}/,       1, 'alpha is Ll'],
    ["\x{391}", qr/\p{Lu}/,       1, 'capital alpha is Lu'],
    ["\x{391}", qr/\p{Ll}/,       0, 'capital alpha is not Ll'],
    ["\x{391}", qr/\p{Upper case letter}/, 1, 'loose long name'],
    ["\x{391}", qr/\p{gc=Lu}/,    1, 'gc='],
    ["\x{391}", qr/\p{General_Category=Uppercase_Letter}/, 1, 'long property and value'],
    ["\x{3b1}", qr/\p{L}/,        1, 'L'],
    ["\x{3b1}", qr/\pL/,          1, 'one-letter form'],
    ["\x{661}", qr/\P{L}/,        1, 'a digit is not a letter'],
    ["\x{661}", qr/\PL/,          1, 'one-letter negated form'],
    ["\x{660}", qr/\p{Nd}/,       1, 'Arabic-Indic zero is Nd'],
    ["\x{2160}", qr/\p{Nd}/,      0, 'Roman numeral is not Nd'],
    ["\x{2160}", qr/\p{N}/,       1, 'but is N'],
    ["\x{378}", qr/\p{Cn}/,       1, 'unassigned'],
    ["\x{378}", qr/\p{Assigned}/, 0, 'not assigned'],
    ["\x{10ffff}", qr/\p{Any}/,   1, 'Any'],
    ["\x{3b1}", qr/^[\p{Greek}\p{Nd}]+$/, 1, 'two properties in one class'],
    ["\x{3b1}\x{663}", qr/^[\p{Greek}\p{Nd}]+$/, 1, 'both members'],
    ["\x{3b1}", qr/[^\p{Greek}]/, 0, 'a negated class'],
    # POSIX classes and white space above Latin-1
    ["\x{3b1}", qr/[[:alnum:]]/,  1, 'alpha is alnum'],
    ["\x{663}", qr/[[:alnum:]]/,  1, 'Arabic-Indic three is alnum'],
    ["\x{2014}", qr/[[:alnum:]]/, 0, 'em dash is not alnum'],
    ["\x{2014}", qr/[[:^alnum:]]/, 1, 'negated POSIX class'],
    ["\x{391}", qr/[[:upper:]]/,  1, 'capital alpha is upper'],
    ["\x{3b1}", qr/[[:upper:]]/,  0, 'alpha is not upper'],
    ["\x{3b1}", qr/[[:lower:]]/,  1, 'alpha is lower'],
    ["\x{100}", qr/[[:ascii:]]/,  0, 'A macron is not ASCII'],
    ["\x{3000}", qr/[[:space:]]/, 1, 'ideographic space is space'],
    ["\x{3000}", qr/[[:blank:]]/, 1, 'ideographic space is blank'],
    ["\x{2028}", qr/[[:blank:]]/, 0, 'line separator is not blank'],
    ["\x{3000}", qr/[\h]/,        1, 'ideographic space in [\h]'],
    ["\x{2028}", qr/[\h]/,        0, 'line separator not in [\h]'],
    ["\x{2028}", qr/[\v]/,        1, 'line separator in [\v]'],
    ["\x{3000}", qr/[\v]/,        0, 'ideographic space not in [\v]'],
    ["\x{3000}", qr/[\H]/,        0, '[\H]'],
    ["\x{2029}", qr/[\V]/,        0, '[\V]'],
);
for my $c (@cases) {
    my ($str, $re, $want, $name) = @$c;
    is(($str =~ $re) ? 1 : 0, $want, $name);
}

ok(!eval { "\x{3b1}" =~ /\p{NoSuchProperty}/; 1 }, 'an unknown property dies');
is(substr($@, 0, 55), q{Can't find Unicode property definition "NoSuchProperty"},
   'with its name');
ok(!eval { "\x{3b1}" =~ /\p{sc=Lu}/; 1 }, 'sc= names only scripts');

done_testing();
