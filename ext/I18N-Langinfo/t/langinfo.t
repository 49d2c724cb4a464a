# I18N::Langinfo: items of the C locale, whose texts are fixed, the item
# names as constants, and the usage text.
use Check;
use POSIX qw(setlocale LC_ALL);
use I18N::Langinfo qw(langinfo CODESET DAY_1 DAY_7 ABDAY_2 MON_1 MON_12 ABMON_3 RADIXCHAR
                      THOUSEP D_FMT T_FMT D_T_FMT AM_STR PM_STR YESEXPR NOEXPR);

setlocale(LC_ALL, "C");
my %want = (DAY_1, "Sunday", DAY_7, "Saturday", ABDAY_2, "Mon", MON_1, "January",
            MON_12, "December", ABMON_3, "Mar", RADIXCHAR, ".", THOUSEP, "", D_FMT, "%m/%d/%y",
            T_FMT, "%H:%M:%S", D_T_FMT, "%a %b %e %H:%M:%S %Y", AM_STR, "AM", PM_STR, "PM");
for my $item (sort { $a <=> $b } keys %want) {
    is(langinfo($item), $want{$item}, "item $item is '$want{$item}' in the C locale");
}
ok("y" =~ langinfo(YESEXPR) && "n" !~ langinfo(YESEXPR), "YESEXPR matches a yes");
ok("N" =~ langinfo(NOEXPR), "NOEXPR a no");
my $codeset = langinfo(CODESET);
ok(length $codeset, "CODESET names the C locale's character set") or diag($codeset);
is(langinfo("" . CODESET), $codeset, "an item given as a string of digits");

# Under a UTF-8 locale, where the host has one.
if (setlocale(LC_ALL, "C.UTF-8")) {
    is(langinfo(CODESET), "UTF-8", "CODESET under C.UTF-8");
}
setlocale(LC_ALL, "C");

ok(DAY_1 != DAY_7 && CODESET == I18N::Langinfo::CODESET(), "the names have values");
is(join("|", map { defined $_ ? $_ : "undef" } I18N::Langinfo::constant("ABMON_3")),
   "undef|" . ABMON_3, "constant gives undef and the value");
is(I18N::Langinfo::constant("ABMON_13"), "ABMON_13 is not a valid I18N::Langinfo macro",
   "an unknown name");
is(I18N::Langinfo::constant(""), " is not a valid I18N::Langinfo macro", "the empty name");
eval { &I18N::Langinfo::langinfo() };
ok($@ =~ /^Usage: I18N::Langinfo::langinfo\(code\) at /, "langinfo's usage") or diag($@);
eval { I18N::Langinfo::NOT_AN_ITEM() };
ok($@ =~ /^NOT_AN_ITEM is not a valid I18N::Langinfo macro at /, "an unknown name dies on use");
eval "use I18N::Langinfo qw(nosuch); 1";
ok($@ =~ /^"nosuch" is not exported by the I18N::Langinfo module/, "and on import");

done_testing();
