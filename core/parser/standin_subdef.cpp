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

S_WEAK OP *Zorv_newCONDOP(I32 flags, OP *first, OP *trueop, OP *falseop) {
    (void)flags;
    Zorv_op_free(first);
    Zorv_op_free(trueop);
    Zorv_op_free(falseop);
    Zorv_croak("panic: newCONDOP without the conditional-op builder");
}

S_WEAK OP *Zorv_pmruntime(OP *o, OP *expr, bool isreg) {
    (void)isreg;
    Zorv_op_free(o);
    Zorv_op_free(expr);
    Zorv_croak("panic: pmruntime without the pattern-op builder");
}

// No layer name maps to an open-mode bit on this platform.
S_WEAK I32 Zorv_mode_from_discipline(const char *s, STRLEN len) {
    (void)s;
    (void)len;
    return 0;
}

} // extern "C"
