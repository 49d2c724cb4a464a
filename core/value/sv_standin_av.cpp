// Value services the array and scope code calls, until the value layer provides them.
#include "zorv/zorv.h"

extern "C" {

void Zorv_sv_replace(SV *sv, SV *nsv) {
    (void)sv;
    (void)nsv;
    Zorv_croak("panic: sv_replace without the string layer");
}

I32 Zorv_sv_true(SV *sv) {
    (void)sv;
    Zorv_croak("panic: sv_true without the truth conversions");
}

} // extern "C"
