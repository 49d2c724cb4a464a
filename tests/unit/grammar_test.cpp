// The grammar's automaton, the parser driver and the compile-error formatter.
#include <string>

#include "grammar_tables.h"
#include "lexer_fixture.h"
#include "stderr_capture.h"

namespace {

// Supplies what the parser needs beyond the lexer's state: a code value with a pad to compile
// into, a file name and line for messages, and a string that collects errors. The parser works
// through globals, so SetUp points them at unit_ and TearDown clears them again.
class GrammarTest : public LexerTest {
  protected:
    void SetUp() override {
        LexerTest::SetUp();
        unit_ = (CV *)Zorv_newSV_type(SVt_PVCV);
        CvPADLIST(unit_) = Zorv_pad_new(0);
        use_unit();
        // The extra reference belongs to ZV_compiling and is dropped in TearDown.
        CopFILEGV(&ZV_compiling) = (GV *)SvREFCNT_inc((SV *)Zorv_gv_fetchfile("t.zv"));
        CopLINE(&ZV_compiling) = 3;
        ZV_errors = Zorv_newSVpvn("", 0);
    }
    void TearDown() override {
        SvREFCNT_dec((SV *)CopFILEGV(&ZV_compiling));
        CopFILEGV(&ZV_compiling) = nullptr;
        // Tests free their op trees themselves, so this only clears pointers that may be stale.
        ZV_main_root = ZV_main_start = nullptr;
        Zorv_pad_undef(unit_);
        SvREFCNT_dec((SV *)unit_);
        // These four pointed at unit_ or into its pad, which has just been released.
        ZV_compcv = nullptr;
        ZV_comppad_name = nullptr;
        ZV_comppad = nullptr;
        ZV_curpad = nullptr;
        LexerTest::TearDown();
    }

    // Compile into the test's unit; installing an empty program forgets it.
    void use_unit() {
        ZV_compcv = unit_;
        // Slot 0 of the pad list holds the names and slot 1 the values. ZV_curpad is the bare
        // array inside ZV_comppad, so it has to be taken from it afterwards.
        ZV_comppad_name = (AV *)AvARRAY(CvPADLIST(unit_))[0];
        ZV_comppad = (AV *)AvARRAY(CvPADLIST(unit_))[1];
        ZV_curpad = AvARRAY(ZV_comppad);
    }

    // Returns the collected messages and empties the string, so an expectation sees only what was
    // reported since the last call.
    static std::string errors() {
        std::string e(SvPVX(ZV_errors), SvCUR(ZV_errors));
        Zorv_sv_setpvn(ZV_errors, "", 0);
        return e;
    }

    CV *unit_ = nullptr;
};

TEST(GrammarTables, AutomatonHasTheGrammarsShape) {
    // Tokens take the symbol numbers 0 to 92 and the other symbols 93 to 157, 158 in all. The rule
    // checks below rely on this: symbol 93 is the first left side and 157 the last.
    EXPECT_EQ(S_YYNSTATES, 425);
    EXPECT_EQ(S_YYNTOKENS, 93);
    EXPECT_EQ(S_YYNNTS, 65);
    EXPECT_EQ(S_YYNRULES + 1, 214);
    EXPECT_EQ(S_YYLAST, 2074);
    EXPECT_EQ(S_YYPACT_NINF, -373);
    EXPECT_EQ(S_YYTABLE_NINF, -188);
    EXPECT_EQ(S_YYFINAL, 3);
    // yystos gives the symbol that led into a state, and 0 is the end of input.
    EXPECT_EQ(S_yystos[S_YYFINAL], 0) << "the accepting state is reached by the end of input";
    // 554 shift/reduce conflicts: 532 decided by precedence, 22 shifted by default.
    EXPECT_EQ(S_SR_BY_PRECEDENCE, 532);
    EXPECT_EQ(S_SR_DEFAULT, 22);
    // A count above 0 would mean that the order of the rules in the grammar decides between two
    // reductions.
    EXPECT_EQ(S_RR_DEFAULT, 0);

    // Rules keep their numbers: left side and length of a few.
    struct Rule {
        // For example {41, 108, 12} says that rule 41 replaces twelve symbols by symbol 108, and
        // the length 0 of rule 98 marks an empty rule.
        int number, lhs, len;
    } rules[] = {{1, 93, 2},   {2, 94, 2},   {3, 95, 4},    {41, 108, 12},
                 {98, 138, 0}, {99, 137, 5}, {152, 145, 5}, {213, 157, 1}};
    for (const Rule &r : rules) {
        EXPECT_EQ(S_yyr1[r.number], r.lhs) << "rule " << r.number;
        EXPECT_EQ(S_yyr2[r.number], r.len) << "rule " << r.number;
    }
    EXPECT_STREQ(S_yytname[94], "program");
    EXPECT_STREQ(S_yytname[157], "indirect_object");
}

// Single characters use their own code and named tokens start at 256. Characters the grammar has
// no use for, such as 'a' or a newline, map to symbol 2 just as code 257 does. Code 328 maps to
// 92, the last token, so the loop expects the undefined symbol for the codes above it.
TEST(GrammarTables, TokenCodesTranslate) {
    struct Code {
        int code, symbol;
    } codes[] = {{'{', 3},  {';', 14}, {',', 69}, {'?', 71}, {'!', 80}, {')', 90},
                 {'(', 91}, {256, 1},  {258, 15}, {269, 26}, {311, 68}, {312, 70},
                 {313, 73}, {328, 92}, {257, 2},  {'a', 2},  {'.', 2},  {'\n', 2}};
    for (const Code &c : codes)
        EXPECT_EQ(S_yytranslate[c.code], c.symbol) << "code " << c.code;
    for (int code = 329; code <= S_YYMAXUTOK; code++)
        EXPECT_EQ(S_yytranslate[code], S_YYUNDEF);
}

TEST(GrammarTables, ValueKindsFollowTheSymbols) {
    // Local names for the codes stored in S_value_kind.
    constexpr int op = 1, text = 2, integer = 3;
    struct Kind {
        const char *symbol;
        int kind;
    } kinds[] = {{"'{'", integer},
                 {"TOKEN_BAREWORD", op},
                 {"TOKEN_PLUGIN_STMT", op},
                 {"TOKEN_LABEL", text},
                 {"TOKEN_KW_FORMAT", integer},
                 {"TOKEN_PLACEHOLDER", integer},
                 {"program", integer},
                 {"braced_block", op},
                 {"block_scope_start", integer},
                 {"statement_list", op},
                 {"lexicals_intro_point", integer},
                 {"statement_label", text},
                 {"named_sub_start", integer},
                 {"use_special_block", integer},
                 {"block_argument_sub", op},
                 {"expression", op},
                 {"indirect_object", op}};
    for (const Kind &k : kinds) {
        int sym = 0;
        // Looks the symbol up by name, so the expectations don't depend on its number. An unknown
        // name stops at the table's end, and the assertion below prevents indexing past it.
        while (sym < S_YYNTOKENS + S_YYNNTS && strcmp(S_yytname[sym], k.symbol) != 0)
            sym++;
        ASSERT_LT(sym, S_YYNTOKENS + S_YYNNTS) << k.symbol;
        EXPECT_EQ(S_value_kind[sym], k.kind) << k.symbol;
    }
}

TEST_F(GrammarTest, ProgramsWithoutStatementsCompileToNothing) {
    for (const char *text : {"", ";;", "# a comment\n;\n"}) {
        parser *p = start(std::string(text));
        // Taken before the parse, to show that the parser leaves the save stack as it found it.
        const I32 saved = ZV_savestack_ix;
        // Needed on every pass, because the empty program of the previous pass has unset the unit.
        use_unit();
        EXPECT_EQ(Zorv_yyparse(), 0) << text;
        EXPECT_EQ(p->error_count, 0) << text;
        EXPECT_EQ(p->stack_top, p->stack);
        EXPECT_EQ(ZV_savestack_ix, saved);
        EXPECT_EQ(ZV_main_root, nullptr);
        EXPECT_EQ(errors(), "");
        end();
    }
}

TEST_F(GrammarTest, DeepNestingGrowsTheStack) {
    // The 300 open parentheses wait on the stack together, more than its first 200 entries can
    // hold. One doubling to 400 is enough.
    parser *p = start(std::string(300, '(') + "1" + std::string(300, ')') + ";");
    EXPECT_EQ(p->stack_size, 200);
    EXPECT_EQ(Zorv_yyparse(), 0);
    EXPECT_EQ(p->stack_size, 400);
    EXPECT_EQ(p->error_count, 0);
    EXPECT_EQ(p->stack_top, p->stack);
    ASSERT_NE(ZV_main_root, nullptr);
    // The finished tree belongs to the test, which has to free it.
    Zorv_op_free(ZV_main_root);
    end();
}

// A bad statement is dropped with the op trees already built for it, and the
// statements after it still compile (the leak check sees what is not freed).
TEST_F(GrammarTest, RecoveryDropsTheBadStatement) {
    // The first error comes at the ";" after "1 +", the second at the 4 after "(3". The result is
    // still 0 because the parser recovers from both, and 2 and 5 are left to form a program.
    parser *p = start(std::string("1 +; 2; (3 4; 5;"));
    StderrCapture cap; // "Number found where operator expected"
    EXPECT_EQ(Zorv_yyparse(), 0);
    EXPECT_EQ(p->error_count, 2);
    EXPECT_EQ(p->stack_top, p->stack);
    // A text given whole ends in ";", so that is the end of input.
    EXPECT_EQ(errors(), "syntax error at t.zv line 3, at EOF\n"
                        "syntax error at t.zv line 3, near \"3 4\"\n");
    ASSERT_NE(ZV_main_root, nullptr);
    Zorv_op_free(ZV_main_root);
    end();
}

// An error at the end of a file, right after a recovery, abandons the parse: the
// unclosed block's statement ends in the lexer's ";", the end of input is an error
// and recovery shifts the error token outside the block, after which the end of
// input is an error again.
TEST_F(GrammarTest, AnErrorAtTheEndAbandonsTheParse) {
    StdinFrom in("{1 +");
    parser *p = start((SV *)nullptr, Zorv_ZorvIO_stdin());
    // A result of 1 means the parse was given up; recovered errors alone give 0.
    EXPECT_EQ(Zorv_yyparse(), 1);
    EXPECT_EQ(p->error_count, 2);
    EXPECT_EQ(p->stack_top, p->stack);
    EXPECT_EQ(errors(), "syntax error at t.zv line 4, at EOF\n"
                        "Missing right curly or square bracket at t.zv line 4, at end of line\n");
    EXPECT_EQ(ZV_main_root, nullptr);
    end();
    // The parse read the handle to its end, and the handle outlives this test.
    Zorv_ZorvIO_clearerr(Zorv_ZorvIO_stdin());
}

// The precedence table decides how operators group; constant folding shows it.
TEST_F(GrammarTest, OperatorsGroupByTheirLevels) {
    // The wrong grouping would give another value in these cases: 2 ** 3 ** 2 is 2 ** 9 = 512, not
    // 8 ** 2 = 64; 10 - 2 - 3 is 5, not 11; and 1 ? 2 : 0 ? 3 : 4 is 2, while grouping from the
    // left would give 3. Likewise !1 + 1 is (!1) + 1.
    struct Case {
        const char *text, *value;
    } cases[] = {
        {"-2 ** 2", "-4"},  {"2 ** 3 ** 2", "512"}, {"2 + 3 * 4", "14"},        {"10 - 2 - 3", "5"},
        {"2 ** -1", "0.5"}, {"!1 + 1", "1"},        {"1 ? 2 : 0 ? 3 : 4", "2"},
    };
    for (const Case &c : cases) {
        start(std::string(c.text) + ";");
        use_unit();
        // In this mode the finished tree also goes to ZV_eval_root instead of ZV_main_root.
        ZV_in_eval = EVAL_INEVAL; // the last statement keeps its value
        ASSERT_EQ(Zorv_yyparse(), 0) << c.text;
        ZV_in_eval = 0;
        OP *o = ZV_eval_root;
        ASSERT_NE(o, nullptr);
        // leaveeval > lineseq > (nextstate, const)
        while (o->op_flags & OPf_KIDS && o->op_type != OP_CONST) {
            // Takes the last child at each level, which passes over the nextstate and reaches the
            // value. Ending at a constant also proves the whole expression was folded.
            OP *kid = cUNOPx(o)->op_first;
            while (kid->op_sibling)
                kid = kid->op_sibling;
            o = kid;
        }
        ASSERT_EQ(o->op_type, OP_CONST) << c.text;
        STRLEN len;
        const char *pv = Zorv_sv_2pv_flags(cSVOPx(o)->op_sv, &len, 0);
        EXPECT_EQ(std::string(pv, len), c.value) << c.text;
        Zorv_op_free(ZV_eval_root);
        // Both pointed into the tree just freed.
        ZV_eval_root = ZV_eval_start = nullptr;
        end();
    }
}

// Where a compile error is placed: the text before the scan position, or words.
TEST_F(GrammarTest, ErrorsNameTheirPlace) {
    // Long enough to put the previous token out of reach. With the token at 251 the message falls
    // back to "y"; with the token at 2 both are too far from the scan position at 252, and the
    // lookahead is named instead.
    const std::string far(250, 'x');
    struct Case {
        std::string buf;
        // In the first case the text from 5 to 9 is " 1 2", quoted without its leading space. A
        // lookahead of ';' or 0 gives "at EOF" whatever the text is.
        int prev, tok, scan; // offsets, -1 for none
        // Used when no text can be quoted: 1 prints as ^A, 200 as octal 310, and 300 is no
        // character at all. With -2 no token has been read, so the lexer state chooses the words.
        I32 lookahead;
        U8 lexer_state;
        bool pattern;
        const char *place;
    } cases[] = {
        {"print 1 2;", 5, 8, 9, TOKEN_TERM, LEXST_CODE, false, "near \"1 2\""},
        {"a  b)", 1, 4, 5, ')', LEXST_CODE, false, "near \"b)\""},
        {"a ;", 0, 2, 3, ';', LEXST_CODE, false, "at EOF"},
        {"a b", 0, 2, 3, 0, LEXST_CODE, false, "at EOF"},
        {"a b", 0, 3, 3, ')', LEXST_CODE, false, "next char )"},
        {far + " y", 0, 251, 252, ')', LEXST_CODE, false, "near \"y\""},
        {far + " y", 0, 2, 252, ')', LEXST_CODE, false, "next char )"},
        {"a", 1, 1, 1, 300, LEXST_CODE, false, "next token ???"},
        {"a", 1, 1, 1, 1, LEXST_CODE, false, "next char ^A"},
        {"a", 1, 1, 1, 200, LEXST_CODE, false, "next char \\310"},
        {"a", 1, 1, 1, -2, LEXST_CODE, false, "at end of line"},
        {"a", 1, 1, 1, -2, LEXST_STR_PIECE, false, "within string"},
        {"a", 1, 1, 1, -2, LEXST_STR_PIECE, true, "within pattern"},
    };
    // Only its being non-null matters; in_pattern then turns "within string" into "within
    // pattern".
    OP *pattern = Zorv_newOP(OP_NULL, 0);
    for (const Case &c : cases) {
        parser *p = start_raw(c.buf);
        char *buf = SvPVX(p->linestr);
        p->prev_token_start = c.prev < 0 ? nullptr : buf + c.prev;
        p->token_start = c.tok < 0 ? nullptr : buf + c.tok;
        p->bufptr = buf + c.scan;
        p->lookahead = c.lookahead;
        p->lexer_state = c.lexer_state;
        p->in_pattern = c.pattern ? pattern : nullptr;
        // Any nonzero value would do; the error has to reset it to 0.
        p->declaring = 5;
        EXPECT_EQ(Zorv_yyerror("syntax error"), 0);
        EXPECT_EQ(errors(), std::string("syntax error at t.zv line 3, ") + c.place + "\n")
            << c.buf.substr(0, 20) << " lookahead " << c.lookahead;
        EXPECT_EQ(p->error_count, 1);
        EXPECT_EQ(p->declaring, 0);
        end();
    }
    Zorv_op_free(pattern);
}

TEST_F(GrammarTest, RunawayStringNoteComesOnceNearTheQuotesEnd) {
    parser *p = start_raw("x");
    p->quote_start_line = 1;
    p->quote_open = '"';
    p->quote_close = '"';
    p->lookahead = 0;
    for (int line : {3, 6, 5, 4}) {
        // Set anew on each pass, because giving the note clears it to 0, which is what keeps a
        // later error from repeating it.
        p->quote_end_line = 4;
        CopLINE(&ZV_compiling) = line;
        Zorv_yyerror("oops");
        const std::string note =
            "  (Might be a runaway multi-line \"\" string starting on line 1)\n";
        const std::string head = "oops at t.zv line " + std::to_string(line) + ", at EOF\n";
        if (line == 3 || line == 6) {
            EXPECT_EQ(errors(), head);
            EXPECT_EQ(p->quote_end_line, 4);
        } else {
            EXPECT_EQ(errors(), head + note) << line;
            EXPECT_EQ(p->quote_end_line, 0);
        }
    }
    end();
}

TEST_F(GrammarTest, WarnOnlyErrorsAreNotCounted) {
    parser *p = start_raw("x");
    p->lookahead = 0;
    StderrCapture cap;
    // Twelve is past the limit of ten that stops a compilation, so getting through the loop shows
    // that warnings don't count towards it. The text goes to stderr and not to ZV_errors.
    for (int i = 0; i < 12; i++)
        S_yywarn("careful");
    EXPECT_EQ(p->error_count, 0);
    EXPECT_EQ(ZV_in_eval & EVAL_WARNONLY, 0);
    EXPECT_EQ(errors(), "");
    const std::string err = cap.take();
    EXPECT_EQ(err.find("careful at t.zv line 3, at EOF\n"), 0u) << err;
    end();
}

TEST_F(GrammarTest, TheTenthErrorStopsTheCompilation) {
    ChildResult r = run_in_child(
        [](void *) {
            // Already set here: start_raw stands in the argument list, so it runs before
            // run_in_child does.
            parser *p = ZV_parser;
            for (int i = 1; i < 10; i++)
                if (Zorv_yyerror("bad") != 0 || p->error_count != i)
                    _exit(3);
            // The tenth error must not return. Status 4 would show that it did, and 3 that one of
            // the first nine returned nonzero or miscounted; the expected 255 is neither.
            Zorv_yyerror("bad");
            _exit(4);
        },
        (start_raw("x"), nullptr));
    EXPECT_EQ(r.status, 255);
    std::string queued;
    // No lookahead was set after start_raw, hence "at end of line" and not "at EOF". The tenth
    // message is printed too, before the closing line.
    for (int i = 0; i < 10; i++)
        queued += "bad at t.zv line 3, at end of line\n";
    EXPECT_EQ(r.err, queued + "t.zv has too many errors.\n");
    end();
}

} // namespace
