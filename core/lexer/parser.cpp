// The parser record of a compilation unit, the forced-token queue and the small
// tokenizer helpers every lexer area uses.
#include "lexer/lexer_internal.h"

extern "C" {
// Records form a stack through their previous links: Zorv_lex_start pushes one and
// Zorv_parser_free pops it, so a nested unit can be lexed while the outer one waits.
parser *ZV_parser = nullptr;
}

namespace {

constexpr I32 S_STACK_START = 200;
constexpr size_t S_BRACKETS_START = 120;
constexpr size_t S_CASEMODS_START = 12;

} // namespace

extern "C" {

void Zorv_lex_start(SV *line, ZorvIO *rsfp, bool new_filter) {
    // The memory must be zeroed: forced_count, bracket_depth and casemod_depth are not set below
    // and have to start as empty counts.
    parser *p = (parser *)Zorv_safesyscalloc(1, sizeof(parser));
    parser *const oparser = ZV_parser;
    p->previous = oparser;
    ZV_parser = p;

    p->stack = (parser_frame *)Zorv_safesyscalloc((size_t)S_STACK_START, sizeof(parser_frame));
    p->stack_top = p->stack;
    p->stack_size = S_STACK_START;
    p->lookahead = -2;

    // Leaving the current scope, normally or by an exception, releases the record.
    Zorv_save_pushptr(p, SAVEt_PARSER);

    p->outer_curcop = ZV_curcop;
    p->statement_line = 0xFFFFFFFFu;
    p->lexer_state = LEXST_CODE;
    p->expect = EXPECT_STATEMENT;
    p->source = rsfp;
    p->error_count = oparser ? oparser->error_count : 0;
    // A nested unit shares the outer unit's filter list by taking a reference, unless it asks for
    // its own. Either way the record owns one reference, which Zorv_parser_free gives back.
    if (new_filter || !oparser)
        p->filters = (AV *)Zorv_newSV_type(SVt_PVAV);
    else
        p->filters = (AV *)SvREFCNT_inc((SV *)oparser->filters);

    p->bracket_kinds = (U8 *)Zorv_safesysmalloc(S_BRACKETS_START);
    p->casemod_stack = (char *)Zorv_safesysmalloc(S_CASEMODS_START);
    // S_str_casemod searches this stack with strchr, so it has to be a terminated string even
    // while it is empty.
    p->casemod_stack[0] = '\0';

    STRLEN len = 0;
    const char *s = line ? lex_sv_pv(line, &len) : nullptr;
    if (!line || !len) {
        p->linestr = Zorv_newSVpvn("\n;", 2);
    } else if (SvREADONLY(line) || s[len - 1] != ';') {
        // A private copy, because the text is read-only or needs an ending. Text "a+b" becomes
        // "a+b\n;": the newline ends a comment on the last line, which would otherwise swallow the
        // ";".
        p->linestr = Zorv_newSVpvn_flags(s, len, SvUTF8(line) ? SVf_UTF8 : 0);
        if (s[len - 1] != ';')
            Zorv_sv_catpvn_flags(p->linestr, "\n;", 2, 0);
    } else {
        p->linestr = SvREFCNT_inc(line);
        SvFLAGS(line) &= ~SVs_TEMP;
    }
    char *buf = SvPVX(p->linestr);
    p->bufptr = p->token_start = p->prev_token_start = p->line_start = buf;
    p->buf_end = buf + SvCUR(p->linestr);
}

void Zorv_parser_free(parser *p) {
    ZV_curcop = p->outer_curcop;
    SvREFCNT_dec(p->linestr);
    // Standard input stays open and just has its error state cleared. A source shared with the
    // outer record also stays open, since that unit still reads from it; this needs p->previous,
    // so the record itself is freed last.
    if (p->source == Zorv_ZorvIO_stdin())
        Zorv_ZorvIO_clearerr(p->source);
    else if (p->source && (!p->previous || p->source != p->previous->source))
        Zorv_ZorvIO_close(p->source);
    SvREFCNT_dec((SV *)p->filters);
    Zorv_safesysfree(p->stack);
    Zorv_safesysfree(p->bracket_kinds);
    Zorv_safesysfree(p->casemod_stack);
    ZV_parser = p->previous;
    Zorv_safesysfree(p);
}

void Zorv_lex_end(void) {
    ZV_doextract = false;
}

} // extern "C"

// The queue is a fixed array: a producer forcing one token too many is a bug in
// the tokenizer, never something to write past the record for.
token_value *S_forced_value_slot() {
    // Gives the value cell of the token about to be forced. Fill it before calling S_force_next,
    // which advances forced_count and so moves on to another cell.
    parser *p = ZV_parser;
    if (p->forced_count >= ZORV_FORCED_MAX)
        Zorv_croak("panic: forced-token queue overflow");
    return &p->forced_values[p->forced_count];
}

// The queue is last in, first out: S_pop_forced takes the token forced last, so a producer forces
// a sequence in reverse. To deliver "(" after a function token, force "(" first.
void S_force_next(I32 type) {
    parser *p = ZV_parser;
    if (p->forced_count >= ZORV_FORCED_MAX)
        Zorv_croak("panic: forced-token queue overflow");
    p->forced_types[p->forced_count++] = type;
    // The first forced token saves the state and expectation to return to. Later ones must not, or
    // LEXST_FORCED would be saved as the state to resume. A caller therefore sets lexer_state and
    // expect before forcing.
    if (p->lexer_state != LEXST_FORCED) {
        p->deferred_state = p->lexer_state;
        p->deferred_expect = p->expect;
        p->lexer_state = LEXST_FORCED;
    }
}

I32 S_pop_forced() {
    parser *p = ZV_parser;
    if (p->forced_count <= 0)
        Zorv_croak("panic: forced-token queue empty");
    const I32 ix = --p->forced_count;
    p->lookahead_value = p->forced_values[ix];
    // Taking the last token resumes the interrupted state, so the next step scans text again.
    if (!p->forced_count) {
        p->lexer_state = p->deferred_state;
        p->expect = p->deferred_expect;
        p->deferred_state = LEXST_CODE;
    }
    return p->forced_types[ix];
}

// bracket_kinds keeps at least ten bytes of room beyond a depth past 100.
void S_push_bracket(U8 kind) {
    parser *p = ZV_parser;
    // The first 101 pushes fit the starting 120 bytes. At depth 101 the block becomes 111 bytes
    // and index 101 is written.
    if (p->bracket_depth > 100)
        p->bracket_kinds =
            (U8 *)Zorv_safesysrealloc(p->bracket_kinds, (size_t)p->bracket_depth + 10);
    p->bracket_kinds[p->bracket_depth++] = kind;
}

// Warns that a term stands where an operator should be, then guesses a cause from the previous
// token. bufptr is moved to s while the messages are made and put back at the end, so the scan
// position does not change.
void S_no_op(const char *what, char *s) {
    parser *p = ZV_parser;
    char *const oldbp = p->bufptr;
    const bool is_first = p->token_start == p->line_start;
    if (!s)
        s = oldbp;
    else
        p->bufptr = s;
    S_yywarn(Zorv_form("%s found where operator expected", what));
    if (Zorv_ckwarn_d(ZORV_WARN_SYNTAX)) {
        const bool utf = lex_utf();
        const char *const t0 = p->prev_token_start;
        if (is_first) {
            Zorv_warner(ZORV_WARN_SYNTAX, "\t(Missing semicolon on previous line?)\n");
        } else if (t0 && lex_isidfirst_lazy(t0, utf)) {
            // Walks over a name with its "::" parts. The hint is given if the name ends before
            // bufptr and white space follows it, as in "foo $x".
            const char *t = t0;
            while (lex_isword_lazy(t, utf) || *t == ':')
                t += lex_char_len(t, utf);
            if (t < p->bufptr && lex_isspace(*t))
                Zorv_warner(ZORV_WARN_SYNTAX, "\t(Do you need to predeclare %-p?)\n",
                            Zorv_newSVpvn_flags(t0, (STRLEN)(t - t0), SVs_TEMP));
        } else {
            const STRLEN n = s > oldbp ? (STRLEN)(s - oldbp) : 0;
            Zorv_warner(ZORV_WARN_SYNTAX, "\t(Missing operator before %-p?)\n",
                        Zorv_newSVpvn_flags(oldbp, n, SVs_TEMP));
        }
    }
    p->bufptr = oldbp;
}

// Dies naming the missing terminator: the text in s up to its last newline, or quote_close when s
// is null. A control character is shown as "^" and a second character.
void S_missingterm(char *s) {
    char tmpbuf[3];
    if (s) {
        char *nl = strrchr(s, '\n');
        if (nl)
            *nl = '\0';
    } else {
        const U8 c = (U8)ZV_parser->quote_close;
        if (c < 32 || c == 127) {
            tmpbuf[0] = '^';
            tmpbuf[1] = (char)lex_toctrl((char)c);
        } else {
            tmpbuf[0] = (char)c;
            tmpbuf[1] = '\0';
        }
        tmpbuf[2] = '\0';
        s = tmpbuf;
    }
    // The terminator is shown in double quotes unless it contains one itself.
    const char q = strchr(s, '"') ? '\'' : '"';
    Zorv_croak("Can't find string terminator %c%s%c anywhere before EOF", q, s, q);
}

// Turns an operator directly followed by "=" into its assignment form, so "&&" and "=" give
// TOKEN_OP_ASSIGN with OP_ANDASSIGN. For types not tested here, lookahead_value keeps what the
// caller put there.
I32 S_ao(I32 toketype) {
    parser *p = ZV_parser;
    if (*p->bufptr != '=')
        return toketype;
    p->bufptr++;
    if (toketype == TOKEN_OP_ANDAND)
        p->lookahead_value.ival = OP_ANDASSIGN;
    else if (toketype == TOKEN_OP_OROR)
        p->lookahead_value.ival = OP_ORASSIGN;
    else if (toketype == TOKEN_OP_DOR)
        p->lookahead_value.ival = OP_DORASSIGN;
    return TOKEN_OP_ASSIGN;
}

I32 S_deprecate_commaless_var_list() {
    ZV_parser->expect = EXPECT_TERM;
    Zorv_ck_warner_d(ZORV_WARN_DEPRECATED, "Use of comma-less variable list is deprecated");
    return ',';
}

bool S_feature_is_enabled(const char *name, STRLEN namelen) {
    constexpr STRLEN prefix = sizeof "feature_" - 1;
    char key[prefix + 16] = "feature_";
    // The key holds 8 prefix bytes and 16 more, so a name of up to 15 bytes leaves the last byte
    // zero. Longer names count as disabled.
    if (namelen > 15 || !ZV_hintgv || !isGV_with_GP(ZV_hintgv) || !GvGP(ZV_hintgv))
        return false;
    HV *hinthv = GvHV(ZV_hintgv);
    if (!hinthv)
        return false;
    memcpy(key + prefix, name, namelen);
    constexpr int exists = 8;
    return Zorv_hv_common_key_len(hinthv, key, (I32)(prefix + namelen), exists, nullptr, 0) !=
           nullptr;
}
