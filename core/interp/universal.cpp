// The UNIVERSAL class tests. Class lookup arrives with method resolution; until
// then only unblessed references can be answered.
#include "zorv/zorv.h"

extern "C" {

bool Zorv_sv_derived_from(SV *sv, const char *name) {
    if (SvROK(sv) && !SvOBJECT(SvRV(sv)))
        return strcmp(Zorv_sv_reftype(SvRV(sv), 0), name) == 0;
    Zorv_croak("panic: sv_derived_from needs class lookup");
}

// The native subs of UNIVERSAL, utf8, Internals and re arrive with class lookup.
void Zorv_boot_core_UNIVERSAL(void) {}

} // extern "C"
