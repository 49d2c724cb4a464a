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

} // extern "C"
