// The matcher's single-character machinery on compiled nodes: the repeat
// counter, the class test with its swash, the white-space and line-break
// lengths, the word, space and digit tests, and the end of a \X cluster.
#include <string>
#include <vector>

#include "../../core/regex/regexec_internal.h"
#include "harness.h"

namespace {

constexpr I32 INF = QUANT_INF;
constexpr U32 LOCALE = RXf_PMf_LOCALE;
constexpr U32 FOLD = RXf_PMf_FOLD;
constexpr U32 UTF8_PAT = 0x80000000u; // the test's own: the pattern text is UTF-8

// Patterns compile for real; the Unicode tables come from the build tree's library.
class RegexecClassTest : public ZorvTest {
  protected:
    void SetUp() override {
        ZorvTest::SetUp();
        ZV_errgv = Zorv_gv_fetchpv("@", GVopt_ADD, SVt_PV);
        ZV_subname = Zorv_newSVpvn("main", 4); // the library is compiled as a parse would
        Zorv_av_push(Zorv_get_av("INC", GV_ADD), Zorv_newSVpv(ZORV_TEST_LIBDIR, 0));
        ZV_reg_state.state_flags = 0;
    }
    void TearDown() override {
        for (REGEXP *rx : made_)
            SvREFCNT_dec((SV *)rx);
        made_.clear();
        ZV_reg_state.state_flags = 0;
        ZV_reg_state.bostr = ZV_reg_state.input_pos = ZV_reg_state.regeol = nullptr;
        ZV_reg_state.subject_utf8 = false;
        SvREFCNT_dec(ZV_subname);
        ZV_subname = nullptr;
        ZV_errgv = nullptr;
        ZV_op = nullptr;
        ZorvTest::TearDown();
    }

    // A pattern given as UTF-8 text ("\xC3\x9F" for U+00DF) compiles as UTF-8 when utf8.
    REGEXP *compile(const std::string &pat, U32 flags = 0, bool utf8 = false) {
        SV *sv = Zorv_sv_2mortal(Zorv_newSVpvn(pat.data(), pat.size()));
        if (utf8)
            SvFLAGS(sv) |= SVf_UTF8;
        REGEXP *rx = Zorv_re_compile(sv, flags);
        made_.push_back(rx);
        return rx;
    }

    static regnode *first(REGEXP *rx) { return REG_PROGRAM(rx)->program + 1; }

    static void subject(const std::string &s, bool utf8) {
        ZV_reg_state.bostr = ZV_reg_state.input_pos = const_cast<char *>(s.data());
        ZV_reg_state.regeol = ZV_reg_state.bostr + s.size();
        ZV_reg_state.subject_utf8 = utf8;
    }

    static bool tainted() { return (ZV_reg_state.state_flags & re_core::STATE_TAINTED) != 0; }

    // Element [1] of a class's description slot: the swash once built.
    static SV *held_swash(REGEXP *rx) {
        const reg_data *d = REG_PROGRAM(rx)->data;
        AV *av = (AV *)SvRV((SV *)d->data[NODE_ARG(first(rx))]);
        return AvARRAY(av)[1];
    }

    // The message the class test dies with on s, "" when it returns.
    std::string class_error(REGEXP *rx, const std::string &s) {
        Zorv_create_eval_scope(0);
        dJMPENV;
        int ret;
        JMPENV_PUSH(ret);
        if (ret == 0) {
            STRLEN len = s.size();
            re_core::S_reginclass(rx, first(rx), (const U8 *)s.data(), &len, true);
            Zorv_delete_eval_scope();
        }
        JMPENV_POP;
        ZV_stack_sp = ZV_stack_base;
        if (ret == 0)
            return "";
        return Zorv_sv_2pv_flags(GvSVn(ZV_errgv), nullptr, 0);
    }

    std::vector<REGEXP *> made_;
};

} // namespace

TEST_F(RegexecClassTest, RepeatCountsCharactersOfEachSimpleNode) {
    struct Case {
        const char *pattern;
        U32 flags;
        std::string subject;
        bool utf8;
        I32 max;
        I32 count;
        ptrdiff_t end;
        bool tainted;
    } cases[] = {
        // The dot stops at a newline and at the maximum.
        {".", 0, "ab\ncd", false, 3, 2, 2, false},
        {".", 0, "abcdef", false, 3, 3, 3, false},
        {".", RXf_PMf_SINGLELINE, "ab\ncd", false, INF, 5, 5, false},
        // A UTF-8 subject counts characters, \C counts bytes.
        {".", RXf_PMf_SINGLELINE, "\xC4\x80\xC4\x81", true, INF, 2, 4, false},
        {".", 0, "\xC4\x80\xC4\x81\xC4\x82", true, 2, 2, 4, false},
        {"\\C", 0, "\xC4\x80\xC4\x81", true, INF, 4, 4, false},
        {"\\C", 0, "\xC4\x80\xC4\x81", true, 3, 3, 3, false},
        // A sequence cut short by the end of the subject is not stepped over.
        {".", RXf_PMf_SINGLELINE, "a\xC4", true, INF, 1, 1, false},
        // \R counts line breaks, a CR LF once, on either subject.
        {"\\R", 0, "\r\n\r", false, INF, 2, 3, false},
        {"\\R", 0, "\r\n\r\n\n", false, 2, 2, 4, false},
        {"\\R", 0, "\xE2\x80\xA8\n\xC2\x85x", true, INF, 3, 6, false},
        // Literal characters, with their other case under /i.
        {"a", 0, "aaAb", false, INF, 2, 2, false},
        {"a", FOLD, "aAab", false, INF, 3, 3, false},
        {"a", FOLD | LOCALE, "aAab", false, INF, 3, 3, true},
        // Classes: the bitmap, and the class test on UTF-8 subjects.
        {"[ab]", 0, "abac", false, INF, 3, 3, false},
        {"[ab]", 0, "ab\xC4\x80", true, INF, 2, 2, false},
        {"[^a]", 0,
         "b\xC4\x80"
         "a",
         true, INF, 2, 3, false},
        {"[a\\d]", FOLD, "A9ax", false, INF, 3, 3, false},
        // Word, space and digit: ASCII on bytes, the tables on UTF-8 characters.
        {"\\w", 0, "a\xC3\xA9_-", true, INF, 3, 4, false},
        {"\\w", 0, "a\xE9", false, INF, 1, 1, false},
        {"\\W", 0, "\xE9-a", false, INF, 2, 2, false},
        {"\\W", 0, "-\xC3\xA9", true, INF, 1, 1, false},
        {"\\d", 0, "1\xD9\xA0x", true, INF, 2, 3, false},
        {"\\D", 0, "x\xD9\xA0", true, INF, 1, 1, false},
        {"\\s", 0, " \t\x0B", false, INF, 2, 2, false},
        {"\\s", 0, "\xC2\xA0 \x0B", true, INF, 2, 3, false},
        {"\\S", 0, "ab \xC2\xA0", true, INF, 2, 2, false},
        {"\\w", LOCALE, "ab_-", false, INF, 3, 3, true},
        {"\\W", LOCALE, "-\xC4\x80", true, INF, 1, 1, true},
        {"\\s", LOCALE, "\x0B\t.", false, INF, 2, 2, true},
        // Vertical and horizontal white space step by their lengths.
        {"\\v", 0, "\x85\x0B\r ", false, INF, 3, 3, false},
        {"\\v", 0, "\xE2\x80\xA9\n ", true, INF, 2, 4, false},
        {"\\V", 0, "a\xC4\x80\n", true, INF, 2, 3, false},
        {"\\V", 0, "\xC0\xFF\n", false, INF, 2, 2, false},
        {"\\h", 0, "\t\xE2\x80\x80\xC2\xA0x", true, INF, 3, 6, false},
        {"\\h", 0, "\xA0 x", false, INF, 2, 2, false},
        {"\\H", 0, "x\xC2\xA0", true, INF, 1, 1, false},
        // A node that is no single character counts nothing.
        {"^", 0, "abc", false, INF, 0, 0, false},
    };
    for (const Case &c : cases) {
        REGEXP *rx = compile(c.pattern, c.flags);
        subject(c.subject, c.utf8);
        ZV_reg_state.state_flags = 0;
        const I32 n = re_core::S_regrepeat(rx, first(rx), c.max);
        const std::string where =
            std::string("/") + c.pattern + "/ over case with max " + std::to_string(c.max);
        EXPECT_EQ(n, c.count) << where;
        EXPECT_EQ(ZV_reg_state.input_pos - ZV_reg_state.bostr, c.end) << where;
        EXPECT_EQ(tainted(), c.tainted) << where;
    }
}

TEST_F(RegexecClassTest, ClassMembershipThroughBitmapFoldsNamedClassesAndSwash) {
    struct Case {
        const char *pattern;
        U32 flags;
        std::string at;
        bool utf8;
        long allowance; // -1: no length asked
        bool member;
        STRLEN len;
        bool tainted;
    } cases[] = {
        // [^\d] keeps its inversion: the digit table decides above 255.
        {"[^\\d]", 0, "\xC4\x80", true, 2, true, 0, false},
        {"[^\\d]", 0, "\xD9\xA0", true, 2, false, 0, false},
        {"[^\\d]", 0, "5", true, 1, false, 0, false},
        {"[^\\d]", 0, "x", false, -1, true, 0, false},
        // Plain members of a UTF-8 subject are decided by the bitmap.
        {"[ab]", 0, "b", true, 4, true, 1, false},
        {"[ab]", 0, "\xC4\x80", true, 2, false, 0, false},
        // Members above 255 and properties.
        {"[\\w\\x{100}-\\x{200}]", 0, "\xC5\x90", true, 2, true, 2, false},
        {"[\\w\\x{100}-\\x{200}]", 0, "\xE2\x80\x80", true, 3, false, 0, false},
        {"[\\w\\x{100}-\\x{200}]", 0, "\xCE\xB1", true, -1, true, 0, false},
        // Under /i: the other case on bytes, and the multi-character folds.
        {"[a\\d]", FOLD, "A", false, -1, true, 0, false},
        {"[a\\d]", FOLD | LOCALE, "A", false, -1, true, 0, true},
        {"[\xC3\x9F\\x{100}]", FOLD | UTF8_PAT, "ss", true, 2, true, 2, false},
        {"[\xC3\x9F\\x{100}]", FOLD | UTF8_PAT, "ss", true, 1, false, 0, false},
        {"[\xC3\x9F\\x{100}]", FOLD | UTF8_PAT, "\xC3\x9F", true, 2, true, 2, false},
        {"[\xC3\x9F\\x{100}]", FOLD | UTF8_PAT, "\xC4\x81", true, 2, true, 2, false},
        {"[\xC3\x9F\\x{100}]", FOLD | UTF8_PAT, "\xDF", false, -1, true, 0, false},
        {"[\xC3\x9F\\x{100}]", FOLD | UTF8_PAT, "S", false, -1, false, 0, false},
        // Named classes under locale are the host's tests, and taint.
        {"[[:^alpha:]]", LOCALE, "5", false, -1, true, 0, true},
        {"[[:^alpha:]]", LOCALE, "a", false, -1, false, 0, true},
        {"[[:xdigit:][:blank:]]", LOCALE, "F", false, -1, true, 0, true},
        {"[[:xdigit:][:blank:]]", LOCALE, "\t", false, -1, true, 0, true},
        {"[[:xdigit:][:blank:]]", LOCALE, "g", false, -1, false, 0, true},
        {"[\\W]", LOCALE, "_", false, -1, false, 0, true},
    };
    for (const Case &c : cases) {
        REGEXP *rx = compile(c.pattern, c.flags & ~UTF8_PAT, (c.flags & UTF8_PAT) != 0);
        ZV_reg_state.state_flags = 0;
        STRLEN len = c.allowance < 0 ? 0 : (STRLEN)c.allowance;
        const bool in = re_core::S_reginclass(rx, first(rx), (const U8 *)c.at.data(),
                                              c.allowance < 0 ? nullptr : &len, c.utf8);
        const std::string where = std::string("/") + c.pattern + "/ on \"" + c.at + "\"";
        EXPECT_EQ(in, c.member) << where;
        if (c.allowance >= 0) {
            EXPECT_EQ(len, c.len) << where;
        }
        EXPECT_EQ(tainted(), c.tainted) << where;
    }
}

TEST_F(RegexecClassTest, SwashIsBuiltOnceAndOnlyWhenNeeded) {
    // [^a] takes every code point above 255 without building a table.
    REGEXP *rx = compile("[^a]");
    STRLEN len = 2;
    EXPECT_TRUE(re_core::S_reginclass(rx, first(rx), (const U8 *)"\xC4\x80", &len, true));
    EXPECT_EQ(len, 2u);
    SV *held = held_swash(rx);
    EXPECT_FALSE(held && SvROK(held));

    rx = compile("[\xC3\x9F\\x{100}]", FOLD, true);
    SV *list = nullptr, *alts = nullptr;
    EXPECT_EQ(Zorv_regclass_swash(rx, first(rx), false, &list, &alts), nullptr);
    ASSERT_NE(list, nullptr);
    EXPECT_NE(std::string(SvPVX(list)).find("00df\n"), std::string::npos);
    ASSERT_NE(alts, nullptr);
    EXPECT_EQ(SvTYPE(alts), SVt_PVAV);
    SV *sw = Zorv_regclass_swash(rx, first(rx), true, nullptr, nullptr);
    ASSERT_NE(sw, nullptr);
    EXPECT_TRUE(SvROK(sw));
    EXPECT_EQ(held_swash(rx), sw);
    EXPECT_EQ(Zorv_regclass_swash(rx, first(rx), true, nullptr, nullptr), sw);

    // A pattern without a side table, or a slot of another kind, has no swash.
    rx = compile("a");
    EXPECT_EQ(Zorv_regclass_swash(rx, first(rx), true, &list, &alts), nullptr);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(alts, nullptr);
}

TEST_F(RegexecClassTest, UndecodableCharacterInAClassIsFatal) {
    REGEXP *rx = compile("[ab]");
    EXPECT_EQ(class_error(rx, "\xC4x"), "Malformed UTF-8 character (fatal).\n");
    EXPECT_EQ(class_error(rx, "\xC4\x80"), "");
}

TEST_F(RegexecClassTest, WhiteSpaceAndLineBreakLengths) {
    struct Case {
        std::string at;
        bool utf8;
        STRLEN vert, horiz, lnbreak;
    } cases[] = {
        {"\n", false, 1, 0, 1},          {"\r\n", true, 1, 0, 2},
        {"\r", false, 1, 0, 1},          {"\x0B", false, 1, 0, 1},
        {"\x0C", true, 1, 0, 1},         {"\xC2\x85", true, 2, 0, 2},
        {"\xC2\x85", false, 0, 0, 0},    {"\x85", false, 1, 0, 1},
        {"\xE2\x80\xA8", true, 3, 0, 3}, {"\xE2\x80\xA9", true, 3, 0, 3},
        {"\xE2\x80", true, 0, 0, 0},     {"\xC2", true, 0, 0, 0},
        {"\t", false, 0, 1, 0},          {" ", true, 0, 1, 0},
        {"\xA0", false, 0, 1, 0},        {"\xC2\xA0", true, 0, 2, 0},
        {"\xE1\x9A\x80", true, 0, 3, 0}, {"\xE1\xA0\x8E", true, 0, 3, 0},
        {"\xE2\x80\x80", true, 0, 3, 0}, {"\xE2\x80\x8A", true, 0, 3, 0},
        {"\xE2\x80\x8B", true, 0, 0, 0}, {"\xE2\x80\xAF", true, 0, 3, 0},
        {"\xE2\x81\x9F", true, 0, 3, 0}, {"\xE3\x80\x80", true, 0, 3, 0},
        {"\xE3\x80\x81", true, 0, 0, 0}, {"", true, 0, 0, 0},
        {"x", false, 0, 0, 0},
    };
    for (const Case &c : cases) {
        const U8 *p = (const U8 *)c.at.data(), *e = p + c.at.size();
        const std::string where = "\"" + c.at + "\" utf8=" + std::to_string(c.utf8);
        EXPECT_EQ(re_core::S_vertws_len(p, e, c.utf8), c.vert) << where;
        EXPECT_EQ(re_core::S_horizws_len(p, e, c.utf8), c.horiz) << where;
        EXPECT_EQ(re_core::S_lnbreak_len(p, e, c.utf8), c.lnbreak) << where;
    }
    // A CR whose LF lies past the end is a lone CR.
    const U8 *crlf = (const U8 *)"\r\n";
    EXPECT_EQ(re_core::S_lnbreak_len(crlf, crlf + 1, false), 1u);
}

TEST_F(RegexecClassTest, WordSpaceAndDigitTestsOfOneCharacter) {
    using Test = bool (*)(const U8 *, bool);
    struct Case {
        Test test;
        const char *at;
        bool utf8;
        bool result;
        bool tainted;
    } cases[] = {
        {re_core::S_is_word_at, "_", false, true, false},
        {re_core::S_is_word_at, "\xE9", false, false, false},
        {re_core::S_is_word_at, "\xC3\xA9", true, true, false},
        {re_core::S_is_word_at, "\xE2\x80\x80", true, false, false},
        {re_core::S_is_space_at, "\x0B", false, false, false},
        {re_core::S_is_space_at, "\xE2\x80\x80", true, true, false},
        {re_core::S_is_digit_at, "7", false, true, false},
        {re_core::S_is_digit_at, "\xD9\xA0", true, true, false},
        {re_core::S_is_digit_at, "\xC3\xA9", true, false, false},
        {re_core::S_is_word_lc_at, "_", false, true, true},
        {re_core::S_is_word_lc_at, "\xC4\x80", true, true, true},
        {re_core::S_is_word_lc_at, "\xC2\xA0", true, false, true},
        {re_core::S_is_space_lc_at, "\x0B", false, true, true},
        {re_core::S_is_space_lc_at, "\xE3\x80\x80", true, true, true},
        {re_core::S_is_digit_lc_at, "x", false, false, true},
        {re_core::S_is_digit_lc_at, "\xD9\xA1", true, true, true},
    };
    for (const Case &c : cases) {
        ZV_reg_state.state_flags = 0;
        EXPECT_EQ(c.test((const U8 *)c.at, c.utf8), c.result) << "\"" << c.at << "\"";
        EXPECT_EQ(tainted(), c.tainted) << "\"" << c.at << "\"";
    }
}

TEST_F(RegexecClassTest, ClusterEnds) {
    struct Case {
        std::string s;
        bool utf8;
        ptrdiff_t end; // -1: no cluster
    } cases[] = {
        {"", false, -1},
        {"", true, -1},
        {"\r\nx", false, 2},
        {"\r\nx", true, 2},
        {"\rx", false, 1},
        {"\xE9\xCC", false, 1},
        {"ab", true, 1},
        {"e\xCC\x81x", true, 3},       // e and a combining acute
        {"\x01\xCC\x81", true, 1},     // a control takes no extension
        {"\xCC\x81\xCC\x81", true, 2}, // nor does a lone extender
        {"\xD8\x80"
         "1x",
         true, 3},                                          // a prepended mark
        {"\xD8\x80", true, 2},                              // a prepend alone is its own cluster
        {"\xE1\x84\x80\xE1\x85\xA1\xE1\x86\xA8x", true, 9}, // Hangul L V T
        {"\xEA\xB0\x80\xE1\x86\xA8\xCC\x81x", true, 8},     // LV T and an extender
        {"\xE1\x86\xA8\xE1\x86\xA8x", true, 6},             // T T
    };
    for (const Case &c : cases) {
        char *p = const_cast<char *>(c.s.data());
        char *end = re_core::S_clump_end(p, p + c.s.size(), c.utf8);
        EXPECT_EQ(end ? end - p : -1, c.end) << "\"" << c.s << "\"";
    }
}
