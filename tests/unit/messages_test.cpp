// The text of diagnostics and which warnings are issued.
#include "harness.h"
#include "stderr_capture.h"

namespace {

// A statement at line `line` of file `file`, made current.
struct Statement {
    COP cop{};
    // Member initialisers run before the constructor body, so this holds the previous statement,
    // which the destructor puts back. Nested statements must therefore end in reverse order.
    COP *saved = ZV_curcop;
    Statement(const char *file, U32 line) {
        cop.op_type = OP_NEXTSTATE;
        cop.cop_line = line;
        cop.cop_warnings = WARNINGS_STD;
        // Without a file the handle stays null from the zeroed cop.
        if (file) {
            GV *gv = Zorv_gv_fetchfile(file);
            cop.cop_filegv = gv;
        }
        // ZV_curcop now points into this object, so it must not outlive it.
        ZV_curcop = &cop;
    }
    ~Statement() { ZV_curcop = saved; }
};

std::string mess(const char *text) {
    // Passed as an argument to "%s", so a percent sign in the text is not taken for a format.
    SV *sv = Zorv_mess("%s", text);
    return std::string(SvPVX(sv), SvCUR(sv));
}

} // namespace

TEST_F(ZorvTest, MessagesGetTheirLocation) {
    Statement st("x", 7);
    // Text ending in a newline is left as it is; otherwise the location is added.
    EXPECT_EQ(mess("boom\n"), "boom\n");
    EXPECT_EQ(mess("boom"), "boom at x line 7.\n");
    EXPECT_EQ(mess(""), " at x line 7.\n");
    ZV_dirty = true;
    EXPECT_EQ(mess("boom"), "boom at x line 7 during global destruction.\n");
    // Reset at once, since the flag is global and would change the messages of later tests.
    ZV_dirty = false;
}

TEST_F(ZorvTest, MessagesNameTheLastReadHandle) {
    Statement st("x", 7);
    GV *fh = Zorv_gv_fetchpv("FH", GV_ADD, SVt_PVIO);
    IO *io = (IO *)GvIOp(fh);
    ASSERT_NE(io, nullptr);
    IoLINES(io) = 3;
    ZV_last_in_gv = fh;
    SV *saved_rs = ZV_rs;
    // The separator chooses the word: with a newline the count 3 is reported as a line, and after
    // the change below the same count is a chunk.
    ZV_rs = Zorv_newSVpvn("\n", 1);
    EXPECT_EQ(mess("boom"), "boom at x line 7, <FH> line 3.\n");
    Zorv_sv_setpvn(ZV_rs, "", 0);
    EXPECT_EQ(mess("boom"), "boom at x line 7, <FH> chunk 3.\n");
    SvREFCNT_dec(ZV_rs);
    ZV_rs = saved_rs;
    // Cleared so that later messages do not name this handle.
    ZV_last_in_gv = nullptr;
}

TEST_F(ZorvTest, WarningsFollowTheSwitchesAndTheLexicalBits) {
    Statement st("w", 1);
    const U8 dowarn = ZV_dowarn;
    // No lexical warnings: -w decides, default-on warnings are on.
    ZV_dowarn = 0;
    EXPECT_FALSE(Zorv_ckwarn(ZORV_WARN_MISC));
    EXPECT_TRUE(Zorv_ckwarn_d(ZORV_WARN_MISC));
    ZV_dowarn = G_WARN_ON;
    EXPECT_TRUE(Zorv_ckwarn(ZORV_WARN_MISC));
    // -X turns every category off lexically; -W on.
    st.cop.cop_warnings = WARNINGS_NONE;
    // ZV_dowarn is still G_WARN_ON here, so the lexical setting wins over the switch.
    EXPECT_FALSE(Zorv_ckwarn(ZORV_WARN_MISC));
    EXPECT_FALSE(Zorv_ckwarn_d(ZORV_WARN_MISC));
    st.cop.cop_warnings = WARNINGS_ALL;
    EXPECT_TRUE(Zorv_ckwarn(ZORV_WARN_MISC));
    // A block with category 12 enabled: packed calls test each category.
    char bits[12] = {};
    // Each category takes two bits, four categories to a byte. Category 12 lands in byte 3 at
    // shift 0, so the byte becomes 1: enabled but not fatal.
    bits[12 / 4] = (char)(1 << (2 * (12 % 4)));
    warnings_bitfield *w = Zorv_new_warnings_bitfield(WARNINGS_STD, bits, sizeof bits);
    st.cop.cop_warnings = w;
    EXPECT_TRUE(Zorv_ckwarn(ZORV_WARN_MISC));
    EXPECT_FALSE(Zorv_ckwarn(ZORV_WARN_NUMERIC));
    // One enabled category out of the packed pair is enough.
    EXPECT_TRUE(Zorv_ckwarn(ZORV_WARN_pack2(ZORV_WARN_NUMERIC, ZORV_WARN_MISC)));
    {
        StderrCapture cap;
        Zorv_ck_warner(ZORV_WARN_NUMERIC, "quiet");
        Zorv_ck_warner(ZORV_WARN_MISC, "loud");
        EXPECT_EQ(cap.take(), "loud at w line 1.\n");
    }
    // The statement must stop pointing at the bit field before that is freed.
    st.cop.cop_warnings = WARNINGS_STD;
    Zorv_safesysfree(w);
    ZV_dowarn = dowarn;
}

namespace {

void fatal_warning(void *) {
    static COP cop{};
    cop.op_type = OP_NEXTSTATE;
    cop.cop_line = 2;
    char bits[12] = {};
    // The same byte 3 as in the test above, now with both bits set, giving 3.
    bits[12 / 4] = (char)(3 << (2 * (12 % 4))); // enabled and fatal
    cop.cop_warnings = Zorv_new_warnings_bitfield(WARNINGS_STD, bits, sizeof bits);
    ZV_curcop = &cop;
    Zorv_ck_warner(ZORV_WARN_MISC, "fatal now");
    // Its text would show up in the child's error output if the fatal warning came back.
    Zorv_warn("not reached");
}

void queued_errors(void *) {
    ZV_errors = Zorv_newSVpvn("first error\n", 12);
    Zorv_croak("then this\n");
}

} // namespace

TEST_F(ZorvTest, FatalWarningsAndQueuedErrorsDie) {
    ChildResult r = run_in_child(fatal_warning, nullptr);
    EXPECT_EQ(r.err, "fatal now at (null) line 2.\n");
    EXPECT_EQ(r.status, 255);
    r = run_in_child(queued_errors, nullptr);
    // The queued text is printed ahead of the message that ends the program.
    EXPECT_EQ(r.err, "first error\nthen this\n");
    EXPECT_EQ(r.status, 255);
}

namespace {

std::string hook_saw;
bool hook_readonly;

// A native handler: records its one argument and returns nothing.
void XS_record_hook(CV *) {
    // The mark sits just below the first argument, so adding 1 gives that argument's stack index.
    const I32 ax = pop_mark() + 1;
    SV *arg = ZV_stack_base[ax];
    STRLEN len;
    const char *s = Zorv_sv_2pv_flags(arg, &len, 0);
    hook_saw.assign(s, len);
    hook_readonly = SvREADONLY(arg);
    // Sets the stack top back below the argument, which is how a native sub returns an empty list.
    ZV_stack_sp = ZV_stack_base + ax - 1;
}

// An anonymous native sub, so that no symbol table changes.
SV *native_handler() {
    CV *cv = (CV *)Zorv_newSV_type(SVt_PVCV);
    CvXSUB(cv) = XS_record_hook;
    CvFLAGS(cv) |= CVf_ISXSUB | CVf_ANON;
    // The reference takes over the sub's only count, so releasing the reference releases the sub
    // too.
    return Zorv_newRV_noinc((SV *)cv);
}

void die_through_hook(void *) {
    ZV_diehook = native_handler();
    Zorv_croak("fatal thing");
}

} // namespace

TEST_F(ZorvTest, HooksSeeAReadOnlyCopy) {
    Statement st(nullptr, 0);
    hook_saw.clear();
    SV *handler = native_handler();
    ZV_warnhook = handler;
    {
        StderrCapture cap;
        Zorv_warn("careful");
        EXPECT_EQ(cap.take(), ""); // the handler took it
    }
    EXPECT_EQ(hook_saw, "careful.\n");
    EXPECT_TRUE(hook_readonly);
    // The hook must be in place again after it has run.
    EXPECT_EQ(ZV_warnhook, handler);
    // Unhooked before the release, so that no warning can reach a freed handler.
    ZV_warnhook = nullptr;
    SvREFCNT_dec(handler);

    // A die handler that returns does not stop the error.
    ChildResult r = run_in_child(die_through_hook, nullptr);
    EXPECT_EQ(r.err, "fatal thing.\n");
    EXPECT_EQ(r.status, 255);
}
