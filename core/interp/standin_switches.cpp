// Services of other areas that the switches and the program source call. Each is
// a weak definition, so that the real one replaces it; each does what is reachable
// with what exists and otherwise dies with a panic.
#include <stdlib.h>

#include "interp/switches_internal.h"

#define ZORV_WEAK __attribute__((weak))

extern "C" {

// Only the answers that need no search of PATH.
ZORV_WEAK char *Zorv_find_script(const char *scriptname, bool dosearch,
                                 const char *const *search_ext, I32 flags) {
    (void)search_ext;
    (void)flags;
    if (dosearch && !strchr(scriptname, '/') && getenv("PATH"))
        Zorv_croak("panic: find_script without the PATH search");
    return Zorv_savepvn(scriptname, (I32)strlen(scriptname));
}


} // extern "C"
