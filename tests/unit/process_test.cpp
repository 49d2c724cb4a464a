// Process services: the environment setters, children on pipes and the
// child-status rule.
#include "harness.h"

#include <errno.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

extern char **environ;

namespace {

class ProcessTest : public ZorvTest {};

// Counting whole entries finds a duplicate that getenv would hide, since it answers with one
// match. The prefix passed in carries its "=", so longer names that start the same way do not
// count.
int S_count_entries(const char *prefix) {
    int n = 0;
    for (char **e = environ; e && *e; e++)
        if (strncmp(*e, prefix, strlen(prefix)) == 0)
            n++;
    return n;
}

// The blocks putenv keeps are the environment's: the check runs in a child.
void S_setenv_child(void *) {
    Zorv_my_setenv("ZORV_PROC_T", "one");
    Zorv_my_setenv("ZORV_PROC_T", "two");
    STRLEN len = 0;
    const char *v = Zorv_getenv_len("ZORV_PROC_T", &len);
    if (!v || strcmp(v, "two") != 0 || len != 3 || S_count_entries("ZORV_PROC_T=") != 1)
        _exit(1);
    Zorv_my_setenv("ZORV_PROC_T", nullptr);
    // Exit code 1 means the replacement failed and 2 the removal; _exit also keeps the child from
    // running the test program's exit handlers.
    _exit(getenv("ZORV_PROC_T") || Zorv_getenv_len("ZORV_PROC_T", &len) ? 2 : 0);
}

TEST_F(ProcessTest, SetenvReplacesAndNullRemoves) {
    ChildResult r = run_in_child(S_setenv_child, nullptr);
    EXPECT_EQ(r.status, 0) << r.err;
}

void S_clear_child(void *) {
    std::string name(100, 'N');
    setenv(name.c_str(), "long", 1);
    // An entry without "=" that no unsetenv can name.
    static char bare[] = "NO_EQUALS_SIGN";
    putenv(bare);
    Zorv_my_clearenv();
    _exit(environ && environ[0] ? 1 : 0);
}

TEST_F(ProcessTest, ClearenvEmptiesLongAndBareEntries) {
    ChildResult r = run_in_child(S_clear_child, nullptr);
    EXPECT_EQ(r.status, 0) << r.err;
}

TEST_F(ProcessTest, Wait4pidOfZeroDoesNotWait) {
    int status = 12345;
    EXPECT_EQ(Zorv_wait4pid(0, &status, 0), -1);
    EXPECT_EQ(status, 12345);
}

TEST_F(ProcessTest, ForkingPopenAndPcloseReapTheChild) {
    ZorvIO *f = Zorv_my_popen("-", "r");
    if (!f) {
        // The child: its standard output is the pipe.
        (void)!write(1, "hi", 2);
        // The parent sees this exit code as 3 << 8, that is 768; 99 would mean ZV_forkprocess was
        // not 0 in the child.
        _exit(ZV_forkprocess == 0 ? 3 : 99);
    }
    // The descriptor is the index of the child's pid in ZV_fdpid and must be read while f is still
    // open.
    const int fd = Zorv_ZorvIO_fileno(f);
    EXPECT_GT(ZV_forkprocess, 0);
    SV **svp = Zorv_av_fetch(ZV_fdpid, fd, 0);
    ASSERT_NE(svp, nullptr);
    EXPECT_EQ(SvIVX(*svp), (IV)ZV_forkprocess);
    char buf[8] = {0};
    EXPECT_EQ(Zorv_ZorvIO_read(f, buf, sizeof buf), 2);
    EXPECT_STREQ(buf, "hi");
    // errno starts non-zero, so the 0 found after pclose must have been set during that call.
    errno = 99;
    EXPECT_EQ(Zorv_my_pclose(f), 3 << 8);
    EXPECT_EQ(errno, 0);
    EXPECT_EQ(Zorv_av_fetch(ZV_fdpid, fd, 0), nullptr);
}

TEST_F(ProcessTest, ChildStatusRule) {
    // An exit code stays in the high byte and a signal in the low bits, with 128 added for a core
    // dump: SIGSEGV gives 11 + 128 = 139. A stopped child has not ended, so it counts as 0.
    struct Case {
        int native;
        I32 status;
    } cases[] = {{0, 0},       {3 << 8, 768},
                 {SIGKILL, 9}, {SIGSEGV | 0x80, SIGSEGV | 128},
                 {-1, -1},     {(SIGSTOP << 8) | 0x7f, 0}};
    for (const Case &c : cases) {
        Zorv_set_child_status(c.native);
        EXPECT_EQ(ZV_statusvalue, c.status) << c.native;
        EXPECT_EQ(ZV_statusvalue_posix, c.native);
    }
    ZV_statusvalue = ZV_statusvalue_posix = 0;
}

} // namespace
