// Lengths and positions of UTF-8 strings. The position cache is not built yet:
// every conversion walks the string.
#include "zorv/zorv.h"

namespace {

const U8 *S_string(SV *sv, STRLEN *len, U32 flags) {
    if (SvPOK(sv)) {
        *len = SvCUR(sv);
        return (const U8 *)SvPVX_const(sv);
    }
    return (const U8 *)Zorv_sv_2pv_flags(sv, len, (I32)flags);
}

// Steps over n characters, never past end.
const U8 *S_hop(const U8 *p, const U8 *end, STRLEN n) {
    while (n-- > 0 && p < end) {
        const STRLEN k = ZV_utf8skip[*p];
        p = (STRLEN)(end - p) < k ? end : p + k;
    }
    return p;
}

} // namespace

extern "C" {

STRLEN Zorv_sv_len(SV *sv) {
    if (!sv)
        return 0;
    if (SvGMAGICAL(sv))
        return Zorv_mg_length(sv);
    STRLEN len;
    S_string(sv, &len, SVopt_GET_MAGIC | SVopt_CONST_RETURN);
    return len;
}

STRLEN Zorv_sv_len_utf8(SV *sv) {
    if (!sv)
        return 0;
    if (SvGMAGICAL(sv))
        return Zorv_mg_length(sv);
    STRLEN len;
    const U8 *s = S_string(sv, &len, SVopt_GET_MAGIC | SVopt_CONST_RETURN);
    return Zorv_utf8_length(s, s + len);
}

STRLEN Zorv_sv_pos_u2b_flags(SV *sv, STRLEN uoffset, STRLEN *lenp, U32 flags) {
    STRLEN blen;
    const U8 *s = S_string(sv, &blen, flags);
    const U8 *end = s + blen;
    const U8 *p = S_hop(s, end, uoffset);
    if (lenp)
        *lenp = (STRLEN)(S_hop(p, end, *lenp) - p);
    return (STRLEN)(p - s);
}

void Zorv_sv_pos_u2b(SV *sv, I32 *offsetp, I32 *lenp) {
    STRLEN len = lenp ? (STRLEN)(IV)*lenp : 0;
    const STRLEN off = Zorv_sv_pos_u2b_flags(sv, (STRLEN)(IV)*offsetp, lenp ? &len : nullptr,
                                             SVopt_GET_MAGIC | SVopt_CONST_RETURN);
    if (lenp)
        *lenp = (I32)len;
    *offsetp = (I32)off;
}

void Zorv_sv_pos_b2u(SV *sv, I32 *offsetp) {
    if (!sv)
        return;
    STRLEN blen;
    const U8 *s = S_string(sv, &blen, SVopt_GET_MAGIC | SVopt_CONST_RETURN);
    if (*offsetp < 0 || (STRLEN)*offsetp > blen)
        Zorv_croak("panic: sv_pos_b2u: bad byte offset");
    *offsetp = (I32)Zorv_utf8_length(s, s + *offsetp);
}

} // extern "C"
