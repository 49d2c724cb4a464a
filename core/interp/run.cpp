// The run loop.
#include "zorv/zorv.h"

extern "C" {

int (*ZV_runops)(void) = Zorv_runops_standard;
int (*ZV_runops_std)(void) = Zorv_runops_standard;

int Zorv_runops_standard(void) {
    // The op in hand stays in a register: only a signal handler can move ZV_op.
    OP *o = ZV_op->op_ppaddr();
    ZV_op = o;
    while (o) {
        if (ZORV_UNLIKELY(ZV_sig_pending)) {
            Zorv_despatch_signals();
            o = ZV_op;
        }
        o = o->op_ppaddr();
        ZV_op = o;
    }
    ZV_tainted = 0;
    return 0;
}

} // extern "C"
