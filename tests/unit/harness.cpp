#include "harness.h"

#include <errno.h>
#include <locale.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include "interp/lifecycle_internal.h"
#include "stderr_capture.h"

// A constructed interpreter with the main stash and its core globs, as the start of
// parsing makes them, and no scope open: tests measure scopes and temporaries from 0.
void zorv_test_setup() {
    zorv_construct(nullptr);
    ZV_zorv_destruct_level = 1;
    // An op a previous test ran is gone with its interpreter.
    ZV_op = nullptr;
    // Whatever locale the environment asked for, the tests run in "C".
    setlocale(LC_ALL, "C");
    Zorv_new_ctype(nullptr);
    Zorv_new_collate(nullptr);
    Zorv_new_numeric(nullptr);
    ZV_utf8locale = false;
    S_init_main_stash();
    free_tmps_if_any();
    Zorv_pop_scope();
}

void zorv_test_free_symbol_tables() {
    ZV_hints = 0;
    ZV_gensym = 0;
    ZV_sawampersand = false;
    ZV_formfeed = nullptr;
    Zorv_safesysfree(ZV_psig_name);
    ZV_psig_name = ZV_psig_ptr = nullptr;
    volatile U32 *pend = ZV_psig_pend;
    ZV_psig_pend = nullptr; // a signal arriving now must not count into freed memory
    Zorv_safesysfree((void *)pend);
    if (!ZV_defstash)
        return;
    // Inheritance changes are not followed while the tables go, as in destruction.
    ZV_dirty = true;
    CopSTASH(&ZV_compiling) = nullptr;
    SvREFCNT_dec((SV *)ZV_stashcache);
    ZV_stashcache = nullptr;
    HV *stash = ZV_defstash;
    ZV_defstash = ZV_curstash = nullptr;
    // The glob "main::" holds the stash that holds it.
    SV **slot = (SV **)Zorv_hv_common_key_len(stash, "main::", 6, HV_ACTION_SLOT, nullptr, 0);
    if (slot && isGV_with_GP(*slot) && GvHV((GV *)*slot) == stash) {
        GvHV((GV *)*slot) = nullptr;
        SvREFCNT_dec((SV *)stash);
    }
    SvREFCNT_dec((SV *)stash);
    ZV_dirty = false;
    for (SV **global : {&ZV_rs, &ZV_errors, &ZV_patchlevel, &ZV_curstname, (SV **)&ZV_modglobal,
                        (SV **)&ZV_registered_mros}) {
        SvREFCNT_dec(*global);
        *global = nullptr;
    }
}

// Destruction at level 1 reports every shared key and value still held: a test
// that leaks fails.
void zorv_test_teardown() {
    if (ZV_savestack_ix)
        Zorv_leave_scope(0);
    ZV_curcop = &ZV_compiling;
    StderrCapture capture;
    zorv_destruct(nullptr);
    // Tests compile without a parse to reset the line and hints, which would
    // otherwise name the place of this test in the next one's messages; what
    // the statement owned went with the destruction.
    memset(&ZV_compiling, 0, sizeof ZV_compiling);
    const std::string leaks = capture.take();
    if (!leaks.empty())
        ADD_FAILURE() << "destruction reported: " << leaks;
}

ChildResult run_in_child(void (*f)(void *), void *arg) {
    int pipefd[2];
    if (pipe(pipefd) != 0)
        return {"pipe failed", -1};
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid == 0) {
        close(pipefd[0]);
        dup2(pipefd[1], 2);
        errno = 0;
        f(arg);
        _exit(0);
    }
    close(pipefd[1]);
    std::string err;
    char buf[256];
    ssize_t n;
    while ((n = read(pipefd[0], buf, sizeof buf)) > 0)
        err.append(buf, (size_t)n);
    close(pipefd[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return {err, WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)};
}
