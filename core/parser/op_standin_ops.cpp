// Op builders of later areas that the op constructors call.
#include "zorv/zorv.h"

extern "C" {

OP *Zorv_newSVREF(OP *o) {
    (void)o;
    Zorv_croak("panic: newSVREF without the sub definition code");
}

} // extern "C"
