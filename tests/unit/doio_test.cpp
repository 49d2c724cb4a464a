// The numeric form of opening a handle, which the sysopen op and the ARGV loop use.
#include "harness.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace {

class DoioTest : public ZorvTest {};

TEST_F(DoioTest, RawOpenTakesFlagsAndPermissions) {
    char tmpl[] = "/tmp/zorv_doio_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string path = std::string(tmpl) + "/raw";
    GV *gv = Zorv_gv_fetchpv("main::RAWFH", GV_ADD, SVt_PVIO);
    ASSERT_TRUE(Zorv_do_openn(gv, path.c_str(), (I32)path.size(), 1, O_WRONLY | O_CREAT | O_EXCL,
                              0600, nullptr, nullptr, 0));
    IO *io = GvIOp(gv);
    EXPECT_EQ(IoTYPE(io), '>');
    ASSERT_NE(IoOFP(io), nullptr);
    EXPECT_EQ(Zorv_ZorvIO_write(IoOFP(io), "abc", 3), 3);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(ZV_statbuf.st_ino, st.st_ino);
    const int fd = Zorv_ZorvIO_fileno(IoIFP(io));
    EXPECT_EQ(fcntl(fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    EXPECT_TRUE(Zorv_do_close(gv, true));
    EXPECT_EQ(IoTYPE(io), ' ');
    // Exclusive creation of an existing file fails and leaves the handle closed.
    EXPECT_FALSE(Zorv_do_openn(gv, path.c_str(), (I32)path.size(), 1, O_WRONLY | O_CREAT | O_EXCL,
                               0600, nullptr, nullptr, 0));
    EXPECT_EQ(IoIFP(io), nullptr);
    ASSERT_TRUE(
        Zorv_do_openn(gv, path.c_str(), (I32)path.size(), 1, O_RDWR, 0, nullptr, nullptr, 0));
    EXPECT_EQ(IoTYPE(io), '+');
    EXPECT_EQ(IoOFP(io), IoIFP(io));
    char buf[4] = {0};
    EXPECT_EQ(Zorv_ZorvIO_read(IoIFP(io), buf, 3), 3);
    EXPECT_STREQ(buf, "abc");
    EXPECT_TRUE(Zorv_do_close(gv, true));
    unlink(path.c_str());
    rmdir(tmpl);
}

TEST_F(DoioTest, RawOpenWithArgumentsPanics) {
    GV *gv = Zorv_gv_fetchpv("main::RAWFH2", GV_ADD, SVt_PVIO);
    ChildResult r = run_in_child(
        [](void *p) {
            GV *g = (GV *)p;
            SV *a = &ZV_sv_undef;
            Zorv_do_openn(g, "x", 1, 1, O_RDONLY, 0, nullptr, &a, 1);
        },
        gv);
    EXPECT_NE(r.err.find("panic: sysopen with multiple args"), std::string::npos) << r.err;
}

} // namespace
