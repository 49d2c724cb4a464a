// Broken-down time: normalising it without a time zone, and formatting it.
#include <string.h>
#include <time.h>

#include "zorv/zorv.h"

namespace {

// Turns a possibly out-of-range date into a single day number and splits that back into year,
// month and day, using no time zone. Zorv_my_strftime fills a struct tm, has Zorv_mini_mktime
// normalise it and then formats it.
constexpr int DAYS_PER_YEAR = 365;
constexpr int DAYS_PER_QYEAR = 4 * DAYS_PER_YEAR + 1;
constexpr int DAYS_PER_CENT = 25 * DAYS_PER_QYEAR - 1;
constexpr int DAYS_PER_QCENT = 4 * DAYS_PER_CENT + 1;
constexpr int SECS_PER_HOUR = 60 * 60;
constexpr int SECS_PER_DAY = 24 * SECS_PER_HOUR;
// Days are counted from March, so that the leap day ends the year.
constexpr int YEAR_ADJUST = 4 * 153 / 5 + 1;
constexpr int WEEKDAY_BIAS = 6;

// Months run from 4 for March to 15 for February of the following year. For 1 January 1970 the
// call is (1969, 14, 1), which gives 719591; adding WEEKDAY_BIAS, modulo 7, gives 4, a Thursday.
int S_day_number(int year, int month, int mday) {
    return DAYS_PER_YEAR * year + year / 4 - year / 100 + year / 400 + month * 153 / 5 + mday;
}

} // namespace

extern "C" {

void Zorv_init_tm(struct tm *ptm) {
    (void)ptm;
}

void Zorv_mini_mktime(struct tm *ptm) {
    int year = 1900 + ptm->tm_year;
    int month = ptm->tm_mon;
    int mday = ptm->tm_mday;
    int jday = 0;
    // With no month or day given, the day of the year decides: tm_yday 0 becomes day 0 of January
    // plus 1.
    if (ptm->tm_yday >= 0 && mday <= 0 && month <= 0) {
        month = 0;
        mday = 0;
        jday = 1 + ptm->tm_yday;
    }
    if (month >= 2) {
        month += 2;
    } else {
        month += 14;
        year--;
    }
    int yearday = S_day_number(year, month, mday) + jday;

    // A leap second stays where it is; any other seconds count is folded in.
    int secs = 0;
    // The cast makes negative seconds large, so they are folded in too.
    if ((unsigned)ptm->tm_sec > 60) {
        secs = ptm->tm_sec;
        ptm->tm_sec = 0;
    }
    secs += 60 * ptm->tm_min + SECS_PER_HOUR * ptm->tm_hour;
    if (secs < 0) {
        const int days = secs / SECS_PER_DAY;
        // Division truncates towards zero, so a remainder below zero borrows one more day: -1
        // second becomes 23:59:59 of the day before.
        if (secs - days * SECS_PER_DAY < 0) {
            yearday += days - 1;
            secs -= SECS_PER_DAY * (days - 1);
        } else {
            yearday += days;
            secs -= SECS_PER_DAY * days;
        }
    } else if (secs >= SECS_PER_DAY) {
        yearday += secs / SECS_PER_DAY;
        secs %= SECS_PER_DAY;
    }
    ptm->tm_hour = secs / SECS_PER_HOUR;
    secs %= SECS_PER_HOUR;
    ptm->tm_min = secs / 60;
    secs %= 60;
    ptm->tm_sec += secs;

    const int julian = yearday;
    yearday -= YEAR_ADJUST;
    year = (yearday / DAYS_PER_QCENT) * 400;
    yearday %= DAYS_PER_QCENT;
    const int odd_cent = yearday / DAYS_PER_CENT;
    year += odd_cent * 100;
    yearday %= DAYS_PER_CENT;
    year += (yearday / DAYS_PER_QYEAR) * 4;
    yearday %= DAYS_PER_QYEAR;
    const int odd_year = yearday / DAYS_PER_YEAR;
    year += odd_year;
    yearday %= DAYS_PER_YEAR;
    // A quotient of 4 occurs only on the last day of a cycle, which is 29 February.
    if (!yearday && (odd_cent == 4 || odd_year == 4)) {
        month = 1;
        yearday = 29;
    } else {
        yearday += YEAR_ADJUST;
        month = yearday * 5 / 153;
        yearday -= month * 153 / 5;
        if (month > 13) {
            month -= 14;
            year++;
        } else {
            month -= 2;
        }
    }
    ptm->tm_year = year - 1900;
    // Day 0 stands for the 31st of the month before: 31 March comes out as day 0 of April.
    if (yearday) {
        ptm->tm_mday = yearday;
        ptm->tm_mon = month;
    } else {
        ptm->tm_mday = 31;
        ptm->tm_mon = month - 1;
    }
    ptm->tm_yday = julian - S_day_number(year - 1, 14, 1);
    // A weekday already within 0 to 6 is kept, even if it does not match the date.
    if ((unsigned)ptm->tm_wday > 6)
        ptm->tm_wday = (julian + WEEKDAY_BIAS) % 7;
}

char *Zorv_my_strftime(const char *fmt, int sec, int min, int hour, int mday, int mon, int year,
                       int wday, int yday, int isdst) {
    struct tm mytm;
    memset(&mytm, 0, sizeof mytm);
    Zorv_init_tm(&mytm);
    mytm.tm_sec = sec;
    mytm.tm_min = min;
    mytm.tm_hour = hour;
    mytm.tm_mday = mday;
    mytm.tm_mon = mon;
    mytm.tm_year = year;
    mytm.tm_wday = wday;
    mytm.tm_yday = yday;
    mytm.tm_isdst = isdst;
    Zorv_mini_mktime(&mytm);

    const size_t fmtlen = strlen(fmt);
    size_t size = 64;
    char *buf = (char *)Zorv_safesysmalloc(size);
    size_t len = strftime(buf, size, fmt, &mytm);
    // Length 0 is a sure success only for an empty format. The caller owns the returned buffer.
    if ((len > 0 && len < size) || (len == 0 && fmtlen == 0))
        return buf;
    // Either the buffer was too small or the output is empty: retry in larger
    // buffers, up to a hundred times the format's length.
    size = fmtlen + 64;
    for (;;) {
        buf = (char *)Zorv_safesysrealloc(buf, size);
        len = strftime(buf, size, fmt, &mytm);
        if (len > 0 && len < size)
            return buf;
        // For a two-character format with empty output, sizes 66, 132 and 264 are tried; 264
        // exceeds 200, so null is returned.
        if (size > fmtlen * 100) {
            Zorv_safesysfree(buf);
            return nullptr;
        }
        size *= 2;
    }
}

} // extern "C"
