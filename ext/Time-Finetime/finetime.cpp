// The compiled half of Time::Finetime: sleeps, alarms and interval timers
// finer than a second, the time of day and the system clocks as floating
// seconds, and a stat whose times carry their nanoseconds.
#include <stdint.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

// Which of the calls this build has: every one below compiles here, and the
// stat record keeps a nanosecond field beside each time (kind 4).
#define d_clock 1
#define d_clock_getres 1
#define d_clock_gettime 1
#define d_clock_nanosleep 1
#define d_getitimer 1
#define d_gettimeofday 1
#define d_nanosleep 1
#define d_setitimer 1
#define d_ualarm 1
#define d_usleep 1
#define d_finetime_stat 4

#include "finetime_constants.h"
#include "zorv/xs_args.h"
#include "zorv/zorv.h"

namespace {

// Binds the generic lookup to this module's own table, in the callback form that Zorv_constant_xs
// is handed below.
int S_constant(const char *name, STRLEN len, IV *iv_return) {
    return Zorv_constant_lookup(S_constants, S_constant_count, name, len, iv_return);
}

// The want bits of the running op decide the context. When there is no op, or its bits are zero,
// the answer comes from Zorv_dowantarray instead.
U8 S_gimme() {
    const U8 want = ZV_op ? (U8)(ZV_op->op_flags & OPf_WANT) : 0;
    return want ? want : (U8)Zorv_dowantarray();
}

NV S_nv(SV *sv) {
    return Zorv_sv_2nv(sv);
}

IV S_iv(SV *sv) {
    return Zorv_sv_2iv_flags(sv, SVopt_GET_MAGIC);
}

// The set magic runs after the store, so that whatever it triggers sees the new number and not the
// target's previous one.
void S_return_nv(const Args &a, NV nv) {
    SV *targ = xs_target();
    Zorv_sv_setnv(targ, nv);
    set_magic(targ);
    xs_return1(a, targ);
}

void S_return_iv(const Args &a, IV iv) {
    SV *targ = xs_target();
    Zorv_sv_setiv(targ, iv);
    set_magic(targ);
    xs_return1(a, targ);
}

// Whole microseconds of a count of seconds, cut to 32 bits as the timer
// calls take them (a value beyond that range wraps rather than being
// converted out of range).
I32 S_micro_i32(NV seconds) {
    const NV us = seconds * 1000000.0;
    // Just under 2^63 (about 9.223e18), so the cast to IV below stays within range. Anything at or
    // above it becomes IV_MAX without being cast.
    const NV limit = 9.2e18;
    const IV whole = us >= limit ? IV_MAX : (IV)us;
    return (I32)(U32)(UV)whole;
}

NV S_tv_nv(const struct timeval &tv) {
    return (NV)tv.tv_sec + (NV)tv.tv_usec * 0.000001;
}

// Splits by truncation: 2.25 becomes 2 s and 250000 us. The caller must have refused negative
// seconds first, since they would give a negative tv_usec.
void S_tv_of(struct timeval *tv, NV seconds) {
    tv->tv_sec = (time_t)seconds;
    tv->tv_usec = (suseconds_t)((seconds - (NV)tv->tv_sec) * 1000000.0);
}

// Sets the real-time timer; the old setting comes back in *old.
int S_set_real_timer(I32 usec, I32 uinterval, struct itimerval *old) {
    // setitimer refuses a tv_usec of a million or more, hence the split: 2500000 becomes 2 s and
    // 500000 us. A usec of 0 disarms the timer, and a uinterval of 0 makes it fire once. old may
    // be null when the earlier setting is not wanted.
    struct itimerval it;
    it.it_value.tv_sec = usec / 1000000;
    it.it_value.tv_usec = usec % 1000000;
    it.it_interval.tv_sec = uinterval / 1000000;
    it.it_interval.tv_usec = uinterval % 1000000;
    return setitimer(ITIMER_REAL, &it, old);
}

// Nanoseconds actually slept: the request less what remained of it.
NV S_nanosleep_result(const struct timespec &req, const struct timespec &rem) {
    struct timespec slept;
    slept.tv_sec = req.tv_sec - rem.tv_sec;
    slept.tv_nsec = req.tv_nsec - rem.tv_nsec;
    // Borrow a second when the nanoseconds go below zero. A request of 2 s 100000000 ns with 0 s
    // 600000000 ns left gives 2 s and -500000000 ns, which becomes 1 s 500000000 ns, so 1.5e9 is
    // returned.
    if (slept.tv_nsec < 0) {
        slept.tv_nsec += 1000000000;
        slept.tv_sec--;
    }
    return (NV)slept.tv_sec * 1e9 + (NV)slept.tv_nsec;
}

// Splits a nanosecond count so that tv_nsec stays below one second's worth: 2.5e9 becomes 2 s and
// 500000000 ns. Both callers refuse negative counts before coming here.
void S_request(struct timespec *req, NV nsec) {
    req->tv_sec = (time_t)(nsec / 1e9);
    req->tv_nsec = (long)(nsec - (NV)req->tv_sec * 1e9);
}

NV S_clock_seconds(const struct timespec &ts) {
    return (NV)ts.tv_sec + (NV)ts.tv_nsec / 1e9;
}

// The value and, in list context, the interval of a timer record.
void S_return_timer(const Args &a, const struct itimerval &it) {
    const bool list = S_gimme() == G_ARRAY;
    // Starts one slot below the first argument, so the results overwrite the arguments. Room for
    // both values is requested before either is pushed, and pushing goes through the returned
    // pointer.
    SV **sp = extend_arg_stack(ZV_stack_base + a.ax - 1, 2);
    *++sp = Zorv_sv_2mortal(Zorv_newSVnv(S_tv_nv(it.it_value)));
    if (list)
        *++sp = Zorv_sv_2mortal(Zorv_newSVnv(S_tv_nv(it.it_interval)));
    // Publishing the stack pointer is what tells the caller how many values came back: two in list
    // context, otherwise one.
    ZV_stack_sp = sp;
}

} // namespace

extern "C" {

// For other compiled modules, through ZV_modglobal.
NV myNVtime(void) {
    // A failed clock read comes back as -1.0, and XS_Time__Finetime_time passes that on to the
    // script unchanged.
    struct timeval tv;
    if (gettimeofday(&tv, nullptr) != 0)
        return -1.0;
    return (NV)tv.tv_sec + (NV)tv.tv_usec / 1000000.0;
}

// ret must have room for two values, the seconds and then the microseconds. The result is
// gettimeofday's own status, 0 on success, and the caller should check it before using ret.
int myU2time(UV *ret) {
    struct timeval tv;
    const int status = gettimeofday(&tv, nullptr);
    ret[0] = (UV)tv.tv_sec;
    ret[1] = (UV)tv.tv_usec;
    return status;
}

// Arms the timer and discards the earlier setting. Returns setitimer's status, 0 or -1, and not
// the time that was left.
int hrt_ualarm_itimer(int usec, int uinterval) {
    return S_set_real_timer(usec, uinterval, nullptr);
}

int hrt_ualarm(int usec, int uinterval) {
    return hrt_ualarm_itimer(usec, uinterval);
}

void XS_Time__Finetime_constant(CV *cv) {
    Zorv_constant_xs(cv, "Time::Finetime", S_constant);
}

// Returns the microseconds that really passed, measured with the time of day around the sleep, so
// a sleep cut short by a signal reports less than was asked for.
void XS_Time__Finetime_usleep(CV *cv) {
    const Args a = xs_args(cv, 1, 1, "useconds");
    NV useconds = S_nv(a.arg(0));
    struct timeval start, end;
    gettimeofday(&start, nullptr);
    // usleep may refuse counts of a million or more, so whole seconds go to sleep first: 2500000
    // becomes sleep(2) and then usleep(500000). Exactly 1000000 does not pass this test and goes
    // to usleep whole.
    if (useconds > 1000000.0) {
        const IV seconds = (IV)(useconds / 1000000.0);
        if (seconds) {
            sleep((unsigned)seconds);
            useconds -= 1000000.0 * (NV)seconds;
        }
    } else if (useconds < 0.0) {
        Zorv_croak("Time::Finetime::usleep(%g): negative time not invented yet", useconds);
    }
    usleep((useconds_t)useconds);
    gettimeofday(&end, nullptr);
    // The microsecond difference may be negative and the sum still comes out right: from 10.9 s to
    // 12.1 s is 2 * 1000000 + (100000 - 900000) = 1200000.
    S_return_nv(a, 1000000.0 * (NV)(end.tv_sec - start.tv_sec) + (NV)(end.tv_usec - start.tv_usec));
}

void XS_Time__Finetime_nanosleep(CV *cv) {
    const Args a = xs_args(cv, 1, 1, "nsec");
    const NV nsec = S_nv(a.arg(0));
    if (nsec < 0.0)
        Zorv_croak("Time::Finetime::nanosleep(%g): negative time not invented yet", nsec);
    struct timespec req, rem;
    S_request(&req, nsec);
    // A sleep that runs its full length reports the request itself. The clock is not read, unlike
    // in usleep and sleep.
    NV slept = nsec;
    if (nanosleep(&req, &rem) != 0)
        slept = S_nanosleep_result(req, rem);
    S_return_nv(a, slept);
}

void XS_Time__Finetime_clock_nanosleep(CV *cv) {
    const Args a = xs_args(cv, 2, 3, "clock_id, nsec, flags = 0");
    const clockid_t clock_id = (clockid_t)S_iv(a.arg(0));
    const NV nsec = S_nv(a.arg(1));
    // Without the third argument the flags are 0, which makes nsec a length of time and not an
    // absolute time on the clock.
    const int flags = a.items > 2 ? (int)S_iv(a.arg(2)) : 0;
    if (nsec < 0.0)
        Zorv_croak("Time::Finetime::clock_nanosleep(..., %g): negative time not invented yet", nsec);
    struct timespec req, rem;
    S_request(&req, nsec);
    // The call fills rem when a relative sleep is interrupted, but not for an absolute one or for
    // other errors. Zeroing it keeps the subtraction in S_nanosleep_result on defined values.
    memset(&rem, 0, sizeof rem);
    NV slept = nsec;
    // clock_nanosleep returns the error number itself, not -1 with errno set, so the test is for
    // anything other than 0.
    if (clock_nanosleep(clock_id, flags, &req, &rem) != 0)
        slept = S_nanosleep_result(req, rem);
    S_return_nv(a, slept);
}

void XS_Time__Finetime_sleep(CV *cv) {
    (void)cv;
    // No argument limits are given here, because a call with no argument has a meaning of its own:
    // wait until a signal arrives.
    const Args a = xs_args();
    struct timeval start, end;
    gettimeofday(&start, nullptr);
    if (a.items == 0) {
        pause();
    } else {
        const NV seconds = S_nv(a.arg(0));
        // Written as a negated >= so that NaN is refused too. Comparisons with NaN are false, and
        // a plain seconds < 0.0 would let it through to the integer conversions below.
        if (!(seconds >= 0.0))
            Zorv_croak("Time::Finetime::sleep(%g): negative time not invented yet", seconds);
        // Separates the fraction for usleep: 2.75 gives a whole part of 2 and 750000 microseconds.
        const NV whole = (NV)(UV)seconds;
        const UV useconds = (UV)((seconds - whole) * 1000000.0);
        if (seconds >= 1.0)
            sleep((unsigned)(U32)(UV)seconds);
        if ((IV)useconds < 0)
            Zorv_croak("Time::Finetime::sleep(%g): internal error: useconds < 0 (unsigned %lu "
                       "signed %ld)",
                       seconds, (unsigned long)useconds, (long)useconds);
        usleep((useconds_t)useconds);
    }
    gettimeofday(&end, nullptr);
    // Same measurement as in usleep, but in seconds. With no argument it is the time spent in
    // pause.
    S_return_nv(a, (NV)(end.tv_sec - start.tv_sec) + 0.000001 * (NV)(end.tv_usec - start.tv_usec));
}

// ualarm and alarm give what was left of the timer before (as the system's
// own ualarm and alarm do), undef when the timer could not be set.
void XS_Time__Finetime_ualarm(CV *cv) {
    const Args a = xs_args(cv, 1, 2, "useconds, uinterval=0");
    const I32 usec = (I32)S_iv(a.arg(0));
    const I32 uinterval = a.items > 1 ? (I32)S_iv(a.arg(1)) : 0;
    // Both values are checked before the timer is touched, so a refused call leaves a running
    // alarm as it was.
    if (usec < 0 || uinterval < 0)
        Zorv_croak("Time::Finetime::ualarm(%d, %d): negative time not invented yet", (int)usec,
                   (int)uinterval);
    struct itimerval old;
    if (S_set_real_timer(usec, uinterval, &old) != 0) {
        xs_return1(a, &ZV_sv_undef);
        return;
    }
    // Back to one count of microseconds: 1 s and 250000 us left gives 1250000. If no timer was
    // running the result is 0, which a script can tell apart from the undef of a failure.
    S_return_iv(a, (IV)old.it_value.tv_sec * 1000000 + (IV)old.it_value.tv_usec);
}

void XS_Time__Finetime_alarm(CV *cv) {
    const Args a = xs_args(cv, 1, 2, "seconds, interval=0");
    const NV seconds = S_nv(a.arg(0));
    const NV interval = a.items > 1 ? S_nv(a.arg(1)) : 0.0;
    if (seconds < 0.0 || interval < 0.0)
        Zorv_croak("Time::Finetime::alarm(%g, %g): negative time not invented yet", seconds,
                   interval);
    struct itimerval old;
    // This is the same real-time timer that ualarm sets, so each of the two replaces an alarm set
    // by the other and reports what it had left.
    if (S_set_real_timer(S_micro_i32(seconds), S_micro_i32(interval), &old) != 0) {
        xs_return1(a, &ZV_sv_undef);
        return;
    }
    S_return_nv(a, S_tv_nv(old.it_value));
}

void XS_Time__Finetime_gettimeofday(CV *cv) {
    const Args a = xs_args(cv, 0, 0, "");
    struct timeval tv;
    // Failure gives an empty list, not a number that could be mistaken for a time.
    if (gettimeofday(&tv, nullptr) != 0) {
        xs_return0(a);
        return;
    }
    // List context gets seconds and microseconds as two integers, with no rounding. Other contexts
    // get them joined into one floating number.
    if (S_gimme() == G_ARRAY) {
        SV **sp = extend_arg_stack(ZV_stack_base + a.ax - 1, 2);
        *++sp = Zorv_sv_2mortal(Zorv_newSViv((IV)tv.tv_sec));
        *++sp = Zorv_sv_2mortal(Zorv_newSViv((IV)tv.tv_usec));
        ZV_stack_sp = sp;
        return;
    }
    S_return_nv(a, (NV)tv.tv_sec + (NV)tv.tv_usec / 1000000.0);
}

void XS_Time__Finetime_time(CV *cv) {
    const Args a = xs_args(cv, 0, 0, "");
    S_return_nv(a, myNVtime());
}

void XS_Time__Finetime_setitimer(CV *cv) {
    const Args a = xs_args(cv, 2, 3, "which, seconds, interval = 0");
    const IV which = S_iv(a.arg(0));
    const NV seconds = S_nv(a.arg(1));
    const NV interval = a.items > 2 ? S_nv(a.arg(2)) : 0.0;
    if (seconds < 0.0 || interval < 0.0)
        Zorv_croak("Time::Finetime::setitimer(%ld, %g, %g): negative time not invented yet",
                   (long)which, seconds, interval);
    struct itimerval it, old;
    // Converted directly to a timeval, without the 32-bit microsecond step that alarm goes
    // through. Zero seconds disarms the timer even if an interval is given.
    S_tv_of(&it.it_value, seconds);
    S_tv_of(&it.it_interval, interval);
    if (setitimer((int)which, &it, &old) != 0) {
        xs_return0(a);
        return;
    }
    // Reports the setting that was just replaced, in the same form that getitimer uses for the
    // current one.
    S_return_timer(a, old);
}

void XS_Time__Finetime_getitimer(CV *cv) {
    const Args a = xs_args(cv, 1, 1, "which");
    const IV which = S_iv(a.arg(0));
    struct itimerval it;
    if (getitimer((int)which, &it) != 0) {
        xs_return0(a);
        return;
    }
    S_return_timer(a, it);
}

void XS_Time__Finetime_clock_gettime(CV *cv) {
    const Args a = xs_args(cv, 0, 1, "clock_id = CLOCK_REALTIME");
    const clockid_t id = a.items ? (clockid_t)S_iv(a.arg(0)) : CLOCK_REALTIME;
    struct timespec ts;
    // A clock the system does not accept gives -1.0 and does not raise an error. clock_getres does
    // the same.
    S_return_nv(a, clock_gettime(id, &ts) == 0 ? S_clock_seconds(ts) : -1.0);
}

void XS_Time__Finetime_clock_getres(CV *cv) {
    const Args a = xs_args(cv, 0, 1, "clock_id = CLOCK_REALTIME");
    const clockid_t id = a.items ? (clockid_t)S_iv(a.arg(0)) : CLOCK_REALTIME;
    struct timespec ts;
    S_return_nv(a, clock_getres(id, &ts) == 0 ? S_clock_seconds(ts) : -1.0);
}

void XS_Time__Finetime_clock(CV *cv) {
    const Args a = xs_args(cv, 0, 0, "");
    const clock_t c = clock();
    // This is processor time used by the program, not time of day. The failure value has to be
    // tested before the division, which would turn it into a small negative fraction.
    S_return_nv(a, c == (clock_t)-1 ? -1.0 : (NV)c / (NV)CLOCKS_PER_SEC);
}

// The interpreter's own stat, run through its op with a list of thirteen
// values asked for, with the nanoseconds added to the three times.
void XS_Time__Finetime_stat(CV *cv) {
    (void)cv;
    const Args a = xs_args();
    // Must be read before ZV_op is replaced below, because S_gimme looks at the current op and
    // would then see the flags of stat_op.
    const U8 gimme = S_gimme();
    // With no argument the file comes from the interpreter's default variable. A null slot there
    // is replaced by undef before copying.
    SV *src = a.items ? a.arg(0) : GvSV_(ZV_defgv);
    SV *file = Zorv_sv_2mortal(Zorv_newSVsv(src ? src : &ZV_sv_undef));
    // The file goes into the first argument's slot as the op's operand, and the op's results are
    // later counted from that same place.
    SV **sp = ZV_stack_base + a.ax - 1;
    *++sp = file;
    ZV_stack_sp = sp;

    OP stat_op;
    memset(&stat_op, 0, sizeof stat_op);
    stat_op.op_type = OP_STAT;
    stat_op.op_ppaddr = ZV_ppaddr[OP_STAT];
    stat_op.op_flags = gimme == G_ARRAY ? OPf_WANT_LIST : OPf_WANT_SCALAR;
    // Reset first, so that a 0 left by an earlier successful stat cannot be taken for success of
    // this one in the check below.
    ZV_laststatval = -1;
    Zorv_push_scope();
    // Saves ZV_op inside the new scope, before it is pointed at stat_op. Popping the scope puts
    // the old op back, which matters because stat_op is a local and ceases to exist on return.
    Zorv_save_op();
    ZV_op = &stat_op;
    stat_op.op_ppaddr();
    Zorv_pop_scope();

    sp = ZV_stack_sp;
    const SSize_t got = sp - (ZV_stack_base + a.ax - 1);
    // In scalar context the op's own result is already on the stack and is left as it stands.
    if (gimme != G_ARRAY)
        return;
    // The slots patched below exist only in a full thirteen-value answer. For a failure or any
    // other count, the stack is cut back so that the caller gets an empty list.
    if (ZV_laststatval != 0 || got != 13) {
        ZV_stack_sp = ZV_stack_base + a.ax - 1;
        return;
    }
    const struct timespec times[3] = {ZV_statcache.st_atim, ZV_statcache.st_mtim,
                                      ZV_statcache.st_ctim};
    for (int i = 0; i < 3; i++) {
        // A time that falls on a whole second keeps the integer the op pushed.
        if (times[i].tv_nsec == 0)
            continue;
        // Access, modification and change time are values 8, 9 and 10 of the thirteen, counting
        // from 0, in the same order as times.
        SV **slot = &ZV_stack_base[a.ax + 8 + i];
        // The fraction is added to the op's own seconds: 1700000000 with 250000000 ns becomes
        // 1700000000.25. The slot gets a new value; the old one is not modified.
        const UV whole = Zorv_sv_2uv_flags(*slot, 0);
        *slot = Zorv_sv_2mortal(Zorv_newSVnv((NV)whole + (NV)times[i].tv_nsec * 1e-9));
    }
}

void boot_Time__Finetime(CV *cv) {
    (void)cv;
    const I32 ax = Zorv_xs_boot_begin("1.9719");
    const char *file = __FILE__;
    // In the prototypes the semicolon separates required from optional arguments. They should
    // agree with the limits each function gives xs_args: "$;$" goes with 1 to 2, "$$;$" with 2 to
    // 3.
    Zorv_newXS_flags("Time::Finetime::constant", XS_Time__Finetime_constant, file, "$", 0);
    Zorv_newXS_flags("Time::Finetime::usleep", XS_Time__Finetime_usleep, file, "$", 0);
    Zorv_newXS_flags("Time::Finetime::nanosleep", XS_Time__Finetime_nanosleep, file, "$", 0);
    Zorv_newXS_flags("Time::Finetime::sleep", XS_Time__Finetime_sleep, file, ";@", 0);
    Zorv_newXS_flags("Time::Finetime::ualarm", XS_Time__Finetime_ualarm, file, "$;$", 0);
    Zorv_newXS_flags("Time::Finetime::alarm", XS_Time__Finetime_alarm, file, "$;$", 0);
    Zorv_newXS_flags("Time::Finetime::gettimeofday", XS_Time__Finetime_gettimeofday, file, "", 0);
    Zorv_newXS_flags("Time::Finetime::time", XS_Time__Finetime_time, file, "", 0);
    Zorv_newXS_flags("Time::Finetime::setitimer", XS_Time__Finetime_setitimer, file, "$$;$", 0);
    Zorv_newXS_flags("Time::Finetime::getitimer", XS_Time__Finetime_getitimer, file, "$", 0);
    Zorv_newXS_flags("Time::Finetime::clock_gettime", XS_Time__Finetime_clock_gettime, file, ";$",
                     0);
    Zorv_newXS_flags("Time::Finetime::clock_getres", XS_Time__Finetime_clock_getres, file, ";$", 0);
    Zorv_newXS_flags("Time::Finetime::clock_nanosleep", XS_Time__Finetime_clock_nanosleep, file,
                     "$$;$", 0);
    Zorv_newXS_flags("Time::Finetime::clock", XS_Time__Finetime_clock, file, "", 0);
    Zorv_newXS_flags("Time::Finetime::stat", XS_Time__Finetime_stat, file, ";$", 0);
    // The function's address is stored as an integer, and a module that fetches it must cast it
    // back to the exact signature. The key and that signature therefore have to stay as they are.
    // 12 is the length of the key.
    Zorv_hv_common_key_len(ZV_modglobal, "Time::NVtime", 12, HV_ACTION_STORE,
                           Zorv_newSViv((IV)(uintptr_t)myNVtime), 0);
    Zorv_hv_common_key_len(ZV_modglobal, "Time::U2time", 12, HV_ACTION_STORE,
                           Zorv_newSViv((IV)(uintptr_t)myU2time), 0);
    // Comes after all the registrations and takes the ax that Zorv_xs_boot_begin returned.
    Zorv_xs_boot_epilog(ax);
}

} // extern "C"
