// Signals: the name table, the native handlers, deferred delivery, the %SIG
// element magic and the installation of dispositions.
//
// Only the operating system enters asynchronously, through Zorv_csighandler or
// (when a module installs it directly) Zorv_sighandler. Nothing raised by this
// file leaves an asynchronous handler by a jump: a count overflow and the die of
// a handler run at once (unsafe mode) are kept and raised by the next dispatch,
// at an op boundary. SIGILL, SIGBUS and SIGSEGV are the exception: they are
// raised by the faulting instruction itself, so returning would only fault
// again; their handler's die unwinds straight out of the native handler (the
// stack protection below keeps half-pushed entries intact, and the signal is
// unblocked first because the catch frames do not save the signal mask).
#include <errno.h>
#include <stdlib.h>
#include <unistd.h>

#include "zorv/zorv.h"

extern "C" {

const char *const ZV_sig_name[ZORV_SIG_SIZE + 1] = {ZORV_SIG_NAME_LIST nullptr};
const int ZV_sig_num[ZORV_SIG_SIZE] = {ZORV_SIG_NUM_LIST};

SV **ZV_psig_ptr = nullptr;
SV **ZV_psig_name = nullptr;
volatile U32 *ZV_psig_pend = nullptr;
volatile I32 ZV_sig_pending = 0;

U32 ZV_signals = 0;
Sighandler_t ZV_csighandlerp = Zorv_csighandler;
Sighandler_t ZV_sighandlerp = Zorv_sighandler;
SV *ZV_sig_sv = nullptr;

} // extern "C"

static_assert(sizeof(ZV_sig_name) / sizeof(ZV_sig_name[0]) == ZORV_SIG_SIZE + 1);

namespace {

// Set by the native handler when the count overflowed; raised by the dispatch.
volatile sig_atomic_t S_pending_overflow = 0;
// The exception of a handler that died inside an asynchronous entry.
SV *S_deferred_die = nullptr;
// The signal whose handler the dispatch is calling right now (it is blocked
// meanwhile, so an asynchronous entry never sees its own number here).
volatile sig_atomic_t S_dispatching = 0;

bool S_is_fault(int sig) {
    return sig == SIGILL || sig == SIGBUS || sig == SIGSEGV;
}

ZorvIO *S_error_log() {
    if (ZV_stderrgv && isGV_with_GP(ZV_stderrgv) && GvGP(ZV_stderrgv) && GvIOp(ZV_stderrgv) &&
        IoOFP(GvIOp(ZV_stderrgv)))
        return IoOFP(GvIOp(ZV_stderrgv));
    return Zorv_ZorvIO_stderr();
}

// The scalar of $@, or null before it exists.
SV *S_errsv() {
    if (!ZV_errgv || !isGV_with_GP(ZV_errgv) || !GvGP(ZV_errgv))
        return nullptr;
    return GvSV_(ZV_errgv);
}

bool S_true(SV *sv) {
    if (!sv)
        return false;
    if (SvPOK(sv)) {
        const STRLEN len = SvCUR(sv);
        return len > 1 || (len == 1 && *SvPVX_const(sv) != '0');
    }
    if (SvIOK(sv))
        return SvIVX(sv) != 0;
    if (SvNOK(sv))
        return SvNVX(sv) != 0.0;
    return Zorv_sv_2bool(sv);
}

void S_unblock(int sig) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

[[noreturn]] void S_no_handler(int sig, bool sync) {
    const char *name = ZV_sig_name[sig];
    if (sync) {
        ZorvIO_printf(S_error_log(), "Signal SIG%s received, but no signal handler set.\n", name);
        exit(sig);
    }
    // Inside an asynchronous entry only plain writes and _exit are safe.
    static const char head[] = "Signal SIG";
    static const char tail[] = " received, but no signal handler set.\n";
    ssize_t ignored = write(2, head, sizeof head - 1);
    ignored = write(2, name, strlen(name));
    ignored = write(2, tail, sizeof tail - 1);
    (void)ignored;
    _exit(sig);
}

bool S_is_string(SV *sv, const char *s) {
    return SvPOKp(sv) && SvCUR(sv) == strlen(s) && memcmp(SvPVX_const(sv), s, SvCUR(sv)) == 0;
}

bool S_names_default(SV *sv) {
    return SvPOKp(sv) && (SvCUR(sv) == 0 || S_is_string(sv, "DEFAULT"));
}

// Takes the system's default action for sig now: the process may end or stop
// here; when it goes on, the disposition and the mask are put back.
void S_default_action(int sig) {
    struct sigaction dfl, old;
    memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigset_t set, save;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_BLOCK, &set, &save);
    sigaction(sig, &dfl, &old);
    raise(sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    sigprocmask(SIG_SETMASK, &save, nullptr);
    sigaction(sig, &old, nullptr);
}

// Save-stack destructors of a handler left by a die, in the order they run.
//
// The first puts back the outer call's name value, dropping the one this call
// held (ZV_sig_sv names it: nested calls restore it as they end).
void S_restore_sig_sv(void *outer) {
    if (ZV_sig_sv != (SV *)outer) {
        SV *held = ZV_sig_sv;
        ZV_sig_sv = (SV *)outer;
        SvREFCNT_dec(held);
    }
}

// The second gets the protection flags and the signal (flags | sig << 8): it
// removes the gap below its entry, unblocks the signal (the dispatch or the
// system blocked it, and the jump skips the unblocking) and makes sure that the
// signals still counted are looked at again.
void S_unwind_handler_stack(void *p) {
    const uintptr_t word = (uintptr_t)p;
    if (word & 0x1)
        ZV_savestack_ix -= 5;
    S_unblock((int)(word >> 8));
    if (ZV_psig_pend)
        for (int sig = 1; sig < ZORV_NSIG; sig++)
            if (ZV_psig_pend[sig]) {
                ZV_sig_pending = 1;
                break;
            }
}

// Save-stack destructor: puts back the signal mask held in the value's bytes.
void restore_sigmask(void *p) {
    SV *save_sv = (SV *)p;
    sigprocmask(SIG_SETMASK, (const sigset_t *)SvPVX_const(save_sv), nullptr);
}

// The key of a %SIG element's magic record.
const char *S_key(const MAGIC *mg, STRLEN *lenp) {
    if (mg->mg_len == HEf_SVKEY)
        return Zorv_sv_2pv_flags((SV *)mg->mg_ptr, lenp, 0);
    if (!mg->mg_ptr) {
        *lenp = 0;
        return "";
    }
    *lenp = mg->mg_len > 0 ? (STRLEN)mg->mg_len : strlen(mg->mg_ptr);
    return mg->mg_ptr;
}

// The signal number of the key, looked up once and cached in MG_PRIVATE.
I32 S_signum(MAGIC *mg, const char *key) {
    I32 i = (I16)mg->mg_private;
    if (!i) {
        i = Zorv_whichsig(key);
        mg->mg_private = (U16)(I16)i;
    }
    return i;
}

void S_fill_action(struct sigaction *act, int sig, Sighandler_t handler) {
    memset(act, 0, sizeof *act);
    if (handler == ZORV_SIG_DFL || handler == ZORV_SIG_IGN) {
        act->sa_handler = (void (*)(int))(void (*)(void))handler;
    } else {
        // The interpreter's handlers take the signal information, so the
        // system is asked to pass it.
        act->sa_sigaction = handler;
        act->sa_flags |= SA_SIGINFO;
    }
    sigemptyset(&act->sa_mask);
    if (ZV_signals & ZORV_SIGNALS_UNSAFE_FLAG)
        act->sa_flags |= SA_RESTART;
    if (sig == SIGCHLD && handler == ZORV_SIG_IGN)
        act->sa_flags |= SA_NOCLDWAIT;
}

Sighandler_t S_handler_of(const struct sigaction *act) {
    if (act->sa_flags & SA_SIGINFO)
        return act->sa_sigaction;
    return (Sighandler_t)(void (*)(void))act->sa_handler;
}

} // namespace

extern "C" {

void Zorv_init_psig_arrays(void) {
    if (!ZV_psig_name) {
        ZV_psig_name = (SV **)Zorv_safesyscalloc(2 * ZORV_SIG_SIZE, sizeof(SV *));
        ZV_psig_ptr = ZV_psig_name + ZORV_SIG_SIZE;
        ZV_psig_pend = (volatile U32 *)Zorv_safesyscalloc(ZORV_SIG_SIZE, sizeof(U32));
    } else {
        memset(ZV_psig_name, 0, 2 * ZORV_SIG_SIZE * sizeof(SV *));
        memset((void *)ZV_psig_pend, 0, ZORV_SIG_SIZE * sizeof(U32));
    }
}

I32 Zorv_whichsig(const char *sig) {
    for (const char *const *sigv = ZV_sig_name; *sigv; sigv++)
        if (strcmp(sig, *sigv) == 0)
            return ZV_sig_num[sigv - ZV_sig_name];
    if (strcmp(sig, "CHLD") == 0 || strcmp(sig, "CLD") == 0)
        return SIGCHLD;
    return -1;
}

void Zorv_csighandler(int sig, siginfo_t *info, void *context) {
    (void)info;
    (void)context;
    if (S_is_fault(sig) || (ZV_signals & ZORV_SIGNALS_UNSAFE_FLAG)) {
        const int saved_errno = errno;
        ZV_sighandlerp(sig, nullptr, nullptr);
        errno = saved_errno;
        return;
    }
    if (!ZV_psig_pend)
        return;
    ZV_psig_pend[sig] = ZV_psig_pend[sig] + 1;
    const I32 pending = ZV_sig_pending + 1;
    ZV_sig_pending = pending;
    if (pending >= ZORV_MAX_PENDING_SIGNALS)
        S_pending_overflow = 1;
}

void Zorv_despatch_signals(void) {
    ZV_sig_pending = 0;
    if (S_pending_overflow) {
        S_pending_overflow = 0;
        ZV_sig_pending = 1; // what was counted is still delivered at the next check
        Zorv_croak("Maximal count of pending signals (%lu) exceeded",
                   (unsigned long)ZORV_MAX_PENDING_SIGNALS);
    }
    if (S_deferred_die) {
        SV *err = Zorv_sv_2mortal(S_deferred_die);
        S_deferred_die = nullptr;
        ZV_sig_pending = 1;
        SV *errsv = S_errsv();
        if (!errsv && ZV_errgv && isGV_with_GP(ZV_errgv) && GvGP(ZV_errgv))
            errsv = GvSV_(Zorv_gv_add_by_type(ZV_errgv, SVt_PV));
        if (!errsv)
            Zorv_croak("%-p", err);
        Zorv_sv_setsv_flags(errsv, err, SVopt_STANDARD_ASSIGN);
        Zorv_vcroak(nullptr, nullptr);
    }
    if (!ZV_psig_pend)
        return;
    for (int sig = 1; sig < ZORV_NSIG; sig++) {
        if (!ZV_psig_pend[sig])
            continue;
        sigset_t set, save;
        sigemptyset(&set);
        sigaddset(&set, sig);
        ZV_psig_pend[sig] = 0;
        sigprocmask(SIG_BLOCK, &set, &save);
        S_dispatching = sig;
        ZV_sighandlerp(sig, nullptr, nullptr);
        S_dispatching = 0;
        // A signal that was blocked (a %SIG element being changed) stays so.
        if (!sigismember(&save, sig))
            sigprocmask(SIG_UNBLOCK, &set, nullptr);
    }
}

void Zorv_sighandler(int sig, siginfo_t *info, void *context) {
    (void)context;
    const bool sync = S_dispatching == sig;
    S_dispatching = 0;
    OP *const myop = ZV_op;
    SV *const tSv = ZV_Sv;
    XPV *const tXpv = ZV_Xpv;
    SV *const outer_sig_sv = ZV_sig_sv;
    U32 flags = 0;
    if (ZV_savestack_ix + 15 <= ZV_savestack_max)
        flags |= 0x1;
    if (ZV_markstack_ptr < ZV_markstack_max - 2)
        flags |= 0x4;
    if (ZV_scopestack_ix < ZV_scopestack_max - 3)
        flags |= 0x10;

    SV *const handler = ZV_psig_ptr ? ZV_psig_ptr[sig] : nullptr;
    if (!handler)
        S_no_handler(sig, sync);
    // The element may have changed since the signal was counted: what it
    // holds now decides, as if the signal had come now.
    if (!SvROK(handler) && !isGV_with_GP(handler)) {
        if (!SvOK(handler) || S_names_default(handler)) {
            S_default_action(sig);
            return;
        }
        if (S_is_string(handler, "IGNORE"))
            return;
    }

    // The name argument, held before anything can die so that the unwinding
    // drops it.
    SV *name;
    if (ZV_psig_name && ZV_psig_name[sig]) {
        name = SvREFCNT_inc(ZV_psig_name[sig]);
        ZV_sig_sv = name;
        flags |= 0x40;
    } else {
        name = Zorv_sv_2mortal(Zorv_newSVpvn(ZV_sig_name[sig], strlen(ZV_sig_name[sig])));
    }

    // The signal may have come in the middle of a push: leave room above it.
    if (flags & 0x1) {
        ZV_savestack_ix += 5;
        Zorv_save_destructor_x(S_unwind_handler_stack, (void *)(uintptr_t)(flags | (U32)sig << 8));
        Zorv_save_destructor_x(S_restore_sig_sv, outer_sig_sv);
    }
    if (flags & 0x4)
        ZV_markstack_ptr++;
    if (flags & 0x10)
        ZV_scopestack_ix++;

    CV *cv;
    GV *gv = nullptr;
    if (SvROK(handler) && SvTYPE(SvRV(handler)) == SVt_PVCV) {
        cv = (CV *)SvRV(handler);
    } else {
        HV *stash;
        cv = Zorv_sv_2cv(handler, &stash, &gv, GV_ADD);
    }

    if (!cv || !CvROOT(cv)) {
        if (Zorv_ckwarn(ZORV_WARN_SIGNAL)) {
            GV *named = gv ? gv : cv ? CvGV(cv) : nullptr;
            const char *gvname =
                named && GvNAME_HEK(named) ? HEK_KEY(GvNAME_HEK(named)) : "__ANON__";
            Zorv_warner(ZORV_WARN_SIGNAL, "SIG%s handler \"%s\" not defined.\n", ZV_sig_name[sig],
                        gvname);
        }
    } else {
        Zorv_push_stack_level(ZORVSI_SIGNAL);
        SV **sp = ZV_stack_sp;
        push_mark(sp);
        sp = extend_arg_stack(sp, 3);
        *++sp = name;
        struct sigaction oact;
        if (info && sigaction(sig, nullptr, &oact) == 0 && (oact.sa_flags & SA_SIGINFO)) {
            HV *sih = (HV *)Zorv_newSV_type(SVt_PVHV);
            SV *rv = Zorv_sv_2mortal(Zorv_newRV_noinc((SV *)sih));
            Zorv_hv_common_key_len(sih, "signo", 5, HV_ACTION_STORE, Zorv_newSViv(info->si_signo),
                                   0);
            Zorv_hv_common_key_len(sih, "code", 4, HV_ACTION_STORE, Zorv_newSViv(info->si_code), 0);
            *++sp = rv;
            *++sp = Zorv_sv_2mortal(Zorv_newSVpvn((const char *)info, sizeof *info));
        }
        ZV_stack_sp = sp;
        Zorv_call_sv((SV *)cv, G_DISCARD | G_EVAL);
        Zorv_pop_stack_level();
        if (S_true(S_errsv())) {
            if (sync || S_is_fault(sig)) {
                // The system blocked the signal on entry and the jump skips
                // the return that would unblock it.
                S_unblock(sig);
                Zorv_vcroak(nullptr, nullptr);
            }
            if (!S_deferred_die)
                S_deferred_die = Zorv_newSVsv(S_errsv());
            ZV_sig_pending = ZV_sig_pending + 1;
        }
    }

    if (flags & 0x1)
        ZV_savestack_ix -= 11; // the gap and the two destructor entries, not run
    if (flags & 0x4)
        ZV_markstack_ptr--;
    if (flags & 0x10)
        ZV_scopestack_ix--;
    if (flags & 0x40) {
        ZV_sig_sv = outer_sig_sv;
        SvREFCNT_dec(name);
    }
    ZV_op = myop;
    ZV_Sv = tSv;
    ZV_Xpv = tXpv;
}

int Zorv_magic_getsig(SV *sv, MAGIC *mg) {
    STRLEN len;
    const char *key = S_key(mg, &len);
    const I32 i = S_signum(mg, key);
    if (i <= 0)
        return 0;
    if (!ZV_psig_ptr)
        Zorv_init_psig_arrays();
    if (ZV_psig_ptr[i]) {
        Zorv_sv_setsv_flags(sv, ZV_psig_ptr[i], SVopt_STANDARD_ASSIGN);
    } else {
        // The disposition found at the first read is kept.
        if (Zorv_rsignal_state(i) == ZORV_SIG_IGN)
            Zorv_sv_setpvn(sv, "IGNORE", 6);
        else
            Zorv_sv_setsv_flags(sv, &ZV_sv_undef, 0);
        ZV_psig_ptr[i] = SvREFCNT_inc(sv);
        SvFLAGS(sv) &= ~SVs_TEMP;
    }
    return 0;
}

int Zorv_magic_setsig(SV *sv, MAGIC *mg) {
    STRLEN klen;
    const char *key = S_key(mg, &klen);
    SV **svp = nullptr;
    SV *to_dec = nullptr;
    I32 i = 0;
    if (*key == '_') {
        if (strcmp(key, "__DIE__") == 0)
            svp = &ZV_diehook;
        else if (strcmp(key, "__WARN__") == 0 && (sv || ZV_warnhook != &ZV_sv_placeholder))
            svp = &ZV_warnhook;
        else if (sv)
            Zorv_croak("No such hook: %s", key);
        if (svp && *svp) {
            if (*svp != &ZV_sv_placeholder)
                to_dec = *svp;
            *svp = nullptr;
        }
    } else {
        i = S_signum(mg, key);
        if (i <= 0) {
            if (sv)
                Zorv_ck_warner(ZORV_WARN_SIGNAL, "No such signal: SIG%s", key);
            return 0;
        }
        if (!ZV_psig_ptr)
            Zorv_init_psig_arrays();
        // The signal stays blocked while its entries change; counted ones go
        // to the old handler first.
        sigset_t set, save;
        sigemptyset(&set);
        sigaddset(&set, i);
        sigprocmask(SIG_BLOCK, &set, &save);
        Zorv_push_scope();
        SV *save_sv = Zorv_newSVpvn((const char *)&save, sizeof save);
        Zorv_save_freesv(save_sv);
        Zorv_save_destructor_x(restore_sigmask, save_sv);
        if (ZV_sig_pending)
            Zorv_despatch_signals();
        to_dec = ZV_psig_ptr[i];
        if (sv) {
            ZV_psig_ptr[i] = SvREFCNT_inc(sv);
            SvFLAGS(sv) &= ~SVs_TEMP;
            if (!ZV_psig_name[i]) {
                ZV_psig_name[i] = Zorv_newSVpvn(key, klen);
                SvFLAGS(ZV_psig_name[i]) |= SVf_READONLY;
            }
        } else {
            SvREFCNT_dec(ZV_psig_name[i]);
            ZV_psig_name[i] = nullptr;
            ZV_psig_ptr[i] = nullptr;
        }
    }

    if (sv && (isGV_with_GP(sv) || SvROK(sv))) {
        if (i)
            Zorv_rsignal(i, ZV_csighandlerp);
        else
            *svp = SvREFCNT_inc(sv);
    } else {
        const char *s = nullptr;
        STRLEN len = 0;
        if (sv && SvOK(sv))
            s = Zorv_sv_pvn_force_flags(sv, &len, 0);
        if (s && strcmp(s, "IGNORE") == 0) {
            if (i)
                Zorv_rsignal(i, ZORV_SIG_IGN);
        } else if (!s || !len || strcmp(s, "DEFAULT") == 0) {
            if (i)
                Zorv_rsignal(i, ZORV_SIG_DFL);
        } else {
            // A sub name; an unqualified one lives in main.
            if (!memchr(s, ':', len) && !memchr(s, '\'', len))
                Zorv_sv_insert_flags(sv, 0, 0, "main::", 6, 0);
            if (i)
                Zorv_rsignal(i, ZV_csighandlerp);
            else
                *svp = SvREFCNT_inc(sv);
        }
    }
    if (i)
        Zorv_pop_scope();
    // Last: destroying the old handler may run code.
    SvREFCNT_dec(to_dec);
    return 0;
}

int Zorv_magic_clearsig(SV *sv, MAGIC *mg) {
    const int type = mg->mg_type;
    Zorv_magic_setsig(nullptr, mg);
    return Zorv_sv_unmagic(sv, type);
}

Sighandler_t Zorv_rsignal(int sig, Sighandler_t handler) {
    struct sigaction act, oact;
    S_fill_action(&act, sig, handler);
    if (sigaction(sig, &act, &oact) == -1)
        return ZORV_SIG_ERR;
    return S_handler_of(&oact);
}

Sighandler_t Zorv_rsignal_state(int sig) {
    struct sigaction oact;
    if (sigaction(sig, nullptr, &oact) == -1)
        return ZORV_SIG_ERR;
    return S_handler_of(&oact);
}

int Zorv_rsignal_save(int sig, Sighandler_t handler, Sigsave_t *save) {
    struct sigaction act;
    S_fill_action(&act, sig, handler);
    return sigaction(sig, &act, save);
}

int Zorv_rsignal_restore(int sig, Sigsave_t *save) {
    return sigaction(sig, save, nullptr);
}

} // extern "C"
