// The time ops: time, times, localtime, gmtime, alarm and sleep. Broken-down time
// covers the whole range of a double time value: universal time by our own
// Gregorian arithmetic, and local time outside the system's safe range through an
// equivalent year that the system does know.
#include <math.h>
#include <stdint.h>
#include <sys/times.h>
#include <time.h>
#include <unistd.h>

#include "zorv/zorv.h"

namespace {

// The broken-down record, field for field as the system's first nine. The year
// field is wider: the lowest year the operators accept, -2**31, lies 1900 below
// what 32 bits can hold.
struct S_TM {
    int32_t tm_sec;
    int32_t tm_min;
    int32_t tm_hour;
    int32_t tm_mday;
    int32_t tm_mon;
    int64_t tm_year;
    int32_t tm_wday;
    int32_t tm_yday;
    int32_t tm_isdst;
};

// The first index is the leap flag from S_leap_field and the second the month from 0. The same
// flag picks the row in the table of days before each month and in the year lengths, so the three
// must keep the common year first.
constexpr int S_days_in_month[2][12] = {
    {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
    {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
};
constexpr int S_julian_days_by_month[2][12] = {
    {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334},
    {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335},
};
constexpr int S_length_of_year[2] = {365, 366};
constexpr int64_t S_DAYS_IN_GREGORIAN_CYCLE = 146097;
constexpr int64_t S_YEARS_IN_GREGORIAN_CYCLE = 400;
// The position is the year modulo 28: 2016 % 28 is 0, 2037 % 28 is 21, and 2010 % 28 is 22, which
// is why 2010 follows 2037. Sorting the entries would break S_safe_year.
constexpr int S_safe_years[28] = {
    2016, 2017, 2018, 2019, 2020, 2021, 2022, 2023, 2024, 2025, 2026, 2027, 2028, 2029,
    2030, 2031, 2032, 2033, 2034, 2035, 2036, 2037, 2010, 2011, 2012, 2013, 2014, 2015,
};

// Zorv_pp_gmtime tests these limits before any conversion, which keeps the later casts from double
// to a 64-bit integer in range.
constexpr double S_TIME_LOWER_LIMIT = -67768100567755200.0;
constexpr double S_TIME_UPPER_LIMIT = 67767976233316800.0;
constexpr double S_SYSTEM_LOCALTIME_MIN = -62167172400.0;
constexpr double S_SYSTEM_LOCALTIME_MAX = 67768036191637200.0;

// 2008-01-01, a short cut for the dates most programs ask about.
constexpr int64_t S_CHEAT_DAYS = 13879;
// From 1970 to 2008 there are 38 years with 9 leap days: 38 * 365 + 9 = 13879 days. Both constants
// have to change together.
constexpr int64_t S_CHEAT_YEARS = 108;

constexpr const char *S_day_names[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char *S_mon_names[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// A full year.
bool S_is_leap(int64_t y) {
    return y % 400 == 0 || (y % 4 == 0 && y % 100 != 0);
}

// A year field (year - 1900).
int S_leap_field(int64_t year_field) {
    return S_is_leap(year_field + 1900) ? 1 : 0;
}

bool S_is_exception_century(int64_t year) {
    return year % 100 == 0 && year % 400 != 0;
}

// Each century year that is not a leap year breaks the 28-year rhythm of weekdays, and 16 years of
// shift make up for it. Years after 2000 are counted one lower, so the shift begins after the
// century: 2100 gets 0 and 2101 gets 16.
int64_t S_cycle_offset(int64_t year) {
    int64_t year_diff = year - 2000;
    if (year > 2000)
        year_diff--;
    return 16 * (year_diff / 100 - year_diff / 400);
}

// A year of the table with the same weekday of 1 January and the same leap status.
int S_safe_year(int64_t year) {
    // For 2100 the offset is 0 and the exceptional century adds 11: 2111 % 28 is 11, the entry
    // 2027. Both years are common years that begin on a Friday. For 2101 the sum is 2101 + 16 + 17
    // = 2134, which gives 6 and so 2022; both begin on a Saturday.
    int64_t cycle = year + S_cycle_offset(year);
    if (S_is_exception_century(year))
        cycle += 11;
    if (S_is_exception_century(year - 1))
        cycle += 17;
    cycle %= 28;
    if (cycle < 0)
        cycle += 28;
    return S_safe_years[cycle];
}

void S_copy_little_tm_to_big_TM(const struct tm *src, S_TM *dest) {
    if (!src) {
        *dest = S_TM{};
        return;
    }
    dest->tm_sec = src->tm_sec;
    dest->tm_min = src->tm_min;
    dest->tm_hour = src->tm_hour;
    dest->tm_mday = src->tm_mday;
    dest->tm_mon = src->tm_mon;
    dest->tm_year = src->tm_year;
    dest->tm_wday = src->tm_wday;
    dest->tm_yday = src->tm_yday;
    dest->tm_isdst = src->tm_isdst;
}

// The system's localtime rather than localtime_r: it rereads TZ on every call,
// so a program that changes $ENV{TZ} sees the new zone.
S_TM *S_localtime_r(time_t clock, S_TM *result) {
    // The result lies in storage owned by the C library that a later call overwrites, so it is
    // copied into the caller's record at once.
    const struct tm *st = localtime(&clock);
    S_copy_little_tm_to_big_TM(st, result);
    return st ? result : nullptr;
}

// The seconds are whole and inside the operators' limits, so they fit a 64-bit
// integer exactly; integer division keeps the far dates exact where a double
// quotient would round into the next minute.
S_TM *S_gmtime64_r(double when, S_TM *p) {
    int64_t time = (int64_t)when;
    p->tm_isdst = 0;
    int64_t sec = time % 60;
    time /= 60;
    int64_t min = time % 60;
    time /= 60;
    int64_t hour = time % 24;
    time /= 24;
    // Division rounds toward zero, so a time before 1970 leaves negative remainders, and each one
    // borrows from the next larger unit. For -1 the second becomes 59, the minute 59, the hour 23
    // and the day -1, which is 1969-12-31.
    if (sec < 0) {
        sec += 60;
        min--;
    }
    if (min < 0) {
        min += 60;
        hour--;
    }
    if (hour < 0) {
        hour += 24;
        time--;
    }
    // Day 0, 1970-01-01, was a Thursday, number 4 when Sunday is 0. Day -1 gives 3, a Wednesday.
    int64_t wday = (time + 4) % 7;
    if (wday < 0)
        wday += 7;

    int64_t year = 70;
    int64_t m = time;
    if (m >= S_CHEAT_DAYS) {
        year = S_CHEAT_YEARS;
        m -= S_CHEAT_DAYS;
    }
    int mon;
    if (m >= 0) {
        // Any 400 years in a row hold 146097 days, so whole cycles can be skipped from 1970 or
        // from 2008 alike. The year loop below then runs fewer than 400 times, however far the
        // date.
        year += S_YEARS_IN_GREGORIAN_CYCLE * (m / S_DAYS_IN_GREGORIAN_CYCLE);
        m %= S_DAYS_IN_GREGORIAN_CYCLE;
        while (m >= S_length_of_year[S_leap_field(year)]) {
            m -= S_length_of_year[S_leap_field(year)];
            year++;
        }
        mon = 0;
        while (m >= S_days_in_month[S_leap_field(year)][mon]) {
            m -= S_days_in_month[S_leap_field(year)][mon];
            mon++;
        }
    } else {
        // Dates before 1970 are counted backward from the end of 1969. For day -1 neither loop
        // below moves, December's 31 days turn m into 30, and the result is the 31st with day of
        // the year 334 + 30 = 364.
        year--;
        // Whole cycles first, leaving less than one cycle for the year loop.
        const int64_t cycles = m / S_DAYS_IN_GREGORIAN_CYCLE;
        if (cycles) {
            m -= cycles * S_DAYS_IN_GREGORIAN_CYCLE;
            year += cycles * S_YEARS_IN_GREGORIAN_CYCLE;
        }
        while (m < -S_length_of_year[S_leap_field(year)]) {
            m += S_length_of_year[S_leap_field(year)];
            year--;
        }
        mon = 11;
        while (m < -S_days_in_month[S_leap_field(year)][mon]) {
            m += S_days_in_month[S_leap_field(year)][mon];
            mon--;
        }
        m += S_days_in_month[S_leap_field(year)][mon];
    }
    p->tm_year = year;
    p->tm_mday = (int32_t)(m + 1);
    p->tm_yday = (int32_t)(S_julian_days_by_month[S_leap_field(year)][mon] + m);
    p->tm_sec = (int32_t)sec;
    p->tm_min = (int32_t)min;
    p->tm_hour = (int32_t)hour;
    p->tm_mon = mon;
    p->tm_wday = (int32_t)wday;
    return p;
}

// The inverse of S_gmtime64_r, walking year by year from 1970. Its caller first maps years outside
// 1970 to 2037 into the table of safe years, which keeps the walk short.
double S_timegm64(const S_TM *date) {
    int64_t days = 0;
    int64_t year = date->tm_year;
    if (year > 70) {
        for (int64_t y = 70; y < year; y++)
            days += S_length_of_year[S_leap_field(y)];
    } else if (year < 70) {
        for (int64_t y = 69; y >= year; y--)
            days -= S_length_of_year[S_leap_field(y)];
    }
    days += S_julian_days_by_month[S_leap_field(year)][date->tm_mon];
    days += date->tm_mday - 1;
    double seconds = (double)days * 86400.0;
    seconds += date->tm_hour * 3600.0;
    seconds += date->tm_min * 60.0;
    seconds += date->tm_sec;
    return seconds;
}

// Inside the system's range the C library does all the work. Outside it, the date is moved to an
// equivalent year, converted there by the system's zone rules, and then given its own year back.
S_TM *S_localtime64_r(double when, S_TM *local_tm) {
    if (when >= S_SYSTEM_LOCALTIME_MIN && when <= S_SYSTEM_LOCALTIME_MAX) {
        S_localtime_r((time_t)when, local_tm);
        return local_tm;
    }
    S_TM gm_tm;
    S_gmtime64_r(when, &gm_tm);
    const int64_t orig_year = gm_tm.tm_year;
    if (gm_tm.tm_year > 137 || gm_tm.tm_year < 70)
        gm_tm.tm_year = S_safe_year(gm_tm.tm_year + 1900) - 1900;
    const time_t safe_time = (time_t)S_timegm64(&gm_tm);
    if (!S_localtime_r(safe_time, local_tm))
        return nullptr;
    // The system answered for the stand-by year, so the original is put back before the month test
    // corrects it. A universal time on 1 January that is still 31 December locally gives 11 - 0 =
    // 11 and takes one year off.
    local_tm->tm_year = orig_year;
    const int month_diff = local_tm->tm_mon - gm_tm.tm_mon;
    // The zone moved the date across New Year's Eve.
    if (month_diff == 11)
        local_tm->tm_year--;
    else if (month_diff == -11)
        local_tm->tm_year++;
    // The last day of a common year has index 364. Index 365 can only come from a leap year in the
    // table, so it is brought down for the real year.
    if (!S_leap_field(local_tm->tm_year) && local_tm->tm_yday == 365)
        local_tm->tm_yday--;
    return local_tm;
}

// The low four bits of op_private give the number of arguments on the stack; the ops below pop an
// argument only if this is at least 1.
int S_maxarg() {
    return ZV_op->op_private & 0x0f;
}

// The result goes into the op's own pad target instead of a new value. The caller must store the
// returned pointer in ZV_stack_sp, or the push is lost.
SV **S_push_targ_iv(SV **sp, IV value) {
    SV *targ = PAD_SV(ZV_op->op_targ);
    sv_setiv_fast(targ, value);
    set_magic(targ);
    sp = extend_arg_stack(sp, 1);
    *++sp = targ;
    return sp;
}

NV S_nv(SV *sv) {
    return SvNOK(sv) ? SvNVX(sv) : Zorv_sv_2nv(sv);
}

} // namespace

extern "C" {

struct tms ZV_timesbuf;

OP *Zorv_pp_time(void) {
    ZV_stack_sp = S_push_targ_iv(ZV_stack_sp, (IV)time(nullptr));
    return ZV_op->op_next;
}

OP *Zorv_pp_tms(void) {
    SV **sp = ZV_stack_sp;
    (void)times(&ZV_timesbuf);
    // times counts in clock ticks, so each field is divided by the tick rate to give seconds.
    // Scalar context gets the user time alone; list context gets all four.
    const NV tick = (NV)ZV_clocktick;
    sp = extend_arg_stack(sp, 4);
    *++sp = sv_2mortal(newSVnv((NV)ZV_timesbuf.tms_utime / tick));
    if (op_gimme(ZV_op) == G_ARRAY) {
        *++sp = sv_2mortal(newSVnv((NV)ZV_timesbuf.tms_stime / tick));
        *++sp = sv_2mortal(newSVnv((NV)ZV_timesbuf.tms_cutime / tick));
        *++sp = sv_2mortal(newSVnv((NV)ZV_timesbuf.tms_cstime / tick));
    }
    ZV_stack_sp = sp;
    return ZV_op->op_next;
}

// localtime and gmtime.
OP *Zorv_pp_gmtime(void) {
    SV **sp = ZV_stack_sp;
    const char *opname = ZV_op->op_type == OP_LOCALTIME ? "localtime" : "gmtime";
    const U8 gimme = op_gimme(ZV_op);
    double when;
    bool failed = false;
    if (S_maxarg() < 1) {
        when = (double)time(nullptr);
    } else {
        // Rounding goes down, not toward zero, so that -0.5 falls in the second before 1970 and
        // becomes -1.
        when = floor(S_nv(*sp--));
        if (isnan(when)) {
            // NaN names no instant: fail instead of converting meaningless fields.
            Zorv_ck_warner(ZORV_WARN_OVERFLOW, "%s(%.0f) too large", opname, when);
            failed = true;
        }
    }
    S_TM tmbuf;
    S_TM *converted = nullptr;
    if (!failed) {
        // A NaN would pass both of these comparisons, as each is false for it, and that is why it
        // is caught earlier. A value out of range warns here and again below, where the failure
        // itself is reported.
        if (when < S_TIME_LOWER_LIMIT) {
            Zorv_ck_warner(ZORV_WARN_OVERFLOW, "%s(%.0f) too small", opname, when);
        } else if (when > S_TIME_UPPER_LIMIT) {
            Zorv_ck_warner(ZORV_WARN_OVERFLOW, "%s(%.0f) too large", opname, when);
        } else {
            converted = ZV_op->op_type == OP_LOCALTIME ? S_localtime64_r(when, &tmbuf)
                                                       : S_gmtime64_r(when, &tmbuf);
        }
    }
    if (!converted)
        Zorv_ck_warner(ZORV_WARN_OVERFLOW, "%s(%.0f) failed", opname, when);

    // On failure tmbuf holds nothing usable and is not read: scalar context gets undef and list
    // context an empty list.
    if (gimme != G_ARRAY) {
        sp = extend_arg_stack(sp, 1);
        if (!converted) {
            *++sp = &ZV_sv_undef;
        } else {
            *++sp = sv_2mortal(
                Zorv_newSVpvf("%s %s %2d %02d:%02d:%02d %.0f", S_day_names[tmbuf.tm_wday],
                              S_mon_names[tmbuf.tm_mon], (int)tmbuf.tm_mday, (int)tmbuf.tm_hour,
                              (int)tmbuf.tm_min, (int)tmbuf.tm_sec, (double)tmbuf.tm_year + 1900));
        }
    } else if (converted) {
        sp = extend_arg_stack(sp, 9);
        *++sp = sv_2mortal(newSViv(tmbuf.tm_sec));
        *++sp = sv_2mortal(newSViv(tmbuf.tm_min));
        *++sp = sv_2mortal(newSViv(tmbuf.tm_hour));
        *++sp = sv_2mortal(newSViv(tmbuf.tm_mday));
        *++sp = sv_2mortal(newSViv(tmbuf.tm_mon));
        *++sp = sv_2mortal(newSVnv((NV)tmbuf.tm_year));
        *++sp = sv_2mortal(newSViv(tmbuf.tm_wday));
        *++sp = sv_2mortal(newSViv(tmbuf.tm_yday));
        *++sp = sv_2mortal(newSViv(tmbuf.tm_isdst));
    }
    ZV_stack_sp = sp;
    return ZV_op->op_next;
}

OP *Zorv_pp_alarm(void) {
    SV **sp = ZV_stack_sp;
    IV seconds = 0;
    if (S_maxarg() >= 1) {
        SV *sv = *sp--;
        seconds = SvIOK(sv) ? SvIVX(sv) : Zorv_sv_2iv_flags(sv, SVopt_GET_MAGIC);
    }
    // alarm returns the seconds left on an earlier alarm, or 0 if there was none. Without an
    // argument 0 is passed, which cancels a pending alarm.
    const unsigned left = alarm((unsigned)seconds);
    ZV_stack_sp = S_push_targ_iv(sp, (IV)left);
    return ZV_op->op_next;
}

OP *Zorv_pp_sleep(void) {
    SV **sp = ZV_stack_sp;
    // The result is the time that really passed in whole seconds, not the time asked for, because
    // a signal can end sleep early. Without an argument pause waits until a signal arrives.
    const time_t start = time(nullptr);
    if (S_maxarg() < 1) {
        pause();
    } else {
        SV *sv = *sp--;
        const IV duration = SvIOK(sv) ? SvIVX(sv) : Zorv_sv_2iv_flags(sv, SVopt_GET_MAGIC);
        sleep((unsigned)duration);
    }
    const time_t finish = time(nullptr);
    ZV_stack_sp = S_push_targ_iv(sp, (IV)(finish - start));
    return ZV_op->op_next;
}

} // extern "C"
