// The lifecycle calls of a host program: allocation, parsing, running and freeing,
// and the system layer around them.
#include <errno.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "interp/lifecycle_internal.h"

extern "C" {

// Takes an interpreter from allocation through parsing and running to release, with the working
// state in ZV_ globals rather than in the allocated handle. zorv_parse compiles the program and
// runs the UNITCHECK and CHECK blocks; zorv_run then runs the INIT blocks, the main program and
// the END blocks. Each sets up its own jump environment, and exits and dies arrive there as codes
// that a switch turns into a return status. The scope level read on entry is the one that cleanup
// unwinds to.
ZorvInterpreter *ZV_curinterp = nullptr;
U32 ZV_veto_cleanup = 0;
Sighandler_t ZV_sigfpe_saved = nullptr;
int (*ZV_threadhook)(void) = Zorv_nothreadhook;
int ZV_origargc = 0;
char **ZV_origargv = nullptr;
U32 ZV_origalen = 0;
time_t ZV_basetime = 0;
CV *ZV_main_cv = nullptr;

} // extern "C"

namespace {

// How many bytes an assignment to $0 may overwrite: argv[0] and the arguments laid
// out right after it (the environment area is never taken).
void S_set_origalen(int argc, char **argv) {
    // A length left by an earlier parse in this process is cut to 1 instead of being measured
    // again.
    if (ZV_origalen) {
        ZV_origalen = 1;
        return;
    }
    if (argc < 1 || !argv[0])
        return;
    const bool aligned = ((uintptr_t)argv[0] & 7) == 0;
    char *end = argv[0] + strlen(argv[0]);
    for (int i = 1; i < argc && argv[i]; i++) {
        // The next argument counts as adjacent when it starts right after the terminator or, if
        // argv[0] is 8-byte aligned, no further than the next 8-byte boundary. With argv[0] "zorv"
        // at 0x1000, end is 0x1004 and rounded is 0x1008, so an argument at 0x1005 or 0x1008
        // extends the run.
        const char *const rounded = (const char *)(((uintptr_t)end + 8) & ~(uintptr_t)7);
        if (argv[i] == end + 1 || (aligned && argv[i] > end && argv[i] <= rounded))
            end = argv[i] + strlen(argv[i]);
        else
            break;
    }
    // The 1 takes in the final terminator: "zorv" followed directly by "-c" gives 7 + 1 = 8 bytes.
    ZV_origalen = (U32)(end - argv[0] + 1);
}

void S_set_caret_X() {
    GV *gv = Zorv_gv_fetchpvn_flags("\030", 1, GVopt_ADD | GVopt_UNQUALIFIED, SVt_PV);
    const char *exe = ZV_origargc > 0 ? ZV_origargv[0] : nullptr;
    Zorv_sv_setpv(GvSVn(gv), exe);
}

// Quietly does nothing for a glob without an open handle in the wanted direction, so callers need
// not check the standard handles first.
void S_unicode_layer(GV *gv, bool input) {
    if (!gv || !isGV_with_GP(gv) || !GvGP(gv) || !GvIOp(gv))
        return;
    IO *io = GvIOp(gv);
    if (ZorvIO *f = input ? IoIFP(io) : IoOFP(io))
        ZorvIO_binmode(f, IoTYPE(io), 0, ":utf8");
}

// The standard handles and the default open layers that -C and ZORV_UNICODE ask for.
void S_unicode_defaults() {
    const U32 u = ZV_unicode;
    // Bit 0x40 makes the other bits depend on the locale: 0x43 changes nothing unless
    // ZV_utf8locale is set.
    if (!u || ((u & 0x40) && !ZV_utf8locale))
        return;
    if (u & 0x1)
        S_unicode_layer(ZV_stdingv, true);
    if (u & 0x2)
        S_unicode_layer(ZV_defoutgv, false);
    if (u & 0x4)
        S_unicode_layer(ZV_stderrgv, false);
    if (!(u & 0x18))
        return;
    GV *gv = Zorv_gv_fetchpvn_flags("\017PEN", 4, GVopt_ADD | GVopt_UNQUALIFIED, SVt_PV);
    SV *sv = GvSV_(gv);
    if (!sv)
        return;
    // The value is two layer lists joined by a NUL, input first and output second. The explicit
    // lengths keep that NUL: 5 + 1 + 5 = 11 for both, 6 when one side is empty.
    if ((u & 0x18) == 0x18)
        Zorv_sv_setpvn(sv, ":utf8\0:utf8", 11);
    else if (u & 0x8)
        Zorv_sv_setpvn(sv, ":utf8\0", 6);
    else
        Zorv_sv_setpvn(sv, "\0:utf8", 6);
    // The direct store does not run set magic, so it is triggered here by hand.
    if (SvFLAGS(sv) & SVs_SMG)
        Zorv_mg_set(sv);
}

// Leaves ZV_signals alone when the variable is unset; any value other than the exact words "safe"
// and "unsafe" is fatal, the empty one included.
void S_signal_mode() {
    const char *s = getenv("ZORV_SIGNALS");
    if (!s)
        return;
    if (strcmp(s, "unsafe") == 0)
        ZV_signals |= ZORV_SIGNALS_UNSAFE_FLAG;
    else if (strcmp(s, "safe") == 0)
        ZV_signals &= ~(U32)ZORV_SIGNALS_UNSAFE_FLAG;
    else
        Zorv_croak("ZORV_SIGNALS illegal: \"%s\"", s);
}

// Switches, the program source, the start-up symbols and compilation.
void S_parse_body(char **env, XSINIT_t xsinit, int argc, char **argv) {
    SV *linestr_sv = Zorv_newSV_type(SVt_PVIV);
    Zorv_sv_grow(linestr_sv, 80);
    Zorv_sv_setpvn(linestr_sv, "", 0);
    Zorv_save_freesv(linestr_sv);

    S_init_main_stash();

    startup_switches sw{};
    // Works on this function's own copies of argc and argv, so ZV_origargc and ZV_origargv still
    // describe the full command line afterwards.
    Zorv_parse_switches(&argc, &argv, &sw);

    ZV_tainted = 1;
    S_set_caret_X();
    ZV_tainted = 0;

    Zorv_init_zorvlib();

    bool suidscript = false;
    ZorvIO *rsfp = Zorv_open_script(sw.scriptname, sw.dosearch, &suidscript);

    // With SIGCHLD ignored the kernel discards the exit status of children, and a later wait for
    // one would fail.
    if (Zorv_rsignal_state(SIGCHLD) == ZORV_SIG_IGN) {
        Zorv_ck_warner(ZORV_WARN_SIGNAL, "Can't ignore signal CHLD, forcing to default");
        (void)Zorv_rsignal(SIGCHLD, ZORV_SIG_DFL);
    }

    if (ZV_doextract) {
        Zorv_forbid_setid('x', suidscript);
        Zorv_find_beginning(linestr_sv, rsfp);
        // The script is already open by now, so a relative script name was resolved against the
        // starting directory, not this one.
        if (sw.cddir && chdir(sw.cddir) < 0)
            Zorv_croak("Can't chdir to %s", sw.cddir);
    }

    ZV_main_cv = ZV_compcv = (CV *)Zorv_newSV_type(SVt_PVCV);
    CvFLAGS(ZV_compcv) |= CVf_UNIQUE;
    CvPADLIST(ZV_compcv) = Zorv_pad_new(0);

    ZV_isarev = (HV *)Zorv_newSV_type(SVt_PVHV);

    Zorv_boot_core_ZorvIO();
    Zorv_boot_core_UNIVERSAL();
    Zorv_boot_core_mro();
    Zorv_newXS("Internals::V", Zorv_Internals_V, "zorv");
    if (xsinit)
        xsinit();

    S_init_predump_symbols();
    // When an image is to be dumped, this step is left to the restarted process: zorv_parse does
    // it there with that process's own arguments and environment.
    if (!ZV_do_undump)
        S_init_postdump_symbols(argc, argv, env);

    S_unicode_defaults();
    S_signal_mode();

    Zorv_lex_start(linestr_sv, rsfp, true);
    SvREFCNT_dec(ZV_subname);
    ZV_subname = Zorv_newSVpvn("main", 4);
    if (sw.add_read_e_script)
        Zorv_filter_add(read_e_script, nullptr);

    // Clears any error number left by the start-up steps, so compilation does not begin with a
    // stale one.
    errno = 0;
    if (Zorv_yyparse() || compile_has_errors()) {
        if (ZV_minus_c)
            Zorv_croak("%s had compilation errors.\n", ZV_origfilename);
        Zorv_croak("Execution of %s aborted due to compilation errors.\n", ZV_origfilename);
    }
    CopLINE(ZV_curcop) = 0;
    ZV_curstash = ZV_defstash;
    SvREFCNT_dec(ZV_e_script);
    ZV_e_script = nullptr;
    if (ZV_do_undump)
        Zorv_my_unexec();

    // The check may move the current file and line; both are saved first and come back when the
    // scope is popped below.
    if (ZV_dowarn & (G_WARN_ON | G_WARN_ONCE)) {
        Zorv_save_sptr((SV **)&CopFILEGV(ZV_curcop));
        Zorv_save_I32((I32 *)&CopLINE(ZV_curcop));
        Zorv_gv_check(ZV_defstash);
    }

    // Closes a scope that was open before zorv_parse was called and opens a fresh one, so the
    // depth still equals the oldscope the caller holds.
    Zorv_pop_scope();
    free_tmps_if_any();
    Zorv_push_scope();
    ZV_restartop = nullptr;
}

// The UNITCHECK, then the CHECK blocks, at the end of compilation.
void S_check_blocks(I32 oldscope) {
    if (ZV_unitcheckav)
        Zorv_call_list(oldscope, ZV_unitcheckav);
    if (ZV_checkav)
        Zorv_call_list(oldscope, ZV_checkav);
}

// INIT blocks and the main program; always leaves by Zorv_my_exit.
[[noreturn]] void S_run_body(I32 oldscope) {
    // A pending restart op means the program is being resumed after a die was caught, so the
    // syntax-only exit and the INIT blocks must not be repeated.
    if (!ZV_restartop) {
        if (ZV_minus_c) {
            ZorvIO_printf(S_error_log(), "%s syntax OK\n", ZV_origfilename ? ZV_origfilename : "-");
            Zorv_my_exit(0);
        }
        if (ZV_zorvdb && (ZV_zorvdb & 0x20) && ZV_DBsingle)
            Zorv_sv_setiv(ZV_DBsingle, 1);
        if (ZV_initav)
            Zorv_call_list(oldscope, ZV_initav);
    }
    if (ZV_restartop) {
        ZV_op = ZV_restartop;
        ZV_restartop = nullptr;
        ZV_runops();
    } else if (ZV_main_start) {
        // Marks the main program's CV as active while its ops run.
        CvDEPTH(ZV_main_cv) = 1;
        ZV_op = ZV_main_start;
        ZV_runops();
    }
    Zorv_my_exit(0);
}

// Back to the scope level the call started at, with the compile-time package.
void S_leave_to(I32 oldscope) {
    // Does nothing when the stack is already at or below the wanted level, so it can follow a jump
    // from any depth.
    while (ZV_scopestack_ix > oldscope)
        Zorv_pop_scope();
    free_tmps_if_any();
    ZV_curstash = ZV_defstash;
}

} // namespace

extern "C" {

void Zorv_sys_init(int *argc, char ***argv) {
    (void)argc;
    (void)argv;
    ZV_sigfpe_saved = Zorv_rsignal(SIGFPE, ZORV_SIG_IGN);
}

void Zorv_sys_init3(int *argc, char ***argv, char ***env) {
    (void)env;
    Zorv_sys_init(argc, argv);
}

int Zorv_sys_term(void) {
    // A veto keeps the handle layer standing; zorv_free honours the same flag.
    if (!ZV_veto_cleanup)
        ZorvIO_teardown();
    return 0;
}

int Zorv_nothreadhook(void) {
    return 0;
}

ZorvInterpreter *zorv_alloc(void) {
    // A one-byte block that serves only as a handle. The unchecked allocator is used, so
    // exhaustion gives the host null instead of ending the process.
    auto *my_zorv = (ZorvInterpreter *)Zorv_calloc(1, 1);
    if (my_zorv && !ZV_curinterp)
        ZV_curinterp = my_zorv;
    return my_zorv;
}

void zorv_free(ZorvInterpreter *my_zorv) {
    if (ZV_veto_cleanup)
        return;
    // Other handles may exist, so the current one is cleared only when it is the one being freed.
    if (ZV_curinterp == my_zorv)
        ZV_curinterp = nullptr;
    Zorv_mfree(my_zorv);
}

int zorv_parse(ZorvInterpreter *my_zorv, XSINIT_t xsinit, int argc, char **argv, char **env) {
    (void)my_zorv;
    if (!ZV_rehash_seed_set)
        ZV_rehash_seed = Zorv_get_hash_seed();
    if (const char *debug = getenv("ZORV_HASH_SEED_DEBUG"); debug && atoi(debug) == 1)
        ZorvIO_printf(Zorv_ZorvIO_stderr(), "HASH_SEED = %lu\n", (unsigned long)ZV_rehash_seed);

    ZV_origargc = argc;
    ZV_origargv = argv;
    S_set_origalen(argc, argv);

    // A restarted dump already holds the compiled program. Only what belongs to the new process is
    // rebuilt (ids, $^X, arguments and environment), and nothing is parsed.
    if (ZV_do_undump) {
        ZV_origfilename = Zorv_savepvn(argv[0], (I32)strlen(argv[0]));
        ZV_do_undump = false;
        cxstack_ix = -1;
        S_init_ids();
        ZV_tainted = 1;
        S_set_caret_X();
        ZV_tainted = 0;
        S_init_postdump_symbols(argc, argv, env);
        return 0;
    }

    // Drops the program of an earlier parse, so the same interpreter can parse again.
    if (ZV_main_root) {
        Zorv_op_free(ZV_main_root);
        ZV_main_root = nullptr;
    }
    ZV_main_start = nullptr;
    SvREFCNT_dec((SV *)ZV_main_cv);
    ZV_main_cv = nullptr;

    time(&ZV_basetime);
    const I32 oldscope = ZV_scopestack_ix;
    ZV_dowarn = 0;

    int ret;
    dJMPENV;
    JMPENV_PUSH(ret);
    // Code 0 is the first pass; a later jump re-enters here with another code. 1 forces the status
    // to 1 and then shares the path of 2, which unwinds, still runs the CHECK blocks and returns
    // the status. 3 has no valid target during a parse.
    switch (ret) {
    case 0:
        S_parse_body(env, xsinit, argc, argv);
        S_check_blocks(oldscope);
        ret = 0;
        break;
    case 1:
        ZV_statusvalue = 1;
        ZV_statusvalue_posix = 1;
        [[fallthrough]];
    case 2:
        S_leave_to(oldscope);
        S_check_blocks(oldscope);
        ret = ZV_statusvalue;
        break;
    case 3:
        ZorvIO_printf(S_error_log(), "panic: top_env\n");
        ret = 1;
        break;
    default:
        break;
    }
    JMPENV_POP;
    return ret;
}

int zorv_run(ZorvInterpreter *my_zorv) {
    (void)my_zorv;
    const I32 oldscope = ZV_scopestack_ix;
    int ret;
    dJMPENV;
    JMPENV_PUSH(ret);
    switch (ret) {
    case 1:
        // Empties the context stack, then falls through to run the body again.
        cxstack_ix = -1;
        [[fallthrough]];
    case 0:
    redo_body:
        // Never returns, so control cannot fall into case 2; the END blocks are reached only by a
        // jump carrying code 2, after a normal finish too.
        S_run_body(oldscope);
    case 2:
        S_leave_to(oldscope);
        // END blocks are skipped after a syntax check, and also when the exit flag is set to leave
        // them for destruction.
        if (!(ZV_exit_flags & ZORV_EXIT_DESTRUCT_END) && ZV_endav && !ZV_minus_c)
            Zorv_call_list(oldscope, ZV_endav);
        // Read after the END blocks, so a status they change is the one returned.
        ret = ZV_statusvalue;
        break;
    case 3:
        // A caught die left the op to resume at. The body restarts under the same jump
        // environment, once the stack levels above the main one are gone.
        if (ZV_restartop) {
            S_unwind_to_main_stack();
            goto redo_body;
        }
        ZorvIO_printf(S_error_log(), "panic: restartop\n");
        free_tmps_if_any();
        ret = 1;
        break;
    default:
        break;
    }
    JMPENV_POP;
    return ret;
}

} // extern "C"
