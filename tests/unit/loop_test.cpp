// Loops: foreach over lists, arrays and ranges, loop exits, and element access.
#include "pp_run.h"

namespace {

// Checks foreach loops, loop exits, ranges and element access, either by running a compiled
// statement or by calling an op's run function directly. The foreach tests build a loop, hand it
// to run_program and then read g_seen, which the recording body op fills from the pad slot in
// g_var. Both are globals shared with that op, so a test sets them before its loop runs. The
// fixture swaps the OP_AND entry of the op table for the duration of a test and keeps a scope open
// around it. Operations expected to die run in a child process, where their error text is
// compared.
class LoopTest : public PpTest {
  protected:
    void SetUp() override {
        PpTest::SetUp();
        // The op table outlives the test, so the old entry is kept for TearDown to put back.
        saved_and_ = ZV_ppaddr[OP_AND];
        ZV_ppaddr[OP_AND] = S_and_fn;
        // Statements are built for a compilation with a parser.
        Zorv_push_scope();
        Zorv_lex_start(Zorv_newSVpvn("", 0), nullptr, false);
        // Taken after the push, so it counts the fixture's own scope. RangesIterateLazily compares
        // against it to show that its enter and leave ops balanced.
        depth_ = ZV_scopestack_ix;
    }
    void TearDown() override {
        // Undone in the reverse order of SetUp: the scope goes first, while the base fixture is
        // still up.
        Zorv_pop_scope();
        ZV_ppaddr[OP_AND] = saved_and_;
        PpTest::TearDown();
    }
    // A static member, because S_and is defined further down than this class and SetUp needs its
    // address here.
    static Zorv_ppaddr_t S_and_fn;
    Zorv_ppaddr_t saved_and_ = nullptr;
    I32 depth_ = 0;
};

std::string g_seen;
PADOFFSET g_var;

// A body op that records the loop variable and doubles it in place.
OP *S_record() {
    // Looked up again on every call, because foreach puts a different element into the same pad
    // slot on each pass.
    SV *sv = PAD_SV(g_var);
    if (!g_seen.empty())
        g_seen += ",";
    g_seen += PpTest::str(sv);
    // Doubling comes after recording, so g_seen shows the old value: an array 1,2,3 is recorded as
    // "1,2,3" and ends as 2,4,6. Read-only values and those with no integer, number or string flag
    // are left alone.
    if (!SvREADONLY(sv) && (SvIOK(sv) || SvNOK(sv) || SvPOK(sv)))
        Zorv_sv_setiv(sv, Zorv_sv_2iv_flags(sv, 0) * 2);
    return ZV_op->op_next;
}

// Makes a stub op and replaces its run function, so it fits into an op tree but runs S_record.
// Each use needs a new one, since run_program frees the tree it ends up in.
OP *recorder() {
    OP *o = Zorv_newOP(OP_STUB, 0);
    o->op_ppaddr = S_record;
    return o;
}

// Needs at least one op: with an empty list seq stays null and the type test below would read
// through it.
OP *block_of(std::initializer_list<OP *> ops) {
    OP *seq = nullptr;
    for (OP *o : ops)
        seq = Zorv_append_elem(OP_LINESEQ, seq, o);
    // A lone op may come back from the append without a list around it, so it is wrapped here and
    // the loop always gets a LINESEQ body.
    if (seq->op_type != OP_LINESEQ)
        seq = Zorv_newLISTOP(OP_LINESEQ, 0, seq, nullptr);
    return seq;
}

// The loop condition's and, whose run function is another area's.
OP *S_and() {
    // A false value stays on the stack as the result of the and, and running goes on at op_next.
    if (!SvTRUE(*ZV_stack_sp))
        return ZV_op->op_next;
    // A true value is dropped before the other branch runs; otherwise every pass would leave one
    // more entry on the stack.
    ZV_stack_sp--;
    return cLOGOPx(ZV_op)->op_other;
}

// Compiles the statement as a main program and runs it.
void run_program(OP *stmt) {
    // Takes over stmt: the tree is freed below through ZV_main_root, so callers must not use or
    // run it again.
    Zorv_newPROG(stmt);
    ZV_op = ZV_main_start;
    ZV_runops();
    Zorv_op_free(ZV_main_root);
    // Cleared so that nothing later sees the freed tree; one test runs two programs in a row.
    ZV_main_root = nullptr;
}

void last_outside(void *) {
    OP *o = Zorv_newOP(OP_LAST, OPf_SPECIAL);
    // Run functions find their op through ZV_op, so it must be set before the direct call.
    ZV_op = o;
    o->op_ppaddr();
}

void next_to_missing_label(void *) {
    OP *o = Zorv_newPVOP(OP_NEXT, 0, Zorv_savesharedpv("FOO"));
    ZV_op = o;
    o->op_ppaddr();
}

// The argument points to an NV used as the right end of a range starting at 0.
void range_outside(void *arg) {
    OP *o = Zorv_newOP(OP_ENTERITER, OPf_STACKED);
    // Zorv_newOP is asked for a plain op, but entering a loop works on a LOOP, so the block is
    // enlarged. It may move, hence the new pointer is taken before anything else refers to it.
    o = (OP *)Zorv_safesysrealloc(o, sizeof(LOOP));
    o->op_targ = Zorv_pad_add_name("$r", 2, 0, nullptr, nullptr);
    // The mark goes below the two bounds, so that they count as this op's arguments.
    push_mark(ZV_stack_sp);
    *++ZV_stack_sp = Zorv_newSViv(0);
    *++ZV_stack_sp = Zorv_newSVnv(*(NV *)arg);
    ZV_op = o;
    o->op_ppaddr();
}

} // namespace

Zorv_ppaddr_t LoopTest::S_and_fn = S_and;

TEST_F(LoopTest, ForeachOverAListAliasesAndRestoresTheVariable) {
    g_seen.clear();
    g_var = Zorv_pad_add_name("$x", 2, 0, nullptr, nullptr);
    Zorv_intro_my();
    // The SV itself is kept, because the test later compares pointers: the loop must put back the
    // same variable, not an equal copy.
    SV *outer = PAD_SV(g_var);
    Zorv_sv_setpv(outer, "outer");
    OP *var = Zorv_newOP(OP_PADSV, 0);
    var->op_targ = g_var;
    OP *list = Zorv_append_elem(OP_LIST, Zorv_append_elem(OP_LIST, constop(Zorv_newSViv(1)),
                                                          constop(Zorv_newSViv(2))),
                                constop(Zorv_newSViv(3)));
    OP *loop = Zorv_newFOROP(0, nullptr, 1, var, list, block_of({recorder()}), nullptr);
    run_program(loop);
    EXPECT_EQ(g_seen, "1,2,3");
    EXPECT_EQ(PAD_SV(g_var), outer);
    EXPECT_EQ(str(outer), "outer");
}

TEST_F(LoopTest, ForeachOverAnArrayWalksItInPlace) {
    g_seen.clear();
    g_var = Zorv_pad_add_name("$x", 2, 0, nullptr, nullptr);
    const PADOFFSET a = Zorv_pad_add_name("@a", 2, 0, nullptr, nullptr);
    Zorv_intro_my();
    AV *av = (AV *)PAD_SV(a);
    for (int i = 1; i <= 3; i++)
        Zorv_av_push(av, Zorv_newSViv(i));
    OP *var = Zorv_newOP(OP_PADSV, 0);
    var->op_targ = g_var;
    OP *arr = Zorv_newOP(OP_PADAV, 0);
    arr->op_targ = a;
    OP *loop = Zorv_newFOROP(0, nullptr, 1, var, arr, block_of({recorder()}), nullptr);
    run_program(loop);
    EXPECT_EQ(g_seen, "1,2,3");
    // The doubled values show that the loop variable was each element itself and not a copy.
    EXPECT_EQ(elems(av), (std::vector<std::string>{"2", "4", "6"}));
}

TEST_F(LoopTest, LastAndNextLeaveOrContinueTheInnermostLoop) {
    g_var = Zorv_pad_add_name("$x", 2, 0, nullptr, nullptr);
    Zorv_intro_my();
    // The trees are rebuilt for each exit type because run_program frees them.
    for (I32 exit_type : {OP_LAST, OP_NEXT}) {
        g_seen.clear();
        OP *var = Zorv_newOP(OP_PADSV, 0);
        var->op_targ = g_var;
        OP *list = Zorv_append_elem(OP_LIST, constop(Zorv_newSViv(1)), constop(Zorv_newSViv(2)));
        OP *exit = Zorv_newLOOPEX(exit_type, Zorv_sawparens(Zorv_newOP(OP_STUB, 0)));
        EXPECT_TRUE(exit->op_flags & OPf_SPECIAL);
        // The second recorder sits behind the exit and must not run; if it did, a pass would
        // record two entries instead of one.
        OP *body = block_of({recorder(), exit, recorder()});
        run_program(Zorv_newFOROP(0, nullptr, 1, var, list, body, nullptr));
        EXPECT_EQ(g_seen, exit_type == OP_LAST ? "1" : "1,2") << ZV_op_name[exit_type];
        // An index of -1 means the context stack is empty, so the exit also removed the loop's own
        // context.
        EXPECT_EQ(cxstack_ix, -1);
    }
    EXPECT_EQ(run_in_child(last_outside, nullptr).err,
              "Can't \"last\" outside a loop block.\n");
    EXPECT_EQ(run_in_child(next_to_missing_label, nullptr).err,
              "Label not found for \"next FOO\".\n");
}

TEST_F(LoopTest, RangesIterateLazily) {
    const PADOFFSET v = Zorv_pad_add_name("$r", 2, 0, nullptr, nullptr);
    Zorv_intro_my();
    // Both ends belong to the range, and strings that look like numbers count as numbers. A left
    // end above the right one gives nothing, and a range ending at IV_MAX must stop there without
    // overflowing.
    struct Case {
        SV *left;
        SV *right;
        const char *expect;
    } cases[] = {
        {pv("a"), pv("e"), "a,b,c,d,e"},
        {pv("1"), pv("3"), "1,2,3"},
        {pv("0"), pv("2"), "0,1,2"},
        {pv("aa"), pv("ad"), "aa,ab,ac,ad"},
        {pv("x"), undef(), ""},
        {iv(IV_MAX - 1), iv(IV_MAX), "9223372036854775806,9223372036854775807"},
        {iv(3), iv(1), ""},
    };
    for (const Case &c : cases) {
        // The loop ops are driven by hand: enter once, iterate until the answer is not yes, then
        // leave.
        LOOP *enter = (LOOP *)rawop(OP_ENTERITER, OPf_STACKED | OPf_WANT_VOID);
        enter->op_targ = v;
        OP *iter = rawop(OP_ITER, 0);
        ZV_stack_sp = ZV_stack_base;
        push_mark(ZV_stack_sp);
        *++ZV_stack_sp = c.left;
        *++ZV_stack_sp = c.right;
        ZV_op = (OP *)enter;
        enter->op_ppaddr();
        std::string got;
        int guard = 0;
        for (;;) {
            ZV_op = iter;
            iter->op_ppaddr();
            SV *more = *ZV_stack_sp--;
            // The guard lets at most 20 values through, so a range that fails to end gives a wrong
            // string instead of a hang.
            if (more != &ZV_sv_yes || ++guard > 20)
                break;
            got += (got.empty() ? "" : ",") + str(PAD_SV(v));
        }
        EXPECT_EQ(got, c.expect);
        OP *leave = rawop(OP_LEAVELOOP, OPf_WANT_VOID);
        ZV_op = leave;
        leave->op_ppaddr();
        EXPECT_EQ(cxstack_ix, -1);
        // These ops belong to no tree, so nothing else frees them.
        for (OP *o : {(OP *)enter, iter, leave})
            Zorv_safesysfree(o);
    }
    EXPECT_EQ(ZV_scopestack_ix, depth_);
    // This is 2 to the power 65, too large even for an unsigned 64-bit integer.
    NV too_big = 18446744073709551616.0 * 2;
    EXPECT_EQ(run_in_child(range_outside, &too_big).err, "Range iterator outside integer range.\n");
    // Exactly -2 to the power 63: as a floating-point right end, even the lowest signed 64-bit
    // value is refused.
    NV too_small = -9223372036854775808.0;
    EXPECT_EQ(run_in_child(range_outside, &too_small).err,
              "Range iterator outside integer range.\n");
}

namespace {

void lvalue_far_before_start(void *) {
    AV *av = (AV *)Zorv_newSV_type(SVt_PVAV);
    Zorv_av_push(av, Zorv_newSViv(1));
    // With one element, subscript -10 would mean position -9, which cannot be created.
    run_lone_op(OP_AELEM, OPf_WANT_SCALAR | OPf_MOD, 0, {(SV *)av, Zorv_newSViv(-10)});
}

void lvalue_past_32_bits(void *) {
    AV *av = (AV *)Zorv_newSV_type(SVt_PVAV);
    // Cut to 32 bits this index would be 0 and the store would succeed, so the error shows that
    // the full width is used.
    run_lone_op(OP_AELEM, OPf_WANT_SCALAR | OPf_MOD, 0, {(SV *)av, Zorv_newSViv((IV)1 << 32)});
}

} // namespace

TEST_F(LoopTest, ElementsReadWriteAndLocalise) {
    AV *av = av_of({"a", "b", "c"});
    OP *rv = op(OP_AELEM, OPf_WANT_SCALAR);
    // Negative subscripts count from the end: -1 + 3 gives position 2.
    EXPECT_EQ(str(run1(rv, {(SV *)av, iv(-1)})), "c");
    EXPECT_EQ(str(run1(rv, {(SV *)av, iv(7)})), "<undef>");
    // An index past 32 bits must not wrap onto element 0.
    EXPECT_EQ(str(run1(rv, {(SV *)av, iv((IV)1 << 32)})), "<undef>");
    // Reading past the end must not have extended the array.
    EXPECT_EQ(AvFILLp(av), 2);
    EXPECT_EQ(run_in_child(lvalue_far_before_start, nullptr).err,
              "Modification of non-creatable array value attempted, subscript -10.\n");
    EXPECT_EQ(run_in_child(lvalue_past_32_bits, nullptr).err,
              "Out of memory during array extend.\n");
    // A sub argument does not create the element until it is assigned to.
    OP *defer = op(OP_AELEM, OPf_WANT_SCALAR | OPf_MOD, OPpLVAL_DEFER);
    SV *proxy = run1(defer, {(SV *)av, iv(10)});
    EXPECT_EQ(AvFILLp(av), 2);
    Zorv_sv_setiv(proxy, 5);
    // Setting the proxy's value does not by itself reach the array; the set magic run here creates
    // element 10.
    Zorv_mg_set(proxy);
    EXPECT_EQ(AvFILLp(av), 10);
    EXPECT_EQ(str(AvARRAY(av)[10]), "5");

    HV *hv = hv_of({{"k", "v"}});
    OP *local = op(OP_HELEM, OPf_WANT_SCALAR | OPf_MOD, OPpLVAL_INTRO);
    // The scope bounds the localisation: popping it restores "k" and removes "new", which did not
    // exist before.
    Zorv_push_scope();
    Zorv_sv_setpv(run1(local, {(SV *)hv, pv("k")}), "changed");
    Zorv_sv_setpv(run1(local, {(SV *)hv, pv("new")}), "temp");
    EXPECT_EQ(HvUSEDKEYS(hv), 2u);
    Zorv_pop_scope();
    EXPECT_EQ(HvUSEDKEYS(hv), 1u);
    OP *hr = op(OP_HELEM, OPf_WANT_SCALAR);
    EXPECT_EQ(str(run1(hr, {(SV *)hv, pv("k")})), "v");
    OP *alocal = op(OP_AELEM, OPf_WANT_SCALAR | OPf_MOD, OPpLVAL_INTRO);
    Zorv_push_scope();
    Zorv_sv_setpv(run1(alocal, {(SV *)av, iv(0)}), "temp");
    // Position 12 lies past the last element, 10, so leaving the scope must remove it again, not
    // just make it undefined.
    Zorv_sv_setpv(run1(alocal, {(SV *)av, iv(12)}), "gone");
    EXPECT_EQ(str(AvARRAY(av)[0]), "temp");
    Zorv_pop_scope();
    EXPECT_EQ(str(AvARRAY(av)[0]), "a");
    EXPECT_FALSE(Zorv_av_exists(av, 12));
}
