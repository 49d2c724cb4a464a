#include "harness.h"

#include <errno.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

void make_immortal(SV *sv) {
    SvANY(sv) = nullptr;
    SvREFCNT(sv) = SV_IMMORTAL_REFCNT;
    SvFLAGS(sv) = SVf_READONLY;
}

// Every shared key still held at the end is a user that never released it.
void free_strtab() {
    HV *tab = ZV_strtab;
    HE **array = HvARRAY(tab);
    for (STRLEN i = 0; array && i <= HvMAX(tab); i++) {
        HE *he = array[i];
        while (he) {
            HE *next = HeNEXT(he);
            ADD_FAILURE() << "shared key \"" << HEK_KEY(HeKEY_hek(he)) << "\" still has "
                          << he->he_valu.hent_refcount << " user(s)";
            Zorv_safesysfree(he);
            he = next;
        }
    }
    Zorv_safesysfree(array);
    HvARRAY(tab) = nullptr;
    HvTOTALKEYS(tab) = 0;
    HvFILL(tab) = 0;
    ZV_strtab = nullptr;
    SvREFCNT_dec((SV *)tab);
}

} // namespace

void zorv_test_setup() {
    memset(&ZV_start_env, 0, sizeof ZV_start_env);
    ZV_start_env.je_ret = -1;
    ZV_start_env.je_mustcatch = true;
    ZV_top_env = &ZV_start_env;
    ZV_curcop = &ZV_compiling;
    make_immortal(&ZV_sv_undef);
    make_immortal(&ZV_sv_placeholder);
    make_immortal(&ZV_sv_no);
    Zorv_sv_upgrade(&ZV_sv_no, SVt_PVNV);
    SvFLAGS(&ZV_sv_no) &= ~SVf_READONLY;
    Zorv_sv_setpvn(&ZV_sv_no, "", 0);
    SvIVX(&ZV_sv_no) = 0;
    SvNVX(&ZV_sv_no) = 0;
    SvFLAGS(&ZV_sv_no) |= SVf_IOK | SVp_IOK | SVf_NOK | SVp_NOK | SVf_READONLY;
    make_immortal(&ZV_sv_yes);
    Zorv_sv_upgrade(&ZV_sv_yes, SVt_PVNV);
    SvFLAGS(&ZV_sv_yes) &= ~SVf_READONLY;
    Zorv_sv_setpvn(&ZV_sv_yes, "1", 1);
    SvIVX(&ZV_sv_yes) = 1;
    SvNVX(&ZV_sv_yes) = 1;
    SvFLAGS(&ZV_sv_yes) |= SVf_IOK | SVp_IOK | SVf_NOK | SVp_NOK | SVf_READONLY;
    Zorv_init_stacks();
    // The shared key table, as the interpreter's construction makes it.
    ZV_strtab = (HV *)Zorv_newSV_type(SVt_PVHV);
    SvFLAGS(ZV_strtab) &= ~SVphv_SHAREKEYS;
    Zorv_hv_ksplit(ZV_strtab, 512);
    // The main stash holds itself as "main::", as the start of parsing makes it.
    ZV_stashcache = (HV *)Zorv_newSV_type(SVt_PVHV);
    ZV_defstash = ZV_curstash = (HV *)Zorv_newSV_type(SVt_PVHV);
    GV *main_gv = Zorv_gv_fetchpvn_flags("main::", 6, GVopt_ADD | GVopt_UNQUALIFIED, SVt_PVHV);
    SvREFCNT_dec((SV *)GvHV(main_gv));
    Zorv_hv_name_set(ZV_defstash, "main", 4, 0);
    GvHV(main_gv) = (HV *)SvREFCNT_inc((SV *)ZV_defstash);
    SvFLAGS(main_gv) |= SVf_READONLY;
    CopSTASH(&ZV_compiling) = ZV_defstash;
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
}

void zorv_test_teardown() {
    Zorv_free_tmps();
    if (ZV_savestack_ix)
        Zorv_leave_scope(0);
    ZV_curcop = &ZV_compiling;
    zorv_test_free_symbol_tables();
    Zorv_nuke_stacks();
    // Named stashes kept alive elsewhere go in the sweep, as in destruction.
    ZV_dirty = true;
    Zorv_sv_clean_all();
    ZV_dirty = false;
    free_strtab();
    Zorv_free_tied_hv_pool();
    for (SV *sv : {&ZV_sv_yes, &ZV_sv_no}) {
        SvFLAGS(sv) &= ~SVf_READONLY;
        SvREFCNT(sv) = 0;
        Zorv_sv_clear(sv);
    }
    Zorv_sv_free_arenas();
    ZV_sv_count = 0;
    ZV_sv_objcount = 0;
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
