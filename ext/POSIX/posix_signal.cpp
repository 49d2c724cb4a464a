// Signal sets (POSIX::SigSet), the process signal mask, and sigaction, which
// works beside %SIG: the language-level handler stays in %SIG, the system
// handler is one of the interpreter's two.
#include <errno.h>
#include <signal.h>

#include "posix_internal.h"

namespace {

// One name serves for creating the objects and for checking them, so the two cannot drift apart.
const char S_SIGSET[] = "POSIX::SigSet";

sigset_t *S_set(SV *sv, const char *func, const char *param) {
    return (sigset_t *)S_object(sv, func, param, S_SIGSET);
}

// Copies the set to the heap, or starts an empty one when `from` is null. The returned object
// holds the record's address and owns it; DESTROY releases it with Zorv_safesysfree, so it must
// come from the matching allocator.
SV *S_new_set_object(const sigset_t *from) {
    sigset_t *set = (sigset_t *)Zorv_safesysmalloc(sizeof(sigset_t));
    if (from)
        *set = *from;
    else
        sigemptyset(set);
    SV *rv = Zorv_sv_newmortal();
    Zorv_sv_setref_pv(rv, S_SIGSET, set);
    return rv;
}

// The scope-exit action of sigaction: the mask saved in the value's bytes.
void S_restore_sigmask(void *p) {
    SV *saved = (SV *)p;
    sigprocmask(SIG_SETMASK, (const sigset_t *)SvPVX(saved), nullptr);
}

// With `create` a missing key is added; without it, a missing key gives null, which callers must
// test before reading the slot.
SV **S_hash_slot(HV *hv, const char *key, bool create) {
    const int action = HV_ACTION_SLOT | (create ? HV_ACTION_LVALUE : 0);
    return (SV **)Zorv_hv_common_key_len(hv, key, (I32)strlen(key), action, nullptr, 0);
}

// The lengths are compared first, so memcmp stays within both strings. A code reference or an
// undefined value is no string and does not match.
bool S_is_string(SV *sv, const char *s) {
    return SvPOK(sv) && SvCUR(sv) == strlen(s) && memcmp(SvPVX_const(sv), s, SvCUR(sv)) == 0;
}

// The two handler members may share storage, and SA_SIGINFO tells which one is in use, so the flag
// is tested before either is read.
Sighandler_t S_handler_of(const struct sigaction *sa) {
    if (sa->sa_flags & SA_SIGINFO)
        return (Sighandler_t)sa->sa_sigaction;
    return (Sighandler_t)(void (*)(void))sa->sa_handler;
}

// Fills the old-action hash; false when the system refuses the query.
bool S_fill_old(HV *old, int sig, SV *sigsv) {
    SV **handler = S_hash_slot(old, "HANDLER", true);
    if (!handler)
        Zorv_croak("Can't supply an oldaction without a HANDLER");
    // A signal with no true entry in %SIG is reported as "DEFAULT".
    if (sigsv && SvTRUE(sigsv))
        Zorv_sv_setsv_flags(*handler, sigsv, SVopt_STANDARD_ASSIGN);
    else
        Zorv_sv_setpv(*handler, "DEFAULT");
    struct sigaction oact;
    if (sigaction(sig, nullptr, &oact) == -1)
        return false;
    // A set object already in MASK is overwritten in place, so other references to it see the new
    // mask. Otherwise a new record is allocated and handed to a new object, whose DESTROY frees
    // it.
    SV **mask = S_hash_slot(old, "MASK", true);
    if (Zorv_sv_isa(*mask, S_SIGSET)) {
        *(sigset_t *)(intptr_t)Zorv_sv_2iv_flags(SvRV(*mask), 0) = oact.sa_mask;
    } else {
        sigset_t *set = (sigset_t *)Zorv_safesysmalloc(sizeof(sigset_t));
        *set = oact.sa_mask;
        Zorv_sv_setref_iv(*mask, S_SIGSET, (IV)(intptr_t)set);
    }
    Zorv_sv_setiv(*S_hash_slot(old, "FLAGS", true), (IV)oact.sa_flags);
    // SAFE is read back from the handler in place: it is true just when that is the one
    // S_install_new picks for a true SAFE.
    Zorv_sv_setiv(*S_hash_slot(old, "SAFE", true), S_handler_of(&oact) == ZV_csighandlerp);
    return true;
}

// Installs the new action; the result of the sigaction call.
int S_install_new(HV *act, int sig, SV *sigsv) {
    SV **safe = S_hash_slot(act, "SAFE", false);
    // SAFE only chooses between the interpreter's two handlers; the script's own handler is never
    // given to the system.
    Sighandler_t handler = safe && SvTRUE(*safe) ? ZV_csighandlerp : ZV_sighandlerp;
    SV **hsv = S_hash_slot(act, "HANDLER", false);
    if (!hsv)
        Zorv_croak("Can't supply an action without a HANDLER");
    // The script's handler goes into %SIG, and the magic on that entry is run by hand. The
    // sigaction call at the end comes after it, so the mask and flags asked for here are the ones
    // that stand.
    Zorv_sv_setsv_flags(sigsv, *hsv, SVopt_STANDARD_ASSIGN);
    Zorv_mg_set(sigsv);
    // These two words need no interpreter handler, so they replace the one chosen from SAFE.
    if (S_is_string(*hsv, "IGNORE"))
        handler = ZORV_SIG_IGN;
    else if (S_is_string(*hsv, "DEFAULT"))
        handler = ZORV_SIG_DFL;
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    // Without a set object in MASK, no signals beyond the system's own choice are blocked while
    // the handler runs.
    SV **mask = S_hash_slot(act, "MASK", false);
    if (mask && Zorv_sv_isa(*mask, S_SIGSET))
        sa.sa_mask = *(sigset_t *)(intptr_t)Zorv_sv_2iv_flags(SvRV(*mask), 0);
    else
        sigemptyset(&sa.sa_mask);
    SV **flags = S_hash_slot(act, "FLAGS", false);
    sa.sa_flags = flags ? (int)Zorv_sv_2iv_flags(*flags, SVopt_GET_MAGIC) : 0;
    // SA_SIGINFO must agree with the member that is filled in, so it is cleared or set here
    // whatever FLAGS said.
    if (handler == ZORV_SIG_IGN || handler == ZORV_SIG_DFL) {
        sa.sa_handler = (void (*)(int))(void (*)(void))handler;
        sa.sa_flags &= ~SA_SIGINFO;
    } else {
        // The interpreter's handlers take the three arguments.
        sa.sa_sigaction = handler;
        sa.sa_flags |= SA_SIGINFO;
    }
    return sigaction(sig, &sa, nullptr);
}

} // namespace

extern "C" {

void XS_POSIX__SigSet_new(CV *cv) {
    (void)cv;
    const Args a = xs_args();
    if (a.items > 0)
        (void)S_pv(a.arg(0));
    // The set is built on the stack and copied to the heap last, so a conversion that dies on the
    // way leaves no record behind.
    sigset_t set;
    sigemptyset(&set);
    // Slot 0 holds the class name, so the signal numbers start at 1. The result of sigaddset is
    // not looked at: an invalid number is just left out.
    for (I32 i = 1; i < a.items; i++)
        sigaddset(&set, S_int(a.arg(i)));
    xs_return1(a, S_new_set_object(&set));
}

void XS_POSIX__SigSet_DESTROY(CV *cv) {
    const Args a = xs_args(cv, 1, 1, "sigset");
    SV *sv = a.arg(0);
    if (!SvROK(sv))
        Zorv_croak("%s: %s is not a reference", "POSIX::SigSet::DESTROY", "sigset");
    // Only a set's own record is freed.
    if (Zorv_sv_derived_from(sv, S_SIGSET))
        Zorv_safesysfree((void *)(intptr_t)Zorv_sv_2iv_flags(SvRV(sv), 0));
    S_return(a, 0);
}

// Changes the record in place. Success, a 0 from the system, becomes "0 but true", and an invalid
// signal number gives undef.
void XS_POSIX__SigSet_addset(CV *cv) {
    const Args a = xs_args(cv, 2, 2, "sigset, sig");
    sigset_t *set = S_set(a.arg(0), "POSIX::SigSet::addset", "sigset");
    xs_return1(a, S_status(sigaddset(set, S_int(a.arg(1)))));
}

void XS_POSIX__SigSet_delset(CV *cv) {
    const Args a = xs_args(cv, 2, 2, "sigset, sig");
    sigset_t *set = S_set(a.arg(0), "POSIX::SigSet::delset", "sigset");
    xs_return1(a, S_status(sigdelset(set, S_int(a.arg(1)))));
}

void XS_POSIX__SigSet_emptyset(CV *cv) {
    const Args a = xs_args(cv, 1, 1, "sigset");
    xs_return1(a, S_status(sigemptyset(S_set(a.arg(0), "POSIX::SigSet::emptyset", "sigset"))));
}

void XS_POSIX__SigSet_fillset(CV *cv) {
    const Args a = xs_args(cv, 1, 1, "sigset");
    xs_return1(a, S_status(sigfillset(S_set(a.arg(0), "POSIX::SigSet::fillset", "sigset"))));
}

// The number is returned as it is, not through S_status, because 0 here means "not a member" and
// must stay false; S_status would make it the true string "0 but true".
void XS_POSIX__SigSet_ismember(CV *cv) {
    const Args a = xs_args(cv, 2, 2, "sigset, sig");
    sigset_t *set = S_set(a.arg(0), "POSIX::SigSet::ismember", "sigset");
    xs_return1(a, S_mortal_iv(sigismember(set, S_int(a.arg(1)))));
}

// The pending signals replace whatever the set held.
void XS_POSIX_sigpending(CV *cv) {
    const Args a = xs_args(cv, 1, 1, "sigset");
    xs_return1(a, S_status(sigpending(S_set(a.arg(0), "POSIX::sigpending", "sigset"))));
}

// sigsuspend returns only after a signal has been handled, and then with -1, so the script gets
// undef even in the normal case.
void XS_POSIX_sigsuspend(CV *cv) {
    const Args a = xs_args(cv, 1, 1, "signal_mask");
    xs_return1(a, S_status(sigsuspend(S_set(a.arg(0), "POSIX::sigsuspend", "signal_mask"))));
}

void XS_POSIX_sigprocmask(CV *cv) {
    const Args a = xs_args(cv, 2, 3, "how, sigset, oldsigset = 0");
    const int how = S_int(a.arg(0));
    sigset_t *set = nullptr;
    sigset_t *old = nullptr;
    // An undefined sigset leaves the pointer null, which makes sigprocmask ignore `how` and only
    // report the current mask in oldsigset.
    if (SvOK(a.arg(1))) {
        if (!Zorv_sv_isa(a.arg(1), S_SIGSET))
            Zorv_croak("sigset is not of type POSIX::SigSet");
        set = (sigset_t *)(intptr_t)Zorv_sv_2iv_flags(SvRV(a.arg(1)), 0);
    }
    if (a.items > 2 && SvOK(a.arg(2))) {
        if (!Zorv_sv_isa(a.arg(2), S_SIGSET))
            Zorv_croak("oldsigset is not of type POSIX::SigSet");
        old = (sigset_t *)(intptr_t)Zorv_sv_2iv_flags(SvRV(a.arg(2)), 0);
    }
    xs_return1(a, S_status(sigprocmask(how, set, old)));
}

void XS_POSIX_sigaction(CV *cv) {
    const Args a = xs_args(cv, 2, 3, "sig, optaction, oldaction = 0");
    SV *sigarg = a.arg(0);
    SV *optaction = a.arg(1);
    int sig = S_int(sigarg);
    HV *old = nullptr;
    if (a.items > 2) {
        SV *o = a.arg(2);
        if (!SvROK(o) || SvTYPE(SvRV(o)) != SVt_PVHV)
            Zorv_croak("%s: %s is not a hash reference", "POSIX::sigaction", "oldaction");
        old = (HV *)SvRV(o);
    }
    GV *siggv = Zorv_gv_fetchpv("SIG", GV_ADD, SVt_PVHV);
    if (!GvHV(siggv))
        Zorv_gv_add_by_type(siggv, SVt_PVHV);
    HV *sighv = GvHV(siggv);

    if (sig < 0)
        Zorv_croak("Negative signals are not allowed");
    // A name such as "INT" converts to the number 0, so a string that gives 0 is looked up as a
    // name. "SIGINT" is tried whole first, then without its prefix.
    if (sig == 0 && SvPOK(sigarg)) {
        const char *name = SvPVX_const(sigarg);
        sig = Zorv_whichsig(name);
        if (sig < 0 && strncmp(name, "SIG", 3) == 0)
            sig = Zorv_whichsig(name + 3);
        if (sig < 0) {
            if (Zorv_ckwarn(ZORV_WARN_SIGNAL))
                Zorv_warner(ZORV_WARN_SIGNAL, "No such signal: SIG%s", name);
            xs_return1(a, &ZV_sv_undef);
            return;
        }
    }
    // Numbers past the host's last signal would name an alias in the table.
    if (sig >= ZORV_NSIG) {
        Zorv_warner(ZORV_WARN_SIGNAL, "No such signal: %d", sig);
        xs_return1(a, &ZV_sv_undef);
        return;
    }
    // The checks above keep the index inside the name table. The %SIG entry is created when
    // missing, so that a new handler has a place to go.
    SV **sigsvp = S_hash_slot(sighv, ZV_sig_name[sig], true);
    SV *sigsv = sigsvp ? *sigsvp : nullptr;

    HV *act = nullptr;
    // A false action installs nothing, which lets a script ask only for the old one.
    if (SvTRUE(optaction)) {
        if (!Zorv_sv_isa(optaction, "POSIX::SigAction"))
            Zorv_croak("action is not of type POSIX::SigAction");
        act = (HV *)SvRV(optaction);
    }

    // Everything below happens with every signal blocked.
    sigset_t all, saved;
    // A signal arriving between the change to %SIG and the system call would otherwise meet half
    // of the old action and half of the new.
    sigfillset(&all);
    if (sigprocmask(SIG_BLOCK, &all, &saved) < 0) {
        xs_return1(a, &ZV_sv_undef);
        return;
    }
    Zorv_push_scope();
    // The mask is copied into a scalar because the restore may run when a croak has already left
    // this function and its locals. The scalar is registered for release before the restore that
    // reads it, which counts on the scope undoing its entries in reverse order.
    SV *savedsv = Zorv_newSVpvn((const char *)&saved, sizeof saved);
    Zorv_save_freesv(savedsv);
    Zorv_save_destructor_x(S_restore_sigmask, savedsv);

    // Tells a call that asked for nothing, which returns undef, from one that did some work.
    bool ran = false;
    IV rc = -1;
    // The old action is read before the new one is installed, or it would describe the new one. If
    // the query fails, nothing is installed.
    if (old) {
        ran = true;
        if (!S_fill_old(old, sig, sigsv)) {
            Zorv_pop_scope();
            xs_return1(a, &ZV_sv_undef);
            return;
        }
        rc = 0;
    }
    if (act) {
        ran = true;
        if (!sigsv)
            Zorv_croak("Can't supply an action without a HANDLER");
        rc = S_install_new(act, sig, sigsv);
        if (rc == -1) {
            Zorv_pop_scope();
            xs_return1(a, &ZV_sv_undef);
            return;
        }
    }
    // Leaving the scope puts the saved mask back, so signals held up meanwhile can be delivered
    // before the result is returned.
    Zorv_pop_scope();
    xs_return1(a, ran ? S_status(rc) : &ZV_sv_undef);
}

// DESTROY has to be registered under the class named in S_SIGSET, or the records behind the
// objects would never be freed.
void posix_boot_signals(void) {
    Zorv_newXS("POSIX::SigSet::new", XS_POSIX__SigSet_new, __FILE__);
    Zorv_newXS("POSIX::SigSet::DESTROY", XS_POSIX__SigSet_DESTROY, __FILE__);
    Zorv_newXS("POSIX::SigSet::addset", XS_POSIX__SigSet_addset, __FILE__);
    Zorv_newXS("POSIX::SigSet::delset", XS_POSIX__SigSet_delset, __FILE__);
    Zorv_newXS("POSIX::SigSet::emptyset", XS_POSIX__SigSet_emptyset, __FILE__);
    Zorv_newXS("POSIX::SigSet::fillset", XS_POSIX__SigSet_fillset, __FILE__);
    Zorv_newXS("POSIX::SigSet::ismember", XS_POSIX__SigSet_ismember, __FILE__);
    Zorv_newXS("POSIX::sigaction", XS_POSIX_sigaction, __FILE__);
    Zorv_newXS("POSIX::sigpending", XS_POSIX_sigpending, __FILE__);
    Zorv_newXS("POSIX::sigprocmask", XS_POSIX_sigprocmask, __FILE__);
    Zorv_newXS("POSIX::sigsuspend", XS_POSIX_sigsuspend, __FILE__);
}

} // extern "C"
