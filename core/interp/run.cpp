// The run loop.
#include "zorv/zorv.h"

extern "C" {

int (*ZV_runops)(void) = Zorv_runops_standard;
int (*ZV_runops_std)(void) = Zorv_runops_standard;

int Zorv_runops_standard(void) {
    ZV_op = ZV_op->op_ppaddr();
    while (ZV_op) {
        if (ZORV_UNLIKELY(ZV_sig_pending))
            Zorv_despatch_signals();
        ZV_op = ZV_op->op_ppaddr();
    }
    ZV_tainted = 0;
    return 0;
}

} // extern "C"
