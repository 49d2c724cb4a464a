// The numeric form of opening a handle, which the sysopen op and the ARGV loop use.
#include "harness.h"

#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace {

class DoioTest : public ZorvTest {};

// A layer that only records what it was asked to open.
SV *opened_target = nullptr;

// Stores the first open argument, or null when there is none, then pushes its own layer. A handle
// is allocated first if the caller brought none, since a layer needs one to sit on.
ZorvIO *record_open(ZorvIO_funcs *tab, ZorvIO_list *, IV, const char *mode, int, int, int,
                    ZorvIO *f, int narg, SV **args) {
    opened_target = narg > 0 ? args[0] : nullptr;
    if (!f)
        f = ZorvIO_allocate();
    return ZorvIO_push(f, tab, mode, nullptr);
}

// Zeroing the table leaves every callback but Open null. The name is stored as a pointer, so it
// must outlive the table; the callers pass literals.
ZorvIO_funcs recording_table(const char *name) {
    ZorvIO_funcs t;
    memset(&t, 0, sizeof t);
    t.fsize = sizeof t;
    t.name = name;
    t.size = sizeof(ZorvIOBase);
    t.Open = record_open;
    return t;
}

TEST_F(DoioTest, RawOpenTakesFlagsAndPermissions) {
    char tmpl[] = "/tmp/zorv_doio_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string path = std::string(tmpl) + "/raw";
    GV *gv = Zorv_gv_fetchpv("main::RAWFH", GV_ADD, SVt_PVIO);
    // The 1 after the length selects the numeric form, in which the O_ flags and the permissions
    // replace a mode string.
    ASSERT_TRUE(Zorv_do_openn(gv, path.c_str(), (I32)path.size(), 1, O_WRONLY | O_CREAT | O_EXCL,
                              0600, nullptr, nullptr, 0));
    IO *io = GvIOp(gv);
    // The type character follows the access flags: '>' for write-only, '+' for read and write, and
    // a space once closed.
    EXPECT_EQ(IoTYPE(io), '>');
    ASSERT_NE(IoOFP(io), nullptr);
    EXPECT_EQ(Zorv_ZorvIO_write(IoOFP(io), "abc", 3), 3);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // A usual umask such as 022 clears only group and other bits, which 0600 does not have.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The open leaves the file's stat data in this global; equal inodes show it describes this
    // file.
    EXPECT_EQ(ZV_statbuf.st_ino, st.st_ino);
    const int fd = Zorv_ZorvIO_fileno(IoIFP(io));
    EXPECT_EQ(fcntl(fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    EXPECT_TRUE(Zorv_do_close(gv, true));
    EXPECT_EQ(IoTYPE(io), ' ');
    // Exclusive creation of an existing file fails and leaves the handle closed.
    EXPECT_FALSE(Zorv_do_openn(gv, path.c_str(), (I32)path.size(), 1, O_WRONLY | O_CREAT | O_EXCL,
                               0600, nullptr, nullptr, 0));
    EXPECT_EQ(IoIFP(io), nullptr);
    // Without O_CREAT the permission argument is not used, so 0 will do.
    ASSERT_TRUE(
        Zorv_do_openn(gv, path.c_str(), (I32)path.size(), 1, O_RDWR, 0, nullptr, nullptr, 0));
    EXPECT_EQ(IoTYPE(io), '+');
    EXPECT_EQ(IoOFP(io), IoIFP(io));
    char buf[4] = {0};
    // Getting the three bytes back also shows that the earlier close wrote out the buffer and that
    // the failed exclusive open left the file alone.
    EXPECT_EQ(Zorv_ZorvIO_read(IoIFP(io), buf, 3), 3);
    EXPECT_STREQ(buf, "abc");
    EXPECT_TRUE(Zorv_do_close(gv, true));
    unlink(path.c_str());
    rmdir(tmpl);
}

TEST_F(DoioTest, RawOpenWithArgumentsPanics) {
    GV *gv = Zorv_gv_fetchpv("main::RAWFH2", GV_ADD, SVt_PVIO);
    // The panic ends the process, hence the child. A lambda converts to a plain function pointer
    // only without captures, so the glob travels through the void pointer.
    ChildResult r = run_in_child(
        [](void *p) {
            GV *g = (GV *)p;
            SV *a = &ZV_sv_undef;
            Zorv_do_openn(g, "x", 1, 1, O_RDONLY, 0, nullptr, &a, 1);
        },
        gv);
    EXPECT_NE(r.err.find("panic: sysopen with multiple args"), std::string::npos) << r.err;
}

TEST_F(DoioTest, ReferencesOpenThroughTheLayerOfTheirKindWhenOneIsDefined) {
    // Static because the layers are registered by address and handles point at them, as the funcs
    // comparison below relies on.
    static ZorvIO_funcs tables[] = {recording_table("Array"), recording_table("Hash"),
                                    recording_table("Code")};
    (void)ZorvIO_default_layers();
    for (ZorvIO_funcs &t : tables)
        ZorvIO_define_layer(&t);
    // The order must match tables, since index i pairs a target with its layer.
    SV *targets[] = {(SV *)Zorv_newAV(), (SV *)Zorv_newHV(), Zorv_newSV_type(SVt_PVCV)};
    GV *gv = Zorv_gv_fetchpv("main::REFFH", GV_ADD, SVt_PVIO);
    for (int i = 0; i < 3; i++) {
        SV *ref = sv_2mortal(Zorv_newRV_noinc(targets[i]));
        opened_target = nullptr;
        ASSERT_TRUE(Zorv_do_openn(gv, "<", 1, 0, 0, 0, nullptr, &ref, 1)) << tables[i].name;
        EXPECT_EQ(opened_target, ref) << tables[i].name;
        EXPECT_EQ((*IoIFP(GvIOp(gv)))->funcs, &tables[i]) << "the handle is that layer alone";
        EXPECT_TRUE(Zorv_do_close(gv, true));
    }
}

} // namespace
