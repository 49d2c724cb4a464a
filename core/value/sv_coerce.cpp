// Coercions and taint tests.
#include "value/sv_inline.h"

extern "C" {

// The plain forms decide here; anything else waits for the full truth conversion.
I32 Zorv_sv_true(SV *sv) {
    if (!sv)
        return 0;
    if (SvPOK(sv)) {
        const char *s = SvPVX_const(sv);
        const STRLEN len = SvCUR(sv);
        return s && (len > 1 || (len == 1 && *s != '0'));
    }
    if (SvIOK(sv))
        return SvIVX(sv) != 0;
    if (SvNOK(sv))
        return SvNVX(sv) != 0.0;
    if (!SvOK(sv) && !SvMAGICAL(sv))
        return 0;
    Zorv_croak("panic: sv_true of this kind of value");
}

bool Zorv_sv_tainted(SV *sv) {
    if (SvTYPE(sv) >= SVt_PVMG && SvMAGIC(sv)) {
        const MAGIC *mg = Zorv_mg_find(sv, ZORV_MAGIC_taint);
        if (mg && (mg->mg_len & 1))
            return true;
    }
    return false;
}

} // extern "C"
