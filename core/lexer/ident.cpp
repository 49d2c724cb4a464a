// Words and variable names, the tokens forced for them, and the decisions that
// go with reading a name: indirect-object calls, readpipe overrides, use and no,
// the comma after a file handle, named unary and list operators.
#include "lexer/lexer_internal.h"

namespace {

constexpr I32 GV_ADDINEVAL = 0x8;

// Does not return, so callers test for room, call this and go straight on to the copy with no else
// branch.
[[noreturn]] void S_too_long() {
    Zorv_croak("Identifier too long");
}

// Copies the word character at *s with the combining characters after it.
void S_copy_utf8_word_char(const char **s, char **d, const char *e) {
    // Bytes with the high bit set are taken as long as they decode as marks, so an accented letter
    // written as base plus combining mark stays one piece of the name.
    const char *t = *s + lex_utf8_len(*s);
    while (((U8)*t & 0x80) && Zorv_is_utf8_mark((const U8 *)t))
        t += lex_utf8_len(t);
    const STRLEN n = (STRLEN)(t - *s);
    // The whole cluster is measured before anything is copied: a character and its marks go in
    // together or the scan dies.
    if (*d + n > e)
        S_too_long();
    memcpy(*d, *s, n);
    *d += n;
    *s = t;
}

// The test for a non-zero c comes before strchr because strchr also finds the terminating NUL,
// which would make the end of the text look like a control name.
bool S_is_control_var(char c) {
    return lex_isupper(c) || (c && strchr("[\\]^_?", c));
}

// Builds the const op of a forced bareword.
OP *S_bare_const(const char *name, STRLEN len) {
    OP *o = Zorv_newSVOP(OP_CONST, 0, S_newSV_maybe_utf8(name, len));
    o->op_private |= OPpCONST_BARE;
    return o;
}

} // namespace

// Copies the longest name at s into dest, ends it with a NUL and returns the first unread
// character. The length goes to *slp and is 0 when no word character stands at s. The old package
// quote is rewritten on the way: Foo'bar comes out as Foo::bar with length 8, so the result can be
// longer than the source.
char *S_scan_word(char *s, char *dest, STRLEN destlen, bool allow_package, STRLEN *slp) {
    char *d = dest;
    // One pass writes at most two plain bytes after the test d < e, and the NUL follows them. The
    // margin of three holds that worst case, and destlen must be at least 3 for it to make sense.
    char *const e = d + destlen - 3;
    const bool utf = lex_utf();
    for (;;) {
        if (d >= e)
            S_too_long();
        if (lex_isword(*s)) {
            *d++ = *s++;
        } else if (allow_package && *s == '\'' && lex_isidfirst_lazy(s + 1, utf)) {
            *d++ = ':';
            *d++ = ':';
            // The quote is dropped from the source after two colons were written for it. The look
            // at s + 1 leaves a quote alone that no name follows, such as the closing one of a
            // string.
            s++;
        } else if (allow_package && s[0] == ':' && s[1] == ':' && s[2] != '$') {
            *d++ = *s++;
            *d++ = *s++;
        } else if (utf && lex_utf8_start(*s) && Zorv_is_utf8_alnum((const U8 *)s)) {
            const char *cs = s;
            S_copy_utf8_word_char(&cs, &d, e);
            s = (char *)cs;
        } else {
            *d = '\0';
            *slp = (STRLEN)(d - dest);
            return s;
        }
    }
}

// Reads the variable name after the sigil at *s into dest and returns the position after it. An
// empty dest tells the caller that no simple name was found: the returned position is then at a $
// to be dereferenced, or back at the opening brace of a block. With ck_uni set, an unbraced
// punctuation name is also checked by S_check_uni.
char *S_scan_ident(char *s, const char *send, char *dest, STRLEN destlen, bool ck_uni) {
    parser *p = ZV_parser;
    char *bracket = nullptr;
    char funny = *s++;
    char *d = dest;
    char *const e = d + destlen - 3;
    const bool utf = lex_utf();

    if (lex_isspace(*s))
        s = S_skipspace(s);
    // A name that begins with a digit consists of digits alone, so $1abc yields 1 and leaves abc
    // unread.
    if (lex_isdigit(*s)) {
        while (lex_isdigit(*s)) {
            if (d >= e)
                S_too_long();
            *d++ = *s++;
        }
    } else {
        for (;;) {
            if (d >= e)
                S_too_long();
            if (lex_isword(*s)) {
                *d++ = *s++;
            } else if (*s == '\'' && lex_isidfirst_lazy(s + 1, utf)) {
                *d++ = ':';
                *d++ = ':';
                s++;
            } else if (*s == ':' && s[1] == ':') {
                *d++ = *s++;
                *d++ = *s++;
            } else if (utf && lex_utf8_start(*s) && Zorv_is_utf8_alnum((const U8 *)s)) {
                const char *cs = s;
                S_copy_utf8_word_char(&cs, &d, e);
                s = (char *)cs;
            } else {
                break;
            }
        }
    }
    *d = '\0';
    d = dest;
    if (*d) {
        // Inside a string a subscript may still follow the name, so the next lexing step has to
        // decide that; in plain code the state stays as it is.
        if (p->lexer_state != LEXST_CODE)
            p->lexer_state = LEXST_STR_AFTER_VAR_MAYBE;
        return s;
    }
    // A second $ that begins another variable is left unread, as in $$x or $${x}. Otherwise it
    // falls through and is itself taken as the name, which is how $$ alone is read.
    if (*s == '$' && s[1] &&
        (lex_isword_lazy(s + 1, utf) || s[1] == '$' || s[1] == '{' || strncmp(s + 1, "::", 2) == 0))
        return s;
    if (*s == '{') {
        bracket = s;
        s++;
    } else if (ck_uni) {
        S_check_uni();
    }
    // Where the name's first byte came from: a UTF-8 character is judged there,
    // since only its first byte is in dest yet.
    const char *first = d;
    // At the end of the text nothing is stored, so dest stays an empty string.
    if (s < send) {
        first = s;
        *d = *s++;
    }
    d[1] = '\0';
    // A caret and a following control name fold into one control character, so ^W takes a single
    // byte in dest. The pointer first moves to that byte because the source still shows the caret.
    if (*d == '^' && *s && S_is_control_var(*s)) {
        *d = (char)lex_toctrl(*s);
        first = d;
        s++;
    }
    if (!bracket) {
        // A punctuation variable in a string ends here unless S_intuit_more sees a subscript,
        // which must be lexed as code first.
        if (p->lexer_state == LEXST_STR_CODE && !p->bracket_depth && !S_intuit_more(s))
            p->lexer_state = LEXST_STR_AFTER_VAR;
        return s;
    }

    // Blanks after the opening brace are skipped, and the first other character replaces the blank
    // that was stored as the name's first byte.
    if (lex_isspace(s[-1])) {
        while (s < send) {
            const char ch = *s++;
            if (!lex_isblank(ch)) {
                first = s - 1;
                *d = ch;
                break;
            }
        }
    }
    // A braced identifier: dest holds its first byte, and the rest is appended here, colons
    // included.
    if (lex_isidfirst_lazy(first, utf)) {
        d++;
        if (utf) {
            // The first character went in as one byte: take the rest of it too.
            const char *end = s;
            while (end < send && ((U8)*end & 0xC0) == 0x80)
                end++;
            while (end < send && (lex_isword_lazy(end, utf) || *end == ':')) {
                end += lex_char_len(end, utf);
                while (end < send && ((U8)*end & 0x80) && Zorv_is_utf8_mark((const U8 *)end))
                    end += lex_utf8_len(end);
            }
            // The tail is measured as a whole before memcpy, the same rule as in
            // S_copy_utf8_word_char.
            if (d + (end - s) > e)
                S_too_long();
            memcpy(d, s, (size_t)(end - s));
            d += end - s;
            s = (char *)end;
        } else {
            while ((lex_isword(*s) || *s == ':') && d < e)
                *d++ = *s++;
            if (d >= e)
                S_too_long();
        }
        *d = '\0';
        while (s < send && lex_isblank(*s))
            s++;
        // A subscript inside the braces, as in ${name[1]}, belongs to the named variable. The word
        // sub before a brace is left out, since ${sub{...}} holds an anonymous sub; that case ends
        // below with an empty dest.
        if (*s == '[' || (*s == '{' && strcmp(dest, "sub") != 0)) {
            if (Zorv_ckwarn(ZORV_WARN_AMBIGUOUS) && Zorv_keyword(dest, (I32)(d - dest), false)) {
                const char *brack = *s == '[' ? "[...]" : "{...}";
                Zorv_warner(ZORV_WARN_AMBIGUOUS, "Ambiguous use of %c{%s%s} resolved to %c%s%s",
                            funny, dest, brack, funny, dest, brack);
            }
            // The outer brace is still open when the name is returned. It is pushed with the fake
            // flag so that its closing partner, which comes after the subscript, can be matched.
            S_push_bracket(EXPECT_OPERATOR | LEX_FAKE_BRACKET);
            return s;
        }
    } else if (!lex_isword(*d) && !(*d >= 0x20 && *d < 0x7F) && lex_isword(*s)) {
        // ${^NAME}: the control character is followed by the rest of the name.
        d++;
        while (lex_isword(*s) && d < e)
            *d++ = *s++;
        if (d >= e)
            S_too_long();
        *d = '\0';
    }
    // A closing brace right after the name confirms the ${name} form. Anything else means the
    // braces hold an expression, and what was collected is thrown away.
    if (*s == '}') {
        s++;
        if (p->lexer_state == LEXST_STR_CODE && !p->bracket_depth) {
            p->lexer_state = LEXST_STR_AFTER_VAR;
            p->expect = EXPECT_REF;
        }
        const STRLEN len = strlen(dest);
        if (p->lexer_state == LEXST_CODE && Zorv_ckwarn(ZORV_WARN_AMBIGUOUS) &&
            (Zorv_keyword(dest, (I32)len, false) || Zorv_get_cvn_flags(dest, len, 0))) {
            // For the # sigil the message shows the array form, @{name} and @name.
            if (funny == '#')
                funny = '@';
            Zorv_warner(ZORV_WARN_AMBIGUOUS, "Ambiguous use of %c{%s} resolved to %c%s", funny,
                        dest, funny, dest);
        }
    } else {
        // Back to the opening brace, with dest emptied, so that the caller lexes the contents as a
        // block.
        s = bracket;
        *dest = '\0';
    }
    return s;
}

// Queues the word at start as a bareword constant under the given token and returns the position
// after it. If no word stands there nothing is queued and the position after the blanks is
// returned; a keyword refused by check_keyword gives the same result, though tokenbuf has been
// overwritten by then.
char *S_force_word(char *start, I32 token, bool check_keyword, bool allow_pack,
                   bool allow_initial_tick) {
    parser *p = ZV_parser;
    start = S_skipspace(start);
    char *s = start;
    if (!(lex_isidfirst_lazy(s, lex_utf()) || (allow_pack && *s == ':') ||
          (allow_initial_tick && *s == '\'')))
        return s;
    STRLEN len;
    s = S_scan_word(s, p->tokenbuf, sizeof p->tokenbuf, allow_pack, &len);
    if (check_keyword && Zorv_keyword(p->tokenbuf, (I32)len, false))
        return start;
    if (token == TOKEN_METHOD_NAME) {
        s = S_skipspace(s);
        // A method name with an argument list is followed by a term, one without it by an
        // operator.
        p->expect = *s == '(' ? EXPECT_TERM : EXPECT_OPERATOR;
    }
    // The value is stored before S_force_next queues the token; the other users of the slot in
    // this part of the lexer keep that order too.
    token_value *slot = S_forced_value_slot();
    slot->opval = S_bare_const(p->tokenbuf, len);
    S_force_next(token);
    return s;
}

// Queues the name s as a bareword. With a sigil in kind, the symbol is also entered in the symbol
// table at once, with the type that belongs to the sigil; with kind 0 nothing is entered. An empty
// name does nothing.
void S_force_ident(const char *s, int kind) {
    if (!*s)
        return;
    const STRLEN len = strlen(s);
    token_value *slot = S_forced_value_slot();
    OP *o = Zorv_newSVOP(OP_CONST, 0, Zorv_newSVpvn(s, len));
    slot->opval = o;
    S_force_next(TOKEN_BAREWORD);
    if (!kind)
        return;
    // The token is already queued, but the queued value and o are the same op, so the flag still
    // reaches the parser.
    o->op_private = OPpCONST_ENTERED;
    // A kind other than $, @ or % gives the type of a whole glob.
    const svtype type = kind == '$'   ? SVt_PV
                        : kind == '@' ? SVt_PVAV
                        : kind == '%' ? SVt_PVHV
                                      : SVt_PVGV;
    Zorv_gv_fetchpvn_flags(s, len, ZV_in_eval ? (GV_ADDMULTI | GV_ADDINEVAL) : GV_ADD, type);
}

SV *S_newSV_maybe_utf8(const char *start, STRLEN len) {
    SV *sv = Zorv_newSVpvn(start, len);
    // The flag is set just for valid UTF-8 with at least one non-ASCII character. A plain name
    // like abc stays unflagged even in UTF-8 source.
    if (lex_utf() && !Zorv_is_ascii_string((const U8 *)start, len) &&
        Zorv_is_utf8_string((const U8 *)start, len))
        SvFLAGS(sv) |= SVf_UTF8;
    return sv;
}

// Decides whether a word followed by the text at start is an indirect-object call such as new Foo
// or new $class. Returns 0 if not, with nothing queued and bufptr untouched; otherwise one of the
// two method tokens. gv and cv describe what is known under the first word.
I32 S_intuit_method(char *start, GV *gv, CV *cv) {
    parser *p = ZV_parser;
    char *s = start + (*start == '$');
    char tmpbuf[sizeof p->tokenbuf];
    STRLEN len;
    if (gv) {
        // A first word with a file handle behind it is no method name.
        if (lex_glob_io(gv))
            return 0;
        if (cv) {
            if (SvPOK(cv)) {
                const char *proto = SvPVX_const(cv);
                // A prototype whose first argument, optional or not, is * takes a handle, so the
                // next word is that argument: both * and ;* end here.
                if (*proto == ';')
                    proto++;
                if (*proto == '*')
                    return 0;
            }
        } else {
            // Without a sub behind it the glob says nothing about the second word, and clearing gv
            // turns off the stricter package test further down.
            gv = nullptr;
        }
    }
    s = S_scan_word(s, tmpbuf, sizeof tmpbuf, true, &len);
    if (*start == '$') {
        // A variable after a known sub is its argument, and after print or say it may be a file
        // handle. A capital first letter in tokenbuf rules the method reading out as well.
        if (cv || p->last_listop_type == OP_PRINT || p->last_listop_type == OP_SAY ||
            lex_isupper(*p->tokenbuf))
            return 0;
        s = S_skipspace(s);
        // The variable is not consumed: bufptr goes back to its $ so that it is lexed normally as
        // the object.
        p->bufptr = start;
        p->expect = EXPECT_REF;
        return *s == '(' ? TOKEN_METHOD_PAREN : TOKEN_METHOD_NAME;
    }
    if (Zorv_keyword(tmpbuf, (I32)len, false))
        return 0;
    // A trailing :: says outright that this is a package, so the tests in the other branch are
    // skipped. Foo:: has length 5 and is cut to Foo with length 3.
    if (len > 2 && tmpbuf[len - 2] == ':' && tmpbuf[len - 1] == ':') {
        len -= 2;
        tmpbuf[len] = '\0';
    } else {
        GV *indirgv = Zorv_gv_fetchpvn_flags(tmpbuf, len, 0, SVt_PVCV);
        // A second word that names a sub is a call, not a class.
        if (lex_glob_cv(indirgv))
            return 0;
        // If the first word is a known sub, the second has to be a handle or an existing package
        // to count as an object.
        if (gv && !lex_glob_io(indirgv) && !Zorv_gv_stashpvn(tmpbuf, (U32)len, 0))
            return 0;
        // A fat comma quotes the word before it, so it is a hash key or list item and not a class.
        s = S_skipspace(s);
        if (p->buf_end - s >= 2 && s[0] == '=' && s[1] == '>')
            return 0;
    }
    token_value *slot = S_forced_value_slot();
    slot->opval = S_bare_const(tmpbuf, len);
    slot->opval->op_private = OPpCONST_BARE;
    // The class name waits as a forced token behind the method token returned here, and lexing
    // goes on after it.
    p->expect = EXPECT_TERM;
    S_force_next(TOKEN_BAREWORD);
    p->bufptr = s;
    return *s == '(' ? TOKEN_METHOD_PAREN : TOKEN_METHOD_NAME;
}

// Finds the package that a class name stands for, trying __PACKAGE__, a name ending in ::, a
// constant sub and finally the name itself. Returns null if no package is found.
HV *S_find_in_my_stash(const char *pkgname, STRLEN len) {
    if (len == 11 && memcmp(pkgname, "__PACKAGE__", 11) == 0)
        return ZV_curstash;
    if (len > 2 && pkgname[len - 2] == ':' && pkgname[len - 1] == ':') {
        GV *gv = Zorv_gv_fetchpvn_flags(pkgname, len, 0, SVt_PVHV);
        if (gv)
            return isGV_with_GP(gv) && GvGP(gv) ? GvHV(gv) : nullptr;
    }
    GV *gv = Zorv_gv_fetchpvn_flags(pkgname, len, 0, SVt_PVCV);
    // If a constant sub of this name exists, its value is the package name: with Dog returning
    // Animal::Dog, the look-up below uses Animal::Dog. The length is replaced together with the
    // pointer.
    if (gv && isGV_with_GP(gv) && GvGP(gv) && GvCV(gv)) {
        SV *sv = Zorv_cv_const_sv(GvCV(gv));
        if (sv)
            pkgname = lex_sv_pv(sv, &len);
    }
    return Zorv_gv_stashpvn(pkgname, (U32)len, 0);
}

// Prepares a backtick command. The op type is left in lookahead_value for S_sublex_start; if
// readpipe has been overridden, a call to the override is left in pending_op as well.
void S_readpipe_override() {
    parser *p = ZV_parser;
    p->lookahead_value.ival = OP_BACKTICK;
    GV *gv = Zorv_gv_fetchpvn_flags("readpipe", 8, GV_NOTQUAL, SVt_PVCV);
    // A sub called readpipe counts as an override when it was imported, so one defined in the
    // package itself has no effect. The current package is tried first, then the global one.
    if (!(lex_glob_cv(gv) && (GvFLAGS(gv) & GVf_IMPORTED_CV))) {
        gv = nullptr;
        constexpr int fetch_slot = 32;
        SV **gvp = ZV_globalstash ? (SV **)Zorv_hv_common_key_len(ZV_globalstash, "readpipe", 8,
                                                                  fetch_slot, nullptr, 0)
                                  : nullptr;
        GV *g = gvp ? (GV *)*gvp : nullptr;
        if (g && isGV_with_GP(g) && lex_glob_cv(g) && (GvFLAGS(g) & GVf_IMPORTED_CV))
            gv = g;
    }
    if (!gv)
        return;
    // The undef constant holds the place of the command text. S_sublex_start finds it by its
    // position in this list and swaps the text in, so the order of the two elements must not
    // change.
    OP *args = Zorv_append_elem(OP_LIST, Zorv_newSVOP(OP_CONST, 0, &ZV_sv_undef),
                                Zorv_newCVREF(0, Zorv_newGVOP(OP_GV, 0, gv)));
    p->pending_op = Zorv_newUNOP(OP_ENTERSUB, OPf_STACKED, args);
}

// Queues the module name and version that follow use or no, and returns the position after them.
char *S_tokenize_use(bool is_use, char *s) {
    parser *p = ZV_parser;
    // The error is reported and scanning goes on, so the operands are still consumed.
    if (p->expect != EXPECT_STATEMENT)
        Zorv_yyerror(Zorv_form("\"%s\" not allowed in expression", is_use ? "use" : "no"));
    s = S_skipspace(s);
    if (lex_isdigit(*s) || (*s == 'v' && lex_isdigit(s[1]))) {
        s = S_force_version(s, true);
        if (*s != ';' && *s != '}')
            s = S_skipspace(s);
        // With a bare version such as use 5.010; there is no module. A null value is queued in the
        // place of its name.
        if (*s == ';' || *s == '}') {
            S_forced_value_slot()->opval = nullptr;
            S_force_next(TOKEN_BAREWORD);
        } else if (*s == 'v') {
            s = S_force_word(s, TOKEN_BAREWORD, false, true, false);
            s = S_force_version(s, false);
        }
    } else {
        // The module name may be missing, in which case S_force_word queues nothing; the version
        // after it is optional.
        s = S_force_word(s, TOKEN_BAREWORD, false, true, false);
        s = S_force_version(s, false);
    }
    // Becomes 1 for use and 0 for no.
    p->lookahead_value.ival = is_use;
    return s;
}

// Dies on a comma after a file handle, as in print STDERR, $x; s points just after the operator's
// name. It reads ahead without moving the lexer. A first part warns when a parenthesis after one
// space may not mean what it seems to.
void S_checkcomma(const char *s, const char *name, const char *what) {
    parser *p = ZV_parser;
    const bool utf = lex_utf();
    if (*s == ' ' && s[1] == '(' && Zorv_ckwarn(ZORV_WARN_SYNTAX)) {
        int level = 1;
        const char *w = s + 2;
        // Counts nesting from the opening parenthesis and stops after its partner or at the end of
        // the text. Parentheses inside strings are counted like others.
        for (; *w && level; w++) {
            if (*w == '(')
                ++level;
            else if (*w == ')')
                --level;
        }
        while (lex_isspace(*w))
            ++w;
        // The listed characters can end the statement or begin a low-precedence word such as or,
        // if or unless. So print (1) or die is quiet, while print (1) + 2 warns.
        if (!*w || !strchr(";&/|})]oaiuwef!=", *w))
            Zorv_warner(ZORV_WARN_SYNTAX, "%s (...) interpreted as function", name);
    }
    while (s < p->buf_end && lex_isspace(*s))
        s++;
    if (*s == '(')
        s++;
    while (s < p->buf_end && lex_isspace(*s))
        s++;
    if (!lex_isidfirst_lazy(s, utf))
        return;
    const char *const w = s;
    s += lex_char_len(s, utf);
    while (lex_isword_lazy(s, utf))
        s += lex_char_len(s, utf);
    // The look-ups take the identifier alone, without the blanks before the comma.
    const STRLEN wlen = (STRLEN)(s - w);
    while (s < p->buf_end && lex_isspace(*s))
        s++;
    if (*s != ',')
        return;
    // A keyword or a known sub before the comma is an ordinary list item, as in print time, $x.
    // What is left can just be a handle.
    if (Zorv_keyword(w, (I32)wlen, false))
        return;
    if (lex_glob_cv(Zorv_gv_fetchpvn_flags(w, wlen, 0, SVt_PVCV)))
        return;
    Zorv_croak("No comma allowed after %s", what);
}

// Warns when a named unary operator is followed directly by a term that could also be read as an
// operator.
void S_check_uni() {
    parser *p = ZV_parser;
    // Applies when the unary operator was the previous token; a null position means there was none
    // in this buffer.
    if (!p->last_unop_pos || p->prev_token_start != p->last_unop_pos)
        return;
    while (lex_isspace(*p->last_unop_pos))
        p->last_unop_pos++;
    const bool utf = lex_utf();
    const char *s = p->last_unop_pos;
    // The minus sign is included so that file tests such as -e are named whole in the warning.
    while (lex_isword_lazy(s, utf) || *s == '-')
        s += lex_char_len(s, utf);
    // A parenthesis already read after the operator settles what its argument is.
    if (s < p->bufptr && memchr(s, '(', (size_t)(p->bufptr - s)))
        return;
    Zorv_ck_warner_d(
        ZORV_WARN_AMBIGUOUS, "Warning: Use of \"%-p\" without parentheses is ambiguous",
        Zorv_newSVpvn_flags(p->last_unop_pos, (STRLEN)(s - p->last_unop_pos), SVs_TEMP));
}

// Finishes a list operator: f is its op type, x the expectation for the next token and s the text
// after its name. Returns the function token if a parenthesis follows, otherwise the list-operator
// token.
I32 S_lop(I32 f, U8 x, char *s) {
    parser *p = ZV_parser;
    p->lookahead_value.ival = f;
    lex_cline();
    p->expect = x;
    p->bufptr = s;
    p->last_listop_pos = p->token_start;
    // S_intuit_method looks at this type to recognise a handle variable after print or say.
    p->last_listop_type = (U16)f;
    // Queued tokens come before the text at s, so a parenthesis there would not be the next thing
    // the parser sees.
    if (p->forced_count)
        return TOKEN_LISTOP;
    if (*s == '(')
        return TOKEN_FUNC_PAREN;
    s = S_skipspace(s);
    return *s == '(' ? TOKEN_FUNC_PAREN : TOKEN_LISTOP;
}

extern "C" int Zorv_keyword_plugin_standard(char *keyword_ptr, STRLEN keyword_len, OP **op_ptr) {
    (void)keyword_ptr;
    (void)keyword_len;
    (void)op_ptr;
    // Zero claims no keyword, and op_ptr is left untouched.
    return 0;
}
