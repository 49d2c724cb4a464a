/* Magic records and their callback tables. */
#ifndef ZORV_MG_H
#define ZORV_MG_H

#include "zorv/sv.h"

struct mgvtbl {
    int (*svt_get)(SV *sv, MAGIC *mg);
    int (*svt_set)(SV *sv, MAGIC *mg);
    U32 (*svt_len)(SV *sv, MAGIC *mg);
    int (*svt_clear)(SV *sv, MAGIC *mg);
    int (*svt_free)(SV *sv, MAGIC *mg);
    int (*svt_copy)(SV *sv, MAGIC *mg, SV *nsv, const char *name, I32 namlen);
    int (*svt_dup)(MAGIC *mg, void *param);
    int (*svt_local)(SV *nsv, MAGIC *mg);
};

struct magic {
    MAGIC *mg_moremagic;
    MGVTBL *mg_virtual;
    U16 mg_private;
    char mg_type;
    U8 mg_flags;
    I32 mg_len;
    SV *mg_obj;
    char *mg_ptr;
};

#define MGf_TAINTEDDIR 0x01
#define MGf_MINMATCH 0x01
#define MGf_REFCOUNTED 0x02
#define MGf_GSKIP 0x04
#define MGf_COPY 0x08
#define MGf_DUP 0x10
#define MGf_LOCAL 0x20

#define HEf_SVKEY (-2)

#define ZORV_MAGIC_sv '\0'
#define ZORV_MAGIC_arylen '#'
#define ZORV_MAGIC_rhash '%'
#define ZORV_MAGIC_pos '.'
#define ZORV_MAGIC_symtab ':'
#define ZORV_MAGIC_backref '<'
#define ZORV_MAGIC_arylen_p '@'
#define ZORV_MAGIC_overload 'A'
#define ZORV_MAGIC_bm 'B'
#define ZORV_MAGIC_regdata 'D'
#define ZORV_MAGIC_env 'E'
#define ZORV_MAGIC_hints 'H'
#define ZORV_MAGIC_isa 'I'
#define ZORV_MAGIC_dbfile 'L'
#define ZORV_MAGIC_tied 'P'
#define ZORV_MAGIC_sig 'S'
#define ZORV_MAGIC_vstring 'V'
#define ZORV_MAGIC_tiedelem 'p'
#define ZORV_MAGIC_taint 't'
#define ZORV_MAGIC_tiedscalar 'q'

#define SvTIED_mg_type_tiedscalar ZORV_MAGIC_tiedscalar

#ifdef __cplusplus
static_assert(sizeof(MGVTBL) == 8 * sizeof(void *), "eight callbacks");
#endif

ZORV_BEGIN_DECLS
extern MGVTBL ZV_vtbl_arylen_p;
int Zorv_mg_get(SV *sv);
int Zorv_mg_clear(SV *sv);
I32 Zorv_mg_size(SV *sv);
int Zorv_mg_copy(SV *sv, SV *nsv, const char *key, I32 klen);
void Zorv_mg_localize(SV *sv, SV *nsv, bool setmagic);
int Zorv_mg_free(SV *sv);
MAGIC *Zorv_mg_find(const SV *sv, int type);
MAGIC *Zorv_sv_magicext(SV *sv, SV *obj, int how, const MGVTBL *vtable, const char *name,
                        I32 namlen);
void Zorv_sv_magic(SV *sv, SV *obj, int how, const char *name, I32 namlen);
int Zorv_sv_unmagic(SV *sv, int type);
int Zorv_magic_existspack(SV *sv, const MAGIC *mg);
int Zorv_magic_freearylen_p(SV *sv, MAGIC *mg);
void Zorv_sv_del_backref(SV *target, SV *ref);
ZORV_END_DECLS

#endif
