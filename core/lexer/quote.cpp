// Quote-like operators: the text between programmer-chosen delimiters, and the
// pattern, substitution and transliteration ops built around it.
#include "lexer/lexer_internal.h"

namespace {

// The closing partner of a bracketing delimiter sits five places on.
const char S_delim_pairs[] = "([{< )]}> )]}>";

// Line ends of text read a buffer at a time become single newlines.
void S_normalise_line_end(SV *sv) {
    // Turns a final "\r\n", "\n\r" or lone "\r" into "\n". The two-byte forms shorten the string
    // by one: "ab\r\n" goes from 4 bytes to 3. An empty string is left alone.
    char *const buf = SvPVX(sv);
    char *to = buf + SvCUR(sv);
    if (to - buf >= 2) {
        if ((to[-2] == '\r' && to[-1] == '\n') || (to[-2] == '\n' && to[-1] == '\r')) {
            to[-2] = '\n';
            to--;
            *to = '\0';
            SvCUR(sv) = (STRLEN)(to - buf);
        } else if (to[-1] == '\r') {
            to[-1] = '\n';
        }
    } else if (to - buf == 1 && to[-1] == '\r') {
        to[-1] = '\n';
    }
}

// Decodes through the source-encoding object up to the terminator. Returns
// false when the buffer ran out first; *sp moves past what was consumed.
bool S_decode_to_terminator(SV *sv, char **sp, const U8 *termstr, STRLEN termlen, bool keep_quoted,
                            I32 *brackets, STRLEN *last_off) {
    parser *p = ZV_parser;
    const char term = (char)termstr[0];
    for (;;) {
        // The decoder takes and updates an offset into linestr, so the pointer is turned into an
        // offset here and back afterwards.
        int offset = (int)(*sp - SvPVX(p->linestr));
        const bool found =
            Zorv_sv_cat_decode(sv, ZV_encoding, p->linestr, &offset, (char *)termstr, (int)termlen);
        const char *const ns = SvPVX(p->linestr) + offset;
        // Newlines are counted here just for text without a source. With a source, S_scan_str
        // raises the line when it asks for more input.
        for (char *s = *sp; s < ns; s++)
            if (*s == '\n' && !p->source)
                CopLINE(ZV_curcop)++;
        *sp = (char *)ns;
        if (!found)
            return false;
        char *const buf = SvPVX(sv);
        char *const svlast = buf + SvCUR(sv) - 1;
        // An odd run of backslashes before the terminator escapes it.
        if (SvCUR(sv) > 1 && svlast[-1] == '\\') {
            const char *t = svlast - 2;
            while (t > buf && *t == '\\')
                t--;
            if ((svlast - 1 - t) % 2) {
                if (!keep_quoted) {
                    svlast[-1] = term;
                    *svlast = '\0';
                    SvCUR(sv)--;
                }
                continue;
            }
        }
        // With equal delimiters nothing can nest, so the first unescaped terminator ends the text.
        if (p->quote_open == p->quote_close)
            return true;
        // Count the opening brackets since the last look; a backslash before
        // one drops out unless every backslash is kept.
        const char *t = buf + *last_off;
        // w trails t as backslashes drop out, compacting the text in place. Starting at last_off
        // keeps brackets from earlier rounds from being counted twice.
        char *w = buf + *last_off;
        for (; t < svlast; w++, t++) {
            if (*t == '\\') {
                if (!keep_quoted && t[1] == p->quote_open)
                    t++;
                else
                    *w++ = *t++;
            } else if (*t == p->quote_open) {
                (*brackets)++;
            }
            *w = *t;
        }
        // The copy stopped before the terminator, so after a shift it is written again at the new
        // end.
        if (w < t) {
            *w++ = term;
            *w = '\0';
            SvCUR(sv) = (STRLEN)(w - buf);
        }
        *last_off = (STRLEN)(w - buf);
        // This terminator closes one level. For "{a{b}c}" the count goes from 1 to 2 at the inner
        // "{", then to 1 and 0 at the two closers.
        if (--*brackets <= 0)
            return true;
    }
}

bool S_source_utf8() {
    return Zorv_lex_bufutf8();
}

} // namespace

// Reads one delimited text and returns the position just past its closing delimiter, or null if
// input ends first. The text goes to quoted_text, or to replacement when quoted_text is already
// set, so a two-part operator calls this twice. With keep_quoted, backslashes before delimiters
// stay; with keep_delims, so do the delimiters.
char *S_scan_str(char *start, bool keep_quoted, bool keep_delims) {
    parser *p = ZV_parser;
    char *s = start;
    if (lex_isspace(*s))
        s = S_skipspace(s);
    lex_cline();

    const bool utf = S_source_utf8();
    U8 termstr[UTF8_MAXBYTES + 1];
    STRLEN termlen = 1;
    UV termcode;
    bool has_utf8 = false;
    // A delimiter may be a multi-byte character. termstr then holds all its bytes, while
    // quote_open and quote_close hold just the first.
    if (utf && (U8)*s >= 0x80) {
        termlen = lex_utf8_len(s);
        termcode = Zorv_utf8n_to_uvchr((const U8 *)s, termlen, nullptr, UTF8_QUIET_CHECK);
        memcpy(termstr, s, termlen);
        has_utf8 = true;
    } else {
        termcode = termstr[0] = (U8)*s;
    }
    p->quote_start_line = (I32)CopLINE(ZV_curcop);
    p->quote_open = (char)termstr[0];
    const char *tmps;
    // For "(" at index 0 the entry five on is ")". A closing bracket maps to itself, as ")" at
    // index 5 finds ")" at index 10. A delimiter not in the table closes itself.
    if (termstr[0] && (tmps = strchr(S_delim_pairs, termstr[0])) != nullptr)
        termcode = termstr[0] = (U8)tmps[5];
    p->quote_close = (char)termstr[0];
    const char term = (char)termstr[0];

    SV *sv = Zorv_newSV_type(SVt_PVIV);
    Zorv_sv_grow(sv, 80);
    // The closing delimiter's code travels with the text in the integer slot. S_str_piece reads it
    // there to recognise a single-quoted construct.
    SvIVX(sv) = (IV)termcode;
    SvPVX(sv)[0] = '\0';
    SvCUR(sv) = 0;
    SvPOK_only(sv);
    if (keep_delims)
        Zorv_sv_catpvn_flags(sv, s, termlen, 0);
    s += termlen;

    const bool decoding = ZV_encoding && !utf;
    // The opening delimiter counts as the first level.
    I32 brackets = 1;
    STRLEN last_off = SvCUR(sv);
    for (;;) {
        if (decoding) {
            if (S_decode_to_terminator(sv, &s, termstr, termlen, keep_quoted, &brackets,
                                       &last_off)) {
                if (!keep_delims) {
                    SvCUR(sv)--;
                    SvPVX(sv)[SvCUR(sv)] = '\0';
                }
                break;
            }
        } else {
            // Room for all that is left in the buffer plus the final NUL. The loops below write at
            // most one byte for each byte read, so they need no further growth.
            const STRLEN avail = s < p->buf_end ? (STRLEN)(p->buf_end - s) : 0;
            char *to = Zorv_sv_grow(sv, SvCUR(sv) + avail + 1) + SvCUR(sv);
            if (p->quote_open == p->quote_close) {
                for (; s < p->buf_end; s++, to++) {
                    if (*s == '\n' && !p->source)
                        CopLINE(ZV_curcop)++;
                    // A backslash takes the next byte with it, so an escaped delimiter is not seen
                    // as the end. The backslash itself is dropped just before the delimiter and
                    // unless keep_quoted is set: in 'a\'b' the text becomes a'b. A backslash used
                    // as the delimiter escapes nothing.
                    if (*s == '\\' && s + 1 < p->buf_end && term != '\\') {
                        if (!keep_quoted && s[1] == term)
                            s++;
                        else
                            *to++ = *s++;
                    } else if (*s == term) {
                        if (termlen == 1)
                            break;
                        // The first byte matching is not enough for a multi-byte delimiter, since
                        // other characters can share it. On a mismatch the byte is copied as
                        // ordinary text.
                        if (s + termlen <= p->buf_end && memcmp(s, termstr, termlen) == 0)
                            break;
                    } else if (!has_utf8 && (U8)*s >= 0x80 && utf) {
                        has_utf8 = true;
                    }
                    *to = *s;
                }
            } else {
                for (; s < p->buf_end; s++, to++) {
                    if (*s == '\n' && !p->source)
                        CopLINE(ZV_curcop)++;
                    if (*s == '\\' && s + 1 < p->buf_end) {
                        if (!keep_quoted && (s[1] == p->quote_open || s[1] == p->quote_close))
                            s++;
                        else
                            *to++ = *s++;
                    } else if (*s == p->quote_close && --brackets <= 0) {
                        break;
                    } else if (*s == p->quote_open) {
                        brackets++;
                    } else if (!has_utf8 && (U8)*s >= 0x80 && utf) {
                        has_utf8 = true;
                    }
                    *to = *s;
                }
            }
            *to = '\0';
            SvCUR(sv) = (STRLEN)(to - SvPVX(sv));
            // Stopping short of buf_end means the terminator was found. Otherwise this buffer is
            // used up and the loop carries on with the next chunk, appending to the same string.
            if (s < p->buf_end)
                break;
            S_normalise_line_end(sv);
        }
        // More input, or the construct is unterminated.
        CopLINE(ZV_curcop)++;
        p->bufptr = p->buf_end;
        if (!Zorv_lex_next_chunk(0)) {
            SvREFCNT_dec(sv);
            // The line goes back to where the construct opened, so the caller's error does not
            // point at the end of the input.
            CopLINE(ZV_curcop) = (U32)p->quote_start_line;
            return nullptr;
        }
        // Reading a chunk may replace or move the buffer, so the old s must not be used after it.
        s = p->bufptr;
    }

    if (!decoding) {
        if (keep_delims)
            Zorv_sv_catpvn_flags(sv, s, termlen, 0);
        s += termlen;
    }
    if (has_utf8 || ZV_encoding)
        SvFLAGS(sv) |= SVf_UTF8;
    p->quote_end_line = (I32)CopLINE(ZV_curcop);
    // Growing for whole chunks can leave much unused space. With more than 5 spare bytes the block
    // is cut to the text and its NUL.
    if (SvCUR(sv) + 5 < SvLEN(sv)) {
        SvPVX(sv) = (char *)Zorv_safesysrealloc(SvPVX(sv), SvCUR(sv) + 1);
        SvLEN(sv) = SvCUR(sv) + 1;
    }
    if (p->quoted_text)
        p->replacement = sv;
    else
        p->quoted_text = sv;
    return s;
}

// Adds the flag for one modifier letter. An unknown letter changes nothing, so callers check which
// letters are allowed first.
U32 S_pmflag(U32 pmfl, int ch) {
    switch (ch) {
    case 'i':
        return pmfl | PMf_FOLD;
    case 'g':
        return pmfl | PMf_GLOBAL;
    case 'c':
        return pmfl | PMf_CONTINUE;
    case 'o':
        return pmfl | PMf_KEEP;
    case 'm':
        return pmfl | PMf_MULTILINE;
    case 's':
        return pmfl | PMf_SINGLELINE;
    case 'x':
        return pmfl | PMf_EXTENDED;
    case 'p':
        return pmfl | PMf_KEEPCOPY;
    default:
        return pmfl;
    }
}

extern "C" void Zorv_pmflag(U32 *pmfl, int ch) {
    Zorv_ck_warner_d(ZORV_WARN_DEPRECATED,
                     "Zorv_pmflag() is deprecated, and will be removed from the XS API");
    if (ch < 256)
        *pmfl = S_pmflag(*pmfl, ch);
}

// Builds the op for a match or, with OP_QR, a compiled pattern, and leaves it in pending_op. The
// pattern text itself stays in quoted_text.
char *S_scan_pat(char *start, I32 type) {
    parser *p = ZV_parser;
    char *s = S_scan_str(start, false, false);
    if (!s)
        Zorv_croak(p->quote_open == '?'
                       ? "Search pattern not terminated or ternary operator parsed as search "
                         "pattern"
                       : "Search pattern not terminated");
    PMOP *pm = (PMOP *)Zorv_newPMOP(type, 0);
    if (p->quote_open == '?') {
        pm->op_pmflags |= PMf_ONCE;
        HV *stash = ZV_curstash;
        if (stash) {
            // The package's list of match-once ops, for reset.
            MAGIC *mg = Zorv_mg_find((SV *)stash, ZORV_MAGIC_symtab);
            if (!mg)
                mg = Zorv_sv_magicext((SV *)stash, nullptr, ZORV_MAGIC_symtab, nullptr, nullptr, 0);
            // mg_len is in bytes, so dividing gives the number of stored pointers. With 8-byte
            // pointers, 16 bytes mean 2 entries; the block grows to 3 and mg_len becomes 24.
            U32 elements = (U32)mg->mg_len / sizeof(PMOP *);
            mg->mg_ptr = (char *)Zorv_safesysrealloc(
                mg->mg_ptr, ZorvMulSize_((size_t)elements + 1, sizeof(PMOP *)));
            ((PMOP **)mg->mg_ptr)[elements++] = pm;
            mg->mg_len = (I32)ZorvMulSize_(elements, sizeof(PMOP *));
            pm->op_pmstash = stash;
        }
    }
    const char *const valid = type == OP_QR ? "msixop" : "msixopgc";
    // strchr also finds the terminating NUL of valid, so *s is tested first or the loop would run
    // past the end of the text.
    while (*s && strchr(valid, *s))
        pm->op_pmflags = S_pmflag(pm->op_pmflags, *s++);
    if ((pm->op_pmflags & PMf_CONTINUE) && !(pm->op_pmflags & PMf_GLOBAL))
        Zorv_ck_warner(LEX_WARN_REGEXP, "Use of /c modifier is meaningless without /g");
    p->pending_op = (OP *)pm;
    p->lookahead_value.ival = OP_MATCH;
    return s;
}

namespace {

// The replacement of s/// and tr///: after "s/a/" the middle delimiter both ends
// the pattern and opens the replacement.
char *S_scan_second_part(char *s, const char *missing) {
    parser *p = ZV_parser;
    // In "s/a/b/" the first scan stops after the middle "/", so stepping back lets it open the
    // second part. In "s{a}{b}" the byte before s is "}", not the opener, and the second part
    // brings its own delimiters.
    if (s[-1] == p->quote_open)
        s--;
    // The second scan overwrites quote_start_line. It is put back so the whole operator is
    // reported from its first line.
    const I32 first_line = p->quote_start_line;
    s = S_scan_str(s, false, false);
    if (!s) {
        // quoted_text must be cleared as well as released, because a non-null value makes
        // S_scan_str store its next result as the replacement.
        SvREFCNT_dec(p->quoted_text);
        p->quoted_text = nullptr;
        Zorv_croak("%s", missing);
    }
    p->quote_start_line = first_line;
    return s;
}

} // namespace

char *S_scan_subst(char *start) {
    parser *p = ZV_parser;
    p->lookahead_value.ival = 0;
    char *s = S_scan_str(start, false, false);
    if (!s)
        Zorv_croak("Substitution pattern not terminated");
    s = S_scan_second_part(s, "Substitution replacement not terminated");
    PMOP *pm = (PMOP *)Zorv_newPMOP(OP_SUBST, 0);
    I32 es = 0;
    // Modifiers may come in any order. Each "e" is counted rather than turned into a flag, because
    // repeats add further evaluations.
    while (*s) {
        if (*s == 'e') {
            s++;
            es++;
        } else if (strchr("msixopgce", *s)) {
            pm->op_pmflags = S_pmflag(pm->op_pmflags, *s++);
        } else {
            break;
        }
    }
    if (pm->op_pmflags & PMf_CONTINUE)
        Zorv_ck_warner(LEX_WARN_REGEXP, "Use of /c modifier is meaningless in s///");
    if (es) {
        // The replacement is code: "eval " per extra e, then a do block.
        SV *repl = Zorv_newSVpvn("", 0);
        p->sublex_info.outer_bufptr = s;
        p->sublex_info.outer_bufend = p->buf_end;
        p->quote_end_line = 0;
        pm->op_pmflags |= PMf_EVAL;
        // With "ee" es is 2: the first pass appends "eval " and the second "do ", giving "eval do
        // {...}". A single "e" gives "do {...}".
        while (es-- > 0) {
            if (es)
                Zorv_sv_catpvn_flags(repl, "eval ", 5, 0);
            else
                Zorv_sv_catpvn_flags(repl, "do ", 3, 0);
        }
        Zorv_sv_catpvn_flags(repl, "{", 1, 0);
        Zorv_sv_catsv_flags(repl, p->replacement, 0);
        // A "#" may start a comment in the replacement, which would hide the closing "}" without a
        // newline between them.
        if (strchr(SvPVX(p->replacement), '#'))
            Zorv_sv_catpvn_flags(repl, "\n", 1, 0);
        Zorv_sv_catpvn_flags(repl, "}", 1, 0);
        // S_yylex_step looks for this flag when the replacement ends, to check that all of its
        // text was used as code.
        SvFLAGS(repl) |= SVf_EVALED_REPL;
        SvREFCNT_dec(p->replacement);
        p->replacement = repl;
    }
    p->pending_op = (OP *)pm;
    p->lookahead_value.ival = OP_SUBST;
    return s;
}

// Scans both parts, then the modifiers, and creates the op with a zeroed table. No table entry is
// filled here.
char *S_scan_trans(char *start) {
    parser *p = ZV_parser;
    p->lookahead_value.ival = 0;
    char *s = S_scan_str(start, false, false);
    if (!s)
        Zorv_croak("Transliteration pattern not terminated");
    s = S_scan_second_part(s, "Transliteration replacement not terminated");
    U8 complement = 0, del = 0, squash = 0;
    // The modifiers are accepted in any order, and a repeated letter has no further effect.
    for (;; s++) {
        if (*s == 'c')
            complement = OPpTRANS_COMPLEMENT;
        else if (*s == 'd')
            del = OPpTRANS_DELETE;
        else if (*s == 's')
            squash = OPpTRANS_SQUASH;
        else
            break;
    }
    // Complement without delete gets two entries more than the usual 256.
    const size_t entries = complement && !del ? 258 : 256;
    short *tbl = (short *)Zorv_safesyscalloc(entries, sizeof(short));
    OP *o = Zorv_newPVOP(OP_TRANS, 0, (char *)tbl);
    const bool bytes = (CopHINTS(ZV_curcop) & HINT_BYTES) != 0;
    // Of the new op's private bits just 0x10 is kept; the modifier and encoding flags are then
    // added.
    o->op_private &= 0x10;
    o->op_private |= del | squash | complement;
    // Under HINT_BYTES both parts are treated as plain bytes, so neither UTF flag is set even if
    // the text carries one.
    if (SvUTF8(p->quoted_text) && !bytes)
        o->op_private |= OPpTRANS_FROM_UTF;
    if (SvUTF8(p->replacement) && !bytes)
        o->op_private |= OPpTRANS_TO_UTF;
    p->pending_op = o;
    p->lookahead_value.ival = OP_TRANS;
    return s;
}
