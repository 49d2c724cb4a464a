// The back-reference slot of a hash's auxiliary record, until hashes can create
// that record.
#include "zorv/zorv.h"

extern "C" {

AV **Zorv_hv_backreferences_p(HV *hv) {
    if (!SvOOK(hv) || !HvARRAY(hv))
        Zorv_croak("panic: hv_backreferences_p without an auxiliary record");
    return &HvAUX(hv)->xhv_backreferences;
}

} // extern "C"
