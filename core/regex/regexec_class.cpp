// The matcher's single-character machinery: the repeat counter behind the
// simple quantifiers, the bracketed-class test, the word, space and digit tests
// with their locale forms, the white-space and line-break lengths, and \X.
#include <ctype.h>
#include <string.h>

#include "regexec_internal.h"

namespace ZORV_RE_NS {

namespace {

// Takes the length from the lead byte alone and looks neither at the continuation bytes nor at the
// end of the subject, so checking the result against what is left falls to the callers.
inline STRLEN S_skip(const char *s) {
    return ZV_utf8skip[(U8)*s];
}

inline void S_taint() {
    ZV_reg_state.state_flags |= STATE_TAINTED;
}

// The swash tables load on first use. Loading runs library code in the middle
// of a match, so the match state is saved around it.
void S_load_swash(SV *const *global, bool (*probe_fn)(const U8 *), const char *probe) {
    // Once the table is in place this returns at once, so callers can ask before every fetch
    // without paying for the scope and the saved state again.
    if (*global)
        return;
    Zorv_push_scope();
    Zorv_save_re_context();
    // The answer is thrown away: the call is made for its side effect of filling *global, which
    // the callers read straight afterwards.
    probe_fn((const U8 *)probe);
    Zorv_pop_scope();
}

// Vertical tab, byte 11, is not a space here, though it is one for class 13 of S_named_test and
// for the vertical white-space test.
inline bool S_ascii_space(U8 c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// The host's classification of the current locale, for code points below 256.
inline bool S_host_word(UV c) {
    // isalnum is defined for unsigned char values and EOF, so a c of 256 or more must be sent
    // elsewhere before it gets here.
    return isalnum((int)c) || c == '_';
}

// Counts characters from scan while test accepts them, at most max, never
// stepping past e: a sequence cut short by the end is not a character here.
template <class Test> inline char *S_utf8_run(char *scan, char *e, I32 max, I32 *count, Test test) {
    I32 n = 0;
    while (n < max && scan < e) {
        const STRLEN len = S_skip(scan);
        // The length is compared first because test may read the whole character; the other order
        // could read beyond e.
        if ((STRLEN)(e - scan) < len || !test((const U8 *)scan))
            break;
        scan += len;
        n++;
    }
    *count = n;
    return scan;
}

// Takes no maximum: the caller works it into e, which is possible because one character is one
// byte here.
template <class Test> inline char *S_byte_run(char *scan, const char *e, Test test) {
    while (scan < e && test((U8)*scan))
        scan++;
    return scan;
}

// The named class n (0-29) of class_bits, under locale, for c below 256.
bool S_named_test(unsigned n, UV c) {
    const int ic = (int)c;
    bool r;
    // The numbers come in pairs: n / 2 picks the class and an odd n negates it. So 6 is isalnum
    // and 7 is its complement.
    switch (n >> 1) {
    case 0:
        r = S_host_word(c);
        break;
    case 1:
        r = isspace(ic);
        break;
    case 2:
        r = isdigit(ic);
        break;
    case 3:
        r = isalnum(ic);
        break;
    case 4:
        r = isalpha(ic);
        break;
    case 5:
        r = c < 128;
        break;
    case 6:
        r = iscntrl(ic);
        break;
    case 7:
        r = isgraph(ic);
        break;
    case 8:
        r = islower(ic);
        break;
    case 9:
        r = isprint(ic);
        break;
    case 10:
        r = ispunct(ic);
        break;
    case 11:
        r = isupper(ic);
        break;
    case 12:
        r = is_xdigit(ic);
        break;
    case 13:
        r = (c >= 9 && c <= 13) || c == 32;
        break;
    case 14:
        r = c == 9 || c == 32;
        break;
    // Returns directly rather than through r, since the negation below would make 31 match every
    // character.
    default:
        return false; // bits 30 and 31 name no class
    }
    return (n & 1) ? !r : r;
}

} // namespace

// ---- character tests ----

STRLEN S_vertws_len(const U8 *p, const U8 *e, bool utf8) {
    // Zero means no match, so the end of the subject needs no separate answer, and callers can use
    // the result both as a test and as a step.
    if (p >= e)
        return 0;
    const U8 c = *p;
    if (c >= 10 && c <= 13)
        return 1;
    if (!utf8)
        return c == 0x85;
    // U+0085 is the two bytes C2 85 in UTF-8. The room left is checked before p[1] is read, so a
    // lead byte at the very end gives 0.
    if (c == 0xC2)
        return e - p >= 2 && p[1] == 0x85 ? 2 : 0;
    // E2 80 A8 and E2 80 A9 are U+2028 and U+2029, the line and paragraph separators.
    if (c == 0xE2 && e - p >= 3 && p[1] == 0x80 && (p[2] == 0xA8 || p[2] == 0xA9))
        return 3;
    return 0;
}

STRLEN S_horizws_len(const U8 *p, const U8 *e, bool utf8) {
    if (p >= e)
        return 0;
    const U8 c = *p;
    if (c == 9 || c == 32)
        return 1;
    if (!utf8)
        return c == 0xA0;
    if (c == 0xC2)
        return e - p >= 2 && p[1] == 0xA0 ? 2 : 0;
    // What is left to find is three bytes long and starts with E1, E2 or E3; this one check also
    // makes p[1] and p[2] readable for the switch.
    if (c < 0xE1 || c > 0xE3 || e - p < 3)
        return 0;
    const U8 b = p[1], d = p[2];
    switch (c) {
    case 0xE1:
        // U+1680 is E1 9A 80 and U+180E is E1 A0 8E.
        return (b == 0x9A && d == 0x80) || (b == 0xA0 && d == 0x8E) ? 3 : 0;
    case 0xE2:
        // Under E2 80 the last byte 80 to 8A gives U+2000 to U+200A and AF gives U+202F; U+205F is
        // E2 81 9F, under the next second byte.
        if (b == 0x80)
            return (d >= 0x80 && d <= 0x8A) || d == 0xAF ? 3 : 0;
        return b == 0x81 && d == 0x9F ? 3 : 0;
    default:
        // Only E3 can reach this, and E3 80 80 is U+3000.
        return b == 0x80 && d == 0x80 ? 3 : 0;
    }
}

STRLEN S_lnbreak_len(const U8 *p, const U8 *e, bool utf8) {
    if (p >= e)
        return 0;
    const U8 c = *p;
    // CR is settled before the range test so that CR LF comes back as one break of 2 bytes; a CR
    // with no LF before e is a break of 1. The range below can therefore stop at 12.
    if (c == '\r')
        return e - p >= 2 && p[1] == '\n' ? 2 : 1;
    if (c >= 10 && c <= 12)
        return 1;
    if (!utf8)
        return c == 0x85;
    if (c == 0xC2)
        return e - p >= 2 && p[1] == 0x85 ? 2 : 0;
    if (c == 0xE2 && e - p >= 3 && p[1] == 0x80 && (p[2] == 0xA8 || p[2] == 0xA9))
        return 3;
    return 0;
}

bool S_is_word_at(const U8 *p, bool utf8) {
    // A byte of 0x80 or more in a UTF-8 subject begins a longer character and needs the table.
    // ASCII, and every byte of a non-UTF-8 subject, is answered by is_word without loading
    // anything.
    if (utf8 && *p >= 0x80) {
        S_load_swash(&ZV_utf8_alnum, Zorv_is_utf8_alnum, "a");
        return Zorv_swash_fetch(ZV_utf8_alnum, p, true) != 0;
    }
    return is_word(*p);
}

bool S_is_space_at(const U8 *p, bool utf8) {
    if (utf8 && *p >= 0x80) {
        S_load_swash(&ZV_utf8_space, Zorv_is_utf8_space, " ");
        return Zorv_swash_fetch(ZV_utf8_space, p, true) != 0;
    }
    return S_ascii_space(*p);
}

bool S_is_digit_at(const U8 *p, bool utf8) {
    if (utf8 && *p >= 0x80) {
        S_load_swash(&ZV_utf8_digit, Zorv_is_utf8_digit, "0");
        return Zorv_swash_fetch(ZV_utf8_digit, p, true) != 0;
    }
    return is_digit(*p);
}

bool S_is_word_lc_at(const U8 *p, bool utf8) {
    // The flag goes up before the answer is known, since a failed test depends on the locale as
    // much as a successful one.
    S_taint();
    if (utf8 && *p >= 0x80) {
        // The host's ctype calls can take only values below 256, so the character is decoded first
        // and larger code points go to the library's own locale test.
        const UV c = Zorv_utf8_to_uvchr(p, nullptr);
        return c < 256 ? S_host_word(c) : Zorv_is_uni_alnum_lc(c);
    }
    return S_host_word(*p);
}

bool S_is_space_lc_at(const U8 *p, bool utf8) {
    S_taint();
    if (utf8 && *p >= 0x80) {
        const UV c = Zorv_utf8_to_uvchr(p, nullptr);
        return c < 256 ? isspace((int)c) != 0 : Zorv_is_uni_space_lc(c);
    }
    return isspace(*p) != 0;
}

bool S_is_digit_lc_at(const U8 *p, bool utf8) {
    S_taint();
    if (utf8 && *p >= 0x80) {
        const UV c = Zorv_utf8_to_uvchr(p, nullptr);
        return c < 256 ? isdigit((int)c) != 0 : Zorv_is_uni_digit_lc(c);
    }
    return isdigit(*p) != 0;
}

// ---- \X ----

char *S_clump_end(char *p, char *e, bool utf8) {
    // Null means that no cluster could be taken; otherwise the result is the position just after
    // it.
    if (p >= e)
        return nullptr;
    if (!utf8) {
        const char c = *p++;
        if (c == '\r' && p < e && *p == '\n')
            p++;
        return p;
    }
    if (*p == '\r' && e - p >= 2 && p[1] == '\n')
        return p + 2;

    // All the tables are loaded before the walk, because is() fetches from them without checking
    // that they are there.
    S_load_swash(&ZV_utf8_X_begin, Zorv_is_utf8_X_begin, " ");
    S_load_swash(&ZV_utf8_X_non_hangul, Zorv_is_utf8_X_non_hangul, "A");
    S_load_swash(&ZV_utf8_X_extend, Zorv_is_utf8_X_extend, "\xCC\x80");
    S_load_swash(&ZV_utf8_X_prepend, Zorv_is_utf8_X_prepend, " ");
    S_load_swash(&ZV_utf8_X_L, Zorv_is_utf8_X_L, " ");
    S_load_swash(&ZV_utf8_X_LV, Zorv_is_utf8_X_LV, " ");
    S_load_swash(&ZV_utf8_X_LVT, Zorv_is_utf8_X_LVT, " ");
    S_load_swash(&ZV_utf8_X_LV_LVT_V, Zorv_is_utf8_X_LV_LVT_V, " ");
    S_load_swash(&ZV_utf8_X_T, Zorv_is_utf8_X_T, " ");
    S_load_swash(&ZV_utf8_X_V, Zorv_is_utf8_X_V, " ");
    auto is = [](SV *swash, const char *s) { return Zorv_swash_fetch(swash, (const U8 *)s, true); };
    auto take_while = [&](SV *swash, char *s) {
        // A character cut short by the end can carry s past e. That stops the loop, and the
        // comparison at the return catches it.
        while (s < e && is(swash, s))
            s += S_skip(s);
        return s;
    };

    char *const start = p;
    char *last_prepend = nullptr;
    // Each step remembers where the latest Prepend began, so that exactly one can be handed back.
    // With two of them at the end of the subject, p returns to the second.
    while (p < e && is(ZV_utf8_X_prepend, p)) {
        last_prepend = p;
        p += S_skip(p);
    }
    // A Prepend is itself a Begin: give the last one back when nothing follows it.
    if (last_prepend && (p >= e || !is(ZV_utf8_X_begin, p)))
        p = last_prepend;

    // p is below e here: start was, and a run of Prepends that reached the end has just been
    // backed up by one.
    if (!is(ZV_utf8_X_begin, p)) {
        // With no Begin at p the cluster is the single character at start, and any Prepends passed
        // after it are given up.
        p = start + S_skip(start);
    } else {
        if (is(ZV_utf8_X_non_hangul, p)) {
            p += S_skip(p);
        } else if (is(ZV_utf8_X_T, p)) {
            p = take_while(ZV_utf8_X_T, p);
        } else {
            // Hangul syllables: a run of L, then optionally an LVT, or an LV or V with more V, and
            // then a run of T. The sequence L L V V T is thus one cluster, and so is a run of L
            // alone.
            p = take_while(ZV_utf8_X_L, p);
            if (p < e && is(ZV_utf8_X_LV_LVT_V, p)) {
                // An LVT already holds its final T, so no V may follow it; an LV or a V may still
                // be extended by more V.
                if (is(ZV_utf8_X_LVT, p)) {
                    p += S_skip(p);
                } else {
                    p += S_skip(p);
                    p = take_while(ZV_utf8_X_V, p);
                }
                p = take_while(ZV_utf8_X_T, p);
            }
        }
        p = take_while(ZV_utf8_X_extend, p);
    }
    // Being past e means the last character was cut short by the end, so there is no whole cluster
    // to report.
    return p > e ? nullptr : p;
}

// ---- the repeat counter ----

I32 S_regrepeat(REGEXP *prog, const regnode *p, I32 max) {
    // The run starts at the shared input_pos, which is moved to the end of the run before
    // returning; a node type not handled below leaves it alone.
    char *const from = ZV_reg_state.input_pos;
    char *const eol = ZV_reg_state.regeol;
    const bool utf8 = ZV_reg_state.subject_utf8;
    char *scan = from;
    if (max == QUANT_INF)
        max = I32_MAX;
    // The limit in bytes, which serves as the limit in characters only where the two are the same
    // size: with max 3 and 10 bytes left it is scan + 3. The UTF-8 branches go by eol and count
    // characters in hardcount instead.
    char *const loceol = max < eol - scan ? scan + max : eol;
    I32 hardcount = 0;
    STRLEN len;

    switch (NODE_TYPE(p)) {
    case REG_ANY:
        if (utf8) {
            // Looking at the first byte is enough, as a newline byte never occurs inside a longer
            // UTF-8 character.
            scan = S_utf8_run(scan, eol, max, &hardcount, [](const U8 *s) { return *s != '\n'; });
        } else {
            char *nl = (char *)memchr(scan, '\n', (size_t)(loceol - scan));
            scan = nl ? nl : loceol;
        }
        break;
    case SANY:
        if (utf8)
            scan = S_utf8_run(scan, eol, max, &hardcount, [](const U8 *) { return true; });
        else
            scan = loceol;
        break;
    case CANY:
        // Counts bytes even on a UTF-8 subject: hardcount stays 0, so the return value is the
        // distance moved.
        scan = loceol;
        break;
    case EXACT: {
        // Only the first byte of the node's string is compared, and the run is counted in bytes,
        // so the count is right only for a literal that is one byte long.
        const U8 c = (U8)STRING(p)[0];
        scan = S_byte_run(scan, loceol, [c](U8 b) { return b == c; });
        break;
    }
    case EXACTF:
    case EXACTFL: {
        const U8 c = (U8)STRING(p)[0];
        U8 f;
        if (NODE_TYPE(p) == EXACTFL) {
            S_taint();
            f = ZV_fold_locale[c];
        } else {
            f = ZV_fold[c];
        }
        scan = S_byte_run(scan, loceol, [c, f](U8 b) { return b == c || b == f; });
        break;
    }
    case ANYOF:
        if (utf8) {
            // The null length pointer keeps S_reginclass to single characters, which is what
            // S_utf8_run steps by.
            scan = S_utf8_run(scan, eol, max, &hardcount, [prog, p](const U8 *s) {
                return S_reginclass(prog, p, s, nullptr, true);
            });
        } else if (p->flags == 0) {
            // With no flags set, S_reginclass on a byte would come down to this same bitmap
            // lookup, so the call is skipped.
            scan = S_byte_run(scan, loceol, [p](U8 b) { return ANYOF_BIT(p, b) != 0; });
        } else {
            while (scan < loceol && S_reginclass(prog, p, (const U8 *)scan, nullptr, false))
                scan++;
        }
        break;
    case ALNUM:
    case NALNUM: {
        const bool want = NODE_TYPE(p) == ALNUM;
        if (utf8)
            scan = S_utf8_run(scan, eol, max, &hardcount,
                              [want](const U8 *s) { return S_is_word_at(s, true) == want; });
        else
            scan = S_byte_run(scan, loceol, [want](U8 b) { return is_word(b) == want; });
        break;
    }
    case ALNUML:
    case NALNUML: {
        const bool want = NODE_TYPE(p) == ALNUML;
        // Needed here because S_host_word does not set the flag on the byte path, and because a
        // run of length zero depends on the locale too.
        S_taint();
        if (utf8)
            scan = S_utf8_run(scan, eol, max, &hardcount,
                              [want](const U8 *s) { return S_is_word_lc_at(s, true) == want; });
        else
            scan = S_byte_run(scan, loceol, [want](U8 b) { return S_host_word(b) == want; });
        break;
    }
    case SPACE:
    case NSPACE: {
        const bool want = NODE_TYPE(p) == SPACE;
        if (utf8)
            scan = S_utf8_run(scan, eol, max, &hardcount,
                              [want](const U8 *s) { return S_is_space_at(s, true) == want; });
        else
            scan = S_byte_run(scan, loceol, [want](U8 b) { return S_ascii_space(b) == want; });
        break;
    }
    case SPACEL:
    case NSPACEL: {
        const bool want = NODE_TYPE(p) == SPACEL;
        S_taint();
        if (utf8)
            scan = S_utf8_run(scan, eol, max, &hardcount,
                              [want](const U8 *s) { return S_is_space_lc_at(s, true) == want; });
        else
            scan = S_byte_run(scan, loceol, [want](U8 b) { return (isspace(b) != 0) == want; });
        break;
    }
    case DIGIT:
    case NDIGIT: {
        const bool want = NODE_TYPE(p) == DIGIT;
        if (utf8)
            scan = S_utf8_run(scan, eol, max, &hardcount,
                              [want](const U8 *s) { return S_is_digit_at(s, true) == want; });
        else
            scan = S_byte_run(scan, loceol, [want](U8 b) { return is_digit(b) == want; });
        break;
    }
    case VERTWS:
    case HORIZWS: {
        STRLEN(*const test)
        (const U8 *, const U8 *, bool) = NODE_TYPE(p) == VERTWS ? S_vertws_len : S_horizws_len;
        if (utf8) {
            // S_utf8_run is not needed: the test checks the end itself and returns the length to
            // step by.
            while (hardcount < max && (len = test((const U8 *)scan, (const U8 *)eol, true))) {
                scan += len;
                hardcount++;
            }
        } else {
            while (test((const U8 *)scan, (const U8 *)loceol, false))
                scan++;
        }
        break;
    }
    case NVERTWS:
    case NHORIZWS: {
        STRLEN(*const test)
        (const U8 *, const U8 *, bool) = NODE_TYPE(p) == NVERTWS ? S_vertws_len : S_horizws_len;
        // A one-byte test is made by passing b as a subject of length one; the UTF-8 form needs
        // the real eol, since its test may look at up to three bytes.
        if (utf8)
            scan = S_utf8_run(scan, eol, max, &hardcount,
                              [test, eol](const U8 *s) { return !test(s, (const U8 *)eol, true); });
        else
            scan = S_byte_run(scan, loceol, [test](U8 b) { return !test(&b, &b + 1, false); });
        break;
    }
    case LNBREAK:
        // Counted in line breaks on either subject, so a CR LF is one of max.
        while (hardcount < max && (len = S_lnbreak_len((const U8 *)scan, (const U8 *)eol, utf8))) {
            scan += len;
            hardcount++;
        }
        break;
    default:
        return 0;
    }
    ZV_reg_state.input_pos = scan;
    // Branches that count bytes leave hardcount at 0, and there the distance is the count. A
    // counted run of zero has not moved either, so it also gives 0. For CR LF LF with max 2, the
    // line-break branch returns 2 after moving 3 bytes.
    return hardcount ? hardcount : (I32)(scan - from);
}

// ---- the class test ----

bool S_reginclass(REGEXP *prog, const regnode *n, const U8 *p, STRLEN *lenp, bool do_utf8) {
    const U8 flags = n->flags;
    UV c = *p;
    if (do_utf8 && c >= 0x80) {
        const U32 dflags =
            UTF8_QUIET_CHECK | (Zorv_ckwarn(ZORV_WARN_UTF8) ? UTF8_ACCEPT_FFFF : DECODE_LENIENT);
        STRLEN got = 0;
        c = Zorv_utf8n_to_uvuni(p, UTF8_MAXBYTES, &got, dflags);
        if (got == (STRLEN)-1)
            Zorv_croak("Malformed UTF-8 character (fatal)");
    }
    // On entry *lenp is the number of bytes an alternate may cover. It is then zeroed, so that a
    // nonzero value later on means an alternate has set it.
    const STRLEN plen = lenp ? *lenp : uniskip(c);
    if (lenp)
        *lenp = 0;
    bool match = false;

    if (do_utf8 || (flags & CLASSf_UNICODE)) {
        // The bitmap may settle the matter early only when none of the low four flags is set;
        // otherwise the character goes on to the swash and the later tests.
        if (do_utf8 && !(flags & 0x0F) && c < 256 && ANYOF_BIT(n, c))
            match = true;
        else if (do_utf8 && (flags & CLASSf_UNICODE_ALL) && c >= 256)
            match = true;
        if (!match) {
            SV *alts = nullptr;
            if (SV *sw = Zorv_regclass_swash(prog, n, true, nullptr, &alts)) {
                U8 one[UTF8_MAXBYTES + 1];
                const U8 *utf8_p = p;
                // The swash is looked up by UTF-8 bytes, so a character from a byte subject is
                // encoded first, with a terminating zero for which the buffer has its extra byte.
                if (!do_utf8) {
                    *Zorv_uvuni_to_utf8_flags(one, c, 0) = 0;
                    utf8_p = one;
                }
                if (Zorv_swash_fetch(sw, utf8_p, true)) {
                    match = true;
                } else if (flags & CLASSf_FOLD) {
                    // The alternates may be longer than one character, so they are tried only for
                    // a caller that can be told the length. The first that fits wins, not the
                    // longest.
                    if (lenp && alts) {
                        AV *av = (AV *)alts;
                        for (I32 i = 0; i <= AvFILLp(av); i++) {
                            SV *alt = AvARRAY(av)[i];
                            if (!alt)
                                continue;
                            STRLEN alen;
                            const char *s = SvPOK(alt) ? (alen = SvCUR(alt), SvPVX_const(alt))
                                                       : Zorv_sv_2pv_flags(alt, &alen, 0);
                            // The length comparison comes first so that memcmp stays within the
                            // plen bytes available.
                            if (alen <= plen && memcmp(s, utf8_p, alen) == 0) {
                                *lenp = alen;
                                match = true;
                                break;
                            }
                        }
                    }
                    if (!match) {
                        U8 folded[UTF8_MAXBYTES_CASE + 1];
                        STRLEN flen;
                        Zorv_to_utf8_fold(utf8_p, folded, &flen);
                        if (Zorv_swash_fetch(sw, folded, true))
                            match = true;
                    }
                }
            }
        }
        if (match && lenp && *lenp == 0)
            *lenp = uniskip(c);
    }
    // Reached for UTF-8 subjects too: a character below 256 that the swash did not accept still
    // gets the bitmap, fold and named-class tests.
    if (!match && c < 256) {
        if (ANYOF_BIT(n, c)) {
            match = true;
        } else if (flags & CLASSf_FOLD) {
            U8 f;
            if (flags & CLASSf_LOCALE) {
                S_taint();
                f = ZV_fold_locale[c];
            } else {
                f = ZV_fold[c];
            }
            if (f != c && ANYOF_BIT(n, f))
                match = true;
        }
        if (!match && (flags & CLASSf_NAMED)) {
            S_taint();
            // Bit k of the class bits is bit k & 7 of their byte k / 8.
            const U8 *cb = (const U8 *)&ANYOF_NODE(n)->class_bits;
            // Put together byte by byte, so bit 9 is bit 1 of cb[1] whatever the host's byte
            // order.
            U32 bits = (U32)cb[0] | (U32)cb[1] << 8 | (U32)cb[2] << 16 | (U32)cb[3] << 24;
            // Visits just the set bits, lowest first: bits of 0x0A tries class 1 and then class 3.
            // The loop condition also keeps zero away from __builtin_ctz, whose result is
            // undefined for it.
            for (; bits; bits &= bits - 1) {
                if (S_named_test((unsigned)__builtin_ctz(bits), c)) {
                    match = true;
                    break;
                }
            }
        }
    }
    // Inversion comes last so that it applies to the combined answer of all the tests above.
    if (flags & CLASSf_INVERT)
        match = !match;
    // Inversion may have turned a match into a failure after a length was stored, so the length is
    // cleared again.
    if (!match && lenp)
        *lenp = 0;
    return match;
}

} // namespace ZORV_RE_NS

#ifndef ZORV_RE_DEBUGGING
// The traced engine asks the core's, which keeps the swash in the same slot.
extern "C" SV *Zorv_regclass_swash(const REGEXP *prog, const regnode *node, bool doinit,
                                   SV **listsvp, SV **altsvp) {
    SV *sw = nullptr, *si = nullptr, *alt = nullptr;
    const reg_data *data = prog ? REG_PROGRAM(prog)->data : nullptr;
    const U32 slot = NODE_ARG(node);
    // The slot is used only if it lies within the table and is marked 's'; otherwise av is null
    // and all three results come out null.
    AV *av = data && data->count && slot < data->count && data->what[slot] == 's'
                 ? (AV *)SvRV((SV *)data->data[slot])
                 : nullptr;
    if (av && AvFILLp(av) >= 1) {
        si = AvARRAY(av)[0];
        SV *held = AvARRAY(av)[1];
        // A reference in element 1 is the swash from an earlier call and is used again. Without
        // one it is built from element 0, but only if doinit is set; si is reported in either
        // case.
        if (held && SvROK(held)) {
            sw = held;
        } else if (si && doinit) {
            sw = Zorv_swash_init("utf8", "", si, 1, 0);
            Zorv_av_store(av, 1, sw);
        }
        // The build ran library code: read the array afresh.
        SV *folds = AvFILLp(av) >= 2 ? AvARRAY(av)[2] : nullptr;
        // These are the alternates that S_reginclass compares one by one, so anything other than
        // an array is passed over.
        if (folds && SvTYPE(folds) == SVt_PVAV)
            alt = folds;
    }
    if (listsvp)
        *listsvp = si;
    if (altsvp)
        *altsvp = alt;
    return sw;
}
#endif
