// The lifecycle calls as a host makes them: each test builds its own interpreter
// and destroys it at level 1, so it runs beside the fixture's.
#include <errno.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "control/eval_internal.h"
#include "harness.h"
#include "stderr_capture.h"

// Takes interpreters through construction, parsing, running and destruction in one process, and
// checks the status each step returns and the state it leaves. Several tests put g_main_op in
// place of the parsed program's start, so that the run begins with a function that exits, dies or
// jumps. Such a function takes no arguments, so what it needs and what it finds pass through the
// g_ globals, which must be set before the run. Each test destroys what it constructs, because
// TearDown removes only the program file.
extern char **environ;

namespace {

// The main program's one op: what it does is set by the test.
U32 g_exit_status;
int g_errno;
I32 g_statusvalue;
char g_errsv[64];
OP g_main_op;
OP g_after_eval_op;
int g_xsinit_calls;

// Zorv_my_exit leaves by a jump and does not come back, which is why no op is returned.
OP *pp_exit() {
    Zorv_my_exit(g_exit_status);
}

OP *pp_croak() {
    // Both sources of the exit status are set directly before the croak, so that nothing in
    // between can change errno.
    ZV_statusvalue = g_statusvalue;
    errno = g_errno;
    Zorv_croak("boom");
}

// Runs as the op after the eval. It copies the error text into a plain array, which stays readable
// once the interpreter is gone, and returns null to end the run.
OP *pp_record_errsv() {
    STRLEN len;
    const char *s = Zorv_sv_2pv_flags(GvSV_(ZV_errgv), &len, 0);
    snprintf(g_errsv, sizeof g_errsv, "%.*s", (int)len, s);
    return nullptr;
}

OP *pp_croak_in_eval() {
    context_frame *cx = Zorv_create_eval_scope(0);
    // The croak unwinds to this eval frame, and the run goes on at the op stored here.
    cx->cx_u.eval.retop = &g_after_eval_op;
    Zorv_croak("caught");
}

OP *pp_jump_without_restartop() {
    // The jump asks the run to go on at ZV_restartop; with that null there is no op to continue
    // with, and the run must report it.
    ZV_restartop = nullptr;
    JMPENV_JUMP(3);
    return nullptr;
}

void xsinit_probe() {
    g_xsinit_calls++;
}

// Gives null if no such name exists, so a startup variable that is missing does not get passed
// over as an empty one.
SV *main_sv(const char *name) {
    GV *gv = Zorv_gv_fetchpvn_flags(name, strlen(name), GVopt_UNQUALIFIED, SVt_PV);
    return gv ? GvSV_(gv) : nullptr;
}

std::string pv(SV *sv) {
    STRLEN len;
    const char *s = Zorv_sv_2pv_flags(sv, &len, 0);
    return std::string(s, len);
}

std::vector<std::string> strings_of(AV *av) {
    std::vector<std::string> out;
    // AvFILLp is an index and not a count, hence the <=. A null array gives an empty list.
    for (I32 i = 0; av && i <= AvFILLp(av); i++)
        out.push_back(pv(AvARRAY(av)[i]));
    return out;
}

class LifecycleTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkstemp writes the final name into this array, so it cannot be a string constant.
        char path[] = "/tmp/zorv_lifecycle_XXXXXX";
        const int fd = mkstemp(path);
        ASSERT_GE(fd, 0);
        const char text[] = "# a program without statements\n\n;\n";
        ASSERT_EQ(write(fd, text, sizeof text - 1), (ssize_t)(sizeof text - 1));
        close(fd);
        script_ = path;
    }
    void TearDown() override { unlink(script_.c_str()); }

    void construct() {
        zorv_construct(nullptr);
        // Level 1 makes zorv_destruct clear enough for another interpreter to be constructed in
        // the same process. Tests that need another level set it after this call.
        ZV_zorv_destruct_level = 1;
    }

    // zorv_parse over argv[0] "host", the program and the extra arguments, laid out
    // in one block as the system lays out a process's arguments.
    int parse(std::vector<std::string> extra = {}) {
        extra.insert(extra.begin(), {"host", script_});
        args_.clear();
        // The whole block is built before any pointer into it is taken, since a growing string may
        // move its bytes. Each argument keeps its own NUL, and the loop below steps from one to
        // the next by strlen plus 1.
        for (const std::string &a : extra)
            args_.append(a).push_back('\0');
        argv_.clear();
        for (size_t at = 0; at < args_.size(); at += strlen(&args_[at]) + 1)
            argv_.push_back(&args_[at]);
        // The closing null pointer belongs to the array but not to the argument count, hence the
        // minus 1 below.
        argv_.push_back(nullptr);
        return zorv_parse(nullptr, xsinit_probe, (int)argv_.size() - 1, argv_.data(), nullptr);
    }

    // A parsed empty program whose main program is the one op.
    int run_op(Zorv_ppaddr_t pp) {
        construct();
        EXPECT_EQ(parse(), 0);
        g_main_op.op_ppaddr = pp;
        // This has to follow the parse, which sets up the program's own start. The caller still
        // has to destroy the interpreter.
        ZV_main_start = &g_main_op;
        return zorv_run(nullptr);
    }

    std::string script_;
    // Members, not locals, because the pointers in argv_ lead into this string and both have to
    // outlast the parse call.
    std::string args_;
    std::vector<char *> argv_;
};

TEST_F(LifecycleTest, ExitStatusRulesThroughRunAndDestruct) {
    // A status is cut to its low 16 bits: 65536 gives 0 and 0x12345 gives 0x2345. The all-ones
    // value is the exception and comes back as -1.
    struct Case {
        U32 status;
        int result;
        // True for 0 and 1, which are also stored in ZV_statusvalue_posix; the other values leave
        // that variable alone.
        bool native_set;
    } cases[] = {
        {0, 0, true},
        {1, 1, true},
        {3, 3, false},
        {65536, 0, false},
        {0x12345, 0x2345, false},
        {(U32)-1, -1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.status);
        g_exit_status = c.status;
        construct();
        ASSERT_EQ(parse(), 0);
        // A marker that none of the cases produces, so an untouched variable can be told from one
        // that was written.
        ZV_statusvalue_posix = 77;
        g_main_op.op_ppaddr = pp_exit;
        ZV_main_start = &g_main_op;
        EXPECT_EQ(zorv_run(nullptr), c.result);
        EXPECT_EQ(ZV_statusvalue_posix, c.native_set ? c.result : 77);
        // Destruction returns the run's status once more, so a host may take its exit code from
        // either call.
        EXPECT_EQ(zorv_destruct(nullptr), c.result);
    }
}

TEST_F(LifecycleTest, DieOutsideAnyEvalExitsWithTheFailureStatus) {
    // 0x300 shifted down by eight bits is 3. The low byte of 256 is 0, so that row ends like the
    // first one, with 255.
    struct Case {
        int err;
        I32 statusvalue;
        int result;
    } cases[] = {
        {0, 0, 255},   // nothing to go by
        {2, 0, 2},     // the system error
        {0, 0x300, 3}, // the child status's high byte
        {256, 0, 255}, // only the low byte of the error counts
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.err);
        g_errno = c.err;
        g_statusvalue = c.statusvalue;
        StderrCapture capture;
        EXPECT_EQ(run_op(pp_croak), c.result);
        EXPECT_EQ(capture.take(), "boom.\n");
        EXPECT_EQ(zorv_destruct(nullptr), c.result);
    }
}

TEST_F(LifecycleTest, DieInsideAnEvalRestartsTheRunAfterIt) {
    g_after_eval_op.op_ppaddr = pp_record_errsv;
    g_errsv[0] = '\0';
    // A caught die is not a failure: the run ends normally with 0, and the eval's context has been
    // popped by then.
    EXPECT_EQ(run_op(pp_croak_in_eval), 0);
    EXPECT_STREQ(g_errsv, "caught.\n");
    EXPECT_EQ(cxstack_ix, -1);
    zorv_destruct(nullptr);

    StderrCapture capture;
    EXPECT_EQ(run_op(pp_jump_without_restartop), 1);
    EXPECT_EQ(capture.take(), "panic: restartop\n");
    zorv_destruct(nullptr);
}

TEST_F(LifecycleTest, ParseMakesTheStartupSymbols) {
    // An entry without '=' and one with an empty name are left out, so two keys remain. The split
    // is at the first '=', which gives LIFE_B the value "=x".
    char *fake_env[] = {(char *)"LIFE_A=1", (char *)"NOEQUALS", (char *)"=novalue",
                        (char *)"LIFE_B==x", nullptr};
    char **saved_env = environ;
    environ = fake_env;
    construct();
    g_xsinit_calls = 0;
    ZV_origalen = 0; // as in a process that never parsed before
    const int parsed = parse({"-x", "a"});
    // Put back before the assertion, which leaves the function on failure and would otherwise keep
    // the process on a local array.
    environ = saved_env;
    ASSERT_EQ(parsed, 0);
    EXPECT_EQ(g_xsinit_calls, 1);
    // The arguments lie next to each other, so the length covers the whole block with its NUL
    // bytes.
    EXPECT_EQ(ZV_origalen, args_.size());

    EXPECT_EQ(strings_of(GvAV(ZV_argvgv)), (std::vector<std::string>{"-x", "a"}));
    EXPECT_EQ(pv(main_sv("0")), script_);
    // Octal 30 is 24, the control character for X, so this is the variable $^X.
    EXPECT_EQ(pv(main_sv("\030")), "host");
    EXPECT_EQ(pv(main_sv("/")), "\n");
    SV *pid = main_sv("$");
    EXPECT_EQ(SvIVX(pid), (IV)getpid());
    EXPECT_TRUE(SvREADONLY(pid));

    HV *env = GvHV(ZV_envgv);
    EXPECT_EQ(HvTOTALKEYS(env), 2);
    // The slot action gives the address of the stored value, or null when the key is absent; hence
    // the check before either one is read.
    SV **a = (SV **)Zorv_hv_common_key_len(env, "LIFE_A", 6, HV_ACTION_SLOT, nullptr, 0);
    SV **b = (SV **)Zorv_hv_common_key_len(env, "LIFE_B", 6, HV_ACTION_SLOT, nullptr, 0);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(pv(*a), "1");
    EXPECT_EQ(pv(*b), "=x");
    EXPECT_TRUE(Zorv_mg_find((SV *)env, ZORV_MAGIC_env));

    // The main stash holds itself; the standard handles share their bodies.
    SV **self = (SV **)Zorv_hv_common_key_len(ZV_defstash, "main::", 6, HV_ACTION_SLOT, nullptr, 0);
    ASSERT_TRUE(self);
    EXPECT_EQ(GvHV((GV *)*self), ZV_defstash);
    GV *out = Zorv_gv_fetchpv("STDOUT", 0, SVt_PVIO);
    EXPECT_EQ(ZV_defoutgv, out);
    EXPECT_EQ(IoOFP(GvIOp(out)), Zorv_ZorvIO_stdout());
    EXPECT_EQ(IoIFP(GvIOp(ZV_stdingv)), Zorv_ZorvIO_stdin());
    EXPECT_EQ(IoTYPE(GvIOp(ZV_stdingv)), '<');
    EXPECT_EQ(GvIOp(Zorv_gv_fetchpv("stderr", 0, SVt_PVIO)), GvIOp(ZV_stderrgv));

    EXPECT_EQ(strings_of(GvAV(Zorv_gv_fetchpv("IO::File::ISA", 0, SVt_PVAV))),
              (std::vector<std::string>{"IO::Handle", "IO::Seekable", "Exporter"}));
    // Each parent lists IO::File as a class that inherits from it.
    for (const char *parent : {"IO::Handle", "IO::Seekable", "Exporter"}) {
        SV **rev = (SV **)Zorv_hv_common_key_len(ZV_isarev, parent, (I32)strlen(parent),
                                                 HV_ACTION_SLOT, nullptr, 0);
        ASSERT_TRUE(rev) << parent;
        EXPECT_TRUE(
            Zorv_hv_common_key_len((HV *)*rev, "IO::File", 8, HV_ACTION_EXISTS, nullptr, 0));
    }
    // An index of 0 or more means at least one entry.
    EXPECT_GE(AvFILLp(GvAV(ZV_incgv)), 0);
    EXPECT_TRUE(CvXSUB(GvCV(Zorv_gv_fetchpv("Internals::V", 0, SVt_PVCV))));
    EXPECT_TRUE(Zorv_hv_common_key_len(ZV_registered_mros, "dfs", 3, HV_ACTION_EXISTS, nullptr, 0));
    CV *changed = GvCV(Zorv_gv_fetchpv("mro::method_changed_in", 0, SVt_PVCV));
    ASSERT_TRUE(changed && CvXSUB(changed));
    // The string value of a sub is its prototype, here a single scalar argument.
    EXPECT_EQ(pv((SV *)changed), "$");
    EXPECT_TRUE(CvFLAGS(ZV_main_cv) & CVf_UNIQUE);
    EXPECT_EQ(ZV_scopestack_ix, 1);

    // A second parse starts over; $0 may then overwrite only one byte.
    ASSERT_EQ(parse(), 0);
    EXPECT_EQ(ZV_origalen, 1u);
    EXPECT_EQ(zorv_run(nullptr), 0);
    EXPECT_EQ(zorv_destruct(nullptr), 0);
}

// The native sub checks its argument count and the class before it changes anything.
TEST_F(LifecycleTest, MethodChangedInRefusesBadCalls) {
    struct Case {
        const char *classname; // null: no argument
        const char *message;
    } cases[] = {
        {nullptr, "Usage: mro::method_changed_in(classname)"},
        {"Nope", "No such class: 'Nope'!"},
        {"IO::File", nullptr},
    };
    construct();
    ASSERT_EQ(parse(), 0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.classname ? c.classname : "(none)");
        // A refused call ends the process with 255, so each case has a child of its own and the
        // parent's interpreter serves them all.
        ChildResult r = run_in_child(
            [](void *arg) {
                const Case *c = (const Case *)arg;
                CV *cv = GvCV(Zorv_gv_fetchpv("mro::method_changed_in", 0, SVt_PVCV));
                SV **sp = ZV_stack_sp;
                // The native sub finds its arguments between the mark and ZV_stack_sp, so the mark
                // is pushed first, then the class name, and the new top is stored before the call.
                push_mark(sp);
                if (c->classname)
                    *++sp = Zorv_sv_2mortal(Zorv_newSVpv(c->classname, 0));
                ZV_stack_sp = sp;
                CvXSUB(cv)(cv);
                // A successful call returns no value: the stack pointer must be back where it was
                // before the argument was pushed. _exit ends the child without running the test
                // program's exit handlers.
                _exit(ZV_stack_sp == sp - (c->classname ? 1 : 0) ? 0 : 1);
            },
            (void *)&c);
        if (c.message) {
            EXPECT_EQ(r.status, 255);
            EXPECT_EQ(r.err, std::string(c.message) + ".\n");
        } else {
            EXPECT_EQ(r.status, 0) << r.err;
        }
    }
    zorv_destruct(nullptr);
}

TEST_F(LifecycleTest, ParseFailuresReturnTheExitStatus) {
    struct Case {
        const char *program; // null: the test's empty program
        const char *signals;
        const char *message;
    } cases[] = {
        {"/nonexistent/prog", nullptr,
         "Can't open zorv script \"/nonexistent/prog\": No such file or directory\n"},
        {nullptr, "bogus", "ZORV_SIGNALS illegal: \"bogus\".\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        if (c.signals)
            setenv("ZORV_SIGNALS", c.signals, 1);
        // TearDown unlinks the path in script_, so the real name has to be restored or the
        // temporary file would be left behind.
        const std::string saved = script_;
        if (c.program)
            script_ = c.program;
        construct();
        StderrCapture capture;
        const int status = parse();
        // The environment belongs to the whole process; a value left here would make later parses
        // fail too.
        unsetenv("ZORV_SIGNALS");
        script_ = saved;
        EXPECT_NE(status, 0);
        EXPECT_EQ(capture.take(), c.message);
        // A failed parse still needs its destruction, which returns the same status.
        EXPECT_EQ(zorv_destruct(nullptr), status);
    }
}

TEST_F(LifecycleTest, HashSeedIsPrintedOnlyForDebugValueOne) {
    struct Case {
        const char *debug;
        const char *printed;
    } cases[] = {{"1", "HASH_SEED = 42\n"}, {"2", ""}, {"yes", ""}};
    // The leading blank is skipped, so the seed is 42 in all three rows, whether or not it is
    // printed.
    setenv("ZORV_HASH_SEED", " 42", 1);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.debug);
        setenv("ZORV_HASH_SEED_DEBUG", c.debug, 1);
        construct();
        // Makes the parse take the seed from the environment again and not keep one set earlier in
        // this process.
        ZV_rehash_seed_set = false;
        StderrCapture capture;
        EXPECT_EQ(parse(), 0);
        EXPECT_EQ(capture.take(), c.printed);
        EXPECT_EQ(ZV_rehash_seed, 42u);
        zorv_destruct(nullptr);
    }
    unsetenv("ZORV_HASH_SEED");
    unsetenv("ZORV_HASH_SEED_DEBUG");
}

TEST_F(LifecycleTest, DestructionAtLevelOneAllowsANewConstruction) {
    construct();
    SvREFCNT_inc(ZV_rs); // a leaked value
    // The evals and the study tables of this life.
    ZV_evalseq = 62;
    // Allocated with the interpreter's own allocator, because destruction is to free both tables
    // and clear the pointers.
    ZV_screamfirst = ZorvNew(256, I32);
    ZV_screamnext = ZorvNew(100, I32);
    ZV_maxscream = 100;
    EXPECT_EQ(zorv_destruct(nullptr), 0);
    EXPECT_EQ(ZV_screamfirst, nullptr);
    EXPECT_EQ(ZV_screamnext, nullptr);
    EXPECT_EQ(ZV_defstash, nullptr);
    EXPECT_EQ(ZV_strtab, nullptr);
    EXPECT_EQ(ZV_curstackinfo, nullptr);
    EXPECT_EQ(ZV_sv_arenaroot, nullptr);
    EXPECT_EQ(ZV_rs, nullptr);

    construct();
    EXPECT_FALSE(ZV_dirty);
    EXPECT_EQ(ZV_top_env, &ZV_start_env);
    EXPECT_EQ(ZV_start_env.je_ret, -1);
    EXPECT_TRUE(ZV_start_env.je_mustcatch);
    EXPECT_EQ(ZV_scopestack_ix, 1);
    EXPECT_EQ(ZV_tmps_ix, -1);
    EXPECT_EQ(ZV_curstackinfo->si_type, ZORVSI_MAIN);
    EXPECT_EQ(pv(ZV_rs), "\n");
    // This table holds the shared keys itself, so it cannot have its own keys shared through it.
    EXPECT_FALSE(SvFLAGS(ZV_strtab) & SVphv_SHAREKEYS);
    // HvMAX is the highest bucket index, so 511 means 512 buckets.
    EXPECT_EQ(HvMAX(ZV_strtab), 511u);
    for (SV *sv : {&ZV_sv_undef, &ZV_sv_no, &ZV_sv_yes, &ZV_sv_placeholder}) {
        EXPECT_TRUE(SvREADONLY(sv));
        EXPECT_EQ(SvREFCNT(sv), SV_IMMORTAL_REFCNT);
    }
    const U32 all = SVf_POK | SVf_IOK | SVf_NOK;
    // The false value is valid as string, integer and number at once: empty text in one form, 0 in
    // the others. The true value is "1" and 1 in the same way.
    EXPECT_EQ(SvFLAGS(&ZV_sv_no) & all, all);
    EXPECT_EQ(pv(&ZV_sv_no), "");
    EXPECT_EQ(SvIVX(&ZV_sv_no), 0);
    EXPECT_EQ(SvFLAGS(&ZV_sv_yes) & all, all);
    EXPECT_EQ(pv(&ZV_sv_yes), "1");
    EXPECT_EQ(SvIVX(&ZV_sv_yes), 1);
    EXPECT_EQ(SvNVX(&ZV_sv_yes), 1.0);
    EXPECT_EQ(ZV_evalseq, 0u); // the first eval is "(eval 1)" again

    // Level 2 also reports what the host left unbalanced.
    ZV_zorv_destruct_level = 2;
    // Construction leaves one scope open, and this makes it two. The message counts only the extra
    // one.
    Zorv_push_scope();
    StderrCapture capture;
    zorv_destruct(nullptr);
    EXPECT_EQ(capture.take(), "Unbalanced scopes: 1 more ENTERs than LEAVEs\n");
}

// Global destruction frees deep data wherever it is held (lexicals, package
// variables, objects of either) without running out of machine stack.
TEST_F(LifecycleTest, DestructionAtLevelTwoFreesDataNestedAtAnyDepth) {
    // The two object chains hold 300,000 objects each, so DESTROY reaches 600,000 only if every
    // one of them is destroyed, and prints just then. The last loop alternates arrays, closures
    // and references, so freeing has to cope with changing kinds on the way down.
    const char text[] =
        "package Node; my $n = 0;\n"
        "sub DESTROY { print STDERR \"destroyed $n\\n\" if ++$n == 600_000 }\n"
        "package main;\n"
        "our ($array, $hash, $objects); my ($lexical, $mixed);\n"
        "$array = [$array] for 1 .. 1_000_000;\n"
        "$hash = { next => $hash } for 1 .. 1_000_000;\n"
        "$objects = bless [$objects], 'Node' for 1 .. 300_000;\n"
        "$lexical = bless { next => $lexical }, 'Node' for 1 .. 300_000;\n"
        "for (1 .. 250_000) { my $next = [$mixed]; my $code = sub { $next }; $mixed = \\$code }\n";
    // Replaces the empty program that SetUp wrote under the same name.
    FILE *f = fopen(script_.c_str(), "w");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(fwrite(text, 1, sizeof text - 1, f), sizeof text - 1);
    fclose(f);

    construct();
    ZV_zorv_destruct_level = 2;
    ASSERT_EQ(parse(), 0);
    EXPECT_EQ(zorv_run(nullptr), 0);
    // Capturing starts after the run, so the line checked below must come from the destruction.
    StderrCapture capture;
    EXPECT_EQ(zorv_destruct(nullptr), 0);
    EXPECT_EQ(capture.take(), "destroyed 600000\n");
    EXPECT_EQ(ZV_sv_arenaroot, nullptr);
    EXPECT_EQ(ZV_sv_free_queue, nullptr);
}

// A veto leaves the interpreter as it is; only a fresh process can go on.
TEST(LifecycleVetoTest, ThreadHookVetoKeepsEverything) {
    ChildResult r = run_in_child(
        [](void *) {
            ZorvInterpreter *my_zorv = zorv_alloc();
            zorv_construct(my_zorv);
            ZV_zorv_destruct_level = 1;
            // A hook that returns nonzero vetoes the cleanup.
            ZV_threadhook = [] { return 1; };
            ZV_statusvalue = 7;
            const int status = zorv_destruct(my_zorv);
            zorv_free(my_zorv);
            Zorv_sys_term();
            // Looked at after zorv_free and Zorv_sys_term, so these must respect the veto as well.
            // Nothing was parsed in this life, and ZV_defstash is expected to be null; the string
            // table, the stack info and the current interpreter must still be there.
            const bool kept = ZV_veto_cleanup && ZV_defstash == nullptr && ZV_strtab &&
                              ZV_curstackinfo && ZV_curinterp == my_zorv && !ZV_dirty;
            _exit(status == 7 && kept ? 0 : 1);
        },
        nullptr);
    EXPECT_EQ(r.status, 0) << r.err;
}

} // namespace
