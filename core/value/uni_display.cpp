// Display of UTF-8 strings for diagnostics. It needs the codec's decoder.
#include "zorv/zorv.h"

extern "C" {

char *Zorv_sv_uni_display(SV *dsv, SV *ssv, STRLEN pvlim, UV flags) {
    (void)dsv;
    (void)ssv;
    (void)pvlim;
    (void)flags;
    Zorv_croak("panic: sv_uni_display without the UTF-8 decoder");
}

} // extern "C"
