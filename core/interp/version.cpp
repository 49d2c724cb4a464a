// Version objects. They arrive with the object system.
#include "zorv/zorv.h"

extern "C" {

SV *Zorv_new_version(SV *ver) {
    (void)ver;
    Zorv_croak("panic: new_version without version objects");
}

SV *Zorv_upg_version(SV *ver, bool qv) {
    (void)ver;
    (void)qv;
    Zorv_croak("panic: upg_version without version objects");
}

SV *Zorv_vnumify(SV *vs) {
    (void)vs;
    Zorv_croak("panic: vnumify without version objects");
}

} // extern "C"
