// Operator overloading. The overload table of a class is built with method lookup.
#include "zorv/zorv.h"

extern "C" {

int Zorv_magic_freeovrld(SV *sv, MAGIC *mg) {
    (void)sv;
    (void)mg;
    Zorv_croak("panic: magic_freeovrld without overload tables");
}

} // extern "C"
