// send and recv on a socket pair: no script can make a socket yet, so the ops run
// by hand on globs whose handles wrap the two ends.
#include "pp_run.h"

#include <sys/socket.h>
#include <unistd.h>

namespace {

// Passes real bytes between two connected Unix stream sockets by running the send and recv ops by
// hand. SetUp wraps each end in a glob's IO, and the helpers push handle, buffer and numbers above
// one mark. Handles made by wrap are also listed in wrapped, so TearDown can close them before the
// base class cleans up.
class SysioTest : public PpTest {
  protected:
    GV *left = nullptr;
    GV *right = nullptr;
    std::vector<GV *> wrapped;

    void SetUp() override {
        PpTest::SetUp();
        int fd[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fd), 0);
        left = wrap("main::LEFT", fd[0]);
        right = wrap("main::RIGHT", fd[1]);
    }

    void TearDown() override {
        for (GV *gv : wrapped)
            Zorv_io_close(GvIOp(gv), false);
        PpTest::TearDown();
    }

    GV *wrap(const char *name, int fd) {
        GV *gv = Zorv_gv_fetchpv(name, GV_ADD, SVt_PVIO);
        IO *io = GvIOp(gv);
        // One handle serves both directions and owns the descriptor from here on.
        IoIFP(io) = IoOFP(io) = ZorvIO_fdopen(fd, "r+");
        IoTYPE(io) = 's';
        wrapped.push_back(gv);
        return gv;
    }

    SV *send(GV *gv, SV *msg, IV flags = 0) {
        return run1(op(OP_SEND, OPf_WANT_SCALAR, 3), {(SV *)gv, msg, iv(flags)}, 1);
    }
    SV *recv(GV *gv, SV *buf, IV len, IV flags = 0) {
        return run1(op(OP_RECV, OPf_WANT_SCALAR, 4), {(SV *)gv, buf, iv(len), iv(flags)}, 1);
    }
};

TEST_F(SysioTest, SendAndRecvMoveTheWholeMessage) {
    SV *n = send(left, pv("hello"));
    ASSERT_TRUE(SvIOK(n));
    EXPECT_EQ(SvIVX(n), 5);
    SV *buf = Zorv_sv_2mortal(Zorv_newSV(0));
    SV *from = recv(right, buf, 100);
    EXPECT_TRUE(SvOK(from)); // the sender's address, empty for an unnamed socket
    EXPECT_EQ(std::string(SvPVX(buf), SvCUR(buf)), "hello");
    EXPECT_FALSE(SvUTF8(buf));
}

TEST_F(SysioTest, RecvTakesNoMoreThanTheLengthAndPeeksWithItsFlags) {
    send(right, pv("abcdef"));
    SV *buf = Zorv_sv_2mortal(Zorv_newSVpv("previous contents", 0));
    // Peeking leaves the bytes queued, so the next read starts at "a" again.
    recv(left, buf, 3, MSG_PEEK);
    // Read up to the NUL, so leftovers of the longer previous contents would show.
    EXPECT_EQ(std::string(SvPVX(buf)), "abc");
    recv(left, buf, 4);
    EXPECT_EQ(std::string(SvPVX(buf)), "abcd");
    // Asking for 10 with two bytes left returns those two.
    recv(left, buf, 10);
    EXPECT_EQ(std::string(SvPVX(buf)), "ef");
}

TEST_F(SysioTest, SendCountsCharactersOnAUtf8Handle) {
    ASSERT_TRUE(ZorvIO_binmode(IoOFP(GvIOp(left)), 's', 0, ":utf8"));
    ASSERT_TRUE(ZorvIO_binmode(IoIFP(GvIOp(right)), 's', 0, ":utf8"));
    SV *n = send(left, pv("a\xE2\x98\xBA", true));
    // Four bytes were sent, but they are two characters.
    EXPECT_EQ(SvIVX(n), 2);
    SV *buf = Zorv_sv_2mortal(Zorv_newSV(0));
    recv(right, buf, 10);
    EXPECT_EQ(std::string(SvPVX(buf), SvCUR(buf)), "a\xE2\x98\xBA");
    EXPECT_TRUE(SvUTF8(buf));
}

TEST_F(SysioTest, AFailedSystemCallGivesUndef) {
    // recv on something that is no socket: the system's answer, not a die
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    // wrap registers the read end for TearDown, so only the write end is closed here.
    GV *gv = wrap("main::NOTSOCK", p[0]);
    close(p[1]);
    SV *buf = Zorv_sv_2mortal(Zorv_newSV(0));
    // Undef marks the failure; a successful recv gives a defined address, even if empty.
    EXPECT_FALSE(SvOK(recv(gv, buf, 4)));
    EXPECT_EQ(errno, ENOTSOCK);
}

} // namespace
