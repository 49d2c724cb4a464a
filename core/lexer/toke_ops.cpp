// The rules of the printable characters that do not start a word: operators,
// sigils, brackets and quotes, each read by what the tokenizer expects next.
#include "lexer/lexer_internal.h"

namespace {

// Turns the operator, quote, bracket, sigil or digit at s into a parser token, using what the
// parser expects next to choose between readings such as division and a pattern. S_punct_token
// switches on the character and passes s to a handler, which steps over the text, leaves a value
// in lookahead_value and updates expect and bufptr for the next call. Tokens that must follow the
// returned one are queued with S_force_next. Opening brackets push an expectation that
// S_close_brace pops again. Scalars, arrays and hashes leave their name in tokenbuf and set
// ident_pending, which S_pending_ident later resolves.
inline bool S_op_position() {
    return ZV_parser->expect == EXPECT_OPERATOR;
}

// A binary operator of one of the families: the op type is the value.
I32 S_binop(I32 tok, I32 optype, char *s, bool merge) {
    parser *p = ZV_parser;
    p->lookahead_value.ival = optype;
    p->expect = EXPECT_TERM;
    p->bufptr = s;
    // S_ao receives only the token type, so bufptr and the value must be stored before it runs.
    // Callers ask for the merge where an assignment form exists ("+" and "+="), but not for
    // comparisons or bindings.
    return merge ? S_ao(tok) : tok;
}

// "&&", "||" and "//": the merge gives them their assignment op types.
I32 S_logop(I32 tok, char *s) {
    return S_binop(tok, 0, s, true);
}

// The first test matters: format_brackets is 0 outside a format, and at bracket depth 0 the
// comparison alone would then be true.
inline bool S_in_format_args() {
    const parser *p = ZV_parser;
    return p->format_brackets && p->format_brackets == p->bracket_depth;
}

// A quote-delimited string or command; value is the op type the body asks for.
I32 S_quoted(char *s, bool single) {
    parser *p = ZV_parser;
    // Tested before the scan, so that the string is still unread when this returns: inside a
    // format's arguments, a string directly after a term means a comma was left out.
    if (S_op_position() && S_in_format_args())
        return S_deprecate_commaless_var_list();
    s = S_scan_str(s, false, false);
    if (S_op_position())
        S_no_op("String", s);
    if (!s)
        S_missingterm(nullptr);
    p->lookahead_value.ival = OP_CONST;
    if (!single) {
        STRLEN len = SvCUR(p->quoted_text);
        const char *d = SvPVX_const(p->quoted_text);
        // One special character is enough to need run-time work or decoding. "abc" stays OP_CONST,
        // while "a$b" stops at index 1 and becomes OP_STRINGIFY. Bytes from 0x80 up count too.
        // Single-quoted text skips the loop, since nothing in it interpolates.
        for (; len; len--, d++) {
            if (*d == '$' || *d == '@' || *d == '\\' || (U8)*d >= 0x80) {
                p->lookahead_value.ival = OP_STRINGIFY;
                break;
            }
        }
    }
    return lex_term_sublex(s);
}

// The "!=~" mistake: "!=" followed by "~" and a pattern.
void S_check_not_equal_tilde(const char *s) {
    parser *p = ZV_parser;
    if (*s != '~' || !Zorv_ckwarn(ZORV_WARN_SYNTAX))
        return;
    const char *t = s + 1;
    while (t < p->buf_end && lex_isspace(*t))
        t++;
    // Only something that looks like a match, substitution or transliteration triggers the
    // warning. "$a !=~ /x/" warns; "$a !=~ $mask" is a legal comparison with a complement and
    // stays silent. The word tests keep names such as "money" or "try" from passing for m, y or
    // tr.
    if (*t == '/' || *t == '?' || ((*t == 'm' || *t == 's' || *t == 'y') && !lex_isword(t[1])) ||
        (*t == 't' && t[1] == 'r' && !lex_isword(t[2])))
        Zorv_warner(ZORV_WARN_SYNTAX, "!=~ should be !~");
}

// Whether a term follows a variable read right after a list operator, as in
// "print $fh ...": then the variable is a file handle.
bool S_term_after_handle(char *s) {
    parser *p = ZV_parser;
    // The block or expression of a grep-like operator is followed by its list, not by a file
    // handle's output.
    if (p->last_listop_type == OP_GREPSTART)
        return false;
    // strchr also finds the terminating NUL, so an end of buffer must be ruled out before each
    // lookup.
    const char c = *s;
    if (c && strchr("$@\"'`q", c))
        return true;
    if (c && strchr("&*<%", c) && lex_isidfirst_lazy(s + 1, lex_utf()))
        return true;
    if (lex_isidfirst_lazy(s, lex_utf())) {
        char tmpbuf[sizeof p->tokenbuf];
        STRLEN len;
        S_scan_word(s, tmpbuf, sizeof tmpbuf, true, &len);
        // Zorv_keyword can give a keyword's number with a negative sign, so the sign is dropped to
        // let one case label cover both. A word operator means the variable was an operand: "print
        // $x eq $y" prints a comparison, while "print $fh length $y" prints to a handle.
        I32 k = Zorv_keyword(tmpbuf, (I32)len, false);
        if (k < 0)
            k = -k;
        switch (k) {
        case KEY_x:
        case KEY_eq:
        case KEY_ne:
        case KEY_gt:
        case KEY_lt:
        case KEY_ge:
        case KEY_le:
        case KEY_cmp:
            return false;
        default:
            return true;
        }
    }
    if (lex_isdigit(c) || (c == '.' && lex_isdigit(s[1])))
        return true;
    // From here on spacing decides, because these characters can be operators or can start a term.
    // "print $fh -1" has no space after the sign and gives a handle; "print $x - 1" and "print $x
    // -= 1" do not.
    if ((c == '?' || c == '-' || c == '+') && !lex_isspace(s[1]) && s[1] != '=')
        return true;
    if (c == '/' && !lex_isspace(s[1]) && s[1] != '=' && s[1] != '/')
        return true;
    // A here-document such as "print $fh <<EOF" counts as a term, whereas "<< 2" and "<<=" are
    // shifts.
    if (c == '<' && s[1] == '<' && !lex_isspace(s[2]) && s[2] != '=')
        return true;
    return false;
}

// The value of "$[" known at compile time.
OP *S_arybase_const() {
    IV base = 0;
    // The hint bit saves the lookup in the usual case. A placeholder in the hints hash counts as
    // no entry, so the base stays 0.
    if (CopHINTS(&ZV_compiling) & HINT_ARYBASE) {
        SV *sv = Zorv_refcounted_he_fetch(ZV_compiling.cop_hints_hash, nullptr, "$[", 2, 0, 0);
        if (sv != &ZV_sv_placeholder)
            base = SvIOK(sv) ? SvIVX(sv) : Zorv_sv_2iv_flags(sv, SVopt_GET_MAGIC);
    }
    OP *o = Zorv_newSVOP(OP_CONST, 0, Zorv_newSViv(base));
    o->op_private |= OPpCONST_ARYBASE;
    return o;
}

// Reads "$name", "$#name", a bare "$" or "$#" that dereferences, and "$[". The name goes to
// tokenbuf behind a sigil naming the variable actually meant, so the sigil there can differ from
// the token returned.
I32 S_dollar(char *s) {
    parser *p = ZV_parser;
    lex_cline();
    if (S_op_position() && S_in_format_args())
        return S_deprecate_commaless_var_list();
    // For "$#x", scanning starts at the "#", which takes the place of a sigil, and tokenbuf ends
    // up as "@x", since the array is what must be looked up. For "$#{...}" or "$#$x" the name
    // stays empty and a reference is expected next.
    if (s[1] == '#' && (lex_isidfirst_lazy(s + 2, lex_utf()) || (s[2] && strchr("{$:+-", s[2])))) {
        p->tokenbuf[0] = '@';
        s = S_scan_ident(s + 1, p->buf_end, p->tokenbuf + 1, sizeof p->tokenbuf - 1, false);
        if (S_op_position())
            S_no_op("Array length", s);
        if (p->tokenbuf[1]) {
            p->expect = EXPECT_OPERATOR;
            p->ident_pending = '#';
        } else {
            p->expect = EXPECT_REF;
        }
        return lex_plaintok(TOKEN_LAST_INDEX, s);
    }
    p->tokenbuf[0] = '$';
    s = S_scan_ident(s, p->buf_end, p->tokenbuf + 1, sizeof p->tokenbuf - 1, false);
    if (S_op_position())
        S_no_op("Scalar", s);
    // An empty name means a dereference such as "$$x" or "${...}". At the end of the buffer
    // nothing can follow the "$", so that case is reported first.
    if (!p->tokenbuf[1]) {
        if (s == p->buf_end)
            Zorv_yyerror("Final $ should be \\$ or $name");
        p->expect = EXPECT_REF;
        return lex_plaintok('$', s);
    }
    // "$[" is folded into a constant here and sets no ident_pending, so S_pending_ident never sees
    // it.
    if (p->tokenbuf[1] == '[' && !p->tokenbuf[2]) {
        p->lookahead_value.opval = S_arybase_const();
        return lex_termtok(TOKEN_TERM, s);
    }
    // Saved before S_skipspace moves s, because the handle test below needs to know whether white
    // space followed the variable.
    const char c = *s;
    if (p->lexer_state == LEXST_CODE || p->bracket_depth)
        s = S_skipspace(s);
    if ((p->expect != EXPECT_REF || p->prev_token_start == p->last_listop_pos) &&
        S_intuit_more(s)) {
        // The sigil follows the container: "$x[0]" is an element of @x and "$x{a}" one of %x.
        // S_pending_ident looks up tokenbuf as it stands, so leaving "$" there would find the
        // unrelated scalar $x.
        if (*s == '[') {
            p->tokenbuf[0] = '@';
            if (Zorv_ckwarn(ZORV_WARN_SYNTAX)) {
                const char *t = s + 1;
                // Steps over a simple first subscript made of spaces, word characters and "$". If
                // a comma stops it, as in "$x[1,2]", the text looks like an attempt at two
                // dimensions.
                while (lex_isspace(*t) || lex_isword_lazy(t, lex_utf()) || *t == '$')
                    t += lex_isword_lazy(t, lex_utf()) ? lex_char_len(t, lex_utf()) : 1;
                if (*t++ == ',') {
                    p->bufptr = S_skipspace(p->bufptr);
                    while (t < p->buf_end && *t != ']')
                        t++;
                    Zorv_warner(ZORV_WARN_SYNTAX, "Multidimensional syntax %.*s not supported",
                                (int)(t - p->bufptr) + 1, p->bufptr);
                }
            }
        } else if (*s == '{') {
            p->tokenbuf[0] = '%';
            const char *t;
            // Catches "$SIG{INT} = handler;", where an unquoted name of an existing subroutine
            // would call it instead of installing it. The ";" must come right after the name, so
            // "handler()" or a longer expression is not reported.
            if (strcmp(p->tokenbuf + 1, "SIG") == 0 && Zorv_ckwarn(ZORV_WARN_SYNTAX) &&
                (t = strchr(s, '}')) && (t = strchr(t, '='))) {
                char tmpbuf[sizeof p->tokenbuf];
                do
                    t++;
                while (lex_isspace(*t));
                if (lex_isidfirst_lazy(t, lex_utf())) {
                    STRLEN len;
                    t = S_scan_word((char *)t, tmpbuf, sizeof tmpbuf, true, &len);
                    while (lex_isspace(*t))
                        t++;
                    if (*t == ';' && Zorv_get_cvn_flags(tmpbuf, len, 0))
                        Zorv_warner(ZORV_WARN_SYNTAX, "You need to quote \"%s\"", tmpbuf);
                }
            }
        }
    }
    p->expect = EXPECT_OPERATOR;
    // In code, a variable right after a list operator and followed by white space may be a file
    // handle. If a term comes next, expecting an operator would misread it, for instance taking
    // the "<<" of a here-document as a shift.
    if (p->lexer_state == LEXST_CODE && lex_isspace(c) &&
        p->last_listop_pos == p->prev_token_start && S_term_after_handle(s))
        p->expect = EXPECT_TERM;
    p->ident_pending = '$';
    return lex_plaintok('$', s);
}

// Reads an array or a slice. As in S_dollar, "{" after the name changes the sigil in tokenbuf:
// "@h{...}" is a slice of %h. An empty name means a dereference such as "@$x" or "@{...}".
I32 S_at(char *s) {
    parser *p = ZV_parser;
    if (S_op_position())
        S_no_op("Array", s);
    p->tokenbuf[0] = '@';
    s = S_scan_ident(s, p->buf_end, p->tokenbuf + 1, sizeof p->tokenbuf - 1, false);
    if (!p->tokenbuf[1]) {
        p->expect = EXPECT_REF;
        return lex_plaintok('@', s);
    }
    if (p->lexer_state == LEXST_CODE)
        s = S_skipspace(s);
    if ((p->expect != EXPECT_REF || p->prev_token_start == p->last_listop_pos) &&
        S_intuit_more(s)) {
        if (*s == '{')
            p->tokenbuf[0] = '%';
        // "@x[1]" where "$x[1]" was meant.
        if ((*s == '[' || *s == '{') && Zorv_ckwarn(ZORV_WARN_SYNTAX)) {
            const char *t = s + 1;
            // Accepts only characters a single simple subscript would hold. "@x[1]" reaches the
            // "]" and warns, suggesting "$x[1]"; "@x[1,2]" stops at the comma and is left alone as
            // a real slice.
            while (*t && (lex_isword_lazy(t, lex_utf()) || strchr(" \t$#+-'\"", *t)))
                t += lex_isword_lazy(t, lex_utf()) ? lex_char_len(t, lex_utf()) : 1;
            if (*t == '}' || *t == ']') {
                t++;
                p->bufptr = S_skipspace(p->bufptr);
                Zorv_warner(ZORV_WARN_SYNTAX, "Scalar value %.*s better written as $%.*s",
                            (int)(t - p->bufptr), p->bufptr, (int)(t - p->bufptr - 1),
                            p->bufptr + 1);
            }
        }
    }
    p->ident_pending = '@';
    return lex_termtok('@', s);
}

// After a term "%" is the modulus, sharing the token type of "*" and "/" and so their precedence;
// otherwise it starts a hash name or a dereference.
I32 S_percent(char *s) {
    parser *p = ZV_parser;
    if (S_op_position())
        return S_binop(TOKEN_OP_MULTIPLY, OP_MODULO, s + 1, true);
    p->tokenbuf[0] = '%';
    s = S_scan_ident(s, p->buf_end, p->tokenbuf + 1, sizeof p->tokenbuf - 1, false);
    if (!p->tokenbuf[1]) {
        p->expect = EXPECT_REF;
        return lex_plaintok('%', s);
    }
    p->ident_pending = '%';
    return lex_termtok('%', s);
}

// "&&" is taken before the expectation is looked at, so it is the logical operator even where a
// term is due. A single "&" is bitwise and after a term, and a subroutine sigil elsewhere.
I32 S_ampersand(char *s) {
    parser *p = ZV_parser;
    if (s[1] == '&')
        return S_logop(TOKEN_OP_ANDAND, s + 2);
    if (S_op_position()) {
        if (p->token_start == p->line_start && Zorv_ckwarn(LEX_WARN_SEMICOLON) &&
            lex_isidfirst_lazy(s + 1, lex_utf())) {
            // An "&name" at the start of a line where an operator is due suggests a missing ";" on
            // the line before. The line number is lowered just for the message and must be raised
            // again, or later messages would be one line off.
            CopLINE(ZV_curcop)--;
            Zorv_warner(LEX_WARN_SEMICOLON, "%s", ZV_warn_nosemi);
            CopLINE(ZV_curcop)++;
        }
        return S_binop(TOKEN_OP_BITAND, OP_BIT_AND, s + 1, true);
    }
    s = S_scan_ident(s, p->buf_end, p->tokenbuf, sizeof p->tokenbuf, true);
    if (!*p->tokenbuf) {
        p->expect = EXPECT_REF;
        return lex_plaintok('&', s);
    }
    p->expect = EXPECT_OPERATOR;
    S_force_ident(p->tokenbuf, '&');
    p->lookahead_value.ival = OPpENTERSUB_AMPER << 8;
    return lex_termtok('&', s);
}

// After a term this is "*" or "**", the longer one tested first; elsewhere it starts a glob. The
// name goes to tokenbuf without a sigil, and S_force_ident gets the sigil separately instead of
// ident_pending being set.
I32 S_star(char *s) {
    parser *p = ZV_parser;
    if (S_op_position()) {
        if (s[1] == '*')
            return S_binop(TOKEN_OP_POWER, OP_POW, s + 2, true);
        return S_binop(TOKEN_OP_MULTIPLY, OP_MULTIPLY, s + 1, true);
    }
    s = S_scan_ident(s, p->buf_end, p->tokenbuf, sizeof p->tokenbuf, true);
    p->expect = EXPECT_OPERATOR;
    S_force_ident(p->tokenbuf, '*');
    if (!*p->tokenbuf) {
        p->expect = EXPECT_REF;
        return lex_plaintok('*', s);
    }
    return lex_termtok('*', s);
}

// "+" and "-" in term position: a unary sign, after which a named unary
// operator may have taken less than the programmer thought.
I32 S_unary_sign(char sign, char *s) {
    // s is past the sign, while bufptr still marks where this token's text began. The check is
    // skipped only for white space before the sign and none after it, as in "foo -1", the layout
    // of a deliberate unary sign.
    if (lex_isspace(*s) || !lex_isspace(*ZV_parser->bufptr))
        S_check_uni();
    return lex_optok(sign, s);
}

I32 S_plus(char *s) {
    s++;
    if (*s == '+') {
        s++;
        // After a term "++" is a postfix and another operator may follow; in term position it is a
        // prefix and its operand comes next.
        return S_op_position() ? lex_termtok(TOKEN_OP_POSTINC, s) : lex_optok(TOKEN_OP_PREINC, s);
    }
    if (S_op_position())
        return S_binop(TOKEN_OP_ADD, OP_ADD, s, true);
    return S_unary_sign('+', s);
}

// Maps the letter of a file test to its op type, or to 0 if there is no such test, which S_minus
// takes to mean an ordinary minus. Lower-case r, w, x and o test the effective ids, the capitals
// the real ones.
I32 S_filetest_type(char letter) {
    switch (letter) {
    case 'r':
        return OP_FTEREAD;
    case 'w':
        return OP_FTEWRITE;
    case 'x':
        return OP_FTEEXEC;
    case 'o':
        return OP_FTEOWNED;
    case 'R':
        return OP_FTRREAD;
    case 'W':
        return OP_FTRWRITE;
    case 'X':
        return OP_FTREXEC;
    case 'O':
        return OP_FTROWNED;
    case 'e':
        return OP_FTIS;
    case 'z':
        return OP_FTZERO;
    case 's':
        return OP_FTSIZE;
    case 'f':
        return OP_FTFILE;
    case 'd':
        return OP_FTDIR;
    case 'l':
        return OP_FTLINK;
    case 'p':
        return OP_FTPIPE;
    case 'S':
        return OP_FTSOCK;
    case 'u':
        return OP_FTSUID;
    case 'g':
        return OP_FTSGID;
    case 'k':
        return OP_FTSVTX;
    case 'b':
        return OP_FTBLK;
    case 'c':
        return OP_FTCHR;
    case 't':
        return OP_FTTTY;
    case 'T':
        return OP_FTTEXT;
    case 'B':
        return OP_FTBINARY;
    case 'M':
        return OP_FTMTIME;
    case 'A':
        return OP_FTATIME;
    case 'C':
        return OP_FTCTIME;
    default:
        return 0;
    }
}

// Sorts out the meanings of "-" in order: file test, "--", "->", subtraction, unary minus. A
// single letter not followed by a word character is tried first: "-e $f" is a file test, but
// "-foo" goes straight on to the later cases.
I32 S_minus(char *s) {
    parser *p = ZV_parser;
    if (lex_isalpha(s[1]) && !lex_isword(s[2])) {
        s++;
        // bufptr is moved to the letter so that S_force_word can reread it for "-x => 1". If the
        // letter turns out to be no file test, decrementing bufptr puts both pointers back on the
        // "-".
        p->bufptr = s;
        const char letter = *s++;
        while (s < p->buf_end && lex_isblank(*s))
            s++;
        if (s[0] == '=' && s[1] == '>') {
            // A one-letter hash key.
            s = S_force_word(p->bufptr, TOKEN_BAREWORD, false, false, false);
            return lex_optok('-', s);
        }
        // Recorded so that later checks, such as the one in S_slash_or_query, can tell that the
        // text follows a named unary operator.
        p->last_unop_pos = p->token_start;
        const I32 ftst = S_filetest_type(letter);
        if (ftst) {
            if (letter == 'M' || letter == 'A' || letter == 'C')
                Zorv_gv_fetchpvn_flags("\024", 1, GV_ADD | GV_NOTQUAL, SVt_PV);
            p->last_listop_type = (U16)ftst;
            p->lookahead_value.ival = ftst;
            // A file test may go without its operand, so "//" after it must remain readable as
            // defined-or; S_slash_or_query looks for this expectation.
            p->expect = EXPECT_TERM_OR_DORDOR;
            return lex_plaintok(TOKEN_UNARY, s);
        }
        // A minus before a one-letter word.
        s = --p->bufptr;
    }
    s++;
    if (*s == '-') {
        s++;
        return S_op_position() ? lex_termtok(TOKEN_OP_POSTDEC, s) : lex_optok(TOKEN_OP_PREDEC, s);
    }
    if (*s == '>') {
        s = S_skipspace(s + 1);
        // A name after "->" is queued as a method name, so it is not looked up as a keyword or
        // function. With "$" a variable follows, as in "$o->$m", so a term is expected; otherwise
        // a subscript or an argument list may follow.
        if (lex_isidfirst_lazy(s, lex_utf())) {
            s = S_force_word(s, TOKEN_METHOD_NAME, false, true, false);
            return lex_plaintok(TOKEN_OP_ARROW, s);
        }
        if (*s == '$')
            return lex_optok(TOKEN_OP_ARROW, s);
        return lex_termtok(TOKEN_OP_ARROW, s);
    }
    if (S_op_position())
        return S_binop(TOKEN_OP_ADD, OP_SUBTRACT, s, true);
    return S_unary_sign('-', s);
}

I32 S_number(char *s) {
    parser *p = ZV_parser;
    // The scan comes first, so that a complaint about a missing operator is given the position
    // after the number.
    s = Zorv_scan_num(s, &p->lookahead_value);
    if (S_op_position())
        S_no_op("Number", s);
    return lex_termtok(TOKEN_TERM, s);
}

I32 S_dot(char *s) {
    parser *p = ZV_parser;
    // A line holding only "." ends a format. Its body was opened as a block by S_equals, so the
    // dot is handed to S_close_brace as if it were "}". Both line endings are accepted, and the
    // dot must be first on its line.
    if (S_in_format_args() && (s == p->line_start || s[-1] == '\n') &&
        (s[1] == '\n' || (s[1] == '\r' && s[2] == '\n'))) {
        p->format_brackets = 0;
        p->expect = EXPECT_STATEMENT;
        return S_close_brace(s);
    }
    // "..." is a statement only where one may start; after a term the same three dots are the
    // range operator, which is told from ".." by OPf_SPECIAL.
    if (p->expect == EXPECT_STATEMENT && s[1] == '.' && s[2] == '.')
        return lex_optok(TOKEN_ELLIPSIS_STMT, s + 3);
    // ".5" is a number where a term is due, but after a term the dot joins strings: "$a .5"
    // concatenates $a and 5.
    if (!S_op_position() && lex_isdigit(s[1]))
        return S_number(s);
    if (s[1] == '.') {
        const bool three = s[2] == '.';
        p->lookahead_value.ival = three ? OPf_SPECIAL : 0;
        return lex_optok(TOKEN_OP_RANGE, s + (three ? 3 : 2));
    }
    return S_binop(TOKEN_OP_ADD, OP_CONCAT, s + 1, true);
}

I32 S_slash_or_query(char *s) {
    parser *p = ZV_parser;
    // Where both a term and "//" may come, defined-or wins over an empty pattern. In a plain term
    // position "//" still reaches S_scan_pat as a pattern.
    if (*s == '/' && p->expect == EXPECT_TERM_OR_DORDOR && s[1] == '/')
        return S_logop(TOKEN_OP_DOR, s + 2);
    if (S_op_position()) {
        if (*s == '?')
            return lex_optok('?', s + 1);
        if (s[1] == '/')
            return S_logop(TOKEN_OP_DOR, s + 2);
        return S_binop(TOKEN_OP_MULTIPLY, OP_DIVIDE, s + 1, true);
    }
    // "study /x/" is no ambiguity worth a warning.
    const char *u = p->last_unop_pos;
    // Only a slash directly after a named unary operator is doubtful: the programmer may have
    // meant division.
    if (u && p->prev_token_start == u &&
        !(s - u >= 5 && memcmp(u, "study", 5) == 0 && !lex_isword_lazy(u + 5, lex_utf())))
        S_check_uni();
    s = S_scan_pat(s, OP_MATCH);
    return lex_term_sublex(s);
}

// The list of attributes after ":"; s is past the ":". at_operator: an
// attribute list of a declaration, where ":" may still be the conditional's.
I32 S_attributes(char *s, bool at_operator) {
    parser *p = ZV_parser;
    s = S_skipspace(s);
    OP *attrs = nullptr;
    const bool utf = lex_utf();
    bool keyword_follows = false;
    while (!keyword_follows && lex_isidfirst_lazy(s, utf)) {
        STRLEN len;
        char *d = S_scan_word(s, p->tokenbuf, sizeof p->tokenbuf, false, &len);
        // Keywords are lower case, so other names skip the lookup. "my $x : shared if $y" must
        // stop at "if", which belongs to the statement; s is left on it.
        if (*s >= 'a' && *s <= 'z') {
            I32 k = Zorv_keyword(p->tokenbuf, (I32)len, false);
            if (k < 0)
                k = -k;
            switch (k) {
            case KEY_or:
            case KEY_and:
            case KEY_for:
            case KEY_foreach:
            case KEY_unless:
            case KEY_if:
            case KEY_while:
            case KEY_until:
                // The keyword belongs to the statement.
                keyword_follows = true;
                continue;
            default:
                break;
            }
        }
        SV *sv = Zorv_newSVpvn_flags(s, len, utf ? SVf_UTF8 : 0);
        if (*d == '(') {
            d = S_scan_str(d, true, true);
            if (!d) {
                // bufptr is advanced past the name before the error is raised, so that the message
                // points there. The list and the name built so far belong to this function and are
                // released before it gives up.
                p->bufptr = s + len;
                Zorv_yyerror("Unterminated attribute parameter in attribute list");
                if (attrs)
                    Zorv_op_free(attrs);
                SvREFCNT_dec(sv);
                return 0;
            }
        }
        // A parameter is joined to its name to form one attribute string. quoted_text must be
        // released and cleared, or the next attribute, even one without parentheses, would be
        // taken to have this parameter.
        if (p->quoted_text) {
            Zorv_sv_catsv_flags(sv, p->quoted_text, SVopt_GET_MAGIC);
            attrs = Zorv_append_elem(OP_LIST, attrs, Zorv_newSVOP(OP_CONST, 0, sv));
            SvREFCNT_dec(p->quoted_text);
            p->quoted_text = nullptr;
        } else if (len == 6 && memcmp(SvPVX(sv), "unique", 6) == 0) {
            // An attribute handled here needs no op, so its string is released at once; in the
            // last branch and the parameter branch the new constant op takes it over.
            SvREFCNT_dec(sv);
            if (p->declaring == KEY_our) {
                Zorv_ck_warner_d(ZORV_WARN_DEPRECATED, "Use of :unique is deprecated");
            } else {
                Zorv_op_free(attrs);
                Zorv_croak("The 'unique' attribute may only be applied to 'our' variables");
            }
        } else if (!p->declaring && len == 6 && memcmp(SvPVX(sv), "lvalue", 6) == 0) {
            SvREFCNT_dec(sv);
            // The built-in subroutine attributes become flags on the unit being compiled, and only
            // outside a variable declaration. "my $x : lvalue" falls through to the list like a
            // user-defined attribute.
            if (ZV_compcv)
                CvFLAGS(ZV_compcv) |= CVf_LVALUE;
        } else if (!p->declaring && len == 6 && memcmp(SvPVX(sv), "locked", 6) == 0) {
            SvREFCNT_dec(sv);
            Zorv_ck_warner_d(ZORV_WARN_DEPRECATED, "Use of :locked is deprecated");
        } else if (!p->declaring && len == 6 && memcmp(SvPVX(sv), "method", 6) == 0) {
            SvREFCNT_dec(sv);
            if (ZV_compcv)
                CvFLAGS(ZV_compcv) |= CVf_METHOD;
        } else {
            attrs = Zorv_append_elem(OP_LIST, attrs, Zorv_newSVOP(OP_CONST, 0, sv));
        }
        s = S_skipspace(d);
        // One ":" may separate attributes, but "::" belongs to a package name. If neither a
        // separator nor white space was passed, s still equals d and the loop ends, leaving the
        // check below to judge the character.
        if (*s == ':' && s[1] != ':')
            s = S_skipspace(s + 1);
        else if (s == d)
            break; // attributes are separated by white space or ":"
    }
    const char t = at_operator ? '=' : '{';
    // A list in a declaration may end before "=", ";", "}" or ")", the last for "my ($x : foo)"; a
    // subroutine's list ends before "{", ";" or "}". A statement keyword ends either.
    if (!keyword_follows && *s != ';' && *s != '}' && *s != t && (t != '=' || *s != ')')) {
        if (t == '=' && !attrs)
            return lex_optok(':', p->bufptr); // the conditional's ":" after all
        p->bufptr = s;
        // The quote mark is chosen to differ from the offending character, so that a stray ' is
        // shown as "'".
        const char q = *s == '\'' ? '"' : '\'';
        Zorv_yyerror(
            *s ? Zorv_form("Invalid separator character %c%c%c in attribute list", q, *s, q)
               : "Unterminated attribute list");
        if (attrs)
            Zorv_op_free(attrs);
        return lex_optok(':', s);
    }
    if (attrs) {
        // The value goes into the slot before the token is queued. The parser then gets
        // TOKEN_ATTR_COLON first and the list after it.
        S_forced_value_slot()->opval = attrs;
        S_force_next(TOKEN_TERM);
    }
    return lex_plaintok(TOKEN_ATTR_COLON, s);
}

// "::" starts a package-qualified word. Otherwise the expectation tells whether ":" opens an
// attribute list or is a label's or conditional's colon.
I32 S_colon(char *s) {
    parser *p = ZV_parser;
    if (s[1] == ':')
        return LEX_WORD;
    s++;
    switch (p->expect) {
    case EXPECT_OPERATOR:
        if (!p->declaring || p->lexer_state != LEXST_CODE)
            break;
        // In "$c ? my $x : $y" a declaration is active although the ":" is the conditional's.
        // S_attributes finds no name at "$y" and resumes from this position, just after the colon.
        p->bufptr = s; // where to back off to
        if (*s == '=')
            Zorv_ck_warner_d(ZORV_WARN_DEPRECATED,
                             "Use of := for an empty attribute list is deprecated");
        return S_attributes(s, true);
    case EXPECT_ATTR_BLOCK:
        p->expect = EXPECT_BLOCK;
        return S_attributes(s, false);
    case EXPECT_ATTR_TERM:
        p->expect = EXPECT_TERM_BLOCK;
        return S_attributes(s, false);
    default:
        break;
    }
    return lex_optok(':', s);
}

I32 S_less(char *s) {
    if (!S_op_position()) {
        // Without a ">" further on, "<" can hardly open a file read, so the preceding unary
        // operator may have been meant as a left operand.
        if (s[1] != '<' && !strchr(s, '>'))
            S_check_uni();
        s = s[1] == '<' ? S_scan_heredoc(s) : S_scan_inputsymbol(s);
        return lex_term_sublex(s);
    }
    if (s[1] == '<')
        return S_binop(TOKEN_OP_SHIFT, OP_LEFT_SHIFT, s + 2, true);
    if (s[1] == '=') {
        if (s[2] == '>')
            return S_binop(TOKEN_OP_EQUALITY, OP_NCMP, s + 3, false);
        // The longest operator is tried first, so "<=>" is not cut to "<=" and ">". Each
        // comparison is passed without the merge because its "=" is already part of the operator.
        return S_binop(TOKEN_OP_RELATIONAL, OP_LE, s + 2, false);
    }
    return S_binop(TOKEN_OP_RELATIONAL, OP_LT, s + 1, false);
}

// "{" (s at it, or at the "=" that opens a format's picture lines).
I32 S_open_brace(char *s) {
    parser *p = ZV_parser;
    s++;
    switch (p->expect) {
    case EXPECT_TERM:
        if (p->format_brackets) {
            // The argument block of a format line is a do block.
            p->expect = EXPECT_TERM_BLOCK;
            return lex_plaintok(TOKEN_KW_DO, s - 1);
        }
        // The pushed value is what S_close_brace will expect after the matching "}". Right after a
        // list operator another term may follow the hash; elsewhere an operator does.
        S_push_bracket(p->last_listop_pos == p->prev_token_start ? EXPECT_TERM : EXPECT_OPERATOR);
        return lex_optok(TOKEN_HASH_BRACE, s);
    case EXPECT_OPERATOR: {
        // A subscript: a bareword key (with or without a minus) is a string.
        while (s < p->buf_end && lex_isblank(*s))
            s++;
        char *d = s;
        p->tokenbuf[0] = '\0';
        // The sign is kept in tokenbuf[0] and the word scanned from tokenbuf[1], so both are known
        // when the "}" is checked.
        if (d < p->buf_end && *d == '-') {
            p->tokenbuf[0] = '-';
            d++;
            while (d < p->buf_end && lex_isblank(*d))
                d++;
        }
        if (d < p->buf_end && lex_isidfirst_lazy(d, lex_utf())) {
            STRLEN len;
            const bool minus = p->tokenbuf[0] == '-';
            d = S_scan_word(d, p->tokenbuf + 1, sizeof p->tokenbuf - 1, false, &len);
            while (d < p->buf_end && lex_isblank(*d))
                d++;
            if (*d == '}') {
                // For "$h{-foo}" the word is queued without its minus, and the minus is queued
                // second so that it comes out before the word. A key not followed directly by "}",
                // as in "$h{foo + 1}", is left to be read as an ordinary expression.
                s = S_force_word(s + minus, TOKEN_BAREWORD, false, true, false);
                if (minus) {
                    S_forced_value_slot()->ival = 0;
                    S_force_next('-');
                }
            }
        }
    }
        [[fallthrough]];
    case EXPECT_ATTR_BLOCK:
    case EXPECT_BLOCK:
        S_push_bracket(EXPECT_STATEMENT);
        p->expect = EXPECT_STATEMENT;
        break;
    case EXPECT_ATTR_TERM:
    case EXPECT_TERM_BLOCK:
        // A block standing as a term, such as the body of an anonymous sub, holds statements, but
        // an operator may follow its closing brace.
        S_push_bracket(EXPECT_OPERATOR);
        p->expect = EXPECT_STATEMENT;
        break;
    default: {
        // Neither a block nor a hash is certain: guess from the first term.
        S_push_bracket(p->prev_token_start == p->last_listop_pos ? EXPECT_TERM : EXPECT_OPERATOR);
        s = S_skipspace(s);
        const char *const end = p->buf_end;
        if (*s == '}') {
            if (p->lexer_state == LEXST_STR_CODE && p->expect == EXPECT_REF) {
                // An empty "${}" in a string.
                p->expect = EXPECT_TERM;
                p->bufptr = s + 1;
                Zorv_yyerror("syntax error");
                break;
            }
            return lex_optok(TOKEN_HASH_BRACE, s);
        }
        const char *t = s;
        if (*s == '\'' || *s == '"' || *s == '`') {
            // Skips the quoted string. A backslash before another backslash or the closing quote
            // hides it, so 'it\'s' ends at the last quote.
            for (t++; t < end && *t != *s;)
                if (*t++ == '\\' && (*t == '\\' || *t == *s))
                    t++;
            t++;
        } else if (*s == 'q') {
            // Distinguishes q, qq and qx from a word that merely begins with q, like "quux": after
            // the operator letters there must be a non-word character.
            if (++t < end &&
                (!lex_isword(*t) || ((*t == 'q' || *t == 'x') && ++t < end && !lex_isword(*t)))) {
                // A quote-like construct: skip it.
                while (t < end && lex_isspace(*t))
                    t++;
                if (t + 1 < end && t[0] == '=' && t[1] == '>')
                    return lex_optok(TOKEN_HASH_BRACE, s);
                const char open = *t;
                char close = open;
                const char *tmps;
                // The closing delimiter sits five places after its opener in the table: "(" at 0
                // leads to ")" at 5, "<" at 3 to ">" at 8. Other characters close themselves.
                if (open && (tmps = strchr("([{< )]}> )]}>", open)))
                    close = tmps[5];
                if (open == close) {
                    for (t++; t < end; t++) {
                        if (*t == '\\' && t + 1 < end && open != '\\')
                            t++;
                        else if (*t == open)
                            break;
                    }
                } else {
                    // Paired delimiters nest. In "q(a(b)c)" the count goes from 1 to 2 and back to
                    // 1 at the first ")", and the scan stops at 0 on the second.
                    I32 brackets = 1;
                    for (t++; t < end; t++) {
                        if (*t == '\\' && t + 1 < end)
                            t++;
                        else if (*t == close && --brackets <= 0)
                            break;
                        else if (*t == open)
                            brackets++;
                    }
                }
                t++;
            } else {
                while (t < end && lex_isword_lazy(t, lex_utf()))
                    t += lex_char_len(t, lex_utf());
            }
        } else if (lex_isword_lazy(t, lex_utf())) {
            t += lex_char_len(t, lex_utf());
            while (t < end && lex_isword_lazy(t, lex_utf()))
                t += lex_char_len(t, lex_utf());
        }
        while (t < end && lex_isspace(*t))
            t++;
        // A first term followed by "=>" or a comma means a hash, but a lower-case word before a
        // comma may be a function call. So "{ foo => 1" and "{ 'a', 1" are hashes, and "{ foo, 1"
        // is a block.
        if (t < end && ((*t == ',' && (*s == 'q' || !(*s >= 'a' && *s <= 'z'))) ||
                        (t[0] == '=' && t[1] == '>')))
            return lex_optok(TOKEN_HASH_BRACE, s);
        // In a dereference like "@{...}" the value pushed above stays, as something follows the
        // variable. For a statement block it was the wrong guess and is replaced, so that a new
        // statement is expected after "}".
        if (p->expect == EXPECT_REF) {
            p->expect = EXPECT_TERM;
        } else {
            p->bracket_kinds[p->bracket_depth - 1] = EXPECT_STATEMENT;
            p->expect = EXPECT_STATEMENT;
        }
        break;
    }
    }
    p->lookahead_value.ival = (I32)CopLINE(ZV_curcop);
    if (lex_isspace(*s) || *s == '#')
        p->statement_line = 0xFFFFFFFFu; // the statement's first token gives its line
    return lex_plaintok('{', s);
}

// Handles "==", "=>", "=~", the start of POD, the start of a format body and plain assignment.
// "=>" is returned as a comma.
I32 S_equals(char *s) {
    parser *p = ZV_parser;
    s++;
    const char tmp = *s++;
    if (tmp == '=')
        return S_binop(TOKEN_OP_EQUALITY, OP_EQ, s, false);
    if (tmp == '>')
        return lex_optok(',', s);
    if (tmp == '~')
        return S_binop(TOKEN_OP_BIND, OP_MATCH, s, false);
    // "$x =+ 1" assigns plus one where "+=" was probably meant. White space after the sign is
    // required, so "$x =-1" is silent. Testing tmp first avoids reading past a terminating NUL.
    if (tmp && lex_isspace(*s) && strchr("+-*/%.^&|<", tmp))
        Zorv_ck_warner(ZORV_WARN_SYNTAX, "Reversed %c= operator", tmp);
    s--;
    // s - 1 is the "=" itself. POD needs it in the first column with a letter after it; the
    // comparison with the buffer's start keeps s[-2] from reading before it.
    if (p->expect == EXPECT_STATEMENT && lex_isalpha(tmp) &&
        (s - 1 == p->line_start || (s - 1 > SvPVX(p->linestr) && s[-2] == '\n')))
        return LEX_POD;
    // A format has been declared but its body not yet opened. An "=" with only blanks or a comment
    // after it opens the body, so it is treated as "{"; any other "=" is an assignment.
    if (p->bracket_depth < p->format_brackets) {
        const char *t = s;
        while (lex_isblank(*t) || *t == '\r')
            t++;
        if (*t == '\n' || *t == '#') {
            p->expect = EXPECT_BLOCK;
            return S_open_brace(s - 1);
        }
    }
    p->lookahead_value.ival = 0;
    return lex_optok(TOKEN_OP_ASSIGN, s);
}

I32 S_greater(char *s) {
    if (s[1] == '>')
        return S_binop(TOKEN_OP_SHIFT, OP_RIGHT_SHIFT, s + 2, true);
    if (s[1] == '=')
        return S_binop(TOKEN_OP_RELATIONAL, OP_GE, s + 2, false);
    return S_binop(TOKEN_OP_RELATIONAL, OP_GT, s + 1, false);
}

// Whether a subscript that closed at bracket depth 0 ends an interpolated variable.
void S_after_subscript(const char *s) {
    parser *p = ZV_parser;
    if (p->lexer_state != LEXST_STR_CODE || p->bracket_depth)
        return;
    // In a string, "$x[0][1] z" goes on after the first "]" because "[" follows, and ends after
    // the second. "->" leaves the question open, since a subscript need not come after it.
    if (s[0] == '-' && s[1] == '>')
        p->lexer_state = LEXST_STR_AFTER_VAR_MAYBE;
    else if (*s != '[' && *s != '{')
        p->lexer_state = LEXST_STR_AFTER_VAR;
}

I32 S_backquote(char *s) {
    parser *p = ZV_parser;
    s = S_scan_str(s, false, false);
    if (S_op_position())
        S_no_op("Backticks", s);
    if (!s)
        S_missingterm(nullptr);
    S_readpipe_override();
    (void)p;
    return lex_term_sublex(s);
}

// Decides between a version string and a word. "v1.2" is always a version string in term position;
// "v65" is one only if no subroutine of that name exists; "v12abc" is a word.
I32 S_vee(char *s) {
    parser *p = ZV_parser;
    if (!lex_isdigit(s[1]) || S_op_position())
        return LEX_WORD;
    char *start = s + 2;
    while (lex_isdigit(*start) || *start == '_')
        start++;
    bool vstring = *start == '.' && lex_isdigit(start[1]);
    if (!vstring && !lex_isalpha(*start) &&
        (p->expect == EXPECT_TERM || p->expect == EXPECT_REF || p->expect == EXPECT_STATEMENT ||
         p->expect == EXPECT_TERM_OR_DORDOR))
        vstring = !lex_glob_cv(Zorv_gv_fetchpvn_flags(s, (STRLEN)(start - s), 0, SVt_PVCV));
    if (!vstring)
        return LEX_WORD;
    s = Zorv_scan_num(s, &p->lookahead_value);
    return lex_termtok(TOKEN_TERM, s);
}

} // namespace

// Pops the expectation stored by the matching opener. S_dot also calls this for the "." that ends
// a format, so the character at s is skipped without being examined.
I32 S_close_brace(char *s) {
    parser *p = ZV_parser;
    s++;
    if (p->bracket_depth <= 0)
        Zorv_yyerror("Unmatched right curly bracket");
    else
        p->expect = p->bracket_kinds[--p->bracket_depth];
    if (p->bracket_depth < p->format_brackets && p->lexer_state != LEXST_STR_CODE)
        p->format_brackets = 0;
    if (p->lexer_state == LEXST_STR_CODE && !p->bracket_depth) {
        // The flag bit must be cleared before the expectation is used again, or comparisons with
        // the plain values would fail. Here the variable in the string ends as well, so the state
        // moves on before the lexer is asked to read again.
        if (p->expect & LEX_FAKE_BRACKET) {
            p->expect &= (U8)~LEX_FAKE_BRACKET;
            p->lexer_state = LEXST_STR_AFTER_VAR;
            p->bufptr = s;
            return LEX_AGAIN;
        }
        S_after_subscript(s);
    }
    if (p->expect & LEX_FAKE_BRACKET) {
        // The brace of a "${ ... }" the identifier scanner opened gives no token.
        p->expect &= (U8)~LEX_FAKE_BRACKET;
        p->bufptr = s;
        return LEX_AGAIN;
    }
    // The parser gets ";" first and then "}", so the last statement of a block needs no semicolon
    // of its own.
    S_forced_value_slot()->ival = 0;
    S_force_next('}');
    return lex_plaintok(';', s);
}

// Expects s at the first character of the token, with white space already skipped. LEX_WORD means
// that the character starts a word here after all, and nothing has been consumed.
I32 S_punct_token(char *s) {
    parser *p = ZV_parser;
    switch (*s) {
    case '!':
        if (s[1] == '=') {
            S_check_not_equal_tilde(s + 2);
            return S_binop(TOKEN_OP_EQUALITY, OP_NE, s + 2, false);
        }
        if (s[1] == '~')
            return S_binop(TOKEN_OP_BIND, OP_NOT, s + 2, false);
        return lex_optok('!', s + 1);
    case '"':
        return S_quoted(s, false);
    case '\'':
        return S_quoted(s, true);
    case '$':
        return S_dollar(s);
    case '%':
        return S_percent(s);
    case '&':
        return S_ampersand(s);
    case '(':
        if (p->last_listop_pos == p->prev_token_start || p->last_unop_pos == p->prev_token_start)
            p->token_start = p->prev_token_start; // "print(STDOUT ...)" as "print STDOUT ..."
        else
            p->expect = EXPECT_TERM;
        return lex_plaintok('(', S_skipspace(s + 1));
    case ')':
        s = S_skipspace(s + 1);
        // A "{" after ")" opens a block, as in "if (...) {"; otherwise the parentheses ended a
        // term.
        if (*s == '{') {
            p->expect = EXPECT_BLOCK;
            return lex_plaintok(')', s);
        }
        return lex_termtok(')', s);
    case '*':
        return S_star(s);
    case '+':
        return S_plus(s);
    case ',':
        return lex_optok(',', s + 1);
    case '-':
        return S_minus(s);
    case '.':
        return S_dot(s);
    case '/':
    case '?':
        return S_slash_or_query(s);
    case ':':
        return S_colon(s);
    case ';':
        lex_cline();
        return lex_optok(';', s + 1);
    case '<':
        return S_less(s);
    case '=':
        return S_equals(s);
    case '>':
        return S_greater(s);
    case '@':
        return S_at(s);
    case '[':
        // "[" pushes no kind of its own; the byte only keeps the stack defined.
        S_push_bracket(EXPECT_OPERATOR);
        return lex_optok('[', s + 1);
    case '\\':
        s++;
        if (p->in_what && lex_isdigit(*s))
            Zorv_ck_warner(ZORV_WARN_SYNTAX, "Can't use \\%c to mean $%c in expression", *s, *s);
        if (S_op_position())
            S_no_op("Backslash", s);
        return lex_optok(TOKEN_OP_REFERENCE, s);
    case ']':
        s++;
        // Only the depth goes down; the byte stored for "[" is not read back, because lex_termtok
        // handles what follows "]". An unmatched bracket is reported without letting the depth go
        // negative.
        if (p->bracket_depth <= 0)
            Zorv_yyerror("Unmatched right square bracket");
        else
            --p->bracket_depth;
        S_after_subscript(s);
        return lex_termtok(']', s);
    case '^':
        return S_binop(TOKEN_OP_BITOR, OP_BIT_XOR, s + 1, true);
    case '`':
        return S_backquote(s);
    case 'v':
        return S_vee(s);
    case 'x':
        // Covers "x3" written together, as in "$s x3", which would otherwise scan as a word. Only
        // the "x" is consumed; the number is left for the next call.
        if (lex_isdigit(s[1]) && S_op_position())
            return S_binop(TOKEN_OP_MULTIPLY, OP_REPEAT, s + 1, true);
        return LEX_WORD;
    case '{':
        return S_open_brace(s);
    case '|':
        if (s[1] == '|')
            return S_logop(TOKEN_OP_OROR, s + 2);
        return S_binop(TOKEN_OP_BITOR, OP_BIT_OR, s + 1, true);
    case '}':
        return S_close_brace(s);
    case '~':
        // In a plain term position "~~$x" is two complements, so only the first "~" is taken.
        if (s[1] == '~' && (S_op_position() || p->expect == EXPECT_TERM_OR_DORDOR))
            return S_binop(TOKEN_OP_EQUALITY, OP_SMARTMATCH, s + 2, false);
        return lex_optok('~', s + 1);
    default:
        if (lex_isdigit(*s))
            return S_number(s);
        return LEX_WORD;
    }
}
