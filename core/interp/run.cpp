// The run loop, and the bound on how deep run loops may nest on the C stack.
#include <pthread.h>
#include <stdint.h>

#include "interp/lifecycle_internal.h"

uintptr_t ZV_cstack_low = 0;
uintptr_t ZV_cstack_span = 0;

// Room left at the end of the stack, a quarter of it and at least this much:
// what a die needs to reach its catch frame, and what the callers of a run
// loop (a dumper, a store) may still use between two loops.
constexpr size_t S_CSTACK_RESERVE_MIN = 256 * 1024;
// An unlimited stack is taken to be this large: the kernel would grow it
// until memory runs out.
constexpr size_t S_CSTACK_MAX = (size_t)256 * 1024 * 1024;

void S_init_cstack_bound() {
    ZV_cstack_low = 0;
    ZV_cstack_span = 0;
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0)
        return;
    void *lowest = nullptr;
    size_t size = 0;
    if (pthread_attr_getstack(&attr, &lowest, &size) == 0 && lowest && size) {
        const size_t usable = size < S_CSTACK_MAX ? size : S_CSTACK_MAX;
        size_t reserve = usable / 4;
        if (reserve < S_CSTACK_RESERVE_MIN)
            reserve = S_CSTACK_RESERVE_MIN;
        if (reserve < usable) {
            ZV_cstack_low = (uintptr_t)lowest;
            ZV_cstack_span = size - usable + reserve;
        }
    }
    pthread_attr_destroy(&attr);
}

void S_cstack_exhausted() {
    Zorv_croak("Deep recursion limit exceeded");
}

extern "C" {

int (*ZV_runops)(void) = Zorv_runops_standard;
int (*ZV_runops_std)(void) = Zorv_runops_standard;

int Zorv_runops_standard(void) {
    // Code that runs program code from inside a run function (sort, overloading,
    // tie, DESTROY, hooks) nests a loop on the C stack: refuse before it overflows.
    if (ZORV_UNLIKELY(S_cstack_low()))
        S_cstack_exhausted();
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
