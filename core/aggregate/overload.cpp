// Operator overloading. Overload tables arrive with method lookup; no class can
// be flagged as overloading before blessing exists.
#include "zorv/zorv.h"

extern "C" {

SV *Zorv_amagic_call(SV *left, SV *right, int method, int flags) {
    (void)left;
    (void)right;
    (void)flags;
    Zorv_croak("panic: amagic_call of method %d without overload tables", method);
}

} // extern "C"
