// Coercions and taint tests.
#include "value/sv_inline.h"

extern "C" {

bool Zorv_sv_tainted(SV *sv) {
    if (SvTYPE(sv) >= SVt_PVMG && SvMAGIC(sv)) {
        const MAGIC *mg = Zorv_mg_find(sv, ZORV_MAGIC_taint);
        if (mg && (mg->mg_len & 1))
            return true;
    }
    return false;
}

} // extern "C"
