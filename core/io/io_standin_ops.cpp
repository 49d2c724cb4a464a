// I/O services the context stack calls before the I/O ops arrive.
#include "zorv/zorv.h"

extern "C" {

void Zorv_setdefout(GV *gv) {
    (void)gv;
    Zorv_croak("panic: setdefout without the default output handle");
}

} // extern "C"
