// References: type names and undoing a reference.
#include "value/sv_inline.h"

#include "zorv/hv.h"
#include "zorv/mg.h"

extern "C" {

const char *Zorv_sv_reftype(const SV *sv, int ob) {
    if (ob && SvOBJECT(sv)) {
        const char *name = HvNAME_get(SvSTASH(sv));
        return name ? name : "__ANON__";
    }
    switch (SvTYPE(sv)) {
    case SVt_NULL:
    case SVt_IV:
    case SVt_NV:
    case SVt_PV:
    case SVt_PVIV:
    case SVt_PVNV:
    case SVt_PVMG:
        if (SvMAGICAL(sv) && Zorv_mg_find(sv, ZORV_MAGIC_vstring))
            return "VSTRING";
        return SvROK(sv) ? "REF" : "SCALAR";
    case SVt_PVLV:
        if (SvROK(sv))
            return "REF";
        return (LvTYPE(sv) == 't' || LvTYPE(sv) == 'T') ? "SCALAR" : "LVALUE";
    case SVt_PVAV:
        return "ARRAY";
    case SVt_PVHV:
        return "HASH";
    case SVt_PVCV:
        return "CODE";
    case SVt_PVGV:
        return isGV_with_GP(sv) ? "GLOB" : "SCALAR";
    case SVt_PVFM:
        return "FORMAT";
    case SVt_PVIO:
        return "IO";
    case SVt_BIND:
        return "BIND";
    case SVt_REGEXP:
        return "REGEXP";
    default:
        return "UNKNOWN";
    }
}

void Zorv_sv_unref_flags(SV *ref, U32 flags) {
    SV *target = SvRV(ref);
    if (SvWEAKREF(ref)) {
        Zorv_sv_del_backref(target, ref);
        SvFLAGS(ref) &= ~(SVf_WEAKREF | SVf_ROK);
        SvRV(ref) = nullptr;
        return;
    }
    SvRV(ref) = nullptr;
    SvFLAGS(ref) &= ~SVf_ROK;
    if (SvREFCNT(target) != 1 || (flags & SVopt_IMMEDIATE_UNREF))
        SvREFCNT_dec(target);
    else
        Zorv_sv_2mortal(target);
}

} // extern "C"
