// The compiled half of Sys::Syslog: the system's openlog, syslog, setlogmask
// and closelog, the priority macros, and the LOG_ constants, installed when
// the module loads. The script half chooses where messages go and formats
// them; what reaches syslog here is never read as a format.
#include <string.h>
#include <syslog.h>

#include "syslog_constants.h"
#include "zorv/xs_args.h"
#include "zorv/zorv.h"

namespace {

// The system keeps a pointer to the ident: this copy lives until closelog.
char *S_ident = nullptr;

// Runs get magic first, so a tied or otherwise magical argument yields its current value.
IV S_iv(SV *sv) {
    return Zorv_sv_2iv_flags(sv, SVopt_GET_MAGIC);
}

// Reuses the target from xs_target for the result instead of making a new scalar; set magic runs
// after the store, so it sees the new value.
void S_return_iv(const Args &a, IV iv) {
    SV *targ = xs_target();
    Zorv_sv_setiv(targ, iv);
    set_magic(targ);
    xs_return1(a, targ);
}

// Only the low five bits of the count are used, which keeps the shift defined: 3 gives 8, 32 wraps
// round to 1, and -1 acts as 31. Shifting as U32 avoids signed overflow, though a count of 31
// comes back as a negative I32.
I32 S_shift(IV count) {
    return (I32)((U32)1 << ((U32)count & 31));
}

} // namespace

extern "C" {

void XS_Sys__Syslog_constant(CV *cv) {
    Zorv_constant_proxy_xs(cv, "Sys::Syslog");
}

// The macro is tested for at compile time. On a system that lacks it the sub is still installed,
// but a call dies with a message naming the macro.
void XS_Sys__Syslog_LOG_FAC(CV *cv) {
    const Args a = xs_args(cv, 1, 1, "p");
    const IV p = S_iv(a.arg(0));
#ifdef LOG_FAC
    S_return_iv(a, LOG_FAC(p));
#else
    (void)p;
    Zorv_croak("Your vendor has not defined the Sys::Syslog macro LOG_FAC");
#endif
}

void XS_Sys__Syslog_LOG_PRI(CV *cv) {
    const Args a = xs_args(cv, 1, 1, "p");
    const IV p = S_iv(a.arg(0));
#ifdef LOG_PRI
    S_return_iv(a, LOG_PRI(p));
#else
    (void)p;
    Zorv_croak("Your vendor has not defined the Sys::Syslog macro LOG_PRI");
#endif
}

void XS_Sys__Syslog_LOG_MAKEPRI(CV *cv) {
    const Args a = xs_args(cv, 2, 2, "fac, pri");
    const IV fac = S_iv(a.arg(0));
    const IV pri = S_iv(a.arg(1));
#ifdef LOG_MAKEPRI
    S_return_iv(a, LOG_MAKEPRI(fac, pri));
#else
    (void)fac;
    (void)pri;
    Zorv_croak("Your vendor has not defined the Sys::Syslog macro LOG_MAKEPRI");
#endif
}

// Computed here and not with the system's macro, so it needs no fallback that croaks.
void XS_Sys__Syslog_LOG_MASK(CV *cv) {
    const Args a = xs_args(cv, 1, 1, "pri");
    S_return_iv(a, S_shift(S_iv(a.arg(0))));
}

// Sets the bits for priorities 0 to pri: for pri 3 the shift by 4 gives 16, and 16 - 1 = 15 is
// bits 0 to 3. The subtraction is done as an IV, after widening.
void XS_Sys__Syslog_LOG_UPTO(CV *cv) {
    const Args a = xs_args(cv, 1, 1, "pri");
    S_return_iv(a, (IV)S_shift(S_iv(a.arg(0)) + 1) - 1);
}

void XS_Sys__Syslog_openlog_xs(CV *cv) {
    const Args a = xs_args(cv, 3, 3, "ident, option, facility");
    STRLEN len;
    const char *ident = Zorv_sv_2pv_flags(a.arg(0), &len, SVopt_GET_MAGIC);
    const int option = (int)S_iv(a.arg(1));
    const int facility = (int)S_iv(a.arg(2));
    // The scalar owns its buffer and may change or free it after this call, so openlog gets a
    // private copy.
    char *copy = Zorv_savepvn(ident, (I32)len);
    openlog(copy, option, facility);
    // Only now is the old copy no longer pointed at.
    Zorv_safesysfree(S_ident);
    S_ident = copy;
    xs_return0(a);
}

// No length is fetched, and %s stops at the first NUL, so a message with an embedded NUL is cut
// there.
void XS_Sys__Syslog_syslog_xs(CV *cv) {
    const Args a = xs_args(cv, 2, 2, "priority, message");
    const int priority = (int)S_iv(a.arg(0));
    const char *message = Zorv_sv_2pv_flags(a.arg(1), nullptr, SVopt_GET_MAGIC);
    syslog(priority, "%s", message);
    xs_return0(a);
}

// Returns the mask that was in force before the call; a mask of 0 changes nothing and so just
// queries it.
void XS_Sys__Syslog_setlogmask_xs(CV *cv) {
    const Args a = xs_args(cv, 1, 1, "mask");
    S_return_iv(a, setlogmask((int)S_iv(a.arg(0))));
}

void XS_Sys__Syslog_closelog_xs(CV *cv) {
    const Args a = xs_args(cv, 0, 0, "");
    // Must come before the free, since the system may use the ident until the log is closed.
    closelog();
    if (S_ident) {
        Zorv_safesysfree(S_ident);
        // Keeps a second closelog, or the next openlog, from freeing the same copy again.
        S_ident = nullptr;
    }
    xs_return0(a);
}

// The ax from the boot's begin call has to reach the epilog, with all installing done between the
// two.
void boot_Sys__Syslog(CV *cv) {
    (void)cv;
    const I32 ax = Zorv_xs_boot_begin("0.27");
    const char *file = "Syslog";
    Zorv_newXS("Sys::Syslog::constant", XS_Sys__Syslog_constant, file);
    Zorv_newXS("Sys::Syslog::LOG_FAC", XS_Sys__Syslog_LOG_FAC, file);
    Zorv_newXS("Sys::Syslog::LOG_PRI", XS_Sys__Syslog_LOG_PRI, file);
    Zorv_newXS("Sys::Syslog::LOG_MAKEPRI", XS_Sys__Syslog_LOG_MAKEPRI, file);
    Zorv_newXS("Sys::Syslog::LOG_MASK", XS_Sys__Syslog_LOG_MASK, file);
    Zorv_newXS("Sys::Syslog::LOG_UPTO", XS_Sys__Syslog_LOG_UPTO, file);
    Zorv_newXS("Sys::Syslog::openlog_xs", XS_Sys__Syslog_openlog_xs, file);
    Zorv_newXS("Sys::Syslog::syslog_xs", XS_Sys__Syslog_syslog_xs, file);
    Zorv_newXS("Sys::Syslog::setlogmask_xs", XS_Sys__Syslog_setlogmask_xs, file);
    Zorv_newXS("Sys::Syslog::closelog_xs", XS_Sys__Syslog_closelog_xs, file);
    Zorv_constant_install("Sys::Syslog", &S_constant_tables);
    ZV_sub_generation++;
    Zorv_xs_boot_epilog(ax);
}

} // extern "C"
