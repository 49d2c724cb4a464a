// Globs and symbol tables. No symbol table exists before they are built; what is
// here works on globs that already exist.
#include "zorv/zorv.h"

extern "C" {

GV *ZV_defgv = nullptr;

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

GV *Zorv_gv_add_by_type(GV *gv, svtype type) {
    if (!gv || (SvTYPE(gv) != SVt_PVGV && SvTYPE(gv) != SVt_PVLV) || !isGV_with_GP(gv) ||
        !GvGP(gv)) {
        const char *what = "scalar";
        if (type == SVt_PVHV) {
            what = "hash";
        } else if (type == SVt_PVAV) {
            what = "array";
        } else if (type == SVt_PVIO) {
            const unsigned op = ZV_op ? ZV_op->op_type : 0;
            what = (op >= 291 && op <= 295) ? "dirhandle" : "filehandle";
        }
        Zorv_croak("Bad symbol for %s", what);
    }
    SV **where;
    if (type == SVt_PVHV)
        where = (SV **)&GvHV(gv);
    else if (type == SVt_PVAV)
        where = (SV **)&GvAV(gv);
    else if (type == SVt_PVIO)
        where = (SV **)&GvIOp(gv);
    else
        where = &GvSV_(gv);
    if (!*where)
        *where = Zorv_newSV_type(type);
    return gv;
}

GP *Zorv_newGP(GV *gv) {
    const char *file = "";
    STRLEN len = 0;
    const COP *cop = ZV_curcop;
    GV *filegv = cop ? CopFILEGV(cop) : nullptr;
    if (filegv && isGV_with_GP(filegv) && GvGP(filegv) && GvSV_(filegv) && SvPOK(GvSV_(filegv))) {
        file = SvPVX_const(GvSV_(filegv));
        len = SvCUR(GvSV_(filegv));
    }
    GP *gp = (GP *)Zorv_safesyscalloc(1, sizeof(GP));
    gp->gp_file_hek = Zorv_share_hek(file, (I32)len, key_hash(ZV_hash_seed, file, len));
    gp->gp_line = cop ? CopLINE(cop) : 0;
    gp->gp_egv = gv;
    gp->gp_refcnt = 1;
    return gp;
}

GP *Zorv_gp_ref(GP *gp) {
    if (!gp)
        return nullptr;
    gp->gp_refcnt++;
    if (gp->gp_cv && gp->gp_cvgen) {
        // A shared glob must not carry a class-specific method cache.
        CV *cv = gp->gp_cv;
        gp->gp_cv = nullptr;
        gp->gp_cvgen = 0;
        SvREFCNT_dec((SV *)cv);
    }
    return gp;
}

void Zorv_gp_free(GV *gv) {
    if (GvGP(gv))
        Zorv_croak("panic: gp_free of a glob record");
}

void Zorv_gv_name_set(GV *gv, const char *name, U32 len, U32 flags) {
    (void)gv;
    (void)name;
    (void)len;
    (void)flags;
    Zorv_croak("panic: gv_name_set without symbol tables");
}


// Shrinking an unused glob is an economy; without stashes there is none to make.
void Zorv_gv_try_downgrade(GV *gv) { (void)gv; }

} // extern "C"
