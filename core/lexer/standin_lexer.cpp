// Services the lexer calls whose own areas are not built yet. Each does what is
// reachable with what exists and otherwise dies with a panic.
#include <stdio.h>

#include "lexer/lexer_internal.h"

extern "C" {

// ---- interpreter state set by switches, eval and the symbol tables ----
bool ZV_minus_n = false;
bool ZV_minus_p = false;
bool ZV_doextract = false;
HV *ZV_debstash = nullptr;
HV *ZV_globalstash = nullptr;

// ---- character classes: ASCII is known, other characters need the tables ----
bool Zorv_is_utf8_alnum(const U8 *p) {
    if (*p >= 0x80)
        Zorv_croak("panic: is_utf8_alnum without Unicode tables");
    return lex_isword((char)*p);
}

bool Zorv_is_utf8_idcont(const U8 *p) {
    if (*p >= 0x80)
        Zorv_croak("panic: is_utf8_idcont without Unicode tables");
    return lex_isword((char)*p);
}

bool Zorv_is_utf8_digit(const U8 *p) {
    if (*p >= 0x80)
        Zorv_croak("panic: is_utf8_digit without Unicode tables");
    return lex_isdigit((char)*p);
}

bool Zorv_is_utf8_mark(const U8 *p) {
    if (*p >= 0x80)
        Zorv_croak("panic: is_utf8_mark without Unicode tables");
    return false;
}

} // extern "C"

// ---- the word rules: the words the quote-like operators and the end of the
// program text need; every other word waits for the keyword rules ----

namespace {

[[noreturn]] void S_no_word_rules(const char *word) {
    Zorv_croak("panic: word \"%s\" without the keyword rules", word);
}

// The body of q, qq and qx.
char *S_quote_word(char *s) {
    s = S_scan_str(s, false, false);
    if (!s)
        S_missingterm(nullptr);
    return s;
}

} // namespace

I32 S_word_token(char *s) {
    parser *p = ZV_parser;
    if (s[0] == ':' && s[1] == ':')
        S_no_word_rules("::");
    STRLEN len;
    char *d = S_scan_word(s, p->tokenbuf, sizeof p->tokenbuf, false, &len);
    const char *w = p->tokenbuf;
    const bool anydelim =
        (len == 1 && strchr("msyq", w[0])) ||
        (len == 2 && ((w[0] == 't' && w[1] == 'r') || (w[0] == 'q' && strchr("qwxr", w[1]))));
    if (!anydelim && d[0] == ':' && d[1] == ':' && strcmp(w, "CORE") != 0)
        S_no_word_rules(w);
    const char *t = d;
    while (t < p->buf_end && lex_isspace(*t))
        t++;
    if (t[0] == '=' && t[1] == '>') {
        OP *o = Zorv_newSVOP(OP_CONST, 0, S_newSV_maybe_utf8(w, len));
        o->op_private = OPpCONST_BARE;
        p->lookahead_value.opval = o;
        return lex_termtok(TOKEN_BAREWORD, d);
    }
    I32 k = Zorv_keyword(w, (I32)len, false);
    if (k < 0 && p->expect == EXPECT_OPERATOR)
        k = -k; // no override is looked for where an operator stands
    switch (k) {
    case KEY___DATA__:
    case KEY___END__:
        S_hand_over_data(k == KEY___DATA__);
        return LEX_FAKE_EOF;
    case KEY_m:
        return lex_term_sublex(S_scan_pat(d, OP_MATCH));
    case KEY_qr:
        return lex_term_sublex(S_scan_pat(d, OP_QR));
    case KEY_s:
        s = S_scan_subst(d);
        if (p->lookahead_value.ival)
            return lex_term_sublex(s);
        return lex_plaintok(1, s); // provokes the syntax error
    case KEY_tr:
    case KEY_y:
        return lex_term_sublex(S_scan_trans(d));
    case KEY_q:
        s = S_quote_word(d);
        p->lookahead_value.ival = OP_CONST;
        return lex_term_sublex(s);
    case KEY_qq:
        s = S_quote_word(d);
        p->lookahead_value.ival = OP_STRINGIFY;
        if (SvIVX(p->quoted_text) == '\'')
            SvIVX(p->quoted_text) = 0; // qq'...' still interpolates
        return lex_term_sublex(s);
    case KEY_qx:
        s = S_quote_word(d);
        S_readpipe_override();
        return lex_term_sublex(s);
    case KEY_x:
        if (p->expect == EXPECT_OPERATOR) {
            p->lookahead_value.ival = OP_REPEAT;
            p->expect = EXPECT_TERM;
            p->bufptr = d;
            return S_ao(TOKEN_OP_MULTIPLY);
        }
        break;
    default:
        break;
    }
    S_no_word_rules(w);
}

// ---- variable names: package variables; lexical ones wait for their tokens ----
I32 S_pending_ident() {
    parser *p = ZV_parser;
    const char pit = p->ident_pending;
    p->ident_pending = 0;
    const char *name = p->tokenbuf;
    const STRLEN len = strlen(name);
    if (p->declaring)
        Zorv_croak("panic: declaration of %s without lexical variable tokens", name);
    if (!strchr(name, ':') && ZV_compcv && Zorv_pad_findmy(name, len, 0) != NOT_IN_PAD)
        Zorv_croak("panic: lexical %s without lexical variable tokens", name);
    if (pit == '@' && p->lexer_state != LEXST_CODE && !p->bracket_depth &&
        Zorv_ckwarn(ZORV_WARN_AMBIGUOUS)) {
        GV *gv = Zorv_gv_fetchpvn_flags(name + 1, len - 1, 0, SVt_PVAV);
        const bool missing =
            !gv || !isGV_with_GP(gv) || !GvGP(gv) || (name[0] == '@' ? !GvAV(gv) : !GvHV(gv));
        if (missing && !(len == 2 && (name[1] == '-' || name[1] == '+')))
            Zorv_warner(ZORV_WARN_AMBIGUOUS, "Possible unintended interpolation of %s in string",
                        name);
    }
    OP *o = Zorv_newSVOP(OP_CONST, 0, Zorv_newSVpvn(name + 1, len - 1));
    o->op_private = OPpCONST_ENTERED;
    const svtype type = name[0] == '$' ? SVt_PV : name[0] == '@' ? SVt_PVAV : SVt_PVHV;
    constexpr I32 added_in_eval = 0x8;
    I32 flags = ZV_in_eval ? (GV_ADDMULTI | added_in_eval) : GV_ADD;
    if (name[0] == '%' && len > 2 && name[len - 1] == ':' && name[len - 2] == ':')
        flags = 0; // a package's symbol table is not made by naming it
    Zorv_gv_fetchpvn_flags(name + 1, len - 1, flags, type);
    p->lookahead_value.opval = o;
    return TOKEN_BAREWORD;
}

// ---- here-documents, input symbols and format lines ----
char *S_scan_heredoc(char *s) {
    (void)s;
    Zorv_croak("panic: scan_heredoc without here-documents");
}

char *S_scan_inputsymbol(char *start) {
    (void)start;
    Zorv_croak("panic: scan_inputsymbol without input symbols");
}

char *S_scan_formline(char *s) {
    (void)s;
    Zorv_croak("panic: scan_formline without format lines");
}

// ---- switches, start-up state and services of other areas; weak, so that
// their own definitions replace them ----
extern "C" {

__attribute__((weak)) extern const char ZV_warn_nosemi[] = "Semicolon seems to be missing";



__attribute__((weak)) bool Zorv_sv_cat_decode(SV *dsv, SV *encoding, SV *ssv, int *offset,
                                              char *tstr, int tlen) {
    (void)dsv;
    (void)encoding;
    (void)ssv;
    (void)offset;
    (void)tstr;
    (void)tlen;
    Zorv_croak("panic: sv_cat_decode without source-encoding objects");
}

} // extern "C"
