// Code values: what a sub owns. No op tree or pad can be built before the
// parser, so emptying a code value clears its fields.
#include "zorv/zorv.h"

extern "C" {

void Zorv_cv_undef(CV *cv) {
    if (!(CvFLAGS(cv) & CVf_ISXSUB) && (CvROOT(cv) || CvPADLIST(cv)))
        Zorv_croak("panic: cv_undef of a compiled sub");
    CvSTART(cv) = nullptr;
    CvROOT(cv) = nullptr;
    CvOUTSIDE(cv) = nullptr;
}

// Only equal prototypes can be compared before the message's full names exist.
void Zorv_cv_ckproto_len(CV *cv, GV *gv, const char *p, STRLEN len) {
    (void)gv;
    const bool had = SvPOK(cv);
    if (!had && !p)
        return;
    if (had && p && SvCUR(cv) == len && memcmp(SvPVX_const(cv), p, len) == 0)
        return;
    constexpr U32 prototype_category = 35;
    if (!Zorv_ckwarn_d(prototype_category))
        return;
    Zorv_croak("panic: cv_ckproto_len of differing prototypes");
}

SV *Zorv_cv_const_sv(const CV *cv) {
    if (!cv || (SvTYPE(cv) != SVt_PVCV && SvTYPE(cv) != SVt_PVFM))
        return nullptr;
    return (CvFLAGS(cv) & CVf_CONST) ? (SV *)CvXSUBANY(cv).xcv_xsubany : nullptr;
}

} // extern "C"
