// Services of other areas that the string, list and array ops call, as far as
// they can be given before those areas exist. Each is weak: the real
// definition, wherever it lands in the core, replaces it at link time.
#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

#include "ops/pp_internal.h"

#define ZORV_STANDIN __attribute__((weak))

namespace {

// The case of a character below 0x100 is Latin-1's; the tables above need swashes.
UV S_latin1_case(const U8 *p, U8 *ustrp, STRLEN *lenp, int which) {
    STRLEN len;
    const UV c = Zorv_utf8_to_uvchr(p, &len);
    if (c > 0xFF)
        Zorv_croak("panic: case mapping of U+%04lX without the Unicode tables", (unsigned long)c);
    UV m = which == 'l' ? ZV_latin1_lc[c] : ZV_mod_latin1_uc[c];
    if (which != 'l' && m == 0xFF) { // the three that leave Latin-1 or one character
        if (c == 0xDF) {
            memcpy(ustrp, which == 't' ? "Ss" : "SS", 2);
            if (lenp)
                *lenp = 2;
            return (UV)'S';
        }
        m = c == 0xFF ? 0x178 : 0x39C;
    }
    U8 *e = Zorv_uvchr_to_utf8_flags(ustrp, m, 0);
    if (lenp)
        *lenp = (STRLEN)(e - ustrp);
    return m;
}

} // namespace

extern "C" {

ZORV_STANDIN UV Zorv_to_utf8_upper(const U8 *p, U8 *ustrp, STRLEN *lenp) {
    return S_latin1_case(p, ustrp, lenp, 'u');
}

ZORV_STANDIN UV Zorv_to_utf8_title(const U8 *p, U8 *ustrp, STRLEN *lenp) {
    return S_latin1_case(p, ustrp, lenp, 't');
}

ZORV_STANDIN UV Zorv_to_utf8_lower(const U8 *p, U8 *ustrp, STRLEN *lenp) {
    return S_latin1_case(p, ustrp, lenp, 'l');
}

ZORV_STANDIN UV Zorv_do_vecget(SV *sv, I32 offset, I32 size) {
    (void)sv;
    (void)offset;
    (void)size;
    Zorv_croak("panic: do_vecget without the bit-vector code");
}

ZORV_STANDIN void Zorv_do_vecset(SV *sv) {
    (void)sv;
    Zorv_croak("panic: do_vecset without the bit-vector code");
}

ZORV_STANDIN void Zorv_taint_proper(const char *f, const char *s) {
    (void)f;
    if (ZV_tainted)
        Zorv_croak("panic: taint_proper in %s without the taint checks", s);
}

ZORV_STANDIN void Zorv_sv_nosharing(SV *sv) {
    (void)sv;
}

} // extern "C"
