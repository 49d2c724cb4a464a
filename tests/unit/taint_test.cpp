// The die-or-warn of the taint check and the suffix that names the mode; the
// set-id modes cannot be reached from a script run by an ordinary user.
#include "harness.h"
#include "stderr_capture.h"

namespace {

// Reads the globals when it is constructed and puts them back in its destructor, so later tests
// see the old values even if the test returns early. It has to be declared before the first
// assignment.
struct TaintState {
    U32 uid = ZV_uid, euid = ZV_euid, gid = ZV_gid, egid = ZV_egid;
    U8 tainted = ZV_tainted, warn = ZV_taint_warn;
    bool unsafe = ZV_unsafe;
    ~TaintState() {
        ZV_uid = uid;
        ZV_euid = euid;
        ZV_gid = gid;
        ZV_egid = egid;
        ZV_tainted = tainted;
        ZV_taint_warn = warn;
        ZV_unsafe = unsafe;
    }
};

// Real and effective ids are equal and both ZV_taint_warn and ZV_unsafe are off, so the check
// dies.
void refuse_untainted_minus_T(void *) {
    ZV_tainted = 1;
    ZV_uid = ZV_euid = 5;
    ZV_gid = ZV_egid = 7;
    ZV_taint_warn = 0;
    ZV_unsafe = false;
    Zorv_taint_proper(nullptr, "chdir");
}

void refuse_setgid(void *) {
    ZV_tainted = 1;
    ZV_uid = ZV_euid = 5;
    ZV_gid = 7;
    ZV_egid = 8;
    ZV_taint_warn = 0;
    ZV_unsafe = false;
    // "EXEC" fills the first %s and the mode suffix the second. Group 7 against 8 makes that
    // suffix setgid.
    Zorv_taint_proper("Insecure %s%s", "EXEC");
}

} // namespace

TEST_F(ZorvTest, TaintCheckWarnsOrDiesWithTheModeSuffix) {
    TaintState saved;
    ZV_uid = ZV_euid = 5;
    ZV_gid = ZV_egid = 7;
    ZV_unsafe = false;

    // Nothing tainted: nothing happens, whatever the mode.
    ZV_tainted = 0;
    ZV_taint_warn = 0;
    // These settings would end the process if ZV_tainted were set.
    Zorv_taint_proper(nullptr, "chdir");

    ZV_tainted = 1;
    struct Case {
        U32 euid, egid;
        U8 taint_warn;
        bool unsafe;
        const char *want;
    } cases[] = {
        {6, 8, 1, false, "Insecure dependency in kill while running setuid.\n"},
        {5, 8, 1, false, "Insecure dependency in kill while running setgid.\n"},
        {5, 7, 1, false, "Insecure dependency in kill while running with -t switch.\n"},
        {5, 7, 0, true, "Insecure dependency in kill while running with -T switch.\n"},
    };
    // The first row differs in both ids yet reports setuid: user ids are compared before group
    // ids, and both before the switches. In the last row ZV_unsafe alone turns dying into a
    // warning.
    for (const Case &c : cases) {
        ZV_euid = c.euid;
        ZV_egid = c.egid;
        ZV_taint_warn = c.taint_warn;
        ZV_unsafe = c.unsafe;
        StderrCapture cap;
        Zorv_taint_proper(nullptr, "kill");
        EXPECT_EQ(cap.take(), c.want);
    }

    ChildResult r = run_in_child(refuse_untainted_minus_T, nullptr);
    EXPECT_EQ(r.err, "Insecure dependency in chdir while running with -T switch.\n");
    EXPECT_EQ(r.status, 255);
    r = run_in_child(refuse_setgid, nullptr);
    EXPECT_EQ(r.err, "Insecure EXEC while running setgid.\n");
    EXPECT_EQ(r.status, 255);
}
