/* Magic records and their callback tables. */
#ifndef ZORV_MG_H
#define ZORV_MG_H

#include "zorv/sv.h"

/* Attaches extra behaviour and data to an SV through linked magic records. Each record carries a
   type character, its own data and a pointer to a table of callbacks. The static tables are const
   and shared, so state that belongs to one value has to live in the record, not in the table.
   Callbacks other than svt_dup receive an SV along with the record, which lets one function serve
   many values. */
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

/* One node of a singly linked list. The type character, not the callback table, is what
   Zorv_mg_find takes to pick a record out of it. */
struct magic {
    MAGIC *mg_moremagic;
    /* Not const here although the static tables are, so storing one of them needs a cast; writing
       to it through this pointer would be undefined behaviour. */
    MGVTBL *mg_virtual;
    U16 mg_private;
    char mg_type;
    U8 mg_flags;
    I32 mg_len;
    SV *mg_obj;
    char *mg_ptr;
};

/* The user callbacks of 'U' magic (key filters of hashes), held in MG_PTR. */
struct uvar_funcs {
    I32 (*uf_val)(IV idx, SV *sv);
    I32 (*uf_set)(IV idx, SV *sv);
    IV uf_index;
};

#define MGf_TAINTEDDIR 0x01
/* Shares bit 0x01 with MGf_TAINTEDDIR, so the bit means nothing until mg_type has been checked. */
#define MGf_MINMATCH 0x01
#define MGf_REFCOUNTED 0x02
#define MGf_GSKIP 0x04
#define MGf_COPY 0x08
#define MGf_DUP 0x10
/* The highest flag so far. mg_flags is a U8, which leaves only 0x40 and 0x80 for new ones. */
#define MGf_LOCAL 0x20

/* Negative, so it cannot be mistaken for a byte count when it stands in a signed length such as
   mg_len or klen. */
#define HEf_SVKEY (-2)

/* This type is the zero character, so a truth test on mg_type cannot tell whether a record exists;
   test the record pointer. A strchr over a list of type characters would also match it at the
   terminator. */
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
#define ZORV_MAGIC_shared 'N'
/* Case matters when types are compared: 'P' marks a tied container and 'p' one element of it, as
   'E' and 'e' do for the environment. The pairing is no general rule, since 'V' is vstring and 'v'
   is vec. */
#define ZORV_MAGIC_tied 'P'
#define ZORV_MAGIC_sig 'S'
#define ZORV_MAGIC_uvar 'U'
#define ZORV_MAGIC_vstring 'V'
#define ZORV_MAGIC_overload_elem 'a'
#define ZORV_MAGIC_overload_table 'c'
#define ZORV_MAGIC_regdatum 'd'
#define ZORV_MAGIC_envelem 'e'
#define ZORV_MAGIC_fm 'f'
#define ZORV_MAGIC_regex_global 'g'
#define ZORV_MAGIC_hintselem 'h'
#define ZORV_MAGIC_isaelem 'i'
#define ZORV_MAGIC_nkeys 'k'
#define ZORV_MAGIC_dbline 'l'
#define ZORV_MAGIC_shared_scalar 'n'
#define ZORV_MAGIC_collxfrm 'o'
#define ZORV_MAGIC_tiedelem 'p'
#define ZORV_MAGIC_tiedscalar 'q'
#define ZORV_MAGIC_qr 'r'
#define ZORV_MAGIC_sigelem 's'
#define ZORV_MAGIC_taint 't'
#define ZORV_MAGIC_uvar_elem 'u'
#define ZORV_MAGIC_vec 'v'
#define ZORV_MAGIC_utf8 'w'
#define ZORV_MAGIC_substr 'x'
#define ZORV_MAGIC_defelem 'y'
#define ZORV_MAGIC_ext '~'
/* A macro may be defined twice only while both definitions have the same tokens, so a change to
   this character must be made in both places. */
#define ZORV_MAGIC_tiedelem 'p'
#define ZORV_MAGIC_uvar 'U'

#define SvTIED_mg_type_tiedscalar ZORV_MAGIC_tiedscalar

#ifdef __cplusplus
/* Table initialisers that list callbacks by position depend on the number and order of the slots.
   A ninth callback would make the size 72 bytes instead of 64 with 8-byte pointers, and stop the
   build in C++ sources; C sources skip the check. */
static_assert(sizeof(MGVTBL) == 8 * sizeof(void *), "eight callbacks");
#endif

ZORV_BEGIN_DECLS

/* ---- tie callbacks called by the array and hash code ---- */
int Zorv_magic_existspack(SV *sv, const MAGIC *mg);
int Zorv_magic_nextpack(SV *sv, MAGIC *mg, SV *key);
/* Takes an HV and returns an SV, so it fits no slot of the callback table and has to be called
   directly. */
SV *Zorv_magic_scalarpack(HV *hv, MAGIC *mg);

/* ---- attaching and removing records, weak references ---- */
MAGIC *Zorv_sv_magicext(SV *sv, SV *obj, int how, const MGVTBL *vtable, const char *name,
                        I32 namlen);
/* Has no parameter for a callback table and returns nothing. Code that must choose the table or
   keep hold of the new record uses Zorv_sv_magicext. */
void Zorv_sv_magic(SV *sv, SV *obj, int how, const char *name, I32 namlen);
int Zorv_sv_unmagic(SV *sv, int type);
SV *Zorv_sv_rvweaken(SV *sv);
void Zorv_sv_add_backref(SV *target, SV *sv);
void Zorv_sv_del_backref(SV *target, SV *ref);
int Zorv_sv_kill_backrefs(SV *sv, AV *av);

/* ---- the magic core ---- */
int Zorv_mg_get(SV *sv);
/* Zorv_mg_set is declared in sv.h (the setters call it). */
U32 Zorv_mg_length(SV *sv);
I32 Zorv_mg_size(SV *sv);
int Zorv_mg_clear(SV *sv);
MAGIC *Zorv_mg_find(const SV *sv, int type);
int Zorv_mg_copy(SV *sv, SV *nsv, const char *key, I32 klen);
void Zorv_mg_localize(SV *sv, SV *nsv, bool setmagic);
int Zorv_mg_free(SV *sv);
void Zorv_mg_magical(SV *sv);

/* ---- the static callback tables ---- */
extern const MGVTBL ZV_vtbl_sv;
extern const MGVTBL ZV_vtbl_env;
extern const MGVTBL ZV_vtbl_envelem;
extern const MGVTBL ZV_vtbl_sig;
extern const MGVTBL ZV_vtbl_sigelem;
extern const MGVTBL ZV_vtbl_pack;
extern const MGVTBL ZV_vtbl_packelem;
extern const MGVTBL ZV_vtbl_dbline;
extern const MGVTBL ZV_vtbl_isa;
extern const MGVTBL ZV_vtbl_isaelem;
extern const MGVTBL ZV_vtbl_arylen;
extern const MGVTBL ZV_vtbl_arylen_p;
extern const MGVTBL ZV_vtbl_mglob;
extern const MGVTBL ZV_vtbl_nkeys;
extern const MGVTBL ZV_vtbl_taint;
extern const MGVTBL ZV_vtbl_substr;
extern const MGVTBL ZV_vtbl_vec;
extern const MGVTBL ZV_vtbl_pos;
extern const MGVTBL ZV_vtbl_bm;
extern const MGVTBL ZV_vtbl_fm;
extern const MGVTBL ZV_vtbl_uvar;
extern const MGVTBL ZV_vtbl_defelem;
extern const MGVTBL ZV_vtbl_regexp;
extern const MGVTBL ZV_vtbl_regdata;
extern const MGVTBL ZV_vtbl_regdatum;
extern const MGVTBL ZV_vtbl_amagic;
extern const MGVTBL ZV_vtbl_amagicelem;
extern const MGVTBL ZV_vtbl_backref;
extern const MGVTBL ZV_vtbl_ovrld;
extern const MGVTBL ZV_vtbl_utf8;
extern const MGVTBL ZV_vtbl_collxfrm;
extern const MGVTBL ZV_vtbl_hintselem;
extern const MGVTBL ZV_vtbl_hints;

/* ---- the callbacks the tables hold ---- */
/* special variables */
int Zorv_magic_get(SV *sv, MAGIC *mg);
int Zorv_magic_set(SV *sv, MAGIC *mg);
U32 Zorv_magic_len(SV *sv, MAGIC *mg);
/* The U32 result fits only the svt_len slot. The get, set, clear and free slots all have one
   identical type, so the compiler cannot notice a callback placed in the wrong one of those four. */
U32 Zorv_magic_regdata_cnt(SV *sv, MAGIC *mg);
int Zorv_magic_regdatum_get(SV *sv, MAGIC *mg);
int Zorv_magic_regdatum_set(SV *sv, MAGIC *mg);
void Zorv_emulate_cop_io(const COP *c, SV *sv);
/* ties */
int Zorv_magic_getpack(SV *sv, MAGIC *mg);
int Zorv_magic_setpack(SV *sv, MAGIC *mg);
int Zorv_magic_clearpack(SV *sv, MAGIC *mg);
U32 Zorv_magic_sizepack(SV *sv, MAGIC *mg);
int Zorv_magic_wipepack(SV *sv, MAGIC *mg);
/* environment, @ISA, hints and %OVERLOAD */
int Zorv_magic_setenv(SV *sv, MAGIC *mg);
int Zorv_magic_clearenv(SV *sv, MAGIC *mg);
int Zorv_magic_set_all_env(SV *sv, MAGIC *mg);
int Zorv_magic_clear_all_env(SV *sv, MAGIC *mg);
int Zorv_magic_setisa(SV *sv, MAGIC *mg);
int Zorv_magic_clearisa(SV *sv, MAGIC *mg);
int Zorv_magic_sethint(SV *sv, MAGIC *mg);
int Zorv_magic_clearhint(SV *sv, MAGIC *mg);
int Zorv_magic_clearhints(SV *sv, MAGIC *mg);
int Zorv_magic_setamagic(SV *sv, MAGIC *mg);
/* signals */
int Zorv_magic_getsig(SV *sv, MAGIC *mg);
int Zorv_magic_setsig(SV *sv, MAGIC *mg);
int Zorv_magic_clearsig(SV *sv, MAGIC *mg);
/* overload table */
int Zorv_magic_freeovrld(SV *sv, MAGIC *mg);
/* lvalues, elements and caches */
int Zorv_magic_getnkeys(SV *sv, MAGIC *mg);
int Zorv_magic_setnkeys(SV *sv, MAGIC *mg);
int Zorv_magic_getarylen(SV *sv, MAGIC *mg);
int Zorv_magic_setarylen(SV *sv, MAGIC *mg);
int Zorv_magic_freearylen_p(SV *sv, MAGIC *mg);
int Zorv_magic_getpos(SV *sv, MAGIC *mg);
int Zorv_magic_setpos(SV *sv, MAGIC *mg);
int Zorv_magic_setmglob(SV *sv, MAGIC *mg);
int Zorv_magic_getsubstr(SV *sv, MAGIC *mg);
int Zorv_magic_setsubstr(SV *sv, MAGIC *mg);
int Zorv_magic_getvec(SV *sv, MAGIC *mg);
int Zorv_magic_setvec(SV *sv, MAGIC *mg);
int Zorv_magic_getdefelem(SV *sv, MAGIC *mg);
int Zorv_magic_setdefelem(SV *sv, MAGIC *mg);
int Zorv_magic_gettaint(SV *sv, MAGIC *mg);
int Zorv_magic_settaint(SV *sv, MAGIC *mg);
int Zorv_magic_getuvar(SV *sv, MAGIC *mg);
int Zorv_magic_setuvar(SV *sv, MAGIC *mg);
int Zorv_magic_killbackrefs(SV *sv, MAGIC *mg);
int Zorv_magic_setregexp(SV *sv, MAGIC *mg);
int Zorv_magic_setcollxfrm(SV *sv, MAGIC *mg);
int Zorv_magic_setutf8(SV *sv, MAGIC *mg);
int Zorv_magic_setdbline(SV *sv, MAGIC *mg);
/* the debugger's line array, whose statement ops carry the breakpoints */
extern GV *ZV_DBline;

ZORV_END_DECLS

#endif
