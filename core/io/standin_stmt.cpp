// The glob op's child, which the line-input op calls; the glob op's own
// definition replaces it.
#include "zorv/zorv.h"

extern "C" {

__attribute__((weak)) ZorvIO *Zorv_start_glob(SV *tmpglob, IO *io) {
    (void)tmpglob, (void)io;
    Zorv_croak("panic: start_glob without the glob op");
}

} // extern "C"
