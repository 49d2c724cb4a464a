// The compiled half of POSIX: the boot function, which registers the native
// subs of every area and installs the constants, and the sub that tells why
// a constant has no value.
#include <float.h>
#include <limits.h>
#include <math.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include "posix_constants.h"
#include "posix_internal.h"

namespace {

void S_add(HV *stash, const char *name, SV *value) {
    Zorv_constant_add_symbol(stash, "POSIX", name, (I32)strlen(name), value);
}

// The constants whose values are known only when the module runs, or that
// the tables cannot express.
void S_install_computed() {
    HV *stash = Zorv_gv_stashpvn("POSIX", 5, GV_ADD);
    S_add(stash, "CLK_TCK", Zorv_newSViv(sysconf(_SC_CLK_TCK)));
    S_add(stash, "MB_CUR_MAX", Zorv_newSViv((IV)MB_CUR_MAX));
    S_add(stash, "SIG_DFL", Zorv_newSViv(0));
    S_add(stash, "SIG_ERR", Zorv_newSViv(-1));
    S_add(stash, "SIG_IGN", Zorv_newSViv(1));
    S_add(stash, "FLT_ROUNDS", Zorv_newSVnv((NV)FLT_ROUNDS));
    S_add(stash, "HUGE_VAL", Zorv_newSVnv((NV)HUGE_VAL));
    S_add(stash, "DBL_MAX", Zorv_newSVnv((NV)DBL_MAX));
    S_add(stash, "FLT_MAX", Zorv_newSVnv((NV)FLT_MAX));
    S_add(stash, "DBL_EPSILON", Zorv_newSVnv((NV)DBL_EPSILON));
    S_add(stash, "DBL_MIN", Zorv_newSVnv((NV)DBL_MIN));
    S_add(stash, "FLT_EPSILON", Zorv_newSVnv((NV)FLT_EPSILON));
    S_add(stash, "FLT_MIN", Zorv_newSVnv((NV)FLT_MIN));
#ifdef _SC_SIGRT_MAX
    S_add(stash, "SIGRTMAX", Zorv_newSViv(sysconf(_SC_SIGRT_MAX)));
    S_add(stash, "SIGRTMIN", Zorv_newSViv(sysconf(_SC_SIGRT_MIN)));
#else
    // No sysconf name for them here: the C library says what it leaves to programs.
    S_add(stash, "SIGRTMAX", Zorv_newSViv(SIGRTMAX));
    S_add(stash, "SIGRTMIN", Zorv_newSViv(SIGRTMIN));
#endif
}

} // namespace

extern "C" {

void XS_POSIX_constant(CV *cv) {
    Zorv_constant_proxy_xs(cv, "POSIX");
}

void boot_POSIX(CV *cv) {
    (void)cv;
    const I32 ax = Zorv_xs_boot_begin("1.19");
    posix_boot_signals();
    posix_boot_termios();
    Zorv_newXS("POSIX::constant", XS_POSIX_constant, __FILE__);
    posix_boot_sys();
    posix_boot_locale();
    posix_boot_math();
    posix_boot_time();
    Zorv_constant_install("POSIX", &S_constant_tables);
    S_install_computed();
    ZV_sub_generation++;
    Zorv_xs_boot_epilog(ax);
}

} // extern "C"
