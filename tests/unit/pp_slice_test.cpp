// Array and hash slices (plain, lvalue, local), each, keys and values of
// arrays, each of hashes, delete (also of slices and local), exists, boolkeys.
#include <set>

#include "pp_run.h"

namespace {

using SliceTest = PpTest;

// Runs slice, iteration, delete, exists and hash-truth ops on small containers, checking the
// results and the state left behind. A slice takes a mark, then its indexes or keys, then the
// aggregate on top; single-element delete and exists take the aggregate first and no mark. Tests
// of local wrap the op in a scope, so that popping it shows what is restored. Ops that have to die
// run in a child process through the free functions below, and their message is compared.
constexpr U8 LIST = OPf_WANT_LIST;
constexpr U8 SCALAR = OPf_WANT_SCALAR;
constexpr U8 VOID = OPf_WANT_VOID;

// Gives the SV the hash itself holds, not a copy, so that tests can compare pointers; null for an
// absent key.
SV *fetch(HV *hv, const std::string &k) {
    HE *he = (HE *)Zorv_hv_common(hv, nullptr, k.data(), k.size(), 0, 0, nullptr, 0);
    return he ? HeVAL(he) : nullptr;
}

bool has(HV *hv, const std::string &k) {
    return Zorv_hv_common(hv, nullptr, k.data(), k.size(), 0, HV_ACTION_EXISTS, nullptr, 0);
}

// Dies because a plain string stands where the hash belongs.
void delete_from_scalar(void *) {
    SV *notagg = Zorv_newSVpvn("x", 1);
    run_lone_op(OP_DELETE, OPf_WANT_SCALAR, 0, {notagg, Zorv_newSVpvn("k", 1)});
}

// Without OPf_SPECIAL the op takes its aggregate for a hash, so an array in that place is fatal.
void delete_element_of_array_as_hash(void *) {
    AV *av = (AV *)Zorv_newSV_type(SVt_PVAV);
    run_lone_op(OP_DELETE, OPf_WANT_SCALAR, 0, {(SV *)av, Zorv_newSViv(0)});
}

// Index 3 of an empty array would have to be created, which the read-only flag forbids. The mark
// is pushed here because run_lone_op pushes only the operands.
void lvalue_slice_of_readonly(void *) {
    AV *av = (AV *)Zorv_newSV_type(SVt_PVAV);
    SvFLAGS(av) |= SVf_READONLY;
    push_mark(ZV_stack_sp);
    run_lone_op(OP_ASLICE, OPf_WANT_LIST | OPf_MOD, 0, {Zorv_newSViv(3), (SV *)av});
}

} // namespace

TEST_F(SliceTest, ArraySlicesReadWithoutCreating) {
    AV *av = av_of({"a", "b", "c"});
    OP *list = op(OP_ASLICE, LIST);
    // Index 5 lies past the end and yields undef in its place, and -1 counts back to "c". The fill
    // checked next stays at 2, so reading index 5 did not extend the array.
    EXPECT_EQ(strs(run(list, {iv(1), iv(5), iv(-1), iv(0), (SV *)av}, 1)),
              (std::vector<std::string>{"b", "<undef>", "c", "a"}));
    EXPECT_EQ(AvFILLp(av), 2);
    OP *scalar = op(OP_ASLICE, SCALAR);
    EXPECT_EQ(str(run1(scalar, {iv(0), iv(2), (SV *)av}, 1)), "c");
    // With nothing between the mark and the array, a scalar slice still has to leave one value.
    EXPECT_EQ(run1(scalar, {(SV *)av}, 1), &ZV_sv_undef);
    // As an lvalue the elements are created, and they are the array's own.
    OP *lv = op(OP_ASLICE, LIST | OPf_MOD);
    std::vector<SV *> got = run(lv, {iv(4), iv(0), (SV *)av}, 1);
    EXPECT_EQ(AvFILLp(av), 4);
    EXPECT_EQ(got[0], AvARRAY(av)[4]);
    EXPECT_EQ(got[1], AvARRAY(av)[0]);
    EXPECT_EQ(run_in_child(lvalue_slice_of_readonly, nullptr).err,
              "Modification of a read-only value attempted.\n");
}

TEST_F(SliceTest, LocalSlicesComeBackAtScopeExit) {
    AV *av = av_of({"a", "b", "c"});
    OP *local = op(OP_ASLICE, LIST | OPf_MOD, OPpLVAL_INTRO);
    Zorv_push_scope();
    // Indexes 5 and 9 do not exist yet, so the fill grows from 2 to 9. Leaving the scope has to
    // remove them again as well as put "a" back, or the array would keep trailing empty elements.
    std::vector<SV *> got = run(local, {iv(0), iv(5), iv(9), (SV *)av}, 1);
    EXPECT_EQ(AvFILLp(av), 9);
    Zorv_sv_setpvn(got[0], "A", 1);
    Zorv_sv_setpvn(got[2], "J", 1);
    EXPECT_EQ(elems(av)[0], "A");
    Zorv_pop_scope();
    EXPECT_EQ(elems(av), (std::vector<std::string>{"a", "b", "c"}));

    HV *hv = hv_of({{"a", "1"}, {"b", "2"}});
    SV *old_a = fetch(hv, "a");
    OP *hlocal = op(OP_HSLICE, LIST | OPf_MOD, OPpLVAL_INTRO);
    Zorv_push_scope();
    got = run(hlocal, {pv("a"), pv("new"), (SV *)hv}, 1);
    // A fresh SV takes the slot while the old one is saved untouched, which is why the same
    // pointer is expected back after the scope.
    EXPECT_NE(got[0], old_a);
    EXPECT_TRUE(has(hv, "new"));
    Zorv_pop_scope();
    EXPECT_EQ(fetch(hv, "a"), old_a);
    EXPECT_FALSE(has(hv, "new"));
}

TEST_F(SliceTest, HashSlices) {
    HV *hv = hv_of({{"a", "1"}, {"b", "2"}});
    OP *list = op(OP_HSLICE, LIST);
    EXPECT_EQ(strs(run(list, {pv("b"), pv("zz"), pv("a"), (SV *)hv}, 1)),
              (std::vector<std::string>{"2", "<undef>", "1"}));
    EXPECT_FALSE(has(hv, "zz"));
    OP *scalar = op(OP_HSLICE, SCALAR);
    // The keys are b, then a, so scalar context gives the value of a, the last one asked for, not
    // the last one stored.
    EXPECT_EQ(str(run1(scalar, {pv("b"), pv("a"), (SV *)hv}, 1)), "1");
    OP *lv = op(OP_HSLICE, LIST | OPf_MOD);
    std::vector<SV *> got = run(lv, {pv("c"), (SV *)hv}, 1);
    EXPECT_EQ(got[0], fetch(hv, "c"));
}

TEST_F(SliceTest, ArrayIterationAndKeys) {
    AV *av = av_of({"x", "y", "z"});
    OP *each_s = op(OP_AEACH, SCALAR);
    OP *each_l = op(OP_AEACH, LIST);
    OP *keys_v = op(OP_AKEYS, VOID);
    std::vector<std::string> seen;
    // Three elements give three indexes; the fourth call returns undef and ends the round, and the
    // fifth starts over at 0.
    for (int i = 0; i < 5; i++)
        seen.push_back(str(run1(each_s, {(SV *)av})));
    EXPECT_EQ(seen, (std::vector<std::string>{"0", "1", "2", "<undef>", "0"}));
    // The loop left the iterator at 1. Without this reset the next each would return index 1
    // instead of 0.
    EXPECT_EQ(run(keys_v, {(SV *)av}).size(), 0u); // only the reset
    EXPECT_EQ(strs(run(each_l, {(SV *)av})), (std::vector<std::string>{"0", "x"}));
    EXPECT_EQ(strs(run(each_l, {(SV *)av})), (std::vector<std::string>{"1", "y"}));
    EXPECT_EQ(strs(run(op(OP_AKEYS, LIST), {(SV *)av})), (std::vector<std::string>{"0", "1", "2"}));
    EXPECT_EQ(strs(run(op(OP_AVALUES, LIST), {(SV *)av})),
              (std::vector<std::string>{"x", "y", "z"}));
    EXPECT_EQ(str(run1(op(OP_AKEYS, SCALAR), {(SV *)av})), "3");
    // Two pairs had been taken before the keys and values calls, so index 0 here shows that those
    // calls rewound the iterator.
    EXPECT_EQ(strs(run(each_l, {(SV *)av})), (std::vector<std::string>{"0", "x"}));
    // In list context the end is an empty list, not an undef.
    EXPECT_EQ(run(each_l, {(SV *)av_of({})}).size(), 0u);
}

TEST_F(SliceTest, EachVisitsEveryKeyWhileItsEntriesAreDeleted) {
    HV *hv = (HV *)Zorv_sv_2mortal(Zorv_newSV_type(SVt_PVHV));
    std::set<std::string> want;
    for (int i = 0; i < 40; i++) {
        const std::string k = "k" + std::to_string(i);
        want.insert(k);
        Zorv_hv_common(hv, nullptr, k.data(), k.size(), 0, HV_ACTION_STORE, Zorv_newSViv(i), 0);
    }
    OP *each = op(OP_EACH, LIST);
    OP *del = op(OP_DELETE, VOID);
    std::set<std::string> seen;
    for (;;) {
        std::vector<SV *> kv = run(each, {(SV *)hv});
        if (kv.empty())
            break;
        ASSERT_EQ(kv.size(), 2u);
        const std::string k = str(kv[0]);
        // Each value is the number in its key, so "k17" has to come with "17"; a mismatched pair
        // would show here.
        EXPECT_EQ(str(kv[1]), k.substr(1));
        // insert reports false for a key already seen, which catches an entry visited twice.
        EXPECT_TRUE(seen.insert(k).second) << k;
        // The entry deleted is the one the iterator stands on. The walk has to go on from there
        // without skipping or repeating a key.
        EXPECT_EQ(run(del, {(SV *)hv, kv[0]}).size(), 0u);
    }
    EXPECT_EQ(seen, want);
    EXPECT_EQ(HvUSEDKEYS(hv), 0);
    EXPECT_EQ(run1(op(OP_EACH, SCALAR), {(SV *)hv}), &ZV_sv_undef);
}

TEST_F(SliceTest, DeleteAndExists) {
    HV *hv = hv_of({{"a", "1"}, {"b", "2"}, {"c", "3"}});
    OP *slice_s = op(OP_DELETE, SCALAR, OPpSLICE);
    // Both keys are deleted, but scalar context returns only the last value, that of b.
    EXPECT_EQ(str(run1(slice_s, {pv("a"), pv("b"), (SV *)hv}, 1)), "2");
    EXPECT_FALSE(has(hv, "a") || has(hv, "b"));
    OP *slice_l = op(OP_DELETE, LIST, OPpSLICE);
    EXPECT_EQ(strs(run(slice_l, {pv("zz"), pv("c"), (SV *)hv}, 1)),
              (std::vector<std::string>{"<undef>", "3"}));
    OP *slice_v = op(OP_DELETE, VOID, OPpSLICE);
    HV *h2 = hv_of({{"x", "1"}});
    EXPECT_EQ(run(slice_v, {pv("x"), (SV *)h2}, 1).size(), 0u);
    EXPECT_FALSE(has(h2, "x"));

    AV *av = av_of({"p", "q", "r"});
    OP *adel = op(OP_DELETE, SCALAR | OPf_SPECIAL);
    EXPECT_EQ(str(run1(adel, {(SV *)av, iv(2)})), "r");
    // The fill drops from 2 to 1.
    EXPECT_EQ(AvFILLp(av), 1); // deleting the last element shortens the array
    EXPECT_EQ(run1(adel, {(SV *)av, iv(7)}), &ZV_sv_undef);
    OP *adel_slice = op(OP_DELETE, LIST | OPf_SPECIAL, OPpSLICE);
    // Deleting index 0 leaves a hole and shifts nothing, so the array still has two places and -1
    // still means index 1, "q".
    EXPECT_EQ(strs(run(adel_slice, {iv(0), iv(-1), (SV *)av}, 1)),
              (std::vector<std::string>{"p", "q"}));

    OP *ex = op(OP_EXISTS, SCALAR);
    OP *aex = op(OP_EXISTS, SCALAR | OPf_SPECIAL);
    HV *h3 = hv_of({{"k", "v"}});
    EXPECT_EQ(run1(ex, {(SV *)h3, pv("k")}), &ZV_sv_yes);
    EXPECT_EQ(run1(ex, {(SV *)h3, pv("j")}), &ZV_sv_no);
    AV *holes = av_of({"a"});
    // Storing at 3 after a single element leaves 1 and 2 as holes: inside the array, yet not
    // existing.
    Zorv_av_store(holes, 3, Zorv_newSViv(1));
    EXPECT_EQ(run1(aex, {(SV *)holes, iv(3)}), &ZV_sv_yes);
    EXPECT_EQ(run1(aex, {(SV *)holes, iv(2)}), &ZV_sv_no);
    // With four places, -4 is index 0, which holds "a".
    EXPECT_EQ(run1(aex, {(SV *)holes, iv(-4)}), &ZV_sv_yes);
    // Cut to 32 bits this index would be 0, an element that exists, so the full width has to be
    // compared.
    EXPECT_EQ(run1(aex, {(SV *)holes, iv((IV)1 << 40)}), &ZV_sv_no);

    EXPECT_EQ(run_in_child(delete_from_scalar, nullptr).err, "Not a HASH reference.\n");
    EXPECT_EQ(run_in_child(delete_element_of_array_as_hash, nullptr).err,
              "panic: avhv_delete no longer supported.\n");
}

TEST_F(SliceTest, ExistsOfASub) {
    OP *ex = op(OP_EXISTS, SCALAR, OPpEXISTS_SUB);
    CV *cv = (CV *)Zorv_sv_2mortal(Zorv_newSV_type(SVt_PVCV));
    EXPECT_EQ(run1(ex, {(SV *)cv}), &ZV_sv_yes);
    // A glob whose code slot holds a cached method has no sub of its own.
    GV *gv = (GV *)Zorv_newSV_type(SVt_PVGV);
    SvFLAGS(gv) |= SVp_SCREAM;
    GP *gp = Zorv_newGP(gv);
    GvGP(gv) = gp;
    // The glob takes no count on cv, which the mortal list already owns, so gp_cv has to be null
    // again before the GP is freed.
    gp->gp_cv = cv;
    gp->gp_cvgen = 1;
    EXPECT_EQ(run1(ex, {(SV *)gv}), &ZV_sv_no);
    // The same cv counts as the glob's own once the generation is 0.
    gp->gp_cvgen = 0;
    EXPECT_EQ(run1(ex, {(SV *)gv}), &ZV_sv_yes);
    gp->gp_cv = nullptr;
    EXPECT_EQ(run1(ex, {(SV *)gv}), &ZV_sv_no);
    Zorv_gp_free(gv);
    SvFLAGS(gv) &= ~SVp_SCREAM;
    SvREFCNT_dec((SV *)gv);
}

TEST_F(SliceTest, DeleteLocalPutsBackTheSameValue) {
    HV *hv = hv_of({{"a", "1"}});
    SV *old_a = fetch(hv, "a");
    OP *dl = op(OP_DELETE, SCALAR, OPpLVAL_INTRO);
    Zorv_push_scope();
    // The key was absent before, so leaving the scope must not create it.
    EXPECT_EQ(run1(dl, {(SV *)hv, pv("x")}), &ZV_sv_undef);
    EXPECT_EQ(run1(dl, {(SV *)hv, pv("a")}), old_a);
    EXPECT_FALSE(has(hv, "a") || has(hv, "x"));
    Zorv_pop_scope();
    EXPECT_EQ(fetch(hv, "a"), old_a);
    EXPECT_EQ(str(old_a), "1");
    EXPECT_FALSE(has(hv, "x"));

    AV *av = av_of({"p", "q"});
    SV *old_q = AvARRAY(av)[1];
    OP *dls = op(OP_DELETE, LIST | OPf_SPECIAL, OPpLVAL_INTRO | OPpSLICE);
    Zorv_push_scope();
    // Index 1 is the last element, so removing it shortens the array to fill 0. Index 4 never
    // existed, and restoring must bring the fill back to 1, not 4.
    EXPECT_EQ(strs(run(dls, {iv(1), iv(4), (SV *)av}, 1)),
              (std::vector<std::string>{"q", "<undef>"}));
    EXPECT_EQ(AvFILLp(av), 0);
    Zorv_pop_scope();
    EXPECT_EQ(AvFILLp(av), 1);
    EXPECT_EQ(AvARRAY(av)[1], old_q);
}

TEST_F(SliceTest, HashTruth) {
    OP *bk = op(OP_BOOLKEYS, SCALAR);
    EXPECT_EQ(run1(bk, {(SV *)hv_of({})}), &ZV_sv_no);
    // Only the presence of a key counts; the empty value does not make the hash false.
    EXPECT_EQ(run1(bk, {(SV *)hv_of({{"k", ""}})}), &ZV_sv_yes);
}
