// Run functions of the rarer core ops.
#include "zorv/zorv.h"

extern "C" {

// The run function of ops that must never run.
OP *Zorv_unimplemented_op(void) {
    Zorv_croak("panic: unimplemented op %s (#%d) called", OP_NAME(ZV_op), (int)ZV_op->op_type);
}

} // extern "C"
