// Character classes and case mapping of any code point, answered by the
// library's Unicode tables; each class and mapping keeps its swash for the life
// of the interpreter.
#include <string.h>

#include "zorv/zorv.h"

extern "C" {
// Null marks a table as not loaded yet. The functions below take the address of one of these
// pointers and fill it on first use, so a class that is never asked about costs nothing.
SV *ZV_utf8_alnum = nullptr;
SV *ZV_utf8_idstart = nullptr;
SV *ZV_utf8_idcont = nullptr;
SV *ZV_utf8_alpha = nullptr;
SV *ZV_utf8_ascii = nullptr;
SV *ZV_utf8_space = nullptr;
SV *ZV_utf8_zorv_space = nullptr;
SV *ZV_utf8_zorv_word = nullptr;
SV *ZV_utf8_digit = nullptr;
SV *ZV_utf8_posix_digit = nullptr;
SV *ZV_utf8_upper = nullptr;
SV *ZV_utf8_lower = nullptr;
SV *ZV_utf8_cntrl = nullptr;
SV *ZV_utf8_graph = nullptr;
SV *ZV_utf8_print = nullptr;
SV *ZV_utf8_punct = nullptr;
SV *ZV_utf8_xdigit = nullptr;
SV *ZV_utf8_mark = nullptr;
SV *ZV_utf8_X_begin = nullptr;
SV *ZV_utf8_X_extend = nullptr;
SV *ZV_utf8_X_prepend = nullptr;
SV *ZV_utf8_X_non_hangul = nullptr;
SV *ZV_utf8_X_L = nullptr;
SV *ZV_utf8_X_LV = nullptr;
SV *ZV_utf8_X_LVT = nullptr;
SV *ZV_utf8_X_T = nullptr;
SV *ZV_utf8_X_V = nullptr;
SV *ZV_utf8_X_LV_LVT_V = nullptr;
// These four hold case mappings, whose lookups give a code point instead of a yes or no.
SV *ZV_utf8_toupper = nullptr;
SV *ZV_utf8_totitle = nullptr;
SV *ZV_utf8_tolower = nullptr;
SV *ZV_utf8_tofold = nullptr;
}

namespace {

bool S_is_utf8_common(const U8 *p, SV **swash, const char *property) {
    // The check comes before the lookup, so the table is only asked about a complete, well-formed
    // character. Anything malformed is in no class, and the same goes for characters led by 0xFE
    // or 0xFF.
    if (!Zorv_is_utf8_char(p))
        return false;
    if (!*swash)
        *swash = Zorv_swash_init("utf8", property, &ZV_sv_undef, 1, 0);
    return Zorv_swash_fetch(*swash, p, true) != 0;
}

} // namespace

extern "C" {

// Each use defines one test that ties a class to its cached table and to the property name by
// which that table is loaded. The global is passed by address so that the first call can store
// into it.
#define ZORV_CLASS(name, global, property)                                                         \
    bool Zorv_is_utf8_##name(const U8 *p) {                                                        \
        return S_is_utf8_common(p, &global, property);                                            \
    }
ZORV_CLASS(alnum, ZV_utf8_alnum, "IsWord")
ZORV_CLASS(alpha, ZV_utf8_alpha, "IsAlpha")
ZORV_CLASS(ascii, ZV_utf8_ascii, "IsAscii")
ZORV_CLASS(space, ZV_utf8_space, "IsSpaceZorv")
ZORV_CLASS(zorv_space, ZV_utf8_zorv_space, "IsZorvSpace")
ZORV_CLASS(zorv_word, ZV_utf8_zorv_word, "IsZorvWord")
ZORV_CLASS(digit, ZV_utf8_digit, "IsDigit")
ZORV_CLASS(posix_digit, ZV_utf8_posix_digit, "IsPosixDigit")
ZORV_CLASS(upper, ZV_utf8_upper, "IsUppercase")
ZORV_CLASS(lower, ZV_utf8_lower, "IsLowercase")
ZORV_CLASS(cntrl, ZV_utf8_cntrl, "IsCntrl")
ZORV_CLASS(graph, ZV_utf8_graph, "IsGraph")
ZORV_CLASS(print, ZV_utf8_print, "IsPrint")
ZORV_CLASS(punct, ZV_utf8_punct, "IsPunct")
ZORV_CLASS(xdigit, ZV_utf8_xdigit, "IsXDigit")
ZORV_CLASS(mark, ZV_utf8_mark, "IsM")
ZORV_CLASS(X_begin, ZV_utf8_X_begin, "_X_Begin")
ZORV_CLASS(X_extend, ZV_utf8_X_extend, "_X_Extend")
ZORV_CLASS(X_prepend, ZV_utf8_X_prepend, "GCB=Prepend")
ZORV_CLASS(X_non_hangul, ZV_utf8_X_non_hangul, "HST=Not_Applicable")
ZORV_CLASS(X_L, ZV_utf8_X_L, "GCB=L")
ZORV_CLASS(X_LV, ZV_utf8_X_LV, "GCB=LV")
ZORV_CLASS(X_LVT, ZV_utf8_X_LVT, "GCB=LVT")
ZORV_CLASS(X_T, ZV_utf8_X_T, "GCB=T")
ZORV_CLASS(X_V, ZV_utf8_X_V, "GCB=V")
ZORV_CLASS(X_LV_LVT_V, ZV_utf8_X_LV_LVT_V, "_X_LV_LVT_V")
#undef ZORV_CLASS

bool Zorv_is_utf8_idfirst(const U8 *p) {
    // The underscore is answered from its single byte, before any validity check or table lookup.
    return *p == '_' || S_is_utf8_common(p, &ZV_utf8_idstart, "IdStart");
}

bool Zorv_is_utf8_idcont(const U8 *p) {
    return *p == '_' || S_is_utf8_common(p, &ZV_utf8_idcont, "IdContinue");
}

// Encodes the code point and passes it to the UTF-8 test of the same name, which must already be
// declared. Flags of 0 mean that asking about a surrogate or a non-character can itself warn. The
// _lc form gives the same answer and does not consult the locale.
#define ZORV_UNI_CLASS(name)                                                                       \
    bool Zorv_is_uni_##name(UV c) {                                                                \
        U8 tmpbuf[UTF8_MAXBYTES + 1];                                                              \
        Zorv_uvuni_to_utf8_flags(tmpbuf, c, 0);                                                    \
        return Zorv_is_utf8_##name(tmpbuf);                                                        \
    }                                                                                              \
    bool Zorv_is_uni_##name##_lc(UV c) {                                                           \
        return Zorv_is_uni_##name(c);                                                              \
    }
ZORV_UNI_CLASS(alnum)
ZORV_UNI_CLASS(idfirst)
ZORV_UNI_CLASS(alpha)
ZORV_UNI_CLASS(ascii)
ZORV_UNI_CLASS(space)
ZORV_UNI_CLASS(digit)
ZORV_UNI_CLASS(upper)
ZORV_UNI_CLASS(lower)
ZORV_UNI_CLASS(cntrl)
ZORV_UNI_CLASS(graph)
ZORV_UNI_CLASS(print)
ZORV_UNI_CLASS(punct)
ZORV_UNI_CLASS(xdigit)
#undef ZORV_UNI_CLASS

UV Zorv_to_utf8_case(const U8 *p, U8 *ustrp, STRLEN *lenp, SV **swashp, const char *normal,
                     const char *special) {
    // The source is copied into key before ustrp is written, and p is not read again. This lets p
    // and ustrp be the same buffer, as the Zorv_to_uni_ functions below rely on.
    U8 key[UTF8_MAXBYTES + 1];
    const UV c = Zorv_utf8_to_uvchr(p, nullptr);
    const STRLEN keylen = (STRLEN)(Zorv_uvuni_to_utf8_flags(key, c, 0) - key);
    STRLEN len = 0;
    if (!*swashp)
        *swashp = Zorv_swash_init("utf8", normal, &ZV_sv_undef, 4, 0);
    // Special mappings are tried first because they can give several characters where the plain
    // table gives one code point. Below 0x100 only 0xDF is looked up: Unicode's full uppercase of
    // it is "SS".
    if (special && (c == 0xDF || c > 0xFF)) {
        HV *hv = Zorv_get_hv(special, 0);
        SV **svp = hv ? (SV **)Zorv_hv_common_key_len(hv, (const char *)key, (I32)keylen,
                                                      HV_ACTION_SLOT, nullptr, 0)
                      : nullptr;
        if (svp && *svp) {
            STRLEN vlen;
            const char *s;
            if (SvPOK(*svp)) {
                s = SvPVX_const(*svp);
                vlen = SvCUR(*svp);
            } else {
                s = Zorv_sv_2pv_flags(*svp, &vlen, SVopt_GET_MAGIC);
            }
            // A single byte is taken as a code point and encoded, so 0xE9 is stored as C3 A9. A
            // longer value is copied as it is, and must therefore already be UTF-8.
            if (vlen == 1) {
                len = (STRLEN)(Zorv_uvuni_to_utf8_flags(ustrp, *(const U8 *)s, 0) - ustrp);
            } else {
                // The caller's buffer holds the longest mapping of one character.
                len = vlen < UTF8_MAXBYTES_CASE ? vlen : UTF8_MAXBYTES_CASE;
                memcpy(ustrp, s, len);
            }
        }
    }
    // Reached with len still 0 when there was no special entry or when it was empty.
    if (!len) {
        // A result of 0 means that the table has no mapping for this character.
        const UV m = Zorv_swash_fetch(*swashp, key, true);
        if (m)
            len = (STRLEN)(Zorv_uvuni_to_utf8_flags(ustrp, m, 0) - ustrp);
    }
    // With no mapping in either table, the character maps to itself.
    if (!len) {
        memcpy(ustrp, key, keylen);
        len = keylen;
    }
    if (lenp)
        *lenp = len;
    // Only the first code point of the result is returned; the full text is in ustrp, with its
    // length in *lenp. For a mapping to "SS" the return value is 0x53 and the length 2.
    return len ? Zorv_utf8_to_uvchr(ustrp, nullptr) : 0;
}

// The code point version encodes c into the caller's buffer and then maps it in place. That buffer
// must have room for the longest mapping, not just for the character passed in.
#define ZORV_CASE(name, global, normal, special)                                                   \
    UV Zorv_to_utf8_##name(const U8 *p, U8 *ustrp, STRLEN *lenp) {                                 \
        return Zorv_to_utf8_case(p, ustrp, lenp, &global, normal, special);                       \
    }                                                                                              \
    UV Zorv_to_uni_##name(UV c, U8 *p, STRLEN *lenp) {                                             \
        Zorv_uvchr_to_utf8_flags(p, c, 0);                                                         \
        return Zorv_to_utf8_##name(p, p, lenp);                                                    \
    }
// Each mapping names its cached table, the plain table to load and the hash of special cases. The
// fold entry is the one Zorv_ibcmp_utf8 uses.
ZORV_CASE(upper, ZV_utf8_toupper, "ToUpper", "utf8::ToSpecUpper")
ZORV_CASE(title, ZV_utf8_totitle, "ToTitle", "utf8::ToSpecTitle")
ZORV_CASE(lower, ZV_utf8_tolower, "ToLower", "utf8::ToSpecLower")
ZORV_CASE(fold, ZV_utf8_tofold, "ToFold", "utf8::ToSpecFold")
#undef ZORV_CASE

#define ZORV_CASE_LC(name)                                                                         \
    U32 Zorv_to_uni_##name##_lc(U32 c) {                                                           \
        U8 tmpbuf[UTF8_MAXBYTES_CASE + 1];                                                         \
        STRLEN len;                                                                                \
        return (U32)Zorv_to_uni_##name(c, tmpbuf, &len);                                           \
    }
ZORV_CASE_LC(upper)
ZORV_CASE_LC(title)
ZORV_CASE_LC(lower)
#undef ZORV_CASE_LC

} // extern "C"
