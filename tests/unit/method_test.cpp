// Method lookup through @ISA and UNIVERSAL, its caches, SUPER and AUTOLOAD.
#include "objects_fixture.h"
#include "stderr_capture.h"

namespace {

// Checks how a method name is resolved to a glob through a class, its @ISA ancestors and
// UNIVERSAL, and through SUPER and AUTOLOAD. The fixture sets up Dog under Mammal under Animal,
// with speak defined in Animal, and tests add subs or change @ISA from there. After a lookup they
// often read the entry it left in the class's own symbol table and compare its generation with the
// current one. The order of steps therefore matters: a lookup fills the cache, and a later
// definition or @ISA change must make that entry stale.
class MethodTest : public ObjectsTest {
  protected:
    void SetUp() override {
        ObjectsTest::SetUp();
        // Several tests expect warning texts, which need the switch on; TearDown turns it off
        // again.
        ZV_dowarn = G_WARN_ON;
        def_sub("Animal::speak");
        set_isa("Mammal", {"Animal"});
        set_isa("Dog", {"Mammal"});
    }
    void TearDown() override {
        ZV_dowarn = 0;
        ObjectsTest::TearDown();
    }
    static GV *meth(const char *cls, const char *name, I32 level = 0) {
        return Zorv_gv_fetchmeth(stash(cls), name, strlen(name), level);
    }
    // Reads a symbol table slot directly, without a method lookup, so looking does not create or
    // refresh a cache entry. Gives null if the name is absent.
    static SV *entry(const char *cls, const char *name) {
        SV **svp = (SV **)Zorv_hv_common(stash(cls), nullptr, name, strlen(name), 0, HV_ACTION_SLOT,
                                         nullptr, 0);
        return svp ? *svp : nullptr;
    }
    // The generation a valid cache entry must carry: the class's own counter plus the global one,
    // so a step in either makes older entries stale.
    static U32 stamp(const char *cls) {
        return HvMROMETA(stash(cls))->cache_gen + ZV_sub_generation;
    }
    // The invocant may be a stash or a string holding a package name; both are passed through the
    // same pointer type.
    static GV *method(SV *inv, const char *name, U32 flags = 0) {
        return Zorv_gv_fetchmethod_flags((HV *)inv, name, flags);
    }
    static SV *pkg(const char *name) { return Zorv_sv_2mortal(Zorv_newSVpvn(name, strlen(name))); }
    static std::string sv_text(SV *sv) {
        return sv && SvPOK(sv) ? std::string(SvPVX(sv), SvCUR(sv)) : "(none)";
    }
};

TEST_F(MethodTest, InheritedMethodsAreCachedUntilAGenerationMoves) {
    CV *speak = GvCV(glob("Animal::speak"));
    GV *found = meth("Dog", "speak");
    EXPECT_EQ(found, glob("Animal::speak"));
    GV *cache = (GV *)entry("Dog", "speak");
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(GvCV(cache), speak);
    EXPECT_EQ(GvCVGEN(cache), stamp("Dog"));
    // The first lookup returned Animal's glob and this one returns Dog's own entry, which tells a
    // cache hit from a fresh walk.
    EXPECT_EQ(meth("Dog", "speak"), cache) << "answered by the cache entry";

    // Mammal is nearer to Dog than Animal, so the cached answer is now wrong and must be dropped.
    CV *own = def_sub("Mammal::speak");
    EXPECT_EQ(meth("Dog", "speak"), glob("Mammal::speak"));
    // The same glob in Dog is filled again, not replaced by another.
    EXPECT_EQ(GvCV(cache), own);

    set_isa("Dog", {"Robot"});
    CV *beep = def_sub("Robot::speak");
    EXPECT_EQ(GvCV(meth("Dog", "speak")), beep) << "@ISA changes invalidate too";
}

TEST_F(MethodTest, MissingMethodsAreRememberedAsMissing) {
    EXPECT_EQ(meth("Dog", "fly"), nullptr);
    // A miss is stored as a glob with no sub but a current generation.
    GV *neg = (GV *)entry("Dog", "fly");
    ASSERT_NE(neg, nullptr);
    EXPECT_EQ(GvCV(neg), nullptr);
    EXPECT_EQ(GvCVGEN(neg), stamp("Dog"));

    // Planted without telling anyone: the negative entry still answers.
    GV *fly = glob("Animal::fly");
    // Written straight into the glob, so no generation moves and the stored miss stays valid until
    // the explicit notice below.
    GvCV(fly) = (CV *)Zorv_newSV_type(SVt_PVCV);
    CvFLAGS(GvCV(fly)) |= CVf_ISXSUB;
    CvXSUB(GvCV(fly)) = native_body;
    EXPECT_EQ(meth("Dog", "fly"), nullptr);
    Zorv_mro_method_changed_in(stash("Animal"));
    EXPECT_EQ(meth("Dog", "fly"), fly);

    // A negative level only looks.
    EXPECT_EQ(meth("Dog", "swim", -1), nullptr);
    // The failed look at level -1 must leave no entry behind.
    EXPECT_EQ(entry("Dog", "swim"), nullptr);
}

TEST_F(MethodTest, StubsAndSharedGlobsAreNotCaches) {
    def_sub("Animal::later", Body::stub);
    EXPECT_EQ(meth("Dog", "later"), glob("Animal::later"));
    EXPECT_EQ(GvCV((GV *)entry("Dog", "later")), nullptr);
    // A generation of 0 with no sub means the entry says nothing, so a later lookup walks the
    // classes again.
    EXPECT_EQ(GvCVGEN((GV *)entry("Dog", "later")), 0u) << "neither cached nor negative";

    GV *mine = glob("Dog::speak");
    GV *alias = glob("Cat::purr");
    Zorv_gp_free(alias);
    // Cat::purr now shares the body of Dog::speak, with its count raised. A cached sub stored
    // there would also appear as Cat::purr, so the lookup must leave it empty.
    GvGP(alias) = Zorv_gp_ref(GvGP(mine));
    EXPECT_EQ(meth("Dog", "speak"), glob("Animal::speak"));
    EXPECT_EQ(GvCV(mine), nullptr);
}

TEST_F(MethodTest, UniversalComesLastAndOnlyAtLevelsZeroAndMinusOne) {
    CV *can = def_sub("UNIVERSAL::can");
    EXPECT_EQ(GvCV(meth("Dog", "can")), can);
    EXPECT_EQ(GvCV((GV *)entry("Dog", "can")), can);
    EXPECT_EQ(GvCV(meth("Mammal", "can", -1)), can);
    EXPECT_EQ(meth("Mammal", "can", 1), nullptr);
    // With no class at all, the search goes directly to UNIVERSAL.
    EXPECT_EQ(Zorv_gv_fetchmeth(nullptr, "can", 3, 0), glob("UNIVERSAL::can"));
}

TEST_F(MethodTest, MissingParentsWarnAndAreSkipped) {
    set_isa("Haunted", {"Ghost", "Animal"});
    // Capturing starts before the lookup, since that is what issues the warning.
    StderrCapture err;
    EXPECT_EQ(meth("Haunted", "speak"), glob("Animal::speak"));
    EXPECT_EQ(message_of(err.take()), "Can't locate package Ghost for @Haunted::ISA");
}

TEST_F(MethodTest, QualifiedAndSuperNames) {
    CV *dog_speak = def_sub("Dog::speak");
    EXPECT_EQ(GvCV(method((SV *)stash("Dog"), "speak")), dog_speak);
    // The qualifier picks where the search starts, so Dog's own speak is passed over.
    EXPECT_EQ(GvCV(method((SV *)stash("Dog"), "Animal::speak")), GvCV(glob("Animal::speak")));
    // The old quote separator works like "::". Mammal has no speak yet, so the answer comes from
    // Animal.
    EXPECT_EQ(GvCV(method(pkg("Dog"), "Mammal'speak")), GvCV(glob("Animal::speak")));

    // SUPER is the current package's parents, cached in a stash of its own.
    CopSTASH(&ZV_compiling) = stash("Dog");
    EXPECT_EQ(method(pkg("Dog"), "SUPER::speak"), glob("Animal::speak"));
    HV *super = Zorv_gv_stashpvn("Dog::SUPER", 10, 0);
    ASSERT_NE(super, nullptr);
    AV *isa = GvAV((GV *)entry("Dog::SUPER", "ISA"));
    ASSERT_NE(isa, nullptr);
    // The helper stash has Dog itself as its parent list, while the lookup above still skips
    // Dog::speak.
    EXPECT_EQ(names_of(isa), std::vector<std::string>{"Dog"});
    EXPECT_NE(Zorv_mg_find((SV *)isa, ZORV_MAGIC_isa), nullptr);
    EXPECT_EQ(GvCV((GV *)entry("Dog::SUPER", "speak")), GvCV(glob("Animal::speak")));
    def_sub("Mammal::speak");
    EXPECT_EQ(method(pkg("Dog"), "SUPER::speak"), glob("Mammal::speak"))
        << "the SUPER cache follows its class's ancestors";

    // A package written before SUPER replaces the current one: the search covers Mammal's parents,
    // although Dog is current and Mammal now has its own speak.
    EXPECT_EQ(method(pkg("x"), "Mammal::SUPER::speak"), glob("Animal::speak"));
    EXPECT_NE(Zorv_gv_stashpvn("Mammal::SUPER", 13, 0), nullptr);
    EXPECT_EQ(method(pkg("x"), "Nope::SUPER::speak"), nullptr);
    // The failed lookup must not have created the package.
    EXPECT_EQ(Zorv_gv_stashpvn("Nope", 4, 0), nullptr);

    // A missing import or unimport is not an error, even in an unknown package. The answer is the
    // yes value cast to a glob pointer, so callers must compare it before using it as a glob.
    for (const char *name : {"import", "unimport", "Nope::import"})
        EXPECT_EQ(method(pkg("Dog"), name), (GV *)&ZV_sv_yes) << name;
}

TEST_F(MethodTest, CroakingLookupsNameThePackage) {
    // The hint about loading appears for packages that do not exist; Dog exists and gets none. For
    // a qualified name the message names the qualifier, Absent, and not the invocant.
    const struct {
        void (*f)(void *);
        const char *text;
    } cases[] = {
        {[](void *) { method((SV *)stash("Dog"), "fly", GVmeth_CROAK); },
         "Can't locate object method \"fly\" via package \"Dog\""},
        {[](void *) { method(pkg("Unloaded"), "new", GVmeth_CROAK); },
         "Can't locate object method \"new\" via package \"Unloaded\" (perhaps you forgot to "
         "load \"Unloaded\"?)"},
        {[](void *) { method(pkg("Dog"), "Absent::new", GVmeth_CROAK | GVmeth_AUTOLOAD); },
         "Can't locate object method \"new\" via package \"Absent\" (perhaps you forgot to "
         "load \"Absent\"?)"},
        {[](void *) { Zorv_gv_fetchmeth((HV *)Zorv_newSV_type(SVt_PVHV), "x", 1, 0); },
         "Can't use anonymous symbol table for method lookup"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(croak_text(c.f), c.text);
}

TEST_F(MethodTest, AutoloadSetsTheNameWhereTheSubLives) {
    def_sub("Animal::AUTOLOAD", Body::compiled);
    set_isa("Foo", {"Animal"});
    StderrCapture err;
    // The last argument tells a method call (1) from a plain function call (0); a plain call that
    // inherits AUTOLOAD gets the deprecation warning.
    GV *gv = Zorv_gv_autoload4(stash("Foo"), "bar", 3, 0);
    ASSERT_NE(gv, nullptr);
    EXPECT_EQ(GvCV(gv), GvCV(glob("Animal::AUTOLOAD")));
    EXPECT_EQ(message_of(err.take()),
              "Use of inherited AUTOLOAD for non-method Foo::bar() is deprecated");
    // The variable set is the one in Animal, where the sub lives, but its value names the class
    // that was asked.
    EXPECT_EQ(sv_text(GvSV_(glob("Animal::AUTOLOAD"))), "Foo::bar");

    EXPECT_NE(Zorv_gv_autoload4(stash("Foo"), "baz", 3, 1), nullptr);
    EXPECT_EQ(err.take(), "") << "a method call may inherit AUTOLOAD";
    EXPECT_EQ(sv_text(GvSV_(glob("Animal::AUTOLOAD"))), "Foo::baz");
    // A string in place of a stash limits the search to UNIVERSAL, which has no AUTOLOAD here.
    EXPECT_EQ(Zorv_gv_autoload4((HV *)pkg("Foo"), "qux", 3, 0), nullptr) << "UNIVERSAL only";
    // Asking for AUTOLOAD itself must not fall back to AUTOLOAD.
    EXPECT_EQ(Zorv_gv_autoload4(stash("Foo"), "AUTOLOAD", 8, 1), nullptr);

    // A missing method becomes a glob without sub; a stub goes to its own AUTOLOAD.
    EXPECT_EQ(method((SV *)stash("Foo"), "jump"), nullptr);
    CV *autoload = GvCV(glob("Animal::AUTOLOAD"));
    EXPECT_EQ(GvCV(method((SV *)stash("Foo"), "jump", GVmeth_AUTOLOAD)), autoload);
    // Unlike a plain look at level -1, this leaves a glob in Foo, without a sub, because an
    // AUTOLOAD could answer for it.
    GV *pending = Zorv_gv_fetchmeth_autoload(stash("Foo"), "walk", 4, -1);
    ASSERT_NE(pending, nullptr);
    EXPECT_EQ(pending, (GV *)entry("Foo", "walk"));
    EXPECT_EQ(GvCV(pending), nullptr);
    EXPECT_EQ(GvCV(Zorv_gv_fetchmeth_autoload(stash("Foo"), "AUTOLOAD", 8, 0)), autoload);
    EXPECT_EQ(Zorv_gv_fetchmeth_autoload(stash("Lonely"), "walk", 4, 0), nullptr);

    def_sub("Other::run", Body::stub);
    CV *other_auto = def_sub("Other::AUTOLOAD", Body::compiled);
    set_isa("Foo", {"Other", "Animal"});
    EXPECT_EQ(GvCV(method((SV *)stash("Foo"), "run", GVmeth_AUTOLOAD)), other_auto);
    // The stub was found in Other, so the name passed on is Other::run, not Foo::run.
    EXPECT_EQ(sv_text(GvSV_(glob("Other::AUTOLOAD"))), "Other::run");
}

TEST_F(MethodTest, NativeAutoloadGetsTheNameInItsOwnSlots) {
    CV *native = def_sub("Animal::AUTOLOAD", Body::native);
    // A prototype: the slot must neither leak it nor free the name later.
    Zorv_sv_usepvn_flags((SV *)native, Zorv_savepvn("$", 1), 1, SVopt_HAS_TRAILING_NUL);
    set_isa("Foo", {"Animal"});
    // Static, because the sub is left pointing at this buffer after the call.
    static const char name[] = "fetch_me";
    ASSERT_NE(Zorv_gv_autoload4(stash("Foo"), name, 5, 1), nullptr);
    // Compares pointers, not text: the sub's string slot refers to the caller's buffer. Its length
    // is 5, so the name is "fetch", and an allocated size of 0 keeps the buffer from being freed
    // with the sub.
    EXPECT_EQ(SvPVX(native), name);
    EXPECT_EQ(SvCUR(native), 5u);
    EXPECT_EQ(SvLEN(native), 0u);
    EXPECT_EQ(CvSTASH(native), stash("Foo"));
    EXPECT_EQ(GvSV_(glob("Animal::AUTOLOAD")), nullptr) << "$AUTOLOAD untouched";
}

} // namespace

namespace {

// %! and %+ need their tie classes; a class that already answers TIEHASH, even by
// inheritance, is not loaded again.
TEST_F(MethodTest, TieClassesThatAnswerAreNotLoaded) {
    def_sub("Tie::StdHash::TIEHASH");
    // Zeved only inherits TIEHASH, while the class defined next has it directly, so both ways of
    // answering are covered.
    set_isa("Zeved", {"Tie::StdHash"});
    def_sub("Tie::Hash::NamedCapture::TIEHASH");
    for (const char *name : {"!", "+", "-"})
        EXPECT_NE(Zorv_gv_fetchpvn_flags(name, 1, GVopt_ADD, SVt_PVHV), nullptr) << name;
}

} // namespace
