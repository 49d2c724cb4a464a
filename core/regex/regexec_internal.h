// What the files of the matcher share: the per-call record, the match-wide
// state flags, and the character tests and counters the nodes call.
#ifndef ZORV_REGEXEC_INTERNAL_H
#define ZORV_REGEXEC_INTERNAL_H

#include "regcomp_internal.h"
#include "regtrie.h"

namespace ZORV_RE_NS {

/* One per call of the exec operation, on its stack. */
struct reginfo {
    REGEXP *prog;
    char *startpos;
    char *minend_pos;
    SV *subject;
    char *ganch;
    char *cutpoint;
};

constexpr U32 STATE_TAINTED = 0x1;
constexpr U32 STATE_WARNED = 0x2;
constexpr U32 STATE_UTF8_PATTERN = 0x8;

/* The decoder flags of a lenient decoding, used unless utf8 warnings are on. */
constexpr U32 DECODE_LENIENT =
    UTF8_ACCEPT_EMPTY | UTF8_ACCEPT_FE_FF | UTF8_ACCEPT_SURROGATE | UTF8_ACCEPT_FFFF;

/* Character stepping in UTF-8 strings (regexec.cpp). */
char *S_reghop3(char *s, I32 off, const char *lim);
char *S_reghopmaybe3(char *s, I32 off, const char *lim);

/* s moved off characters (bytes on a byte subject), stopping at lim. */
inline char *S_hop(char *s, I32 off, const char *lim, bool utf8) {
    if (utf8)
        return S_reghop3(s, off, lim);
    if (off >= 0)
        return s >= lim ? s : lim - s < off ? (char *)lim : s + off;
    return s <= lim ? s : s - lim < -(I64)off ? (char *)lim : s + off;
}

/* The same, bounded by lo going back and by hi going forward. */
inline char *S_hopc(char *s, I32 off, const char *lo, const char *hi, bool utf8) {
    return S_hop(s, off, off >= 0 ? hi : lo, utf8);
}

/* One try of the matcher at *startpos, which a failed try may move on (regexec.cpp). */
I32 S_regtry(reginfo *info, char **startpos);

/* The other encoding's form of the required substrings, made on first need. */
void S_to_utf8_substr(regexp *r);
void S_to_byte_substr(regexp *r);
/* The entry's form for a subject of that encoding, made when missing; null when
 * the entry holds no substring. */
SV *S_substr_form(regexp *r, reg_substr_entry *e, bool utf8);

/* A search object that must stand at the end of the subject (or before a final newline). */
inline bool S_substr_tail(const SV *sv) {
    return (SvFLAGS(sv) & (SVf_TAIL | SVf_VALID)) == (SVf_TAIL | SVf_VALID);
}

/* How a trie reads the subject: bytes, UTF-8 characters, or the characters of
 * the case folds of UTF-8 characters or of bytes. */
enum class trie_read : U8 { bytes, utf8, fold_utf8, fold_latin1 };

inline trie_read S_trie_read_mode(U8 node_flags, bool subject_utf8, bool pattern_utf8) {
    if (node_flags == EXACT)
        return subject_utf8 ? trie_read::utf8 : trie_read::bytes;
    if (subject_utf8)
        return trie_read::fold_utf8;
    return pattern_utf8 ? trie_read::fold_latin1 : trie_read::bytes;
}

/* Reads a subject character by character for a trie walk, keeping the rest of a
 * fold that one subject character became. */
struct trie_reader {
    trie_read mode;
    U32 decode_flags;
    const U8 *fold_at = nullptr;
    const U8 *fold_end = nullptr;
    U8 foldbuf[UTF8_MAXBYTES_CASE + 1];
#ifdef ZORV_RE_DEBUGGING
    UV cp = 0; /* the character last read, for the trace */
#endif

    /* Characters of a fold are still to come before the subject's next one. */
    bool pending() const { return fold_at < fold_end; }

    static UV decode(const U8 *p, const U8 *e, STRLEN *lenp, U32 flags) {
        STRLEN avail = (STRLEN)(e - p);
        if (avail > UTF8_MAXBYTES)
            avail = UTF8_MAXBYTES;
        STRLEN len = 0;
        const UV c = avail ? Zorv_utf8n_to_uvuni(p, avail, &len, flags) : 0;
        if (len == 0 || len == (STRLEN)-1)
            len = 1; // a malformed sequence is stepped over a byte at a time
        *lenp = len;
        return c;
    }

    /* The id of the character at u, before e (0: in no word), and how many
     * subject bytes it takes (0 for the later characters of a fold). */
    U32 next(const reg_trie_data *trie, HV *wide, const U8 *u, const U8 *e, STRLEN *lenp) {
        UV c;
        switch (mode) {
        case trie_read::bytes:
            c = *u;
            *lenp = 1;
            break;
        case trie_read::utf8:
            c = *u < 0x80 ? (*lenp = 1, *u) : decode(u, e, lenp, decode_flags);
            break;
        default: {
            if (pending()) {
                STRLEN fl;
                c = decode(fold_at, fold_end, &fl, UTF8_ACCEPT_ANY | UTF8_QUIET_CHECK);
                fold_at += fl;
                *lenp = 0;
                break;
            }
            UV uc;
            if (mode == trie_read::fold_utf8) {
                uc = decode(u, e, lenp, decode_flags);
            } else {
                uc = *u;
                *lenp = 1;
            }
            STRLEN flen = 0;
            Zorv_to_uni_fold(uc, foldbuf, &flen);
            STRLEN fl;
            c = decode(foldbuf, foldbuf + flen, &fl, UTF8_ACCEPT_ANY | UTF8_QUIET_CHECK);
            fold_at = foldbuf + fl;
            fold_end = foldbuf + flen;
            break;
        }
        }
#ifdef ZORV_RE_DEBUGGING
        cp = c;
#endif
        if (c < 256)
            return trie->charmap[c];
        if (!wide)
            return 0;
        SV **const svp = trie_wide_slot(wide, c, false);
        return svp && *svp && SvIOK(*svp) ? (U32)SvIVX(*svp) : 0;
    }
};

/* One accepted word of a trie walk, in the list a trie node keeps. */
struct trie_word {
    char *end_pos;
    U16 wordnum;
};

/* The positions where the start class c may start a match, tried with info when
 * it is given (regexec_intuit.cpp). */
char *S_find_byclass(REGEXP *prog, const regnode *c, char *s, const char *strend, reginfo *info);

/* The repeat counter and the class test (regexec_class.cpp). */
I32 S_regrepeat(REGEXP *prog, const regnode *p, I32 max);
bool S_reginclass(REGEXP *prog, const regnode *n, const U8 *p, STRLEN *lenp, bool do_utf8);

/* Single-character tests at p, before the end e; a length of 0 means no match. */
STRLEN S_vertws_len(const U8 *p, const U8 *e, bool utf8);
STRLEN S_horizws_len(const U8 *p, const U8 *e, bool utf8);
STRLEN S_lnbreak_len(const U8 *p, const U8 *e, bool utf8);
/* \w, \s, \d of the character at p; the locale forms set STATE_TAINTED. */
bool S_is_word_at(const U8 *p, bool utf8);
bool S_is_space_at(const U8 *p, bool utf8);
bool S_is_digit_at(const U8 *p, bool utf8);
bool S_is_word_lc_at(const U8 *p, bool utf8);
bool S_is_space_lc_at(const U8 *p, bool utf8);
bool S_is_digit_lc_at(const U8 *p, bool utf8);
/* The end of the grapheme cluster at p (\X), or null when none fits before e. */
char *S_clump_end(char *p, char *e, bool utf8);

} // namespace ZORV_RE_NS

extern "C" SV *Zorv_regclass_swash(const REGEXP *prog, const regnode *node, bool doinit,
                                   SV **listsvp, SV **altsvp);

#endif
