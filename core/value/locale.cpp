// Locale state. Until locale handling exists the standard "C" numeric locale is
// the only one, so the switches have nothing to do while it is active.
#include <stdlib.h>

#include "zorv/zorv.h"

extern "C" {

bool ZV_numeric_standard = true;
bool ZV_numeric_local = true;
SV *ZV_numeric_radix_sv = nullptr;
bool ZV_utf8locale = false;

// The process stays in the "C" locale it starts in; the Unicode options of
// ZORV_UNICODE need their parser, which arrives with the -C switch.
int Zorv_init_i18nl10n(int printwarn) {
    (void)printwarn;
    if (getenv("ZORV_UNICODE"))
        Zorv_croak("panic: ZORV_UNICODE without the Unicode option parser");
    return 0;
}

void Zorv_set_numeric_standard(void) {
    if (!ZV_numeric_standard)
        Zorv_croak("panic: set_numeric_standard without locale handling");
}

void Zorv_set_numeric_local(void) {
    if (!ZV_numeric_local)
        Zorv_croak("panic: set_numeric_local without locale handling");
}

} // extern "C"
