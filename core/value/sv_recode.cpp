// Source-encoding hooks: byte strings decoded through the encoding object.
#include "zorv/zorv.h"

extern "C" {

char *Zorv_sv_recode_to_utf8(SV *sv, SV *encoding) {
    if (SvPOK(sv) && !SvUTF8(sv) && !(ZV_curcop && (ZV_curcop->cop_hints & HINT_BYTES)) &&
        SvROK(encoding))
        Zorv_croak("panic: recode_to_utf8 through an encoding object");
    return SvPOKp(sv) ? SvPVX(sv) : nullptr;
}

} // extern "C"
