// Layered I/O: handles, layer strings, the base, unix, buffered and pending
// layers, the public functions and the life cycle of the layer system.
#include "harness.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Opens handles on files in a private directory, drives them through the dispatch functions and
// compares what they report with what the kernel sees. The layer system keeps its state in globals
// (handle table, known layers, default stack, descriptor counts), so the fixture calls
// ZorvIO_cleanup on both sides of a test and resets the taint and warning settings that tests
// change. slurp, file_size and lseek look past the buffers, while layers and the flag words show
// the stack. Calls expected to end the process go through run_in_child, and warnings are collected
// with capture_fd2.
class IoTest : public ZorvTest {
  protected:
    std::string dir;

    void SetUp() override {
        ZorvTest::SetUp();
        // The default stack is built once and then kept. It has to be dropped along with clearing
        // ZORVIO, or a list built earlier from that variable would stay in use.
        ZorvIO_cleanup();
        unsetenv("ZORVIO");
        ZV_tainting = 0;
        // Tests below compare the text of layer warnings, so warnings must be on; TearDown puts
        // WARNINGS_STD back.
        ZV_compiling.cop_warnings = WARNINGS_ALL;
        char tmpl[] = "/tmp/zorvio_test_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }

    void TearDown() override {
        // Comes before the directory is removed, because some tests leave handles open and cleanup
        // still has to deal with them while their files exist.
        ZorvIO_cleanup();
        ZV_tainting = 0;
        ZV_compiling.cop_warnings = WARNINGS_STD;
        std::string cmd = "rm -rf " + dir;
        EXPECT_EQ(system(cmd.c_str()), 0);
        ZorvTest::TearDown();
    }

    std::string path(const char *name) const { return dir + "/" + name; }
};

// Goes round the handles under test: the string holds what the kernel has, so a missing tail shows
// that output is still buffered. The append uses the byte count, which keeps NUL bytes.
std::string slurp(const std::string &p) {
    std::string s;
    int fd = open(p.c_str(), O_RDONLY);
    if (fd < 0)
        return "<missing>";
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0)
        s.append(buf, (size_t)n);
    close(fd);
    return s;
}

// With O_WRONLY | O_APPEND in flags this acts as a second writer on a file that a handle already
// has open; the default replaces the contents.
void spew(const std::string &p, const std::string &s, int flags = O_WRONLY | O_CREAT | O_TRUNC) {
    int fd = open(p.c_str(), flags, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, s.data(), s.size()), (ssize_t)s.size());
    close(fd);
}

// Gives -1 when stat fails, which sets an absent file apart from an empty one; DebugLog relies on
// that.
off_t file_size(const std::string &p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 ? st.st_size : -1;
}

// Names of a handle's layers, top first.
std::string layers(ZorvIO *f) {
    std::string s;
    for (ZorvIO *l = f; ZorvIOValid(l); l = ZorvIONext(l))
        s += std::string(s.empty() ? "" : ",") + (*l)->funcs->name;
    return s;
}

// The null handle asks for a new one. A null layerstr selects the default stack, and a failed open
// comes back as null with errno set.
ZorvIO *open_with(const char *layerstr, const std::string &p, const char *mode) {
    SV *arg = sv_2mortal(newSVpv(p.c_str(), 0));
    return ZorvIO_openn(layerstr, mode, -1, 0, 0, nullptr, 1, &arg);
}

// What a call writes to descriptor 2 (the standard-error handle writes there).
template <typename F> std::string capture_fd2(F fn) {
    // A regular file is used and not a pipe: fn can write at length without a reader, and lseek on
    // descriptor 2 can measure how much has arrived.
    char name[] = "/tmp/zorvio_err_XXXXXX";
    int fd = mkstemp(name);
    int saved = dup(2);
    dup2(fd, 2);
    fn();
    // Descriptor 2 is put back before the file is read and removed, so later messages go where
    // they went before. What fn leaves in a buffer is not in the result.
    dup2(saved, 2);
    close(saved);
    close(fd);
    std::string s = slurp(name);
    unlink(name);
    return s;
}

// Zeroing leaves the operation slots null, so a test fills in just the ones it needs. fsize is the
// size of the table itself, size that of one layer's data; ZorvIO_push checks both.
ZorvIO_funcs make_table(const char *name, Size_t size) {
    ZorvIO_funcs t;
    memset(&t, 0, sizeof t);
    t.fsize = sizeof t;
    t.name = name;
    t.size = size;
    return t;
}

} // namespace

// ---- handles and the layer registry ----

TEST_F(IoTest, HandleTablesGrowAndSlotsAreReused) {
    // Static because the handles still carry this table when TearDown cleans up, after the test's
    // locals are gone.
    static ZorvIO_funcs plain = make_table("plain", sizeof(ZorvIOBase));
    std::vector<ZorvIO *> hs;
    for (int i = 0; i < 63; i++) {
        ZorvIO *f = ZorvIO_allocate();
        // Slot 0 links to the next table, so the first handle is slot 1 and 63 handles fill a
        // table.
        ASSERT_EQ(f, &ZV_zorvio[i + 1]);
        // Allocation just finds an empty slot; pushing a layer is what claims it. Two calls
        // without a push between them therefore give the same handle.
        ASSERT_EQ(ZorvIO_allocate(), f) << "an empty slot stays free";
        ASSERT_EQ(ZorvIO_push(f, &plain, "r", nullptr), f);
        hs.push_back(f);
    }
    ZorvIO *next = ZorvIO_allocate();
    ZorvIOl *second = (ZorvIOl *)ZV_zorvio[0];
    ASSERT_NE(second, nullptr);
    // The 64th handle finds the first table full and lands in slot 1 of a second one, whose
    // address has been stored in slot 0 of the first.
    EXPECT_EQ(next, &second[1]);
    EXPECT_EQ(Zorv_ZorvIO_close(hs[10]), 0);
    EXPECT_EQ(*hs[10], nullptr);
    // The slot freed by the close lies in the first table and is found again before the empty ones
    // in the second.
    EXPECT_EQ(ZorvIO_allocate(), hs[10]);
}

TEST_F(IoTest, PushRefusesForeignTables) {
    static ZorvIO_funcs bad_size, too_small;
    bad_size = make_table("bad", sizeof(ZorvIOBase));
    // One table has a wrong fsize, the other a layer size of 4, too small for a ZorvIOBase. The
    // check comes before the handle is used, so a null handle does for both.
    bad_size.fsize = 100;
    too_small = make_table("small", 4);
    for (ZorvIO_funcs *t : {&bad_size, &too_small}) {
        // run_in_child takes a plain function and a pointer, so the lambda may not capture; the
        // table is handed over as the argument.
        ChildResult r = run_in_child(
            [](void *tab) { ZorvIO_push(nullptr, (ZorvIO_funcs *)tab, nullptr, nullptr); }, t);
        EXPECT_EQ(r.status, 255) << t->name;
        EXPECT_EQ(r.err, "Layer does not match this zorv.\n") << t->name;
    }
}

TEST_F(IoTest, FailedPushedLeavesTheStackAsItWas) {
    ZorvIO_funcs failing = make_table("failing", sizeof(ZorvIOBuf));
    // A Pushed that fails makes ZorvIO_push undo its work. Comparing the pointer saved in top
    // catches a layer that was replaced, which the names alone could miss.
    failing.Pushed = [](ZorvIO *, const char *, SV *, ZorvIO_funcs *) -> IV { return -1; };
    ZorvIO *f = open_with(nullptr, path("a"), "w");
    ASSERT_NE(f, nullptr);
    ZorvIOBase *top = *f;
    EXPECT_EQ(ZorvIO_push(f, &failing, nullptr, nullptr), nullptr);
    EXPECT_EQ(*f, top);
    EXPECT_EQ(layers(f), "zorvio,unix");
}

TEST_F(IoTest, FindLayerMatchesWholeNamesFirstDefinitionWins) {
    ZorvIO_default_layers();
    static ZorvIO_funcs shadow = make_table("zorvio", sizeof(ZorvIOBuf));
    // The built-in layers are registered by the call above, so this second "zorvio" comes later in
    // the list and the lookup must still give the first.
    ZorvIO_define_layer(&shadow);
    EXPECT_EQ(ZorvIO_find_layer("zorvio", 0, 0), &ZorvIO_zorvio);
    // A length of 0 means the whole string. Here 6 cuts "zorvio2" to "zorvio", which matches; with
    // 7 the name is unknown even with the load flag, and the shorter "zorvi" is no match either.
    EXPECT_EQ(ZorvIO_find_layer("zorvio2", 6, 0), &ZorvIO_zorvio);
    EXPECT_EQ(ZorvIO_find_layer("zorvi", 5, 0), nullptr);
    EXPECT_EQ(ZorvIO_find_layer("zorvio2", 7, 1), nullptr);
    EXPECT_EQ(ZorvIO_find_layer("pending", 0, 0), nullptr);
}

TEST_F(IoTest, GetLayersListsTopFirst) {
    ZorvIO *f = open_with(nullptr, path("a"), "w");
    AV *av = ZorvIO_get_layers(f);
    // Each layer gives three entries: name, argument and flags. Two layers make six, so the last
    // index is 5, and the unix layer starts at index 3.
    ASSERT_EQ(AvFILLp(av), 5);
    SV **e = AvARRAY(av);
    EXPECT_STREQ(SvPVX(e[0]), "zorvio");
    EXPECT_FALSE(SvOK(e[1]));
    EXPECT_EQ(SvIVX(e[2]), (IV)(*f)->flags);
    EXPECT_STREQ(SvPVX(e[3]), "unix");
    EXPECT_FALSE(SvOK(e[4]));
    EXPECT_TRUE(SvIVX(e[5]) & ZORVIO_F_OPEN);
    SvREFCNT_dec((SV *)av);
    // A null handle gives an empty array and not a null pointer, so the caller has a reference to
    // release here as well.
    AV *none = ZorvIO_get_layers(nullptr);
    EXPECT_EQ(AvFILLp(none), -1);
    SvREFCNT_dec((SV *)none);
}

// Calls the native sub NAME with the arguments; its results.
std::vector<SV *> call_native(const char *name, std::initializer_list<SV *> args) {
    SV **sp = ZV_stack_sp;
    // The mark records where the arguments start. sp is then taken from extend_arg_stack, since
    // growing the stack may move it, and it must be stored back in ZV_stack_sp before the call.
    push_mark(sp);
    sp = extend_arg_stack(sp, (I32)args.size());
    for (SV *a : args)
        *++sp = a;
    ZV_stack_sp = sp;
    const I32 n = Zorv_call_sv((SV *)GvCV(Zorv_gv_fetchpv(name, 0, SVt_PVCV)), G_ARRAY);
    // The n results are the top n entries, from sp - n + 1 to sp; for one result that is sp
    // itself. They are copied out before the stack pointer drops below them.
    std::vector<SV *> out(ZV_stack_sp - n + 1, ZV_stack_sp + 1);
    ZV_stack_sp -= n;
    return out;
}

SV *pv(const char *s) {
    return Zorv_sv_2mortal(Zorv_newSVpv(s, 0));
}

TEST_F(IoTest, LayerObjectsAndTheLayerSubs) {
    ZorvIO_default_layers();
    Zorv_boot_core_ZorvIO();
    // The caller owns this reference, hence the count of 1 and the release below. The object is a
    // blessed reference to an integer that holds the address of the layer table.
    SV *obj = ZorvIO_tab_sv(&ZorvIO_unix);
    EXPECT_EQ(SvREFCNT(obj), 1u);
    ASSERT_TRUE(SvROK(obj));
    EXPECT_STREQ(HvNAME_get(SvSTASH(SvRV(obj))), "ZorvIO::Layer");
    EXPECT_EQ(SvIVX(SvRV(obj)), (IV)(uintptr_t)&ZorvIO_unix);
    SvREFCNT_dec(obj);

    // Depth of the argument stack before the calls. It is compared again further down to show that
    // the native subs and call_native leave nothing behind.
    const I32 depth = (I32)(ZV_stack_sp - ZV_stack_base);
    std::vector<SV *> r = call_native("ZorvIO::Layer::find", {pv("ZorvIO::Layer"), pv("zorvio")});
    ASSERT_EQ(r.size(), 1u);
    ASSERT_TRUE(SvROK(r[0]));
    EXPECT_STREQ(HvNAME_get(SvSTASH(SvRV(r[0]))), "ZorvIO::Layer");
    EXPECT_EQ(SvIVX(SvRV(r[0])), (IV)(uintptr_t)&ZorvIO_zorvio);
    // The name is counted, so an embedded NUL does not cut it short.
    for (SV *name : {pv("zorv"), Zorv_sv_2mortal(Zorv_newSVpvn("zorvio\0x", 8))}) {
        r = call_native("ZorvIO::Layer::find", {pv("ZorvIO::Layer"), name});
        ASSERT_EQ(r.size(), 1u);
        EXPECT_FALSE(SvOK(r[0]));
    }
    // Not constructed: a true load flag loads nothing.
    r = call_native("ZorvIO::Layer::find", {pv("ZorvIO::Layer"), pv("nosuch"), pv("1")});
    ASSERT_EQ(r.size(), 1u);
    EXPECT_FALSE(SvOK(r[0]));
    EXPECT_EQ((I32)(ZV_stack_sp - ZV_stack_base), depth);

    ChildResult usage =
        run_in_child([](void *) { call_native("ZorvIO::Layer::find", {pv("ZorvIO::Layer")}); },
                     nullptr);
    EXPECT_EQ(usage.status, 255);
    EXPECT_EQ(usage.err, "Usage class->find(name[,load]).\n");

    const std::string log = path("debug.log");
    setenv("ZORVIO_DEBUG", log.c_str(), 1);
    // 0 means the log has not been looked for yet, so the next message reads ZORVIO_DEBUG. A value
    // of -1 means no logging.
    ZV_zorvio_debug_fd = 0;
    EXPECT_TRUE(call_native("ZorvIO::Layer::NoWarnings", {}).empty());
    // Just the first argument is logged: "more" does not appear in the file, and the call without
    // arguments adds no line.
    EXPECT_TRUE(call_native("ZorvIO::Layer::NoWarnings", {pv("odd thing"), pv("more")}).empty());
    EXPECT_EQ((I32)(ZV_stack_sp - ZV_stack_base), depth);
    close(ZV_zorvio_debug_fd);
    ZV_zorvio_debug_fd = -1;
    unsetenv("ZORVIO_DEBUG");
    EXPECT_EQ(slurp(log), "(none):0 warning:odd thing\n");
}

// ---- layer strings ----

TEST_F(IoTest, ParseLayers) {
    ZorvIO_default_layers();
    // Layers ahead of the error stay in the list: "raw,utf8" returns -1 with raw parsed. A bad
    // separator sets EINVAL, whereas an unknown name or an unclosed argument list only warns and
    // leaves errno at 0. "zorvio()" has a defined, empty argument and so keeps its parentheses,
    // while plain "raw" has none. Parentheses nest, and a backslash protects the next one.
    struct Case {
        const char *in;
        int result;
        const char *parsed; // name(arg) or name, comma separated
        const char *warning;
        int err;
    } cases[] = {
        {":raw:utf8", 0, "raw,utf8", "", 0},
        {" raw\tutf8\n:\f\r", 0, "raw,utf8", "", 0},
        {"", 0, "", "", 0},
        {" :\t: ", 0, "", "", 0},
        {"zorvio(My(Class))", 0, "zorvio(My(Class))", "", 0},
        {"zorvio(a\\)b)", 0, "zorvio(a\\)b)", "", 0},
        {"zorvio()", 0, "zorvio()", "", 0},
        {"raw,utf8", -1, "raw",
         "Invalid separator character ',' in ZorvIO layer specification ,utf8.\n", EINVAL},
        {"'raw", -1, "", "Invalid separator character \"'\" in ZorvIO layer specification 'raw.\n",
         EINVAL},
        {"1raw", -1, "", "Invalid separator character '1' in ZorvIO layer specification 1raw.\n",
         EINVAL},
        {"raw(x)utf8", -1, "raw(x)",
         "Invalid separator character 'u' in ZorvIO layer specification utf8.\n", EINVAL},
        {"_x", -1, "", "Unknown ZorvIO layer \"_x\".\n", 0},
        {"raw:zorvio(abc", -1, "raw", "Argument list not closed for ZorvIO layer \"zorvio(abc\".\n",
         0},
        {"zorvio(a\\", -1, "", "Argument list not closed for ZorvIO layer \"zorvio(a\\\".\n", 0},
    };
    for (const Case &c : cases) {
        ZorvIO_list *list = ZorvIO_list_alloc();
        int result = 0;
        // Cleared first, so that the rows with err 0 prove that parsing did not touch it.
        errno = 0;
        std::string warning = capture_fd2([&] { result = ZorvIO_parse_layers(list, c.in); });
        EXPECT_EQ(result, c.result) << c.in;
        EXPECT_EQ(warning, c.warning) << c.in;
        EXPECT_EQ(errno, c.err) << c.in;
        std::string parsed;
        for (IV i = 0; i < list->used; i++) {
            SV *arg = list->entries[i].arg;
            parsed += std::string(i ? "," : "") + list->entries[i].funcs->name;
            if (SvOK(arg))
                parsed += "(" + std::string(SvPVX(arg), SvCUR(arg)) + ")";
        }
        EXPECT_EQ(parsed, c.parsed) << c.in;
        ZorvIO_list_free(list);
    }
    // With warnings off the unknown layer must still fail, but without a message.
    ZV_compiling.cop_warnings = WARNINGS_NONE;
    ZorvIO_list *quiet = ZorvIO_list_alloc();
    EXPECT_EQ(capture_fd2([&] { EXPECT_EQ(ZorvIO_parse_layers(quiet, "nosuch"), -1); }), "");
    ZorvIO_list_free(quiet);
}

TEST_F(IoTest, DefaultStackFromTheEnvironment) {
    // stack is written bottom first, the reverse of what layers gives. unix is put at the bottom
    // whatever the variable says, so ":unix" yields it twice. When the variable adds no layer, as
    // with "" or "nosuch", zorvio goes on top, and under taint mode the variable is ignored.
    struct Case {
        const char *env;
        bool tainting;
        const char *stack;
    } cases[] = {
        {nullptr, false, "unix,zorvio"},     {"", false, "unix,zorvio"},
        {":unix", false, "unix,unix"},       {":raw :utf8", false, "unix,raw,utf8"},
        {":utf8", false, "unix,utf8"},       {"nosuch", false, "unix,zorvio"},
        {":raw :utf8", true, "unix,zorvio"},
    };
    for (const Case &c : cases) {
        // The list is built once, so without this the second row would be given the stack of the
        // first.
        ZorvIO_cleanup();
        if (c.env)
            setenv("ZORVIO", c.env, 1);
        else
            unsetenv("ZORVIO");
        ZV_tainting = c.tainting;
        ZorvIO_list *def = nullptr;
        capture_fd2([&] { def = ZorvIO_default_layers(); });
        std::string stack;
        for (IV i = 0; i < def->used; i++)
            stack += std::string(i ? "," : "") + def->entries[i].funcs->name;
        EXPECT_EQ(stack, c.stack) << (c.env ? c.env : "(unset)");
        // A negative index counts from the end: -1 is the top layer of the default stack.
        EXPECT_EQ(ZorvIO_default_layer(-1), def->entries[def->used - 1].funcs);
    }
    ZV_tainting = 0;
    unsetenv("ZORVIO");
}

TEST_F(IoTest, OpeningThroughLayerStrings) {
    // ":raw" drops the buffered layer, leaving unix. ":utf8" and ":bytes" add no layer; they set
    // and clear a flag on the top one. ":zorvio" stacks a second buffer over the default one, and
    // the text still has to reach the file through both.
    struct Case {
        const char *layerstr;
        const char *stack;
        bool utf8;
    } cases[] = {
        {nullptr, "zorvio,unix", false},       {":raw", "unix", false},
        {":utf8", "zorvio,unix", true},        {":raw:utf8", "unix", true},
        {":utf8:bytes", "zorvio,unix", false}, {":zorvio", "zorvio,zorvio,unix", false},
    };
    for (const Case &c : cases) {
        ZorvIO *f = open_with(c.layerstr, path("a"), "w");
        ASSERT_NE(f, nullptr) << c.layerstr;
        EXPECT_EQ(layers(f), c.stack) << c.layerstr;
        EXPECT_EQ(ZorvIO_isutf8(f), c.utf8) << c.layerstr;
        EXPECT_EQ(Zorv_ZorvIO_write(f, "hi", 2), 2);
        EXPECT_EQ(Zorv_ZorvIO_close(f), 0);
        EXPECT_EQ(slurp(path("a")), "hi") << c.layerstr;
    }
    std::string warning;
    warning = capture_fd2([&] { EXPECT_EQ(open_with("raw,utf8", path("a"), "w"), nullptr); });
    EXPECT_NE(warning.find("Invalid separator"), std::string::npos);
    errno = 0;
    EXPECT_EQ(open_with(nullptr, path("missing/x"), "r"), nullptr);
    EXPECT_EQ(errno, ENOENT);
    // "rw" is not a mode: reading and writing is spelled with a plus sign. The open fails with
    // EINVAL, which replaces the ENOENT of the open before it.
    EXPECT_EQ(open_with(nullptr, path("a"), "rw"), nullptr);
    EXPECT_EQ(errno, EINVAL);
}

TEST_F(IoTest, MoreThanOneOpenArgumentDies) {
    ChildResult r = run_in_child(
        [](void *) {
            // The count passed to ZorvIO_openn is 2. The process ends with the message, so the
            // call is made in a child.
            SV *args[2] = {newSVpvs("/dev/null"), newSVpvs("x")};
            ZorvIO_openn(nullptr, "r", -1, 0, 0, nullptr, 2, args);
        },
        nullptr);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, "More than one argument to open(,':zorvio').\n");
}

TEST_F(IoTest, BinmodeAndLayerStringsOnOpenHandles) {
    ZorvIO *f = open_with(nullptr, path("a"), "w");
    EXPECT_EQ(capture_fd2([&] {
                  // utf8 is valid and precedes the bad comma, yet it must not take effect: the
                  // string is parsed to its end before a layer is applied.
                  EXPECT_EQ(ZorvIO_apply_layers(f, nullptr, "utf8,raw"), -1);
              }).find("Invalid separator"),
              0u);
    EXPECT_EQ(layers(f), "zorvio,unix") << "nothing applied after a bad string";
    EXPECT_TRUE(ZorvIO_binmode(f, '>', 0, ":utf8"));
    EXPECT_EQ(ZorvIO_isutf8(f), 1);
    // A null layer string asks for plain binary. Unlike opening with ":raw", this leaves the
    // buffered layer in place and just clears the flag set above.
    EXPECT_TRUE(ZorvIO_binmode(f, '>', 0, nullptr));
    EXPECT_EQ(layers(f), "zorvio,unix");
    EXPECT_EQ(ZorvIO_isutf8(f), 0) << "raw keeps raw-capable layers and clears UTF8";
    Zorv_ZorvIO_write(f, "kept", 4);
    // "kept" is still in the buffer at this point, so popping that layer without a flush would
    // lose it.
    EXPECT_TRUE(ZorvIO_binmode(f, '>', 0, ":pop"));
    EXPECT_EQ(layers(f), "unix");
    EXPECT_EQ(slurp(path("a")), "kept") << "pop flushes the layer it removes";
    Zorv_ZorvIO_close(f);

    // A layer pushed onto a read-only stack inherits its direction.
    ZorvIO *r = open_with(":raw", path("a"), "r");
    ASSERT_EQ(ZorvIO_apply_layers(r, nullptr, ":zorvio"), 0);
    EXPECT_EQ((*r)->flags & (ZORVIO_F_CANREAD | ZORVIO_F_CANWRITE), ZORVIO_F_CANREAD);
    // The Write slot exists but the layer may not write: the result is 0, not the -1 given for an
    // empty handle or a missing slot.
    EXPECT_EQ(Zorv_ZorvIO_write(r, "x", 1), 0);
    Zorv_ZorvIO_close(r);
    EXPECT_EQ(slurp(path("a")), "kept");
}

TEST_F(IoTest, UndefinedArgumentOpensAnAnonymousTemporaryFile) {
    SV *arg = &ZV_sv_undef;
    ZorvIO *f = ZorvIO_openn(":utf8", "w+", -1, 0, 0, nullptr, 1, &arg);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(layers(f), "zorvio,unix");
    EXPECT_TRUE((*f)->flags & ZORVIO_F_UTF8);
    EXPECT_TRUE((*f)->flags & ZORVIO_F_TEMP);
    EXPECT_EQ(Zorv_ZorvIO_write(f, "temp", 4), 4);
    // The text was just written and may still be buffered; the rewind has to send it down before
    // the read can find it at offset 0.
    ZorvIO_rewind(f);
    char buf[8] = {};
    EXPECT_EQ(Zorv_ZorvIO_read(f, buf, sizeof buf), 4);
    EXPECT_STREQ(buf, "temp");
    Zorv_ZorvIO_close(f);

    setenv("TMPDIR", path("nosuchdir").c_str(), 1);
    ZorvIO *t = ZorvIO_tmpfile();
    // Unset before the ASSERT, which would leave the test at once and let the variable reach later
    // ones.
    unsetenv("TMPDIR");
    ASSERT_NE(t, nullptr) << "falls back to /tmp";
    EXPECT_EQ(Zorv_ZorvIO_write(t, "x", 1), 1);
    Zorv_ZorvIO_close(t);
}

// ---- base operations ----

TEST_F(IoTest, ModeStringsSetTheFlagWord) {
    ZorvIO_funcs base = make_table("base", sizeof(ZorvIOBase));
    base.Pushed = ZorvIOBase_pushed;
    const U32 R = ZORVIO_F_CANREAD, W = ZORVIO_F_CANWRITE, T = ZORVIO_F_TRUNCATE,
              A = ZORVIO_F_APPEND, C = ZORVIO_F_CRLF;
    // The letter sets the direction, "+" adds the other one, "t" adds CRLF and "b" adds nothing;
    // "+" may follow "b" here. A leading "I" or "#" is skipped. modestr is built from the flags
    // and not from the text: "#w+b" comes back as "r+", since truncation is not shown once both
    // directions are set.
    struct Case {
        const char *mode;
        bool ok;
        U32 flags;
        const char *modestr;
    } cases[] = {
        {"r", true, R, "r"},
        {"rb+", true, R | W, "r+"},
        {"rt", true, R | C, "r"},
        {"w", true, T | W, "w"},
        {"a+", true, A | W | R, "a+"},
        {"Ir", true, R, "r"},
        {"#w+b", true, T | W | R, "r+"},
        {"x", false, 0, ""},
        {"r+x", false, 0, ""},
        {"", false, 0, ""},
    };
    for (const Case &c : cases) {
        ZorvIO *f = ZorvIO_allocate();
        errno = 0;
        ZorvIO *got = ZorvIO_push(f, &base, c.mode, nullptr);
        EXPECT_EQ(got != nullptr, c.ok) << c.mode;
        if (!c.ok) {
            EXPECT_EQ(errno, EINVAL) << c.mode;
            // A rejected mode leaves the slot empty, so the next ZorvIO_allocate can hand it out
            // again and nothing needs closing.
            EXPECT_EQ(*f, nullptr) << c.mode;
            continue;
        }
        EXPECT_EQ((*f)->flags, c.flags) << c.mode;
        char buf[4];
        EXPECT_STREQ(ZorvIO_modestr(f, buf), c.modestr) << c.mode;
        Zorv_ZorvIO_close(f);
    }
}

TEST_F(IoTest, DispatchersOnBadHandlesAndMissingSlots) {
    // Allocated but never given a layer, so the slot is empty. The dispatchers treat that like a
    // null handle.
    ZorvIO *f = ZorvIO_allocate();
    char c;
    errno = 0;
    EXPECT_EQ(Zorv_ZorvIO_write(f, "x", 1), -1);
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(Zorv_ZorvIO_read(nullptr, &c, 1), -1);
    EXPECT_EQ(Zorv_ZorvIO_flush(f), -1);
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(Zorv_ZorvIO_eof(f), -1);
    // The two disagree on an empty handle: the dispatcher reports an error with -1, while the base
    // function called directly answers "at end".
    EXPECT_EQ(ZorvIOBase_eof(f), 1);
    EXPECT_EQ(ZorvIO_isutf8(f), -1);
    EXPECT_FALSE(ZorvIO_fast_gets(f));

    // A layer with only buffer operations: reads still work, writes do not,
    // and a missing Flush counts as success.
    static ZorvIO_funcs bare;
    // Copying the buffered layer's table keeps its buffer functions; with Read cleared, reading
    // has to be done through those.
    bare = ZorvIO_zorvio;
    bare.name = "bare";
    bare.Read = nullptr;
    bare.Write = nullptr;
    bare.Flush = nullptr;
    spew(path("a"), "0123456789");
    ZorvIO *r = open_with(":raw", path("a"), "r");
    ASSERT_NE(ZorvIO_push(r, &bare, nullptr, nullptr), nullptr);
    char buf[16] = {};
    EXPECT_EQ(Zorv_ZorvIO_read(r, buf, 4), 4);
    EXPECT_STREQ(buf, "0123");
    errno = 0;
    EXPECT_EQ(Zorv_ZorvIO_write(r, "x", 1), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(Zorv_ZorvIO_flush(r), 0);
    EXPECT_EQ(Zorv_ZorvIO_seek(r, 0, SEEK_SET), 0);

    // The slot is empty after a close, even a failing one.
    static ZorvIO_funcs broken;
    broken = make_table("broken", sizeof(ZorvIOBase));
    broken.Close = [](ZorvIO *) -> IV { return -1; };
    ZorvIO *b = ZorvIO_allocate();
    ZorvIO_push(b, &broken, "r", nullptr);
    EXPECT_EQ(Zorv_ZorvIO_close(b), -1);
    EXPECT_EQ(*b, nullptr);
}

TEST_F(IoTest, ClearerrReachesTheWholeStack) {
    spew(path("a"), "ab");
    ZorvIO *f = open_with(nullptr, path("a"), "r");
    char buf[8];
    EXPECT_EQ(Zorv_ZorvIO_read(f, buf, sizeof buf), 2);
    EXPECT_EQ(Zorv_ZorvIO_eof(f), 1);
    // The unix layer has an end-of-file flag of its own. Clearing just the top one would leave
    // later reads stuck on the flag beneath.
    ZorvIOBase *unix_layer = (*f)->next;
    EXPECT_TRUE(unix_layer->flags & ZORVIO_F_EOF);
    Zorv_ZorvIO_clearerr(f);
    EXPECT_EQ(Zorv_ZorvIO_eof(f), 0);
    EXPECT_FALSE(unix_layer->flags & ZORVIO_F_EOF);
}

TEST_F(IoTest, DuplicateSharesTheDescriptorNotTheBuffer) {
    ZorvIO *f = open_with(":utf8", path("a"), "w");
    Zorv_ZorvIO_write(f, "one", 3);
    // "one" is still in the buffer of f. It must not be copied, or it would be written twice, once
    // by each close; the count of 0 below shows an empty buffer.
    ZorvIO *d = ZorvIO_fdupopen(f, nullptr, 0);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(layers(d), "zorvio,unix");
    EXPECT_EQ(Zorv_ZorvIO_fileno(d), Zorv_ZorvIO_fileno(f));
    EXPECT_TRUE((*d)->flags & ZORVIO_F_UTF8);
    EXPECT_TRUE((*d)->flags & ZORVIO_F_CANWRITE);
    EXPECT_EQ(Zorv_ZorvIO_get_cnt(d), 0);
    // Closing f writes "one" and drops one of two holds on the shared descriptor. The duplicate
    // then continues at the same file offset, giving "onetwo".
    EXPECT_EQ(Zorv_ZorvIO_close(f), 0);
    const int fd = Zorv_ZorvIO_fileno(d);
    EXPECT_NE(fcntl(fd, F_GETFD), -1) << "the duplicate still holds the descriptor";
    EXPECT_EQ(Zorv_ZorvIO_write(d, "two", 3), 3);
    EXPECT_EQ(Zorv_ZorvIO_close(d), 0);
    EXPECT_EQ(fcntl(fd, F_GETFD), -1);
    EXPECT_EQ(slurp(path("a")), "onetwo");

    ZorvIO *g = open_with(nullptr, path("a"), "r");
    // Flag 2 asks for a descriptor of its own, so closing g leaves the copy readable. Nothing was
    // read through g, so the copy starts at offset 0 and gets 6 bytes.
    ZorvIO *own = ZorvIO_fdupopen(g, nullptr, 2);
    EXPECT_NE(Zorv_ZorvIO_fileno(own), Zorv_ZorvIO_fileno(g));
    Zorv_ZorvIO_close(g);
    char buf[8] = {};
    EXPECT_EQ(Zorv_ZorvIO_read(own, buf, sizeof buf), 6);
    Zorv_ZorvIO_close(own);
}

// ---- descriptor counts, life cycle, debug log ----

TEST_F(IoTest, DescriptorCountsGrowInSteps) {
    // Frees the count table, so that the growth below starts from nothing.
    ZorvIO_teardown();
    ZorvIOUnix_refcnt_inc(0);
    EXPECT_EQ(ZV_zorvio_fd_refcnt_size, 16);
    ZorvIOUnix_refcnt_inc(100);
    // The size goes up to the next multiple of 16 that has room for the descriptor: 100 needs 101
    // entries, which gives 7 * 16 = 112. The new entries must start at 0, as the loop checks.
    EXPECT_EQ(ZV_zorvio_fd_refcnt_size, 112);
    for (int fd = 16; fd < 112; fd++) {
        if (fd != 100) {
            ASSERT_EQ(ZV_zorvio_fd_refcnt[fd], 0) << fd;
        }
    }
    EXPECT_EQ(ZorvIOUnix_refcnt_dec(100), 0);
    EXPECT_EQ(ZorvIOUnix_refcnt_dec(0), 0);

    // The errors end the process, so each runs in a child, which starts with the table as grown
    // above; hence the 112 in the message. Descriptor 3 lies inside the table but has no holder,
    // so its count of 0 cannot go down.
    struct Case {
        void (*fn)(void *);
        const char *err;
    } cases[] = {
        {[](void *) { ZorvIOUnix_refcnt_dec(3); }, "refcnt_dec: fd 3: 0 <= 0\n"},
        {[](void *) { ZorvIOUnix_refcnt_dec(500); }, "refcnt_dec: fd 500 >= refcnt_size 112\n"},
        {[](void *) { ZorvIOUnix_refcnt_dec(-1); }, "refcnt_dec: fd -1 < 0\n"},
        {[](void *) { ZorvIOUnix_refcnt_inc(-2); }, "refcnt_inc: fd -2 < 0\n"},
    };
    for (const Case &c : cases) {
        ChildResult r = run_in_child(c.fn, nullptr);
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.err, c.err);
    }
}

TEST_F(IoTest, NothingWrittenIsLostAtDestruction) {
    ZorvIO *f = ZorvIO_open(path("out").c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::string expect;
    // The lines come to 208890 bytes: 20000 times 6 for the fixed text and newline, plus 88890
    // digits.
    for (int i = 0; i < 20000; i++) {
        std::string line = "line " + std::to_string(i) + "\n";
        ASSERT_EQ(Zorv_ZorvIO_write(f, line.data(), line.size()), (SSize_t)line.size());
        expect += line;
    }
    // Without this the test could pass for the wrong reason: if everything were already in the
    // file, nothing would be left for cleanup to save.
    ASSERT_LT(file_size(path("out")), (off_t)expect.size()) << "some output is still buffered";
    // Destruct takes off destruct-kind layers only, and this stack has none, so it is cleanup that
    // writes the rest. The handle f is never closed, and its table is gone afterwards.
    ZorvIO_destruct();
    ZorvIO_cleanup();
    EXPECT_EQ(ZV_zorvio, nullptr);
    EXPECT_EQ(ZV_known_layers, nullptr);
    EXPECT_EQ(ZV_def_layerlist, nullptr);
    EXPECT_EQ(slurp(path("out")), expect);
}

TEST_F(IoTest, CleanupFlushesStandardOutputButKeepsDescriptorOne) {
    struct Arg {
        std::string file;
    } arg{path("stdout")};
    ChildResult r = run_in_child(
        [](void *p) {
            int fd = open(((Arg *)p)->file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            // Descriptor 1 is redirected before the standard handles are first used, so the
            // buffered text ends up in the test's file.
            dup2(fd, 1);
            close(fd);
            ZorvIO_puts(Zorv_ZorvIO_stdout(), "buffered ");
            ZorvIO_cleanup();
            // Works only if cleanup left descriptor 1 open. The order of the two texts in the file
            // shows that the flush came first, and exit status 3 tells a failed write from other
            // failures.
            if (write(1, "after", 5) != 5)
                _exit(3);
        },
        &arg);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(slurp(path("stdout")), "buffered after");
}

TEST_F(IoTest, DestructPopsOnlyDestructKindLayers) {
    static ZorvIO_funcs mod;
    mod = ZorvIO_zorvio;
    mod.name = "module";
    // The flag is the one difference from the ordinary buffered layer below it, so destruct must
    // remove this layer and leave the other.
    mod.kind |= ZORVIO_K_DESTRUCT;
    ZorvIO *f = open_with(nullptr, path("a"), "w");
    ASSERT_NE(ZorvIO_push(f, &mod, nullptr, nullptr), nullptr);
    Zorv_ZorvIO_write(f, "via module ", 11);
    // Popping the module passes its 11 bytes down to the lower layer, and the handle stays usable.
    // "and after" then follows them in the file.
    ZorvIO_destruct();
    EXPECT_EQ(layers(f), "zorvio,unix");
    Zorv_ZorvIO_write(f, "and after", 9);
    Zorv_ZorvIO_close(f);
    EXPECT_EQ(slurp(path("a")), "via module and after");
}

TEST_F(IoTest, DebugLog) {
    const std::string log = path("debug.log");
    setenv("ZORVIO_DEBUG", log.c_str(), 1);
    ZV_tainting = 1;
    // Back to "not looked for yet". Under taint mode the first message settles it as -1, so the
    // file is not created even though ZORVIO_DEBUG is set.
    ZV_zorvio_debug_fd = 0;
    ZorvIO_debug("hidden\n");
    EXPECT_EQ(ZV_zorvio_debug_fd, -1);
    EXPECT_EQ(file_size(log), -1) << "taint mode never creates the log";

    ZV_tainting = 0;
    ZV_zorvio_debug_fd = 0;
    ZorvIO_debug("hello %d\n", 5);
    // SetUp dropped the default stack, so this open has to build it again, which logs its layers.
    // The close logs the drop of the descriptor count.
    ZorvIO *f = ZorvIO_open(path("a").c_str(), "w");
    Zorv_ZorvIO_close(f);
    close(ZV_zorvio_debug_fd);
    ZV_zorvio_debug_fd = -1;
    unsetenv("ZORVIO_DEBUG");
    const std::string text = slurp(log);
    // rfind with position 0 can match only at the start, so this tests for a prefix. The other two
    // lines may stand anywhere in the log.
    EXPECT_EQ(text.rfind("(none):0 hello 5\n", 0), 0u) << text;
    EXPECT_NE(text.find("(none):0 Layer 0 is unix\n"), std::string::npos) << text;
    EXPECT_NE(text.find("refcnt_dec: fd "), std::string::npos) << text;
}

// ---- the unix layer ----

TEST_F(IoTest, ModeStringsAndOpenFlags) {
    // Here "+" must come straight after the letter, with at most one "b" or "t" behind it: "a+b"
    // is valid, "rb+" is not, although the base layer accepts "rb+". A leading "I" is skipped in
    // both.
    struct Case {
        const char *mode;
        int flags;
    } oflags[] = {
        {"r", O_RDONLY},
        {"r+", O_RDWR},
        {"w", O_WRONLY | O_CREAT | O_TRUNC},
        {"w+", O_RDWR | O_CREAT | O_TRUNC},
        {"a", O_WRONLY | O_CREAT | O_APPEND},
        {"a+", O_RDWR | O_CREAT | O_APPEND},
        {"rb", O_RDONLY},
        {"wt", O_WRONLY | O_CREAT | O_TRUNC},
        {"a+b", O_RDWR | O_CREAT | O_APPEND},
        {"Ir", O_RDONLY},
        {"rw", -1},
        {"rb+", -1},
        {"rbb", -1},
        {"x", -1},
    };
    for (const Case &c : oflags) {
        errno = 0;
        EXPECT_EQ(ZorvIOUnix_oflags(c.mode), c.flags) << c.mode;
        if (c.flags == -1) {
            EXPECT_EQ(errno, EINVAL) << c.mode;
        }
    }
    // The way back uses just the access mode and O_APPEND. writing is 1 for read-write too, and it
    // starts at -1 below so that the 0 expected for "r" must really have been stored.
    struct Back {
        int flags;
        const char *mode;
        char type;
        int writing;
    } back[] = {
        {O_RDONLY, "r", '<', 0},
        {O_WRONLY, "w", '>', 1},
        {O_WRONLY | O_APPEND, "a", '>', 1},
        {O_RDWR, "r+", '+', 1},
        {O_RDWR | O_APPEND, "a+", '+', 1},
    };
    for (const Back &b : back) {
        char mode[4];
        int writing = -1;
        EXPECT_EQ(ZorvIO_intmode2str(b.flags, mode, &writing), b.type);
        EXPECT_STREQ(mode, b.mode);
        EXPECT_EQ(writing, b.writing);
    }
}

TEST_F(IoTest, AppendModesWriteAtTheEnd) {
    spew(path("a"), "abc");
    ZorvIO *f = open_with(":raw", path("a"), "a");
    // The position is already at the end after the open, before a write has moved it there.
    EXPECT_EQ(Zorv_ZorvIO_tell(f), 3);
    Zorv_ZorvIO_write(f, "d", 1);
    Zorv_ZorvIO_close(f);
    ZorvIO *g = open_with(nullptr, path("a"), "a+");
    Zorv_ZorvIO_write(g, "e", 1);
    // The seek flushes the buffered "e" before moving, so the read from the start finds 5 bytes.
    Zorv_ZorvIO_seek(g, 0, SEEK_SET);
    char buf[8] = {};
    EXPECT_EQ(Zorv_ZorvIO_read(g, buf, sizeof buf), 5);
    EXPECT_STREQ(buf, "abcde");
    Zorv_ZorvIO_close(g);
}

TEST_F(IoTest, EndOfFileLatchesUntilClearedOrSought) {
    // Both the unix layer alone and the buffered stack must behave alike. The cast gives the list
    // a single element type.
    for (const char *layerstr : {":raw", (const char *)nullptr}) {
        spew(path("a"), "ab");
        ZorvIO *f = open_with(layerstr, path("a"), "r");
        char buf[8] = {};
        EXPECT_EQ(Zorv_ZorvIO_read(f, buf, 0), 0);
        EXPECT_EQ(Zorv_ZorvIO_eof(f), 0) << "a zero-byte read is not end of file";
        EXPECT_EQ(Zorv_ZorvIO_read(f, buf, sizeof buf), 2);
        EXPECT_EQ(Zorv_ZorvIO_read(f, buf, sizeof buf), 0);
        spew(path("a"), "cd", O_WRONLY | O_APPEND);
        // The file now holds 4 bytes, but the flag set by the previous read still answers.
        // clearerr lifts it and the read continues with "cd".
        EXPECT_EQ(Zorv_ZorvIO_read(f, buf, sizeof buf), 0) << "latched";
        Zorv_ZorvIO_clearerr(f);
        EXPECT_EQ(Zorv_ZorvIO_read(f, buf, sizeof buf), 2);
        EXPECT_EQ(std::string(buf, 2), "cd");
        EXPECT_EQ(Zorv_ZorvIO_read(f, buf, sizeof buf), 0);
        // A seek lifts the flag as well: from offset 1 of "abcd" there are 3 bytes left.
        EXPECT_EQ(Zorv_ZorvIO_seek(f, 1, SEEK_SET), 0);
        EXPECT_EQ(Zorv_ZorvIO_read(f, buf, sizeof buf), 3);
        Zorv_ZorvIO_close(f);
    }
}

namespace {
int S_wake_fd = -1;
// Does what the test needs within calls allowed in a signal handler: it marks a signal as pending
// and puts a byte in the pipe, so that the read can finish when tried again. The descriptor is a
// global because a handler has no other way to get it.
void S_on_alarm(int) {
    ZV_sig_pending = 1;
    if (write(S_wake_fd, "x", 1) != 1)
        _exit(4);
}

// Whether process pid sleeps in the kernel (state S of /proc/PID/stat).
bool S_asleep(pid_t pid) {
    char name[64];
    snprintf(name, sizeof name, "/proc/%d/stat", (int)pid);
    FILE *f = fopen(name, "r");
    if (!f)
        return false;
    char text[512];
    const size_t n = fread(text, 1, sizeof text - 1, f);
    fclose(f);
    text[n] = 0;
    const char *end = strrchr(text, ')'); // the command name may hold anything
    // The state letter stands two places after the last ")". For "12 (a) b) S 1" a search for the
    // first ")" would stop inside the name and look at "b".
    return end && end[1] == ' ' && end[2] == 'S';
}
} // namespace

TEST_F(IoTest, InterruptedReadRunsPendingSignalsAndCompletes) {
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    S_wake_fd = p[1];
    struct sigaction sa, old;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = S_on_alarm; // no SA_RESTART: the read fails with EINTR
    sigaction(SIGALRM, &sa, &old);
    ZorvIO *f = ZorvIO_fdopen(p[0], "r");
    ASSERT_NE(f, nullptr);
    // Cleared so that the 0 checked after the read comes from the layer running the deferred
    // handlers once S_on_alarm has set it to 1.
    ZV_sig_pending = 0;
    // A child sends the signal once we sleep in the read: one that came
    // before would leave the byte to be read and interrupt nothing.
    const pid_t reader = getpid();
    const pid_t kid = fork();
    ASSERT_GE(kid, 0);
    if (kid == 0) {
        while (!S_asleep(reader))
            usleep(1000);
        kill(reader, SIGALRM);
        // _exit skips the exit handlers and stream flushing that the child has inherited from the
        // test program.
        _exit(0);
    }
    // The pipe is empty, so this sleeps until the signal. The read fails with EINTR, the pending
    // handlers run, and the second attempt gets the "x" that S_on_alarm wrote.
    EXPECT_EQ(ZorvIO_getc(f), 'x');
    EXPECT_EQ(ZV_sig_pending, 0) << "the deferred handlers ran";
    waitpid(kid, nullptr, 0);
    sigaction(SIGALRM, &old, nullptr);
    Zorv_ZorvIO_close(f);
    close(p[1]);
}

// ---- the buffered layer ----

TEST_F(IoTest, WritesGoBelowWhenTheBufferFillsOrALineEnds) {
    ZorvIO *f = open_with(nullptr, path("a"), "w");
    // Asking for the base makes sure the buffer exists before its size is read on the next line.
    Zorv_ZorvIO_get_base(f);
    const long bufsiz = (long)ZorvIOSelf(f, ZorvIOBuf)->size;
    ASSERT_GT(bufsiz, 0);
    // two and a half buffers: the two full ones go below
    const long total = bufsiz * 5 / 2;
    std::string big((size_t)total, 'z');
    EXPECT_EQ(Zorv_ZorvIO_write(f, big.data(), big.size()), total);
    EXPECT_EQ(file_size(path("a")), (off_t)(2 * bufsiz));
    EXPECT_EQ(Zorv_ZorvIO_tell(f), total);
    EXPECT_EQ(Zorv_ZorvIO_flush(f), 0);
    EXPECT_EQ(file_size(path("a")), (off_t)total);

    ZorvIO *l = open_with(nullptr, path("b"), "w");
    Zorv_ZorvIO_setlinebuf(l);
    Zorv_ZorvIO_write(l, "a\nb", 3);
    EXPECT_EQ(slurp(path("b")), "a\n");
    // The held "b" comes first, then all up to the last newline goes out: "bc\nd\n". Only "e"
    // waits, and the close writes it.
    Zorv_ZorvIO_write(l, "c\nd\ne", 5);
    EXPECT_EQ(slurp(path("b")), "a\nbc\nd\n");
    Zorv_ZorvIO_close(l);
    EXPECT_EQ(slurp(path("b")), "a\nbc\nd\ne");
}

TEST_F(IoTest, StandardErrorIsUnbufferedOnlyAsTheSystemOpensIt) {
    const std::string out = capture_fd2([&] {
        // The first request for one standard handle sets up all three, in slots 1 to 3.
        ZorvIO *err = Zorv_ZorvIO_stderr();
        EXPECT_EQ(err, &ZV_zorvio[3]);
        EXPECT_NE(ZV_zorvio[1], nullptr);
        EXPECT_NE(ZV_zorvio[2], nullptr);
        EXPECT_TRUE((*err)->flags & ZORVIO_F_UNBUF);
        Zorv_ZorvIO_write(err, "now", 3);
        EXPECT_EQ(lseek(2, 0, SEEK_CUR), 3) << "on the descriptor before write returns";
        // A second handle on the same descriptor is buffered like an ordinary one, so the offset
        // stays at 3 until it is closed. That close must not close descriptor 2, which the
        // standard handle still holds.
        ZorvIO *mine = ZorvIO_fdopen(2, "w");
        EXPECT_FALSE((*mine)->flags & ZORVIO_F_UNBUF);
        Zorv_ZorvIO_write(mine, "later", 5);
        EXPECT_EQ(lseek(2, 0, SEEK_CUR), 3);
        Zorv_ZorvIO_close(mine);
        EXPECT_NE(fcntl(2, F_GETFD), -1) << "standard error keeps its descriptor";
        // Runs while descriptor 2 still points at the capture file, so the standard handles are
        // gone before capture_fd2 restores it.
        ZorvIO_cleanup();
    });
    EXPECT_EQ(out, "nowlater");
}

TEST_F(IoTest, TerminalsAreLineBufferedAndFlushedBeforeReading) {
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0)
        GTEST_SKIP() << "no pseudo-terminals here";
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    termios tio;
    tcgetattr(slave, &tio);
    // Raw mode turns off echo and newline translation; otherwise "\n" could arrive at the master
    // as "\r\n" and the typed "y" would come back among the output.
    cfmakeraw(&tio);
    tcsetattr(slave, TCSANOW, &tio);
    // What is written on the slave side reaches the master when the kernel
    // gets round to it: read as much as should have come, however late; what
    // is still held back is what the buffer holds.
    auto take = [master](size_t want) {
        std::string s;
        char buf[64];
        while (s.size() < want) {
            ssize_t n = read(master, buf, std::min(sizeof buf, want - s.size()));
            if (n <= 0)
                break;
            s.append(buf, (size_t)n);
        }
        return s;
    };

    ZorvIO *out = ZorvIO_fdopen(slave, "w");
    // The input handle gets a duplicate, so that each handle closes a descriptor of its own.
    ZorvIO *in = ZorvIO_fdopen(dup(slave), "r");
    EXPECT_TRUE((*out)->flags & ZORVIO_F_LINEBUF);
    EXPECT_TRUE((*out)->flags & ZORVIO_F_TTY);
    const ZorvIOBuf *held = ZorvIOSelf(out, ZorvIOBuf);
    Zorv_ZorvIO_write(out, "a\nb", 3);
    EXPECT_EQ(take(2), "a\n");
    EXPECT_EQ(held->cur - held->start, 1) << "the unfinished line waits";
    // There is no newline in the prompt, so it joins the waiting "b": 9 bytes held, which the read
    // from the terminal must send out before it waits for input.
    Zorv_ZorvIO_write(out, "prompt> ", 8);
    ASSERT_EQ(write(master, "y\n", 2), 2);
    EXPECT_EQ(ZorvIO_getc(in), 'y');
    EXPECT_EQ(held->cur - held->start, 0) << "reading the terminal flushed the prompt";
    EXPECT_EQ(take(9), "bprompt> ");
    Zorv_ZorvIO_close(in);
    Zorv_ZorvIO_close(out);
    close(master);
}

TEST_F(IoTest, WritingAfterReadingGoesToTheLogicalPosition) {
    spew(path("a"), std::string(100, '.'));
    ZorvIO *f = open_with(nullptr, path("a"), "r+");
    char buf[10];
    EXPECT_EQ(Zorv_ZorvIO_read(f, buf, 10), 10);
    // Filling the read buffer has taken the descriptor past the 10 bytes handed out. The write
    // must first return to offset 10: "HERE" covers 10 to 13, tell gives 14 and 86 dots remain.
    EXPECT_EQ(Zorv_ZorvIO_write(f, "HERE", 4), 4);
    EXPECT_EQ(Zorv_ZorvIO_tell(f), 14);
    Zorv_ZorvIO_close(f);
    EXPECT_EQ(slurp(path("a")), std::string(10, '.') + "HERE" + std::string(86, '.'));
}

TEST_F(IoTest, UnreadAndThePendingLayer) {
    std::string text;
    for (int i = 0; i < 2000; i++)
        text += (char)('a' + i % 26);
    spew(path("a"), text);
    ZorvIO *f = open_with(nullptr, path("a"), "r+");
    char buf[64];
    ASSERT_EQ(Zorv_ZorvIO_read(f, buf, 5), 5);
    EXPECT_EQ(Zorv_ZorvIO_unread(f, buf, 5), 5);
    EXPECT_EQ(layers(f), "zorvio,unix") << "room in the read buffer: no pending layer";
    EXPECT_EQ(Zorv_ZorvIO_tell(f), 0);
    ASSERT_EQ(Zorv_ZorvIO_read(f, buf, 8), 8);
    EXPECT_EQ(std::string(buf, 8), "abcdefgh");

    // More than the buffer has room for: the rest goes to a pending layer.
    const std::string back = "0123456789AB";
    // Eight bytes have been read, so there is room for 8 of the 12 in front of the read position;
    // the other 4 need the pending layer. The position becomes 8 - 12 = -4.
    EXPECT_EQ(Zorv_ZorvIO_unread(f, back.data(), back.size()), (SSize_t)back.size());
    EXPECT_EQ(layers(f), "pending,zorvio,unix");
    EXPECT_EQ(Zorv_ZorvIO_tell(f), 8 - (Off_t)back.size());
    EXPECT_EQ(Zorv_ZorvIO_write(f, "x", 1), 0) << "no writing while bytes are pending";
    EXPECT_TRUE(ZorvIO_fast_gets(f));
    char got[20];
    ASSERT_EQ(Zorv_ZorvIO_read(f, got, 16), 16);
    // Reading 16 bytes crosses both layers: the 12 given back, then "ijkl" from where the file had
    // been left. From -4 that leads to 12.
    EXPECT_EQ(std::string(got, 16), back + "ijkl");
    EXPECT_EQ(layers(f), "zorvio,unix") << "the pending layer left once consumed";
    EXPECT_EQ(Zorv_ZorvIO_tell(f), 12);

    // Given back on an idle buffer, then consumed through the buffer protocol.
    Zorv_ZorvIO_seek(f, 0, SEEK_SET);
    EXPECT_EQ(ZorvIO_ungetc(f, 'Q'), 'Q');
    // -1 is the end-of-file value and not a character, so nothing is given back; the reads below
    // find just the "Q".
    EXPECT_EQ(ZorvIO_ungetc(f, -1), -1);
    EXPECT_EQ(Zorv_ZorvIO_tell(f), -1) << "one byte before the start";
    EXPECT_EQ(ZorvIO_getc(f), 'Q');
    EXPECT_EQ(ZorvIO_getc(f), 'a');

    // A pending layer that is sought away.
    Zorv_ZorvIO_seek(f, 26, SEEK_SET);
    ZorvIO_ungetc(f, '!');
    // more than the buffer holds
    std::string many(ZorvIOSelf(f, ZorvIOBuf)->size + 904, '#');
    Zorv_ZorvIO_unread(f, many.data(), many.size());
    EXPECT_EQ(layers(f).rfind("pending,", 0), 0u);
    // The seek discards what was given back, so the next byte is the file's own at offset 1.
    EXPECT_EQ(Zorv_ZorvIO_seek(f, 1, SEEK_SET), 0);
    EXPECT_EQ(ZorvIO_getc(f), 'b');
    Zorv_ZorvIO_close(f);
}

TEST_F(IoTest, TellOnAppendSeesOtherWriters) {
    spew(path("a"), "12345");
    ZorvIO *f = open_with(nullptr, path("a"), "a");
    Zorv_ZorvIO_write(f, "xyz", 3);
    spew(path("a"), "other", O_WRONLY | O_APPEND);
    // "xyz" was still held when the other 5 bytes were appended. The answer is 5 + 5 + 3 = 13,
    // where counting from the end seen at open would give 8.
    EXPECT_EQ(Zorv_ZorvIO_tell(f), 13);
    Zorv_ZorvIO_close(f);
    EXPECT_EQ(slurp(path("a")), "12345otherxyz");
}

TEST_F(IoTest, ABufferThatCannotBeAllocatedWorksEightBytesAtATime) {
    ZorvIO *f = open_with(":raw", path("a"), "w");
    ASSERT_NE(ZorvIO_push(f, &ZorvIO_zorvio, nullptr, nullptr), nullptr);
    ZorvIOBuf *b = ZorvIOSelf(f, ZorvIOBuf);
    // A size no allocation can satisfy, set before the first write makes the layer get its buffer.
    // It then falls back to 8 bytes: of the 19 written, two lots of 8 go below and "XYZ" waits for
    // the close.
    b->size = (Size_t)1 << 62;
    EXPECT_EQ(Zorv_ZorvIO_write(f, "0123456789abcdefXYZ", 19), 19);
    EXPECT_EQ(b->size, 8u);
    EXPECT_EQ(slurp(path("a")), "0123456789abcdef");
    Zorv_ZorvIO_close(f);
    EXPECT_EQ(slurp(path("a")), "0123456789abcdefXYZ");
}

// ---- the public functions ----

TEST_F(IoTest, FileRoundTripThroughThePublicFunctions) {
    ZorvIO *f = ZorvIO_open(path("a").c_str(), "w");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(ZorvIO_printf(f, "%s=%d;", "n", 42), 5);
    EXPECT_EQ(ZorvIO_puts(f, "text"), 4);
    // putc returns the number of bytes written, not the character. With the 5 and 4 bytes before
    // it the position is 10.
    EXPECT_EQ(ZorvIO_putc(f, 0xFF), 1);
    EXPECT_EQ(Zorv_ZorvIO_tell(f), 10);
    EXPECT_EQ(Zorv_ZorvIO_close(f), 0);
    // The first close emptied the slot, so a second one fails and does not touch another handle's
    // data.
    EXPECT_EQ(Zorv_ZorvIO_close(f), -1);

    f = ZorvIO_open(path("a").c_str(), "r");
    EXPECT_EQ(Zorv_ZorvIO_fileno(f) > 2, true);
    EXPECT_EQ(ZorvIO_getc(f), 'n');
    SV *pos = newSV(0);
    // The position is saved as 8 raw bytes in the scalar, taken here after one byte was read.
    // setpos wants exactly that length, which is why 7 bytes or an undefined value is refused
    // below.
    EXPECT_EQ(ZorvIO_getpos(f, pos), 0);
    EXPECT_EQ(SvCUR(pos), 8u);
    char buf[16] = {};
    EXPECT_EQ(Zorv_ZorvIO_read(f, buf, 8), 8);
    EXPECT_STREQ(buf, "=42;text");
    // Bytes come back unsigned, so 0xFF is 255 and cannot be confused with the -1 at the end of
    // the file.
    EXPECT_EQ(ZorvIO_getc(f), 255);
    EXPECT_EQ(ZorvIO_getc(f), -1);
    EXPECT_EQ(Zorv_ZorvIO_eof(f), 1);
    EXPECT_EQ(ZorvIO_setpos(f, pos), 0);
    EXPECT_EQ(ZorvIO_getc(f), '=');
    Zorv_sv_setpvn(pos, "1234567", 7);
    errno = 0;
    EXPECT_EQ(ZorvIO_setpos(f, pos), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(ZorvIO_setpos(f, &ZV_sv_undef), -1);
    SvREFCNT_dec(pos);
    // Four back from the end of 10 bytes is offset 6, the "e" of "text".
    EXPECT_EQ(Zorv_ZorvIO_seek(f, -4, SEEK_END), 0);
    EXPECT_EQ(Zorv_ZorvIO_read(f, buf, sizeof buf), 4);
    EXPECT_EQ(std::string(buf, 4), "ext\xff");
    EXPECT_EQ(Zorv_ZorvIO_close(f), 0);
    EXPECT_EQ(Zorv_ZorvIO_read(f, buf, 1), -1);
    EXPECT_EQ(errno, EBADF);

    char small[8];
    // Seven digits and the closing NUL fill the 8 bytes exactly. One more character would be an
    // overflow, which ends the process as the child shows.
    EXPECT_EQ(ZorvIO_sprintf(small, sizeof small, "%d", 1234567), 7);
    ChildResult r = run_in_child(
        [](void *) {
            char tiny[4];
            ZorvIO_sprintf(tiny, sizeof tiny, "%s", "toolong");
        },
        nullptr);
    EXPECT_EQ(r.err, "panic: my_vsnprintf overflow in ZorvIO_vsprintf\n");
    r = run_in_child([](void *) { ZorvIO_getname(nullptr, nullptr); }, nullptr);
    EXPECT_EQ(r.err, "Don't know how to get file name.\n");
}

TEST_F(IoTest, FlushAllReachesEveryHandle) {
    ZorvIO *a = ZorvIO_open(path("a").c_str(), "w");
    ZorvIO *b = ZorvIO_open(path("b").c_str(), "w");
    Zorv_ZorvIO_write(a, "A", 1);
    Zorv_ZorvIO_write(b, "B", 1);
    // A null handle means the whole table. Both files are read while their handles are still open,
    // so a close cannot be what wrote them.
    EXPECT_EQ(Zorv_ZorvIO_flush(nullptr), 0);
    EXPECT_EQ(slurp(path("a")), "A");
    EXPECT_EQ(slurp(path("b")), "B");
}

TEST_F(IoTest, ContextLayersComeFromTheStatementsHints) {
    COP cop{};
    COP *const saved = ZV_curcop;
    ZV_curcop = &cop;
    EXPECT_EQ(Zorv_ZorvIO_context_layers("r"), nullptr) << "no hint: no lexical layers";
    SV *key = Zorv_newSVpvn("open<", 5);
    SV *value = Zorv_newSVpvn(":raw", 4);
    // The layers are looked up under "open<" for reading and "open>" for writing. The hint bit and
    // the key are both needed: the next checks first lack the output bit and then have it without
    // a key.
    cop.cop_hints_hash = Zorv_refcounted_he_new(nullptr, key, value);
    cop.cop_hints = HINT_LEXICAL_IO_IN;
    // A null mode counts as reading, so the input layers are returned.
    const char *in = Zorv_ZorvIO_context_layers(nullptr);
    EXPECT_STREQ(in ? in : "(null)", ":raw");
    EXPECT_EQ(Zorv_ZorvIO_context_layers("w"), nullptr) << "the output hint is not set";
    cop.cop_hints |= HINT_LEXICAL_IO_OUT;
    EXPECT_EQ(Zorv_ZorvIO_context_layers("w"), nullptr) << "no \"open>\" key";
    Zorv_refcounted_he_free(cop.cop_hints_hash);
    SvREFCNT_dec(key);
    SvREFCNT_dec(value);
    // cop is a local variable, so the global pointer must be put back before the test returns.
    ZV_curcop = saved;
}
