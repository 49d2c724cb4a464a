// Calling program code from inside the interpreter. No sub can be called before the
// run loop and method lookup exist.
#include "zorv/zorv.h"

extern "C" {

I32 Zorv_call_sv(SV *sv, I32 flags) {
    (void)sv;
    (void)flags;
    Zorv_croak("panic: call_sv without the call-in interface");
}

I32 Zorv_call_method(const char *methname, I32 flags) {
    (void)flags;
    Zorv_croak("panic: call_method \"%s\" without the call-in interface", methname);
}

} // extern "C"
