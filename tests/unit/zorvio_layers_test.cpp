// The crlf and stdio layers where no program reaches them: giving back line
// ends, line-buffered text output, and handles exchanged with system streams.
#include "harness.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

namespace {

// Works handles and system streams against real files in a temporary directory and checks each
// result from outside the handle. open_with makes a handle; layers then names its stack, slurp
// shows which bytes have reached the file, and ZV_zorvio_fd_refcnt with fcntl tells who still
// holds the descriptor. ZorvIO_cleanup runs before a test, because the layer system keeps global
// state, and again in TearDown before the directory is removed.
class LayerTest : public ZorvTest {
  protected:
    std::string dir;

    void SetUp() override {
        ZorvTest::SetUp();
        ZorvIO_cleanup();
        unsetenv("ZORVIO");
        // mkdtemp replaces the six X in place, so the template has to be a writable array, and dir
        // is copied from it only after the call.
        char tmpl[] = "/tmp/zorvio_layers_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }

    void TearDown() override {
        ZorvIO_cleanup();
        std::string cmd = "rm -rf " + dir;
        EXPECT_EQ(system(cmd.c_str()), 0);
        ZorvTest::TearDown();
    }

    std::string path(const char *name) const { return dir + "/" + name; }
};

// Reads with plain system calls, so it sees what has reached the file and not what a handle still
// buffers. An absent file gives "<missing>", which cannot be mistaken for an empty one.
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

// The ASSERT macros return from the function they stand in, which must therefore be void; a
// failure here ends spew but not the calling test.
void spew(const std::string &p, const std::string &s) {
    int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, s.data(), s.size()), (ssize_t)s.size());
    close(fd);
}

std::string layers(ZorvIO *f) {
    std::string s;
    for (ZorvIO *l = f; ZorvIOValid(l); l = ZorvIONext(l))
        s += std::string(s.empty() ? "" : ",") + (*l)->funcs->name;
    return s;
}

// The path travels as the single open argument and -1 stands for no existing descriptor. A null
// layerstr gives the default stack, "zorvio,unix".
ZorvIO *open_with(const char *layerstr, const std::string &p, const char *mode) {
    SV *arg = sv_2mortal(newSVpv(p.c_str(), 0));
    return ZorvIO_openn(layerstr, mode, -1, 0, 0, nullptr, 1, &arg);
}

} // namespace

// The read of two characters uses three bytes, a CR LF, hence tell 3. Giving back one LF moves the
// position by two, to 1; a lone LF put back would leave it at 2.
TEST_F(LayerTest, CrlfUnreadOfALineEndPutsThePairBack) {
    spew(path("t"), "a\r\nb\r\n");
    ZorvIO *f = open_with(":crlf", path("t"), "r");
    ASSERT_NE(f, nullptr);
    char buf[8];
    ASSERT_EQ(Zorv_ZorvIO_read(f, buf, 2), 2);
    EXPECT_EQ(std::string(buf, 2), "a\n");
    EXPECT_EQ(Zorv_ZorvIO_tell(f), 3);
    EXPECT_EQ(Zorv_ZorvIO_unread(f, "\n", 1), 1);
    EXPECT_EQ(Zorv_ZorvIO_tell(f), 1) << "the LF went back as CR LF";
    ASSERT_EQ(Zorv_ZorvIO_read(f, buf, 3), 3);
    EXPECT_EQ(std::string(buf, 3), "\nb\n");
    EXPECT_EQ(layers(f), "crlf,zorvio,unix") << "no pending layer";
    Zorv_ZorvIO_close(f);
}

TEST_F(LayerTest, CrlfLineBufferedOutputGoesOutAtEachLineEnd) {
    ZorvIO *f = open_with(":crlf", path("o"), "w");
    ASSERT_NE(f, nullptr);
    Zorv_ZorvIO_setlinebuf(f);
    // The result counts the 3 characters passed in, not the 4 bytes they become in the file. Only
    // "b" waits for the close.
    EXPECT_EQ(Zorv_ZorvIO_write(f, "a\nb", 3), 3);
    EXPECT_EQ(slurp(path("o")), "a\r\n");
    Zorv_ZorvIO_close(f);
    EXPECT_EQ(slurp(path("o")), "a\r\nb");
}

TEST_F(LayerTest, ImportProbesTheModeTheDescriptorAllows) {
    FILE *stream = fopen(path("w").c_str(), "w");
    ASSERT_NE(stream, nullptr);
    // A null mode leaves importFILE to find one that suits the descriptor. The stack is the stdio
    // layer alone, as the stream is the bottom of it.
    ZorvIO *f = ZorvIO_importFILE(stream, nullptr);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(layers(f), "stdio");
    EXPECT_EQ((*f)->flags & (ZORVIO_F_CANREAD | ZORVIO_F_CANWRITE), ZORVIO_F_CANWRITE)
        << "r+ fails on a write-only descriptor, w is taken";
    EXPECT_EQ(ZorvIO_findFILE(f), stream);
    EXPECT_EQ(Zorv_ZorvIO_write(f, "hello", 5), 5);
    EXPECT_EQ(Zorv_ZorvIO_close(f), 0);
    EXPECT_EQ(slurp(path("w")), "hello");
}

TEST_F(LayerTest, ExportStacksAStreamAndReleaseTakesItAway) {
    spew(path("r"), "line one\nline two\n");
    ZorvIO *f = open_with(nullptr, path("r"), "r");
    ASSERT_NE(f, nullptr);
    const int fd = Zorv_ZorvIO_fileno(f);
    const I32 count = ZV_zorvio_fd_refcnt[fd];
    FILE *stream = ZorvIO_exportFILE(f, nullptr);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(layers(f), "stdio,zorvio,unix");
    EXPECT_EQ(ZV_zorvio_fd_refcnt[fd], count + 1) << "the stream holds the descriptor too";
    EXPECT_EQ(ZorvIO_findFILE(f), stream);
    char line[32];
    ASSERT_NE(fgets(line, sizeof line, stream), nullptr);
    EXPECT_STREQ(line, "line one\n");
    char buf[9];
    // A system stream may read ahead, so after fgets the descriptor can already be at the end of
    // the file. The second line is reached only if the handle takes it from the stream's buffer.
    ASSERT_EQ(Zorv_ZorvIO_read(f, buf, 9), 9) << "the handle reads through the stream";
    EXPECT_EQ(std::string(buf, 9), "line two\n");
    // Release removes the stdio layer and its hold on the descriptor but does not close the
    // stream, which the test still has to fclose.
    ZorvIO_releaseFILE(f, stream);
    EXPECT_EQ(layers(f), "zorvio,unix");
    EXPECT_EQ(ZV_zorvio_fd_refcnt[fd], count);
    Zorv_ZorvIO_close(f);
    fclose(stream); // the caller's now; its descriptor is already closed
}

TEST_F(LayerTest, FindingAStreamLeavesTheDescriptorCount) {
    ZorvIO *f = open_with(nullptr, path("n"), "w");
    ASSERT_NE(f, nullptr);
    const int fd = Zorv_ZorvIO_fileno(f);
    const I32 count = ZV_zorvio_fd_refcnt[fd];
    EXPECT_EQ(Zorv_ZorvIO_write(f, "via the handle\n", 15), 15);
    FILE *stream = ZorvIO_findFILE(f);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(layers(f), "stdio,zorvio,unix");
    EXPECT_EQ(ZV_zorvio_fd_refcnt[fd], count);
    EXPECT_EQ(slurp(path("n")), "via the handle\n") << "the handle was flushed first";
    // This text may sit in the stream's own buffer; closing the handle has to flush it. The
    // handle's text is already in the file, which keeps the two lines in order.
    fputs("via the stream\n", stream);
    EXPECT_EQ(Zorv_ZorvIO_close(f), 0) << "closing the handle closes the stream";
    EXPECT_EQ(slurp(path("n")), "via the handle\nvia the stream\n");
    EXPECT_EQ(fcntl(fd, F_GETFD), -1) << "and the descriptor";
}

TEST_F(LayerTest, ReleasingAFoundStreamLeavesTheDescriptorCount) {
    spew(path("f"), "abc");
    ZorvIO *f = open_with(nullptr, path("f"), "r");
    ASSERT_NE(f, nullptr);
    const int fd = Zorv_ZorvIO_fileno(f);
    const I32 count = ZV_zorvio_fd_refcnt[fd];
    FILE *stream = ZorvIO_findFILE(f);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(ZorvIO_findFILE(f), stream) << "a second find gives the same stream";
    EXPECT_EQ(ZV_zorvio_fd_refcnt[fd], count);
    ZorvIO_releaseFILE(f, stream);
    EXPECT_EQ(layers(f), "zorvio,unix");
    EXPECT_EQ(ZV_zorvio_fd_refcnt[fd], count);
    // A repeated release must change neither stack nor count, or it would take away the hold that
    // the unix layer still needs for the read below.
    ZorvIO_releaseFILE(f, stream); // nothing left to release
    EXPECT_EQ(layers(f), "zorvio,unix");
    EXPECT_EQ(ZV_zorvio_fd_refcnt[fd], count);
    char buf[4] = {0};
    EXPECT_EQ(Zorv_ZorvIO_read(f, buf, 3), 3);
    EXPECT_STREQ(buf, "abc");
    EXPECT_EQ(Zorv_ZorvIO_close(f), 0);
    EXPECT_EQ(ZV_zorvio_fd_refcnt[fd], count - 1);
    EXPECT_EQ(fcntl(fd, F_GETFD), -1) << "the last holder closed the descriptor";
    fclose(stream); // the caller's now
}

TEST_F(LayerTest, ClosingAnExportedHandleClosesTheLayersBeneath) {
    ZorvIO *f = open_with(nullptr, path("x"), "w");
    ASSERT_NE(f, nullptr);
    const int fd = Zorv_ZorvIO_fileno(f);
    const I32 count = ZV_zorvio_fd_refcnt[fd];
    FILE *stream = ZorvIO_exportFILE(f, nullptr);
    ASSERT_NE(stream, nullptr);
    fputs("through the stream\n", stream);
    EXPECT_EQ(Zorv_ZorvIO_close(f), 0);
    EXPECT_EQ(slurp(path("x")), "through the stream\n");
    // The count was taken before the export, which adds one. Ending at count - 1 means both the
    // stream's hold and that of the unix layer are gone.
    EXPECT_EQ(ZV_zorvio_fd_refcnt[fd], count - 1) << "no holder is left";
    EXPECT_EQ(fcntl(fd, F_GETFD), -1) << "and the descriptor is closed";
}

TEST_F(LayerTest, DuplicatingAnExportedHandleMakesOneStream) {
    spew(path("d"), "one\ntwo\n");
    // With 0 the copy shares the descriptor, with 2 it gets its own. Either way it must have one
    // stdio layer, not a copied one plus a new one.
    for (int flags : {0, 2}) {
        ZorvIO *f = open_with(nullptr, path("d"), "r");
        ASSERT_NE(f, nullptr);
        const int fd = Zorv_ZorvIO_fileno(f);
        FILE *stream = ZorvIO_exportFILE(f, nullptr);
        ASSERT_NE(stream, nullptr);
        ZorvIO *d = ZorvIO_fdupopen(f, nullptr, flags);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(layers(d), "stdio,zorvio,unix");
        // Noted before the close, since the handle cannot be asked afterwards.
        const int dfd = Zorv_ZorvIO_fileno(d);
        EXPECT_NE(ZorvIO_findFILE(d), stream) << "the copy has a stream of its own";
        EXPECT_EQ(fileno(ZorvIO_findFILE(d)), Zorv_ZorvIO_fileno(ZorvIONext(d)))
            << "on the descriptor of the layers copied beneath";
        char buf[5] = {0};
        EXPECT_EQ(Zorv_ZorvIO_read(d, buf, 4), 4);
        EXPECT_STREQ(buf, "one\n");
        EXPECT_EQ(Zorv_ZorvIO_close(d), 0);
        EXPECT_EQ(Zorv_ZorvIO_close(f), 0);
        EXPECT_EQ(fcntl(fd, F_GETFD), -1) << "flags " << flags;
        EXPECT_EQ(fcntl(dfd, F_GETFD), -1) << "flags " << flags;
    }
}
