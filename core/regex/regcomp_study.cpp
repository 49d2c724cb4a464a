// The optimiser: one walk over a stretch of the program that measures it (the
// fewest characters a match takes and how many more it may take), collects the
// literal text every match must contain and the class of characters a match can
// start with, and rewrites the program on the way: joined literals, next-chains
// that skip no-op nodes, cheaper loop nodes and numbered loops.
#include <string.h>

#include "regcomp_internal.h"
#include "regtrie.h"

namespace ZORV_RE_NS {

namespace {

// Lengths and offsets are 32-bit values that may wrap; unbounded is I32_MAX.
inline I32 wadd(I32 a, I32 b) {
    return (I32)((U32)a + (U32)b);
}
inline I32 wsub(I32 a, I32 b) {
    return (I32)((U32)a - (U32)b);
}
inline I32 wmul(I32 a, I32 b) {
    return (I32)((U32)a * (U32)b);
}

// Repeated literal text of a counted quantifier is kept only up to this size: a
// nest of large counts would otherwise ask for gigabytes at compile time.
constexpr STRLEN MAX_REPEATED_TEXT = 65536;

bool S_is_simple(U8 type) {
    return type && strchr((const char *)ZV_simple, type) != nullptr;
}
bool S_is_varies(U8 type) {
    return type && strchr((const char *)ZV_varies, type) != nullptr;
}

// Characters in a stretch of pattern text (the text itself is valid UTF-8).
I32 S_chars(const char *s, STRLEN len, bool utf8) {
    if (!utf8)
        return (I32)len;
    I32 n = 0;
    for (STRLEN i = 0; i < len; i++)
        if (((U8)s[i] & 0xC0) != 0x80)
            n++;
    return n;
}

I32 S_sv_chars(const SV *sv, bool utf8) {
    return S_chars(SvPVX(sv), SvCUR(sv), utf8);
}

// The byte offset of character n of s (clamped to its end).
STRLEN S_char_offset(const char *s, STRLEN len, I32 n, bool utf8) {
    if (n <= 0)
        return 0;
    if (!utf8)
        return (STRLEN)n < len ? (STRLEN)n : len;
    STRLEN i = 0;
    while (n-- > 0 && i < len) {
        i++;
        while (i < len && ((U8)s[i] & 0xC0) == 0x80)
            i++;
    }
    return i;
}

UV S_first_char(const regnode *scan, bool utf8) {
    const U8 *s = (const U8 *)STRING(scan);
    if (!utf8 || *s < 0x80)
        return *s;
    STRLEN got = 0;
    const UV c = Zorv_utf8n_to_uvuni(s, STR_LEN(scan), &got, UTF8_QUIET_CHECK | UTF8_ACCEPT_ANY);
    return got && got != (STRLEN)-1 ? c : *s;
}

I32 S_exact_units(const regnode *p) {
    return 1 + (p->flags + 3) / 4;
}

// A unit left behind by a rewrite becomes a one-unit no-op, so that the program
// can still be walked unit by unit.
void S_filler(regnode *p) {
    p->flags = 0;
    p->type = OPTIMIZED;
    p->next_off = 0;
}

// ---- class bit helpers ----

void S_bit_set(regnode_charclass *cl, int c) {
    cl->bitmap[c >> 3] |= (U8)(1u << (c & 7));
}
void S_bit_clear(regnode_charclass *cl, int c) {
    cl->bitmap[c >> 3] &= (U8) ~(1u << (c & 7));
}
bool S_bit_test(const regnode_charclass *cl, int c) {
    return (cl->bitmap[c >> 3] >> (c & 7)) & 1;
}
void S_named_set(regnode_charclass *cl, int bit) {
    cl->class_bits |= 1u << bit;
}
void S_named_clear(regnode_charclass *cl, int bit) {
    cl->class_bits &= ~(1u << bit);
}

bool S_space_byte(int c) {
    return c == 9 || c == 10 || c == 12 || c == 13 || c == 32;
}
bool S_vert_byte(int c) {
    return (c >= 10 && c <= 13) || c == 133;
}
bool S_horiz_byte(int c) {
    return c == 9 || c == 32 || c == 160;
}

// Keeps in the class only the bytes for which in(c) == want.
template <typename F> void S_keep_bytes(regnode_charclass *cl, F in, bool want) {
    for (int c = 0; c < 256; c++)
        if (in(c) != want)
            S_bit_clear(cl, c);
}
template <typename F> void S_add_bytes(regnode_charclass *cl, F in, bool want) {
    for (int c = 0; c < 256; c++)
        if (in(c) == want)
            S_bit_set(cl, c);
}

// One frame of the explicit stack that lets a walk continue into the body of a
// GOSUB, GOSTART or SUSPEND node and come back.
struct study_frame {
    regnode *last;
    regnode *next;
    study_frame *prev;
    I32 stopparen;
};

// The state of one S_study_chunk call, shared with the helpers of its rules.
struct walk {
    RExC_state *st;
    I32 *minlenp;
    study_data *data;
    regnode *last;
    I32 stopparen;
    U8 *recursed;
    regnode_charclass *and_withp;
    regnode_charclass and_with_copy; // and_withp once this call leaves AND mode
    U32 flags;
    U32 depth;
    I32 min;
    I32 delta;
    bool is_inf;
    bool is_inf_internal;
    I32 pars;
    I32 stopmin;
    regnode *first_non_open;
};

void S_commit(walk &w) {
    S_scan_commit(w.st, w.data, w.minlenp, w.is_inf);
}

void S_to_float(walk &w) {
    w.data->longest = &w.data->longest_float;
}

// A fresh study data for a piece studied on its own (an alternative, a look-around).
void S_fake_data(const walk &w, study_data *fake, I32 *fake_close) {
    memset(fake, 0, sizeof(*fake));
    if (w.data) {
        fake->whilem_c = w.data->whilem_c;
        fake->last_closep = w.data->last_closep;
    } else {
        *fake_close = 0;
        fake->last_closep = fake_close;
    }
    fake->pos_delta = w.delta;
}

// The class leaves AND mode: what it was is kept to intersect with at the end,
// and the possibilities of the piece that may match the empty string are added.
void S_switch_to_union(walk &w, const regnode_charclass *with) {
    w.and_with_copy = *w.data->start_class;
    w.and_withp = &w.and_with_copy;
    *w.data->start_class = *with;
    w.flags = (w.flags & ~SCAN_CLASS_AND) | SCAN_CLASS_OR;
    w.data->start_class->flags |= CLASSf_EOS;
}

// Anything can come next: the class is final.
void S_class_unknowable(walk &w) {
    if (w.flags & SCAN_CLASS_OR)
        S_cl_anything(w.st, w.data->start_class);
    w.flags &= ~SCAN_CLASS;
}

// Every character above 255 may start a match.
void S_all_wide(regnode_charclass *cl) {
    cl->flags = (U8)((cl->flags & ~CLASSf_UNICODE) | CLASSf_UNICODE_ALL);
}

// What else a folded literal may match on a UTF-8 subject, where case is
// Unicode's: the other case within Latin-1, U+00DF for a text that starts with
// "ss", and characters above 255 (the Kelvin sign for k, the long s).
void S_fold_partners(regnode_charclass *cl, const regnode *scan, UV uc) {
    if ((uc >= 0xC0 && uc <= 0xDE && uc != 0xD7) || (uc >= 0xE0 && uc <= 0xFE && uc != 0xF7))
        S_bit_set(cl, (int)(uc ^ 0x20));
    const char *s = STRING(scan);
    if (STR_LEN(scan) >= 2 && (s[0] | 0x20) == 's' && (s[1] | 0x20) == 's')
        S_bit_set(cl, 0xDF);
    S_all_wide(cl);
}

// A literal whose first character is uc.
void S_class_exact(walk &w, const regnode *scan, UV uc) {
    const U8 type = scan->type;
    regnode_charclass *cl = w.data->start_class;
    if (type == EXACT) {
        if (w.flags & SCAN_CLASS_AND) {
            const bool compat =
                uc < 256 &&
                ((cl->flags & (CLASSf_NAMED | CLASSf_LOCALE)) || S_bit_test(cl, (int)uc) ||
                 ((cl->flags & CLASSf_FOLD) && S_bit_test(cl, ZV_fold[uc])));
            cl->class_bits = 0;
            memset(cl->bitmap, 0, sizeof cl->bitmap);
            if (compat)
                S_bit_set(cl, (int)uc);
            cl->flags &= ~CLASSf_EOS;
            if (uc < 256)
                cl->flags &= ~CLASSf_UNICODE_ALL;
        } else {
            if (uc < 256)
                S_bit_set(cl, (int)uc);
            else
                cl->flags |= CLASSf_UNICODE_ALL;
            cl->flags &= ~CLASSf_EOS;
            S_cl_and(cl, w.and_withp);
        }
    } else if (w.flags & SCAN_CLASS_AND) {
        const bool compat = uc < 256 && ((cl->flags & (CLASSf_NAMED | CLASSf_LOCALE)) ||
                                         S_bit_test(cl, (int)uc) || S_bit_test(cl, ZV_fold[uc]));
        cl->class_bits = 0;
        memset(cl->bitmap, 0, sizeof cl->bitmap);
        if (compat) {
            S_bit_set(cl, (int)uc);
            S_fold_partners(cl, scan, uc);
            cl->flags &= ~CLASSf_EOS;
            cl->flags |= CLASSf_FOLD;
            if (type == EXACTFL)
                cl->flags |= CLASSf_LOCALE;
        }
    } else {
        if (cl->flags & CLASSf_FOLD) {
            if (uc < 256) {
                S_bit_set(cl, (int)uc);
                S_fold_partners(cl, scan, uc);
            } else {
                S_cl_anything(w.st, cl); // which characters below 256 fold to it is not kept
            }
            cl->flags &= ~CLASSf_EOS;
        }
        S_cl_and(cl, w.and_withp);
    }
    w.flags &= ~SCAN_CLASS;
}

// A single-character node.
void S_class_simple(walk &w, const regnode *scan) {
    regnode_charclass *cl = w.data->start_class;
    const bool and_mode = (w.flags & SCAN_CLASS_AND) != 0;
    const bool locale = (cl->flags & CLASSf_LOCALE) != 0;
    cl->flags &= ~CLASSf_EOS;
    // Under locale a named bit is what the matcher tests, and only with CLASSf_NAMED.
    auto named = [cl](int bit) {
        S_named_set(cl, bit);
        cl->flags |= CLASSf_NAMED;
    };
    auto word = [](int c) { return is_word(c); };
    auto digit = [](int c) { return is_digit(c); };
    // On a UTF-8 subject \w also matches the letters above 127 and \s U+0085
    // and U+00A0; and every one of these tests matches characters above 255.
    auto wide_word = [](int c) { return is_word(c) || c >= 0x80; };
    auto wide_space = [](int c) { return S_space_byte(c) || c == 0x85 || c == 0xA0; };
    const U8 type = scan->type;
    if (!and_mode && type != ANYOF && ZV_regkind[type] != REG_ANY)
        S_all_wide(cl);
    switch (ZV_regkind[type]) {
    case REG_ANY:
        // \C matches a newline byte as well: like SANY it tells nothing.
        if (type == SANY || type == CANY) {
            if (!and_mode)
                S_cl_anything(w.st, cl);
        } else if (and_mode) {
            S_bit_clear(cl, '\n');
        } else {
            const bool keep = S_bit_test(cl, '\n') || (cl->flags & CLASSf_NAMED);
            S_cl_anything(w.st, cl);
            if (!keep)
                S_bit_clear(cl, '\n');
        }
        break;
    case ANYOF:
        if (and_mode)
            S_cl_and(cl, ANYOF_NODE(scan));
        else
            S_cl_or(w.st, cl, ANYOF_NODE(scan));
        break;
    case ALNUM:
        if (and_mode) {
            if (!locale) {
                S_named_clear(cl, 1);
                S_keep_bytes(cl, wide_word, true);
            }
        } else if (locale) {
            named(0);
        } else {
            S_add_bytes(cl, wide_word, true);
        }
        break;
    case NALNUM:
        if (and_mode) {
            if (!locale) {
                S_named_clear(cl, 0);
                S_keep_bytes(cl, word, false);
            }
        } else if (locale) {
            named(1);
        } else {
            S_add_bytes(cl, word, false);
        }
        break;
    case SPACE:
        if (and_mode) {
            if (!locale) {
                S_named_clear(cl, 3);
                S_keep_bytes(cl, wide_space, true);
            }
        } else if (locale) {
            named(2);
        } else {
            S_add_bytes(cl, wide_space, true);
        }
        break;
    case NSPACE:
        if (and_mode) {
            if (!locale) {
                S_named_clear(cl, 2);
                S_keep_bytes(cl, S_space_byte, false);
            }
        } else if (locale) {
            named(3);
        } else {
            S_add_bytes(cl, S_space_byte, false);
        }
        break;
    case DIGIT:
        if (and_mode) {
            S_named_clear(cl, 5);
            S_keep_bytes(cl, digit, true);
        } else if (locale) {
            named(4);
        } else {
            S_add_bytes(cl, digit, true);
        }
        break;
    case NDIGIT:
        if (and_mode) {
            S_named_clear(cl, 4);
            S_keep_bytes(cl, digit, false);
        } else if (locale) {
            named(5);
        } else {
            S_add_bytes(cl, digit, false);
        }
        break;
    case VERTWS:
    case NVERTWS:
    case HORIZWS:
    case NHORIZWS: {
        const U8 kind = ZV_regkind[type];
        const bool vert = kind == VERTWS || kind == NVERTWS;
        const bool want = kind == VERTWS || kind == HORIZWS;
        if (and_mode)
            S_keep_bytes(cl, vert ? S_vert_byte : S_horiz_byte, want);
        else
            S_add_bytes(cl, vert ? S_vert_byte : S_horiz_byte, want);
        break;
    }
    default:
        if (!and_mode)
            S_cl_anything(w.st, cl);
        break;
    }
    if (!and_mode)
        S_cl_and(cl, w.and_withp);
    w.flags &= ~SCAN_CLASS;
}

// A piece that may or may not match the empty string (an alternation's
// accumulated class with its shortest alternative min1).
void S_class_merge_alternation(walk &w, const regnode_charclass *accum, I32 min1) {
    regnode_charclass *cl = w.data->start_class;
    if (w.flags & SCAN_CLASS_OR) {
        S_cl_or(w.st, cl, accum);
        if (min1) {
            S_cl_and(cl, w.and_withp);
            w.flags &= ~SCAN_CLASS;
        }
    } else if (w.flags & SCAN_CLASS_AND) {
        if (min1) {
            S_cl_and(cl, accum);
            w.flags &= ~SCAN_CLASS;
        } else {
            S_switch_to_union(w, accum);
        }
    }
}

// ---- literal joining and next-chains ----

// Under /i a UTF-8 iota or upsilon with dialytika and tonos, three characters
// in a literal, matches the one character U+0390 or U+03B0 of a subject: how
// often a UTF-8 EXACTF literal holds one.
I32 S_greek_triples(const regnode *scan) {
    const U8 *const s0 = (const U8 *)STRING(scan);
    const STRLEN len = STR_LEN(scan);
    I32 n = 0;
    if (len < 6)
        return 0;
    for (STRLEN i = 2; i + 4 <= len; i++) {
        if (s0[i] == 0xCC && s0[i + 1] == 0x88 && s0[i + 2] == 0xCC && s0[i + 3] == 0x81 &&
            ((s0[i - 2] == 0xCE && s0[i - 1] == 0xB9) ||
             (s0[i - 2] == 0xCF && s0[i - 1] == 0x85))) {
            n++;
            i += 3;
        }
    }
    return n;
}

// Merges the literal nodes that follow a literal node into it.
void S_join_exact(RExC_state *st, regnode *scan, I32 *min RE_TRACED_PARAM(U32 depth)) {
    RE_TRACE(RE_DEBUG_COMPILE_OPTIMISE, re_peep("join", scan, depth));
    [[maybe_unused]] bool merged = false;
    regnode *n = Zorv_regnext(scan);
    bool stringok = true;
    regnode *next = scan + S_exact_units(scan);
    regnode *stop = scan;
    while (n && (ZV_regkind[n->type] == NOTHING || (stringok && n->type == scan->type)) &&
           n->next_off && (U32)scan->next_off + n->next_off <= 32766) {
        if (n->type == TAIL || n > next)
            stringok = false;
        if (ZV_regkind[n->type] == NOTHING) {
            RE_TRACE(RE_DEBUG_COMPILE_OPTIMISE, re_peep("skip:", n, depth));
            scan->next_off = (U16)(scan->next_off + n->next_off);
            next = n + 1;
            if (stringok)
                stop = n;
            n = Zorv_regnext(n);
        } else if (stringok) {
            const unsigned oldl = STR_LEN(scan);
            regnode *const nnext = Zorv_regnext(n);
            RE_TRACE(RE_DEBUG_COMPILE_OPTIMISE, re_peep("merg", n, depth); merged = true);
            if (oldl + STR_LEN(n) > 255)
                break;
            RE_TRACE(RE_DEBUG_OFFSET_USERS, {
                // The joined node's text reaches to the end of the last one's.
                const U32 *const offs = re_offsets(st->prog);
                const size_t a = (size_t)(scan - st->prog->program);
                const size_t b = (size_t)(n - st->prog->program);
                if (offs[2 * a - 1] && offs[2 * b - 1] + offs[2 * b] > offs[2 * a - 1])
                    re_node_set(st, scan, offs[2 * a - 1],
                                offs[2 * b - 1] + offs[2 * b] - offs[2 * a - 1], __LINE__);
            });
            scan->next_off = (U16)(scan->next_off + n->next_off);
            STR_LEN(scan) = (U8)(oldl + STR_LEN(n));
            next = n + S_exact_units(n);
            memmove(STRING(scan) + oldl, STRING(n), STR_LEN(n));
            stop = next - 1;
            n = nnext;
        }
    }
    // What the text left behind becomes no-ops; TAIL and OPTIMIZED nodes keep
    // their links, which other nodes may still follow.
    for (regnode *p = scan + S_exact_units(scan); p <= stop; p++)
        if (p->type != TAIL && p->type != OPTIMIZED)
            S_filler(p);
    RE_TRACE(RE_DEBUG_OFFSET_USERS, {
        re_offsets_clear(st, scan + 1, scan + S_exact_units(scan));
        for (regnode *p = scan + S_exact_units(scan); p <= stop; p++)
            if (p->type == OPTIMIZED)
                re_offsets_clear(st, p, p + 1);
    });

    if (st->is_utf8 && scan->type == EXACTF)
        *min = wsub(*min, 2 * S_greek_triples(scan));
    RE_TRACE(RE_DEBUG_COMPILE_OPTIMISE, if (merged) re_peep("finl", scan, depth));
}

// Stretches a node's next offset over the no-op nodes that follow it.
void S_stretch_next(regnode *scan) {
    const bool by_arg = reg_off_by_arg[scan->type] != 0;
    const I64 max = by_arg ? I32_MAX : 65535;
    I64 off = by_arg ? (I64)NODE_ARG(scan) : scan->next_off;
    regnode *n = scan;
    while ((n = Zorv_regnext(n))) {
        I64 noff;
        if (ZV_regkind[n->type] == NOTHING && n->next_off)
            noff = n->next_off;
        else if (n->type == LONGJMP && NODE_ARG(n))
            noff = NODE_ARG(n);
        else
            break;
        if (off + noff >= max)
            break;
        off += noff;
    }
    if (by_arg)
        NODE_ARG(scan) = (U32)off;
    else
        scan->next_off = (U16)off;
}

// The quantifier skips the no-op nodes after it.
void S_tail_merge(regnode *oscan) {
    regnode *next;
    while ((next = Zorv_regnext(oscan)) && ZV_regkind[next->type] == NOTHING && next->next_off &&
           (U32)oscan->next_off + next->next_off <= 65535)
        oscan->next_off = (U16)(oscan->next_off + next->next_off);
}

// ---- tries ----

// Looks for runs of literal alternatives that a trie could replace.
void S_trie_runs(walk &w, regnode *startbranch, regnode *after, SV **maxbufp) {
    RExC_state *const st = w.st;
    if (!*maxbufp) {
        *maxbufp = Zorv_get_sv("\022E_TRIE_MAXBUF", GV_ADD);
        if (!SvIOK(*maxbufp))
            Zorv_sv_setiv(*maxbufp, 65536);
    }
    // Without the optimiser (only look-behinds are measured) the program stays as parsed.
    if (Zorv_sv_2iv_flags(*maxbufp, 0) < 0 || ZV_reg_no_optimise)
        return;
    regnode *tail = after;
    while (tail && tail->type == TAIL)
        tail = Zorv_regnext(tail);
    regnode *first = nullptr, *last = nullptr;
    U8 optype = 0;
    U32 count = 0;
    // Folded words of ASCII bytes fold alike in every subject: the byte trie,
    // which maps both cases, reads them as the nodes match them. A folded text
    // that starts "ss" and goes on matches a U+00DF alone (see EXACTF), which a
    // trie, reading on through the word, would not.
    auto safe = [&](const regnode *end) {
        if (optype == EXACT)
            return true;
        if (!st->is_utf8 && optype != EXACTF)
            return false;
        for (const regnode *b = first; b && b != end; b = Zorv_regnext((regnode *)b)) {
            const regnode *noper = b + 1;
            if (ZV_regkind[noper->type] != EXACT)
                continue;
            const U8 *str = (const U8 *)STRING(noper);
            if (STR_LEN(noper) > 2 && (str[0] | 0x20) == 's' && (str[1] | 0x20) == 's')
                return false;
            if (st->is_utf8) {
                // Nor does the trie count such a word's length as the literal does.
                if (noper->type == EXACTF && S_greek_triples(noper))
                    return false;
                continue;
            }
            for (U32 i = 0; i < STR_LEN(noper); i++)
                if (str[i] >= 0x80)
                    return false;
        }
        return true;
    };
    for (regnode *cur = startbranch; cur && cur != after; cur = Zorv_regnext(cur)) {
        const regnode *noper = cur + 1;
        if (count < 65535 && (noper->type == NOTHING ||
                              ((!first || optype == NOTHING) && ZV_regkind[noper->type] == EXACT) ||
                              (optype && noper->type == optype))) {
            count++;
            if (!first || optype == NOTHING) {
                if (!first)
                    first = cur;
                optype = noper->type;
            } else {
                last = cur;
            }
        } else {
            if (last && safe(cur))
                S_make_trie(st, startbranch, first, cur, tail, count, optype, w.depth + 1);
            if (ZV_regkind[noper->type] == EXACT) {
                count = 1;
                first = cur;
                optype = noper->type;
            } else {
                count = 0;
                first = nullptr;
                optype = 0;
            }
            last = nullptr;
        }
    }
    if (last && safe(after)) {
        const U32 made =
            S_make_trie(st, startbranch, first, after, tail, count, optype, w.depth + 1);
        if (made && w.depth == 0 &&
            ((made == 4 && first == startbranch) || first == w.first_non_open)) {
            w.flags |= SCAN_TRIE_RESTUDY;
            if (first == startbranch && after == tail)
                st->seen_flags &= ~SEEN_TOP_BRANCHES;
        }
    }
}

// ---- the rules of compound nodes ----

// An alternation (or a conditional's branches); returns the node after it.
regnode *S_study_alternation(walk &w, regnode *scan, SV **maxbufp) {
    study_data *const data = w.data;
    const U8 code = scan->type;
    regnode *const startbranch = scan;
    I32 max1 = 0, min1 = I32_MAX, num = 0;
    regnode_charclass accum;
    if (w.flags & SCAN_SUBSTR)
        S_commit(w); // strings cannot be merged across alternatives
    if (w.flags & SCAN_CLASS)
        S_cl_init_zero(w.st, &accum);
    while (scan && scan->type == code) {
        study_data fake;
        I32 fake_close;
        regnode_charclass this_class;
        U32 f = 0;
        num++;
        S_fake_data(w, &fake, &fake_close);
        regnode *const next = Zorv_regnext(scan);
        scan += code == BRANCH ? 1 : 2;
        if (w.flags & SCAN_CLASS) {
            S_cl_init(w.st, &this_class);
            fake.start_class = &this_class;
            f = SCAN_CLASS_AND;
        }
        if (w.flags & SCAN_WHILEM_VISITED)
            f |= SCAN_WHILEM_VISITED;
        I32 deltanext = 0;
        const I32 minnext = S_study_chunk(w.st, &scan, w.minlenp, &deltanext, next, &fake,
                                          w.stopparen, w.recursed, nullptr, f, w.depth + 1);
        if (min1 > minnext)
            min1 = minnext;
        if (max1 < wadd(minnext, deltanext))
            max1 = wadd(minnext, deltanext);
        if (deltanext == I32_MAX)
            w.is_inf = w.is_inf_internal = true;
        scan = next;
        if (fake.flags & (SD_HAS_PAR | SD_IN_PAR))
            w.pars++;
        if (fake.flags & SCAN_SEEN_ACCEPT) {
            if (w.stopmin > minnext)
                w.stopmin = wadd(w.min, min1);
            w.flags &= ~SCAN_SUBSTR;
            if (data)
                data->flags |= SCAN_SEEN_ACCEPT;
        }
        if (data) {
            if (fake.flags & SD_HAS_EVAL)
                data->flags |= SD_HAS_EVAL;
            data->whilem_c = fake.whilem_c;
        }
        if (w.flags & SCAN_CLASS)
            S_cl_or(w.st, &accum, &this_class);
    }
    if (code == IFTHEN && num < 2) // no else part
        min1 = 0;
    if (w.flags & SCAN_SUBSTR) {
        data->pos_min = wadd(data->pos_min, min1);
        data->pos_delta = wadd(data->pos_delta, wsub(max1, min1));
        if (max1 != min1 || w.is_inf)
            S_to_float(w);
    }
    w.min = wadd(w.min, min1);
    w.delta = wadd(w.delta, wsub(max1, min1));
    if (w.flags & SCAN_CLASS)
        S_class_merge_alternation(w, &accum, min1);
    if (startbranch->type == BRANCH)
        S_trie_runs(w, startbranch, scan, maxbufp);
    return scan;
}

// A trie met when the program is studied again: its words count as the
// alternatives they were, each with the rest of its alternative when it has one.
regnode *S_study_trie(walk &w, regnode *scan) {
    study_data *const data = w.data;
    const reg_trie_data *const trie = (const reg_trie_data *)w.st->prog->data->data[NODE_ARG(scan)];
    regnode_charclass accum;
    if (w.flags & SCAN_SUBSTR)
        S_commit(w);
    if (w.flags & SCAN_CLASS)
        S_cl_init_zero(w.st, &accum);
    const I32 word_min = (I32)trie->minlen, word_max = (I32)trie->maxlen;
    I32 min1, max1;
    if (!trie->jump) {
        min1 = word_min;
        max1 = word_max;
    } else {
        min1 = I32_MAX;
        max1 = 0;
        regnode *nb = nullptr;
        for (U32 word = 1; word <= trie->wordcount; word++) {
            study_data fake;
            I32 fake_close;
            regnode_charclass this_class;
            U32 f = 0;
            S_fake_data(w, &fake, &fake_close);
            if (w.flags & SCAN_CLASS) {
                S_cl_init(w.st, &this_class);
                fake.start_class = &this_class;
                f = SCAN_CLASS_AND;
            }
            if (w.flags & SCAN_WHILEM_VISITED)
                f |= SCAN_WHILEM_VISITED;
            I32 minnext = 0, deltanext = 0;
            if (trie->jump[word]) {
                if (!nb)
                    nb = scan + trie->jump[0];
                regnode *from = scan + trie->jump[word];
                minnext = S_study_chunk(w.st, &from, w.minlenp, &deltanext, nb, &fake, w.stopparen,
                                        w.recursed, nullptr, f, w.depth + 1);
            }
            if (nb && nb->type == BRANCH)
                nb = Zorv_regnext(nb);
            if (min1 > wadd(minnext, word_min))
                min1 = wadd(minnext, word_min);
            if (max1 < wadd(wadd(minnext, deltanext), word_max))
                max1 = wadd(wadd(minnext, deltanext), word_max);
            if (deltanext == I32_MAX)
                w.is_inf = w.is_inf_internal = true;
            if (fake.flags & (SD_HAS_PAR | SD_IN_PAR))
                w.pars++;
            if (fake.flags & SCAN_SEEN_ACCEPT) {
                if (w.stopmin > minnext)
                    w.stopmin = wadd(w.min, min1);
                w.flags &= ~SCAN_SUBSTR;
                if (data)
                    data->flags |= SCAN_SEEN_ACCEPT;
            }
            if (data) {
                if (fake.flags & SD_HAS_EVAL)
                    data->flags |= SD_HAS_EVAL;
                data->whilem_c = fake.whilem_c;
            }
            if (w.flags & SCAN_CLASS)
                S_cl_or(w.st, &accum, &this_class);
        }
    }
    if (w.flags & SCAN_SUBSTR) {
        data->pos_min = wadd(data->pos_min, min1);
        data->pos_delta = wadd(data->pos_delta, wsub(max1, min1));
        if (max1 != min1 || w.is_inf)
            S_to_float(w);
    }
    w.min = wadd(w.min, min1);
    w.delta = wadd(w.delta, wsub(max1, min1));
    if (w.flags & SCAN_CLASS)
        S_class_merge_alternation(w, &accum, min1);
    return Zorv_regnext(scan);
}

// The loop's WHILEM gets a slot of the matcher's super-linear cache.
void S_number_loop(walk &w, regnode *oscan) {
    regnode *nxt = oscan + oscan->next_off;
    if (nxt[-1].type == NOTHING) // the long form jumps over a LONGJMP
        nxt += NODE_ARG(nxt);
    regnode *const whilem = nxt - 1;
    // A loop met again (in a recursed group) keeps the number it has.
    if (whilem->type != WHILEM || whilem->flags)
        return;
    if (++w.data->whilem_c < 16)
        whilem->flags = (U8)(w.data->whilem_c | (w.st->whilem_count << 4));
}

// The literal text a counted quantifier repeats, and where its run stands.
void S_quantified_text(walk &w, I32 mincount, I32 maxcount, I32 minnext, I32 deltanext,
                       I32 pos_before) {
    study_data *const data = w.data;
    const bool utf8 = w.st->is_utf8;
    SV *last_str = nullptr;
    const I32 counted = mincount != 0;
    if (data->last_end > 0 && mincount != 0) { // the operand ended in literal text
        const I32 b = pos_before >= data->last_start_min ? pos_before : data->last_start_min;
        const char *const s = SvPVX(data->last_found);
        const STRLEN len = SvCUR(data->last_found);
        const STRLEN old = S_char_offset(s, len, wsub(b, data->last_start_min), utf8);
        const STRLEN l = len - old;
        last_str = Zorv_newSVpvn(s + old, l);
        if (utf8)
            SvFLAGS(last_str) |= SVf_UTF8;
        if (deltanext == 0 && pos_before == b) {
            // What the operand added is constant: it is there mincount times.
            if (mincount > 1) {
                if ((U64)l * (U64)mincount <= MAX_REPEATED_TEXT) {
                    const I32 chars = S_chars(s + old, l, utf8);
                    char *p = Zorv_sv_grow(last_str, l * (STRLEN)mincount + 1);
                    Zorv_repeatcpy(p + l, p, (IV)l, (IV)(mincount - 1));
                    SvCUR(last_str) = l * (STRLEN)mincount;
                    p[SvCUR(last_str)] = '\0';
                    SvCUR(data->last_found) = len - l;
                    Zorv_sv_catpvn_flags(data->last_found, SvPVX(last_str), SvCUR(last_str), 0);
                    data->last_end = wadd(data->last_end, wmul(chars, mincount - 1));
                } else {
                    // Too long to spell out: the run ends after the first copy.
                    S_commit(w);
                }
            }
        } else {
            // The start offset must point into the last copy.
            data->last_start_min = wadd(data->last_start_min, wmul(minnext, mincount - 1));
            data->last_start_max =
                wadd(data->last_start_max,
                     w.is_inf ? I32_MAX : wmul(maxcount - 1, wadd(minnext, data->pos_delta)));
        }
    }
    // The operand was counted once already.
    data->pos_min = wadd(data->pos_min, wmul(minnext, mincount - counted));
    data->pos_delta =
        wadd(data->pos_delta,
             wsub(wadd(wmul(-counted, deltanext), wmul(wadd(minnext, deltanext), maxcount)),
                  wmul(minnext, mincount)));
    if (mincount != maxcount) {
        // Literal text inside the piece cannot be extended past it.
        S_commit(w);
        if (mincount && last_str) {
            Zorv_sv_setpvn(data->last_found, SvPVX(last_str), SvCUR(last_str));
            if (utf8)
                SvFLAGS(data->last_found) |= SVf_UTF8;
            const I32 chars = S_sv_chars(last_str, utf8);
            data->last_end = data->pos_min;
            data->last_start_min = wsub(data->pos_min, chars);
            data->last_start_max =
                w.is_inf ? I32_MAX : wsub(wadd(data->pos_min, data->pos_delta), chars);
        }
        S_to_float(w);
    }
    SvREFCNT_dec(last_str);
}

// A quantifier (STAR, PLUS or the CURLY family); returns the node to go on at.
regnode *S_study_quantifier(walk &w, regnode *scan) {
    RExC_state *const st = w.st;
    study_data *const data = w.data;
    regnode *const oscan = scan;
    I32 mincount, maxcount;
    regnode *next;
    regnode *operand;
    bool next_is_eval = false;
    switch (scan->type) {
    case PLUS:
        if ((w.flags & (SCAN_SUBSTR | SCAN_CLASS)) &&
            (scan[1].type == EXACT || (w.flags & SCAN_CLASS))) {
            mincount = 1;
            maxcount = QUANT_INF;
            next = Zorv_regnext(scan);
            operand = scan + 1;
            break;
        }
        if (w.flags & SCAN_SUBSTR)
            data->pos_min = wadd(data->pos_min, 1);
        w.min = wadd(w.min, 1);
        [[fallthrough]];
    case STAR:
        if (w.flags & SCAN_CLASS) {
            mincount = 0;
            maxcount = QUANT_INF;
            next = Zorv_regnext(scan);
            operand = scan + 1;
            break;
        }
        w.is_inf = w.is_inf_internal = true;
        next = Zorv_regnext(scan);
        if (w.flags & SCAN_SUBSTR) {
            S_commit(w); // cannot extend fixed substrings
            S_to_float(w);
        }
        S_tail_merge(oscan);
        return next;
    default: // CURLY, CURLYN, CURLYM, CURLYX
        if (w.stopparen > 0 && (scan->type == CURLYN || scan->type == CURLYM) &&
            scan->flags == w.stopparen) {
            mincount = maxcount = 1;
        } else {
            mincount = CURLY_MIN(scan);
            maxcount = CURLY_MAX(scan);
        }
        next = Zorv_regnext(scan);
        if (scan->type == CURLYX) {
            const I32 lp = data ? *data->last_closep : 0;
            scan->flags = (U8)(lp <= 255 ? lp : 255);
        }
        operand = scan + 2;
        next_is_eval = operand->type == EVAL;
        break;
    }

    I32 pos_before = 0;
    if (w.flags & SCAN_SUBSTR) {
        if (mincount == 0)
            S_commit(w);
        pos_before = data->pos_min;
    }
    U32 fl = 0;
    if (data) {
        fl = data->flags;
        data->flags &= ~(SD_HAS_PAR | SD_IN_PAR | SD_HAS_EVAL | SCAN_SEEN_ACCEPT);
        if (w.is_inf)
            data->flags |= SD_IS_INF;
    }
    U32 f = w.flags;
    regnode_charclass this_class;
    regnode_charclass *oclass = nullptr;
    if (w.flags & SCAN_CLASS) {
        S_cl_init(st, &this_class);
        oclass = data->start_class;
        data->start_class = &this_class;
        f = (f | SCAN_CLASS_AND) & ~SCAN_CLASS_OR;
    }
    // Loops inside may be numbered for the matcher's cache only when what
    // follows them cannot depend on how many times this piece has matched: a
    // failure recorded at a position must stay a failure there. That is not so
    // while a minimum of 2 or more is still being reached, nor under a finite
    // maximum above 1.
    if (!(maxcount == QUANT_INF ? mincount <= 1 : mincount == 0 && maxcount == 1))
        f &= ~SCAN_WHILEM_VISITED;

    // Stops at the WHILEM of a CURLYX body, or at the end of a simple operand.
    regnode *stop = operand;
    I32 deltanext = 0;
    const I32 minnext =
        S_study_chunk(st, &stop, w.minlenp, &deltanext, w.last, data, w.stopparen, w.recursed,
                      nullptr, mincount == 0 ? f & ~SCAN_SUBSTR : f, w.depth + 1);

    if (w.flags & SCAN_CLASS) {
        data->start_class = oclass;
        regnode_charclass *cl = data->start_class;
        if (mincount == 0 || minnext == 0) {
            if (w.flags & SCAN_CLASS_OR)
                S_cl_or(st, cl, &this_class);
            else
                S_switch_to_union(w, &this_class);
        } else {
            if (w.flags & SCAN_CLASS_OR) {
                S_cl_or(st, cl, &this_class);
                S_cl_and(cl, w.and_withp);
            } else {
                S_cl_and(cl, &this_class);
            }
            w.flags &= ~SCAN_CLASS;
        }
    }
    regnode *const resume = stop ? stop : next;
    // A body that may end at (*ACCEPT) has no fixed length, whatever its nodes add up to.
    const bool body_accepts = data && (data->flags & SCAN_SEEN_ACCEPT);
    if (data)
        data->flags |= fl & SCAN_SEEN_ACCEPT;

    if ((next_is_eval || !(mincount == 0 && maxcount == 1)) && minnext == 0 && deltanext == 0 &&
        data && !(data->flags & (SD_HAS_PAR | SD_IN_PAR)) && maxcount <= QUANT_INF / 3)
        S_warn_reg(st, st->parse_pos, REG_WARN, false,
                   "Quantifier unexpected on zero-length expression");

    w.min = wadd(w.min, wmul(minnext, mincount));
    w.is_inf_internal = w.is_inf_internal ||
                        (maxcount == QUANT_INF && wadd(minnext, deltanext) > 0) ||
                        deltanext == I32_MAX;
    w.is_inf = w.is_inf || w.is_inf_internal;
    w.delta =
        wadd(w.delta, wsub(wmul(wadd(minnext, deltanext), maxcount), wmul(minnext, mincount)));

    // A loop over one capture group of one character becomes CURLYN.
    if (oscan->type == CURLYX && data && (data->flags & SD_IN_PAR) &&
        !(data->flags & SD_HAS_EVAL) && !body_accepts && deltanext == 0 && minnext == 1) {
        regnode *const open = oscan + 2;
        regnode *const body = open->type == OPEN ? Zorv_regnext(open) : nullptr;
        regnode *const close = body && (S_is_simple(body->type) ||
                                        (ZV_regkind[body->type] == EXACT && STR_LEN(body) == 1))
                                   ? Zorv_regnext(body)
                                   : nullptr;
        if (close && close->type == CLOSE) {
            const U32 n = NODE_ARG(open);
            if (st->group_open_nodes) {
                st->group_open_nodes[n - 1] = oscan;
                st->group_close_nodes[n - 1] = close + 2;
            }
            oscan->flags = (U8)NODE_ARG(close);
            oscan->type = CURLYN;
            open->type = NOTHING;
            S_filler(open + 1);
        }
    }

    // A loop over a fixed-length body without captures inside becomes CURLYM.
    if (oscan->type == CURLYX && data && !(data->flags & SD_HAS_PAR) &&
        !(data->flags & SD_HAS_EVAL) && !body_accepts && deltanext == 0 && minnext != 0) {
        regnode *nxt = oscan + 2;
        regnode *nxt2;
        while ((nxt2 = Zorv_regnext(nxt)) && nxt2->type != WHILEM)
            nxt = nxt2;
        if (nxt2) {
            oscan->type = CURLYM;
            nxt2->type = SUCCEED;
            if (data->flags & SD_IN_PAR) {
                regnode *const nxt1 = oscan + 2; // the OPEN
                if (nxt->type != CLOSE)
                    S_fail(st, "Panic opt close");
                oscan->flags = (U8)NODE_ARG(nxt);
                if (st->group_open_nodes) {
                    st->group_open_nodes[NODE_ARG(nxt1) - 1] = oscan;
                    st->group_close_nodes[NODE_ARG(nxt1) - 1] = nxt2 + 1;
                }
                nxt1->type = OPTIMIZED;
                S_filler(nxt1 + 1);
                nxt->type = OPTIMIZED;
                S_filler(nxt + 1);
                // Once more, so that the body's chains skip the former OPEN and CLOSE.
                regnode *body = nxt1;
                I32 body_delta = 0;
                S_study_chunk(st, &body, w.minlenp, &body_delta, nxt, nullptr, w.stopparen,
                              w.recursed, nullptr, 0, w.depth + 1);
            } else {
                oscan->flags = 0;
            }
        }
    } else if (oscan->type == CURLYX && (w.flags & SCAN_WHILEM_VISITED) && maxcount == QUANT_INF &&
               data) {
        S_number_loop(w, oscan);
    }
    // The operand's groups are groups of this piece: counted here, a piece that
    // ends in a quantified group does not pass for that one group.
    if (data && (data->flags & (SD_HAS_PAR | SD_IN_PAR)))
        w.pars++;
    if (w.flags & SCAN_SUBSTR)
        S_quantified_text(w, mincount, maxcount, minnext, deltanext, pos_before);
    if (data && (fl & SD_HAS_EVAL))
        data->flags |= SD_HAS_EVAL;
    if (oscan->type != CURLYX)
        S_tail_merge(oscan);
    return resume;
}

// A look-ahead or look-behind.
void S_study_lookaround(walk &w, regnode *scan) {
    study_data fake;
    I32 fake_close;
    regnode_charclass intrnl;
    U32 f = 0;
    S_fake_data(w, &fake, &fake_close);
    if ((w.flags & SCAN_CLASS) && !scan->flags && scan->type == IFMATCH) {
        S_cl_init(w.st, &intrnl);
        fake.start_class = &intrnl;
        f |= SCAN_CLASS_AND;
    }
    if (w.flags & SCAN_WHILEM_VISITED)
        f |= SCAN_WHILEM_VISITED;
    regnode *nscan = scan + 2;
    I32 deltanext = 0;
    const I32 minnext = S_study_chunk(w.st, &nscan, w.minlenp, &deltanext, w.last, &fake,
                                      w.stopparen, w.recursed, nullptr, f, w.depth + 1);
    if (scan->flags)
        S_set_lookbehind(w.st, scan, minnext, deltanext);
    if (w.data) {
        if (fake.flags & (SD_HAS_PAR | SD_IN_PAR))
            w.pars++;
        if (fake.flags & SD_HAS_EVAL)
            w.data->flags |= SD_HAS_EVAL;
        w.data->whilem_c = fake.whilem_c;
    }
    if (f & SCAN_CLASS_AND) {
        regnode_charclass *cl = w.data->start_class;
        if (w.flags & SCAN_CLASS_OR) {
            // What the look-ahead demands applies after the union: too much to
            // follow, so the class knows nothing.
            S_cl_init(w.st, cl);
        } else if (!(intrnl.flags & CLASSf_EOS)) {
            // (A body that may match the empty string demands nothing here.)
            const U8 was = cl->flags & CLASSf_EOS;
            S_cl_and(cl, &intrnl);
            cl->flags |= was;
        }
    }
}

} // namespace

// ---- start classes ----

void S_cl_anything(const RExC_state *st, regnode_charclass *cl) {
    cl->class_bits = 0;
    memset(cl->bitmap, 0xFF, sizeof cl->bitmap);
    cl->flags = CLASSf_EOS | CLASSf_UNICODE_ALL;
    if (LOC(st))
        cl->flags |= CLASSf_LOCALE;
}

bool S_cl_is_anything(const regnode_charclass *cl) {
    for (int k = 0; k < 32; k += 2)
        if (((cl->class_bits >> k) & 3u) == 3u)
            return true;
    if (!(cl->flags & CLASSf_UNICODE_ALL))
        return false;
    for (U8 b : cl->bitmap)
        if (b != 0xFF)
            return false;
    return true;
}

void S_cl_init(const RExC_state *st, regnode_charclass *cl) {
    memset(cl, 0, sizeof(*cl));
    cl->type = ANYOF;
    S_cl_anything(st, cl);
}

void S_cl_init_zero(const RExC_state *st, regnode_charclass *cl) {
    S_cl_init(st, cl);
    if (LOC(st))
        cl->flags |= CLASSf_LOCALE;
}

void S_cl_and(regnode_charclass *cl, const regnode_charclass *and_with) {
    if (!(and_with->flags & CLASSf_NAMED) && !(cl->flags & CLASSf_NAMED) &&
        (and_with->flags & CLASSf_LOCALE) == (cl->flags & CLASSf_LOCALE) &&
        !(and_with->flags & CLASSf_FOLD) && !(cl->flags & CLASSf_FOLD)) {
        const bool invert = (and_with->flags & CLASSf_INVERT) != 0;
        for (size_t i = 0; i < sizeof cl->bitmap; i++)
            cl->bitmap[i] &= invert ? (U8)~and_with->bitmap[i] : and_with->bitmap[i];
    }
    if (!(and_with->flags & CLASSf_EOS))
        cl->flags &= ~CLASSf_EOS;
    if ((cl->flags & CLASSf_UNICODE_ALL) && (and_with->flags & CLASSf_UNICODE) &&
        !(and_with->flags & CLASSf_INVERT)) {
        cl->flags = (U8)((cl->flags & ~CLASSf_UNICODE_ALL) | CLASSf_UNICODE);
        cl->arg1 = and_with->arg1;
    }
    if (!(and_with->flags & (CLASSf_UNICODE_ALL | CLASSf_INVERT)))
        cl->flags &= ~CLASSf_UNICODE_ALL;
    if (!(and_with->flags & (CLASSf_UNICODE | CLASSf_UNICODE_ALL | CLASSf_INVERT)))
        cl->flags &= ~CLASSf_UNICODE;
}

void S_cl_or(const RExC_state *st, regnode_charclass *cl, const regnode_charclass *or_with) {
    const bool same_locale = (or_with->flags & CLASSf_LOCALE) == (cl->flags & CLASSf_LOCALE);
    if (or_with->flags & CLASSf_INVERT) {
        // The named classes of or_with are ignored: (B1 | CL1) | !B2 covers the union.
        if (same_locale && !(or_with->flags & CLASSf_FOLD) && !(cl->flags & CLASSf_FOLD)) {
            for (size_t i = 0; i < sizeof cl->bitmap; i++)
                cl->bitmap[i] |= (U8)~or_with->bitmap[i];
        } else {
            S_cl_anything(st, cl);
        }
    } else if (same_locale && (!(or_with->flags & CLASSf_FOLD) || (cl->flags & CLASSf_FOLD))) {
        for (size_t i = 0; i < sizeof cl->bitmap; i++)
            cl->bitmap[i] |= or_with->bitmap[i];
        if (or_with->flags & CLASSf_NAMED) {
            cl->class_bits |= or_with->class_bits;
            cl->flags |= CLASSf_NAMED;
        }
    } else {
        S_cl_anything(st, cl);
    }
    if (or_with->flags & CLASSf_EOS)
        cl->flags |= CLASSf_EOS;
    // Above 255 the union keeps every member of both: an inverted class has
    // nearly all of them, another class its own description.
    if ((or_with->flags & (CLASSf_UNICODE_ALL | CLASSf_INVERT)) ||
        ((cl->flags & CLASSf_UNICODE) && (or_with->flags & CLASSf_UNICODE) &&
         cl->arg1 != or_with->arg1)) {
        cl->flags = (U8)((cl->flags & ~CLASSf_UNICODE) | CLASSf_UNICODE_ALL);
    } else if ((or_with->flags & CLASSf_UNICODE) &&
               !(cl->flags & (CLASSf_UNICODE | CLASSf_UNICODE_ALL))) {
        cl->flags |= CLASSf_UNICODE;
        cl->arg1 = or_with->arg1;
    }
}

// ---- the walk ----

void S_scan_commit(const RExC_state *st, study_data *data, I32 *minlenp, bool is_inf) {
    const bool utf8 = st->is_utf8;
    const I32 l = S_sv_chars(data->last_found, utf8);
    const I32 old_l = S_sv_chars(*data->longest, utf8);
    if (l >= old_l && (l > old_l || (data->flags & SD_BEFORE_EOL))) {
        SV *const slot = *data->longest;
        Zorv_sv_setpvn(slot, SvPVX(data->last_found), SvCUR(data->last_found));
        if (SvUTF8(data->last_found))
            SvFLAGS(slot) |= SVf_UTF8;
        if (data->longest == &data->longest_fixed) {
            data->offset_fixed = l ? data->last_start_min : data->pos_min;
            if (data->flags & SD_BEFORE_EOL)
                data->flags |= (data->flags & SD_BEFORE_EOL) << 2;
            else
                data->flags &= ~SD_FIX_BEFORE_EOL;
            data->minlen_fixed = minlenp;
            data->lookbehind_fixed = 0;
        } else {
            data->offset_float_min = l ? data->last_start_min : data->pos_min;
            data->offset_float_max =
                l ? data->last_start_max : wadd(data->pos_min, data->pos_delta);
            if (is_inf || data->offset_float_max < 0)
                data->offset_float_max = I32_MAX;
            if (data->flags & SD_BEFORE_EOL)
                data->flags |= (data->flags & SD_BEFORE_EOL) << 4;
            else
                data->flags &= ~SD_FLOAT_BEFORE_EOL;
            data->minlen_float = minlenp;
            data->lookbehind_float = 0;
        }
    }
    // These values are private to the walk and never carry a length cache.
    SvCUR(data->last_found) = 0;
    data->last_end = -1;
    data->flags &= ~SD_BEFORE_EOL;
    RE_TRACE_ALL(RE_DEBUG_COMPILE_OPTIMISE | RE_DEBUG_EXTRA_OPTIMISE,
                 re_studydata("commit: ", data, 0, is_inf));
}

void S_set_lookbehind(RExC_state *st, regnode *node, I32 minnext, I32 deltanext) {
    if (deltanext)
        S_fail(st, "Variable length lookbehind not implemented");
    if (minnext > 255)
        S_fail(st, "Lookbehind longer than 255 not implemented");
    node->flags = (U8)minnext;
}

I32 S_study_chunk(RExC_state *st, regnode **scanp, I32 *minlenp, I32 *deltap, regnode *last,
                  study_data *data, I32 stopparen, U8 *recursed, regnode_charclass *and_withp,
                  U32 flags, U32 depth) {
    walk w;
    w.st = st;
    w.minlenp = minlenp;
    w.data = data;
    w.last = last;
    w.stopparen = stopparen;
    w.recursed = recursed;
    w.and_withp = and_withp;
    w.flags = flags;
    w.depth = depth;
    w.min = 0;
    w.delta = 0;
    w.is_inf = (flags & SCAN_SUBSTR) && (data->flags & SD_IS_INF);
    w.is_inf_internal = false;
    w.pars = 0;
    w.stopmin = I32_MAX;
    regnode *scan = *scanp;
    I32 is_par = scan->type == OPEN ? (I32)NODE_ARG(scan) : 0;
    w.first_non_open = scan;
    if (depth == 0)
        while (w.first_non_open && w.first_non_open->type == OPEN)
            w.first_non_open = Zorv_regnext(w.first_non_open);
    SV *maxbuf = nullptr;
    study_frame *frame = nullptr;

    for (;;) {
        while (scan && scan->type != END && scan < w.last) {
            const U8 type = scan->type;
            const U8 kind = ZV_regkind[type];
            RE_TRACE_ALL(RE_DEBUG_COMPILE_OPTIMISE | RE_DEBUG_EXTRA_OPTIMISE,
                         re_studydata("Peep:", data, depth, w.is_inf));
            RE_TRACE(RE_DEBUG_COMPILE_OPTIMISE, re_peep("Peep", scan, depth));
            if (kind == EXACT)
                S_join_exact(st, scan, &w.min RE_TRACED_ARG(depth + 1));
            if (type != CURLYX)
                S_stretch_next(scan);

            if (type == BRANCH || type == BRANCHJ || type == IFTHEN) {
                regnode *const next = Zorv_regnext(scan);
                if ((next && next->type == type) || type == IFTHEN)
                    scan = S_study_alternation(w, scan, &maxbuf);
                else // a lone alternative: its body counts as written in line
                    scan += type == BRANCH ? 1 : 2;
                continue;
            }
            if (type == SUSPEND || type == GOSUB || type == GOSTART) {
                I32 paren;
                regnode *start, *end;
                bool enter = true;
                if (type == SUSPEND) {
                    paren = w.stopparen;
                    start = scan + 2;
                    end = Zorv_regnext(scan);
                } else {
                    if (type == GOSUB) {
                        paren = (I32)NODE_ARG(scan);
                        const I32 ix = NODE_ARG2(scan);
                        if (st->recursion_nodes && ix >= 0 && ix < st->recursion_count)
                            st->recursion_nodes[ix] = scan;
                        const bool known =
                            paren >= 1 && paren < st->next_group && st->group_open_nodes;
                        start = known ? st->group_open_nodes[paren - 1] : nullptr;
                        end = known ? st->group_close_nodes[paren - 1] : nullptr;
                    } else {
                        paren = 0;
                        start = st->prog->program + 1;
                        end = st->opend;
                    }
                    if (!w.recursed) {
                        const size_t bytes = ((size_t)st->next_group >> 3) + 1;
                        w.recursed = ZorvNewz(bytes, U8);
                        Zorv_save_freepv((char *)w.recursed);
                    }
                    const I32 bit = paren + 1;
                    if (!(w.recursed[bit >> 3] & (1u << (bit & 7)))) {
                        w.recursed[bit >> 3] |= (U8)(1u << (bit & 7));
                    } else {
                        // Already inside this group: the rest is unbounded.
                        if (w.flags & SCAN_SUBSTR) {
                            S_commit(w);
                            S_to_float(w);
                        }
                        w.is_inf = w.is_inf_internal = true;
                        S_class_unknowable(w);
                        enter = false;
                    }
                }
                if (enter && start && end) {
                    study_frame *nf = ZorvNew(1, study_frame);
                    Zorv_save_freepv((char *)nf);
                    nf->next = Zorv_regnext(scan);
                    nf->last = w.last;
                    nf->stopparen = w.stopparen;
                    nf->prev = frame;
                    frame = nf;
                    scan = start;
                    w.stopparen = paren;
                    w.last = end;
                    continue;
                }
            } else if (type == EXACT) {
                const I32 l = S_chars(STRING(scan), STR_LEN(scan), st->is_utf8);
                const UV uc = S_first_char(scan, st->is_utf8);
                w.min = wadd(w.min, l);
                if (w.flags & SCAN_SUBSTR) {
                    if (data->last_end == -1) {
                        data->last_start_min = data->pos_min;
                        data->last_start_max =
                            w.is_inf ? I32_MAX : wadd(data->pos_min, data->pos_delta);
                    }
                    Zorv_sv_catpvn_flags(data->last_found, STRING(scan), STR_LEN(scan), 0);
                    if (st->is_utf8)
                        SvFLAGS(data->last_found) |= SVf_UTF8;
                    data->last_end = wadd(data->pos_min, l);
                    data->pos_min = wadd(data->pos_min, l);
                    data->flags &= ~SD_BEFORE_EOL;
                }
                if (w.flags & SCAN_CLASS)
                    S_class_exact(w, scan, uc);
            } else if (kind == EXACT) { // EXACTF, EXACTFL
                const I32 l = S_chars(STRING(scan), STR_LEN(scan), st->is_utf8);
                const UV uc = S_first_char(scan, st->is_utf8);
                if (w.flags & SCAN_SUBSTR)
                    S_commit(w); // only EXACT text makes required substrings
                w.min = wadd(w.min, l);
                if (w.flags & SCAN_SUBSTR)
                    data->pos_min = wadd(data->pos_min, l);
                if (w.flags & SCAN_CLASS)
                    S_class_exact(w, scan, uc);
            } else if (S_is_varies(type)) {
                if (kind == WHILEM) {
                    scan = scan + 1;
                    goto finish;
                }
                if (kind == PLUS || kind == STAR || kind == CURLY) {
                    scan = S_study_quantifier(w, scan);
                    continue;
                }
                // REF family, CLUMP, BACK: nothing is known after them.
                if (w.flags & SCAN_SUBSTR) {
                    S_commit(w);
                    S_to_float(w);
                }
                w.is_inf = w.is_inf_internal = true;
                S_class_unknowable(w);
            } else if (kind == TRIE) {
                scan = S_study_trie(w, scan);
                continue;
            } else if (type == LNBREAK) {
                if (w.flags & SCAN_CLASS) {
                    regnode_charclass *cl = data->start_class;
                    cl->flags &= ~CLASSf_EOS;
                    if (w.flags & SCAN_CLASS_AND) {
                        S_keep_bytes(cl, S_vert_byte, true);
                    } else {
                        S_add_bytes(cl, S_vert_byte, true);
                        S_all_wide(cl); // U+2028, U+2029
                    }
                    if (w.flags & SCAN_CLASS_OR)
                        S_cl_and(cl, w.and_withp);
                    w.flags &= ~SCAN_CLASS;
                }
                w.min = wadd(w.min, 1);
                w.delta = wadd(w.delta, 1);
                if (w.flags & SCAN_SUBSTR) {
                    S_commit(w);
                    data->pos_min = wadd(data->pos_min, 1);
                    data->pos_delta = wadd(data->pos_delta, 1);
                    S_to_float(w);
                }
            } else if (type == FOLDCHAR) {
                const I32 d = NODE_ARG(scan) == 0xDF ? 1 : 2;
                w.flags &= ~SCAN_CLASS;
                w.min = wadd(w.min, 1);
                w.delta = wadd(w.delta, d);
                if (w.flags & SCAN_SUBSTR) {
                    S_commit(w);
                    data->pos_min = wadd(data->pos_min, 1);
                    data->pos_delta = wadd(data->pos_delta, d);
                    S_to_float(w);
                }
            } else if (S_is_simple(type)) {
                if (w.flags & SCAN_SUBSTR) {
                    S_commit(w);
                    data->pos_min = wadd(data->pos_min, 1);
                }
                w.min = wadd(w.min, 1);
                if (w.flags & SCAN_CLASS)
                    S_class_simple(w, scan);
            } else if (kind == EOL) {
                if (w.flags & SCAN_SUBSTR)
                    data->flags |= type == MEOL ? SD_BEFORE_MEOL : SD_BEFORE_SEOL;
            } else if ((type == IFMATCH || type == UNLESSM) &&
                       (scan->flags || data || (w.flags & SCAN_CLASS))) {
                S_study_lookaround(w, scan);
            } else if (type == OPEN) {
                if (w.stopparen != (I32)NODE_ARG(scan))
                    w.pars++;
            } else if (type == CLOSE) {
                if (w.stopparen == (I32)NODE_ARG(scan))
                    break;
                if ((I32)NODE_ARG(scan) == is_par) {
                    regnode *const next = Zorv_regnext(scan);
                    if (next && next->type != WHILEM && next < w.last)
                        is_par = 0; // the group is not the whole piece
                }
                if (data)
                    *data->last_closep = (I32)NODE_ARG(scan);
            } else if (type == EVAL) {
                if (data)
                    data->flags |= SD_HAS_EVAL;
            } else if (kind == ENDLIKE) {
                if (w.flags & SCAN_SUBSTR) {
                    S_commit(w);
                    w.flags &= ~SCAN_SUBSTR;
                }
                if (data && type == ACCEPT) {
                    data->flags |= SCAN_SEEN_ACCEPT;
                    if (w.stopmin > w.min)
                        w.stopmin = w.min;
                }
            } else if (type == LOGICAL && scan->flags == 2) { // (??{ code }) follows
                if (w.flags & SCAN_SUBSTR) {
                    S_commit(w);
                    S_to_float(w);
                }
                w.is_inf = w.is_inf_internal = true;
                S_class_unknowable(w);
            } else if (type == GPOS) {
                // Only the top-level walk counts from the start of the match: a
                // nested one (a quantified piece, an alternative) counts from its own.
                regexp *const r = st->rx;
                if (!(r->extflags & RXf_GPOS_FLOAT) && !w.delta && !w.is_inf &&
                    !(data && data->pos_delta) && w.depth == 0) {
                    if (!(r->extflags &
                          (RXf_ANCH_BOL | RXf_ANCH_MBOL | RXf_ANCH_SBOL | RXf_ANCH_GPOS)) &&
                        (w.flags & SCAN_SUBSTR))
                        r->extflags |= RXf_ANCH_GPOS;
                    if (r->gpos_offset < (U32)w.min)
                        r->gpos_offset = (U32)w.min;
                } else {
                    r->extflags |= RXf_GPOS_FLOAT;
                    r->gpos_offset = 0;
                }
            }
            // Anything else consumes nothing.
            scan = Zorv_regnext(scan);
        }
        if (!frame)
            break;
        w.last = frame->last;
        scan = frame->next;
        w.stopparen = frame->stopparen;
        frame = frame->prev;
    }

finish:
    RE_TRACE_ALL(RE_DEBUG_COMPILE_OPTIMISE | RE_DEBUG_EXTRA_OPTIMISE,
                 re_studydata("pre-fin:", data, depth, w.is_inf));
    *scanp = scan;
    *deltap = w.is_inf_internal ? I32_MAX : w.delta;
    if ((w.flags & SCAN_SUBSTR) && w.is_inf)
        data->pos_delta = wsub(I32_MAX, data->pos_min);
    if (is_par > 255)
        is_par = 0;
    if (data) {
        if (is_par && w.pars == 1) {
            data->flags |= SD_IN_PAR;
            data->flags &= ~SD_HAS_PAR;
        } else if (w.pars) {
            data->flags |= SD_HAS_PAR;
            data->flags &= ~SD_IN_PAR;
        }
    }
    if (w.flags & SCAN_CLASS_OR)
        S_cl_and(data->start_class, w.and_withp);
    if (w.flags & SCAN_TRIE_RESTUDY)
        data->flags |= SCAN_TRIE_RESTUDY;
    RE_TRACE_ALL(RE_DEBUG_COMPILE_OPTIMISE | RE_DEBUG_EXTRA_OPTIMISE,
                 re_studydata("post-fin:", data, depth, w.is_inf));
    return w.min < w.stopmin ? w.min : w.stopmin;
}

} // namespace ZORV_RE_NS
