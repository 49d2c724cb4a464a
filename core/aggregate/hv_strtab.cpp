// The shared key table: one key record per distinct key, counted by its users.
#include "aggregate/hv_inline.h"

namespace {

// An entry of the table and its key record are one block (the record right after
// the entry, see HEK_shared_entry); the entry's value field counts the users.
inline STRLEN &S_count(HE *he) {
    return he->he_valu.hent_refcount;
}

// Blocks of up to S_small_max bytes are carved from chunks in steps of S_grain
// and go back onto a free list per size: programs make and drop keys by the
// million, and a heap call for each cost more than the rest of the insertion.
// The chunks go when the table does (Zorv_free_key_blocks_).
constexpr size_t S_grain = 8;
constexpr size_t S_small_max = 128;
constexpr size_t S_chunk_size = 64 * 1024 - 64;

void *S_free_blocks[S_small_max / S_grain + 1];
char *S_carve = nullptr;
char *S_carve_end = nullptr;
void *S_chunks = nullptr; // each chunk's first word links the next

inline size_t S_block_size(I32 len) {
    return sizeof(HE) + HEK_BASESIZE + (size_t)len + 2;
}

[[gnu::noinline]] void *S_carve_block(size_t size) {
    if ((size_t)(S_carve_end - S_carve) < size) {
        char *chunk = (char *)Zorv_safesysmalloc(S_chunk_size);
        *(void **)chunk = S_chunks;
        S_chunks = chunk;
        S_carve = chunk + S_grain;
        S_carve_end = chunk + S_chunk_size;
    }
    void *p = S_carve;
    S_carve += size;
    return p;
}

inline void *S_block_new(size_t size) {
    if (ZORV_UNLIKELY(size > S_small_max))
        return Zorv_safesysmalloc(size);
    const size_t cls = (size + S_grain - 1) / S_grain;
    void *p = S_free_blocks[cls];
    if (ZORV_LIKELY(p != nullptr)) {
        S_free_blocks[cls] = *(void **)p;
        return p;
    }
    return S_carve_block(cls * S_grain);
}

inline void S_block_free(void *p, size_t size) {
    if (ZORV_UNLIKELY(size > S_small_max)) {
        Zorv_safesysfree(p);
        return;
    }
    const size_t cls = (size + S_grain - 1) / S_grain;
    *(void **)p = S_free_blocks[cls];
    S_free_blocks[cls] = p;
}

inline HE **S_bucket(U32 hash) {
    HV *tab = ZV_strtab;
    if (ZORV_UNLIKELY(!tab))
        Zorv_croak("panic: no shared key table");
    if (ZORV_UNLIKELY(!HvARRAY(tab)))
        HvARRAY(tab) = (HE **)Zorv_safesyscalloc(HvMAX(tab) + 1, sizeof(HE *));
    return &HvARRAY(tab)[hash & (U32)HvMAX(tab)];
}

inline bool S_same_key(const HE *he, U32 hash, const char *str, I32 len, int masked) {
    const HEK *hek = HeKEY_hek(he);
    return HEK_HASH(hek) == hash && HEK_LEN(hek) == len &&
           (HEK_KEY(hek) == str || memcmp(HEK_KEY(hek), str, (size_t)len) == 0) &&
           HEK_FLAGS(hek) == masked;
}

// A negative length means UTF-8: downgraded into a copy when every character fits
// in a byte (the copy is FREEKEY), else the bytes stay and carry UTF8.
inline int S_utf8_key(const char **str, I32 *len) {
    if (*len >= 0)
        return 0;
    const char *save = *str;
    STRLEN tmplen = (STRLEN)(-(I64)*len);
    bool is_utf8 = true;
    *str = (const char *)Zorv_bytes_from_utf8((const U8 *)*str, &tmplen, &is_utf8);
    *len = (I32)tmplen;
    if (is_utf8)
        return HVhek_UTF8;
    return *str != save ? HVhek_WASUTF8 | HVhek_FREEKEY : 0;
}

void S_unshare_hek_or_pvn(const HEK *hek, const char *str, I32 len, U32 hash) {
    int k_flags = 0;
    if (hek) {
        HE *he = HEK_shared_entry((HEK *)hek);
        if (S_count(he) > 1) {
            --S_count(he);
            return;
        }
        hash = HEK_HASH(hek);
    } else {
        k_flags = S_utf8_key(&str, &len);
    }

    HE *entry = nullptr;
    HV *tab = ZV_strtab;
    HE **first = (tab && HvARRAY(tab)) ? &HvARRAY(tab)[hash & (U32)HvMAX(tab)] : nullptr;
    HE **oentry = first;
    if (first) {
        const int masked = k_flags & HVhek_MASK;
        for (entry = *oentry; entry; oentry = &HeNEXT(entry), entry = *oentry) {
            if (hek ? HeKEY_hek(entry) == hek : S_same_key(entry, hash, str, len, masked))
                break;
        }
    }
    if (entry) {
        if (--S_count(entry) == 0) {
            *oentry = HeNEXT(entry);
            if (!*first)
                HvFILL(tab)--;
            S_block_free(entry, S_block_size(HEK_LEN(HeKEY_hek(entry))));
            HvTOTALKEYS(tab)--;
        }
    } else {
        const bool utf8 = hek ? HEK_UTF8(hek) : (k_flags & HVhek_UTF8);
        Zorv_ck_warner_d(ZORV_WARN_INTERNAL, "Attempt to free non-existent shared string '%s'%s",
                         hek ? HEK_KEY(hek) : str, utf8 ? " (utf8)" : "");
    }
    if (k_flags & HVhek_FREEKEY)
        Zorv_safesysfree((void *)str);
}

} // namespace

extern "C" {

HEK *Zorv_share_hek_flags_(const char *str, I32 len, U32 hash, int flags) {
    const int masked = flags & HVhek_MASK;
    HE **oentry = S_bucket(hash);
    HE *entry = *oentry;
    while (entry && !S_same_key(entry, hash, str, len, masked))
        entry = HeNEXT(entry);
    if (!entry) {
        char *block = (char *)S_block_new(S_block_size(len));
        HEK *hek = (HEK *)(block + sizeof(HE));
        memcpy(HEK_KEY(hek), str, (size_t)len);
        HEK_KEY(hek)[len] = '\0';
        HEK_LEN(hek) = len;
        HEK_HASH(hek) = hash;
        HEK_FLAGS(hek) = (unsigned char)masked;
        entry = (HE *)block;
        HeKEY_hek(entry) = hek;
        S_count(entry) = 0;
        HeNEXT(entry) = *oentry;
        *oentry = entry;
        HV *tab = ZV_strtab;
        const IV keys = ++HvTOTALKEYS(tab);
        if (!HeNEXT(entry))
            HvFILL(tab)++;
        else if ((STRLEN)keys > HvMAX(tab))
            Zorv_hsplit_(tab);
    }
    ++S_count(entry);
    if (flags & HVhek_FREEKEY)
        Zorv_safesysfree((void *)str);
    return HeKEY_hek(entry);
}

HEK *Zorv_share_hek(const char *str, I32 len, U32 hash) {
    const int flags = S_utf8_key(&str, &len);
    return Zorv_share_hek_flags_(str, len, hash, flags);
}

void Zorv_unshare_hek(HEK *hek) {
    S_unshare_hek_or_pvn(hek, nullptr, 0, 0);
}

void Zorv_unsharepvn(const char *str, I32 len, U32 hash) {
    S_unshare_hek_or_pvn(nullptr, str, len, hash);
}

void Zorv_free_shared_entry_(HE *entry) {
    S_block_free(entry, S_block_size(HEK_LEN(HeKEY_hek(entry))));
}

void Zorv_free_key_blocks_(void) {
    while (void *chunk = S_chunks) {
        S_chunks = *(void **)chunk;
        Zorv_safesysfree(chunk);
    }
    S_carve = S_carve_end = nullptr;
    for (void *&list : S_free_blocks)
        list = nullptr;
}

} // extern "C"
