// Handle operations the line-input op calls; the ARGV loop's and the glob
// op's own definitions replace them.
#include "zorv/zorv.h"

extern "C" {

__attribute__((weak)) ZorvIO *Zorv_nextargv(GV *gv) {
    (void)gv;
    Zorv_croak("panic: nextargv without the ARGV loop");
}

__attribute__((weak)) ZorvIO *Zorv_start_glob(SV *tmpglob, IO *io) {
    (void)tmpglob, (void)io;
    Zorv_croak("panic: start_glob without the glob op");
}

} // extern "C"
