// Services of other areas that the switches and the program source call. Each is
// a weak definition, so that the real one replaces it; each does what is reachable
// with what exists and otherwise dies with a panic.
#include <stdlib.h>

#include "interp/switches_internal.h"

#define ZORV_WEAK __attribute__((weak))

extern "C" {

ZORV_WEAK void Zorv_my_setenv(const char *nam, const char *val) {
    if (val)
        setenv(nam, val, 1);
    else
        unsetenv(nam);
}

} // extern "C"
