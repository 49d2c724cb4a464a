/* The run-function contract: the truth test and the helpers the run functions share. */
#ifndef ZORV_PP_H
#define ZORV_PP_H

#include "zorv/cxstack.h"
#include "zorv/op.h"

ZORV_BEGIN_DECLS
void Zorv_vivify_ref(SV *sv, U32 to_what);
bool Zorv_sv_2bool(SV *sv);
void Zorv_sv_copypv(SV *dsv, SV *ssv);
void Zorv_do_join(SV *sv, SV *delim, SV **mark, SV **sp);
void Zorv_packlist(SV *cat, const char *pat, const char *patend, SV **beglist, SV **endlist);
I32 Zorv_unpackstring(const char *pat, const char *patend, const char *s, const char *strend,
                      U32 flags);
OP *Zorv_do_kv(void);
void Zorv_do_sprintf(SV *sv, I32 len, SV **sarg);
void Zorv_do_chop(SV *astr, SV *sv);
I32 Zorv_do_chomp(SV *sv);
I32 Zorv_do_trans(SV *sv);
UV Zorv_do_vecget(SV *sv, IV offset, IV size);
void Zorv_do_vecset(SV *sv);
void Zorv_vivify_defelem(SV *sv);
OP *Zorv_do_readline(void);
void Zorv_do_vop(I32 optype, SV *sv, SV *left, SV *right);
GV *Zorv_softref2xv(SV *sv, const char *what, svtype type, SV ***spp);

/* the random generator's seeding and the hook of lock */
extern bool ZV_srand_called;
extern void (*ZV_lockhook)(SV *sv);
ZORV_END_DECLS

/* The truth of a value as the logical ops see it; a null entry is false. */
static inline bool SvTRUE(SV *sv) {
    if (!sv)
        return false;
    const U32 f = SvFLAGS(sv);
    if (f & SVf_POK) {
        const STRLEN len = SvCUR(sv);
        return len > 1 || (len == 1 && *SvPVX_const(sv) != '0');
    }
    if (f & SVf_IOK)
        return SvIVX(sv) != 0;
    if (f & SVf_NOK)
        return SvNVX(sv) != 0.0;
    return Zorv_sv_2bool(sv);
}

/* The entry of a constant key (a shared-key string) in a hash without get or
   set magic that holds that very key record, for a lookup that neither stores
   nor deletes; NULL when the general lookup must decide. The caller rules out
   a tie. */
static inline HE *hv_shared_key_entry(HV *hv, SV *keysv) {
    if ((SvFLAGS(keysv) & (SVf_READONLY | SVf_FAKE | SVf_POK | SVf_UTF8 | SVs_GMG)) !=
            (SVf_READONLY | SVf_FAKE | SVf_POK) ||
        SvLEN(keysv) || (SvFLAGS(hv) & (SVs_GMG | SVs_SMG | SVphv_REHASH)) || !HvARRAY(hv))
        return NULL;
    const HEK *hek = (const HEK *)(SvPVX_const(keysv) - HEK_BASESIZE);
    if (HEK_FLAGS(hek))
        return NULL;
    for (HE *entry = HvARRAY(hv)[HEK_HASH(hek) & (U32)HvMAX(hv)]; entry; entry = HeNEXT(entry))
        if (HeKEY_hek(entry) == hek)
            return HeVAL(entry) == &ZV_sv_placeholder ? NULL : entry;
    return NULL;
}

/* Whether the len bytes at a and b are the same: a key of up to 32 bytes is
   compared in a few overlapping word loads, without a call. */
static inline bool hv_key_bytes_equal(const char *a, const char *b, STRLEN len) {
    if (len >= 8) {
        if (len > 32)
            return memcmp(a, b, len) == 0;
        U64 a0, b0, a1, b1;
        memcpy(&a0, a, 8);
        memcpy(&b0, b, 8);
        memcpy(&a1, a + len - 8, 8);
        memcpy(&b1, b + len - 8, 8);
        U64 diff = (a0 ^ b0) | (a1 ^ b1);
        if (len > 16) {
            memcpy(&a0, a + 8, 8);
            memcpy(&b0, b + 8, 8);
            memcpy(&a1, a + len - 16, 8);
            memcpy(&b1, b + len - 16, 8);
            diff |= (a0 ^ b0) | (a1 ^ b1);
        }
        return diff == 0;
    }
    if (len >= 4) {
        U32 a0, b0, a1, b1;
        memcpy(&a0, a, 4);
        memcpy(&b0, b, 4);
        memcpy(&a1, a + len - 4, 4);
        memcpy(&b1, b + len - 4, 4);
        return ((a0 ^ b0) | (a1 ^ b1)) == 0;
    }
    return len == 0 || (a[0] == b[0] && a[len >> 1] == b[len >> 1] && a[len - 1] == b[len - 1]);
}

/* The entry of the len bytes at key, with their hash, in a hash whose bucket
   array exists; a placeholder's entry too. NULL when there is none. */
static inline HE *hv_plain_bytes_entry(HV *hv, const char *key, STRLEN len, U32 hash) {
    for (HE *entry = HvARRAY(hv)[hash & (U32)HvMAX(hv)]; entry; entry = HeNEXT(entry)) {
        const HEK *hek = HeKEY_hek(entry);
        if (HEK_HASH(hek) == hash && HEK_LEN(hek) == (I32)len && !HEK_UTF8(hek) &&
            hv_key_bytes_equal(HEK_KEY(hek), key, len))
            return entry;
    }
    return NULL;
}

/* The entry of a byte-string key in a hash without magic, found as
   Zorv_hv_common would find it; NULL leaves the lookup to it, with the key's
   hash in *hashp when it was computed (else 0). */
static inline HE *hv_plain_key_entry(HV *hv, SV *keysv, U32 *hashp) {
    *hashp = 0;
    if ((SvFLAGS(keysv) & (SVf_POK | SVf_UTF8 | SVs_GMG)) != SVf_POK ||
        (SvFLAGS(hv) & (SVs_GMG | SVs_SMG | SVphv_REHASH)) || !HvARRAY(hv))
        return NULL;
    const char *key = SvPVX_const(keysv);
    const STRLEN len = SvCUR(keysv);
    const U32 hash = key_hash(ZV_hash_seed, key, len);
    *hashp = hash;
    HE *entry = hv_plain_bytes_entry(hv, key, len, hash);
    return entry && HeVAL(entry) == &ZV_sv_placeholder ? NULL : entry;
}

/* The want of the running op: its own bits, else the enclosing sub's. */
static inline U8 op_gimme(const OP *o) {
    const U8 w = o->op_flags & OPf_WANT;
    return w ? w : Zorv_block_gimme();
}

#endif
