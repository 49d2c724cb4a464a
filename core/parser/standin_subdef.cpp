// Services of other areas that sub definition and the check functions call, as
// weak definitions that the real ones replace. Each dies until its owner lands.
#include "zorv/zorv.h"

#define S_WEAK __attribute__((weak))

extern "C" {

S_WEAK OP *Zorv_newSTATEOP(I32 flags, char *label, OP *o) {
    (void)flags;
    Zorv_safesysfree(label);
    Zorv_op_free(o);
    Zorv_croak("panic: newSTATEOP without the block code");
}

} // extern "C"
