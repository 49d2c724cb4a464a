# Soundex codes of byte and UTF-8 strings, and the no-code value.
use Check;
use Text::Soundex;

my @cases = (
    [ 'Robert',   'R163', 'the classic example' ],
    [ 'Rupert',   'R163', 'a name that sounds the same' ],
    [ 'Tymczak',  'T522', 'equal digits in a row are written once' ],
    [ 'Pfister',  'P236', 'a letter with the first letter\'s digit is dropped' ],
    [ 'Ashcraft', 'A226', 'H resets the last digit' ],
    [ 'robert',   'R163', 'lower case gives the same code' ],
    [ ' lee',     'L000', 'a leading non-letter is skipped; short codes are padded' ],
    [ 'Lloyd',    'L300', 'a doubled first letter counts once' ],
    [ 'A',        'A000', 'a single letter' ],
    [ 'Washington', 'W252', 'the code stops at four characters' ],
    [ '12-Ellery', 'E460', 'digits and punctuation are no letters' ],
);
for my $c (@cases) {
    is(soundex($c->[0]), $c->[1], "$c->[0]: $c->[2]");
}

is_deeply([ Text::Soundex::soundex_xs('Robert', 'Tymczak', 'Lee') ], [ 'R163', 'T522', 'L000' ],
          'several arguments give their codes in order');
is_deeply([ Text::Soundex::soundex_xs() ], [], 'no arguments give the empty list');

# No letter at all.
ok(!defined soundex('1234'), 'no letter gives undef by default');
ok(!defined soundex(''), 'so does the empty string');
$Text::Soundex::nocode = 'Z000';
is(soundex('!!'), 'Z000', 'the no-code value is $Text::Soundex::nocode');
is($soundex_nocode, 'Z000', '$soundex_nocode is the same variable');
my @r = \(Text::Soundex::soundex_xs('1', '2'));
ok($r[0] == $r[1] && $r[0] == \$Text::Soundex::nocode,
   'each no-letter argument gives the variable itself');
$Text::Soundex::nocode = undef;

# UTF-8 strings are read by character; letters beyond ASCII have no code.
my $u = "  Ro\x{e9}bert";
utf8::upgrade($u);
ok(utf8::is_utf8($u), 'the fixture is a UTF-8 string');
is(soundex($u), 'R163', 'an accented letter counts as no letter');
my $wide = "\x{100}\x{263a}Lee";
is(soundex($wide), 'L000', 'characters above 255 are skipped');
my $e = "\x{e9}cole";
utf8::upgrade($e);
is(soundex($e), 'C400', 'a leading accented letter is no first letter');

# Get-magic of the argument runs once.
{
    package Counted;
    sub TIESCALAR { my $n = 0; bless \$n }
    sub FETCH { ${$_[0]}++; 'Knuth' }
}
tie my $t, 'Counted';
is(soundex($t), 'K530', 'a tied argument is fetched');
is(${tied $t}, 1, 'exactly once');

done_testing();
