// The engine part of a compiled pattern value.
#include "zorv/zorv.h"

extern "C" {

void Zorv_pregfree2(REGEXP *rx) {
    regexp *r = (regexp *)SvANY(rx);
    if (r->engine_table)
        Zorv_croak("panic: pregfree2 of a compiled pattern");
}

REGEXP *Zorv_reg_temp_copy(REGEXP *dsv, REGEXP *rx) {
    (void)dsv;
    (void)rx;
    Zorv_croak("panic: reg_temp_copy without the pattern engine");
}

} // extern "C"
