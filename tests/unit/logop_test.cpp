// Logical, conditional and flip-flop ops: their trees, folding, warnings, and
// the short-circuit at run time.
#include "pp_run.h"

namespace {

// Builds small op trees with the compiler's constructors and checks their shape, execution order
// and warnings, and, by running some, which operands were evaluated. For checks of shape, keep
// just stores a tree, while run_tree stores, links and runs one and returns its single result.
// Stored trees stay alive until TearDown frees them, ahead of the temporaries and the base class's
// own TearDown. Variables are pad slots made by lex and read through PAD_SV.
class LogopTest : public PpTest {
  protected:
    void TearDown() override {
        for (OP *o : trees_)
            Zorv_op_free(o);
        trees_.clear();
        Zorv_free_tmps();
        PpTest::TearDown();
    }

    // A lexical scalar and an op that pushes it.
    PADOFFSET lex(const char *name) { return Zorv_pad_add_name(name, strlen(name), 0, nullptr, nullptr); }
    OP *padsv(PADOFFSET po, U8 priv = 0) {
        OP *o = rawop(OP_PADSV, OPf_WANT_SCALAR);
        o->op_targ = po;
        o->op_private = priv;
        return o;
    }
    // $var = value, as the compiler builds it (the variable is the last kid).
    OP *assign(OP *value, OP *var) {
        OP *o = rawop(OP_SASSIGN, OPf_WANT_SCALAR, value, var);
        var->op_flags |= OPf_MOD;
        return o;
    }
    // The second operand of an assignment form: the variable comes from the stack.
    OP *assign_backwards(OP *value) { return rawop(OP_SASSIGN, OPf_WANT_SCALAR, value); }

    // Runs a tree built by the constructors from its start; returns its result.
    SV *run_tree(OP *o) {
        trees_.push_back(o);
        OP *start = link(o);
        // link leaves the root's op_next at the start of the tree, which would run it again
        // without end; null stops the run loop after the root.
        o->op_next = nullptr;
        ZV_stack_sp = ZV_stack_base;
        ZV_op = start;
        ZV_runops();
        EXPECT_EQ(ZV_stack_sp, ZV_stack_base + 1);
        // The result can be a constant owned by the tree or a pad variable, so it is borrowed:
        // callers do not release it.
        SV *r = *ZV_stack_sp;
        ZV_stack_sp = ZV_stack_base;
        return r;
    }
    static OP *link(OP *o) {
        // A linked subtree keeps its wiring. The constructors have already given logical ops their
        // two paths, and threading those again in plain order would lose the branch.
        if (o->op_next)
            return o->op_next;
        OP *first = (o->op_flags & OPf_KIDS) ? cUNOPx(o)->op_first : nullptr;
        if (!first)
            return o->op_next = o;
        // The first kid's start has to be fetched before the loop, which overwrites that kid's
        // op_next. For a value and a variable under an assignment, the order becomes value,
        // variable, assignment.
        o->op_next = link(first);
        for (OP *kid = first; kid; kid = kid->op_sibling)
            kid->op_next = kid->op_sibling ? link(kid->op_sibling) : o;
        return o->op_next;
    }
    OP *keep(OP *o) {
        trees_.push_back(o);
        return o;
    }

    std::vector<OP *> trees_;
};

TEST_F(LogopTest, ConstantConditionsFoldAway) {
    struct Case {
        I32 type;
        SV *cond;
        bool first_survives;
    } cases[] = {
        {OP_AND, Zorv_newSViv(0), true},      // 0 && f()   -> 0
        {OP_OR, Zorv_newSViv(1), true},       // 1 || f()   -> 1
        {OP_OR, Zorv_newSViv(0), false},      // 0 || f()   -> f()
        {OP_AND, Zorv_newSVpv("a", 0), false}, // "a" && f() -> f()
        {OP_DOR, Zorv_newSV(0), false},       // undef // f()
        {OP_DOR, Zorv_newSViv(0), true},      // 0 // f()
    };
    const PADOFFSET x = lex("$x");
    for (const Case &c : cases) {
        OP *first = constop(c.cond);
        OP *second = strconst("second");
        OP *o = keep(Zorv_newLOGOP(c.type, 0, first, second));
        // Folding returns one of the given operands, not a new op, so pointers are compared. The
        // first survives when its value settles the result, as 0 does for && and // but not for
        // ||.
        EXPECT_EQ(o, c.first_survives ? first : second);
        EXPECT_TRUE(o->op_private & OPpCONST_SHORTCIRCUIT);
    }
    // A surviving variable: the constant goes, the variable stays unmarked.
    OP *var = padsv(x);
    EXPECT_EQ(keep(Zorv_newLOGOP(OP_OR, 0, constop(Zorv_newSViv(0)), var)), var);
    EXPECT_FALSE(var->op_private & OPpCONST_SHORTCIRCUIT);

    // Conditionals keep only the live branch.
    OP *yes = strconst("yes");
    EXPECT_EQ(keep(Zorv_newCONDOP(0, constop(Zorv_newSViv(1)), yes, strconst("no"))), yes);
    OP *no = strconst("no");
    EXPECT_EQ(keep(Zorv_newCONDOP(0, strconst("0"), strconst("yes"), no)), no);
}

TEST_F(LogopTest, LogicalOpHasTwoExecutionPaths) {
    const PADOFFSET a = lex("$a"), b = lex("$b");
    OP *first = padsv(a);
    OP *second = padsv(b);
    OP *o = keep(Zorv_newLOGOP(OP_AND, 0, first, second));
    // The null op is where both paths meet: a short circuit goes from the logical op straight to
    // it, and otherwise op_other leads through the second operand, whose op_next is the same null
    // op.
    ASSERT_EQ(o->op_type, OP_NULL);
    OP *logop = cUNOPx(o)->op_first;
    ASSERT_EQ(logop->op_type, OP_AND);
    EXPECT_EQ(cLOGOPx(logop)->op_first, first);
    EXPECT_EQ(first->op_sibling, second);
    EXPECT_EQ(cLOGOPx(logop)->op_other, second);
    EXPECT_EQ(first->op_next, logop);
    EXPECT_EQ(second->op_next, o);
    EXPECT_EQ(logop->op_flags & OPf_KIDS, OPf_KIDS);

    // The assignment forms mark their assignment as taking the variable from the stack.
    OP *asg = assign_backwards(strconst("v"));
    OP *orassign = keep(Zorv_newLOGOP(OP_ORASSIGN, 0, padsv(a), asg));
    EXPECT_EQ(cUNOPx(orassign)->op_first->op_type, OP_ORASSIGN);
    EXPECT_TRUE(asg->op_private & OPpASSIGN_BACKWARDS);
}

TEST_F(LogopTest, NegatedConditionsLoseTheirNot) {
    const PADOFFSET a = lex("$a"), b = lex("$b");
    // unless ($a) { $b } runs as $a || $b.
    OP *o = keep(Zorv_newLOGOP(OP_AND, 0, Zorv_invert(padsv(a)), padsv(b)));
    ASSERT_EQ(o->op_type, OP_NULL);
    OP *logop = cUNOPx(o)->op_first;
    EXPECT_EQ(logop->op_type, OP_OR);
    EXPECT_EQ(cLOGOPx(logop)->op_first->op_type, OP_NULL);
    EXPECT_EQ(cLOGOPx(logop)->op_first->op_targ, (PADOFFSET)OP_NOT);

    // !$a && !$b becomes !($a || $b).
    OP *na = Zorv_newUNOP(OP_NOT, 0, padsv(a));
    OP *nb = Zorv_newUNOP(OP_NOT, 0, padsv(b));
    o = keep(Zorv_newLOGOP(OP_AND, 0, na, nb));
    // Both old nots are nulled and one new not sits above the or, so the result is negated once
    // instead of the operands twice.
    EXPECT_EQ(o->op_type, OP_NOT);
    EXPECT_EQ(cUNOPx(o)->op_first->op_type, OP_OR);
    EXPECT_EQ(na->op_type, OP_NULL);
    EXPECT_EQ(nb->op_type, OP_NULL);

    // A plain !$a && $b keeps its not.
    o = keep(Zorv_newLOGOP(OP_AND, 0, Zorv_newUNOP(OP_NOT, 0, padsv(a)), padsv(b)));
    // Here the not came from newUNOP, not from invert. Running this as $a || $b would give $a
    // itself when the first operand decides, where the value of !$a is wanted.
    EXPECT_EQ(cUNOPx(o)->op_first->op_type, OP_AND);
}

TEST_F(LogopTest, LikelyMistakesWarn) {
    ZV_dowarn = G_WARN_ON;
    const PADOFFSET x = lex("$x");
    // take() also empties the capture, so later checks see just what was printed since the one
    // before.
    StderrCapture cap;
    // my $x if 0;  (and not for state)
    keep(Zorv_newLOGOP(OP_AND, 0, constop(Zorv_newSViv(0)), padsv(x, OPpLVAL_INTRO)));
    EXPECT_EQ(cap.take().rfind("Deprecated use of my() in false conditional", 0), 0u);
    keep(Zorv_newLOGOP(OP_AND, 0, constop(Zorv_newSViv(0)),
                       padsv(x, OPpLVAL_INTRO | OPpPAD_STATE)));
    EXPECT_EQ(cap.take(), "");

    // ($x = readdir D) && ...
    OP *rd = rawop(OP_READDIR, OPf_WANT_SCALAR);
    // A directory entry named 0 is false and would look like the end of the listing; // tests for
    // defined, so it has no such trap.
    keep(Zorv_newLOGOP(OP_AND, 0, assign(rd, padsv(x)), strconst("f")));
    EXPECT_EQ(cap.take().rfind("Value of readdir() operator can be \"0\"; test with defined()", 0),
              0u);
    // ... but not for //.
    rd = rawop(OP_READDIR, OPf_WANT_SCALAR);
    keep(Zorv_newLOGOP(OP_DOR, 0, assign(rd, padsv(x)), strconst("f")));
    EXPECT_EQ(cap.take(), "");

    // if ($x = 1)
    keep(Zorv_newCONDOP(0, assign(constop(Zorv_newSViv(1)), padsv(x)), strconst("a"),
                        strconst("b")));
    EXPECT_EQ(cap.take().rfind("Found = in conditional, should be ==", 0), 0u);

    // A bareword condition under strict subs is a compile error.
    OP *bare = strconst("foo");
    bare->op_private |= OPpCONST_BARE | OPpCONST_STRICT;
    // The error is queued in this string, not thrown. This class's fixture code makes no such
    // string, so the test creates it and releases it again.
    ZV_errors = Zorv_newSVpvn("", 0);
    keep(Zorv_newCONDOP(0, bare, strconst("a"), strconst("b")));
    EXPECT_STREQ(SvPVX(ZV_errors), "Bareword \"foo\" not allowed while \"strict subs\" in use.\n");
    SvREFCNT_dec(ZV_errors);
    ZV_errors = nullptr;
}

TEST_F(LogopTest, FlipFlopHasTwoStateSlots) {
    const PADOFFSET a = lex("$a");
    OP *left = padsv(a);
    OP *right = constop(Zorv_newSViv(5));
    OP *o = keep(Zorv_newRANGE(0, left, right));
    ASSERT_EQ(o->op_type, OP_NULL);
    // The two paths part at range: op_next leads through left to flip, and op_other through right
    // to flop. The op_next of flip goes to the outer null op, so a pass can end without touching
    // right.
    OP *flop = cUNOPx(o)->op_first;
    OP *flip = cUNOPx(flop)->op_first;
    OP *range = cUNOPx(flip)->op_first;
    ASSERT_EQ(flop->op_type, OP_FLOP);
    ASSERT_EQ(flip->op_type, OP_FLIP);
    ASSERT_EQ(range->op_type, OP_RANGE);
    EXPECT_EQ(flip->op_private, 0);
    EXPECT_EQ(flop->op_private, OPpFLIP_LINENUM); // a constant compares with $.
    EXPECT_EQ(range->op_next, left);
    EXPECT_EQ(left->op_next, flip);
    EXPECT_EQ(right->op_next, flop);
    EXPECT_EQ(flip->op_next, o);
    EXPECT_EQ(cLOGOPx(range)->op_other, right);
    EXPECT_NE(o->op_next, nullptr); // linked at once
    for (PADOFFSET t : {range->op_targ, flip->op_targ}) {
        SV *state = PAD_SV(t);
        EXPECT_GE(SvTYPE(state), SVt_PVNV);
        EXPECT_TRUE(SvFLAGS(state) & SVs_PADMY);
    }
    EXPECT_NE(range->op_targ, flip->op_targ);

    // Two constants stay unlinked for list context to expand.
    o = keep(Zorv_newRANGE(0, constop(Zorv_newSViv(3)), constop(Zorv_newSViv(5))));
    EXPECT_EQ(o->op_next, nullptr);
}

TEST_F(LogopTest, ShortCircuitRunsTheSecondOperandOnlyWhenNeeded) {
    const PADOFFSET a = lex("$a"), b = lex("$b");
    // Strings are false just when empty or "0", so "0.0" and "00" count as true though their
    // number is zero. For // a defined 0 is enough to stop.
    struct Case {
        I32 type;
        SV *value; // of $a
        bool runs_second;
    } cases[] = {
        {OP_AND, Zorv_newSViv(0), false}, {OP_AND, Zorv_newSVpv("0", 0), false},
        {OP_AND, Zorv_newSVpv("", 0), false}, {OP_AND, Zorv_newSVpv("0.0", 0), true},
        {OP_AND, Zorv_newSVpv("00", 0), true}, {OP_OR, Zorv_newSViv(0), true},
        {OP_OR, Zorv_newSVpv("x", 0), false}, {OP_OR, Zorv_newSV(0), true},
        {OP_DOR, Zorv_newSViv(0), false},   {OP_DOR, Zorv_newSV(0), true},
    };
    for (const Case &c : cases) {
        Zorv_sv_setsv_flags(PAD_SV(a), c.value, 0);
        SvREFCNT_dec(c.value);
        // The second operand assigns to $b, so running it leaves a trace there; the marker is
        // written again on each pass because the passes share the variable.
        Zorv_sv_setpvn(PAD_SV(b), "unset", 5);
        OP *o = Zorv_newLOGOP(c.type, 0, padsv(a), assign(strconst("set"), padsv(b)));
        SV *r = run_tree(o);
        EXPECT_EQ(str(PAD_SV(b)), c.runs_second ? "set" : "unset") << ZV_op_name[c.type];
        // The value is the operand itself, not a boolean.
        EXPECT_EQ(r, c.runs_second ? PAD_SV(b) : PAD_SV(a));
    }
}

TEST_F(LogopTest, AssignmentFormsKeepTheVariable) {
    const PADOFFSET a = lex("$a");
    struct Case {
        I32 type;
        SV *before;
        const char *after;
    } cases[] = {
        {OP_ANDASSIGN, Zorv_newSViv(1), "new"}, {OP_ANDASSIGN, Zorv_newSViv(0), "0"},
        {OP_ORASSIGN, Zorv_newSViv(0), "new"},  {OP_ORASSIGN, Zorv_newSViv(7), "7"},
        {OP_DORASSIGN, Zorv_newSV(0), "new"},   {OP_DORASSIGN, Zorv_newSViv(0), "0"},
    };
    for (const Case &c : cases) {
        Zorv_sv_setsv_flags(PAD_SV(a), c.before, 0);
        SvREFCNT_dec(c.before);
        // The first operand leaves $a on the stack and the assignment takes it from there as its
        // target, so $a is evaluated once. A value of 0 is replaced by ||= but kept by //=, since
        // it is defined.
        OP *o = Zorv_newLOGOP(c.type, 0, padsv(a), assign_backwards(strconst("new")));
        SV *r = run_tree(o);
        EXPECT_EQ(r, PAD_SV(a));
        EXPECT_EQ(str(PAD_SV(a)), c.after) << ZV_op_name[c.type];
    }
}

TEST_F(LogopTest, ConditionalPicksABranch) {
    const PADOFFSET c = lex("$c");
    for (const char *v : {"1", "0", ""}) {
        Zorv_sv_setpv(PAD_SV(c), v);
        SV *r = run_tree(Zorv_newCONDOP(0, padsv(c), strconst("yes"), strconst("no")));
        EXPECT_EQ(str(r), *v == '1' ? "yes" : "no");
    }
}

TEST_F(LogopTest, DefinedByKind) {
    OP *def = op(OP_DEFINED, OPf_WANT_SCALAR);
    AV *av = (AV *)Zorv_sv_2mortal(Zorv_newSV_type(SVt_PVAV));
    // True and false results are shared scalars, so addresses are compared.
    EXPECT_EQ(run1(def, {(SV *)av}), &ZV_sv_no);
    Zorv_av_store(av, 0, Zorv_newSViv(1));
    Zorv_av_clear(av); // storage stays allocated
    // The array has no elements now, yet it still counts as defined: the op looks for storage, not
    // for contents.
    EXPECT_EQ(run1(def, {(SV *)av}), &ZV_sv_yes);
    HV *hv = (HV *)Zorv_sv_2mortal(Zorv_newSV_type(SVt_PVHV));
    EXPECT_EQ(run1(def, {(SV *)hv}), &ZV_sv_no);
    CV *stub = (CV *)Zorv_sv_2mortal(Zorv_newSV_type(SVt_PVCV));
    EXPECT_EQ(run1(def, {(SV *)stub}), &ZV_sv_no);
    EXPECT_EQ(run1(def, {undef()}), &ZV_sv_no);
    EXPECT_EQ(run1(def, {iv(0)}), &ZV_sv_yes);
    EXPECT_EQ(run1(def, {pv("")}), &ZV_sv_yes);
}

} // namespace
