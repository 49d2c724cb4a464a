// Calling Zorv code from native code: finding variables and subs by name, and
// running a sub, a method or source text through a temporary op of our own,
// optionally under a catch frame so that a die comes back as a result.
#include "zorv/zorv.h"

namespace {

// The bits of a lookup that do not ask for creation.
constexpr I32 S_LOOKUP_ONLY =
    (I32)(SVf_UTF8 | GVopt_NO_ADD_NO_INIT | GVopt_NO_EXPAND | GVopt_UNQUALIFIED);

inline I32 S_depth() {
    return (I32)(ZV_stack_sp - ZV_stack_base);
}

// Runs the temporary op (or, after a restart, the op the catcher resumes at)
// until the op chain ends. False when the temporary op itself ended the run.
bool S_run_body(OP *myop) {
    if (ZV_op == myop) {
        ZV_op = myop->op_ppaddr();
        if (!ZV_op)
            return false;
    }
    ZV_runops();
    return true;
}

// $@ becomes a plain empty string after a successful trapped call.
void S_clear_errsv() {
    GV *gv = ZV_errgv;
    if (!gv || !isGV_with_GP(gv) || !GvGP(gv))
        return;
    SV *err = GvSV_(gv);
    if (!err) {
        Zorv_gv_add_by_type(gv, SVt_PV);
        Zorv_sv_setpvn(GvSV_(gv), "", 0);
    } else if (SvREADONLY(err)) {
        SvREFCNT_dec(err);
        GvSV_(gv) = Zorv_newSVpvn("", 0);
    } else {
        Zorv_sv_setpvn(err, "", 0);
        if (SvMAGICAL(err))
            Zorv_mg_free(err);
        SvFLAGS(err) &= ~(SVf_VALIDITY | SVf_UTF8 | SVf_IVisUV);
        SvFLAGS(err) |= SVf_POK | SVp_POK;
    }
}

// After a caught die: no results in list context, one undef otherwise.
I32 S_died(I32 oldmark, I32 flags) {
    ZV_stack_sp = ZV_stack_base + oldmark;
    if ((flags & G_WANT) == G_ARRAY)
        return 0;
    SV **sp = extend_arg_stack(ZV_stack_sp, 1);
    *++sp = &ZV_sv_undef;
    ZV_stack_sp = sp;
    return 1;
}

// Runs the op under a catch frame of its own and returns the result count. A die
// that an eval inside caught resumes at the op after that eval; an exit is
// passed on outward. With oldscope >= 0 the eval frame pushed for the call is
// popped when the die did not pop it. An entereval op that ends the run has
// failed to compile and left its message in $@, which stays.
I32 S_run_trapped(OP *myop, I32 oldmark, I32 oldscope, I32 flags) {
    dJMPENV;
    int ret;
    JMPENV_PUSH(ret);
    if (ret == 3 && ZV_restartop) {
        ZV_op = ZV_restartop;
        ZV_restartop = nullptr;
        ret = 0;
    }
    I32 count;
    switch (ret) {
    case 0: {
        const bool ran = S_run_body(myop);
        count = S_depth() - oldmark;
        if (!(flags & G_KEEPERR) && (ran || myop->op_type != OP_ENTEREVAL))
            S_clear_errsv();
        break;
    }
    case 3:
        count = S_died(oldmark, flags);
        break;
    default:
        if (ret == 1) {
            ZV_statusvalue = 1;
            ZV_statusvalue_posix = 1;
        }
        // Everything below the outermost level was unwound before the jump
        // reached us; the exit carries on to the next catch frame out.
        ZV_curstash = ZV_defstash;
        free_tmps_if_any();
        JMPENV_POP;
        JMPENV_JUMP(2);
    }
    if (oldscope >= 0 && ZV_scopestack_ix > oldscope)
        Zorv_delete_eval_scope();
    JMPENV_POP;
    return count;
}

// The sub a plain method name finds for the invocant when the object's class
// holds it in a glob of its own: defined there, or put there by the method
// cache at the current generation. Anything else (a class name, a qualified
// name, magic on the invocant, an anonymous or tied stash, a stub that
// AUTOLOAD stands behind, an entry missing or stale, the debugger) goes
// through the method op, which gives the messages and refills the cache.
CV *S_cached_method(const char *name) {
    SV **invp = ZV_stack_base + *ZV_markstack_ptr + 1;
    if (invp > ZV_stack_sp || (ZV_zorvdb & 0x1))
        return nullptr;
    const SV *inv = *invp;
    if (!inv || (SvFLAGS(inv) & (SVf_ROK | SVs_GMG)) != SVf_ROK)
        return nullptr;
    const SV *ob = SvRV(inv);
    if (!ob || !SvOBJECT(ob))
        return nullptr;
    HV *stash = SvSTASH(ob);
    if (!stash || !HvNAME_HEK(stash) ||
        (SvRMAGICAL(stash) && Zorv_mg_find((SV *)stash, ZORV_MAGIC_tied)))
        return nullptr;
    const char *p = name;
    for (; *p; p++)
        if (*p == ':' || *p == '\'')
            return nullptr;
    SV **svp = (SV **)Zorv_hv_common(stash, nullptr, name, (STRLEN)(p - name), 0, HV_ACTION_SLOT,
                                     nullptr, 0);
    GV *gv = svp ? (GV *)*svp : nullptr;
    if (!gv || SvTYPE(gv) != SVt_PVGV || !isGV_with_GP(gv) || !GvGP(gv))
        return nullptr;
    CV *cv = GvCV(gv);
    if (!cv || !CvROOT(cv) ||
        (GvCVGEN(gv) && GvCVGEN(gv) != ZV_sub_generation + HvMROMETA(stash)->cache_gen))
        return nullptr;
    return cv;
}

} // namespace

extern "C" {

SV *Zorv_get_sv(const char *name, I32 flags) {
    GV *gv = Zorv_gv_fetchpv(name, flags, SVt_PV);
    return gv && isGV_with_GP(gv) && GvGP(gv) ? GvSV_(gv) : nullptr;
}

AV *Zorv_get_av(const char *name, I32 flags) {
    GV *gv = Zorv_gv_fetchpv(name, flags, SVt_PVAV);
    if (!gv || !isGV_with_GP(gv) || !GvGP(gv))
        return nullptr;
    if (flags && !GvAV(gv))
        Zorv_gv_add_by_type(gv, SVt_PVAV);
    return GvAV(gv);
}

HV *Zorv_get_hv(const char *name, I32 flags) {
    GV *gv = Zorv_gv_fetchpv(name, flags, SVt_PVHV);
    if (!gv || !isGV_with_GP(gv) || !GvGP(gv))
        return nullptr;
    if (flags && !GvHV(gv))
        Zorv_gv_add_by_type(gv, SVt_PVHV);
    return GvHV(gv);
}

CV *Zorv_get_cvn_flags(const char *name, STRLEN len, I32 flags) {
    GV *gv = Zorv_gv_fetchpvn_flags(name, len, flags, SVt_PVCV);
    const bool has_sub = gv && isGV_with_GP(gv) && GvGP(gv) && GvCV(gv) && !GvCVGEN(gv);
    if ((flags & ~S_LOOKUP_ONLY) && !has_sub) {
        // Declare a stub, whose call dies in entersub.
        SV *namesv = Zorv_newSVpvn_flags(name, len, (U32)flags & SVf_UTF8);
        const I32 floor = Zorv_start_subparse(0, 0);
        OP *nameop = Zorv_newSVOP(OP_CONST, 0, namesv);
        return Zorv_newSUB(floor, nameop, nullptr, nullptr);
    }
    return has_sub ? GvCV(gv) : nullptr;
}

CV *Zorv_get_cv(const char *name, I32 flags) {
    return Zorv_get_cvn_flags(name, strlen(name), flags);
}

I32 Zorv_call_sv(SV *sv, I32 flags) {
    OP *const oldop = ZV_op;
    const bool oldcatch = ZV_top_env->je_mustcatch;
    if (flags & G_DISCARD) {
        Zorv_push_scope();
        save_tmps();
    }
    if (!(flags & G_WANT))
        flags |= G_SCALAR;

    LOGOP myop;
    memset(&myop, 0, sizeof myop);
    myop.op_type = OP_ENTERSUB;
    myop.op_ppaddr = ZV_ppaddr[OP_ENTERSUB];
    myop.op_flags = (U8)(flags & G_WANT);
    if (!(flags & G_NOARGS))
        myop.op_flags |= OPf_STACKED;
    Zorv_save_op();
    ZV_op = (OP *)&myop;

    SV **sp = extend_arg_stack(ZV_stack_sp, 1);
    *++sp = sv;
    ZV_stack_sp = sp;
    const I32 oldmark = *ZV_markstack_ptr;
    const I32 oldscope = ZV_scopestack_ix;

    if ((ZV_zorvdb & 0x1) && ZV_curstash != ZV_debstash && !(flags & G_NODEBUG) &&
        !(SvTYPE(sv) == SVt_PVCV && CvSTASH((CV *)sv) == ZV_debstash)) {
        if (!ZV_DBcv && ZV_DBsub && isGV_with_GP(ZV_DBsub) && GvGP(ZV_DBsub))
            ZV_DBcv = GvCV(ZV_DBsub);
        if (ZV_DBcv)
            myop.op_private |= OPpENTERSUB_DB;
    }

    UNOP method_op;
    if (flags & G_METHOD) {
        memset(&method_op, 0, sizeof method_op);
        method_op.op_type = OP_METHOD;
        method_op.op_ppaddr = ZV_ppaddr[OP_METHOD];
        method_op.op_next = (OP *)&myop;
        ZV_op = (OP *)&method_op;
    }

    I32 count;
    if (!(flags & G_EVAL)) {
        ZV_top_env->je_mustcatch = true;
        (void)S_run_body((OP *)&myop);
        count = S_depth() - oldmark;
        ZV_top_env->je_mustcatch = oldcatch;
    } else {
        myop.op_other = (OP *)&myop;
        // The eval frame records the mark below the call's own.
        ZV_markstack_ptr--;
        Zorv_create_eval_scope((U32)(flags | G_FAKINGEVAL));
        ZV_markstack_ptr++;
        count = S_run_trapped((OP *)&myop, oldmark, oldscope, flags);
    }

    if (flags & G_DISCARD) {
        ZV_stack_sp = ZV_stack_base + oldmark;
        count = 0;
        free_tmps_if_any();
        Zorv_pop_scope();
    }
    ZV_op = oldop;
    return count;
}

I32 Zorv_call_pv(const char *sub_name, I32 flags) {
    return Zorv_call_sv((SV *)Zorv_get_cv(sub_name, GVopt_ADD), flags);
}

I32 Zorv_call_method(const char *methname, I32 flags) {
    if (CV *cv = S_cached_method(methname))
        return Zorv_call_sv((SV *)cv, flags);
    return Zorv_call_sv(Zorv_sv_2mortal(Zorv_newSVpv(methname, 0)), flags | G_METHOD);
}

I32 Zorv_call_argv(const char *sub_name, I32 flags, char **argv) {
    SV **sp = ZV_stack_sp;
    push_mark(sp);
    for (; argv && *argv; argv++) {
        sp = extend_arg_stack(sp, 1);
        *++sp = Zorv_sv_2mortal(Zorv_newSVpv(*argv, 0));
    }
    ZV_stack_sp = sp;
    return Zorv_call_pv(sub_name, flags);
}

I32 Zorv_eval_sv(SV *sv, I32 flags) {
    OP *const oldop = ZV_op;
    const I32 oldmark = S_depth();
    if (flags & G_DISCARD) {
        Zorv_push_scope();
        save_tmps();
    }
    Zorv_save_op();
    UNOP myop;
    memset(&myop, 0, sizeof myop);
    myop.op_type = OP_ENTEREVAL;
    myop.op_ppaddr = ZV_ppaddr[OP_ENTEREVAL];
    myop.op_flags = (U8)(flags & G_WANT);
    if (!(flags & G_NOARGS))
        myop.op_flags |= OPf_STACKED;
    if (flags & G_KEEPERR)
        myop.op_flags |= OPf_SPECIAL;
    ZV_op = (OP *)&myop;

    SV **sp = extend_arg_stack(ZV_stack_sp, 1);
    *++sp = sv;
    ZV_stack_sp = sp;
    if (ZV_tainting)
        Zorv_taint_proper(nullptr, "eval_sv()");

    I32 count = S_run_trapped((OP *)&myop, oldmark, -1, flags);
    if (flags & G_DISCARD) {
        ZV_stack_sp = ZV_stack_base + oldmark;
        count = 0;
        free_tmps_if_any();
        Zorv_pop_scope();
    }
    ZV_op = oldop;
    return count;
}

SV *Zorv_eval_pv(const char *p, I32 croak_on_error) {
    SV *text = Zorv_newSVpv(p, 0);
    const I32 count = Zorv_eval_sv(text, G_SCALAR);
    SvREFCNT_dec(text);
    SV *result = count > 0 ? *ZV_stack_sp-- : &ZV_sv_undef;
    if (croak_on_error && ZV_errgv && isGV_with_GP(ZV_errgv) && GvGP(ZV_errgv)) {
        SV *err = GvSV_(ZV_errgv);
        if (SvTRUE(err))
            Zorv_croak("%s", Zorv_sv_2pv_flags(err, nullptr, 0));
    }
    return result;
}

void Zorv_require_pv(const char *pv) {
    push_stack_level(ZORVSI_REQUIRE);
    // NUL delimiters: no character of the name can end the quoted string.
    SV *text = Zorv_sv_2mortal(Zorv_newSVpvf("require q%c%s%c", 0, pv, 0));
    Zorv_eval_sv(text, G_DISCARD);
    pop_stack_level();
}

} // extern "C"
