// The default output handle, and the layer subs of ZorvIO::Layer, which arrive
// with the library layers that call them.
#include "zorv/zorv.h"

namespace {

void S_layer_sub(CV *cv) {
    (void)cv;
    Zorv_croak("panic: ZorvIO::Layer subs are not built");
}

} // namespace

extern "C" {

void Zorv_setdefout(GV *gv) {
    SvREFCNT_inc((SV *)gv);
    GV *old = ZV_defoutgv;
    ZV_defoutgv = gv;
    SvREFCNT_dec((SV *)old);
}

void Zorv_boot_core_ZorvIO(void) {
    Zorv_newXS("ZorvIO::Layer::find", S_layer_sub, "zorvio.cpp");
    Zorv_newXS("ZorvIO::Layer::NoWarnings", S_layer_sub, "zorvio.cpp");
}

} // extern "C"
