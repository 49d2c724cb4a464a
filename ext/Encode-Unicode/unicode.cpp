// Encode::Unicode: UTF-16 (with surrogate pairs), UCS-2 (without) and UTF-32,
// in either byte order, with the byte order mark read or written when the
// object names no order. The object's hash describes the variant.
#include <stdint.h>
#include <string.h>

#include "encode.h"
#include "zorv/xs_args.h"
#include "zorv/zorv.h"

namespace {

const int DIE_ON_ERR = 0x0001;
const int WARN_ON_ERR = 0x0002;
const int LEAVE_SRC = 0x0008;
const UV BOM = 0xFEFF;
const UV FFFD = 0xFFFD;
// A 1024-byte source is a buffer of the encoding layer: its result is
// short-lived, so it is sized generously and not shrunk.
const STRLEN IO_BUFFER = 1024;
// From this length on a decoding reserves its whole outcome at once; up to
// the other, so that the reservation stays within what the system grants.
const STRLEN LONG_INPUT = (STRLEN)1 << 20;
const STRLEN LONG_INPUT_MAX = (STRLEN)256 << 20;

inline bool S_is_surrogate(UV u) {
    return u >= 0xD800 && u <= 0xDFFF;
}

inline bool S_is_nonchar(UV u) {
    return (u & 0xFFFE) == 0xFFFE || (u >= 0xFDD0 && u <= 0xFDEF);
}

HV *S_attrs(SV *obj) {
    if (!SvROK(obj) || SvTYPE(SvRV(obj)) != SVt_PVHV)
        Zorv_croak("Not a HASH reference");
    return (HV *)SvRV(obj);
}

// An attribute, without creating it; undef when missing.
SV *S_attr(HV *hv, const char *key) {
    SV **svp =
        (SV **)Zorv_hv_common_key_len(hv, key, (I32)strlen(key), HV_ACTION_SLOT, nullptr, 0);
    return svp ? *svp : &ZV_sv_undef;
}

void S_set_endian(HV *hv, char letter) {
    Zorv_hv_common_key_len(hv, "endian", 6, HV_ACTION_STORE, Zorv_newSVpvn(&letter, 1), 0);
}

int S_width(char endian) {
    switch (endian) {
    case 'n':
    case 'v':
        return 2;
    case 'N':
    case 'V':
        return 4;
    default:
        Zorv_croak("Unknown endian %c", endian);
    }
}

// A unit whose bytes are all there, the order known to be valid.
inline UV S_read(const U8 *s, char endian) {
    if (endian == 'v')
        return ((UV)s[1] << 8) | s[0];
    if (endian == 'n')
        return ((UV)s[0] << 8) | s[1];
    if (endian == 'N')
        return ((UV)s[0] << 24) | ((UV)s[1] << 16) | ((UV)s[2] << 8) | s[3];
    return ((UV)s[3] << 24) | ((UV)s[2] << 16) | ((UV)s[1] << 8) | s[0];
}

UV S_unpack(const U8 **sp, const U8 *e, char endian) {
    const U8 *s = *sp;
    const int width = S_width(endian);
    if ((STRLEN)(e - s) < (STRLEN)width)
        Zorv_croak("Partial character %c", endian);
    UV v;
    switch (endian) {
    case 'n':
        v = ((UV)s[0] << 8) | s[1];
        break;
    case 'v':
        v = ((UV)s[1] << 8) | s[0];
        break;
    case 'N':
        v = ((UV)s[0] << 24) | ((UV)s[1] << 16) | ((UV)s[2] << 8) | s[3];
        break;
    default:
        v = ((UV)s[3] << 24) | ((UV)s[2] << 16) | ((UV)s[1] << 8) | s[0];
        break;
    }
    *sp = s + width;
    return v;
}

// Appends one unit; the caller has reserved the room.
inline U8 *S_pack(U8 *d, UV v, char endian) {
    switch (endian) {
    case 'n':
        d[0] = (U8)(v >> 8);
        d[1] = (U8)v;
        return d + 2;
    case 'v':
        d[0] = (U8)v;
        d[1] = (U8)(v >> 8);
        return d + 2;
    case 'N':
        d[0] = (U8)(v >> 24);
        d[1] = (U8)(v >> 16);
        d[2] = (U8)(v >> 8);
        d[3] = (U8)v;
        return d + 4;
    case 'V':
        d[0] = (U8)v;
        d[1] = (U8)(v >> 8);
        d[2] = (U8)(v >> 16);
        d[3] = (U8)(v >> 24);
        return d + 4;
    default:
        Zorv_croak("Unknown endian %c", endian);
    }
}

// UTF-8 of a character that is no surrogate and no non-character.
inline U8 *S_put_utf8(U8 *d, UV uv) {
    if (uv < 0x80) {
        *d++ = (U8)uv;
    } else if (uv < 0x800) {
        *d++ = (U8)(0xC0 | (uv >> 6));
        *d++ = (U8)(0x80 | (uv & 0x3F));
    } else if (uv < 0x10000) {
        *d++ = (U8)(0xE0 | (uv >> 12));
        *d++ = (U8)(0x80 | ((uv >> 6) & 0x3F));
        *d++ = (U8)(0x80 | (uv & 0x3F));
    } else if (uv <= 0x10FFFF) {
        *d++ = (U8)(0xF0 | (uv >> 18));
        *d++ = (U8)(0x80 | ((uv >> 12) & 0x3F));
        *d++ = (U8)(0x80 | ((uv >> 6) & 0x3F));
        *d++ = (U8)(0x80 | (uv & 0x3F));
    } else {
        d = Zorv_uvuni_to_utf8_flags(d, uv, 0);
    }
    return d;
}

// Decodes 16-bit units of the byte order E ('v' or 'n') while they are
// characters of the plain case (below the surrogates, or above them and no
// non-character) and d stays below dlimit; four ASCII units at a time.
// Stops with fewer than 8 bytes left.
template <char E>
U8 *S_decode16_run(const U8 **sp, const U8 *e, U8 *d, const U8 *dlimit) {
    const U8 *s = *sp;
    while (e - s >= 8 && d <= dlimit) {
        uint64_t w;
        memcpy(&w, s, 8);
        if (E == 'n')
            w = ((w & 0x00FF00FF00FF00FFull) << 8) | ((w >> 8) & 0x00FF00FF00FF00FFull);
        if (!(w & 0xFF80FF80FF80FF80ull)) {
            d[0] = (U8)w;
            d[1] = (U8)(w >> 16);
            d[2] = (U8)(w >> 32);
            d[3] = (U8)(w >> 48);
            d += 4;
            s += 8;
            continue;
        }
        const UV u = (UV)(w & 0xFFFF);
        if (u < 0x80) {
            *d++ = (U8)u;
        } else if (u < 0x800) {
            d[0] = (U8)(0xC0 | (u >> 6));
            d[1] = (U8)(0x80 | (u & 0x3F));
            d += 2;
        } else if (u < 0xD800 || (u >= 0xE000 && u < 0xFDD0) || (u >= 0xFDF0 && u < 0xFFFE)) {
            d[0] = (U8)(0xE0 | (u >> 12));
            d[1] = (U8)(0x80 | ((u >> 6) & 0x3F));
            d[2] = (U8)(0x80 | (u & 0x3F));
            d += 3;
        } else {
            break;
        }
        s += 2;
    }
    *sp = s;
    return d;
}

// Gives a result's unused room back, unless it was made for an I/O buffer.
void S_shrink(SV *result, bool io) {
    if (io || SvLEN(result) <= SvCUR(result) + 42)
        return;
    SvPVX(result) = (char *)Zorv_safesysrealloc(SvPVX(result), SvCUR(result) + 1);
    SvLEN(result) = SvCUR(result) + 1;
}

// The source keeps the bytes from s to e (none when s is e). The source may
// view a buffer it does not own (a layer's), which must not be written.
void S_keep_rest(SV *src, const U8 *s, const U8 *e) {
    Zorv_sv_setpvn(src, (const char *)s, (STRLEN)(e - s));
}

void XS_Encode__Unicode_decode_xs(CV *cv) {
    const Args a = xs_args(cv, 2, 3, "obj, str, check = 0");
    HV *attrs = S_attrs(a.arg(0));
    SV *str = a.arg(1);
    const int check = a.items > 2 ? (int)Zorv_sv_2iv_flags(a.arg(2), SVopt_GET_MAGIC) : 0;
    SV *name = S_attr(attrs, "Name");
    STRLEN elen = 0;
    SV *esv = S_attr(attrs, "endian");
    const char *ep = SvOK(esv) ? Zorv_sv_2pv_flags(esv, &elen, SVopt_GET_MAGIC) : "";
    char endian = elen ? ep[0] : 0;
    const IV size = Zorv_sv_2iv_flags(S_attr(attrs, "size"), SVopt_GET_MAGIC);
    const STRLEN usize = size > 0 ? (STRLEN)size : 1;
    const bool renewed = Zorv_sv_true(S_attr(attrs, "renewed"));
    int ucs2 = -1;

    SV *result = Zorv_sv_2mortal(Zorv_newSVpvn("", 0));
    SvFLAGS_on(result, SVf_UTF8);
    STRLEN ulen;
    const U8 *s = (const U8 *)Zorv_sv_2pvbyte(str, &ulen);
    const U8 *const e = s + ulen;
    const bool io = ulen == IO_BUFFER;

    if (endian == 0 && (STRLEN)(e - s) >= usize) {
        const UV bom = S_unpack(&s, e, size == 4 ? 'N' : 'n');
        if (bom == BOM)
            endian = size == 4 ? 'N' : 'n';
        else if (bom == 0xFFFE)
            endian = 'v';
        else if (bom == 0xFFFE0000)
            endian = 'V';
        else
            Zorv_croak("%-p:Unrecognised BOM %lx", (void *)name, (unsigned long)bom);
        if (renewed)
            S_set_endian(attrs, endian);
    }

    // A long input gets the room of its longest outcome at once (three bytes
    // of UTF-8 per 16-bit unit, four per 32-bit one), so that it never grows;
    // the pages it does not write cost nothing, and the shrink below gives
    // them back.
    STRLEN room = io ? 1 + ulen / usize * 13 : ulen / usize + 14;
    if (!io && ulen >= LONG_INPUT && ulen < LONG_INPUT_MAX)
        room = (usize == 2 ? ulen / 2 * 3 : ulen) + 14;
    Zorv_sv_grow(result, room);
    encode_prefer_huge_pages(result);
    STRLEN reserved = SvLEN(result);
    U8 *d = (U8 *)SvPVX(result);

    const int width = (STRLEN)(e - s) >= usize ? S_width(endian) : 0;
    // The longest stretch the run writes before it looks at the room again.
    const STRLEN run_room = 14 + 12;
    while ((STRLEN)(e - s) >= usize) {
        if (width == 2 && usize == 2 && reserved >= run_room) {
            const U8 *const dlimit = (U8 *)SvPVX(result) + (reserved - run_room);
            d = endian == 'v' ? S_decode16_run<'v'>(&s, e, d, dlimit)
                              : S_decode16_run<'n'>(&s, e, d, dlimit);
            if ((STRLEN)(e - s) < usize)
                break;
        }
        UV ord;
        if ((STRLEN)(e - s) >= (STRLEN)width) {
            ord = S_read(s, endian);
            s += width;
        } else {
            ord = S_unpack(&s, e, endian);
        }
        // The plain case: one character below the surrogates, room for it.
        if (ord < 0xD800 && (STRLEN)(d - (U8 *)SvPVX(result)) + 14 <= reserved) {
            d = S_put_utf8(d, ord);
            continue;
        }
        if (S_is_surrogate(ord)) {
            if (ucs2 == -1)
                ucs2 = Zorv_sv_true(S_attr(attrs, "ucs2")) ? 1 : 0;
            if (ucs2 || size == 4) {
                if (check)
                    Zorv_croak("%-p:no surrogates allowed %lx", (void *)name, (unsigned long)ord);
                if ((STRLEN)(e - s) >= usize)
                    (void)S_unpack(&s, e, endian);
                ord = FFFD;
            } else if (ord > 0xDBFF) {
                if (check)
                    Zorv_croak("%-p:Malformed HI surrogate %lx", (void *)name,
                               (unsigned long)ord);
                ord = FFFD;
            } else if ((STRLEN)(e - s) < usize) {
                // Its pair may come with the next piece of input.
                s -= usize;
                break;
            } else {
                const UV lo = S_unpack(&s, e, endian);
                if (lo < 0xDC00 || lo > 0xDFFF) {
                    if (check)
                        Zorv_croak("%-p:Malformed LO surrogate %lx", (void *)name,
                                   (unsigned long)ord);
                    ord = FFFD;
                } else {
                    ord = 0x10000 + ((ord - 0xD800) << 10) + (lo - 0xDC00);
                }
            }
        }
        if (S_is_nonchar(ord)) {
            if (check)
                Zorv_croak("%-p:Unicode character %lx is illegal", (void *)name,
                           (unsigned long)ord);
            ord = FFFD;
        }
        const STRLEN cur = (STRLEN)(d - (U8 *)SvPVX(result));
        if (reserved < cur + 14) {
            const STRLEN r = (STRLEN)(e - s) / usize;
            const STRLEN more = r * 13 < r + 8388608 ? r * 13 : r + 8388608;
            SvCUR(result) = cur;
            Zorv_sv_grow(result, SvLEN(result) + more + 14);
            reserved = SvLEN(result);
            d = (U8 *)SvPVX(result) + cur;
        }
        d = S_put_utf8(d, ord);
    }
    SvCUR(result) = (STRLEN)(d - (U8 *)SvPVX(result));
    *d = '\0';
    if (s < e && (check & WARN_ON_ERR))
        Zorv_warner(ZORV_WARN_UTF8, "%-p:Partial character", (void *)name);
    if (check && !(check & LEAVE_SRC))
        S_keep_rest(str, s, e);
    S_shrink(result, io);
    xs_return1(a, result);
}

void XS_Encode__Unicode_encode_xs(CV *cv) {
    const Args a = xs_args(cv, 2, 3, "obj, utf8, check = 0");
    HV *attrs = S_attrs(a.arg(0));
    SV *utf8 = a.arg(1);
    const int check = a.items > 2 ? (int)Zorv_sv_2iv_flags(a.arg(2), SVopt_GET_MAGIC) : 0;
    SV *name = S_attr(attrs, "Name");
    STRLEN elen = 0;
    SV *esv = S_attr(attrs, "endian");
    const char *ep = SvOK(esv) ? Zorv_sv_2pv_flags(esv, &elen, SVopt_GET_MAGIC) : "";
    char endian = elen ? ep[0] : 0;
    const IV size = Zorv_sv_2iv_flags(S_attr(attrs, "size"), SVopt_GET_MAGIC);
    const STRLEN usize = size > 0 ? (STRLEN)size : 1;
    int ucs2 = -1;

    SV *result = Zorv_sv_2mortal(Zorv_newSVpvn("", 0));
    STRLEN ulen;
    const U8 *s = (const U8 *)Zorv_sv_2pvutf8(utf8, &ulen);
    const U8 *const e = s + ulen;
    const bool io = ulen == IO_BUFFER;
    // The worst case: one unit per byte, and the mark. A width larger than
    // the object's size (a misdescribed variant) gets its own room.
    const STRLEN per = usize > 4 ? usize : 4;
    Zorv_sv_grow(result, (ulen + 1) * per + 1);
    encode_prefer_huge_pages(result);
    U8 *d = (U8 *)SvPVX(result);

    if (endian == 0) {
        endian = size == 4 ? 'N' : 'n';
        d = S_pack(d, BOM, endian);
        if (Zorv_sv_true(S_attr(attrs, "renewed")))
            S_set_endian(attrs, endian);
    }
    (void)S_width(endian);

    while (s < e) {
        if (size == 2 && (endian == 'v' || endian == 'n')) {
            // Eight ASCII characters at a time.
            while (e - s >= 8) {
                uint64_t w;
                memcpy(&w, s, 8);
                if (w & 0x8080808080808080ull)
                    break;
                const int lo = endian == 'v' ? 0 : 1;
                for (int i = 0; i < 8; i++) {
                    d[2 * i + lo] = s[i];
                    d[2 * i + 1 - lo] = 0;
                }
                d += 16;
                s += 8;
            }
            if (s == e)
                break;
        }
        const STRLEN len = ZV_utf8skip[*s];
        if ((STRLEN)(e - s) < len)
            break;
        UV ord;
        if (*s < 0x80) {
            ord = *s++;
        } else if (encode_plain_utf8_len(s, len)) {
            ord = s[0] & (0x7F >> len);
            for (STRLEN i = 1; i < len; i++)
                ord = (ord << 6) | (s[i] & 0x3F);
            s += len;
        } else {
            STRLEN rl;
            ord = Zorv_utf8n_to_uvuni(s, (STRLEN)(e - s), &rl, 0);
            s += rl ? rl : 1;
        }
        if (size != 4 && ord > 0xFFFF) {
            if (ucs2 == -1)
                ucs2 = Zorv_sv_true(S_attr(attrs, "ucs2")) ? 1 : 0;
            if (ucs2 || ord > 0x10FFFF) {
                if (check)
                    Zorv_croak("%-p:code point \"\\x{%lx}\" too high", (void *)name,
                               (unsigned long)ord);
                d = S_pack(d, FFFD, endian);
            } else {
                d = S_pack(d, ((ord - 0x10000) >> 10) + 0xD800, endian);
                d = S_pack(d, (ord & 0x3FF) + 0xDC00, endian);
            }
        } else {
            d = S_pack(d, ord, endian);
        }
    }
    SvCUR(result) = (STRLEN)(d - (U8 *)SvPVX(result));
    *d = '\0';
    if (s < e) {
        if (check & (DIE_ON_ERR | LEAVE_SRC))
            Zorv_croak("%-p:partial character is not allowed when CHECK = 0x%lu", (void *)name,
                       (unsigned long)check);
        if (check)
            S_keep_rest(utf8, s, e);
    } else if (check && !(check & LEAVE_SRC)) {
        S_keep_rest(utf8, e, e);
    }
    S_shrink(result, io);
    set_magic(utf8);
    xs_return1(a, result);
}

} // namespace

extern "C" void boot_Encode__Unicode(CV *cv) {
    (void)cv;
    const I32 ax = Zorv_xs_boot_begin("2.07");
    Zorv_newXS("Encode::Unicode::decode_xs", XS_Encode__Unicode_decode_xs, "Unicode");
    Zorv_newXS("Encode::Unicode::encode_xs", XS_Encode__Unicode_encode_xs, "Unicode");
    Zorv_xs_boot_epilog(ax);
}
