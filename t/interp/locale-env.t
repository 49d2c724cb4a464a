# The locale the environment names at start-up, category by category: the
# standard one when it names none or only "C" and "POSIX", what it names
# otherwise, and the warning when that cannot be set.
use strict;
use warnings;
use Check;

my $prog = 'use POSIX qw(setlocale LC_ALL LC_CTYPE LC_NUMERIC LC_COLLATE LC_TIME'
    . ' LC_MESSAGES LC_MONETARY); print join(",", map { setlocale($_) } LC_CTYPE, LC_NUMERIC,'
    . ' LC_COLLATE, LC_TIME, LC_MESSAGES, LC_MONETARY), " ", ${^UTF8LOCALE} ? 1 : 0, " ",'
    . ' setlocale(LC_ALL) =~ /;/ ? "mixed" : "one", " ", 1.5, "\n"';

# Runs the program with only the given locale variables set.
sub start_up {
    my (%vars) = @_;
    local %ENV = %ENV;
    delete $ENV{$_} for grep { /^LC_|^LANG$/ } keys %ENV;
    $ENV{$_} = $vars{$_} for keys %vars;
    $ENV{ZORV_BADLANG} = 1;
    return scalar `"$^X" -e '$prog' 2>&1`;
}

# LC_NUMERIC stays "C" for the program until it asks for the local one.
my $c = "C,C,C,C,C,C 0 one 1.5\n";
my $utf8 = "C.UTF-8,C,C.UTF-8,C.UTF-8,C.UTF-8,C.UTF-8 1 mixed 1.5\n";
my @cases = (
    [[], $c, 'nothing set'],
    [[LANG => 'C'], $c, 'LANG=C'],
    [[LANG => 'POSIX', LC_ALL => ''], $c, 'LANG=POSIX, empty LC_ALL'],
    [[LC_ALL => 'C', LANG => 'C.UTF-8'], $c, 'LC_ALL=C over LANG'],
    [[LC_CTYPE => 'POSIX', LC_TIME => 'C'], $c, 'categories named C and POSIX'],
    [[LANG => 'C.UTF-8'], $utf8, 'LANG=C.UTF-8'],
    [[LANG => 'C', LC_ALL => 'C.UTF-8'], $utf8, 'LC_ALL=C.UTF-8 over LANG=C'],
    [[LANG => 'C', LC_TIME => 'C.UTF-8'], "C,C,C,C.UTF-8,C,C 0 mixed 1.5\n",
     'one category named other than C'],
    [[LC_MESSAGES => 'C.UTF-8'], "C,C,C,C,C.UTF-8,C 0 mixed 1.5\n", 'only LC_MESSAGES'],
    [[LC_NUMERIC => 'C.UTF-8'], "C,C,C,C,C,C 0 one 1.5\n",
     'only LC_NUMERIC, numbers still print with a dot'],
);
# Debian has C.UTF-8 in its C library package; elsewhere it may be missing.
my $have_utf8 = start_up(LANG => 'C.UTF-8') eq $utf8;
for my $case (@cases) {
    if ($have_utf8 || $case->[1] eq $c) {
        is(start_up(@{ $case->[0] }), $case->[1], $case->[2]);
    } else {
        ok(1, "$case->[2]: no C.UTF-8 locale here");
    }
}

my $bad = start_up(LANG => 'C', LC_COLLATE => 'xx_NOWHERE.bogus');
is($bad, <<"END", 'an unknown locale warns and falls back to C');
zorv: warning: Setting locale failed.
zorv: warning: Please check that your locale settings:
	LC_ALL = (unset),
	LC_COLLATE = "xx_NOWHERE.bogus",
	LANG = "C"
    are supported and installed on your system.
zorv: warning: Falling back to the standard locale ("C").
C,C,C,C,C,C 0 one 1.5
END
done_testing();
