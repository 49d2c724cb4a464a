// UTF-8 strings shown as printable ASCII for diagnostics, and the caseless
// comparison of two strings by Unicode case folding.
#include <string.h>

#include "zorv/zorv.h"

extern "C" {

// Builds the text in dsv and returns its buffer, which stays valid only while dsv is left
// unchanged. The UTF8 flag is cleared because the output is pure ASCII.
char *Zorv_pv_uni_display(SV *dsv, const U8 *spv, STRLEN len, STRLEN pvlim, UV flags) {
    Zorv_sv_setpvn(dsv, "", 0);
    SvFLAGS(dsv) &= ~SVf_UTF8;
    // With utf8 warnings on, decoding is strict and a malformed character comes back as 0, so it
    // shows as \x{0}. With them off it is decoded leniently.
    const U32 decode = Zorv_ckwarn(ZORV_WARN_UTF8) ? 0 : UTF8_ACCEPT_ANY;
    bool truncated = false;
    const U8 *e = spv + len;
    for (const U8 *s = spv; s < e; s += ZV_utf8skip[*s]) {
        // The limit is tested before a character is added, so the result can pass it by one escape
        // plus the dots: with pvlim 1, two U+0100 give \x{100}... in full.
        if (pvlim && SvCUR(dsv) >= pvlim) {
            truncated = true;
            break;
        }
        // A character cut off by the end is decoded from the bytes that are there.
        const UV u = Zorv_utf8n_to_uvchr(s, (STRLEN)(e - s), nullptr, decode);
        if (u < 0x80) {
            const char c = (char)u;
            if (flags & UNI_DISPLAY_BACKSLASH) {
                char esc = 0;
                switch (c) {
                case '\n':
                    esc = 'n';
                    break;
                case '\r':
                    esc = 'r';
                    break;
                case '\t':
                    esc = 't';
                    break;
                case '\f':
                    esc = 'f';
                    break;
                case '\a':
                    esc = 'a';
                    break;
                case '\\':
                    esc = '\\';
                    break;
                }
                // This runs before the printable test so that a backslash is doubled rather than
                // copied as it stands.
                if (esc) {
                    const char two[2] = {'\\', esc};
                    Zorv_sv_catpvn_flags(dsv, two, 2, 0);
                    continue;
                }
            }
            if ((flags & UNI_DISPLAY_ISPRINT) && c >= 0x20 && c <= 0x7E) {
                Zorv_sv_catpvn_flags(dsv, &c, 1, 0);
                continue;
            }
        }
        Zorv_sv_catpvf(dsv, "\\x{%lx}", (unsigned long)u);
    }
    if (truncated)
        Zorv_sv_catpvn_flags(dsv, "...", 3, 0);
    return SvPVX(dsv);
}

char *Zorv_sv_uni_display(SV *dsv, SV *ssv, STRLEN pvlim, UV flags) {
    return Zorv_pv_uni_display(dsv, (const U8 *)SvPVX_const(ssv), SvCUR(ssv), pvlim, flags);
}

// Returns 0 for a match and 1 for a mismatch. A value in *pe1 or *pe2 is a hard bound, while a
// length sets a goal that must be reached exactly.
I32 Zorv_ibcmp_utf8(const char *s1, char **pe1, UV l1, bool u1, const char *s2, char **pe2, UV l2,
                    bool u2) {
    const U8 *p1 = (const U8 *)s1;
    const U8 *p2 = (const U8 *)s2;
    const U8 *e1 = pe1 ? (const U8 *)*pe1 : nullptr;
    const U8 *e2 = pe2 ? (const U8 *)*pe2 : nullptr;
    const U8 *f1 = nullptr, *f2 = nullptr;
    if (!e1 || (l1 && l1 < (UV)(e1 - p1)))
        f1 = p1 + l1;
    if (!e2 || (l2 && l2 < (UV)(e2 - p2)))
        f2 = p2 + l2;
    // Without a length on either side the comparison would have no defined end.
    if ((!e1 && !f1) || (!e2 && !f2) || (!f1 && !f2))
        return 1;

    U8 fold1[UTF8_MAXBYTES_CASE + 1], fold2[UTF8_MAXBYTES_CASE + 1];
    U8 natbuf[UTF8_MAXBYTES + 1];
    const U8 *q1 = fold1, *q2 = fold2;
    STRLEN n1 = 0, n2 = 0;
    while ((!e1 || p1 < e1) && (!f1 || p1 < f1) && (!e2 || p2 < e2) && (!f2 || p2 < f2)) {
        if (!n1) {
            if (u1) {
                Zorv_to_utf8_fold(p1, fold1, &n1);
            } else {
                // A byte of a non-UTF-8 string is a code point below 0x100, so it is encoded first
                // to go through the same folding.
                Zorv_uvuni_to_utf8_flags(natbuf, *p1, 0);
                Zorv_to_utf8_fold(natbuf, fold1, &n1);
            }
            q1 = fold1;
        }
        if (!n2) {
            if (u2) {
                Zorv_to_utf8_fold(p2, fold2, &n2);
            } else {
                Zorv_uvuni_to_utf8_flags(natbuf, *p2, 0);
                Zorv_to_utf8_fold(natbuf, fold2, &n2);
            }
            q2 = fold2;
        }
        // Folds may differ in length. If one side folds to "ss" and the other is "s", one byte is
        // left in n1, and the next round refills only fold2.
        while (n1 && n2) {
            STRLEN k = ZV_utf8skip[*q1];
            if (k != ZV_utf8skip[*q2] || (k == 1 && *q1 != *q2) || memcmp(q1, q2, k < n1 ? k : n1))
                return 1;
            const STRLEN k1 = k < n1 ? k : n1, k2 = k < n2 ? k : n2;
            q1 += k1;
            n1 -= k1;
            q2 += k2;
            n2 -= k2;
        }
        // A source pointer moves on only when its fold is used up, so it stays on a half-matched
        // character.
        if (!n1)
            p1 += u1 ? ZV_utf8skip[*p1] : 1;
        if (!n2)
            p2 += u2 ? ZV_utf8skip[*p2] : 1;
    }
    // Leftover fold bytes mean a character matched only in part. A goal missed, or stepped over by
    // a multi-byte character, is a mismatch too.
    if (n1 || n2 || (f1 && p1 != f1) || (f2 && p2 != f2))
        return 1;
    // The end pointers are updated only on a match, to tell the caller where each side stopped.
    if (pe1)
        *pe1 = (char *)p1;
    if (pe2)
        *pe2 = (char *)p2;
    return 0;
}

} // extern "C"
