// Signals: the name table, counting and deferred dispatch, immediate delivery,
// the path to the language-level handler and the %SIG element magic.
#include "harness.h"
#include "stderr_capture.h"

#include <errno.h>
#include <signal.h>

#include <string>

namespace {

// What the stand-in language-level handler saw, in call order.
int g_calls[256];
// Number of entries of g_calls in use. Resetting it to 0 starts a new list, which tests do between
// their steps; the old entries need no clearing because calls() stops at this count.
int g_ncalls;
bool g_was_blocked;
// One-shot request to record: raise the same signal again from inside the handler.
bool g_reraise;

// Stands in for the language-level handler through ZV_sighandlerp. It notes the signal, whether
// that signal was blocked during the call, and then disturbs errno so that a test can tell whether
// the caller protects it.
void record(int sig, siginfo_t *, void *) {
    if (g_ncalls < 256)
        g_calls[g_ncalls++] = sig;
    sigset_t cur;
    // With a null new set the first argument is ignored, so this only reads the current mask.
    sigprocmask(SIG_BLOCK, nullptr, &cur);
    g_was_blocked = sigismember(&cur, sig);
    errno = EIO;
    if (g_reraise) {
        // Cleared before the raise, because a later dispatch runs this function again and would
        // otherwise raise without end.
        g_reraise = false;
        raise(sig);
    }
}

// Joins the recorded signals by name with single blanks: SIGUSR1 followed by SIGUSR2 gives "USR1
// USR2", and no calls give an empty string.
std::string calls() {
    std::string out;
    for (int i = 0; i < g_ncalls; i++)
        out += (i ? " " : "") + std::string(ZV_sig_name[g_calls[i]]);
    return out;
}

bool blocked(int sig) {
    sigset_t cur;
    sigprocmask(SIG_BLOCK, nullptr, &cur);
    return sigismember(&cur, sig);
}

// Runs f under a catch frame of its own; the jump code, 0 when f returned.
int catching(void (*f)(void *), void *arg = nullptr) {
    dJMPENV;
    int ret;
    // ret is 0 on the way in. A jump caught by this frame comes back here with its code, so f is
    // not run a second time and both paths reach the pop, which must happen before this function's
    // frame goes away.
    JMPENV_PUSH(ret);
    if (ret == 0)
        f(arg);
    JMPENV_POP;
    return ret;
}

// Gives the dispatcher the signature that catching() expects.
void despatch(void *) {
    Zorv_despatch_signals();
}

// An element of %SIG: a value with the element magic keyed by name.
SV *element(const char *key) {
    // The caller owns one reference. Assigning to the element may add another, held by the signal
    // table or by a hook, so tests clear the magic before they drop their own.
    SV *sv = Zorv_newSV(0);
    Zorv_sv_magic(sv, nullptr, ZORV_MAGIC_sigelem, key, (I32)strlen(key));
    return sv;
}

std::string str(SV *sv) {
    // Undefined gets a text of its own, so that expectations can tell it from a defined empty
    // string.
    if (!SvOK(sv))
        return "(undef)";
    STRLEN len;
    const char *s = Zorv_sv_2pv_flags(sv, &len, 0);
    return std::string(s, len);
}

// TearDown resets the signals listed here to their default. A test that changes the disposition of
// another signal has to add it, or the change leaks into later tests.
constexpr int kUsed[] = {SIGUSR1, SIGUSR2, SIGHUP, SIGCHLD, SIGALRM};

class SignalTest : public ZorvTest {
  protected:
    void SetUp() override {
        ZorvTest::SetUp();
        Zorv_init_psig_arrays();
        // Saves the mask without changing it. TearDown puts it back in case a test ends with a
        // signal still blocked.
        sigprocmask(SIG_SETMASK, nullptr, &mask_);
        g_ncalls = 0;
        g_reraise = false;
        // Zero means safe mode: an ordinary signal is only counted when it arrives and handled at
        // the next dispatch.
        ZV_signals = 0;
        // Tests that need the real language-level handler put Zorv_sighandler back themselves.
        ZV_sighandlerp = record;
    }
    void TearDown() override {
        // Dispositions are reset before any table is freed, so that a late signal cannot make the
        // native handler touch freed memory.
        for (int sig : kUsed)
            Zorv_rsignal(sig, ZORV_SIG_DFL);
        sigprocmask(SIG_SETMASK, &mask_, nullptr);
        ZV_sighandlerp = Zorv_sighandler;
        ZV_signals = 0;
        ZV_sig_pending = 0;
        ZV_dowarn = 0;
        // Names and handlers share one block of 2 * ZORV_SIG_SIZE slots. This loop therefore drops
        // the references of both tables, and the single free below covers both pointers.
        for (int i = 0; i < 2 * ZORV_SIG_SIZE; i++)
            SvREFCNT_dec(ZV_psig_name[i]);
        Zorv_safesysfree(ZV_psig_name);
        ZV_psig_name = ZV_psig_ptr = nullptr;
        // The global is cleared before the memory is released: the native handler counts nothing
        // when it finds a null table, but could not detect a freed one.
        volatile U32 *pend = ZV_psig_pend;
        ZV_psig_pend = nullptr;
        Zorv_safesysfree((void *)pend);
        // The placeholder is a fixed object on which the hook holds no counted reference; any
        // other hook owns one.
        if (ZV_diehook != &ZV_sv_placeholder)
            SvREFCNT_dec(ZV_diehook);
        if (ZV_warnhook != &ZV_sv_placeholder)
            SvREFCNT_dec(ZV_warnhook);
        ZV_diehook = ZV_warnhook = nullptr;
        ZorvTest::TearDown();
    }
    sigset_t mask_;
};

} // namespace

TEST_F(SignalTest, NameTableFollowsTheHost) {
    // One entry per number, then the aliases, then the end.
    for (int n = 0; n < ZORV_NSIG; n++)
        ASSERT_EQ(ZV_sig_num[n], n) << ZV_sig_name[n];
    // ZORV_SIG_SIZE covers the numbered entries and the aliases together, so this index is the
    // null that ends the table.
    EXPECT_EQ(ZV_sig_name[ZORV_SIG_SIZE], nullptr);
    EXPECT_STREQ(ZV_sig_name[0], "ZERO");
    EXPECT_STREQ(ZV_sig_name[ZORV_NSIG], "IOT");

    // Aliases resolve to the number of the main name, as CLD does to SIGCHLD. A lookup is exact: a
    // "SIG" prefix, lower case, an empty name or a name this host lacks all give -1, while 0 is a
    // real answer, for "ZERO".
    const struct {
        const char *name;
        I32 num;
    } cases[] = {
        {"HUP", SIGHUP},     {"INT", SIGINT},     {"USR1", SIGUSR1}, {"BUS", SIGBUS},
        {"SEGV", SIGSEGV},   {"CHLD", SIGCHLD},   {"CLD", SIGCHLD},  {"IOT", SIGABRT},
        {"ABRT", SIGABRT},   {"POLL", SIGIO},     {"IO", SIGIO},     {"SYS", SIGSYS},
        {"RTMIN", SIGRTMIN}, {"RTMAX", SIGRTMAX}, {"NUM33", 33},     {"ZERO", 0},
        {"NOSUCH", -1},      {"SIGINT", -1},      {"int", -1},       {"", -1},
        {"EMT", -1},         {"NUM200", -1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Zorv_whichsig(c.name), c.num) << c.name;
    // Each real-time number between the two ends has its generic name.
    EXPECT_STREQ(ZV_sig_name[SIGRTMIN + 1], ("NUM" + std::to_string(SIGRTMIN + 1)).c_str());
}

TEST_F(SignalTest, CountedSignalsAreDispatchedOnceEachInOrderWhileBlocked) {
    Zorv_rsignal(SIGUSR1, ZV_csighandlerp);
    Zorv_rsignal(SIGUSR2, ZV_csighandlerp);
    // USR2 is raised first but expected last: dispatch walks the signal numbers, not the order of
    // arrival.
    raise(SIGUSR2);
    raise(SIGUSR1);
    raise(SIGUSR1);
    EXPECT_EQ(g_ncalls, 0) << "the native handler only counts";
    EXPECT_EQ(ZV_psig_pend[SIGUSR1], 2u);
    EXPECT_EQ(ZV_psig_pend[SIGUSR2], 1u);
    // The total over all signals, here 2 + 1. It lets running code test one variable instead of
    // the whole table.
    EXPECT_EQ(ZV_sig_pending, 3);

    Zorv_despatch_signals();
    // Two counted USR1 make one call: the dispatcher hands over a signal once, whatever its count.
    EXPECT_EQ(calls(), "USR1 USR2");
    EXPECT_TRUE(g_was_blocked);
    EXPECT_FALSE(blocked(SIGUSR1));
    EXPECT_FALSE(blocked(SIGUSR2));
    EXPECT_EQ(ZV_sig_pending, 0);
    EXPECT_EQ(ZV_psig_pend[SIGUSR1], 0u);

    // One arriving during its own handler waits for the next dispatch.
    g_ncalls = 0;
    g_reraise = true;
    // The count becomes 1 and dispatch calls record, which raises USR1 while it is blocked. The
    // system holds it back until the mask is restored; then the native handler counts it again,
    // which leaves 1 for the second dispatch.
    raise(SIGUSR1);
    Zorv_despatch_signals();
    EXPECT_EQ(calls(), "USR1");
    EXPECT_EQ(ZV_sig_pending, 1);
    EXPECT_EQ(ZV_psig_pend[SIGUSR1], 1u);
    Zorv_despatch_signals();
    EXPECT_EQ(calls(), "USR1 USR1");
    EXPECT_EQ(ZV_sig_pending, 0);
}

TEST_F(SignalTest, ImmediateDeliveryInUnsafeModeAndForFaults) {
    // Faults go to the handler at once even in safe mode.
    for (int sig : {SIGILL, SIGBUS, SIGSEGV})
        Zorv_csighandler(sig, nullptr, nullptr);
    // Called directly, without a real fault. The handler ran inside each call, so nothing was
    // counted.
    EXPECT_EQ(calls(), "ILL BUS SEGV");
    EXPECT_EQ(ZV_sig_pending, 0);

    g_ncalls = 0;
    // Must be set before the handler is installed, since the mode then decides SA_RESTART: here
    // the flag is expected, while the SIGCHLD action installed in safe mode further down must lack
    // it.
    ZV_signals = ZORV_SIGNALS_UNSAFE_FLAG;
    Zorv_rsignal(SIGUSR1, ZV_csighandlerp);
    struct sigaction act;
    sigaction(SIGUSR1, nullptr, &act);
    EXPECT_TRUE(act.sa_flags & SA_RESTART);
    // record leaves EIO behind, so reading 0 after the raise shows that the native handler saved
    // and restored errno around the call.
    errno = 0;
    raise(SIGUSR1);
    EXPECT_EQ(errno, 0) << "the interrupted code keeps its errno";
    EXPECT_EQ(calls(), "USR1");
    EXPECT_EQ(ZV_psig_pend[SIGUSR1], 0u);
    EXPECT_EQ(ZV_sig_pending, 0);

    // Without the tables nothing is counted (nor delivered) in safe mode.
    ZV_signals = 0;
    volatile U32 *pend = ZV_psig_pend;
    ZV_psig_pend = nullptr;
    raise(SIGUSR1);
    // Put back before the test ends, because TearDown frees the table through this pointer.
    ZV_psig_pend = pend;
    EXPECT_EQ(ZV_sig_pending, 0);
}

TEST_F(SignalTest, TooManyCountedSignalsDieAtTheNextDispatch) {
    Zorv_rsignal(SIGUSR1, ZV_csighandlerp);
    // Reaches the limit exactly. The native handler goes on counting without dying, since the
    // error is left for the dispatcher, where a jump is possible.
    for (int i = 0; i < ZORV_MAX_PENDING_SIGNALS; i++)
        raise(SIGUSR1);
    EXPECT_EQ(ZV_psig_pend[SIGUSR1], (U32)ZORV_MAX_PENDING_SIGNALS);
    StderrCapture cap;
    // Jump code 2 is that of a die. It comes before any handler is called, hence no recorded
    // calls.
    EXPECT_EQ(catching(despatch), 2);
    EXPECT_EQ(cap.take(), "Maximal count of pending signals (120) exceeded.\n");
    EXPECT_EQ(g_ncalls, 0);
    // The counted signal is still delivered, once.
    EXPECT_NE(ZV_sig_pending, 0);
    // The die left the counts in place and the total nonzero. This dispatch runs without a catch
    // frame, as it is expected not to die again, and turns all 120 counted arrivals into one call.
    Zorv_despatch_signals();
    EXPECT_EQ(calls(), "USR1");
}

TEST_F(SignalTest, CountedSignalWithoutHandlerEndsTheProgram) {
    // Runs in a child process because the missing handler ends the whole program, with the signal
    // number as the expected status.
    ChildResult r = run_in_child(
        [](void *) {
            ZV_sighandlerp = Zorv_sighandler;
            Zorv_rsignal(SIGUSR1, ZV_csighandlerp);
            raise(SIGUSR1);
            Zorv_despatch_signals();
        },
        nullptr);
    EXPECT_EQ(r.err, "Signal SIGUSR1 received, but no signal handler set.\n");
    EXPECT_EQ(r.status, SIGUSR1);
}

TEST_F(SignalTest, UndefinedHandlersWarnAndLeaveTheStacksAsTheyWere) {
    ZV_sighandlerp = Zorv_sighandler;
    ZV_dowarn = G_WARN_ON;
    // Serves only as an address: ZV_op must point here again after each dispatch.
    static OP here;
    ZV_op = &here;

    // A glob named "named" whose sub has no body.
    GV *gv = (GV *)Zorv_newSV_type(SVt_PVGV);
    GvGP(gv) = (GP *)Zorv_safesyscalloc(1, sizeof(GP));
    GvGP(gv)->gp_refcnt = 1;
    GvGP(gv)->gp_egv = gv;
    GvNAME_HEK(gv) = Zorv_share_hek("named", 5, key_hash(ZV_hash_seed, "named", 5));
    // Set once the glob has its body and name, and cleared at the end after both have been freed
    // by hand, so that the bit agrees with the glob's state when the glob is released.
    SvFLAGS(gv) |= SVp_SCREAM;
    // This sub has no glob, so the warning falls back to "__ANON__"; the one below gets its name
    // through CvGV.
    CV *anon = (CV *)Zorv_newSV_type(SVt_PVCV);
    CV *owned = (CV *)Zorv_newSV_type(SVt_PVCV);
    CvGV(owned) = gv;
    // The glob's slot counts as a second reference to the sub, which is why owned is released
    // twice at the end.
    GvCV(gv) = (CV *)SvREFCNT_inc((SV *)owned);

    const struct {
        SV *handler;
        const char *warning;
    } cases[] = {
        {Zorv_newRV((SV *)anon), "SIGUSR1 handler \"__ANON__\" not defined.\n"},
        {Zorv_newRV((SV *)owned), "SIGUSR1 handler \"named\" not defined.\n"},
        {Zorv_newRV((SV *)gv), "SIGUSR1 handler \"named\" not defined.\n"},
    };
    ZV_psig_name[SIGUSR1] = Zorv_newSVpvn("USR1", 4);
    for (const auto &c : cases) {
        // The slot borrows the handler without taking a reference. It has to be null again before
        // TearDown, whose loop would release the handler a second time.
        ZV_psig_ptr[SIGUSR1] = c.handler;
        const I32 saveix = ZV_savestack_ix, scopeix = ZV_scopestack_ix;
        I32 *const mark = ZV_markstack_ptr;
        SV **const sp = ZV_stack_sp;
        StderrCapture cap;
        // Counted by hand, with ZV_sig_pending still 0: a direct call of the dispatcher goes by
        // the table, not by the total.
        ZV_psig_pend[SIGUSR1] = 1;
        Zorv_despatch_signals();
        EXPECT_EQ(cap.take(), c.warning);
        EXPECT_EQ(ZV_savestack_ix, saveix);
        EXPECT_EQ(ZV_scopestack_ix, scopeix);
        EXPECT_EQ(ZV_markstack_ptr, mark);
        EXPECT_EQ(ZV_stack_sp, sp);
        EXPECT_EQ(ZV_op, &here);
        // The name is held by an extra reference during the call. A count of 1 and a null
        // ZV_sig_sv show that it was dropped on this early way out too.
        EXPECT_EQ(SvREFCNT(ZV_psig_name[SIGUSR1]), 1u);
        EXPECT_EQ(ZV_sig_sv, nullptr);
        SvREFCNT_dec(c.handler);
    }
    ZV_psig_ptr[SIGUSR1] = nullptr;
    ZV_op = nullptr;

    // Emptied first, because the reference that the slot held is dropped by hand on the next line.
    GvCV(gv) = nullptr;
    SvREFCNT_dec((SV *)owned);
    SvREFCNT_dec((SV *)owned);
    SvREFCNT_dec((SV *)anon);
    Zorv_unshare_hek(GvNAME_HEK(gv));
    Zorv_safesysfree(GvGP(gv));
    GvGP(gv) = nullptr;
    SvFLAGS(gv) &= ~SVp_SCREAM;
    SvREFCNT_dec((SV *)gv);
}

namespace {

// What the native handler below was called with.
struct HandlerArgs {
    I32 items;
    SV *first;
    IV code;
    STRLEN info_len;
} g_args;

// A native handler that records its arguments and dies.
void dying_handler(CV *) {
    // The mark is the index just below the first argument. With the mark at 0 and one argument at
    // index 1, ax is 1 and items is 1 - 1 + 1 = 1.
    const I32 ax = pop_mark() + 1;
    g_args.items = (I32)(ZV_stack_sp - ZV_stack_base) - ax + 1;
    g_args.first = ZV_stack_base[ax];
    // Three arguments mean that signal information came along: the name, a reference to a hash of
    // its fields, and the raw structure as a string.
    if (g_args.items == 3) {
        HV *hv = (HV *)SvRV(ZV_stack_base[ax + 1]);
        SV **code = (SV **)Zorv_hv_common_key_len(hv, "code", 4, HV_ACTION_SLOT, nullptr, 0);
        // SI_USER is 0, so a missing key has to read as something else.
        g_args.code = code ? SvIVX(*code) : -1;
        g_args.info_len = SvCUR(ZV_stack_base[ax + 2]);
    }
    Zorv_croak("handler died");
}

} // namespace

// A defined handler is called on a stack level of its own with its arguments;
// its die, trapped by the call, is raised again at once for a dispatched signal
// and at the next dispatch for one the system delivered, and the unwinding
// undoes the handler's protection.
TEST_F(SignalTest, DefinedHandlerIsCalledOnASignalStackLevel) {
    ZV_sighandlerp = Zorv_sighandler;
    // The handler's die is trapped by the call, and the message is kept in the variable of this
    // glob until it is raised again.
    ZV_errgv = Zorv_gv_fetchpv("@", GVopt_ADD, SVt_PV);
    CV *cv = Zorv_newXS(nullptr, dying_handler, __FILE__);
    SV *elem = element("USR1");
    Zorv_sv_setsv_mg(elem, Zorv_sv_2mortal(Zorv_newRV((SV *)cv)));
    ASSERT_EQ(ZV_psig_ptr[SIGUSR1], elem);
    SV *name = ZV_psig_name[SIGUSR1];
    ASSERT_NE(name, nullptr);
    // USR2 gets only the native handler, with no language-level one. It must never be dispatched
    // here, as the real handler would end the program; USR1 has the lower number and dies first.
    Zorv_rsignal(SIGUSR2, ZV_csighandlerp);

    struct Case {
        bool with_info;
        I32 args;
        int code; // of the entry itself
    } cases[] = {{false, 1, 2}, {true, 3, 0}};
    for (const Case &c : cases) {
        // An eval frame would put these back after the jump.
        I32 *const mark = ZV_markstack_ptr;
        const I32 scopeix = ZV_scopestack_ix;
        g_args = {};
        StderrCapture cap;
        int code;
        if (!c.with_info) {
            raise(SIGUSR1);
            raise(SIGUSR2);
            code = catching(despatch);
        } else {
            // Entered directly by the system with the signal information.
            struct sigaction act = {};
            act.sa_sigaction = Zorv_sighandler;
            act.sa_flags = SA_SIGINFO;
            sigaction(SIGUSR1, &act, nullptr);
            // Static, so that the lambda can use it without a capture: catching() takes a plain
            // function pointer, and only a captureless lambda converts to one.
            static siginfo_t info;
            info.si_signo = SIGUSR1;
            info.si_code = SI_USER;
            // Returns normally with code 0. The die is kept, and the dispatch that follows raises
            // it with code 2.
            code = catching([](void *) { Zorv_sighandler(SIGUSR1, &info, nullptr); });
            EXPECT_EQ(code, c.code);
            EXPECT_EQ(cap.take(), "") << "the die waits for the next dispatch";
            code = catching(despatch);
        }
        ZV_markstack_ptr = mark;
        ZV_scopestack_ix = scopeix;
        EXPECT_EQ(code, 2);
        EXPECT_EQ(cap.take(), "handler died.\n");
        // The unwinding has made the previous level current again, but the handler's level stays
        // linked behind it, where its type can still be read.
        ZORVSI *level = ZV_curstackinfo->si_next;
        ASSERT_NE(level, nullptr);
        EXPECT_EQ(level->si_type, ZORVSI_SIGNAL);
        EXPECT_EQ(g_args.items, c.args);
        EXPECT_EQ(g_args.first, name);
        if (c.with_info) {
            EXPECT_EQ(g_args.code, SI_USER);
            EXPECT_EQ(g_args.info_len, sizeof(siginfo_t));
        }
        EXPECT_EQ(SvREFCNT(name), 1u) << "the held name reference was dropped";
        EXPECT_EQ(ZV_sig_sv, nullptr);
        EXPECT_EQ(ZV_savestack_ix, 0);
        EXPECT_FALSE(blocked(SIGUSR1)) << "deliverable again";
    }
    // USR2 was still counted when USR1's handler died: it is looked at again.
    EXPECT_EQ(ZV_psig_pend[SIGUSR2], 1u);
    EXPECT_NE(ZV_sig_pending, 0);
    // Removed by hand, since a dispatch would find no handler for USR2.
    ZV_psig_pend[SIGUSR2] = 0;
    ZV_sig_pending = 0;

    Zorv_mg_clear(elem);
    SvREFCNT_dec(elem);
    SvREFCNT_dec((SV *)cv);
    ZV_errgv = nullptr;
}
TEST_F(SignalTest, AssigningToAnElementInstallsTheDisposition) {
    const Sighandler_t dfl = ZORV_SIG_DFL, ign = ZORV_SIG_IGN, ours = ZV_csighandlerp;
    const struct {
        const char *value; // null: undef
        Sighandler_t disposition;
        // What the element reads back as. A plain name is qualified with "main::", a name that
        // already has a package, written with :: or ', is left alone, and the special words stay
        // as they are.
        const char *stored;
    } cases[] = {
        {"IGNORE", ign, "IGNORE"},
        {"DEFAULT", dfl, "DEFAULT"},
        {"", dfl, ""},
        {nullptr, dfl, "(undef)"},
        {"handler", ours, "main::handler"},
        {"Pkg::handler", ours, "Pkg::handler"},
        {"Pkg'handler", ours, "Pkg'handler"},
    };
    SV *elem = element("USR1");
    for (const auto &c : cases) {
        SV *value = c.value ? Zorv_newSVpvn(c.value, strlen(c.value)) : Zorv_newSV(0);
        Zorv_sv_setsv_mg(elem, value);
        SvREFCNT_dec(value);
        EXPECT_EQ(Zorv_rsignal_state(SIGUSR1), c.disposition) << str(elem);
        EXPECT_EQ(str(elem), c.stored);
        // The table points to the element itself, whatever the value; even IGNORE and undef are
        // remembered this way.
        EXPECT_EQ(ZV_psig_ptr[SIGUSR1], elem);
        ASSERT_NE(ZV_psig_name[SIGUSR1], nullptr);
        EXPECT_EQ(str(ZV_psig_name[SIGUSR1]), "USR1");
        EXPECT_TRUE(SvREADONLY(ZV_psig_name[SIGUSR1]));
    }
    // One reference is the test's and one the table's. Seven assignments have not added up, so
    // each new entry gives up the one it replaces.
    EXPECT_EQ(SvREFCNT(elem), 2u);

    // A reference installs the native handler too.
    SV *rv = Zorv_newRV_noinc((SV *)Zorv_newSV_type(SVt_PVCV));
    Zorv_sv_setsv_mg(elem, rv);
    SvREFCNT_dec(rv);
    EXPECT_EQ(Zorv_rsignal_state(SIGUSR1), ours);

    // Deleting the element: defaults, forgets the handler and its name.
    Zorv_mg_clear(elem);
    EXPECT_EQ(Zorv_rsignal_state(SIGUSR1), dfl);
    EXPECT_EQ(ZV_psig_ptr[SIGUSR1], nullptr);
    EXPECT_EQ(ZV_psig_name[SIGUSR1], nullptr);
    EXPECT_EQ(Zorv_mg_find(elem, ZORV_MAGIC_sigelem), nullptr);
    EXPECT_EQ(SvREFCNT(elem), 1u);
    SvREFCNT_dec(elem);
}

TEST_F(SignalTest, ChangingAnElementDeliversCountedSignalsFirst) {
    SV *elem = element("USR1");
    SV *name = Zorv_newSVpvn("handler", 7);
    Zorv_sv_setsv_mg(elem, name);
    raise(SIGUSR1);
    ASSERT_EQ(ZV_psig_pend[SIGUSR1], 1u);
    const bool before = blocked(SIGUSR1);
    // SetUp does not reset this flag, and a value left by an earlier test would make the check
    // below meaningless.
    g_was_blocked = false;
    // USR1 was counted under the old handler, so it has to be delivered before the new disposition
    // takes effect, and with the signal blocked so that none slips in between.
    Zorv_sv_setpv_mg(elem, "IGNORE");
    EXPECT_EQ(calls(), "USR1");
    EXPECT_TRUE(g_was_blocked);
    EXPECT_EQ(blocked(SIGUSR1), before) << "the mask is put back";
    EXPECT_EQ(ZV_savestack_ix, 0);
    SvREFCNT_dec(name);
    Zorv_mg_clear(elem);
    SvREFCNT_dec(elem);
}

TEST_F(SignalTest, ReadingAnUnsetElementCachesTheDisposition) {
    // Set beneath the elements, without an assignment, so that a first read has to ask the system.
    Zorv_rsignal(SIGHUP, ZORV_SIG_IGN);
    Zorv_rsignal(SIGALRM, ZORV_SIG_DFL);
    SV *hup = element("HUP");
    SV *alrm = element("ALRM");
    Zorv_mg_get(hup);
    Zorv_mg_get(alrm);
    EXPECT_EQ(str(hup), "IGNORE");
    // The default disposition reads as undefined, not as the word DEFAULT.
    EXPECT_EQ(str(alrm), "(undef)");
    EXPECT_EQ(ZV_psig_ptr[SIGHUP], hup);
    EXPECT_EQ(ZV_psig_ptr[SIGALRM], alrm);
    // The first answer stays.
    Zorv_rsignal(SIGHUP, ZORV_SIG_DFL);
    Zorv_mg_get(hup);
    EXPECT_EQ(str(hup), "IGNORE");
    // CLD and CHLD are one signal.
    SV *cld = element("CLD");
    SV *chld = element("CHLD");
    // Two separate values, but one signal number and so one table slot: what is assigned through
    // CLD is found when CHLD is read.
    Zorv_sv_setpv_mg(cld, "IGNORE");
    Zorv_mg_get(chld);
    EXPECT_EQ(str(chld), "IGNORE");
    struct sigaction act;
    sigaction(SIGCHLD, nullptr, &act);
    EXPECT_EQ(act.sa_handler, SIG_IGN);
    // Ignoring SIGCHLD also asks the system not to keep exited children as zombies.
    EXPECT_TRUE(act.sa_flags & SA_NOCLDWAIT);
    EXPECT_FALSE(act.sa_flags & SA_RESTART);
    for (SV *sv : {hup, alrm, cld, chld}) {
        Zorv_mg_clear(sv);
        SvREFCNT_dec(sv);
    }
}

TEST_F(SignalTest, KeysThatNameNoSignal) {
    SV *nosuch = element("NOSUCH");
    SV *rv = Zorv_newRV_noinc(Zorv_newSV(0));
    {
        StderrCapture cap;
        Zorv_sv_setsv_mg(nosuch, rv);
        EXPECT_EQ(cap.take(), "") << "quiet without warnings";
        ZV_dowarn = G_WARN_ON;
        Zorv_sv_setsv_mg(nosuch, rv);
        EXPECT_EQ(cap.take(), "No such signal: SIGNOSUCH.\n");
        Zorv_mg_get(nosuch);
        Zorv_mg_clear(nosuch);
        // Each take() returns only what was written since the last one, so the earlier warning
        // does not show up here.
        EXPECT_EQ(cap.take(), "") << "reading and deleting say nothing";
    }
    SvREFCNT_dec(rv);
    SvREFCNT_dec(nosuch);

    SV *hook = element("__FOO__");
    {
        StderrCapture cap;
        // An unknown key in the form of a hook name is an error, not a warning: the assignment
        // dies with code 2, while deleting the key stays silent.
        EXPECT_EQ(catching([](void *p) { Zorv_sv_setiv_mg((SV *)p, 1); }, hook), 2);
        EXPECT_EQ(cap.take(), "No such hook: __FOO__.\n");
        Zorv_mg_clear(hook);
        EXPECT_EQ(cap.take(), "");
    }
    SvREFCNT_dec(hook);
}

TEST_F(SignalTest, DieAndWarnPseudoKeysSetTheHooks) {
    SV *die = element("__DIE__");
    SV *warn = element("__WARN__");
    SV *rv = Zorv_newRV_noinc((SV *)Zorv_newSV_type(SVt_PVCV));
    Zorv_sv_setsv_mg(die, rv);
    SvREFCNT_dec(rv);
    // The hook is the element itself, not the value assigned to it, and holds a reference; that
    // makes the count 2.
    EXPECT_EQ(ZV_diehook, die);
    EXPECT_EQ(SvREFCNT(die), 2u);
    Zorv_sv_setpv_mg(die, "on_die");
    EXPECT_EQ(ZV_diehook, die);
    EXPECT_EQ(str(die), "main::on_die");
    EXPECT_EQ(SvREFCNT(die), 2u);
    // IGNORE means no hook at all here, so the element is let go and its count falls back to 1.
    Zorv_sv_setpv_mg(die, "IGNORE");
    EXPECT_EQ(ZV_diehook, nullptr);
    EXPECT_EQ(SvREFCNT(die), 1u);

    // The all-fatal placeholder survives a delete but not an assignment.
    ZV_warnhook = &ZV_sv_placeholder;
    Zorv_mg_clear(warn);
    EXPECT_EQ(ZV_warnhook, &ZV_sv_placeholder);
    SV *warn2 = element("__WARN__");
    Zorv_sv_setpv_mg(warn2, "Pkg::on_warn");
    EXPECT_EQ(ZV_warnhook, warn2);
    EXPECT_EQ(str(warn2), "Pkg::on_warn");
    Zorv_mg_clear(warn2);
    EXPECT_EQ(ZV_warnhook, nullptr);
    EXPECT_EQ(ZV_psig_ptr[SIGUSR1], nullptr) << "hooks leave the signal tables alone";

    SvREFCNT_dec(warn2);
    SvREFCNT_dec(warn);
    Zorv_mg_clear(die);
    SvREFCNT_dec(die);
}

TEST_F(SignalTest, SavedActionsComeBack) {
    struct sigaction before, during, saved;
    Zorv_rsignal(SIGUSR1, ZV_csighandlerp);
    sigaction(SIGUSR1, nullptr, &before);
    ASSERT_EQ(Zorv_rsignal_save(SIGUSR1, ZORV_SIG_IGN, &saved), 0);
    EXPECT_EQ(Zorv_rsignal_state(SIGUSR1), ZORV_SIG_IGN);
    ASSERT_EQ(Zorv_rsignal_restore(SIGUSR1, &saved), 0);
    sigaction(SIGUSR1, nullptr, &during);
    // Handler and flags are both compared, as a restore that reinstalled only the handler could
    // lose the flags.
    EXPECT_EQ(during.sa_sigaction, before.sa_sigaction);
    EXPECT_EQ(during.sa_flags, before.sa_flags);
    EXPECT_EQ(Zorv_rsignal(SIGUSR1, ZORV_SIG_DFL), ZV_csighandlerp) << "the previous handler";
    // The system lets no one ignore SIGKILL, so the call reports the error value; 0 is likewise no
    // signal to ask about.
    EXPECT_EQ(Zorv_rsignal(SIGKILL, ZORV_SIG_IGN), ZORV_SIG_ERR);
    EXPECT_EQ(Zorv_rsignal_state(0), ZORV_SIG_ERR);
}
