// The UTF-8 codec.
#include "zorv/zorv.h"

namespace {

// Every character is below 0x100: ASCII or a two-byte form led by 0xC0..0xC3.
bool S_all_latin1(const U8 *s, const U8 *e, STRLEN *two_byte) {
    STRLEN n = 0;
    while (s < e) {
        U8 c = *s++;
        if (c < 0x80)
            continue;
        if (c < 0xC0 || c > 0xC3 || s >= e || (*s & 0xC0) != 0x80)
            return false;
        ++s;
        ++n;
    }
    *two_byte = n;
    return true;
}

} // namespace

extern "C" {

U8 *Zorv_bytes_to_utf8(const U8 *s, STRLEN *len) {
    const U8 *send = s + *len;
    U8 *d = (U8 *)Zorv_safesysmalloc(ZorvMulSize_(*len, 2) + 1);
    U8 *start = d;
    while (s < send) {
        U8 c = *s++;
        if (c < 0x80) {
            *d++ = c;
        } else {
            *d++ = (U8)(0xC0 + (c >> 6));
            *d++ = (U8)(0x80 + (c & 0x3F));
        }
    }
    *d = '\0';
    *len = (STRLEN)(d - start);
    return start;
}

U8 *Zorv_bytes_from_utf8(const U8 *s, STRLEN *len, bool *is_utf8) {
    if (!*is_utf8)
        return (U8 *)s;
    STRLEN two_byte;
    if (!S_all_latin1(s, s + *len, &two_byte))
        return (U8 *)s;
    const U8 *send = s + *len;
    U8 *d = (U8 *)Zorv_safesysmalloc(*len - two_byte + 1);
    U8 *start = d;
    while (s < send) {
        U8 c = *s++;
        if (c >= 0x80)
            c = (U8)(((c & 0x03) << 6) | (*s++ & 0x3F));
        *d++ = c;
    }
    *d = '\0';
    *len = (STRLEN)(d - start);
    *is_utf8 = false;
    return start;
}

} // extern "C"
