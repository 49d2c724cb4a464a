// The uninitialized-value warning and the names it finds in the op tree.
#include "stderr_capture.h"
#include "value_helpers.h"

#include <string>
#include <vector>

namespace {

// Checks which variable name, if any, the uninitialized-value warning gives. A test builds a small
// op tree by hand over globs with undefined scalars, then hands its root and one value to
// warning(), which makes the op current, captures stderr and cuts the location. The result is
// compared with the text from in(). Values are matched by identity, so a test passes the very
// scalar of a glob, or a fresh mortal that belongs to no variable. Ops, globs and stashes are
// recorded as they are made and freed in TearDown.
class UninitTest : public ZorvTest {
  protected:
    HV *main_ = nullptr;
    std::vector<HV *> stashes_;
    std::vector<GV *> globs_;
    std::vector<OP *> ops_;

    void SetUp() override {
        ZorvTest::SetUp();
        main_ = stash("main");
    }
    void TearDown() override {
        // Both globals may point to things freed just below, so they are cleared first.
        ZV_op = nullptr;
        ZV_defgv = nullptr;
        for (OP *o : ops_)
            Zorv_safesysfree(o);
        for (GV *gv : globs_)
            free_glob(gv);
        for (HV *hv : stashes_)
            free_stash(hv);
        ZorvTest::TearDown();
    }

    HV *stash(const char *name) {
        stashes_.push_back(new_stash(name));
        return stashes_.back();
    }

    // A glob of the package with an undefined scalar.
    GV *glob(const char *name, HV *stash = nullptr) {
        GV *gv = new_glob(stash ? stash : main_, name);
        // The scalar is fresh and undefined, and its address is what the tests pass as the
        // offending value.
        GvSV_(gv) = Zorv_newSV(0);
        globs_.push_back(gv);
        return gv;
    }

    // An op with the given kids, built by hand and freed by the fixture.
    OP *op(I32 type, std::vector<OP *> kids = {}, U8 flags = 0) {
        // Every op gets the size of a LOOP, so that svop can store its op_sv in the same block.
        // Zeroing leaves all links null until they are set.
        LISTOP *o = (LISTOP *)Zorv_safesyscalloc(1, sizeof(LOOP));
        o->op_type = (U16)type;
        o->op_flags = flags;
        if (!kids.empty()) {
            // Without this flag op_first does not count as a list of kids.
            o->op_flags |= OPf_KIDS;
            o->op_first = kids.front();
            o->op_last = kids.back();
            // The last kid keeps the null sibling from the zeroed block, which ends the list. An
            // op can be the kid of one parent only, since its single sibling link is written here.
            for (size_t i = 0; i + 1 < kids.size(); i++)
                kids[i]->op_sibling = kids[i + 1];
        }
        ops_.push_back((OP *)o);
        return (OP *)o;
    }
    OP *svop(I32 type, SV *sv) {
        OP *o = op(type);
        cSVOPx(o)->op_sv = sv;
        return o;
    }
    OP *gvsv(GV *gv) { return svop(OP_GVSV, (SV *)gv); }
    OP *gvop(GV *gv) { return svop(OP_GV, (SV *)gv); }
    // The op does not own the constant; being mortal, it is released with the temporaries.
    OP *constant(SV *sv) { return svop(OP_CONST, Zorv_sv_2mortal(sv)); }

    // The warning for sv while o runs, without its " at ..." tail.
    static std::string warning(OP *o, SV *sv) {
        StderrCapture err;
        ZV_op = o;
        Zorv_report_uninit(sv);
        // Reset at once, so that a later call runs without a current op unless it sets one.
        ZV_op = nullptr;
        std::string text = err.take();
        const size_t at = text.find(" at ");
        if (at != std::string::npos)
            return text.substr(0, at);
        // A warning without a location ends in ".\n". Those two characters are cut, so both forms
        // compare with the same bare text.
        return text.size() > 2 && text.compare(text.size() - 2, 2, ".\n") == 0
                   ? text.substr(0, text.size() - 2)
                   : text;
    }
    static std::string in(const char *name, I32 type) {
        // An empty name adds no space, which gives "Use of uninitialized value in ..." with single
        // spaces.
        return std::string("Use of uninitialized value") + (*name ? " " : "") + name + " in " +
               ZV_op_desc[type];
    }
};

TEST_F(UninitTest, WithoutACurrentOpTheWarningIsBare) {
    GV *x = glob("x");
    EXPECT_EQ(warning(nullptr, GvSV_(x)), "Use of uninitialized value");
    EXPECT_EQ(warning(nullptr, nullptr), "Use of uninitialized value");
    EXPECT_EQ(warning(gvsv(x), nullptr), in("", OP_GVSV)) << "no value: no name";
}

TEST_F(UninitTest, PackageScalarsAreNamedWithTheirPackage) {
    HV *foo = stash("Foo");
    GV *y = glob("y");
    GV *z = glob("z", foo);
    GV *ctl = glob("\027"); // $^W
    // The constant is defined and so cannot be the culprit, which leaves $y as the one candidate.
    OP *cat = op(OP_CONCAT, {gvsv(y), constant(Zorv_newSVpv("s", 0))});
    EXPECT_EQ(warning(cat, GvSV_(y)), in("$y", OP_CONCAT));
    OP *add = op(OP_ADD, {gvsv(z), constant(Zorv_newSViv(1))});
    // Names from main are printed without a package, others in full: $y but $Foo::z.
    EXPECT_EQ(warning(add, GvSV_(z)), in("$Foo::z", OP_ADD));
    OP *neg = op(OP_NEGATE, {gvsv(ctl)});
    EXPECT_EQ(warning(neg, GvSV_(ctl)), in("$^W", OP_NEGATE));
    // Guessing: the only variable read is named even when the value differs.
    EXPECT_EQ(warning(neg, Zorv_sv_newmortal()), in("$^W", OP_NEGATE));
    // Where the op may produce undef itself, only the very value is named.
    OP *substr = op(OP_SUBSTR, {gvsv(y)});
    EXPECT_EQ(warning(substr, Zorv_sv_newmortal()), in("", OP_SUBSTR));
    EXPECT_EQ(warning(substr, GvSV_(y)), in("$y", OP_SUBSTR));
    // Of two variables only the one holding the value is named.
    OP *two = op(OP_ADD, {gvsv(y), gvsv(z)});
    EXPECT_EQ(warning(two, GvSV_(z)), in("$Foo::z", OP_ADD));
    // Two candidates and a value that belongs to neither: a guess could be wrong, so no name is
    // given.
    EXPECT_EQ(warning(two, Zorv_sv_newmortal()), in("", OP_ADD));
    // A native sub's frame cannot be named from.
    EXPECT_EQ(warning(op(OP_ENTERSUB, {gvsv(y)}), GvSV_(y)), in("", OP_ENTERSUB));
}

TEST_F(UninitTest, ElementsAreNamedByConstantOrFoundSubscript) {
    GV *h = glob("h");
    GvHV(h) = (HV *)Zorv_newSV_type(SVt_PVHV);
    SV *hval = Zorv_newSV(0);
    Zorv_hv_common_key_len(GvHV(h), "foo", 3, HV_ACTION_STORE, hval, 0);
    GV *a = glob("a");
    GvAV(a) = (AV *)Zorv_newSV_type(SVt_PVAV);
    // Six elements with index 3 undefined, so the expected name $a[3] can only come from the right
    // position.
    for (int i = 0; i < 6; i++)
        Zorv_av_push(GvAV(a), i == 3 ? Zorv_newSV(0) : Zorv_newSViv(i));
    SV *elem3 = AvARRAY(GvAV(a))[3];
    GV *i = glob("i");
    GV *u = glob("u");

    OP *helem = op(OP_HELEM, {op(OP_RV2HV, {gvop(h)}), constant(Zorv_newSVpv("foo", 0))});
    OP *add = op(OP_ADD, {helem, constant(Zorv_newSViv(1))});
    // The constant subscript names the element directly, after the lookup shows that it holds the
    // reported value.
    EXPECT_EQ(warning(add, hval), in("$h{\"foo\"}", OP_ADD));

    OP *aelem = op(OP_AELEM, {op(OP_RV2AV, {gvop(a)}), gvsv(i)});
    OP *add2 = op(OP_ADD, {aelem, constant(Zorv_newSViv(1))});
    // The subscript is a variable, so the array is searched for the value itself and the index
    // found is printed.
    EXPECT_EQ(warning(add2, elem3), in("$a[3]", OP_ADD));
    // When the search finds nothing, the warning falls back to the container alone.
    EXPECT_EQ(warning(add2, Zorv_sv_newmortal()), in("within @a", OP_ADD));
    OP *hcomputed = op(OP_HELEM, {op(OP_RV2HV, {gvop(h)}), gvsv(i)});
    EXPECT_EQ(warning(op(OP_NEGATE, {hcomputed}), hval), in("$h{\"foo\"}", OP_NEGATE));

    // The element op converting its subscript: the subscript was undefined.
    OP *byu = op(OP_AELEM, {op(OP_RV2AV, {gvop(a)}), gvsv(u)});
    EXPECT_EQ(warning(byu, GvSV_(u)), in("$u", OP_AELEM));

    // exists looks through its nulled element op at the subscript.
    OP *nulled = op(OP_NULL, {op(OP_RV2HV, {gvop(h)}), gvsv(u)});
    // A nulled op keeps its former type in op_targ. This is how exists can tell that its kid was a
    // hash element.
    nulled->op_targ = OP_HELEM;
    EXPECT_EQ(warning(op(OP_EXISTS, {nulled}), GvSV_(u)), in("$u", OP_EXISTS));

    // A whole array: the element found.
    OP *whole = op(OP_RV2AV, {gvop(a)});
    EXPECT_EQ(warning(op(OP_NEGATE, {whole}), elem3), in("$a[3]", OP_NEGATE));
}

TEST_F(UninitTest, LargeOrMagicalAggregatesAreNotSearched) {
    GV *h = glob("h");
    HV *hv = GvHV(h) = (HV *)Zorv_newSV_type(SVt_PVHV);
    GV *k = glob("k");
    SV *target = Zorv_newSV(0);
    // The hash starts with a single entry, and the search finds the value under "t".
    Zorv_hv_common_key_len(hv, "t", 1, HV_ACTION_STORE, target, 0);
    OP *helem = op(OP_NEGATE, {op(OP_HELEM, {op(OP_RV2HV, {gvop(h)}), gvsv(k)})});
    EXPECT_EQ(warning(helem, target), in("$h{\"t\"}", OP_NEGATE));
    for (int n = 0; n < 1000; n++) {
        const std::string key = "key" + std::to_string(n);
        Zorv_hv_common_key_len(hv, key.data(), (I32)key.size(), HV_ACTION_STORE, Zorv_newSViv(n),
                               0);
    }
    // Same op, same value, but 1001 entries now: the hash is too large to search, so just its name
    // is given.
    EXPECT_EQ(warning(helem, target), in("within %h", OP_NEGATE));
}

TEST_F(UninitTest, PrintNamesOnlyTheVeryValueAndSkipsTheHandle) {
    GV *x = glob("x");
    GV *y = glob("y");
    GV *out = glob("STDOUT");
    OP *print = op(OP_PRINT, {op(OP_PUSHMARK), gvsv(x), gvsv(y)});
    EXPECT_EQ(warning(print, GvSV_(y)), in("$y", OP_PRINT));
    // print has two variables here and the value is neither of them, so the warning stays without
    // a name.
    EXPECT_EQ(warning(print, Zorv_sv_newmortal()), in("", OP_PRINT));
    // OPf_STACKED says that the first kid after the pushmark is the file handle. It must be
    // skipped, or STDOUT would count as a candidate.
    OP *to = op(OP_PRINT, {op(OP_PUSHMARK), gvop(out), gvsv(x)}, OPf_STACKED);
    EXPECT_EQ(warning(to, GvSV_(x)), in("$x", OP_PRINT));
    // One-argument open names the scalar of its glob.
    EXPECT_EQ(warning(op(OP_OPEN, {op(OP_PUSHMARK), gvop(x)}), GvSV_(x)), in("$x", OP_OPEN));
}

TEST_F(UninitTest, DefaultVariableAndSeparatorNames) {
    GV *defgv = glob("_");
    ZV_defgv = defgv;
    // The match has no kids, which means it reads the default variable.
    EXPECT_EQ(warning(op(OP_MATCH), GvSV_(defgv)), in("$_", OP_MATCH));
    SV *rs_target = Zorv_newSV(0);
    SV *saved_rs = ZV_rs;
    // The separator is set to a reference to an undefined value. The reference takes the only
    // count of rs_target, so releasing ZV_rs frees both.
    ZV_rs = Zorv_newRV_noinc(rs_target);
    EXPECT_EQ(warning(op(OP_CHOMP, {op(OP_PUSHMARK)}), rs_target), in("${$/}", OP_CHOMP));
    SvREFCNT_dec(ZV_rs);
    // The separator belongs to the interpreter and must be back in place before teardown.
    ZV_rs = saved_rs;
}

void runcv_probe(void *) {
    Zorv_find_runcv(nullptr);
}

TEST_F(UninitTest, LexicalsAreNamedFromThePadNames) {
    // The lexical lookup depends on finding the running sub, so the test is skipped where that
    // call is not ready.
    if (!service_ready(runcv_probe))
        GTEST_SKIP() << "needs the running sub";
    // Outside any sub the main program runs.
    CV *cv = (CV *)Zorv_newSV_type(SVt_PVCV);
    CvPADLIST(cv) = Zorv_pad_new(0);
    ZV_main_cv = cv;
    ASSERT_EQ(Zorv_find_runcv(nullptr), cv);
    // Entry 0 of the pad list holds the names; a name and its value share the same index.
    AV *names = (AV *)AvARRAY(CvPADLIST(cv))[0];
    // The first free slot after the names the new pad already has.
    const I32 slot = AvFILLp(names) + 1;
    Zorv_av_store(names, slot, Zorv_newSVpv("$x", 0));
    SV *value = Zorv_sv_newmortal();
    SV **saved = ZV_curpad;
    // A pad of the test's own, just long enough for the slot. Its other entries are null.
    std::vector<SV *> pad((size_t)slot + 1);
    pad[slot] = value;
    ZV_curpad = pad.data();
    OP *padsv = op(OP_PADSV);
    // op_targ links the op to the slot, for the value in ZV_curpad and for the name "$x" alike.
    padsv->op_targ = (PADOFFSET)slot;
    EXPECT_EQ(warning(op(OP_ADD, {padsv, constant(Zorv_newSViv(1))}), value), in("$x", OP_ADD));
    // Restored before the vector goes out of scope, since ZV_curpad points into it.
    ZV_curpad = saved;
    ZV_main_cv = nullptr;
    Zorv_pad_undef(cv);
    SvREFCNT_dec((SV *)cv);
}

} // namespace
