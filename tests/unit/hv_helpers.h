// Helpers of the hash tests: keyed calls, table invariants and a hand-made
// placeholder-count record (the hash code only reads and writes its length).
#ifndef ZORV_TESTS_HV_HELPERS_H
#define ZORV_TESTS_HV_HELPERS_H

#include <string>
#include <vector>

#include "harness.h"

inline HV *new_hv() {
    return (HV *)Zorv_newSV_type(SVt_PVHV);
}

inline I32 klen_of(const std::string &k, bool utf8) {
    return utf8 ? -(I32)k.size() : (I32)k.size();
}

inline SV **hv_store(HV *hv, const std::string &k, SV *val, bool utf8 = false, U32 hash = 0) {
    return (SV **)Zorv_hv_common_key_len(hv, k.data(), klen_of(k, utf8),
                                         HV_ACTION_STORE | HV_ACTION_SLOT, val, hash);
}

inline SV **hv_fetch(HV *hv, const std::string &k, bool lval = false, bool utf8 = false,
                     U32 hash = 0) {
    return (SV **)Zorv_hv_common_key_len(hv, k.data(), klen_of(k, utf8),
                                         HV_ACTION_SLOT | (lval ? HV_ACTION_LVALUE : 0), nullptr,
                                         hash);
}

inline HE *hv_fetch_ent(HV *hv, const std::string &k, bool utf8 = false) {
    return (HE *)Zorv_hv_common_key_len(hv, k.data(), klen_of(k, utf8), 0, nullptr, 0);
}

inline bool hv_exists(HV *hv, const std::string &k, bool utf8 = false) {
    return Zorv_hv_common_key_len(hv, k.data(), klen_of(k, utf8), HV_ACTION_EXISTS, nullptr, 0);
}

inline SV *hv_delete(HV *hv, const std::string &k, int flags = 0, bool utf8 = false) {
    return (SV *)Zorv_hv_common_key_len(hv, k.data(), klen_of(k, utf8), HV_ACTION_DELETE | flags,
                                        nullptr, 0);
}

inline std::string pv(SV *sv) {
    return std::string(SvPVX(sv), SvCUR(sv));
}

// The users of a key in the shared table (0: not there).
inline STRLEN shared_users(const std::string &k, U8 flags = 0) {
    U32 hash = key_hash(ZV_hash_seed, k.data(), k.size());
    for (HE *he = HvARRAY(ZV_strtab)[hash & HvMAX(ZV_strtab)]; he; he = HeNEXT(he)) {
        HEK *hek = HeKEY_hek(he);
        if (HEK_HASH(hek) == hash && HEK_LEN(hek) == (I32)k.size() &&
            memcmp(HEK_KEY(hek), k.data(), k.size()) == 0 && HEK_FLAGS(hek) == flags)
            return he->he_valu.hent_refcount;
    }
    return 0;
}

// FILL, KEYS and bucket placement agree with the chains.
inline void expect_consistent(HV *hv) {
    if (!HvARRAY(hv)) {
        EXPECT_EQ(HvTOTALKEYS(hv), 0);
        EXPECT_EQ(HvFILL(hv), 0u);
        return;
    }
    STRLEN fill = 0;
    IV keys = 0;
    for (STRLEN i = 0; i <= HvMAX(hv); i++) {
        if (HvARRAY(hv)[i])
            fill++;
        for (HE *he = HvARRAY(hv)[i]; he; he = HeNEXT(he)) {
            keys++;
            EXPECT_EQ(HeHASH(he) & HvMAX(hv), i) << "key " << HeKEY(he);
        }
    }
    EXPECT_EQ(HvFILL(hv), fill);
    EXPECT_EQ(HvTOTALKEYS(hv), keys);
}

// Distinct keys "<prefix>N" whose hashes under seed 0 agree in the bits of mask.
inline std::vector<std::string> colliding_keys(size_t n, U32 mask, U32 want,
                                               const char *prefix = "k") {
    std::vector<std::string> keys;
    for (unsigned i = 0; keys.size() < n; i++) {
        std::string k = prefix + std::to_string(i);
        if ((key_hash(0, k.data(), k.size()) & mask) == want)
            keys.push_back(k);
    }
    return keys;
}

inline void attach_placeholder_count(HV *hv) {
    MAGIC *mg = (MAGIC *)Zorv_safesyscalloc(1, sizeof(MAGIC));
    mg->mg_type = ZORV_MAGIC_rhash;
    mg->mg_moremagic = SvMAGIC(hv);
    SvMAGIC(hv) = mg;
}

// Takes the hand-made record off again so that the hash can be freed.
inline void free_hv_with_count(HV *hv) {
    Zorv_safesysfree(SvMAGIC(hv));
    SvMAGIC(hv) = nullptr;
    SvFLAGS(hv) &= ~SVf_READONLY;
    SvREFCNT_dec((SV *)hv);
}

// A restricted hash holding the given keys, each with the integer value 1.
inline HV *restricted_hv(const std::vector<std::string> &keys) {
    HV *hv = new_hv();
    attach_placeholder_count(hv);
    for (const std::string &k : keys)
        hv_store(hv, k, Zorv_newSViv(1));
    SvFLAGS(hv) |= SVf_READONLY;
    return hv;
}

#endif
