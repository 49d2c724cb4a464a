// The hash-entry test the format engine calls, until the compatibility entry
// points provide it.
#include "zorv/zorv.h"

extern "C" {

bool Zorv_hv_exists(HV *hv, const char *key, I32 klen) {
    (void)hv;
    (void)key;
    (void)klen;
    Zorv_croak("panic: hv_exists of a hash entry");
}


} // extern "C"
