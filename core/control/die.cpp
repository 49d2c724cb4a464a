// Exceptions: delivery to the innermost eval frame, the catch frame of the
// eval-entering ops, the compile-error queue, and the die and warn ops.
#include "control/context_internal.h"
#include "interp/messages_internal.h"
#include "zorv/zorv.h"

namespace {

// $@, created on first use; null while no symbol table gives it a glob.
SV *S_errsv() {
    if (!ZV_errgv)
        return nullptr;
    if (!GvSV_(ZV_errgv))
        Zorv_gv_add_by_type(ZV_errgv, SVt_PV);
    return GvSV_(ZV_errgv);
}

// A plain die replaces $@ with the message text. Under EVAL_KEEPERR the text is appended behind
// the cleanup prefix instead and raised as a warning, so an error already in $@ is not lost to one
// from a nested call.
void S_record_error(SV *msv) {
    SV *err = S_errsv();
    if (!err)
        return;
    if (ZV_in_eval & EVAL_KEEPERR) {
        static const char prefix[] = "\t(in cleanup) ";
        const STRLEN plen = sizeof prefix - 1;
        STRLEN mlen;
        const char *m = Zorv_sv_2pv_flags(msv, &mlen, 0);
        if (!SvPOK(err))
            Zorv_sv_setpvn(err, "", 0);
        // The length test comes first because the comparison starts mlen bytes before the end of
        // $@. With a 2-byte message and the 14-byte prefix, $@ needs at least 16 bytes before it
        // is compared; a repeat of the last message is then dropped.
        if (SvCUR(err) >= mlen + plen && memcmp(SvEND(err) - mlen, m, mlen) == 0)
            return;
        // Kept as an offset, not a pointer, since appending may move the buffer. The warning then
        // shows just the part added here.
        const STRLEN start = SvCUR(err);
        Zorv_sv_catpvn_flags(err, prefix, plen, 0);
        Zorv_sv_catpvn_flags(err, m, mlen, 0);
        Zorv_ck_warner(ZORV_WARN_MISC, "%s", SvPVX(err) + start);
        return;
    }
    STRLEN len;
    const char *s = Zorv_sv_2pv_flags(msv, &len, 0);
    Zorv_sv_setpvn(err, s, len);
    // Setting the bytes does not carry the encoding over, and a flag left by an earlier message
    // would make these bytes read wrongly.
    if (SvUTF8(msv))
        SvFLAGS(err) |= SVf_UTF8;
    else
        SvFLAGS(err) &= ~SVf_UTF8;
}

// Last resort when the popped frame is not an eval. It writes straight to stderr and exits with 1
// instead of raising another error; a message that is not a plain string is left out.
[[noreturn]] void S_die_panic(SV *msv) {
    ZorvIO *f = Zorv_ZorvIO_stderr();
    Zorv_ZorvIO_write(f, "panic: die ", 11);
    if (msv && SvPOK(msv))
        Zorv_ZorvIO_write(f, SvPVX_const(msv), SvCUR(msv));
    Zorv_my_exit(1);
}

// The current statement's file name, or "" when it has none.
const char *S_curcop_file() {
    GV *gv = ZV_curcop ? CopFILEGV(ZV_curcop) : nullptr;
    if (!gv || !isGV_with_GP(gv) || !GvGP(gv) || !GvSV_(gv) || !SvPOK(GvSV_(gv)))
        return "";
    return SvPVX_const(GvSV_(gv));
}

// An object in $@ may add to itself as it passes a die without arguments.
void S_propagate(SV *err) {
    // The caller must have checked that err is a reference to a blessed object, as both steps here
    // follow it without a test.
    HV *stash = SvSTASH(SvRV(err));
    GV *gv = Zorv_gv_fetchmethod_autoload(stash, "PROPAGATE", 1);
    if (!gv)
        return;
    SV *file = Zorv_sv_2mortal(Zorv_newSVpv(S_curcop_file(), 0));
    SV *line = Zorv_sv_2mortal(Zorv_newSVuv(CopLINE(ZV_curcop)));
    SV **sp = extend_arg_stack(ZV_stack_sp, 3);
    // The mark goes below the three arguments, so the method sees the object, the file and the
    // line, in that order.
    push_mark(sp);
    *++sp = err;
    *++sp = file;
    *++sp = line;
    ZV_stack_sp = sp;
    // G_EVAL keeps a die in the method from unwinding this one, and G_KEEPERR asks that $@, which
    // still holds the object, is not cleared for the call. The single scalar result is popped
    // below and becomes the new $@.
    Zorv_call_sv((SV *)GvCV(gv), G_SCALAR | G_EVAL | G_KEEPERR);
    Zorv_sv_setsv_flags(err, *ZV_stack_sp--, SVopt_STANDARD_ASSIGN);
}

// The text of a message value for the empty test; a reference has none.
STRLEN S_text_len(SV *sv) {
    if (SvROK(sv))
        return 0;
    STRLEN len;
    Zorv_sv_2pv_flags(sv, &len, SVopt_GET_MAGIC);
    return len;
}

} // namespace

extern "C" {

// Delivers an error by recording it in $@, unwinding to the innermost eval frame, restoring what
// that frame saved and jumping to the catch frame with code 3, which S_docatch answers by resuming
// at ZV_restartop. With no eval to take it, the message goes to stderr and the program exits.
void Zorv_die_where(SV *msv) {
    if (ZV_in_eval) {
        // A null msv leaves $@ alone, so a value the caller stored there beforehand, such as a
        // reference, survives.
        if (msv)
            S_record_error(msv);
        I32 cxix;
        // A sort block or callback can run on a stack of its own. When that stack holds no eval,
        // its frames are unwound completely and the search goes on in the stack it was started
        // from.
        while ((cxix = S_dopoptoeval(cxstack_ix)) < 0 && ZV_curstackinfo->si_prev) {
            Zorv_dounwind(-1);
            ZORVSI *prev = ZV_curstackinfo->si_prev;
            if (!prev) {
                ZorvIO_printf(Zorv_ZorvIO_stderr(), "panic: POPSTACK\n");
                Zorv_my_exit(1);
            }
            switch_arg_stack(ZV_curstack, prev->si_stack);
            ZV_curstackinfo = prev;
        }
        if (cxix >= 0) {
            if (cxix < cxstack_ix)
                Zorv_dounwind(cxix);
            SV **newsp;
            // The popped frame stays readable just above the new top until another is pushed; the
            // code below and the test in S_docatch both depend on that.
            const context_frame *cx = cx_pop(&newsp);
            if (CxTYPE(cx) != CXt_EVAL)
                S_die_panic(msv ? msv : S_errsv());
            ZV_curpm = cx->cx_oldpm;
            ZV_in_eval = (U8)CxOLD_IN_EVAL(cx);
            ZV_eval_root = cx->cx_u.eval.old_eval_root;
            // The frame's hold on the name ends here, but as a temporary it can still be read by
            // the require branch below.
            if (cx->cx_u.eval.old_namesv)
                Zorv_sv_2mortal(cx->cx_u.eval.old_namesv);
            // A scalar eval owes its caller exactly one value, so undef goes just above the
            // frame's base. A failed list eval leaves nothing.
            if (cx->cx_gimme == G_SCALAR) {
                newsp = extend_arg_stack(newsp, 1);
                *++newsp = &ZV_sv_undef;
            }
            ZV_stack_sp = newsp;
            Zorv_pop_scope();
            // S_doeval points ZV_curcop at ZV_compiling while a string is compiled, so the
            // caller's statement has to be put back from the frame.
            ZV_curcop = cx->cx_oldcop;
            if (CxOLD_OP_TYPE(cx) == OP_REQUIRE) {
                // The file stays recorded as failed, so that a second require
                // says so instead of loading it again.
                SV *err = S_errsv();
                STRLEN elen = 0;
                const char *text = err ? Zorv_sv_2pv_flags(err, &elen, 0) : "";
                // Copied out of $@ first, because the die below writes its own message there when
                // an outer eval takes it.
                SV *msg = Zorv_sv_2mortal(Zorv_newSVpvn_flags(
                    elen ? text : "Unknown error\n", elen ? elen : 14, err && SvUTF8(err) ? SVf_UTF8 : 0));
                if (SV *namesv = cx->cx_u.eval.old_namesv) {
                    if (!GvHV(ZV_incgv))
                        Zorv_gv_add_by_type(ZV_incgv, SVt_PVHV);
                    STRLEN nlen;
                    const char *name = Zorv_sv_2pv_flags(namesv, &nlen, 0);
                    Zorv_hv_common_key_len(GvHV(ZV_incgv), name, (I32)nlen, HV_ACTION_STORE,
                                           &ZV_sv_undef, 0);
                }
                // ZV_in_eval already has its outer value, so this second die goes to the next eval
                // out, or ends the program if there is none.
                Zorv_die("%-pCompilation failed in require", (void *)msg);
            }
            ZV_restartop = cx->cx_u.eval.retop;
            JMPENV_JUMP(3);
        }
    }
    // Reached without an eval in progress, or when the search ran through the stacks without
    // finding an eval frame.
    SV *out = msv ? msv : S_errsv();
    if (out)
        Zorv_write_to_stderr(out);
    Zorv_my_failure_exit();
}

// Queues a compile error without unwinding, so parsing can go on and report more of them. The
// parser's error count is what makes S_doeval reject the unit afterwards.
void Zorv_qerror(SV *err) {
    if (ZV_in_eval) {
        if (SV *errsv = S_errsv())
            Zorv_sv_catsv_flags(errsv, err, 0);
    } else if (ZV_errors) {
        Zorv_sv_catsv_flags(ZV_errors, err, 0);
    } else {
        Zorv_warn("%-p", (void *)err);
    }
    if (ZV_parser)
        ++ZV_parser->error_count;
}

OP *Zorv_pp_die(void) {
    SV **sp = ZV_stack_sp;
    SV **mark = ZV_stack_base + pop_mark();
    // True for an empty list as well: sp - mark is then 0, and the join yields an empty message
    // that leads to the $@ handling below.
    const bool multiarg = sp - mark != 1;
    SV *msv;
    if (multiarg) {
        msv = PAD_SV(ZV_op->op_targ);
        Zorv_do_join(msv, &ZV_sv_no, mark, sp);
        ZV_stack_sp = mark;
    } else {
        msv = *sp;
    }
    STRLEN len = S_text_len(msv);
    // A reference also counts as length 0, so both it and an empty message come through here.
    if (!len) {
        SV *err = S_errsv();
        if (err) {
            if (SvTYPE(err) < SVt_PV)
                Zorv_sv_upgrade(err, SVt_PV);
            if (!multiarg && SvROK(msv)) {
                if (err != msv)
                    Zorv_sv_setsv_flags(err, msv, SVopt_STANDARD_ASSIGN);
                Zorv_die(nullptr);
            }
            // A die with nothing to say passes on the reference in $@, after an object has had its
            // chance to change it.
            if (multiarg && SvROK(err)) {
                if (SvOBJECT(SvRV(err)))
                    S_propagate(err);
                Zorv_die(nullptr);
            }
            if (SvPOK(err) && SvCUR(err))
                Zorv_sv_catpvn_flags(err, "\t...propagated", 14, 0);
            // From here $@ itself is the message: text "x" has become "x\t...propagated". It is
            // measured again because an empty or undefined $@ must still fall back to "Died".
            msv = err;
            len = 0;
            if (SvOK(err))
                Zorv_sv_2pv_flags(err, &len, SVopt_GET_MAGIC);
        } else if (SvROK(msv)) {
            // No symbol table gives $@ a home: the reference goes out as it is.
            Zorv_die_with_hook_(msv);
        }
    }
    if (!len)
        msv = Zorv_newSVpvn_flags("Died", 4, SVs_TEMP);
    Zorv_die("%-p", (void *)msv);
}

OP *Zorv_pp_warn(void) {
    SV **sp = ZV_stack_sp;
    SV **mark = ZV_stack_base + pop_mark();
    SV *msv;
    // The three cases leave sp on the one slot that will take the result: the first argument's
    // slot for a list, a new slot for no arguments, the argument's own slot for one.
    if (sp - mark > 1) {
        msv = PAD_SV(ZV_op->op_targ);
        Zorv_do_join(msv, &ZV_sv_no, mark, sp);
        sp = mark + 1;
    } else if (sp == mark) {
        msv = &ZV_sv_no;
        sp = extend_arg_stack(sp, 1);
        ++sp;
    } else {
        msv = *sp;
    }
    STRLEN len;
    Zorv_sv_2pv_flags(msv, &len, SVopt_GET_MAGIC);
    // Without ZV_errgv, S_errsv would return null, and the lines below use its result unchecked.
    if (!len && ZV_errgv) {
        SV *err = S_errsv();
        if (SvTYPE(err) < SVt_PV)
            Zorv_sv_upgrade(err, SVt_PV);
        if (SvPOK(err) && SvCUR(err))
            Zorv_sv_catpvn_flags(err, "\t...caught", 10, 0);
        msv = err;
        Zorv_sv_2pv_flags(msv, &len, SVopt_GET_MAGIC);
    }
    if (!len)
        msv = Zorv_newSVpvn_flags("Warning: something's wrong", 26, SVs_TEMP);
    ZV_stack_sp = sp;
    Zorv_warn("%-p", (void *)msv);
    *sp = &ZV_sv_yes;
    return ZV_op->op_next;
}

} // extern "C"

// Runs the rest of the program from start under a catch frame of its own, for an
// eval entered inside a nested run loop: a die caught by that eval resumes here.
OP *S_docatch(OP *start) {
    // Set before the jump point and not changed later, so its value still holds after a jump back
    // here.
    OP *const oldop = ZV_op;
    int ret;
    dJMPENV;
    ZV_op = start;
    JMPENV_PUSH(ret);
    switch (ret) {
    case 0:
        // The eval frame was pushed before this catch frame existed and still names the outer one.
        // Without the update, the test in case 3 would not recognize a die aimed at this eval.
        cxstack[cxstack_ix].cx_u.eval.cur_top_env = ZV_top_env;
    redo_body:
        ZV_runops();
        break;
    case 3:
        // The eval just popped still holds its contents one slot above the top.
        if (ZV_restartop && cxstack[cxstack_ix + 1].cx_u.eval.cur_top_env == ZV_top_env) {
            ZV_op = ZV_restartop;
            ZV_restartop = nullptr;
            goto redo_body;
        }
        [[fallthrough]];
    default:
        // The jump is not for this eval. This catch frame must be removed first, or the jump would
        // land here again.
        JMPENV_POP;
        ZV_op = oldop;
        JMPENV_JUMP(ret);
    }
    JMPENV_POP;
    ZV_op = oldop;
    // The remaining ops have already run in the loop above, so null tells the calling run loop to
    // stop.
    return nullptr;
}
