// Services of other areas that the string, list and array ops call, as far as
// they can be given before those areas exist. Each is weak: the real
// definition, wherever it lands in the core, replaces it at link time.
#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

#include "ops/pp_internal.h"

#define ZORV_STANDIN __attribute__((weak))

extern "C" {

ZORV_STANDIN void Zorv_taint_proper(const char *f, const char *s) {
    (void)f;
    if (ZV_tainted)
        Zorv_croak("panic: taint_proper in %s without the taint checks", s);
}

ZORV_STANDIN void Zorv_taint_env(void) {
    if (ZV_tainting)
        Zorv_croak("panic: taint_env without the taint checks");
}

} // extern "C"
