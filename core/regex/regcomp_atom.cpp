// The smallest units of a pattern: anchors, the dot, escapes, backreferences, \N
// and runs of literal characters that become one literal node.
#include <string.h>

#include "regcomp_internal.h"

namespace ZORV_RE_NS {

namespace {

// Locale only matters together with folding here: a pattern under locale rules but without /i
// still gets a plain EXACT node.
U8 S_exact_type(const RExC_state *st) {
    return FOLD(st) ? (LOC(st) ? EXACTFL : EXACTF) : EXACT;
}

// The code point of a character whose fold is several characters, or 0.
UV S_multi_fold_char(const RExC_state *st, const char *p, STRLEN *lenp) {
    // Under locale rules, or without /i, no character gets this treatment and it stays ordinary
    // literal text.
    if (LOC(st) || !FOLD(st) || p >= st->pattern_end)
        return 0;
    const U8 c = (U8)*p;
    if (!st->is_utf8) {
        *lenp = 1;
        return c == 0xDF ? 0xDF : 0;
    }
    if (st->pattern_end - p < 2)
        return 0;
    const U8 d = (U8)p[1];
    *lenp = 2;
    // The pairs are the UTF-8 encodings of the code points returned: C3 9F is U+00DF, CE 90 is
    // U+0390 and CE B0 is U+03B0. A byte pattern can hold only the first of them, as the single
    // byte DF.
    if (c == 0xC3 && d == 0x9F)
        return 0xDF;
    if (c == 0xCE && d == 0x90)
        return 0x390;
    if (c == 0xCE && d == 0xB0)
        return 0x3B0;
    return 0;
}

// Hexadecimal digits, with underscores between them when allowed.
UV S_scan_hex(const char *p, const char *end, bool underscores, STRLEN max, const char **stop) {
    UV value = 0;
    STRLEN digits = 0;
    while (p < end && digits < max) {
        const char c = *p;
        if (is_xdigit(c)) {
            // Setting bit 0x20 lowers the letter, so 'F' and 'f' both give 'f' - 'a' + 10 = 15.
            const UV d = (UV)(is_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10);
            // A value whose top four bits are in use would lose them in the shift, so it sticks at
            // UV_MAX. UV_MAX also exceeds the limit, so further digits leave it there instead of
            // wrapping to a small, valid-looking number.
            value = value > (UV_MAX >> 4) ? UV_MAX : (value << 4) | d;
            digits++;
        } else if (!(underscores && c == '_' && p + 1 < end && is_xdigit(p[1]))) {
            break;
        }
        p++;
    }
    *stop = p;
    return value;
}

// Reads up to three octal digits without moving the caller's pointer; *lenp tells how many to
// skip. "101" gives 65, and the largest result is 0777 = 511, which does not fit in a byte. If p
// is not on an octal digit, both the value and the count are 0.
UV S_scan_oct(const char *p, const char *end, STRLEN *lenp) {
    UV value = 0;
    STRLEN n = 0;
    while (n < 3 && p + n < end && p[n] >= '0' && p[n] <= '7') {
        value = value * 8 + (UV)(p[n] - '0');
        n++;
    }
    *lenp = n;
    return value;
}

// A byte of the literal text, written in the emission pass only.
void S_put_char(RExC_state *st, char *&s, STRLEN &len, UV c) {
    if (st->is_utf8) {
        const STRLEN n = S_reguni(st, c, s);
        if (!SIZE_ONLY(st))
            s += n;
        len += n;
    } else {
        if (!SIZE_ONLY(st))
            *s++ = (char)(U8)c;
        len++;
    }
}

// The character as written, or its case fold (one or more characters) under /i.
void S_put_folded(RExC_state *st, char *&s, STRLEN &len, UV c) {
    // A byte pattern keeps its characters unfolded even under /i; only UTF-8 patterns store the
    // folded text in the node.
    if (!(st->is_utf8 && FOLD(st))) {
        S_put_char(st, s, len, c);
        return;
    }
    U8 fold[UTF8_MAXBYTES_CASE + 1];
    STRLEN foldlen = 0;
    Zorv_to_uni_fold(c, fold, &foldlen);
    // The fold arrives as UTF-8 bytes and is decoded one code point at a time, because S_put_char
    // encodes again. U+00DF, for instance, folds to "ss", so it makes two calls and adds 2 to len.
    for (STRLEN i = 0; i < foldlen;) {
        STRLEN n = 0;
        const UV f = Zorv_utf8n_to_uvuni(fold + i, foldlen - i, &n, UTF8_ACCEPT_ANY);
        // A decode that consumes nothing would keep i in place and loop forever.
        if (!n)
            break;
        S_put_char(st, s, len, f);
        i += n;
    }
}

// Tells whether the letter after a backslash starts an atom of its own, so that a literal run has
// to stop before it. The test for zero is needed because strchr also finds the terminating NUL of
// its string.
bool S_ends_literal_escape(char c) {
    return c && strchr("ABCDGHKNPRSVWXZbdghkpsvwz", c) != nullptr;
}

// Gathers literal characters into one EXACT-type node, starting at the parse position, and stops
// before anything that has to be an atom of its own. It may return an empty node, for example at
// the end of the pattern. The text goes straight into the node in the emission pass, while the
// sizing pass walks the same path and only counts.
regnode *S_literal_run(RExC_state *st, U32 *flagp) {
    regnode *ret = S_reg_node(st, S_exact_type(st));
    char *s = SIZE_ONLY(st) ? nullptr : STRING(ret);
    char *const end = st->pattern_end;
    STRLEN len = 0;
    UV ender = 0;
    char *p = st->parse_pos;
    // The limit is checked before a character is read, so the last one can take len past 127 when
    // it needs several bytes. Text beyond that goes into the next atom's node.
    while (len < 127 && p < end) {
        // Remembers where this character starts, so that it can be handed back if a quantifier
        // turns out to follow it.
        char *const oldp = p;
        if (EXTENDED(st))
            p = S_regwhite(st, p);
        if (p >= end)
            break;
        STRLEN mlen;
        // Such a character gets a FOLDCHAR node from the atom parser, so the run ends in front of
        // it.
        if (S_multi_fold_char(st, p, &mlen))
            break;
        const U8 c = (U8)*p;
        if (c == '$' || c == '(' || c == ')' || c == '.' || c == '[' || c == '^' || c == '|')
            break;
        if (c == '\\') {
            // A backslash at the very end reads as '\0' here; the '\0' case below tells it apart
            // from a real NUL byte in the pattern.
            const char e = p + 1 < end ? p[1] : '\0';
            if (S_ends_literal_escape(e))
                break;
            p += 2;
            switch (e) {
            case 'n':
                ender = '\n';
                break;
            case 'r':
                ender = '\r';
                break;
            case 't':
                ender = '\t';
                break;
            case 'f':
                ender = '\f';
                break;
            case 'e':
                ender = 27;
                break;
            case 'a':
                ender = 7;
                break;
            case 'x': {
                const char *stop;
                if (p < end && *p == '{') {
                    const char *close = (const char *)memchr(p, '}', (size_t)(end - p));
                    if (!close) {
                        st->parse_pos = p + 1;
                        S_vfail(st, "Missing right brace on \\x{}");
                    }
                    ender = S_scan_hex(p + 1, close, true, (STRLEN)-1, &stop);
                    // A code point above 0xFF cannot be stored as one byte, so the whole pattern
                    // switches to UTF-8.
                    if (ender > 0xff)
                        st->is_utf8 = true;
                    p = (char *)close + 1;
                } else {
                    // Without braces at most two digits belong to the escape: \x414 is the
                    // character 0x41 followed by a literal '4'. With no digits the value is 0.
                    ender = S_scan_hex(p, end, false, 2, &stop);
                    p = (char *)stop;
                }
                goto maybe_recode;
            }
            case 'c':
                if (p < end) {
                    ender = control_char((U8)*p++);
                } else {
                    ender = 64;
                }
                break;
            case '0':
            case '1':
            case '2':
            case '3':
            case '4':
            case '5':
            case '6':
            case '7':
            case '8':
            case '9': {
                p--; // back on the first digit
                // A leading 0 means octal, and so does a number of two or more digits that names
                // no group opened so far. With next_group at 3, \12 is octal 012, a newline; with
                // next_group at 13 it is a backreference to group 12. A single digit from 1 to 9
                // is a backreference.
                if (*p == '0' ||
                    (p + 1 < end && is_digit(p[1]) && S_atoi_sat(p, end) >= st->next_group)) {
                    STRLEN n;
                    ender = S_scan_oct(p, end, &n);
                    if (ender > 0xff && !st->is_utf8 && !ZV_encoding && SIZE_ONLY(st))
                        S_warn_reg(st, p + n, ZORV_WARN_pack2(REG_WARN, ZORV_WARN_DEPRECATED),
                                   true, "Use of octal value above 377 is deprecated");
                    p += n;
                    goto maybe_recode;
                }
                // p was on the first digit, so one more step back puts it on the backslash, where
                // the next atom has to start.
                p--; // a backreference: the run ends at its backslash
                goto done;
            }
            case '\0':
                // p has moved two past the backslash, so p - 1 is where the escaped character
                // should be. If that is at or beyond the end, the backslash was the last
                // character; otherwise the pattern holds a real NUL, which is taken literally.
                if (p - 1 >= end)
                    S_fail(st, "Trailing \\");
                ender = 0;
                break;
            default:
                if (!SIZE_ONLY(st) && is_alpha(e))
                    S_warn_reg(st, p, REG_WARN, false, "Unrecognized escape \\%c passed through",
                               e);
                // p is already one past the first byte of the escaped character, so decoding
                // starts at p - 1 and only the remaining n - 1 bytes are skipped.
                if (st->is_utf8 && (U8)e >= 0x80) {
                    STRLEN n = 0;
                    ender = Zorv_utf8n_to_uvuni((const U8 *)p - 1, (STRLEN)(end - p + 1), &n,
                                                UTF8_ACCEPT_ANY);
                    p += n ? n - 1 : 0;
                } else {
                    ender = (U8)e;
                }
                break;
            }
            goto have_char;
        maybe_recode:
            // Only \x and octal escapes come through here: their numbers below 0x100 are bytes in
            // the source encoding and need translating to Unicode. S_reg_recode clears the local
            // copy enc to report failure, which leaves ZV_encoding itself untouched.
            if (ZV_encoding && ender < 0x100) {
                SV *enc = ZV_encoding;
                ender = S_reg_recode((char)(U8)ender, &enc);
                if (!enc && SIZE_ONLY(st))
                    S_warn_reg(st, p, REG_WARN, false, "Invalid escape in the specified encoding");
                st->is_utf8 = true;
            }
        } else if (st->is_utf8 && c >= 0x80) {
            STRLEN n = 0;
            ender = Zorv_utf8n_to_uvuni((const U8 *)p, (STRLEN)(end - p), &n,
                                        Zorv_ckwarn(ZORV_WARN_UTF8) ? 0 : UTF8_ACCEPT_ANY);
            // Undecodable input still moves p by one byte, so the loop makes progress.
            p += n ? n : 1;
        } else {
            ender = c;
            p++;
        }
    have_char:
        // Under /x, white space may stand between a character and its quantifier, so it is skipped
        // before looking for one.
        if (EXTENDED(st))
            p = S_regwhite(st, p);
        if (is_quantifier_start(p, end)) {
            // The quantifier takes the last character alone.
            if (len)
                p = oldp;
            else
                S_put_folded(st, s, len, ender);
            break;
        }
        S_put_folded(st, s, len, ender);
    }
done:
    // An atom that consumes nothing while input remains would make the caller parse the same place
    // forever.
    if (p == st->parse_pos && p < end)
        Zorv_croak("panic: literal run made no progress");
    st->parse_pos = p;
    S_skip_space(st);
    if (len > 0)
        *flagp |= PF_HASWIDTH;
    // len counts bytes, so a single character stored as two UTF-8 bytes does not count as simple.
    if (len == 1 && ender < 0x80)
        *flagp |= PF_SIMPLE;
    // The node keeps its text length in its one-byte flags field, so len must stay below 256.
    if (!SIZE_ONLY(st))
        ret->flags = (U8)len;
    // Reserves the text in units of four bytes, rounded up: 4 bytes take one unit, 5 take two and
    // an empty run takes none. It runs in both passes so that the node positions agree.
    S_advance_units(st, (I32)(len + 3) / 4);
    return ret;
}

// For atoms that need nothing beyond their node type. The parse position must be on the atom's
// last character, for an escape its letter, since S_nextchar then steps off it.
regnode *S_simple_node(RExC_state *st, U32 *flagp, U8 type, U32 flags) {
    regnode *ret = S_reg_node(st, type);
    *flagp |= flags;
    S_nextchar(st);
    return ret;
}

// Handles \1 with the parse position on the first digit, and \g1, \g{1}, \g-1 and \g{-1} with it
// on the g, as isg tells. The node carries the absolute group number, so relative references are
// resolved here.
regnode *S_backref(RExC_state *st, U32 *flagp, bool isg) {
    char *const end = st->pattern_end;
    bool hasbrace = false, isrel = false;
    if (isg) {
        st->parse_pos++;
        if (st->parse_pos < end && *st->parse_pos == '{') {
            st->parse_pos++;
            hasbrace = true;
        }
        if (st->parse_pos < end && *st->parse_pos == '-') {
            st->parse_pos++;
            isrel = true;
        }
    }
    I32 num = S_atoi_sat(st->parse_pos, end);
    if (isg && num == 0)
        S_vfail(st, "Reference to invalid group 0");
    if (isrel) {
        // Counts back from the next group to be opened: with next_group at 3, \g{-1} is group 2
        // and \g{-2} is group 1, while \g{-3} gives 0 and is refused.
        num = st->next_group - num;
        if (num < 1)
            S_vfail(st, "Reference to nonexistent or unclosed group");
    }
    char *const digits = st->parse_pos;
    while (st->parse_pos < end && is_digit(*st->parse_pos))
        st->parse_pos++;
    if (st->parse_pos == digits)
        S_vfail(st, "Unterminated \\g... pattern");
    if (hasbrace) {
        if (st->parse_pos >= end || *st->parse_pos != '}')
            S_vfail(st, "Unterminated \\g{...} pattern");
        st->parse_pos++;
    }
    // The check waits for the emission pass because a reference may come before its group, and the
    // groups further right have not been counted while sizing.
    if (!SIZE_ONLY(st) && num > (I32)st->rx->group_count)
        S_vfail(st, "Reference to nonexistent group");
    st->saw_backref = true;
    regnode *ret =
        S_reganode(st, FOLD(st) ? (LOC(st) ? REFFL : REFF) : REF, (U32)num);
    *flagp |= PF_HASWIDTH;
    S_skip_space(st);
    return ret;
}

// \k<name>, \k'name', \k{name}, \g{name}; the parse position is on the letter.
regnode *S_named_backref(RExC_state *st, U32 *flagp) {
    char *const end = st->pattern_end;
    char *const backslash = st->parse_pos - 1;
    const char open = st->parse_pos + 1 < end ? st->parse_pos[1] : '\0';
    if (open != '<' && open != '\'' && open != '{') {
        st->parse_pos++;
        S_vfail_fmt(st, "Sequence %.2s... not terminated", backslash);
    }
    const char close = open == '<' ? '>' : open == '{' ? '}' : open;
    st->parse_pos += 2;
    char *const name_start = st->parse_pos;
    SV *dat = S_reg_scan_name(st, SIZE_ONLY(st) ? 0 : 2);
    // Refuses an empty name as well as a name that is not followed directly by the delimiter
    // matching the opening one.
    if (st->parse_pos == name_start || st->parse_pos >= end || *st->parse_pos != close)
        S_vfail_fmt(st, "Sequence %.3s... not terminated", backslash);
    U32 slot = 0;
    if (!SIZE_ONLY(st)) {
        slot = S_add_data(st, 1, "S");
        // The program's data table takes a reference of its own to the name's entry, and the node
        // stores only the slot number. In the sizing pass no slot is allocated and 0 stands in.
        st->prog->data->data[slot] = SvREFCNT_inc(dat);
    }
    st->saw_backref = true;
    regnode *ret = S_reganode(st, FOLD(st) ? (LOC(st) ? NREFFL : NREFF) : NREF, slot);
    *flagp |= PF_HASWIDTH;
    S_nextchar(st);
    return ret;
}

// \p{...} and \P{...} as a one-item class: the class parser sees the item alone.
regnode *S_property(RExC_state *st, U32 *flagp, U32 depth) {
    char *const real_end = st->pattern_end;
    char *const letter = st->parse_pos;
    if (letter + 1 < real_end && letter[1] == '{') {
        char *close = (char *)memchr(letter, '}', (size_t)(real_end - letter));
        if (!close) {
            st->parse_pos = letter + 2;
            S_vfail_fmt(st, "Missing right brace on \\%c{}", *letter);
        }
        st->pattern_end = close + 1;
    } else {
        st->pattern_end = letter + 2 > real_end ? real_end : letter + 2;
    }
    st->parse_pos = letter - 1; // on the backslash
    regnode *ret = S_regclass(st, depth + 1);
    // The real end must be back before white space is skipped, or everything after the property
    // would be cut off from the rest of the parse.
    st->pattern_end = real_end;
    S_skip_space(st);
    *flagp |= PF_HASWIDTH | PF_SIMPLE;
    return ret;
}

} // namespace

// Translates one byte from the encoding *encp to a Unicode code point. If the result is empty or
// is not exactly one character, it sets *encp to null and returns U+FFFD, the replacement
// character; callers test the pointer, not the value.
UV S_reg_recode(char value, SV **encp) {
    SV *sv = Zorv_sv_2mortal(Zorv_newSVpvn(&value, 1));
    const char *s = Zorv_sv_recode_to_utf8(sv, *encp);
    // The length is read after recoding, since one byte may have become several.
    const STRLEN len = SvCUR(sv);
    STRLEN numlen = 0;
    UV uv = len ? Zorv_utf8n_to_uvuni((const U8 *)s, len, &numlen, UTF8_ACCEPT_ANY) : 0;
    if (!len || numlen != len) {
        *encp = nullptr;
        uv = 0xFFFD;
    }
    return uv;
}

// Parses what follows \N, with the parse position just after the N. A non-null valuep means a
// character class is asking: the code point goes into *valuep and the result is null, or the dummy
// node when the braces are empty. Otherwise the result is a real node.
regnode *S_reg_namedseq(RExC_state *st, UV *valuep, U32 *flagp) {
    char *const end = st->pattern_end;
    char *p = EXTENDED(st) ? S_regwhite(st, st->parse_pos) : st->parse_pos;
    // A brace that forms a quantifier does not start a name: \N{3} is \N, any character but
    // newline, repeated three times. Without a name in braces, \N has that same meaning.
    if (p >= end || *p != '{' || Zorv_regcurly(p)) {
        if (valuep)
            S_vfail(st, "\\N in a character class must be a named character: \\N{...}");
        regnode *ret = S_reg_node(st, REG_ANY);
        *flagp |= PF_HASWIDTH | PF_SIMPLE;
        add_naughty(st, 1);
        S_skip_space(st);
        return ret;
    }
    // White space was skipped under /x to find the brace, but a name has to follow the N directly.
    if (p != st->parse_pos)
        S_vfail(st, "Missing braces on \\N{}");
    st->parse_pos++;
    char *const endbrace = (char *)memchr(st->parse_pos, '}', (size_t)(end - st->parse_pos));
    if (!endbrace)
        S_vfail(st, "\\N{NAME} must be resolved by the lexer");
    if (endbrace == st->parse_pos) {
        st->parse_pos = endbrace + 1;
        if (valuep) {
            if (SIZE_ONLY(st))
                S_warn_reg(st, st->parse_pos, REG_WARN, false,
                           "Ignoring zero length \\N{} in character class");
            *valuep = 0;
            return (regnode *)&ZV_regdummy; // nothing to add
        }
        regnode *ret = S_reg_node(st, NOTHING);
        S_skip_space(st);
        return ret;
    }
    if (endbrace - st->parse_pos < 2 || memcmp(st->parse_pos, "U+", 2) != 0) {
        st->parse_pos = endbrace;
        S_vfail(st, "\\N{NAME} must be resolved by the lexer");
    }
    // Set before the node is created and any length is counted, so that the text is measured and
    // stored as UTF-8 from its first character.
    st->is_utf8 = true;
    st->parse_pos += 2;
    regnode *ret = nullptr;
    char *s = nullptr;
    STRLEN len = 0;
    if (!valuep) {
        ret = S_reg_node(st, S_exact_type(st));
        s = SIZE_ONLY(st) ? nullptr : STRING(ret);
    }
    // Each round takes one code point up to the next dot: \N{U+41.300} gives 0x41 and then 0x300,
    // both stored in the same node.
    for (;;) {
        char *const num_start = st->parse_pos;
        char *num_end = num_start;
        while (num_end < endbrace && *num_end != '.')
            num_end++;
        const char *stop;
        const UV cp = S_scan_hex(num_start, num_end, true, (STRLEN)-1, &stop);
        // Either no digit was found, as in "U+" or between two dots, or something other than a hex
        // number stands before the dot or brace.
        if (stop == num_start || stop != num_end) {
            st->parse_pos = stop < num_end ? (char *)stop + 1 : num_end;
            S_vfail(st, "Invalid hexadecimal number in \\N{U+...}");
        }
        if (valuep) {
            if (num_end < endbrace && SIZE_ONLY(st)) {
                S_warn_reg(st, num_end, REG_WARN, false,
                           "Using just the first character returned by \\N{} in character class");
            }
            *valuep = cp;
            st->parse_pos = endbrace + 1;
            return nullptr;
        }
        // The folds of a character take at most a few code points of 13 bytes.
        U8 fold[UTF8_MAXBYTES_CASE + 1];
        STRLEN need = S_reguni(st, cp, (char *)fold);
        if (FOLD(st)) {
            STRLEN foldlen = 0;
            Zorv_to_uni_fold(cp, fold, &foldlen);
            need = foldlen;
        }
        // The length must fit the one-byte flags field, so the size is worked out before anything
        // is stored and a character goes in whole or not at all. With 254 bytes stored, a two-byte
        // character would make 256 and ends the sequence there.
        if (len + need > 255) {
            if (SIZE_ONLY(st))
                S_warn_reg(st, num_start, REG_WARN, false,
                           "Using just the first characters returned by \\N{} in regex");
            break;
        }
        if (FOLD(st))
            S_put_folded(st, s, len, cp);
        else
            S_put_char(st, s, len, cp);
        if (num_end >= endbrace)
            break;
        st->parse_pos = num_end + 1;
    }
    if (!SIZE_ONLY(st))
        ret->flags = (U8)len;
    S_advance_units(st, (I32)(len + 3) / 4);
    *flagp |= PF_HASWIDTH;
    // Skips the whole sequence, including any code points left out because the node was full.
    st->parse_pos = endbrace + 1;
    S_skip_space(st);
    return ret;
}

#ifdef ZORV_RE_DEBUGGING
// The traced build records the text of each atom's node; a group records its own.
#define RE_ATOM_BODY S_regatom_body
namespace {
regnode *S_regatom_body(RExC_state *st, U32 *flagp, U32 depth);
}

// A group records its nodes itself; the node of one that does not (a code
// block, a look-around, an empty group) takes the group's text.
regnode *S_regatom(RExC_state *st, U32 *flagp, U32 depth) {
    // Atoms nest through groups, so the enclosing atom's start is saved and put back after the
    // body returns.
    const char *const outer = st->atom_start;
    st->atom_start = st->parse_pos;
    regnode *const ret = S_regatom_body(st, flagp, depth);
    // Read again after the body, which moves atom_start forward when it skips a comment or a group
    // that yields no node, so that the recorded text starts at the real atom.
    const char *const from = st->atom_start;
    st->atom_start = outer;
    RE_TRACE(RE_DEBUG_OFFSET_USERS, if (ret && !SIZE_ONLY(st) && from < st->pattern_end) {
        const size_t at = (size_t)(ret - st->prog->program);
        // For an atom that starts with '(', the span is written only if the node lies within the
        // program and its offset entry is still zero, so what the group recorded is not
        // overwritten.
        if (*from != '(' || (at >= 1 && at <= st->prog->proglen && !re_offsets(st->prog)[2 * at]))
            re_node_span(st, ret, from, st->parse_pos, __LINE__);
    });
    return ret;
}

namespace {
#else
// Without tracing there is no wrapper: the body below is S_regatom itself, outside the unnamed
// namespace.
#define RE_ATOM_BODY S_regatom
#endif

// Parses one atom by its first character and returns its node, with what is known about it in
// *flagp. The loop goes round again only when something was consumed that yields no node, such as
// (?i) or an /x comment. A null result with PF_TRYAGAIN means such an item was the last thing
// before the end, a '|' or a ')'.
regnode *RE_ATOM_BODY(RExC_state *st, U32 *flagp, U32 depth) {
    RE_TRACE(RE_DEBUG_COMPILE_PARSE, re_parse_msg(st, "atom", depth); re_printf("%4s", "\n"));
    char *const end = st->pattern_end;
    U32 flags = 0;
    *flagp = 0;
    for (;;) {
        const U8 c = st->parse_pos < end ? (U8)*st->parse_pos : 0;
        // At the end of the pattern the literal run has nothing to read and returns an empty node.
        if (st->parse_pos >= end)
            return S_literal_run(st, flagp);
        switch (c) {
        case '^': {
            st->zero_len_count++;
            const U8 type = (st->cur_flags & RXf_PMf_MULTILINE)    ? MBOL
                            : (st->cur_flags & RXf_PMf_SINGLELINE) ? SBOL
                                                                    : BOL;
            return S_simple_node(st, flagp, type, 0);
        }
        case '$': {
            const U8 type = (st->cur_flags & RXf_PMf_MULTILINE)    ? MEOL
                            : (st->cur_flags & RXf_PMf_SINGLELINE) ? SEOL
                                                                    : EOL;
            regnode *ret = S_simple_node(st, flagp, type, 0);
            // Tested after the dollar has been passed: in "a$" nothing follows and the count
            // stays, while "a$b" raises it.
            if (st->parse_pos < end)
                st->zero_len_count++;
            return ret;
        }
        case '.':
            add_naughty(st, 1);
            return S_simple_node(st, flagp,
                                 (st->cur_flags & RXf_PMf_SINGLELINE) ? SANY : REG_ANY,
                                 PF_HASWIDTH | PF_SIMPLE);
        case '[': {
            char *const after = ++st->parse_pos;
            regnode *ret = S_regclass(st, depth + 1);
            // S_regclass has to stop on the closing bracket. For the error, the position goes back
            // to just after the opening one.
            if (st->parse_pos >= end || *st->parse_pos != ']') {
                st->parse_pos = after;
                S_vfail(st, "Unmatched [");
            }
            S_nextchar(st);
            *flagp |= PF_HASWIDTH | PF_SIMPLE;
            return ret;
        }
        case '(': {
            st->parse_pos++;
            regnode *ret = S_reg(st, 1, &flags, depth + 1);
            if (!ret) {
                if (flags & PF_TRYAGAIN) {
                    if (st->parse_pos >= end) {
                        *flagp |= PF_TRYAGAIN;
                        return nullptr;
                    }
                    RE_TRACE(RE_DEBUG_OFFSET_USERS, st->atom_start = st->parse_pos);
                    continue;
                }
                return nullptr;
            }
            *flagp |= flags & (PF_HASWIDTH | PF_SPSTART | PF_SIMPLE | PF_POSTPONED);
            return ret;
        }
        case '|':
        case ')':
            // Reached after an item without a node, as in "(?i)|a": there is no atom here, and the
            // caller is told so. Without that flag, these characters should have been handled
            // before an atom was asked for.
            if (flags & PF_TRYAGAIN) {
                *flagp |= PF_TRYAGAIN;
                return nullptr;
            }
            S_vfail(st, "Internal urp");
        case '?':
        case '+':
        case '*':
            st->parse_pos++;
            S_vfail(st, "Quantifier follows nothing");
        case '{':
            if (Zorv_regcurly(st->parse_pos)) {
                st->parse_pos++;
                S_vfail(st, "Quantifier follows nothing");
            }
            // A brace that does not form a quantifier is an ordinary character.
            return S_literal_run(st, flagp);
        case '#':
            if (EXTENDED(st) && S_reg_skipcomment(st)) {
                RE_TRACE(RE_DEBUG_OFFSET_USERS, st->atom_start = st->parse_pos);
                continue;
            }
            return S_literal_run(st, flagp);
        case '\\': {
            char *const letter = st->parse_pos + 1;
            if (letter >= end)
                S_fail(st, "Trailing \\");
            // The escape handlers below expect the parse position on the letter, not on the
            // backslash.
            st->parse_pos = letter;
            switch (*letter) {
            case 'A':
                st->zero_len_count++;
                return S_simple_node(st, flagp, SBOL, PF_SIMPLE);
            case 'G':
                st->seen_flags |= SEEN_GPOS;
                return S_simple_node(st, flagp, GPOS, PF_SIMPLE);
            case 'Z':
            case 'z':
                // The required substring's tail rule cannot stand for \z, nor for
                // either before more of the pattern: it must not decide the match.
                st->zero_len_count++;
                return S_simple_node(st, flagp, *letter == 'Z' ? SEOL : EOS, PF_SIMPLE);
            case 'C':
                st->seen_flags |= SEEN_CANY;
                return S_simple_node(st, flagp, CANY, PF_HASWIDTH | PF_SIMPLE);
            case 'X':
                return S_simple_node(st, flagp, CLUMP, PF_HASWIDTH);
            case 'w':
                return S_simple_node(st, flagp, LOC(st) ? ALNUML : ALNUM,
                                     PF_HASWIDTH | PF_SIMPLE);
            case 'W':
                return S_simple_node(st, flagp, LOC(st) ? NALNUML : NALNUM,
                                     PF_HASWIDTH | PF_SIMPLE);
            case 'b':
            case 'B':
                st->zero_len_count++;
                // A word boundary depends on the character before the current position as well as
                // the one after it.
                st->seen_flags |= SEEN_LOOKBEHIND;
                return S_simple_node(st, flagp,
                                     *letter == 'b' ? (LOC(st) ? BOUNDL : BOUND)
                                                    : (LOC(st) ? NBOUNDL : NBOUND),
                                     PF_SIMPLE);
            case 'K':
                st->zero_len_count++;
                st->seen_flags |= SEEN_LOOKBEHIND;
                return S_simple_node(st, flagp, KEEPS, PF_SIMPLE);
            case 's':
                return S_simple_node(st, flagp, LOC(st) ? SPACEL : SPACE,
                                     PF_HASWIDTH | PF_SIMPLE);
            case 'S':
                return S_simple_node(st, flagp, LOC(st) ? NSPACEL : NSPACE,
                                     PF_HASWIDTH | PF_SIMPLE);
            case 'd':
                return S_simple_node(st, flagp, DIGIT, PF_HASWIDTH | PF_SIMPLE);
            case 'D':
                return S_simple_node(st, flagp, NDIGIT, PF_HASWIDTH | PF_SIMPLE);
            case 'R':
                return S_simple_node(st, flagp, LNBREAK, PF_HASWIDTH | PF_SIMPLE);
            case 'h':
                return S_simple_node(st, flagp, HORIZWS, PF_HASWIDTH | PF_SIMPLE);
            case 'H':
                return S_simple_node(st, flagp, NHORIZWS, PF_HASWIDTH | PF_SIMPLE);
            case 'v':
                return S_simple_node(st, flagp, VERTWS, PF_HASWIDTH | PF_SIMPLE);
            case 'V':
                return S_simple_node(st, flagp, NVERTWS, PF_HASWIDTH | PF_SIMPLE);
            case 'p':
            case 'P':
                return S_property(st, flagp, depth);
            case 'N':
                // Unlike the other handlers, S_reg_namedseq starts after the letter.
                st->parse_pos++;
                return S_reg_namedseq(st, nullptr, flagp);
            case 'k':
                return S_named_backref(st, flagp);
            case 'g':
                // After "\g{", an optional minus and a digit mean a group number, as in \g{-1};
                // otherwise the braces hold a name, as in \g{foo}.
                if (letter + 1 < end && letter[1] == '{') {
                    char *q = letter + 2;
                    if (q < end && *q == '-')
                        q++;
                    if (q >= end || !is_digit(*q))
                        return S_named_backref(st, flagp);
                }
                return S_backref(st, flagp, true);
            case '1':
            case '2':
            case '3':
            case '4':
            case '5':
            case '6':
            case '7':
            case '8':
            case '9': {
                const I32 num = S_atoi_sat(letter, end);
                // Must agree with the octal test in S_literal_run. If a number were sent there
                // that it takes for a backreference, the run would stop on its first backslash and
                // hit the no-progress panic.
                if (num > 9 && num >= st->next_group) {
                    st->parse_pos = letter - 1;
                    return S_literal_run(st, flagp);
                }
                return S_backref(st, flagp, false);
            }
            default:
                // Back to the backslash, since the literal run decodes the escape itself.
                st->parse_pos = letter - 1;
                return S_literal_run(st, flagp);
            }
        }
        default: {
            STRLEN mlen = 0;
            const UV cp = S_multi_fold_char(st, st->parse_pos, &mlen);
            if (cp) {
                *flagp |= PF_HASWIDTH;
                regnode *ret = S_reganode(st, FOLDCHAR, (U32)cp);
                // Moves to the character's last byte, because S_nextchar steps off that one: for
                // the two bytes C3 9F this adds 1, for a single byte 0.
                st->parse_pos += mlen - 1;
                S_nextchar(st);
                return ret;
            }
            return S_literal_run(st, flagp);
        }
        }
    }
}

#ifdef ZORV_RE_DEBUGGING
} // namespace
#endif

} // namespace ZORV_RE_NS
