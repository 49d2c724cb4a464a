// The run loop, and the bound on how deep run loops may nest on the C stack.
#include <pthread.h>
#include <stdint.h>
#include <string.h>
#include <sys/auxv.h>
#include <sys/resource.h>
#include <unistd.h>

#include "interp/lifecycle_internal.h"

uintptr_t ZV_cstack_low = 0;
uintptr_t ZV_cstack_span = 0;

extern "C" void *__libc_stack_end;

// Room left at the end of the stack, a quarter of it and at least this much:
// what a die needs to reach its catch frame, and what the callers of a run
// loop (a dumper, a store) may still use between two loops.
constexpr size_t S_CSTACK_RESERVE_MIN = 256 * 1024;
// An unlimited stack is taken to be this large: the kernel would grow it
// until memory runs out.
constexpr size_t S_CSTACK_MAX = (size_t)256 * 1024 * 1024;

namespace {

// The main thread's stack as the thread library would give it, without its
// reading of /proc/self/maps (a tenth of start-up): the mapping ends just past
// the program's file name, the last string the kernel put there, and reaches
// down the soft limit from that end. False for any other thread, and for an
// unlimited stack, whose lowest page the maps alone show.
bool S_main_stack(uintptr_t *lowest, size_t *size) {
    const uintptr_t execfn = getauxval(AT_EXECFN);
    struct rlimit rl;
    if (!execfn || getrlimit(RLIMIT_STACK, &rl) != 0 || rl.rlim_cur == RLIM_INFINITY)
        return false;
    const uintptr_t page = (uintptr_t)getpagesize();
    const uintptr_t top = (execfn + strlen((const char *)execfn) + 1 + sizeof(void *) + page - 1) &
                          ~(page - 1);
    const uintptr_t stack_end = ((uintptr_t)__libc_stack_end & ~(page - 1)) + page;
    const uintptr_t here = (uintptr_t)__builtin_frame_address(0);
    if (rl.rlim_cur >= top || stack_end > top || here >= stack_end ||
        here < top - (uintptr_t)rl.rlim_cur)
        return false;
    *lowest = top - (uintptr_t)rl.rlim_cur;
    *size = (stack_end - *lowest) & ~(page - 1);
    *lowest = stack_end - *size;
    return true;
}

} // namespace

void S_init_cstack_bound() {
    ZV_cstack_low = 0;
    ZV_cstack_span = 0;
    uintptr_t lowest = 0;
    size_t size = 0;
    if (!S_main_stack(&lowest, &size)) {
        pthread_attr_t attr;
        if (pthread_getattr_np(pthread_self(), &attr) != 0)
            return;
        void *low = nullptr;
        if (pthread_attr_getstack(&attr, &low, &size) != 0)
            size = 0;
        lowest = (uintptr_t)low;
        pthread_attr_destroy(&attr);
    }
    if (lowest && size) {
        const size_t usable = size < S_CSTACK_MAX ? size : S_CSTACK_MAX;
        size_t reserve = usable / 4;
        if (reserve < S_CSTACK_RESERVE_MIN)
            reserve = S_CSTACK_RESERVE_MIN;
        if (reserve < usable) {
            ZV_cstack_low = lowest;
            ZV_cstack_span = size - usable + reserve;
        }
    }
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
