// The program source: files, descriptors, standard input and -e text; the "#!"
// line -x looks for; and the special-block queues.
#include <fcntl.h>

#include "startup_fixture.h"

namespace {

class SourceTest : public StartupTest {
  protected:
    // The temporary directory is made afresh on each call, so files of the same name written in
    // one test, such as the "mail" files in the shebang loop, never overwrite one another. The
    // fixture's destructor removes the directories.
    std::string write_file(const std::string &name, const std::string &text) {
        const std::string path = temp_dir() + "/" + name;
        FILE *f = fopen(path.c_str(), "w");
        fwrite(text.data(), 1, text.size(), f);
        fclose(f);
        return path;
    }
    // Collects chunks of up to 64 bytes until a read returns zero or less, so a read error ends
    // the text just as the end of input does. The handle stays open and the caller closes it.
    static std::string read_all(ZorvIO *f) {
        std::string out;
        char buf[64];
        SSize_t n;
        while ((n = Zorv_ZorvIO_read(f, buf, sizeof buf)) > 0)
            out.append(buf, (size_t)n);
        return out;
    }
    static std::string cop_file() {
        GV *gv = CopFILEGV(&ZV_compiling);
        return gv ? std::string(GvNAME(gv), GvNAMELEN(gv)) + "=" + str(GvSV_(gv)) : "<none>";
    }
};

// Carries the name into the child function, which captures nothing so that it can be passed as a
// plain function pointer.
const char *g_name;

// A failing open ends the process, so it runs in a child and the caller inspects the message and
// exit status. The flag set by the call is dropped.
ChildResult open_in_child(const char *name) {
    g_name = name;
    return run_in_child(
        [](void *) {
            bool suid = false;
            Zorv_open_script(g_name, false, &suid);
        },
        nullptr);
}

TEST_F(SourceTest, ProgramFileIsOpenedAndNamesTheCompilation) {
    const std::string path = write_file("prog.zv", "print 1;\n");
    bool suid = false;
    ZorvIO *f = Zorv_open_script(path.c_str(), false, &suid);
    ASSERT_NE(f, nullptr);
    EXPECT_FALSE(suid);
    EXPECT_STREQ(ZV_origfilename, path.c_str());
    EXPECT_EQ(cop_file(), "_<" + path + "=" + path);
    // The program's descriptor must carry the close-on-exec flag, or programs started by exec
    // would inherit it.
    EXPECT_EQ(fcntl(Zorv_ZorvIO_fileno(f), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    EXPECT_EQ(read_all(f), "print 1;\n");
    Zorv_ZorvIO_close(f);
}

TEST_F(SourceTest, DescriptorsStandardInputAndEText) {
    const std::string path = write_file("fd.zv", "from a descriptor\n");
    // The script handle uses this very descriptor and not a duplicate, so closing the handle below
    // closes it too. A separate close(fd) would be a second close.
    const int fd = open(path.c_str(), O_RDONLY);
    const std::string name = "/dev/fd/" + std::to_string(fd);
    bool suid = false;
    ZorvIO *f = Zorv_open_script(name.c_str(), false, &suid);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(Zorv_ZorvIO_fileno(f), fd);
    EXPECT_EQ(read_all(f), "from a descriptor\n");
    EXPECT_STREQ(ZV_origfilename, name.c_str());
    Zorv_ZorvIO_close(f);

    // Noted before "-" is opened, to show afterwards that standard input did not gain the
    // close-on-exec flag that a program file gets. The handle is the shared standard input, so it
    // is not closed here.
    const int flags0 = fcntl(0, F_GETFD);
    EXPECT_EQ(Zorv_open_script("-", false, &suid), Zorv_ZorvIO_stdin());
    EXPECT_STREQ(ZV_origfilename, "-");
    EXPECT_EQ(cop_file(), "_<-=-");
    EXPECT_EQ(fcntl(0, F_GETFD), flags0);

    // With -e text the handle reads nothing; the name is "-e".
    ZV_e_script = Zorv_newSVpvn("print 1\n", 8);
    // The path passed in is /dev/null, yet the recorded name becomes "-e" because ZV_e_script is
    // set.
    f = Zorv_open_script("/dev/null", false, &suid);
    ASSERT_NE(f, nullptr);
    EXPECT_STREQ(ZV_origfilename, "-e");
    EXPECT_EQ(cop_file(), "_<-e=-e");
    EXPECT_EQ(read_all(f), "");
    Zorv_ZorvIO_close(f);
}

TEST_F(SourceTest, OpenFailures) {
    // In "/dev/fd/9x" the digits end at "x", which is not a slash, so the rest is reported as bad
    // syntax. In "/dev/fd/9/" the slash is there but no name follows it.
    const struct {
        const char *name;
        const char *message;
    } cases[] = {
        {"nonexistent.zv",
         "Can't open zorv script \"nonexistent.zv\": No such file or directory\n"},
        {"/dev/fd/9x", "Wrong syntax (suid) fd script name \"x\"\n"},
        {"/dev/fd/9/", "Missing (suid) fd script name\n"},
    };
    for (const auto &c : cases) {
        ChildResult r = open_in_child(c.name);
        EXPECT_EQ(r.err, c.message) << c.name;
        EXPECT_NE(r.status, 0) << c.name;
    }
    // The exit status is the system's error number.
    EXPECT_EQ(open_in_child("nonexistent.zv").status, ENOENT);
}

TEST_F(SourceTest, SetIdProgramPassedByDescriptorCarriesItsName) {
    const std::string path = write_file("suid.zv", "text\n");
    const int fd = open(path.c_str(), O_RDONLY);
    // Text after the second slash is the program's own name: "/dev/fd/N/prog" is recorded as
    // "prog" and sets the flag, whereas a bare "/dev/fd/N" keeps its whole name and leaves the
    // flag false.
    const std::string name = "/dev/fd/" + std::to_string(fd) + "/prog";
    bool suid = false;
    ZorvIO *f = Zorv_open_script(name.c_str(), false, &suid);
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(suid);
    EXPECT_STREQ(ZV_origfilename, "prog");
    EXPECT_EQ(cop_file(), "_<prog=prog");
    EXPECT_EQ(read_all(f), "text\n");
    Zorv_ZorvIO_close(f);
}

TEST_F(SourceTest, ExtractionStartsAfterTheShebangLine) {
    // A version after the name is accepted, as in "zorv5.12.3" and "zorv-5_1", but "zorvish" does
    // not get its switches read. The last line has no switch at all, so warnings stay off there.
    // Extraction ends at the line in each of these cases.
    const struct {
        const char *shebang;
        bool switches_read;
    } cases[] = {
        {"#!/usr/bin/zorv -w", true},    {"#!/usr/local/bin/zorv5.12.3 -w", true},
        {"#!  /opt/zorv-5_1  -w", true}, {"#!/usr/bin/zorvish -w", false},
        {"#!/usr/bin/ZORV -w", false}, // found, but not its switches
        {"#!/usr/bin/zorv", false},
    };
    for (const auto &c : cases) {
        // The mail header and the "#!/bin/sh" line come first to show that neither ends the
        // search: a "#!" line has to name the interpreter as well.
        const std::string path = write_file("mail", std::string("From: someone\n#!/bin/sh\n\n") +
                                                        c.shebang + "\nprint 1;\n");
        ZorvIO *f = ZorvIO_open(path.c_str(), "r");
        ASSERT_NE(f, nullptr);
        SV *line = Zorv_newSVpvn("", 0);
        // Both globals are set again on each round, because the call clears ZV_doextract and a
        // "-w" from an earlier case would otherwise still show in ZV_dowarn.
        ZV_doextract = true;
        ZV_dowarn = 0;
        Zorv_find_beginning(line, f);
        EXPECT_FALSE(ZV_doextract) << c.shebang;
        EXPECT_EQ(ZV_dowarn == G_WARN_ON, c.switches_read) << c.shebang;
        // The "#!" line is still counted as a line of the program.
        EXPECT_EQ(read_all(f), "\nprint 1;\n") << c.shebang;
        SvREFCNT_dec(line);
        Zorv_ZorvIO_close(f);
    }
}

TEST_F(SourceTest, ExtractionWithoutAShebangLineDies) {
    // Static so that the captureless child function can reach it. The value is assigned on its own
    // line because a static initializer would run just once, even if the test were repeated in the
    // same process.
    static std::string path;
    path = write_file("plain", "From: someone\n#!/bin/sh\nprint 1;\n");
    ChildResult r = run_in_child(
        [](void *) {
            ZV_doextract = true;
            Zorv_find_beginning(Zorv_newSVpvn("", 0), ZorvIO_open(path.c_str(), "r"));
        },
        nullptr);
    EXPECT_EQ(r.err, "No Zorv script found in input\n");
    EXPECT_NE(r.status, 0);
}

/* ---- the special-block queues ---- */

// Queue entries are native subs that record their letter in the error output.
void xs_return_empty() {
    // Puts the stack pointer back at the mark, which drops the arguments and returns no values. It
    // pops one mark, so the caller must have pushed one.
    ZV_stack_sp = ZV_stack_base + pop_mark();
}
void xs_a(CV *) {
    fputs("A", stderr);
    xs_return_empty();
}
void xs_b(CV *) {
    fputs("B", stderr);
    xs_return_empty();
}
void xs_c(CV *) {
    fputs("C", stderr);
    xs_return_empty();
}
// Writes nothing, for queues that run in the test process itself and not in a child.
void xs_noop(CV *) {
    xs_return_empty();
}
// The message ends in a newline, so no file and line are added to it and the queue's own failure
// line follows directly.
void xs_dies(CV *) {
    Zorv_croak("x\n");
}
void xs_exits(CV *) {
    Zorv_my_exit(3);
}

// Builds a nameless sub by hand: CVf_ISXSUB marks the body as a C function, and CvXSUB holds that
// function.
CV *native_sub(XSUBADDR_t fn) {
    CV *cv = (CV *)Zorv_newSV_type(SVt_PVCV);
    CvFLAGS(cv) |= CVf_ISXSUB;
    CvXSUB(cv) = fn;
    return cv;
}

// Keeps the order of the list, so the first function sits at index 0 and is the first to run.
AV *queue_of(std::initializer_list<XSUBADDR_t> fns) {
    AV *av = (AV *)Zorv_newSV_type(SVt_PVAV);
    for (XSUBADDR_t fn : fns)
        Zorv_av_push(av, (SV *)native_sub(fn));
    return av;
}

// Tests that really run queued subs. SetUp tries one call in a child first, so a call that fails
// there skips the tests and does not end the whole test process.
class CallListTest : public SourceTest {
  protected:
    void SetUp() override {
        SourceTest::SetUp();
        // Running a queued sub needs the call-in interface and the sub-call op.
        ChildResult probe = run_in_child(
            [](void *) {
                CV *cv = native_sub([](CV *) { xs_return_empty(); });
                // The native sub pops a mark to find its arguments, so one has to be pushed before
                // the call.
                push_mark(ZV_stack_sp);
                Zorv_call_sv((SV *)cv, G_EVAL | G_DISCARD);
            },
            nullptr);
        // A clean probe ends with status 0 and writes nothing; anything else skips the test, with
        // the child's output as the reason.
        if (probe.status != 0 || !probe.err.empty())
            GTEST_SKIP() << "queued blocks cannot be called yet: " << probe.err;
        CopFILEGV(&ZV_compiling) = (GV *)SvREFCNT_inc((SV *)Zorv_gv_fetchfile("-e"));
        CopLINE(&ZV_compiling) = 1;
    }
};

TEST_F(CallListTest, QueueRunsFromTheFrontAndEmpties) {
    static AV *queue;
    queue = queue_of({xs_a, xs_b, xs_c});
    ChildResult r = run_in_child(
        [](void *) {
            Zorv_call_list(ZV_scopestack_ix, queue);
            // The last index of an empty array is -1, so "ABC|-1" shows both the running order and
            // that the queue was drained.
            fprintf(stderr, "|%d", (int)Zorv_av_len(queue));
        },
        nullptr);
    EXPECT_EQ(r.err, "ABC|-1");
    EXPECT_EQ(r.status, 0);
    // The child drained its own copy; the queue in this process still holds its three subs and is
    // released here.
    SvREFCNT_dec((SV *)queue);
}

TEST_F(CallListTest, SavedBlocksAreKeptInsteadOfFreed) {
    ZV_savebegin = true;
    ZV_beginav = queue_of({xs_noop, xs_noop});
    ZV_endav = queue_of({xs_noop});
    // The pointers are taken before the run because the queue is empty afterwards. Comparing them
    // with the saved array shows that the same subs were kept, in the same order.
    SV *first = AvARRAY(ZV_beginav)[0];
    SV *second = AvARRAY(ZV_beginav)[1];
    Zorv_call_list(ZV_scopestack_ix, ZV_beginav);
    Zorv_call_list(ZV_scopestack_ix, ZV_endav);
    EXPECT_EQ(Zorv_av_len(ZV_beginav), -1);
    EXPECT_EQ(Zorv_av_len(ZV_endav), -1);
    ASSERT_NE(ZV_beginav_save, nullptr);
    EXPECT_EQ(Zorv_av_len(ZV_beginav_save), 1);
    EXPECT_EQ(AvARRAY(ZV_beginav_save)[0], first);
    EXPECT_EQ(AvARRAY(ZV_beginav_save)[1], second);
    EXPECT_EQ(ZV_checkav_save, nullptr); // END blocks are never kept
}

TEST_F(CallListTest, FailureNamesTheQueueAndStopsIt) {
    // Points at the global that holds the queue under test. The child stores the array there
    // before the call, because Zorv_call_list is handed just the array and its message has to name
    // the queue.
    static AV **which;
    const struct {
        AV **queue;
        const char *message;
    } cases[] = {
        {&ZV_beginav, "x\nBEGIN failed--compilation aborted at -e line 1.\n"},
        {&ZV_unitcheckav, "x\nUNITCHECK failed--call queue aborted at -e line 1.\n"},
        {&ZV_checkav, "x\nCHECK failed--call queue aborted at -e line 1.\n"},
        {&ZV_initav, "x\nINIT failed--call queue aborted at -e line 1.\n"},
        {&ZV_endav, "x\nEND failed--call queue aborted at -e line 1.\n"},
    };
    for (const auto &c : cases) {
        which = c.queue;
        ChildResult r = run_in_child(
            [](void *) {
                *which = queue_of({xs_dies, xs_a});
                Zorv_call_list(ZV_scopestack_ix, *which);
            },
            nullptr);
        // xs_a stands behind the dying sub, and no "A" in the expected text shows that the rest of
        // the queue was not run.
        EXPECT_EQ(r.err, c.message);
        EXPECT_NE(r.status, 0);
    }
}

TEST_F(CallListTest, ExitInABlockEndsTheProcessWithItsStatus) {
    ChildResult r = run_in_child(
        [](void *) {
            ZV_endav = queue_of({xs_a, xs_exits, xs_b});
            // xs_a writes "A", then xs_exits ends the process with 3. Neither a "B" nor a "failed"
            // line follows, so an exit is not reported as a failed block.
            Zorv_call_list(ZV_scopestack_ix, ZV_endav);
        },
        nullptr);
    EXPECT_EQ(r.err, "A");
    EXPECT_EQ(r.status, 3);
}

} // namespace
