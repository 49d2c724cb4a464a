// What the loader's version handshake needs of version objects until they
// arrive; weak, so that the real ones replace them.
#include "zorv/zorv.h"

#define S_WEAK __attribute__((weak))

extern "C" {

S_WEAK SV *Zorv_vstringify(SV *vs) {
    (void)vs;
    Zorv_croak("panic: vstringify without version objects");
}

S_WEAK int Zorv_vcmp(SV *lhv, SV *rhv) {
    (void)lhv;
    (void)rhv;
    Zorv_croak("panic: vcmp without version objects");
}

} // extern "C"
