/* Hash entries, key records and hash flags. */
#ifndef ZORV_HV_H
#define ZORV_HV_H

#include "zorv/mg.h"
#include "zorv/sv.h"

struct he {
    HE *hent_next;
    HEK *hent_hek;
    union {
        SV *hent_val;
        STRLEN hent_refcount; /* user count of a shared-table entry */
    } he_valu;
};

struct hek {
    U32 hek_hash;
    I32 hek_len;
    char hek_key[1]; /* the bytes, a NUL, then the flag byte */
};

#define HeNEXT(he) ((he)->hent_next)
#define HeKEY_hek(he) ((he)->hent_hek)
#define HeVAL(he) ((he)->he_valu.hent_val)
#define HEK_HASH(hek) ((hek)->hek_hash)
#define HEK_LEN(hek) ((hek)->hek_len)
#define HEK_KEY(hek) ((hek)->hek_key)
#define HEK_FLAGS(hek) (*((unsigned char *)(HEK_KEY(hek)) + HEK_LEN(hek) + 1))
#define HEK_UTF8(hek) (HEK_FLAGS(hek) & HVhek_UTF8)
#define HEK_WASUTF8(hek) (HEK_FLAGS(hek) & HVhek_WASUTF8)
#define HEK_REHASH(hek) (HEK_FLAGS(hek) & HVhek_REHASH)
/* Bytes of a key record in front of its key bytes. */
#define HEK_BASESIZE offsetof(HEK, hek_key)

#define HeKEY(he) HEK_KEY(HeKEY_hek(he))
#define HeKLEN(he) HEK_LEN(HeKEY_hek(he))
#define HeKFLAGS(he) HEK_FLAGS(HeKEY_hek(he))
#define HeHASH(he) HEK_HASH(HeKEY_hek(he))
#define HeKUTF8(he) (HeKFLAGS(he) & HVhek_UTF8)
/* A value key: the key record holds the address of a value instead of bytes. */
#define HeKEY_sv(he) (*(SV **)HeKEY(he))
#define HeSVKEY(he) ((HeKEY_hek(he) && HeKLEN(he) == HEf_SVKEY) ? HeKEY_sv(he) : (SV *)0)

/* Key flags */
#define HVhek_UTF8 0x01
#define HVhek_WASUTF8 0x02
#define HVhek_REHASH 0x04
#define HVhek_UNSHARED 0x08
#define HVhek_FREEKEY 0x100
#define HVhek_CANONICAL 0x400
#define HVhek_MASK 0xff
#define HVhek_ENABLEHVKFLAGS (HVhek_MASK & ~(HVhek_REHASH | HVhek_UNSHARED))

/* Action bits of Zorv_hv_common */
#define HV_ACTION_NO_KEY_FILTER 0x01
#define HV_ACTION_STORE 0x04
#define HV_ACTION_EXISTS 0x08
#define HV_ACTION_LVALUE 0x10
#define HV_ACTION_SLOT 0x20
#define HV_ACTION_DELETE 0x40

/* Flag of Zorv_hv_iternext_flags */
#define HV_ITER_WANT_PLACEHOLDERS 0x01

/* The auxiliary record behind the last bucket, present when SVf_OOK is set. */
struct hv_aux {
    HEK *xhv_name;
    AV *xhv_backreferences;
    HE *xhv_eiter;
    I32 xhv_riter;
    mro_meta *xhv_mro_meta;
};

/* The per-class method-resolution record of a stash. */
struct mro_alg;
struct mro_meta {
    HV *mro_linear_all;
    SV *mro_linear_current;
    HV *mro_nextmethod;
    U32 cache_gen;
    U32 pkg_gen;
    const struct mro_alg *mro_which;
    HV *isa;
};

#define HvAUX(hv) ((struct hv_aux *)&(HvARRAY(hv)[HvMAX(hv) + 1]))
#define HvNAME_HEK(hv) \
    ((SvFLAGS(hv) & SVf_OOK) && HvARRAY(hv) ? HvAUX(hv)->xhv_name : (HEK *)0)
#define HvNAME_get(hv) (HvNAME_HEK(hv) ? HEK_KEY(HvNAME_HEK(hv)) : (char *)0)
#define HvNAMELEN_get(hv) (HvNAME_HEK(hv) ? HEK_LEN(HvNAME_HEK(hv)) : 0)
#define HvRITER_get(hv) (SvOOK(hv) ? HvAUX(hv)->xhv_riter : -1)
#define HvEITER_get(hv) (SvOOK(hv) ? HvAUX(hv)->xhv_eiter : (HE *)0)

#define HvREHASH(hv) (SvFLAGS(hv) & SVphv_REHASH)
#define HvLAZYDEL(hv) (SvFLAGS(hv) & SVphv_LAZYDEL)
#define HvHASKFLAGS(hv) (SvFLAGS(hv) & SVphv_HASKFLAGS)
/* The placeholder count lives in '%' magic; a hash without a magic chain has none. */
#define HvPLACEHOLDERS_get(hv) (SvMAGIC(hv) ? Zorv_hv_placeholders_get(hv) : 0)
#define HvUSEDKEYS(hv) (HvTOTALKEYS(hv) - HvPLACEHOLDERS_get(hv))

#ifdef __cplusplus
static_assert(sizeof(struct hv_aux) == 40, "the auxiliary record is 40 bytes");
static_assert(sizeof(HE) == 3 * sizeof(void *), "an entry is three pointers");
static_assert(offsetof(HEK, hek_key) == 8, "key bytes follow hash and length");
#endif

/* The one-at-a-time hash under a 32-bit seed. */
static inline U32 key_hash(U32 seed, const char *str, STRLEN len) {
    const unsigned char *s = (const unsigned char *)str;
    U32 h = seed;
    while (len--) {
        h += *s++;
        h += h << 10;
        h ^= h >> 6;
    }
    h += h << 3;
    h ^= h >> 11;
    h += h << 15;
    return h;
}

/* The shared-table entry in front of a shared key record holds its user count. */
static inline HE *HEK_shared_entry(HEK *hek) { return (HE *)((char *)hek - sizeof(HE)); }
static inline HEK *share_hek_hek(HEK *hek) {
    HEK_shared_entry(hek)->he_valu.hent_refcount++;
    return hek;
}

/* One entry of a hints chain: a malloc'd block, the value bytes after the flag byte. */
struct refcounted_he {
    refcounted_he *refcounted_he_next;
    HEK *refcounted_he_hek;
    union {
        IV refcounted_he_u_iv;
        UV refcounted_he_u_uv;
        STRLEN refcounted_he_u_len;
    } refcounted_he_val;
    U32 refcounted_he_refcnt;
    char refcounted_he_data[1];
};

ZORV_BEGIN_DECLS
/* The pool of scratch entries of tied fetches (a list of HE linked by next). */
extern void *ZV_hv_fetch_ent_mh;

/* keyed operations */
void *Zorv_hv_common(HV *hv, SV *keysv, const char *key, STRLEN klen, int flags, int action,
                     SV *val, U32 hash);
void *Zorv_hv_common_key_len(HV *hv, const char *key, I32 klen_i32, int action, SV *val, U32 hash);
/* The new undefined element of a byte-string key that a lookup of the same
   hash just failed to find, inserted as an lvalue fetch inserts it; NULL, with
   nothing done, when the hash has magic, is restricted or in rehash mode. */
HE *Zorv_hv_plain_new_lvalue(HV *hv, const char *key, STRLEN klen, U32 hash);
SV *Zorv_hv_scalar(HV *hv);
void Zorv_hv_ksplit(HV *hv, IV newmax);
I32 *Zorv_hv_placeholders_p(HV *hv);
I32 Zorv_hv_placeholders_get(HV *hv);
void Zorv_hv_placeholders_set(HV *hv, I32 ph);
void Zorv_free_tied_hv_pool(void);

/* the hints chain */
HV *Zorv_hv_copy_hints_hv(HV *ohv);
refcounted_he *Zorv_refcounted_he_new(refcounted_he *parent, SV *keysv, SV *value);
SV *Zorv_refcounted_he_fetch(const refcounted_he *chain, SV *keysv, const char *key, STRLEN klen,
                             U32 flags, U32 hash);
void Zorv_refcounted_he_free(refcounted_he *he);
HV *Zorv_refcounted_he_chain_2hv(const refcounted_he *chain);
refcounted_he *Zorv_store_cop_label(refcounted_he *chain, const char *label);

/* the shared key table */
HEK *Zorv_share_hek(const char *str, I32 len, U32 hash);
void Zorv_unshare_hek(HEK *hek);
void Zorv_unsharepvn(const char *str, I32 len, U32 hash);

/* iteration, the auxiliary record and teardown */
I32 Zorv_hv_iterinit(HV *hv);
HE *Zorv_hv_iternext_flags(HV *hv, I32 flags);
I32 *Zorv_hv_riter_p(HV *hv);
HE **Zorv_hv_eiter_p(HV *hv);
void Zorv_hv_riter_set(HV *hv, I32 riter);
void Zorv_hv_eiter_set(HV *hv, HE *eiter);
char *Zorv_hv_iterkey(HE *entry, I32 *retlen);
SV *Zorv_hv_iterkeysv(HE *entry);
SV *Zorv_hv_iterval(HV *hv, HE *entry);
SV *Zorv_hv_iternextsv(HV *hv, char **key, I32 *retlen);
void Zorv_hv_name_set(HV *hv, const char *name, U32 len, U32 flags);
AV **Zorv_hv_backreferences_p(HV *hv);
void Zorv_hv_kill_backrefs(HV *hv);
void Zorv_hv_clear(HV *hv);
void Zorv_hv_clear_placeholders(HV *hv);
void Zorv_hv_undef(HV *hv);
void Zorv_hv_free_ent(HV *hv, HE *entry);
void Zorv_hv_delayfree_ent(HV *hv, HE *entry);
HV *Zorv_newHVhv(HV *ohv);
const char *Zorv_fetch_cop_label(refcounted_he *chain, STRLEN *len, U32 *flags);
refcounted_he *Zorv_store_cop_label(refcounted_he *chain, const char *label);
/* method resolution order of a stash */
void Zorv_mro_isa_changed_in(HV *stash);
void Zorv_mro_method_changed_in(HV *stash);
ZORV_END_DECLS

#endif
