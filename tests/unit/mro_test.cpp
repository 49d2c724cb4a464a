// Linearised inheritance, the per-class record, the algorithm registry and the
// invalidation counters.
#include "objects_fixture.h"

namespace {

using Names = std::vector<std::string>;

class MroTest : public ObjectsTest {
  protected:
    // Fetches the record afresh from the class name at each use, so an assertion sees the counters
    // and cached pointers as they stand after the preceding change.
    static mro_meta *meta(const std::string &cls) { return HvMROMETA(stash(cls)); }
    static Names linear(const std::string &cls) {
        return names_of(Zorv_mro_get_linear_isa(stash(cls)));
    }
    // Reads the isa table as it stands and starts no linearisation, so the class must have been
    // linearised since its last @ISA change; until then the field can be null, as the test of
    // change counters shows for C.
    static bool in_isa_hash(const std::string &cls, const char *name) {
        return Zorv_hv_common(meta(cls)->isa, nullptr, name, strlen(name), 0, HV_ACTION_EXISTS,
                              nullptr, 0) != nullptr;
    }
    // The reverse index maps a parent's name to a nested hash whose keys are its subclasses. The
    // type check comes before the cast because a slot need not hold a hash; a missing slot or
    // another type simply means no.
    static bool in_isarev(const char *cls, const char *sub) {
        SV **svp = (SV **)Zorv_hv_common(ZV_isarev, nullptr, cls, strlen(cls), 0, HV_ACTION_SLOT,
                                         nullptr, 0);
        return svp && SvTYPE(*svp) == SVt_PVHV &&
               Zorv_hv_common((HV *)*svp, nullptr, sub, strlen(sub), 0, HV_ACTION_EXISTS, nullptr,
                              0);
    }
};

// D shows the order: B, then A beneath it, then C, whose own A is dropped because the first
// occurrence wins. S has the same diamond, X names one parent twice and Ghost is never given
// parents, while Y shows that UNIVERSAL is left out of the list even when named as a parent.
TEST_F(MroTest, DepthFirstLinearisations) {
    // Children first: each parent's change must reach the lists cached below it.
    set_isa("D", {"B", "C"});
    set_isa("B", {"A"});
    set_isa("C", {"A"});
    set_isa("P1", {"Q"});
    set_isa("P2", {"Q"});
    set_isa("S", {"P1", "P2"});
    set_isa("X", {"Ghost", "A", "Ghost"});
    set_isa("Y", {"A", "UNIVERSAL"});
    set_isa("E", {});
    stash("Lone");

    const struct {
        const char *cls;
        Names expect;
    } cases[] = {
        {"Lone", {"Lone"}},          {"E", {"E"}},
        {"D", {"D", "B", "A", "C"}}, {"S", {"S", "P1", "Q", "P2"}},
        {"X", {"X", "Ghost", "A"}},  {"Y", {"Y", "A"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(linear(c.cls), c.expect) << c.cls;

    // Comparing addresses proves the second call hands back the cached array. Because callers
    // share it, it has to be read-only.
    AV *d = Zorv_mro_get_linear_isa(stash("D"));
    EXPECT_EQ(Zorv_mro_get_linear_isa(stash("D")), d) << "computed once, then shared";
    EXPECT_TRUE(SvREADONLY(d));
    // AvFILLp is the last index, hence the inclusive bound. A shared-key string with SvLEN zero
    // has no buffer of its own, so the names borrow their text from the shared string table.
    for (I32 i = 0; i <= AvFILLp(d); i++)
        EXPECT_TRUE(SvIsSHAREDKEY(AvARRAY(d)[i]) && !SvLEN(AvARRAY(d)[i])) << i;

    // Unlike the linear list, the isa hash does contain UNIVERSAL, even for a class with no
    // parents, and it contains the class itself.
    for (const char *n : {"Lone", "UNIVERSAL"})
        EXPECT_TRUE(in_isa_hash("Lone", n)) << n;
    for (const char *n : {"D", "B", "A", "C", "UNIVERSAL"})
        EXPECT_TRUE(in_isa_hash("D", n)) << n;
    // B and C meet only in their subclass D, so a sibling must not show up among B's ancestors.
    EXPECT_FALSE(in_isa_hash("B", "C"));
    EXPECT_TRUE(SvREADONLY(meta("D")->isa));
}

TEST_F(MroTest, CyclesDieOncePastTheDepthLimit) {
    // The first assignment is harmless because Loop2 has no parents yet; the second closes the
    // loop. The lambda captures nothing, which lets it convert to the plain function pointer that
    // croak_text takes.
    EXPECT_EQ(croak_text([](void *) {
                  set_isa("Loop1", {"Loop2"});
                  set_isa("Loop2", {"Loop1"});
              }),
              "Recursive inheritance detected in package 'Loop1'");
    EXPECT_EQ(croak_text([](void *) { set_isa("Self", {"Self"}); }),
              "Recursive inheritance detected in package 'Self'");
}

TEST_F(MroTest, ChangesBumpTheClassAndItsSubclasses) {
    set_isa("B", {"A"});
    set_isa("C", {"B"});
    // The reverse index is transitive: C names B as its parent, yet it is also listed under A. A
    // change in A can thus find C without walking the tree.
    EXPECT_TRUE(in_isarev("A", "B"));
    EXPECT_TRUE(in_isarev("A", "C"));
    EXPECT_TRUE(in_isarev("B", "C"));
    EXPECT_FALSE(in_isarev("C", "B"));

    // Counters are compared with these starting values rather than with fixed numbers, since the
    // set-up above has already moved them.
    const U32 a_cache = meta("A")->cache_gen, a_pkg = meta("A")->pkg_gen;
    const U32 b_cache = meta("B")->cache_gen, c_cache = meta("C")->cache_gen;
    const U32 gen = ZV_sub_generation;

    // A method change raises pkg_gen in the class itself and cache_gen in its subclasses, here
    // both B and C. The global counter is left for changes that concern UNIVERSAL.
    Zorv_mro_method_changed_in(stash("A"));
    EXPECT_EQ(meta("A")->pkg_gen, a_pkg + 1);
    EXPECT_EQ(meta("A")->cache_gen, a_cache) << "the class's own methods are not cached";
    EXPECT_EQ(meta("B")->cache_gen, b_cache + 1);
    EXPECT_EQ(meta("C")->cache_gen, c_cache + 1);

    // A change of parents also alters what A itself inherits, so this time its own cache_gen moves
    // too. The offset of 2 on pkg_gen is one step from the method change above and one from this
    // call; C's cache_gen adds up the same way.
    set_isa("A", {"Base"});
    EXPECT_EQ(meta("A")->cache_gen, a_cache + 1);
    EXPECT_EQ(meta("A")->pkg_gen, a_pkg + 2);
    EXPECT_EQ(meta("C")->cache_gen, c_cache + 2);
    EXPECT_EQ(meta("C")->mro_linear_current, nullptr) << "dropped, recomputed on demand";
    EXPECT_EQ(meta("C")->isa, nullptr);
    EXPECT_EQ(linear("C"), (Names{"C", "B", "A", "Base"}));
    // C reaches Base only through B and A, so the new ancestor has to be recorded for indirect
    // subclasses as well.
    EXPECT_TRUE(in_isarev("Base", "C"));
    EXPECT_EQ(ZV_sub_generation, gen);

    // UNIVERSAL and whatever it inherits from reach every class at once.
    set_isa("UNIVERSAL", {"Helper"});
    // One step of the global counter stands in for visiting the classes one by one, which is why
    // C's own cache_gen stays at the value it had before.
    EXPECT_EQ(ZV_sub_generation, gen + 1);
    EXPECT_EQ(meta("C")->cache_gen, c_cache + 2);
    // Helper counts as global only because UNIVERSAL now inherits from it, so this check depends
    // on the set_isa call above.
    Zorv_mro_method_changed_in(stash("Helper"));
    EXPECT_EQ(ZV_sub_generation, gen + 2);
    Zorv_mro_method_changed_in(stash("UNIVERSAL"));
    EXPECT_EQ(ZV_sub_generation, gen + 3);
}

// A second algorithm: the reversed dfs list, cached as the registry expects.
AV *reversed(HV *stash, I32 level);
// The record holds the function's address and the function uses the record's address as its cache
// key, so one of them must be declared ahead. The 3 is the length of "rev".
const mro_alg rev_alg = {reversed, "rev", 3, 0, 0};

AV *reversed(HV *stash, I32) {
    mro_meta *m = HvMROMETA(stash);
    // A list stored by an earlier call is returned as is, which gives this algorithm the same
    // stable array address that dfs has.
    if (SV *data = Zorv_mro_get_private_data(m, &rev_alg))
        return (AV *)data;
    const mro_alg *dfs = Zorv_mro_get_from_name(Zorv_sv_2mortal(Zorv_newSVpvn("dfs", 3)));
    AV *from = dfs->resolve(stash, 0);
    AV *av = (AV *)Zorv_newSV_type(SVt_PVAV);
    // Walks from the last index down, so {K, A} becomes {A, K}; the index is signed so that an
    // empty list, with last index -1, ends the loop at once. Each name is copied because the dfs
    // array stays cached and must not share its scalars.
    for (I32 i = AvFILLp(from); i >= 0; i--)
        Zorv_av_push(av, Zorv_newSVsv(AvARRAY(from)[i]));
    return (AV *)Zorv_mro_set_private_data(m, &rev_alg, (SV *)av);
}

TEST_F(MroTest, SwitchingAlgorithmsKeepsEachOnesData) {
    SV *rev = Zorv_sv_2mortal(Zorv_newSVpvn("rev", 3));
    SV *dfs = Zorv_sv_2mortal(Zorv_newSVpvn("dfs", 3));
    // An unregistered name gives null here, whereas mro_set_mro dies on one, as the end of this
    // test shows.
    EXPECT_EQ(Zorv_mro_get_from_name(rev), nullptr);
    Zorv_mro_register(&rev_alg);
    EXPECT_EQ(Zorv_mro_get_from_name(rev), &rev_alg);

    set_isa("K", {"A"});
    mro_meta *m = meta("K");
    AV *by_dfs = Zorv_mro_get_linear_isa(stash("K"));
    // Plants one entry in the next-method cache so that the switch below has something to clear.
    m->mro_nextmethod = (HV *)Zorv_newSV_type(SVt_PVHV);
    Zorv_hv_common(m->mro_nextmethod, nullptr, "x", 1, 0, HV_ACTION_STORE, Zorv_newSViv(1), 0);

    const U32 cache = m->cache_gen;
    Zorv_mro_set_mro(m, dfs);
    EXPECT_EQ(m->cache_gen, cache) << "the current algorithm again changes nothing";
    EXPECT_EQ(m->mro_linear_current, (SV *)by_dfs);

    // A real switch drops the current list and empties the next-method cache, since both depend on
    // the order of classes. The hash itself is kept, only its keys go. The dfs list moves to
    // mro_linear_all, which is needed once a second algorithm has data.
    Zorv_mro_set_mro(m, rev);
    EXPECT_EQ(m->cache_gen, cache + 1);
    EXPECT_EQ(m->mro_which, &rev_alg);
    EXPECT_EQ(m->mro_linear_current, nullptr);
    EXPECT_EQ(HvTOTALKEYS(m->mro_nextmethod), 0);
    ASSERT_NE(m->mro_linear_all, nullptr);
    // HvMAX is the highest bucket index, so 1 means two buckets, enough for the dfs list already
    // there and the rev list added by the next call.
    EXPECT_EQ(HvMAX(m->mro_linear_all), 1u);
    EXPECT_EQ(linear("K"), (Names{"A", "K"}));
    EXPECT_EQ(HvTOTALKEYS(m->mro_linear_all), 2);

    Zorv_mro_set_mro(m, dfs);
    EXPECT_EQ(Zorv_mro_get_linear_isa(stash("K")), by_dfs) << "found again, not recomputed";
    EXPECT_EQ(m->mro_linear_current, (SV *)by_dfs);

    // Registering a name again replaces the algorithm.
    static const mro_alg other = {reversed, "rev", 3, 0, 0};
    // Both records have equal contents, so only the address tells which one the registry returns.
    // The new record is static because the registry keeps that address after this block ends.
    Zorv_mro_register(&other);
    EXPECT_EQ(Zorv_mro_get_from_name(rev), &other);

    EXPECT_EQ(croak_text([](void *) {
                  Zorv_mro_set_mro(HvMROMETA(stash("K")),
                                   Zorv_sv_2mortal(Zorv_newSVpvn("nope", 4)));
              }),
              "Invalid mro name: 'nope'");
}

TEST_F(MroTest, AnonymousTablesAndBrokenRecordsDie) {
    const struct {
        void (*f)(void *);
        const char *text;
    } cases[] = {
        {[](void *) { Zorv_mro_get_linear_isa((HV *)Zorv_newSV_type(SVt_PVHV)); },
         "Can't linearize anonymous symbol table"},
        {[](void *) {
             // Having a record is not enough: the table still has no name to put at the head of
             // the list, so it fails just like the bare one.
             HV *hv = (HV *)Zorv_newSV_type(SVt_PVHV);
             Zorv_mro_meta_init(hv);
             Zorv_mro_get_linear_isa(hv);
         },
         "Can't linearize anonymous symbol table"},
        {[](void *) { Zorv_mro_isa_changed_in((HV *)Zorv_newSV_type(SVt_PVHV)); },
         "Can't call mro_isa_changed_in() on anonymous symbol table"},
        {[](void *) { Zorv_mro_method_changed_in((HV *)Zorv_newSV_type(SVt_PVHV)); },
         "Can't call mro_method_changed_in() on anonymous symbol table"},
        {[](void *) {
             // Breaks a class that no other test uses, so the null algorithm is met by this one
             // call alone.
             HvMROMETA(stash("Broken"))->mro_which = nullptr;
             Zorv_mro_get_linear_isa(stash("Broken"));
         },
         "panic: invalid MRO!"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(croak_text(c.f), c.text);
}

// Calls the native sub NAME with string arguments; the number of results.
I32 call_native(const char *name, std::initializer_list<const char *> args) {
    // The mark has to go down before the arguments, because the callee counts its arguments from
    // it. Extending may move the stack, so sp is taken from the result, and the global pointer is
    // updated before the call.
    SV **sp = ZV_stack_sp;
    push_mark(sp);
    sp = extend_arg_stack(sp, (I32)args.size());
    for (const char *a : args)
        *++sp = Zorv_sv_2mortal(Zorv_newSVpv(a, 0));
    ZV_stack_sp = sp;
    const I32 n = Zorv_call_sv((SV *)GvCV(Zorv_gv_fetchpv(name, 0, SVt_PVCV)), G_ARRAY);
    // Pops the results so that the stack is level again; callers learn how many there were but not
    // what they held.
    ZV_stack_sp -= n;
    return n;
}

TEST_F(MroTest, BootRegistersDfsAndTheMethodChangeSub) {
    // Empties the registry first, so that finding dfs afterwards proves that booting put it there.
    // Existing classes must still point at the same record, which the check on main confirms.
    Zorv_hv_clear(ZV_registered_mros);
    Zorv_boot_core_mro();
    const mro_alg *dfs = Zorv_mro_get_from_name(Zorv_sv_2mortal(Zorv_newSVpvn("dfs", 3)));
    ASSERT_NE(dfs, nullptr);
    EXPECT_EQ(dfs, meta("main")->mro_which);
    CV *cv = GvCV(Zorv_gv_fetchpv("mro::method_changed_in", 0, SVt_PVCV));
    ASSERT_NE(cv, nullptr);
    EXPECT_TRUE(CvFLAGS(cv) & CVf_ISXSUB);
    // A sub keeps its prototype in its string slot; "$" asks for one scalar argument.
    EXPECT_EQ(std::string(SvPVX(cv), SvCUR(cv)), "$");

    set_isa("Kid", {"Dad"});
    const U32 dad_pkg = meta("Dad")->pkg_gen, kid_cache = meta("Kid")->cache_gen;
    // Depth is kept as an offset because the stack may be reallocated during the call, which would
    // make a saved pointer useless.
    const I32 depth = (I32)(ZV_stack_sp - ZV_stack_base);
    EXPECT_EQ(call_native("mro::method_changed_in", {"Dad"}), 0);
    EXPECT_EQ((I32)(ZV_stack_sp - ZV_stack_base), depth);
    EXPECT_EQ(meta("Dad")->pkg_gen, dad_pkg + 1);
    EXPECT_EQ(meta("Kid")->cache_gen, kid_cache + 1);

    // Too few and too many arguments give the same usage message, and an unknown class is an error
    // rather than being created on the fly.
    const struct {
        void (*f)(void *);
        const char *text;
    } cases[] = {
        {[](void *) { call_native("mro::method_changed_in", {}); },
         "Usage: mro::method_changed_in(classname)"},
        {[](void *) { call_native("mro::method_changed_in", {"Dad", "Kid"}); },
         "Usage: mro::method_changed_in(classname)"},
        {[](void *) { call_native("mro::method_changed_in", {"Nowhere"}); },
         "No such class: 'Nowhere'!"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(croak_text(c.f), c.text);
}

} // namespace
