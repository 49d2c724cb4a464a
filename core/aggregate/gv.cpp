// Globs and symbol tables. No symbol table exists before they are built.
#include "zorv/zorv.h"

extern "C" {

GV *Zorv_gv_fetchpvn_flags(const char *name, STRLEN len, I32 flags, svtype sv_type) {
    (void)name;
    (void)len;
    (void)flags;
    (void)sv_type;
    Zorv_croak("panic: gv_fetchpvn_flags without symbol tables");
}

GV *Zorv_gv_fetchsv(SV *name, I32 flags, svtype sv_type) {
    (void)name;
    (void)flags;
    (void)sv_type;
    Zorv_croak("panic: gv_fetchsv without symbol tables");
}

void Zorv_gp_free(GV *gv) {
    if (GvGP(gv))
        Zorv_croak("panic: gp_free of a glob record");
}

} // extern "C"
