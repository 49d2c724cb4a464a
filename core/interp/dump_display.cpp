// Byte and character buffers made printable for diagnostics, and the one-line
// summary of a value used by the op dumps and the op trace.
#include <stdio.h>
#include <string.h>

#include "zorv/zorv.h"

namespace {

// Turns raw buffers into escaped text and SVs into short descriptions. Zorv_pv_escape does the
// character work, Zorv_pv_pretty wraps its output in quotes or brackets, colours and an ellipsis,
// and Zorv_pv_display adds a mark for a trailing NUL. These three build their text in the caller's
// dsv and return its own buffer, so the pointer is good only until dsv changes. Zorv_sv_peek
// follows a chain of references, writing a prefix per step, then describes the value at its end,
// with strings going through Zorv_pv_display.
const char *const S_shorttypenames[SVt_LAST] = {
    "UNDEF",  "BIND", "IV",   "NV", "PV", "PVIV", "PVNV", "PVMG",
    "REGEXP", "GV",   "PVLV", "AV", "HV", "CV",   "FM",   "IO",
};

// The immortals' flag tests: F & 0xAF0FF00 == READONLY for undef and the
// placeholder; for yes and no none of ROK/OOK/OBJECT/magic and all of the
// read-only string-and-number bits.
bool S_plain_undef(const SV *sv) {
    return (SvFLAGS(sv) & 0xAF0FF00u) == SVf_READONLY;
}

// Yes and no pass the same flag test, so Zorv_sv_peek also compares length and number to tell an
// intact immortal from a changed one.
bool S_plain_bool(const SV *sv) {
    return !(SvFLAGS(sv) & 0x2F00800u) && (SvFLAGS(sv) & 0x8006600u) == 0x8006600u;
}

} // namespace

extern "C" {

// max counts the bytes this call writes, not those it reads or those dsv already held, and 0 means
// no limit. *escaped receives the number of input bytes consumed, which is how Zorv_pv_pretty
// learns that the text was cut short.
char *Zorv_pv_escape(SV *dsv, const char *str, STRLEN count, STRLEN max, STRLEN *escaped,
                     U32 flags) {
    const char esc = (flags & ESCAPE_RE) ? '%' : '\\';
    // Without ESCAPE_QUOTE dq just repeats esc, so a double quote is copied like any other
    // printable character.
    const char dq = (flags & ESCAPE_QUOTE) ? '"' : esc;
    if (!(flags & ESCAPE_NOCLEAR))
        Zorv_sv_setpvn(dsv, "", 0);
    const U8 *p = (const U8 *)str;
    const U8 *const end = p + count;
    const bool decode =
        (flags & ESCAPE_UNI) || ((flags & ESCAPE_UNI_DETECT) && Zorv_is_utf8_string(p, count));
    const U32 uflags = decode && !Zorv_ckwarn(ZORV_WARN_UTF8) ? UTF8_ACCEPT_ANY : 0;
    STRLEN wrote = 0;
    char piece[32];
    while (p < end && (!max || wrote < max)) {
        STRLEN readsize = 1;
        UV u = *p;
        if (decode) {
            // Bounded by the input, and a malformed byte still moves on.
            u = Zorv_utf8n_to_uvchr(p, (STRLEN)(end - p), &readsize, uflags);
            if (!readsize)
                readsize = 1;
        }
        // The low byte stands for the whole character only up to 255. Larger values take the hex
        // branch below, so a truncated c is never printed.
        const U8 c = (U8)(u & 0xFF);
        int len;
        if (u > 255 || (flags & ESCAPE_ALL)) {
            // For code point 0x263a this form gives 263a, the other one \x{263a}.
            if (flags & ESCAPE_FIRSTCHAR)
                len = snprintf(piece, sizeof piece, "%lx", (unsigned long)u);
            else
                len = snprintf(piece, sizeof piece, "%cx{%lx}", esc, (unsigned long)u);
        } else if (flags & ESCAPE_NOBACKSLASH) {
            piece[0] = (char)c;
            len = 1;
        } else if (c == (U8)dq || c == (U8)esc || c < 32 || c > 126) {
            len = 2;
            piece[0] = esc;
            switch (c) {
            case '\t':
                piece[1] = 't';
                break;
            case '\n':
                piece[1] = 'n';
                break;
            case '\v':
                piece[1] = 'v';
                break;
            case '\f':
                piece[1] = 'f';
                break;
            case '\r':
                piece[1] = 'r';
                break;
            case '"':
                if (dq == '"')
                    piece[1] = '"';
                else
                    piece[0] = '"', len = 1;
                break;
            case '%':
            case '\\':
                if (c == (U8)esc)
                    piece[1] = (char)c;
                else
                    piece[0] = (char)c, len = 1;
                break;
            default:
                // A digit after a short octal escape would read as part of it, so the escape is
                // then padded to three digits. Byte 1 followed by '2' gives \0012, not \12, which
                // would mean a newline. With no digit next, byte 1 is just \1.
                if (p + readsize < end && p[readsize] >= '0' && p[readsize] <= '9')
                    len = snprintf(piece, sizeof piece, "%c%03o", esc, (unsigned)c);
                else
                    len = snprintf(piece, sizeof piece, "%c%o", esc, (unsigned)c);
                break;
            }
        } else {
            piece[0] = (char)c;
            len = 1;
        }
        // A piece goes in whole or not at all. With max 5 and 4 bytes written, a two-byte \n stops
        // the loop, and p still points at the newline, so it isn't counted as consumed.
        if (max && wrote + (STRLEN)len > max)
            break;
        Zorv_sv_catpvn_flags(dsv, piece, (STRLEN)len, 0);
        wrote += (STRLEN)len;
        // Leaves before p moves on, so *escaped is 0 after a first-character call.
        if (flags & ESCAPE_FIRSTCHAR)
            break;
        p += readsize;
    }
    if (escaped)
        *escaped = (STRLEN)((const char *)p - str);
    return SvPVX(dsv);
}

char *Zorv_pv_pretty(SV *dsv, const char *str, STRLEN count, STRLEN max, const char *start_color,
                     const char *end_color, U32 flags) {
    // dsv is cleared here if at all. Zorv_pv_escape must not clear it again, or the opening quote
    // and start_color would be lost.
    const U32 f = flags | ESCAPE_NOCLEAR;
    STRLEN consumed = 0;
    if (!(flags & ESCAPE_NOCLEAR))
        Zorv_sv_setpvn(dsv, "", 0);
    const bool ltgt = !(flags & PRETTY_QUOTE) && (flags & PRETTY_LTGT);
    if (flags & PRETTY_QUOTE)
        Zorv_sv_catpvn_flags(dsv, "\"", 1, 0);
    else if (ltgt)
        Zorv_sv_catpvn_flags(dsv, "<", 1, 0);
    if (start_color)
        Zorv_sv_catpvn_flags(dsv, start_color, strlen(start_color), 0);
    // max bounds only the escaped text; quotes, colours and the ellipsis come on top of it.
    Zorv_pv_escape(dsv, str, count, max, &consumed, f);
    if (end_color)
        Zorv_sv_catpvn_flags(dsv, end_color, strlen(end_color), 0);
    if (flags & PRETTY_QUOTE)
        Zorv_sv_catpvn_flags(dsv, "\"", 1, 0);
    else if (ltgt)
        Zorv_sv_catpvn_flags(dsv, ">", 1, 0);
    if ((flags & PRETTY_ELLIPSES) && consumed < count)
        Zorv_sv_catpvn_flags(dsv, "...", 3, 0);
    return SvPVX(dsv);
}

char *Zorv_pv_display(SV *dsv, const char *pv, STRLEN cur, STRLEN len, STRLEN pvlim) {
    Zorv_pv_pretty(dsv, pv, cur, pvlim, nullptr, nullptr, PRETTY_QUOTE | PRETTY_ELLIPSES);
    // The length test must come first, since pv[cur] lies inside the buffer only when len > cur.
    // Passing 0 for len therefore turns this check off.
    if (len > cur && pv[cur] == '\0')
        Zorv_sv_catpvn_flags(dsv, "\\0", 2, 0);
    return SvPVX(dsv);
}

char *Zorv_sv_peek(SV *sv) {
    // The text is returned from a mortal SV, so a caller that wants to keep it must copy it before
    // the temporaries are freed.
    SV *const t = Zorv_sv_2mortal(Zorv_newSVpvn("", 0));
    int unref = 0;
    bool real = false;
    for (;;) {
        if (!sv) {
            Zorv_sv_catpvf(t, "VOID");
            goto finish;
        }
        // The pointer is compared before its flags are read, because an address made of fill bytes
        // can't be dereferenced. 'U' is that same byte, 0x55, seen in the type field.
        if (sv == (SV *)0x55555555 || (SvFLAGS(sv) & SVTYPEMASK) == 'U') {
            Zorv_sv_catpvf(t, "WILD");
            goto finish;
        }
        // From here sv may be read again at finish; VOID and WILD leave with real still false.
        real = true;
        if (sv == &ZV_sv_undef || sv == &ZV_sv_placeholder) {
            Zorv_sv_catpvf(t, sv == &ZV_sv_undef ? "SV_UNDEF" : "SV_PLACEHOLDER");
            if (S_plain_undef(sv))
                goto finish;
            // The colon marks an immortal whose state is no longer the expected one, and the
            // ordinary description then follows, as in SV_UNDEF:IV(5).
            Zorv_sv_catpvf(t, ":");
        } else if (sv == &ZV_sv_no) {
            Zorv_sv_catpvf(t, "SV_NO");
            if (S_plain_bool(sv) && SvCUR(sv) == 0 && SvNVX(sv) == 0.0)
                goto finish;
            Zorv_sv_catpvf(t, ":");
        } else if (sv == &ZV_sv_yes) {
            Zorv_sv_catpvf(t, "SV_YES");
            if (S_plain_bool(sv) && SvCUR(sv) == 1 && SvPVX_const(sv) &&
                SvPVX_const(sv)[0] == '1' && SvNVX(sv) == 1.0)
                goto finish;
            Zorv_sv_catpvf(t, ":");
        } else if (SvREFCNT(sv) == 0) {
            Zorv_sv_catpvf(t, "(");
            unref++;
        } else if (ZV_debug & 0x40000) {
            bool found = false;
            for (I32 ix = ZV_tmps_ix; ix >= 0; ix--)
                if (ZV_tmps_stack[ix] == sv) {
                    found = true;
                    break;
                }
            // A count of 1 is left out as the normal case. A temporary with two references shows
            // <2T>, one with a single reference <T>.
            if (SvREFCNT(sv) > 1)
                Zorv_sv_catpvf(t, "<%lu%s>", (unsigned long)SvREFCNT(sv), found ? "T" : "");
            else if (found)
                Zorv_sv_catpvf(t, "<T>");
        }
        if (!SvROK(sv))
            break;
        Zorv_sv_catpvf(t, "\\");
        // Stops long chains and also cycles, since each reference adds at least one character.
        // With plain references the eleventh backslash makes 11 > 10, the text is cut to three
        // backslashes, and "..." follows. Keeping unref + 3 characters leaves room for opened
        // parentheses.
        if (SvCUR(t) + unref > 10) {
            SvCUR(t) = (STRLEN)unref + 3;
            *SvEND(t) = '\0';
            Zorv_sv_catpvf(t, "...");
            goto finish;
        }
        sv = SvRV(sv);
        // The referent hasn't been checked yet, so it counts as unreadable until the next pass
        // reaches the test above.
        real = false;
    }
    {
        const U32 type = SvTYPE(sv);
        if (type == SVt_PVCV) {
            const GV *gv = CvGV(sv);
            Zorv_sv_catpvf(t, "CV(%s)", gv ? GvNAME(gv) : "");
            goto finish;
        }
        // Guards the table lookup below, whose entries must stay in the order of the SVt_ values.
        if (type >= SVt_LAST) {
            Zorv_sv_catpvf(t, "FREED");
            goto finish;
        }
        Zorv_sv_catpvf(t, "%s", S_shorttypenames[type]);
        if (type == SVt_NULL)
            goto finish;
        // The first kind of value present wins: a scalar with both a string and a number shows
        // only the string.
        if (SvPOKp(sv)) {
            if (!SvPVX_const(sv)) {
                Zorv_sv_catpvf(t, "(null)");
            } else {
                SV *const tmp = Zorv_sv_2mortal(Zorv_newSVpvn("", 0));
                Zorv_sv_catpvf(t, "(");
                if (SvOOK(sv)) {
                    const char *s = SvPVX_const(sv);
                    // The byte before the string holds the length of the chopped-off front. A zero
                    // there means the length didn't fit and sits in the STRLEN just before that
                    // byte; memcpy is used because that place may be unaligned.
                    STRLEN delta = (U8)s[-1];
                    if (!delta)
                        memcpy(&delta, s - 1 - sizeof(STRLEN), sizeof(STRLEN));
                    Zorv_sv_catpvf(t, "[%s]", Zorv_pv_display(tmp, s - delta, delta, 0, 127));
                }
                // tmp can be reused, because the bracketed text has already been copied into t and
                // Zorv_pv_display clears its target first.
                Zorv_sv_catpvf(t, "%s)",
                               Zorv_pv_display(tmp, SvPVX_const(sv), SvCUR(sv), SvLEN(sv), 127));
                if (SvUTF8(sv))
                    Zorv_sv_catpvf(t, " [UTF8 \"%s\"]",
                                   Zorv_sv_uni_display(tmp, sv, 6 * SvCUR(sv), 3));
            }
        } else if (SvNOKp(sv)) {
            const bool std =
                ZV_numeric_local &&
                ((ZV_curcop == &ZV_compiling ? ZV_hints : CopHINTS(ZV_curcop)) & HINT_LOCALE);
            // %g follows the numeric locale, so it is set to the standard one for this call and
            // put back right after, to keep the decimal point the same in every dump.
            if (std)
                Zorv_set_numeric_standard();
            Zorv_sv_catpvf(t, "(%g)", SvNVX(sv));
            if (std)
                Zorv_set_numeric_local();
        } else if (SvIOKp(sv)) {
            if (SvIsUV(sv))
                Zorv_sv_catpvf(t, "(%lu)", (unsigned long)SvUVX(sv));
            else
                Zorv_sv_catpvf(t, "(%ld)", (long)SvIVX(sv));
        } else {
            Zorv_sv_catpvf(t, "()");
        }
        real = true;
    }
finish:
    // Closes one parenthesis for each value met with a reference count of zero.
    while (unref-- > 0)
        Zorv_sv_catpvf(t, ")");
    if (ZV_tainting && real && sv && SvMAGICAL(sv) && Zorv_sv_tainted(sv))
        Zorv_sv_catpvf(t, " [tainted]");
    return SvPVX(t);
}

} // extern "C"
