// keys and values, join, and chomp's separator forms.
#include "pp_run.h"

namespace {

class DoopTest : public PpTest {
  protected:
    void TearDown() override {
        // Releases the temporaries the tests made before the base class takes its state down.
        Zorv_free_tmps();
        PpTest::TearDown();
    }
    // Copies by length and without any conversion, so the result shows the stored bytes whatever
    // the UTF-8 flag says.
    static std::string bytes(SV *sv) { return std::string(SvPVX(sv), SvCUR(sv)); }
};

TEST_F(DoopTest, KeysAndValuesByContext) {
    HV *hv = hv_of({{"a", "1"}, {"b", "2"}, {"c", "3"}});
    OP *keys = op(OP_KEYS, OPf_WANT_LIST);
    std::vector<std::string> k = strs(run(keys, {(SV *)hv}));
    // Hash order is not defined, so the keys are sorted before comparing.
    std::sort(k.begin(), k.end());
    EXPECT_EQ(k, (std::vector<std::string>{"a", "b", "c"}));

    // The values are the hash's own: changing one changes the hash.
    OP *values = op(OP_VALUES, OPf_WANT_LIST);
    // A second run over the same hash has to show the change; a list of copies would leave the
    // count at 0.
    std::vector<SV *> v = run(values, {(SV *)hv});
    ASSERT_EQ(v.size(), 3u);
    Zorv_sv_setpv(v[0], "changed");
    int changed = 0;
    for (SV *x : run(values, {(SV *)hv}))
        changed += str(x) == "changed";
    EXPECT_EQ(changed, 1);

    // A hash op in list context gives pairs.
    OP *pairs = op(OP_RV2HV, OPf_WANT_LIST);
    pairs->op_ppaddr = Zorv_do_kv; // as the dereference op enters it
    EXPECT_EQ(run(pairs, {(SV *)hv}).size(), 6u);

    OP *count = op(OP_KEYS, OPf_WANT_SCALAR);
    EXPECT_EQ(str(run1(count, {(SV *)hv})), "3");

    // Every use resets the iterator, void context included.
    Zorv_hv_iterinit(hv);
    // Moves the iterator one entry on. Without a reset by keys, the loop below would see only two
    // of the three entries.
    Zorv_hv_iternext_flags(hv, 0);
    OP *reset = op(OP_KEYS, OPf_WANT_VOID);
    EXPECT_TRUE(run(reset, {(SV *)hv}).empty());
    int seen = 0;
    while (Zorv_hv_iternext_flags(hv, 0))
        seen++;
    EXPECT_EQ(seen, 3);
}

TEST_F(DoopTest, KeysAsAnLvaluePresizes) {
    HV *hv = hv_of({{"a", "1"}});
    OP *keys = op(OP_KEYS, OPf_WANT_SCALAR | OPf_MOD);
    // In lvalue context keys gives a proxy that remembers the hash as its target, not a plain
    // count.
    SV *proxy = run1(keys, {(SV *)hv});
    ASSERT_EQ(SvTYPE(proxy), SVt_PVLV);
    EXPECT_EQ(LvTYPE(proxy), 'k');
    EXPECT_EQ(LvTARG(proxy), (SV *)hv);
    Zorv_sv_setiv(proxy, 100);
    // Storing 100 changes only the proxy's number; its set magic is what passes the size on to the
    // hash.
    set_magic(proxy);
    // HvMAX is the highest bucket index, so the number of buckets is one more.
    EXPECT_GE(HvMAX(hv) + 1, 100);
    // A missing hash clears the proxy's target.
    EXPECT_EQ(run1(keys, {nullptr}), proxy);
    EXPECT_EQ(LvTARG(proxy), nullptr);
}

TEST_F(DoopTest, JoinTracksTheUtf8OfItsPieces) {
    SV *targ = Zorv_sv_2mortal(Zorv_newSVpvn_flags("\xC4\x80", 2, SVf_UTF8));
    // Slot 0 stands for the stack position before the first item: the join covers what follows the
    // first pointer, up to and including the second. Thus items to items + 3 joins three pieces,
    // and items to items joins none.
    SV *items[] = {nullptr, pv("a"), pv("\xE9"), pv("b")};
    Zorv_do_join(targ, pv("-"), items, items + 3);
    EXPECT_EQ(bytes(targ), "a-\xE9-b");
    EXPECT_FALSE(SvUTF8(targ)) << "a byte-only join into a UTF-8 target is bytes";
    // U+0100 does not fit in a byte, so this single piece makes the whole result UTF-8.
    items[2] = pv("\xC4\x80", true);
    Zorv_do_join(targ, pv("-"), items, items + 3);
    EXPECT_TRUE(SvUTF8(targ));
    EXPECT_EQ(bytes(targ), "a-\xC4\x80-b");
    Zorv_do_join(targ, pv("-"), items, items);
    EXPECT_EQ(bytes(targ), "");
    Zorv_do_join(targ, pv("-"), items, items + 1);
    EXPECT_EQ(bytes(targ), "a");
}

TEST_F(DoopTest, ChompWithSeparatorsOfTheOtherForm) {
    struct Case {
        std::string value;
        bool value_utf8;
        std::string rs;
        bool rs_utf8;
        // Counted in characters, not bytes: removing C4 80 from a UTF-8 value gives 1, although
        // two bytes go.
        I32 removed;
        std::string left;
    } cases[] = {
        {"ab\xC4\x80", true, "\xC4\x80", true, 1, "ab"},    // one two-byte character
        {"ab\xE9", false, "\xC3\xA9", true, 1, "ab"},       // UTF-8 $/ that bytes can hold
        {"ab\xC4\x80", false, "\xC4\x80", true, 0, "ab\xC4\x80"}, // above 255: no match
        {"ab\xC3\xA9", true, "\xE9", false, 1, "ab"},       // byte $/ against UTF-8
        {"axy", false, "xy", false, 2, "a"},
        {"a\n\n", false, "", false, 2, "a"},                // paragraph mode
    };
    for (const Case &c : cases) {
        // The separator and the value carry their own UTF-8 flags. In the second row C3 A9 is the
        // character E9, which equals the last byte of the value, so one character is removed.
        ZV_rs = pv(c.rs, c.rs_utf8);
        SV *sv = pv(c.value, c.value_utf8);
        EXPECT_EQ(Zorv_do_chomp(sv), c.removed) << c.value;
        EXPECT_EQ(bytes(sv), c.left);
    }
}

} // namespace
