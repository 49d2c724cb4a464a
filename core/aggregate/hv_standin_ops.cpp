// Hash services the op tree calls before the hash functions and the hints chain
// arrive.
#include "zorv/zorv.h"

extern "C" {

// Used and total buckets of a plain hash; 0 when it is empty.
SV *Zorv_hv_scalar(HV *hv) {
    if (SvRMAGICAL(hv))
        Zorv_croak("panic: hv_scalar of a magical hash");
    SV *sv = Zorv_sv_newmortal();
    if (HvTOTALKEYS(hv))
        Zorv_sv_setpvf(sv, "%ld/%ld", (long)HvFILL(hv), (long)HvMAX(hv) + 1);
    else
        Zorv_sv_setiv(sv, 0);
    return sv;
}

void Zorv_refcounted_he_free(refcounted_he *he) {
    if (he)
        Zorv_croak("panic: refcounted_he_free without the hints chain");
}

const char *Zorv_fetch_cop_label(refcounted_he *chain, STRLEN *len, U32 *flags) {
    if (chain)
        Zorv_croak("panic: fetch_cop_label without the hints chain");
    if (len)
        *len = 0;
    if (flags)
        *flags = 0;
    return nullptr;
}

} // extern "C"
