// Services of other areas that the switches and the program source call. Each is
// a weak definition, so that the real one replaces it; each does what is reachable
// with what exists and otherwise dies with a panic.
#include <stdlib.h>

#include "interp/switches_internal.h"

#define ZORV_WEAK __attribute__((weak))

extern "C" {

// ---- interpreter state made by construction and the start of parsing ----
ZORV_WEAK GV *ZV_incgv = nullptr;
ZORV_WEAK int ZV_origargc = 0;
ZORV_WEAK char **ZV_origargv = nullptr;
ZORV_WEAK U32 ZV_uid = 0;
ZORV_WEAK U32 ZV_euid = 0;
ZORV_WEAK U32 ZV_gid = 0;
ZORV_WEAK U32 ZV_egid = 0;

ZORV_WEAK void Zorv_forbid_setid(char flag, bool suidscript) {
    char name[3] = {'-', flag, '\0'};
    const char *what = flag ? name : "program input from stdin";
    if (ZV_euid != ZV_uid)
        Zorv_croak("No %s allowed while running setuid", what);
    if (ZV_egid != ZV_gid)
        Zorv_croak("No %s allowed while running setgid", what);
    if (suidscript)
        Zorv_croak("No %s allowed with (suid) fdscript", what);
}

ZORV_WEAK void Zorv_init_debugger(void) {
    Zorv_croak("panic: init_debugger without the debugger variables");
}


// Only the answers that need no search of PATH.
ZORV_WEAK char *Zorv_find_script(const char *scriptname, bool dosearch,
                                 const char *const *search_ext, I32 flags) {
    (void)search_ext;
    (void)flags;
    if (dosearch && !strchr(scriptname, '/') && getenv("PATH"))
        Zorv_croak("panic: find_script without the PATH search");
    return Zorv_savepvn(scriptname, (I32)strlen(scriptname));
}

ZORV_WEAK void Zorv_my_setenv(const char *nam, const char *val) {
    if (val)
        setenv(nam, val, 1);
    else
        unsetenv(nam);
}

} // extern "C"
