// Save-stack pushers whose restore side arrives with the rest of the save stack.
#include "zorv/zorv.h"

extern "C" {

void Zorv_save_I32(I32 *intp) {
    (void)intp;
    Zorv_croak("panic: save_I32 without its restore");
}

void Zorv_save_I8(I8 *bytep) {
    (void)bytep;
    Zorv_croak("panic: save_I8 without its restore");
}

void Zorv_save_sptr(SV **sptr) {
    (void)sptr;
    Zorv_croak("panic: save_sptr without its restore");
}

void Zorv_save_clearsv(SV **svp) {
    (void)svp;
    Zorv_croak("panic: save_clearsv without its restore");
}

SV *Zorv_save_scalar(GV *gv) {
    (void)gv;
    Zorv_croak("panic: save_scalar without its restore");
}

} // extern "C"
