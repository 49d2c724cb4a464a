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

} // extern "C"
