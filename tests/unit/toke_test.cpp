// The tokenizer, read through its token listing: states and dispatch,
// operators, variables, punctuation, quote-like operators and interpolation.
#include <string>
#include <vector>

#include "lexer_fixture.h"
#include "stderr_capture.h"

namespace {

// Fixture for reading token listings. toks, file_toks and errors_of feed a text to S_token_dump;
// listing turns the resulting dump, one token to a line, into a single string, so a test compares
// a whole token stream in one EXPECT_EQ. death_of does the same in a child process for texts whose
// errors end the process. The helpers work on the interpreter's globals (ZV_in_eval, ZV_errors,
// the line of ZV_compiling), so they set what they depend on before each dump.
class TokeTest : public LexerTest {
  protected:
    // Some tests change the current package, and a failed ASSERT leaves a test before its own
    // restoring line runs, so the package is put back here, before the base class takes its state
    // down.
    void TearDown() override {
        ZV_curstash = ZV_defstash;
        LexerTest::TearDown();
    }

    // The tokens of text given whole (as a string eval gives it unless
    // eval is false), joined by " | ", without the final end-of-input token.
    static std::string toks(const std::string &text, I32 limit = 0, bool eval = true) {
        // Set on every call, so a value left by an earlier dump cannot decide where errors go:
        // with eval false they are collected in ZV_errors, which errors_of relies on.
        ZV_in_eval = eval ? EVAL_INEVAL : 0;
        // The length is passed explicitly, so a text with a NUL byte inside reaches the tokenizer
        // whole. The SV is mortal and needs no release here.
        SV *sv = Zorv_sv_2mortal(Zorv_newSVpvn(text.data(), text.size()));
        // A limit of 0 lists up to the end of input; a positive limit stops after that many
        // tokens, as the tests that look at the first few tokens need.
        return listing(S_token_dump(sv, nullptr, limit));
    }
    // The tokens of a program read from a file.
    static std::string file_toks(const std::string &program) {
        // Has to outlive both the dump and the drain below, since both read standard input.
        StdinFrom in(program);
        ZV_in_eval = 0;
        // Line numbers of a file count from here: after a program of three lines the counter
        // stands at 3.
        CopLINE(&ZV_compiling) = 0;
        // With no SV the handle is the source. The end of a file adds a ";" of its own, so "1;"
        // lists as "TERM const 1 | ; | ;" and an empty file as ";".
        const std::string out = listing(S_token_dump(nullptr, Zorv_ZorvIO_stdin(), 0));
        drain_stdin();
        return out;
    }
    // What the tokenizer left unread stays out of the next test's input.
    static void drain_stdin() {
        char buf[256];
        // A result of 0 at the end and a negative one on failure both end the loop.
        while (Zorv_ZorvIO_read(Zorv_ZorvIO_stdin(), buf, sizeof buf) > 0)
            ;
        // Reading to the end leaves the end-of-file state set on the handle; without clearing it,
        // a later program put on the same handle could look empty.
        Zorv_ZorvIO_clearerr(Zorv_ZorvIO_stdin());
    }
    // Takes over the reference to dump: the bytes are copied first, then the SV is released, so
    // the caller must not use it again. For example "TERM const 1\n;\n#0\n" becomes "TERM const 1
    // | ;".
    static std::string listing(SV *dump) {
        std::string s(SvPVX(dump), SvCUR(dump));
        SvREFCNT_dec(dump);
        // Removed only where present, because a dump cut short by a limit may end before the
        // end-of-input token.
        if (s.size() >= 3 && s.compare(s.size() - 3, 3, "#0\n") == 0)
            s.resize(s.size() - 3);
        std::string out;
        size_t from = 0;
        // A newline closes an entry, so text after the last newline would not be copied; the dump
        // ends its lines with one.
        for (size_t nl; (nl = s.find('\n', from)) != std::string::npos; from = nl + 1) {
            if (!out.empty())
                out += " | ";
            out.append(s, from, nl - from);
        }
        return out;
    }
    // Undoes the joining done by listing. An empty listing gives one empty string, so element 0
    // can be read without a check; higher indexes need the size checked or a known token count.
    static std::vector<std::string> split(const std::string &listing) {
        std::vector<std::string> v;
        size_t from = 0;
        for (;;) {
            const size_t bar = listing.find(" | ", from);
            // When no bar is left, npos - from is larger than what remains and substr stops at the
            // end of the string, so the last token needs no case of its own.
            v.push_back(listing.substr(from, bar - from));
            if (bar == std::string::npos)
                return v;
            // Steps over the three characters of " | ".
            from = bar + 3;
        }
    }
    // The compile errors a whole text queues.
    static std::string errors_of(const std::string &text) {
        // A fresh, empty SV, so the returned text holds the messages of this one compilation and a
        // test may compare it from its first byte.
        ZV_errors = Zorv_newSVpvn("", 0);
        // The tokens themselves are dropped; false makes the errors queue instead of behaving as
        // in a string eval.
        toks(text, 0, false);
        std::string e(SvPVX(ZV_errors), SvCUR(ZV_errors));
        SvREFCNT_dec(ZV_errors);
        // Cleared after the release, so nothing later appends to a freed SV.
        ZV_errors = nullptr;
        return e;
    }
    // The first message of a child that tokenizes text and dies.
    static std::string death_of(const std::string &text) {
        // The lambda below has to convert to a plain function pointer and so can capture nothing;
        // a static carries the text into it.
        static std::string src;
        src = text;
        // A fatal error ends the whole process, hence the child. Status 255 is expected of it, so
        // a text that unexpectedly tokenizes to the end fails here as well.
        ChildResult r = run_in_child([](void *) { toks(src); }, nullptr);
        EXPECT_EQ(r.status, 255) << text;
        return first_message(r);
    }
};

// ---- interpolation ----

TEST_F(TokeTest, InterpolatedScalarsAndArrays) {
    // A string turns into a call of stringify around its pieces, which are joined with concat:
    // "a$x b" gives "a", $x and " b" with two OP_ADD between them. An array becomes join($", @x),
    // so the name const "\"" is the separator variable. In the listings names after a sigil are
    // marked "entered" and plain words "bare". The empty "" is a bare constant, while qq{} keeps
    // the call.
    const struct {
        const char *text, *want;
    } cases[] = {
        {R"("a$x b";)", R"(FUNC_PAREN stringify | ( | TERM const "a" | OP_ADD concat | $ | )"
                        R"(BAREWORD const "x" entered | OP_ADD concat | TERM const " b" | ) | ;)"},
        {R"("a@x";)", R"(FUNC_PAREN stringify | ( | TERM const "a" | OP_ADD concat | )"
                      R"(FUNC_PAREN join | ( | $ | BAREWORD const "\"" entered | , | @ | )"
                      R"(BAREWORD const "x" entered | ) | ) | ;)"},
        // In a string "[" after a scalar is always a subscript; "->" leads on.
        {R"("$x[1]";)", R"(FUNC_PAREN stringify | ( | $ | BAREWORD const "x" entered | [ | )"
                        R"(TERM const 1 | ] | ) | ;)"},
        {R"("$x->{k}!";)", R"(FUNC_PAREN stringify | ( | $ | BAREWORD const "x" entered | )"
                           R"(OP_ARROW | { | BAREWORD const "k" bare | ; | } | OP_ADD concat | )"
                           R"(TERM const "!" | ) | ;)"},
        {R"("${x}y";)", R"(FUNC_PAREN stringify | ( | $ | BAREWORD const "x" entered | )"
                        R"(OP_ADD concat | TERM const "y" | ) | ;)"},
        // "@" before something that is no name, and "$" escaped, stay text.
        {R"("a@ \$x";)", R"(FUNC_PAREN stringify | ( | TERM const "a@ $x" | ) | ;)"},
        {R"("";)", R"(TERM const "" | ;)"},
        {"qq{};", R"(FUNC_PAREN stringify | ( | TERM const "" | ) | ;)"},
        {R"('a$x';)", R"(TERM const "a$x" | ;)"},
        {R"(qq'a$x';)", R"(FUNC_PAREN stringify | ( | TERM const "a" | OP_ADD concat | $ | )"
                        R"(BAREWORD const "x" entered | ) | ;)"},
    };
    // The source text is the failure message, which names the row; EXPECT lets the remaining rows
    // run.
    for (const auto &c : cases)
        EXPECT_EQ(toks(c.text), c.want) << c.text;
}

// Unlike strings, the pieces of a pattern are separated by "," instead of concat, so a match takes
// them as a list: m/a$x/i gives "a" , $x. A substitution or transliteration uses the same comma
// between its two parts.
TEST_F(TokeTest, PatternPiecesAreAList) {
    // The text after "/" in PATTERN_OP shows the modifiers: letters for match and subst, two
    // digits for trans, which read 80 with d and 00 without modifiers. The ranges of tr are
    // already expanded, a-e to "abcde", while a "-" at either end of the list, as in "-a-", stands
    // for itself.
    const struct {
        const char *text, *want;
    } cases[] = {
        {"m/a$x/i;", R"(PATTERN_OP match/i | ( | TERM const "a" | , | $ | )"
                     R"(BAREWORD const "x" entered | ) | ;)"},
        // "$" before ")" or "|", and at the end, is an anchor.
        {"m/(a$)|b$/;", R"(PATTERN_OP match/ | ( | TERM const "(a$)|b$" | ) | ;)"},
        // A scalar followed by "[" and letters is a character class; by a
        // number in brackets a subscript; by a counted quantifier neither.
        {"m/$x[abc]/;", R"(PATTERN_OP match/ | ( | $ | BAREWORD const "x" entered | , | )"
                        R"(TERM const "[abc]" | ) | ;)"},
        {"m/$x[1]/;", R"(PATTERN_OP match/ | ( | $ | BAREWORD const "x" entered | [ | )"
                      R"(TERM const 1 | ] | ) | ;)"},
        {"m/$x{2,3}/;", R"(PATTERN_OP match/ | ( | $ | BAREWORD const "x" entered | , | )"
                        R"(TERM const "{2,3}" | ) | ;)"},
        {"m?x?;", R"(PATTERN_OP match/? | ( | TERM const "x" | ) | ;)"},
        {"s/a/b/g;", R"(PATTERN_OP subst/g | ( | TERM const "a" | , | TERM const "b" | ) | ;)"},
        {"tr/a-e//d;", R"(PATTERN_OP trans/80 | ( | TERM const "abcde" | , | TERM const "" | )"
                       R"() | ;)"},
        {"y/-a-/x/;", R"(PATTERN_OP trans/00 | ( | TERM const "-a-" | , | TERM const "x" | ) | ;)"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(toks(c.text), c.want) << c.text;
}

// Runs the lexer by hand instead of through the dump, because the test needs the PMOP itself and
// the list its package keeps.
TEST_F(TokeTest, MatchOnceOpsAreListedWithTheirPackage) {
    ZV_in_eval = EVAL_INEVAL;
    // Opened before lex_start and closed on the last line, so the parser set up here lives inside
    // this scope.
    Zorv_push_scope();
    Zorv_lex_start(Zorv_sv_2mortal(Zorv_newSVpvn("m?x?;", 5)), nullptr, true);
    ASSERT_EQ(Zorv_yylex(), TOKEN_PATTERN_OP);
    PMOP *pm = (PMOP *)ZV_parser->lookahead_value.opval;
    EXPECT_TRUE(pm->op_pmflags & PMf_ONCE);
    EXPECT_EQ(pm->op_pmstash, ZV_curstash);
    // The package holds its match-once ops in magic of the symtab type: mg_ptr is a packed array
    // of PMOP pointers and mg_len its size in bytes, not in entries. One op therefore means a
    // length of sizeof(PMOP *).
    MAGIC *mg = Zorv_mg_find((SV *)ZV_curstash, ZORV_MAGIC_symtab);
    ASSERT_NE(mg, nullptr);
    ASSERT_EQ(mg->mg_len, (I32)sizeof(PMOP *));
    EXPECT_EQ(((PMOP **)mg->mg_ptr)[0], pm);
    // Reads on to the end of input, which is token 0. No grammar takes over the constants that the
    // TERM tokens carry, so they are freed here.
    for (I32 t; (t = Zorv_yylex());)
        if (t == TOKEN_TERM)
            Zorv_op_free(ZV_parser->lookahead_value.opval);
    // Freeing the op has to take it off the package's list too, or the list would keep a pointer
    // to freed memory; the length falls back to 0 while the magic itself stays.
    Zorv_op_free((OP *)pm);
    EXPECT_EQ(mg->mg_len, 0);
    Zorv_pop_scope();
}

// Shows what an escape becomes by the way the dump prints it: bytes outside plain text appear as
// \x{..}, and a leading u marks a string held as UTF-8. "\xE9" stays a byte string, whereas
// "\N{U+41}" is UTF-8 although 0x41 would fit in a byte.
TEST_F(TokeTest, Escapes) {
    // Octal \101 is 1*64 + 0*8 + 1 = 65, the letter A. The underscore in \x{1_0} is skipped,
    // leaving hexadecimal 10. A backslash before a character without a meaning, as in \q, is
    // simply dropped.
    const struct {
        const char *text, *piece;
    } cases[] = {
        {R"("a\tb\n")", R"("a\x{9}b\n")"},   {R"("\x41\x{263A}")", R"(u"A\x{263a}")"},
        {R"("\xE9")", R"("\x{e9}")"},        {R"("\101\0")", R"("A\x{0}")"},
        {R"("\cA\c?")", R"("\x{1}\x{7f}")"}, {R"("\e\a\f\r")", R"("\x{1b}\x{7}\x{c}\x{d}")"},
        {R"("\N{U+41}")", R"(u"A")"},        {R"("\q\-\@")", R"("q-@")"},
        {R"("\x{1_0}")", R"("\x{10}")"},
    };
    for (const auto &c : cases) {
        const std::string text = std::string(c.text) + ";";
        EXPECT_EQ(toks(text),
                  std::string("FUNC_PAREN stringify | ( | TERM const ") + c.piece + " | ) | ;")
            << c.text;
    }
    // A code point above 255 makes the bytes before it UTF-8 as well.
    EXPECT_EQ(toks("\"\xE9\\x{100}\";"), R"(FUNC_PAREN stringify | ( | TERM const )"
                                         R"(u"\x{e9}\x{100}" | ) | ;)");
}

// These errors do not stop the tokenizer; they are collected, so the test needs no child process.
TEST_F(TokeTest, EscapeErrorsAreQueued) {
    const struct {
        const char *text, *error;
    } cases[] = {
        {R"("\x{41";)", "Missing right brace on \\x{}"},
        {R"("\N";)", "Missing braces on \\N{}"},
        {R"("\N{U+41";)", "Missing right brace on \\N{}"},
        {R"("\N{U+4G}";)", "Invalid hexadecimal number in \\N{U+...}"},
        {R"("\c";)", "Missing control char name in \\c"},
        // No charnames handler: the whole escape is named, nothing after it.
        {R"("\N{DIGIT ONE}z";)",
         "Constant(\\N{DIGIT ONE}) unknown: (possibly a missing \"use charnames ...\")"},
    };
    for (const auto &c : cases) {
        const std::string e = errors_of(c.text);
        // Four more characters than the message are taken, the length of " at ", which proves that
        // the message ends there and is followed by the place.
        EXPECT_EQ(e.substr(0, strlen(c.error) + 4), std::string(c.error) + " at ") << c.text;
    }
}

// Turns on the hints that send constants through handlers of the hints hash while no usable
// handler exists, and checks which key is asked for and under which name the failure is reported.
TEST_F(TokeTest, ConstantHandlerErrors) {
    ZV_hintgv = Zorv_gv_fetchpvn_flags("hints_of_test", 13, GV_ADD, SVt_PVHV);
    // "qr" is stored with an undefined value and "q" is not stored at all; both count as not
    // defined, so the rows cover an undefined entry as well as an absent one.
    Zorv_hv_common_key_len(GvHV(ZV_hintgv), "qr", 2, HV_ACTION_STORE, Zorv_newSV(0), 0);
    ZV_hints = HINT_LOCALIZE_HH | HINT_NEW_STRING | HINT_NEW_RE;
    // Strings, replacements and transliterations look up "q", patterns look up "qr". In s/a/b/ the
    // pattern fails first and is named qq; s//b/ has no pattern text to convert, so the first
    // failure is the replacement's and is named s.
    const struct {
        const char *text, *error;
    } cases[] = {
        {"'a';", "Constant(q): $^H{q} is not defined at "},
        {"\"a$x\";", "Constant(qq): $^H{q} is not defined at "},
        {"m/a/;", "Constant(qq): $^H{qr} is not defined at "},
        {"s/a/b/;", "Constant(qq): $^H{qr} is not defined at "},
        {"s//b/;", "Constant(s): $^H{q} is not defined at "},
        {"tr/a//;", "Constant(tr): $^H{q} is not defined at "},
    };
    for (const auto &c : cases) {
        // Set again for each row, so every compilation starts from the same hints whatever the one
        // before left in them.
        ZV_hints = HINT_LOCALIZE_HH | HINT_NEW_STRING | HINT_NEW_RE;
        const std::string e = errors_of(c.text);
        // Just the start is compared: the place follows, and a text may queue further errors.
        EXPECT_EQ(e.substr(0, strlen(c.error)), c.error) << c.text;
    }
    // Once the compilation has failed, named characters ask no handler.
    ZV_hints = HINT_LOCALIZE_HH;
    // The order of the two escapes matters: the bad number fails the compilation first, and the
    // named character after it must then stay silent. The 43 characters compared below are the
    // message up to and including " at ".
    const std::string e = errors_of(R"("\N{U+4G}\N{LATIN SMALL LETTER A}";)");
    EXPECT_EQ(e.substr(0, 43), "Invalid hexadecimal number in \\N{U+...} at ");
    EXPECT_EQ(e.find("Constant"), std::string::npos) << e;
    // Detaches the hints glob, so later compilations find no handlers table from this test.
    ZV_hintgv = nullptr;
}

// Each expected text is the complete output of its compilation. take returns what was written
// since the take before, so a stray warning from one step would make the next comparison fail.
TEST_F(TokeTest, EscapeWarnings) {
    ZV_compiling.cop_warnings = WARNINGS_ALL;
    StderrCapture err;
    toks(R"("\q\-";)");
    // One message for two escapes: \q, a letter without a meaning, is reported, and \- passes in
    // silence.
    EXPECT_EQ(err.take(), "Unrecognized escape \\q passed through.\n");
    toks(R"(s/x/\1/;)");
    EXPECT_EQ(err.take(), "\\1 better written as $1.\n");
    // Stopping after three tokens is enough, as the warning is out by then.
    toks(R"(m/$\a/;)", 3);
    EXPECT_EQ(err.take(), "Possible unintended interpolation of $\\ in regex.\n");
}

// A modifier opens a function call around the pieces that follow, and \E or the end of the string
// closes it. In the row with \U and \L the uc call is closed before lc opens, and the two are
// joined with concat.
TEST_F(TokeTest, CaseModifiers) {
    const struct {
        const char *text, *want;
    } cases[] = {
        {R"("\Uab\E";)", R"(FUNC_PAREN stringify | ( | FUNC_PAREN uc | ( | TERM const "ab" | )"
                         R"() | ) | ;)"},
        // "\L\u" is read as "\u\L".
        {R"("\L\uXYZ";)", R"(FUNC_PAREN stringify | ( | FUNC_PAREN ucfirst | ( | FUNC_PAREN lc | )"
                          R"(( | TERM const "XYZ" | ) | ) | ) | ;)"},
        {R"("\Q\E";)", R"(FUNC_PAREN stringify | ( | TERM const "" | ) | ;)"},
        // One all-case modifier ends the other.
        {R"("\Uab\Lcd";)",
         R"(FUNC_PAREN stringify | ( | FUNC_PAREN uc | ( | TERM const "ab" | )"
         R"() | OP_ADD concat | FUNC_PAREN lc | ( | TERM const "cd" | ) | ) | ;)"},
        {R"("a\Q$x\E";)",
         R"(FUNC_PAREN stringify | ( | TERM const "a" | OP_ADD concat | )"
         R"(FUNC_PAREN quotemeta | ( | $ | BAREWORD const "x" entered | ) | ) | ;)"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(toks(c.text), c.want) << c.text;
}

// ---- quote-like operators ----

TEST_F(TokeTest, Delimiters) {
    // Bracket delimiters nest, so q{a{b}c} ends at the second "}". A backslash before a delimiter
    // is removed, and before any other letter, as in \n, it stays; the dump doubles a kept
    // backslash. A closing bracket used as the opener, q>a>, pairs with itself. After "q" and a
    // space a "#" starts a comment, so in the last row the delimiter is the "{" on the next line.
    const struct {
        const char *text, *value;
    } cases[] = {
        {"q{a{b}c}", R"("a{b}c")"}, {R"(q(a\)b))", R"("a)b")"},   {R"(q(a\(b))", R"("a(b")"},
        {R"(q/a\/b/)", R"("a/b")"}, {R"(q/a\nb/)", R"("a\\nb")"}, {"q<a<b>>", R"("a<b>")"},
        {"q>a>", R"("a")"},         {R"(q\ab\)", R"("ab")"},      {R"('a\\b\'c')", R"("a\\b'c")"},
        {"q #x\n{y}", R"("y")"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(toks(std::string(c.text) + ";"), std::string("TERM const ") + c.value + " | ;")
            << c.text;
}

// Calls the scanner directly to see the raw result that the quote-like operators build on.
TEST_F(TokeTest, ScannedTextKeepsWhatItIsAskedTo) {
    const struct {
        const char *text;
        // keep_quoted leaves the backslash in front of an escaped delimiter; keep_delims puts the
        // outer delimiters into the result. They are independent: "/a\\/b/" with just keep_delims
        // loses its backslash and keeps both slashes.
        bool keep_quoted, keep_delims;
        const char *body;
    } cases[] = {
        {"(a\\)b(c))", false, false, "a)b(c)"},
        {"(a\\)b(c))", true, false, "a\\)b(c)"},
        {"(a\\)b(c))", true, true, "(a\\)b(c))"},
        {"/a\\/b/", false, true, "/a/b/"},
    };
    for (const auto &c : cases) {
        parser *p = start_raw(c.text);
        // The returned pointer stands just past the closing delimiter, which in these texts is the
        // terminating NUL.
        char *stop = S_scan_str(p->bufptr, c.keep_quoted, c.keep_delims);
        ASSERT_NE(stop, nullptr) << c.text;
        EXPECT_EQ(*stop, '\0') << c.text;
        SV *sv = p->quoted_text;
        EXPECT_EQ(std::string(SvPVX(sv), SvCUR(sv)), c.body) << c.text;
        // The integer slot of the scanned text carries the closing delimiter, so a text opened
        // with "(" holds ")".
        EXPECT_EQ(SvIVX(sv), c.text[0] == '(' ? ')' : '/');
        // The buffer is cut down after scanning: at most five bytes may be allocated beyond the
        // text.
        EXPECT_LE(SvLEN(sv), SvCUR(sv) + 5);
        SvREFCNT_dec(sv);
        // The test has released the text itself, so the parser must not still point at it when
        // end() takes the parser down.
        p->quoted_text = nullptr;
        end();
    }
}

TEST_F(TokeTest, TextOverLinesOfAFile) {
    // Carriage-return line ends become single newlines; a file counts one
    // line per buffer, text given whole counts its newlines.
    EXPECT_EQ(file_toks("'a\r\nb\r\nc';"), R"(TERM const "a\nb\nc" | ; | ;)");
    // Three lines were read from the file as three buffers, though the constant spans all of them.
    EXPECT_EQ(CopLINE(&ZV_compiling), 3u);
    CopLINE(&ZV_compiling) = 0;
    // Counted from 0, the newline inside the string and the one after the ";" make 2.
    EXPECT_EQ(toks("'a\nb';\n1;"), R"(TERM const "a\nb" | ; | TERM const 1 | ;)");
    EXPECT_EQ(CopLINE(&ZV_compiling), 2u);
}

// Calls the two scanners directly and looks at what they leave in the parser: the pattern in
// quoted_text, the second part in replacement and the new op in pending_op.
TEST_F(TokeTest, SubstitutionAndTransliterationParts) {
    // With e the replacement becomes code, "do {b}", and a second e puts "eval " in front. If that
    // code has a "#", a newline goes before the closing brace, since the comment would otherwise
    // swallow it. With bracket delimiters the second part has its own pair and blanks may stand
    // between the two.
    const struct {
        const char *text, *repl;
        U32 pmflags;
    } subst[] = {
        {"s/a/b/e", "do {b}", PMf_EVAL},
        {"s/a/b/ee", "eval do {b}", PMf_EVAL},
        {"s/a/b # c/e", "do {b # c\n}", PMf_EVAL},
        {"s{a} {b}gi", "b", PMf_GLOBAL | PMf_FOLD},
    };
    for (const auto &c : subst) {
        parser *p = start_raw(c.text);
        // Skips the "s", so scanning starts at the opening delimiter; the transliterations below
        // skip the two letters of "tr" in the same way.
        char *s = S_scan_subst(p->bufptr + 1);
        EXPECT_EQ(*s, '\0') << c.text;
        EXPECT_EQ(std::string(SvPVX(p->quoted_text)), "a") << c.text;
        EXPECT_EQ(std::string(SvPVX(p->replacement)), c.repl) << c.text;
        // Compared as two truth values, so the flag on the replacement has to be there exactly
        // when e was given and absent otherwise.
        EXPECT_EQ((SvFLAGS(p->replacement) & SVf_EVALED_REPL) != 0, (c.pmflags & PMf_EVAL) != 0);
        EXPECT_EQ(cPMOPx(p->pending_op)->op_pmflags, c.pmflags) << c.text;
        // The token's value tells the parser which kind of pattern op is pending.
        EXPECT_EQ(p->lookahead_value.ival, OP_SUBST);
        // Normally later tokens would take over the op and both texts. Here nobody does, so the
        // test frees all three and clears the pointers before end().
        Zorv_op_free(p->pending_op);
        SvREFCNT_dec(p->quoted_text);
        SvREFCNT_dec(p->replacement);
        p->pending_op = nullptr;
        p->quoted_text = p->replacement = nullptr;
        end();
    }
    // The table has 256 entries, one for each byte value; complementing without d asks for two
    // more, 258, while c together with d stays at 256.
    const struct {
        const char *text;
        U8 priv;
        size_t entries;
    } trans[] = {
        {"tr/a-z//c", OPpTRANS_COMPLEMENT, 258},
        {"tr/a-z//cd", OPpTRANS_COMPLEMENT | OPpTRANS_DELETE, 256},
        {"tr/a-z//s", OPpTRANS_SQUASH, 256},
    };
    for (const auto &c : trans) {
        parser *p = start_raw(c.text);
        S_scan_trans(p->bufptr + 2);
        OP *o = p->pending_op;
        EXPECT_EQ(o->op_type, OP_TRANS);
        EXPECT_EQ(o->op_private & ~0x10, c.priv) << c.text;
        // The table is zero-filled and as long as the modifiers ask for.
        const short *tbl = (const short *)cPVOPx(o)->op_pv;
        // Walks the full expected length, and ASSERT stops at the first entry that is not zero
        // instead of reporting hundreds.
        for (size_t i = 0; i < c.entries; i++)
            ASSERT_EQ(tbl[i], 0) << c.text << " " << i;
        Zorv_op_free(o);
        SvREFCNT_dec(p->quoted_text);
        SvREFCNT_dec(p->replacement);
        p->pending_op = nullptr;
        p->quoted_text = p->replacement = nullptr;
        end();
    }
}

TEST_F(TokeTest, ModifierWarnings) {
    ZV_compiling.cop_warnings = WARNINGS_ALL;
    StderrCapture err;
    toks("m/x/c;");
    EXPECT_EQ(err.take(), "Use of /c modifier is meaningless without /g.\n");
    toks("m/x/gc;");
    // The empty output matters: c together with g has a meaning and must not be reported.
    EXPECT_EQ(err.take(), "");
    toks("s/x/y/c;");
    EXPECT_EQ(err.take(), "Use of /c modifier is meaningless in s///.\n");
    // Starting with a bit already set shows that the function adds to the flags instead of
    // replacing them. 'q' is no modifier and changes nothing, yet it still gives the second
    // deprecation message.
    U32 flags = PMf_FOLD;
    Zorv_pmflag(&flags, 'g');
    Zorv_pmflag(&flags, 'q');
    EXPECT_EQ(flags, (U32)(PMf_FOLD | PMf_GLOBAL));
    EXPECT_EQ(err.take(), "Zorv_pmflag() is deprecated, and will be removed from the XS API.\n"
                          "Zorv_pmflag() is deprecated, and will be removed from the XS API.\n");
}

// Every text here is fatal, so each one runs in a child. A terminator that is itself a double
// quote is shown in single quotes, and others in double quotes.
TEST_F(TokeTest, UnterminatedConstructs) {
    EXPECT_EQ(death_of(R"("abc)"), "Can't find string terminator '\"' anywhere before EOF.\n");
    // The inner pair balances, so the end of the text is reached with the outer brace still open.
    EXPECT_EQ(death_of("q{a{b}"), "Can't find string terminator \"}\" anywhere before EOF.\n");
    EXPECT_EQ(death_of("m/a"), "Search pattern not terminated.\n");
    // After "+" a term is expected, which makes "?" the start of a pattern; the message therefore
    // mentions the ternary operator too.
    EXPECT_EQ(death_of("1 + ?a"),
              "Search pattern not terminated or ternary operator parsed as search pattern.\n");
    EXPECT_EQ(death_of("s/a/b"), "Substitution replacement not terminated.\n");
    EXPECT_EQ(death_of("s/a"), "Substitution pattern not terminated.\n");
    EXPECT_EQ(death_of("tr/a/b"), "Transliteration replacement not terminated.\n");
    // The range runs backwards, from e down to a.
    EXPECT_EQ(death_of("tr/e-a//;"), "Invalid range \"e-a\" in transliteration operator.\n");
    // The c would be the end of one range and the start of the next.
    EXPECT_EQ(death_of("tr/a-c-e//;"), "Ambiguous range in transliteration operator.\n");
}

// ---- operators and punctuation ----

TEST_F(TokeTest, AssignmentOperators) {
    const struct {
        const char *op, *want;
    } cases[] = {
        {"&&=", "OP_ASSIGN andassign"},
        {"||=", "OP_ASSIGN orassign"},
        {"//=", "OP_ASSIGN dorassign"},
        {"+=", "OP_ASSIGN add"},
        {"-=", "OP_ASSIGN subtract"},
        {"*=", "OP_ASSIGN multiply"},
        {"/=", "OP_ASSIGN divide"},
        {".=", "OP_ASSIGN concat"},
        {"%=", "OP_ASSIGN modulo"},
        {"x=", "OP_ASSIGN repeat"},
        {"**=", "OP_ASSIGN pow"},
        {"<<=", "OP_ASSIGN left_shift"},
        {">>=", "OP_ASSIGN right_shift"},
        {"&=", "OP_ASSIGN bit_and"},
        {"|=", "OP_ASSIGN bit_or"},
        {"^=", "OP_ASSIGN bit_xor"},
        {"=", "OP_ASSIGN"},
    };
    for (const auto &c : cases) {
        // "$a += 1;" gives five tokens: "$", the name, the operator, the constant and ";". The
        // operator is therefore at index 2 and the constant at 3, and the size is asserted before
        // either is read.
        const std::vector<std::string> t = split(toks(std::string("$a ") + c.op + " 1;"));
        ASSERT_EQ(t.size(), 5u) << c.op;
        EXPECT_EQ(t[2], c.want) << c.op;
        // Checks that the operator was read in full and no character of it leaked into the term
        // after it.
        EXPECT_EQ(t[3], "TERM const 1") << c.op;
    }
}

TEST_F(TokeTest, OperatorsByPosition) {
    // The same character reads differently by what the parser expects next. In "$b - -1" the first
    // "-" follows a term and subtracts, the second starts a term and negates; "%" opens a hash
    // name at the start and is modulo after a number; "x3" after a term splits into repeat and 3.
    // A ";" is listed before the "}" of a subscript just as before the "}" of a block. "..." is a
    // range between terms and a statement where one may begin.
    const struct {
        const char *text, *want;
    } cases[] = {
        {"$a == $b != $c <=> $d;", "$ | BAREWORD const \"a\" entered | OP_EQUALITY eq | $ | "
                                   "BAREWORD const \"b\" entered | OP_EQUALITY ne | $ | "
                                   "BAREWORD const \"c\" entered | OP_EQUALITY ncmp | $ | "
                                   "BAREWORD const \"d\" entered | ;"},
        {"1 < 2 <= 3 > 4 >= 5;", "TERM const 1 | OP_RELATIONAL lt | TERM const 2 | "
                                 "OP_RELATIONAL le | TERM const 3 | OP_RELATIONAL gt | "
                                 "TERM const 4 | OP_RELATIONAL ge | TERM const 5 | ;"},
        {"1 ** 2 % 3 x3 ^ 4;", "TERM const 1 | OP_POWER pow | TERM const 2 | OP_MULTIPLY modulo | "
                               "TERM const 3 | OP_MULTIPLY repeat | TERM const 3 | "
                               "OP_BITOR bit_xor | TERM const 4 | ;"},
        {"$a++ + ++$b - -1;",
         "$ | BAREWORD const \"a\" entered | OP_POSTINC | OP_ADD add | "
         "OP_PREINC | $ | BAREWORD const \"b\" entered | OP_ADD subtract | - | "
         "TERM const 1 | ;"},
        {"1 .. 2, 3 ... 4;", "TERM const 1 | OP_RANGE 0 | TERM const 2 | , | TERM const 3 | "
                             "OP_RANGE 128 | TERM const 4 | ;"},
        {"$a =~ $b !~ $c ~~ $d;", "$ | BAREWORD const \"a\" entered | OP_BIND match | $ | "
                                  "BAREWORD const \"b\" entered | OP_BIND not | $ | "
                                  "BAREWORD const \"c\" entered | OP_EQUALITY smartmatch | $ | "
                                  "BAREWORD const \"d\" entered | ;"},
        {"\\$a || !$b && ~1;",
         "OP_REFERENCE | $ | BAREWORD const \"a\" entered | OP_OROR | ! | $ | "
         "BAREWORD const \"b\" entered | OP_ANDAND | ~ | TERM const 1 | ;"},
        {"$a // 1;", "$ | BAREWORD const \"a\" entered | OP_DOR | TERM const 1 | ;"},
        {"$#a; $#{a}; $#$r;", "LAST_INDEX | BAREWORD const \"a\" entered | ; | LAST_INDEX | "
                              "BAREWORD const \"a\" entered | ; | LAST_INDEX | $ | "
                              "BAREWORD const \"r\" entered | ;"},
        {"%h = (a => 1);", "% | BAREWORD const \"h\" entered | OP_ASSIGN | ( | "
                           "BAREWORD const \"a\" bare | , | TERM const 1 | ) | ;"},
        {"&f; *g;", "& | BAREWORD const \"f\" entered | ; | * | BAREWORD const \"g\" entered | ;"},
        {"$x->$m;", "$ | BAREWORD const \"x\" entered | OP_ARROW | $ | "
                    "BAREWORD const \"m\" entered | ;"},
        {"$x->[0]{k};", "$ | BAREWORD const \"x\" entered | OP_ARROW | [ | TERM const 0 | ] | { | "
                        "BAREWORD const \"k\" bare | ; | } | ;"},
        {"$h{-k};",
         "$ | BAREWORD const \"h\" entered | { | - | BAREWORD const \"k\" bare | ; | } | ;"},
        {"$[;", "TERM const 0 arybase | ;"},
        {"v1.2;", "TERM const \"\\x{1}\\x{2}\" | ;"},
        {"...;", "ELLIPSIS_STMT | ;"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(toks(c.text), c.want) << c.text;
}

TEST_F(TokeTest, MethodNamesAfterTheArrow) {
    // The limit of 4 ends the listing at the method name, which is enough to see that the
    // qualified name comes as one token.
    const std::vector<std::string> t = split(toks("$x->Foo::m(1);", 4));
    ASSERT_EQ(t.size(), 4u);
    EXPECT_EQ(t[2], "OP_ARROW");
    EXPECT_EQ(t[3], "METHOD_NAME const \"Foo::m\" bare");
}

TEST_F(TokeTest, BlockOrHash) {
    // The tokenizer has to decide at "{" by looking ahead: a first word or string followed by ","
    // or "=>" means a hash, and so does an empty pair. "{ 'a' }" has no comma and "{ $x, 1 }"
    // starts with a variable, so both are blocks. Quote operators are skipped as a whole, which is
    // why "{ q(a), 1 }" is a hash, while in "{ q => 1 }" the q is a plain word.
    const struct {
        const char *text;
        bool hash;
    } cases[] = {
        {"{ }", true},         {"{ 'a', 1 }", true}, {"{ \"a\" => 1 }", true},
        {"{ a => 1 }", true},  {"{ A, 1 }", true},   {"{ 1, 2 }", true},
        {"{ q(a), 1 }", true}, {"{ q => 1 }", true}, {"{ `a\\`b`, 1 }", true},
        {"{ $x, 1 }", false},  {"{ 1; }", false},    {"{ 'a' }", false},
        {"{ q{a}; }", false},  {"{\n1 }", false},
    };
    for (const auto &c : cases) {
        // One token suffices, since the decision shows in the brace itself.
        const std::vector<std::string> t = split(toks(c.text, 1));
        EXPECT_EQ(t[0], c.hash ? "HASH_BRACE" : "{") << c.text;
    }
    // Where a term is expected the brace is a hash, after ")" a block.
    EXPECT_EQ(split(toks("+{ $x, 1 }", 2))[1], "HASH_BRACE");
    // The tokens are "(", "$", the name, ")" and the brace, so the brace has index 4.
    EXPECT_EQ(split(toks("($x) { 1 }", 5))[4], "{");
}

TEST_F(TokeTest, FileTests) {
    // Case matters: r, w, x and o give the "fte" operators, their capitals the "ftr" ones, and for
    // s and S, t and T, b and B or c and C the two cases are unrelated tests.
    const struct {
        char letter;
        const char *op;
    } cases[] = {
        {'r', "fteread"}, {'w', "ftewrite"}, {'x', "fteexec"}, {'o', "fteowned"},
        {'R', "ftrread"}, {'W', "ftrwrite"}, {'X', "ftrexec"}, {'O', "ftrowned"},
        {'e', "ftis"},    {'z', "ftzero"},   {'s', "ftsize"},  {'f', "ftfile"},
        {'d', "ftdir"},   {'l', "ftlink"},   {'p', "ftpipe"},  {'S', "ftsock"},
        {'u', "ftsuid"},  {'g', "ftsgid"},   {'k', "ftsvtx"},  {'b', "ftblk"},
        {'c', "ftchr"},   {'t', "fttty"},    {'T', "fttext"},  {'B', "ftbinary"},
        {'M', "ftmtime"}, {'A', "ftatime"},  {'C', "ftctime"},
    };
    // M, A and C pass through this loop, so afterwards the glob named by control-T (octal 024,
    // that is 20, or 'T' 84 minus 64) has to exist; the check after the loop depends on that.
    for (const auto &c : cases) {
        const std::string text = std::string("-") + c.letter + " $f;";
        EXPECT_EQ(toks(text),
                  std::string("UNARY ") + c.op + " | $ | BAREWORD const \"f\" entered | ;")
            << text;
    }
    // The age tests need the start time.
    EXPECT_NE(Zorv_gv_fetchpvn_flags("\024", 1, GV_NOTQUAL, SVt_PV), nullptr);
    // The operand may be left out; a letter before "=>" is a hash key.
    EXPECT_EQ(toks("-e // 1;"), "UNARY ftis | OP_DOR | TERM const 1 | ;");
    // Here the letter is a word being quoted by "=>", so the "-" is left as a plain negation.
    EXPECT_EQ(toks("-e => 1;"), "- | BAREWORD const \"e\" bare | , | TERM const 1 | ;");
    EXPECT_EQ(toks("-e\t$f;"), "UNARY ftis | $ | BAREWORD const \"f\" entered | ;");
}

TEST_F(TokeTest, AttributeLists) {
    const struct {
        const char *text;
        // The state the tokenizer starts in. An attribute list is recognised just after the
        // declaration it belongs to, so the text alone would not be read as one.
        U8 expect;
        const char *want;
    } cases[] = {
        {":foo bar(1 (2)) {", EXPECT_ATTR_BLOCK,
         R"x(ATTR_COLON | TERM list(const "foo", const "bar(1 (2))") | {)x"},
        {":foo : bar {", EXPECT_ATTR_TERM,
         R"(ATTR_COLON | TERM list(const "foo", const "bar") | {)"},
        // Attributes of the sub being compiled are applied, not listed.
        {":lvalue method {", EXPECT_ATTR_BLOCK, "ATTR_COLON | {"},
        {": {", EXPECT_ATTR_BLOCK, "ATTR_COLON | {"},
        // A statement keyword ends the list.
        {":foo if 1", EXPECT_ATTR_BLOCK, R"(ATTR_COLON | TERM const "foo")"},
    };
    // Several attributes arrive as one list op, a single one as a bare constant. Parentheses in a
    // parameter nest, so "bar(1 (2))" is one attribute.
    for (const auto &c : cases) {
        ZV_in_eval = EVAL_INEVAL;
        SV *sv = Zorv_sv_2mortal(Zorv_newSVpvn(c.text, strlen(c.text)));
        // The limit is the number of tokens in the wanted listing, so the dump stops right after
        // them and what follows the list need not be complete.
        EXPECT_EQ(listing(S_token_dump(sv, nullptr, (I32)split(c.want).size(), c.expect)), c.want)
            << c.text;
    }
    // From here on both texts add to the same ZV_errors, so the order of the two dumps is the
    // order of the messages checked below.
    ZV_errors = Zorv_newSVpvn("", 0);
    // The loop above left the eval flag set; without it the errors are queued, not treated as
    // those of a string eval.
    ZV_in_eval = 0;
    SV *sv = Zorv_sv_2mortal(Zorv_newSVpvn(":foo,bar {;", 11));
    EXPECT_EQ(listing(S_token_dump(sv, nullptr, 1, EXPECT_ATTR_BLOCK)), ":");
    sv = Zorv_sv_2mortal(Zorv_newSVpvn(":foo(1;", 7));
    EXPECT_EQ(listing(S_token_dump(sv, nullptr, 1, EXPECT_ATTR_BLOCK)), "");
    const std::string e(SvPVX(ZV_errors), SvCUR(ZV_errors));
    // The 54 characters run up to the "(" that opens the quoted rest of the text.
    EXPECT_EQ(e.substr(0, 54), "Invalid separator character ',' in attribute list at (");
    // The leading newline shows that the second message begins a line of its own, after the first
    // one.
    EXPECT_NE(e.find("\nUnterminated attribute parameter in attribute list at "),
              std::string::npos);
    SvREFCNT_dec(ZV_errors);
    ZV_errors = nullptr;
    // This attribute is fatal on a sub, so it needs a child. The lambda captures nothing and
    // builds its own SV.
    ChildResult r = run_in_child(
        [](void *) {
            SV *text = Zorv_newSVpvn(":unique {;", 10);
            S_token_dump(text, nullptr, 1, EXPECT_ATTR_BLOCK);
        },
        nullptr);
    EXPECT_EQ(first_message(r), "The 'unique' attribute may only be applied to 'our' variables.\n");
}

TEST_F(TokeTest, BracketErrors) {
    // The first two are noticed at the bracket itself; the last only at the end of input, when the
    // opened brace is still waiting for its partner.
    const struct {
        const char *text, *error;
    } cases[] = {
        {"1 ];", "Unmatched right square bracket at "},
        {"1 };", "Unmatched right curly bracket at "},
        {"{ 1;", "Missing right curly or square bracket at "},
    };
    for (const auto &c : cases) {
        const std::string e = errors_of(c.text);
        EXPECT_EQ(e.substr(0, strlen(c.error)), c.error) << c.text;
    }
}

// The column counts from 1: "$x = " has five characters, so the bad one is in column 6. In the
// second text fifteen characters come before it, which gives column 16 and leaves "11 + 22 + " as
// the last ten. The code is shown as two hexadecimal digits.
TEST_F(TokeTest, UnrecognizedCharacter) {
    EXPECT_EQ(death_of("$x = \x01;"),
              "Unrecognized character \\x01; marked by <-- HERE after $x = <-- HERE near column "
              "6.\n");
    // Only the last ten characters of a longer line are shown.
    EXPECT_EQ(death_of("$x = 11 + 22 + \x7f;"),
              "Unrecognized character \\x7F; marked by <-- HERE after 11 + 22 + <-- HERE near "
              "column 16.\n");
}

// ---- the text around the tokens ----

TEST_F(TokeTest, CommentsLinesAndEnds) {
    EXPECT_EQ(toks("1; # two\n3;"), "TERM const 1 | ; | TERM const 3 | ;");
    // In text given whole a NUL ends the input; in a file it is skipped.
    EXPECT_EQ(toks(std::string("1;\0 2;", 6)), "TERM const 1 | ;");
    // The length 7 has to be given: built from the literal alone, the string would end at the NUL
    // and the second statement would never be read.
    EXPECT_EQ(file_toks(std::string("1;\0 2;\n", 7)), "TERM const 1 | ; | TERM const 2 | ; | ;");
    // Control-D and control-Z end a file's program text.
    EXPECT_EQ(file_toks("1;\x04\n2;\n"), "TERM const 1 | ; | ;");
    EXPECT_EQ(file_toks("1;\n\x1a 2;\n"), "TERM const 1 | ; | ;");
    // The ";" made at the end of the file is the whole program.
    EXPECT_EQ(file_toks(""), ";");
}

TEST_F(TokeTest, EmbeddedDocumentation) {
    EXPECT_EQ(toks("1;\n=head1 X\n2;\n=cut\n3;"), "TERM const 1 | ; | TERM const 3 | ;");
    // In a string eval "=cutting" ends the documentation, in a file it does not.
    EXPECT_EQ(toks("1;\n=pod\n=cutting\n3;"), "TERM const 1 | ; | TERM const 3 | ;");
    // In the file "=cutting" is passed over as documentation, and with it "2;", until the real
    // "=cut"; just 1 and 3 remain.
    EXPECT_EQ(file_toks("1;\n=head1 X\n=cutting\n2;\n=cut\n3;\n"),
              "TERM const 1 | ; | TERM const 3 | ; | ;");
    // Only at the start of a statement.
    EXPECT_EQ(toks("$x\n=a=>1;"), "$ | BAREWORD const \"x\" entered | OP_ASSIGN | "
                                  "BAREWORD const \"a\" bare | , | TERM const 1 | ;");
}

TEST_F(TokeTest, EndAndDataHandOverTheRest) {
    EXPECT_EQ(file_toks("1;\n__END__\nrest\n"), "TERM const 1 | ; | ;");
    // Flag 0 looks the name up without making it, so finding the glob proves that the tokenizer
    // created it at __END__.
    GV *gv = Zorv_gv_fetchpvn_flags("main::DATA", 10, 0, SVt_PVIO);
    ASSERT_NE(gv, nullptr);
    IO *io = GvIOp(gv);
    ASSERT_NE(io, nullptr);
    // No copy or second handle: DATA shares the very handle the program was read from, which is
    // why the unread rest of the file is what DATA delivers.
    EXPECT_EQ(IoIFP(io), Zorv_ZorvIO_stdin());
    EXPECT_EQ(IoTYPE(io), '-');
    EXPECT_TRUE(GvFLAGS(gv) & GVf_MULTI);
    IoIFP(io) = nullptr; // the handle stays the test's
}

TEST_F(TokeTest, DataOfAPackageAlsoInsideAnEval) {
    HV *foo = Zorv_gv_stashpvn("Foo", 3, GV_ADD);
    ZV_curstash = foo;
    {
        StdinFrom in("1;\n__DATA__\nrest\n");
        ZV_in_eval = EVAL_INEVAL;
        // Goes past file_toks on purpose, since that would reset the eval flag and drain the very
        // bytes examined below.
        SV *d = S_token_dump(nullptr, Zorv_ZorvIO_stdin(), 0);
        EXPECT_EQ(std::string(SvPVX(d), SvCUR(d)), "TERM const 1\n;\n;\n#0\n");
        SvREFCNT_dec(d);
        // Zero-filled, so the five bytes read below are followed by a NUL for the string
        // comparison.
        char buf[8] = {};
        // Exactly the text after the __DATA__ line is still unread: the tokenizer took neither
        // more nor less from the handle.
        EXPECT_EQ(Zorv_ZorvIO_read(Zorv_ZorvIO_stdin(), buf, 5), 5);
        EXPECT_STREQ(buf, "rest\n");
    }
    ZV_curstash = ZV_defstash;
    GV *gv = Zorv_gv_fetchpvn_flags("Foo::DATA", 9, 0, SVt_PVIO);
    ASSERT_NE(gv, nullptr);
    ASSERT_NE(GvIOp(gv), nullptr);
    // The glob must not keep the shared standard input handle beyond this test.
    IoIFP(GvIOp(gv)) = nullptr;
    EXPECT_EQ(Zorv_gv_fetchpvn_flags("main::DATA", 10, 0, SVt_PVIO), nullptr);
    // Inside a string eval __END__ only ends that string.
    EXPECT_EQ(toks("1; __END__ 2;"), "TERM const 1 | ; | ;");
}

TEST_F(TokeTest, PreambleAndFirstLine) {
    // Entries of this array are read as program text ahead of the file, each closed with its own
    // ";": "7" and "8" come out as two statements before the 9.
    ZV_preambleav = (AV *)Zorv_newSV_type(SVt_PVAV);
    Zorv_av_push(ZV_preambleav, Zorv_newSVpvn("7", 1));
    Zorv_av_push(ZV_preambleav, Zorv_newSVpvn("8", 1));
    EXPECT_EQ(file_toks("9;\n"), "TERM const 7 | ; | TERM const 8 | ; | TERM const 9 | ; | ;");
    // The array is used up at the first line, so the next program does not get the preamble again.
    EXPECT_EQ(ZV_preambleav, nullptr);
    // A "#!" line naming no zorv is a comment; so is one with no switches.
    EXPECT_EQ(file_toks("#!/bin/sh\n1;\n"), "TERM const 1 | ; | ;");
    EXPECT_EQ(file_toks(" :\n1;\n"), "TERM const 1 | ; | ;");
    // The refused switch is fatal, so the program runs in a child; the 30 characters compared
    // below end just after the word "option".
    ChildResult r = run_in_child(
        [](void *) {
            StdinFrom in("#!zorv -Mstrict\n1;\n");
            CopLINE(&ZV_compiling) = 0;
            S_token_dump(nullptr, Zorv_ZorvIO_stdin(), 0);
        },
        nullptr);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(first_message(r).substr(0, 30), "Too late for \"-Mstrict\" option");
}

// ---- words: keywords, sub calls, labels, barewords ----

// What the dereference check does with a bareword, as far as the word rules
// look: a glob that exists stands in for the name.
OP *word_ck_rvconst(OP *o) {
    OP *kid = cUNOPx(o)->op_first;
    // Just a constant name can be looked up; an operand computed at run time stays as it is.
    if (kid->op_type != OP_CONST)
        return o;
    // Flag 0 means an unknown name is not created by asking for it, so a plain bareword stays a
    // bareword.
    GV *gv = Zorv_gv_fetchsv(cSVOPx(kid)->op_sv, 0, SVt_PVCV);
    if (!gv || SvTYPE(gv) != SVt_PVGV)
        return o;
    // The glob op is linked in before the constant is freed, so the parent never points at a freed
    // child. The name lives in that constant, which is why the lookup has to be over by now.
    cUNOPx(o)->op_first = Zorv_newGVOP(OP_GV, 0, gv);
    Zorv_op_free(kid);
    return o;
}

// Adds what reading words needs from the rest of a compilation: check routines for dereferences
// and readline, a sub being compiled with a pad for its lexicals, and a name for the current sub.
// The check table is global, so TearDown has to put the saved entries back.
class WordTest : public TokeTest {
  protected:
    void SetUp() override {
        TokeTest::SetUp();
        ZV_check[OP_RV2CV] = word_ck_rvconst;
        ZV_check[OP_RV2SV] = word_ck_rvconst;
        // Replaced by the check that returns its op unchanged, so the listings show readline ops
        // as the tokenizer built them.
        ZV_check[OP_READLINE] = Zorv_ck_null;
        unit_ = (CV *)Zorv_newSV_type(SVt_PVCV);
        ZV_compcv = unit_;
        CvPADLIST(unit_) = Zorv_pad_new(0);
        ZV_cop_seqmax = 1;
        if (!ZV_subname)
            ZV_subname = Zorv_newSVpvn("main", 4); // as the parse makes it
    }
    // Runs in reverse of SetUp: the pad goes while its sub still exists, then the sub, and the
    // globals that pointed into them are cleared before the base class takes down the rest.
    void TearDown() override {
        ZV_check[OP_RV2CV] = saved_rv2cv_;
        ZV_check[OP_RV2SV] = saved_rv2sv_;
        ZV_check[OP_READLINE] = saved_readline_;
        Zorv_pad_undef(unit_);
        SvREFCNT_dec((SV *)unit_);
        ZV_compcv = nullptr;
        ZV_comppad_name = nullptr;
        TokeTest::TearDown();
    }
    // A sub of the main package, with a prototype when one is given.
    static CV *define_sub(const char *name, const char *proto = nullptr) {
        GV *gv = Zorv_gv_fetchpvn_flags(name, strlen(name), GV_ADD, SVt_PVCV);
        CV *cv = (CV *)Zorv_newSV_type(SVt_PVCV);
        // Null and "" differ: without a prototype the word becomes PLAIN_CALL, with an empty one
        // SUB_NOARGS, which takes no arguments.
        if (proto)
            Zorv_sv_setpv((SV *)cv, proto);
        // The glob takes over the one reference, so callers may change the returned sub but must
        // not release it.
        GvCV(gv) = cv;
        return cv;
    }
    CV *unit_ = nullptr;
    // The saved entries are filled in when the fixture object is constructed, before SetUp
    // overwrites the table, so they hold the originals.
    OP *(*saved_rv2cv_)(OP *) = ZV_check[OP_RV2CV];
    OP *(*saved_rv2sv_)(OP *) = ZV_check[OP_RV2SV];
    OP *(*saved_readline_)(OP *) = ZV_check[OP_READLINE];
};

TEST_F(WordTest, WhatAWordBecomes) {
    // The four prototypes stand for the four ways a known sub is read: none as a plain call, ""
    // without arguments, "$" as a unary operator, and one that starts with an optional block as a
    // list operator.
    define_sub("known");
    define_sub("nop", "");
    define_sub("one", "$");
    define_sub("blk", ";&@");
    Zorv_gv_stashpvn("Foo", 3, GV_ADD);
    // What a word is decides how the next character is read: time and nop take no arguments, so
    // "+" adds, and shift may go without one, so "//" is the defined-or operator and not an empty
    // pattern. After package and use the version comes before the name, as null when there is
    // none. KW_REQUIRE carries 1 when CORE:: was written. In "new Foo => 1" the arrow quotes Foo,
    // so no method call is seen.
    const struct {
        const char *text, *want;
    } cases[] = {
        // List operators: a file handle may come first, "(" makes a call.
        {"print \"x\";", "LISTOP print | TERM const \"x\" | ;"},
        {"print(\"x\");", "FUNC_PAREN print | ( | TERM const \"x\" | ) | ;"},
        {"print STDERR \"x\";",
         "LISTOP print | BAREWORD const \"STDERR\" bare | TERM const \"x\" | ;"},
        {"print $fh \"x\";",
         "LISTOP print | $ | BAREWORD const \"fh\" entered | TERM const \"x\" | ;"},
        {"die \"x\";", "LISTOP die | TERM const \"x\" | ;"},
        {"return 1;", "LISTOP return | TERM const 1 | ;"},
        {"sort foo @x;", "LISTOP sort | BAREWORD const \"foo\" bare | @ | "
                         "BAREWORD const \"x\" entered | ;"},
        {"CORE::print \"x\";", "LISTOP print | TERM const \"x\" | ;"},
        // Named unary operators and functions without arguments.
        {"defined $x;", "UNARY defined | $ | BAREWORD const \"x\" entered | ;"},
        {"defined ($x);", "UNARY_PAREN defined | ( | $ | BAREWORD const \"x\" entered | ) | ;"},
        {"shift // 1;", "UNARY shift | OP_DOR | TERM const 1 | ;"},
        {"time + 1;", "FUNC_NOARGS time | OP_ADD add | TERM const 1 | ;"},
        {"not $x;", "OP_LOW_NOT | $ | BAREWORD const \"x\" entered | ;"},
        {"not ($x);", "UNARY_PAREN not | ( | $ | BAREWORD const \"x\" entered | ) | ;"},
        {"eval { 1 };", "UNARY entertry | { | TERM const 1 | ; | } | ;"},
        {"eval \"1\";", "UNARY entereval | TERM const \"1\" | ;"},
        {"do { 1 };", "KW_DO 0 | { | TERM const 1 | ; | } | ;"},
        {"do foo();", "KW_DO 0 | BAREWORD const \"foo\" bare | ( | ) | ;"},
        // Operators spelled as words.
        {"$a lt $b;", "$ | BAREWORD const \"a\" entered | OP_RELATIONAL slt | $ | "
                      "BAREWORD const \"b\" entered | ;"},
        {"$a cmp $b;", "$ | BAREWORD const \"a\" entered | OP_EQUALITY scmp | $ | "
                       "BAREWORD const \"b\" entered | ;"},
        {"$a x 3;", "$ | BAREWORD const \"a\" entered | OP_MULTIPLY repeat | TERM const 3 | ;"},
        {"1 or 2 xor 3 and 4;", "TERM const 1 | OP_LOW_OR or | TERM const 2 | OP_LOW_OR xor | "
                                "TERM const 3 | OP_LOW_AND | TERM const 4 | ;"},
        // Statements and blocks.
        {"package Foo;", "KW_PACKAGE | BAREWORD null | BAREWORD const \"Foo\" bare | ;"},
        // (the version is an object)
        {"package Foo 1.2;", "KW_PACKAGE | BAREWORD const ? | BAREWORD const \"Foo\" bare | ;"},
        {"use strict;", "KW_USE 1 | BAREWORD null | BAREWORD const \"strict\" bare | ;"},
        {"sub foo { 1 }", "KW_SUB | BAREWORD const \"foo\" bare | { | TERM const 1 | ; | } | ;"},
        {"sub foo;", "KW_SUB | BAREWORD const \"foo\" bare | ;"},
        {"sub ($ $) {}", "KW_ANONSUB | TERM const \"$$\" | { | ; | } | ;"},
        {"BEGIN { 1 }", "KW_SUB | BAREWORD const \"BEGIN\" bare | { | TERM const 1 | ; | } | ;"},
        {"else {}", "KW_ELSE | { | ; | } | ;"},
        {"last FOO;", "LOOP_CONTROL last | BAREWORD const \"FOO\" bare | ;"},
        {"next;", "LOOP_CONTROL next | ;"},
        {"qw(a b);", "( | TERM list(const \"a\", const \"b\") | ) | ;"},
        {"qw();", "( | ) | ;"},
        {"local $x;", "KW_LOCAL 0 | $ | BAREWORD const \"x\" entered | ;"},
        {"require Foo::Bar;", "KW_REQUIRE 0 | BAREWORD const \"Foo::Bar\" bare | ;"},
        {"require 5.006;", "KW_REQUIRE 0 | BAREWORD const 5.006 | ;"},
        {"CORE::require Foo;", "KW_REQUIRE 1 | BAREWORD const \"Foo\" bare | ;"},
        // Labels, also of keywords; hash keys before "=>".
        {"FOO: 1;", "LABEL \"FOO\" | TERM const 1 | ;"},
        {"if: 1;", "LABEL \"if\" | TERM const 1 | ;"},
        {"foo => 1;", "BAREWORD const \"foo\" bare | , | TERM const 1 | ;"},
        {"print => 1;", "BAREWORD const \"print\" bare | , | TERM const 1 | ;"},
        // Subs: unknown, known, with prototypes, constants, methods.
        {"foo;", "BAREWORD const \"foo\" bare | ;"},
        {"foo(1);", "& | BAREWORD const \"foo\" bare | ( | TERM const 1 | ) | ;"},
        {"known 1;", "PLAIN_CALL | BAREWORD rv2cv(gv *main::known) | TERM const 1 | ;"},
        {"known(1);", "& | BAREWORD const \"known\" bare | ( | TERM const 1 | ) | ;"},
        {"nop + 1;", "SUB_NOARGS rv2cv(gv *main::nop) | OP_ADD add | TERM const 1 | ;"},
        {"one 1, 2;", "SUB_UNARY rv2cv(gv *main::one) | TERM const 1 | , | TERM const 2 | ;"},
        {"blk {1} 2;",
         "SUB_LISTOP rv2cv(gv *main::blk) | { | TERM const 1 | ; | } | TERM const 2 | ;"},
        {"new Foo(1);", "METHOD_PAREN const \"new\" bare | BAREWORD const \"Foo\" bare | ( | "
                        "TERM const 1 | ) | ;"},
        {"new Foo => 1;", "BAREWORD const \"new\" bare | BAREWORD const \"Foo\" bare | , | "
                          "TERM const 1 | ;"},
        {"meth $obj;", "METHOD_NAME const \"meth\" bare | $ | BAREWORD const \"obj\" entered | ;"},
        {"Foo::bar;", "BAREWORD const \"Foo::bar\" bare | ;"},
        {"Foo'bar;", "BAREWORD const \"Foo::bar\" bare | ;"},
        {"Foo::;", "BAREWORD const \"Foo\" bare | ;"},
        {"::foo;", "BAREWORD const \"::foo\" bare | ;"},
        // The current file, line and package.
        {"__FILE__;", "TERM const undef | ;"},
        {"__PACKAGE__;", "TERM const \"main\" | ;"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(toks(c.text), c.want) << c.text;
}

TEST_F(WordTest, ConstantSubsAndLinesAndPackages) {
    CV *pi = define_sub("PI", "");
    SV *three = Zorv_newSViv(3);
    // The flag together with a value in the sub's data slot makes it a constant sub; the tokenizer
    // then delivers the value itself, 3, in place of a call, and also swallows empty parentheses
    // after the name.
    CvFLAGS(pi) |= CVf_CONST;
    CvXSUBANY(pi).xcv_xsubany = three;
    EXPECT_EQ(toks("PI;"), "BAREWORD const 3 | ;");
    EXPECT_EQ(toks("PI( );"), "BAREWORD const 3 | ;");
    // Flag and pointer are undone before the value is released, so the sub, which lives on in its
    // glob, holds nothing that has been freed.
    CvFLAGS(pi) &= ~CVf_CONST;
    CvXSUBANY(pi).xcv_xsubany = nullptr;
    SvREFCNT_dec(three);

    // The grammar makes the package current; __PACKAGE__ names it.
    EXPECT_EQ(toks("package Foo;"), "KW_PACKAGE | BAREWORD null | BAREWORD const \"Foo\" bare | ;");
    ZV_curstash = Zorv_gv_stashpvn("Foo", 3, GV_ADD);
    EXPECT_EQ(toks("__PACKAGE__;"), "TERM const \"Foo\" | ;");
    // With no current package the token is undef, not an empty string or "main".
    ZV_curstash = nullptr;
    EXPECT_EQ(toks("__PACKAGE__;"), "TERM const undef | ;");
    ZV_curstash = ZV_defstash;

    CopLINE(&ZV_compiling) = 0;
    EXPECT_EQ(toks("\n\n__LINE__;"), "TERM const \"2\" | ;");
    // Statement keywords carry their line.
    CopLINE(&ZV_compiling) = 0;
    // One newline comes before "while", so its token carries 1.
    EXPECT_EQ(toks("1;\nwhile (1) {}"),
              "TERM const 1 | ; | KW_WHILE 1 | ( | TERM const 1 | ) | { | ; | } | ;");
}

TEST_F(WordTest, LexicalsAndOurNames) {
    // Stands for a "my $x" seen earlier. The slot number is the pad's choice, so the wanted text
    // below is built from the returned value.
    const PADOFFSET x = Zorv_pad_add_name("$x", 2, 0, nullptr, nullptr);
    HV *pkg = Zorv_gv_stashpvn("P", 1, GV_ADD);
    // An "our" name has a pad entry too, but it leads to the package it was declared in: @y reads
    // as P::y.
    Zorv_pad_add_name("@y", 2, PAD_ADD_OUR, nullptr, pkg);
    // Names added to the pad are not visible until they are introduced; without this call $x and
    // @y would be read as package variables.
    Zorv_intro_my();
    const std::string padx = "LEXICAL_VAR padany[" + std::to_string(x) + "]";
    EXPECT_EQ(toks("$x + $x;"), "$ | " + padx + " | OP_ADD add | $ | " + padx + " | ;");
    // An element of @x is not $x.
    EXPECT_EQ(toks("$x[0];"), "$ | BAREWORD const \"x\" entered | [ | TERM const 0 | ] | ;");
    EXPECT_EQ(toks("@y;"), "@ | BAREWORD const \"P::y\" entered | ;");
    // Looked up without creating, so the tokenizer itself must have entered the array when it read
    // @y.
    EXPECT_NE(Zorv_gv_fetchpvn_flags("P::y", 4, 0, SVt_PVAV), nullptr);
    // For a lexical handle the readline op reads the pad slot directly instead of going through a
    // glob.
    EXPECT_EQ(toks("<$x>;"), "TERM readline(padsv[" + std::to_string(x) + "]) | ;");
    // A qualified name is never a lexical.
    EXPECT_EQ(toks("$main::x;"), "$ | BAREWORD const \"main::x\" entered | ;");
    // A package's symbol table is not made by naming it.
    EXPECT_EQ(toks("%Nowhere::;"), "% | BAREWORD const \"Nowhere::\" entered | ;");
    EXPECT_EQ(Zorv_gv_stashpvn("Nowhere", 7, 0), nullptr);
}

namespace {
// Child body for the test below. It adds $a to the pad inside the child, so the parent's pad is
// not touched, and gets its text through the argument, so one function serves both cases.
void sort_lexical(void *text) {
    Zorv_pad_add_name("$a", 2, 0, nullptr, nullptr);
    Zorv_intro_my();
    // A length of 0 makes newSVpv measure the text itself, so it must end in a NUL and may not be
    // empty on purpose.
    SV *sv = Zorv_sv_2mortal(Zorv_newSVpv((const char *)text, 0));
    S_token_dump(sv, nullptr, 0);
}
} // namespace

TEST_F(WordTest, ALexicalInASortComparison) {
    ChildResult r = run_in_child(sort_lexical, (void *)"sort { $a <=> $b } @l;");
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(first_message(r).substr(0, 36), "Can't use \"my $a\" in sort comparison");
    // The lexical $a alone is no error: without a "<=>" comparison the same block is accepted, and
    // the child ends with status 0.
    r = run_in_child(sort_lexical, (void *)"sort { $a + $b } @l;");
    EXPECT_EQ(r.status, 0) << r.err;
}

TEST_F(WordTest, FatalWordErrors) {
    const struct {
        // A std::string here, because the rows on overlong names are put together at run time.
        std::string text;
        const char *want;
    } cases[] = {
        {"print STDOUT, 1;", "No comma allowed after filehandle"},
        {"sort;", "sort is now a reserved word"},
        {"for foo (1) {}", "Missing $ on loop variable"},
        {"CORE::foo;", "CORE::foo is not a keyword"},
        {"sub;", "Illegal declaration of anonymous subroutine"},
        {"sub foo bar;", "Illegal declaration of subroutine main::foo"},
        {"my sub;", "Missing name in \"my sub\""},
        {"sub foo (", "Prototype not terminated"},
        {"Foo::$x;", "Bad name after Foo::"},
        {"print <<EOF;\nabc\n", "Can't find string terminator \"EOF\" anywhere before EOF"},
        {"print <<\"A B\";\nabc\n", "Can't find string terminator \"A B\" anywhere before EOF"},
        {"<a;", "Unterminated <> operator"},
        {"<$x y;\n>;", "Unterminated <> operator"},
        {"<" + std::string(300, 'a') + ">;", "Excessively long <> operator"},
        {"<<" + std::string(254, 'a') + ";", "Delimiter for here document is too long"},
        {"<<\"" + std::string(300, 'a') + "\";", "Delimiter for here document is too long"},
    };
    // Messages go on with a place or with further text, so they are compared only over the length
    // of the wanted part. Of the two length limits for here-document names, 254 letters without
    // quotes is one more than the longest name that HereDocumentsOfEveryKind accepts.
    for (const auto &c : cases) {
        const std::string m = death_of(c.text);
        EXPECT_EQ(m.substr(0, strlen(c.want)), c.want) << c.text;
    }
}

// ---- here-documents, input symbols, format lines ----

TEST_F(WordTest, HereDocumentsOfEveryKind) {
    // (Text given whole gets a ";" of its own at the end.)
    const struct {
        // The quoting of the name decides the token: none or double quotes give scalar(...) with
        // interpolated pieces, single quotes or a backslash a plain constant, backquotes a
        // backtick call. The newline before the terminator belongs to the body. In "<<'A', <<'B'"
        // the first body "a" is taken out up to A, so the search for B starts at "b", and 1 is the
        // next statement.
        const char *text, *want;
    } cases[] = {
        {"print <<\"EOF\";\nab $x\nEOF\n1;",
         "LISTOP print | FUNC_PAREN scalar | ( | TERM const \"ab \" | OP_ADD concat | $ | "
         "BAREWORD const \"x\" entered | OP_ADD concat | TERM const \"\\n\" | ) | ; | "
         "TERM const 1 | ;"},
        {"<<EOF;\n$x\nEOF\n",
         "FUNC_PAREN scalar | ( | $ | BAREWORD const \"x\" entered | OP_ADD concat | "
         "TERM const \"\\n\" | ) | ; | ;"},
        {"<<'EOF';\nab $x\\n\nEOF\n", "TERM const \"ab $x\\\\n\\n\" | ; | ;"},
        {"<<\\EOF;\nab $x\nEOF\n", "TERM const \"ab $x\\n\" | ; | ;"},
        {"<<`EOF`;\nls\nEOF\n", "FUNC_PAREN backtick | ( | TERM const \"ls\\n\" | ) | ; | ;"},
        {"<< 'EOF';\nx\nEOF\n", "TERM const \"x\\n\" | ; | ;"},
        // Code after the operator goes on; the body leaves the buffer.
        {"<<'A' . 2;\nx\nA\n3;",
         "TERM const \"x\\n\" | OP_ADD concat | TERM const 2 | ; | TERM const 3 | ;"},
        // Indented or trailing-blank terminators end nothing.
        {"<<'EOF';\n  EOF\nEOF \nEOF\n", "TERM const \"  EOF\\nEOF \\n\" | ; | ;"},
        // Two on a line: the second body follows the first terminator.
        {"<<'A', <<'B';\na\nA\nb\nB\n1;",
         "TERM const \"a\\n\" | , | TERM const \"b\\n\" | ; | TERM const 1 | ;"},
        {"<<'';\nx\n\n1;", "TERM const \"x\\n\" | ; | TERM const 1 | ;"},
        {"<<'EOF';\nEOF\n", "TERM const \"\" | ; | ;"},
        // In the code of s///e the body comes from the text after the operator.
        {"s/a/<<EOF/e;\nbody\nEOF\n1;",
         "PATTERN_OP subst/e | ( | TERM const \"a\" | , | KW_DO 0 | { | FUNC_PAREN scalar | ( | "
         "TERM const \"body\\n\" | ) | ; | } | ) | ; | TERM const 1 | ;"},
        // Inside a body the text of the body is the buffer.
        {"<<EOF;\n${\\ <<IN}\nin\nIN\nEOF\n2;",
         "FUNC_PAREN scalar | ( | $ | { | OP_REFERENCE | FUNC_PAREN scalar | ( | "
         "TERM const \"in\\n\" | ) | ; | } | OP_ADD concat | TERM const \"\\n\" | ) | ; | "
         "TERM const 2 | ;"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(toks(c.text), c.want) << c.text;
    // The longest name that fits beside the newlines of the search.
    const std::string name(253, 'n');
    // 253 letters is still accepted; FatalWordErrors shows that 254 is not.
    EXPECT_EQ(toks("<<" + name + ";\nx\n" + name + "\n1;"),
              "FUNC_PAREN scalar | ( | TERM const \"x\\n\" | ) | ; | TERM const 1 | ;");
    CopLINE(&ZV_compiling) = 1;
    EXPECT_EQ(toks("<<'A';\na\nb\nA\n__LINE__;"),
              "TERM const \"a\\nb\\n\" | ; | TERM const \"5\" | ;");
}

TEST_F(WordTest, HereDocumentsReadFromAFile) {
    // The body has to be read from the handle while the rest of the operator's own line, ". 1;",
    // is still waiting; it must come out before the 2 from the line after the terminator.
    EXPECT_EQ(file_toks("print <<EOF . 1;\nab\nEOF\n2;\n"),
              "LISTOP print | FUNC_PAREN scalar | ( | TERM const \"ab\\n\" | ) | OP_ADD concat | "
              "TERM const 1 | ; | TERM const 2 | ; | ;");
    // Carriage returns before the newlines of the body and of the terminator.
    EXPECT_EQ(file_toks("<<'EOF';\r\nab\r\nEOF\r\n2;\r\n"),
              "TERM const \"ab\\n\" | ; | TERM const 2 | ; | ;");
    EXPECT_EQ(file_toks("<<'A', <<'B';\na\nA\nb\nB\n"),
              "TERM const \"a\\n\" | , | TERM const \"b\\n\" | ; | ;");
    ChildResult r = run_in_child(
        [](void *) {
            StdinFrom in("1;\nprint <<EOF;\nab\n EOF\n");
            CopLINE(&ZV_compiling) = 0;
            S_token_dump(nullptr, Zorv_ZorvIO_stdin(), 0);
        },
        nullptr);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(first_message(r),
              "Can't find string terminator \"EOF\" anywhere before EOF at (null) line 2.\n");
}

TEST_F(WordTest, BareHereDocumentIsDeprecated) {
    StderrCapture err;
    // An absent name acts as an empty one, so the first empty line ends the body. The text is read
    // as with double quotes.
    EXPECT_EQ(toks("<<;\nx\n\n1;"), "FUNC_PAREN scalar | ( | TERM const \"x\\n\" | ) | ; | "
                                    "TERM const 1 | ;");
    // The message is expected although this test turns no warnings on.
    EXPECT_EQ(err.take(), "Use of bare << to mean <<\"\" is deprecated.\n");
}

TEST_F(WordTest, InputSymbolsAndGlobs) {
    // A plain name or a simple scalar between the angles is a handle to read from; anything else
    // is a glob pattern, interpolated like a string. The empty "<>" reads ARGV, and a package
    // variable is reached through rv2sv of its glob.
    const struct {
        const char *text, *want;
    } cases[] = {
        {"<STDIN>;", "TERM readline(gv *main::STDIN) | ;"},
        {"<Foo::FH>;", "TERM readline(gv *Foo::FH) | ;"},
        {"<>;", "TERM readline(gv *main::ARGV) | ;"},
        {"<$fh>;", "TERM readline(rv2sv(gv *main::fh)) | ;"},
        {"<*.c>;", "FUNC_PAREN glob | ( | TERM const \"*.c\" | ) | ;"},
        {"<$dir/*>;", "FUNC_PAREN glob | ( | $ | BAREWORD const \"dir\" entered | OP_ADD concat | "
                      "TERM const \"/*\" | ) | ;"},
        // "{" is no name character: a glob.
        {"<$x{a}>;", "FUNC_PAREN glob | ( | $ | BAREWORD const \"x\" entered | { | "
                     "BAREWORD const \"a\" bare | ; | } | ) | ;"},
        // In operator position "<" compares.
        {"1 <2;", "TERM const 1 | OP_RELATIONAL lt | TERM const 2 | ;"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(toks(c.text), c.want) << c.text;
    // A handle read as an expression is marked so; a named one is not.
    for (const char *text : {"<$fh>;", "<FH>;"}) {
        start(std::string(text));
        // With a statement expected "<" opens an input symbol; in operator position it would
        // compare.
        ZV_parser->expect = EXPECT_STATEMENT;
        ASSERT_EQ(Zorv_yylex(), TOKEN_TERM);
        OP *o = ZV_parser->lookahead_value.opval;
        // The second character tells the two texts apart: "$" is wanted with the flag, "F" without
        // it.
        EXPECT_EQ((o->op_flags & OPf_SPECIAL) != 0, text[1] == '$') << text;
        // The op belongs to the test once the token has been read, as no grammar takes it over.
        Zorv_op_free(o);
        end();
    }
}

TEST_F(WordTest, FormatLines) {
    // A format is turned into a block of formline calls: one picture gathers lines until one with
    // fields, whose next line supplies the arguments. In the second row "text" and "more" form one
    // picture and the comment between them vanishes. The line with a single "." closes the block,
    // and an empty format has just the ";" inside.
    const struct {
        const char *text, *want;
    } cases[] = {
        // A picture with fields: formline, the picture, then the argument line.
        {"format STDOUT =\n@<<< @>>>\n$a, $b\n.\n1;",
         "KW_FORMAT | BAREWORD const \"STDOUT\" bare | { | ; | LISTOP formline | "
         "TERM const \"@<<< @>>>\\n\" | , | $ | BAREWORD const \"a\" entered | , | $ | "
         "BAREWORD const \"b\" entered | ; | } | TERM const 1 | ;"},
        // Literal lines and comments gather into one picture.
        {"format =\ntext\n# note\nmore\n.\n",
         "KW_FORMAT | { | ; | LISTOP formline | TERM const \"text\\nmore\\n\" | ; | } | ;"},
        // "~~" after other text starts a picture of its own.
        {"format =\nhead\n~~ ^<<<\n$x\n.\n",
         "KW_FORMAT | { | ; | LISTOP formline | TERM const \"head\\n\" | ; | LISTOP formline | "
         "TERM const \"~~ ^<<<\\n\" | , | $ | BAREWORD const \"x\" entered | ; | } | ;"},
        {"format =\n.\n", "KW_FORMAT | { | ; | } | ;"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(toks(c.text), c.want) << c.text;
    EXPECT_EQ(file_toks("format =\n@<\n$a\n.\n1;\n"),
              "KW_FORMAT | { | ; | LISTOP formline | TERM const \"@<\\n\" | , | $ | "
              "BAREWORD const \"a\" entered | ; | } | TERM const 1 | ; | ;");
}

TEST_F(WordTest, WordWarnings) {
    ZV_compiling.cop_warnings = WARNINGS_ALL;
    define_sub("hidden");
    StderrCapture err;
    // An empty want is a check of its own: "\\@$" is accepted because the backslash makes the "@"
    // a single reference, "=>" after open FH is no precedence problem, and "@-" in a string is not
    // reported. The second row has one message for each of its two "#".
    const struct {
        const char *text, *want;
    } cases[] = {
        {"qw(a,b c#d);", "Possible attempt to separate words with commas.\n"},
        {"qw(a b#c#d);", "Possible attempt to put comments in qw() list.\n"
                         "Possible attempt to put comments in qw() list.\n"},
        {"sub f (@$) {}", "Prototype after '@' for main::f : @$.\n"},
        {"sub f ($x) {}", "Illegal character in prototype for main::f : $x.\n"},
        {"sub f (_$) {}", "Illegal character after '_' in prototype for main::f : _$.\n"},
        {"sub f (\\@$) {}", ""},
        {"open FH || die;", "Precedence problem: open FH should be open(FH).\n"},
        {"open FH => 1;", ""},
        {"dump;", "dump() better written as CORE::dump().\n"},
        {"nosuch;", "Unquoted string \"nosuch\" may clash with future reserved word.\n"},
        {"Nosuch::;", "Bareword \"Nosuch::\" refers to nonexistent package.\n"},
        {"\"@count\";", "Possible unintended interpolation of @count in string.\n"},
        {"\"@-\";", ""},
        {"1 *Foo;", "Operator or semicolon missing before *Foo.\n"
                    "Ambiguous use of * resolved as operator *.\n"},
    };
    for (const auto &c : cases) {
        CopLINE(&ZV_compiling) = 0; // no place in the messages
        toks(c.text);
        // take also empties the capture, so each row is judged by its own warnings alone.
        EXPECT_EQ(err.take(), c.want) << c.text;
    }
    // A word that starts a line where an operator was expected.
    EXPECT_EQ(file_toks("$x\nFoo;\n"), "$ | BAREWORD const \"x\" entered | "
                                       "BAREWORD const \"Foo\" bare | ; | ;");
    EXPECT_EQ(err.take(), "Semicolon seems to be missing at (null) line 1.\n");
}

TEST_F(WordTest, Declarations) {
    const struct {
        // Since a rejected declaration goes on, each row gives both the listing and the error.
        // After "my Nosuch" the declaration is given up and $x is read as a package variable; a
        // qualified "my" name still gets a pad slot.
        const char *text, *want, *error;
    } cases[] = {
        {"my $x;", "KW_MY 1 | $ | LEXICAL_VAR padany[1] | ;", ""},
        {"our $z; $z;",
         "KW_MY 1 | $ | BAREWORD const \"main::z\" entered | ; | $ | "
         "BAREWORD const \"main::z\" entered | ;",
         ""},
        {"my $Foo::x;", "KW_MY 1 | $ | LEXICAL_VAR padany[] | ;",
         "\"my\" variable $Foo::x can't be in a package"},
        {"our $Foo::x;", "KW_MY 1 | $ | BAREWORD const \"Foo::x\" entered | ;",
         "No package name allowed for variable $Foo::x in \"our\""},
        // The error ends the declaration.
        {"my Nosuch $x;", "KW_MY 1 | $ | BAREWORD const \"x\" entered | ;", "No such class Nosuch"},
        // Without its feature "state" is a plain word.
        {"state $s;", "METHOD_NAME const \"state\" bare | $ | BAREWORD const \"s\" entered | ;",
         ""},
    };
    for (const auto &c : cases) {
        // errors_of would drop the listing, so the error SV is set up and released here for each
        // row, with eval off so that the errors are queued.
        ZV_errors = Zorv_newSVpvn("", 0);
        std::string got = toks(c.text, 0, false);
        // Cuts out the digits between the brackets, so "padany[2]" becomes "padany[]"; 7 is the
        // length of "padany[".
        if (strstr(c.want, "padany[]")) // a slot of its own, wherever the pad puts it
            got.erase(got.find("padany[") + 7,
                      got.find(']', got.find("padany[")) - got.find("padany[") - 7);
        EXPECT_EQ(got, c.want) << c.text;
        EXPECT_EQ(std::string(SvPVX(ZV_errors), strlen(c.error)), c.error) << c.text;
        SvREFCNT_dec(ZV_errors);
        ZV_errors = nullptr;
    }
}

namespace {
// A keyword hook whose result says what it did with the word: 0 leaves it to the tokenizer, 1
// hands back a statement in op, 2 an expression. The 3 for "bad" is none of these and makes the
// tokenizer give up. The word comes with a length, so it is copied by that length before it is
// compared.
int test_plugin(char *word, STRLEN len, OP **op) {
    const std::string w(word, len);
    if (w == "answer") {
        *op = Zorv_newSVOP(OP_CONST, 0, Zorv_newSViv(42));
        return 2;
    }
    if (w == "stmt") {
        // At this point bufptr stands just after the word. Four bytes further, past " 1 2", leaves
        // " 3;", so the listing goes on with 3.
        Zorv_lex_read_to(ZV_parser->bufptr + 4); // takes " 1 2" with it
        *op = Zorv_newSVOP(OP_CONST, 0, Zorv_newSViv(7));
        return 1;
    }
    return w == "bad" ? 3 : 0;
}
} // namespace

TEST_F(WordTest, KeywordHook) {
    ZV_keyword_plugin = test_plugin;
    // After an expression an operator is expected, so "+" adds. print is declined with 0 and is
    // read as the usual keyword.
    EXPECT_EQ(toks("answer + print;"), "PLUGIN_EXPR const 42 | OP_ADD add | LISTOP print | ;");
    EXPECT_EQ(toks("stmt 1 2 3;"), "PLUGIN_STMT const 7 | TERM const 3 | ;");
    // The hook is global, so the standard one is put back for later tests; the child below
    // installs the test hook for itself.
    ZV_keyword_plugin = Zorv_keyword_plugin_standard;
    ChildResult r = run_in_child(
        [](void *) {
            ZV_keyword_plugin = test_plugin;
            toks("bad;");
        },
        nullptr);
    // The unknown result is fatal, which is why this case ran in a child.
    EXPECT_EQ(first_message(r), "Bad plugin affecting keyword 'bad'.\n");
}
} // namespace
