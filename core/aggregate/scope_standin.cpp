// Save-stack pushers whose restore side arrives with the rest of the save stack.
#include "zorv/zorv.h"

extern "C" {

void Zorv_save_generic_svref(SV **sptr) {
    (void)sptr;
    Zorv_croak("panic: save_generic_svref without its restore");
}

} // extern "C"
