// The common substr: a byte string read at plain non-negative integers into the
// op's own target. Shared by the general function and the fused run of lexical
// operands.
#ifndef ZORV_OPS_SUBSTR_INLINE_H
#define ZORV_OPS_SUBSTR_INLINE_H

#include "ops/pp_internal.h"
#include "value/sv_inline.h"

// A substr op of three operands read as a value, outside taint mode and $[.
static inline bool S_substr_plain_op(const OP *op) {
    return (op->op_private & (7 | OPpMAYBE_LVSUB)) == 3 && !(op->op_flags & OPf_MOD) &&
           !ZV_tainting && !(S_hints() & HINT_ARYBASE);
}

// The target filled as the general way fills it for substr(sv, possv, lensv)
// of such an op; null, with nothing done, for anything else.
static inline SV *S_substr_bytes(const OP *op, SV *sv, SV *possv, SV *lensv) {
    SV *targ = PAD_SV(op->op_targ);
    const U32 tf = SvFLAGS(targ);
    constexpr U32 plain_iv = SVf_IOK | SVf_IVisUV | SVs_GMG;
    // Below SVt_PVMG the target holds no magic for the general way to remove.
    if (targ == sv || (tf & (SVf_THINKFIRST | SVf_OOK)) || (tf & SVTYPEMASK) < SVt_PV ||
        (tf & SVTYPEMASK) >= SVt_PVMG ||
        (SvFLAGS(sv) & (SVf_POK | SVs_GMG | SVf_UTF8)) != SVf_POK ||
        (SvFLAGS(possv) & plain_iv) != SVf_IOK || (SvFLAGS(lensv) & plain_iv) != SVf_IOK)
        return nullptr;
    const STRLEN cur = SvCUR(sv);
    const IV pos = SvIVX(possv);
    const IV len = SvIVX(lensv);
    if (pos < 0 || len < 0 || (STRLEN)pos > cur)
        return nullptr;
    const STRLEN m = (STRLEN)len > cur - (STRLEN)pos ? cur - (STRLEN)pos : (STRLEN)len;
    char *d = sv_room(targ, m + 1);
    memcpy(d, SvPVX_const(sv) + pos, m);
    d[m] = '\0';
    SvCUR(targ) = m;
    SvPOK_only(targ);
    return targ;
}

#endif
