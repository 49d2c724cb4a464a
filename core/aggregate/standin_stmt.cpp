// Services of the hints chain that labelled statements call; the chain's own
// code replaces them.
#include "zorv/zorv.h"

extern "C" {

__attribute__((weak)) refcounted_he *Zorv_store_cop_label(refcounted_he *chain, const char *label) {
    (void)chain;
    (void)label;
    Zorv_croak("panic: store_cop_label without the hints chain");
}

} // extern "C"
