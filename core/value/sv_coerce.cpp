// Coercions and taint tests.
#include "value/sv_inline.h"

extern "C" {

// The plain forms decide here; anything else waits for the full truth conversion.
I32 Zorv_sv_true(SV *sv) {
    if (!sv)
        return 0;
    if (SvPOK(sv)) {
        const char *s = SvPVX_const(sv);
        const STRLEN len = SvCUR(sv);
        return s && (len > 1 || (len == 1 && *s != '0'));
    }
    if (SvIOK(sv))
        return SvIVX(sv) != 0;
    if (SvNOK(sv))
        return SvNVX(sv) != 0.0;
    if (!SvOK(sv) && !SvMAGICAL(sv))
        return 0;
    Zorv_croak("panic: sv_true of this kind of value");
}

// Declaring a stub for a name with no sub needs the parser, which arrives later.
CV *Zorv_sv_2cv(SV *sv, HV **st, GV **gvp, I32 lref) {
    *st = nullptr;
    *gvp = nullptr;
    if (!sv)
        return nullptr;
    GV *gv;
    switch (SvTYPE(sv)) {
    case SVt_PVCV:
        *st = CvSTASH((CV *)sv);
        return (CV *)sv;
    case SVt_PVHV:
    case SVt_PVAV:
        return nullptr;
    default:
        break;
    }
    if (SvTYPE(sv) == SVt_PVGV && isGV_with_GP(sv)) {
        gv = (GV *)sv;
    } else {
        if (SvGMAGICAL(sv))
            Zorv_mg_get(sv);
        if (SvROK(sv)) {
            SV *ref = sv;
            while (SvFLAGS(SvRV(ref)) & SVf_OVERLOAD) {
                SV *tmp = Zorv_amagic_call(ref, &ZV_sv_undef, 5, AMGopt_NO_RIGHT | AMGopt_UNARY);
                if (!tmp)
                    break;
                if (!SvROK(tmp))
                    Zorv_croak("Overloaded dereference did not return a reference");
                if (tmp == ref || SvRV(tmp) == SvRV(ref))
                    break;
                ref = tmp;
            }
            SV *target = SvRV(ref);
            if (SvTYPE(target) == SVt_PVCV) {
                *st = CvSTASH((CV *)target);
                return (CV *)target;
            }
            if (!isGV_with_GP(target))
                Zorv_croak("Not a subroutine reference");
            gv = (GV *)target;
        } else if (isGV_with_GP(sv)) {
            gv = (GV *)sv;
        } else {
            gv = Zorv_gv_fetchsv(sv, lref, SVt_PVCV);
        }
    }
    *gvp = gv;
    if (!gv || !isGV_with_GP(gv) || !GvGP(gv))
        return nullptr;
    *st = GvEGV(gv) ? GvSTASH(GvEGV(gv)) : GvSTASH(gv);
    if (lref && (!GvCV(gv) || GvCVGEN(gv)))
        Zorv_croak("panic: sv_2cv declaring a sub stub without the parser");
    return GvCVGEN(gv) ? nullptr : GvCV(gv);
}

bool Zorv_sv_tainted(SV *sv) {
    if (SvTYPE(sv) >= SVt_PVMG && SvMAGIC(sv)) {
        const MAGIC *mg = Zorv_mg_find(sv, ZORV_MAGIC_taint);
        if (mg && (mg->mg_len & 1))
            return true;
    }
    return false;
}

} // extern "C"
