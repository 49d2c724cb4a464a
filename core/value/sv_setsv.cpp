// Value assignment.
#include "value/sv_inline.h"

namespace {

// Upgrades dsv so that it has every field the copied forms need.
void S_upgrade_for(SV *dsv, U32 sflags) {
    const svtype t = SvTYPE(dsv);
    bool iv = (sflags & SVp_IOK) || t == SVt_IV || t == SVt_PVIV || t >= SVt_PVNV;
    bool nv = (sflags & SVp_NOK) || t == SVt_NV || t >= SVt_PVNV;
    bool pv = (sflags & SVp_POK) || t >= SVt_PV;
    svtype want = nv ? ((iv || pv) ? SVt_PVNV : SVt_NV)
                     : pv ? (iv ? SVt_PVIV : SVt_PV) : (iv ? SVt_IV : SVt_NULL);
    if (want > t)
        Zorv_sv_upgrade(dsv, want);
}

} // namespace

extern "C" {

void Zorv_sv_setsv_flags(SV *dsv, SV *ssv, I32 flags) {
    if (dsv == ssv)
        return;
    if (SvIS_FREED(dsv))
        Zorv_croak("panic: attempt to copy value to a freed scalar %p", (void *)dsv);
    if (!ssv)
        ssv = &ZV_sv_undef;
    SV_CHECK_THINKFIRST(dsv, SVopt_WILL_OVERWRITE);
    if (SvIS_FREED(ssv))
        Zorv_croak("panic: attempt to copy freed scalar %p to %p", (void *)ssv, (void *)dsv);
    const svtype stype = SvTYPE(ssv);
    if (stype > SVt_PVMG || SvMAGICAL(ssv) || SvTYPE(dsv) > SVt_PVMG)
        Zorv_croak("panic: sv_setsv of this kind of value");
    const U32 sflags = SvFLAGS(ssv);
    if (!(sflags & SVf_OK)) {
        SvOK_off(dsv);
        return;
    }
    if (sflags & SVf_ROK) {
        if (SvTYPE(dsv) < SVt_PV && SvTYPE(dsv) != SVt_IV)
            Zorv_sv_upgrade(dsv, SVt_IV);
        if (SvTYPE(dsv) >= SVt_PV && SvPVX(dsv) && SvLEN(dsv)) {
            if (SvOOK(dsv))
                Zorv_sv_backoff(dsv);
            Zorv_safesysfree(SvPVX(dsv));
            SvLEN(dsv) = SvCUR(dsv) = 0;
        }
        SvOK_off(dsv);
        SvRV(dsv) = SvREFCNT_inc(SvRV(ssv));
        SvFLAGS(dsv) |= SVf_ROK;
        return;
    }
    if (SvTYPE(dsv) < stype)
        Zorv_sv_upgrade(dsv, stype);
    S_upgrade_for(dsv, sflags);
    if (sflags & SVp_POK) {
        SvPOK_only(dsv);
        const STRLEN len = SvCUR(ssv);
        char *d = Zorv_sv_grow(dsv, len + 1);
        memmove(d, SvPVX_const(ssv), len);
        d[len] = '\0';
        SvCUR(dsv) = len;
        if (sflags & SVp_NOK)
            SvNVX(dsv) = SvNVX(ssv);
        if (sflags & SVp_IOK)
            SvIVX(dsv) = SvIVX(ssv);
        SvFLAGS(dsv) |= sflags & (SVf_IOK | SVp_IOK | SVf_NOK | SVp_NOK | SVf_UTF8 | SVf_IVisUV);
    } else {
        SvOK_off(dsv);
        if (sflags & SVp_IOK)
            SvIVX(dsv) = SvIVX(ssv);
        if (sflags & SVp_NOK)
            SvNVX(dsv) = SvNVX(ssv);
        SvFLAGS(dsv) |= sflags & (SVf_IOK | SVp_IOK | SVf_IVisUV | SVf_NOK | SVp_NOK);
    }
    (void)flags;
}

} // extern "C"
