// The run loop, the basic run functions and the context stack.
#include "op_fixture.h"

namespace {

// join("-", "a", "b") as the statement of a main program.
OP *join_program() {
    // The separator has to be the first operand, because join takes its first argument as the text
    // to put between the rest; the two appended items then give "a-b".
    OP *list = Zorv_newLISTOP(OP_LIST, 0, Zorv_newSVOP(OP_CONST, 0, Zorv_newSVpv("-", 0)),
                              nullptr);
    list = Zorv_append_elem(OP_LIST, list, Zorv_newSVOP(OP_CONST, 0, Zorv_newSVpv("a", 0)));
    list = Zorv_append_elem(OP_LIST, list, Zorv_newSVOP(OP_CONST, 0, Zorv_newSVpv("b", 0)));
    return Zorv_convert(OP_JOIN, 0, list);
}

} // namespace

TEST_F(OpTest, ProgramRunsFromEnterToLeave) {
    OP *join = join_program();
    ASSERT_EQ(join->op_type, OP_JOIN);
    OP *seq = Zorv_newLISTOP(OP_LINESEQ, 0, stateop(), join);
    Zorv_newPROG(seq);
    ASSERT_NE(ZV_main_root, nullptr);
    EXPECT_EQ(ZV_main_root->op_type, OP_LEAVE);
    EXPECT_EQ(ZV_main_start->op_type, OP_ENTER);
    // The run loop ends on a null next op, so the last op to run must have none; ZV_op is checked
    // to be null after the run for the same reason.
    EXPECT_EQ(ZV_main_root->op_next, nullptr);
    // Keep the block's value to look at it.
    ZV_main_root->op_flags = (U8)((ZV_main_root->op_flags & ~OPf_WANT) | OPf_WANT_SCALAR);

    ZV_op = ZV_main_start;
    ZV_runops();
    EXPECT_EQ(ZV_op, nullptr);
    // The stack pointer is raised before a value is stored, so slot 0 stays unused and one result
    // lies at ZV_stack_base + 1.
    ASSERT_EQ(ZV_stack_sp, ZV_stack_base + 1);
    EXPECT_STREQ(SvPVX(*ZV_stack_sp), "a-b");
    EXPECT_EQ(*ZV_stack_sp, PAD_SV(join->op_targ)); // a pad temporary is passed as is
    EXPECT_EQ(cxstack_ix, -1);
    EXPECT_EQ(ZV_scopestack_ix, 0);
    EXPECT_EQ(ZV_markstack_ptr, ZV_markstack);
    ZV_stack_sp = ZV_stack_base;
    Zorv_op_free(ZV_main_root);
}

namespace {
// Runs one op with the given stack contents.
OP *run_one(OP *o) {
    // Op functions take no arguments and find their op through ZV_op, so it has to be set before
    // the call. Nothing follows op_next here: one call runs one op, and the caller pushes the
    // operands first and resets the stack afterwards.
    ZV_op = o;
    return o->op_ppaddr();
}
} // namespace

TEST_F(OpTest, LeaveCopiesResultsByContext) {
    SV *var = Zorv_newSVpv("lexical", 0);
    SV *tmp = Zorv_sv_2mortal(Zorv_newSVpv("temp", 0));
    struct Case {
        U8 want;
        int items;
        int expect_items;
    } cases[] = {{OPf_WANT_VOID, 2, 0}, {OPf_WANT_SCALAR, 0, 1}, {OPf_WANT_SCALAR, 2, 1},
                 {OPf_WANT_LIST, 2, 2}};
    for (const Case &c : cases) {
        OP *enter = rawop(OP_ENTER, 0);
        OP *leave = rawop(OP_LEAVE, c.want);
        run_one(enter);
        if (c.items) {
            *++ZV_stack_sp = tmp;
            *++ZV_stack_sp = var;
        }
        run_one(leave);
        ASSERT_EQ(ZV_stack_sp - ZV_stack_base, c.expect_items);
        if (c.want == OPf_WANT_SCALAR) {
            SV *got = *ZV_stack_sp;
            if (c.items) {
                // A variable comes back as a copy, so later changes do not show.
                EXPECT_NE(got, var);
                EXPECT_STREQ(SvPVX(got), "lexical");
                EXPECT_TRUE(SvTEMP(got));
            } else {
                EXPECT_EQ(got, &ZV_sv_undef);
            }
        }
        if (c.want == OPf_WANT_LIST) {
            EXPECT_EQ(ZV_stack_base[1], tmp); // temporaries are kept
            EXPECT_NE(ZV_stack_base[2], var);
        }
        EXPECT_EQ(cxstack_ix, -1);
        ZV_stack_sp = ZV_stack_base;
        Zorv_op_free(enter);
        Zorv_op_free(leave);
    }
    SvREFCNT_dec(var);
}

TEST_F(OpTest, StatementResetsTheStackAndFreesTemporaries) {
    OP *enter = rawop(OP_ENTER, OPf_WANT_VOID);
    run_one(enter);
    SV *tmp = Zorv_sv_2mortal(Zorv_newSViv(3));
    // The new scalar has one reference, owned by the temporaries stack. The extra one makes it 2,
    // so when the statement op frees temporaries it falls to 1 and tmp can still be inspected.
    SvREFCNT_inc(tmp);
    *++ZV_stack_sp = tmp;
    OP *st = stateop();
    run_one(st);
    EXPECT_EQ(ZV_curcop, (COP *)st);
    EXPECT_EQ(ZV_stack_sp, ZV_stack_base);
    EXPECT_EQ(SvREFCNT(tmp), 1u);
    EXPECT_FALSE(SvTEMP(tmp));
    SvREFCNT_dec(tmp);
    OP *leave = rawop(OP_LEAVE, OPf_WANT_VOID);
    run_one(leave);
    for (OP *o : {enter, st, leave})
        Zorv_op_free(o);
}

TEST_F(OpTest, VariableOps) {
    const PADOFFSET a = Zorv_pad_add_name("@a", 2, 0, nullptr, nullptr);
    AV *av = (AV *)PAD_SV(a);
    Zorv_av_store(av, 3, Zorv_newSViv(1)); // $a[3] = 1
    OP *padav = rawop(OP_PADAV, OPf_WANT_SCALAR);
    padav->op_targ = a;
    run_one(padav);
    // The count is the highest index plus one: 3 + 1 = 4, though one element was stored.
    EXPECT_EQ(SvIVX(*ZV_stack_sp), 4);
    ZV_stack_sp = ZV_stack_base;
    padav->op_flags = OPf_WANT_LIST;
    run_one(padav);
    ASSERT_EQ(ZV_stack_sp - ZV_stack_base, 4);
    EXPECT_FALSE(SvTRUE(ZV_stack_base[1])); // never stored: read as undef
    EXPECT_EQ(SvIVX(ZV_stack_base[4]), 1);
    ZV_stack_sp = ZV_stack_base;
    // OPf_REF asks for the array itself and outranks the scalar context, which would give 4.
    padav->op_flags = OPf_WANT_SCALAR | OPf_REF;
    run_one(padav);
    EXPECT_EQ(*ZV_stack_sp, (SV *)av);
    ZV_stack_sp = ZV_stack_base;
    // The op borrowed the pad slot of @a for this test. With the target cleared, freeing the op
    // below cannot touch that slot.
    padav->op_targ = 0;

    OP *stub = rawop(OP_STUB, OPf_WANT_SCALAR);
    run_one(stub);
    EXPECT_EQ(*ZV_stack_sp, &ZV_sv_undef);
    ZV_stack_sp = ZV_stack_base;
    stub->op_flags = OPf_WANT_LIST;
    run_one(stub);
    EXPECT_EQ(ZV_stack_sp, ZV_stack_base);
    for (OP *o : {padav, stub})
        Zorv_op_free(o);
}

TEST_F(OpTest, TruthTest) {
    // Strings are judged as text and numbers by value: "0.0" is true because it is neither empty
    // nor exactly "0", while the number 0.0 is false.
    struct Case {
        SV *sv;
        bool truth;
    } cases[] = {
        {nullptr, false},
        {Zorv_newSVpv("", 0), false},
        {Zorv_newSVpv("0", 0), false},
        {Zorv_newSVpv("00", 0), true},
        {Zorv_newSVpv("0.0", 0), true},
        {Zorv_newSViv(0), false},
        {Zorv_newSViv(-1), true},
        {Zorv_newSVnv(0.0), false},
        {Zorv_newSVnv(0.5), true},
        {Zorv_newSV(0), false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(SvTRUE(c.sv), c.truth) << (c.sv && SvPOK(c.sv) ? SvPVX(c.sv) : "(number)");
        SvREFCNT_dec(c.sv);
    }
}

namespace {
// The refusal dies with no eval frame to catch it, so this has to run in a child process.
void vivify_readonly(void *) {
    SV *sv = Zorv_newSV(0);
    SvFLAGS(sv) |= SVf_READONLY;
    Zorv_vivify_ref(sv, OPpDEREF_AV);
}
} // namespace

TEST_F(OpTest, VivifyMakesReferencesOfUndefinedValuesOnly) {
    SV *r = Zorv_newSVpv("string", 0);
    Zorv_sv_setpvn(r, nullptr, 0); // undefined, with a buffer
    Zorv_vivify_ref(r, OPpDEREF_AV);
    ASSERT_TRUE(SvROK(r));
    EXPECT_EQ(SvTYPE(SvRV(r)), SVt_PVAV);
    SvREFCNT_dec(r);
    SV *s = Zorv_newSVpv("name", 0);
    Zorv_vivify_ref(s, OPpDEREF_HV);
    EXPECT_FALSE(SvROK(s));
    EXPECT_STREQ(SvPVX(s), "name");
    SvREFCNT_dec(s);
    ChildResult res = run_in_child(vivify_readonly, nullptr);
    EXPECT_EQ(res.err, "Modification of a read-only value attempted.\n");
}

TEST_F(OpTest, CallingContextComesFromTheInnermostSubFrame) {
    EXPECT_EQ(Zorv_block_gimme(), G_VOID);
    EXPECT_EQ(Zorv_dowantarray(), G_SCALAR);
    OP *want = rawop(OP_WANTARRAY, 0);
    struct Case {
        U8 gimme;
        SV *expect;
    } cases[] = {{G_VOID, &ZV_sv_undef}, {G_SCALAR, &ZV_sv_no}, {G_ARRAY, &ZV_sv_yes}};
    for (const Case &c : cases) {
        cx_push(CXt_SUB, c.gimme, ZV_stack_sp)->cx_u.sub.cv = nullptr;
        cx_push(CXt_BLOCK, G_ARRAY, ZV_stack_sp); // a block does not count
        EXPECT_EQ(Zorv_block_gimme(), c.gimme);
        run_one(want);
        EXPECT_EQ(*ZV_stack_sp, c.expect);
        ZV_stack_sp = ZV_stack_base;
        Zorv_dounwind(-1);
    }
    EXPECT_EQ(cxstack_ix, -1);
    run_one(want);
    EXPECT_EQ(*ZV_stack_sp, &ZV_sv_undef); // no sub at all
    ZV_stack_sp = ZV_stack_base;
    Zorv_op_free(want);
}

namespace {
void bad_gimme(void *) {
    // An eval frame is consulted like a sub frame, so the 7 reaches the gimme check; it is none of
    // void, scalar or list.
    cx_push(CXt_EVAL, 7, ZV_stack_sp);
    Zorv_block_gimme();
}
} // namespace

TEST_F(OpTest, UnwindingUndoesFramesAndChecksGimme) {
    CV *cv = (CV *)Zorv_newSV_type(SVt_PVCV);
    SvREFCNT_inc((SV *)cv); // the reference a call at depth 0 takes
    CvDEPTH(cv) = 1;
    context_frame *sub = cx_push(CXt_SUB, G_SCALAR, ZV_stack_sp);
    sub->cx_u.sub.cv = cv;
    // Unwinding puts this depth back. Since it is 0, the reference taken for the call is dropped
    // too, and the count goes from 2 to 1.
    sub->cx_u.sub.olddepth = 0;
    context_frame *ev = cx_push(CXt_EVAL, G_SCALAR, ZV_stack_sp);
    // The frame keeps the outer value of ZV_in_eval here; popping it turns EVAL_INEVAL back into
    // EVAL_WARNONLY.
    ev->cx_u16 = EVAL_WARNONLY;
    ev->cx_u.eval.old_eval_root = nullptr;
    ev->cx_u.eval.old_namesv = nullptr;
    ZV_in_eval = EVAL_INEVAL;
    // The argument is the index of the frame to keep on top: 0 leaves the sub frame, -1 leaves
    // none.
    Zorv_dounwind(0);
    EXPECT_EQ(cxstack_ix, 0);
    EXPECT_EQ(ZV_in_eval, EVAL_WARNONLY);
    Zorv_dounwind(-1);
    EXPECT_EQ(CvDEPTH(cv), 0);
    EXPECT_EQ(SvREFCNT(cv), 1u);
    SvREFCNT_dec((SV *)cv);
    ZV_in_eval = 0;

    ChildResult r = run_in_child(bad_gimme, nullptr);
    EXPECT_EQ(r.err, "panic: bad gimme: 7\n");
}

TEST_F(OpTest, DieIsCaughtByTheEvalFrameAcrossStackLevels) {
    ZV_op = nullptr;
    *++ZV_stack_sp = &ZV_sv_yes; // below the eval
    context_frame *cx = Zorv_create_eval_scope(0);
    cx->cx_gimme = G_SCALAR;
    // The croak now starts on another stack level, with a scope open, so the die has to drop that
    // level before it can reach the eval frame on the main stack.
    push_stack_level(ZORVSI_SORT);
    Zorv_push_scope();
    dJMPENV;
    int ret;
    // The macro sets ret to 0 on the way in; the croak jumps back to this point with ret 3, so the
    // body is skipped the second time and the pop below runs once.
    JMPENV_PUSH(ret);
    if (ret == 0)
        Zorv_croak("inner");
    JMPENV_POP;
    EXPECT_EQ(ret, 3);
    EXPECT_EQ(ZV_curstack, ZV_mainstack);
    EXPECT_EQ(cxstack_ix, -1);
    EXPECT_EQ(ZV_scopestack_ix, 0);
    EXPECT_EQ(ZV_in_eval, 0);
    // Slot 1 holds ZV_sv_yes from before the eval and slot 2 the eval's result; values below the
    // eval survive the die.
    ASSERT_EQ(ZV_stack_sp, ZV_stack_base + 2);
    EXPECT_EQ(*ZV_stack_sp, &ZV_sv_undef); // the eval's one scalar result
    ZV_stack_sp = ZV_stack_base;
}
