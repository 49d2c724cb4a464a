// String forms of values.
#include <stdio.h>

#include "value/sv_inline.h"

extern "C" {

char *Zorv_sv_2pv_flags(SV *sv, STRLEN *lp, I32 flags) {
    if (SvPOKp(sv)) {
        if (lp)
            *lp = SvCUR(sv);
        return SvPVX(sv);
    }
    char buf[64];
    int n;
    if (SvIOKp(sv)) {
        n = SvIsUV(sv) ? snprintf(buf, sizeof buf, "%llu", (unsigned long long)SvUVX(sv))
                       : snprintf(buf, sizeof buf, "%lld", (long long)SvIVX(sv));
        if (SvTYPE(sv) < SVt_PVIV)
            Zorv_sv_upgrade(sv, SVt_PVIV);
    } else if (SvNOKp(sv)) {
        NV nv = SvNVX(sv);
        n = nv == 0.0 ? snprintf(buf, sizeof buf, "0") : snprintf(buf, sizeof buf, "%.15g", nv);
        if (SvTYPE(sv) < SVt_PVNV)
            Zorv_sv_upgrade(sv, SVt_PVNV);
    } else if (SvROK(sv)) {
        Zorv_croak("panic: string form of a reference");
    } else {
        if (flags & SVopt_UNDEF_RETURNS_NULL) {
            if (lp)
                *lp = 0;
            return nullptr;
        }
        if (lp)
            *lp = 0;
        return (char *)"";
    }
    char *s = Zorv_sv_grow(sv, (STRLEN)n + 1);
    memcpy(s, buf, (size_t)n + 1);
    SvCUR(sv) = (STRLEN)n;
    SvFLAGS(sv) |= SVp_POK | (SvFLAGS(sv) & (SVf_IOK | SVf_NOK) ? SVf_POK : 0);
    if (lp)
        *lp = (STRLEN)n;
    return s;
}

char *Zorv_sv_pvn_force_flags(SV *sv, STRLEN *lp, I32 flags) {
    SV_CHECK_THINKFIRST(sv, 0);
    if (SvPOK(sv)) {
        if (lp)
            *lp = SvCUR(sv);
        return SvPVX(sv);
    }
    STRLEN len;
    char *s = Zorv_sv_2pv_flags(sv, &len, flags);
    if (s != SvPVX(sv)) {
        if (SvTYPE(sv) < SVt_PV)
            Zorv_sv_upgrade(sv, SVt_PV);
        char *d = Zorv_sv_grow(sv, len + 1);
        memmove(d, s, len);
        d[len] = '\0';
        SvCUR(sv) = len;
    }
    SvPOK_only_UTF8(sv);
    if (lp)
        *lp = len;
    return SvPVX(sv);
}

void Zorv_sv_unglob_(SV *sv) {
    (void)sv;
    Zorv_croak("panic: unglob of a fake glob");
}

} // extern "C"
