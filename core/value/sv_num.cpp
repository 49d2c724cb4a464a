// Numeric setters.
#include "value/sv_inline.h"

namespace {

// Globs and aggregates hold no number of their own.
inline bool S_cannot_coerce(SV *sv) {
    svtype t = SvTYPE(sv);
    return isGV_with_GP(sv) || (t >= SVt_PVAV && t <= SVt_PVIO);
}

const char *S_current_op_desc() { return ZV_op ? OP_DESC(ZV_op) : "(unknown)"; }
const char *S_current_op_name() { return ZV_op ? OP_NAME(ZV_op) : "(unknown)"; }

} // namespace

extern "C" {

void Zorv_sv_setiv(SV *sv, IV num) {
    SV_CHECK_THINKFIRST(sv, SVopt_WILL_OVERWRITE);
    switch (SvTYPE(sv)) {
    case SVt_NULL:
    case SVt_NV:
        Zorv_sv_upgrade(sv, SVt_IV);
        break;
    case SVt_PV:
        Zorv_sv_upgrade(sv, SVt_PVIV);
        break;
    default:
        if (S_cannot_coerce(sv))
            Zorv_croak("Can't coerce %s to integer in %s", Zorv_sv_reftype(sv, 0),
                       S_current_op_desc());
        break;
    }
    SvIOK_only(sv);
    SvIVX(sv) = num;
    taint_value(sv);
}

void Zorv_sv_setuv(SV *sv, UV num) {
    if (num <= (UV)IV_MAX) {
        Zorv_sv_setiv(sv, (IV)num);
        return;
    }
    Zorv_sv_setiv(sv, 0);
    SvFLAGS(sv) |= SVf_IVisUV;
    SvUVX(sv) = num;
}

void Zorv_sv_setnv(SV *sv, NV num) {
    SV_CHECK_THINKFIRST(sv, SVopt_WILL_OVERWRITE);
    switch (SvTYPE(sv)) {
    case SVt_NULL:
    case SVt_IV:
        Zorv_sv_upgrade(sv, SVt_NV);
        break;
    case SVt_PV:
    case SVt_PVIV:
        Zorv_sv_upgrade(sv, SVt_PVNV);
        break;
    default:
        if (S_cannot_coerce(sv))
            Zorv_croak("Can't coerce %s to number in %s", Zorv_sv_reftype(sv, 0),
                       S_current_op_name());
        break;
    }
    SvNVX(sv) = num;
    SvNOK_only(sv);
    taint_value(sv);
}

void Zorv_sv_setiv_mg(SV *sv, IV num) {
    Zorv_sv_setiv(sv, num);
    set_magic(sv);
}

void Zorv_sv_setuv_mg(SV *sv, UV num) {
    Zorv_sv_setuv(sv, num);
    set_magic(sv);
}

void Zorv_sv_setnv_mg(SV *sv, NV num) {
    Zorv_sv_setnv(sv, num);
    set_magic(sv);
}

} // extern "C"
