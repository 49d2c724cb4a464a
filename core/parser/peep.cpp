// The peephole optimiser. Until its rewrites arrive it only marks the ops of a
// finished chain as visited; the chain runs unchanged.
#include "zorv/zorv.h"

extern "C" {

void Zorv_peep(OP *o) {
    for (; o && !o->op_opt; o = o->op_next)
        o->op_opt = 1;
}

} // extern "C"
