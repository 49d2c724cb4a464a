// Run functions of the case-changing operators (uc, lc, ucfirst, lcfirst) and
// of quotemeta.
#include <ctype.h>

#include "aggregate/taint_internal.h"
#include "ops/pp_internal.h"
#include "value/sv_inline.h"

namespace {

// Upper case of a Latin-1 byte that does not stay one Latin-1 byte.
constexpr U8 S_MARKER = 0xFF;

// Built at compile time, so both tables are constant data. Lower-casing stays within one byte for
// all 256 values; upper-casing does not for three of them, which hold S_MARKER instead of a
// result.
struct S_latin1_tables {
    U8 lc[256];
    U8 uc[256];
    constexpr S_latin1_tables() : lc(), uc() {
        for (unsigned c = 0; c < 256; c++) {
            // Upper and lower case lie 0x20 apart, so 0xC9 (É) gives 0xE9. 0xD7 is the
            // multiplication sign in the middle of the letters and maps to itself.
            lc[c] =
                (U8)(((c >= 0x41 && c <= 0x5A) || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) ? c + 0x20
                                                                                         : c);
            // 0xF7, the division sign, is left out in the same way. No result computed here for a
            // letter exceeds 0xDE, which leaves 0xFF free to act as the marker.
            uc[c] =
                (U8)(((c >= 0x61 && c <= 0x7A) || (c >= 0xE0 && c <= 0xFE && c != 0xF7)) ? c - 0x20
                                                                                         : c);
        }
        // The upper case of µ is U+039C, that of ß is the two letters SS and that of ÿ is U+0178.
        // Code that reads uc has to test for the marker before it uses the byte.
        uc[0xB5] = uc[0xDF] = uc[0xFF] = S_MARKER;
    }
};
constexpr S_latin1_tables S_tables{};

enum class S_regime { utf8, locale, latin1, ascii };

// The order of the tests is the rule: a UTF-8 string is mapped by characters even under locale,
// and locale wins over the Latin-1 rules. HINT_BYTES switches off both the UTF-8 and the Latin-1
// choice, but not locale. Call it after get-magic, which may replace the string and its UTF-8
// flag.
S_regime S_regime_of(const SV *sv) {
    const U32 hints = S_hints();
    if (SvUTF8(sv) && !(hints & HINT_BYTES))
        return S_regime::utf8;
    if (hints & HINT_LOCALE)
        return S_regime::locale;
    if ((hints & (HINT_LATIN1_SEMANTICS | HINT_BYTES)) == HINT_LATIN1_SEMANTICS)
        return S_regime::latin1;
    return S_regime::ascii;
}

// The two UTF-8 bytes of the upper case of a marker byte (ÿ and µ).
inline const char *S_wide_upper(U8 b) {
    // C5 B8 encodes U+0178 and CE 9C encodes U+039C. Any byte but 0xFF gets the second pair, so
    // callers must deal with 0xDF first.
    return b == 0xFF ? "\xC5\xB8" : "\xCE\x9C";
}

inline void S_locale_taint(SV *dest) {
    ZV_tainted = 1;
    if (ZV_tainting)
        Zorv_sv_taint(dest);
}

// Unlike toupper, this does not depend on the C locale, and bytes from 0x80 up come back
// unchanged.
inline U8 S_ascii_upper(U8 c) {
    return (c >= 'a' && c <= 'z') ? (U8)(c - 32) : c;
}
inline U8 S_ascii_lower(U8 c) {
    return (c >= 'A' && c <= 'Z') ? (U8)(c + 32) : c;
}

// d[i] = s[i] with the case bit flipped when it is one of the 26 letters from
// first; d may be s. Eight bytes at a time: per byte, the high bit of each sum
// tells whether its low seven bits reach first or pass the last letter (no sum
// carries into the next byte), and bytes from 0x80 up stay as they are.
inline void S_map_ascii(U8 *d, const U8 *s, STRLEN len, U8 first) {
    constexpr U64 ones = 0x0101010101010101ull;
    // For first = 'a' (0x61) the addends are 0x1F and 0x05. 'a' gives 0x80 and 0x66, so just the
    // first high bit is set; 'z' gives 0x99 and 0x7F, the same; '{' gives 0x9A and 0x80, and the
    // two bits cancel in the exclusive or.
    const U64 from_first = ones * (U8)(0x80 - first);
    const U64 past_last = ones * (U8)(0x7f - (first + 25));
    STRLEN i = 0;
    auto step = [&](STRLEN at) __attribute__((always_inline)) {
        U64 w;
        memcpy(&w, s + at, 8);
        const U64 low = w & (ones * 0x7f);
        // Masking with ~w drops bytes that had their own high bit: 0xE1 has the low bits of 'a'
        // and would otherwise pass for a letter.
        const U64 in = ((low + from_first) ^ (low + past_last)) & ~w & (ones * 0x80);
        // 0x80 shifted right by two is 0x20, the case bit, so 0x61 becomes 0x41 and bytes without
        // a mark stay as they are.
        w ^= in >> 2;
        memcpy(d + at, &w, 8);
    };
    for (; i + 8 <= len; i += 8)
        step(i);
    // The rest as the last eight bytes: mapping a byte twice, when d is s,
    // changes it no more than once.
    if (i < len && len >= 8) {
        // With len 11 the loop has done bytes 0 to 7, and this step does 3 to 10. In place, bytes
        // 3 to 7 are already in the other case and no longer fall in the range of letters.
        step(len - 8);
        return;
    }
    // Strings shorter than eight bytes end up here. The subtraction wraps for bytes below first,
    // so a single unsigned comparison tests both ends of the range.
    for (; i < len; i++) {
        const U8 c = s[i];
        d[i] = (U8)((U8)(c - first) < 26 ? c ^ 0x20 : c);
    }
}

inline bool S_word_byte(U8 c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// A mortal pad temporary that nobody else can see may be changed in place.
inline bool S_mine(const SV *sv) {
    // One masked comparison asks for both temporary flags to be set and the read-only flag to be
    // clear.
    return (SvFLAGS(sv) & (SVs_PADTMP | SVs_TEMP | SVf_READONLY)) == (SVs_PADTMP | SVs_TEMP);
}

// The operand's string without its magic (already run); undefined warns.
const U8 *S_source_pv(SV *source, STRLEN *len) {
    if (SvPOK(source)) {
        *len = SvCUR(source);
        return (const U8 *)SvPVX_const(source);
    }
    if (SvOK(source))
        return (const U8 *)Zorv_sv_2pv_flags(source, len, 0);
    if (Zorv_ckwarn(ZORV_WARN_UNINITIALIZED))
        Zorv_report_uninit(source);
    *len = 0;
    return (const U8 *)"";
}

// The target made a plain string with room for need bytes.
char *S_plain_target(SV *dest, STRLEN need) {
    // The callers write the bytes, the length and, where it applies, the UTF-8 flag after this
    // call.
    char *d = sv_room(dest, need);
    pok_only(dest);
    return d;
}

// Makes room for extra more bytes after the write position d.
inline U8 *S_room(SV *dest, U8 *d, STRLEN extra) {
    // Growing can move the buffer, so the position is kept as an offset and the caller must go on
    // with the returned pointer.
    const STRLEN off = (STRLEN)(d - (U8 *)SvPVX(dest));
    if (off + extra > SvLEN(dest))
        return (U8 *)Zorv_sv_grow(dest, off + extra) + off;
    return d;
}

// Replaces the top of the stack by its upper or lower case. The result goes either into the
// operand itself or into the op's target, and d and s walk the two strings side by side.
OP *S_upper_or_lower(bool upper) {
    const U8 outer = taint_operands_begin();
    SV *source = *ZV_stack_sp;
    // Get-magic runs once, here; the later reads pass flags of 0 so that a tied value is not
    // fetched a second time.
    if (SvGMAGICAL(source))
        Zorv_mg_get(source);
    const S_regime r = S_regime_of(source);
    // Working in place needs a mapping that gives one byte for each byte. UTF-8 characters can
    // change length, and Latin-1 upper case can grow, as ß does; Latin-1 lower case cannot.
    const bool inplace = S_mine(source) && SvOK(source) && !sv_is_overloaded_ref(source) &&
                         r != S_regime::utf8 && !(upper && r == S_regime::latin1);
    SV *dest;
    const U8 *s;
    STRLEN len;
    U8 *d;
    if (inplace) {
        dest = source;
        d = (U8 *)Zorv_sv_pvn_force_flags(source, &len, 0);
        s = d;
    } else {
        dest = S_targ(ZV_op);
        s = S_source_pv(source, &len);
        d = (U8 *)S_plain_target(dest, len + 1);
    }
    const U8 *send = s + len;
    if (r == S_regime::utf8) {
        // min is the room for the whole result and its NUL if the characters still to come keep
        // their length. Shrinking characters are not deducted, so it may be too large but not too
        // small.
        STRLEN min = len + 1;
        while (s < send) {
            STRLEN u = ZV_utf8skip[*s];
            // A last character cut short by the end of the string counts for the bytes that are
            // there, so that s stops exactly at send.
            if (u > (STRLEN)(send - s))
                u = (STRLEN)(send - s);
            U8 buf[UTF8_MAXBYTES_CASE + 1];
            STRLEN ulen;
            if (upper)
                Zorv_to_utf8_upper(s, buf, &ulen);
            else
                Zorv_to_utf8_lower(s, buf, &ulen);
            if (ulen > u) {
                // A two-byte character whose mapping takes three adds 1: a string of just that
                // character moves min from 3 to 4.
                min += ulen - u;
                if (SvLEN(dest) < min) {
                    const STRLEN off = (STRLEN)(d - (U8 *)SvPVX(dest));
                    d = (U8 *)Zorv_sv_grow(dest, min) + off;
                }
            }
            memcpy(d, buf, ulen);
            d += ulen;
            s += u;
        }
        SvFLAGS(dest) |= SVf_UTF8;
    } else if (len) {
        switch (r) {
        case S_regime::locale:
            // An empty string does not get this far, so its result is not tainted on account of
            // the locale.
            S_locale_taint(dest);
            for (; s < send; s++)
                *d++ = (U8)(upper ? toupper(*s) : tolower(*s));
            break;
        case S_regime::latin1:
            if (!upper) {
                for (; s < send; s++)
                    *d++ = S_tables.lc[*s];
                break;
            }
            for (; s < send; s++) {
                const U8 m = S_tables.uc[*s];
                if (m != S_MARKER) {
                    *d++ = m;
                } else if (*s == 0xDF) {
                    // Room for the two letters, the send - s - 1 bytes after ß and the NUL. In
                    // "straße" s is two bytes from the end, so four are asked for: S, S, E and
                    // NUL.
                    d = S_room(dest, d, (STRLEN)(send - s) + 2);
                    *d++ = 'S';
                    *d++ = 'S';
                } else {
                    break; // the rest is written as UTF-8
                }
            }
            // Bytes are left over only when the loop stopped at ÿ or µ. The length has to be set
            // first, because the upgrade converts what has been written so far: for "éÿ" that is
            // the byte C9, which becomes C3 89.
            if (s < send) {
                SvCUR(dest) = (STRLEN)(d - (U8 *)SvPVX(dest));
                // Each remaining byte yields at most two, and one more is for the NUL.
                Zorv_sv_utf8_upgrade_flags_grow(dest, SVopt_FORCE_UTF8 | SVopt_GET_MAGIC,
                                                2 * (STRLEN)(send - s) + 1);
                // The upgrade may have moved and lengthened the string, so the write position is
                // taken afresh from its end.
                d = (U8 *)SvPVX(dest) + SvCUR(dest);
                for (; s < send; s++) {
                    const U8 m = S_tables.uc[*s];
                    if (m < 0x80) {
                        *d++ = m;
                    } else if (m == S_MARKER) {
                        // The remaining case below encodes an ordinary Latin-1 letter by hand:
                        // 0xC9 gives 0xC0 | 3 = 0xC3 and 0x80 | 9 = 0x89.
                        const char *w = *s == 0xDF ? "SS" : S_wide_upper(*s);
                        *d++ = (U8)w[0];
                        *d++ = (U8)w[1];
                    } else {
                        *d++ = (U8)(0xC0 | (m >> 6));
                        *d++ = (U8)(0x80 | (m & 0x3F));
                    }
                }
            }
            break;
        default:
            if (upper)
                S_map_ascii(d, s, len, 'a');
            else
                S_map_ascii(d, s, len, 'A');
            // S_map_ascii works on its own copy of the pointer; d must reach the end for the
            // terminator and length below.
            d += len;
            break;
        }
    }
    // In place, the length and the terminator are still right, since such mappings keep the byte
    // count.
    if (!inplace) {
        *d = '\0';
        SvCUR(dest) = (STRLEN)(d - (U8 *)SvPVX(dest));
    }
    taint_operands_mark(dest);
    set_magic(dest);
    taint_operands_end(outer);
    *ZV_stack_sp = dest;
    return ZV_op->op_next;
}

} // namespace

extern "C" {

// Both exported tables are expanded from S_tables, so they cannot drift away from it. L8 and L64
// look up L where they are used, which lets the same macros serve for upper case once L is
// redefined.
const U8 ZV_latin1_lc[256] = {
#define L(i) S_tables.lc[i]
#define L8(i) L(i), L(i + 1), L(i + 2), L(i + 3), L(i + 4), L(i + 5), L(i + 6), L(i + 7)
#define L64(i)                                                                                     \
    L8(i), L8(i + 8), L8(i + 16), L8(i + 24), L8(i + 32), L8(i + 40), L8(i + 48), L8(i + 56)
    L64(0), L64(64), L64(128), L64(192)
#undef L
#define L(i) S_tables.uc[i]
};
// Readers meet 0xFF at 0xB5, 0xDF and 0xFF and must treat it as the marker, not as a letter.
const U8 ZV_mod_latin1_uc[256] = {L64(0), L64(64), L64(128), L64(192)};
#undef L64
#undef L8
#undef L

// Maps the first character into buf, then either patches it into the operand or builds first
// character plus unchanged rest in the target.
OP *Zorv_pp_ucfirst(void) {
    const bool title = ZV_op->op_type == OP_UCFIRST;
    const U8 outer = taint_operands_begin();
    SV *source = *ZV_stack_sp;
    if (SvGMAGICAL(source))
        Zorv_mg_get(source);
    STRLEN slen;
    const U8 *s = S_source_pv(source, &slen);
    const S_regime r = S_regime_of(source);

    U8 buf[UTF8_MAXBYTES_CASE + 1];
    STRLEN ulen = 0;   // bytes of the first character
    STRLEN tculen = 0; // bytes of its mapping
    STRLEN need = slen + 1;
    bool to_utf8 = false; // the 0xFF and 0xB5 cases
    bool special = false;
    if (slen && r == S_regime::utf8) {
        ulen = ZV_utf8skip[*s];
        if (ulen > slen)
            ulen = slen;
        // Title case is not the same as upper case for each character: U+01C6 (dž) has the title
        // form U+01C5 but the upper form U+01C4.
        if (title)
            Zorv_to_utf8_title(s, buf, &tculen);
        else
            Zorv_to_utf8_lower(s, buf, &tculen);
        // With 5 bytes in all, a first character of 2 and a mapping of 3, this is 5 - 2 + 3 + 1 =
        // 7, the NUL included.
        need = slen - ulen + tculen + 1;
    } else if (slen) {
        ulen = tculen = 1;
        const U8 c = *s;
        if (!title) {
            buf[0] = r == S_regime::locale   ? (U8)tolower(c)
                     : r == S_regime::latin1 ? S_tables.lc[c]
                                             : S_ascii_lower(c);
        } else if (r == S_regime::locale) {
            buf[0] = (U8)toupper(c);
        } else if (r == S_regime::latin1) {
            buf[0] = S_tables.uc[c];
            if (buf[0] == S_MARKER) {
                special = true;
                tculen = 2;
                if (c == 0xDF) {
                    // Just the first of the two letters is a capital. "ßa" becomes "Ssa": three
                    // bytes and the NUL, which is slen + 2.
                    buf[0] = 'S';
                    buf[1] = 's';
                    need = slen + 2;
                } else {
                    memcpy(buf, S_wide_upper(c), 2);
                    to_utf8 = true;
                    // The whole string turns into UTF-8, where a Latin-1 byte takes at most two
                    // bytes.
                    need = slen * 2 + 1;
                }
            }
        } else {
            buf[0] = S_ascii_upper(c);
        }
    }

    SV *dest;
    // A mapping of the same byte length leaves the rest of the string where it is, so the operand
    // can be patched. An empty string has both lengths 0 and qualifies too.
    if (S_mine(source) && SvOK(source) && ulen == tculen && !special) {
        dest = source;
        U8 *d = (U8 *)Zorv_sv_pvn_force_flags(source, &slen, 0);
        if (r == S_regime::utf8) {
            memcpy(d, buf, tculen);
        } else if (slen) {
            if (r == S_regime::locale)
                S_locale_taint(dest);
            *d = buf[0];
        }
    } else {
        dest = S_targ(ZV_op);
        if (r == S_regime::utf8) {
            S_plain_target(dest, need);
            Zorv_sv_setpvn(dest, (const char *)buf, tculen);
            Zorv_sv_catpvn_flags(dest, (const char *)s + ulen, slen - ulen, SVopt_GET_MAGIC);
            SvFLAGS(dest) |= SVf_UTF8;
        } else if (to_utf8) {
            U8 *d = (U8 *)S_plain_target(dest, need);
            *d++ = buf[0];
            *d++ = buf[1];
            // The rest keeps its case but not its encoding: 0xE9 is written as C3 A9.
            for (const U8 *p = s + 1; p < s + slen; p++)
                d = Zorv_uvuni_to_utf8_flags(d, *p, 0);
            *d = '\0';
            SvCUR(dest) = (STRLEN)(d - (U8 *)SvPVX(dest));
            SvFLAGS(dest) |= SVf_UTF8;
        } else {
            U8 *d = (U8 *)S_plain_target(dest, need);
            if (slen) {
                if (r == S_regime::locale)
                    S_locale_taint(dest);
                memcpy(d, buf, tculen);
            } else {
                *d = '\0';
            }
            // The extra byte copies the source's terminator along with the rest.
            if (slen)
                memcpy(d + tculen, s + ulen, slen - ulen + 1);
            SvCUR(dest) = need - 1;
            // A flagged string gets here when HINT_BYTES is in force. Its bytes were mapped
            // singly, and the result stays flagged.
            if (SvUTF8(source))
                SvFLAGS(dest) |= SVf_UTF8;
        }
    }
    taint_operands_mark(dest);
    set_magic(dest);
    taint_operands_end(outer);
    *ZV_stack_sp = dest;
    return ZV_op->op_next;
}

OP *Zorv_pp_uc(void) {
    return S_upper_or_lower(true);
}

OP *Zorv_pp_lc(void) {
    return S_upper_or_lower(false);
}

// Puts a backslash before each byte that is not a letter, digit or underscore, so "a.b" becomes
// "a\.b". In a UTF-8 string the characters above ASCII are copied without one.
OP *Zorv_pp_quotemeta(void) {
    const U8 outer = taint_operands_begin();
    SV *sv = *ZV_stack_sp;
    SV *targ = S_targ(ZV_op);
    STRLEN len;
    const U8 *s = (const U8 *)Zorv_sv_2pv_flags(sv, &len, SVopt_GET_MAGIC);
    // The target may still carry the flag from an earlier run.
    SvFLAGS(targ) &= ~SVf_UTF8;
    if (!len) {
        Zorv_sv_setpvn(targ, "", 0);
    } else {
        if (SvTYPE(targ) < SVt_PV)
            Zorv_sv_upgrade(targ, SVt_PV);
        // In the worst case each byte gains a backslash: "..." needs 6 bytes and the NUL.
        U8 *d = (U8 *)Zorv_sv_grow(targ, ZorvMulSize_(len, 2) + 1);
        const U8 *start = d;
        if (S_do_utf8(sv)) {
            while (len) {
                if (*s >= 0x80) {
                    STRLEN u = ZV_utf8skip[*s];
                    // Without this limit a cut-off last character would make the unsigned len wrap
                    // below zero.
                    if (u > len)
                        u = len;
                    memcpy(d, s, u);
                    d += u;
                    s += u;
                    len -= u;
                } else {
                    if (!S_word_byte(*s))
                        *d++ = '\\';
                    *d++ = *s++;
                    len--;
                }
            }
            SvFLAGS(targ) |= SVf_UTF8;
        } else {
            // Here bytes from 0x80 up are escaped as well, because S_word_byte accepts ASCII
            // alone.
            for (; len; len--, s++) {
                if (!S_word_byte(*s))
                    *d++ = '\\';
                *d++ = *s;
            }
        }
        *d = '\0';
        SvCUR(targ) = (STRLEN)(d - start);
        pok_only_utf8(targ);
    }
    taint_operands_mark(targ);
    set_magic(targ);
    taint_operands_end(outer);
    *ZV_stack_sp = targ;
    return ZV_op->op_next;
}

} // extern "C"
