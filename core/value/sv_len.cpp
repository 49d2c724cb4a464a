// Lengths and positions of UTF-8 strings. The position cache is not built yet:
// every conversion walks the string.
#include "zorv/zorv.h"

extern "C" {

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
    auto hop = [end](const U8 *p, I32 n) {
        while (n-- > 0 && p < end) {
            STRLEN k = ZV_utf8skip[*p];
            p = (STRLEN)(end - p) < k ? end : p + k;
        }
        return p;
    };
    const U8 *p = hop(s, *offsetp);
    if (lenp)
        *lenp = (I32)(hop(p, *lenp) - p);
    *offsetp = (I32)(p - s);
}

} // extern "C"
