// The tokenizer: the lexer states, the main scan with white space, comments and
// line ends, the end of the buffered text, the preamble of the command-line
// switches, the "#!" line, __END__ and __DATA__, and embedded documentation.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include "lexer/lexer_internal.h"

namespace {

// A helper of the main scan moved the scan position: look at it again.
constexpr I32 S_RETRY = -2000;

// How many characters of the line the unrecognized-character message shows.
constexpr STRLEN S_UNRECOGNIZED_PRECEDE = 10;

constexpr U8 S_IOF_UNTAINT = 0x10;

// The concatenation that joins two pieces of an interpolated construct; it never
// merges a following "=" (that text belongs to the string).
I32 S_join_pieces(char *s, bool comma) {
    // In a pattern, outside case modifiers, the pieces are separated by commas and so become a
    // list of arguments. Elsewhere they are concatenated into one value.
    if (comma)
        return lex_optok(',', s);
    ZV_parser->lookahead_value.ival = OP_CONCAT;
    return lex_optok(TOKEN_OP_ADD, s);
}

// Every position of the record at the start of the (new) buffer.
void S_reset_positions() {
    // Call this after replacing the contents of linestr. Its buffer may have moved, which would
    // leave these pointers aimed at old memory.
    parser *p = ZV_parser;
    char *buf = SvPVX(p->linestr);
    p->bufptr = p->token_start = p->prev_token_start = p->line_start = buf;
    p->buf_end = buf + SvCUR(p->linestr);
    p->last_unop_pos = p->last_listop_pos = nullptr;
}

// ---- the states inside an interpolated construct ----

I32 S_str_piece() {
    // Delivers the next stretch of constant text as a forced TOKEN_TERM. At the end of the
    // construct S_sublex_done takes over instead.
    parser *p = ZV_parser;
    if (p->bufptr == p->buf_end)
        return S_sublex_done();
    char *s;
    SV *ls = p->linestr;
    // S_scan_str stored the closing delimiter's code in this integer slot. The type test comes
    // first because a simpler string has no such slot.
    if (SvTYPE(ls) >= SVt_PVIV && SvIVX(ls) == '\'') {
        // A single-quoted construct: the whole text is one constant.
        SV *sv = Zorv_newSVsv(ls);
        if (!p->in_pattern)
            sv = S_tokeq(sv);
        else if (ZV_hints & HINT_NEW_RE)
            sv = S_new_constant(nullptr, 0, "qr", 2, sv, sv, "q", 1);
        p->lookahead_value.opval = Zorv_newSVOP(OP_CONST, 0, sv);
        s = p->buf_end;
    } else {
        s = S_scan_const(p->bufptr);
        // S_scan_const stopped at a backslash for a case modifier, or else at a variable or the
        // end. S_str_var_start checks for the end itself.
        p->lexer_state = *s == '\\' ? LEXST_STR_CASEMOD : LEXST_STR_VAR_START;
    }
    // No constant text lies before the modifier or variable, so no empty piece is made and the new
    // state runs at once.
    if (s == p->bufptr)
        return LEX_AGAIN;
    S_forced_value_slot()->opval = p->lookahead_value.opval;
    // S_force_next saves expect and lexer_state for later, so both have to be set before it is
    // called.
    p->expect = EXPECT_TERM;
    S_force_next(TOKEN_TERM);
    // The first piece needs no operator before it. For a later one the joining operator is
    // returned now, and the forced constant follows on the next call.
    if (!p->interp_count++) {
        p->bufptr = s;
        return LEX_AGAIN;
    }
    return S_join_pieces(s, !p->casemod_depth && p->in_pattern);
}

// Begins a variable inside the construct. Its own tokens then come from the main scan in state
// LEXST_STR_CODE, until one of the after-variable states takes over.
I32 S_str_var_start() {
    parser *p = ZV_parser;
    if (p->bufptr == p->buf_end)
        return S_sublex_done();
    p->expect = EXPECT_TERM;
    p->joining = *p->bufptr == '@';
    p->lexer_state = LEXST_STR_CODE;
    if (p->joining) {
        // join($", the array's own tokens ...): the closing ")" comes after the array.
        S_forced_value_slot()->ival = 0;
        S_force_next(',');
        S_force_ident("\"", '$');
        S_forced_value_slot()->ival = 0;
        S_force_next('$');
        S_forced_value_slot()->ival = 0;
        S_force_next('(');
        S_forced_value_slot()->ival = OP_JOIN;
        S_force_next(TOKEN_FUNC_PAREN);
    }
    if (!p->interp_count++)
        return LEX_AGAIN;
    return S_join_pieces(p->bufptr, !p->casemod_depth && p->in_pattern);
}

// Turns a case modifier into a function call around the text it governs. casemod_stack holds one
// letter for each call still open, and each needs a ")" before the construct can end.
I32 S_str_casemod() {
    parser *p = ZV_parser;
    char *s = p->bufptr;
    if (s == p->buf_end || s[1] == 'E') {
        // One ")" is returned per call. At the end of the text the state stays LEXST_STR_CASEMOD,
        // so further calls close the remaining modifiers one by one.
        if (p->casemod_depth) {
            const char oldmod = p->casemod_stack[--p->casemod_depth];
            p->casemod_stack[p->casemod_depth] = '\0';
            if (s != p->buf_end && (oldmod == 'L' || oldmod == 'Q' || oldmod == 'U')) {
                p->bufptr += 2;
                p->lexer_state = LEXST_STR_PIECE;
            }
            return ')';
        }
        // An "\E" with no open modifier is skipped without producing a token.
        if (s != p->buf_end)
            p->bufptr += 2;
        p->lexer_state = LEXST_STR_PIECE;
        return LEX_AGAIN;
    }
    char *m = s + 1;
    // A modifier directly followed by "\E", as in "\Q\E", governs nothing, so all four characters
    // are skipped.
    if (m[1] == '\\' && m[2] == 'E') {
        p->bufptr = m + 3;
        p->lexer_state = LEXST_STR_PIECE;
        return LEX_AGAIN;
    }
    // "\L\u" applies \u to the lower-cased text: read the one-letter modifier first.
    if ((m[0] == 'L' && m[1] == '\\' && m[2] == 'u') ||
        (m[0] == 'U' && m[1] == '\\' && m[2] == 'l')) {
        const char tmp = m[0];
        m[0] = m[2];
        m[2] = tmp;
    }
    // "\L" and "\U" do not nest. The newest open modifier is closed without moving bufptr, so the
    // same text is seen again until neither letter is on the stack. With "LQ" open, "\U" first
    // closes "Q", then "L", and is then opened itself.
    if ((*m == 'L' || *m == 'U') &&
        (strchr(p->casemod_stack, 'L') || strchr(p->casemod_stack, 'U'))) {
        p->casemod_stack[--p->casemod_depth] = '\0';
        return ')';
    }
    // The starting 12 bytes serve depths up to 10. At depth 11 the letter goes to index 11 and the
    // NUL to index 12, which needs the 13 bytes requested here.
    if (p->casemod_depth > 10)
        p->casemod_stack =
            (char *)Zorv_safesysrealloc(p->casemod_stack, (size_t)p->casemod_depth + 2);
    I32 type;
    switch (*m) {
    case 'l':
        type = OP_LCFIRST;
        break;
    case 'u':
        type = OP_UCFIRST;
        break;
    case 'L':
        type = OP_LC;
        break;
    case 'U':
        type = OP_UC;
        break;
    case 'Q':
        type = OP_QUOTEMETA;
        break;
    default:
        Zorv_croak("panic: yylex");
    }
    p->casemod_stack[p->casemod_depth++] = *m;
    p->casemod_stack[p->casemod_depth] = '\0';
    p->lexer_state = LEXST_STR_PIECE;
    // The "(" is forced first because the function token must come out of the queue before it.
    S_forced_value_slot()->ival = 0;
    S_force_next('(');
    S_forced_value_slot()->ival = type;
    S_force_next(TOKEN_FUNC_PAREN);
    p->bufptr = m + 1;
    if (!p->interp_count)
        return LEX_AGAIN;
    // Inside the new parentheses the count starts over, so the first piece there gets no operator.
    // The call itself still has to be joined to what precedes it.
    p->interp_count = 0;
    // The depth already includes this modifier, so 1 means it is the outermost one and is a
    // separate list item in a pattern.
    return S_join_pieces(p->bufptr, p->casemod_depth == 1 && p->in_pattern);
}

// ---- the first line and the preamble ----

void S_insert_preamble() {
    // Replaces the buffer with the source text that the switches stand for, to be compiled before
    // the program. S_end_of_text calls it at the first end of buffer, and again if S_first_line
    // clears preamble_done.
    parser *p = ZV_parser;
    p->preamble_done = true;
    SV *ls = p->linestr;
    Zorv_sv_setpvn(ls, "", 0);
    if (ZV_zorvdb) {
        const char *pdb = getenv("ZORV5DB");
        if (pdb) {
            Zorv_sv_catpvn_flags(ls, pdb, strlen(pdb), 0);
            Zorv_sv_catpvn_flags(ls, ";", 1, 0);
        } else {
            errno = 0;
            static const char load[] = "BEGIN { require 'zorv5db.zl' };";
            Zorv_sv_catpvn_flags(ls, load, sizeof load - 1, 0);
        }
    }
    if (ZV_preambleav) {
        SV **svp = AvARRAY(ZV_preambleav);
        SV **const end = svp + AvFILLp(ZV_preambleav) + 1;
        for (; svp < end; svp++) {
            Zorv_sv_catsv_flags(ls, *svp, SVopt_GET_MAGIC);
            Zorv_sv_catpvn_flags(ls, ";", 1, 0);
        }
        // Releasing and clearing the list keeps its statements from going in twice if the preamble
        // is built again.
        SvREFCNT_dec((SV *)ZV_preambleav);
        ZV_preambleav = nullptr;
    }
    if (ZV_minus_E) {
        static const char feature[] = "use feature ':5.12';";
        Zorv_sv_catpvn_flags(ls, feature, sizeof feature - 1, 0);
    }
    if (ZV_minus_n || ZV_minus_p) {
        static const char loop[] = "LINE: while (<>) {";
        // The loop's brace is left open, so the program's own lines become its body.
        Zorv_sv_catpvn_flags(ls, loop, sizeof loop - 1, 0);
        if (ZV_minus_l)
            Zorv_sv_catpvn_flags(ls, "chomp;", 6, 0);
        if (ZV_minus_a) {
            const char *split = ZV_minus_F && ZV_splitstr ? ZV_splitstr : nullptr;
            // A split string that has its own quotes, such as "/,/", is used as it stands and
            // gives "split(/,/)". The same quote character must occur again later in the string.
            if (split && (*split == '/' || *split == '\'' || *split == '"') &&
                strchr(split + 1, *split)) {
                Zorv_sv_catpvf(ls, "our @F=split(%s);", split);
            } else if (split) {
                // A NUL byte delimits the pattern: q\0...\0 needs no other escaping.
                static const char open[] = "our @F=split(q\0";
                Zorv_sv_catpvn_flags(ls, open, sizeof open - 1, 0);
                // The loop copies the final NUL too, and that NUL closes the "q\0" opened above.
                // Backslashes are doubled so that they survive the quoting.
                do {
                    if (*split == '\\')
                        Zorv_sv_catpvn_flags(ls, split, 1, 0);
                    Zorv_sv_catpvn_flags(ls, split, 1, 0);
                } while (*split++);
                Zorv_sv_catpvn_flags(ls, ");", 2, 0);
            } else {
                static const char ws[] = "our @F=split(' ');";
                Zorv_sv_catpvn_flags(ls, ws, sizeof ws - 1, 0);
            }
        }
    }
    Zorv_sv_catpvn_flags(ls, "\n", 1, 0);
    S_reset_positions();
    if ((ZV_zorvdb & 0x402) && ZV_curstash != ZV_debstash)
        S_update_debugger_info(ls, nullptr, 0);
}

// Runs the interpreter a "#!" line names in place of this one.
[[noreturn]] void S_exec_interpreter(char *ipath, char *ipathend) {
    parser *p = ZV_parser;
    *ipathend = '\0';
    char *s = ipathend + 1;
    while (s < p->buf_end && lex_isspace(*s))
        s++;
    char **newargv;
    // Text after the interpreter's path is passed as one argument, cut at the next white space. It
    // takes slot 1, and the original arguments move up to start at slot 2.
    if (s < p->buf_end) {
        newargv = ZorvNew((size_t)ZV_origargc + 3, char *);
        newargv[1] = s;
        while (s < p->buf_end && !lex_isspace(*s))
            s++;
        *s = '\0';
        // The arguments after the program name, with the terminating null.
        memcpy(newargv + 2, ZV_origargv + 1, sizeof(char *) * (size_t)ZV_origargc);
    } else {
        newargv = ZV_origargv;
    }
    newargv[0] = ipath;
    Sigsave_t xfpe;
    Zorv_rsignal_save(SIGFPE, ZV_sigfpe_saved, &xfpe);
    // execv returns just on failure, so the lines below it restore the signal handling and die.
    execv(ipath, newargv);
    Zorv_rsignal_restore(SIGFPE, &xfpe);
    Zorv_croak("Can't exec %s", ipath);
}

// Applies the switches of a "#!" line; d is just after the "-".
// Returns true when the preamble has to be built again.
bool S_line_switches(const char *d) {
    // These values are taken before the switches run, so the function can tell what this line
    // turned on from what was already set.
    const bool switches_done = ZV_doswitches;
    const U32 oldpdb = ZV_zorvdb;
    const bool oldn = ZV_minus_n;
    const bool oldp = ZV_minus_p;
    const char *d1 = d;
    do {
        bool baduni = false;
        if (*d1 == 'C') {
            const char *d2 = d1 + 1;
            if (Zorv_parse_unicode_opts(&d2) != ZV_unicode)
                baduni = true;
        }
        // A module switch comes too late here, as does a "C" switch that differs from the setting
        // in force. Both are fatal, and the message quotes the option up to the next white space.
        if (baduni || *d1 == 'M' || *d1 == 'm') {
            const char *const m = d1;
            while (*d1 && !lex_isspace(*d1))
                d1++;
            Zorv_croak("Too late for \"-%.*s\" option", (int)(d1 - m), m);
        }
        d1 = Zorv_moreswitches(d1);
    } while (d1);
    if (ZV_doswitches && !switches_done && ZV_origargv) {
        int argc = ZV_origargc;
        char **argv = ZV_origargv;
        // Skips the program name and then the arguments that look like switches. A lone "-" has no
        // second character and so stops the loop as an ordinary argument.
        do {
            argc--;
            argv++;
        } while (argc && argv[0][0] == '-' && argv[0][1]);
        Zorv_init_argv_symbols(argc, argv);
    }
    // True when the debugger or the input loop has just been switched on. If it was on before, the
    // existing preamble already covers it.
    return ((ZV_zorvdb & 0x402) && !oldpdb) || ((ZV_minus_n || ZV_minus_p) && !(oldn || oldp));
}

// The first line of a source; *sp becomes where scanning goes on.
void S_first_line(char **sp) {
    parser *p = ZV_parser;
    char *s = *sp;
    while (s < p->buf_end && lex_isspace(*s))
        s++;
    // A single ":" at the start is skipped, but "::" may begin a name and is kept.
    if (*s == ':' && s[1] != ':')
        s++;
    *sp = s;
    if (ZV_in_eval || s[0] != '#' || s[1] != '!')
        return;
    char *d = s + 2;
    while (lex_isspace(*d))
        d++;
    char *const ipath = d;
    while (*d && !lex_isspace(*d))
        d++;
    char *const ipathend = d;

    // The form with a switch is tried first, so that a path containing "zorv" earlier in the line
    // does not hide the switches.
    d = strstr(s, "zorv -");
    if (!d)
        d = strstr(s, "zorv");
    if (!d) {
        // Another interpreter is run when the line names one, no syntax check was asked for,
        // "indir" does not occur in the text and this program was itself started under a name
        // containing "zorv".
        if (ipathend > ipath && !ZV_minus_c && !strstr(s, "indir") && ZV_origargv &&
            ZV_origargv[0] && strstr(ZV_origargv[0], "zorv"))
            S_exec_interpreter(ipath, ipathend);
        return;
    }
    while (*d && !lex_isspace(*d))
        d++;
    while (lex_isblank(*d))
        d++;
    if (*d++ != '-')
        return;
    if (!S_line_switches(d))
        return;
    // The line asked for an input loop or the debugger: build the preamble
    // again; the "#!" line itself is not compiled.
    Zorv_sv_setpvn(p->linestr, "", 0);
    S_reset_positions();
    // With the buffer empty and this flag cleared, the scan meets the NUL at the end and
    // S_end_of_text builds the preamble anew.
    p->preamble_done = false;
    if (ZV_zorvdb & 0x402)
        Zorv_gv_fetchfile(ZV_origfilename);
    *sp = p->bufptr;
}

// ---- end of text, line ends, documentation ----

// A NUL at *sp (or a logical end of file when fake is set).
I32 S_end_of_text(char **sp, bool fake) {
    // Decides what a NUL means: the end of a nested or in-memory text, a stray byte, the moment
    // for the preamble, or a need for more input. It returns a token, LEX_AGAIN after a change of
    // state, or S_RETRY with *sp at the place to scan next.
    parser *p = ZV_parser;
    char *s = *sp;
    if (!fake) {
        // A nested level's text is given whole even when the file has more.
        if (!p->source || p->in_what) {
            p->last_unop_pos = p->last_listop_pos = nullptr;
            // Token 0 ends the unit, so a bracket still open can no longer be closed and is
            // reported here.
            if (p->bracket_depth > 0)
                Zorv_yyerror(p->format_brackets ? "Format not terminated"
                                                : "Missing right curly or square bracket");
            return lex_plaintok(0, s);
        }
        if (s < p->buf_end) {
            *sp = s + 1; // a stray NUL inside the line
            return S_RETRY;
        }
        p->last_unop_pos = p->last_listop_pos = nullptr;
        if (!ZV_in_eval && !p->preamble_done) {
            S_insert_preamble();
            *sp = p->bufptr;
            return S_RETRY;
        }
    }
    for (;;) {
        const bool bof = !fake && p->source;
        p->bufptr = p->buf_end;
        CopLINE(ZV_curcop)++;
        const bool got = Zorv_lex_next_chunk(fake ? LEXFLAG_FAKE_EOF : 0);
        CopLINE(ZV_curcop)--;
        // The logical end of file applies to the first read. If the loop goes round again, it
        // reads normally.
        fake = false;
        // At the real end a ";" is returned first, which completes a last statement written
        // without one.
        if (!got)
            return lex_plaintok(';', p->bufptr);
        s = p->bufptr;
        const U8 c0 = (U8)s[0];
        // A byte order mark can stand just at the start of the file. The position equals the
        // buffer's length when nothing was read before this chunk.
        if (bof && p->source && (c0 == 0 || c0 == 0xEF || c0 == 0xFE || c0 == 0xFF || !s[1]) &&
            Zorv_ZorvIO_tell(p->source) == (Off_t)SvCUR(p->linestr)) {
            p->buf_end = SvPVX(p->linestr) + SvCUR(p->linestr);
            s = S_skip_bom(s);
        }
        // The "=cut" line ends the documentation and is itself dropped by emptying the buffer. The
        // test of the fifth character keeps a longer word such as "=cute" from matching.
        if (ZV_doextract && strncmp(s, "=cut", 4) == 0 && !lex_isalpha(s[4])) {
            Zorv_sv_setpvn(p->linestr, "", 0);
            S_reset_positions();
            s = p->bufptr;
            ZV_doextract = false;
        }
        if (p->source)
            S_incline(s);
        // While documentation is being skipped, the lines read are thrown away and the loop
        // fetches the next.
        if (!ZV_doextract)
            break;
    }
    p->line_start = p->bufptr = p->token_start = p->prev_token_start = s;
    p->buf_end = SvPVX(p->linestr) + SvCUR(p->linestr);
    p->last_unop_pos = p->last_listop_pos = nullptr;
    if (CopLINE(ZV_curcop) == 1)
        S_first_line(&s);
    // The text belongs to a format body once the brackets opened inside it are closed again, so
    // the line goes to S_scan_formline and not to the main scan.
    if (p->format_brackets && p->bracket_depth <= p->format_brackets) {
        p->bufptr = s;
        p->lexer_state = LEXST_FORMAT;
        return LEX_AGAIN;
    }
    *sp = s;
    return S_RETRY;
}

// A "#" or a newline at *sp.
I32 S_line_end(char **sp) {
    parser *p = ZV_parser;
    char *s = *sp;
    // Here the buffer holds many lines at once, so a comment must be stepped over. Dropping the
    // rest of the buffer would lose the lines after it.
    const bool whole_eval = ZV_in_eval && !p->source;
    if (p->lexer_state != LEXST_CODE || whole_eval) {
        // A "# line" directive at the start of a line of an evaluated string
        // renumbers it.
        if (*s == '#' && s == p->line_start && whole_eval) {
            // S_incline runs here and again at the end of this line, so the count is stepped back
            // first.
            CopLINE(ZV_curcop)--;
            S_incline(s);
        }
        char *d = s;
        while (d < p->buf_end && *d != '\n')
            d++;
        if (d < p->buf_end)
            d++;
        else if (d > p->buf_end)
            Zorv_croak("panic: input overflow");
        s = d;
        S_incline(s);
        if (p->format_brackets && p->bracket_depth <= p->format_brackets) {
            p->bufptr = s;
            p->lexer_state = LEXST_FORMAT;
            return LEX_AGAIN;
        }
    } else {
        // The rest of the line is dropped; the next look reads the next one.
        *s = '\0';
        p->buf_end = s;
    }
    *sp = s;
    return S_RETRY;
}

// Documentation starting with the "=" at s.
char *S_skip_pod(char *s) {
    parser *p = ZV_parser;
    // The whole evaluated string is in memory, so the search for "=cut" is done here. It returns
    // the position after that line, or the end of the text if there is none.
    if (ZV_in_eval && !p->source) {
        char *const d = p->buf_end;
        while (s < d) {
            if (*s++ != '\n')
                continue;
            S_incline(s);
            if (strncmp(s, "=cut", 4) == 0) {
                s = strchr(s, '\n');
                s = s ? s + 1 : d;
                S_incline(s);
                return s;
            }
        }
        return s;
    }
    // With a source, documentation can run over many reads. The flag makes S_end_of_text discard
    // lines until "=cut", and returning buf_end sends the scan there at once.
    ZV_doextract = true;
    return p->buf_end;
}

[[noreturn]] void S_unrecognized(char *s) {
    parser *p = ZV_parser;
    const bool utf = lex_utf();
    const U8 c = (U8)*s;
    // The length is in characters for UTF-8 text and in bytes otherwise. With 14 characters before
    // the bad one, the message shows the last 10 of them and reports column 15.
    const STRLEN len = utf ? Zorv_utf8_length((const U8 *)p->line_start, (const U8 *)s)
                           : (STRLEN)(s - p->line_start);
    const char *d = p->line_start;
    if (len > S_UNRECOGNIZED_PRECEDE)
        d = utf ? (const char *)Zorv_utf8_hop((const U8 *)s, -(I32)S_UNRECOGNIZED_PRECEDE)
                : s - S_UNRECOGNIZED_PRECEDE;
    *s = '\0'; // the message shows the line up to the character
    Zorv_croak("Unrecognized character \\x%02X; marked by <-- HERE after %s<-- HERE near column %d",
               (unsigned)c, d, (int)len + 1);
}

// Step 3: the scan of ordinary text from bufptr.
I32 S_main_scan() {
    parser *p = ZV_parser;
    char *s = p->bufptr;
    // S_no_op reads prev_token_start to suggest a cause, so the old start is saved before
    // token_start moves.
    p->prev_token_start = p->token_start;
    p->token_start = s;
    for (;;) {
        const U8 c = (U8)*s;
        I32 t;
        switch (c) {
        case '\0':
            t = S_end_of_text(&s, false);
            break;
        // Control characters 4 and 26 end the program text as if the file stopped there.
        case 4:
        case 26:
            t = LEX_FAKE_EOF;
            break;
        case ' ':
        case '\t':
        case '\v':
        case '\f':
        case '\r':
            s++;
            continue;
        case '\n':
        case '#':
            t = S_line_end(&s);
            break;
        default:
            if (lex_isidfirst((char)c)) {
                // Words beginning with "v" or "x" go to S_punct_token first, which can hand them
                // back as LEX_WORD.
                t = c == 'v' || c == 'x' ? S_punct_token(s) : LEX_WORD;
            } else if (c < 32 || c >= 127) {
                // A byte outside plain ASCII is accepted if the text is UTF-8 and the character
                // can start an identifier. Other control and high bytes are fatal.
                if (!(lex_utf() && lex_utf8_start((char)c) && lex_isidfirst_lazy(s, true)))
                    S_unrecognized(s);
                t = LEX_WORD;
            } else {
                t = S_punct_token(s);
            }
            // The order of these tests matters: S_punct_token may answer LEX_WORD, and the word
            // scan may in turn report a logical end of file.
            if (t == LEX_WORD)
                t = S_word_token(s);
            break;
        }
        if (t == LEX_FAKE_EOF)
            t = S_end_of_text(&s, true);
        if (t == LEX_POD) {
            s = S_skip_pod(s);
            continue;
        }
        if (t == S_RETRY)
            continue;
        return t;
    }
}

// One pass of the tokenizer: a token, or LEX_AGAIN to start the call over.
I32 S_yylex_step() {
    parser *p = ZV_parser;
    // A pending identifier comes before everything else, even the forced queue.
    if (p->ident_pending)
        return S_pending_ident();
    switch (p->lexer_state) {
    case LEXST_FORCED:
        return S_pop_forced();
    case LEXST_FORMAT: {
        // The state is set before the scan, so S_scan_formline is free to choose another. If
        // format_brackets is zero afterwards the format is over and its closing brace is
        // delivered.
        p->lexer_state = LEXST_CODE;
        char *s = S_scan_formline(p->bufptr);
        if (!p->format_brackets)
            return S_close_brace(s);
        return lex_optok(';', s);
    }
    case LEXST_STR_AFTER_VAR_MAYBE:
        // If more of the variable follows, such as a subscript, the main scan goes on with it.
        // Otherwise the variable is finished and the next case applies.
        if (S_intuit_more(p->bufptr)) {
            p->lexer_state = LEXST_STR_CODE;
            break;
        }
        [[fallthrough]];
    case LEXST_STR_AFTER_VAR:
        // Supplies the ")" of the join call that S_str_var_start opened for an array.
        if (p->joining) {
            p->joining = false;
            p->lexer_state = LEXST_STR_PIECE;
            return ')';
        }
        // A replacement run as code is a single "do {...}" expression, so nothing may be left
        // after it. S_str_piece then finds the end of the text and closes the construct.
        if (p->in_what == OP_SUBST && p->replacement && p->linestr == p->replacement &&
            (SvFLAGS(p->replacement) & SVf_EVALED_REPL)) {
            if (p->bufptr != p->buf_end)
                Zorv_croak("Bad evalled substitution pattern");
            p->replacement = nullptr;
        }
        [[fallthrough]];
    case LEXST_STR_PIECE:
        return S_str_piece();
    case LEXST_STR_VAR_START:
        return S_str_var_start();
    case LEXST_STR_PUSH:
        return S_sublex_push();
    case LEXST_STR_CASEMOD:
        return S_str_casemod();
    default:
        break;
    }
    return S_main_scan();
}

} // namespace

extern "C" I32 Zorv_yylex(void) {
    for (;;) {
        const I32 t = S_yylex_step();
        if (t != LEX_AGAIN)
            return t;
    }
}

// Turns the rest of the source into the DATA handle of a package, so the program can read what
// follows its code. Nothing happens without a source, or in an eval unless is_data is set.
void S_hand_over_data(bool is_data) {
    parser *p = ZV_parser;
    if (!p->source || (ZV_in_eval && !is_data))
        return;
    const char *pname = "main";
    if (is_data) {
        HV *stash = ZV_curstash ? ZV_curstash : ZV_defstash;
        pname = HvNAME_get(stash);
    }
    GV *gv = Zorv_gv_fetchpv(Zorv_form("%s::DATA", pname), GV_ADD, SVt_PVIO);
    GvFLAGS(gv) |= GVf_MULTI;
    if (!GvIOp(gv))
        GvIOp(gv) = (IO *)Zorv_newSV_type(SVt_PVIO);
    IO *io = GvIOp(gv);
    ZorvIO *f = p->source;
    IoIFP(io) = f;
    const int fd = Zorv_ZorvIO_fileno(f);
    // Descriptors 0 to 2 stay open across exec; from 3 upwards the handle is closed, so child
    // programs do not inherit the source file.
    if (fd >= 0)
        fcntl(fd, F_SETFD, fd >= 3 ? FD_CLOEXEC : 0);
    IoFLAGS(io) |= S_IOF_UNTAINT;
    IoTYPE(io) = f == Zorv_ZorvIO_stdin() ? '-' : '<';
    // The handle gets the encoding the program text was read with, so its data decodes the same
    // way. Under HINT_BYTES it stays a plain byte stream.
    if (!(CopHINTS(ZV_curcop) & HINT_BYTES)) {
        if (lex_utf()) {
            ZorvIO_apply_layers(f, nullptr, ":utf8");
        } else if (ZV_encoding) {
            Zorv_push_scope();
            save_tmps();
            SV **sp = ZV_stack_sp;
            push_mark(sp);
            sp = extend_arg_stack(sp, 1);
            *++sp = ZV_encoding;
            ZV_stack_sp = sp;
            Zorv_call_method("name", G_SCALAR);
            // The name may be a temporary value, so it is popped and used before the temporaries
            // are freed.
            SV *name = *ZV_stack_sp--;
            ZorvIO_apply_layers(f, nullptr, Zorv_form(":encoding(%-p)", (void *)name));
            free_tmps_if_any();
            Zorv_pop_scope();
        }
    }
    // The handle owns the file now. Clearing source keeps Zorv_parser_free from closing it and
    // makes S_end_of_text finish the unit instead of reading on.
    p->source = nullptr;
}
