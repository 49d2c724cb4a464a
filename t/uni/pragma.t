# use utf8: the program text is UTF-8, and names may use any letters.
use Check;
use utf8;

my $café = "été";
is(length($café), 3, 'a UTF-8 literal counts characters');
is(uc($café), "ÉTÉ", 'and maps them');
my $αβ = 2;
is($αβ + 1, 3, 'a Greek name');
sub grüße { return 'hallo' }
is(grüße(), 'hallo', 'a sub name with a sharp s');

no utf8;
is(length("é"), 2, 'without it the same bytes are two characters');

done_testing();
