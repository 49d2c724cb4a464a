// Forking and waiting, which the process ops call; the process services' own
// definitions replace these.
#include <errno.h>
#include <sys/wait.h>
#include <unistd.h>

#include "zorv/zorv.h"
#include "zorv/process.h"

extern "C" {

__attribute__((weak)) pid_t Zorv_my_fork(void) {
    return fork();
}

__attribute__((weak)) I32 Zorv_wait4pid(I32 pid, int *statusp, int flags) {
    if (!pid)
        return -1;
    const I32 r = (I32)waitpid(pid, statusp, flags);
    if (r == -1 && errno == EINTR && ZV_sig_pending) {
        Zorv_despatch_signals();
        errno = EINTR;
    }
    return r;
}

} // extern "C"
