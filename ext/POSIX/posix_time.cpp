// The time services beside the language's own operators: formatting and
// converting broken-down times, processor and process times, the time zone.
// strftime goes through the interpreter's formatter, which normalises the
// fields first; the others call the system directly.
#include <sys/times.h>
#include <time.h>

#include "posix_internal.h"

namespace {

// The broken-down time of arguments first..first+8 as given; the last
// three, when absent, take the defaults.
void S_fill_tm(struct tm *tm, const Args &a, I32 first, int wday, int yday) {
    // Clearing comes first because some systems have further members in struct tm that no argument
    // sets. Zorv_init_tm then works on a clean record, and the script's values, stored last,
    // override what it put in those fields.
    memset(tm, 0, sizeof *tm);
    Zorv_init_tm(tm);
    // Values are taken in struct tm's own terms without conversion: months count from 0 and years
    // from 1900, so 15 January 2024 is mday 15, mon 0, year 124.
    tm->tm_sec = S_int(a.arg(first));
    tm->tm_min = S_int(a.arg(first + 1));
    tm->tm_hour = S_int(a.arg(first + 2));
    tm->tm_mday = S_int(a.arg(first + 3));
    tm->tm_mon = S_int(a.arg(first + 4));
    tm->tm_year = S_int(a.arg(first + 5));
    // An optional field is read only if its index exists. With first 1, as strftime uses, wday is
    // argument 7 and needs at least 8 items; with 7 items the caller's default is used.
    tm->tm_wday = a.items > first + 6 ? S_int(a.arg(first + 6)) : wday;
    tm->tm_yday = a.items > first + 7 ? S_int(a.arg(first + 7)) : yday;
    // A negative value leaves it to the library to work out whether daylight saving time applies.
    tm->tm_isdst = a.items > first + 8 ? S_int(a.arg(first + 8)) : -1;
}

// The defaults named here must agree with the zeros that asctime and mktime pass to S_fill_tm.
// strftime has its own text because its defaults are -1.
const char S_TM_PARAMS[] = "sec, min, hour, mday, mon, year, wday = 0, yday = 0, isdst = -1";

} // namespace

extern "C" {

void XS_POSIX_asctime(CV *cv) {
    const Args a = xs_args(cv, 6, 9, S_TM_PARAMS);
    struct tm tm;
    // asctime prints the weekday from the field and does not work it out from the date, so a call
    // without wday shows Sun.
    S_fill_tm(&tm, a, 0, 0, 0);
    // asctime_r needs at least 26 bytes; the rest leaves room for years of more than four digits.
    // The text ends in a newline, which is kept.
    char buf[128];
    const char *text = asctime_r(&tm, buf);
    xs_return1(a, text ? Zorv_sv_2mortal(Zorv_newSVpv(text, 0)) : &ZV_sv_undef);
}

void XS_POSIX_mktime(CV *cv) {
    const Args a = xs_args(cv, 6, 9, S_TM_PARAMS);
    struct tm tm;
    S_fill_tm(&tm, a, 0, 0, 0);
    // mktime reads the fields as local time and ignores wday and yday. It normalises out-of-range
    // fields, so mday 32 in January means 1 February, but only in this local copy.
    xs_return1(a, S_status((IV)mktime(&tm)));
}

void XS_POSIX_strftime(CV *cv) {
    const Args a =
        xs_args(cv, 7, 10, "fmt, sec, min, hour, mday, mon, year, wday = -1, yday = -1, isdst = -1");
    SV *fmtsv = a.arg(0);
    const char *fmt = S_pv(fmtsv);
    struct tm tm;
    S_fill_tm(&tm, a, 1, -1, -1);
    char *buf = Zorv_my_strftime(fmt, tm.tm_sec, tm.tm_min, tm.tm_hour, tm.tm_mday, tm.tm_mon,
                                 tm.tm_year, tm.tm_wday, tm.tm_yday, tm.tm_isdst);
    // With no formatted text to return, the script gets its own format back.
    if (!buf) {
        xs_return1(a, fmtsv);
        return;
    }
    SV *sv = Zorv_sv_newmortal();
    // Hands the formatter's buffer over to sv, which frees it later, so it must not be freed or
    // used again here. The flag says that a NUL already follows the text.
    Zorv_sv_usepvn_flags(sv, buf, strlen(buf), SVopt_HAS_TRAILING_NUL);
    // The text contains parts of the format, so it has to carry the same UTF-8 marking to be read
    // correctly.
    if (SvFLAGS(fmtsv) & SVf_UTF8)
        SvFLAGS(sv) |= SVf_UTF8;
    xs_return1(a, sv);
}

void XS_POSIX_ctime(CV *cv) {
    const Args a = xs_args(cv, 1, 1, "time");
    const time_t t = (time_t)S_i64(a.arg(0));
    char buf[128];
    const char *text = ctime_r(&t, buf);
    xs_return1(a, text ? Zorv_sv_2mortal(Zorv_newSVpv(text, 0)) : &ZV_sv_undef);
}

void XS_POSIX_clock(CV *cv) {
    const Args a = xs_args(cv, 0, 0, "");
    xs_return1(a, S_mortal_iv((IV)clock()));
}

void XS_POSIX_times(CV *cv) {
    const Args a = xs_args(cv, 0, 0, "");
    struct tms t;
    // Should times fail, the four process times then read as 0 instead of stack leftovers, and the
    // first result is -1.
    memset(&t, 0, sizeof t);
    const clock_t real = times(&t);
    // Elapsed time first, then user and system time of this process, then the same pair for
    // waited-for children. They are clock ticks, not seconds.
    SV **sp = S_results(a, 5);
    sp[1] = S_mortal_iv((IV)real);
    sp[2] = S_mortal_iv((IV)t.tms_utime);
    sp[3] = S_mortal_iv((IV)t.tms_stime);
    sp[4] = S_mortal_iv((IV)t.tms_cutime);
    sp[5] = S_mortal_iv((IV)t.tms_cstime);
    ZV_stack_sp = sp + 5;
}

void XS_POSIX_difftime(CV *cv) {
    const Args a = xs_args(cv, 2, 2, "time1, time2");
    const time_t t1 = (time_t)S_i64(a.arg(0));
    const time_t t2 = (time_t)S_i64(a.arg(1));
    // The result is time1 minus time2 in seconds as a floating value: 10 and 4 give 6, and
    // swapping them gives -6.
    xs_return1(a, S_mortal_nv(difftime(t1, t2)));
}

void XS_POSIX_tzset(CV *cv) {
    const Args a = xs_args(cv, 0, 0, "");
    tzset();
    S_return(a, 0);
}

void XS_POSIX_tzname(CV *cv) {
    const Args a = xs_args(cv, 0, 0, "");
    SV **sp = S_results(a, 2);
    // Standard zone name first, daylight name second. They are what the last tzset left, whether
    // called directly or through mktime, so after changing TZ a script should call tzset first.
    sp[1] = Zorv_sv_2mortal(Zorv_newSVpv(tzname[0], 0));
    sp[2] = Zorv_sv_2mortal(Zorv_newSVpv(tzname[1], 0));
    ZV_stack_sp = sp + 2;
}

void posix_boot_time(void) {
    Zorv_newXS("POSIX::asctime", XS_POSIX_asctime, __FILE__);
    Zorv_newXS("POSIX::clock", XS_POSIX_clock, __FILE__);
    Zorv_newXS("POSIX::ctime", XS_POSIX_ctime, __FILE__);
    Zorv_newXS("POSIX::times", XS_POSIX_times, __FILE__);
    Zorv_newXS("POSIX::difftime", XS_POSIX_difftime, __FILE__);
    Zorv_newXS("POSIX::mktime", XS_POSIX_mktime, __FILE__);
    Zorv_newXS("POSIX::strftime", XS_POSIX_strftime, __FILE__);
    Zorv_newXS("POSIX::tzset", XS_POSIX_tzset, __FILE__);
    Zorv_newXS("POSIX::tzname", XS_POSIX_tzname, __FILE__);
}

} // extern "C"
