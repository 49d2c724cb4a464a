// Services the lexer calls whose own areas are not built yet. Each does what is
// reachable with what exists and otherwise dies with a panic.
#include <stdio.h>

#include "lexer/lexer_internal.h"

namespace {

// The place of a compile error when no source text can be quoted.
const char *S_describe_lookahead(const parser *p, int yychar, char *buf, size_t size) {
    if (yychar > 255)
        return "next token ???";
    if (yychar == -2) {
        if (p->lexer_state == LEXST_CODE ||
            (p->lexer_state == LEXST_FORCED && p->deferred_state == LEXST_CODE))
            return "at end of line";
        return p->in_pattern ? "within pattern" : "within string";
    }
    const U8 c = (U8)yychar;
    if (yychar < 32)
        snprintf(buf, size, "next char ^%c", (char)(c ^ 64));
    else if (c < 127)
        snprintf(buf, size, "next char %c", (char)c);
    else
        snprintf(buf, size, "next char \\%03o", (unsigned)c);
    return buf;
}

} // namespace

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

// ---- compile errors, as the parser driver reports them ----
I32 Zorv_yyerror(const char *s) {
    parser *p = ZV_parser;
    if (!p) {
        // Ops built outside any compilation have no token position to report.
        SV *msv = Zorv_mess("%s", s);
        if (ZV_in_eval & EVAL_WARNONLY)
            Zorv_ck_warner_d(ZORV_WARN_SYNTAX, "%-p", (void *)msv);
        else
            Zorv_qerror(msv);
        return 0;
    }
    const char *where = nullptr;
    const char *context = nullptr;
    STRLEN contlen = 0;
    char where_buf[32];
    const int yychar = p->lookahead;
    const bool near_prev = p->prev_token_start && p->prev_token_start < p->bufptr &&
                           p->bufptr - p->prev_token_start < 200 &&
                           p->prev_token_start != p->token_start;
    char **near = nullptr;
    if (!yychar || (yychar == ';' && !p->source))
        where = "at EOF";
    else if (near_prev)
        near = p->token_start != p->bufptr ? &p->prev_token_start : nullptr;
    else if (p->token_start && p->token_start < p->bufptr && p->bufptr - p->token_start < 200)
        near = &p->token_start;
    if (near) {
        while (*near < p->bufptr && lex_isspace(**near))
            (*near)++;
        context = *near;
        contlen = (STRLEN)(p->bufptr - *near);
    } else if (!where) {
        where = S_describe_lookahead(p, yychar, where_buf, sizeof where_buf);
    }

    SV *msg = Zorv_newSVpvn_flags(s, strlen(s), SVs_TEMP);
    GV *filegv = CopFILEGV(ZV_curcop);
    // A statement without a file shows the formatter's text for a null string.
    const char *file =
        filegv && isGV_with_GP(filegv) && GvGP(filegv) && GvSV_(filegv) && SvPOK(GvSV_(filegv))
            ? SvPVX_const(GvSV_(filegv))
            : "(null)";
    Zorv_sv_catpvf(msg, " at %s line %ld, ", file, (long)CopLINE(ZV_curcop));
    if (context) {
        Zorv_sv_catpvn_flags(msg, "near \"", 6, 0);
        Zorv_sv_catpvn_flags(msg, context, contlen, 0);
        Zorv_sv_catpvn_flags(msg, "\"\n", 2, 0);
    } else {
        Zorv_sv_catpvf(msg, "%s\n", where);
    }
    const I32 line = (I32)CopLINE(ZV_curcop);
    if (p->quote_start_line < p->quote_end_line &&
        (line == p->quote_end_line || line == p->quote_end_line + 1)) {
        Zorv_sv_catpvf(msg, "  (Might be a runaway multi-line %c%c string starting on line %ld)\n",
                       p->quote_open, p->quote_close, (long)p->quote_start_line);
        p->quote_end_line = 0;
    }
    if (ZV_in_eval & EVAL_WARNONLY)
        Zorv_ck_warner_d(ZORV_WARN_SYNTAX, "%-p", msg);
    else
        Zorv_qerror(msg);
    if (p->error_count < 10) {
        p->declaring = 0;
        p->declared_class = nullptr;
        return 0;
    }
    if (ZV_in_eval)
        Zorv_croak("panic: yyerror inside an eval without $@");
    Zorv_croak("%s has too many errors.\n", file);
}

} // extern "C"

I32 S_yywarn(const char *s) {
    ZV_in_eval |= EVAL_WARNONLY;
    Zorv_yyerror(s);
    ZV_in_eval &= (U8)~EVAL_WARNONLY;
    return 0;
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
