// Interpolation: how the body of a quote-like construct reaches the parser, as
// one constant or as a nested lexing level of constant pieces, variables and
// case modifiers; the escapes of the constant pieces.
#include <stdio.h>

#include "lexer/lexer_internal.h"

namespace {

// Bytes given to the bracket and case-modifier stacks when S_sublex_push opens a level.
constexpr size_t S_BRACKETS_START = 120;
constexpr size_t S_CASEMODS_START = 12;

// The range sign between the ends of a transliteration range in UTF-8 text.
constexpr char S_RANGE_MARK = (char)0xFF;

// Makes room at d for need more bytes and the unscanned rest; returns d in
// the (possibly moved) buffer. The written length stays below the allocation.
char *S_reserve(SV *sv, char *d, STRLEN need, STRLEN rest) {
    // The offset is taken before growing because Zorv_sv_grow may move the buffer. Callers must go
    // on with the returned pointer, not their old d.
    const STRLEN off = (STRLEN)(d - SvPVX(sv));
    // Counting the unread source as rest is what lets the plain one-byte copies in S_scan_const go
    // without a check. With 10 bytes written, 13 needed and 20 unread, 44 are required, the last
    // one for the NUL.
    if (off + need + rest + 1 > SvLEN(sv))
        return Zorv_sv_grow(sv, off + need + rest + 1) + off;
    return d;
}

// Converts the output so far to UTF-8, reserving extra bytes.
char *S_upgrade(SV *sv, char *d, STRLEN extra) {
    // Length, NUL and string flags are set first, since the upgrade works on the scalar and knows
    // nothing of d.
    SvCUR(sv) = (STRLEN)(d - SvPVX(sv));
    *d = '\0';
    SvFLAGS(sv) |= SVf_POK | SVp_POK;
    Zorv_sv_utf8_upgrade_flags_grow(sv, (I32)(SVopt_GET_MAGIC | SVopt_FORCE_UTF8), extra);
    // Both address and length may have changed: a byte E9 becomes C3 A9, which moves the end by
    // one.
    return SvPVX(sv) + SvCUR(sv);
}

// Marks the transliteration op as taking UTF-8 in the list being lexed.
void S_trans_utf8() {
    parser *p = ZV_parser;
    // The replacement pointer stays set while the search list is lexed and is cleared when the
    // second list begins, so it tells which of the two flags applies.
    if (p->in_what == OP_TRANS && p->sublex_info.sub_op)
        p->sublex_info.sub_op->op_private |= p->replacement ? OPpTRANS_FROM_UTF : OPpTRANS_TO_UTF;
}

inline bool S_latin1_alpha(U8 c) {
    // The gaps at D7 and F7 are the multiplication and division signs.
    return lex_isalpha((char)c) || c == 0xAA || c == 0xB5 || c == 0xBA ||
           (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || c >= 0xF8;
}

inline bool S_charname_cont(U8 c) {
    return S_latin1_alpha(c) || lex_isdigit((char)c) || c == ' ' || c == '(' || c == ')' ||
           c == '-' || c == ':' || c == '_' || c == 0xA0;
}

// The Latin-1 value of the character at i, or -1 above that range.
int S_latin1_at(const char *i, bool utf8) {
    const U8 c = (U8)*i;
    if (!utf8 || c < 0x80)
        return c;
    // Lead bytes C2 and C3 cover 80 to FF. For C3 A9 the low two bits give C0, the second byte
    // adds 29, and the result is E9.
    if ((c == 0xC2 || c == 0xC3) && ((U8)i[1] & 0xC0) == 0x80)
        return ((c & 3) << 6) | ((U8)i[1] & 0x3F);
    return -1;
}

// Names that charnames will stop accepting: the first character not allowed.
void S_check_charname(const char *s, const char *e, bool utf8) {
    if (!Zorv_ckwarn_d(ZORV_WARN_DEPRECATED) || s >= e)
        return;
    const char *i = s;
    bool problematic = false;
    int c = S_latin1_at(i, utf8);
    // The first character must be a letter, a stricter rule than for those after it. On failure i
    // still points at the start, so the message quotes the whole name.
    if (c >= 0 && !S_latin1_alpha((U8)c))
        problematic = true;
    if (!problematic) {
        // Moves by whole characters. One above Latin-1 gives -1 and is let through.
        for (i = s + (utf8 ? lex_utf8_len(s) : 1); i < e; i += utf8 ? lex_utf8_len(i) : 1) {
            c = S_latin1_at(i, utf8);
            if (c < 0 || S_charname_cont((U8)c))
                continue;
            problematic = true;
            break;
        }
    }
    if (problematic)
        Zorv_warner(ZORV_WARN_DEPRECATED, "Deprecated character(s) in \\N{...} starting at '%.*s'",
                    (int)(e - i), i);
}

// A named character's value as a pattern escape: \N{U+X.Y...}.
char *S_named_for_pattern(SV *sv, char *d, const char *str, STRLEN len, STRLEN rest) {
    // An empty value still leaves an escape in the pattern, written as \N{}.
    if (!len) {
        d = S_reserve(sv, d, 4, rest);
        memcpy(d, "\\N{}", 4);
        return d + 4;
    }
    const char *const end = str + len;
    bool first = true;
    while (str < end) {
        STRLEN clen = 0;
        UV uv = Zorv_utf8n_to_uvuni((const U8 *)str, (STRLEN)(end - str), &clen, UTF8_QUIET_CHECK);
        // A malformed byte is written as FFFD and skipped alone, so the loop moves forward on bad
        // input too.
        if (clen == (STRLEN)-1 || !clen) {
            uv = 0xFFFD;
            clen = 1;
        }
        char hex[32];
        // The first character opens the escape and later ones are joined with dots: e followed by
        // U+0301 becomes \N{U+65.301}.
        const int n = snprintf(hex, sizeof hex, first ? "\\N{U+%lX" : ".%lX", (unsigned long)uv);
        // The extra byte is for the closing brace written after the loop.
        d = S_reserve(sv, d, (STRLEN)n + 1, rest);
        memcpy(d, hex, (size_t)n);
        d += n;
        first = false;
        str += clen;
    }
    *d++ = '}';
    return d;
}

} // namespace

// Turns each doubled backslash of a single-quoted text into one, in place, and passes the result
// to a constant handler if one is in force. The returned scalar may therefore differ from the one
// given.
SV *S_tokeq(SV *sv) {
    if (!SvLEN(sv))
        return sv;
    STRLEN len;
    char *s = Zorv_sv_pvn_force_flags(sv, &len, SVopt_GET_MAGIC);
    SV *pv = sv;
    // An integer value of -1 on the scalar marks text whose backslashes stay as written.
    if (!(SvTYPE(sv) >= SVt_PVIV && SvIVX(sv) == -1)) {
        char *const send = s + len;
        while (s < send && *s != '\\')
            s++;
        if (s != send) {
            // The handler also wants the text as it stood in the source, so a copy is taken before
            // the editing below destroys it. Without a backslash the two are equal and sv serves
            // as both.
            if (ZV_hints & HINT_NEW_STRING)
                pv = Zorv_newSVpvn_flags(SvPVX(sv), len, SVs_TEMP | (SvFLAGS(sv) & SVf_UTF8));
            char *d = s;
            while (s < send) {
                // The first backslash of a pair is stepped over and the second copied. Other pairs
                // such as \n keep both characters.
                if (*s == '\\' && s + 1 < send && s[1] == '\\')
                    s++;
                *d++ = *s++;
            }
            *d = '\0';
            SvCUR(sv) = (STRLEN)(d - SvPVX(sv));
        }
    }
    if (ZV_hints & HINT_NEW_STRING)
        return S_new_constant(nullptr, 0, "q", 1, sv, pv, "q", 1);
    return sv;
}

// Picks the way a finished quote-like construct goes to the parser. Ready-made ops, plain
// constants and an overridden readpipe are returned as one term; the rest arranges for
// S_sublex_push to open a nested level. The op type has to be read first, because the result
// overwrites lookahead_value.
I32 S_sublex_start() {
    parser *p = ZV_parser;
    const I32 op_type = p->lookahead_value.ival;
    if (op_type == OP_NULL) {
        p->lookahead_value.opval = p->pending_op;
        p->pending_op = nullptr;
        return TOKEN_TERM;
    }
    if (op_type == OP_CONST || op_type == OP_READLINE) {
        SV *sv = S_tokeq(p->quoted_text);
        if (SvTYPE(sv) == SVt_PVIV) {
            // A plain string: the delimiter slot is of no use any more.
            SV *nsv = Zorv_newSVpvn_flags(SvPVX(sv), SvCUR(sv), SvFLAGS(sv) & SVf_UTF8);
            SvREFCNT_dec(sv);
            sv = nsv;
        }
        p->lookahead_value.opval = Zorv_newSVOP(op_type, 0, sv);
        // The op now owns the text, so the parser state lets go of it.
        p->quoted_text = nullptr;
        if (op_type == OP_READLINE)
            p->expect = EXPECT_TERM_OR_DORDOR; // "<FH> // ..." is defined-or
        return TOKEN_TERM;
    }
    if (op_type == OP_BACKTICK && p->pending_op) {
        // The readpipe override's call takes the command in its placeholder.
        OP *list = cUNOPx(p->pending_op)->op_first;
        // The constant sits second in the list, after the list's leading op. Its undef is the
        // placeholder from S_readpipe_override and is released before the text takes its place.
        SVOP *arg = (SVOP *)cLISTOPx(list)->op_first->op_sibling;
        SvREFCNT_dec(arg->op_sv);
        arg->op_sv = S_tokeq(p->quoted_text);
        p->lookahead_value.opval = p->pending_op;
        p->pending_op = nullptr;
        p->quoted_text = nullptr;
        return TOKEN_TERM;
    }
    // These fields carry the construct's description over to S_sublex_push, which runs on a later
    // token once the state below is seen.
    p->sublex_info.outer_state = p->lexer_state;
    p->sublex_info.sub_in_what = (U16)op_type;
    p->sublex_info.sub_op = p->pending_op;
    p->lexer_state = LEXST_STR_PUSH;
    p->expect = EXPECT_TERM;
    if (p->pending_op) {
        p->lookahead_value.opval = p->pending_op;
        p->pending_op = nullptr;
        // Constructs with an op of their own hand it over now; the others are treated as a
        // function call whose argument list is the nested level.
        return TOKEN_PATTERN_OP;
    }
    return TOKEN_FUNC_PAREN;
}

// Opens the nested level: saves the lexer's position and state on the scope stack, then points the
// lexer at the quoted text. S_sublex_done undoes this with one Zorv_pop_scope, so a field changed
// here has to be saved here first.
I32 S_sublex_push() {
    parser *p = ZV_parser;
    Zorv_push_scope();
    // Put back before it is saved below, so that leaving the level returns to the state outside
    // the construct and not to LEXST_STR_PUSH.
    p->lexer_state = p->sublex_info.outer_state;
    Zorv_save_I8((I8 *)&p->joining);
    Zorv_save_I32(&p->bracket_depth);
    Zorv_save_I32(&p->casemod_depth);
    Zorv_save_I32(&p->interp_count);
    Zorv_save_I8((I8 *)&p->lexer_state);
    Zorv_save_vptr(&p->in_pattern);
    Zorv_save_I16((I16 *)&p->in_what);
    Zorv_save_I32((I32 *)&CopLINE(ZV_curcop));
    Zorv_save_pptr(&p->bufptr);
    Zorv_save_pptr(&p->buf_end);
    Zorv_save_pptr(&p->token_start);
    Zorv_save_pptr(&p->prev_token_start);
    Zorv_save_pptr(&p->last_listop_pos);
    Zorv_save_pptr(&p->last_unop_pos);
    Zorv_save_pptr(&p->line_start);
    Zorv_save_sptr(&p->linestr);
    // The two stacks are saved as pointers and replaced by new allocations further down, which
    // keeps the outer level's entries out of reach of this one.
    Zorv_save_generic_pvref((char **)&p->bracket_kinds);
    Zorv_save_generic_pvref(&p->casemod_stack);

    p->linestr = p->quoted_text;
    p->quoted_text = nullptr;
    char *buf = SvPVX(p->linestr);
    p->bufptr = p->token_start = p->prev_token_start = p->line_start = buf;
    p->buf_end = buf + SvCUR(p->linestr);
    // The old positions point into the outer buffer and mean nothing here. S_check_uni takes null
    // as no operator.
    p->last_listop_pos = p->last_unop_pos = nullptr;
    // Ownership of the text passes to the scope, which releases it when the level is left.
    Zorv_save_freesv(p->linestr);

    p->joining = false;
    p->bracket_depth = 0;
    p->bracket_kinds = (U8 *)Zorv_safesysmalloc(S_BRACKETS_START);
    p->casemod_stack = (char *)Zorv_safesysmalloc(S_CASEMODS_START);
    p->casemod_depth = 0;
    p->casemod_stack[0] = '\0';
    p->interp_count = 0;
    p->lexer_state = LEXST_STR_PIECE;
    // Lines inside the construct are counted from where the quote began, not from where its end
    // was found.
    CopLINE(ZV_curcop) = (U32)p->quote_start_line;

    p->in_what = p->sublex_info.sub_in_what;
    // A non-null in_pattern makes S_scan_const keep escapes for the pattern compiler and makes
    // S_intuit_more doubt its brackets. Transliterations and strings leave it null.
    if (p->in_what == OP_MATCH || p->in_what == OP_QR || p->in_what == OP_SUBST)
        p->in_pattern = p->sublex_info.sub_op;
    else
        p->in_pattern = nullptr;
    // Opens the argument list that S_sublex_done closes, with a comma between pattern and
    // replacement.
    return '(';
}

// Called at the end of the level's text. It may be called several times for one level: first to
// supply an empty string, then to close case modifiers, then to move to the replacement, and at
// last to leave.
I32 S_sublex_done() {
    parser *p = ZV_parser;
    // The increment makes sure the empty string is given once; the next call finds a count of 1
    // and passes on.
    if (!p->interp_count++) {
        // Nothing was produced: the construct is one empty string.
        SV *sv = Zorv_newSVpvn("", 0);
        if (SvUTF8(p->linestr))
            SvFLAGS(sv) |= SVf_UTF8;
        p->expect = EXPECT_OPERATOR;
        p->lookahead_value.opval = Zorv_newSVOP(OP_CONST, 0, sv);
        return TOKEN_TERM;
    }
    // Case modifiers still open at the end, as in "\Uabc", are closed by the case-modifier state
    // before the level can end.
    if (p->casemod_depth) {
        p->lexer_state = LEXST_STR_CASEMOD;
        return LEX_AGAIN;
    }
    if (p->replacement && (p->in_what == OP_SUBST || p->in_what == OP_TRANS)) {
        // The replacement of s/// or tr/// goes on in the same level.
        p->linestr = p->replacement;
        // The second part is a string and not a pattern, even for s///.
        p->in_pattern = nullptr;
        char *buf = SvPVX(p->linestr);
        p->bufptr = p->token_start = p->prev_token_start = p->line_start = buf;
        p->buf_end = buf + SvCUR(p->linestr);
        p->last_listop_pos = p->last_unop_pos = nullptr;
        // The first part was handed to the scope by S_sublex_push; the second is added to it here,
        // so both live until the level is left.
        Zorv_save_freesv(p->linestr);
        p->joining = false;
        p->bracket_depth = 0;
        p->casemod_depth = 0;
        p->casemod_stack[0] = '\0';
        p->interp_count = 0;
        if (SvFLAGS(p->replacement) & SVf_EVALED_REPL) {
            // Code: the tokenizer clears replacement when the code ends.
            p->lexer_state = LEXST_STR_CODE;
            // Code has no pieces to count, and a count of 1 keeps the next call from adding an
            // empty string.
            p->interp_count = 1;
        } else {
            p->lexer_state = LEXST_STR_PIECE;
            // Cleared so that the next end of text leaves the level. It also tells S_trans_utf8
            // and S_scan_const that the second list is now being read.
            p->replacement = nullptr;
        }
        return ',';
    }
    Zorv_pop_scope();
    // Worked out again from the restored linestr and its present length.
    p->buf_end = SvPVX(p->linestr) + SvCUR(p->linestr);
    p->expect = EXPECT_OPERATOR;
    p->sublex_info.sub_in_what = 0;
    return ')';
}

// Reads one constant piece from start up to the next variable, case modifier or end of text, and
// returns where it stopped. If something was read, a const op is left in lookahead_value. Escapes
// are resolved for strings but mostly kept for patterns, and tr ranges are expanded or marked.
char *S_scan_const(char *start) {
    parser *p = ZV_parser;
    char *const send = p->buf_end;
    // Plain copying writes one byte for one read, so the source length is enough at first. A step
    // that can write more calls S_reserve or S_upgrade beforehand.
    SV *sv = Zorv_newSV(send > start ? (STRLEN)(send - start) : 1);
    char *s = start;
    char *d = SvPVX(sv);
    bool dorange = false;
    bool didrange = false;
    bool has_utf8 = false;               // the output is UTF-8
    bool this_utf8 = Zorv_lex_bufutf8(); // the source is UTF-8
    OP *const sub_op = p->sublex_info.sub_op;
    const bool trans = p->in_what == OP_TRANS;
    if (trans && sub_op) {
        // If the search list turned out to be UTF-8, the replacement list is built as UTF-8 from
        // its first byte too.
        has_utf8 = (sub_op->op_private & (OPpTRANS_FROM_UTF | OPpTRANS_TO_UTF)) != 0;
        this_utf8 =
            (sub_op->op_private & (p->replacement ? OPpTRANS_FROM_UTF : OPpTRANS_TO_UTF)) != 0;
    }
    OP *const pat = p->in_pattern;
    // Where the output stood before the last piece of source was scanned: an
    // escape in error gives no character, and a range needs one at each end.
    STRLEN piece = 0;

    // A range can end exactly at the end of the text. In a-c the source is used up once c is
    // copied, and one more pass with dorange set fills in the letters between.
    while (s < send || dorange) {
        if (trans) {
            if (dorange && (STRLEN)(d - SvPVX(sv)) <= piece) {
                dorange = false; // the range's end gave nothing: its error is queued
                continue;
            }
            if (dorange) {
                // Reached when the output became UTF-8 only with the range's end. For a-\x{100}
                // the output a C4 80 is turned into a FF C4 80.
                if (has_utf8) {
                    // The range's last character is one UTF-8 sequence: the
                    // range sign goes in front of it.
                    d = S_reserve(sv, d, 1, (STRLEN)(send - s));
                    // Walks back over continuation bytes to the lead byte of the last character.
                    char *c = d - 1;
                    while (c > SvPVX(sv) && ((U8)*c & 0xC0) == 0x80)
                        c--;
                    memmove(c + 1, c, (size_t)(d - c));
                    *c = S_RANGE_MARK;
                    d++;
                    dorange = false;
                    didrange = true;
                    continue;
                }
                // A byte range has at most 256 members.
                d = S_reserve(sv, d, 256, (STRLEN)(send - s));
                // Both ends are single bytes here, because the output is not UTF-8. They are taken
                // back and written again as part of the run, so a-c gives abc.
                d -= 2;
                const U8 min = (U8)d[0];
                const U8 max = (U8)d[1];
                if (min > max)
                    Zorv_croak("Invalid range \"%c-%c\" in transliteration operator", (char)min,
                               (char)max);
                // The counter is wider than a byte so that a range ending at FF can finish.
                for (unsigned i = min; i <= max; i++)
                    *d++ = (char)i;
                dorange = false;
                didrange = true;
                continue;
            }
            // Marks the output length before this piece, for the check that the range's end
            // produced a character.
            piece = (STRLEN)(d - SvPVX(sv));
            // A hyphen is a range sign only between two characters. At the start or the end of the
            // list it stands for itself.
            if (*s == '-' && s + 1 < send && s != start && piece) {
                // A range cannot begin with the end of the one before it, as in a-c-e.
                if (didrange)
                    Zorv_croak("Ambiguous range in transliteration operator");
                if (has_utf8) {
                    *d++ = S_RANGE_MARK;
                    s++;
                    continue;
                }
                // Control falls through to the code below, which reads the range's end in this
                // same pass.
                dorange = true;
                s++;
            } else {
                didrange = false;
            }
        } else if (*s == '(' && pat && s[1] == '?') {
            // Comment text in a pattern is copied here so that a $ or @ in it starts no variable.
            // The closing parenthesis is left for the ordinary path.
            if (s[2] == '#') {
                while (s + 1 < send && *s != ')')
                    *d++ = *s++;
            } else if (s[2] == '{' || (s[2] == '?' && s[3] == '{')) {
                // Code inside the pattern goes through as written.
                I32 count = 1;
                const char *regparse = s + (s[2] == '{' ? 3 : 4);
                char c;
                while (count && (c = *regparse)) {
                    // A backslashed character is skipped as a pair, so an escaped brace does not
                    // change the count.
                    if (c == '\\' && regparse[1])
                        regparse++;
                    else if (c == '{')
                        count++;
                    else if (c == '}')
                        count--;
                    regparse++;
                }
                // If no parenthesis follows the block, the last character is left for the ordinary
                // path. With unbalanced braces this also keeps s from reaching the end before the
                // code below reads *s.
                if (*regparse != ')')
                    regparse--;
                while (s < regparse)
                    *d++ = *s++;
            }
        } else if (*s == '#' && pat && (cPMOPx(pat)->op_pmflags & PMf_EXTENDED)) {
            // Under the extended flag a comment runs to the end of its line, and variables in it
            // are left alone.
            while (s + 1 < send && *s != '\n')
                *d++ = *s++;
        } else if (*s == '@' && s[1]) {
            if (lex_isword_lazy(s + 1, this_utf8))
                break;
            // These characters can follow @ in an array name or a dereference. An @ before
            // something else is plain text, as before a blank.
            if (strchr(":'{$", s[1]))
                break;
            // The arrays @+ and @- are interpolated in strings, while in a pattern these
            // characters are more likely quantifiers or literals.
            if (!pat && (s[1] == '+' || s[1] == '-'))
                break;
        } else if (*s == '$') {
            if (!pat)
                break;
            // In a pattern a $ before a closing parenthesis, a bar, a blank or the end is the
            // end-of-line anchor and stays in the text.
            if (s + 1 < send && !strchr("()| \r\n\t", s[1])) {
                if (s[1] == '\\')
                    Zorv_ck_warner(ZORV_WARN_AMBIGUOUS,
                                   "Possible unintended interpolation of $\\ in regex");
                break;
            }
        }

        if (*s == '\\' && s + 1 < send) {
            s++;
            // In a replacement \1 is taken as $1. The backslash in the source buffer is
            // overwritten with $, so the lexer finds a variable when it goes on from here. Longer
            // numbers such as \12 are left as octal escapes.
            if (p->in_what == OP_SUBST && !pat && lex_isdigit(*s) && *s != '0' &&
                !lex_isdigit(s[1])) {
                Zorv_ck_warner(ZORV_WARN_SYNTAX, "\\%c better written as $%c", *s, *s);
                *--s = '$';
                break;
            }
            // Stops on the backslash, so that the case modifier is lexed as a token of its own. A
            // transliteration has no case modifiers.
            if (!trans && *s && strchr("lLuUEQ", *s)) {
                --s;
                break;
            }
            // The pattern compiler interprets its own escapes, so the backslash is copied and the
            // next character goes along unexamined, which keeps \$ and \@ from starting a
            // variable. The exception is \N{name}; \N{3} is a quantifier on \N and passes through
            // as well.
            if (pat && (*s != 'N' || s[1] != '{' || Zorv_regcurly(s + 1))) {
                *d++ = '\\';
                goto default_action;
            }
            UV uv;
            switch (*s) {
            case '-':
                if (trans) {
                    *d++ = *s++;
                    // Going straight to the next pass keeps the escaped hyphen from being taken as
                    // a range sign.
                    continue;
                }
                goto default_action;
            case '0':
            case '1':
            case '2':
            case '3':
            case '4':
            case '5':
            case '6':
            case '7': {
                I32 flags = 0;
                // Reads at most three digits; the call lowers len to the number it used. So \101
                // gives 65 and leaves what follows as text.
                STRLEN len = 3;
                uv = Zorv_grok_oct(s, &len, &flags, nullptr);
                s += len;
                goto num_escape_insert;
            }
            case 'x':
                ++s;
                if (*s == '{') {
                    char *const e = strchr(s, '}');
                    I32 flags = GROK_ALLOW_UNDERSCORES | GROK_NO_PREFIX;
                    ++s;
                    if (!e) {
                        // The error is queued and scanning goes on after the opening brace, with
                        // the digits as ordinary text.
                        Zorv_yyerror("Missing right brace on \\x{}");
                        continue;
                    }
                    STRLEN len = (STRLEN)(e - s);
                    uv = Zorv_grok_hex(s, &len, &flags, nullptr);
                    // Continues after the brace even if the digits stopped earlier.
                    s = e + 1;
                } else {
                    // Without braces at most two digits belong to the escape.
                    STRLEN len = 2;
                    I32 flags = GROK_NO_PREFIX;
                    uv = Zorv_grok_hex(s, &len, &flags, nullptr);
                    s += len;
                }
            num_escape_insert:
                // Values below 80 are the same byte in both forms. From 80 to FF one byte is
                // enough while the output is still bytes; a value above 255 forces the switch to
                // UTF-8, so \x{100} is written as C4 80.
                if (uv >= 0x80) {
                    if (!has_utf8 && uv > 255) {
                        d = S_upgrade(sv, d, UTF8_MAXBYTES + (STRLEN)(send - s) + 1);
                        has_utf8 = true;
                    }
                    if (has_utf8) {
                        d = S_reserve(sv, d, UTF8_MAXBYTES, (STRLEN)(send - s));
                        d = (char *)Zorv_uvuni_to_utf8_flags((U8 *)d, uv, 0);
                        S_trans_utf8();
                    } else {
                        *d++ = (char)uv;
                    }
                } else {
                    *d++ = (char)uv;
                }
                continue;
            case 'N': {
                ++s;
                if (*s != '{') {
                    Zorv_yyerror("Missing braces on \\N{}");
                    continue;
                }
                ++s;
                char *const e = strchr(s, '}');
                if (!e) {
                    Zorv_yyerror(pat ? "Missing right brace on \\N{} or unescaped left brace "
                                       "after \\N."
                                     : "Missing right brace on \\N{}");
                    continue;
                }
                // A pattern containing \N{...} is built as UTF-8 whatever the character is.
                if (pat && !has_utf8) {
                    d = S_upgrade(sv, d, (STRLEN)(send - s) + 1);
                    has_utf8 = true;
                }
                if (s[0] == 'U' && s[1] == '+') {
                    s += 2;
                    I32 flags = GROK_ALLOW_UNDERSCORES | GROK_NO_PREFIX;
                    STRLEN len = (STRLEN)(e - s);
                    uv = Zorv_grok_hex(s, &len, &flags, nullptr);
                    // The digits must be present and reach up to the brace. On error the whole
                    // escape is skipped and gives no character.
                    if (e == s || s + len != e) {
                        Zorv_yyerror("Invalid hexadecimal number in \\N{U+...}");
                        s = e + 1;
                        continue;
                    }
                    if (pat) {
                        // The pattern compiler reads the escape itself.
                        s -= 5;
                        // With s moved back to the backslash, the length covers the whole escape:
                        // 8 bytes for \N{U+E9}.
                        const STRLEN n = (STRLEN)(e + 1 - s);
                        d = S_reserve(sv, d, n, (STRLEN)(send - e));
                        memcpy(d, s, n);
                        d += n;
                    } else {
                        if (!has_utf8) {
                            d = S_upgrade(sv, d, UTF8_MAXBYTES + (STRLEN)(send - s) + 1);
                            has_utf8 = true;
                        }
                        d = S_reserve(sv, d, UTF8_MAXBYTES, (STRLEN)(send - e));
                        d = (char *)Zorv_uvuni_to_utf8_flags((U8 *)d, uv, 0);
                    }
                    s = e + 1;
                    continue;
                }
                // A name: the charnames handler gives its characters.
                SV *res = Zorv_newSVpvn(s, (STRLEN)(e - s));
                // The handler also receives the escape as written, from the backslash three bytes
                // before the name through the brace, hence the 4 added to the length.
                res = S_new_constant(nullptr, 0, "charnames", 9, res, nullptr, s - 3,
                                     (STRLEN)(e - s) + 4);
                STRLEN len = 0;
                const char *str = "";
                // An undefined result leaves the empty string in place, so the escape adds no
                // characters.
                if (SvOK(res)) {
                    // The upgrade works on a temporary copy, so the scalar returned by the handler
                    // is not changed.
                    SV *copy = Zorv_sv_2mortal(Zorv_newSVsv(res));
                    Zorv_sv_utf8_upgrade_flags_grow(copy, (I32)SVopt_GET_MAGIC, 0);
                    str = SvPVX(copy);
                    len = SvCUR(copy);
                }
                const STRLEN rest = (STRLEN)(send - e);
                if (!Zorv_is_utf8_string((const U8 *)str, len) && len) {
                    Zorv_yyerror("Malformed UTF-8 returned by \\N");
                } else if (pat) {
                    // In a pattern the characters are written back as numeric escapes, so that a
                    // name standing for a special character such as * is matched literally.
                    d = S_named_for_pattern(sv, d, str, len, rest);
                } else {
                    if (!has_utf8) {
                        d = S_upgrade(sv, d, len + rest + 1);
                        has_utf8 = true;
                    }
                    d = S_reserve(sv, d, len, rest);
                    memcpy(d, str, len);
                    d += len;
                }
                SvREFCNT_dec(res);
                S_check_charname(s, e, this_utf8);
                s = e + 1;
                continue;
            }
            case 'c':
                s++;
                // A \c as the last thing in the text has no character to convert.
                if (s < send)
                    *d++ = (char)lex_toctrl(*s++);
                else
                    Zorv_yyerror("Missing control char name in \\c");
                continue;
            case 'b':
                *d++ = '\b';
                break;
            case 'n':
                *d++ = '\n';
                break;
            case 'r':
                *d++ = '\r';
                break;
            case 'f':
                *d++ = '\f';
                break;
            case 't':
                *d++ = '\t';
                break;
            case 'e':
                *d++ = '\033';
                break;
            case 'a':
                *d++ = '\007';
                break;
            default:
                // An unknown escape drops its backslash and keeps the character. Just letters and
                // digits earn a warning, since escaping punctuation is normal.
                if (lex_isalpha(*s) || lex_isdigit(*s))
                    Zorv_ck_warner(ZORV_WARN_MISC, "Unrecognized escape \\%c passed through", *s);
                goto default_action;
            }
            // The one-letter escapes arrive here with s still on the letter; the numeric and named
            // ones have moved s themselves.
            s++;
            continue;
        }

    default_action:
        // A non-ASCII character needs converting as soon as either side is UTF-8. A byte E9 from
        // byte source becomes C3 A9 in UTF-8 output; with neither side UTF-8 it is copied as it
        // is.
        if ((U8)*s >= 0x80 && (this_utf8 || has_utf8)) {
            STRLEN len = 1;
            UV nextuv = (U8)*s;
            if (this_utf8) {
                nextuv = Zorv_utf8n_to_uvchr((const U8 *)s, (STRLEN)(send - s), &len, 0);
                if (len == (STRLEN)-1 || !len) {
                    // A malformed byte stands for itself.
                    nextuv = (U8)*s;
                    len = 1;
                }
            }
            if (!has_utf8) {
                // The first wide character of UTF-8 source converts what was written so far,
                // before its own bytes are added.
                d = S_upgrade(sv, d, UTF8_MAXBYTES + (STRLEN)(send - s) + 1);
                has_utf8 = true;
            }
            s += len;
            // s has already moved, so the unread rest does not include the character being
            // written.
            d = S_reserve(sv, d, UTF8_MAXBYTES, (STRLEN)(send - s));
            d = (char *)Zorv_uvchr_to_utf8((U8 *)d, nextuv);
        } else {
            *d++ = *s++;
        }
    }

    *d = '\0';
    SvCUR(sv) = (STRLEN)(d - SvPVX(sv));
    if (SvCUR(sv) >= SvLEN(sv))
        Zorv_croak("panic: constant overflowed allocated space");
    SvFLAGS(sv) |= SVf_POK | SVp_POK;
    // Output that is still bytes is recoded from the source encoding, if one is set. This may turn
    // it into UTF-8, so the flag is read again.
    if (ZV_encoding && !has_utf8) {
        Zorv_sv_recode_to_utf8(sv, ZV_encoding);
        if (SvUTF8(sv))
            has_utf8 = true;
    }
    if (has_utf8) {
        SvFLAGS(sv) |= SVf_UTF8;
        S_trans_utf8();
    }
    // Returns spare room to the allocator, keeping one byte for the NUL. A few unused bytes are
    // not worth a reallocation.
    if (SvLEN(sv) - SvCUR(sv) > 5) {
        SvPVX(sv) = (char *)Zorv_safesysrealloc(SvPVX(sv), SvCUR(sv) + 1);
        SvLEN(sv) = SvCUR(sv) + 1;
    }
    // When the very first character starts a variable or a modifier, nothing was read. No op is
    // made then, and the caller can tell by the returned position.
    if (s > p->bufptr) {
        // A constant handler is chosen by the kind of text: patterns and strings have separate
        // hints, and the type passed along separates tr lists, replacements and other strings.
        if (ZV_hints & (pat ? HINT_NEW_RE : HINT_NEW_STRING)) {
            const char *type = "qq";
            STRLEN typelen = 2;
            if (trans) {
                type = "tr";
            } else if (p->in_what == OP_SUBST && !pat) {
                type = "s";
                typelen = 1;
            }
            sv = S_new_constant(start, (STRLEN)(s - start), pat ? "qr" : "q", pat ? 2 : 1, sv,
                                nullptr, type, typelen);
        }
        p->lookahead_value.opval = Zorv_newSVOP(OP_CONST, 0, sv);
    } else {
        SvREFCNT_dec(sv);
    }
    return s;
}

// Tells whether the text at s continues the variable just read with a subscript. Outside patterns
// the first characters settle it; in a pattern a brace may open a quantifier and a bracket a
// character class, so the contents are examined.
bool S_intuit_more(char *s) {
    parser *p = ZV_parser;
    if (p->bracket_depth)
        return true;
    if (s[0] == '-' && s[1] == '>' && (s[2] == '[' || s[2] == '{'))
        return true;
    if (*s != '{' && *s != '[')
        return false;
    if (!p->in_pattern)
        return true;

    if (*s == '{') {
        // A quantifier?
        s++;
        // The forms {3}, {3,} and {3,5} are quantifiers; a brace followed by something else is a
        // hash subscript.
        if (!lex_isdigit(*s))
            return true;
        while (lex_isdigit(*s))
            s++;
        if (*s == ',')
            s++;
        while (lex_isdigit(*s))
            s++;
        return *s != '}';
    }

    // A subscript or a character class: weigh the evidence.
    s++;
    // An empty pair or a leading caret makes sense in a character class, not in an index.
    if (*s == ']' || *s == '^')
        return false;
    const char *const send = strchr(s, ']');
    if (!send)
        return true; // it must be an expression
    // Positive evidence speaks for a character class and negative for a subscript, with a slight
    // lead for the class. For [a-z] the hyphen adds 60 to the starting 2. For [$i] the $ takes 3
    // and the variable 10 more, leaving -11.
    int weight = 2;
    int seen[256] = {};
    char tmpbuf[sizeof p->tokenbuf * 4];
    // 255 stands for no character yet, and 254 later stands for a backslash.
    unsigned un_char = 255;
    unsigned last_un_char;
    if (*s == '$') {
        weight -= 3;
    } else if (lex_isdigit(*s)) {
        // A lone digit is almost surely an index. Two digits weigh less: [12] falls to -8, regains
        // 5 because 1 and 2 are neighbours, and ends at -3, still a subscript.
        if (s[1] != ']') {
            if (lex_isdigit(s[1]) && s[2] == ']')
                weight -= 10;
        } else {
            weight -= 100;
        }
    }
    for (; s < send; s++) {
        last_un_char = un_char;
        un_char = (U8)*s;
        switch (*s) {
        case '@':
        case '&':
        case '$':
            // Repeating a sigil is pointless in a class but common in an expression.
            weight -= seen[un_char] * 10;
            if (lex_isword_lazy(s + 1, lex_utf())) {
                S_scan_ident(s, send, tmpbuf, sizeof tmpbuf, false);
                const STRLEN len = strlen(tmpbuf);
                // The name of an existing variable is strong evidence; an unknown or one-letter
                // name counts a tenth of that.
                if (len > 1 && Zorv_gv_fetchpvn_flags(tmpbuf, len, 0, SVt_PV))
                    weight -= 100;
                else
                    weight -= 10;
            } else if (*s == '$' && s[1] && strchr("[#!%*<>()-=", s[1])) {
                if (s[2] && strchr("])} =", s[2]))
                    weight -= 10;
                else
                    weight -= 1;
            }
            break;
        case '\\':
            un_char = 254;
            if (s[1]) {
                // Class escapes and an escaped bracket hardly occur in an index.
                if (strchr("wds]", s[1]))
                    weight += 100;
                else if (seen[(U8)'\''] || seen[(U8)'"'])
                    weight += 1;
                else if (strchr("rnftbxcav", s[1]))
                    weight += 40;
                else if (lex_isdigit(s[1])) {
                    weight += 40;
                    // The digits of a numeric escape are stepped over so that they are not weighed
                    // one by one.
                    while (s[1] && lex_isdigit(s[1]))
                        s++;
                }
            } else {
                weight += 100;
            }
            break;
        case '-':
            if (s[1] == '\\')
                weight += 50;
            // Usual ends of a range on either side of the hyphen, as in a-z or 0-9, speak for a
            // class.
            if (last_un_char < 256 && last_un_char && strchr("aA01! ", (int)last_un_char))
                weight += 30;
            if (s[2] && strchr("zZ79~", s[2]))
                weight += 30;
            if (last_un_char == 255 && (lex_isdigit(s[1]) || s[1] == '$'))
                weight -= 5; // a negative subscript
            break;
        default:
            // At the start of a word, not after a sigil or another word character, the whole run
            // of letters is taken; a keyword or function name in it points to an expression.
            if (!(last_un_char < 128 && lex_isword((char)last_un_char)) && last_un_char != '$' &&
                last_un_char != '@' && last_un_char != '&' && lex_isalpha(*s) && s[1] &&
                lex_isalpha(s[1])) {
                char *d = tmpbuf;
                while (lex_isalpha(*s) && d < tmpbuf + sizeof tmpbuf - 1)
                    *d++ = *s++;
                *d = '\0';
                if (Zorv_keyword(tmpbuf, (I32)(d - tmpbuf), false))
                    weight -= 150;
            }
            // Neighbouring characters such as ab or 12 look like a list of members.
            if (un_char == last_un_char + 1)
                weight += 5;
            // A class has no need to name a character twice, so repeats count against it.
            weight -= seen[un_char];
            break;
        }
        seen[un_char]++;
    }
    // Zero is a tie and goes to the character class.
    return weight < 0;
}
