// String equality and ordering, with mixed UTF-8 operands brought to one form,
// and the locale ordering through collation keys cached in the value.
#include "value/sv_inline.h"

#include "zorv/mg.h"

namespace {

// Compares two values as strings, for equality, for byte order and for the order of the current
// locale. Each comparison fetches both strings, and the first two bring a UTF-8 and a byte operand
// to one form before looking at the bytes. Temporary forms belong to the comparison and are
// released once the result is known. The locale order compares cached collation keys and falls
// back to Zorv_sv_cmp when keys are absent or equal.
constexpr I32 FETCH_FLAGS = SVopt_GET_MAGIC | SVopt_CONST_RETURN;

// A NULL value compares as the empty string.
inline const char *S_string_of(SV *sv, STRLEN *len) {
    if (!sv) {
        *len = 0;
        return "";
    }
    if (SvPOK(sv)) {
        *len = SvCUR(sv);
        return SvPVX_const(sv);
    }
    return Zorv_sv_2pv_flags(sv, len, FETCH_FLAGS);
}

// Fetching the same value twice may run its magic again and move the first
// answer: the first fetch is kept in a mortal copy.
inline SV *S_stable_first(SV *sv1, SV *sv2) {
    if (sv1 && sv1 == sv2 && (SvTHINKFIRST(sv1) || SvGMAGICAL(sv1))) {
        STRLEN len;
        const char *pv = S_string_of(sv1, &len);
        // The UTF-8 flag is read after the fetch, since making the string can change it. The copy
        // is mortal, so callers do not release it.
        return Zorv_newSVpvn_flags(pv, len, SVs_TEMP | (SvFLAGS(sv2) & SVf_UTF8));
    }
    return sv1;
}

inline bool S_mixed_utf8(const SV *sv1, STRLEN cur1, const SV *sv2, STRLEN cur2) {
    // The lengths come first because a null value has length zero and its flags must not be read.
    // Under HINT_BYTES the raw bytes are compared as they stand.
    return cur1 && cur2 && (SvUTF8(sv1) != 0) != (SvUTF8(sv2) != 0) &&
           !(ZV_curcop && (ZV_curcop->cop_hints & HINT_BYTES));
}

// The byte side decoded through the source encoding, in a new value.
SV *S_recoded(const char *pv, STRLEN cur, const char **out, STRLEN *outlen) {
    // Works on a copy, so the operand keeps its bytes. The caller must hold the result while it
    // uses the returned pointer, then drop it.
    SV *sv = Zorv_newSVpvn(pv, cur);
    Zorv_sv_recode_to_utf8(sv, ZV_encoding);
    *out = SvPVX_const(sv);
    *outlen = SvCUR(sv);
    return sv;
}

inline I32 S_memcmp_order(const char *pv1, STRLEN cur1, const char *pv2, STRLEN cur2) {
    const int r = memcmp(pv1, pv2, cur1 < cur2 ? cur1 : cur2);
    if (r)
        return r < 0 ? -1 : 1;
    // With an equal common part the shorter string sorts first: "ab" against "abc" gives -1.
    return cur1 < cur2 ? -1 : cur1 > cur2 ? 1 : 0;
}

} // namespace

extern "C" {

// Returns 1 or 0. Without a source encoding, the UTF-8 bytes C3 A9 come down to E9 and so equal a
// byte string holding E9.
I32 Zorv_sv_eq(SV *sv1, SV *sv2) {
    sv1 = S_stable_first(sv1, sv2);
    STRLEN cur1, cur2;
    const char *pv1 = S_string_of(sv1, &cur1);
    const char *pv2 = S_string_of(sv2, &cur2);
    SV *recoded = nullptr;
    char *converted = nullptr;
    if (S_mixed_utf8(sv1, cur1, sv2, cur2)) {
        if (ZV_encoding) {
            if (SvUTF8(sv1))
                recoded = S_recoded(pv2, cur2, &pv2, &cur2);
            else
                recoded = S_recoded(pv1, cur1, &pv1, &cur1);
            if (cur1 != cur2) {
                SvREFCNT_dec(recoded);
                return 0;
            }
        } else {
            // The UTF-8 side must come down to bytes to be equal at all.
            bool is_utf8 = true;
            if (SvUTF8(sv1)) {
                char *pv = (char *)Zorv_bytes_from_utf8((const U8 *)pv1, &cur1, &is_utf8);
                // An unchanged pointer means that no new block was made, and the operand's own
                // buffer must not be freed below.
                if (pv != pv1)
                    pv1 = converted = pv;
            } else {
                char *pv = (char *)Zorv_bytes_from_utf8((const U8 *)pv2, &cur2, &is_utf8);
                if (pv != pv2)
                    pv2 = converted = pv;
            }
            // Still UTF-8 means some character does not fit in a byte, so no byte string can equal
            // it.
            if (is_utf8) {
                Zorv_safesysfree(converted);
                return 0;
            }
        }
    }
    const I32 eq = cur1 == cur2 && (pv1 == pv2 || memcmp(pv1, pv2, cur1) == 0);
    // Released only now because pv1 or pv2 may point into it.
    SvREFCNT_dec(recoded);
    Zorv_safesysfree(converted);
    return eq;
}

// Here the byte side goes up to UTF-8, because characters beyond one byte need a place in the
// order too, and UTF-8 bytes sort in code point order.
I32 Zorv_sv_cmp(SV *sv1, SV *sv2) {
    sv1 = S_stable_first(sv1, sv2);
    STRLEN cur1, cur2;
    const char *pv1 = S_string_of(sv1, &cur1);
    const char *pv2 = S_string_of(sv2, &cur2);
    SV *recoded = nullptr;
    char *converted = nullptr;
    if (S_mixed_utf8(sv1, cur1, sv2, cur2)) {
        if (SvUTF8(sv1)) {
            if (ZV_encoding)
                recoded = S_recoded(pv2, cur2, &pv2, &cur2);
            else
                pv2 = converted = (char *)Zorv_bytes_to_utf8((const U8 *)pv2, &cur2);
        } else {
            if (ZV_encoding)
                recoded = S_recoded(pv1, cur1, &pv1, &cur1);
            else
                pv1 = converted = (char *)Zorv_bytes_to_utf8((const U8 *)pv1, &cur1);
        }
    }
    I32 cmp;
    if (!cur1)
        cmp = cur2 ? -1 : 0;
    else if (!cur2)
        cmp = 1;
    else
        cmp = S_memcmp_order(pv1, cur1, pv2, cur2);
    SvREFCNT_dec(recoded);
    Zorv_safesysfree(converted);
    return cmp;
}

I32 Zorv_sv_cmp_locale(SV *sv1, SV *sv2) {
    if (ZV_collation_standard)
        return Zorv_sv_cmp(sv1, sv2);
    STRLEN len1 = 0, len2 = 0;
    const char *pv1 = sv1 ? Zorv_sv_collxfrm(sv1, &len1) : nullptr;
    const char *pv2 = sv2 ? Zorv_sv_collxfrm(sv2, &len2) : nullptr;
    // A value without a key sorts before one that has a key; if neither has one, the plain order
    // decides.
    if (!pv1 || !len1) {
        if (pv2 && len2)
            return -1;
        return Zorv_sv_cmp(sv1, sv2);
    }
    if (!pv2 || !len2)
        return 1;
    const int r = memcmp(pv1, pv2, len1 < len2 ? len1 : len2);
    if (r)
        return r < 0 ? -1 : 1;
    // Equal keys: locales may ignore characters that the bytes still order.
    return Zorv_sv_cmp(sv1, sv2);
}

// Returns the value's collation key, or null with a zero length if there is none. The key stays
// owned by the magic, so the caller must not free it.
char *Zorv_sv_collxfrm(SV *sv, STRLEN *nxp) {
    MAGIC *mg = SvMAGICAL(sv) ? Zorv_mg_find(sv, ZORV_MAGIC_collxfrm) : nullptr;
    // The key block starts with the collation index it was built under; once ZV_collation_ix moves
    // on, the cached key is stale and is rebuilt.
    if (!mg || !mg->mg_ptr || *(const U32 *)mg->mg_ptr != ZV_collation_ix) {
        if (mg) {
            Zorv_safesysfree(mg->mg_ptr);
            mg->mg_ptr = nullptr;
            mg->mg_len = -1;
        }
        STRLEN len;
        const char *s = S_string_of(sv, &len);
        STRLEN xlen;
        if (char *xf = Zorv_mem_collxfrm(s, len, &xlen)) {
            if (!mg)
                mg = Zorv_sv_magicext(sv, nullptr, ZORV_MAGIC_collxfrm, &ZV_vtbl_collxfrm, nullptr,
                                      0);
            mg->mg_ptr = xf;
            mg->mg_len = (I32)xlen;
        }
    }
    if (mg && mg->mg_ptr) {
        *nxp = (STRLEN)mg->mg_len;
        // Skips the stored index, which mg_len does not count.
        return mg->mg_ptr + sizeof(ZV_collation_ix);
    }
    *nxp = 0;
    return nullptr;
}

} // extern "C"
