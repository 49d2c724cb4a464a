// Locale state. Until locale handling exists the standard "C" numeric locale is
// the only one, so the switches have nothing to do while it is active.
#include "zorv/zorv.h"

extern "C" {

bool ZV_numeric_standard = true;
bool ZV_numeric_local = true;
SV *ZV_numeric_radix_sv = nullptr;

void Zorv_set_numeric_standard(void) {
    if (!ZV_numeric_standard)
        Zorv_croak("panic: set_numeric_standard without locale handling");
}

void Zorv_set_numeric_local(void) {
    if (!ZV_numeric_local)
        Zorv_croak("panic: set_numeric_local without locale handling");
}

} // extern "C"
