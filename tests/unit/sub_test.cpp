// Sub definition, constant and native subs, closures and per-depth pads.
#include <string>

#include "op_fixture.h"

namespace {

// Subs are compiled here through the library's own constructors, with unit_ as the enclosing unit.
// The tests look at the resulting CVs, pads and op trees and mostly do not run them.
class SubTest : public OpTest {
  protected:
    void SetUp() override {
        OpTest::SetUp();
        if (!ZV_errors)
            ZV_errors = Zorv_newSVpvn("", 0);
    }
    void TearDown() override {
        // Special blocks defined by a test stay in these global queues. Each queue is released and
        // cleared so that the next test starts with none.
        for (AV **queue : {&ZV_endav, &ZV_initav, &ZV_checkav, &ZV_unitcheckav}) {
            SvREFCNT_dec((SV *)*queue);
            *queue = nullptr;
        }
        OpTest::TearDown();
    }

    std::string errors() const { return std::string(SvPVX_const(ZV_errors), SvCUR(ZV_errors)); }

    // A body of one statement ending in op.
    static OP *body(OP *o) { return rawop(OP_LINESEQ, 0, stateop(), o); }

    static OP *padsv(PADOFFSET targ) {
        OP *o = Zorv_newOP(OP_PADSV, 0);
        o->op_targ = targ;
        return o;
    }

    // The block is an argument, so it has been built before the subparse starts, while the pad of
    // the enclosing unit is current. That suits constant bodies; a body with variables of its own
    // needs define_body().
    static CV *define(const char *name, const char *proto, OP *block) {
        const I32 floor = Zorv_start_subparse(0, 0);
        return Zorv_newATTRSUB(floor, name ? strconst(name) : nullptr,
                               proto ? strconst(proto) : nullptr, nullptr, block);
    }

    // The caller has already started the subparse and built the block inside it, so that pad
    // offsets in the block refer to the new sub's pad.
    static CV *define_body(I32 floor, const char *name, OP *block) {
        return Zorv_newATTRSUB(floor, strconst(name), nullptr, nullptr, block);
    }

    // Calls a native sub with one argument or none.
    static void call_native(CV *cv, SV *arg) {
        // The mark is set at the current top of the stack, so values already there are untouched.
        // The result is left on the stack, and the caller puts ZV_stack_sp back.
        SV **sp = ZV_stack_sp;
        push_mark(sp);
        if (arg) {
            sp = extend_arg_stack(sp, 1);
            *++sp = arg;
        }
        ZV_stack_sp = sp;
        CvXSUB(cv)(cv);
    }
};

} // namespace

TEST_F(SubTest, ConstantSubReturnsItsOwnValueAndIgnoresArguments) {
    SV *value = Zorv_newSViv(42);
    // Unusual hints are set beforehand so that a definition which fails to restore them is
    // noticed.
    ZV_hints = HINT_BLOCK_SCOPE | HINT_INTEGER;
    HV *before = ZV_curstash;
    CV *cv = Zorv_newCONSTSUB(nullptr, "main::ANSWER", value);
    EXPECT_EQ(ZV_hints, (U32)(HINT_BLOCK_SCOPE | HINT_INTEGER)); // restored afterwards
    EXPECT_EQ(ZV_curstash, before);
    EXPECT_EQ(Zorv_cv_const_sv(cv), value);
    EXPECT_TRUE(CvFLAGS(cv) & CVf_ISXSUB);
    EXPECT_TRUE(SvPOK(cv));
    EXPECT_EQ(SvCUR(cv), 0u); // the empty prototype
    EXPECT_EQ(Zorv_get_cv("main::ANSWER", 0), cv);

    SV **oldsp = ZV_stack_sp;
    call_native(cv, Zorv_sv_2mortal(Zorv_newSViv(7)));
    // The mark and the ignored argument are gone and one value has taken their place, hence a
    // growth of exactly one.
    EXPECT_EQ(ZV_stack_sp, oldsp + 1);
    EXPECT_EQ(*ZV_stack_sp, value); // the value itself, not a copy
    ZV_stack_sp = oldsp;

    // Without a value it returns nothing.
    CV *empty = Zorv_newCONSTSUB(nullptr, "main::NOTHING", nullptr);
    call_native(empty, nullptr);
    EXPECT_EQ(ZV_stack_sp, (SV **)oldsp);
}

TEST_F(SubTest, EmptyPrototypeAndConstantBodyMakeAConstantSub) {
    // Both conditions count: the empty prototype rules out arguments, and the body consists of a
    // single constant. The next test uses the same kind of body without a prototype and gets an
    // ordinary root.
    CV *cv = define("X", "", body(constop(Zorv_newSViv(42))));
    ASSERT_NE(cv, nullptr);
    EXPECT_TRUE(CvFLAGS(cv) & CVf_CONST);
    SV *v = Zorv_cv_const_sv(cv);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(SvIVX(v), 42);
    EXPECT_EQ(Zorv_get_cv("main::X", 0), cv);
    EXPECT_EQ(ZV_compcv, unit_); // the floor gave the enclosing unit back
}

TEST_F(SubTest, NamedSubGetsACountedRootAndItsGlob) {
    const U32 gen = ZV_breakable_sub_gen;
    CV *cv = define("f", nullptr, body(constop(Zorv_newSViv(1))));
    ASSERT_NE(cv, nullptr);
    ASSERT_NE(CvROOT(cv), nullptr);
    EXPECT_EQ(CvROOT(cv)->op_type, OP_LEAVESUB);
    EXPECT_TRUE(CvROOT(cv)->op_private & OPpREFCOUNTED);
    // On a sub's root op_targ serves as the number of owners of the tree, as OPpREFCOUNTED marks.
    // It starts at 1 and grows when the closure test clones a sub.
    EXPECT_EQ(CvROOT(cv)->op_targ, 1u);
    EXPECT_EQ(CvROOT(cv)->op_next, nullptr);
    EXPECT_EQ(CvSTART(cv)->op_type, OP_NEXTSTATE);
    EXPECT_EQ(CvOUTSIDE(cv), unit_);
    EXPECT_EQ(Zorv_get_cv("main::f", 0), cv);
    // The generation has to move on when a sub is defined, so that method lookups remembered under
    // the old number are not reused.
    EXPECT_EQ(ZV_breakable_sub_gen, gen + 1);
    // An own pad with a fresh @_.
    AV *pad = (AV *)AvARRAY(CvPADLIST(cv))[1];
    EXPECT_EQ(SvTYPE(AvARRAY(pad)[0]), SVt_PVAV);
    EXPECT_EQ(ZV_comppad, (AV *)AvARRAY(CvPADLIST(unit_))[1]);

    // A bare declaration of a defined sub changes nothing.
    EXPECT_EQ(define("f", nullptr, nullptr), cv);
}

TEST_F(SubTest, DeclarationLeavesAPrototypeForTheDefinition) {
    // A mere declaration creates no CV and returns null. The stash entry keeps the prototype as a
    // plain string, which is why the slot is inspected directly.
    EXPECT_EQ(define("decl", "$", nullptr), nullptr);
    SV **slot = (SV **)Zorv_hv_common_key_len(ZV_defstash, "decl", 4, HV_ACTION_SLOT, nullptr, 0);
    ASSERT_TRUE(slot && *slot);
    ASSERT_TRUE(SvPOK(*slot));
    EXPECT_STREQ(SvPVX_const(*slot), "$");
    EXPECT_EQ(define("plain", nullptr, nullptr), nullptr);
    slot = (SV **)Zorv_hv_common_key_len(ZV_defstash, "plain", 5, HV_ACTION_SLOT, nullptr, 0);
    // With no prototype to store, the entry holds the number -1, which differs from an empty
    // prototype string.
    EXPECT_EQ(SvIVX(*slot), -1);

    // The definition fills in the stub the declaration promised.
    CV *cv = define("decl", "$", body(constop(Zorv_newSViv(1))));
    ASSERT_NE(cv, nullptr);
    EXPECT_STREQ(SvPVX_const(cv), "$");
    EXPECT_NE(CvROOT(cv), nullptr);
}

namespace {

void mismatch_and_redefine(void *) {
    // This function runs in a child process outside the fixture class, so it builds its subs with
    // local helpers.
    auto def = [](const char *name, const char *proto, OP *block) {
        const I32 floor = Zorv_start_subparse(0, 0);
        return Zorv_newATTRSUB(floor, Zorv_newSVOP(OP_CONST, 0, Zorv_newSVpv(name, 0)),
                               proto ? Zorv_newSVOP(OP_CONST, 0, Zorv_newSVpv(proto, 0)) : nullptr,
                               nullptr, block);
    };
    auto constbody = [](IV v) {
        OP *c = Zorv_newSVOP(OP_CONST, 0, Zorv_newSViv(v));
        OP *seq = (OP *)Zorv_safesyscalloc(1, sizeof(LISTOP));
        COP *cop = (COP *)Zorv_safesyscalloc(1, sizeof(COP));
        cop->op_type = OP_NEXTSTATE;
        cop->op_ppaddr = ZV_ppaddr[OP_NEXTSTATE];
        // The state op is a leaf and names itself as the start of its own chain until the
        // enclosing sequence is linked.
        cop->op_next = (OP *)cop;
        cop->cop_warnings = WARNINGS_STD;
        seq->op_type = OP_LINESEQ;
        seq->op_flags = OPf_KIDS;
        cLISTOPx(seq)->op_first = (OP *)cop;
        cop->op_sibling = c;
        cLISTOPx(seq)->op_last = c;
        return seq;
    };
    // The order of these definitions matters. The declaration supplies the prototype that the next
    // line contradicts, and each redefinition is judged against the definition before it.
    def("foo", "$", nullptr);
    def("foo", "$$", constbody(1));
    def("PI", "", constbody(3));
    def("PI", "", constbody(3)); // the same constant: silent
    // A changed constant is reported although ZV_dowarn is not yet set, unlike the ordinary
    // redefinition of bar two lines down.
    def("PI", "", constbody(4));
    def("bar", nullptr, constbody(1));
    def("bar", nullptr, constbody(2)); // silent without warnings
    ZV_dowarn = G_WARN_ON;
    def("bar", nullptr, constbody(3));
}

} // namespace

TEST_F(SubTest, PrototypeMismatchAndRedefinitionWarnings) {
    const ChildResult r = run_in_child(mismatch_and_redefine, nullptr);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("Prototype mismatch: sub main::foo ($) vs ($$)"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("Constant subroutine PI redefined"), std::string::npos) << r.err;
    // Searching from both ends and landing on the same spot proves that the message occurs once,
    // so repeating the same constant really was silent.
    EXPECT_EQ(r.err.find("Constant subroutine PI redefined"),
              r.err.rfind("Constant subroutine PI redefined"));
    EXPECT_NE(r.err.find("Subroutine bar redefined"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Subroutine bar redefined"), r.err.rfind("Subroutine bar redefined"));
}

TEST_F(SubTest, EndAndInitBlocksAreQueuedAndLeaveTheirGlob) {
    CV *end1 = define("END", nullptr, body(constop(Zorv_newSViv(1))));
    CV *end2 = define("END", nullptr, body(constop(Zorv_newSViv(2))));
    CV *init1 = define("INIT", nullptr, body(constop(Zorv_newSViv(1))));
    CV *init2 = define("INIT", nullptr, body(constop(Zorv_newSViv(2))));
    ASSERT_NE(ZV_endav, nullptr);
    ASSERT_EQ(AvFILLp(ZV_endav), 1);
    EXPECT_EQ(AvARRAY(ZV_endav)[0], (SV *)end2); // last defined runs first
    EXPECT_EQ(AvARRAY(ZV_endav)[1], (SV *)end1);
    ASSERT_EQ(AvFILLp(ZV_initav), 1);
    EXPECT_EQ(AvARRAY(ZV_initav)[0], (SV *)init1);
    EXPECT_EQ(AvARRAY(ZV_initav)[1], (SV *)init2);
    // A queued block is detached from its glob. The name is free again, which lets a second END be
    // defined without replacing the first.
    EXPECT_EQ(Zorv_get_cv("main::END", 0), nullptr);
}

namespace {
void my_sub(void *) {
    const I32 floor = Zorv_start_subparse(0, 0);
    Zorv_newMYSUB(floor, Zorv_newSVOP(OP_CONST, 0, Zorv_newSVpv("x", 0)), nullptr, nullptr,
                  nullptr);
}
} // namespace

TEST_F(SubTest, LexicalSubsAreRefused) {
    const ChildResult r = run_in_child(my_sub, nullptr);
    EXPECT_EQ(r.status, 255);
    // A match found by rfind with position 0 can only be at the very start, so this checks that
    // the message opens the output.
    EXPECT_EQ(r.err.rfind("\"my sub\" not yet implemented", 0), 0u) << r.err;
}

TEST_F(SubTest, DereferenceConstructorsRetypePadOps) {
    OP *any = Zorv_newOP(OP_PADANY, 0);
    // The operand is changed in place and the same op comes back, so there is one op to free and
    // not two.
    EXPECT_EQ(Zorv_newAVREF(any), any);
    EXPECT_EQ(any->op_type, OP_PADAV);
    Zorv_op_free(any);
    OP *sv = Zorv_newSVREF(Zorv_newGVOP(OP_GV, 0, ZV_defgv));
    EXPECT_EQ(sv->op_type, OP_RV2SV);
    // An operand that must be a hash after all.
    EXPECT_EQ(Zorv_oopsHV(sv), sv);
    EXPECT_EQ(sv->op_type, OP_RV2HV);
    // The function pointer has to change together with the type, or the op would be called a hash
    // dereference and still run the scalar one.
    EXPECT_EQ(sv->op_ppaddr, ZV_ppaddr[OP_RV2HV]);
    Zorv_op_free(sv);
    OP *gv = Zorv_newGVREF(OP_SORT, Zorv_newGVOP(OP_GV, 0, ZV_defgv));
    EXPECT_EQ(gv->op_type, OP_NULL);
    Zorv_op_free(gv);
    OP *anon = Zorv_newANONLIST(Zorv_newLISTOP(OP_LIST, 0, strconst("a"), nullptr));
    EXPECT_EQ(anon->op_type, OP_ANONLIST);
    EXPECT_TRUE(anon->op_flags & OPf_SPECIAL);
    Zorv_op_free(anon);
}

// ---- closures ----

namespace {
// What the optimiser does to a body's chain: statement sequences drop out.
void skip_sequences(OP *o) {
    // The inner loop handles several sequences in a row. A chain of state op, variable, sequence
    // and leave op becomes state op, variable, leave op.
    for (; o; o = o->op_next)
        while (o->op_next && o->op_next->op_type == OP_LINESEQ)
            o->op_next = o->op_next->op_next;
}
} // namespace

TEST_F(SubTest, ClosuresShareOuterVariablesAndOwnTheirLexicals) {
    const PADOFFSET ox = Zorv_pad_add_name("$x", 2, 0, nullptr, nullptr);
    // A new name becomes visible to lookups only after this call, and the search from the inner
    // sub below depends on it.
    Zorv_intro_my();
    SV *outer_x = PAD_SV(ox);

    // sub { my $y; $x }
    const I32 floor = Zorv_start_subparse(0, CVf_ANON);
    // The prototype is remembered now because finishing the sub sets ZV_compcv back to the
    // enclosing unit.
    CV *proto = ZV_compcv;
    const PADOFFSET iy = Zorv_pad_add_name("$y", 2, 0, nullptr, nullptr);
    Zorv_intro_my();
    // Finding $x in the outer unit gives the inner pad an entry of its own, with its own offset,
    // and marks the sub with CVf_CLONE because it needs a fresh copy for each closure.
    const PADOFFSET ix = Zorv_pad_findmy("$x", 2, 0);
    ASSERT_NE(ix, NOT_IN_PAD);
    EXPECT_TRUE(CvFLAGS(proto) & CVf_CLONE);
    OP *ref = Zorv_newANONATTRSUB(floor, nullptr, nullptr, body(padsv(ix)));
    EXPECT_EQ(ref->op_type, OP_REFGEN);
    EXPECT_EQ(ZV_compcv, unit_);
    EXPECT_TRUE(CvFLAGS(proto) & CVf_WEAKOUTSIDE); // its pad slot holds it, not the other way

    CV *c1 = Zorv_cv_clone(proto);
    CV *c2 = Zorv_cv_clone(proto);
    AV *p1 = (AV *)AvARRAY(CvPADLIST(c1))[1];
    AV *p2 = (AV *)AvARRAY(CvPADLIST(c2))[1];
    EXPECT_EQ(AvARRAY(p1)[ix], outer_x);
    EXPECT_EQ(AvARRAY(p2)[ix], outer_x);
    EXPECT_NE(AvARRAY(p1)[iy], AvARRAY(p2)[iy]);
    // The three holders are the outer pad and the two clones. The prototype does not count, and
    // after both clones are released the number is back to 1.
    EXPECT_EQ(SvREFCNT(outer_x), 3u);
    EXPECT_TRUE(CvFLAGS(c1) & CVf_CLONED);
    EXPECT_FALSE(CvFLAGS(c1) & CVf_CLONE);
    EXPECT_EQ(CvROOT(c1), CvROOT(proto));
    EXPECT_EQ(CvROOT(proto)->op_targ, 3u); // three owners of one tree
    EXPECT_EQ(CvOUTSIDE(c1), unit_);
    SvREFCNT_dec((SV *)c1);
    SvREFCNT_dec((SV *)c2);
    EXPECT_EQ(SvREFCNT(outer_x), 1u);
    EXPECT_EQ(CvROOT(proto)->op_targ, 1u);
    Zorv_op_free(ref);
}

TEST_F(SubTest, ClosureOverALoneLexicalBecomesAConstantWhenNothingElseHoldsIt) {
    const PADOFFSET ox = Zorv_pad_add_name("$x", 2, 0, nullptr, nullptr);
    Zorv_intro_my();
    Zorv_sv_setiv(PAD_SV(ox), 5);

    // The replacement optimiser has to be in place before the sub is built, since it works on the
    // body while the sub is being finished.
    TableSwap<void (*)(OP *)> peep(&ZV_peepp, skip_sequences);
    // sub () { $x }
    const I32 floor = Zorv_start_subparse(0, CVf_ANON);
    CV *proto = ZV_compcv;
    const PADOFFSET ix = Zorv_pad_findmy("$x", 2, 0);
    OP *ref = Zorv_newANONATTRSUB(floor, strconst(""), nullptr, body(padsv(ix)));
    // On the prototype the flag marks only a candidate. Whether a closure becomes a constant is
    // decided at each clone, from the number of holders $x has then.
    EXPECT_TRUE(CvFLAGS(proto) & CVf_CONST);

    CV *c = Zorv_cv_clone(proto);
    SV *v = Zorv_cv_const_sv(c);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(SvIVX(v), 5);
    EXPECT_TRUE(SvREADONLY(v));
    EXPECT_NE(v, PAD_SV(ox)); // a frozen copy
    SvREFCNT_dec((SV *)c);

    // Another holder of $x keeps the closure an ordinary one.
    SV *extra = SvREFCNT_inc(PAD_SV(ox));
    CV *c2 = Zorv_cv_clone(proto);
    EXPECT_EQ(Zorv_cv_const_sv(c2), nullptr);
    EXPECT_FALSE(CvFLAGS(c2) & CVf_CONST);
    SvREFCNT_dec((SV *)c2);
    SvREFCNT_dec(extra);
    Zorv_op_free(ref);
}

TEST_F(SubTest, DeeperRecursionGetsNewLexicalsButSharesCaptures) {
    const PADOFFSET ox = Zorv_pad_add_name("$x", 2, 0, nullptr, nullptr);
    Zorv_intro_my();
    // The sub is started before @a and $x are handled, so that both get offsets in its own pad.
    // The body using those offsets is then passed to define_body().
    const I32 floor = Zorv_start_subparse(0, 0);
    const PADOFFSET ia = Zorv_pad_add_name("@a", 2, 0, nullptr, nullptr);
    Zorv_intro_my();
    const PADOFFSET ix = Zorv_pad_findmy("$x", 2, 0);
    CV *cv = define_body(floor, "rec", body(padsv(ix)));
    ASSERT_NE(cv, nullptr);
    PADLIST *pl = CvPADLIST(cv);
    EXPECT_EQ(AvFILLp(pl), 1);
    // Pads are added one depth at a time, so index 3 exists only after depth 2 has been made.
    Zorv_pad_push(pl, 2);
    Zorv_pad_push(pl, 3);
    Zorv_pad_push(pl, 3); // a depth that has its pad changes nothing
    ASSERT_EQ(AvFILLp(pl), 3);
    AV *d1 = (AV *)AvARRAY(pl)[1];
    AV *d3 = (AV *)AvARRAY(pl)[3];
    // A captured variable is the same SV at each depth checked here, whereas the sub's own @a is a
    // new, empty array of the right type.
    EXPECT_EQ(AvARRAY(d3)[ix], AvARRAY(d1)[ix]);
    EXPECT_EQ(AvARRAY(d1)[ix], PAD_SV(ox));
    EXPECT_NE(AvARRAY(d3)[ia], AvARRAY(d1)[ia]);
    EXPECT_EQ(SvTYPE(AvARRAY(d3)[ia]), SVt_PVAV);
    AV *args = (AV *)AvARRAY(d3)[0];
    // A fresh @_ may hold elements without counting references to them: it is marked as needing
    // real counts later, not as having them now.
    EXPECT_TRUE(AvREIFY(args));
    EXPECT_FALSE(AvREAL(args));
}
