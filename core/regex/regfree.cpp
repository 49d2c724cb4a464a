// The engine part of a compiled pattern value.
#include "zorv/zorv.h"

extern "C" {

void Zorv_pregfree2(REGEXP *rx) {
    regexp *r = (regexp *)SvANY(rx);
    if (r->engine)
        Zorv_croak("panic: pregfree2 of a compiled pattern");
}

} // extern "C"
