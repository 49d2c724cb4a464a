// Releasing compiled patterns and the lightweight copies that share a parent.
#include "regexp_fixture.h"

namespace {

int g_engine_frees = 0;
// Only counts the call and releases nothing, so whatever else the pattern owns must be released by
// the code that calls the engine.
void counting_free(REGEXP *) {
    g_engine_frees++;
}

// Keeps a private copy of the core engine table in which only the free operation differs. A test
// points a pattern at it to count frees, and SetUp resets the count because it is a global shared
// by the tests.
class RegfreeTest : public RegexpTest {
  protected:
    void SetUp() override {
        RegexpTest::SetUp();
        g_engine_frees = 0;
        engine_ = ZV_core_reg_engine;
        engine_.free = counting_free;
    }
    // A required-substring table holding one reference to each string given.
    static void substrs(REGEXP *rx, const char *anchored, const char *floating) {
        auto *t = (struct reg_substrs *)Zorv_safesyscalloc(1, sizeof(struct reg_substrs));
        t->substr_anchored.byte_substr = Zorv_newSVpv(anchored, 0);
        t->substr_float.utf8_substr = Zorv_newSVpv(floating, 0);
        // Copies the entry's pointers without raising a count, so the check entry borrows what the
        // floating entry owns and must not be released separately.
        t->substr_check = t->substr_float;
        ReANY(rx)->substr_table = t;
    }
    reg_engine engine_{};
};

} // namespace

TEST_F(RegfreeTest, ACopySharesTheProgramButNotTheResults) {
    // The match is "ab" at 1 to 3 with "a" as group 1, and the prefix of 8 is the length of
    // "(?i-xsm:".
    REGEXP *rx = pattern("xaby", {{1, 3}, {1, 2}}, RXf_PMf_FOLD, "(?i-xsm:(a)b)", 8);
    name(rx, "n", {1});
    substrs(rx, "ab", "b");
    SV *anchored = ReANY(rx)->substr_table->substr_anchored.byte_substr;
    const U32 before = SvREFCNT(rx);

    REGEXP *copy = Zorv_reg_temp_copy(nullptr, rx);
    const regexp *c = ReANY(copy);
    EXPECT_EQ(SvREFCNT(rx), before + 1);
    EXPECT_EQ(c->parent_rx, rx);
    EXPECT_EQ(SvPVX(copy), SvPVX(rx));
    // A length of zero marks the text buffer as borrowed, so freeing the copy leaves the parent's
    // text alone.
    EXPECT_EQ(SvLEN(copy), 0u);
    EXPECT_TRUE(SvPOK(copy));
    EXPECT_EQ(c->names_hash, ReANY(rx)->names_hash);
    EXPECT_NE(c->offs, ReANY(rx)->offs);
    EXPECT_EQ(c->offs[1].start, 1);
    EXPECT_NE(c->substr_table, ReANY(rx)->substr_table);
    EXPECT_EQ(SvREFCNT(anchored), 2u);
    // No text before a match of its own: the parent's subject is not the copy's.
    EXPECT_EQ(c->subbeg, nullptr);
    SV *got = Zorv_sv_2mortal(Zorv_newSV(0));
    Zorv_reg_numbered_buff_fetch(copy, 1, got);
    EXPECT_FALSE(SvOK(got));

    // Taken while the copy is alive: an equal count afterwards shows that the copy holds no
    // reference of its own to the names.
    const U32 names = SvREFCNT(ReANY(rx)->names_hash);
    ReANY(rx)->engine_table = &engine_;
    SvREFCNT_dec((SV *)copy);
    EXPECT_EQ(g_engine_frees, 0);
    EXPECT_EQ(SvREFCNT(rx), before);
    EXPECT_EQ(SvREFCNT(ReANY(rx)->names_hash), names);
    EXPECT_EQ(SvREFCNT(anchored), 1u);
    ReANY(rx)->engine_table = &ZV_core_reg_engine;
}

TEST_F(RegfreeTest, AFullPatternGoesThroughItsEngine) {
    // Built without pattern(), which would record it in made_ and have TearDown release it a
    // second time.
    REGEXP *rx = (REGEXP *)Zorv_newSV_type(SVt_REGEXP);
    regexp *r = ReANY(rx);
    r->engine_table = &engine_;
    r->names_hash = (HV *)Zorv_newSV_type(SVt_PVHV);
    r->offs = (regexp_paren_pair *)Zorv_safesyscalloc(1, sizeof(regexp_paren_pair));
    r->subbeg = Zorv_savepvn("own copy", 8);
    // Marks subbeg as the pattern's own buffer, to be freed with it.
    r->extflags |= RXf_COPY_DONE;
    substrs(rx, "a", "b");
    SvREFCNT_dec((SV *)rx); // the sanitizer build sees anything left behind
    EXPECT_EQ(g_engine_frees, 1);
}

TEST_F(RegfreeTest, TheCheckStringIsTheByteFormFirst) {
    REGEXP *rx = pattern("", {{0, 0}});
    EXPECT_EQ(Zorv_re_intuit_string(rx), nullptr);
    substrs(rx, "ab", "b");
    EXPECT_EQ(Zorv_re_intuit_string(rx), ReANY(rx)->substr_table->substr_float.utf8_substr);
    struct reg_substrs *t = ReANY(rx)->substr_table;
    // Moves the check from an entry with only a UTF-8 form to one with only a byte form, so both
    // results are seen.
    t->substr_check = t->substr_anchored;
    EXPECT_EQ(Zorv_re_intuit_string(rx), t->substr_anchored.byte_substr);
}

TEST_F(RegfreeTest, SavingTheMatchStateLocalisesTheDigitVariables) {
    GV *one = Zorv_gv_fetchpv("1", GVopt_ADD, SVt_PV);
    SV *outer = GvSV_(one);
    REGEXP *rx = pattern("ab", {{0, 2}, {0, 1}, {1, 2}});
    matched(rx);
    // Nonzero values, so that both the clearing inside the scope and the restoring after it show.
    ZV_reg_state.max_iter = 7;
    ZV_reg_state.outer_sublen = 3;
    const reg_state before = ZV_reg_state;

    Zorv_push_scope();
    Zorv_save_re_context();
    EXPECT_EQ(ZV_reg_state.max_iter, 0);
    EXPECT_EQ(ZV_reg_state.outer_sublen, 0u);
    EXPECT_NE(GvSV_(one), outer);
    // An inner match may allocate scratch arrays of its own: they go with the scope.
    ZV_reg_state.poscache = (char *)Zorv_safesysmalloc(16);
    ZV_reg_state.poscache_size = 16;
    Zorv_pop_scope();

    EXPECT_EQ(GvSV_(one), outer);
    EXPECT_EQ(ZV_reg_state.max_iter, before.max_iter);
    EXPECT_EQ(ZV_reg_state.outer_sublen, before.outer_sublen);
    EXPECT_EQ(ZV_reg_state.poscache, before.poscache);
    EXPECT_EQ(ZV_reg_state.poscache_size, before.poscache_size);
    // The pattern has a second group, but a lookup without the add flag finds no such variable:
    // saving localises only those that exist.
    EXPECT_EQ(Zorv_gv_fetchpv("2", 0, SVt_PV), nullptr); // never created
}
