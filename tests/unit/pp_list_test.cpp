// Lists, list slices, the anonymous constructors, once and lock.
#include "pp_run.h"

namespace {

using ListTest = PpTest;

// (values)[indexes]: two marks, the indexes, then the values.
std::vector<SV *> lslice(OP *o, const std::vector<SV *> &values, const std::vector<SV *> &idx) {
    // Starts from an empty stack, so that whatever lies above the base afterwards is the op's
    // result.
    ZV_stack_sp = ZV_stack_base;
    // For (1,2,3)[1] the stack becomes mark, 1, mark, 1, 2, 3. The op tells indexes from values by
    // the two marks alone, so swapping the loops would slice the wrong list.
    push_mark(ZV_stack_sp);
    for (SV *sv : idx)
        *++ZV_stack_sp = sv;
    push_mark(ZV_stack_sp);
    for (SV *sv : values)
        *++ZV_stack_sp = sv;
    ZV_op = o;
    o->op_ppaddr();
    // Values start one slot above the base. They are copied out before the stack pointer is reset.
    std::vector<SV *> out(ZV_stack_base + 1, ZV_stack_sp + 1);
    ZV_stack_sp = ZV_stack_base;
    return out;
}

} // namespace

TEST_F(ListTest, ListSlices) {
    OP *l = op(OP_LSLICE, OPf_WANT_LIST);
    OP *s = op(OP_LSLICE, OPf_WANT_SCALAR);
    const std::vector<SV *> v = {pv("1"), pv("2"), pv("3")};
    using S = std::vector<std::string>;
    EXPECT_EQ(strs(lslice(l, v, {iv(1)})), S{"2"});
    // Negative indexes count from the end: -1 plus 3 values is index 2.
    EXPECT_EQ(strs(lslice(l, v, {iv(-1)})), S{"3"});
    // When no index hits a value the whole slice is empty, but the next case shows that one hit is
    // enough for a miss to become undef.
    EXPECT_EQ(strs(lslice(l, v, {iv(5)})), S{});
    EXPECT_EQ(strs(lslice(l, v, {iv(1), iv(5)})), (S{"2", "<undef>"}));
    EXPECT_EQ(strs(lslice(l, v, {iv(2), iv(0), iv(2)})), (S{"3", "1", "3"}));
    // -4 plus 3 is still -1, before the start of the list, so it counts as a miss.
    EXPECT_EQ(strs(lslice(l, v, {iv(-4)})), S{});
    EXPECT_EQ(strs(lslice(l, {}, {iv(0), iv(1)})), S{});
    // Scalar context looks at the last index only: 2 picks the third value and the 0 is ignored.
    EXPECT_EQ(strs(lslice(s, v, {iv(0), iv(2)})), S{"3"});
    EXPECT_EQ(strs(lslice(s, v, {iv(7)})), S{"<undef>"});
    // Scalar context owes its caller exactly one value, so having no index gives undef and not an
    // empty stack.
    EXPECT_EQ(strs(lslice(s, v, {})), S{"<undef>"});
}

TEST_F(ListTest, ListInScalarContextIsItsLastValue) {
    EXPECT_EQ(str(run1(op(OP_LIST, OPf_WANT_SCALAR), {pv("a"), pv("b")}, 1)), "b");
    EXPECT_EQ(run1(op(OP_LIST, OPf_WANT_SCALAR), {}, 1), &ZV_sv_undef);
    EXPECT_EQ(run(op(OP_LIST, OPf_WANT_LIST), {pv("a"), pv("b")}, 1).size(), 2u);
}

TEST_F(ListTest, AnonymousArraysCopyTheirValues) {
    SV *orig = pv("x");
    // Without the temporary flag the op may not take the scalar over and has to copy it, which the
    // write to the element below then proves.
    SvFLAGS(orig) &= ~SVs_TEMP; // a variable's value, not a temporary
    // The null entry stands for a missing value and must become an undefined element.
    SV *ref = run1(op(OP_ANONLIST, OPf_WANT_SCALAR | OPf_SPECIAL), {orig, iv(2), nullptr}, 1);
    ASSERT_TRUE(SvROK(ref));
    AV *av = (AV *)SvRV(ref);
    EXPECT_EQ(elems(av), (std::vector<std::string>{"x", "2", "<undef>"}));
    Zorv_sv_setpvn(AvARRAY(av)[0], "changed", 7);
    EXPECT_EQ(str(orig), "x");
    EXPECT_TRUE(SvTEMP(ref));
    // Without OPf_SPECIAL the op returns the array itself, with no reference around it.
    SV *bare = run1(op(OP_ANONLIST, OPf_WANT_SCALAR), {orig}, 1);
    EXPECT_EQ(SvTYPE(bare), SVt_PVAV);
    // A temporary nobody else holds becomes the element itself, once.
    SV *tmp = pv("t");
    // The same temporary is passed twice. The first use takes it over and clears its temporary
    // flag, so the second use finds an ordinary scalar and copies it; otherwise both slots would
    // share one scalar.
    SV *kept = run1(op(OP_ANONLIST, OPf_WANT_SCALAR | OPf_SPECIAL), {tmp, tmp}, 1);
    AV *kav = (AV *)SvRV(kept);
    EXPECT_EQ(AvARRAY(kav)[0], tmp);
    EXPECT_NE(AvARRAY(kav)[1], tmp);
    EXPECT_FALSE(SvTEMP(tmp));
    EXPECT_EQ(elems(kav), (std::vector<std::string>{"t", "t"}));
}

TEST_F(ListTest, AnonymousHashes) {
    OP *anon = op(OP_ANONHASH, OPf_WANT_SCALAR | OPf_SPECIAL);
    // The key a comes twice, so six operands leave two keys, and the later value 2 wins.
    SV *ref = run1(anon, {pv("a"), iv(1), pv("a"), iv(2), pv("b"), iv(3)}, 1);
    ASSERT_TRUE(SvROK(ref));
    HV *hv = (HV *)SvRV(ref);
    EXPECT_EQ(HvTOTALKEYS(hv), 2);
    // With no action and no value given, this is a plain fetch that returns the entry, or null
    // when the key is absent.
    HE *he = (HE *)Zorv_hv_common(hv, nullptr, "a", 1, 0, 0, nullptr, 0);
    ASSERT_NE(he, nullptr);
    EXPECT_EQ(str(HeVAL(he)), "2");
    ZV_dowarn = G_WARN_ON;
    StderrCapture err;
    // The third operand has no partner, so it becomes a key with an undefined value, besides the
    // warning.
    ref = run1(anon, {iv(1), iv(2), iv(3)}, 1);
    EXPECT_NE(err.take().find("Odd number of elements in anonymous hash"), std::string::npos);
    he = (HE *)Zorv_hv_common((HV *)SvRV(ref), nullptr, "3", 1, 0, 0, nullptr, 0);
    ASSERT_NE(he, nullptr);
    EXPECT_FALSE(SvOK(HeVAL(he)));
}

TEST_F(ListTest, OnceRunsTheInitialisationOnce) {
    LOGOP *once = (LOGOP *)op(OP_ONCE, OPf_WANT_VOID);
    OP *init = op(OP_NULL, 0);
    OP *after = op(OP_NULL, 0);
    once->op_other = init;
    once->op_next = after;
    SV *var = PAD_SV(once->op_targ);
    // The stale flag on the op's target means that the initialisation has not run yet. The first
    // call clears it and goes to op_other; later calls see it cleared and go to op_next.
    SvFLAGS(var) |= SVs_PADSTALE;
    ZV_op = (OP *)once;
    EXPECT_EQ(once->op_ppaddr(), init);
    EXPECT_EQ(once->op_ppaddr(), after);
    EXPECT_FALSE(SvFLAGS(var) & SVs_PADSTALE);
    once->op_other = nullptr;
}

TEST_F(ListTest, LockGivesAggregatesAsReferences) {
    OP *lock = op(OP_LOCK, OPf_WANT_SCALAR);
    AV *av = av_of({"a"});
    // An array cannot stand as a single scalar value, so it is returned behind a reference, while
    // the scalar below comes back as itself.
    SV *r = run1(lock, {(SV *)av});
    ASSERT_TRUE(SvROK(r));
    EXPECT_EQ(SvRV(r), (SV *)av);
    SV *x = pv("x");
    EXPECT_EQ(run1(lock, {x}), x);
}
