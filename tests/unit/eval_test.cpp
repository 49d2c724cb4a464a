// eval BLOCK over hand-built op chains, eval STRING through the call-in
// interface (the grammar compiles blank text only; anything else dies inside
// the compilation, which the eval catches).
#include "op_fixture.h"
#include "control/eval_internal.h"

#include <string>
#include <vector>

namespace {

OP *pp_boom() {
    Zorv_croak("boom\n");
}

class EvalTest : public OpTest {
  protected:
    void SetUp() override {
        OpTest::SetUp();
        ZV_errgv = Zorv_gv_fetchpv("@", GVopt_ADD, SVt_PV);
        ZV_evalseq = 0;
    }
    void TearDown() override {
        for (OP *o : ops_)
            Zorv_safesysfree(o);
        ZV_stack_sp = ZV_stack_base;
        ZV_errgv = nullptr;
        ZV_op = nullptr;
        OpTest::TearDown();
    }

    OP *op(I32 type, U8 flags = 0, Zorv_ppaddr_t fn = nullptr) {
        OP *o = (OP *)Zorv_safesyscalloc(1, sizeof(LOOP));
        o->op_type = (U16)type;
        o->op_ppaddr = fn ? fn : ZV_ppaddr[type];
        o->op_flags = flags;
        ops_.push_back(o);
        return o;
    }
    SVOP *constant(const char *s) {
        SVOP *o = (SVOP *)op(OP_CONST);
        o->op_sv = Zorv_sv_2mortal(Zorv_newSVpv(s, 0));
        return o;
    }

    // entertry, body, leavetry, then an end op; the results left on the stack.
    std::vector<std::string> eval_block(OP *body, U8 gimme, bool mustcatch) {
        OP *enter = op(OP_ENTERTRY, gimme);
        OP *leave = op(OP_LEAVETRY, gimme);
        OP *end = op(OP_NULL);
        cLOGOPx(enter)->op_other = leave;
        enter->op_next = body;
        body->op_next = leave;
        leave->op_next = end;
        ZV_stack_sp = ZV_stack_base;
        run_from(enter, mustcatch);
        std::vector<std::string> out;
        for (SV **p = ZV_stack_base + 1; p <= ZV_stack_sp; p++)
            out.push_back(*p == &ZV_sv_undef ? "(undef)" : Zorv_sv_2pv_flags(*p, nullptr, 0));
        ZV_stack_sp = ZV_stack_base;
        return out;
    }

    // A run loop under a catch frame that restarts where a caught die resumes.
    static void run_from(OP *start, bool mustcatch) {
        dJMPENV;
        int ret;
        ZV_op = start;
        JMPENV_PUSH(ret);
        cur_env.je_mustcatch = mustcatch;
        if (ret == 3) {
            ZV_op = ZV_restartop;
            ZV_restartop = nullptr;
        }
        if (ZV_op)
            ZV_runops();
        JMPENV_POP;
    }

    static std::string errsv() { return Zorv_sv_2pv_flags(GvSVn(ZV_errgv), nullptr, 0); }
    static void set_errsv(const char *s) { Zorv_sv_setpv(GvSVn(ZV_errgv), s); }

    std::vector<OP *> ops_;
};

TEST_F(EvalTest, BlockCatchesADieAndClearsErrorOnSuccess) {
    for (bool mustcatch : {false, true}) {
        const I32 scopes = ZV_scopestack_ix;
        const I32 frames = cxstack_ix;
        set_errsv("old");
        EXPECT_EQ(eval_block(op(OP_CUSTOM, 0, pp_boom), G_SCALAR, mustcatch),
                  std::vector<std::string>{"(undef)"});
        EXPECT_EQ(errsv(), "boom\n");
        EXPECT_EQ(eval_block(op(OP_CUSTOM, 0, pp_boom), G_ARRAY, mustcatch),
                  std::vector<std::string>{});
        EXPECT_EQ(eval_block((OP *)constant("x"), G_SCALAR, mustcatch),
                  std::vector<std::string>{"x"});
        EXPECT_EQ(errsv(), "");
        EXPECT_EQ(eval_block((OP *)constant("x"), G_VOID, mustcatch), std::vector<std::string>{});
        EXPECT_EQ(ZV_scopestack_ix, scopes);
        EXPECT_EQ(cxstack_ix, frames);
        EXPECT_EQ(ZV_in_eval, 0);
    }
}

TEST_F(EvalTest, KeepErrScopeLeavesTheOldError) {
    set_errsv("kept");
    Zorv_create_eval_scope(G_KEEPERR);
    EXPECT_EQ(ZV_in_eval, EVAL_INEVAL | EVAL_KEEPERR);
    Zorv_delete_eval_scope();
    EXPECT_EQ(ZV_in_eval, 0);
    EXPECT_EQ(errsv(), "kept");
}

TEST_F(EvalTest, StringOfBlanksYieldsNothingAndClearsTheError) {
    for (const char *text : {"", "  # a comment\n;\n"}) {
        set_errsv("old");
        const I32 depth = (I32)(ZV_stack_sp - ZV_stack_base);
        EXPECT_EQ(Zorv_eval_sv(Zorv_sv_2mortal(Zorv_newSVpv(text, 0)), G_ARRAY), 0);
        EXPECT_EQ((I32)(ZV_stack_sp - ZV_stack_base), depth);
        EXPECT_EQ(errsv(), "");
        SV *r = Zorv_eval_pv(text, 0);
        EXPECT_FALSE(SvOK(r));
        EXPECT_EQ(errsv(), "");
        EXPECT_EQ(ZV_in_eval, 0);
    }
}

TEST_F(EvalTest, CompileFailuresAreCaughtAndNamedByNumber) {
    SV *r = Zorv_eval_pv("1 +", 0);
    EXPECT_FALSE(SvOK(r));
    const std::string first = errsv();
    EXPECT_EQ(first, "syntax error at (eval 1) line 2, at EOF\n");
    Zorv_eval_pv("2 +", 0);
    EXPECT_NE(errsv().find("(eval 2)"), std::string::npos);
    // A compiled eval's name leaves the main stash with its scope.
    Zorv_eval_pv("", 0);
    EXPECT_EQ(Zorv_hv_common_key_len(ZV_defstash, "_<(eval 3)", 10, HV_ACTION_EXISTS, nullptr, 0),
              nullptr);
    EXPECT_EQ(ZV_in_eval, 0);
    EXPECT_EQ(ZV_parser, nullptr);
}

TEST_F(EvalTest, RunningCodeIsTheMainProgramOutsideAnySub) {
    CV *main_cv = (CV *)Zorv_newSV_type(SVt_PVCV);
    ZV_main_cv = main_cv;
    U32 seq = 99;
    EXPECT_EQ(Zorv_find_runcv(&seq), main_cv);
    EXPECT_EQ(seq, ZV_curcop->cop_seq);
    Zorv_create_eval_scope(0); // an eval block is not a unit of its own
    EXPECT_EQ(Zorv_find_runcv(nullptr), main_cv);
    Zorv_delete_eval_scope();
    ZV_main_cv = nullptr;
    SvREFCNT_dec((SV *)main_cv);
}

} // namespace
