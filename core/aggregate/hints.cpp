// The hints chain: immutable, counted entries shared by statements, newest
// first. The value kind rides in the key record's flag byte, so a hints key
// never shares a record with a hash key of the same bytes.
#include <stdlib.h>
#include <string.h>

#include "aggregate/hv_inline.h"
#include "zorv/zorv.h"

namespace {

// Keeps scoped settings as chains of immutable entries, each one block holding a link to its
// parent, a shared key record and a value packed by kind. Creation normalises the key and value
// and passes them to one common constructor, which puts the new entry in front of its parent.
// Lookup and the conversion to a hash both walk from the newest entry, so the first entry met for
// a key wins and a deletion entry hides older ones. Statement labels use the same entries under a
// reserved key. Releasing a chain drops counts entry by entry until it meets one that is still
// held elsewhere.
constexpr U8 RHE_UNDEF = 0x00;
// Marks a key as removed at this point of the chain. Older entries cannot be edited because other
// chains may share them, so the removal has to be an entry of its own.
constexpr U8 RHE_DELETE = 0x10;
constexpr U8 RHE_IV = 0x20;
constexpr U8 RHE_UV = 0x30;
constexpr U8 RHE_PV = 0x40;
constexpr U8 RHE_PV_UTF8 = 0x50;
// Selects the kind from a byte that also carries key flags: 0x51 & 0x70 gives 0x50, RHE_PV_UTF8.
// Key flags that overlap these bits would corrupt the kind.
constexpr U8 RHE_KIND_MASK = 0x70;

inline U8 &S_flags(const refcounted_he *he) {
    return *(U8 *)&he->refcounted_he_data[0];
}
// String values start at byte 1 of the data area, straight after the flag byte.
inline char *S_strbytes(const refcounted_he *he) {
    return (char *)&he->refcounted_he_data[1];
}

// The key's bytes: the buffer itself when it is a string, else its string form.
const char *S_key_of(SV *keysv, STRLEN *len) {
    // The returned pointer belongs to the scalar, so it must not be freed here and is good only
    // while the scalar keeps its buffer.
    if (SvPOK(keysv)) {
        *len = SvCUR(keysv);
        return SvPVX_const(keysv);
    }
    return Zorv_sv_2pv_flags(keysv, len, SVopt_GET_MAGIC);
}

// Takes over the caller's reference to the parent and returns an entry with a count of one. The
// value is copied, so the caller keeps its buffer. The length vlen matters for string kinds alone.
refcounted_he *S_refcounted_he_new_common(refcounted_he *parent, const char *key, STRLEN klen,
                                          U8 flags, U8 kind, const void *value, STRLEN vlen) {
    const bool is_str = kind == RHE_PV || kind == RHE_PV_UTF8;
    // One flag byte, plus the string and its terminator when there is one: "abc" needs the offset
    // + 1 + 3 + 1. Numbers live in the union and add nothing.
    const size_t size = offsetof(refcounted_he, refcounted_he_data) + 1 + (is_str ? vlen + 1 : 0);
    auto *he = (refcounted_he *)Zorv_safesysmalloc(size);
    he->refcounted_he_next = parent;
    if (is_str) {
        memcpy(S_strbytes(he), value, vlen);
        S_strbytes(he)[vlen] = '\0';
        // The length is kept beside the bytes, so a value with embedded NUL bytes survives
        // although it is also terminated.
        he->refcounted_he_val.refcounted_he_u_len = vlen;
    } else if (kind == RHE_IV) {
        he->refcounted_he_val.refcounted_he_u_iv = *(const IV *)value;
    } else if (kind == RHE_UV) {
        he->refcounted_he_val.refcounted_he_u_uv = *(const UV *)value;
    } else {
        he->refcounted_he_val.refcounted_he_u_len = 0;
    }
    // Lookup computes its hash with the same seed over the same bytes; a different seed here would
    // make entries unfindable.
    const U32 hash = key_hash(ZV_hash_seed, key, klen);
    he->refcounted_he_hek = Zorv_share_hek_flags_(key, (I32)klen, hash, flags);
    // This flag means that the caller passed a converted copy of the key, which is released here
    // once the shared record has been made from it.
    if (flags & HVhek_WASUTF8)
        Zorv_safesysfree((void *)key);
    he->refcounted_he_refcnt = 1;
    S_flags(he) = flags;
    return he;
}

// Builds a new scalar on each call, except for a deletion, which yields the shared placeholder
// itself. Callers have to test for that one before they treat the result as their own.
SV *S_refcounted_he_value(const refcounted_he *he) {
    const U8 kind = S_flags(he) & RHE_KIND_MASK;
    switch (kind) {
    case RHE_UNDEF:
        return Zorv_newSV(0);
    case RHE_DELETE:
        return &ZV_sv_placeholder;
    case RHE_IV:
        return Zorv_newSViv(he->refcounted_he_val.refcounted_he_u_iv);
    case RHE_UV:
        return Zorv_newSVuv(he->refcounted_he_val.refcounted_he_u_uv);
    case RHE_PV:
    case RHE_PV_UTF8: {
        SV *sv = Zorv_newSVpvn_flags(S_strbytes(he), he->refcounted_he_val.refcounted_he_u_len,
                                     kind == RHE_PV_UTF8 ? SVf_UTF8 : 0);
        // String values are handed out read-only, while the numeric and undefined ones are not.
        SvFLAGS(sv) |= SVf_READONLY;
        return sv;
    }
    default:
        Zorv_croak("panic: refcounted_he_value bad flags %x", (unsigned)S_flags(he));
    }
}

// A shared-key string carries its key record just in front of its bytes.
bool S_is_shared_key(const SV *sv) {
    // These tests together justify stepping back from the string pointer to its key record. If a
    // string with its own buffer passed, the caller would read unrelated memory as a hash.
    return SvPOK(sv) && SvLEN(sv) == 0 && (SvFLAGS(sv) & SVf_FAKE) && SvREADONLY(sv) &&
           SvTYPE(sv) < SVt_PVMG;
}

// Entries of the value placeholder shadow older entries while a chain is
// turned into a hash; they are dropped once it is built.
void S_drop_placeholders(HV *hv, U32 count) {
    HE **buckets = HvARRAY(hv);
    for (STRLEN i = 0; i <= HvMAX(hv) && count; i++) {
        // Points at the link that leads to the current entry, so removal is the same at the head
        // and in mid-chain, and the link stays put after a removal.
        HE **link = &buckets[i];
        while (HE *entry = *link) {
            if (HeVAL(entry) != &ZV_sv_placeholder) {
                link = &HeNEXT(entry);
                continue;
            }
            *link = HeNEXT(entry);
            // The bucket has just become empty only if the removed entry was both its first and
            // its last.
            if (link == &buckets[i] && !*link)
                HvFILL(hv)--;
            Zorv_unshare_hek(HeKEY_hek(entry));
            zorv_del_he(entry);
            HvTOTALKEYS(hv)--;
            if (!--count)
                break;
        }
    }
}

} // namespace

extern "C" {

// A string form takes precedence over an integer one, so a value that has both is stored as a
// string. The new entry takes over the reference to the parent.
refcounted_he *Zorv_refcounted_he_new(refcounted_he *parent, SV *keysv, SV *value) {
    STRLEN klen;
    const char *key = S_key_of(keysv, &klen);
    const bool key_utf8 = SvUTF8(keysv);

    U8 kind;
    const void *vbytes = nullptr;
    STRLEN vlen = 0;
    IV iv = 0;
    const SV *target = SvTYPE(value) == SVt_BIND ? value->sv_u.svu_bind : value;
    if (SvPOK(value)) {
        kind = SvUTF8(value) ? RHE_PV_UTF8 : RHE_PV;
        vbytes = SvPVX_const(value);
        vlen = SvCUR(value);
    } else if (SvIOK(value)) {
        kind = SvIsUV(value) ? RHE_UV : RHE_IV;
        iv = SvIVX(value);
        // Unsigned values pass through the signed variable with their bits unchanged: the largest
        // one becomes -1 here and is read back through a UV pointer as the original.
        vbytes = &iv;
    } else if (value == &ZV_sv_placeholder) {
        kind = RHE_DELETE;
    } else if (SvFLAGS(target) & 0xff00) {
        vbytes = Zorv_sv_2pv_flags(value, &vlen, SVopt_GET_MAGIC);
        kind = SvUTF8(value) ? RHE_PV_UTF8 : RHE_PV;
    } else {
        kind = RHE_UNDEF;
    }

    U8 kflags = 0;
    if (key_utf8) {
        bool is_utf8 = true;
        // A key whose characters all fit in one byte is stored in that form: the two UTF-8 bytes
        // of "é" become one, and klen drops from 2 to 1. Otherwise the key keeps its bytes and the
        // UTF-8 flag.
        const char *down = (const char *)Zorv_bytes_from_utf8((const U8 *)key, &klen, &is_utf8);
        if (is_utf8) {
            kflags = HVhek_UTF8;
        } else if (down != key) {
            kflags = HVhek_WASUTF8;
            key = down;
        }
    }
    return S_refcounted_he_new_common(parent, key, klen, (U8)(kind | kflags), kind, vbytes, vlen);
}

// Returns a mortal copy of the newest value, or the placeholder when the key is absent or deleted;
// the caller cannot tell those two apart. A hash of 0 means "not computed yet".
SV *Zorv_refcounted_he_fetch(const refcounted_he *chain, SV *keysv, const char *key, STRLEN klen,
                             U32 flags, U32 hash) {
    bool is_utf8 = flags & HVhek_UTF8;
    if (keysv) {
        if (flags & HVhek_FREEKEY)
            Zorv_safesysfree((void *)key);
        key = S_key_of(keysv, &klen);
        // From here the key points into the scalar, so the flag that asks for it to be freed must
        // go.
        flags = 0;
        is_utf8 = SvUTF8(keysv);
    }
    SV *result = &ZV_sv_placeholder;
    if (chain) {
        if (!hash) {
            if (keysv && S_is_shared_key(keysv))
                hash = HEK_HASH((const HEK *)(SvPVX_const(keysv) - HEK_BASESIZE));
            else
                hash = key_hash(ZV_hash_seed, key, klen);
        }
        for (; chain; chain = chain->refcounted_he_next) {
            const HEK *hek = chain->refcounted_he_hek;
            if (HEK_HASH(hek) != hash || (STRLEN)HEK_LEN(hek) != klen ||
                memcmp(HEK_KEY(hek), key, klen) != 0 || (bool)HEK_UTF8(hek) != is_utf8)
                continue;
            // A deletion leaves the result as the placeholder but still ends the walk, so an older
            // value does not show through.
            if ((S_flags(chain) & RHE_KIND_MASK) != RHE_DELETE)
                result = Zorv_sv_2mortal(S_refcounted_he_value(chain));
            break;
        }
    }
    if (flags & HVhek_FREEKEY)
        Zorv_safesysfree((void *)key);
    return result;
}

HV *Zorv_refcounted_he_chain_2hv(const refcounted_he *chain) {
    HV *hv = (HV *)Zorv_newSV_type(SVt_PVHV);
    // The maximum is also the bucket mask, so 7 means eight buckets. The array does not grow here,
    // and the literal 7 in the bucket choice below must agree with it.
    HvMAX(hv) = 7;
    HvARRAY(hv) = (HE **)Zorv_safesyscalloc(8, sizeof(HE *));
    U32 placeholders = 0;
    for (; chain; chain = chain->refcounted_he_next) {
        HEK *hek = chain->refcounted_he_hek;
        const U32 hash = HEK_HASH(hek);
        HE **bucket = &HvARRAY(hv)[hash & 7];
        bool seen = false;
        for (HE *e = *bucket; e; e = HeNEXT(e)) {
            const HEK *ek = HeKEY_hek(e);
            if (HEK_HASH(ek) != hash)
                continue;
            // The same record settles the match at once. Bytes are still compared because the
            // value kind is part of a record's flags, so one key with two kinds of value has two
            // records.
            if (ek == hek || (HEK_LEN(ek) == HEK_LEN(hek) && HEK_UTF8(ek) == HEK_UTF8(hek) &&
                              memcmp(HEK_KEY(ek), HEK_KEY(hek), (size_t)HEK_LEN(hek)) == 0)) {
                seen = true;
                break;
            }
        }
        if (seen)
            continue;
        HE *entry = zorv_new_he();
        HeKEY_hek(entry) = share_hek_hek(hek);
        // A deletion goes in as a placeholder, so that older entries for the key count as seen and
        // are skipped.
        HeVAL(entry) = S_refcounted_he_value(chain);
        if (HeVAL(entry) == &ZV_sv_placeholder)
            placeholders++;
        if (!*bucket)
            HvFILL(hv)++;
        HeNEXT(entry) = *bucket;
        *bucket = entry;
        HvTOTALKEYS(hv)++;
    }
    if (placeholders)
        S_drop_placeholders(hv, placeholders);
    HvHASKFLAGS_on(hv);
    return hv;
}

// Entries are malloc'd blocks; each holds one reference to the next.
void Zorv_refcounted_he_free(refcounted_he *he) {
    while (he) {
        if (--he->refcounted_he_refcnt)
            return;
        refcounted_he *next = he->refcounted_he_next;
        Zorv_unshare_hek(he->refcounted_he_hek);
        free(he);
        he = next;
    }
}

// Looks at the newest entry alone, so a label is found only while nothing has been put in front of
// it. The returned string lies inside the entry and lives as long as it does.
const char *Zorv_fetch_cop_label(refcounted_he *chain, STRLEN *len, U32 *flags) {
    if (!chain)
        return nullptr;
    const HEK *hek = chain->refcounted_he_hek;
    if (HEK_LEN(hek) != 1 || HEK_KEY(hek)[0] != ':')
        return nullptr;
    const U8 kind = S_flags(chain) & RHE_KIND_MASK;
    if (kind != RHE_PV && kind != RHE_PV_UTF8)
        return nullptr;
    if (len)
        *len = chain->refcounted_he_val.refcounted_he_u_len;
    if (flags)
        *flags = kind == RHE_PV_UTF8 ? SVf_UTF8 : 0;
    return S_strbytes(chain);
}

// The flags carry just the kind, so the constructor does not try to free the literal key. The
// label ends at its first NUL byte.
refcounted_he *Zorv_store_cop_label(refcounted_he *chain, const char *label) {
    return S_refcounted_he_new_common(chain, ":", 1, RHE_PV, RHE_PV, label, strlen(label));
}

HV *Zorv_hv_copy_hints_hv(HV *ohv) {
    HV *hv = (HV *)Zorv_newSV_type(SVt_PVHV);
    if (ohv && HvFILL(ohv)) {
        // The copy walks the source with the source's own iterator, so its position is saved here
        // and put back afterwards for a caller in the middle of an iteration.
        const I32 riter = HvRITER_get(ohv);
        HE *const eiter = HvEITER_get(ohv);
        STRLEN max = HvMAX(ohv);
        // Shrinks the copy while it would have at least twice as many buckets as are in use: a
        // maximum of 31 with 5 used goes to 15, then 7, and stops as 8 < 10.
        while (max && max + 1 >= 2 * (STRLEN)HvFILL(ohv))
            max /= 2;
        HvMAX(hv) = max;
        Zorv_hv_iterinit(ohv);
        while (HE *entry = Zorv_hv_iternext_flags(ohv, 0)) {
            SV *copy = Zorv_newSVsv(HeVAL(entry));
            SV *keysv = Zorv_newSVhek(HeKEY_hek(entry));
            Zorv_sv_magic(copy, nullptr, ZORV_MAGIC_hintselem, (const char *)keysv, HEf_SVKEY);
            SvREFCNT_dec(keysv);
            Zorv_hv_common(hv, nullptr, HeKEY(entry), (STRLEN)HeKLEN(entry), HeKFLAGS(entry),
                           HV_ACTION_STORE | HV_ACTION_SLOT, copy, HeHASH(entry));
        }
        Zorv_hv_riter_set(ohv, riter);
        Zorv_hv_eiter_set(ohv, eiter);
    }
    // The hash gets its magic after the copying; earlier, the stores above would have gone through
    // the magic path.
    Zorv_sv_magic((SV *)hv, nullptr, ZORV_MAGIC_hints, nullptr, 0);
    return hv;
}

} // extern "C"
