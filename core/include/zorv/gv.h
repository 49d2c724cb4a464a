/* Glob records and glob flags. */
#ifndef ZORV_GV_H
#define ZORV_GV_H

#include "zorv/sv.h"

struct gp {
    SV *gp_sv;
    IO *gp_io;
    CV *gp_cv;
    U32 gp_cvgen;
    U32 gp_refcnt;
    HV *gp_hv;
    AV *gp_av;
    CV *gp_form;
    GV *gp_egv;
    U32 gp_line;
    HEK *gp_file_hek;
};

#define GVf_INTRO 0x01
#define GVf_MULTI 0x02
#define GVf_ASSUMECV 0x04
#define GVf_IN_PAD 0x08
#define GVf_IMPORTED_SV 0x10
#define GVf_IMPORTED_AV 0x20
#define GVf_IMPORTED_HV 0x40
#define GVf_IMPORTED_CV 0x80
#define GVf_IMPORTED 0xf0

#define GvSV_(gv) (GvGP(gv)->gp_sv)
#define GvIOp(gv) (GvGP(gv)->gp_io)
#define GvCV(gv) (GvGP(gv)->gp_cv)
#define GvCVGEN(gv) (GvGP(gv)->gp_cvgen)
#define GvHV(gv) (GvGP(gv)->gp_hv)
#define GvAV(gv) (GvGP(gv)->gp_av)
#define GvFORM(gv) (GvGP(gv)->gp_form)
#define GvEGV(gv) (GvGP(gv)->gp_egv)

/* Glob fetch option bits */
#define GV_ADD 0x01
#define GV_ADDMULTI 0x02
#define GV_ADDWARN 0x04
#define GV_NOINIT 0x10
#define GV_NOADD_NOINIT 0x20
#define GV_NOEXPAND 0x40
#define GV_NOTQUAL 0x80
#define GV_NOADD_MASK (SVf_UTF8 | GV_NOADD_NOINIT | GV_NOEXPAND | GV_NOTQUAL)

ZORV_BEGIN_DECLS
GV *Zorv_gv_fetchpvn_flags(const char *name, STRLEN len, I32 flags, svtype sv_type);
GV *Zorv_gv_add_by_type(GV *gv, svtype type);
GP *Zorv_newGP(GV *gv);
GP *Zorv_gp_ref(GP *gp);
void Zorv_gp_free(GV *gv);
GV *Zorv_gv_fetchsv(SV *name, I32 flags, svtype sv_type);
GP *Zorv_gp_ref(GP *gp);
void Zorv_gv_name_set(GV *gv, const char *name, U32 len, U32 flags);
void Zorv_gv_efullname4(SV *sv, const GV *gv, const char *prefix, bool keepmain);
GV *Zorv_gv_add_by_type(GV *gv, svtype type);
void Zorv_gv_try_downgrade(GV *gv);
GV *Zorv_gv_fetchmethod_autoload(HV *stash, const char *name, I32 autoload);
extern GV *ZV_errgv;
extern GV *ZV_defgv;
ZORV_END_DECLS

#endif
