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

# Runs a program (the one above by default) with only the given locale
# variables set.
sub run_with {
    my ($program, %vars) = @_;
    local %ENV = %ENV;
    delete $ENV{$_} for grep { /^LC_|^LANG$/ } keys %ENV;
    $ENV{$_} = $vars{$_} for keys %vars;
    $ENV{ZORV_BADLANG} = 1;
    return scalar `"$^X" -e '$program' 2>&1`;
}
sub start_up { return run_with($prog, @_) }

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
# Asked of LC_CTYPE alone, so that a fault in the other categories shows.
my $have_utf8 = run_with('print ${^UTF8LOCALE} ? 1 : 0', LANG => 'C.UTF-8') eq '1';
for my $case (@cases) {
    if ($have_utf8 || $case->[1] eq $c) {
        is(start_up(@{ $case->[0] }), $case->[1], $case->[2]);
    } else {
        ok(1, "$case->[2]: no C.UTF-8 locale here");
    }
}

# All twelve categories as setlocale(LC_ALL) names them once a native module is
# in, also when the program changed the locale variables before loading it:
# each holds what the environment named at start-up.
my $all = 'use POSIX qw(setlocale LC_ALL); print setlocale(LC_ALL), "\n"';
my $later = '$ENV{$_} = "C" for qw(LC_ALL LANG LC_TIME LC_PAPER); require POSIX;'
    . ' print POSIX::setlocale(POSIX::LC_ALL()), "\n",'
    . ' POSIX::strftime("%a %b %p %x", 0, 0, 13, 5, 0, 100), "\n"';
my @names = qw(CTYPE NUMERIC TIME COLLATE MONETARY MESSAGES PAPER NAME ADDRESS TELEPHONE
    MEASUREMENT IDENTIFICATION);
sub every {
    my (%name) = (NUMERIC => 'C', @_);
    return join(';', map { "LC_$_=" . ($name{$_} // 'C.UTF-8') } @names) . "\n";
}
my @every = (
    [$all, [LANG => 'C.UTF-8'], every(), 'LANG names every category'],
    [$later, [LANG => 'C.UTF-8'], every() . "Wed Jan PM 01/05/00\n",
     'the locale variables changed before the first native module'],
    [$all, [LC_ALL => 'C.UTF-8', LC_TIME => 'C', LANG => 'C'], every(),
     'LC_ALL over the categories'],
    [$all, [LANG => 'C.UTF-8', LC_PAPER => 'C'], every(PAPER => 'C'),
     'one category other than LANG'],
    [$all, [LANG => 'C.UTF-8', LC_IDENTIFICATION => 'POSIX', LC_TIME => ''],
     every(IDENTIFICATION => 'C'), 'the last category named POSIX, an empty one'],
);
for my $case (@every) {
    if ($have_utf8) {
        is(run_with($case->[0], @{ $case->[1] }), $case->[2], $case->[3]);
    } else {
        ok(1, "$case->[3]: no C.UTF-8 locale here");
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
is(start_up(LANG => 'xx_NOWHERE.bogus', LC_ALL => ''), <<"END",
zorv: warning: Setting locale failed.
zorv: warning: Please check that your locale settings:
	LC_ALL = "",
	LANG = "xx_NOWHERE.bogus"
    are supported and installed on your system.
zorv: warning: Falling back to the standard locale ("C").
C,C,C,C,C,C 0 one 1.5
END
    'an unknown locale for every category');
done_testing();
