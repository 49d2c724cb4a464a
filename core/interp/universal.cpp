// The UNIVERSAL class tests. Class lookup arrives with method resolution; until
// then only unblessed references can be answered.
#include "zorv/zorv.h"

extern "C" {

bool Zorv_sv_derived_from(SV *sv, const char *name) {
    if (SvROK(sv) && !SvOBJECT(SvRV(sv)))
        return strcmp(Zorv_sv_reftype(SvRV(sv), 0), name) == 0;
    Zorv_croak("panic: sv_derived_from needs class lookup");
}

void Zorv_croak_xs_usage(const CV *cv, const char *params) {
    const GV *gv = CvGV(cv);
    if (!gv)
        Zorv_croak("Usage: CODE(0x%lx)(%s)", (unsigned long)(uintptr_t)cv, params);
    const HV *stash = GvSTASH(gv);
    const char *pkg = stash ? HvNAME_get(stash) : nullptr;
    if (pkg)
        Zorv_croak("Usage: %s::%s(%s)", pkg, GvNAME(gv), params);
    Zorv_croak("Usage: %s(%s)", GvNAME(gv), params);
}

// The native subs of UNIVERSAL, utf8, Internals and re arrive with class lookup.
void Zorv_boot_core_UNIVERSAL(void) {}

} // extern "C"
