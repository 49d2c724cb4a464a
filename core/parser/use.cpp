// Loading modules from native code. Modules can be loaded only once programs
// compile and run.
#include "zorv/zorv.h"

extern "C" {

void Zorv_load_module(U32 flags, SV *name, SV *ver, ...) {
    (void)flags;
    (void)ver;
    SvREFCNT_dec(name);
    Zorv_croak("panic: load_module before modules can be loaded");
}

} // extern "C"
