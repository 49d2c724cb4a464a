// Words, variable names, forced words and versions, and the comma check.
#include <string>

#include "lexer_fixture.h"
#include "stderr_capture.h"

namespace {

using IdentTest = LexerTest;

// What a scan produced: the name it stored and the text it left unread. Comparing both shows where
// it stopped as well as what it found.
struct Scanned {
    std::string name;
    std::string rest;
};

// Runs S_scan_word at the read position and copies the results out, because tokenbuf belongs to
// the parser. The reported length must agree with the terminating NUL in the buffer.
Scanned scan_word(parser *p, bool allow_package) {
    STRLEN len = 0;
    char *end = S_scan_word(p->bufptr, p->tokenbuf, sizeof p->tokenbuf, allow_package, &len);
    EXPECT_EQ(len, strlen(p->tokenbuf));
    return {std::string(p->tokenbuf, len), std::string(end, p->buf_end)};
}

Scanned scan_ident(parser *p) {
    char *end = S_scan_ident(p->bufptr, p->buf_end, p->tokenbuf, sizeof p->tokenbuf, false);
    return {p->tokenbuf, std::string(end, p->buf_end)};
}

// With packages allowed, a "'" followed by a letter is stored as "::", so Foo'Bar gives Foo::Bar,
// while Foo'1 stops before the quote. A "::" with no name after it, as in Foo::$x, is left unread.
// Without packages the scan ends at the first colon.
TEST_F(IdentTest, Words) {
    const struct {
        const char *text;
        bool packages;
        const char *name, *rest;
    } cases[] = {
        {"foo_1 x", false, "foo_1", " x"},   {"Foo::Bar->x", true, "Foo::Bar", "->x"},
        {"Foo::Bar", false, "Foo", "::Bar"}, {"Foo'Bar(", true, "Foo::Bar", "("},
        {"Foo'1", true, "Foo", "'1"},        {"Foo::$x", true, "Foo", "::$x"},
        {"::main", true, "::main", ""},
    };
    for (const auto &c : cases) {
        parser *p = start_raw(c.text);
        const Scanned got = scan_word(p, c.packages);
        EXPECT_EQ(got.name, c.name) << c.text;
        EXPECT_EQ(got.rest, c.rest) << c.text;
        end();
    }
}

TEST_F(IdentTest, NameLengthLimit) {
    // In a buffer of 256 bytes the longest accepted name has 252 characters; one more is fatal,
    // which is why that case runs in a child.
    start_raw(std::string(252, 'a') + ";");
    EXPECT_EQ(scan_word(ZV_parser, false).name.size(), 252u);
    ChildResult r = run_in_child(
        [](void *) {
            // The lambda captures nothing so that it converts to a plain function pointer, and it
            // reaches the parser through the global. New text may move the string's buffer, so the
            // parser's positions must be reset before the scan.
            Zorv_sv_setpvn(ZV_parser->linestr, std::string(253, 'a').c_str(), 253);
            LexerTest::reset_positions(ZV_parser);
            STRLEN len;
            S_scan_word(ZV_parser->bufptr, ZV_parser->tokenbuf, 256, false, &len);
        },
        nullptr);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(first_message(r), "Identifier too long.\n");
}

TEST_F(IdentTest, VariableNames) {
    const struct {
        const char *text;
        // An empty name means that no simple variable follows: the rest then starts at the second
        // "$" of $$x or at the "{" of a block. A caret name is stored as a control character, W
        // (0x57) becoming 0x17. That literal is split in two because the A after \x17 would
        // otherwise be read as another hex digit.
        const char *name, *rest;
    } cases[] = {
        {"$foo[1]", "foo", "[1]"},
        {"$::x;", "::x", ";"},
        {"$Foo::$x", "Foo::", "$x"},
        {"$12a", "12", "a"},
        {"$ x", "x", ""},
        {"$$x", "", "$x"},
        {"$&;", "&", ";"},
        {"$^W;", "\x17", ";"},
        {"$^", "^", ""},
        {"${^WARNING_BITS}",
         "\x17"
         "ARNING_BITS",
         ""},
        {"${ foo }+", "foo", "+"},
        {"${foo}", "foo", ""},
        {"@{foo[1]}", "foo", "[1]}"},
        {"${sub{1}}", "", "{sub{1}}"},
        {"${ $x }", "", "{ $x }"},
        {"%{;}", ";", ""},
    };
    for (const auto &c : cases) {
        parser *p = start_raw(c.text);
        const Scanned got = scan_ident(p);
        EXPECT_EQ(got.name, c.name) << c.text;
        EXPECT_EQ(got.rest, c.rest) << c.text;
        EXPECT_EQ(p->lexer_state, LEXST_CODE) << c.text;
        end();
    }
}

TEST_F(IdentTest, BracedNameWithSubscriptOpensABracket) {
    parser *p = start_raw("${foo {bar}}");
    EXPECT_EQ(scan_ident(p).rest, "{bar}}");
    // The "}" that closes "${" is still to come after the subscript. The scan therefore records an
    // open bracket, marked with LEX_FAKE_BRACKET, for the later "}" to match.
    EXPECT_EQ(p->bracket_depth, 1);
    EXPECT_EQ(p->bracket_kinds[0], EXPECT_OPERATOR | LEX_FAKE_BRACKET);

    // Inside a string a name ends the variable unless a subscript may follow.
    parser *q = start_raw("$foo-bar");
    q->lexer_state = LEXST_STR_CODE;
    EXPECT_EQ(scan_ident(q).rest, "-bar");
    EXPECT_EQ(q->lexer_state, LEXST_STR_AFTER_VAR_MAYBE);
}

TEST_F(IdentTest, AmbiguousBracedKeyword) {
    // The ambiguity is reported only as a warning, so warnings must be on. The cases use a keyword
    // inside the braces, which could also be a call in a block; the scan settles for the variable.
    ZV_dowarn = G_WARN_ON;
    const struct {
        const char *text;
        const char *warning;
    } cases[] = {
        {"@{print}", "Ambiguous use of @{print} resolved to @print.\n"},
        {"#{print}", "Ambiguous use of @{print} resolved to @print.\n"},
        {"${print[0]}", "Ambiguous use of ${print[...]} resolved to $print[...].\n"},
    };
    for (const auto &c : cases) {
        parser *p = start_raw(c.text);
        StderrCapture cap;
        scan_ident(p);
        EXPECT_EQ(cap.take(), c.warning) << c.text;
        end();
    }
}

TEST_F(IdentTest, ForcedWordsAndVersions) {
    parser *p = start_raw("  Foo::Bar 1.5;");
    // The blanks before the word are skipped, but the one after it is left for S_force_version to
    // step over.
    char *s = S_force_word(p->bufptr, TOKEN_BAREWORD, false, true, false);
    EXPECT_EQ(std::string(s, p->buf_end), " 1.5;");
    s = S_force_version(s, false);
    EXPECT_EQ(std::string(s, p->buf_end), ";");
    ASSERT_EQ(p->forced_count, 2);
    // Forced tokens come back last in, first out: the version was forced second and is popped
    // first.
    EXPECT_EQ(S_pop_forced(), TOKEN_BAREWORD);
    SVOP *version = (SVOP *)p->lookahead_value.opval;
    ASSERT_NE(version, nullptr);
    EXPECT_TRUE(SvNOK(version->op_sv));
    EXPECT_DOUBLE_EQ(SvNVX(version->op_sv), 1.5);
    // The popped op now belongs to the test, which has to free it.
    Zorv_op_free((OP *)version);
    EXPECT_EQ(S_pop_forced(), TOKEN_BAREWORD);
    SVOP *word = (SVOP *)p->lookahead_value.opval;
    EXPECT_EQ(std::string(SvPVX(word->op_sv), SvCUR(word->op_sv)), "Foo::Bar");
    EXPECT_EQ(word->op_private, OPpCONST_BARE);
    Zorv_op_free((OP *)word);
    end();

    // A keyword is not forced when the caller checks for keywords.
    p = start_raw("print x");
    // Getting the same pointer back means that nothing was consumed, and no token is forced
    // either.
    EXPECT_EQ(S_force_word(p->bufptr, TOKEN_BAREWORD, true, false, false), p->bufptr);
    EXPECT_EQ(p->forced_count, 0);
    end();

    // A v-string version also gets its number.
    p = start_raw("v1.22.333;");
    S_force_version(p->bufptr, true);
    S_pop_forced();
    version = (SVOP *)p->lookahead_value.opval;
    // Each part after the first counts for three decimals: 1 + 22/1000 + 333/1000000 = 1.022333.
    // The value keeps its string form beside the number.
    EXPECT_DOUBLE_EQ(SvNVX(version->op_sv), 1.022333);
    EXPECT_TRUE(SvPOK(version->op_sv));
    Zorv_op_free((OP *)version);
    end();

    // With guessing, a number not followed by ";", "}" or a blank is no version.
    p = start_raw("5.010_001,");
    EXPECT_EQ(S_force_version(p->bufptr, true), p->bufptr);
    EXPECT_EQ(p->forced_count, 0);
    // Without guessing a token is forced even though no version was accepted, so the caller can
    // rely on one being there.
    S_force_version(p->bufptr, false);
    S_pop_forced();
    EXPECT_EQ(p->lookahead_value.opval, nullptr) << "no version: a null value";
}

TEST_F(IdentTest, UseArguments) {
    parser *p = start_raw("5.010;");
    S_tokenize_use(true, p->bufptr);
    EXPECT_EQ(p->lookahead_value.ival, 1) << "the keyword's value";
    // A bare version still yields two tokens, a null word and the version, so the number of tokens
    // does not depend on the form used.
    ASSERT_EQ(p->forced_count, 2);
    EXPECT_EQ(S_pop_forced(), TOKEN_BAREWORD);
    EXPECT_EQ(p->lookahead_value.opval, nullptr) << "the empty word comes first";
    EXPECT_EQ(S_pop_forced(), TOKEN_BAREWORD);
    EXPECT_DOUBLE_EQ(SvNVX(((SVOP *)p->lookahead_value.opval)->op_sv), 5.01);
    Zorv_op_free(p->lookahead_value.opval);
    end();

    p = start_raw("Foo 1.2 qw(x);");
    char *s = S_tokenize_use(true, p->bufptr);
    EXPECT_EQ(p->lookahead_value.ival, 1);
    EXPECT_EQ(std::string(s, p->buf_end), " qw(x);");
    // Here the version is popped before the word, the reverse of the bare version above, because
    // the word was read and forced first.
    EXPECT_EQ(S_pop_forced(), TOKEN_BAREWORD);
    EXPECT_DOUBLE_EQ(SvNVX(((SVOP *)p->lookahead_value.opval)->op_sv), 1.2);
    Zorv_op_free(p->lookahead_value.opval);
    EXPECT_EQ(S_pop_forced(), TOKEN_BAREWORD);
    Zorv_op_free(p->lookahead_value.opval);
    end();

    // Gives the queued error message a string to collect in, which the test reads below.
    ZV_errors = Zorv_newSVpvn("", 0);
    p = start_raw("Foo;");
    // Waiting for a term means being inside an expression, where the statement is not allowed. The
    // error is counted, but scanning goes on and both tokens are still forced.
    p->expect = EXPECT_TERM;
    S_tokenize_use(false, p->bufptr);
    EXPECT_EQ(p->lookahead_value.ival, 0);
    EXPECT_EQ(p->error_count, 1);
    // rfind with position 0 tests for a prefix; the rest of the message is not compared.
    EXPECT_EQ(std::string(SvPVX(ZV_errors)).rfind("\"no\" not allowed in expression at ", 0), 0u);
    EXPECT_EQ(S_pop_forced(), TOKEN_BAREWORD);
    EXPECT_EQ(p->lookahead_value.opval, nullptr);
    EXPECT_EQ(S_pop_forced(), TOKEN_BAREWORD);
    Zorv_op_free(p->lookahead_value.opval);
}

// The warning needs a blank before the "(" and depends on what follows the matching ")": an
// operator or the end of the text draws it, a ";" does not. Nested parentheses are matched as
// pairs. A function name before a comma, as in the last case, stays quiet.
TEST_F(IdentTest, CommaAfterAFileHandle) {
    ZV_dowarn = G_WARN_ON;
    const struct {
        const char *text;
        const char *warning;
    } cases[] = {
        {" (1) + 2", "open (...) interpreted as function.\n"},
        {" (1, (2)) ;", ""},
        {" (1)", "open (...) interpreted as function.\n"},
        {"(1) + 2", ""},
        {" length, 1", ""},
    };
    for (const auto &c : cases) {
        parser *p = start_raw(c.text);
        StderrCapture cap;
        S_checkcomma(p->bufptr, "open", "filehandle");
        EXPECT_EQ(cap.take(), c.warning) << c.text;
        end();
    }
}

TEST_F(IdentTest, NamedUnaryWithoutParentheses) {
    const struct {
        const char *text;
        bool after_unop; // the previous token was the operator
        // Offset of the read position in the text, placed at the "-" that makes the operator's
        // argument unclear.
        int bufptr;
        const char *warning;
    } cases[] = {
        {"ref -x", true, 4, "Warning: Use of \"ref\" without parentheses is ambiguous.\n"},
        {"  -e -x", true, 5, "Warning: Use of \"-e\" without parentheses is ambiguous.\n"},
        {"ref (1) -x", true, 8, ""},
        {"ref -x", false, 4, ""},
    };
    for (const auto &c : cases) {
        parser *p = start_raw(c.text);
        char *buf = SvPVX(p->linestr);
        p->last_unop_pos = buf;
        // The check applies only when the previous token is the operator itself, so the two
        // positions must be equal. Adding 1 makes them differ and silences it.
        p->prev_token_start = c.after_unop ? buf : buf + 1;
        p->bufptr = buf + c.bufptr;
        StderrCapture cap;
        S_check_uni();
        EXPECT_EQ(cap.take(), c.warning) << c.text;
        end();
    }
}

TEST_F(IdentTest, ListOperatorToken) {
    parser *p = start_raw("foo  (1)");
    char *buf = SvPVX(p->linestr);
    p->token_start = buf;
    CopLINE(ZV_curcop) = 4;
    // The text at offset 3 is blanks and then "(", which makes a function call. Offset 8 is the
    // end of the text, so the same call further down gives a list operator.
    EXPECT_EQ(S_lop(145, EXPECT_REF, buf + 3), TOKEN_FUNC_PAREN);
    EXPECT_EQ(p->lookahead_value.ival, 145);
    EXPECT_EQ(p->expect, EXPECT_REF);
    EXPECT_EQ(p->statement_line, 4u);
    EXPECT_EQ(p->last_listop_pos, buf);
    EXPECT_EQ(p->last_listop_type, 145);
    EXPECT_EQ(S_lop(145, EXPECT_TERM, buf + 8), TOKEN_LISTOP);
    // Fills the slot before forcing the token. While a forced token waits, the "(" in the text is
    // not the next token, so offset 3 now gives TOKEN_LISTOP.
    S_forced_value_slot()->ival = 0;
    S_force_next(',');
    EXPECT_EQ(S_lop(145, EXPECT_TERM, buf + 3), TOKEN_LISTOP) << "a waiting forced token decides";
}

} // namespace
