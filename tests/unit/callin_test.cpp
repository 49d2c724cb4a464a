// The call-in interface: calling native subs in each context and with each flag,
// trapping dies, methods, lookups by name, native-sub registration and usage
// errors, and the eval entry points over a stand-in for the entereval op.
#include "harness.h"
#include "op_fixture.h"
#include "stderr_capture.h"

#include <string>
#include <vector>

namespace {

const char kFile[] = "callin_test";

// ---- the native-sub convention, as the subs below use it ----

struct XsArgs {
    // Index from ZV_stack_base of the first argument, and also the slot where the first result
    // must go.
    I32 ax;
    I32 items;
};

// Pops the mark the caller pushed, so a sub must call it once and no more. With the mark at index
// 4 and the stack pointer at index 6, ax is 5 and items is 6 - 5 + 1 = 2; with no arguments the
// stack pointer is still at the mark and items is 0.
XsArgs xs_args() {
    const I32 ax = pop_mark() + 1;
    return {ax, (I32)(ZV_stack_sp - ZV_stack_base) - ax + 1};
}

// The n results must already lie from slot ax upwards; this just moves the stack pointer to the
// last of them. For n of 0 it ends at ax - 1, where the mark pointed.
void xs_return(I32 ax, I32 n) {
    ZV_stack_sp = ZV_stack_base + ax + n - 1;
}

// The new SV belongs to the temporaries stack, so the tests never drop it themselves, and it is
// gone after the Zorv_free_tmps that covers it.
SV *mortal(const char *s) {
    return Zorv_sv_2mortal(Zorv_newSVpv(s, 0));
}

// What the last call of xs_echo saw.
struct Seen {
    I32 items;
    // Whether the innermost catch frame wants an inner eval to set up a catch of its own.
    bool mustcatch;
    U8 op_flags;
    // Holds OPpENTERSUB_DB when the call was to go through the debugger.
    U8 op_private;
} g_seen;

// The arguments already lie where results belong, so returning them needs no copying. ZV_op is
// read while the call runs, when it is the op the call interface set up for it.
void xs_echo(CV *) {
    const XsArgs a = xs_args();
    g_seen = {a.items, ZV_top_env->je_mustcatch, ZV_op->op_flags, ZV_op->op_private};
    xs_return(a.ax, a.items);
}

void xs_three(CV *) {
    const XsArgs a = xs_args();
    // Starts from the slot below the first result and goes on with the pointer handed back, so the
    // three stores do not depend on where the stack was before it grew.
    SV **sp = extend_arg_stack(ZV_stack_base + a.ax - 1, 3);
    sp[1] = mortal("a");
    sp[2] = mortal("b");
    sp[3] = mortal("c");
    ZV_stack_sp = sp + 3;
}

void xs_none(CV *) {
    xs_return(xs_args().ax, 0);
}

// The mark is popped before dying, as a sub that takes its arguments would do. The tests expect
// the message in $@ with a full stop and newline added, "died in xs.\n".
void xs_die(CV *) {
    (void)xs_args();
    Zorv_croak("died in xs");
}

// Dies from a stack level and a scope of its own.
void xs_die_deeper(CV *) {
    (void)xs_args();
    // The level and the scope are left open on purpose: whoever traps the die has to unwind both,
    // which expect_balanced then checks.
    push_stack_level(ZORVSI_MAGIC);
    Zorv_push_scope();
    Zorv_croak("died deeper");
}

void xs_exit(CV *) {
    Zorv_my_exit(3);
}

// Returns a new mortal reference to g_held.
SV *g_held;
void xs_temps(CV *) {
    const XsArgs a = xs_args();
    // The reference raises the count of g_held from 1 to 2 for as long as the temporary lives, so
    // the count tells whether the temporaries of the call were freed.
    ZV_stack_base[a.ax] = Zorv_sv_2mortal(Zorv_newRV(g_held));
    xs_return(a.ax, 1);
}

// An eval of its own inside the call catches a die and resumes at g_resume.
OP *pp_resume() {
    SV **sp = extend_arg_stack(ZV_stack_sp, 1);
    *++sp = mortal("resumed");
    ZV_stack_sp = sp;
    // A null next op ends the run loop, so the call returns with "resumed" as its result.
    return nullptr;
}
OP g_resume = {nullptr, nullptr, pp_resume, 0, 0, 0, 0, 0, 0, 0, 0, 0};

void xs_inner_eval(CV *) {
    (void)xs_args();
    // The frame makes the croak below land in this eval instead of the one G_EVAL set up around
    // the whole call.
    context_frame *cx = Zorv_create_eval_scope(0);
    // The jump abandons this C function, so execution cannot go on after the croak; retop names
    // the op to run instead.
    cx->cx_u.eval.retop = &g_resume;
    Zorv_croak("inner");
}

// Runs g_fn inside a native sub called with G_EVAL; $@ afterwards.
void (*g_fn)();
// g_fn must be set before the call, as CallinTest::trapped does. It takes no arguments, so the
// mark is popped here for it.
void xs_run_fn(CV *) {
    (void)xs_args();
    g_fn();
}

// A null pointer and an undefined value get texts of their own, so a failed comparison tells them
// apart from an empty string.
std::string str(SV *sv) {
    if (!sv)
        return "(null)";
    if (!SvOK(sv))
        return "(undef)";
    STRLEN len;
    const char *s = Zorv_sv_2pv_flags(sv, &len, 0);
    // Built with the length, so NUL bytes inside the text survive; the text of a require contains
    // two.
    return std::string(s, len);
}

// What a call must leave as it found it.
struct Levels {
    ZORVSI *si;
    AV *curstack;
    I32 cxix;
    // Snapshots are taken before the mark is pushed, so an equal pointer afterwards proves that
    // the call consumed its mark.
    I32 *mark;
    I32 scope;
    JMPENV *env;
    OP *op;
    U8 in_eval;
    I32 floor;

    static Levels now() {
        // The values go to the members by position, so a new member needs its value at the same
        // place in this list.
        return {ZV_curstackinfo, ZV_curstack, cxstack_ix, ZV_markstack_ptr, ZV_scopestack_ix,
                ZV_top_env,      ZV_op,       ZV_in_eval, ZV_tmps_floor};
    }
};

// The argument stack pointer is not compared, since a call may leave results there; the tests
// check its depth separately.
void expect_balanced(const Levels &b, const std::string &what) {
    const Levels n = Levels::now();
    EXPECT_EQ(n.si, b.si) << what;
    EXPECT_EQ(n.curstack, b.curstack) << what;
    EXPECT_EQ(n.cxix, b.cxix) << what;
    EXPECT_EQ(n.mark, b.mark) << what;
    EXPECT_EQ(n.scope, b.scope) << what;
    EXPECT_EQ(n.env, b.env) << what;
    EXPECT_EQ(n.op, b.op) << what;
    EXPECT_EQ(n.in_eval, b.in_eval) << what;
    EXPECT_EQ(n.floor, b.floor) << what;
    // Compared with null and not with the snapshot: no op to resume at may be left pending once a
    // call is over.
    EXPECT_EQ(ZV_restartop, nullptr) << what;
}

// ---- a stand-in entereval op: what it was given, and a body to run ----

struct EvalSeen {
    U8 op_flags;
    std::string text;
    // Type of the stack level the op ran on, which shows whether the caller pushed a level of its
    // own.
    I32 level;
} g_eval;

OP *pp_eval_body() {
    SV **sp = extend_arg_stack(ZV_stack_sp, 2);
    *++sp = mortal("r1");
    // The second value appears in list context alone, so the results show whether the wanted
    // context reached the code being run.
    if ((ZV_op->op_flags & OPf_WANT) == G_ARRAY)
        *++sp = mortal("r2");
    ZV_stack_sp = sp;
    return nullptr;
}
OP g_eval_body = {nullptr, nullptr, pp_eval_body, 0, 0, 0, 0, 0, 0, 0, 0, 0};

OP *pp_eval_dies() {
    Zorv_croak("runtime");
}
OP g_eval_dies = {nullptr, nullptr, pp_eval_dies, 0, 0, 0, 0, 0, 0, 0, 0, 0};

// "bad" fails to compile, text with "die" or "Missing" dies when run, anything
// else runs g_eval_body (which copies the want of the entereval op).
OP *pp_fake_entereval() {
    // Plays both outcomes of a compile: it returns null when compiling failed, or else the op to
    // run next.
    OP *const op = ZV_op;
    g_eval.op_flags = op->op_flags;
    g_eval.text = str(*ZV_stack_sp);
    g_eval.level = ZV_curstackinfo->si_type;
    // The source text is the operand of the op and has to be off the stack before results are
    // pushed.
    ZV_stack_sp--;
    if (g_eval.text == "bad") {
        // A compile error does not jump: the op puts the message in $@ itself and returns in the
        // ordinary way.
        Zorv_sv_setpv(GvSV_(ZV_errgv), "syntax error.\n");
        // A failed eval still owes one value outside list context, so the table for "bad" expects
        // "(undef)" for G_SCALAR and nothing for G_ARRAY.
        if ((op->op_flags & OPf_WANT) != G_ARRAY) {
            SV **sp = extend_arg_stack(ZV_stack_sp, 1);
            *++sp = &ZV_sv_undef;
            ZV_stack_sp = sp;
        }
        return nullptr;
    }
    if (g_eval.text.find("die") != std::string::npos ||
        g_eval.text.find("Missing") != std::string::npos) {
        // Gives the die in g_eval_dies an eval frame to unwind to, inside whatever frames the
        // caller has.
        Zorv_create_eval_scope(0);
        return &g_eval_dies;
    }
    // The op is shared by the tests, so its flags are set afresh on each run.
    g_eval_body.op_flags = op->op_flags;
    return &g_eval_body;
}

class CallinTest : public ZorvTest {
  protected:
    void SetUp() override {
        // The base fixture goes first, since the globs and subs below need its interpreter.
        ZorvTest::SetUp();
        // The call interface reports errors through $@ and takes the arguments for G_NOARGS from
        // @_, so both globs must exist before a call.
        ZV_errgv = Zorv_gv_fetchpv("@", GVopt_ADD, SVt_PV);
        ZV_defgv = Zorv_gv_fetchpv("_", GVopt_ADD, SVt_PVAV);
        // A null name registers an anonymous sub that no glob holds, so the fixture owns the one
        // count and TearDown drops it.
        echo_ = Zorv_newXS(nullptr, xs_echo, kFile);
        three_ = Zorv_newXS(nullptr, xs_three, kFile);
        none_ = Zorv_newXS(nullptr, xs_none, kFile);
        die_ = Zorv_newXS(nullptr, xs_die, kFile);
        g_seen = {};
    }
    void TearDown() override {
        for (CV *cv : {echo_, three_, none_, die_})
            SvREFCNT_dec((SV *)cv);
        // Special blocks defined by a test are held by these queues; without the reset they would
        // be carried over into the next test.
        for (AV **q : {&ZV_beginav, &ZV_unitcheckav, &ZV_checkav, &ZV_initav, &ZV_endav}) {
            SvREFCNT_dec((SV *)*q);
            *q = nullptr;
        }
        ZV_errgv = ZV_defgv = nullptr;
        // This and ZV_dowarn are set by the test of special block names, which would otherwise
        // leave late-INIT warnings switched on.
        ZV_main_start = nullptr;
        ZV_dowarn = 0;
        ZorvTest::TearDown();
    }

    // Pushes a mark and the arguments and calls; the results, popped, which
    // must lie just above where the mark pointed.
    static std::vector<std::string> call(SV *what, I32 flags, const std::vector<SV *> &args = {},
                                         I32 *count = nullptr) {
        SV **sp = ZV_stack_sp;
        // Kept as an index and not as a pointer, because the stack may be moved while the call
        // runs.
        const I32 base = (I32)(sp - ZV_stack_base);
        // The mark points at the slot below the first argument, so it is pushed before the
        // arguments are.
        push_mark(sp);
        sp = extend_arg_stack(sp, (I32)args.size());
        for (SV *a : args)
            *++sp = a;
        ZV_stack_sp = sp;
        const I32 n = Zorv_call_sv(what, flags);
        if (count)
            *count = n;
        std::vector<std::string> out;
        // With the mark at index 4 and three results the stack pointer must be at 7, and 7 - 3
        // gives 4 again. Arguments left behind or results placed too high break the equality.
        EXPECT_EQ((I32)(ZV_stack_sp - ZV_stack_base) - n, base) << "results above the mark";
        // Goes from the deepest result to the top: for n of 3 it reads offsets -2, -1 and 0, which
        // is the order the sub returned them in.
        for (I32 i = n - 1; i >= 0; i--)
            out.push_back(str(ZV_stack_sp[-i]));
        ZV_stack_sp -= n;
        return out;
    }

    static std::string errsv() { return str(GvSV_(ZV_errgv)); }
    static void set_errsv(const char *s) { Zorv_sv_setpv(GvSVn(ZV_errgv), s); }

    // $@ after running fn in a native sub called with G_EVAL.
    static std::string trapped(void (*fn)()) {
        g_fn = fn;
        CV *cv = Zorv_newXS(nullptr, xs_run_fn, kFile);
        // Emptied first, so any text found afterwards comes from fn. When fn returns normally the
        // trapped call clears $@ and the result is "".
        set_errsv("");
        call((SV *)cv, G_EVAL | G_DISCARD);
        SvREFCNT_dec((SV *)cv);
        return errsv();
    }

    // A glob with a bare declaration of the name: a sub without a body.
    static CV *declare(const char *name) {
        // Glob and sub are linked both ways, and the count from creating the sub passes to the
        // glob. Whatever sub the glob held is overwritten without being released, so the name must
        // not have one yet.
        GV *gv = Zorv_gv_fetchpv(name, GVopt_ADD_MULTI, SVt_PVCV);
        CV *cv = (CV *)Zorv_newSV_type(SVt_PVCV);
        CvGV(cv) = gv;
        GvCV(gv) = cv;
        return cv;
    }

    // A named native sub, registered over a declaration (which needs no
    // announcement of a method change).
    static CV *define(const char *name, XSUBADDR_t fn) {
        declare(name);
        return Zorv_newXS(name, fn, kFile);
    }

    // Owned by the fixture: made in SetUp and released in TearDown.
    CV *echo_ = nullptr, *three_ = nullptr, *none_ = nullptr, *die_ = nullptr;
};

using VS = std::vector<std::string>;

} // namespace

/* ---- contexts, discarding and the catch frame ---- */

TEST_F(CallinTest, ContextsAndFlagsShapeTheResults) {
    // Scalar context keeps the last value, or gives undef when there is none, and flags of 0 act
    // the same way. List and void contexts keep what the sub returned, so G_VOID still yields
    // three values, and G_DISCARD brings the count to 0 in either context.
    const struct {
        CV *sub;
        I32 flags;
        std::initializer_list<const char *> args;
        VS results;
    } cases[] = {
        {three_, 0, {}, {"c"}},
        {three_, G_SCALAR, {}, {"c"}},
        {three_, G_ARRAY, {}, {"a", "b", "c"}},
        {three_, G_VOID, {}, {"a", "b", "c"}},
        {none_, G_SCALAR, {}, {"(undef)"}},
        {none_, G_ARRAY, {}, {}},
        {echo_, G_ARRAY, {"x", "y"}, {"x", "y"}},
        {echo_, G_SCALAR, {"x", "y"}, {"y"}},
        {echo_, G_ARRAY | G_DISCARD, {"x", "y"}, {}},
        {three_, G_SCALAR | G_DISCARD, {}, {}},
    };
    for (const auto &c : cases) {
        // Trapping must not alter the results of a call that succeeds, so the same expectations
        // serve both rounds.
        for (I32 trap : {0, G_EVAL}) {
            const std::string what = std::to_string(c.flags | trap);
            std::vector<SV *> args;
            // Made anew in each round, because Zorv_free_tmps at its end frees them.
            for (const char *a : c.args)
                args.push_back(mortal(a));
            Zorv_push_scope(); // holds the saved op of calls that keep their results
            const Levels before = Levels::now();
            // Read after the arguments were made, so a discarding call has to free its own
            // temporaries and leave these alone.
            const I32 tmps = ZV_tmps_ix;
            I32 count = -1;
            EXPECT_EQ(call((SV *)c.sub, c.flags | trap, args, &count), c.results) << what;
            EXPECT_EQ(count, (I32)c.results.size()) << what;
            expect_balanced(before, what);
            if (c.sub == echo_) {
                EXPECT_EQ(g_seen.items, 2) << what;
                // Without G_EVAL there is no new catch frame for the call, so the flag must be
                // set; with G_EVAL the call has one of its own and the flag is clear.
                EXPECT_EQ(g_seen.mustcatch, !trap) << "an inner eval must catch its own" << what;
                // The want bits of the call flags appear unchanged in the op flags, and
                // OPf_STACKED says that arguments were passed on the stack.
                EXPECT_EQ(g_seen.op_flags, (U8)(OPf_STACKED | (c.flags & G_WANT))) << what;
            }
            if (c.flags & G_DISCARD) {
                EXPECT_EQ(ZV_tmps_ix, tmps) << what;
            }
            Zorv_pop_scope();
            Zorv_free_tmps();
        }
    }
}

TEST_F(CallinTest, DiscardFreesTheTemporariesOfTheCall) {
    g_held = Zorv_newSV(0);
    CV *temps = Zorv_newXS(nullptr, xs_temps, kFile);
    for (I32 flags : {G_SCALAR | G_DISCARD, G_SCALAR | G_DISCARD | G_EVAL}) {
        const I32 tmps = ZV_tmps_ix, saves = ZV_savestack_ix;
        I32 count = -1;
        EXPECT_EQ(call((SV *)temps, flags, {}, &count), VS{});
        EXPECT_EQ(count, 0);
        // The test has not freed any temporaries here, so a count of 1 proves that G_DISCARD did
        // it within the call.
        EXPECT_EQ(SvREFCNT(g_held), 1u) << flags;
        EXPECT_EQ(ZV_tmps_ix, tmps);
        EXPECT_EQ(ZV_savestack_ix, saves);
    }
    // Kept results stay until the caller frees its temporaries.
    Zorv_push_scope();
    ASSERT_EQ(call((SV *)temps, G_SCALAR).size(), 1u);
    EXPECT_EQ(SvREFCNT(g_held), 2u);
    Zorv_pop_scope();
    Zorv_free_tmps();
    EXPECT_EQ(SvREFCNT(g_held), 1u);
    SvREFCNT_dec((SV *)temps);
    SvREFCNT_dec(g_held);
}

TEST_F(CallinTest, EvalTrapsADieFromAnyDepth) {
    CV *deeper = Zorv_newXS(nullptr, xs_die_deeper, kFile);
    // After a die list context yields nothing and the other contexts one undef, which G_DISCARD
    // removes. G_KEEPERR appends to "old" where the other rows replace it.
    const struct {
        CV *sub;
        I32 flags;
        VS results;
        const char *err;
    } cases[] = {
        {die_, G_EVAL | G_ARRAY, {}, "died in xs.\n"},
        {die_, G_EVAL | G_SCALAR, {"(undef)"}, "died in xs.\n"},
        {die_, G_EVAL | G_VOID, {"(undef)"}, "died in xs.\n"},
        {die_, G_EVAL, {"(undef)"}, "died in xs.\n"},
        {die_, G_EVAL | G_SCALAR | G_DISCARD, {}, "died in xs.\n"},
        {deeper, G_EVAL | G_ARRAY, {}, "died deeper.\n"},
        {deeper, G_EVAL | G_SCALAR | G_KEEPERR, {"(undef)"}, "old\t(in cleanup) died deeper.\n"},
    };
    for (const auto &c : cases) {
        const std::string what = std::to_string(c.flags);
        set_errsv("old");
        Zorv_push_scope();
        const Levels before = Levels::now();
        StderrCapture cap; // the kept error is also warned when warnings are on
        EXPECT_EQ(call((SV *)c.sub, c.flags), c.results) << what;
        expect_balanced(before, what);
        // The die in xs_die_deeper happens on a pushed level, so being back on the main stack
        // shows that the level was left.
        EXPECT_EQ(ZV_curstack, ZV_mainstack) << what;
        EXPECT_EQ(errsv(), c.err) << what;
        Zorv_pop_scope();
        Zorv_free_tmps();
    }
    SvREFCNT_dec((SV *)deeper);
}

TEST_F(CallinTest, AnEvalInsideResumesAfterItCaughtTheDie) {
    CV *inner = Zorv_newXS(nullptr, xs_inner_eval, kFile);
    // Both rows catch the same inner die and differ in what the outer call does on success: it
    // clears $@ unless G_KEEPERR is given, and then "inner.\n" is still there.
    const struct {
        I32 flags;
        const char *err;
    } cases[] = {
        {G_EVAL | G_ARRAY, ""},
        {G_EVAL | G_ARRAY | G_KEEPERR, "inner.\n"},
    };
    for (const auto &c : cases) {
        Zorv_push_scope();
        const Levels before = Levels::now();
        EXPECT_EQ(call((SV *)inner, c.flags), VS{"resumed"});
        expect_balanced(before, std::to_string(c.flags));
        EXPECT_EQ(errsv(), c.err);
        Zorv_pop_scope();
    }
    SvREFCNT_dec((SV *)inner);
}

TEST_F(CallinTest, ASuccessfulTrappedCallClearsTheError) {
    // The test keeps one count of its own, so the SV outlives being $@ and its count can be
    // checked at the end.
    SV *const readonly = Zorv_newSVpv("ro", 0);
    SvFLAGS(readonly) |= SVf_READONLY;
    const struct {
        void (*setup)(SV *ro);
        I32 flags;
        const char *err;
    } cases[] = {
        {[](SV *) { set_errsv("old"); }, G_EVAL, ""},
        {[](SV *) { set_errsv("old"); }, G_EVAL | G_KEEPERR, "old"},
        {[](SV *) { set_errsv("old"); }, G_SCALAR, "old"},
        {[](SV *ro) {
             // Puts the read-only SV itself in the slot. It cannot be emptied in place, so
             // clearing the error means putting another SV there.
             SvREFCNT_dec(GvSV_(ZV_errgv));
             GvSV_(ZV_errgv) = SvREFCNT_inc(ro);
         },
         G_EVAL, ""},
        {[](SV *) {
             SV *err = GvSVn(ZV_errgv);
             // A number with a stray UTF-8 flag: clearing must remove both and not merely empty
             // the string.
             Zorv_sv_setiv(err, 5);
             SvFLAGS(err) |= SVf_UTF8;
         },
         G_EVAL, ""},
        {[](SV *) {
             // With no SV in the slot at all, the call has to supply one.
             SvREFCNT_dec(GvSV_(ZV_errgv));
             GvSV_(ZV_errgv) = nullptr;
         },
         G_EVAL, ""},
    };
    for (const auto &c : cases) {
        c.setup(readonly);
        Zorv_push_scope();
        call((SV *)echo_, c.flags);
        Zorv_pop_scope();
        SV *err = GvSV_(ZV_errgv);
        ASSERT_NE(err, nullptr);
        EXPECT_EQ(errsv(), c.err);
        if (!*c.err) {
            // A cleared error is a plain empty string: no number, no UTF-8 flag and not read-only.
            EXPECT_EQ(SvFLAGS(err) & (SVf_VALIDITY | SVf_UTF8 | SVf_READONLY), SVf_POK | SVp_POK);
        }
    }
    EXPECT_EQ(SvREFCNT(readonly), 1u) << "the read-only $@ was dropped";
    SvREFCNT_dec(readonly);
}

namespace {

OP g_caller_op;

// Calls g_call_sub without G_EVAL inside an eval frame and catch frame of the
// caller's; the jump code.
CV *g_call_sub;
// Returns 0 when the call came back normally and 3 when a die jumped here. Since Zorv_call_sv gets
// no G_EVAL, it sets no catch frame, and the die goes to the one pushed in this function.
int call_under_callers_eval() {
    ZV_op = &g_caller_op;
    Zorv_create_eval_scope(0);
    dJMPENV;
    int ret;
    JMPENV_PUSH(ret);
    // JMPENV_PUSH can return twice: first with 0, then with the jump code when a die lands here,
    // and then the body must not run again.
    if (ret == 0) {
        SV **sp = ZV_stack_sp;
        push_mark(sp);
        Zorv_call_sv((SV *)g_call_sub, G_SCALAR);
        // Needed on the normal path alone; after a die the unwinding has already removed the eval
        // frame.
        Zorv_delete_eval_scope();
    }
    // Reached on both paths, so the catch frame is unlinked before its storage in this function
    // goes away.
    JMPENV_POP;
    return ret;
}

} // namespace

TEST_F(CallinTest, ADieWithoutEvalUnwindsThroughTheCall) {
    g_call_sub = die_;
    const Levels before = Levels::now();
    Zorv_push_scope();
    EXPECT_EQ(call_under_callers_eval(), 3);
    EXPECT_EQ(ZV_op, &g_caller_op) << "the saved op came back with the unwinding";
    EXPECT_EQ(errsv(), "died in xs.\n");
    Zorv_pop_scope();
    // The helper changed the current op and the jump skipped the normal clean-up of the stack, so
    // both are put back by hand before the comparison with the earlier snapshot.
    ZV_op = nullptr;
    ZV_stack_sp = ZV_stack_base;
    expect_balanced(before, "unwound");
}

TEST_F(CallinTest, AnExitIsNeverTrapped) {
    ChildResult r = run_in_child(
        [](void *) {
            CV *cv = Zorv_newXS(nullptr, xs_exit, kFile);
            push_mark(ZV_stack_sp);
            Zorv_call_sv((SV *)cv, G_EVAL | G_DISCARD);
            // Appears in the output if the call comes back, so the empty text expected below
            // proves that the exit went past G_EVAL.
            fputs("returned", stderr);
        },
        nullptr);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 3);
}

TEST_F(CallinTest, NoArgsPassesTheCallersArgs) {
    AV *args = GvAV(ZV_defgv);
    // With @_ still empty, G_NOARGS passes nothing.
    EXPECT_EQ(call((SV *)echo_, G_ARRAY | G_NOARGS), VS{});
    Zorv_av_push(args, Zorv_newSVpv("p", 0));
    Zorv_av_push(args, Zorv_newSVpv("q", 0));
    Zorv_push_scope();
    EXPECT_EQ(call((SV *)echo_, G_ARRAY | G_NOARGS), (VS{"p", "q"}));
    // OPf_STACKED must be absent: without it the called sub works on the @_ of its caller, here
    // "p" and "q".
    EXPECT_EQ(g_seen.op_flags, G_ARRAY) << "no stacked arguments";
    Zorv_pop_scope();
}

TEST_F(CallinTest, TheDebuggerRouteIsAskedForUnlessExempt) {
    ZV_debstash = Zorv_gv_stashpvn("DB", 2, GVopt_ADD);
    ZV_DBcv = echo_;
    // The first row meets every condition for the debugger and each later row breaks one:
    // debugging off, code running in the debugger's package, a sub belonging to that package, or
    // G_NODEBUG.
    const struct {
        U32 zorvdb;
        bool in_debugger, own_sub;
        I32 flags;
        bool routed;
    } cases[] = {
        {0x1, false, false, G_SCALAR, true},
        {0x0, false, false, G_SCALAR, false},
        {0x1, true, false, G_SCALAR, false},
        {0x1, false, true, G_SCALAR, false},
        {0x1, false, false, G_SCALAR | G_NODEBUG, false},
    };
    for (const auto &c : cases) {
        ZV_zorvdb = c.zorvdb;
        ZV_curstash = c.in_debugger ? ZV_debstash : ZV_defstash;
        CvSTASH(echo_) = c.own_sub ? ZV_debstash : nullptr;
        Zorv_push_scope();
        call((SV *)echo_, c.flags);
        Zorv_pop_scope();
        EXPECT_EQ((g_seen.op_private & OPpENTERSUB_DB) != 0, c.routed)
            << c.zorvdb << c.in_debugger << c.own_sub << c.flags;
    }
    ZV_zorvdb = 0;
    ZV_curstash = ZV_defstash;
    CvSTASH(echo_) = nullptr;
    // Cleared before TearDown releases echo_, which this points to.
    ZV_DBcv = nullptr;
    ZV_debstash = nullptr;
}

/* ---- what entersub is given ---- */

TEST_F(CallinTest, TheOperandResolvesToTheSubToCall) {
    CV *named = define("main::named", xs_echo);
    CV *stub = declare("main::stub");
    CV *anon_stub = (CV *)Zorv_newSV_type(SVt_PVCV);
    CvFLAGS(anon_stub) |= CVf_ANON;
    // It has no body, but its glob leads to a sub that has one, so the call must go through the
    // glob and reach xs_echo.
    CV *stale = (CV *)Zorv_newSV_type(SVt_PVCV); // its glob holds a native sub now
    CvGV(stale) = CvGV(named);
    GV *nosub = Zorv_gv_fetchpv("main::nosub", GVopt_ADD, SVt_PVCV);
    SV *array = Zorv_newSV_type(SVt_PVAV);

    // Names, globs, references and stale subs all lead to the same sub. &ZV_sv_yes is accepted as
    // a call that does nothing, and even drops its argument. A sub without a body is reported by
    // name when it has a glob.
    const struct {
        SV *what;
        VS results;
        const char *err;
    } cases[] = {
        {(SV *)named, {"x"}, ""},
        {(SV *)CvGV(named), {"x"}, ""},
        {mortal("main::named"), {"x"}, ""},
        {mortal("named"), {"x"}, ""},
        {Zorv_sv_2mortal(Zorv_newRV((SV *)named)), {"x"}, ""},
        {(SV *)stale, {"x"}, ""},
        {&ZV_sv_yes, {}, ""},
        {array, {}, "Not a CODE reference.\n"},
        {Zorv_sv_2mortal(Zorv_newRV(Zorv_sv_2mortal(Zorv_newSViv(1)))),
         {},
         "Not a CODE reference.\n"},
        {(SV *)stub, {}, "Undefined subroutine &main::stub called.\n"},
        {(SV *)CvGV(stub), {}, "Undefined subroutine &main::stub called.\n"},
        {(SV *)nosub, {}, "Undefined subroutine &main::nosub called.\n"},
        {(SV *)anon_stub, {}, "Undefined subroutine called.\n"},
    };
    for (const auto &c : cases) {
        set_errsv("");
        Zorv_push_scope();
        const Levels before = Levels::now();
        EXPECT_EQ(call(c.what, G_EVAL | G_ARRAY, {mortal("x")}), c.results) << c.err;
        expect_balanced(before, c.err);
        EXPECT_EQ(errsv(), c.err);
        // The temporaries are not freed between rows, because several operands in the table are
        // temporaries themselves.
        Zorv_pop_scope();
    }
    // The named subs are held by their globs; these three belong to the test.
    for (SV *sv : {(SV *)anon_stub, (SV *)stale, array})
        SvREFCNT_dec(sv);
}

namespace {

// Calls entersub directly with the strict-refs hint and a name of the given length.
STRLEN g_name_len;
// The op lives in this function's frame, which is enough because the die leaves through the
// surrounding call, and that restores ZV_op. The name buffer limits g_name_len to 63.
void entersub_strict() {
    LOGOP op;
    memset(&op, 0, sizeof op);
    op.op_type = OP_ENTERSUB;
    op.op_flags = OPf_STACKED | G_ARRAY;
    // The op carries the hint in its private flags, where entersub looks for it.
    op.op_private = HINT_STRICT_REFS;
    char name[64];
    memset(name, 'n', g_name_len);
    name[g_name_len] = '\0';
    SV *namesv = mortal(name);
    SV **sp = ZV_stack_sp;
    // No arguments follow the mark; the name on top of the stack is the operand that entersub
    // takes off.
    push_mark(sp);
    *++sp = namesv;
    ZV_stack_sp = sp;
    ZV_op = (OP *)&op;
    Zorv_pp_entersub();
}

} // namespace

TEST_F(CallinTest, StrictRefsRefuseANameShowingAtMost32Bytes) {
    // Three bytes fit and are shown whole; of 40 bytes the message shows the first 32 and puts
    // "..." after the closing quote.
    g_name_len = 3;
    EXPECT_EQ(trapped(entersub_strict),
              "Can't use string (\"nnn\") as a subroutine ref while \"strict refs\" in use.\n");
    g_name_len = 40;
    EXPECT_EQ(trapped(entersub_strict), "Can't use string (\"" + std::string(32, 'n') +
                                            "\"...) as a subroutine ref while \"strict refs\" in "
                                            "use.\n");
}

/* ---- methods ---- */

TEST_F(CallinTest, MethodCallsCheckTheInvocant) {
    // A code reference in the method position is called without a lookup.
    SV *code = Zorv_sv_2mortal(Zorv_newRV((SV *)echo_));
    // The invocant stays the first argument, so the sub sees "Klass" as well as "x".
    EXPECT_EQ(call(code, G_METHOD | G_ARRAY, {mortal("Klass"), mortal("x")}), (VS{"Klass", "x"}));

    // Neither an empty string nor one starting with a digit can name a package, so both get the
    // same message as a value that is no object.
    const struct {
        SV *invocant;
        const char *err;
    } cases[] = {
        {Zorv_sv_2mortal(Zorv_newRV(Zorv_sv_newmortal())),
         "Can't call method \"m\" on unblessed reference.\n"},
        {Zorv_sv_newmortal(), "Can't call method \"m\" on an undefined value.\n"},
        {mortal(""), "Can't call method \"m\" without a package or object reference.\n"},
        {mortal("3x"), "Can't call method \"m\" without a package or object reference.\n"},
    };
    for (const auto &c : cases) {
        Zorv_push_scope();
        const Levels before = Levels::now();
        SV **sp = ZV_stack_sp;
        push_mark(sp);
        *++sp = c.invocant;
        ZV_stack_sp = sp;
        EXPECT_EQ(Zorv_call_method("m", G_EVAL | G_SCALAR), 1);
        // Compared by address: a trapped die in scalar context leaves the shared undef itself. The
        // decrement pops it, which the tests after this one rely on.
        EXPECT_EQ(*ZV_stack_sp--, &ZV_sv_undef);
        expect_balanced(before, c.err);
        EXPECT_EQ(errsv(), c.err);
        Zorv_pop_scope();
    }
}

TEST_F(CallinTest, APackageInvocantIsRememberedWithItsStash) {
    HV *stash = Zorv_gv_stashpvn("Klass", 5, GVopt_ADD);
    SV **sp = ZV_stack_sp;
    push_mark(sp);
    *++sp = mortal("Klass");
    ZV_stack_sp = sp;
    Zorv_call_method("m", G_EVAL | G_DISCARD); // the lookup's own result does not matter here
    SV **slot =
        (SV **)Zorv_hv_common_key_len(ZV_stashcache, "Klass", 5, HV_ACTION_SLOT, nullptr, 0);
    ASSERT_NE(slot, nullptr);
    // The cache entry stores the address of the stash as an integer, so it is cast back for the
    // comparison.
    EXPECT_EQ((HV *)(intptr_t)SvIVX(*slot), stash);
}

/* ---- lookups by name ---- */

TEST_F(CallinTest, CallByNameAndWithStringArguments) {
    define("main::named", xs_echo);
    // Writable arrays, because the argument list is of type char ** and string literals would not
    // convert.
    char x[] = "x", y[] = "y";
    char *argv[] = {x, y, nullptr};
    EXPECT_EQ(Zorv_call_argv("named", G_ARRAY | G_EVAL, argv), 2);
    EXPECT_EQ(str(ZV_stack_sp[-1]) + str(ZV_stack_sp[0]), "xy");
    ZV_stack_sp -= 2;
    // A null list means no arguments. Zorv_call_argv pushes its own mark, whereas Zorv_call_pv
    // below expects the mark and the arguments from its caller.
    EXPECT_EQ(Zorv_call_argv("main::named", G_ARRAY, nullptr), 0);
    push_mark(ZV_stack_sp);
    *++ZV_stack_sp = mortal("arg");
    EXPECT_EQ(Zorv_call_pv("main::named", G_SCALAR), 1);
    EXPECT_EQ(str(*ZV_stack_sp--), "arg");
}

TEST_F(CallinTest, GetFindsOrCreatesPackageVariablesAndSubs) {
    // Looked up before it is created: without GVopt_ADD a missing variable gives null. The same
    // order is used for the array and the hash.
    EXPECT_EQ(Zorv_get_sv("main::gs", 0), nullptr);
    SV *sv = Zorv_get_sv("main::gs", GVopt_ADD);
    ASSERT_NE(sv, nullptr);
    EXPECT_EQ(Zorv_get_sv("gs", 0), sv);

    EXPECT_EQ(Zorv_get_av("main::ga", 0), nullptr);
    AV *av = Zorv_get_av("main::ga", GVopt_ADD);
    ASSERT_NE(av, nullptr);
    // A fill index of -1 means an empty array.
    EXPECT_EQ(AvFILLp(av), -1);
    EXPECT_EQ(Zorv_get_av("main::ga", 0), av);

    EXPECT_EQ(Zorv_get_hv("Other::gh", 0), nullptr);
    HV *hv = Zorv_get_hv("Other::gh", GVopt_ADD);
    ASSERT_NE(hv, nullptr);
    EXPECT_EQ(Zorv_get_hv("Other::gh", 0), hv);

    CV *named = define("main::named", xs_echo);
    EXPECT_EQ(Zorv_get_cv("main::named", 0), named);
    // The length of 11 covers "main::named", so the trailing XXX must be ignored.
    EXPECT_EQ(Zorv_get_cvn_flags("main::namedXXX", 11, 0), named);
    EXPECT_EQ(Zorv_get_cv("main::nosuch", 0), nullptr);
    // A method-cache entry is not a sub of the package.
    GvCVGEN(CvGV(named)) = 9;
    EXPECT_EQ(Zorv_get_cv("main::named", 0), nullptr);
    // A generation of 0 marks a real sub of the package again.
    GvCVGEN(CvGV(named)) = 0;
}

/* ---- registering native subs ---- */

TEST_F(CallinTest, AnAnonymousNativeSub) {
    EXPECT_EQ(CvFLAGS(echo_) & (CVf_ANON | CVf_ISXSUB), CVf_ANON | CVf_ISXSUB);
    // The flag and the function pointer together make the sub native.
    EXPECT_EQ(CvXSUB(echo_), xs_echo);
    EXPECT_STREQ(GvNAME(CvGV(echo_)), "__ANON__");
    EXPECT_NE(GvCV(CvGV(echo_)), echo_) << "no glob holds it";
    EXPECT_EQ(CvFILE(echo_), kFile) << "the caller's string";
    // The key is "_<" followed by the file name, 2 + 11 = 13 bytes.
    EXPECT_NE(Zorv_hv_common_key_len(ZV_defstash, "_<callin_test", 13, HV_ACTION_SLOT, nullptr, 0),
              nullptr)
        << "the file has its glob";
    EXPECT_FALSE(SvPOK(echo_)) << "no prototype";
}

TEST_F(CallinTest, ANullFunctionIsRefused) {
    // The lambda captures nothing, so it converts to the plain function pointer that trapped
    // takes.
    EXPECT_EQ(trapped([] { Zorv_newXS("main::nofn", nullptr, kFile); }),
              "panic: no address for 'main::nofn' in 'callin_test'.\n");
}

TEST_F(CallinTest, ADeclaredSubBecomesNative) {
    CV *decl = declare("Pkg::decl");
    // A prototype is kept as the string value of the sub itself, which is why the tests look at
    // SvPOK and SvPVX of a CV.
    Zorv_sv_setpv((SV *)decl, "$");
    CV *cv = Zorv_newXS("Pkg::decl", xs_echo, kFile);
    EXPECT_EQ(cv, decl) << "the declaration is filled in";
    EXPECT_EQ(CvFLAGS(cv) & (CVf_ANON | CVf_ISXSUB), CVf_ISXSUB);
    EXPECT_EQ(CvXSUB(cv), xs_echo);
    EXPECT_EQ(GvCV(CvGV(cv)), cv);
    EXPECT_STREQ(HvNAME_get(GvSTASH(CvGV(cv))), "Pkg");
    EXPECT_EQ(call((SV *)cv, G_ARRAY | G_DISCARD), VS{});
}

TEST_F(CallinTest, PrototypesAndOwnedFileNames) {
    char file[] = "dyn.so";
    // With flags of 1 the sub holds a file name at another address than the caller's; with 0 it
    // keeps the caller's pointer. An empty prototype differs from a null one: it still makes the
    // sub a defined string.
    const struct {
        const char *proto;
        U32 flags;
        bool owns_file;
    } cases[] = {
        {"$$", 1, true}, {nullptr, 1, true}, {"$", 0, false}, {nullptr, 0, false}, {"", 1, true},
    };
    for (const auto &c : cases) {
        CV *cv = Zorv_newXS_flags(nullptr, xs_echo, file, c.proto, c.flags);
        EXPECT_EQ(SvPOK(cv) != 0, c.proto != nullptr) << c.flags;
        if (c.proto) {
            // The first check covers the stored length and the next one the terminating NUL.
            EXPECT_EQ(std::string(SvPVX(cv), SvCUR(cv)), c.proto);
            EXPECT_STREQ(SvPVX(cv), c.proto);
        }
        EXPECT_STREQ(CvFILE(cv), "dyn.so");
        EXPECT_EQ(CvFILE(cv) != file, c.owns_file);
        SvREFCNT_dec((SV *)cv);
    }
}

TEST_F(CallinTest, SpecialBlockNamesAreQueued) {
    CV *end1 = define("main::END", xs_echo);
    CV *end2 = define("Pkg::END", xs_none);
    // The count moves from the glob to the queue, so the glob must no longer point to the sub.
    EXPECT_EQ(GvCV(CvGV(end1)), nullptr) << "the queue holds it";
    ASSERT_NE(ZV_endav, nullptr);
    ASSERT_EQ(AvFILLp(ZV_endav), 1);
    EXPECT_EQ(AvARRAY(ZV_endav)[0], (SV *)end2) << "the last defined runs first";
    EXPECT_EQ(AvARRAY(ZV_endav)[1], (SV *)end1);

    CV *check = define("main::CHECK", xs_echo);
    ASSERT_NE(ZV_checkav, nullptr);
    EXPECT_EQ(AvARRAY(ZV_checkav)[0], (SV *)check);
    CV *unit = define("main::UNITCHECK", xs_echo);
    ASSERT_NE(ZV_unitcheckav, nullptr);
    EXPECT_EQ(AvARRAY(ZV_unitcheckav)[0], (SV *)unit);

    // The warning needs both this and a main program that has a start op, so the test sets the two
    // before it defines an INIT block.
    ZV_dowarn = G_WARN_ON;
    static OP main_start;
    ZV_main_start = &main_start;
    StderrCapture cap;
    CV *init1 = define("main::INIT", xs_echo);
    CV *init2 = define("Pkg::INIT", xs_echo);
    EXPECT_EQ(cap.take(), "Too late to run INIT block.\nToo late to run INIT block.\n");
    ASSERT_NE(ZV_initav, nullptr);
    // A late block is still queued after its warning, and INIT appends where END puts the newest
    // in front.
    EXPECT_EQ(AvARRAY(ZV_initav)[0], (SV *)init1) << "in order of definition";
    EXPECT_EQ(AvARRAY(ZV_initav)[1], (SV *)init2);
}

namespace {

// Tried in a child process, so a failure there shows as a nonzero status and does not end the test
// run.
bool method_changes_announced() {
    return run_in_child([](void *) { Zorv_mro_method_changed_in(ZV_defstash); }, nullptr).status ==
           0;
}

// A second function, so that CvXSUB can tell a replaced sub from the one before.
void xs_other(CV *) {
    xs_return(xs_args().ax, 0);
}

} // namespace

TEST_F(CallinTest, ANewNameOrADefinedSubGetsANewNativeSub) {
    if (!method_changes_announced())
        GTEST_SKIP() << "registering a new name announces a method change, not built yet";
    CV *first = Zorv_newXS("Fresh::sub", xs_echo, kFile);
    GV *gv = CvGV(first);
    EXPECT_EQ(GvCV(gv), first);
    EXPECT_EQ(Zorv_gv_stashpvn("Fresh", 5, 0), GvSTASH(gv)) << "the package was created";
    // Defining over a sub that has a body makes a new one; first is not used after this, since the
    // glob may have released it.
    CV *second = Zorv_newXS("Fresh::sub", xs_other, kFile);
    EXPECT_EQ(GvCV(gv), second);
    EXPECT_EQ(CvXSUB(second), xs_other);
    // A cached method in the glob is replaced, not filled in.
    CV *cached = (CV *)Zorv_newSV_type(SVt_PVCV);
    SvREFCNT_inc((SV *)cached); // one count of the test's, to see the glob's go
    GvCV(gv) = cached;
    // A nonzero generation marks the sub in the glob as a cached method and not a definition.
    GvCVGEN(gv) = 4;
    // The slot was overwritten by hand, so the count the glob held on this sub has to be dropped
    // by hand too.
    SvREFCNT_dec((SV *)second);
    CV *third = Zorv_newXS("Fresh::sub", xs_echo, kFile);
    EXPECT_NE(third, cached);
    EXPECT_EQ(GvCV(gv), third);
    EXPECT_EQ(GvCVGEN(gv), 0u);
    // The count was 2, one for the test and one for the glob, so 1 shows that the glob let go of
    // the cached method.
    EXPECT_EQ(SvREFCNT(cached), 1u);
    SvREFCNT_dec((SV *)cached);
}

TEST_F(CallinTest, UsageErrorsNameTheSub) {
    // Static, so the lambdas can use it without capturing and still convert to a function pointer.
    static CV *g_cv;
    g_cv = define("Pkg::name", xs_echo);
    EXPECT_EQ(trapped([] { Zorv_croak_xs_usage(g_cv, "a, b"); }), "Usage: Pkg::name(a, b).\n");
    g_cv = echo_;
    EXPECT_EQ(trapped([] { Zorv_croak_xs_usage(g_cv, "x"); }), "Usage: main::__ANON__(x).\n");
    // A sub with no glob has no name, so the message shows its address instead.
    g_cv = (CV *)Zorv_newSV_type(SVt_PVCV);
    char want[64];
    snprintf(want, sizeof want, "Usage: CODE(0x%lx)(x).\n", (unsigned long)(uintptr_t)g_cv);
    EXPECT_EQ(trapped([] { Zorv_croak_xs_usage(g_cv, "x"); }), want);
    SvREFCNT_dec((SV *)g_cv);
}

/* ---- source text ---- */

TEST_F(CallinTest, EvalRunsTheTextThroughTheEnterevalOp) {
    TableSwap<Zorv_ppaddr_t> swap(&ZV_ppaddr[OP_ENTEREVAL], pp_fake_entereval);
    // G_KEEPERR reaches the op as OPf_SPECIAL and leaves "old" in $@, G_NOARGS takes OPf_STACKED
    // away, and G_DISCARD affects the results but not the op flags.
    const struct {
        const char *text;
        I32 flags;
        U8 op_flags;
        VS results;
        const char *err;
    } cases[] = {
        {"ok", G_ARRAY, OPf_STACKED | G_ARRAY, {"r1", "r2"}, ""},
        {"ok", G_SCALAR | G_KEEPERR, OPf_STACKED | OPf_SPECIAL | G_SCALAR, {"r1"}, "old"},
        {"ok", G_ARRAY | G_NOARGS, G_ARRAY, {"r1", "r2"}, ""},
        {"ok", G_ARRAY | G_DISCARD, OPf_STACKED | G_ARRAY, {}, ""},
        {"bad", G_SCALAR, OPf_STACKED | G_SCALAR, {"(undef)"}, "syntax error.\n"},
        {"bad", G_ARRAY, OPf_STACKED | G_ARRAY, {}, "syntax error.\n"},
        {"die", G_SCALAR, OPf_STACKED | G_SCALAR, {"(undef)"}, "runtime.\n"},
        {"die", G_ARRAY, OPf_STACKED | G_ARRAY, {}, "runtime.\n"},
    };
    for (const auto &c : cases) {
        set_errsv("old");
        Zorv_push_scope();
        const Levels before = Levels::now();
        const I32 depth = (I32)(ZV_stack_sp - ZV_stack_base);
        // No mark is pushed, unlike for the sub calls: the text is handed over as a parameter.
        const I32 n = Zorv_eval_sv(mortal(c.text), c.flags);
        VS got;
        for (I32 i = n - 1; i >= 0; i--)
            got.push_back(str(ZV_stack_sp[-i]));
        EXPECT_EQ((I32)(ZV_stack_sp - ZV_stack_base) - n, depth) << c.text << c.flags;
        ZV_stack_sp -= n;
        EXPECT_EQ(got, c.results) << c.text << c.flags;
        EXPECT_EQ(g_eval.text, c.text);
        EXPECT_EQ(g_eval.op_flags, c.op_flags) << c.text << c.flags;
        EXPECT_EQ(errsv(), c.err) << c.text << c.flags;
        expect_balanced(before, c.text);
        Zorv_pop_scope();
    }
}

TEST_F(CallinTest, EvalPvReturnsTheResultOrDies) {
    TableSwap<Zorv_ppaddr_t> swap(&ZV_ppaddr[OP_ENTEREVAL], pp_fake_entereval);
    const I32 depth = (I32)(ZV_stack_sp - ZV_stack_base);
    EXPECT_EQ(str(Zorv_eval_pv("ok", 1)), "r1");
    EXPECT_EQ(str(Zorv_eval_pv("bad", 0)), "(undef)");
    EXPECT_EQ(errsv(), "syntax error.\n");
    // The result is returned and not left on the stack, so three calls leave the depth unchanged.
    EXPECT_EQ((I32)(ZV_stack_sp - ZV_stack_base), depth);
    // When asked to croak, Zorv_eval_pv dies again with the text from $@, and the surrounding
    // G_EVAL call catches it.
    EXPECT_EQ(trapped([] { Zorv_eval_pv("bad", 1); }), "syntax error.\n");
}

TEST_F(CallinTest, RequireRunsOnALevelOfItsOwnAndKeepsTheError) {
    TableSwap<Zorv_ppaddr_t> swap(&ZV_ppaddr[OP_ENTEREVAL], pp_fake_entereval);
    const Levels before = Levels::now();
    const I32 depth = (I32)(ZV_stack_sp - ZV_stack_base);
    set_errsv("old");
    Zorv_require_pv("Some/File.zm");
    // The file name is quoted by q with NUL as its delimiter. The explicit length, 9 + 1 + 12 + 1
    // = 23, keeps the comparison from stopping at the first NUL.
    EXPECT_EQ(g_eval.text, std::string("require q\0Some/File.zm\0", 23));
    EXPECT_EQ(g_eval.level, ZORVSI_REQUIRE);
    // The wanted context is masked out, so the check covers the other flags: the error is not kept
    // through OPf_SPECIAL.
    EXPECT_EQ(g_eval.op_flags & ~OPf_WANT, OPf_STACKED);
    EXPECT_EQ(errsv(), "");
    Zorv_require_pv("Missing.zm");
    EXPECT_EQ(errsv(), "runtime.\n") << "a failure stays in $@";
    EXPECT_EQ((I32)(ZV_stack_sp - ZV_stack_base), depth);
    expect_balanced(before, "require");
}

TEST_F(CallinTest, EvalReachesTheCompilingOpAndRethrowsItsError) {
    // The eval catches the compile error, and eval_pv asked to croak passes it on.
    ChildResult r = run_in_child([](void *) { Zorv_eval_pv("1 +", 1); }, nullptr);
    EXPECT_EQ(r.err, "syntax error at (eval 1) line 2, at EOF\n");
    EXPECT_EQ(r.status, 255);
}
