// Method resolution order. Method changes need classes, which need symbol tables.
#include "zorv/zorv.h"

extern "C" {

void Zorv_mro_method_changed_in(HV *stash) {
    (void)stash;
    Zorv_croak("panic: mro_method_changed_in without symbol tables");
}

void Zorv_mro_isa_changed_in(HV *stash) {
    (void)stash;
    Zorv_croak("panic: mro_isa_changed_in without symbol tables");
}

} // extern "C"
