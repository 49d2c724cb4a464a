/*
 * Keeps one interpreter alive across fuzz inputs and calls the subs of its driver program by name.
 * A target calls ensure first, which builds or replaces the interpreter, then call, which runs one
 * sub and sets remake when an exit cut it short. The op mask goes on only after ensure, since the
 * driver's own BEGIN block uses open, a masked op.
 */
#include "fuzz_interp.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace fuzz {
namespace {

ZorvInterpreter *interp;
unsigned calls;
bool remake;
const char *driver_src;
U8 *unsafe_mask;

// Enough inputs for speed, few enough that subs and globals the inputs leave
// behind never pile up.
constexpr unsigned kCallsPerInterp = 2000;

const char *const kUnsafeOps[] = {
    "backtick", "readline", "rcatline", "dump",     "exit",     "open",     "close",
    "pipe_op",  "dbmopen",  "sselect",  "getc",     "read",     "sysopen",  "sysread",
    "syswrite", "truncate", "fcntl",    "ioctl",    "flock",    "send",     "recv",
    "socket",   "sockpair", "bind",     "connect",  "listen",   "accept",   "shutdown",
    "ssockopt", "chdir",    "chown",    "chroot",   "unlink",   "chmod",    "utime",
    "rename",   "link",     "symlink",  "mkdir",    "rmdir",    "fork",     "wait",
    "waitpid",  "system",   "exec",     "kill",     "setpgrp",  "setpriority", "alarm",
    "sleep",    "shmget",   "shmctl",   "shmread",  "shmwrite", "msgget",   "msgctl",
    "msgsnd",   "msgrcv",   "semop",    "semget",   "semctl",   "dofile",   "syscall",
    "umask",
};

void S_noop_xs_init(void) {
    Zorv_newXS("ZuviZidoda::boot_ZuviZidoda", boot_ZuviZidoda, __FILE__);
}

void S_destroy() {
    if (!interp)
        return;
    // unsafe_mask is allocated once and outlives each interpreter, so it is detached before
    // destruction.
    ZV_op_mask = nullptr;
    zorv_destruct(interp);
    zorv_free(interp);
    interp = nullptr;
}

void S_make() {
    interp = zorv_alloc();
    zorv_construct(interp);
    ZV_zorv_destruct_level = 1;
    char arg0[] = "fuzz", arg1[] = "-e";
    char *argv[] = {arg0, arg1, const_cast<char *>(driver_src), nullptr};
    // Parsing alone defines the driver's subs and runs its BEGIN block, so zorv_run is not called.
    // The count of 3 leaves out the closing null.
    if (zorv_parse(interp, S_noop_xs_init, 3, argv, nullptr) != 0) {
        fputs("fuzz: the driver program does not compile\n", stderr);
        abort();
    }
    calls = 0;
    remake = false;
}

} // namespace

void ensure(const char *driver) {
    driver_src = driver;
    if (interp && (remake || calls >= kCallsPerInterp))
        S_destroy();
    if (!interp)
        S_make();
}

void mask_unsafe_ops(bool on) {
    if (!unsafe_mask) {
        unsafe_mask = static_cast<U8 *>(calloc(OP_max, 1));
        for (const char *name : kUnsafeOps) {
            bool found = false;
            for (int i = 0; i < OP_max; i++)
                if (strcmp(ZV_op_name[i], name) == 0)
                    unsafe_mask[i] = 1, found = true;
            // A name that matches no op aborts on first use; otherwise a misspelt entry would
            // leave its op unmasked without notice.
            if (!found) {
                fprintf(stderr, "fuzz: no op named %s\n", name);
                abort();
            }
        }
    }
    ZV_op_mask = on ? unsafe_mask : nullptr;
}

void call(const char *name, const char *const *args, const size_t *lens, int nargs) {
    calls++;
    CV *cv = Zorv_get_cv(name, 0);
    if (!cv) {
        fprintf(stderr, "fuzz: no driver sub %s\n", name);
        abort();
    }
    Zorv_push_scope();
    save_tmps();
    SV **sp = ZV_stack_sp;
    push_mark(sp);
    sp = extend_arg_stack(sp, nargs);
    for (int i = 0; i < nargs; i++)
        *++sp = Zorv_sv_2mortal(Zorv_newSVpvn(args[i], lens[i]));
    ZV_stack_sp = sp;
    // Kept as an offset from before the arguments: with sp at 7 after pushing two, base is 5, and
    // it still holds if the call reallocates the stack.
    const ptrdiff_t base = sp - nargs - ZV_stack_base; // the stack may move
    dJMPENV;
    int ret;
    JMPENV_PUSH(ret);
    if (ret == 0) {
        (void)Zorv_call_sv((SV *)cv, G_SCALAR | G_EVAL | G_DISCARD);
        JMPENV_POP;
        ZV_stack_sp = ZV_stack_base + base;
        free_tmps_if_any();
        Zorv_pop_scope();
    } else {
        // An exit: this interpreter's stacks are not worth trusting now.
        JMPENV_POP;
        // The temporaries and the scope are left as they are; the next ensure destroys the
        // interpreter, however few calls it has served.
        remake = true;
    }
}

} // namespace fuzz
