// Calling subs with bodies: frames, pads per depth, @_, results by context,
// return, lvalue subs, the recursion warning, and method calls.
#include <vector>

#include "objects_fixture.h"
#include "stderr_capture.h"

namespace {

// Sub bodies are op trees assembled by hand: start() opens a sub and its pad, the builders make
// ops, and finish() links them into running order. run_call() then executes a single call op
// against the result. Ops that need a pad slot have to be built between start() and finish().
class SubCallTest : public ObjectsTest {
  protected:
    void SetUp() override {
        ObjectsTest::SetUp();
        ZV_cop_seqmax = 1;
    }
    void TearDown() override {
        ZV_comppad = nullptr;
        ZV_curpad = nullptr; // targets are not returned to any pad
        for (CV *cv : bodies_) {
            // The fixture frees the body itself and clears both pointers, so that whatever drops
            // the CV later cannot reach the freed ops.
            Zorv_op_free(CvROOT(cv));
            CvROOT(cv) = nullptr;
            CvSTART(cv) = nullptr;
        }
        bodies_.clear();
        for (OP *o : ops_)
            Zorv_op_free(o);
        ops_.clear();
        ZV_stack_sp = ZV_stack_base;
        ZV_dowarn = 0;
        ZV_compcv = nullptr;
        ZV_comppad_name = nullptr;
        // State ops inside a body are freed with its root, so ZV_curcop is moved to ZV_compiling
        // and cannot be left on one of them.
        ZorvTest_curcop_reset();
        ObjectsTest::TearDown();
    }
    static void ZorvTest_curcop_reset() { ZV_curcop = &ZV_compiling; }

    // ---- op building, bypassing check functions ----
    static OP *rawop(I32 type, U8 flags, std::vector<OP *> kids = {}) {
        // The size of a LOOP is allocated whatever the type, so the same zeroed block can also be
        // used as a UNOP, LISTOP or SVOP. A null op_next tells link() that the op is not linked
        // yet.
        LISTOP *o = (LISTOP *)Zorv_safesyscalloc(1, sizeof(LOOP));
        o->op_type = (U16)type;
        o->op_ppaddr = ZV_ppaddr[type];
        o->op_flags = flags;
        if (!kids.empty()) {
            o->op_flags |= OPf_KIDS;
            o->op_first = kids.front();
            // The kids are chained through op_sibling in the order given. The last one keeps its
            // null sibling, which is how link() finds the end.
            for (size_t i = 0; i + 1 < kids.size(); i++)
                kids[i]->op_sibling = kids[i + 1];
            o->op_last = kids.back();
        }
        return (OP *)o;
    }
    static OP *stateop() {
        COP *cop = (COP *)Zorv_safesyscalloc(1, sizeof(COP));
        cop->op_type = OP_NEXTSTATE;
        cop->op_ppaddr = ZV_ppaddr[OP_NEXTSTATE];
        cop->cop_warnings = WARNINGS_STD;
        return (OP *)cop;
    }
    // The pointer is stored without raising the reference count, so callers hand over a count of
    // their own: gvop() adds one for the glob, and strconst() passes a new SV.
    static OP *svop(I32 type, SV *sv) {
        OP *o = rawop(type, OPf_WANT_SCALAR);
        cSVOPx(o)->op_sv = sv;
        return o;
    }
    static OP *strconst(const char *s) {
        OP *o = svop(OP_CONST, Zorv_newSVpv(s, 0));
        // The flag makes the value a real constant. The lvalue test depends on it for its readonly
        // error, and the results test checks that returned copies do not carry it.
        SvFLAGS(cSVOPx(o)->op_sv) |= SVf_READONLY;
        return o;
    }
    static OP *gvop(const char *name) {
        return svop(OP_GV, SvREFCNT_inc((SV *)glob(name)));
    }
    static OP *withtarg(OP *o) {
        // The target slot comes from the pad being compiled, so this works between start() and
        // finish() but not after finish() has cleared ZV_comppad.
        o->op_targ = Zorv_pad_alloc(o->op_type, SVs_PADTMP);
        return o;
    }
    // Pushes the running sub's @_ (the compiler would use rv2av of *_).
    static OP *defav() {
        OP *o = rawop(OP_NULL, OPf_WANT_SCALAR);
        // The lambda captures nothing and therefore converts to the plain function pointer that
        // op_ppaddr holds. It follows the calling rule of the run loop: work on ZV_stack_sp, then
        // return the op to run next.
        o->op_ppaddr = [] {
            SV **sp = extend_arg_stack(ZV_stack_sp, 1);
            *++sp = (SV *)GvAV(ZV_defgv);
            ZV_stack_sp = sp;
            return ZV_op->op_next;
        };
        return o;
    }
    static OP *shift_args() { return rawop(OP_SHIFT, OPf_WANT_SCALAR, {defav()}); }
    // With OPf_MOD and OPpLVAL_INTRO the op stands for "my $x" as the target of an assignment;
    // with the defaults it reads the variable.
    OP *padsv(PADOFFSET po, U8 flags = OPf_WANT_SCALAR, U8 priv = 0) {
        OP *o = rawop(OP_PADSV, flags);
        o->op_targ = po;
        o->op_private = priv;
        return o;
    }
    // name(args) in the given context.
    static OP *call(const char *name, std::vector<OP *> args, U8 want = OPf_WANT_SCALAR) {
        // Kids run from left to right: the mark goes first, then the arguments, and the glob last,
        // so that OP_ENTERSUB finds the thing to call on top of the stack with its arguments
        // beneath.
        std::vector<OP *> kids{rawop(OP_PUSHMARK, 0)};
        kids.insert(kids.end(), args.begin(), args.end());
        kids.push_back(gvop(name));
        return rawop(OP_ENTERSUB, OPf_STACKED | want, kids);
    }

    // Threads a tree through op_next in execution order, kids before their parent, and returns the
    // first op to run. For a sequence of leaves a and b, the chain becomes a, b, sequence, and the
    // return value is a.
    static OP *link(OP *o) {
        // A set op_next means the subtree was linked earlier. Its order is kept, and op_next names
        // its first op.
        if (o->op_next)
            return o->op_next;
        OP *first = (o->op_flags & OPf_KIDS) ? cUNOPx(o)->op_first : nullptr;
        // A leaf is its own first op. The self-reference is temporary, as the parent's loop
        // replaces it with the real successor.
        if (!first)
            return o->op_next = o;
        // Until its own parent is linked, op_next of this op holds the start of its subtree. The
        // start of the first kid has to be fetched before the loop below overwrites that kid's
        // op_next.
        o->op_next = link(first);
        for (OP *kid = first; kid; kid = kid->op_sibling)
            kid->op_next = kid->op_sibling ? link(kid->op_sibling) : o;
        return o->op_next;
    }

    // ---- subs ----
    // Starts compiling the body of NAME; statements built until finish() use its pad.
    CV *start(const char *name, U32 cvflags = 0) {
        // Declaring the stub first puts the name in place, so a body can contain calls to the sub
        // that is still being built.
        CV *cv = def_sub(name, Body::stub);
        CvFLAGS(cv) |= cvflags;
        ZV_compcv = cv;
        CvPADLIST(cv) = Zorv_pad_new(0);
        return cv;
    }
    PADOFFSET my(const char *name) {
        // The returned offset goes straight into padsv(), so these tests do not look the name up
        // again.
        return Zorv_pad_add_name(name, strlen(name), 0, nullptr, nullptr);
    }
    void finish(CV *cv, std::vector<OP *> statements, I32 leave = OP_LEAVESUB) {
        // Tidying comes while ZV_compcv and the pad still belong to this sub; both are cleared at
        // the end of the function.
        Zorv_pad_tidy(padtidy_SUB);
        OP *seq = rawop(OP_LINESEQ, 0, statements);
        OP *root = rawop(leave, 0, {seq});
        CvSTART(cv) = link(root);
        // After link() the root's op_next points at the first op of the sub. Clearing it ends the
        // chain at the root instead of leading back to the start.
        root->op_next = nullptr;
        CvROOT(cv) = root;
        bodies_.push_back(cv);
        // With no current pad, code that runs later sees a null ZV_comppad as the caller's pad,
        // and the recursion test checks that it comes back after the call.
        ZV_comppad = nullptr;
        ZV_curpad = nullptr;
        ZV_compcv = nullptr;
    }

  public:
    // Runs one call of the sub in the want; returns what it left on the stack.
    std::vector<SV *> run_call(SV *what, std::vector<SV *> args, U8 want = OPf_WANT_SCALAR,
                               U8 priv = 0, bool stacked = true) {
        // The call op has no op_next, so the run loop ends once the sub has returned to it. With
        // stacked false the callee shares the current @_ and args should be empty.
        OP *o = rawop(OP_ENTERSUB, (stacked ? OPf_STACKED : 0) | want);
        o->op_private = priv;
        ops_.push_back(o);
        ZV_stack_sp = ZV_stack_base;
        // The mark is set before anything is pushed. The arguments follow it and the callee goes
        // on top, which is why one more slot than args.size() is requested.
        push_mark(ZV_stack_sp);
        SV **sp = extend_arg_stack(ZV_stack_sp, (I32)args.size() + 1);
        for (SV *a : args)
            *++sp = a;
        *++sp = what;
        ZV_stack_sp = sp;
        ZV_op = o;
        ZV_runops();
        // ZV_stack_sp points at the last value, not behind it, hence the two additions of 1. An
        // untouched stack gives an empty vector. In void context the sub may leave values behind,
        // so the size means nothing there.
        std::vector<SV *> out(ZV_stack_base + 1, ZV_stack_sp + 1);
        ZV_stack_sp = ZV_stack_base;
        return out;
    }
  protected:
    static SV *mpv(const char *s) { return Zorv_sv_2mortal(Zorv_newSVpv(s, 0)); }
    static std::string text(SV *sv) {
        // Undefined values get their own text, so that a test can tell them from a defined empty
        // string.
        if (!sv || !SvOK(sv))
            return "<undef>";
        STRLEN len;
        const char *s = Zorv_sv_2pv_flags(sv, &len, 0);
        return std::string(s, len);
    }

    // sub f { my $x = shift; $x ? $x . f(shift, shift, shift) : "" }
    CV *make_concat_recursion() {
        CV *cv = start("main::f");
        const PADOFFSET x = my("$x");
        // The kids of an assignment are the value first and the target second. Each depth
        // therefore shifts its argument before introducing its own $x.
        OP *asg = rawop(OP_SASSIGN, OPf_WANT_VOID,
                        {shift_args(), padsv(x, OPf_WANT_SCALAR | OPf_MOD, OPpLVAL_INTRO)});
        // The left operand is the variable itself, pushed before the recursive call. It is read
        // only after the inner calls are done, so they must not touch this depth's $x.
        OP *cat = withtarg(rawop(OP_CONCAT, OPf_WANT_SCALAR,
                                 {padsv(x), call("main::f", {shift_args(), shift_args(),
                                                             shift_args()})}));
        // The library constructor is used here because rawop() and link() can only run kids one
        // after another and would execute both branches.
        OP *cond = Zorv_newCONDOP(0, padsv(x), cat, strconst(""));
        finish(cv, {stateop(), asg, stateop(), cond});
        return cv;
    }

    std::vector<CV *> bodies_;
    std::vector<OP *> ops_;
};

TEST_F(SubCallTest, RecursionGetsAPadPerDepth) {
    CV *cv = make_concat_recursion();
    AV *outer_args = GvAV(ZV_defgv);
    // The calls receive (a, b, c), then (b, c, undef), then (c, undef, undef), then three
    // undefined values. The fourth finds $x false and returns the empty string, which ends the
    // recursion.
    std::vector<SV *> out = run_call((SV *)glob("main::f"), {mpv("a"), mpv("b"), mpv("c")});
    ASSERT_EQ(out.size(), 1u);
    // With one pad for all depths the inner calls would overwrite the outer $x.
    EXPECT_EQ(text(out[0]), "abc");
    EXPECT_EQ(CvDEPTH(cv), 0u);
    // Index 0 of the pad list holds the names and the following entries hold one pad per depth, so
    // four depths make 4 the last index.
    EXPECT_EQ(AvFILLp(CvPADLIST(cv)), 4);
    EXPECT_EQ(cxstack_ix, -1);
    EXPECT_EQ(ZV_scopestack_ix, 0);
    EXPECT_EQ(ZV_comppad, nullptr) << "the caller's pad comes back";
    // The shifted @_ of depth 1 is emptied with its full capacity back.
    AV *args = (AV *)AvARRAY((AV *)AvARRAY(CvPADLIST(cv))[1])[0];
    EXPECT_EQ(AvFILLp(args), -1);
    EXPECT_EQ(AvARRAY(args), AvALLOC(args));
    EXPECT_EQ(GvAV(ZV_defgv), outer_args);

    // Again, reusing the pads.
    out = run_call((SV *)cv, {mpv("x"), mpv("y")});
    EXPECT_EQ(text(out[0]), "xy");
}

TEST_F(SubCallTest, ArgumentsAreAliases) {
    // These are static because the op function is a lambda without captures and has no other way
    // to hand back what it saw.
    static SV *seen[2];
    static bool temp_flag;
    CV *cv = start("main::peek");
    OP *look = rawop(OP_NULL, OPf_WANT_VOID);
    look->op_ppaddr = [] {
        AV *av = GvAV(ZV_defgv);
        seen[0] = AvARRAY(av)[0];
        // The second call below shares an @_ of one element, so index 1 is read only if it exists.
        seen[1] = AvFILLp(av) >= 1 ? AvARRAY(av)[1] : nullptr;
        temp_flag = SvTEMP(seen[0]);
        return ZV_op->op_next;
    };
    finish(cv, {stateop(), look});
    SV *arg = mpv("m");
    SV *var = Zorv_sv_2mortal(Zorv_newSViv(1));
    run_call((SV *)cv, {arg, var}, OPf_WANT_VOID);
    EXPECT_EQ(seen[0], arg);
    EXPECT_EQ(seen[1], var);
    EXPECT_FALSE(temp_flag) << "the sub must not steal the caller's temporaries";

    // &peek; shares the caller's @_.
    AV *outer = (AV *)Zorv_newSV_type(SVt_PVAV);
    Zorv_av_push(outer, Zorv_newSVpv("outer", 0));
    GvAV(ZV_defgv) = outer;
    // Without OPf_STACKED no new argument array is set up, so the sub looks at the array just
    // installed in ZV_defgv.
    run_call((SV *)cv, {}, OPf_WANT_VOID, 0, false);
    EXPECT_STREQ(SvPVX(seen[0]), "outer");
    EXPECT_EQ(GvAV(ZV_defgv), outer);
}

TEST_F(SubCallTest, WantarrayAndResultsByContext) {
    // sub w { $r = wantarray }  and  sub two { ("a", "b") }
    CV *w = start("main::w");
    // The assignment carries no context of its own and is the last statement, so its value also
    // serves as the return value. That is why the results are compared with $r itself.
    finish(w, {stateop(), rawop(OP_SASSIGN, 0,
                                {rawop(OP_WANTARRAY, OPf_WANT_SCALAR),
                                 svop(OP_GVSV, SvREFCNT_inc((SV *)glob("main::r")))})});
    SV *r = GvSV_(Zorv_gv_add_by_type(glob("main::r"), SVt_NULL));
    struct Case {
        U8 want;
        const char *seen;
        size_t results;
    } cases[] = {{OPf_WANT_LIST, "1", 1}, {OPf_WANT_SCALAR, "", 1}, {OPf_WANT_VOID, "<undef>", 0}};
    // The three wants give three distinct answers from wantarray: true for a list, defined but
    // false for a scalar, undefined for void.
    for (const Case &c : cases) {
        std::vector<SV *> out = run_call((SV *)w, {}, c.want);
        EXPECT_EQ(text(r), c.seen);
        if (c.results) { // void leaves the stack to the next statement
            ASSERT_EQ(out.size(), c.results);
            EXPECT_NE(out[0], r) << "a variable comes back as a copy";
            EXPECT_TRUE(SvTEMP(out[0]));
        }
    }

    CV *two = start("main::two");
    // The list op is fixed to list context, so reducing the two values to the last one, b, in the
    // scalar call is left to the return from the sub.
    OP *list = rawop(OP_LIST, OPf_WANT_LIST, {rawop(OP_PUSHMARK, 0), strconst("a"), strconst("b")});
    finish(two, {stateop(), list});
    std::vector<SV *> out = run_call((SV *)two, {}, OPf_WANT_LIST);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(text(out[0]) + text(out[1]), "ab");
    EXPECT_FALSE(SvREADONLY(out[0])) << "constants come back as copies";
    out = run_call((SV *)two, {}, OPf_WANT_SCALAR);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(text(out[0]), "b");
}

TEST_F(SubCallTest, ReturnLeavesEarly) {
    // sub r { return ("x", "y"); "never" }
    CV *cv = start("main::r");
    OP *ret = rawop(OP_RETURN, 0, {rawop(OP_PUSHMARK, 0), strconst("x"), strconst("y")});
    // The extra statement shows whether return really leaves: if it ran, its text would appear
    // among the results.
    finish(cv, {stateop(), ret, stateop(), strconst("never")});
    std::vector<SV *> out = run_call((SV *)cv, {}, OPf_WANT_LIST);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(text(out[0]) + text(out[1]), "xy");
    out = run_call((SV *)cv, {}, OPf_WANT_SCALAR);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(text(out[0]), "y");
    EXPECT_EQ(cxstack_ix, -1);
    EXPECT_EQ(CvDEPTH(cv), 0u);

    // The error ends the process, so it is provoked in a child. No sub has been entered there, and
    // the return op finds no frame to leave.
    ChildResult c = run_in_child(
        [](void *) {
            ZV_curcop = (COP *)stateop();
            OP *o = rawop(OP_RETURN, 0);
            push_mark(ZV_stack_sp);
            ZV_op = o;
            o->op_ppaddr();
        },
        nullptr);
    EXPECT_EQ(message_of(c.err), "Can't return outside a subroutine");
}

TEST_F(SubCallTest, DeepRecursionWarnsEachTimeDepthHundredIsReached) {
    // sub d { my $s = shift; chop $s; $s ? d($s) : "" }
    CV *cv = start("main::d");
    const PADOFFSET s = my("$s");
    OP *asg = rawop(OP_SASSIGN, OPf_WANT_VOID,
                    {shift_args(), padsv(s, OPf_WANT_SCALAR | OPf_MOD, OPpLVAL_INTRO)});
    OP *chop = withtarg(rawop(OP_SCHOP, OPf_WANT_VOID, {padsv(s)}));
    // One character is chopped before each recursion, so an argument of n characters reaches depth
    // n and stops there: with 99 the hundredth depth is not reached, with 100 it just is.
    OP *cond = Zorv_newCONDOP(0, padsv(s), call("main::d", {padsv(s)}), strconst(""));
    finish(cv, {stateop(), asg, stateop(), chop, stateop(), cond});
    ZV_dowarn = G_WARN_ON;
    StderrCapture cap;
    const std::string deep = "Deep recursion on subroutine \"main::d\"";
    struct Case {
        size_t length; // depth reached
        int warnings;
    } cases[] = {{99, 0}, {100, 1}, {150, 1}, {100, 1}};
    // Going on to 150 passes depth 100 once and warns once. The final 100 warns again although the
    // pads exist by then, so the warning is tied to reaching the depth, not to creating a pad.
    for (const Case &c : cases) {
        run_call((SV *)cv, {mpv(std::string(c.length, 'x').c_str())}, OPf_WANT_VOID);
        const std::string err = cap.take();
        int n = 0;
        for (size_t at = err.find(deep); at != std::string::npos; at = err.find(deep, at + 1))
            n++;
        EXPECT_EQ(n, c.warnings) << c.length << ": " << err;
        EXPECT_EQ(CvDEPTH(cv), 0u);
    }
}

TEST_F(SubCallTest, LvalueSubsRefuseWhatCannotBeAssigned) {
    CV *lv = start("main::lv", CVf_LVALUE);
    finish(lv, {stateop(), strconst("const")}, OP_LEAVESUBLV);
    // This sub has the same body and the same leave op as the first and lacks only CVf_LVALUE, so
    // the different message comes from the flag.
    CV *plain = start("main::plain");
    finish(plain, {stateop(), strconst("const")}, OP_LEAVESUBLV);
    struct Arg {
        SubCallTest *t;
        CV *cv;
    };
    auto as_lvalue = [](void *p) {
        Arg *a = static_cast<Arg *>(p);
        ZV_curcop = (COP *)stateop();
        // OPpLVAL_INTRO on the call op turns the call into an lvalue use. Without it, as at the
        // end of the test, the same sub returns an ordinary copy.
        a->t->run_call((SV *)a->cv, {}, OPf_WANT_SCALAR, OPpLVAL_INTRO);
    };
    Arg a{this, lv};
    EXPECT_EQ(message_of(run_in_child(as_lvalue, &a).err),
              "Can't return a readonly value from lvalue subroutine");
    Arg b{this, plain};
    EXPECT_EQ(message_of(run_in_child(as_lvalue, &b).err),
              "Can't modify non-lvalue subroutine call");
    // Not an lvalue use: the usual copy.
    std::vector<SV *> out = run_call((SV *)lv, {}, OPf_WANT_SCALAR);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(text(out[0]), "const");
}

TEST_F(SubCallTest, ResolvingTheThingToCall) {
    // The first character of the text selects what is called: a star means the glob of that name,
    // other text a plain string, and an empty text a reference to an array. The long name checks
    // that the message quotes its first 32 characters and then dots.
    struct Case {
        const char *what;
        U8 priv;
        const char *message;
    } cases[] = {
        {"*main::nosuch", 0, "Undefined subroutine &main::nosuch called"},
        {"a_name_that_is_longer_than_thirty_two_bytes", HINT_STRICT_REFS,
         "Can't use string (\"a_name_that_is_longer_than_thirt\"...) as a subroutine ref while "
         "\"strict refs\" in use"},
        {"", 0, "Not a CODE reference"},
    };
    for (const Case &c : cases) {
        ChildResult r = run_in_child(
            [](void *p) {
                const Case *c = static_cast<const Case *>(p);
                ZV_curcop = (COP *)stateop();
                SV *what = *c->what == '*' ? (SV *)glob(c->what + 1)
                           : *c->what      ? Zorv_newSVpv(c->what, 0)
                                           : Zorv_newRV_noinc(Zorv_newSV_type(SVt_PVAV));
                OP *o = rawop(OP_ENTERSUB, OPf_STACKED | OPf_WANT_SCALAR);
                o->op_private = c->priv;
                push_mark(ZV_stack_sp);
                *++ZV_stack_sp = what;
                ZV_op = o;
                o->op_ppaddr();
            },
            (void *)&c);
        EXPECT_EQ(message_of(r.err), c.message);
    }
}

TEST_F(SubCallTest, AutoloadRunsForAStub) {
    // sub Pkg::AUTOLOAD { $main::seen = $Pkg::AUTOLOAD }
    CV *autoload = start("Pkg::AUTOLOAD");
    finish(autoload,
           {stateop(), rawop(OP_SASSIGN, 0,
                             {svop(OP_GVSV, SvREFCNT_inc((SV *)glob("Pkg::AUTOLOAD"))),
                              svop(OP_GVSV, SvREFCNT_inc((SV *)glob("main::seen")))})});
    // The stub is declared but has no body, so calling it falls through to AUTOLOAD of the same
    // package, with the full name in $Pkg::AUTOLOAD.
    def_sub("Pkg::gone", Body::stub);
    run_call((SV *)glob("Pkg::gone"), {}, OPf_WANT_VOID);
    EXPECT_EQ(text(GvSV_(glob("main::seen"))), "Pkg::gone");

    // A native AUTOLOAD finds the name in its own string.
    static std::string native_seen;
    CV *native = def_sub("Nat::AUTOLOAD");
    CvXSUB(native) = [](CV *cv) {
        // The CV's string holds the bare name without the package, unlike the variable used above.
        // It is copied because the test reads it after the call.
        native_seen.assign(SvPVX(cv), SvCUR(cv));
        // A native sub takes its own mark off and sets the stack pointer. Resetting it to the mark
        // drops the arguments and returns nothing.
        ZV_stack_sp = ZV_stack_base + pop_mark();
    };
    def_sub("Nat::missing", Body::stub);
    run_call((SV *)glob("Nat::missing"), {}, OPf_WANT_VOID);
    EXPECT_EQ(native_seen, "missing");
}

// ---- methods ----

class MethodCallTest : public SubCallTest {
  protected:
    void SetUp() override {
        SubCallTest::SetUp();
        speak_ = def_sub("Animal::speak");
        set_isa("Dog", {"Animal"});
    }
    // Runs the lookup op with the invocant as the first argument; returns the sub found.
    SV *lookup(SV *invocant, const char *name, bool named = true) {
        OP *o;
        ZV_stack_sp = ZV_stack_base;
        // The method op finds the invocant just above the mark, so the mark has to be pushed
        // first. A named method carries its name in the op, whereas OP_METHOD takes it from the
        // top of the stack.
        push_mark(ZV_stack_sp);
        *++ZV_stack_sp = invocant;
        if (named) {
            SV *meth = Zorv_newSVpvn_share(name, (I32)strlen(name), 0);
            o = svop(OP_METHOD_NAMED, meth);
        } else {
            o = rawop(OP_METHOD, OPf_WANT_SCALAR);
            *++ZV_stack_sp = mpv(name);
        }
        ops_.push_back(o);
        ZV_op = o;
        o->op_ppaddr();
        SV *r = *ZV_stack_sp;
        ZV_stack_sp = ZV_stack_base;
        // Looking a method up leaves the mark for the call that would normally follow. No call is
        // made here, so the mark stack is reset by hand.
        ZV_markstack_ptr = ZV_markstack;
        return r;
    }
    static std::string failure(SV *invocant, const char *name) {
        struct Arg {
            SV *inv;
            const char *name;
        } arg{invocant, name};
        return message_of(run_in_child(
                              [](void *p) {
                                  Arg *a = static_cast<Arg *>(p);
                                  ZV_curcop = (COP *)stateop();
                                  push_mark(ZV_stack_sp);
                                  *++ZV_stack_sp = a->inv;
                                  SV *meth = Zorv_newSVpvn_share(a->name, (I32)strlen(a->name), 0);
                                  OP *o = svop(OP_METHOD_NAMED, meth);
                                  ZV_op = o;
                                  o->op_ppaddr();
                              },
                              &arg)
                              .err);
    }
    CV *speak_ = nullptr;
};

TEST_F(MethodCallTest, InheritedMethodsAreFoundAndCached) {
    EXPECT_EQ(lookup(object("Dog"), "speak"), (SV *)speak_);
    EXPECT_EQ(lookup(mpv("Dog"), "speak"), (SV *)speak_);
    EXPECT_EQ(lookup(mpv("Dog"), "speak", false), (SV *)speak_);
    // A method added to the base class replaces the cached one at the next call.
    CV *own = def_sub("Dog::speak");
    // The lookups above have already found Animal::speak through Dog, so this one fails if a
    // remembered result outlives the new definition.
    EXPECT_EQ(lookup(object("Dog"), "speak"), (SV *)own);
    // import on a class without one does nothing.
    EXPECT_EQ(lookup(mpv("Dog"), "import"), &ZV_sv_yes);
    // The true value returned for the absent import can itself be called: it yields nothing in
    // list context and one undefined value in scalar context.
    std::vector<SV *> out = run_call(&ZV_sv_yes, {mpv("Dog")}, OPf_WANT_LIST);
    EXPECT_TRUE(out.empty());
    out = run_call(&ZV_sv_yes, {mpv("Dog")}, OPf_WANT_SCALAR);
    ASSERT_EQ(out.size(), 1u) << "a scalar consumer gets its value";
    EXPECT_EQ(out[0], &ZV_sv_undef);
    // A code reference in the method position is called as it is.
    SV *cref = Zorv_sv_2mortal(Zorv_newRV((SV *)speak_));
    ZV_stack_sp = ZV_stack_base;
    push_mark(ZV_stack_sp);
    *++ZV_stack_sp = Zorv_sv_newmortal(); // an undefined invocant is not looked at
    *++ZV_stack_sp = cref;
    OP *m = rawop(OP_METHOD, OPf_WANT_SCALAR);
    ops_.push_back(m);
    ZV_op = m;
    m->op_ppaddr();
    EXPECT_EQ(*ZV_stack_sp, (SV *)speak_);
    ZV_stack_sp = ZV_stack_base;
    ZV_markstack_ptr = ZV_markstack;
}

TEST_F(MethodCallTest, InvocantErrors) {
    EXPECT_EQ(failure(object("Dog"), "fly"),
              "Can't locate object method \"fly\" via package \"Dog\"");
    // The hint about loading is added for a package that does not exist. Dog exists, so its
    // message above goes without it.
    EXPECT_EQ(failure(mpv("Nowhere"), "fly"),
              "Can't locate object method \"fly\" via package \"Nowhere\" (perhaps you forgot "
              "to load \"Nowhere\"?)");
    EXPECT_EQ(failure(Zorv_sv_newmortal(), "m"), "Can't call method \"m\" on an undefined value");
    EXPECT_EQ(failure(mpv(""), "m"), "Can't call method \"m\" without a package or object reference");
    EXPECT_EQ(failure(mpv("3x"), "m"),
              "Can't call method \"m\" without a package or object reference");
    EXPECT_EQ(failure(Zorv_sv_2mortal(Zorv_newRV_noinc(Zorv_newSV_type(SVt_PVAV))), "m"),
              "Can't call method \"m\" on unblessed reference");
}

} // namespace
