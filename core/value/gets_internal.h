// The line reader's fast case, shared by sv_gets and the readline op.
#ifndef ZORV_VALUE_GETS_INTERNAL_H
#define ZORV_VALUE_GETS_INTERNAL_H

#include <stdint.h>
#include <string.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "zorv/zorv.h"

// Whether $/ cuts the input at each "\n".
[[gnu::always_inline]] inline bool gets_newline_rs() {
    const SV *rs = ZV_rs;
    return ZV_curcop == &ZV_compiling || !rs ||
           ((SvFLAGS(rs) & (SVf_POK | SVf_ROK)) == SVf_POK && SvCUR(rs) == 1 && *SvPVX_const(rs) == '\n');
}

#if defined(__SSE2__)
// A place of the last buffer read where a line ended.
inline thread_local const STDCHAR *gets_newline_hint;

// Whether a "\n" lies in [s, e): the hint when its byte still is one there (it
// is checked, not trusted: the buffer may have been filled again), else the
// buffer's last one, kept as the next hint.
[[gnu::always_inline]] inline bool gets_newline_ahead(const STDCHAR *s, const STDCHAR *e) {
    const STDCHAR *h = gets_newline_hint;
    if ((uintptr_t)h >= (uintptr_t)s && (uintptr_t)h < (uintptr_t)e && *h == '\n')
        return true;
    h = (const STDCHAR *)memrchr(s, '\n', (size_t)(e - s));
    if (!h)
        return false;
    gets_newline_hint = h;
    return true;
}
#endif

// The common read, a line of bytes that lies whole in the buffer of a handle whose top
// layer is the buffered one, taken without the layer calls; null when it is not that.
[[gnu::always_inline]] inline char *gets_buffered_line(SV *sv, ZorvIO *fp) {
    if (ZORV_UNLIKELY(!fp || !*fp) || (*fp)->funcs != &ZorvIO_zorvio)
        return nullptr;
    ZorvIOBuf *b = (ZorvIOBuf *)*fp;
    if ((b->base.flags & (ZORVIO_F_RDBUF | ZORVIO_F_UTF8)) != ZORVIO_F_RDBUF || b->cur >= b->limit)
        return nullptr;
    const STDCHAR *const s = b->cur;
    const STRLEN avail = (STRLEN)(b->limit - s);
    STRLEN n;
    char *d;
#if defined(__SSE2__)
    // With a line's end known to be in the buffer, the target's value may be
    // overwritten before that end is found: a short line is copied in 16-byte
    // blocks as they are scanned, which leaves nothing for a second pass.
    if (!gets_newline_ahead(s, b->limit))
        return nullptr;
    if (SvLEN(sv) > 16) {
        d = SvPVX(sv);
        const STRLEN fit = SvLEN(sv) - 1 < avail ? SvLEN(sv) - 1 : avail;
        const STRLEN blocks = (fit < 256 ? fit : 256) & ~(STRLEN)15;
        const __m128i nl = _mm_set1_epi8('\n');
        for (STRLEN i = 0; i < blocks; i += 16) {
            const __m128i v = _mm_loadu_si128((const __m128i *)(const void *)(s + i));
            _mm_storeu_si128((__m128i *)(void *)(d + i), v);
            if (const unsigned m = (unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(v, nl))) {
                n = i + (STRLEN)__builtin_ctz(m) + 1;
                goto copied;
            }
        }
        n = (STRLEN)((const STDCHAR *)memchr(s + blocks, '\n', avail - blocks) + 1 - s);
    } else {
        n = (STRLEN)((const STDCHAR *)memchr(s, '\n', avail) + 1 - s);
    }
    d = SvLEN(sv) > n ? SvPVX(sv) : Zorv_sv_grow(sv, n + 1);
    memcpy(d, s, n);
#else
    const STDCHAR *hit = (const STDCHAR *)memchr(s, '\n', avail);
    if (!hit)
        return nullptr;
    n = (STRLEN)(hit + 1 - s);
    d = SvLEN(sv) > n ? SvPVX(sv) : Zorv_sv_grow(sv, n + 1);
    // A short line goes in whole 16-byte blocks when both sides have room for the last
    // block's overrun: the profile-trained build inlines a memcpy of this site as a
    // string move that is slow to start at these lengths.
    if (n < 128 && n + 16 <= SvLEN(sv) && n + 16 <= avail) {
        for (STRLEN i = 0; i < n; i += 16)
            memcpy(d + i, s + i, 16);
    } else {
        memcpy(d, s, n);
    }
#endif
#if defined(__SSE2__)
copied:
#endif
    d[n] = '\0';
    b->cur += n;
    SvCUR(sv) = n;
    SvPOK_only(sv);
    return d;
}

#endif
