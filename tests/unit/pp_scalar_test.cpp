// Scalar assignment and concatenation.
#include "pp_run.h"

namespace {

// Runs scalar assignment and concatenation ops one at a time and checks which SV comes back as
// well as what it holds. Variables are pad entries made by slot and lexical, so their offsets can
// also serve as an op's target, while constants are mortals from the base fixture. TearDown turns
// warnings off and frees the temporaries before the base class frees the ops.
class ScalarOpTest : public PpTest {
  protected:
    void TearDown() override {
        ZV_dowarn = 0;
        Zorv_free_tmps();
        PpTest::TearDown();
    }
    SV *lexical(const char *name) {
        const PADOFFSET po = slot(name);
        return PAD_SV(po);
    }
    PADOFFSET slot(const char *name) {
        return Zorv_pad_add_name(name, strlen(name), 0, nullptr, nullptr);
    }
    static std::string bytes(SV *sv) { return std::string(SvPVX(sv), SvCUR(sv)); }
};

TEST_F(ScalarOpTest, AssignmentCopiesUnlessBothSidesAreOne) {
    OP *o = op(OP_SASSIGN, OPf_WANT_SCALAR);
    SV *x = lexical("$x");
    // The value lies below and the variable on top, because run pushes the operands in list order.
    SV *r = run1(o, {pv("abc"), x});
    EXPECT_EQ(r, x);
    EXPECT_EQ(str(x), "abc");
    EXPECT_EQ(run1(o, {x, x}), x); // $x = $x
    EXPECT_EQ(str(x), "abc");

    o->op_private = OPpASSIGN_BACKWARDS; // the variable below, the value on top
    EXPECT_EQ(run1(o, {x, iv(5)}), x);
    EXPECT_EQ(str(x), "5");

    SvFLAGS(x) |= SVf_READONLY;
    o->op_private = 0;
    struct Arg {
        SV *x;
    } arg{x};
    ChildResult c = run_in_child(
        [](void *p) {
            ZV_curcop = (COP *)stateop(); // constants are writable only while compiling
            run_lone_op(OP_SASSIGN, OPf_WANT_SCALAR, 0, {iv(1), static_cast<Arg *>(p)->x});
        },
        &arg);
    // rfind from position 0 can match only at the start, so this tests a prefix and leaves the
    // rest of the message open.
    EXPECT_EQ(c.err.rfind("Modification of a read-only value attempted", 0), 0u) << c.err;
    SvFLAGS(x) &= ~SVf_READONLY;
}

TEST_F(ScalarOpTest, ConstantAssignedToAnUnusedNameBecomesAProxy) {
    // *PI = \3.14 in void context, before anything named PI exists.
    OP *o = op(OP_SASSIGN, OPf_WANT_VOID, OPpASSIGN_CV_TO_GV);
    SV *value = Zorv_newSVnv(3.25);
    // The op gets a reference to a reference to the constant. The noinc calls hand each count to
    // the next reference, so the mortal outer one owns the chain.
    SV *ref = Zorv_sv_2mortal(Zorv_newRV_noinc(Zorv_newRV_noinc(value)));
    SV *r = run1(o, {ref, pv("PI")});
    EXPECT_EQ(str(r), "PI");
    SV **entry = (SV **)Zorv_hv_common(ZV_defstash, nullptr, "PI", 2, 0, HV_ACTION_SLOT, nullptr, 0);
    ASSERT_TRUE(entry && *entry);
    EXPECT_NE(SvTYPE(*entry), SVt_PVGV) << "no glob is made";
    EXPECT_EQ(SvFLAGS(*entry) & (SVf_ROK | SVp_SCREAM), SVf_ROK | SVp_SCREAM);
    EXPECT_EQ(SvRV(*entry), value);

    // A real sub goes into a glob of that name.
    CV *cv = (CV *)Zorv_newSV_type(SVt_PVCV);
    SV *cref = Zorv_sv_2mortal(Zorv_newRV_noinc((SV *)cv));
    r = run1(o, {cref, pv("Tau")});
    // Here the result is the glob itself, whereas the proxy case gave back the name.
    ASSERT_EQ(SvTYPE(r), SVt_PVGV);
    EXPECT_EQ(GvCV((GV *)r), cv);
}

TEST_F(ScalarOpTest, ConcatenationTargets) {
    SV *x = lexical("$x");
    const PADOFFSET ypo = slot("$y");
    SV *y = PAD_SV(ypo);
    Zorv_sv_setpv(x, "ab");
    Zorv_sv_setpv(y, "cd");

    OP *cat = op(OP_CONCAT, OPf_WANT_SCALAR);
    SV *r = run1(cat, {x, y});
    // Without OPf_STACKED the result goes to the op's own pad target, and both operands keep their
    // text.
    EXPECT_EQ(r, PAD_SV(cat->op_targ));
    EXPECT_EQ(str(r), "abcd");

    // $y = $x . $y with the result going straight into $y.
    OP *into_right = op(OP_CONCAT, OPf_WANT_SCALAR);
    // The target is now the right operand: copying "ab" into it before "cd" is saved would give
    // "abab".
    into_right->op_targ = ypo;
    EXPECT_EQ(run1(into_right, {x, y}), y);
    EXPECT_EQ(str(y), "abcd");

    // $y .= $y
    OP *append = op(OP_CONCAT, OPf_WANT_SCALAR | OPf_STACKED);
    EXPECT_EQ(run1(append, {y, y}), y);
    EXPECT_EQ(str(y), "abcdabcd");

    // $u .= $u with $u undefined warns once and leaves the empty string.
    ZV_dowarn = G_WARN_ON;
    SV *u = lexical("$u");
    StderrCapture cap;
    run1(append, {u, u});
    const std::string err = cap.take();
    EXPECT_EQ(err.rfind("Use of uninitialized value", 0), 0u) << err;
    // The search starts at 1, past the warning matched above, so a second one would be found.
    EXPECT_EQ(err.find("Use of uninitialized", 1), std::string::npos) << err;
    EXPECT_TRUE(SvPOK(u));
    EXPECT_EQ(str(u), "");
    // An undefined target alone converts silently.
    SV *v = lexical("$v");
    run1(append, {v, pv("z")});
    EXPECT_EQ(cap.take(), "");
    EXPECT_EQ(str(v), "z");
}

TEST_F(ScalarOpTest, ConcatenationUpgradesTheByteSide) {
    OP *cat = op(OP_CONCAT, OPf_WANT_SCALAR);
    SV *e9 = pv("\xE9");
    SV *wide = pv("\xC4\x80", true); // U+0100
    SV *r = run1(cat, {e9, wide});
    EXPECT_TRUE(SvUTF8(r));
    // E9 is one byte in the byte string but C3 A9 in UTF-8; U+0100 already is C4 80.
    EXPECT_EQ(bytes(r), "\xC3\xA9\xC4\x80");
    r = run1(cat, {wide, e9});
    EXPECT_TRUE(SvUTF8(r));
    EXPECT_EQ(bytes(r), "\xC4\x80\xC3\xA9");
    EXPECT_EQ(bytes(e9), "\xE9") << "the operand itself is not upgraded";

    ZV_compiling.cop_hints = HINT_BYTES;
    ZV_curcop = &ZV_compiling;
    // Under the bytes hint the buffers are joined as they are, giving three bytes and no flag.
    r = run1(cat, {e9, wide});
    EXPECT_FALSE(SvUTF8(r));
    EXPECT_EQ(bytes(r), "\xE9\xC4\x80");
    OP *append = op(OP_CONCAT, OPf_WANT_SCALAR | OPf_STACKED);
    SV *t = lexical("$t");
    // The copy brings the UTF-8 flag along, so the append has to clear it.
    Zorv_sv_setsv_flags(t, wide, 0);
    run1(append, {t, e9});
    EXPECT_FALSE(SvUTF8(t));
    EXPECT_EQ(bytes(t), "\xC4\x80\xE9");
}

} // namespace
