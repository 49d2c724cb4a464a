// Services of other areas that the string, list and array ops call, as far as
// they can be given before those areas exist. Each is weak: the real
// definition, wherever it lands in the core, replaces it at link time.
#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

#include "ops/pp_internal.h"

#define ZORV_STANDIN __attribute__((weak))

extern "C" {

ZORV_STANDIN UV Zorv_do_vecget(SV *sv, I32 offset, I32 size) {
    (void)sv;
    (void)offset;
    (void)size;
    Zorv_croak("panic: do_vecget without the bit-vector code");
}

ZORV_STANDIN void Zorv_do_vecset(SV *sv) {
    (void)sv;
    Zorv_croak("panic: do_vecset without the bit-vector code");
}

ZORV_STANDIN void Zorv_taint_proper(const char *f, const char *s) {
    (void)f;
    if (ZV_tainted)
        Zorv_croak("panic: taint_proper in %s without the taint checks", s);
}

ZORV_STANDIN void Zorv_sv_nosharing(SV *sv) {
    (void)sv;
}

} // extern "C"
