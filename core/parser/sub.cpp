// Sub definition. Named subs arrive with the parser; until then defining one dies.
#include "zorv/zorv.h"

extern "C" {

CV *Zorv_newCONSTSUB(HV *stash, const char *name, SV *sv) {
    (void)stash;
    (void)name;
    SvREFCNT_dec(sv);
    Zorv_croak("panic: newCONSTSUB without the op constructors");
}

I32 Zorv_start_subparse(I32 is_format, U32 flags) {
    (void)is_format;
    (void)flags;
    Zorv_croak("panic: start_subparse without a parser");
}

// Native subs only replace subs that have no body yet; redefining a compiled or
// native sub, and anonymous native subs, arrive with sub definition.
CV *Zorv_newXS(const char *name, XSUBADDR_t subaddr, const char *filename) {
    if (!subaddr)
        Zorv_croak("panic: no address for '%s' in '%s'", name ? name : "__ANON__", filename);
    if (!name)
        Zorv_croak("panic: newXS of an anonymous sub without sub definition");
    GV *gv = Zorv_gv_fetchpv(name, GVopt_ADD_MULTI, SVt_PVCV);
    CV *cv = GvCV(gv);
    if (cv && !GvCVGEN(gv) && (CvROOT(cv) || CvXSUB(cv) || (GvFLAGS(gv) & GVf_ASSUMECV)))
        Zorv_croak("panic: newXS redefining %s without sub definition", name);
    if (cv && GvCVGEN(gv)) {
        // Only a cached method: the new sub takes its place.
        GvCV(gv) = nullptr;
        SvREFCNT_dec((SV *)cv);
        cv = nullptr;
    }
    if (cv) {
        Zorv_cv_undef(cv); // a stub, reused as autoloading expects
    } else {
        cv = (CV *)Zorv_newSV_type(SVt_PVCV);
        GvCV(gv) = cv;
        GvCVGEN(gv) = 0;
        Zorv_mro_method_changed_in(GvSTASH(gv));
    }
    CvGV(cv) = gv;
    (void)Zorv_gv_fetchfile(filename);
    CvFILE(cv) = (char *)filename;
    CvFLAGS(cv) |= CVf_ISXSUB;
    CvXSUB(cv) = subaddr;
    return cv;
}

CV *Zorv_newXS_flags(const char *name, XSUBADDR_t subaddr, const char *const filename,
                     const char *const proto, U32 flags) {
    if (flags & 1)
        Zorv_croak("panic: newXS_flags copying the file name without sub definition");
    CV *cv = Zorv_newXS(name, subaddr, filename);
    if (proto)
        Zorv_sv_setpv((SV *)cv, proto);
    else
        SvOK_off((SV *)cv);
    return cv;
}

} // extern "C"
