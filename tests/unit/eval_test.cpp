// eval BLOCK over hand-built op chains, eval STRING through the call-in
// interface (the grammar compiles blank text only; anything else dies inside
// the compilation, which the eval catches).
#include "op_fixture.h"
#include "control/eval_internal.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

// An op body that dies. The message ends in a newline, so no location is added and the tests can
// expect exactly "boom\n" in $@. Control leaves through the die, which is why there is no return.
OP *pp_boom() {
    Zorv_croak("boom\n");
}

// Builds op chains by hand and runs them under a catch frame. Ops and scratch directories are
// noted in ops_ and dirs_ as they are made, and TearDown disposes of both, so tests do not free
// what op() and dir() return.
class EvalTest : public OpTest {
  protected:
    void SetUp() override {
        OpTest::SetUp();
        ZV_errgv = Zorv_gv_fetchpv("@", GVopt_ADD, SVt_PV);
        // The counter restarts for each test, so the first string eval is "(eval 1)" whatever ran
        // before.
        ZV_evalseq = 0;
        // Remembers whether the fixture made the @INC glob itself; only then does TearDown reset
        // the pointer.
        own_incgv_ = !ZV_incgv;
        if (own_incgv_)
            ZV_incgv = Zorv_gv_fetchpv("INC", GVopt_ADD, SVt_PVAV);
        if (!ZV_patchlevel)
            ZV_patchlevel = Zorv_newSVpvn("v5.12.3", 7);
    }
    void TearDown() override {
        // These ops are raw blocks from op(), released as plain memory. One that has also been
        // given to the interpreter's own op freeing would be released twice.
        for (OP *o : ops_)
            Zorv_safesysfree(o);
        ZV_stack_sp = ZV_stack_base;
        ZV_errgv = nullptr;
        ZV_op = nullptr;
        if (own_incgv_)
            ZV_incgv = nullptr;
        SvREFCNT_dec(ZV_patchlevel);
        ZV_patchlevel = nullptr;
        // system() may be declared so that ignoring its result draws a warning, which a cast alone
        // does not silence; the negation does.
        for (const std::string &d : dirs_)
            (void)!system(("rm -rf " + d).c_str());
        OpTest::TearDown();
    }

    OP *op(I32 type, U8 flags = 0, Zorv_ppaddr_t fn = nullptr) {
        // Every op gets a zeroed block the size of a LOOP, whatever its type. That leaves room for
        // the casts to SVOP and LOGOP made by the callers.
        OP *o = (OP *)Zorv_safesyscalloc(1, sizeof(LOOP));
        o->op_type = (U16)type;
        // A given function replaces the table's entry for the type, which is how OP_CUSTOM ops get
        // a body.
        o->op_ppaddr = fn ? fn : ZV_ppaddr[type];
        o->op_flags = flags;
        ops_.push_back(o);
        return o;
    }
    SVOP *constant(const char *s) {
        SVOP *o = (SVOP *)op(OP_CONST);
        // The op holds the mortal value without owning it, so the chain has to run before
        // temporaries are swept.
        o->op_sv = Zorv_sv_2mortal(Zorv_newSVpv(s, 0));
        return o;
    }

    // entertry, body, leavetry, then an end op; the results left on the stack.
    std::vector<std::string> eval_block(OP *body, U8 gimme, bool mustcatch) {
        OP *enter = op(OP_ENTERTRY, gimme);
        OP *leave = op(OP_LEAVETRY, gimme);
        OP *end = op(OP_NULL);
        // op_other tells entertry where the block ends, so that a die in the body can resume after
        // it.
        cLOGOPx(enter)->op_other = leave;
        enter->op_next = body;
        body->op_next = leave;
        leave->op_next = end;
        ZV_stack_sp = ZV_stack_base;
        run_from(enter, mustcatch);
        std::vector<std::string> out;
        // Slot 0 of the stack is never a result, so reading starts at base + 1. An empty vector
        // means that the block left nothing, which differs from one "(undef)".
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
        // This point can be reached twice: first with ret 0, and again with ret 3 when a die
        // inside the run loop jumps back here.
        JMPENV_PUSH(ret);
        cur_env.je_mustcatch = mustcatch;
        if (ret == 3) {
            // The restart op is where the caught die continues. It is cleared once taken, so that
            // a later jump cannot resume at a stale op. If it is null, the loop below does not
            // run.
            ZV_op = ZV_restartop;
            ZV_restartop = nullptr;
        }
        if (ZV_op)
            ZV_runops();
        // The frame lives in this function's locals, so it must be unlinked before returning.
        JMPENV_POP;
    }

    static std::string errsv() { return Zorv_sv_2pv_flags(GvSVn(ZV_errgv), nullptr, 0); }
    static void set_errsv(const char *s) { Zorv_sv_setpv(GvSVn(ZV_errgv), s); }

    // require or do FILE of the operand inside an eval block, in scalar
    // context: its result, "(undef)" for none; $@ is left for the caller.
    std::string load(I32 type, SV *operand) {
        // The empty constant only supplies the op; its value is replaced by the operand, which
        // lets callers pass numbers as well as strings. The chain runs entertry, constant, require
        // or do, leavetry, end.
        SVOP *c = constant("");
        c->op_sv = operand;
        OP *req = op(type, G_SCALAR);
        c->op_next = req;
        OP *body = (OP *)c;
        OP *enter = op(OP_ENTERTRY, G_SCALAR);
        OP *leave = op(OP_LEAVETRY, G_SCALAR);
        OP *end = op(OP_NULL);
        cLOGOPx(enter)->op_other = leave;
        enter->op_next = body;
        req->op_next = leave;
        leave->op_next = end;
        ZV_stack_sp = ZV_stack_base;
        run_from(enter, false);
        // "(none)" stands for an empty stack, so a missing result is not mistaken for an undefined
        // one.
        std::string out = "(none)";
        if (ZV_stack_sp > ZV_stack_base)
            out = !SvOK(*ZV_stack_sp) ? "(undef)" : Zorv_sv_2pv_flags(*ZV_stack_sp, nullptr, 0);
        ZV_stack_sp = ZV_stack_base;
        return out;
    }
    static SV *str(const char *s) { return Zorv_sv_2mortal(Zorv_newSVpv(s, 0)); }

    // A fresh directory with files (a name ending in "/" is a directory).
    std::string dir(const std::vector<std::pair<std::string, std::string>> &files) {
        // mkdtemp writes the final name over the X's, so the template must be a writable array and
        // not a string literal.
        char tmpl[] = "/tmp/zorv_req_XXXXXX";
        std::string d = mkdtemp(tmpl);
        dirs_.push_back(d);
        for (const auto &f : files) {
            if (f.first.back() == '/')
                mkdir((d + "/" + f.first).c_str(), 0755);
            else
                std::ofstream(d + "/" + f.first) << f.second;
        }
        return d;
    }
    // Callers pass values that are not mortal and keep no claim on them: the array takes over each
    // reference and drops it at the next clear.
    static void set_inc(const std::vector<SV *> &entries) {
        AV *inc = GvAV(ZV_incgv);
        Zorv_av_clear(inc);
        for (SV *e : entries)
            Zorv_av_push(inc, e);
    }
    static SV *inc_entry(const char *name) {
        // %INC hangs on the same glob as @INC and is added on first use. The result is null when
        // the file has no entry, and the value is borrowed from the hash.
        HV *hv = GvHV(ZV_incgv) ? GvHV(ZV_incgv) : GvHV(Zorv_gv_add_by_type(ZV_incgv, SVt_PVHV));
        SV **slot =
            (SV **)Zorv_hv_common_key_len(hv, name, (I32)strlen(name), HV_ACTION_SLOT, nullptr, 0);
        return slot ? *slot : nullptr;
    }

    std::vector<OP *> ops_;
    std::vector<std::string> dirs_;
    bool own_incgv_ = false;
};

TEST_F(EvalTest, BlockCatchesADieAndClearsErrorOnSuccess) {
    for (bool mustcatch : {false, true}) {
        // The depths are taken before the four runs and compared after them, so a scope or context
        // frame left behind by a die or by a normal exit shows up.
        const I32 scopes = ZV_scopestack_ix;
        const I32 frames = cxstack_ix;
        set_errsv("old");
        EXPECT_EQ(eval_block(op(OP_CUSTOM, 0, pp_boom), G_SCALAR, mustcatch),
                  std::vector<std::string>{"(undef)"});
        EXPECT_EQ(errsv(), "boom\n");
        // After a die, list context gives an empty list, where scalar context gave one undef.
        EXPECT_EQ(eval_block(op(OP_CUSTOM, 0, pp_boom), G_ARRAY, mustcatch),
                  std::vector<std::string>{});
        // $@ still holds "boom\n" from the run before, so finding it empty below shows that a
        // successful block clears it.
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
    // With G_KEEPERR neither entering nor leaving the scope may touch $@, and the flag shows up as
    // a second bit in ZV_in_eval.
    Zorv_create_eval_scope(G_KEEPERR);
    EXPECT_EQ(ZV_in_eval, EVAL_INEVAL | EVAL_KEEPERR);
    Zorv_delete_eval_scope();
    EXPECT_EQ(ZV_in_eval, 0);
    EXPECT_EQ(errsv(), "kept");
}

TEST_F(EvalTest, StringOfBlanksYieldsNothingAndClearsTheError) {
    for (const char *text : {"", "  # a comment\n;\n"}) {
        set_errsv("old");
        // The stack height is compared after the call because a result count of 0 alone would not
        // reveal a slot left behind.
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
    // The second argument 0 asks for the error to stay in $@; the call then returns undef instead
    // of dying.
    SV *r = Zorv_eval_pv("1 +", 0);
    EXPECT_FALSE(SvOK(r));
    const std::string first = errsv();
    EXPECT_EQ(first, "syntax error at (eval 1) line 2, at EOF\n");
    Zorv_eval_pv("2 +", 0);
    // The failed first eval used up its number, so this one is 2 and the empty one below is 3.
    EXPECT_NE(errsv().find("(eval 2)"), std::string::npos);
    // A compiled eval's name leaves the main stash with its scope.
    Zorv_eval_pv("", 0);
    EXPECT_EQ(Zorv_hv_common_key_len(ZV_defstash, "_<(eval 3)", 10, HV_ACTION_EXISTS, nullptr, 0),
              nullptr);
    EXPECT_EQ(ZV_in_eval, 0);
    EXPECT_EQ(ZV_parser, nullptr);
}

// A pattern's code block: compiled in a frame and scope of its own and handed
// back as a start, a nulled root and a pad.
TEST_F(EvalTest, PatternCodeComesBackAsStartRootAndPad) {
    const I32 scopes = ZV_scopestack_ix;
    const I32 frames = cxstack_ix;
    OP *root = nullptr;
    PAD *pad = nullptr;
    // The call gives back three things: the op to start at, the root used to free the tree, and
    // the pad that the code needs while running. The test has to release the root and the pad
    // itself.
    OP *start = Zorv_sv_compile_2op(str("7 * 6"), &root, "re", &pad);
    ASSERT_NE(root, nullptr);
    ASSERT_NE(pad, nullptr);
    EXPECT_EQ(root->op_type, OP_NULL);
    EXPECT_EQ(ZV_scopestack_ix, scopes);
    EXPECT_EQ(cxstack_ix, frames);
    EXPECT_EQ(ZV_in_eval, 0);
    EXPECT_EQ(Zorv_hv_common_key_len(ZV_defstash, "_<(re_eval 1)", 13, HV_ACTION_EXISTS, nullptr, 0),
              nullptr);

    // The code finds its variables and temporaries through the current pad, so its own pad is
    // installed first. ZV_comppad and ZV_curpad must change together, since the second points into
    // the first one's array.
    PAD *oldpad = ZV_comppad;
    SV **oldcur = ZV_curpad;
    ZV_comppad = pad;
    ZV_curpad = AvARRAY(pad);
    SV **base = ZV_stack_sp;
    ZV_op = start;
    ZV_runops();
    ASSERT_EQ(ZV_stack_sp, base + 1);
    EXPECT_EQ(Zorv_sv_2iv_flags(*ZV_stack_sp, 0), 42);
    // The result is popped before the clean-up. The root is freed while its own pad is still
    // current, then the old pad returns, and only then is the reference to the code's pad dropped.
    ZV_stack_sp = base;
    Zorv_op_free(root);
    ZV_comppad = oldpad;
    ZV_curpad = oldcur;
    SvREFCNT_dec((SV *)pad);
}

// An op body that compiles broken pattern code while an eval block is running. The compilation
// dies, so the return is reached only if it wrongly succeeds, and the block would then not yield
// undef.
OP *pp_compile_bad_code() {
    OP *root = nullptr;
    PAD *pad = nullptr;
    Zorv_sv_compile_2op(Zorv_sv_2mortal(Zorv_newSVpv("1 +", 0)), &root, "re", &pad);
    return ZV_op->op_next;
}

TEST_F(EvalTest, PatternCodeThatDoesNotCompileDiesAtOnce) {
    EXPECT_EQ(eval_block(op(OP_CUSTOM, 0, pp_compile_bad_code), G_SCALAR, false),
              std::vector<std::string>{"(undef)"});
    const std::string err = errsv();
    // Position 0 makes this a prefix check: the syntax error comes first and the regexp message
    // follows on its own line, whatever text comes after.
    EXPECT_EQ(err.find("syntax error at (re_eval 1) line 2, at EOF\nCompilation failed in regexp"),
              0u)
        << err;
    EXPECT_EQ(ZV_in_eval, 0);
}

TEST_F(EvalTest, RunningCodeIsTheMainProgramOutsideAnySub) {
    CV *main_cv = (CV *)Zorv_newSV_type(SVt_PVCV);
    ZV_main_cv = main_cv;
    // Starts at a value other than the expected one, so the check below shows that the call wrote
    // to it.
    U32 seq = 99;
    EXPECT_EQ(Zorv_find_runcv(&seq), main_cv);
    EXPECT_EQ(seq, ZV_curcop->cop_seq);
    Zorv_create_eval_scope(0); // an eval block is not a unit of its own
    // A null pointer is accepted when the sequence number is not wanted.
    EXPECT_EQ(Zorv_find_runcv(nullptr), main_cv);
    Zorv_delete_eval_scope();
    // The global is cleared before the reference goes, so it never points at a freed sub.
    ZV_main_cv = nullptr;
    SvREFCNT_dec((SV *)main_cv);
}

// ---- caller and exit ----

TEST_F(EvalTest, CallerSeesEvalFramesAndNothingAtFileLevel) {
    OP *c = op(OP_CALLER, G_ARRAY);
    // Marks that a level argument is on the stack. The op without this mark is run with nothing
    // pushed.
    c->op_private = 1;
    OP *cs = op(OP_CALLER, G_SCALAR);
    // Calls the op's function directly, without a run loop, on an emptied stack and returns
    // whatever it pushed.
    auto run = [](OP *o, SV *arg) {
        ZV_stack_sp = ZV_stack_base;
        if (arg)
            *++ZV_stack_sp = arg;
        ZV_op = o;
        o->op_ppaddr();
        std::vector<SV *> out(ZV_stack_base + 1, ZV_stack_sp + 1);
        ZV_stack_sp = ZV_stack_base;
        return out;
    };
    // With no frame to report, list context gives an empty list and scalar context gives undef.
    EXPECT_TRUE(run(c, Zorv_sv_2mortal(Zorv_newSViv(0))).empty());
    std::vector<SV *> r = run(cs, nullptr);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0], &ZV_sv_undef);

    ZV_op = c;
    Zorv_create_eval_scope(0);
    r = run(c, Zorv_sv_2mortal(Zorv_newSViv(0)));
    ASSERT_EQ(r.size(), 11u);
    EXPECT_STREQ(Zorv_sv_2pv_flags(r[3], nullptr, 0), "(eval)");
    EXPECT_EQ(Zorv_sv_2iv_flags(r[4], 0), 0);
    EXPECT_EQ(r[6], &ZV_sv_undef); // an eval block has no text
    STRLEN wlen;
    const char *w = Zorv_sv_2pv_flags(r[9], &wlen, 0);
    // All twelve bytes are NUL, so the comparison needs the explicit length; as a C string the
    // value would look empty.
    EXPECT_EQ(std::string(w, wlen), std::string(12, '\0'));
    // Just one eval scope is open, so level 0 finds it and level 1 runs past the last frame.
    EXPECT_TRUE(run(c, Zorv_sv_2mortal(Zorv_newSViv(1))).empty());
    Zorv_delete_eval_scope();
}

TEST_F(EvalTest, ExitEndsWithItsStatus) {
    ChildResult r = run_in_child(
        [](void *) {
            // The lambda cannot capture the fixture, so the op is built here the way op() does it.
            // Its private flag again marks an argument, the exit status 3.
            OP *o = (OP *)Zorv_safesyscalloc(1, sizeof(LOOP));
            o->op_type = OP_EXIT;
            o->op_private = 1;
            *++ZV_stack_sp = Zorv_sv_2mortal(Zorv_newSViv(3));
            ZV_op = o;
            ZV_ppaddr[OP_EXIT]();
        },
        nullptr);
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, "");
}

// ---- require and do FILE ----

TEST_F(EvalTest, VersionRequests) {
    // Digits after the point are read in groups of three: 5.006 asks for v5.6.0, which v5.12.3
    // meets, while 5.14 is padded to 5.140 and asks for v5.140.0. That is why the message suggests
    // v5.14.0.
    const struct {
        SV *ver;
        const char *err;
    } cases[] = {
        {Zorv_newSViv(5), ""},
        {Zorv_newSVnv(5.006), ""},
        {Zorv_newSViv(6), "Zorv v6.0.0 required--this is only v5.12.3, stopped"},
        {Zorv_newSVnv(5.14),
         "Zorv v5.140.0 required (did you mean v5.14.0?)--this is only v5.12.3, stopped"},
    };
    for (const auto &c : cases) {
        set_errsv("");
        // The table creates each value with one reference, and making it mortal here hands that
        // over, so a row can be used only once.
        const std::string r = load(OP_REQUIRE, Zorv_sv_2mortal(c.ver));
        const std::string err = errsv();
        if (!*c.err) {
            EXPECT_EQ(r, "1");
            EXPECT_EQ(err, "");
        } else {
            // Only the beginning is compared, since the message goes on after the word "stopped".
            EXPECT_EQ(err.substr(0, strlen(c.err)), c.err);
        }
    }
}

TEST_F(EvalTest, MissingFilesAndNullNames) {
    set_inc({Zorv_newSVpv("/nonexistent/a", 0), Zorv_newSVpv("/nonexistent/b", 0)});
    load(OP_REQUIRE, str("Nope/Mod.zm"));
    EXPECT_EQ(errsv(), "Can't locate Nope/Mod.zm in @INC (@INC contains: /nonexistent/a "
                       "/nonexistent/b).\n");
    // The ".h" is followed by a space and more text, so the hint does not depend on the name
    // ending in ".h".
    load(OP_REQUIRE, str("sys/socket.h x"));
    EXPECT_NE(errsv().find("in @INC (change .h to .zh maybe?) (@INC"), std::string::npos);
    set_errsv("");
    // Unlike require, do FILE does not die for a missing file: it returns undef, leaves $@ empty
    // and reports the reason in errno.
    EXPECT_EQ(load(OP_DOFILE, str("Nope.zm")), "(undef)");
    EXPECT_EQ(errsv(), "");
    EXPECT_EQ(errno, ENOENT);
    load(OP_REQUIRE, str(""));
    EXPECT_EQ(errsv().substr(0, 18), "Null filename used");
}

TEST_F(EvalTest, RequiredFileMustEndTrueAndCompiledFilesArePreferred) {
    const std::string d1 = dir({{"Blank.zm", "# nothing\n"}, {"Dir.zm", "x"}, {"Dir.zmc/", ""}});
    // "not code" would leave a syntax error in $@, so an empty $@ after loading Pre.zm shows that
    // Pre.zmc was read in its place.
    const std::string d2 = dir({{"Dir.zm", "\n"}, {"Pre.zm", "not code"}, {"Pre.zmc", ";\n"}});
    set_inc({Zorv_newSVpv(d1.c_str(), 0), Zorv_newSVpv(d2.c_str(), 0)});

    load(OP_REQUIRE, str("Blank.zm"));
    EXPECT_EQ(errsv(), "Blank.zm did not return a true value.\n");
    // A require that fails on the return value must leave no %INC entry, or a second require would
    // take the file as loaded.
    EXPECT_EQ(inc_entry("Blank.zm"), nullptr);

    set_errsv("old");
    EXPECT_EQ(load(OP_DOFILE, str("Blank.zm")), "(undef)");
    EXPECT_EQ(errsv(), "");
    ASSERT_TRUE(inc_entry("Blank.zm"));
    // The key is the name as requested, and the value is the path under the @INC directory where
    // it was found.
    EXPECT_EQ(std::string(Zorv_sv_2pv_flags(inc_entry("Blank.zm"), nullptr, 0)), d1 + "/Blank.zm");

    // A directory named Dir.zmc makes its entry fail; the next one serves.
    load(OP_DOFILE, str("Dir.zm"));
    EXPECT_EQ(errsv(), "");
    // The first directory also holds a plain Dir.zm, but its .zmc directory rules out that whole
    // entry, so the recorded path is the second one.
    EXPECT_EQ(std::string(Zorv_sv_2pv_flags(inc_entry("Dir.zm"), nullptr, 0)), d2 + "/Dir.zm");
    // Pre.zm itself would not compile.
    load(OP_DOFILE, str("Pre.zm"));
    EXPECT_EQ(errsv(), "");
    EXPECT_EQ(ZV_in_eval, 0);
}

// The hook receives only its own CV, so the text it serves has to reach it through a global.
SV *g_hook_text;
// Returns one reference to the text in place of its arguments. With the mark at 4, ax is 5, sp
// goes back to slot 4, and the result lands in slot 5, over the first argument.
void xs_hook(CV *) {
    const I32 ax = pop_mark() + 1;
    SV **sp = ZV_stack_base + ax - 1;
    *++sp = Zorv_sv_2mortal(Zorv_newRV(g_hook_text));
    ZV_stack_sp = sp;
}

TEST_F(EvalTest, CodeHookServesTheSource) {
    // The source holds just comments and a blank line, so a successful load yields undef and
    // clears $@.
    g_hook_text = Zorv_sv_2mortal(Zorv_newSVpv("# line one\n\n# three\n", 0));
    CV *hook = Zorv_newXS(nullptr, xs_hook, "eval_test");
    // The reference takes over the only count on the anonymous sub, and @INC in turn takes over
    // the reference.
    SV *ref = Zorv_newRV_noinc((SV *)hook);
    set_inc({ref});
    set_errsv("old");
    EXPECT_EQ(load(OP_DOFILE, str("Hooked.zm")), "(undef)");
    EXPECT_EQ(errsv(), "");
    SV *entry = inc_entry("Hooked.zm");
    // For a file served by a hook, %INC records the hook itself instead of a path.
    ASSERT_TRUE(entry && SvROK(entry));
    EXPECT_EQ(SvRV(entry), (SV *)hook);
    // Empties @INC so that the hook is not consulted by later tests, when the mortal text is gone.
    set_inc({});
}

} // namespace

// An exit out of a running sub leaves its depth set; the global sweep that
// follows frees the sub all the same, where undef would refuse.
TEST_F(EvalTest, TheSweepFreesASubLeftRunning) {
    CV *cv = (CV *)Zorv_newSV_type(SVt_PVCV);
    // Made by the interpreter's own allocator and not by op(), because Zorv_cv_undef frees it;
    // TearDown would otherwise free it a second time.
    OP *body = Zorv_newOP(OP_STUB, 0);
    CvROOT(cv) = body;
    CvSTART(cv) = body;
    // A depth of 1 makes the sub look as if a call were still in progress.
    CvDEPTH(cv) = 1;
    // The sweep flag is raised just around this call, so other clean-up in the test runs under the
    // normal rules.
    ZV_in_clean_all = true;
    Zorv_cv_undef(cv);
    ZV_in_clean_all = false;
    EXPECT_EQ(CvROOT(cv), nullptr);
    // The depth returns to 0 before the last reference goes, so the final release does not meet a
    // sub that seems to be running.
    CvDEPTH(cv) = 0;
    SvREFCNT_dec((SV *)cv);
}
