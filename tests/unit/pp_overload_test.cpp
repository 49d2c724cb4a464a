// The overloaded-operator step of the numeric, comparison and dereference ops:
// which method runs and where its answer goes. The sub-call op is replaced by a
// recorder that answers with prepared values.
#include <deque>

#include "pp_run.h"

namespace {

// Method names in the order in which they ran. Both globals outlive a single test, so TearDown has
// to empty them.
std::vector<std::string> g_called;
// Answers are used from the front, one for each call. The pointers hold no count, so the test must
// keep the scalars alive.
std::deque<SV *> g_answers;

// Stands in for the sub call: the CV lies on top of the stack, above its arguments and their mark.
// It notes the method's name, drops everything down to the mark and pushes a single result, as a
// scalar call would.
OP *answering_entersub() {
    SV **sp = ZV_stack_sp;
    const I32 mark = pop_mark();
    CV *cv = (CV *)*sp;
    g_called.emplace_back(GvNAME(CvGV(cv)), GvNAMELEN(CvGV(cv)));
    ZV_stack_sp = ZV_stack_base + mark;
    // A call with no prepared answer gets undef, so an unexpected extra call still shows up in
    // g_called.
    SV *res = &ZV_sv_undef;
    if (!g_answers.empty()) {
        res = g_answers.front();
        g_answers.pop_front();
    }
    *++ZV_stack_sp = res;
    // A null next op ends the run loop, which gives control back to the operator that made the
    // call.
    return nullptr;
}

// Gives CvXSUB something to point to; answering_entersub replies without calling it.
void native_body(CV *) {}

class OverloadOpsTest : public PpTest {
  protected:
    // The base set-up comes first because the default stash is used below. Method lookup then
    // needs its generation counters, the inheritance table and a registered resolution order
    // before any class is defined.
    void SetUp() override {
        PpTest::SetUp();
        ZV_sub_generation = 1;
        ZV_amagic_generation = 1;
        ZV_isarev = (HV *)Zorv_newSV_type(SVt_PVHV);
        ZV_registered_mros = (HV *)Zorv_newSV_type(SVt_PVHV);
        HvMAX(ZV_registered_mros) = 0;
        Zorv_mro_register(HvMROMETA(ZV_defstash)->mro_which);
        // The op table is global, so the real entry is saved here and put back in TearDown;
        // otherwise later tests would call the recorder.
        saved_ = ZV_ppaddr[OP_ENTERSUB];
        ZV_ppaddr[OP_ENTERSUB] = answering_entersub;
    }
    void TearDown() override {
        ZV_ppaddr[OP_ENTERSUB] = saved_;
        g_called.clear();
        g_answers.clear();
        // Frees the mortal objects while the inheritance and resolution tables still exist, as
        // releasing them may touch their classes.
        Zorv_free_tmps();
        SvREFCNT_dec((SV *)ZV_isarev);
        SvREFCNT_dec((SV *)ZV_registered_mros);
        ZV_isarev = nullptr;
        ZV_registered_mros = nullptr;
        PpTest::TearDown();
    }

    static void def_sub(const std::string &full) {
        GV *gv = Zorv_gv_fetchpvn_flags(full.data(), full.size(), GVopt_ADD, SVt_PVCV);
        CV *cv = (CV *)Zorv_newSV_type(SVt_PVCV);
        // Marked as native so that the sub counts as defined although it has no op tree.
        CvFLAGS(cv) |= CVf_ISXSUB;
        CvXSUB(cv) = native_body;
        CvGV(cv) = gv;
        CvSTASH(cv) = GvSTASH(gv);
        GvCV(gv) = cv;
        // Drops the cached method lookups for the package, so that a class changed after its first
        // use sees the new sub.
        Zorv_mro_method_changed_in(GvSTASH(gv));
    }

    // A class overloading the named operators, as the pragma sets it up.
    static void overload(const std::string &cls, std::initializer_list<const char *> ops,
                         bool fallback = false) {
        // The sub named () marks a class as overloaded. Each operator is a sub whose name starts
        // with a bracket, so + in Num is Num::(+ and is recorded as (+.
        def_sub(cls + "::()");
        if (fallback) {
            const std::string name = cls + "::()";
            GV *gv = Zorv_gv_fetchpvn_flags(name.data(), name.size(), GVopt_ADD, SVt_PV);
            // The fallback setting is the scalar that shares its glob with the marker sub; a true
            // value permits operators to be derived from others.
            Zorv_sv_setiv(GvSVn(gv), 1);
        }
        for (const char *o : ops)
            def_sub(cls + "::(" + o);
    }

    // Blesses by hand: flag, counted stash and object count are all set here. The overload flag
    // depends on the method table as it stands now, so overload() must run before object().
    static SV *object(const std::string &cls, svtype type = SVt_PVMG) {
        HV *st = Zorv_gv_stashpvn(cls.data(), (U32)cls.size(), GVopt_ADD);
        SV *referent = Zorv_newSV_type(type);
        SvFLAGS(referent) |= SVs_OBJECT;
        SvSTASH(referent) = (HV *)SvREFCNT_inc((SV *)st);
        ++ZV_sv_objcount;
        if (Zorv_Gv_AMupdate(st, false))
            SvFLAGS(referent) |= SVf_OVERLOAD;
        return Zorv_sv_2mortal(Zorv_newRV_noinc(referent));
    }

  private:
    Zorv_ppaddr_t saved_ = nullptr;
};

// The answer is queued here, in the child, and is a plain number, so the dereference has nothing
// to follow and dies.
void deref_to_number(void *arg) {
    g_answers.push_back(Zorv_newSViv(3));
    run_lone_op(OP_RV2AV, OPf_WANT_LIST, 0, {(SV *)arg});
}

} // namespace

TEST_F(OverloadOpsTest, AnswersGoToTheTargetOrTheStack) {
    overload("Num", {"+", "-", "neg", "<=>", "==", "!"});
    SV *obj = object("Num");
    SV *answer = iv(42);

    g_answers.push_back(answer);
    // The op's own target is only a temporary here, so the answer itself goes to the stack without
    // a copy.
    EXPECT_EQ(run1(op(OP_ADD, OPf_WANT_SCALAR), {obj, iv(1)}), answer);
    EXPECT_EQ(g_called, (std::vector<std::string>{"(+"}));

    // a lexical's own target gets a copy
    OP *into_lexical = op(OP_SUBTRACT, OPf_WANT_SCALAR);
    SV *lexical = PAD_SV(into_lexical->op_targ);
    // Marks the target as a named variable. The result must then be stored in it, because the
    // program reads the variable later.
    SvFLAGS(lexical) |= SVs_PADMY;
    g_answers.push_back(answer);
    EXPECT_EQ(run1(into_lexical, {iv(1), obj}), lexical);
    EXPECT_EQ(str(lexical), "42");

    // $x += $obj: the answer is assigned to the left operand
    SV *x = Zorv_sv_2mortal(Zorv_newSViv(5));
    g_answers.push_back(answer);
    // OPf_STACKED makes this the assigning form. No += is defined, so the method for + is used and
    // its answer is copied into x.
    EXPECT_EQ(run1(op(OP_ADD, OPf_WANT_SCALAR | OPf_STACKED), {x, obj}), x);
    EXPECT_EQ(str(x), "42");

    g_answers.push_back(iv(-1));
    EXPECT_EQ(str(run1(op(OP_NCMP, OPf_WANT_SCALAR), {obj, iv(1)})), "-1");
    g_answers.push_back(&ZV_sv_yes);
    EXPECT_EQ(run1(op(OP_EQ, OPf_WANT_SCALAR), {iv(1), obj}), &ZV_sv_yes);
    g_answers.push_back(answer);
    EXPECT_EQ(run1(op(OP_NEGATE, OPf_WANT_SCALAR), {obj}), answer);
    g_answers.push_back(answer);
    // The method's answer is passed on unchanged, so not can yield 42 instead of a true or false
    // value.
    EXPECT_EQ(run1(op(OP_NOT, OPf_WANT_SCALAR), {obj}), answer);
    // One call for each of the seven operators above, so none of them asked twice.
    EXPECT_EQ(g_called.size(), 7u);
}

TEST_F(OverloadOpsTest, DereferenceFollowsTheMethods) {
    overload("Box", {"@{}"});
    AV *inside = av_of({"in", "side"});
    SV *obj = object("Box");
    g_answers.push_back(Zorv_sv_2mortal(Zorv_newRV((SV *)inside)));
    EXPECT_EQ(strs(run(op(OP_RV2AV, OPf_WANT_LIST), {obj})),
              (std::vector<std::string>{"in", "side"}));

    // an answer that is the object itself ends the loop: its own array is used
    overload("Self", {"@{}"});
    SV *self = object("Self", SVt_PVAV);
    // Only this array holds the text own, so seeing it shows that the op went on to the object's
    // own contents.
    Zorv_av_push((AV *)SvRV(self), Zorv_newSVpv("own", 0));
    g_answers.push_back(self);
    EXPECT_EQ(strs(run(op(OP_RV2AV, OPf_WANT_LIST), {self})), (std::vector<std::string>{"own"}));
    // One call for Box and one for Self: getting the same object back must not lead to another
    // call.
    EXPECT_EQ(g_called.size(), 2u);

    ChildResult r = run_in_child(deref_to_number, obj);
    EXPECT_EQ(r.err, "Overloaded dereference did not return a reference.\n");
}

TEST_F(OverloadOpsTest, NumericOverloadingFeedsTheIntegerPaths) {
    // With fallback on, the addition finds no + and asks for the number instead, so the only
    // method recorded is 0+.
    overload("Count", {"0+"}, true); // + is made from the numeric value
    SV *obj = object("Count");
    g_answers.push_back(iv(IV_MAX));
    SV *r = run1(op(OP_ADD, OPf_WANT_SCALAR), {obj, iv(1)});
    // IV_MAX + 1 is 2^63 and is printed in full. Had the sum gone through floating point, it would
    // show rounded digits and an exponent.
    EXPECT_EQ(str(r), "9223372036854775808");
    EXPECT_EQ(g_called, (std::vector<std::string>{"(0+"}));
}
