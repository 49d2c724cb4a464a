// The line reader's fast case, shared by sv_gets and the readline op.
#ifndef ZORV_VALUE_GETS_INTERNAL_H
#define ZORV_VALUE_GETS_INTERNAL_H

#include <string.h>

#include "zorv/zorv.h"

// Whether $/ cuts the input at each "\n".
inline bool gets_newline_rs() {
    const SV *rs = ZV_rs;
    return ZV_curcop == &ZV_compiling || !rs ||
           ((SvFLAGS(rs) & (SVf_POK | SVf_ROK)) == SVf_POK && SvCUR(rs) == 1 && *SvPVX_const(rs) == '\n');
}

// The common read, a line of bytes that lies whole in the buffer of a handle whose top
// layer is the buffered one, taken without the layer calls; null when it is not that.
inline char *gets_buffered_line(SV *sv, ZorvIO *fp) {
    if (ZORV_UNLIKELY(!fp || !*fp) || (*fp)->funcs != &ZorvIO_zorvio)
        return nullptr;
    ZorvIOBuf *b = (ZorvIOBuf *)*fp;
    if ((b->base.flags & (ZORVIO_F_RDBUF | ZORVIO_F_UTF8)) != ZORVIO_F_RDBUF || b->cur >= b->limit)
        return nullptr;
    const STDCHAR *hit = (const STDCHAR *)memchr(b->cur, '\n', (size_t)(b->limit - b->cur));
    if (!hit)
        return nullptr;
    const STRLEN n = (STRLEN)(hit + 1 - b->cur);
    char *d = SvLEN(sv) > n ? SvPVX(sv) : Zorv_sv_grow(sv, n + 1);
    // A short line goes in whole 16-byte blocks when both sides have room for the last
    // block's overrun: the profile-trained build inlines a memcpy of this site as a
    // string move that is slow to start at these lengths.
    if (n < 128 && n + 16 <= SvLEN(sv) && n + 16 <= (STRLEN)(b->limit - b->cur)) {
        for (STRLEN i = 0; i < n; i += 16)
            memcpy(d + i, b->cur + i, 16);
    } else {
        memcpy(d, b->cur, n);
    }
    d[n] = '\0';
    b->cur += n;
    SvCUR(sv) = n;
    SvPOK_only(sv);
    return d;
}

#endif
