// The peephole optimiser's rewrites on hand-linked chains.
#include "pp_run.h"

namespace {

using PeepTest = PpTest;

OP *kidop(I32 type, U8 flags, OP *kid, OP *second = nullptr) {
    // The zeroed block leaves op_next null, which link() takes to mean "not linked yet". It has
    // the size of a LOOP, whatever type is asked for.
    BINOP *o = (BINOP *)Zorv_safesyscalloc(1, sizeof(LOOP));
    o->op_type = (U16)type;
    o->op_ppaddr = ZV_ppaddr[type];
    o->op_flags = (U8)(flags | OPf_KIDS);
    o->op_first = kid;
    kid->op_sibling = second;
    o->op_last = second ? second : kid;
    return (OP *)o;
}

GV *glob(const char *name) { return Zorv_gv_fetchpvn_flags(name, strlen(name), GV_ADD, SVt_PV); }

// Links a tree into execution order and returns its first op.
OP *link(OP *o) {
    // A set op_next means the subtree was linked before, and it is then taken as the way in.
    if (o->op_next)
        return o->op_next;
    OP *first = (o->op_flags & OPf_KIDS) ? cUNOPx(o)->op_first : nullptr;
    if (!first)
        return o->op_next = o;
    // Until the parent's loop overwrites it, op_next holds the first op of this subtree. Each kid
    // then leads to the entry of its next sibling, and the last kid to the parent. For $a[3] the
    // order is GV, RV2AV, CONST, AELEM.
    o->op_next = link(first);
    for (OP *kid = first; kid; kid = kid->op_sibling)
        kid->op_next = kid->op_sibling ? link(kid->op_sibling) : o;
    return o->op_next;
}

// $a[INDEX] on the package array @a, as an rvalue.
OP *pkg_elem(IV index, U8 priv = 0) {
    OP *av = kidop(OP_RV2AV, 0, Zorv_newGVOP(OP_GV, 0, glob("a")));
    OP *e = kidop(OP_AELEM, OPf_WANT_SCALAR, av, Zorv_newSVOP(OP_CONST, 0, Zorv_newSViv(index)));
    e->op_private = priv;
    return e;
}

} // namespace

TEST_F(PeepTest, ConstantIndexesBecomeOneOp) {
    // The fused op keeps the index in the single byte of op_private, so 255 fits while 256 and -1
    // do not. The last two rows show that a localising or dereferencing flag keeps the full
    // element op even at index 0.
    struct Case {
        IV index;
        U8 priv;
        bool fast;
    } cases[] = {{3, 0, true}, {255, 0, true}, {256, 0, false}, {-1, 0, false},
                 {0, OPpLVAL_INTRO, false}, {0, OPpDEREF_HV, false}};
    for (const Case &c : cases) {
        OP *e = pkg_elem(c.index, c.priv);
        OP *start = link(e);
        // The root's op_next still points back to the first op after link(), so without this the
        // chain would be a circle.
        e->op_next = nullptr;
        Zorv_peep(start);
        EXPECT_EQ(start->op_type, c.fast ? OP_AELEMFAST : OP_GV) << c.index;
        if (c.fast) {
            EXPECT_EQ(start->op_private, (U8)c.index);
            EXPECT_EQ(start->op_next, nullptr); // the element op is off the path
            EXPECT_NE(GvAV(glob("a")), nullptr);
        }
        // Freeing follows the tree, not the execution path, so the bypassed ops go as well.
        Zorv_op_free(e);
    }
    // A lexical array keeps its pad slot and says so.
    const PADOFFSET a = Zorv_pad_add_name("@l", 2, 0, nullptr, nullptr);
    OP *pad = Zorv_newOP(OP_PADAV, 0);
    pad->op_targ = a;
    OP *e = kidop(OP_AELEM, OPf_WANT_SCALAR, pad, constop(Zorv_newSViv(1)));
    OP *start = link(e);
    e->op_next = nullptr;
    Zorv_peep(start);
    EXPECT_EQ(start->op_type, OP_AELEMFAST);
    EXPECT_TRUE(start->op_flags & OPf_SPECIAL);
    Zorv_op_free(e);
}

TEST_F(PeepTest, GlobScalarsFuseAndNullsDropOut) {
    OP *gv = Zorv_newGVOP(OP_GV, 0, glob("x"));
    OP *sv = kidop(OP_RV2SV, OPf_WANT_SCALAR, gv);
    OP *wrap = kidop(OP_NULL, 0, sv);
    OP *st = stateop();
    OP *seq = Zorv_newLISTOP(OP_LINESEQ, 0, st, wrap);
    // The linked order is st, gv, sv, wrap, seq; the optimiser shortens it to st, gv, seq.
    OP *start = link(seq);
    seq->op_next = nullptr;
    Zorv_peep(start);
    EXPECT_EQ(st->op_next, gv); // straight to the variable
    EXPECT_EQ(gv->op_type, OP_GVSV);
    EXPECT_EQ(gv->op_next, seq); // past the null wrapper; the last op stays, nothing follows it
    Zorv_op_free(seq);
}

TEST_F(PeepTest, ReverseOfTheSameArrayRunsInPlace) {
    for (bool same : {true, false}) {
        OP *right = kidop(OP_RV2AV, OPf_WANT_LIST, Zorv_newGVOP(OP_GV, 0, glob("a")));
        OP *rev = Zorv_convert(OP_REVERSE, 0, Zorv_newLISTOP(OP_LIST, 0, right, nullptr));
        // The context is a field of several bits, so the old value is cleared before the new one
        // is set.
        rev->op_flags = (U8)((rev->op_flags & ~OPf_WANT) | OPf_WANT_LIST);
        OP *left = kidop(OP_RV2AV, 0, Zorv_newGVOP(OP_GV, 0, glob(same ? "a" : "b")));
        OP *o = Zorv_newASSIGNOP(0, left, 0, rev);
        ASSERT_EQ(o->op_type, OP_AASSIGN);
        o->op_flags = (U8)((o->op_flags & ~OPf_WANT) | OPf_WANT_VOID);
        OP *start = link(o);
        o->op_next = nullptr;
        Zorv_peep(start);
        EXPECT_EQ((rev->op_private & OPpREVERSE_INPLACE) != 0, same);
        EXPECT_EQ(rev->op_next == nullptr, same); // the assignment is gone from the path
        Zorv_op_free(o);
    }
}

TEST_F(PeepTest, EarlyCallsOfPrototypedSubsWarn) {
    GV *gv = glob("f");
    OP *op = Zorv_newGVOP(OP_GV, 0, gv);
    // A null op_next makes this one op the whole chain.
    op->op_private |= OPpEARLY_CV;
    op->op_next = nullptr;
    CV *cv = (CV *)Zorv_newSV_type(SVt_PVCV);
    // The string value of a sub is its prototype. The sub is attached after the op was built, as
    // when a definition follows the call.
    Zorv_sv_setpv((SV *)cv, "$");
    GvCV(gv) = cv;
    ZV_dowarn = G_WARN_ON;
    StderrCapture cap;
    Zorv_peep(op);
    EXPECT_NE(cap.take().find("main::f() called too early to check prototype"), std::string::npos);
    Zorv_op_free(op);
}
