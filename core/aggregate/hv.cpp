// Hashes: entries, key records, the keyed operations and the growth of the
// bucket array.
#include <ctype.h>

#include "aggregate/hv_inline.h"

extern "C" {
// Implements hash lookup, storing, deletion and growth over an array of bucket chains whose size
// is a power of two. One central routine filters and normalises the key, lets magic take over
// where it applies, then searches the chain and updates or inserts. Deletion branches off to its
// own routine before the magic step, because it treats magic differently. Inserting may double the
// array, and if chains stay long the hash moves to private keys under a second seed. Counts of
// used buckets, keys and placeholders must stay in step with each link change, and a key buffer
// marked for freeing must be released once on each way out.
void *ZV_hv_fetch_ent_mh = nullptr;
// Hashes in rehash mode store key hashes made with this seed, so changing it while one exists
// would make its keys unfindable.
UV ZV_rehash_seed = 0;
}

namespace {

// A chain longer than this after an insert doubles the hash; after a doubling it
// switches the hash to rehash mode.
constexpr unsigned S_max_chain = 14;

const char S_strtab_error[] = "Cannot modify shared string table in hv_%s";

inline void S_free_key(const char *key, int flags) {
    if (flags & HVhek_FREEKEY)
        Zorv_safesysfree((void *)key);
}

// The cheap tests come first, and a shared pointer saves the byte comparison. The exclusive-or
// looks at the UTF-8 bit alone, so a key that was converted down from UTF-8 still matches the
// plain spelling.
inline bool S_key_matches(const HE *entry, U32 hash, const char *key, STRLEN klen, int flags) {
    const HEK *hek = HeKEY_hek(entry);
    return HEK_HASH(hek) == hash && HEK_LEN(hek) == (I32)klen &&
           (HEK_KEY(hek) == key || memcmp(HEK_KEY(hek), key, klen) == 0) &&
           !((HEK_FLAGS(hek) ^ flags) & HVhek_UTF8);
}

// Copies the key into a mortal scalar before freeing the buffer, since control does not come back
// from the croak to clean up.
[[noreturn]] void S_hv_notallowed(int flags, const char *key, STRLEN klen, const char *msg) {
    SV *sv = Zorv_sv_newmortal();
    Zorv_sv_setpvn(sv, key ? key : "", key ? klen : 0);
    S_free_key(key, flags);
    if (flags & HVhek_UTF8)
        SvFLAGS(sv) |= SVf_UTF8;
    Zorv_croak(msg, sv);
}

// An uppercase magic type means that stored elements need magic of their own. Tied magic also
// means that the real table is not to be written, and as that settles both answers the scan ends.
void S_hv_magic_check(HV *hv, bool *needs_copy, bool *needs_store) {
    *needs_copy = false;
    *needs_store = true;
    for (const MAGIC *mg = SvMAGIC(hv); mg; mg = mg->mg_moremagic) {
        if (isupper((unsigned char)mg->mg_type)) {
            *needs_copy = true;
            if (mg->mg_type == ZORV_MAGIC_tied) {
                *needs_store = false;
                return;
            }
        }
    }
}

inline HE **S_alloc_buckets(HV *hv) {
    // The maximum must already be set, because it decides the size. Zeroed memory makes each
    // bucket an empty chain.
    HvARRAY(hv) = (HE **)Zorv_safesyscalloc(HvMAX(hv) + 1, sizeof(HE *));
    return HvARRAY(hv);
}

// The UTF-8 key bytes as one byte per character when they fit. A new buffer is
// owned by the caller from now on (FREEKEY), and a given hash no longer applies.
inline void S_downgrade_key(const char **key, STRLEN *klen, int *flags, bool *is_utf8, U32 *hash) {
    // An unchanged pointer afterwards means that no new buffer was made. If there is one, an old
    // buffer that was ours is freed first, so exactly one buffer is owned on return.
    const char *keysave = *key;
    *key = (const char *)Zorv_bytes_from_utf8((const U8 *)*key, klen, is_utf8);
    if (*is_utf8)
        *flags |= HVhek_UTF8;
    else
        *flags &= ~HVhek_UTF8;
    if (*key != keysave) {
        if (*flags & HVhek_FREEKEY)
            Zorv_safesysfree((void *)keysave);
        *flags |= HVhek_WASUTF8 | HVhek_FREEKEY;
        *hash = 0;
    }
}

// Picks the hash for a key; 0 means that the caller has none. In rehash mode a supplied hash is
// ignored, because it was made with the ordinary seed and would lead to the wrong bucket.
inline U32 S_hash_of(HV *hv, SV *keysv, const char *key, STRLEN klen, U32 hash) {
    if (HvREHASH(hv))
        return key_hash((U32)ZV_rehash_seed, key, klen);
    if (hash)
        return hash;
    // Strings of this sort are marked canonical by the callers and skip the conversion, so the
    // hash in their record still fits the bytes.
    if (keysv && SvIsSHAREDKEY(keysv) && SvPOKp(keysv) && !SvLEN(keysv))
        return HEK_HASH((const HEK *)(SvPVX_const(keysv) - HEK_BASESIZE));
    return key_hash(ZV_hash_seed, key, klen);
}

// Returns the removed value as a mortal, or null when the key is missing or the caller asked to
// discard. A key buffer marked for freeing is consumed on each path.
void *S_hv_delete_common(HV *hv, SV *keysv, const char *key, STRLEN klen, int k_flags, int d_flags,
                         U32 hash) {
    bool is_utf8 = k_flags & HVhek_UTF8;

    if (SvRMAGICAL(hv)) {
        bool needs_copy, needs_store;
        S_hv_magic_check(hv, &needs_copy, &needs_store);
        if (needs_copy) {
            // The element is fetched through the central routine so that it carries its magic. The
            // free flag is withheld because the key is used again below, and the filter is skipped
            // because it has already run.
            HE *entry =
                (HE *)Zorv_hv_common(hv, keysv, key, klen, k_flags & ~HVhek_FREEKEY,
                                     HV_ACTION_LVALUE | HV_ACTION_NO_KEY_FILTER, nullptr, hash);
            SV *sv = entry ? HeVAL(entry) : nullptr;
            if (sv) {
                if (SvMAGICAL(sv))
                    Zorv_mg_clear(sv);
                // For a tied hash, clearing the element through its magic was the whole deletion,
                // so the table is not searched.
                if (!needs_store) {
                    S_free_key(key, k_flags);
                    if (Zorv_mg_find(sv, ZORV_MAGIC_tiedelem)) {
                        // Without its element magic, the returned scalar no longer refers back to
                        // the tied hash.
                        Zorv_sv_unmagic(sv, ZORV_MAGIC_tiedelem);
                        return sv;
                    }
                    return nullptr;
                }
            }
        }
    }

    if (!HvARRAY(hv)) {
        S_free_key(key, k_flags);
        return nullptr;
    }

    if (is_utf8) {
        if (!(k_flags & HVhek_CANONICAL))
            S_downgrade_key(&key, &klen, &k_flags, &is_utf8, &hash);
        HvHASKFLAGS_on(hv);
    }

    hash = S_hash_of(hv, keysv, key, klen, hash);

    HE **first_entry = &HvARRAY(hv)[hash & (U32)HvMAX(hv)];
    // Tracks the link that leads to the entry, so unlinking needs no separate case for the head of
    // the bucket.
    HE **oentry = first_entry;
    for (HE *entry = *oentry; entry; oentry = &HeNEXT(entry), entry = *oentry) {
        if (!S_key_matches(entry, hash, key, klen, k_flags))
            continue;
        if (hv == ZV_strtab) {
            S_free_key(key, k_flags);
            Zorv_croak(S_strtab_error, "delete");
        }
        // A placeholder stands for a key that is permitted but has no value, so deleting it again
        // counts as finding nothing.
        if (HeVAL(entry) == &ZV_sv_placeholder) {
            S_free_key(key, k_flags);
            return nullptr;
        }
        I32 *placeholders = nullptr;
        if (SvREADONLY(hv)) {
            if (HeVAL(entry) && SvREADONLY(HeVAL(entry)))
                S_hv_notallowed(k_flags, key, klen,
                                "Attempt to delete readonly key '%-p' from a restricted hash");
            // In a restricted hash this pointer is set, which below selects keeping the entry over
            // unlinking it.
            placeholders = Zorv_hv_placeholders_p(hv);
        }
        // The last error message that needs the key is behind us, so its buffer can go.
        S_free_key(key, k_flags);

        SV *sv = nullptr;
        if (!(d_flags & G_DISCARD)) {
            // The entry's reference passes to the mortal. The placeholder takes its place so that
            // disposing of the entry does not release the value a second time.
            sv = Zorv_sv_2mortal(HeVAL(entry));
            HeVAL(entry) = &ZV_sv_placeholder;
        }

        if (placeholders) {
            // The key stays allowed: its entry becomes a placeholder.
            SV *old = HeVAL(entry);
            HeVAL(entry) = &ZV_sv_placeholder;
            ++*placeholders;
            // If the value was moved out above, the entry already holds the placeholder and there
            // is nothing to release.
            if (old != &ZV_sv_placeholder)
                SvREFCNT_dec(old);
        } else {
            // The counts are right before a destructor of the value can run.
            *oentry = HeNEXT(entry);
            if (!*first_entry)
                HvFILL(hv)--;
            if (--HvTOTALKEYS(hv) == 0)
                HvHASKFLAGS_off(hv);
            // The iterator still points at this entry. It is taken out of the chain now, but
            // freeing is put off through the flag, so the iterator is not left with a dangling
            // pointer.
            if (SvOOK(hv) && entry == HvAUX(hv)->xhv_eiter) {
                HvLAZYDEL_on(hv);
            } else {
                zorv_hv_unlinked(hv, entry);
                Zorv_hv_free_ent(hv, entry);
            }
        }
        return sv;
    }
    // The key was not found, and in a restricted hash that makes even a deletion an error.
    if (SvREADONLY(hv))
        S_hv_notallowed(k_flags, key, klen,
                        "Attempt to delete disallowed key '%-p' from a restricted hash");
    S_free_key(key, k_flags);
    return nullptr;
}

// The tied (or get-magic) fetch: a scratch entry whose value is a proxy that
// fetches through the hash's magic when read.
void *S_tied_fetch(HV *hv, SV *keysv, const char *key, STRLEN klen, int flags, bool is_utf8,
                   int action) {
    // The proxy outlives this call, so it gets its own copy of the key and does not depend on the
    // caller's buffer or scalar.
    keysv = keysv ? Zorv_newSVsv(keysv) : Zorv_newSVpvn_flags(key, klen, is_utf8 ? SVf_UTF8 : 0);
    SV *sv = Zorv_sv_newmortal();
    Zorv_mg_copy((SV *)hv, sv, (const char *)keysv, HEf_SVKEY);

    // Used scratch entries wait in a list linked through their next pointers. A pooled entry still
    // has its key record of the size needed for a scalar key, so reuse needs no allocation.
    HE *entry = (HE *)ZV_hv_fetch_ent_mh;
    if (entry) {
        ZV_hv_fetch_ent_mh = HeNEXT(entry);
    } else {
        entry = zorv_new_he();
        HeKEY_hek(entry) = (HEK *)Zorv_safesysmalloc(ZORV_HEK_SVKEY_SIZE);
    }
    HeNEXT(entry) = nullptr;
    HeSVKEY_set(entry, keysv);
    HeVAL(entry) = sv;
    Zorv_sv_upgrade(sv, SVt_PVLV);
    LvTYPE(sv) = 'T';
    LvTARG(sv) = (SV *)entry; // the entry is returned to the pool with the proxy
    S_free_key(key, flags);
    return (action & HV_ACTION_SLOT) ? (void *)&HeVAL(entry) : (void *)entry;
}

void *S_tied_exists(HV *hv, SV *keysv, const char *key, STRLEN klen, int flags, bool is_utf8) {
    SV *svret = Zorv_sv_newmortal();
    SV *sv = Zorv_sv_newmortal();
    // A bare pointer and length cannot say that the bytes are UTF-8, so such keys travel as
    // scalars.
    if (keysv || is_utf8) {
        keysv = keysv ? Zorv_newSVsv(keysv) : Zorv_newSVpvn_flags(key, klen, SVf_UTF8);
        Zorv_mg_copy((SV *)hv, sv, (const char *)Zorv_sv_2mortal(keysv), HEf_SVKEY);
    } else {
        Zorv_mg_copy((SV *)hv, sv, key, (I32)klen);
    }
    S_free_key(key, flags);
    Zorv_magic_existspack(svret, Zorv_mg_find(sv, ZORV_MAGIC_tiedelem));
    // The hash itself serves as a non-null "yes"; callers must not take it for an entry.
    return Zorv_sv_true(svret) ? (void *)hv : nullptr;
}

// Copies the hash's magic onto a value being stored. False when the store went
// to the magic alone (a tied hash).
bool S_store_magic(HV *hv, SV *keysv, const char *key, STRLEN klen, bool is_utf8, SV *val) {
    bool needs_copy, needs_store;
    S_hv_magic_check(hv, &needs_copy, &needs_store);
    if (needs_copy) {
        const U8 save_taint = ZV_tainted;
        if (keysv || is_utf8) {
            if (!keysv)
                keysv = Zorv_newSVpvn_flags(key, klen, SVf_UTF8 | SVs_TEMP);
            // With tainting on, the flag reflects this key alone while the magic is copied.
            // Afterwards a taint that was set before is put back, and one raised by the key is not
            // cleared.
            if (ZV_tainting)
                ZV_tainted = SvMAGICAL(keysv) && Zorv_sv_tainted(keysv);
            keysv = Zorv_sv_2mortal(Zorv_newSVsv(keysv));
            Zorv_mg_copy((SV *)hv, val, (const char *)keysv, HEf_SVKEY);
        } else {
            Zorv_mg_copy((SV *)hv, val, key, (I32)klen);
        }
        if (save_taint)
            ZV_tainted = 1;
    }
    return needs_store;
}

// Moves the entries of the first oldsize buckets that belong elsewhere under the
// new mask; returns the longest chain seen.
STRLEN S_redistribute(HV *hv, STRLEN oldsize, STRLEN newmask) {
    HE **array = HvARRAY(hv);
    STRLEN longest = 0;
    for (STRLEN i = 0; i < oldsize; i++) {
        HE **oentry = &array[i];
        HE *entry = *oentry;
        if (!entry)
            continue;
        STRLEN left = 0, right = 0;
        while (entry) {
            // Going from 8 to 16 buckets, hashes 29 and 37 both sat in bucket 5. With mask 15, 29
            // moves to 13 and 37 stays in 5.
            const STRLEN j = HeHASH(entry) & newmask;
            if (j != i) {
                HE **bep = &array[j];
                *oentry = HeNEXT(entry);
                if (!*bep)
                    HvFILL(hv)++;
                HeNEXT(entry) = *bep;
                *bep = entry;
                right++;
            } else {
                oentry = &HeNEXT(entry);
                left++;
            }
            entry = *oentry;
        }
        // A bucket that was in use and lost all its entries no longer counts as filled.
        if (!array[i])
            HvFILL(hv)--;
        if (left > longest)
            longest = left;
        if (right > longest)
            longest = right;
    }
    return longest;
}

// A bucket block of newsize buckets holding the old buckets (and the auxiliary
// record) under ZV_nomemok; NULL when memory is short, with the hash unchanged.
HE **S_grow_buckets(HV *hv, STRLEN newsize) {
    const STRLEN oldsize = HvMAX(hv) + 1;
    const size_t aux = SvOOK(hv) ? sizeof(hv_aux) : 0;
    // Rejects sizes whose byte count, auxiliary record included, would wrap around and yield a
    // block that is too small.
    if (newsize > ((size_t)-1 - aux) / sizeof(HE *))
        return nullptr;
    ZV_nomemok = 1;
    char *a = (char *)Zorv_safesysmalloc(newsize * sizeof(HE *) + aux);
    if (!a) {
        ZV_nomemok = 0;
        return nullptr;
    }
    char *old = (char *)HvARRAY(hv);
    memcpy(a, old, oldsize * sizeof(HE *));
    // The auxiliary record sits right behind the last bucket, so it has to move when the array
    // grows: with 8-byte pointers, from offset 64 to 128 when 8 buckets become 16.
    if (aux)
        memcpy(a + newsize * sizeof(HE *), old + oldsize * sizeof(HE *), aux);
    if (oldsize >= 64)
        Zorv_offer_nice_chunk(old, (U32)(oldsize * sizeof(HE *) + aux));
    else
        Zorv_safesysfree(old);
    ZV_nomemok = 0;
    // Clears just the added buckets; the range starts after the copied ones and ends before the
    // auxiliary record.
    memset(a + oldsize * sizeof(HE *), 0, (newsize - oldsize) * sizeof(HE *));
    return (HE **)a;
}

// Rehash mode: every key hashed again under the rehash seed, as a private copy.
void S_enter_rehash_mode(HV *hv) {
    const STRLEN size = HvMAX(hv) + 1;
    const size_t aux = SvOOK(hv) ? sizeof(hv_aux) : 0;
    char *a = (char *)Zorv_safesyscalloc(1, size * sizeof(HE *) + aux);
    HE **old = HvARRAY(hv);
    if (aux)
        memcpy(a + size * sizeof(HE *), (char *)old + size * sizeof(HE *), aux);
    // Read before the flag is switched off, because it decides whether the old records are given
    // back or updated in place.
    const bool was_shared = HvSHAREKEYS(hv);
    HvFILL(hv) = 0;
    HvSHAREKEYS_off(hv);
    HvREHASH_on(hv);
    HE **nbuckets = (HE **)a;
    for (STRLEN i = 0; i < size; i++) {
        HE *entry = old[i];
        while (entry) {
            // Saved first, since linking the entry into its new bucket overwrites its next
            // pointer.
            HE *next = HeNEXT(entry);
            HEK *hek = HeKEY_hek(entry);
            const U32 hash = key_hash((U32)ZV_rehash_seed, HEK_KEY(hek), HEK_LEN(hek));
            if (was_shared) {
                HEK *priv = Zorv_save_hek_flags_(HEK_KEY(hek), HEK_LEN(hek), hash, HEK_FLAGS(hek));
                Zorv_unshare_hek(hek);
                HeKEY_hek(entry) = hek = priv;
            } else {
                HEK_HASH(hek) = hash;
            }
            HEK_FLAGS(hek) |= HVhek_REHASH;
            HE **bep = &nbuckets[hash & HvMAX(hv)];
            if (!*bep)
                HvFILL(hv)++;
            HeNEXT(entry) = *bep;
            *bep = entry;
            entry = next;
        }
    }
    Zorv_safesysfree(old);
    HvARRAY(hv) = nbuckets;
}

// A new entry at the head of its bucket, the hash grown when the keys outnumber
// the buckets or the chain got too long. The buckets exist.
HE *S_insert(HV *hv, const char *key, STRLEN klen, U32 hash, int flags, SV *val) {
    HE **oentry = &HvARRAY(hv)[hash & (U32)HvMAX(hv)];
    HE *entry = zorv_new_he();
    HeKEY_hek(entry) = HvSHAREKEYS(hv) ? Zorv_share_hek_flags_(key, (I32)klen, hash, flags)
                                       : Zorv_save_hek_flags_(key, (I32)klen, hash, flags);
    HeVAL(entry) = val;
    HeNEXT(entry) = *oentry;
    *oentry = entry;
    if (flags & HVhek_MASK & HVhek_ENABLEHVKFLAGS)
        HvHASKFLAGS_on(hv);
    const IV keys = ++HvTOTALKEYS(hv);
    // Growth is considered only on a collision. With 8 buckets the maximum is 7, so the eighth key
    // doubles the array if it lands in a used bucket.
    if (!HeNEXT(entry)) {
        HvFILL(hv)++;
    } else if ((STRLEN)keys > HvMAX(hv)) {
        Zorv_hsplit_(hv);
    } else if (!HvREHASH(hv)) {
        unsigned older = 0;
        for (HE *e = HeNEXT(entry); e; e = HeNEXT(e))
            older++;
        // Counts the entries behind the new one, so the split comes at 15 older entries, a chain
        // of 16. Hashes in rehash mode skip this test, as another seed change is not available to
        // them.
        if (older > S_max_chain)
            Zorv_hsplit_(hv);
    }
    return entry;
}

} // namespace

extern "C" {

HE *Zorv_more_he_(void) {
    const body_details &bd = ZV_bodies_by_type[SVt_NULL];
    HE *he = (HE *)Zorv_get_arena(bd.arena_size, SVt_NULL);
    // The division rounds down, so a tail too small for a whole entry stays unused.
    HE *last = he + bd.arena_size / sizeof(HE) - 1;
    // The returned entry is also the root of the free list at this point.
    ZV_body_roots[SVt_NULL] = he;
    for (HE *p = he; p < last; p++)
        HeNEXT(p) = p + 1;
    HeNEXT(last) = nullptr;
    return he;
}

// Makes a key record that belongs to one hash entry and is marked as unshared. The string is
// copied, and a buffer marked for freeing is released here, so callers must not use it afterwards.
HEK *Zorv_save_hek_flags_(const char *str, I32 len, U32 hash, int flags) {
    HEK *hek = (HEK *)Zorv_safesysmalloc(HEK_BASESIZE + (size_t)len + 2);
    memcpy(HEK_KEY(hek), str, (size_t)len);
    HEK_KEY(hek)[len] = '\0';
    HEK_LEN(hek) = len;
    HEK_HASH(hek) = hash;
    HEK_FLAGS(hek) = (unsigned char)((flags & HVhek_MASK) | HVhek_UNSHARED);
    if (flags & HVhek_FREEKEY)
        Zorv_safesysfree((void *)str);
    return hek;
}

// Doubles the array. Placeholders are cleared first unless the hash is restricted, where they
// record permitted keys.
void Zorv_hsplit_(HV *hv) {
    const STRLEN oldsize = HvMAX(hv) + 1;
    const STRLEN newsize = oldsize * 2;
    if (HvPLACEHOLDERS_get(hv) && !SvREADONLY(hv))
        Zorv_hv_clear_placeholders(hv);
    HE **a = S_grow_buckets(hv, newsize);
    if (!a)
        return; // keeps working with longer chains
    HvMAX(hv) = newsize - 1;
    HvARRAY(hv) = a;
    const STRLEN longest = S_redistribute(hv, oldsize, newsize - 1);
    // Rehashing is tried only when doubling has left a chain longer than the limit, which points
    // to hashes that agree in their low bits. A hash already in that mode gains nothing from it,
    // and the string table is exempt.
    if (longest <= S_max_chain || HvREHASH(hv) || hv == ZV_strtab)
        return;
    S_enter_rehash_mode(hv);
}

// Grows the array to hold at least newmax buckets, rounded up to a power of two. It does not
// shrink, and a request that is too small or too large is ignored.
void Zorv_hv_ksplit(HV *hv, IV newmax) {
    const STRLEN oldsize = HvMAX(hv) + 1;
    // The narrowing is deliberate: a request that does not fit in 32 bits comes back different and
    // fails the comparison below.
    I64 newsize = (I32)newmax;
    if (newsize != newmax || newmax <= (IV)oldsize)
        return;
    // Clears the lowest set bit until one is left: 100 becomes 96, then 64. As 64 is less than
    // 100, it is then doubled to 128.
    while ((newsize & -newsize) != newsize)
        newsize &= ~(newsize & -newsize);
    if (newsize < newmax)
        newsize *= 2;
    // A request just above 2^30 rounds up to 2^31, which exceeds the limit and is dropped.
    if (newsize < newmax || newsize > I32_MAX)
        return; // overflow
    HE **a;
    if (HvARRAY(hv)) {
        a = S_grow_buckets(hv, (STRLEN)newsize);
        if (!a)
            return;
    } else {
        a = (HE **)Zorv_safesyscalloc((size_t)newsize, sizeof(HE *));
    }
    HvMAX(hv) = (STRLEN)newsize - 1;
    HvARRAY(hv) = a;
    if (!HvFILL(hv))
        return;
    S_redistribute(hv, oldsize, HvMAX(hv));
}

// The meaning of the result depends on the action: an entry, the address of its value slot, a
// removed value, or a bare non-null answer for existence in a tied hash. A key scalar overrides
// the key bytes, and a key buffer marked for freeing is used up in either case.
void *Zorv_hv_common(HV *hv, SV *keysv, const char *key, STRLEN klen, int flags, int action,
                     SV *val, U32 hash) {
    if (!hv || SvTYPE(hv) == (svtype)SVTYPEMASK)
        return nullptr;

    // Key filter ('U' magic without a set callback).
    if ((SvFLAGS(hv) & (SVs_GMG | SVs_SMG)) == (SVs_GMG | SVs_SMG) &&
        !(action & HV_ACTION_NO_KEY_FILTER)) {
        MAGIC *mg = Zorv_mg_find((SV *)hv, ZORV_MAGIC_uvar);
        if (mg && mg->mg_ptr && !((struct uvar_funcs *)mg->mg_ptr)->uf_set) {
            if (!keysv)
                keysv = Zorv_newSVpvn_flags(key, klen,
                                            SVs_TEMP | ((flags & HVhek_UTF8) ? SVf_UTF8 : 0));
            SV *obj = mg->mg_obj;
            // The key stands in for the magic's object during the callback, which may replace it.
            // The real object is put back afterwards, and the supplied hash is dropped because the
            // key may have changed.
            mg->mg_obj = keysv;
            ((struct uvar_funcs *)mg->mg_ptr)->uf_index = action;
            Zorv_magic_getuvar((SV *)hv, mg);
            keysv = mg->mg_obj;
            mg->mg_obj = obj;
            hash = 0;
        }
    }

    bool is_utf8;
    if (keysv) {
        S_free_key(key, flags);
        if (SvPOK(keysv)) {
            key = SvPVX_const(keysv);
            klen = SvCUR(keysv);
        } else {
            key = Zorv_sv_2pv_flags(keysv, &klen, SVopt_GET_MAGIC);
        }
        is_utf8 = SvUTF8(keysv) != 0;
        // Overwriting the flags also removes the free request, since the key bytes now belong to
        // the scalar.
        flags = (SvIsSHAREDKEY(keysv) && !SvLEN(keysv))
                    ? HVhek_CANONICAL | (is_utf8 ? HVhek_UTF8 : 0)
                    : 0;
    } else {
        is_utf8 = flags & HVhek_UTF8;
    }

    if (action & HV_ACTION_DELETE)
        return S_hv_delete_common(hv, keysv, key, klen, flags | (is_utf8 ? HVhek_UTF8 : 0), action,
                                  hash);

    if (SvMAGICAL(hv)) {
        // Lvalue requests take this branch too, so a tied hash hands out a proxy and does not
        // create an entry.
        if (SvRMAGICAL(hv) && !(action & (HV_ACTION_STORE | HV_ACTION_EXISTS))) {
            if (Zorv_mg_find((SV *)hv, ZORV_MAGIC_tied) || SvGMAGICAL(hv))
                return S_tied_fetch(hv, keysv, key, klen, flags, is_utf8, action);
        } else if (SvRMAGICAL(hv) && (action & HV_ACTION_EXISTS)) {
            if (Zorv_mg_find((SV *)hv, ZORV_MAGIC_tied) || SvGMAGICAL(hv))
                return S_tied_exists(hv, keysv, key, klen, flags, is_utf8);
        }
        // For a tied hash the magic has received the value and no entry is made, so null here does
        // not mean that the store failed.
        if ((action & HV_ACTION_STORE) && !S_store_magic(hv, keysv, key, klen, is_utf8, val)) {
            S_free_key(key, flags);
            return nullptr;
        }
    }

    if (!HvARRAY(hv)) {
        if (!(action & (HV_ACTION_LVALUE | HV_ACTION_STORE))) {
            S_free_key(key, flags);
            return nullptr;
        }
        S_alloc_buckets(hv);
    }

    if (is_utf8 && !(flags & HVhek_CANONICAL))
        S_downgrade_key(&key, &klen, &flags, &is_utf8, &hash);

    if (HvREHASH(hv))
        flags |= HVhek_REHASH;
    hash = S_hash_of(hv, keysv, key, klen, hash);
    const int masked_flags = flags & HVhek_MASK;

    // Becomes true only for a placeholder in a magical hash, where the search is left early but
    // the key is known to be permitted.
    bool found = false;
    for (HE *entry = HvARRAY(hv)[hash & (U32)HvMAX(hv)]; entry; entry = HeNEXT(entry)) {
        if (!S_key_matches(entry, hash, key, klen, flags))
            continue;
        if (action & (HV_ACTION_LVALUE | HV_ACTION_STORE)) {
            if ((action & HV_ACTION_STORE) && hv == ZV_strtab) {
                S_free_key(key, flags);
                Zorv_croak(S_strtab_error, "store");
            }
            const U8 want = zorv_stored_flags(hv, masked_flags);
            if (HeKFLAGS(entry) != want) {
                // Assignment through another spelling of the key gives the key
                // the new flags.
                if (HvSHAREKEYS(hv)) {
                    // Passes the masked flags, and the key buffer is still released at the end of
                    // this branch. The new record is obtained before the old one is given up.
                    HEK *new_hek = Zorv_share_hek_flags_(key, (I32)klen, hash, masked_flags);
                    Zorv_unshare_hek(HeKEY_hek(entry));
                    HeKEY_hek(entry) = new_hek;
                } else if (hv == ZV_strtab) {
                    S_free_key(key, flags);
                    Zorv_croak(S_strtab_error, (action & HV_ACTION_LVALUE) ? "fetch" : "store");
                } else {
                    HeKFLAGS(entry) = want;
                }
                if (masked_flags & HVhek_ENABLEHVKFLAGS)
                    HvHASKFLAGS_on(hv);
            }
            if (HeVAL(entry) == &ZV_sv_placeholder) {
                if (action & HV_ACTION_LVALUE) {
                    // Leaving the loop leads to the recursive store below, which copies the hash's
                    // magic onto the new value and then fills this same placeholder. Filling it
                    // here would leave the value without magic.
                    if (SvMAGICAL(hv)) {
                        found = true;
                        break;
                    }
                    HeVAL(entry) = Zorv_newSV(0);
                    --*Zorv_hv_placeholders_p(hv);
                } else {
                    HeVAL(entry) = val;
                    // Storing a placeholder over a placeholder leaves their number as it was.
                    if (val != &ZV_sv_placeholder)
                        --*Zorv_hv_placeholders_p(hv);
                }
            } else if (action & HV_ACTION_STORE) {
                // The entry holds the new value before a destructor of the old
                // one can look at it.
                SV *old = HeVAL(entry);
                HeVAL(entry) = val;
                SvREFCNT_dec(old);
            }
        } else if (HeVAL(entry) == &ZV_sv_placeholder) {
            S_free_key(key, flags);
            return nullptr;
        }
        S_free_key(key, flags);
        return (action & HV_ACTION_SLOT) ? (void *)&HeVAL(entry) : (void *)entry;
    }

    // In a restricted hash even reading an unknown key is an error; an existence test is the
    // exception and simply answers no.
    if (!found && SvREADONLY(hv) && !(action & HV_ACTION_EXISTS))
        S_hv_notallowed(flags, key, klen,
                        "Attempt to access disallowed key '%-p' in a restricted hash");
    if (!(action & (HV_ACTION_LVALUE | HV_ACTION_STORE))) {
        S_free_key(key, flags);
        return nullptr;
    }
    if (action & HV_ACTION_LVALUE) {
        val = Zorv_newSV(0);
        // The store runs through this function again so that the new value gets its magic. The
        // filter is skipped because it has already seen the key, and ownership of the key buffer
        // passes on with the flags.
        if (SvMAGICAL(hv))
            return Zorv_hv_common(
                hv, keysv, key, klen, flags,
                HV_ACTION_STORE | HV_ACTION_NO_KEY_FILTER | (action & HV_ACTION_SLOT), val, hash);
    }

    // Insert at the head of the bucket.
    if (hv == ZV_strtab) {
        S_free_key(key, flags);
        Zorv_croak(S_strtab_error, (action & HV_ACTION_LVALUE) ? "fetch" : "store");
    }
    if (val == &ZV_sv_placeholder)
        ++*Zorv_hv_placeholders_p(hv);
    if (!HvARRAY(hv))
        S_alloc_buckets(hv);
    HE *entry = S_insert(hv, key, klen, hash, flags, val);
    return (action & HV_ACTION_SLOT) ? (void *)&HeVAL(entry) : (void *)entry;
}

// A shortcut past the search for a key that the caller knows to be absent; a key already present
// would end up in the chain twice. The key must be plain bytes hashed with the ordinary seed, and
// its buffer stays the caller's. Null means that the general routine has to be used.
HE *Zorv_hv_plain_new_lvalue(HV *hv, const char *key, STRLEN klen, U32 hash) {
    // No magic of any kind (so no placeholders, whose count is magic), not
    // restricted, not the string table, keys hashed with the plain seed.
    if ((SvFLAGS(hv) & (SVs_GMG | SVs_SMG | SVs_RMG | SVf_READONLY | SVphv_REHASH)) ||
        SvMAGIC(hv) || !HvARRAY(hv) || hv == ZV_strtab)
        return nullptr;
    return S_insert(hv, key, klen, hash, 0, Zorv_newSV(0));
}

void *Zorv_hv_common_key_len(HV *hv, const char *key, I32 klen_i32, int action, SV *val, U32 hash) {
    // A negative length marks a UTF-8 key: -5 means five bytes of UTF-8. Widening before the
    // negation keeps the smallest 32-bit value from overflowing.
    if (klen_i32 < 0)
        return Zorv_hv_common(hv, nullptr, key, (STRLEN) - (I64)klen_i32, HVhek_UTF8, action, val,
                              hash);
    return Zorv_hv_common(hv, nullptr, key, (STRLEN)klen_i32, 0, action, val, hash);
}

SV *Zorv_hv_scalar(HV *hv) {
    if (SvRMAGICAL(hv)) {
        if (MAGIC *mg = Zorv_mg_find((SV *)hv, ZORV_MAGIC_tied))
            return Zorv_magic_scalarpack(hv, mg);
    }
    SV *sv = Zorv_sv_newmortal();
    // Three used buckets out of eight give "3/8". The figure counts buckets, not keys.
    if (HvFILL(hv))
        Zorv_sv_setpvf(sv, "%ld/%ld", (long)HvFILL(hv), (long)HvMAX(hv) + 1);
    else
        Zorv_sv_setiv(sv, 0);
    return sv;
}

// The count lives in the length field of a magic record, which is created on first use. The call
// can therefore change the hash, and even a count of zero then leaves it with magic.
I32 *Zorv_hv_placeholders_p(HV *hv) {
    MAGIC *mg = Zorv_mg_find((SV *)hv, ZORV_MAGIC_rhash);
    if (!mg) {
        mg = Zorv_sv_magicext((SV *)hv, nullptr, ZORV_MAGIC_rhash, nullptr, nullptr, 0);
        if (!mg)
            Zorv_croak("panic: hv_placeholders_p");
    }
    return &mg->mg_len;
}

// Reads the count without creating the record, so merely asking does not make a plain hash
// magical.
I32 Zorv_hv_placeholders_get(HV *hv) {
    MAGIC *mg = Zorv_mg_find((SV *)hv, ZORV_MAGIC_rhash);
    return mg ? mg->mg_len : 0;
}

void Zorv_hv_placeholders_set(HV *hv, I32 ph) {
    MAGIC *mg = Zorv_mg_find((SV *)hv, ZORV_MAGIC_rhash);
    // With no record and a count of zero, neither branch creates one, since a missing record
    // already reads as zero.
    if (mg)
        mg->mg_len = ph;
    else if (ph && !Zorv_sv_magicext((SV *)hv, nullptr, ZORV_MAGIC_rhash, nullptr, nullptr, ph))
        Zorv_croak("panic: hv_placeholders_set");
}

// Frees the scratch entries that are back in the pool; those held by live proxies are not on this
// list. The key buffer goes before its entry, and clearing the head lets later fetches start a new
// pool.
void Zorv_free_tied_hv_pool(void) {
    HE *he = (HE *)ZV_hv_fetch_ent_mh;
    while (he) {
        HE *next = HeNEXT(he);
        Zorv_safesysfree(HeKEY_hek(he));
        zorv_del_he(he);
        he = next;
    }
    ZV_hv_fetch_ent_mh = nullptr;
}

} // extern "C"
