// The start finder: where in a subject a match may start, judged from the
// required substrings, the anchoring and the start class before the matcher runs,
// and the scanners that find the positions of a start class.
#include <string.h>

#include "regexec_internal.h"

namespace ZORV_RE_NS {

namespace {

#define RS ZV_reg_state

// The usefulness counter lives only in a compiled search object.
inline void S_useful_add(SV *sv, I32 n) {
    if (sv && sv != &ZV_sv_undef && (SvFLAGS(sv) & SVf_VALID))
        BmUSEFUL(sv) += n;
}

inline I32 S_useful(SV *sv) {
    return sv && sv != &ZV_sv_undef && (SvFLAGS(sv) & SVf_VALID) ? BmUSEFUL(sv) : 0;
}

inline bool S_has(const reg_substr_entry &e) {
    return e.byte_substr || e.utf8_substr;
}

// Characters of a substring, without the newline a tail rule appended.
I32 S_chars(SV *sv, bool utf8) {
    const U8 *p = (const U8 *)SvPVX(sv);
    const I32 n = utf8 ? (I32)Zorv_utf8_length(p, p + SvCUR(sv)) : (I32)SvCUR(sv);
    return n - (S_substr_tail(sv) ? 1 : 0);
}

// p moved by off bytes, kept inside [lo, hi].
inline char *S_add(char *p, I64 off, const char *lo, const char *hi) {
    if (off >= 0)
        return hi - p < off ? (char *)hi : p + off;
    return p - lo < -off ? (char *)lo : p + off;
}

// The required substring between from and to; never a window turned inside out.
char *S_search(char *from, char *to, SV *little, bool multiline) {
    if (little == &ZV_sv_undef || from > to)
        return nullptr;
    return Zorv_fbm_instr((U8 *)from, (U8 *)to, little, multiline ? FBM_MULTILINE : 0);
}

#ifdef ZORV_RE_DEBUGGING
// The window the check is searched in, with at most its first 20 bytes.
void S_trace_window(const char *from, const char *to) {
    const int len = (int)(to - from);
    re_printf("fbm_instr len=%d str=<%.*s>\n", len, len < 0 ? 0 : len > 20 ? 20 : len, from);
}
#endif

// ---- start-class scanners ----

// Runs the shared try rule over the class positions that test accepts: with
// info each is tried, else the first is the answer. Under INTF_SKIP a position
// that follows a class position is not tried again.
template <class Test>
char *S_scan(REGEXP *prog, char *s, const char *strend, reginfo *info, bool utf8, Test test) {
    const bool skip = (ReANY(prog)->engine_flags & INTF_SKIP) != 0;
    bool may_try = true;
    if (utf8) {
        while (s < strend && ZV_utf8skip[(U8)*s] <= (STRLEN)(strend - s)) {
            if (test(s)) {
                if (may_try && (!info || S_regtry(info, &s)))
                    return s;
                may_try = !skip;
            } else {
                may_try = true;
            }
            s += ZV_utf8skip[(U8)*s];
        }
    } else {
        while (s < strend) {
            if (test(s)) {
                if (may_try && (!info || S_regtry(info, &s)))
                    return s;
                may_try = !skip;
            } else {
                may_try = true;
            }
            s++;
        }
    }
    return nullptr;
}

// A bracketed class; on a byte subject a folded class holding U+00DF also
// starts at the two bytes "ss".
char *S_scan_anyof(REGEXP *prog, const regnode *c, char *s, const char *strend, reginfo *info,
                   bool utf8) {
    const U8 flags = c->flags;
    auto byte_test = [&](const char *p) {
        return flags ? S_reginclass(prog, c, (const U8 *)p, nullptr, false)
                     : ANYOF_BIT(c, (U8)*p) != 0;
    };
    if (utf8) {
        return S_scan(prog, s, strend, info, true, [&](const char *p) {
            if ((flags & CLASSf_UNICODE) || (U8)*p >= 0x80)
                return S_reginclass(prog, c, (const U8 *)p, nullptr, true);
            return byte_test(p);
        });
    }
    const bool sharp_s = ANYOF_BIT(c, 0xDF) && (flags & CLASSf_UNICODE) && (flags & CLASSf_FOLD);
    const bool skip = (ReANY(prog)->engine_flags & INTF_SKIP) != 0;
    bool may_try = true;
    while (s < strend) {
        STRLEN step = 1;
        bool hit = byte_test(s);
        if (!hit && sharp_s && strend - s >= 2 && (s[0] | 0x20) == 's' && (s[1] | 0x20) == 's') {
            hit = true;
            step = 2;
        }
        if (hit) {
            if (may_try && (!info || S_regtry(info, &s)))
                return s;
            may_try = !skip;
        } else {
            may_try = true;
        }
        s += step;
    }
    return nullptr;
}

// A case-folded literal: positions whose character is either case of the
// text's first one and where the text compares equal ignoring case.
char *S_scan_exactf(const regnode *c, char *s, const char *strend, reginfo *info, bool utf8) {
    const bool locale = c->type == EXACTFL;
    if (locale)
        RS.state_flags |= STATE_TAINTED;
    const bool utf8_pattern = (RS.state_flags & STATE_UTF8_PATTERN) != 0;
    const char *const m = STRING(c);
    const I32 bytes = STR_LEN(c);
    const char *const eos = RS.regeol;
    UV c1, c2;
    I32 ln = bytes;
    if (!locale && utf8_pattern) {
        U8 buf[UTF8_MAXBYTES_CASE + 1];
        STRLEN len;
        c1 = Zorv_to_utf8_lower((const U8 *)m, buf, &len);
        c2 = Zorv_to_utf8_upper((const U8 *)m, buf, &len);
        ln = (I32)Zorv_utf8_length((const U8 *)m, (const U8 *)m + bytes);
    } else {
        c1 = (U8)m[0];
        c2 = locale ? ZV_fold_locale[c1] : ZV_fold[c1];
    }
    char *e = utf8 ? S_reghop3((char *)strend, -ln, s) : (char *)strend - ln;
    if (!info && e < s)
        e = s;

    if (utf8 || utf8_pattern) {
        const U32 dflags = Zorv_ckwarn(ZORV_WARN_UTF8) ? 0 : DECODE_LENIENT;
        const bool one_char = utf8_pattern ? (I32)ZV_utf8skip[(U8)m[0]] == bytes : bytes == 1;
        while (s <= e && s < eos) {
            STRLEN len = 1;
            UV ch = (U8)*s;
            if (utf8) {
                len = 0;
                ch = Zorv_utf8n_to_uvchr((const U8 *)s, (STRLEN)(eos - s), &len, dflags);
                if (len == 0 || len == (STRLEN)-1)
                    len = 1;
            }
            if (c1 != c2 && (ch == 0x3A3 || ch == 0x3C2))
                ch = 0x3C3;
            bool hit = false;
            if (ch == c1 || ch == c2) {
                char *pe = (char *)eos;
                hit = one_char ||
                      Zorv_ibcmp_utf8(m, nullptr, (UV)bytes, utf8_pattern, s, &pe, 0, utf8) == 0;
            }
            if (!hit) {
                U8 fold[UTF8_MAXBYTES_CASE + 1];
                STRLEN flen;
                const UV f = Zorv_to_uni_fold(ch, fold, &flen);
                hit = f != ch && (f == c1 || f == c2) &&
                      ((I32)flen == bytes ||
                       Zorv_ibcmp_utf8((const char *)fold, nullptr, flen, true, m, nullptr,
                                       (UV)bytes, utf8_pattern) == 0);
            }
            if (hit && (!info || S_regtry(info, &s)))
                return s;
            s += len;
        }
        return nullptr;
    }
    for (; s <= e; s++) {
        if (eos - s < bytes)
            break;
        if (((U8)*s == c1 || (U8)*s == c2) &&
            (bytes == 1 || !(locale ? Zorv_ibcmp_locale(s, m, bytes) : Zorv_ibcmp(s, m, bytes))) &&
            (!info || S_regtry(info, &s)))
            return s;
    }
    return nullptr;
}

// \b and \B: positions where the word state changes, or where it does not.
char *S_scan_bound(REGEXP *prog, const regnode *c, char *s, const char *strend, reginfo *info,
                   bool utf8) {
    const bool locale = c->type == BOUNDL || c->type == NBOUNDL;
    const bool bound = c->type == BOUND || c->type == BOUNDL;
    if (locale)
        RS.state_flags |= STATE_TAINTED;
    bool word = false; // the start of the subject counts as a newline
    if (s != RS.bostr) {
        if (utf8) {
            const char *p = S_reghop3(s, -1, RS.bostr);
            STRLEN len = 0;
            const U32 dflags = Zorv_ckwarn(ZORV_WARN_UTF8) ? 0 : DECODE_LENIENT;
            const UV ch = Zorv_utf8n_to_uvchr((const U8 *)p, (STRLEN)(s - p), &len, dflags);
            if (locale)
                word = ch < 256 ? S_is_word_lc_at((const U8 *)p, true) : Zorv_is_uni_alnum_lc(ch);
            else
                word = Zorv_is_uni_alnum(ch);
        } else {
            const U8 b = (U8)s[-1];
            word = locale ? S_is_word_lc_at(&b, false) : is_word(b);
        }
    }
    const auto here = [&](const char *p) {
        return locale ? S_is_word_lc_at((const U8 *)p, utf8) : S_is_word_at((const U8 *)p, utf8);
    };
    while (s < strend && (!utf8 || ZV_utf8skip[(U8)*s] <= (STRLEN)(strend - s))) {
        const bool w = here(s);
        if (bound ? w != word : w == word) {
            if (!info || S_regtry(info, &s))
                return s;
        }
        if (w != word)
            word = w;
        s += utf8 ? ZV_utf8skip[(U8)*s] : 1;
    }
    // An empty match can still stand at the end.
    if (!ReANY(prog)->minlen && (bound ? word : !word) && (!info || S_regtry(info, &s)))
        return s;
    return nullptr;
}

// The start bytes of a trie when they are at most three ASCII bytes: the
// next place of each is found by memchr and kept for as long as the scan
// stays between where that search began and what it found. ASCII bytes are
// never inside a UTF-8 character, so either subject scans alike.
struct S_start_bytes {
    int n = 0;
    U8 byte[3];
    const U8 *since[3];
    const U8 *at[3];

    explicit S_start_bytes(const U8 *bitmap) {
        if (!bitmap)
            return;
        U64 w[4];
        memcpy(w, bitmap, sizeof w);
        if (w[2] | w[3])
            return;
        for (int i = 0; i < 2; i++)
            for (U64 b = w[i]; b; b &= b - 1) {
                if (n == 3) {
                    n = 0;
                    return;
                }
                byte[n] = (U8)(i * 64 + __builtin_ctzll(b));
                since[n] = at[n] = nullptr;
                n++;
            }
    }

    // The first start byte in [from, last], or last + 1. No start byte i lies
    // in [since[i], at[i]); at[i] is one unless the search stopped at the end
    // of its window there. The window keeps a byte the subject lacks from being
    // looked for to the end again on every call of a //g loop.
    const U8 *next(const U8 *from, const U8 *last) {
        constexpr size_t window = 4096;
        for (;;) {
            if (from > last)
                return from;
            const U8 *best = last + 1;
            for (int i = 0; i < n; i++) {
                const U8 *a = at[i];
                if (since[i] > from || a < from || (a <= last && *a != byte[i])) {
                    const bool go_on = since[i] <= from && a >= from;
                    const U8 *p = go_on ? a : from;
                    const size_t left = (size_t)(last + 1 - p);
                    const size_t len = left < window ? left : window;
                    const void *m = memchr(p, byte[i], len);
                    if (!go_on)
                        since[i] = from;
                    at[i] = m ? (const U8 *)m : p + len;
                }
                if (at[i] < best)
                    best = at[i];
            }
            if (best > last)
                return best;
            for (int i = 0; i < n; i++)
                if (*best == byte[i])
                    return best;
            from = best;
        }
    }
};

// The words of the trie that starts the pattern, all looked for in one pass
// with its failure table: each leftmost word start is tried.
char *S_scan_trie(REGEXP *prog, const regnode *c, char *s, const char *strend, reginfo *info,
                  bool utf8) {
    reg_data *const d = REG_PROGRAM(prog)->data;
    const reg_ac_data *const aho = (const reg_ac_data *)d->data[NODE_ARG(c)];
    const reg_trie_data *const trie = (const reg_trie_data *)d->data[aho->trie];
    HV *const wide = (HV *)d->data[aho->trie + 1];
    const reg_trie_state *const states = aho->states;
    const U32 *const fail = aho->fail;
    trie_reader rd;
    rd.mode = S_trie_read_mode(c->flags, utf8, (RS.state_flags & STATE_UTF8_PATTERN) != 0);
    rd.decode_flags = Zorv_ckwarn(ZORV_WARN_UTF8) ? 0 : DECODE_LENIENT;
    // Read through folds, one subject byte can give two word characters (a
    // Latin-1 U+00DF gives "ss"), and no more.
    const STRLEN least = rd.mode == trie_read::fold_utf8 || rd.mode == trie_read::fold_latin1
                             ? (trie->minlen + 1) / 2
                             : trie->minlen;
    if ((STRLEN)(strend - s) < least || strend < s)
        return nullptr;
    const U8 *const last_start = (const U8 *)strend - least;
    const U8 *const end = (const U8 *)strend;
    const U8 *bitmap = nullptr;
    if (rd.mode != trie_read::fold_utf8)
        bitmap = trie->bitmap              ? trie->bitmap
                 : c->type == AHOCORASICKC ? trie_node_bitmap(c)
                                           : nullptr;
    const STRLEN maxlen = trie->maxlen;
    S_start_bytes starts(bitmap);
#ifndef ZORV_RE_DEBUGGING
    // A subject without any start byte needs no ring.
    if (starts.n && !states[1].wordnum && starts.next((const U8 *)s, last_start) > last_start)
        return nullptr;
#endif

    // Where each of the last maxlen characters was read, in a ring: on the
    // machine stack for short words, else one that a die in a try releases
    // with the temporaries.
    Zorv_push_scope();
    save_tmps();
    const U8 *short_ring[32];
    const U8 **const ring =
        maxlen <= 32 ? short_ring
                     : (const U8 **)SvPVX(Zorv_sv_2mortal(Zorv_newSV(maxlen * sizeof(U8 *))));
    char *found = nullptr;
#ifdef ZORV_RE_DEBUGGING
    U32 traced_word = 0; // the word that gave the leftmost start
    // A byte no word starts with, or a continuation byte of a UTF-8 subject.
    const auto illegal = [&](const U8 *p) {
        return !trie_bitmap_test(bitmap, *p) || (utf8 && (*p & 0xC0) == 0x80);
    };
#endif

    while ((const U8 *)s <= last_start) {
        U32 state = 1;
        const U8 *leftmost = nullptr;
        STRLEN ringpos = 0;
        const U8 *uc = (const U8 *)s;
        rd.fold_at = rd.fold_end = nullptr;
        while (state) {
            if (state == 1) {
                if (bitmap) {
                    RE_TRACE(RE_DEBUG_EXECUTE_TRIE, if (uc <= last_start && illegal(uc)) {
                        re_trace_pos((const char *)uc);
                        re_printf(" Scanning for legal start char...\n");
                    });
                    // Bytes no word starts with are passed over; on a UTF-8
                    // subject so are continuation bytes.
                    if (starts.n)
                        uc = starts.next(uc, last_start);
                    else
                        while (uc <= last_start &&
                               (!trie_bitmap_test(bitmap, *uc) || (utf8 && (*uc & 0xC0) == 0x80)))
                            uc++;
                    s = (char *)uc;
                }
                if (uc > last_start)
                    break;
            }
            if (const U16 w = states[state].wordnum) {
                const U8 *const start = ring[(ringpos - trie->wordlen[w - 1]) % maxlen];
                if (!leftmost || start < leftmost) {
                    leftmost = start;
                    RE_TRACE(RE_DEBUG_EXECUTE_TRIE, traced_word = w);
                }
                if (!states[state].base) {
                    RE_TRACE(RE_DEBUG_EXECUTE_TRIE, re_trace_pos((const char *)uc);
                             re_printf("State: %4lx, word=%lx - accepting\n",
                                       (unsigned long)state, (unsigned long)w));
                    break;
                }
            }
            if (uc >= end && !rd.pending())
                break;
            ring[ringpos++ % maxlen] = uc;
            STRLEN len;
            const U32 id = rd.next(trie, wide, uc, end, &len);
            RE_TRACE(RE_DEBUG_EXECUTE_TRIE, re_trace_pos((const char *)uc);
                     re_printf(" Charid:%3u CP:%4lx ", (unsigned)id, (unsigned long)rd.cp));
            uc += len;
            // On a failed transition the failure states take the same character.
            U32 to;
            RE_TRACE(RE_DEBUG_EXECUTE_TRIE, bool failed = false; for (U32 q = state; q;) {
                if (failed)
                    re_trace_pos((const char *)(uc - len));
                re_printf("%sState: %4lx, word=%lx", failed ? " Fail transition to " : "",
                          (unsigned long)q, (unsigned long)states[q].wordnum);
                if (trie_transition(trie, states, q, id)) {
                    re_printf(" - legal\n");
                    break;
                }
                re_printf(" - fail\n");
                failed = true;
                q = fail[q];
            });
            while (state && !(to = trie_transition(trie, states, state, id)))
                state = fail[state];
            if (state) {
                state = to;
            } else {
                if (leftmost)
                    break;
                state = 1;
            }
        }
        if (state && states[state].wordnum) {
            const U8 *const start =
                ring[(ringpos - trie->wordlen[states[state].wordnum - 1]) % maxlen];
            if (!leftmost || start < leftmost) {
                leftmost = start;
                RE_TRACE(RE_DEBUG_EXECUTE_TRIE, traced_word = states[state].wordnum);
            }
        }
        if (!leftmost)
            break;
        s = (char *)leftmost;
        RE_TRACE(RE_DEBUG_EXECUTE_TRIE,
                 re_printf("Matches word #%lx at position %ld. Trying full pattern...\n",
                           (unsigned long)traced_word, (long)(s - RS.bostr)));
        if (!info || S_regtry(info, &s)) {
            found = s;
            break;
        }
        s += utf8 ? ZV_utf8skip[(U8)*s] : 1;
        RE_TRACE(RE_DEBUG_EXECUTE_TRIE,
                 re_printf("Pattern failed. Looking for new start point...\n"));
    }
    free_tmps_if_any();
    Zorv_pop_scope();
    return found;
}

} // namespace

char *S_find_byclass(REGEXP *prog, const regnode *c, char *s, const char *strend, reginfo *info) {
    const bool utf8 = RS.subject_utf8;
    const U8 type = c->type;
    switch (type) {
    case ANYOF:
        return S_scan_anyof(prog, c, s, strend, info, utf8);
    case CANY:
        return S_scan(prog, s, strend, info, false, [](const char *) { return true; });
    case EXACTF:
    case EXACTFL:
        return S_scan_exactf(c, s, strend, info, utf8);
    case BOUND:
    case BOUNDL:
    case NBOUND:
    case NBOUNDL:
        return S_scan_bound(prog, c, s, strend, info, utf8);
    case ALNUM:
        return S_scan(prog, s, strend, info, utf8,
                      [=](const char *p) { return S_is_word_at((const U8 *)p, utf8); });
    case NALNUM:
        return S_scan(prog, s, strend, info, utf8,
                      [=](const char *p) { return !S_is_word_at((const U8 *)p, utf8); });
    case SPACE:
        return S_scan(prog, s, strend, info, utf8,
                      [=](const char *p) { return S_is_space_at((const U8 *)p, utf8); });
    case NSPACE:
        return S_scan(prog, s, strend, info, utf8,
                      [=](const char *p) { return !S_is_space_at((const U8 *)p, utf8); });
    case DIGIT:
        return S_scan(prog, s, strend, info, utf8,
                      [=](const char *p) { return S_is_digit_at((const U8 *)p, utf8); });
    case NDIGIT:
        return S_scan(prog, s, strend, info, utf8,
                      [=](const char *p) { return !S_is_digit_at((const U8 *)p, utf8); });
    case ALNUML:
    case NALNUML:
    case SPACEL:
    case NSPACEL:
    case DIGITL:
    case NDIGITL: {
        RS.state_flags |= STATE_TAINTED;
        bool (*test)(const U8 *, bool) = type == ALNUML || type == NALNUML   ? S_is_word_lc_at
                                         : type == SPACEL || type == NSPACEL ? S_is_space_lc_at
                                                                             : S_is_digit_lc_at;
        const bool negated = type == NALNUML || type == NSPACEL || type == NDIGITL;
        return S_scan(prog, s, strend, info, utf8,
                      [=](const char *p) { return test((const U8 *)p, utf8) != negated; });
    }
    case LNBREAK:
    case VERTWS:
        return S_scan(prog, s, strend, info, utf8, [=](const char *p) {
            return S_vertws_len((const U8 *)p, (const U8 *)RS.regeol, utf8) != 0;
        });
    case NVERTWS:
        return S_scan(prog, s, strend, info, utf8, [=](const char *p) {
            return S_vertws_len((const U8 *)p, (const U8 *)RS.regeol, utf8) == 0;
        });
    case HORIZWS:
        return S_scan(prog, s, strend, info, utf8, [=](const char *p) {
            return S_horizws_len((const U8 *)p, (const U8 *)RS.regeol, utf8) != 0;
        });
    case NHORIZWS:
        return S_scan(prog, s, strend, info, utf8, [=](const char *p) {
            return S_horizws_len((const U8 *)p, (const U8 *)RS.regeol, utf8) == 0;
        });
    case AHOCORASICK:
    case AHOCORASICKC:
        return S_scan_trie(prog, c, s, strend, info, utf8);
    default:
        Zorv_croak("panic: unknown regstclass %d", (int)type);
    }
}

} // namespace ZORV_RE_NS

using namespace ZORV_RE_NS;

#ifdef ZORV_RE_DEBUGGING
// The traced entry point wraps the search in its start and result lines.
#define RE_INTUIT_BODY S_intuit_traced
namespace {
char *S_intuit_traced(REGEXP *rx, SV *sv, char *strpos, char *strend, U32 flags,
                      study_search_state *data);
}

extern "C" char *Zorv_re_intuit_start(REGEXP *rx, SV *sv, char *strpos, char *strend, U32 flags,
                                      study_search_state *data) {
    RE_TRACE_BEGIN();
    const bool utf8 = sv && SvUTF8(sv) && !(CopHINTS(ZV_curcop) & HINT_BYTES);
    RE_TRACE(RE_DEBUG_EXECUTE_ANY,
             re_debug_start_match(rx, utf8, strpos, strend,
                                  sv ? "Guessing start of match in sv for"
                                     : "Guessing start of match in string for"));
    char *const s = S_intuit_traced(rx, sv, strpos, strend, flags, data);
    char *const strbeg = sv && SvPOK(sv) ? strend - SvCUR(sv) : strpos;
    RE_TRACE(RE_DEBUG_EXECUTE_ANY,
             s ? re_printf("%s%s:%s match at offset %ld\n", ZV_colors[4], "Guessed", ZV_colors[5],
                           (long)(s - strbeg))
               : re_printf("%sMatch rejected by optimizer%s\n", ZV_colors[4], ZV_colors[5]));
    return s;
}

namespace {
#else
#define RE_INTUIT_BODY Zorv_re_intuit_start
extern "C" {
#endif

char *RE_INTUIT_BODY(REGEXP *rx, SV *sv, char *strpos, char *strend, U32 flags,
                     study_search_state *data) {
    regexp *const r = ReANY(rx);
    reg_substrs *const t = r->substr_table;
    // The bytes hint decides as it does for the match that follows.
    const bool utf8 = sv && SvUTF8(sv) && !(CopHINTS(ZV_curcop) & HINT_BYTES);
    if (utf8)
        r->extflags |= RXf_MATCH_UTF8;
    else
        r->extflags &= ~RXf_MATCH_UTF8;
    RS.subject_utf8 = utf8;
    if (SvUTF8((SV *)rx))
        RS.state_flags |= STATE_UTF8_PATTERN;
    if (r->minlen > strend - strpos) {
        RE_TRACE(RE_DEBUG_EXECUTE_ANY, re_printf("String too short... [re_intuit_start]\n"));
        return nullptr;
    }
    char *const strbeg = sv && SvPOK(sv) ? strend - SvCUR(sv) : strpos;
    RS.regeol = strend;
    if (!t)
        return strpos;
    reg_substr_entry &chk = t->substr_check;
    SV *check = S_substr_form(r, &chk, utf8);
    if (!check)
        return strpos; // no required substring: nothing to rule out
    if (check == &ZV_sv_undef)
        return nullptr;

    const U32 ext = r->extflags;
    const bool multiline = (ext & RXf_PMf_MULTILINE) != 0;
    const bool anchored =
        (ext & (RXf_ANCH_BOL | RXf_ANCH_MBOL | RXf_ANCH_SBOL | RXf_ANCH_GPOS)) != 0;
    const bool single = (ext & (RXf_ANCH_SBOL | RXf_ANCH_GPOS)) != 0;
    const bool ml_anch = anchored && !single && !((ext & RXf_ANCH_BOL) && !multiline);
    const I32 minlen = r->minlen;
    char *s = strpos;
    char *check_at = nullptr;
    char *other_last = strpos; // how far the other substring was already searched
    char *cand = nullptr;      // a start that the substrings allow
    I32 start_shift = chk.min_offset;
    I32 end_shift = chk.end_shift;
    const regnode *stclass = (const regnode *)REG_PROGRAM(rx)->start_class;

    if (anchored && !ml_anch) {
        if (!(ext & RXf_ANCH_GPOS) && !(r->engine_flags & INTF_IMPLICIT) && sv && !SvROK(sv) &&
            strpos != strbeg) {
            RE_TRACE(RE_DEBUG_EXECUTE_ANY, re_printf("Not at start...\n"));
            return nullptr; // anchored at the start, but this is the middle
        }
        if (chk.min_offset == chk.max_offset && !(ext & RXf_CANY_SEEN)) {
            // The substring stands at one fixed place: compare it there.
            char *p = S_hopc(strpos, chk.min_offset, strbeg, strend, utf8);
            const SSize_t n = (SSize_t)SvCUR(check);
            const SSize_t room = strend - p;
            SSize_t cmp = n;
            if (S_substr_tail(check)) {
                if (room > n || room < n - 1 || (room == n && strend[-1] != '\n'))
                    goto fail_count;
                cmp = n - 1;
            } else if (room < n) {
                goto fail_count;
            }
            if (cmp && memcmp(p, SvPVX(check), (size_t)cmp) != 0)
                goto fail_count;
            check_at = p;
            goto success_at_start;
        }
        const I64 dist = utf8 ? (I64)Zorv_utf8_length((const U8 *)strpos, (const U8 *)strend)
                              : (I64)(strend - strpos);
        const I64 room = dist - ((I64)chk.max_offset + S_chars(check, utf8));
        if (room > end_shift)
            end_shift = (I32)room;
    }

restart:
    if (start_shift < 0) {
        // A substring before the match start cannot lie before the subject.
        const bool fits = utf8 ? S_reghopmaybe3(s, start_shift, strbeg) != nullptr
                               : s - strbeg >= -(I64)start_shift;
        if (!fits) {
            const I32 room = utf8 ? -(I32)Zorv_utf8_length((const U8 *)strbeg, (const U8 *)s)
                                  : -(I32)(s - strbeg);
            end_shift -= room - start_shift;
            start_shift = room;
        }
    }
    RE_TRACE_ALL(RE_DEBUG_COMPILE_OPTIMISE | RE_DEBUG_EXTRA_OPTIMISE,
                 re_printf("Check offset min: %ld Start shift: %ld End shift %ld Real End Shift: "
                           "%ld\n",
                           (long)chk.min_offset, (long)start_shift, (long)end_shift,
                           (long)chk.end_shift));
    if ((flags & EXECf_STUDIED) && sv && ZV_screamfirst && (SvFLAGS(check) & SVf_VALID)) {
        const U8 rare = BmRARE(check);
        // A tail newline stands for the end as well, where the tables have none.
        if (ZV_screamfirst[rare] < 0 &&
            !(rare == '\n' && BmPREVIOUS(check) == SvCUR(check) - 1 && S_substr_tail(check)))
            goto fail_count;
        I32 iter = -1;
        I32 *const posp = data ? data->iter : &iter;
        s = Zorv_screaminstr(sv, check, start_shift + (I32)(s - strbeg), end_shift, posp, 0);
        if (s && (ext & RXf_COPY_DONE))
            s = strbeg + (s - SvPVX(sv));
        if (data)
            *data->found = s;
    } else if (ext & RXf_CANY_SEEN) {
        RE_TRACE_ALL(RE_DEBUG_COMPILE_OPTIMISE | RE_DEBUG_EXTRA_OPTIMISE,
                     S_trace_window(S_add(s, start_shift, strbeg, strend),
                                    S_add(strend, -(I64)end_shift, strbeg, strend)));
        s = S_search(S_add(s, start_shift, strbeg, strend),
                     S_add(strend, -(I64)end_shift, strbeg, strend), check, multiline);
    } else {
        RE_TRACE_ALL(RE_DEBUG_COMPILE_OPTIMISE | RE_DEBUG_EXTRA_OPTIMISE,
                     S_trace_window(S_hopc(s, start_shift, strbeg, strend, utf8),
                                    S_hopc(strend, -end_shift, strbeg, strend, utf8)));
        s = S_search(S_hopc(s, start_shift, strbeg, strend, utf8),
                     S_hopc(strend, -end_shift, strbeg, strend, utf8), check, multiline);
    }
    RE_TRACE(RE_DEBUG_EXECUTE_ANY, {
        const bool fl = check == S_substr_form(r, &t->substr_float, utf8);
        re_printf("%s %s substr %s%s%s", s ? "Found" : "Did not find",
                  fl ? "floating" : "anchored", re_pretty_substr(check),
                  S_substr_tail(check) ? "$" : "", s ? " at offset " : "...\n");
        if (s)
            re_printf("%ld...\n", (long)(s - strbeg));
    });
    if (!s)
        goto fail_count;
    check_at = s;

    // Both substrings: the one not searched yet must fit around the one found.
    if (S_has(t->substr_anchored) && S_has(t->substr_float)) {
        if (check != S_substr_form(r, &t->substr_float, utf8))
            goto do_other_floating;
    do_other_anchored : {
        reg_substr_entry &an = t->substr_anchored;
        SV *const must = S_substr_form(r, &an, utf8);
        if (must == &ZV_sv_undef)
            return nullptr; // a character above 255 that a byte subject cannot hold
        char *const latest = S_hopc(check_at, -start_shift, strbeg, strend, utf8);
        char *earliest = strpos;
        if (check_at - strpos > chk.max_offset) {
            char *e = utf8 ? S_reghopmaybe3(check_at, -chk.max_offset, strpos)
                           : check_at - chk.max_offset;
            if (e && e > strpos)
                earliest = e;
        }
        char *from = S_hopc(earliest, an.min_offset, strbeg, strend, utf8);
        if (from < other_last)
            from = other_last;
        char *const by_len = S_hopc(strend, -minlen, strbeg, strend, utf8);
        char *const bound = latest < by_len ? latest : by_len;
        char *to = S_add(S_hopc(bound, an.min_offset, strbeg, strend, utf8),
                         (I64)SvCUR(must) - (S_substr_tail(must) ? 1 : 0), strbeg, strend);
        char *const found = S_search(from, to, must, multiline);
        if (!found) {
            if (bound == by_len)
                goto fail_count;
            other_last = S_hopc(bound, an.min_offset + 1, strbeg, strend, utf8);
            s = S_hopc(latest, 1, strbeg, strend, utf8);
            goto restart;
        }
        cand = S_hopc(found, -an.min_offset, strbeg, strend, utf8);
        other_last = S_hopc(found, 1, strbeg, strend, utf8);
        s = check_at;
        if (cand == strpos)
            goto try_at_start;
        goto try_at_offset;
    }
    do_other_floating : {
        reg_substr_entry &fl = t->substr_float;
        SV *const must = S_substr_form(r, &fl, utf8);
        if (must == &ZV_sv_undef)
            return nullptr; // a character above 255 that a byte subject cannot hold
        cand = S_hopc(check_at, -start_shift, strbeg, strend, utf8);
        char *const by_len = S_hopc(strend, fl.min_offset - minlen, strbeg, strend, utf8);
        char *last = by_len;
        if (last - cand > fl.max_offset) {
            char *const l = S_hopc(cand, fl.max_offset, strbeg, strend, utf8);
            if (l < last)
                last = l;
        }
        char *from = S_hopc(cand, fl.min_offset, strbeg, strend, utf8);
        if (from < other_last)
            from = other_last;
        char *const to =
            S_add(last, (I64)SvCUR(must) - (S_substr_tail(must) ? 1 : 0), strbeg, strend);
        char *const found = S_search(from, to, must, multiline);
        if (!found) {
            if (last == by_len)
                goto fail_count;
            other_last = last;
            s = S_hopc(cand, 1, strbeg, strend, utf8);
            goto restart;
        }
        other_last = found;
        s = check_at;
        if (cand == strpos)
            goto try_at_start;
        goto try_at_offset;
    }
    }

    // One substring: how far before it a match can start.
    RE_TRACE_ALL(RE_DEBUG_COMPILE_OPTIMISE | RE_DEBUG_EXTRA_OPTIMISE, {
        const long at = (long)(check_at - strpos);
        const long t = utf8 ? (long)(S_reghop3(check_at, -chk.max_offset, strbeg) - strpos)
                            : at - chk.max_offset;
        re_printf("Check offset min:%ld max:%ld S:%ld t:%ld D:%ld end:%ld\n",
                  (long)chk.min_offset, (long)chk.max_offset, at, t, t - at,
                  (long)(strend - strpos));
    });
    if (check_at - strpos > chk.max_offset) {
        cand = utf8 ? S_reghopmaybe3(check_at, -chk.max_offset, strpos) : check_at - chk.max_offset;
        if (cand && cand > strpos)
            goto try_at_offset;
    }
    goto try_at_start;

try_at_offset:
    // The match cannot start at strpos; under a line anchor it starts at a line start.
    if (ml_anch && cand != strbeg && cand[-1] != '\n')
        goto find_anchor;
    s = cand;
    goto set_useful;

find_anchor:
    for (; strend - cand > minlen; cand++) {
        if (*cand != '\n')
            continue;
        if (cand < S_hopc(check_at, -chk.min_offset, strbeg, strend, utf8)) {
            // The line start leaves the check where it was found.
            if (S_substr_form(r, &t->substr_anchored, utf8)) {
                strpos = cand + 1;
                goto do_other_anchored;
            }
            s = cand + 1;
            goto set_useful;
        }
        // The line starts after the check could begin: search again from there.
        other_last = strpos = s = cand + 1;
        goto restart;
    }
    goto fail_count;

set_useful:
    S_useful_add(check, 1);
    goto start_class;

try_at_start:
    if (ml_anch && sv && !SvROK(sv) && strpos != strbeg && strpos[-1] != '\n' &&
        !(r->engine_flags & INTF_IMPLICIT)) {
        cand = strpos;
        goto find_anchor;
    }

success_at_start:
    s = strpos;
    if (!(r->engine_flags & INTF_NAUGHTY) && check) {
        S_useful_add(check, -1);
        // A floating check that keeps ruling nothing out is not worth its search.
        if (S_useful(check) < 0 && check == S_substr_form(r, &t->substr_float, utf8)) {
            SvREFCNT_dec(t->substr_float.byte_substr);
            SvREFCNT_dec(t->substr_float.utf8_substr);
            memset(&t->substr_float, 0, sizeof(t->substr_float));
            memset(&t->substr_check, 0, sizeof(t->substr_check));
            r->extflags &= ~(RXf_USE_INTUIT_NOML | RXf_USE_INTUIT_ML);
            check = nullptr;
        }
    }

start_class:
    if (stclass && ZV_regkind[stclass->type] != TRIE) {
        const bool anch_sub = S_has(t->substr_anchored);
        I32 cl_l = 1;
        if (ZV_regkind[stclass->type] == EXACT) {
            const U8 *m = (const U8 *)STRING(stclass);
            cl_l = utf8 && (RS.state_flags & STATE_UTF8_PATTERN)
                       ? (I32)Zorv_utf8_length(m, m + STR_LEN(stclass))
                       : STR_LEN(stclass);
        }
        char *endpos;
        if (anch_sub || ml_anch)
            endpos = S_hopc(s, minlen ? cl_l : 0, strbeg, strend, utf8);
        else if (S_has(t->substr_float))
            endpos = S_hopc(S_hopc(check_at, -start_shift, strbeg, strend, utf8), cl_l, strbeg,
                            strend, utf8);
        else
            endpos = strend;
        char *const from = s;
        char *const found = S_find_byclass(rx, stclass, s, endpos, nullptr);
        RE_TRACE(RE_DEBUG_EXECUTE_ANY,
                 found ? re_printf("%s\n", found == from ? "Does not contradict STCLASS..."
                                                         : "This position contradicts STCLASS...")
                       : re_printf("Could not match STCLASS...\n"));
        if (found)
            return found;
        if (endpos == strend)
            return nullptr;
        if (anchored && !ml_anch)
            return nullptr;
        if (anch_sub) {
            if (check && check == S_substr_form(r, &t->substr_anchored, utf8)) {
                s = S_hopc(from, 1, strbeg, strend, utf8);
                goto hop_and_restart;
            }
            if (S_hopc(from, start_shift, strbeg, strend, utf8) >= check_at)
                goto retry_floating;
            s = check_at;
            if (!check)
                return s;
            goto do_other_anchored;
        }
        if (ml_anch) {
            s = cand = from + 1;
            if (!check)
                return s;
            goto try_at_offset;
        }
        if (!S_has(t->substr_float))
            return nullptr;
    retry_floating:
        s = S_hopc(S_hopc(check_at, -start_shift, strbeg, strend, utf8), 1, strbeg, strend, utf8);
    hop_and_restart:
        // Counted in characters on a UTF-8 subject: a byte count would let the
        // search find the same occurrence again and again.
        if (utf8 && (I64)start_shift + end_shift > 0
                ? !S_reghopmaybe3(s, start_shift + end_shift, strend)
                : (I64)start_shift + end_shift > strend - s)
            return nullptr;
        if (!check)
            return s;
        goto restart;
    }
    return s;

fail_count:
    S_useful_add(check, 5);
    return nullptr;
}

} // extern "C", or the traced build's namespace
