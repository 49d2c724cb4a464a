// Stand-ins for the number, UTF-8, class and lexer services the format engine
// calls. Each does what the values that exist today allow and dies with a
// panic where the missing machinery would be needed.
#include "value/sv_printf_standin.h"
#include "value/sv_inline.h"

#include "zorv/warnings.h"

namespace {

constexpr U32 S_UTF8_ACCEPT_EMPTY = 0x01;
constexpr U32 S_UTF8_ACCEPT_FE_FF = 0x08;
constexpr U32 S_UTF8_ACCEPT_SURROGATE = 0x20;
constexpr U32 S_UTF8_ACCEPT_FFFF = 0x40;
constexpr U32 S_WARN_UTF8 = 44;

STRLEN S_skip(U8 c) {
    if (c < 0xC0)
        return 1;
    if (c < 0xE0)
        return 2;
    if (c < 0xF0)
        return 3;
    if (c < 0xF8)
        return 4;
    if (c < 0xFC)
        return 5;
    if (c < 0xFE)
        return 6;
    return c == 0xFE ? 7 : 13;
}

STRLEN S_encoded_len(UV uv) {
    if (uv < 0x80)
        return 1;
    if (uv < 0x800)
        return 2;
    if (uv < 0x10000)
        return 3;
    if (uv < 0x200000)
        return 4;
    if (uv < 0x4000000)
        return 5;
    if (uv < 0x80000000)
        return 6;
    if (uv < ((UV)1 << 36))
        return 7;
    return 13;
}

void S_needs(const char *what) {
    Zorv_croak("panic: %s", what);
}

// Forward over n characters, clipped at the limit.
const U8 *S_hop(const U8 *s, const U8 *limit, I32 n) {
    while (n-- > 0 && s < limit) {
        STRLEN k = S_skip(*s);
        s = (STRLEN)(limit - s) < k ? limit : s + k;
    }
    return s;
}

} // namespace

extern "C" {

IV Zorv_sv_2iv_flags(SV *sv, I32 flags) {
    (void)flags;
    if (SvGMAGICAL(sv))
        S_needs("sv_2iv_flags of a magical value");
    if (SvIOKp(sv))
        return SvIVX(sv);
    if (SvNOKp(sv)) {
        NV nv = SvNVX(sv);
        if (nv != nv)
            return 0;
        if (nv <= (NV)IV_MIN)
            return IV_MIN;
        if (nv < (NV)IV_MAX)
            return (IV)nv;
        return nv < 18446744073709551616.0 ? (IV)(UV)nv : (IV)UV_MAX;
    }
    S_needs("sv_2iv_flags of a string, reference or undefined value");
    return 0;
}

UV Zorv_sv_2uv_flags(SV *sv, I32 flags) {
    (void)flags;
    if (SvGMAGICAL(sv))
        S_needs("sv_2uv_flags of a magical value");
    if (SvIOKp(sv))
        return SvUVX(sv);
    if (SvNOKp(sv)) {
        NV nv = SvNVX(sv);
        if (nv != nv)
            return 0;
        if (nv < 0)
            return nv <= (NV)IV_MIN ? (UV)IV_MIN : (UV)(IV)nv;
        return nv < 18446744073709551616.0 ? (UV)nv : UV_MAX;
    }
    S_needs("sv_2uv_flags of a string, reference or undefined value");
    return 0;
}

NV Zorv_sv_2nv(SV *sv) {
    if (SvGMAGICAL(sv))
        S_needs("sv_2nv of a magical value");
    if (SvNOKp(sv))
        return SvNVX(sv);
    if (SvIOKp(sv))
        return SvIsUV(sv) ? (NV)SvUVX(sv) : (NV)SvIVX(sv);
    S_needs("sv_2nv of a string, reference or undefined value");
    return 0;
}

STRLEN Zorv_sv_utf8_upgrade_flags_grow(SV *sv, I32 flags, STRLEN extra) {
    (void)flags;
    if (sv == &ZV_sv_undef)
        return 0;
    if (!SvPOK(sv)) {
        if (SvREADONLY(sv))
            S_needs("utf8 upgrade of a read-only value");
        STRLEN len;
        Zorv_sv_pvn_force_flags(sv, &len, SVopt_GET_MAGIC);
    }
    if (!SvUTF8(sv)) {
        if (SvIsSHAREDKEY(sv))
            Zorv_sv_force_normal_flags(sv, 0);
        const STRLEN cur = SvCUR(sv);
        STRLEN high = 0;
        for (STRLEN i = 0; i < cur; i++)
            high += (U8)SvPVX(sv)[i] >> 7;
        if (high) {
            U8 *s = (U8 *)Zorv_sv_grow(sv, cur + high + 1);
            U8 *d = s + cur + high;
            *d = '\0';
            for (U8 *e = s + cur; e > s;) {
                U8 c = *--e;
                if (c < 0x80) {
                    *--d = c;
                } else {
                    *--d = (U8)(0x80 | (c & 0x3F));
                    *--d = (U8)(0xC0 | (c >> 6));
                }
            }
            SvCUR(sv) = cur + high;
        }
        SvFLAGS(sv) |= SVf_UTF8;
    }
    if (extra && SvLEN(sv) < SvCUR(sv) + extra)
        Zorv_sv_grow(sv, SvCUR(sv) + extra);
    return SvCUR(sv);
}

void Zorv_sv_pos_u2b(SV *sv, I32 *offsetp, I32 *lenp) {
    STRLEN blen;
    const U8 *s;
    if (SvPOK(sv)) {
        s = (const U8 *)SvPVX_const(sv);
        blen = SvCUR(sv);
    } else {
        s = (const U8 *)Zorv_sv_2pv_flags(sv, &blen, SVopt_GET_MAGIC | SVopt_CONST_RETURN);
    }
    const U8 *end = s + blen;
    const U8 *p = S_hop(s, end, *offsetp);
    if (lenp)
        *lenp = (I32)(S_hop(p, end, *lenp) - p);
    *offsetp = (I32)(p - s);
}

STRLEN Zorv_utf8_length(const U8 *s, const U8 *e) {
    STRLEN n = 0;
    while (s < e) {
        STRLEN k = S_skip(*s);
        if ((STRLEN)(e - s) < k)
            S_needs("utf8_length of a truncated character");
        s += k;
        n++;
    }
    return n;
}

UV Zorv_utf8n_to_uvuni(const U8 *s, STRLEN curlen, STRLEN *retlen, U32 flags) {
    if (curlen == 0) {
        if (!(flags & S_UTF8_ACCEPT_EMPTY))
            S_needs("utf8n_to_uvuni of an empty string");
        if (retlen)
            *retlen = 0;
        return 0;
    }
    const U8 c = *s;
    if (c < 0x80) {
        if (retlen)
            *retlen = 1;
        return c;
    }
    if (c < 0xC0 || (c >= 0xFE && !(flags & S_UTF8_ACCEPT_FE_FF)))
        S_needs("utf8n_to_uvuni of a malformed character");
    const STRLEN len = S_skip(c);
    if (curlen < len)
        S_needs("utf8n_to_uvuni of a truncated character");
    UV uv = len >= 7 ? 0 : (UV)(c & (0x7F >> len));
    for (STRLEN i = 1; i < len; i++) {
        if ((s[i] & 0xC0) != 0x80)
            S_needs("utf8n_to_uvuni of a malformed character");
        UV next = (uv << 6) | (s[i] & 0x3F);
        if (next < uv || (len == 13 && i == 1 && s[i] != 0x80))
            S_needs("utf8n_to_uvuni of an overflowing character");
        uv = next;
    }
    if ((uv >= 0xD800 && uv <= 0xDFFF && !(flags & S_UTF8_ACCEPT_SURROGATE)) ||
        S_encoded_len(uv) < len || (uv == 0xFFFF && !(flags & S_UTF8_ACCEPT_FFFF)))
        S_needs("utf8n_to_uvuni of a malformed character");
    if (retlen)
        *retlen = len;
    return uv;
}

U8 *Zorv_uvuni_to_utf8_flags(U8 *d, UV uv, UV flags) {
    if (Zorv_ckwarn(S_WARN_UTF8)) {
        if (uv >= 0xD800 && uv <= 0xDFFF) {
            if (!(flags & 0x1))
                Zorv_warner(S_WARN_UTF8, "UTF-16 surrogate 0x%04lx", (unsigned long)uv);
        } else if (((uv >= 0xFDD0 && uv <= 0xFDEF && !(flags & 0x2)) ||
                    ((uv & 0xFFFE) == 0xFFFE && !(flags & 0x4))) &&
                   (uv <= 0x10FFFF || !(flags & 0x8))) {
            Zorv_warner(S_WARN_UTF8, "Unicode non-character 0x%04lx is illegal for interchange",
                        (unsigned long)uv);
        }
    }
    const STRLEN len = S_encoded_len(uv);
    if (len == 1) {
        *d = (U8)uv;
        return d + 1;
    }
    static const U8 lead[] = {0, 0, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC, 0xFE};
    // The 13-byte form carries 72 bits: 12 six-bit groups after a bare lead.
    const STRLEN groups = len == 13 ? 12 : len - 1;
    for (STRLEN i = groups; i > 0; i--) {
        const unsigned shift = (unsigned)(6 * (i - 1));
        d[groups - i + 1] = (U8)(0x80 | (shift < 64 ? (uv >> shift) & 0x3F : 0));
    }
    const unsigned top = (unsigned)(6 * groups);
    d[0] = len == 13 ? (U8)0xFF : (U8)(lead[len] | (top < 64 ? uv >> top : 0));
    return d + len;
}

bool Zorv_sv_derived_from(SV *sv, const char *name) {
    if (SvROK(sv) && !SvOBJECT(SvRV(sv)))
        return strcmp(Zorv_sv_reftype(SvRV(sv), 0), name) == 0;
    S_needs("sv_derived_from needs class lookup");
    return false;
}

bool Zorv_hv_exists(HV *hv, const char *key, I32 klen) {
    (void)hv;
    (void)key;
    (void)klen;
    S_needs("hv_exists of a hash entry");
    return false;
}

char *Zorv_scan_vstring(const char *s, const char *e, SV *sv) {
    (void)s;
    (void)e;
    (void)sv;
    S_needs("scan_vstring needs the lexer");
    return nullptr;
}

} // extern "C"
