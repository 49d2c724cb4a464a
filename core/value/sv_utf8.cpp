// The UTF-8 state of values: upgrade, downgrade, encode, decode.
#include "value/sv_inline.h"

namespace {

// Makes room for extra bytes behind the first len; a no-op when they fit.
inline void S_grow_to(SV *sv, STRLEN len, STRLEN extra) {
    // A wrapped sum would pass the size test below and leave the buffer too small, so overflow
    // croaks first.
    STRLEN want;
    if (__builtin_add_overflow(len, extra, &want))
        Zorv_croak("%s", ZV_memory_wrap);
    if (SvLEN(sv) < want)
        Zorv_sv_grow(sv, want);
}

// The length of the run of bytes below 0x80 at s, eight bytes at a time.
inline STRLEN S_ascii_prefix(const U8 *s, STRLEN len) {
    // The mask picks the top bit of eight bytes at once, and memcpy allows any alignment. When a
    // word has such a bit, or fewer than eight bytes remain, the byte loop finds the exact end; a
    // result equal to len means pure ASCII.
    STRLEN i = 0;
    for (U64 w; len - i >= 8; i += 8) {
        memcpy(&w, s + i, 8);
        if (w & 0x8080808080808080ull)
            break;
    }
    while (i < len && s[i] < 0x80)
        ++i;
    return i;
}

// The bytes from first on become UTF-8; the ones before it are ASCII already.
void S_upgrade_from(SV *sv, STRLEN first, STRLEN extra) {
    U8 *s = (U8 *)SvPVX(sv);
    const STRLEN cur = SvCUR(sv);
    const STRLEN rest = cur - first;
    STRLEN worst;
    // Worst case is two bytes for each one from first on, plus the prefix, extra and a NUL: with 5
    // bytes, first 2 and extra 0 that is 6 + 2 + 1 = 9. The last test catches extra + 1 wrapping
    // to 0, which the addition itself cannot notice.
    if (__builtin_mul_overflow(rest, 2, &worst) || __builtin_add_overflow(worst, first, &worst) ||
        __builtin_add_overflow(worst, extra + 1, &worst) || extra + 1 == 0)
        Zorv_croak("%s", ZV_memory_wrap);
    if (SvLEN(sv) < worst) {
        U8 *buf = (U8 *)Zorv_safesysmalloc(worst);
        memcpy(buf, s, first);
        U8 *d = buf + first;
        for (const U8 *p = s + first, *e = s + cur; p < e; p++) {
            const U8 c = *p;
            if (c < 0x80) {
                *d++ = c;
            } else {
                *d++ = (U8)(0xC0 | (c >> 6));
                *d++ = (U8)(0x80 | (c & 0x3F));
            }
        }
        *d = '\0';
        // SvLEN of 0 means the value does not own its buffer, so it is not freed. With an offset
        // in force SvPVX is not the start of the allocation, so that is undone before the free.
        if (SvLEN(sv)) {
            if (SvOOK(sv))
                Zorv_sv_backoff(sv);
            Zorv_safesysfree(SvPVX(sv));
        }
        SvFLAGS(sv) &= ~SVf_OOK;
        SvPVX(sv) = (char *)buf;
        SvCUR(sv) = (STRLEN)(d - buf);
        SvLEN(sv) = worst;
        return;
    }
    // Room for the worst case: convert in place from the end.
    STRLEN high = 0;
    // Adds 1 for each byte of 0x80 or more, which is how many bytes the string grows by.
    for (const U8 *p = s + first, *e = s + cur; p < e; p++)
        high += *p >> 7;
    const STRLEN newcur = cur + high;
    U8 *d = s + newcur;
    *d = '\0';
    // Working backwards keeps writes from overtaking unread bytes. For 61 E9 the new length is 3:
    // E9 becomes A9 at index 2 and C3 at index 1, and 61 stays put.
    for (const U8 *p = s + cur; p > s + first;) {
        const U8 c = *--p;
        if (c < 0x80) {
            *--d = c;
        } else {
            *--d = (U8)(0x80 | (c & 0x3F));
            *--d = (U8)(0xC0 | (c >> 6));
        }
    }
    SvCUR(sv) = newcur;
}

} // namespace

extern "C" {

// Makes sure there is a string, then does the least work possible: nothing, setting the flag, or
// converting. The returned length leaves out the extra room.
STRLEN Zorv_sv_utf8_upgrade_flags_grow(SV *sv, I32 flags, STRLEN extra) {
    if (sv == &ZV_sv_undef)
        return 0;
    if (!SvPOK(sv)) {
        STRLEN len = 0;
        if (SvREADONLY(sv) && (SvPOKp(sv) || SvIOKp(sv) || SvNOKp(sv))) {
            (void)Zorv_sv_2pv_flags(sv, &len, flags);
            if (SvUTF8(sv)) {
                if (extra)
                    S_grow_to(sv, SvCUR(sv), extra);
                return len;
            }
        } else {
            (void)Zorv_sv_pvn_force_flags(sv, &len, SVopt_GET_MAGIC);
        }
    }
    if (SvUTF8(sv)) {
        if (extra)
            S_grow_to(sv, SvCUR(sv), extra);
        return SvCUR(sv);
    }
    // The bytes of a shared key belong to other users too, so the value gets its own copy before
    // they change.
    if (SvIsSHAREDKEY(sv))
        Zorv_sv_force_normal_flags(sv, 0);
    if (ZV_encoding && !(flags & SVopt_NO_ENCODING)) {
        Zorv_sv_recode_to_utf8(sv, ZV_encoding);
        if (extra)
            S_grow_to(sv, SvCUR(sv), extra);
        return SvCUR(sv);
    }
    if (SvCUR(sv) == 0) {
        if (extra)
            S_grow_to(sv, 0, extra);
    } else {
        STRLEN first = 0;
        // Forcing skips the ASCII scan, so first stays 0 and the conversion covers the whole
        // string.
        if (!(flags & SVopt_FORCE_UTF8)) {
            const U8 *s = (const U8 *)SvPVX_const(sv);
            const STRLEN cur = SvCUR(sv);
            first = S_ascii_prefix(s, cur);
            if (first == cur) {
                SvFLAGS(sv) |= SVf_UTF8;
                if (extra)
                    S_grow_to(sv, cur, extra);
                return cur;
            }
        }
        S_upgrade_from(sv, first, extra);
    }
    SvFLAGS(sv) |= SVf_UTF8;
    return SvCUR(sv);
}

bool Zorv_sv_utf8_downgrade(SV *sv, bool fail_ok) {
    if (SvPOKp(sv) && SvUTF8(sv) && SvCUR(sv)) {
        if (SvIsSHAREDKEY(sv))
            Zorv_sv_force_normal_flags(sv, 0);
        STRLEN len;
        U8 *s;
        if (SvPOK(sv)) {
            s = (U8 *)SvPVX(sv);
            len = SvCUR(sv);
        } else {
            s = (U8 *)Zorv_sv_2pv_flags(sv, &len, SVopt_GET_MAGIC);
        }
        // Converts in place and shortens len. On failure with fail_ok the UTF-8 flag is left on.
        if (!Zorv_utf8_to_bytes(s, &len)) {
            if (fail_ok)
                return false;
            if (ZV_op)
                Zorv_croak("Wide character in %s", OP_DESC(ZV_op));
            Zorv_croak("Wide character");
        }
        SvCUR(sv) = len;
    }
    SvFLAGS(sv) &= ~SVf_UTF8;
    return true;
}

// The characters turn into the bytes of their encoding: E9 becomes the two characters C3 and A9,
// because the flag is dropped after the upgrade.
void Zorv_sv_utf8_encode(SV *sv) {
    if (SvIsSHAREDKEY(sv))
        Zorv_sv_force_normal_flags(sv, 0);
    if (SvREADONLY(sv))
        Zorv_croak("%s", ZV_no_modify);
    (void)Zorv_sv_utf8_upgrade_flags_grow(sv, SVopt_GET_MAGIC, 0);
    SvFLAGS(sv) &= ~SVf_UTF8;
}

bool Zorv_sv_utf8_decode(SV *sv) {
    if (!SvPOKp(sv))
        return true;
    // Decoding needs one byte per character, so a string with wider characters is refused. The
    // flag is set again further down only for valid UTF-8 that is not plain ASCII.
    if (!Zorv_sv_utf8_downgrade(sv, true))
        return false;
    const U8 *s = (const U8 *)SvPVX_const(sv);
    const STRLEN cur = SvCUR(sv);
    // The terminating NUL is scanned too.
    if (!Zorv_is_utf8_string(s, cur + 1))
        return false;
    if (!Zorv_is_ascii_string(s, cur + 1))
        SvFLAGS(sv) |= SVf_UTF8;
    return true;
}

// Croaks if a character does not fit a byte, since fail_ok is false.
char *Zorv_sv_2pvbyte(SV *sv, STRLEN *lp) {
    Zorv_sv_utf8_downgrade(sv, false);
    if (SvPOK(sv)) {
        if (lp)
            *lp = SvCUR(sv);
        return SvPVX(sv);
    }
    return Zorv_sv_2pv_flags(sv, lp, SVopt_GET_MAGIC);
}

char *Zorv_sv_2pvutf8(SV *sv, STRLEN *lp) {
    (void)Zorv_sv_utf8_upgrade_flags_grow(sv, SVopt_GET_MAGIC, 0);
    if (SvPOK(sv)) {
        if (lp)
            *lp = SvCUR(sv);
        return SvPVX(sv);
    }
    return Zorv_sv_2pv_flags(sv, lp, SVopt_GET_MAGIC);
}

} // extern "C"
