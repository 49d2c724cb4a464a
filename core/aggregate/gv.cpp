// Globs and symbol tables. No symbol table exists before they are built.
#include "zorv/zorv.h"

extern "C" {

GV *ZV_errgv = nullptr;
GV *ZV_defgv = nullptr;

GV *Zorv_gv_fetchpvn_flags(const char *name, STRLEN len, I32 flags, svtype sv_type) {
    (void)name;
    (void)len;
    (void)flags;
    (void)sv_type;
    Zorv_croak("panic: gv_fetchpvn_flags without symbol tables");
}

void Zorv_gp_free(GV *gv) {
    if (GvGP(gv))
        Zorv_croak("panic: gp_free of a glob record");
}

GV *Zorv_gv_fetchsv(SV *name, I32 flags, svtype sv_type) {
    (void)name;
    (void)flags;
    (void)sv_type;
    Zorv_croak("panic: gv_fetchsv without symbol tables");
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

void Zorv_gv_efullname4(SV *sv, const GV *gv, const char *prefix, bool keepmain) {
    (void)sv;
    (void)gv;
    (void)prefix;
    (void)keepmain;
    Zorv_croak("panic: gv_efullname4 without symbol tables");
}

// The scalar, array and hash slots of an existing glob record.
GV *Zorv_gv_add_by_type(GV *gv, svtype type) {
    if (!gv || !isGV_with_GP(gv) || !GvGP(gv))
        Zorv_croak("panic: gv_add_by_type without a glob record");
    if (type == SVt_PVAV) {
        if (!GvAV(gv))
            GvAV(gv) = (AV *)Zorv_newSV_type(SVt_PVAV);
    } else if (type == SVt_PVHV) {
        if (!GvHV(gv))
            GvHV(gv) = (HV *)Zorv_newSV_type(SVt_PVHV);
    } else if (type <= SVt_PVMG) {
        if (!GvSV_(gv))
            GvSV_(gv) = Zorv_newSV(0);
    } else {
        Zorv_croak("panic: gv_add_by_type of type %d", (int)type);
    }
    return gv;
}

// Shrinking an unused glob is an economy; without stashes there is none to make.
void Zorv_gv_try_downgrade(GV *gv) { (void)gv; }

} // extern "C"
