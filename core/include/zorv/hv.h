/* Hash entries, key records and hash flags. */
#ifndef ZORV_HV_H
#define ZORV_HV_H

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

/* The auxiliary record behind the last bucket, present when SVf_OOK is set. */
struct hv_aux {
    HEK *xhv_name;
    AV *xhv_backreferences;
    HE *xhv_eiter;
    I32 xhv_riter;
    mro_meta *xhv_mro_meta;
};

#define HvAUX(hv) ((struct hv_aux *)&(HvARRAY(hv)[HvMAX(hv) + 1]))
#define HvNAME_HEK(hv) \
    ((SvFLAGS(hv) & SVf_OOK) && HvARRAY(hv) ? HvAUX(hv)->xhv_name : (HEK *)0)
#define HvNAME_get(hv) (HvNAME_HEK(hv) ? HEK_KEY(HvNAME_HEK(hv)) : (char *)0)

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

ZORV_BEGIN_DECLS
HEK *Zorv_share_hek(const char *str, I32 len, U32 hash);
void Zorv_hv_clear(HV *hv);
void Zorv_hv_undef(HV *hv);
void Zorv_hv_kill_backrefs(HV *hv);
AV **Zorv_hv_backreferences_p(HV *hv);
void Zorv_unshare_hek(HEK *hek);
SV *Zorv_hv_scalar(HV *hv);
void Zorv_refcounted_he_free(refcounted_he *he);
const char *Zorv_fetch_cop_label(refcounted_he *chain, STRLEN *len, U32 *flags);
/* method resolution order of a stash */
void Zorv_mro_isa_changed_in(HV *stash);
void Zorv_mro_method_changed_in(HV *stash);
ZORV_END_DECLS

#endif
