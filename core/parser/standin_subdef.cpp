// Services of other areas that sub definition and the check functions call, as
// weak definitions that the real ones replace. Each dies until its owner lands.
#include "zorv/zorv.h"

#define S_WEAK __attribute__((weak))

extern "C" {

// No layer name maps to an open-mode bit on this platform.
S_WEAK I32 Zorv_mode_from_discipline(const char *s, STRLEN len) {
    (void)s;
    (void)len;
    return 0;
}

} // extern "C"
