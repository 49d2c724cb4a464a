// Exception delivery and the compile-error queue. An exception inside an eval
// frame unwinds to it and jumps to the innermost catch frame with code 3.
#include "control/context_internal.h"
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
        if (SvCUR(err) >= mlen + plen && memcmp(SvEND(err) - mlen, m, mlen) == 0)
            return;
        const STRLEN start = SvCUR(err);
        Zorv_sv_catpvn_flags(err, prefix, plen, 0);
        Zorv_sv_catpvn_flags(err, m, mlen, 0);
        Zorv_ck_warner(ZORV_WARN_MISC, "%s", SvPVX(err) + start);
        return;
    }
    STRLEN len;
    const char *s = Zorv_sv_2pv_flags(msv, &len, 0);
    Zorv_sv_setpvn(err, s, len);
    if (SvUTF8(msv))
        SvFLAGS(err) |= SVf_UTF8;
    else
        SvFLAGS(err) &= ~SVf_UTF8;
}

[[noreturn]] void S_die_panic(SV *msv) {
    ZorvIO *f = Zorv_ZorvIO_stderr();
    Zorv_ZorvIO_write(f, "panic: die ", 11);
    if (msv && SvPOK(msv))
        Zorv_ZorvIO_write(f, SvPVX_const(msv), SvCUR(msv));
    Zorv_my_exit(1);
}

} // namespace

extern "C" {

void Zorv_die_where(SV *msv) {
    if (ZV_in_eval) {
        if (msv)
            S_record_error(msv);
        I32 cxix;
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
            const context_frame *cx = cx_pop(&newsp);
            if (CxTYPE(cx) != CXt_EVAL)
                S_die_panic(msv ? msv : S_errsv());
            ZV_curpm = cx->cx_oldpm;
            ZV_in_eval = (U8)CxOLD_IN_EVAL(cx);
            ZV_eval_root = cx->cx_u.eval.old_eval_root;
            if (cx->cx_u.eval.old_namesv)
                Zorv_sv_2mortal(cx->cx_u.eval.old_namesv);
            if (cx->cx_gimme == G_SCALAR) {
                newsp = extend_arg_stack(newsp, 1);
                *++newsp = &ZV_sv_undef;
            }
            ZV_stack_sp = newsp;
            Zorv_pop_scope();
            ZV_curcop = cx->cx_oldcop;
            if (CxOLD_OP_TYPE(cx) == OP_REQUIRE) {
                // The file stays recorded as failed, so that a second require
                // says so instead of loading it again.
                SV *err = S_errsv();
                STRLEN elen = 0;
                const char *text = err ? Zorv_sv_2pv_flags(err, &elen, 0) : "";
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
                Zorv_die("%-pCompilation failed in require", (void *)msg);
            }
            ZV_restartop = cx->cx_u.eval.retop;
            JMPENV_JUMP(3);
        }
    }
    SV *out = msv ? msv : S_errsv();
    if (out)
        Zorv_write_to_stderr(out);
    Zorv_my_failure_exit();
}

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

} // extern "C"
