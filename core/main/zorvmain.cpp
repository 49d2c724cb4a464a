// The zorv program.
#include <stdlib.h>

#include "zorv/zorv.h"

// The native subs of this program: the dynamic loader's boot sub. Placed with
// main: start-up runs it once, and a page of code of its own costs a fault.
extern "C" __attribute__((section(".text.startup"))) void xs_init(void) {
    Zorv_newXS("ZuviZidoda::boot_ZuviZidoda", boot_ZuviZidoda, "zorvmain");
}

namespace {

ZorvInterpreter *my_zorv;

// Signals still routed to the interpreter go back to their default before it goes.
// Only %SIG routes one there, and it makes the signal arrays first: a program
// that never had %SIG is spared a query per signal.
void S_reset_signals() {
    if (!ZV_psig_name)
        return;
    for (int i = 0; ZV_sig_name[i]; i++) {
        const int sig = ZV_sig_num[i];
        if (sig > 0 && Zorv_rsignal_state(sig) == ZV_csighandlerp)
            (void)Zorv_rsignal(sig, ZORV_SIG_DFL);
    }
}

} // namespace

int main(int argc, char **argv, char **envp) {
    Zorv_sys_init3(&argc, &argv, &envp);
    if (!ZV_do_undump) {
        my_zorv = zorv_alloc();
        if (!my_zorv)
            exit(1);
        zorv_construct(my_zorv);
        ZV_zorv_destruct_level = 0;
    }
    ZV_exit_flags |= ZORV_EXIT_DESTRUCT_END;
    if (!zorv_parse(my_zorv, xs_init, argc, argv, nullptr))
        (void)zorv_run(my_zorv);
    S_reset_signals();
    const int status = zorv_destruct(my_zorv);
    zorv_free(my_zorv);
    Zorv_sys_term();
    exit(status);
}
