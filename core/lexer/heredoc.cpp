// Here-documents, "<...>" in term position (a line from a handle or a file
// glob) and the picture lines of formats.
#include "lexer/lexer_internal.h"

namespace {

// Scans text that does not follow the usual token rules: here-document bodies, the operand between
// '<' and '>', and the picture lines of formats. Each scanner takes a position in the parser's
// line buffer and returns the one where lexing goes on, leaving its result in the parser as quoted
// text, a pending op or forced tokens. Reading or rewriting the buffer makes old positions stale,
// so the parser's pointers are set again afterwards. The helpers read source lines, unify line
// ends and choose the readline override.
constexpr I32 S_GV_ADDINEVAL = 0x8;

// Whether the next chunk of the source could be read; its end is no text.
bool S_read_source_line() {
    parser *p = ZV_parser;
    if (!p->source)
        return false;
    const bool got = Zorv_lex_next_chunk(0);
    return got && p->source;
}

// A final carriage-return and newline pair (either order) or a lone carriage
// return at the end of the buffer is one newline.
void S_normalise_line_end() {
    parser *p = ZV_parser;
    char *start = p->line_start;
    if (p->buf_end - start >= 2) {
        char *e = p->buf_end;
        if ((e[-2] == '\r' && e[-1] == '\n') || (e[-2] == '\n' && e[-1] == '\r')) {
            // "ab\r\n" shrinks from 4 bytes to 3, so buf_end and the string length must move
            // together; a lone carriage return is replaced in place.
            e[-2] = '\n';
            p->buf_end--;
            *p->buf_end = '\0';
            SvCUR(p->linestr) = (STRLEN)(p->buf_end - SvPVX(p->linestr));
        } else if (e[-1] == '\r') {
            e[-1] = '\n';
        }
    } else if (p->buf_end - start == 1 && p->buf_end[-1] == '\r') {
        p->buf_end[-1] = '\n';
    }
}

// The message names the terminator, not the newline a buffer search puts first.
[[noreturn]] void S_heredoc_missing(I32 start_line) {
    // The search has moved the line counter on; the error should name the line of the operator.
    CopLINE(ZV_curcop) = (U32)start_line;
    char *tb = ZV_parser->tokenbuf;
    S_missingterm(*tb == '\n' ? tb + 1 : tb);
}

// The body is flagged or recoded as the source asks.
void S_body_encoding(SV *body) {
    // Under the bytes hint the body stays as it is. In UTF-8 source it gets the flag only if its
    // bytes are valid UTF-8.
    if (CopHINTS(ZV_curcop) & HINT_BYTES)
        return;
    if (lex_utf() && Zorv_is_utf8_string((const U8 *)SvPVX_const(body), SvCUR(body)))
        SvFLAGS(body) |= SVf_UTF8;
    else if (ZV_encoding)
        Zorv_sv_recode_to_utf8(body, ZV_encoding);
}

// The override of readline: a sub imported into the current package, or one
// of the global override package.
GV *S_readline_override() {
    GV *gv = Zorv_gv_fetchpvn_flags("readline", 8, GV_NOTQUAL, SVt_PVCV);
    if (lex_glob_cv(gv) && (GvFLAGS(gv) & GVf_IMPORTED_CV))
        return gv;
    if (!ZV_globalstash)
        return nullptr;
    constexpr int fetch_slot = 32;
    SV **gvp = (SV **)Zorv_hv_common_key_len(ZV_globalstash, "readline", 8, fetch_slot, nullptr, 0);
    GV *g = gvp ? (GV *)*gvp : nullptr;
    if (g && isGV_with_GP(g) && lex_glob_cv(g) && (GvFLAGS(g) & GVf_IMPORTED_CV))
        return g;
    return nullptr;
}

// readline over the operand, or a call of the override with it.
OP *S_readline_op(OP *operand, GV *override, U8 flags) {
    if (override)
        return Zorv_newUNOP(
            OP_ENTERSUB, OPf_STACKED,
            Zorv_append_elem(OP_LIST, operand, Zorv_newCVREF(0, Zorv_newGVOP(OP_GV, 0, override))));
    return Zorv_newUNOP(OP_READLINE, flags, operand);
}

} // namespace

// Reads the terminator into tokenbuf, sets aside the rest of the operator's line in herewas,
// collects the body, and joins herewas to the text that follows so that lexing resumes after the
// operator. The body comes from the text around a substitution, from the current buffer, or from
// source lines read one at a time.
char *S_scan_heredoc(char *s) {
    parser *p = ZV_parser;
    const bool outer = p->source && p->in_what != OP_SCALAR;
    char *d = p->tokenbuf;
    char *const e = p->tokenbuf + sizeof p->tokenbuf - 1;
    // A buffer search looks for "\nEOT\n", so the terminator matches only as a whole line. Lines
    // read from the source are compared one by one and need no newline in front.
    if (!outer)
        *d++ = '\n';
    s += 2;
    // Blanks are skipped only before a quote. In "<< EOT" s stays on the blank, so the terminator
    // is empty and the warning below is given.
    char *peek = s;
    while (lex_isblank(*peek))
        peek++;
    char term;
    if (*peek == '`' || *peek == '\'' || *peek == '"') {
        s = peek;
        term = *s++;
        I32 len;
        s = Zorv_delimcpy(d, e, s, p->buf_end, term, &len);
        d += len < e - d ? len : e - d; // a name that did not fit is too long
        if (s < p->buf_end)
            s++;
    } else {
        // A backslash before a bare name has the effect of single quotes: the body is not
        // interpolated.
        if (*s == '\\') {
            s++;
            term = '\'';
        } else {
            term = '"';
        }
        const bool utf = lex_utf();
        if (!lex_isword_lazy(s, utf))
            Zorv_ck_warner_d(ZORV_WARN_DEPRECATED, "Use of bare << to mean <<\"\" is deprecated");
        while (lex_isword_lazy(s, utf)) {
            const STRLEN n = lex_char_len(s, utf);
            if (d + n <= e) {
                memcpy(d, s, n);
                d += n;
            }
            s += n;
        }
    }
    // The newline and the NUL still have to fit, so d must be below the last byte here.
    if (d >= p->tokenbuf + sizeof p->tokenbuf - 1)
        Zorv_croak("Delimiter for here document is too long");
    *d++ = '\n';
    *d = '\0';
    const STRLEN len = (STRLEN)(d - p->tokenbuf);

    // Carriage returns in the rest of the buffer become newlines.
    if (memchr(s, '\r', (size_t)(p->buf_end - s))) {
        // Rewritten in place, which works because the text can only shrink: "a\r\nb\rc" becomes
        // "a\nb\nc".
        char *w = s;
        char *r = s;
        while (r < p->buf_end) {
            if (*r == '\r') {
                *w++ = '\n';
                if (*++r == '\n')
                    r++;
            } else if (*r == '\n' && r[1] == '\r') {
                *w++ = *r++;
                r++;
            } else {
                *w++ = *r++;
            }
        }
        *w = '\0';
        p->buf_end = w;
        SvCUR(p->linestr) = (STRLEN)(w - SvPVX(p->linestr));
    }

    // The rest of the operator's line, where lexing goes on.
    SV *herewas;
    char *nl = outer ? nullptr : (char *)memchr(s, '\n', (size_t)(p->buf_end - s));
    if (!nl) {
        herewas = Zorv_newSVpvn(s, (STRLEN)(p->buf_end - s));
    } else {
        // Keeps one character of the operator in front; the buffer rebuilt from herewas is entered
        // one past its start to skip it.
        s--;
        herewas = Zorv_newSVpvn(s, (STRLEN)(nl - s));
    }
    Zorv_save_freesv(herewas); // a missing terminator dies past it
    // Now at the newline that ends the operator's line, or at the end of the buffer if none was
    // found.
    s += SvCUR(herewas);

    SV *body = Zorv_newSV_type(SVt_PVIV);
    Zorv_sv_grow(body, 80);
    Zorv_sv_setpvn(body, "", 0);
    // The quoting decides the op handed over in lookahead_value: a constant for single quotes, a
    // command for backquotes, otherwise an interpolated string.
    I32 op_type = OP_SCALAR;
    SvIVX(body) = 0;
    if (term == '\'') {
        op_type = OP_CONST;
        SvIVX(body) = -1;
    } else if (term == '`') {
        op_type = OP_BACKTICK;
        SvIVX(body) = '\\';
    }
    Zorv_save_freesv(body);
    lex_cline();
    const I32 start_line = (I32)CopLINE(ZV_curcop);
    p->quote_start_line = start_line;
    p->quote_open = p->quote_close = '<';
    const char first = p->tokenbuf[0];
    const char *const tb = p->tokenbuf;

    if (p->in_what == OP_SUBST && ZV_in_eval && !p->source) {
        // Substitution code: the body comes from the enclosing text.
        char *const bufptr = p->sublex_info.outer_bufptr;
        char *const bufend = p->sublex_info.outer_bufend;
        char *const olds = s - SvCUR(herewas);
        char *t = (char *)memchr(bufptr, '\n', (size_t)(bufend - bufptr));
        if (!t)
            t = bufend;
        char *const dd = t;
        // The length is tested before memcmp, so the comparison cannot run past bufend.
        while (t < bufend &&
               (*t != first || bufend - t < (ptrdiff_t)len || memcmp(t, tb, len) != 0)) {
            if (*t++ == '\n')
                CopLINE(ZV_curcop)++;
        }
        if (t >= bufend)
            S_heredoc_missing(start_line);
        // Cuts the body out of the enclosing text. With terminator EOT, "x\nA\nEOT\ny" yields the
        // body "A\n" and leaves "x\n\ny", which is never longer than before and so fits back in
        // place, NUL included.
        Zorv_sv_setpvn(herewas, bufptr, (STRLEN)(dd - bufptr + 1));
        Zorv_sv_setpvn(body, dd + 1, (STRLEN)(t - dd));
        t += len - 1;
        Zorv_sv_catpvn_flags(herewas, t, (STRLEN)(bufend - t), 0);
        memmove(bufptr, SvPVX_const(herewas), SvCUR(herewas) + 1);
        s = olds;
    } else {
        if (!outer) {
            char *const dd = s;
            while (s < p->buf_end && (*s != first || p->buf_end - s < (ptrdiff_t)len ||
                                      memcmp(s, tb, len) != 0)) {
                if (*s++ == '\n')
                    CopLINE(ZV_curcop)++;
            }
            if (s >= p->buf_end)
                S_heredoc_missing(start_line);
            // For "<<EOT;\nhi\nEOT\nmore" the search stops at the newline after "hi", and the body
            // is "hi\n". herewas grows from "T;" to "T;\nmore" and becomes the new buffer, entered
            // at the ';'.
            Zorv_sv_setpvn(body, dd + 1, (STRLEN)(s - dd));
            s += len - 1;
            CopLINE(ZV_curcop)++; // the newline the search stopped at
            Zorv_sv_catpvn_flags(herewas, s, (STRLEN)(p->buf_end - s), 0);
            Zorv_sv_setsv_flags(p->linestr, herewas, 0);
            char *buf = SvPVX(p->linestr);
            p->bufptr = p->token_start = p->prev_token_start = p->line_start = buf;
            p->buf_end = buf + SvCUR(p->linestr);
            p->last_listop_pos = p->last_unop_pos = nullptr;
            s = buf + 1; // just after the operator
        } else {
            for (;;) {
                // Marks the buffer as used up before the next read; the rest of the operator's
                // line is already kept in herewas.
                p->bufptr = p->buf_end;
                CopLINE(ZV_curcop)++;
                if (!S_read_source_line())
                    S_heredoc_missing(start_line);
                s = p->line_start = p->bufptr;
                p->buf_end = SvPVX(p->linestr) + SvCUR(p->linestr);
                p->last_listop_pos = p->last_unop_pos = nullptr;
                S_normalise_line_end();
                // Length and bytes must both agree, so an indented terminator or one with trailing
                // blanks counts as body text.
                if ((STRLEN)(p->buf_end - s) == len - 0 && memcmp(s, tb, len) == 0) {
                    const STRLEN off = (STRLEN)(p->buf_end - 1 - SvPVX(p->linestr));
                    // The terminator's newline becomes a blank and the rest of the operator's line
                    // follows it: "EOT\n" and ";\n" give "EOT ;\n", with lexing resumed at the
                    // ';'. Without the blank, the line would end before that rest.
                    SvPVX(p->linestr)[off] = ' ';
                    Zorv_sv_catsv_flags(p->linestr, herewas, 0);
                    p->buf_end = SvPVX(p->linestr) + SvCUR(p->linestr);
                    s = SvPVX(p->linestr) + off + 1;
                    p->line_start = p->bufptr = p->token_start = p->prev_token_start =
                        SvPVX(p->linestr);
                    break;
                }
                Zorv_sv_catpvn_flags(body, s, (STRLEN)(p->buf_end - s), 0);
            }
        }
    }

    p->quote_end_line = (I32)CopLINE(ZV_curcop);
    // Gives back unused room when more than a few bytes are spare: a body of 3 bytes in a block of
    // 80 is cut to 4, the last for the NUL.
    if (SvCUR(body) + 5 < SvLEN(body)) {
        SvPVX(body) = (char *)Zorv_safesysrealloc(SvPVX(body), SvCUR(body) + 1);
        SvLEN(body) = SvCUR(body) + 1;
    }
    S_body_encoding(body);
    SvREFCNT_inc(body); // the save stack's reference goes with the scope
    p->quoted_text = body;
    p->lookahead_value.ival = op_type;
    return s;
}

// Turns a handle name, a simple scalar or nothing between the brackets into a readline op in
// pending_op; other text is scanned again from start as a glob. lookahead_value tells the caller
// which it was, OP_NULL or OP_GLOB.
char *S_scan_inputsymbol(char *start) {
    parser *p = ZV_parser;
    char *s = start;
    // The '>' must come before the end of the line, even for a glob.
    char *end = (char *)memchr(s, '\n', (size_t)(p->buf_end - s));
    if (!end)
        end = p->buf_end;
    I32 len;
    s = Zorv_delimcpy(p->tokenbuf, p->tokenbuf + sizeof p->tokenbuf, s + 1, end, '>', &len);
    if ((STRLEN)len >= sizeof p->tokenbuf)
        Zorv_croak("Excessively long <> operator");
    if (s >= end)
        Zorv_croak("Unterminated <> operator");
    s++;

    const bool utf = lex_utf();
    char *d = p->tokenbuf;
    // A '$' with nothing behind it is not passed over, so "<$>" ends up as a glob.
    if (*d == '$' && d[1])
        d++;
    while (*d && (lex_isword_lazy(d, utf) || *d == '\'' || *d == ':'))
        d += lex_char_len(d, utf);
    // Only a plain name is walked to its end: "$fh" reaches 3 of 3, while "$h{x}" stops at 2 of 5
    // and "*.c" at 0 of 3.
    if (d - p->tokenbuf != len) {
        // Not a name: a file glob, whose text is interpolated.
        p->lookahead_value.ival = OP_GLOB;
        s = S_scan_str(start, false, false);
        if (!s)
            Zorv_croak("Glob not terminated");
        return s;
    }

    d = p->tokenbuf;
    // The five bytes include the NUL. len stays 0, which does no harm because the bareword branch
    // below measures the name with strlen.
    if (!len)
        memcpy(d, "ARGV", 5);
    GV *override = S_readline_override();
    OP *op;
    if (*d == '$') {
        const PADOFFSET off = ZV_compcv ? Zorv_pad_findmy(d, (STRLEN)len, 0) : NOT_IN_PAD;
        SV *namesv = off != NOT_IN_PAD ? AvARRAY(ZV_comppad_name)[off] : nullptr;
        const char *gvname = d + 1;
        SV *sym = nullptr;
        // A variable declared with our is a package variable, so its name is qualified with the
        // declaring package: "$fh" from package Foo becomes "Foo::fh", whichever package is
        // current.
        if (namesv && SvPAD_OUR(namesv)) {
            sym = Zorv_sv_2mortal(Zorv_newSVhek(HvNAME_HEK(SvOURSTASH(namesv))));
            Zorv_sv_catpvn_flags(sym, "::", 2, 0);
            Zorv_sv_catpvn_flags(sym, d + 1, strlen(d + 1), 0);
            gvname = SvPVX_const(sym);
        }
        OP *operand;
        // A lexical is read from its pad slot; a name not found in the pad is looked up as a
        // global.
        if (namesv && !sym) {
            operand = Zorv_newOP(OP_PADSV, 0);
            operand->op_targ = off;
        } else {
            GV *gv = Zorv_gv_fetchpvn_flags(
                gvname, strlen(gvname), ZV_in_eval ? (GV_ADDMULTI | S_GV_ADDINEVAL) : GV_ADDMULTI,
                SVt_PV);
            operand = Zorv_newUNOP(OP_RV2SV, 0, Zorv_newGVOP(OP_GV, 0, gv));
        }
        op = S_readline_op(operand, override, 0);
        if (!override)
            op->op_flags |= OPf_SPECIAL;
    } else {
        GV *gv = Zorv_gv_fetchpvn_flags(d, strlen(d), GV_ADD, SVt_PVIO);
        op = S_readline_op(Zorv_newGVOP(OP_GV, 0, gv), override, 0);
    }
    p->pending_op = op;
    p->lookahead_value.ival = OP_NULL;
    return s;
}

// Gathers picture lines up to and including the first with a field ('@' or '^'), whose arguments
// follow on the next line, then queues a formline call with the text. Returns the position where
// lexing goes on.
char *S_scan_formline(char *s) {
    parser *p = ZV_parser;
    SV *stuff = Zorv_newSVpvn("", 0);
    Zorv_save_freesv(stuff); // a die while reading leaves nothing behind
    bool needargs = false;
    bool eofmt = false;
    while (!needargs) {
        // A line holding "." alone (with trailing blanks) ends the format.
        if (*s == '.') {
            const char *t = s + 1;
            while (lex_isblank(*t) || *t == '\r')
                t++;
            if (*t == '\n' || t == p->buf_end) {
                eofmt = true;
                break;
            }
        }
        char *eol;
        // The text of an eval holds many lines, so the line is cut at its newline; from a source
        // the buffer is taken as one line.
        if (ZV_in_eval && !p->source) {
            eol = (char *)memchr(s, '\n', (size_t)(p->buf_end - s));
            eol = eol ? eol + 1 : p->buf_end;
        } else {
            eol = p->buf_end = SvPVX(p->linestr) + SvCUR(p->linestr);
        }
        // A line starting with '#' is a comment: it is passed over and adds nothing to the
        // picture.
        if (*s != '#') {
            for (const char *t = s; t < eol; t++) {
                if (*t == '~' && t[1] == '~' && SvCUR(stuff)) {
                    // An '@' earlier on this line may have set the flag, but the line is not in
                    // stuff. s still points at its start, so the next call begins with it.
                    needargs = false;
                    goto enough; // "~~" starts a picture of its own
                }
                if (*t == '@' || *t == '^')
                    needargs = true;
            }
            if (eol <= s)
                break;
            Zorv_sv_catpvn_flags(stuff, s, (STRLEN)(eol - s), 0);
            if (eol - s > 1 && eol[-2] == '\r' && eol[-1] == '\n') {
                char *end = SvPVX(stuff) + SvCUR(stuff);
                // Makes the line end a single newline, shortening the text by one byte.
                end[-2] = '\n';
                end[-1] = '\0';
                SvCUR(stuff)--;
            }
        }
        s = eol;
        if (p->source) {
            p->bufptr = p->buf_end;
            // Raised for the read alone, so that a message from it carries the number of the line
            // being read.
            CopLINE(ZV_curcop)++;
            const bool got = S_read_source_line();
            CopLINE(ZV_curcop)--;
            s = p->bufptr;
            if (!got)
                break;
        }
        S_incline(s);
    }
enough:
    // When "." follows gathered lines, those are handed over first and s stays on the dot. The
    // next call meets it again with nothing gathered, and only then is the format closed.
    if (!SvCUR(stuff)) {
        if (eofmt)
            p->format_brackets = 0;
        p->bufptr = s;
        return s;
    }
    p->expect = EXPECT_TERM;
    // The arguments of a field are ordinary code, so the lexer changes state and a comma joins
    // them to the picture. Without fields it stays in the format state for the next lines.
    if (needargs) {
        p->lexer_state = LEXST_CODE;
        S_forced_value_slot()->ival = 0;
        S_force_next(',');
    } else {
        p->lexer_state = LEXST_FORMAT;
    }
    if (!(CopHINTS(ZV_curcop) & HINT_BYTES)) {
        if (lex_utf()) {
            if (Zorv_is_utf8_string((const U8 *)SvPVX_const(stuff), SvCUR(stuff)))
                SvFLAGS(stuff) |= SVf_UTF8;
        } else if (ZV_encoding) {
            Zorv_sv_recode_to_utf8(stuff, ZV_encoding);
        }
    }
    // The op needs a reference of its own, as the save stack drops the first one. The tokens are
    // forced last to first: the parser gets formline, then the picture, then any comma.
    S_forced_value_slot()->opval = Zorv_newSVOP(OP_CONST, 0, SvREFCNT_inc(stuff));
    S_force_next(TOKEN_TERM);
    S_forced_value_slot()->ival = OP_FORMLINE;
    S_force_next(TOKEN_LISTOP);
    return s;
}
