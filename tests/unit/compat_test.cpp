// The older entry points that do more than forward: the inline flag tests, the
// signed key lengths of the hash functions, and the old run functions of ops.
#include <float.h>
#include <math.h>

#include "pp_run.h"

namespace {

using CompatTest = PpTest;

void run_padany(void *) { Zorv_pp_padany(); }
void run_mapstart(void *) { Zorv_pp_mapstart(); }

} // namespace

TEST_F(CompatTest, ScalarAccessorsUseTheCachedFormOrConvert) {
    SV *num = iv(7);
    SvIVX(num) = 9; // only the cache is read while the flag is set
    EXPECT_EQ(Zorv_sv_iv(num), 9);
    EXPECT_EQ(Zorv_sv_uv(num), 9u);
    SV *text = pv("12abc");
    EXPECT_EQ(Zorv_sv_iv(text), 12);
    EXPECT_EQ(Zorv_sv_nv(text), 12.0);
    EXPECT_EQ(Zorv_sv_nv(nv(2.5)), 2.5);

    EXPECT_EQ(Zorv_sv_pv(text), SvPVX(text));
    STRLEN len = 0;
    EXPECT_STREQ(Zorv_sv_pvn(iv(42), &len), "42");
    EXPECT_EQ(len, 2u);
    EXPECT_EQ(Zorv_sv_pvn_nomg(text, &len), SvPVX(text));
    EXPECT_EQ(len, 5u);

    SV *wide = pv("\xC3\xA9", true);
    EXPECT_STREQ(Zorv_sv_pvbyte(wide), "\xE9");
    EXPECT_FALSE(SvUTF8(wide));
    EXPECT_STREQ(Zorv_sv_pvutf8n(wide, &len), "\xC3\xA9");
    EXPECT_EQ(len, 2u);
    EXPECT_TRUE(SvUTF8(wide));

    EXPECT_TRUE(isinf(Zorv_huge()));
    EXPECT_GT(Zorv_huge(), DBL_MAX);
}

TEST_F(CompatTest, NegativeKeyLengthsMeanUtf8Keys) {
    HV *hv = hv_of({});
    SV **slot = Zorv_hv_store(hv, "\xC3\xA9", -2, Zorv_newSViv(1), 0);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(str(*slot), "1");
    // The UTF-8 key is the character U+00E9, the same key as the byte 0xE9.
    slot = Zorv_hv_fetch(hv, "\xE9", 1, 0);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(str(*slot), "1");
    EXPECT_EQ(Zorv_hv_fetch(hv, "\xC3\xA9", 2, 0), nullptr);
    EXPECT_TRUE(Zorv_hv_exists(hv, "\xC3\xA9", -2));
    EXPECT_FALSE(Zorv_hv_exists(hv, "\xC3\xA9", 2));

    slot = Zorv_hv_fetch(hv, "new", 3, 1); // an lvalue fetch makes the entry
    ASSERT_NE(slot, nullptr);
    EXPECT_TRUE(Zorv_hv_exists(hv, "new", 3));

    SV *gone = Zorv_hv_delete(hv, "\xC3\xA9", -2, 0);
    ASSERT_NE(gone, nullptr);
    EXPECT_EQ(str(gone), "1");
    EXPECT_FALSE(Zorv_hv_exists(hv, "\xE9", 1));

    SV *key = pv("k");
    HE *he = Zorv_hv_store_ent(hv, key, Zorv_newSViv(5), 0);
    ASSERT_NE(he, nullptr);
    EXPECT_EQ(Zorv_hv_fetch_ent(hv, key, 0, 0), he);
    EXPECT_TRUE(Zorv_hv_exists_ent(hv, key, 0));
    EXPECT_EQ(Zorv_hv_delete_ent(hv, key, G_DISCARD, 0), nullptr);
    EXPECT_FALSE(Zorv_hv_exists_ent(hv, key, 0));
}

TEST_F(CompatTest, OldRunFunctionsServeThroughTheSharedOne) {
    struct Case {
        I32 type;
        OP *(*run)(void);
        std::vector<SV *> args;
        const char *want;
    } cases[] = {
        {OP_HEX, Zorv_pp_hex, {pv("1F")}, "31"},
        {OP_SQRT, Zorv_pp_sqrt, {nv(16)}, "4"},
        {OP_COS, Zorv_pp_cos, {nv(0)}, "1"},
        {OP_SGT, Zorv_pp_sgt, {pv("b"), pv("a")}, "1"},
        {OP_SGE, Zorv_pp_sge, {pv("a"), pv("b")}, ""},
        {OP_RINDEX, Zorv_pp_rindex, {pv("abcabc"), pv("b")}, "4"},
    };
    for (Case &c : cases) {
        OP *o = op(c.type, OPf_WANT_SCALAR);
        o->op_ppaddr = c.run;
        EXPECT_EQ(str(run1(o, c.args)), c.want) << ZV_op_name[c.type];
    }

    // Ops the compiler removes only pass control on.
    OP *(*const removed[])(void) = {Zorv_pp_scalar, Zorv_pp_regcmaybe, Zorv_pp_lineseq,
                                    Zorv_pp_scope};
    for (OP *(*run)(void) : removed) {
        OP *o = op(OP_NULL, OPf_WANT_SCALAR);
        o->op_ppaddr = run;
        EXPECT_TRUE(PpTest::run(o, {}).empty());
    }

    EXPECT_EQ(run_in_child(run_padany, nullptr).err, "NOT IMPL LINE 686.\n");
    EXPECT_EQ(run_in_child(run_mapstart, nullptr).err, "panic: mapstart.\n");
}
