// The compiled half of Time::Piece: formatting and parsing broken-down times
// with the system's strftime and strptime, re-reading the time zone, and
// normalising a broken-down time, weekday and day of the year included.
#include <string.h>
#include <time.h>

#include "zorv/xs_args.h"
#include "zorv/zorv.h"

namespace {

// The interpreter's normaliser, told that the weekday is unknown, so that it
// is always computed from the date.
void S_normalise(struct tm *tm) {
    tm->tm_wday = -1;
    Zorv_mini_mktime(tm);
}

int S_int(SV *sv) {
    return (int)Zorv_sv_2iv_flags(sv, SVopt_GET_MAGIC);
}

// The eleven values: the eight fields, then three places the script half
// fills in.
void S_return_fields(const Args &a, const struct tm &tm) {
    const int fields[] = {tm.tm_sec,  tm.tm_min, tm.tm_hour, tm.tm_mday,
                          tm.tm_mon,  tm.tm_year, tm.tm_wday, tm.tm_yday};
    SV **sp = extend_arg_stack(ZV_stack_base + a.ax - 1, 11);
    for (int f : fields)
        *++sp = Zorv_sv_2mortal(Zorv_newSViv(f));
    for (int i = 0; i < 3; i++)
        *++sp = Zorv_sv_2mortal(Zorv_newSViv(0));
    ZV_stack_sp = sp;
}

struct tm S_epoch_tm() {
    const time_t zero = 0;
    struct tm tm;
    gmtime_r(&zero, &tm);
    return tm;
}

} // namespace

extern "C" {

void XS_Time__Piece__strftime(CV *cv) {
    const Args a =
        xs_args(cv, 7, 10, "fmt, sec, min, hour, mday, mon, year, wday = -1, yday = -1, isdst = -1");
    STRLEN flen;
    const char *fmt = Zorv_sv_2pv_flags(a.arg(0), &flen, SVopt_GET_MAGIC);
    struct tm tm;
    memset(&tm, 0, sizeof tm);
    Zorv_init_tm(&tm);
    tm.tm_sec = S_int(a.arg(1));
    tm.tm_min = S_int(a.arg(2));
    tm.tm_hour = S_int(a.arg(3));
    tm.tm_mday = S_int(a.arg(4));
    tm.tm_mon = S_int(a.arg(5));
    tm.tm_year = S_int(a.arg(6));
    tm.tm_wday = a.items > 7 ? S_int(a.arg(7)) : -1;
    tm.tm_yday = a.items > 8 ? S_int(a.arg(8)) : -1;
    tm.tm_isdst = a.items > 9 ? S_int(a.arg(9)) : -1;
    S_normalise(&tm);

    char small[128];
    const size_t got = strftime(small, sizeof small, fmt, &tm);
    if ((got > 0 && got < sizeof small) || (got == 0 && flen == 0)) {
        xs_return1(a, Zorv_sv_2mortal(Zorv_newSVpvn(small, got)));
        return;
    }
    // Too long for the small buffer, or empty: try bigger ones, on the
    // heap, up to a hundred times the format's length.
    SV *out = Zorv_sv_2mortal(Zorv_newSVpvn("", 0));
    for (STRLEN size = flen + sizeof small; size <= 100 * flen; size *= 2) {
        char *buf = Zorv_sv_grow(out, size);
        const size_t n = strftime(buf, size, fmt, &tm);
        if (n > 0 && n < size) {
            SvCUR(out) = n;
            break;
        }
    }
    xs_return1(a, out);
}

void XS_Time__Piece__tzset(CV *cv) {
    const Args a = xs_args(cv, 0, 0, "");
    tzset();
    xs_return0(a);
}

void XS_Time__Piece__strptime(CV *cv) {
    const Args a = xs_args(cv, 2, 2, "string, format");
    const char *string = Zorv_sv_2pv_flags(a.arg(0), nullptr, SVopt_GET_MAGIC);
    const char *format = Zorv_sv_2pv_flags(a.arg(1), nullptr, SVopt_GET_MAGIC);
    struct tm tm = S_epoch_tm();
    const char *rest = strptime(string, format, &tm);
    if (!rest)
        Zorv_croak("Error parsing time");
    if (*rest)
        Zorv_warn("garbage at end of string in strptime: %s", rest);
    S_normalise(&tm);
    S_return_fields(a, tm);
}

void XS_Time__Piece__mini_mktime(CV *cv) {
    const Args a = xs_args(cv, 6, 6, "sec, min, hour, mday, mon, year");
    struct tm tm = S_epoch_tm();
    tm.tm_sec = S_int(a.arg(0));
    tm.tm_min = S_int(a.arg(1));
    tm.tm_hour = S_int(a.arg(2));
    tm.tm_mday = S_int(a.arg(3));
    tm.tm_mon = S_int(a.arg(4));
    tm.tm_year = S_int(a.arg(5));
    // No day of the year was given: the epoch's must not stand for one, or
    // day 0 of January would be read as the first day of the year.
    tm.tm_yday = -1;
    S_normalise(&tm);
    S_return_fields(a, tm);
}

void boot_Time__Piece(CV *cv) {
    (void)cv;
    const I32 ax = Zorv_xs_boot_begin("1.15_01");
    const char *file = __FILE__;
    Zorv_newXS_flags("Time::Piece::_strftime", XS_Time__Piece__strftime, file, "$$$$$$$;$$$", 0);
    Zorv_newXS_flags("Time::Piece::_tzset", XS_Time__Piece__tzset, file, "", 0);
    Zorv_newXS_flags("Time::Piece::_strptime", XS_Time__Piece__strptime, file, "$$", 0);
    Zorv_newXS_flags("Time::Piece::_mini_mktime", XS_Time__Piece__mini_mktime, file, "$$$$$$", 0);
    Zorv_xs_boot_epilog(ax);
}

} // extern "C"
