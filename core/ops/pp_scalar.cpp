// The run functions of scalar assignment, concatenation, defined and the
// short-circuit and conditional ops.
#include "ops/pp_internal.h"
#include "value/sv_inline.h"

namespace {

constexpr int S_CONCAT_AMG = 63;
constexpr U32 S_PCS_IMPORTED = SVf_ROK | SVp_SCREAM; // a proxy constant sub in a stash

// With OPpASSIGN_CV_TO_GV: makes what the glob receives a sub. Returns the
// variable to assign to, or NULL when a proxy constant took the whole job.
SV *S_cv_to_gv(SV *value, SV *var) {
    SV *cv = SvRV(value);
    const svtype cv_type = SvTYPE(cv);
    const bool got_coderef = cv_type == SVt_PVCV || cv_type == SVt_PVFM;

    if (!got_coderef && SvTYPE(var) != SVt_PVGV && op_gimme(ZV_op) == G_VOID) {
        SV *gv = (SV *)Zorv_gv_fetchsv(var, GVopt_NO_INIT, SVt_PVGV);
        if (gv && SvTYPE(gv) != SVt_PVGV && !SvOK(gv)) {
            SV *referent = SvRV(cv);
            if (SvTYPE(gv) < SVt_IV)
                Zorv_sv_upgrade(gv, SVt_IV);
            SvRV(gv) = SvREFCNT_inc(referent);
            SvFLAGS(gv) |= S_PCS_IMPORTED;
            return nullptr;
        }
    }
    if (SvTYPE(var) != SVt_PVGV)
        var = (SV *)Zorv_gv_fetchsv(var, GVopt_ADD, SVt_PVGV);
    if (!got_coderef) {
        if (SvROK(cv)) {
            Zorv_push_scope();
            SvREFCNT_inc(SvRV(cv)); // the new sub takes this one
            SvRV(value) = (SV *)Zorv_newCONSTSUB(GvSTASH((GV *)var), nullptr, SvRV(cv));
            SvREFCNT_dec(cv);
            Zorv_pop_scope();
        } else {
            // The left side turned the constant into a glob meanwhile: take its sub.
            CV *source = GvCV((GV *)cv);
            SvREFCNT_inc((SV *)source);
            SvRV(value) = (SV *)source;
            SvREFCNT_dec(cv);
        }
    }
    return var;
}

// The overloaded form of concatenation; true when a method answered.
bool S_concat_amagic(SV *left, SV *right) {
    if (!sv_is_overloaded_ref(left) && !sv_is_overloaded_ref(right))
        return false;
    const bool stacked = ZV_op->op_flags & OPf_STACKED;
    SV *r = Zorv_amagic_call(left, right, S_CONCAT_AMG, stacked ? AMGopt_ASSIGN : 0);
    if (!r)
        return false;
    SV *targ = stacked ? left : PAD_SV(ZV_op->op_targ);
    if (stacked || (SvFLAGS(targ) & SVs_PADMY)) {
        Zorv_sv_setsv_flags(targ, r, SVopt_STANDARD_ASSIGN);
        set_magic(targ);
        r = targ;
    }
    *--ZV_stack_sp = r;
    return true;
}

// The string an integer's general conversion gives it, written straight into
// the buffer the value already has and kept there, as that conversion keeps
// it; NULL when the value has no buffer of its own big enough.
inline const char *S_int_string(SV *sv, STRLEN *lenp) {
    const U32 f = SvFLAGS(sv);
    const U32 t = f & SVTYPEMASK;
    if ((f & (SVf_THINKFIRST | SVf_OOK)) || t < SVt_PVIV || t > SVt_PVMG || !SvPVX(sv))
        return nullptr;
    const STRLEN len = zorv_iv_decimal(SvPVX(sv), SvLEN(sv), SvIVX(sv), f & SVf_IVisUV);
    if (!len)
        return nullptr;
    SvCUR(sv) = len;
    SvFLAGS(sv) = f | SVf_POK | SVp_POK;
    *lenp = len;
    return SvPVX(sv);
}

// Two byte strings, or a byte string and a plain integer, joined into the op's
// own target: the result the general way gives, without its two copies.
// False, with nothing done, for anything else.
bool S_concat_plain(SV *targ, SV *left, SV *right) {
    if (targ == left || targ == right || ZV_tainting)
        return false;
    const U32 tf = SvFLAGS(targ);
    if ((tf & (SVf_THINKFIRST | SVs_MAGICAL | SVf_OOK)) || (tf & SVTYPEMASK) < SVt_PV ||
        (tf & SVTYPEMASK) > SVt_PVMG ||
        (SvFLAGS(left) & (SVf_POK | SVs_GMG | SVf_UTF8)) != SVf_POK)
        return false;
    const U32 rf = SvFLAGS(right);
    STRLEN rlen;
    const char *rpv;
    if ((rf & (SVf_POK | SVs_GMG | SVf_UTF8)) == SVf_POK) {
        rpv = SvPVX_const(right);
        rlen = SvCUR(right);
    } else if ((rf & (SVf_IOK | SVp_POK | SVs_GMG | SVf_ROK | SVf_UTF8)) == SVf_IOK) {
        // Its string is made and kept, as the general way keeps it; an
        // integer has one without a warning.
        if (!(rpv = S_int_string(right, &rlen)))
            rpv = Zorv_sv_2pv_flags(right, &rlen, SVopt_GET_MAGIC);
    } else {
        return false;
    }
    const STRLEN llen = SvCUR(left);
    char *d = sv_room(targ, llen + rlen + 1);
    memcpy(d, SvPVX_const(left), llen);
    memcpy(d + llen, rpv, rlen);
    d[llen + rlen] = '\0';
    SvCUR(targ) = llen + rlen;
    SvPOK_only(targ);
    *--ZV_stack_sp = targ;
    return true;
}

} // namespace

extern "C" {

OP *Zorv_pp_sassign(void) {
    SV **sp = ZV_stack_sp;
    SV *value = sp[-1];
    SV *var = sp[0];
    if (ZV_op->op_private & OPpASSIGN_BACKWARDS) {
        SV *tmp = value;
        value = var;
        var = tmp;
    }
    if (ZV_tainting && ZV_tainted && (!SvMAGICAL(value) || !Zorv_sv_tainted(value)))
        ZV_tainted = 0;
    if (ZV_op->op_private & OPpASSIGN_CV_TO_GV) {
        SV *to = S_cv_to_gv(value, var);
        if (!to) {
            *--ZV_stack_sp = var;
            return ZV_op->op_next;
        }
        var = to;
    }
    if (value != var) {
        Zorv_sv_setsv_flags(var, value, SVopt_STANDARD_ASSIGN);
        set_magic(var);
    }
    *--ZV_stack_sp = var;
    return ZV_op->op_next;
}

OP *Zorv_pp_concat(void) {
    SV *left = ZV_stack_sp[-1];
    SV *right = ZV_stack_sp[0];
    if (S_concat_amagic(left, right))
        return ZV_op->op_next;
    SV *targ = (ZV_op->op_flags & OPf_STACKED) ? left : PAD_SV(ZV_op->op_targ);
    if (S_concat_plain(targ, left, right))
        return ZV_op->op_next;
    const bool bytes = S_in_bytes();

    STRLEN rlen = 0;
    const char *rpv = nullptr;
    bool rbyte = false;
    bool rcopied = false;
    if (targ == right && right != left) {
        // The result goes into the right operand: read it before it is overwritten.
        rpv = S_pv(right, &rlen);
        rbyte = !SvUTF8(right) || bytes;
        right = Zorv_newSVpvn_flags(rpv, rlen, SVs_TEMP);
        rpv = SvPVX_const(right);
        rcopied = true;
    }

    bool lbyte;
    if (targ != left) {
        STRLEN llen;
        const char *lpv = S_pv(left, &llen);
        lbyte = !SvUTF8(left) || bytes;
        Zorv_sv_setpvn(targ, lpv, llen);
        if (lbyte)
            SvFLAGS(targ) &= ~SVf_UTF8;
        else
            SvFLAGS(targ) |= SVf_UTF8;
    } else {
        if (SvGMAGICAL(left))
            Zorv_mg_get(left);
        if (!SvOK(targ)) {
            if (left == right && Zorv_ckwarn(ZORV_WARN_UNINITIALIZED))
                Zorv_report_uninit(right);
            Zorv_sv_setpvn(left, "", 0);
        }
        STRLEN llen;
        Zorv_sv_2pv_flags(left, &llen, 0);
        lbyte = !SvUTF8(left) || bytes;
        if (bytes)
            SvFLAGS(targ) &= ~SVf_UTF8;
    }

    if (!rcopied) {
        rpv = Zorv_sv_2pv_flags(right, &rlen, SVopt_GET_MAGIC);
        rbyte = !SvUTF8(right) || bytes;
    }
    if (lbyte != rbyte) {
        if (lbyte) {
            Zorv_sv_utf8_upgrade_flags_grow(targ, 0, 0);
        } else {
            if (!rcopied)
                right = Zorv_newSVpvn_flags(rpv, rlen, SVs_TEMP);
            Zorv_sv_utf8_upgrade_flags_grow(right, 0, 0);
            rpv = SvPVX_const(right);
            rlen = SvCUR(right);
        }
    }
    Zorv_sv_catpvn_flags(targ, rpv, rlen, 0);
    set_magic(targ);
    *--ZV_stack_sp = targ;
    return ZV_op->op_next;
}

OP *Zorv_pp_and(void) {
    if (!SvTRUE(*ZV_stack_sp))
        return ZV_op->op_next;
    if (ZV_op->op_type == OP_AND)
        ZV_stack_sp--;
    return cLOGOPx(ZV_op)->op_other;
}

OP *Zorv_pp_or(void) {
    if (SvTRUE(*ZV_stack_sp))
        return ZV_op->op_next;
    if (ZV_op->op_type == OP_OR)
        ZV_stack_sp--;
    return cLOGOPx(ZV_op)->op_other;
}

OP *Zorv_pp_defined(void) {
    const I32 type = ZV_op->op_type;
    const bool is_dor = type == OP_DOR || type == OP_DORASSIGN;
    SV *sv = *ZV_stack_sp;
    bool defined = false;
    if (sv && SvTYPE(sv) != SVt_NULL) {
        switch (SvTYPE(sv)) {
        case SVt_PVAV:
            defined = AvMAX((AV *)sv) >= 0 || SvGMAGICAL(sv) ||
                      (SvRMAGICAL(sv) && Zorv_mg_find(sv, ZORV_MAGIC_tied));
            break;
        case SVt_PVHV:
            defined = HvARRAY((HV *)sv) || SvGMAGICAL(sv) ||
                      (SvRMAGICAL(sv) && Zorv_mg_find(sv, ZORV_MAGIC_tied));
            break;
        case SVt_PVCV:
            defined = CvROOT((CV *)sv) != nullptr;
            break;
        default:
            if (SvGMAGICAL(sv))
                Zorv_mg_get(sv);
            defined = S_defined(sv);
            break;
        }
    }
    if (!is_dor) {
        *ZV_stack_sp = defined ? &ZV_sv_yes : &ZV_sv_no;
        return ZV_op->op_next;
    }
    if (defined)
        return ZV_op->op_next;
    if (type == OP_DOR)
        ZV_stack_sp--;
    return cLOGOPx(ZV_op)->op_other;
}

OP *Zorv_pp_cond_expr(void) {
    SV *sv = *ZV_stack_sp--;
    return SvTRUE(sv) ? cLOGOPx(ZV_op)->op_other : ZV_op->op_next;
}

} // extern "C"
