// Building and delivering diagnostics: fatal errors, warnings and the error log.
#include "interp/messages_internal.h"

#include "zorv/gv.h"
#include "zorv/hv.h"
#include "zorv/mg.h"

extern "C" {
// Builds message values from printf-style patterns and delivers them as fatal errors or warnings.
// Zorv_vmess formats the text and adds the source position; the croak and die calls pass the
// result through the __DIE__ handler to Zorv_die_where, while the warn calls try the __WARN__
// handler and otherwise write to STDERR. Handlers run on a stack level of their own, inside a
// scope that restores the hooks. During global destruction all messages share the single value in
// ZV_mess_sv.
SV *ZV_mess_sv = nullptr;
GV *ZV_argvgv = nullptr;
SV *ZV_rs = nullptr;
}

namespace {

// The message value: mortal normally, one static value during global destruction.
SV *S_mess_alloc() {
    if (ZV_dirty) {
        if (!ZV_mess_sv) {
            SV *sv = (SV *)Zorv_safesysmalloc(sizeof(SV));
            XPVMG *any = (XPVMG *)Zorv_safesyscalloc(1, sizeof(XPVMG));
            SvFLAGS(sv) = SVt_PVMG;
            SvANY(sv) = any;
            // The huge count keeps ordinary releases from ever freeing this shared value. As each
            // new message overwrites it, a caller must be done with one message before building
            // the next.
            SvREFCNT(sv) = 1u << 30;
            SvPVX(sv) = nullptr;
            ZV_mess_sv = sv;
        }
        return ZV_mess_sv;
    }
    return Zorv_newSVpvn_flags("", 0, SVs_TEMP);
}

// Searches the op tree depth first for the running op, carrying along the last statement op seen.
// This finds the right line when that statement op was nulled and so never became ZV_curcop. Null
// means ZV_op is not under o.
const COP *S_closest_cop(const COP *cop, const OP *o) {
    if (!o || o == ZV_op)
        return cop;
    if (!(o->op_flags & OPf_KIDS))
        return nullptr;
    for (const OP *kid = ((const UNOP *)o)->op_first; kid; kid = kid->op_sibling) {
        if (kid->op_type == OP_NULL && kid->op_targ == OP_NEXTSTATE)
            cop = (const COP *)kid;
        if (const COP *found = S_closest_cop(cop, kid))
            return found;
    }
    return nullptr;
}

const char *S_cop_file(const COP *cop) {
    GV *gv = cop->cop_filegv;
    if (!gv || !isGV_with_GP(gv) || !GvGP(gv) || !GvSV_(gv) || !SvPOK(GvSV_(gv)))
        return nullptr;
    return SvPVX_const(GvSV_(gv));
}

// Runs the __DIE__ or __WARN__ handler; reports whether one ran.
bool S_vdie_common(SV *message, bool warn) {
    SV **hook = warn ? &ZV_warnhook : &ZV_diehook;
    // Resolving the handler may itself warn or die: do it with the hook off.
    Zorv_push_scope();
    Zorv_save_sptr(hook);
    SV *handler = *hook;
    *hook = nullptr;
    HV *stash;
    GV *gv;
    CV *cv = handler ? Zorv_sv_2cv(handler, &stash, &gv, 0) : nullptr;
    Zorv_pop_scope();
    // A handler that is already running is not entered again, which stops a die inside the __DIE__
    // handler from recursing; one without a body is skipped as well.
    if (!cv || CvDEPTH(cv) || !(CvROOT(cv) || CvXSUB(cv)))
        return false;

    Zorv_push_scope();
    Zorv_save_re_context();
    // Only the warning hook is switched off during the call, so a warn inside the handler goes to
    // STDERR. For a die, the depth check above does that work.
    if (warn) {
        Zorv_save_sptr(&ZV_warnhook);
        ZV_warnhook = nullptr;
    }
    SV *arg;
    if (warn || message) {
        // The handler gets a read-only copy, so it cannot alter the message that is delivered
        // afterwards; the scope frees the copy.
        arg = Zorv_newSVsv(message);
        SvFLAGS(arg) |= SVf_READONLY;
        Zorv_save_freesv(arg);
    } else {
        // A die without a message is a rethrow, so the handler sees the current $@ itself.
        arg = GvSVn(ZV_errgv);
    }
    // The separate stack level keeps the handler's arguments and results off the interrupted
    // code's stack.
    push_stack_level(warn ? ZORVSI_WARNHOOK : ZORVSI_DIEHOOK);
    SV **sp = ZV_stack_sp;
    push_mark(sp);
    sp = extend_arg_stack(sp, 1);
    *++sp = arg;
    ZV_stack_sp = sp;
    Zorv_call_sv((SV *)cv, G_DISCARD);
    pop_stack_level();
    Zorv_pop_scope();
    return true;
}

// The output handle of STDERR when it has one, else the standard-error handle.
ZorvIO *S_stderr_handle() {
    if (ZV_stderrgv && SvREFCNT(ZV_stderrgv) && isGV_with_GP(ZV_stderrgv) &&
        GvGP(ZV_stderrgv) && GvIOp(ZV_stderrgv) && IoOFP(GvIOp(ZV_stderrgv)))
        return IoOFP(GvIOp(ZV_stderrgv));
    return Zorv_ZorvIO_stderr();
}

} // namespace

extern "C" {

SV *Zorv_vmess(const char *pat, va_list *args) {
    SV *sv = S_mess_alloc();
    Zorv_sv_vsetpvfn(sv, pat, strlen(pat), args, nullptr, 0, nullptr);
    if (SvCUR(sv) && SvPVX(sv)[SvCUR(sv) - 1] == '\n')
        return sv;
    const COP *cop = ZV_curcop;
    if (cop) {
        const COP *found = S_closest_cop(cop, cop->op_sibling);
        if (found)
            cop = found;
    }
    if (cop && CopLINE(cop))
        Zorv_sv_catpvf(sv, " at %s line %ld", S_cop_file(cop), (long)CopLINE(cop));
    GV *gv = ZV_last_in_gv;
    if (gv && isGV_with_GP(gv) && GvGP(gv) && GvIOp(gv) && SvTYPE(GvIOp(gv)) == SVt_PVIO &&
        IoLINES(GvIOp(gv))) {
        // The count is called "line" only when the input separator is exactly one newline; with
        // any other separator it counts chunks.
        const bool line_mode = ZV_rs && SvPOK(ZV_rs) && SvCUR(ZV_rs) == 1 && *SvPVX(ZV_rs) == '\n';
        const char *name = gv == ZV_argvgv ? "" : HEK_KEY(GvNAME_HEK(gv));
        Zorv_sv_catpvf(sv, ", <%s> %s %ld", name, line_mode ? "line" : "chunk",
                       (long)IoLINES(GvIOp(gv)));
    }
    if (ZV_dirty)
        Zorv_sv_catpvn_flags(sv, " during global destruction", 26, 0);
    Zorv_sv_catpvn_flags(sv, ".\n", 2, 0);
    return sv;
}

SV *Zorv_mess(const char *pat, ...) {
    va_list args;
    va_start(args, pat);
    SV *sv = Zorv_vmess(pat, &args);
    va_end(args);
    return sv;
}

// The returned buffer belongs to the message value: it lasts until the temporaries are freed or,
// during global destruction, until the next message.
char *Zorv_vform(const char *pat, va_list *args) {
    SV *sv = S_mess_alloc();
    Zorv_sv_vsetpvfn(sv, pat, strlen(pat), args, nullptr, 0, nullptr);
    return SvPVX(sv);
}

char *Zorv_form(const char *pat, ...) {
    va_list args;
    va_start(args, pat);
    char *s = Zorv_vform(pat, &args);
    va_end(args);
    return s;
}

void Zorv_write_to_stderr(SV *msv) {
    GV *errgv = ZV_stderrgv;
    IO *io = errgv && SvREFCNT(errgv) && isGV_with_GP(errgv) && GvGP(errgv) ? GvIOp(errgv) : nullptr;
    MAGIC *mg = io && SvRMAGICAL(io) ? Zorv_mg_find((SV *)io, ZORV_MAGIC_tiedscalar) : nullptr;
    if (mg) {
        // A tied STDERR hears the message through PRINT; a warning raised inside
        // PRINT goes to the plain handle.
        Zorv_push_scope();
        Zorv_save_int(&ZV_tmps_floor);
        // Raises the floor so that the cleanup after PRINT frees only temporaries made from here
        // on; the message itself may be an older one.
        ZV_tmps_floor = ZV_tmps_ix;
        Zorv_save_re_context();
        Zorv_save_sptr((SV **)&ZV_stderrgv);
        ZV_stderrgv = nullptr;
        push_stack_level(ZORVSI_MAGIC);
        SV **sp = ZV_stack_sp;
        // The mark goes below the two arguments, the tied object and then the message, so PRINT is
        // called as a method on that object.
        push_mark(sp);
        sp = extend_arg_stack(sp, 2);
        *++sp = mg->mg_obj ? mg->mg_obj : Zorv_sv_2mortal(Zorv_newRV((SV *)io));
        *++sp = msv;
        ZV_stack_sp = sp;
        Zorv_call_method("PRINT", G_SCALAR);
        pop_stack_level();
        free_tmps_if_any();
        Zorv_pop_scope();
        return;
    }
    ZorvIO *f = S_stderr_handle();
    STRLEN len = 0;
    const char *s = "";
    // A plain string is written straight from its buffer; other defined values are converted
    // first, and an undefined one writes no bytes.
    if (SvPOK(msv)) {
        s = SvPVX_const(msv);
        len = SvCUR(msv);
    } else if (SvOK(msv)) {
        s = Zorv_sv_2pv_flags(msv, &len, SVopt_GET_MAGIC | SVopt_CONST_RETURN);
    }
    Zorv_ZorvIO_write(f, s, len);
    Zorv_ZorvIO_flush(f);
}

// The handler's return does not cancel the die: unless it jumps away itself, the original message
// goes on to Zorv_die_where.
void Zorv_die_with_hook_(SV *msv) {
    if (ZV_diehook)
        S_vdie_common(msv, false);
    Zorv_die_where(msv);
}

void Zorv_vcroak(const char *pat, va_list *args) {
    SV *msv = nullptr;
    if (pat) {
        msv = Zorv_vmess(pat, args);
        // Errors queued earlier are reported together with this one, oldest first. The joined text
        // is copied to a temporary before the queue is emptied, so they are not reported twice.
        if (ZV_errors && SvCUR(ZV_errors)) {
            Zorv_sv_catsv_flags(ZV_errors, msv, 0);
            msv = Zorv_sv_mortalcopy(ZV_errors);
            SvCUR(ZV_errors) = 0;
        }
    }
    Zorv_die_with_hook_(msv);
}

// Zorv_vcroak leaves by a jump, so no va_end follows.
void Zorv_croak(const char *pat, ...) {
    va_list args;
    va_start(args, pat);
    Zorv_vcroak(pat, &args);
}

void Zorv_die(const char *pat, ...) {
    va_list args;
    va_start(args, pat);
    Zorv_vcroak(pat, &args);
}

void Zorv_vwarn(const char *pat, va_list *args) {
    SV *msv = Zorv_vmess(pat, args);
    // A handler that ran replaces the normal output; the text is written only when there was no
    // usable handler.
    if (ZV_warnhook && S_vdie_common(msv, true))
        return;
    Zorv_write_to_stderr(msv);
}

void Zorv_warn(const char *pat, ...) {
    va_list args;
    va_start(args, pat);
    Zorv_vwarn(pat, &args);
    va_end(args);
}

} // extern "C"
