/* Globs, their shared records, stashes and the name-to-glob lookup. */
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
#define GvREFCNT(gv) (GvGP(gv)->gp_refcnt)
#define GvHV(gv) (GvGP(gv)->gp_hv)
#define GvAV(gv) (GvGP(gv)->gp_av)
#define GvFORM(gv) (GvGP(gv)->gp_form)
#define GvEGV(gv) (GvGP(gv)->gp_egv)
#define GvLINE(gv) (GvGP(gv)->gp_line)
#define GvFILE_HEK(gv) (GvGP(gv)->gp_file_hek)
#define GvNAME(gv) HEK_KEY(GvNAME_HEK(gv))
#define GvNAMELEN(gv) HEK_LEN(GvNAME_HEK(gv))

/* Glob fetch option bits */
#define GVopt_ADD 0x01
#define GVopt_ADD_MULTI 0x02
#define GVopt_ADD_WARN 0x04
#define GVopt_NO_INIT 0x10
#define GVopt_NO_ADD_NO_INIT 0x20
#define GVopt_NO_EXPAND 0x40
#define GVopt_UNQUALIFIED 0x80
/* The bits that do not make a lookup an adding one. */
#define GVopt_NO_ADD_MASK (SVf_UTF8 | GVopt_NO_ADD_NO_INIT | GVopt_NO_EXPAND | GVopt_UNQUALIFIED)

/* Older spellings of the fetch bits. */
#define GV_ADD GVopt_ADD
#define GV_ADDMULTI GVopt_ADD_MULTI
#define GV_ADDWARN GVopt_ADD_WARN
#define GV_NOINIT GVopt_NO_INIT
#define GV_NOADD_NOINIT GVopt_NO_ADD_NO_INIT
#define GV_NOEXPAND GVopt_NO_EXPAND
#define GV_NOTQUAL GVopt_UNQUALIFIED
#define GV_NOADD_MASK GVopt_NO_ADD_MASK

/* Method lookup option bits */
#define GVmeth_AUTOLOAD 0x100
#define GVmeth_CROAK 0x200

ZORV_BEGIN_DECLS
GV *Zorv_gv_fetchpvn_flags(const char *name, STRLEN len, I32 flags, svtype sv_type);
/* As Zorv_gv_fetchpvn_flags for a qualified name whose package is the given
   stash: len is the length of its last part. */
GV *Zorv_gv_fetchpvn_in_stash(HV *stash, const char *name, STRLEN full_len, STRLEN len,
                              I32 flags, svtype sv_type);
/* Zorv_gv_fetchpvn_in_stash with GVopt_ADD_MULTI for a sub, made quicker for a
   run of names new to the stash: like is a glob of that stash made under the
   same statement, whose file and line a new glob shares. */
GV *Zorv_gv_fetchpvn_in_stash_like(HV *stash, const char *name, STRLEN full_len, STRLEN len,
                                   const GV *like);
GV *Zorv_gv_fetchpv(const char *name, I32 flags, svtype sv_type);
GV *Zorv_gv_fetchsv(SV *name, I32 flags, svtype sv_type);
HV *Zorv_gv_stashpvn(const char *name, U32 len, I32 flags);
HV *Zorv_gv_stashpv(const char *name, I32 flags);
HV *Zorv_gv_stashsv(SV *name, I32 flags);
void Zorv_gv_init(GV *gv, HV *stash, const char *name, STRLEN len, int multi);
GP *Zorv_newGP(GV *gv);
GV *Zorv_gv_add_by_type(GV *gv, svtype type);
GV *Zorv_gv_fetchfile(const char *name);
GV *Zorv_gv_fetchfile_flags(const char *name, STRLEN len, U32 flags);
SV *Zorv_gv_const_sv(GV *gv);
void Zorv_gv_fullname4(SV *sv, const GV *gv, const char *prefix, bool keepmain);
void Zorv_gv_efullname4(SV *sv, const GV *gv, const char *prefix, bool keepmain);
void Zorv_gv_check(const HV *stash);
GV *Zorv_newGVgen(const char *pack);
GP *Zorv_gp_ref(GP *gp);
void Zorv_gp_free(GV *gv);
void Zorv_gv_name_set(GV *gv, const char *name, U32 len, U32 flags);
GV *Zorv_gv_fetchmethod_autoload(HV *stash, const char *name, I32 autoload);
extern GV *ZV_errgv;
extern GV *ZV_defgv;
bool Zorv_is_gv_magical_sv(SV *name, U32 flags);
void Zorv_gv_try_downgrade(GV *gv);
/* method lookup; the stash argument of fetchmethod and autoload4 may be a package name */
GV *Zorv_gv_fetchmeth(HV *stash, const char *name, STRLEN len, I32 level);
GV *Zorv_gv_fetchmeth_autoload(HV *stash, const char *name, STRLEN len, I32 level);
GV *Zorv_gv_fetchmethod_flags(HV *stash, const char *name, U32 flags);
GV *Zorv_gv_fetchmethod_autoload(HV *stash, const char *name, I32 autoload);
GV *Zorv_gv_autoload4(HV *stash, const char *name, STRLEN len, I32 method);
ZORV_END_DECLS

/* The glob's scalar, created when it has none. */
static inline SV *GvSVn(GV *gv) {
    return GvSV_(gv) ? GvSV_(gv) : GvSV_(Zorv_gv_add_by_type(gv, SVt_NULL));
}

#endif
