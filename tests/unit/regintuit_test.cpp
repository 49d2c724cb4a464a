// The start finder and the driver's search strategies. The required substrings,
// anchoring flags and start classes are filled in by hand as the optimiser
// would. Most programs here match more than their table admits, so a try at a
// position the start finder should have ruled out shows as a match.
#include <climits>
#include <string>
#include <vector>

#include "pp_run.h"
#include "regex/regexec_internal.h"

namespace {

using namespace re_core;

constexpr U32 ANCH = RXf_ANCH_BOL, MBOL = RXf_ANCH_MBOL, ML = RXf_PMf_MULTILINE;
constexpr I32 INF = I32_MAX;

// What the optimiser leaves: the two substrings, which one is checked, the
// minimum length and the flags.
struct Table {
    const char *anch = nullptr;
    I32 anch_off = 0;
    const char *flt = nullptr;
    I32 flt_min = 0, flt_max = 0;
    char check = 0; // 'a', 'f' or none
    I32 minlen = 0;
    U32 ext = 0;
    U32 eng = 0;
    bool tail = false; // the checked substring stands before the end
};

class IntuitTest : public PpTest {
  protected:
    void SetUp() override {
        PpTest::SetUp();
        ZV_errgv = Zorv_gv_fetchpv("@", GVopt_ADD, SVt_PV);
        ZV_subname = Zorv_newSVpvn("main", 4);
        Zorv_av_push(Zorv_get_av("INC", GV_ADD), Zorv_newSVpv(ZORV_TEST_LIBDIR, 0));
    }
    void TearDown() override {
        for (REGEXP *rx : made_)
            SvREFCNT_dec((SV *)rx);
        made_.clear();
        SvREFCNT_dec(ZV_subname);
        ZV_subname = nullptr;
        ZV_curpm = nullptr;
        ZV_errgv = nullptr;
        ZV_compiling.cop_hints = 0;
        PpTest::TearDown();
    }

    REGEXP *compile(const char *pattern, U32 flags = 0, bool utf8 = false) {
        SV *pat = Zorv_sv_2mortal(Zorv_newSVpvn(pattern, strlen(pattern)));
        if (utf8)
            SvFLAGS(pat) |= SVf_UTF8;
        REGEXP *rx = Zorv_re_compile(pat, flags);
        made_.push_back(rx);
        return rx;
    }

    static SV *substr(const char *text, bool tail, bool utf8) {
        SV *sv = Zorv_newSVpvn(text, strlen(text));
        if (utf8)
            SvFLAGS(sv) |= SVf_UTF8;
        Zorv_fbm_compile(sv, tail ? FBM_TAIL_FLAGS : 0);
        return sv;
    }

    static I32 chars(const char *text, bool utf8) {
        return utf8 ? (I32)Zorv_utf8_length((const U8 *)text, (const U8 *)text + strlen(text))
                    : (I32)strlen(text);
    }

    // Fills the table of rx; the substrings are in the pattern's encoding.
    static void fill(REGEXP *rx, const Table &tb) {
        regexp *r = ReANY(rx);
        const bool utf8 = SvUTF8((SV *)rx);
        reg_substrs *t = r->substr_table;
        r->minlen = tb.minlen;
        r->extflags |= tb.ext;
        r->engine_flags |= tb.eng;
        if (tb.anch) {
            SV *sv = substr(tb.anch, tb.tail && tb.check == 'a', utf8);
            (utf8 ? t->substr_anchored.utf8_substr : t->substr_anchored.byte_substr) = sv;
            t->substr_anchored.min_offset = tb.anch_off;
            t->substr_anchored.end_shift = tb.minlen - tb.anch_off - chars(tb.anch, utf8);
        }
        if (tb.flt) {
            SV *sv = substr(tb.flt, tb.tail && tb.check == 'f', utf8);
            (utf8 ? t->substr_float.utf8_substr : t->substr_float.byte_substr) = sv;
            t->substr_float.min_offset = tb.flt_min;
            t->substr_float.max_offset = tb.flt_max;
            t->substr_float.end_shift = tb.minlen - tb.flt_min - chars(tb.flt, utf8);
        }
        if (tb.check == 'a') {
            t->substr_check = t->substr_anchored;
            t->substr_check.max_offset = tb.anch_off;
        } else if (tb.check == 'f') {
            t->substr_check = t->substr_float;
        }
        if (tb.check && !(r->extflags & RXf_ANCH_GPOS))
            r->extflags |= RXf_USE_INTUIT_NOML | RXf_USE_INTUIT_ML;
    }

    static SV *subject(const std::string &text, bool utf8) {
        return Zorv_newSVpvn_flags(text.data(), text.size(), SVs_TEMP | (utf8 ? SVf_UTF8 : 0));
    }

    // "start-end" of the match, or "-".
    static std::string run(REGEXP *rx, SV *subj, I32 from = 0, U32 flags = EXECf_COPY_SUBJECT) {
        char *s = SvPVX(subj);
        if (!Zorv_regexec_flags(rx, s + from, s + SvCUR(subj), s, 0, subj, nullptr, flags))
            return "-";
        const regexp *r = ReANY(rx);
        return std::to_string(r->offs[0].start) + "-" + std::to_string(r->offs[0].end);
    }
    static std::string run(REGEXP *rx, const std::string &text, bool utf8 = false, I32 from = 0) {
        return run(rx, subject(text, utf8), from);
    }

    // Where the start search says a match may start, or -1.
    static long intuit(REGEXP *rx, SV *subj, I32 from = 0) {
        char *s = SvPVX(subj);
        ZV_reg_state.bostr = s;
        char *at = Zorv_re_intuit_start(rx, subj, s + from, s + SvCUR(subj), 0, nullptr);
        return at ? (long)(at - s) : -1;
    }

    static SV *check_form(REGEXP *rx, bool utf8) {
        const reg_substr_entry &c = ReANY(rx)->substr_table->substr_check;
        return utf8 ? c.utf8_substr : c.byte_substr;
    }

    std::vector<REGEXP *> made_;
};

struct Case {
    const char *program;
    U32 flags;
    Table table;
    const char *subject;
    const char *span;
};

TEST_F(IntuitTest, TriesOnlyWhereTheSubstringsAllow) {
    Table abc;
    abc.anch = "abc", abc.check = 'a', abc.minlen = 3, abc.ext = RXf_CHECK_ALL;
    Table at2; // /..c/
    at2.anch = "c", at2.anch_off = 2, at2.check = 'a', at2.minlen = 3;
    Table near; // /.{1,3}b/
    near.flt = "b", near.flt_min = 1, near.flt_max = 3, near.check = 'f', near.minlen = 2;
    Table both; // /ab.{0,2}cd/: the anchored one must fit before the floating check
    both.anch = "ab", both.flt = "cd", both.flt_min = 2, both.flt_max = 4, both.check = 'f',
    both.minlen = 4;
    Table other; // /abc.{0,2}z/: the floating one must fit after the anchored check
    other.anch = "abc", other.flt = "z", other.flt_min = 3, other.flt_max = 5, other.check = 'a',
    other.minlen = 4;
    Table last_q; // /(?:.*)q/-like: nothing after the last q can start a match
    last_q.flt = "q", last_q.flt_max = INF, last_q.check = 'f', last_q.minlen = 1;
    Table start = abc; // /^abc/
    start.ext = ANCH;
    Table line = abc; // /^abc/m
    line.ext = MBOL | ML;
    Table bol_ml = abc; // /^a/m
    bol_ml.anch = "a", bol_ml.minlen = 1, bol_ml.ext = MBOL | ML;
    Table bol = bol_ml; // /^a/
    bol.ext = ANCH;
    Table whole = start; // /^abc$/
    whole.tail = true;
    Table end_only = abc; // /abc$/
    end_only.ext = 0, end_only.tail = true;
    const Case cases[] = {
        {".", 0, abc, "xyabcz", "2-3"},
        {".", 0, abc, "xyzab", "-"},
        {"abc", 0, abc, "ab", "-"},
        {".", 0, at2, "xxxc", "1-2"},
        {".", 0, near, "xxxxb", "1-2"},
        {".", 0, near, "xxxx", "-"},
        {".", 0, both, "ab.....cd..ab..cd", "11-12"},
        {".", 0, both, "ab.....cd", "-"},
        {".", 0, other, "abc...z.abcz", "8-9"},
        {".", 0, other, "abc...z", "-"},
        {"b", 0, last_q, "qabqcdb", "2-3"},
        {"d", 0, last_q, "abqcd", "-"},
        {".", 0, start, "abcx", "0-1"},
        {".", 0, start, "xabc", "-"},
        {"^.", ML, line, "x\nabc", "2-3"},
        {"^.", ML, line, "x\nxabc", "-"},
        {".", ML, bol_ml, "x\na", "2-3"},
        {".", 0, bol, "x\na", "-"},
        {"^.", 0, whole, "abc", "0-1"},
        {"^.", 0, whole, "abc\n", "0-1"},
        {"^.", 0, whole, "abcd", "-"},
        {"^.", 0, whole, "abc\n\n", "-"},
        {".", 0, end_only, "xabc", "1-2"},
        {".", 0, end_only, "xabc\n", "1-2"},
        {".", 0, end_only, "abcx", "-"},
    };
    for (const Case &c : cases) {
        REGEXP *rx = compile(c.program, c.flags);
        fill(rx, c.table);
        EXPECT_EQ(run(rx, c.subject), c.span) << "/" << c.program << "/ on \"" << c.subject << "\"";
    }
    // A start-anchored pattern cannot match in the middle of a string.
    REGEXP *rx = compile(".");
    fill(rx, start);
    EXPECT_EQ(run(rx, "xabc", false, 1), "-");
}

TEST_F(IntuitTest, SkipsTheRestOfARunAfterAFailedTry) {
    // Only a try at the second x of a run could match: the run is skipped.
    Table runs;
    runs.anch = "x", runs.minlen = 1, runs.eng = INTF_SKIP;
    REGEXP *rx = compile("(?<=x)x");
    fill(rx, runs);
    EXPECT_EQ(run(rx, "xxxz xxy"), "-");
    rx = compile("x+y");
    fill(rx, runs);
    EXPECT_EQ(run(rx, "xxxz xxy"), "5-8");
    // The same rule for a start class.
    regnode_charclass x{};
    x.type = ANYOF;
    ANYOF_SET((regnode *)&x, 'x');
    for (U32 eng : {0u, (U32)INTF_SKIP}) {
        rx = compile("(?<=x)x");
        ReANY(rx)->engine_flags |= eng;
        REG_PROGRAM(rx)->start_class = &x;
        EXPECT_EQ(run(rx, "xxxz"), eng ? "-" : "1-2");
    }
}

TEST_F(IntuitTest, StartClassFiltersTheCandidates) {
    // /\d.*x/: the digit must come before the x.
    Table tb;
    tb.flt = "x", tb.flt_min = 1, tb.flt_max = INF, tb.check = 'f', tb.minlen = 2;
    regnode digit{0, DIGIT, 0};
    REGEXP *rx = compile(".");
    fill(rx, tb);
    REG_PROGRAM(rx)->start_class = (regnode_charclass *)&digit;
    EXPECT_EQ(intuit(rx, subject("ab1x", false)), 2);
    EXPECT_EQ(intuit(rx, subject("abx1", false)), -1);
    EXPECT_EQ(run(rx, "ab1x"), "2-3");
    EXPECT_EQ(run(rx, "abx1x"), "3-4");
    // /\db/: a class miss before the anchored check moves the search past it.
    Table b_at1;
    b_at1.anch = "b", b_at1.anch_off = 1, b_at1.check = 'a', b_at1.minlen = 2;
    rx = compile(".");
    fill(rx, b_at1);
    REG_PROGRAM(rx)->start_class = (regnode_charclass *)&digit;
    EXPECT_EQ(intuit(rx, subject("xb1b", false)), 2);
    EXPECT_EQ(intuit(rx, subject("xb1c", false)), -1);
    EXPECT_EQ(run(rx, "xb1b"), "2-3");
    // Without substrings the driver scans the class alone, leaving room for minlen.
    rx = compile(".");
    ReANY(rx)->minlen = 2;
    REG_PROGRAM(rx)->start_class = (regnode_charclass *)&digit;
    EXPECT_EQ(run(rx, "a1b2"), "1-2");
    EXPECT_EQ(run(rx, "ab2"), "-");
}

TEST_F(IntuitTest, UsefulnessDropsAFloatingCheckThatRulesNothingOut) {
    Table tb; // /a.*b/
    tb.anch = nullptr, tb.flt = "b", tb.flt_min = 1, tb.flt_max = INF, tb.check = 'f',
    tb.minlen = 2;
    REGEXP *rx = compile("a.*b");
    fill(rx, tb);
    SV *b = check_form(rx, false);
    EXPECT_EQ(run(rx, "xa"), "-"); // rejected: +5
    EXPECT_EQ(BmUSEFUL(b), 105);
    for (int i = 0; i < 105; i++)
        ASSERT_EQ(run(rx, "ab"), "0-2");
    EXPECT_EQ(BmUSEFUL(b), 0);
    EXPECT_EQ(run(rx, "ab"), "0-2");
    const regexp *r = ReANY(rx);
    EXPECT_EQ(check_form(rx, false), nullptr);
    EXPECT_EQ(r->substr_table->substr_float.byte_substr, nullptr);
    EXPECT_FALSE(r->extflags & (RXf_USE_INTUIT_NOML | RXf_USE_INTUIT_ML));
    EXPECT_EQ(run(rx, "xaxb"), "1-4");
    EXPECT_EQ(run(rx, "ba"), "-");

    // A check that moves the start is useful; a costly pattern keeps its check.
    Table far = tb; // /.{2,4}b/-like
    far.flt_min = 2, far.flt_max = 4, far.minlen = 3;
    rx = compile(".");
    fill(rx, far);
    EXPECT_EQ(intuit(rx, subject("xxxxxxb", false)), 2);
    EXPECT_EQ(BmUSEFUL(check_form(rx, false)), 101);
    rx = compile("a.*b");
    fill(rx, tb);
    ReANY(rx)->engine_flags |= INTF_NAUGHTY;
    for (int i = 0; i < 110; i++)
        run(rx, "ab");
    EXPECT_EQ(BmUSEFUL(check_form(rx, false)), 100);
}

TEST_F(IntuitTest, SubstringsOfTheOtherEncodingAreMadeOnFirstUse) {
    // A byte pattern's substring holding 0xE9 against a UTF-8 subject.
    for (bool tail : {false, true}) {
        Table tb;
        tb.anch = "\xe9", tb.check = 'a', tb.minlen = 1, tb.tail = tail;
        REGEXP *rx = compile(".");
        fill(rx, tb);
        EXPECT_EQ(run(rx, "a\xc3\xa9", true), "1-3");
        EXPECT_EQ(run(rx,
                      "\xc3\xa9"
                      "a",
                      true),
                  tail ? "-" : "0-2");
        const reg_substrs *t = ReANY(rx)->substr_table;
        ASSERT_NE(t->substr_anchored.utf8_substr, nullptr);
        EXPECT_EQ(t->substr_check.utf8_substr, t->substr_anchored.utf8_substr);
        EXPECT_EQ(S_substr_tail(t->substr_anchored.utf8_substr), tail);
    }
    // Offsets count characters on a UTF-8 subject.
    Table near;
    near.flt = "b", near.flt_min = 1, near.flt_max = 3, near.check = 'f', near.minlen = 2;
    REGEXP *dot = compile(".");
    fill(dot, near);
    EXPECT_EQ(run(dot,
                  "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"
                  "b",
                  true),
              "2-4");
    EXPECT_EQ(run(dot, "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", true), "-");
    // A UTF-8 pattern's substring above 255 cannot be in a byte subject.
    Table wide;
    wide.anch = "\xc4\x80", wide.check = 'a', wide.minlen = 1;
    REGEXP *rx = compile(".", 0, true);
    fill(rx, wide);
    EXPECT_EQ(run(rx, "\xc4\x80", false), "-");
    EXPECT_EQ(ReANY(rx)->substr_table->substr_anchored.byte_substr, &ZV_sv_undef);
    EXPECT_EQ(check_form(rx, false), &ZV_sv_undef);
    EXPECT_EQ(run(rx, "a\xc4\x80", true), "1-3");
    // One that fits in bytes is found in both.
    Table e_acute;
    e_acute.flt = "\xc3\xa9", e_acute.flt_max = INF, e_acute.check = 'f', e_acute.minlen = 1;
    rx = compile("\xc3\xa9", 0, true);
    fill(rx, e_acute);
    EXPECT_EQ(run(rx, "ab\xe9", false), "2-3");
    EXPECT_EQ(run(rx, "ab\xc3\xa9", true), "2-4");
}

TEST_F(IntuitTest, TheBytesHintDecidesForTheStartSearchToo) {
    Table tb;
    tb.anch = "\xc3", tb.check = 'a', tb.minlen = 1;
    REGEXP *rx = compile("\xc3");
    fill(rx, tb);
    ZV_compiling.cop_hints |= HINT_BYTES;
    EXPECT_EQ(run(rx, "\xc3\xa9", true), "0-1");
    ZV_compiling.cop_hints &= ~HINT_BYTES;
    EXPECT_EQ(run(rx, "\xc3\xa9", true), "-");
}

TEST_F(IntuitTest, StudiedSubjectsAreSearchedThroughTheStudyTables) {
    OP *study = op(OP_STUDY, OPf_WANT_SCALAR, 1);
    const auto studied = [&](const char *text) {
        SV *sv = subject(text, false);
        EXPECT_EQ(run1(study, {sv}), &ZV_sv_yes);
        return sv;
    };
    Table abc;
    abc.anch = "abc", abc.check = 'a', abc.minlen = 3;
    REGEXP *rx = compile(".");
    fill(rx, abc);
    EXPECT_EQ(run(rx, studied("xxabcx"), 0, EXECf_STUDIED), "2-3");
    EXPECT_EQ(run(rx, studied("xxabx"), 0, EXECf_STUDIED), "-");
    // The anchored substring is searched afresh, not along the check's occurrences.
    Table both;
    both.anch = "ab", both.flt = "zzz", both.flt_min = 2, both.flt_max = INF, both.check = 'f',
    both.minlen = 5;
    rx = compile(".");
    fill(rx, both);
    EXPECT_EQ(run(rx, studied("xxabzzz"), 0, EXECf_STUDIED), "2-3");
    // The last floating occurrence bounds the starts.
    Table last_q;
    last_q.flt = "q", last_q.flt_max = INF, last_q.check = 'f', last_q.minlen = 1;
    rx = compile("b");
    fill(rx, last_q);
    EXPECT_EQ(run(rx, studied("qabqcdb"), 0, EXECf_STUDIED), "2-3");
    rx = compile("d");
    fill(rx, last_q);
    EXPECT_EQ(run(rx, studied("abqcd"), 0, EXECf_STUDIED), "-");
    Zorv_free_tmps();
}

// Every position the scanner offers for a start class, as the start search sees them.
class ByclassTest : public IntuitTest {
  protected:
    std::vector<long> candidates(REGEXP *rx, const regnode *c, const std::string &text, bool utf8) {
        SV *sv = subject(text, utf8);
        char *s = SvPVX(sv), *e = s + SvCUR(sv);
        ZV_reg_state.bostr = s;
        ZV_reg_state.regeol = e;
        ZV_reg_state.subject_utf8 = utf8;
        ZV_reg_state.state_flags = SvUTF8((SV *)rx) ? STATE_UTF8_PATTERN : 0;
        std::vector<long> out;
        for (char *p = s; p <= e;) {
            char *at = S_find_byclass(rx, c, p, e, nullptr);
            if (!at)
                break;
            out.push_back(at - s);
            if (at >= e)
                break;
            p = at + (utf8 ? ZV_utf8skip[(U8)*at] : 1);
        }
        return out;
    }
};

struct ScanArgs {
    REGEXP *rx;
    U8 type;
};

void scan_one(void *p) {
    const ScanArgs *a = (const ScanArgs *)p;
    regnode n{0, a->type, 0};
    char text[] = "a";
    ZV_reg_state.bostr = text;
    ZV_reg_state.regeol = text + 1;
    S_find_byclass(a->rx, &n, text, text + 1, nullptr);
}

struct ClassCase {
    U8 type;
    const char *subject;
    bool utf8;
    std::vector<long> want;
};

TEST_F(ByclassTest, NamedClassesAndWhiteSpace) {
    REGEXP *rx = compile(".");
    const ClassCase cases[] = {
        {CANY, "ab", false, {0, 1}},
        {ALNUM, "a b_!", false, {0, 2, 3}},
        {NALNUM, "a b_!", false, {1, 4}},
        {SPACE, "a b\tc\x0b", false, {1, 3}},
        {NSPACE, "a b\tc", false, {0, 2, 4}},
        {DIGIT, "a1b22", false, {1, 3, 4}},
        {NDIGIT, "a1b22", false, {0, 2}},
        {VERTWS, "a\nb\x85\x0b", false, {1, 3, 4}},
        {NVERTWS, "a\nb", false, {0, 2}},
        {LNBREAK, "a\r\nb", false, {1, 2}},
        {HORIZWS, "a b\xa0\t", false, {1, 3, 4}},
        {NHORIZWS, "a b\xa0", false, {0, 2}},
        {ALNUML, "a_!", false, {0, 1}},
        {ALNUM, "\xc3\xa9 b", true, {0, 3}},
        {NALNUM, "\xc3\xa9 b", true, {2}},
        {SPACE,
         "a\xe2\x80\xa8"
         "b",
         true,
         {1}},
        {DIGIT, "a\xd9\xa3", true, {1}},
        {VERTWS, "a\xe2\x80\xa9\xc2\x85", true, {1, 4}},
        {HORIZWS, "a\xe3\x80\x80\xc2\xa0", true, {1, 4}},
        {NHORIZWS,
         "\xe3\x80\x80"
         "b",
         true,
         {3}},
    };
    for (const ClassCase &c : cases) {
        regnode n{0, c.type, 0};
        EXPECT_EQ(candidates(rx, &n, c.subject, c.utf8), c.want)
            << ZV_reg_name[c.type] << " on \"" << c.subject << "\"";
    }
    regnode loc{0, DIGITL, 0};
    candidates(rx, &loc, "1", false);
    EXPECT_TRUE(ZV_reg_state.state_flags & STATE_TAINTED);
    ScanArgs args{rx, BRANCH};
    ChildResult r = run_in_child(scan_one, &args);
    EXPECT_NE(r.err.find("panic: unknown regstclass 31"), std::string::npos) << r.err;
}

TEST_F(ByclassTest, WordBoundaries) {
    REGEXP *rx = compile(".");
    // The end counts only for a pattern that can match the empty string.
    for (I32 minlen : {0, 1}) {
        ReANY(rx)->minlen = minlen;
        regnode b{0, BOUND, 0}, nb{0, NBOUND, 0};
        const std::vector<long> at_end = {0, 2, 3, 5}, inside = {0, 2, 3};
        EXPECT_EQ(candidates(rx, &b, "ab cd", false), minlen ? inside : at_end);
        EXPECT_EQ(candidates(rx, &nb, "ab cd", false), (std::vector<long>{1, 4}));
        const std::vector<long> nb_end = {1, 3}, nb_inside = {1};
        EXPECT_EQ(candidates(rx, &nb, "ab ", false), minlen ? nb_inside : nb_end);
        const std::vector<long> u_end = {0, 2, 3, 4};
        EXPECT_EQ(candidates(rx, &b, "\xc3\xa9 b", true), minlen ? inside : u_end);
    }
    // The character before the start position decides the first state.
    REGEXP *b = compile("\\bc");
    EXPECT_EQ(run(b, "abc c", false, 1), "4-5");
    ReANY(b)->minlen = 1;
    REG_PROGRAM(b)->start_class = (regnode_charclass *)(REG_PROGRAM(b)->program + 1);
    EXPECT_EQ(run(b, "abc c", false, 1), "4-5");
    EXPECT_EQ(run(b, "ab cd", false, 0), "3-4");
}

TEST_F(ByclassTest, BracketedClassesAndFoldedLiterals) {
    REGEXP *cls = compile("[bd]");
    const regnode *bd = REG_PROGRAM(cls)->program + 1;
    EXPECT_EQ(candidates(cls, bd, "abcd", false), (std::vector<long>{1, 3}));
    EXPECT_EQ(candidates(cls, bd,
                         "\xc3\xa9"
                         "bd",
                         true),
              (std::vector<long>{2, 3}));
    // A folded class holding U+00DF starts at "ss" and the scan goes on after it.
    REGEXP *sharp = compile("[\xc3\x9fx]", RXf_PMf_FOLD, true);
    const regnode *df = REG_PROGRAM(sharp)->program + 1;
    ASSERT_EQ(df->type, ANYOF);
    EXPECT_EQ(df->flags & (CLASSf_UNICODE | CLASSf_FOLD), CLASSf_UNICODE | CLASSf_FOLD)
        << (int)df->flags;
    EXPECT_EQ(candidates(sharp, df, "asssbSs", false), (std::vector<long>{1, 2, 5}));
    // After a failed try at "ss" the scan resumes behind both bytes, so the try
    // at 2 that this program would pass never runs.
    ZV_reg_no_optimise = true; // no substring or class of its own
    REGEXP *rx = compile("(?<=s)s");
    ZV_reg_no_optimise = false;
    REG_PROGRAM(rx)->start_class = (regnode_charclass *)df;
    EXPECT_EQ(run(rx, "asssbSs"), "-");
    EXPECT_EQ(run(rx, "s ssss"), "4-5");

    const struct {
        const char *pattern;
        bool utf8_pattern;
        const char *subject;
        bool utf8;
        std::vector<long> want;
    } folded[] = {
        {"Ab", false, "xaBcAB", false, {1, 4}},
        {"Ab",
         false,
         "xaB\xc3\xa9"
         "ab",
         true,
         {1, 5}},
        {"\xe9", false, "x\xc3\x89\xc3\xa9", true, {1, 3}},
        {"\xc3\xa9t", true, "x\xc3\x89T\xc3\xa9t", true, {1, 4}},
        {"\xc3\xa9", true, "x\xe9y\xc9", false, {1, 3}},
        {"\xcf\x83", true, "\xce\xa3\xcf\x82\xcf\x83x", true, {0, 2, 4}},
    };
    for (const auto &f : folded) {
        REGEXP *rx = compile(f.pattern, RXf_PMf_FOLD, f.utf8_pattern);
        const regnode *n = REG_PROGRAM(rx)->program + 1;
        ASSERT_EQ(n->type, EXACTF) << f.pattern;
        EXPECT_EQ(candidates(rx, n, f.subject, f.utf8), f.want) << f.pattern << " on " << f.subject;
        // The driver finds the same first match through the class.
        REG_PROGRAM(rx)->start_class = (regnode_charclass *)n;
        ReANY(rx)->minlen = 1;
        EXPECT_NE(run(rx, f.subject, f.utf8), "-") << f.pattern << " on " << f.subject;
    }
}

} // namespace
