# Time::Piece: the calendar helpers, and the objects over them, on fixed
# dates in universal time.
BEGIN { $ENV{TZ} = "UTC" }
use Check;
use Time::Piece;
use Time::Seconds;
Time::Piece::_tzset();

sub fields { join ",", @_ }

# The normaliser, through _mini_mktime: sec min hour mday mon year wday yday.
for my $case (
    [[0, 0, 0, 31, 1, 100], "0,0,0,2,2,100,4,61", "February 31st, 2000 is March 2nd"],
    [[0, 0, 0, 0, 0, 100], "0,0,0,31,11,99,5,364", "day 0 is the last of the month before"],
    [[60, 59, 23, 31, 11, 98], "60,59,23,31,11,98,4,364", "a leap second stays"],
    [[-1, 0, 0, 1, 0, 70], "59,59,23,31,11,69,3,364", "a second before the epoch"],
    [[0, 0, 0, 29, 1, 100], "0,0,0,29,1,100,2,59", "a leap day"],
    [[0, 0, 48, 1, 0, 101], "0,0,0,3,0,101,3,2", "hours carried into days"],
) {
    my ($in, $want, $name) = @$case;
    is(fields(&Time::Piece::_mini_mktime(@$in)), "$want,0,0,0", $name);
}

# _strftime: the weekday is always recomputed; the day of the year rules
# when the day and month are not given.
is(Time::Piece::_strftime("%A %Y-%m-%d", 0, 0, 0, 2, 0, 100, 3), "Sunday 2000-01-02",
   "a wrong weekday is recomputed");
is(Time::Piece::_strftime("%Y-%m-%d", 0, 0, 0, 0, 0, 100, -1, 40), "2000-02-10",
   "the day of the year with no day and month");
is(Time::Piece::_strftime("", 0, 0, 0, 1, 0, 100), "", "an empty format");
is(Time::Piece::_strftime("%p", 0, 0, 13, 1, 0, 100), "PM", "a short result");
my $long = "%Y-%m-%d " x 40;
is(Time::Piece::_strftime($long, 0, 0, 0, 1, 0, 100), "2000-01-01 " x 40,
   "a result longer than the first buffer");

# _strptime: starts from the epoch, warns of trailing text, dies when nothing fits.
is(fields(Time::Piece::_strptime("12:34", "%H:%M")), "0,34,12,1,0,70,4,0,0,0,0",
   "fields not parsed are the epoch's");
my @warnings;
{
    local $SIG{__WARN__} = sub { push @warnings, $_[0] };
    is(fields((Time::Piece::_strptime("2001-02-03 and more", "%Y-%m-%d"))[3 .. 7]), "3,1,101,6,33",
       "a date with words after it is parsed");
}
ok(@warnings == 1 && $warnings[0] =~ /^garbage at end of string in strptime:  and more at /,
   "and warns of them") or diag("@warnings");
eval { Time::Piece::_strptime("noon", "%Y") };
ok($@ =~ /^Error parsing time at /, "text that does not fit dies");
for my $d ([sub { &Time::Piece::_mini_mktime(1) },
            "Usage: Time::Piece::_mini_mktime(sec, min, hour, mday, mon, year)"],
           [sub { &Time::Piece::_strptime("x") }, "Usage: Time::Piece::_strptime(string, format)"],
           [sub { &Time::Piece::_strftime("x") },
            "Usage: Time::Piece::_strftime(fmt, sec, min, hour, mday, mon, year, wday = -1, "
            . "yday = -1, isdst = -1)"]) {
    eval { $d->[0]->() };
    (my $got = $@) =~ s/ at \S+ line \d+\.\n\z//;
    is($got, $d->[1], "dies: $d->[1]");
}

# The objects: 2000-02-29 12:34:56 UTC, a Tuesday.
my $t = gmtime(951827696);
is(ref $t, "Time::Piece", "gmtime in scalar context is an object");
is(scalar(my @list = gmtime(951827696)), 9, "and the built-in's list in list context");
is("$t", "Tue Feb 29 12:34:56 2000", "it reads as the built-in's scalar localtime");
my %want = (
    sec => 56, min => 34, hour => 12, mday => 29, mon => 2, _mon => 1, monname => "Feb",
    year => 2000, _year => 100, yy => "00", yday => 59, wday => 3, _wday => 2,
    day_of_week => 2, day => "Tue", fullmonth => "February", fullday => "Tuesday",
    ymd => "2000-02-29", mdy => "02-29-2000", dmy => "29-02-2000", hms => "12:34:56",
    datetime => "2000-02-29T12:34:56", epoch => 951827696, week => 9, is_leap_year => 1,
    month_last_day => 29, tzoffset => 0, isdst => 0, cdate => "Tue Feb 29 12:34:56 2000",
);
for my $m (sort keys %want) {
    is($t->$m, $want{$m}, "$m");
}
is($t->julian_day, 2451604 + (12 * 3600 + 34 * 60 + 56) / 86400 + 0.5 - 1, "julian_day");
is($t->ymd("/") . " " . $t->hms("."), "2000/02/29 12.34.56", "separators");
is($t->strftime("%Y-%m-%d %H:%M:%S %a %j %Z %z"), "2000-02-29 12:34:56 Tue 060 UTC +0000",
   "strftime");
is($t->strftime, "Tue, 29 Feb 2000 12:34:56 UTC", "strftime's default format");
is($t->strftime("100%% %Z"), "100% UTC", "a %% stays itself");

# ISO weeks at the turns of years.
for my $case (["2005-01-01", 53], ["2007-12-31", 1], ["2009-12-31", 53], ["2010-01-04", 1],
              ["2008-12-28", 52]) {
    my ($date, $week) = @$case;
    is(Time::Piece->strptime($date, "%Y-%m-%d")->week, $week, "week of $date");
}
is(Time::Piece->strptime("1900-02-01", "%Y-%m-%d")->month_last_day, 28, "1900 is no leap year");

# strptime gives a universal time.
my $p = Time::Piece->strptime("2000-02-29 12:34:56", "%Y-%m-%d %H:%M:%S");
is($p->epoch, 951827696, "strptime's epoch");
is($p->strftime("%A %d %B %Y"), "Tuesday 29 February 2000", "and its weekday");
is(Time::Piece->strptime("Tue, 29 Feb 2000", "%a, %d %b %Y")->yday, 59, "names of days and months");
is(Time::Piece->strptime("1960-06-15", "%Y-%m-%d")->epoch, -301276800, "before 1970");
eval { Time::Piece->strptime("29 Feb", "%Y-%m-%d") };
ok($@ =~ /^Error parsing time at /, "a failed parse dies") or diag($@);

# Arithmetic and comparisons.
my $next = $t + ONE_DAY;
is("$next", "Wed Mar  1 12:34:56 2000", "adding a day");
is(ref $next, "Time::Piece", "gives an object");
my $diff = $next - $t;
is(ref $diff, "Time::Seconds", "the difference of two times is a duration");
is($diff->seconds, 86400, "of the seconds between them");
is($diff->days . " " . $diff->hours, "1 24", "in larger units");
is(($t - 60)->hms, "12:33:56", "subtracting seconds");
is(($t + Time::Seconds->new(3600))->hms, "13:34:56", "adding a duration");
ok($next > $t && $t < $next && $t == $p && $t != $next, "numeric comparisons by epoch");
is(join(" ", map { $_->ymd } sort { $a <=> $b } $next, $t, $t - ONE_WEEK),
   "2000-02-22 2000-02-29 2000-03-01", "sorting");
ok($t == 951827696 && $t < 951827697, "a time compares with seconds");
is($t->add_months(1)->ymd, "2000-03-29", "add_months");
is(gmtime(980899200)->add_months(1)->ymd, "2001-03-03", "the 31st into a short month carries");
is($t->add_months(-3)->ymd, "1999-11-29", "back across a year");
is($t->add_years(1)->ymd, "2001-03-01", "add_years from a leap day");
is(Time::Seconds->new(93784)->pretty, "1 days, 2 hours, 3 minutes, 4 seconds", "pretty");
is(ONE_HOUR + 0, 3600, "ONE_HOUR");
eval { my $x = $t + $t };
ok($@ =~ /^Can't add two Time::Piece objects at /, "two times do not add");

# localtime, in a zone of its own.
$ENV{TZ} = "ABC-5:30";
Time::Piece::_tzset();
my $l = localtime(0);
is("$l", "Thu Jan  1 05:30:00 1970", "localtime");
is($l->tzoffset + 0, 19800, "tzoffset");
is($l->strftime("%H:%M %z"), "05:30 +0530", "and strftime's %z");
is($l->epoch, 0, "the same epoch");
is(localtime($t)->hms, "18:04:56", "localtime of an object");
is($l->add_months(6)->epoch, 181 * 86400, "add_months keeps local time");
my $before = time;
my $new = Time::Piece->new->epoch;
ok($new >= $before && $new <= time, "new is now") or diag("$before $new");

done_testing();
