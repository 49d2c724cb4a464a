// The run-time compilation ops over a stand-in engine that records what it is
// asked to compile (no script reaches them before the pattern compiler does).
#include "op_fixture.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// interp_cnt is a snapshot of ZV_reginterp_cnt at the moment of compiling; the op sets it back
// afterwards, so it could not be checked later.
struct Compiled {
    std::string text;
    U32 flags;
    I32 interp_cnt;
};
std::vector<Compiled> g_compiled;

// Freeing a pattern calls its engine, so the slot must be filled even though there is nothing to
// release.
void fake_free(REGEXP *) {}
// Declared early to break a circle: the engine table names fake_comp, which calls make_pattern,
// which in turn needs the table.
REGEXP *fake_comp(SV *pattern, U32 flags);

const reg_engine fake_engine = {fake_comp, nullptr, nullptr, nullptr, fake_free, nullptr,
                                nullptr,   nullptr, nullptr, nullptr, nullptr};

// A pattern whose wrapped text is "(?:TEXT)", made by the stand-in engine.
REGEXP *make_pattern(const std::string &text) {
    const std::string wrapped = "(?:" + text + ")";
    REGEXP *rx = (REGEXP *)Zorv_newSV_type(SVt_REGEXP);
    char *buf = Zorv_sv_grow((SV *)rx, wrapped.size() + 1);
    memcpy(buf, wrapped.c_str(), wrapped.size() + 1);
    SvCUR(rx) = wrapped.size();
    SvFLAGS(rx) |= SVf_POK | SVp_POK;
    ReANY(rx)->engine_table = &fake_engine;
    // The top bits hold the length of the leading "(?:", which is 3. Without it, text_of would not
    // find where the inner text begins.
    ReANY(rx)->prefix_and_code_count = 3u << 28;
    return rx;
}

// Notes the request, then returns a pattern made from the same text, so the op has something real
// to install.
REGEXP *fake_comp(SV *pattern, U32 flags) {
    STRLEN len;
    const char *s = Zorv_sv_2pv_flags(pattern, &len, 0);
    g_compiled.push_back({std::string(s, len), flags, ZV_reginterp_cnt});
    return make_pattern(std::string(s, len));
}

std::string text_of(const REGEXP *rx) {
    return std::string(RX_PRECOMP(rx), RX_PRELEN(rx));
}

// Links the three ops as a compiled match would: regcreset is the first child of regcomp, and
// regcomp leads on to the match op that owns the pattern.
class RegcompOpTest : public OpTest {
  protected:
    void SetUp() override {
        OpTest::SetUp();
        g_compiled.clear();
        pm_ = (PMOP *)Zorv_safesyscalloc(1, sizeof(PMOP));
        pm_->op_type = OP_MATCH;
        // The match op starts with a pattern so that there is an engine to compile through. Its
        // text is used by no test, so the first run cannot count as a repeat.
        pm_->op_pmregexp = make_pattern("old");
        reset_ = (OP *)Zorv_safesyscalloc(1, sizeof(UNOP));
        reset_->op_type = OP_REGCRESET;
        rc_ = (LOGOP *)Zorv_safesyscalloc(1, sizeof(LOGOP));
        rc_->op_type = OP_REGCOMP;
        rc_->op_first = reset_;
        rc_->op_other = (OP *)pm_;
        rc_->op_next = &after_;
        ZV_curcop = &cop_;
    }
    void TearDown() override {
        // Releases the pattern installed last, which need not be the one from SetUp, and does so
        // before the op that points to it is freed.
        SvREFCNT_dec((SV *)pm_->op_pmregexp);
        Zorv_safesysfree(pm_);
        Zorv_safesysfree(reset_);
        Zorv_safesysfree(rc_);
        ZV_stack_sp = ZV_stack_base;
        ZV_op = nullptr;
        ZV_tainting = ZV_tainted = 0;
        OpTest::TearDown();
    }

    // Runs regcomp over the given stack contents (above a mark when stacked).
    void run(const std::vector<SV *> &parts, bool stacked = false) {
        SV **sp = ZV_stack_base;
        if (stacked)
            push_mark(sp);
        for (SV *p : parts)
            *++sp = p;
        ZV_stack_sp = sp;
        ZV_op = (OP *)rc_;
        EXPECT_EQ(Zorv_pp_regcomp(), &after_);
        // The op must use up its operands and leave nothing, since the pattern goes into the match
        // op and not onto the stack.
        EXPECT_EQ(ZV_stack_sp, ZV_stack_base);
    }
    static SV *str(const char *s) { return Zorv_sv_2mortal(Zorv_newSVpv(s, 0)); }

    PMOP *pm_ = nullptr;
    OP *reset_ = nullptr;
    LOGOP *rc_ = nullptr;
    // Only its address matters, as the op that control must reach next; it is not run.
    OP after_ = {};
    COP cop_ = {};
};

TEST_F(RegcompOpTest, CompilesThroughTheOldEngineAndReusesTheSameText) {
    pm_->op_pmflags = PMf_FOLD | PMf_GLOBAL;
    run({str("abc")});
    ASSERT_EQ(g_compiled.size(), 1u);
    EXPECT_EQ(g_compiled[0].text, "abc");
    EXPECT_EQ(g_compiled[0].flags, (U32)PMf_FOLD); // the compile-time bits only
    EXPECT_EQ(text_of(pm_->op_pmregexp), "abc");
    REGEXP *first = pm_->op_pmregexp;
    run({str("abc")});
    // The same text a second time must neither reach the engine nor replace the pattern.
    EXPECT_EQ(g_compiled.size(), 1u);
    EXPECT_EQ(pm_->op_pmregexp, first);
    SV *undef = Zorv_sv_newmortal();
    run({undef});
    ASSERT_EQ(g_compiled.size(), 2u);
    // An undefined operand is compiled as the empty pattern.
    EXPECT_EQ(g_compiled[1].text, "");
}

TEST_F(RegcompOpTest, JoinsStackedPartsInTheTarget) {
    rc_->op_flags = OPf_STACKED;
    // The joined text needs a scalar to be built in, so the op gets a pad entry. The integer 12 is
    // turned into a string on the way.
    rc_->op_targ = Zorv_pad_alloc(OP_REGCOMP, SVs_PADTMP);
    run({str("a"), Zorv_sv_2mortal(Zorv_newSViv(12)), str("b")}, true);
    ASSERT_EQ(g_compiled.size(), 1u);
    EXPECT_EQ(g_compiled[0].text, "a12b");
}

TEST_F(RegcompOpTest, CodeBlocksAreAllowedOnlyWhileCompilingUnderReEval) {
    rc_->op_flags = OPf_SPECIAL;
    run({str("x")});
    ASSERT_EQ(g_compiled.size(), 1u);
    // OPf_SPECIAL raises the limit for the length of the compilation only. It is back at 0
    // afterwards, so that a later pattern does not inherit the permission.
    EXPECT_EQ(g_compiled[0].interp_cnt, I32_MAX);
    EXPECT_EQ(ZV_reginterp_cnt, 0);
    // Leaves both values set, as an earlier pattern might, so that the reset op has something to
    // clear.
    ZV_reginterp_cnt = 5;
    ZV_tainted = 1;
    ZV_op = reset_;
    reset_->op_next = &after_;
    EXPECT_EQ(Zorv_pp_regcreset(), &after_);
    EXPECT_EQ(ZV_reginterp_cnt, 0);
    EXPECT_EQ(ZV_tainted, 0);
}

TEST_F(RegcompOpTest, CompiledPatternIsUsedThroughALightweightCopy) {
    REGEXP *qr = make_pattern("q(r)");
    // The reference takes over the only count on qr, which keeps it alive for the comparisons
    // below.
    SV *ref = Zorv_sv_2mortal(Zorv_newRV_noinc((SV *)qr));
    run({ref});
    EXPECT_TRUE(g_compiled.empty());
    ASSERT_NE(pm_->op_pmregexp, qr);
    // The copy names the original as its parent, so the match op gets a pattern of its own while
    // the compiled program is shared and the engine is not called.
    EXPECT_EQ(ReANY(pm_->op_pmregexp)->parent_rx, qr);
    EXPECT_EQ(text_of(pm_->op_pmregexp), "q(r)");
}

TEST_F(RegcompOpTest, TaintFollowsTheData) {
    ZV_tainting = 1;
    ZV_tainted = 1;
    run({str("t")});
    EXPECT_TRUE(RX_EXTFLAGS(pm_->op_pmregexp) & RXf_TAINTED);
    ZV_tainted = 0;
    run({str("t")});
    // The text is unchanged, so nothing is recompiled, and yet the flag goes away: the taint mark
    // is updated on each run and not just when a pattern is built.
    EXPECT_EQ(g_compiled.size(), 1u);
    EXPECT_FALSE(RX_EXTFLAGS(pm_->op_pmregexp) & RXf_TAINTED);
}

TEST_F(RegcompOpTest, OnceOnlyPatternsSkipTheirPartsAfterwards) {
    pm_->op_pmflags = PMf_KEEP;
    pm_->op_private = 0x40;
    run({str("o")});
    EXPECT_EQ(pm_->op_private & 0x40, 0);
    // After the first run the reset op leads directly to what follows regcomp, so the pattern's
    // parts are not evaluated again.
    EXPECT_EQ(reset_->op_next, &after_);
}

} // namespace
