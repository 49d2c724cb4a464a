// A listing of the tokens of a text, one line per token with its code and its
// value, for tests of the tokenizer.
#include <stdio.h>

#include "lexer/lexer_internal.h"

namespace {

// Indexed by token code minus TOKEN_BAREWORD, so the order here has to follow the order of the
// token codes exactly.
const char *const S_token_names[] = {
    "BAREWORD",      "METHOD_NAME", "METHOD_PAREN", "TERM",        "PATTERN_OP",   "LEXICAL_VAR",
    "SUB_NOARGS",    "SUB_UNARY",   "SUB_LISTOP",   "PLUGIN_EXPR", "PLUGIN_STMT",  "LABEL",
    "KW_FORMAT",     "KW_SUB",      "KW_ANONSUB",   "KW_PACKAGE",  "KW_USE",       "KW_WHILE",
    "KW_UNTIL",      "KW_IF",       "KW_UNLESS",    "KW_ELSE",     "KW_ELSIF",     "KW_CONTINUE",
    "KW_FOR",        "KW_GIVEN",    "KW_WHEN",      "KW_DEFAULT",  "LOOP_CONTROL", "OP_RANGE",
    "ELLIPSIS_STMT", "FUNC_NOARGS", "UNARY_PAREN",  "FUNC_PAREN",  "UNARY",        "LISTOP",
    "OP_RELATIONAL", "OP_EQUALITY", "OP_MULTIPLY",  "OP_ADD",      "LAST_INDEX",   "KW_DO",
    "HASH_BRACE",    "PLAIN_CALL",  "KW_LOCAL",     "KW_MY",       "KW_MY_SUB",    "KW_REQUIRE",
    "ATTR_COLON",    "PREC_LOWEST", "OP_LOW_DOR",   "OP_LOW_OR",   "OP_LOW_AND",   "OP_LOW_NOT",
    "OP_ASSIGN",     "OP_DOR",      "OP_OROR",      "OP_ANDAND",   "OP_BITOR",     "OP_BITAND",
    "OP_SHIFT",      "OP_BIND",     "OP_REFERENCE", "PREC_NEGATE", "OP_POWER",     "OP_POSTDEC",
    "OP_POSTINC",    "OP_PREDEC",   "OP_PREINC",    "OP_ARROW",    "PLACEHOLDER",
};
// Counts the codes from 258 up to and including TOKEN_PLACEHOLDER. Only the number of names is
// checked: two swapped names still compile and mislabel tokens.
static_assert(sizeof S_token_names / sizeof *S_token_names == TOKEN_PLACEHOLDER - 257,
              "a name for every token code");

// Tells which field of token_value a token uses: op reads opval, text reads pval, and both optype
// and number read ival, the first as an op code and the second as a plain integer. For none the
// value is not read.
enum class kind { none, op, text, optype, number };

// Decides ownership as well as printing, because S_token_dump frees opval for the tokens that are
// kind::op here. A token in the wrong group would have the wrong field read or freed. A code with
// no case prints as its name alone.
kind S_kind(I32 tok) {
    // Relies on the codes from TOKEN_BAREWORD to TOKEN_PLUGIN_STMT being consecutive, so a code
    // inserted between them becomes an op token too.
    if (tok >= TOKEN_BAREWORD && tok <= TOKEN_PLUGIN_STMT)
        return kind::op;
    switch (tok) {
    case TOKEN_LABEL:
        return kind::text;
    case TOKEN_LOOP_CONTROL:
    case TOKEN_FUNC_NOARGS:
    case TOKEN_UNARY_PAREN:
    case TOKEN_FUNC_PAREN:
    case TOKEN_UNARY:
    case TOKEN_LISTOP:
    case TOKEN_OP_RELATIONAL:
    case TOKEN_OP_EQUALITY:
    case TOKEN_OP_MULTIPLY:
    case TOKEN_OP_ADD:
    case TOKEN_OP_LOW_OR:
    case TOKEN_OP_BITOR:
    case TOKEN_OP_BITAND:
    case TOKEN_OP_SHIFT:
    case TOKEN_OP_BIND:
    case TOKEN_OP_POWER:
    case TOKEN_OP_ASSIGN:
        return kind::optype;
    case TOKEN_KW_WHILE:
    case TOKEN_KW_UNTIL:
    case TOKEN_KW_IF:
    case TOKEN_KW_UNLESS:
    case TOKEN_KW_ELSIF:
    case TOKEN_KW_FOR:
    case TOKEN_KW_GIVEN:
    case TOKEN_KW_WHEN:
    case TOKEN_OP_RANGE:
    case TOKEN_KW_USE:
    case TOKEN_KW_MY:
    case TOKEN_KW_LOCAL:
    case TOKEN_KW_DO:
    case TOKEN_KW_REQUIRE:
        return kind::number;
    default:
        return kind::none;
    }
}

// Stops at the first NUL, so string data goes through S_describe_string, which writes a zero byte
// as \x{0}.
void S_cat(SV *out, const char *s) {
    Zorv_sv_catpvn_flags(out, s, strlen(s), 0);
}

// A string in double quotes; bytes outside printable ASCII as \x{..}.
void S_describe_string(SV *out, const char *s, STRLEN len, bool utf8) {
    // The leading u keeps texts with the same bytes apart. Bytes C3 A9 print as u"\x{e9}" when
    // utf8 is set and as "\x{c3}\x{a9}" when it is not.
    if (utf8)
        S_cat(out, "u");
    S_cat(out, "\"");
    const char *const end = s + len;
    while (s < end) {
        const U8 c = (U8)*s;
        char buf[32];
        if (utf8 && c >= 0x80) {
            STRLEN clen = 0;
            UV uv = Zorv_utf8n_to_uvuni((const U8 *)s, (STRLEN)(end - s), &clen, UTF8_QUIET_CHECK);
            // A sequence that does not decode is printed as its first byte alone. Setting clen to
            // 1 keeps the loop moving forward, where adding a length of -1 would step back.
            if (clen == (STRLEN)-1 || !clen) {
                uv = c;
                clen = 1;
            }
            snprintf(buf, sizeof buf, "\\x{%lx}", (unsigned long)uv);
            s += clen;
        } else {
            // Quotes and backslashes are escaped so the closing quote stays unambiguous, and
            // newlines so that a token keeps to one line. Newline is tested before the control
            // range, which would otherwise print it as \x{a}; a tab does print as \x{9}.
            if (c == '"' || c == '\\')
                snprintf(buf, sizeof buf, "\\%c", c);
            else if (c == '\n')
                snprintf(buf, sizeof buf, "\\n");
            else if (c < 32 || c >= 127)
                snprintf(buf, sizeof buf, "\\x{%x}", c);
            else
                snprintf(buf, sizeof buf, "%c", c);
            s++;
        }
        S_cat(out, buf);
    }
    S_cat(out, "\"");
}

// The string form is tested first, so a scalar holding both a string and a number prints as the
// quoted string. A defined value that is none of string, integer or float prints as "?".
void S_describe_sv(SV *out, SV *sv) {
    char buf[64];
    if (!sv || sv == &ZV_sv_undef || !SvOK(sv)) {
        S_cat(out, "undef");
    } else if (SvPOK(sv)) {
        S_describe_string(out, SvPVX(sv), SvCUR(sv), SvUTF8(sv));
    } else if (SvIOK(sv)) {
        snprintf(buf, sizeof buf, "%ld", (long)SvIVX(sv));
        S_cat(out, buf);
    } else if (SvNOK(sv)) {
        snprintf(buf, sizeof buf, "%g", (double)SvNVX(sv));
        S_cat(out, buf);
    } else {
        S_cat(out, "?");
    }
}

// Writes the op's name, then details for some types, then its children in parentheses by
// recursion, giving the form name(child, child). Cases that return leave the children out; those
// that break go on to them.
void S_describe_op(SV *out, OP *o) {
    if (!o) {
        S_cat(out, "null");
        return;
    }
    S_cat(out, ZV_op_name[o->op_type]);
    switch (o->op_type) {
    case OP_CONST: {
        S_cat(out, " ");
        S_describe_sv(out, cSVOPx(o)->op_sv);
        const U8 priv = o->op_private;
        if (priv & OPpCONST_BARE)
            S_cat(out, " bare");
        if (priv & OPpCONST_ENTERED)
            S_cat(out, " entered");
        if (priv & OPpCONST_ARYBASE)
            S_cat(out, " arybase");
        return;
    }
    case OP_MATCH:
    case OP_QR:
    case OP_SUBST: {
        const U32 f = cPMOPx(o)->op_pmflags;
        static const struct {
            U32 flag;
            char letter;
        } letters[] = {{PMf_MULTILINE, 'm'}, {PMf_SINGLELINE, 's'}, {PMf_FOLD, 'i'},
                       {PMf_EXTENDED, 'x'},  {PMf_KEEPCOPY, 'p'},   {PMf_KEEP, 'o'},
                       {PMf_GLOBAL, 'g'},    {PMf_CONTINUE, 'c'},   {PMf_EVAL, 'e'},
                       {PMf_ONCE, '?'}};
        S_cat(out, "/");
        // Letters come out in table order, not as written in the source: a pattern with both g and
        // i set prints "/ig".
        for (const auto &l : letters) {
            if (f & l.flag) {
                const char s[2] = {l.letter, '\0'};
                S_cat(out, s);
            }
        }
        return;
    }
    case OP_GV: {
        GV *gv = (GV *)cSVOPx(o)->op_sv;
        HV *stash = GvSTASH(gv);
        S_cat(out, " *");
        // The package prefix is left out when the glob has no stash or the stash has no name.
        if (stash && HvNAME_get(stash)) {
            S_cat(out, HvNAME_get(stash));
            S_cat(out, "::");
        }
        S_cat(out, GvNAME(gv));
        return;
    }
    case OP_PADANY:
    case OP_PADSV: {
        char buf[32];
        snprintf(buf, sizeof buf, "[%lu]", (unsigned long)o->op_targ);
        S_cat(out, buf);
        break;
    }
    case OP_TRANS: {
        char buf[32];
        snprintf(buf, sizeof buf, "/%02x", o->op_private);
        S_cat(out, buf);
        return;
    }
    default:
        break;
    }
    // op_first is read only when OPf_KIDS says the op has children.
    if (!(o->op_flags & OPf_KIDS))
        return;
    S_cat(out, "(");
    bool first = true;
    for (OP *kid = cUNOPx(o)->op_first; kid; kid = kid->op_sibling) {
        if (kid->op_type == OP_PUSHMARK)
            continue;
        if (!first)
            S_cat(out, ", ");
        S_describe_op(out, kid);
        // Set only after a child is printed, so a skipped OP_PUSHMARK at the front leaves no stray
        // comma. An op whose only child is a pushmark prints "()".
        first = false;
    }
    S_cat(out, ")");
}

void S_describe_token(SV *out, I32 tok, const token_value &v) {
    char buf[64];
    // Codes below the named ones stand for single characters. A semicolon prints as itself, while
    // a space prints as #32 and the end of input as #0.
    if (tok < TOKEN_BAREWORD) {
        if (tok > 32 && tok < 127)
            snprintf(buf, sizeof buf, "%c", (char)tok);
        else
            snprintf(buf, sizeof buf, "#%d", (int)tok);
        S_cat(out, buf);
        return;
    }
    // Together with the test above, this keeps the index into S_token_names within the table.
    if (tok > TOKEN_PLACEHOLDER) {
        snprintf(buf, sizeof buf, "#%d", (int)tok);
        S_cat(out, buf);
        return;
    }
    S_cat(out, S_token_names[tok - TOKEN_BAREWORD]);
    switch (S_kind(tok)) {
    case kind::op:
        S_cat(out, " ");
        S_describe_op(out, v.opval);
        break;
    case kind::text:
        S_cat(out, " ");
        S_describe_string(out, v.pval, strlen(v.pval), false);
        break;
    case kind::optype:
        // The range test guards the lookup in ZV_op_name; a zero ival prints the token name alone.
        if (v.ival > 0 && v.ival < OP_max) {
            S_cat(out, " ");
            S_cat(out, ZV_op_name[v.ival]);
        }
        break;
    case kind::number:
        snprintf(buf, sizeof buf, " %d", (int)v.ival);
        S_cat(out, buf);
        break;
    case kind::none:
        break;
    }
}

} // namespace

// Runs the lexer without a parser behind it and lists each token as it arrives. A limit of zero or
// less means no limit. The caller owns the returned SV.
SV *S_token_dump(SV *text, ZorvIO *source, I32 limit, U8 expect) {
    SV *out = Zorv_newSVpvn("", 0);
    Zorv_push_scope();
    Zorv_lex_start(text, source, true);
    // Has to follow Zorv_lex_start, which sets up the parser state written to here.
    ZV_parser->expect = expect;
    // The ops live until the end: a pattern op is the nested level's pattern
    // while its pieces are read.
    OP **ops = nullptr;
    size_t nops = 0;
    size_t cap = 0;
    for (I32 n = 0; limit <= 0 || n < limit; n++) {
        const I32 tok = Zorv_yylex();
        const token_value v = ZV_parser->lookahead_value;
        S_describe_token(out, tok, v);
        S_cat(out, "\n");
        if (tok >= TOKEN_BAREWORD && S_kind(tok) == kind::op && v.opval) {
            if (nops == cap) {
                // Capacity goes 0, 16, 32, 64 and so on; the first call passes a null pointer and
                // so allocates.
                cap = cap ? cap * 2 : 16;
                ops = (OP **)Zorv_safesysrealloc(ops, cap * sizeof *ops);
            }
            ops[nops++] = v.opval;
        } else if (tok == TOKEN_LABEL) {
            // The label's text has already been copied into the listing, so it can be freed at
            // once, unlike the ops.
            Zorv_safesysfree(v.pval);
        }
        // Tested after the token is described, so the end of input gets its own line and counts
        // towards the limit.
        if (!tok)
            break;
        // Outside strings a ";" ends a statement, as the grammar would say.
        if (tok == ';' && ZV_parser->lexer_state == LEXST_CODE)
            ZV_parser->expect = EXPECT_STATEMENT;
    }
    // What a listing cut short leaves in flight.
    parser *p = ZV_parser;
    // Forced tokens not yet delivered never reached the ops array, so their ops are freed here.
    // The count is then zeroed so that the freed values are not used again.
    for (I32 i = 0; i < p->forced_count; i++)
        if (p->forced_types[i] >= TOKEN_BAREWORD && S_kind(p->forced_types[i]) == kind::op)
            Zorv_op_free(p->forced_values[i].opval);
    p->forced_count = 0;
    Zorv_op_free(p->pending_op);
    p->pending_op = nullptr;
    SvREFCNT_dec(p->quoted_text);
    p->quoted_text = nullptr;
    // replacement can be the same SV as linestr. Dropping a reference then would take away the one
    // linestr relies on.
    if (p->replacement != p->linestr)
        SvREFCNT_dec(p->replacement);
    p->replacement = nullptr;
    for (size_t i = 0; i < nops; i++)
        Zorv_op_free(ops[i]);
    Zorv_safesysfree(ops);
    // The scope is closed last, after everything reached through p has been released and its
    // pointers cleared.
    Zorv_pop_scope();
    return out;
}
