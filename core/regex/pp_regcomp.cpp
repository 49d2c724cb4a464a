// Compiling interpolated patterns at run time: the reset before the parts are
// evaluated, and the op that joins them and keeps the pattern op's REGEXP
// current.
#include <string.h>

#include "zorv/zorv.h"

namespace {

constexpr U32 S_PMf_COMPILETIME = 0x3F;
constexpr U8 S_OPpRUNTIME = 0x40;
constexpr int S_CONCAT_AMG = 63;
constexpr int S_QR_AMG = 67;

// A part that is an object overloading qr gives the pattern it returns.
SV *S_qr_overload(SV *part) {
    if (!sv_is_overloaded_ref(part))
        return part;
    SV *r = Zorv_amagic_call(part, &ZV_sv_undef, S_QR_AMG, AMGopt_NO_RIGHT | AMGopt_UNARY);
    if (!r)
        return part;
    const SV *target = SvROK(r) ? SvRV(r) : r;
    if (SvTYPE(target) != SVt_REGEXP)
        Zorv_croak("Overloaded qr did not return a REGEXP");
    return r;
}

// Joins the parts above the mark in the op's target.
SV *S_join_parts(OP *op) {
    const I32 markix = pop_mark();
    const I32 topix = (I32)(ZV_stack_sp - ZV_stack_base);
    SV *tmpstr = PAD_SV(op->op_targ);
    Zorv_sv_setpvn(tmpstr, "", 0);
    for (I32 i = markix + 1; i <= topix; i++) {
        // Overload methods may move the stack: read each part afresh.
        SV *part = ZV_stack_base[i];
        if (ZV_amagic_generation) {
            part = S_qr_overload(part);
            if (sv_is_overloaded_ref(tmpstr) || sv_is_overloaded_ref(part)) {
                SV *r = Zorv_amagic_call(tmpstr, part, S_CONCAT_AMG, AMGopt_ASSIGN);
                if (r) {
                    Zorv_sv_setsv_flags(tmpstr, r, SVopt_GET_MAGIC | SVopt_NO_STEAL);
                    continue;
                }
            }
        }
        Zorv_sv_catsv_flags(tmpstr, part, SVopt_GET_MAGIC);
    }
    set_magic(tmpstr);
    ZV_stack_sp = ZV_stack_base + markix;
    return tmpstr;
}

inline bool S_defined(const SV *sv) {
    if (SvTYPE(sv) == SVt_BIND)
        sv = sv->sv_u.svu_bind;
    return sv && SvOK(sv);
}

// The engine a new pattern of this statement compiles with, when its scope
// names one.
const reg_engine *S_scope_engine() {
    if (!ZV_curcop || !ZV_curcop->cop_hints_hash)
        return nullptr;
    SV *ptr = Zorv_refcounted_he_fetch(ZV_curcop->cop_hints_hash, nullptr, "regcomp", 7, 0, 0);
    if (ptr && SvIOK(ptr) && SvIVX(ptr))
        return (const reg_engine *)(intptr_t)SvIVX(ptr);
    return nullptr;
}

void S_compile(OP *op, PMOP *pm, SV *tmpstr) {
    STRLEN len = 0;
    const char *t = "";
    if (S_defined(tmpstr))
        t = Zorv_sv_2pv_flags(tmpstr, &len, SVopt_GET_MAGIC);
    REGEXP *re = pm->op_pmregexp;
    if (re && RX_PRELEN(re) == len && memcmp(RX_PRECOMP(re), t, len) == 0)
        return;
    const reg_engine *eng = nullptr;
    if (re) {
        eng = RX_ENGINE(re);
        pm->op_pmregexp = nullptr;
        SvREFCNT_dec((SV *)re);
    } else {
        eng = S_scope_engine();
    }
    if (op->op_flags & OPf_SPECIAL)
        ZV_reginterp_cnt = I32_MAX;
    if (SvUTF8(tmpstr) && ZV_curcop && (CopHINTS(ZV_curcop) & HINT_BYTES))
        tmpstr = Zorv_newSVpvn_flags(t, len, SVs_TEMP);
    const U32 flags = pm->op_pmflags & S_PMf_COMPILETIME;
    pm->op_pmregexp = eng ? eng->comp(tmpstr, flags) : Zorv_pregcomp(tmpstr, flags);
    ZV_reginterp_cnt = 0;
}

} // namespace

extern "C" {

OP *Zorv_pp_regcreset(void) {
    ZV_reginterp_cnt = 0;
    ZV_tainted = 0;
    return ZV_op->op_next;
}

OP *Zorv_pp_regcomp(void) {
    OP *const op = ZV_op;
    PMOP *pm = cPMOPx(cLOGOPx(op)->op_other);
    SV *tmpstr;
    if (op->op_flags & OPf_STACKED) {
        tmpstr = S_join_parts(op);
    } else {
        tmpstr = *ZV_stack_sp--;
        if (ZV_amagic_generation)
            tmpstr = S_qr_overload(tmpstr);
    }

    REGEXP *re = nullptr;
    if (SvROK(tmpstr)) {
        if (SvTYPE(SvRV(tmpstr)) == SVt_REGEXP)
            re = (REGEXP *)SvRV(tmpstr);
    } else if (SvTYPE(tmpstr) == SVt_REGEXP) {
        re = (REGEXP *)tmpstr;
    }

    if (re) {
        if (pm->op_type == OP_MATCH) {
            // The subject's magic may read this op's current pattern ($'
            // =~ /$re/): it runs before that pattern is replaced.
            SV *lhs;
            if (pm->op_flags & OPf_STACKED)
                lhs = *ZV_stack_sp;
            else if (pm->op_private & OPpTARGET_MY)
                lhs = PAD_SV(pm->op_targ);
            else
                lhs = GvSVn(ZV_defgv);
            const U8 was_tainted = ZV_tainted;
            if (SvGMAGICAL(lhs))
                Zorv_mg_get(lhs);
            ZV_tainted = was_tainted;
        }
        REGEXP *copy = Zorv_reg_temp_copy(nullptr, re);
        SvREFCNT_dec((SV *)pm->op_pmregexp);
        pm->op_pmregexp = copy;
    } else {
        S_compile(op, pm, tmpstr);
    }

    re = pm->op_pmregexp;
    if (ZV_tainting && re) {
        if (ZV_tainted)
            RX_EXTFLAGS(re) |= RXf_TAINTED;
        else
            RX_EXTFLAGS(re) &= ~RXf_TAINTED;
    }

    // /o: the parts are never evaluated or compiled again.
    if (pm->op_pmflags & PMf_KEEP) {
        pm->op_private &= (U8)~S_OPpRUNTIME;
        cLOGOPx(op)->op_first->op_next = op->op_next;
    }
    return op->op_next;
}

} // extern "C"
