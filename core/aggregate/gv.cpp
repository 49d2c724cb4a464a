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

void Zorv_gv_efullname4(SV *sv, const GV *gv, const char *prefix, bool keepmain) {
    (void)sv;
    (void)gv;
    (void)prefix;
    (void)keepmain;
    Zorv_croak("panic: gv_efullname4 without symbol tables");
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

GP *Zorv_gp_ref(GP *gp) {
    if (gp)
        Zorv_croak("panic: gp_ref of a glob record");
    return gp;
}

void Zorv_gv_name_set(GV *gv, const char *name, U32 len, U32 flags) {
    (void)gv;
    (void)name;
    (void)len;
    (void)flags;
    Zorv_croak("panic: gv_name_set without symbol tables");
}


} // extern "C"
