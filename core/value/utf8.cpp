// The UTF-8 codec.
#include <stdio.h>

#include "zorv/zorv.h"

extern "C" {

// Sequence length by first byte. No entry is zero, so a loop stepping by this table always
// advances. The lengths must agree with the encoder and decoder below, including 13 for 0xFF.
const U8 ZV_utf8skip[256] = {
    // 0x00-0x7F: one byte
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    // 0x80-0xBF: a stray continuation byte counts as one
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    // 0xC0-0xDF
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,
    // 0xE0-0xEF
    3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3,
    // 0xF0-0xF7, 0xF8-0xFB, 0xFC-0xFD, 0xFE, 0xFF
    4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5, 5, 6, 6, 7, 13};

} // extern "C"

namespace {

// Continuation bytes have the form 10xxxxxx, so only the top two bits are compared.
inline bool S_is_cont(U8 c) {
    return (c & 0xC0) == 0x80;
}


// Eight bytes at a time while none has its high bit set; returns the first
// position that may hold one.
inline const U8 *S_skip_ascii(const U8 *s, const U8 *e) {
    // The word is loaded with memcpy because s may be unaligned. The mask is the same for each
    // byte, so byte order does not matter. A word with a high bit set is left to the byte loop,
    // which finds the exact position.
    while (e - s >= 8) {
        U64 w;
        memcpy(&w, s, 8);
        if (w & 0x8080808080808080ull)
            break;
        s += 8;
    }
    while (s < e && *s < 0x80)
        ++s;
    return s;
}

// Every character is below 0x100: ASCII or a two-byte form led by 0xC0..0xC3.
bool S_all_latin1(const U8 *s, const U8 *e, STRLEN *two_byte) {
    STRLEN n = 0;
    while ((s = S_skip_ascii(s, e)) < e) {
        U8 c = *s++;
        // 0xC3 is the highest lead byte for values up to 0xFF, since 0xC4 starts at U+0100.
        // Overlong forms led by 0xC0 and 0xC1 pass here, so the callers must be able to convert
        // them.
        if (c > 0xC3 || c < 0xC0 || s >= e || !S_is_cont(*s))
            return false;
        ++s;
        ++n;
    }
    *two_byte = n;
    return true;
}

// The well-formedness rules of one character of length len at s; the caller
// has made sure the len bytes exist.
bool S_char_ok(const U8 *s, STRLEN len) {
    const U8 c = s[0];
    // Cases 2 to 4 rule out overlong forms by byte ranges: 0xC0 and 0xC1 could only encode values
    // below 0x80, 0xE0 needs a second byte of at least 0xA0, and 0xF0 one of at least 0x90.
    switch (len) {
    case 1:
        return c < 0x80;
    case 2:
        return c >= 0xC2 && c <= 0xDF && S_is_cont(s[1]);
    case 3:
        if (c == 0xE0)
            return s[1] >= 0xA0 && s[1] <= 0xBF && S_is_cont(s[2]);
        return c >= 0xE1 && c <= 0xEF && S_is_cont(s[1]) && S_is_cont(s[2]);
    case 4:
        if (c == 0xF0)
            return s[1] >= 0x90 && s[1] <= 0xBF && S_is_cont(s[2]) && S_is_cont(s[3]);
        return c >= 0xF1 && c <= 0xF4 && S_is_cont(s[1]) && S_is_cont(s[2]) && S_is_cont(s[3]);
    case 5:
    case 6: {
        // The long forms are decoded and then compared with the shortest length for the value. F8
        // 80 80 80 80 decodes to 0, which needs one byte rather than five, so it is refused.
        UV uv = c & (len == 5 ? 0x03 : 0x01);
        for (STRLEN i = 1; i < len; i++) {
            if (!S_is_cont(s[i]))
                return false;
            uv = (uv << 6) | (s[i] & 0x3F);
        }
        return uniskip(uv) == len;
    }
    // Lengths 7 and 13, led by 0xFE and 0xFF, end here; both callers turn those lead bytes away
    // beforehand.
    default:
        return false;
    }
}

// The validity scan shared by the string tests; returns where it stopped.
const U8 *S_utf8_scan(const U8 *s, const U8 *e, STRLEN *count) {
    // On return, count holds the complete, valid characters before the stopping point, even when
    // the scan ends early. The stop equals e only if the whole range is well formed.
    STRLEN n = 0;
    while (s < e) {
        const U8 *a = S_skip_ascii(s, e);
        n += (STRLEN)(a - s);
        s = a;
        if (s >= e)
            break;
        const U8 c = *s;
        if (c < 0xC0 || c > 0xFD)
            break;
        const STRLEN len = ZV_utf8skip[c];
        // The length test must come first, because S_char_ok reads all len bytes.
        if ((STRLEN)(e - s) < len || !S_char_ok(s, len))
            break;
        s += len;
        ++n;
    }
    if (count)
        *count = n;
    return s;
}

// The reason a decode was refused, which selects the warning text. too_short means the input ended
// before the sequence did; too_long means more bytes were used than the value needs.
enum class Malformation {
    empty,
    continuation,
    non_continuation_first,
    non_continuation,
    fe_ff,
    too_short,
    overflow,
    surrogate,
    too_long,
    ffff
};

// Issues the warning of a malformation in the utf8 category.
void S_report_malformed(Malformation kind, const U8 *s, STRLEN curlen, STRLEN expectlen, UV uv,
                        STRLEN good, U8 byte) {
    char text[200];
    const unsigned long start = s[0];
    const char *head =
        kind == Malformation::ffff ? "Unicode non-character " : "Malformed UTF-8 character ";
    // The heading goes in first and the detail is bounded by the space left, so the two together
    // cannot overrun text.
    char *p = text + snprintf(text, sizeof text, "%s", head);
    const size_t room = sizeof text - (size_t)(p - text);
    switch (kind) {
    case Malformation::empty:
        snprintf(p, room, "(empty string)");
        break;
    case Malformation::continuation:
        snprintf(p, room, "(unexpected continuation byte 0x%02lx, with no preceding start byte)",
                 start);
        break;
    case Malformation::non_continuation_first:
        snprintf(p, room,
                 "(unexpected non-continuation byte 0x%02lx, immediately after start byte "
                 "0x%02lx)",
                 (unsigned long)s[1], start);
        break;
    case Malformation::non_continuation:
        // good counts the continuation bytes accepted before the bad one: for E2 82 41 it is 1,
        // byte is 0x41 and expectlen is 3.
        snprintf(p, room,
                 "(unexpected non-continuation byte 0x%02lx, %d byte%s after start byte 0x%02lx, "
                 "expected %d bytes)",
                 (unsigned long)byte, (int)good, good > 1 ? "s" : "", start, (int)expectlen);
        break;
    case Malformation::fe_ff:
        snprintf(p, room, "(byte 0x%02lx)", start);
        break;
    case Malformation::too_short:
        snprintf(p, room, "(%d byte%s, need %d, after start byte 0x%02lx)", (int)curlen,
                 curlen == 1 ? "" : "s", (int)expectlen, start);
        break;
    case Malformation::overflow:
        // Here uv is the value gathered before the byte that would have overflowed it.
        snprintf(p, room, "(overflow at 0x%lx, byte 0x%02x, after start byte 0x%02lx)",
                 (unsigned long)uv, (unsigned)byte, start);
        break;
    case Malformation::surrogate:
        snprintf(p, room, "(UTF-16 surrogate 0x%04lx)", (unsigned long)uv);
        break;
    case Malformation::too_long:
        snprintf(p, room, "(%d byte%s, need %d, after start byte 0x%02lx)", (int)expectlen,
                 expectlen == 1 ? "" : "s", (int)uniskip(uv), start);
        break;
    case Malformation::ffff:
        snprintf(p, room, "0x%04lx is illegal for interchange", (unsigned long)uv);
        break;
    }
    // The operator's name is added only when one is current, since ZV_op may be null. The finished
    // text is passed as an argument, not as the format.
    if (ZV_op)
        Zorv_warner(ZORV_WARN_UTF8, "%s in %s", text, OP_DESC(ZV_op));
    else
        Zorv_warner(ZORV_WARN_UTF8, "%s", text);
}

// Four bytes are enough, because a UTF-16 surrogate pair reaches no higher than 0x10FFFF. It
// returns the position after the last byte written and issues no warnings.
inline U8 *S_put_utf8_16(U8 *d, UV uv) {
    if (uv < 0x80) {
        *d++ = (U8)uv;
    } else if (uv < 0x800) {
        *d++ = (U8)(0xC0 | (uv >> 6));
        *d++ = (U8)(0x80 | (uv & 0x3F));
    } else if (uv < 0x10000) {
        *d++ = (U8)(0xE0 | (uv >> 12));
        *d++ = (U8)(0x80 | ((uv >> 6) & 0x3F));
        *d++ = (U8)(0x80 | (uv & 0x3F));
    } else {
        *d++ = (U8)(0xF0 | (uv >> 18));
        *d++ = (U8)(0x80 | ((uv >> 12) & 0x3F));
        *d++ = (U8)(0x80 | ((uv >> 6) & 0x3F));
        *d++ = (U8)(0x80 | (uv & 0x3F));
    }
    return d;
}

} // namespace

extern "C" {

// Writes up to 13 bytes with no terminating NUL and returns the position after them, so callers
// get the length by subtraction. The warnings do not stop the encoding: a surrogate is still
// written out.
U8 *Zorv_uvuni_to_utf8_flags(U8 *d, UV uv, UV flags) {
    if (uv < 0x80) {
        *d++ = (U8)uv;
        return d;
    }
    // The cheap range test comes first, so values below the surrogates never cost a lookup of the
    // warning state. The mask with 0xFFFE catches the last two code points of each plane, such as
    // 0x1FFFE and 0x1FFFF.
    if (uv >= 0xD800 && Zorv_ckwarn(ZORV_WARN_UTF8)) {
        if (uv <= 0xDFFF) {
            if (!(flags & UNI_QUIET_SURROGATE))
                Zorv_warner(ZORV_WARN_UTF8, "UTF-16 surrogate 0x%04lx", (unsigned long)uv);
        } else if (((uv >= 0xFDD0 && uv <= 0xFDEF && !(flags & UNI_QUIET_FDD0)) ||
                    ((uv & 0xFFFE) == 0xFFFE && !(flags & UNI_QUIET_FFFE))) &&
                   (uv <= 0x10FFFF || !(flags & UNI_QUIET_ABOVE_MAX))) {
            Zorv_warner(ZORV_WARN_UTF8, "Unicode non-character 0x%04lx is illegal for interchange",
                        (unsigned long)uv);
        }
    }
    const STRLEN len = uniskip(uv);
    STRLEN conts = len - 1;
    switch (len) {
    case 2:
        *d++ = (U8)(0xC0 | (uv >> 6));
        break;
    case 3:
        *d++ = (U8)(0xE0 | (uv >> 12));
        break;
    case 4:
        *d++ = (U8)(0xF0 | (uv >> 18));
        break;
    case 5:
        *d++ = (U8)(0xF8 | (uv >> 24));
        break;
    case 6:
        *d++ = (U8)(0xFC | (uv >> 30));
        break;
    // The lead byte 0xFE holds no value bits; the six continuation bytes carry all 36.
    case 7:
        *d++ = 0xFE;
        break;
    default:
        // Twelve continuation bytes carry bits 71..0; the first one's bits lie
        // above any 64-bit value.
        *d++ = 0xFF;
        *d++ = 0x80;
        // One of the twelve continuation bytes has just been written, which leaves eleven for the
        // loop.
        conts = 11;
        break;
    }
    // conts is already lowered when the body uses it, so the last byte gets shift 0. For U+20AC,
    // after the lead byte E2, the shifts 6 and 0 give 82 and AC.
    while (conts--)
        *d++ = (U8)(0x80 | ((uv >> (6 * conts)) & 0x3F));
    return d;
}

// Code points need no translation between the uvchr and uvuni forms, so this pair shares one
// encoder.
U8 *Zorv_uvchr_to_utf8_flags(U8 *d, UV uv, UV flags) {
    return Zorv_uvuni_to_utf8_flags(d, uv, flags);
}

U8 *Zorv_uvchr_to_utf8(U8 *d, UV uv) {
    return Zorv_uvuni_to_utf8_flags(d, uv, 0);
}

// Decodes one character from at most curlen bytes. A refusal returns 0, which is also the value of
// a NUL character. Callers that must tell them apart can pass UTF8_QUIET_CHECK, which sets *retlen
// to (STRLEN)-1 on refusal.
UV Zorv_utf8n_to_uvuni(const U8 *s, STRLEN curlen, STRLEN *retlen, U32 flags) {
    Malformation kind;
    STRLEN expectlen = 0;
    STRLEN good = 0;
    U8 byte = 0;
    UV uv = 0;
    if (curlen == 0 && !(flags & UTF8_ACCEPT_EMPTY)) {
        kind = Malformation::empty;
        goto malformed;
    }
    {
        const U8 start = s[0];
        if (start < 0x80) {
            if (retlen)
                *retlen = 1;
            return start;
        }
        if (start < 0xC0 && !(flags & UTF8_ACCEPT_CONTINUATION)) {
            kind = Malformation::continuation;
            goto malformed;
        }
        // With only one byte available there is no second byte to look at, and the sequence is
        // reported as too short further down.
        if (start >= 0xC0 && start <= 0xFD && curlen > 1 && !S_is_cont(s[1]) &&
            !(flags & UTF8_ACCEPT_NON_CONTINUATION)) {
            kind = Malformation::non_continuation_first;
            goto malformed;
        }
        if (start >= 0xFE && !(flags & UTF8_ACCEPT_FE_FF)) {
            kind = Malformation::fe_ff;
            goto malformed;
        }
        // The first clear bit below the top two gives the length, and the bits under it start the
        // value. 0xE2 has 0x20 set and 0x10 clear, so it means three bytes and starts with 2.
        if (!(start & 0x20)) {
            expectlen = 2;
            uv = start & 0x1F;
        } else if (!(start & 0x10)) {
            expectlen = 3;
            uv = start & 0x0F;
        } else if (!(start & 0x08)) {
            expectlen = 4;
            uv = start & 0x07;
        } else if (!(start & 0x04)) {
            expectlen = 5;
            uv = start & 0x03;
        } else if (!(start & 0x02)) {
            expectlen = 6;
            uv = start & 0x01;
        } else if (!(start & 0x01)) {
            // 0xFE and 0xFF have no value bits, so uv stays 0.
            expectlen = 7;
        } else {
            expectlen = 13;
        }
        if (curlen < expectlen) {
            if (!(flags & UTF8_ACCEPT_SHORT)) {
                kind = Malformation::too_short;
                goto malformed;
            }
            // An accepted short sequence never reads past curlen.
            expectlen = curlen;
        }
        for (STRLEN i = 1; i < expectlen; i++) {
            byte = s[i];
            if (!S_is_cont(byte) && !(flags & UTF8_ACCEPT_NON_CONTINUATION)) {
                good = i - 1;
                kind = Malformation::non_continuation;
                goto malformed;
            }
            // The test comes before the shift, since the top six bits would be lost without a
            // trace afterwards.
            if (uv > (UV_MAX >> 6)) {
                kind = Malformation::overflow;
                goto malformed;
            }
            const UV ouv = uv;
            uv = (uv << 6) | (byte & 0x3F);
            // The value can stay the same only while it is 0, so a leading zero group marks an
            // overlong form: C0 80 stops here. The 13-byte form is exempt because its first
            // continuation byte is normally 0x80.
            if (uv == ouv && expectlen != 13 && !(flags & UTF8_ACCEPT_LONG)) {
                kind = Malformation::too_long;
                goto malformed;
            }
        }
        if (uv >= 0xD800 && uv <= 0xDFFF && !(flags & UTF8_ACCEPT_SURROGATE)) {
            kind = Malformation::surrogate;
            goto malformed;
        }
        // Catches overlong forms whose first group was not zero: E0 82 AC gives 0xAC, which needs
        // two bytes and not three.
        if (expectlen > uniskip(uv) && !(flags & UTF8_ACCEPT_LONG)) {
            kind = Malformation::too_long;
            goto malformed;
        }
        if (uv == 0xFFFF && !(flags & UTF8_ACCEPT_FFFF)) {
            kind = Malformation::ffff;
            goto malformed;
        }
        if (retlen)
            *retlen = expectlen;
        return uv;
    }

malformed:
    if (flags & UTF8_QUIET_CHECK) {
        if (retlen)
            *retlen = (STRLEN)-1;
        return 0;
    }
    if (Zorv_ckwarn_d(ZORV_WARN_UTF8))
        S_report_malformed(kind, s, curlen, expectlen, uv, good, byte);
    // This follows the report, which needs the full expected length for its message. Setting it to
    // curlen afterwards keeps the caller from stepping beyond its input.
    if (kind == Malformation::too_short)
        expectlen = curlen;
    // expectlen is still 0 when the refusal came from the empty test or the checks on the first
    // two bytes. One is reported then, so that a scanning caller moves forward.
    if (retlen)
        *retlen = expectlen ? expectlen : 1;
    return 0;
}

UV Zorv_utf8n_to_uvchr(const U8 *s, STRLEN curlen, STRLEN *retlen, U32 flags) {
    return Zorv_utf8n_to_uvuni(s, curlen, retlen, flags);
}

UV Zorv_utf8_to_uvchr(const U8 *s, STRLEN *retlen) {
    // No length comes with the text: a character ends at the string's NUL at the
    // latest, so a sequence cut short there is neither read nor stepped past.
    STRLEN curlen = 1;
    if (s[0] >= 0x80) {
        // The decoder sizes a stray continuation byte by the same high bits.
        const STRLEN want = ZV_utf8skip[s[0] | 0x40];
        // For E2 82 followed by NUL, curlen ends at 2, and the decoder sees a short sequence
        // instead of reading the terminator as part of it.
        while (curlen < want && s[curlen])
            curlen++;
    }
    // With utf8 warnings off, malformed text is decoded leniently; with them on, it is refused
    // with a warning and gives 0.
    return Zorv_utf8n_to_uvuni(s, curlen, retlen,
                               Zorv_ckwarn(ZORV_WARN_UTF8) ? 0 : UTF8_ACCEPT_ANY);
}

UV Zorv_utf8_to_uvuni(const U8 *s, STRLEN *retlen) {
    return Zorv_utf8_to_uvchr(s, retlen);
}

// A length of 0 means that s is NUL-terminated and is to be measured, so a caller cannot use it to
// pass an empty range. The other two string tests follow the same rule.
bool Zorv_is_ascii_string(const U8 *s, STRLEN len) {
    if (!len)
        len = strlen((const char *)s);
    return S_skip_ascii(s, s + len) == s + len;
}

// Returns the length of the character at s, or 0 if it is not well formed. No end is passed in, so
// at least one byte must be readable.
STRLEN Zorv_is_utf8_char(const U8 *s) {
    const U8 c = *s;
    if (c < 0x80)
        return 1;
    if (c < 0xC0 || c > 0xFD)
        return 0;
    const STRLEN len = ZV_utf8skip[c];
    // Stop at the first byte that is not a continuation byte, so that a short
    // sequence is never read past its end.
    for (STRLEN i = 1; i < len; i++)
        if (!S_is_cont(s[i]))
            return 0;
    return S_char_ok(s, len) ? len : 0;
}

bool Zorv_is_utf8_string(const U8 *s, STRLEN len) {
    if (!len)
        len = strlen((const char *)s);
    return S_utf8_scan(s, s + len, nullptr) == s + len;
}

bool Zorv_is_utf8_string_loclen(const U8 *s, STRLEN len, const U8 **ep, STRLEN *el) {
    if (!len)
        len = strlen((const char *)s);
    // el and ep are filled in on failure as well. For the bytes 61 FF 62, *ep points at FF and *el
    // is 1.
    const U8 *stop = S_utf8_scan(s, s + len, el);
    if (ep)
        *ep = stop;
    return stop == s + len;
}

// Counts by lead byte alone and does not check continuation bytes. If the last character runs past
// e, it warns and returns the count so far; if e lies before s, it warns and returns 0.
STRLEN Zorv_utf8_length(const U8 *s, const U8 *e) {
    STRLEN len = 0;
    if (e >= s) {
        while (s < e) {
            const STRLEN t = ZV_utf8skip[*s];
            if ((STRLEN)(e - s) < t)
                goto malformed;
            s += t;
            ++len;
        }
        return len;
    }
malformed:
    if (ZV_op)
        Zorv_ck_warner_d(ZORV_WARN_UTF8, "%s in %s",
                         "Malformed UTF-8 character (unexpected end of string)", OP_DESC(ZV_op));
    else
        Zorv_ck_warner_d(ZORV_WARN_UTF8, "%s",
                         "Malformed UTF-8 character (unexpected end of string)");
    return len;
}

// The lower pointer is always passed first, and the sign is put on afterwards: positive when a
// lies after b.
IV Zorv_utf8_distance(const U8 *a, const U8 *b) {
    return a >= b ? (IV)Zorv_utf8_length(b, a) : -(IV)Zorv_utf8_length(a, b);
}

// There is no bounds check, so the caller must know that off characters exist in that direction.
// Going forward, s must be at the start of a character. Going back from the middle of one, the
// first step lands on its own start.
U8 *Zorv_utf8_hop(const U8 *s, I32 off) {
    if (off >= 0) {
        while (off--)
            s += ZV_utf8skip[*s];
    } else {
        while (off++) {
            --s;
            while (S_is_cont(*s))
                --s;
        }
    }
    return (U8 *)s;
}

U8 *Zorv_utf8_to_bytes(U8 *s, STRLEN *len) {
    U8 *const send = s + *len;
    STRLEN two_byte;
    // The whole string is checked before anything is written, so on failure s is unchanged.
    if (!S_all_latin1(s, send, &two_byte)) {
        *len = (STRLEN)-1;
        return nullptr;
    }
    // Converting in place works because the output never grows: d stays at or behind p, and no
    // unread byte is overwritten. The final NUL lands at send when all is ASCII, so that byte must
    // be writable.
    U8 *d = s;
    const U8 *p = s;
    while (p < send) {
        const U8 c = *p;
        if (c < 0x80) {
            *d++ = c;
            // For the two-byte form C3 A9, the low two bits of the lead become the top bits: 0xC0
            // | 0x29 gives 0xE9.
            ++p;
        } else if (c >= 0xC2) {
            *d++ = (U8)(((c & 0x03) << 6) | (p[1] & 0x3F));
            p += 2;
        } else {
            // An overlong form: the decoder decides (and may warn).
            STRLEN n;
            *d++ = (U8)Zorv_utf8_to_uvchr(p, &n);
            p += 2;
        }
    }
    *d = '\0';
    *len = (STRLEN)(d - s);
    return s;
}

U8 *Zorv_bytes_from_utf8(const U8 *s, STRLEN *len, bool *is_utf8) {
    // When nothing is converted, the result is s itself, and otherwise a new block. The caller
    // must compare the two pointers before freeing. *is_utf8 still being true means that some
    // character did not fit in a byte.
    if (!*is_utf8)
        return (U8 *)s;
    STRLEN two_byte;
    if (!S_all_latin1(s, s + *len, &two_byte))
        return (U8 *)s;
    const U8 *send = s + *len;
    // Each two-byte character shrinks by one byte, so the size is exact, with one more for the
    // NUL.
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

// Returns a newly allocated, NUL-terminated copy and leaves s alone. Room is made for the worst
// case, in which each byte is 0x80 or above and doubles: 0xE9 becomes C3 A9.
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

// Reads big-endian units. The caller's d needs three bytes for each two of input, as a unit of
// 0x800 or above takes three; a surrogate pair takes four for four. No NUL is added.
U8 *Zorv_utf16_to_utf8(U8 *p, U8 *d, I32 bytelen, I32 *newlen) {
    if (bytelen & 1)
        Zorv_croak("panic: utf16_to_utf8: odd bytelen %lu", (unsigned long)bytelen);
    U8 *const dstart = d;
    const U8 *const pend = p + (bytelen > 0 ? bytelen : 0);
    while (p < pend) {
        UV uv = ((UV)p[0] << 8) | p[1];
        p += 2;
        if (uv >= 0xD800 && uv <= 0xDFFF) {
            // A pair must start with a high surrogate and have another unit after it. The length
            // is even, so p < pend means two readable bytes.
            if (uv >= 0xDC00 || p >= pend)
                Zorv_croak("Malformed UTF-16 surrogate");
            const UV low = ((UV)p[0] << 8) | p[1];
            p += 2;
            if (low < 0xDC00 || low > 0xDFFF)
                Zorv_croak("Malformed UTF-16 surrogate");
            // Each half gives ten bits above 0x10000: D83D DE00 becomes 0xF400 + 0x200 + 0x10000 =
            // 0x1F600.
            uv = ((uv - 0xD800) << 10) + (low - 0xDC00) + 0x10000;
        }
        d = S_put_utf8_16(d, uv);
    }
    *newlen = (I32)(d - dstart);
    return d;
}

U8 *Zorv_utf16_to_utf8_reversed(U8 *p, U8 *d, I32 bytelen, I32 *newlen) {
    if (bytelen & 1)
        Zorv_croak("panic: utf16_to_utf8_reversed: odd bytelen %lu", (unsigned long)bytelen);
    // The units are swapped in the caller's own buffer, which is left big-endian afterwards.
    // Converting the same buffer again would need its original order restored.
    for (U8 *s = p, *e = p + (bytelen > 0 ? bytelen : 0); s < e; s += 2) {
        const U8 t = s[0];
        s[0] = s[1];
        s[1] = t;
    }
    return Zorv_utf16_to_utf8(p, d, bytelen, newlen);
}

} // extern "C"
