// Reading records of $/ from handles with and without direct buffer access.
#include "value_helpers.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

class SvGetsTest : public ::testing::TestWithParam<const char *> {
  protected:
    std::string dir;

    void SetUp() override {
        zorv_test_setup();
        ZorvIO_cleanup();
        unsetenv("ZORVIO");
        ZV_curcop = runtime_cop();
        char tmpl[] = "/tmp/sv_gets_test_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override {
        SvREFCNT_dec(ZV_rs);
        ZV_rs = nullptr;
        ZorvIO_cleanup();
        EXPECT_EQ(system(("rm -rf " + dir).c_str()), 0);
        zorv_test_teardown();
    }

    // A file holding data, opened with the layers under test.
    ZorvIO *open_data(const std::string &data) { return open_with(data, GetParam()); }

    ZorvIO *open_with(const std::string &data, const char *layers) {
        const std::string p = dir + "/data";
        const int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        EXPECT_EQ(write(fd, data.data(), data.size()), (ssize_t)data.size());
        close(fd);
        SV *arg = Zorv_sv_2mortal(Zorv_newSVpvn(p.data(), p.size()));
        ZorvIO *f = ZorvIO_openn(layers, "r", -1, 0, 0, nullptr, 1, &arg);
        EXPECT_NE(f, nullptr);
        return f;
    }

    static void set_rs(SV *rs) {
        SvREFCNT_dec(ZV_rs);
        ZV_rs = rs;
    }

    // Every record up to the end of the file.
    static std::vector<std::string> records(ZorvIO *f) {
        std::vector<std::string> out;
        SV *sv = Zorv_sv_2mortal(Zorv_newSV(0));
        while (Zorv_sv_gets(sv, f, 0)) {
            out.emplace_back(SvPVX(sv), SvCUR(sv));
            if (out.size() > 100000)
                break;
        }
        Zorv_ZorvIO_close(f);
        return out;
    }
    using Recs = std::vector<std::string>;
};

TEST_P(SvGetsTest, LinesEndAtTheSeparator) {
    set_rs(Zorv_newSVpvn("\n", 1));
    EXPECT_EQ(records(open_data("a\nbb\n\nccc")), (Recs{"a\n", "bb\n", "\n", "ccc"}));
    EXPECT_EQ(records(open_data("")), Recs{});

    // A two-byte separator whose last byte also stands alone in the data.
    set_rs(Zorv_newSVpvn("ab", 2));
    EXPECT_EQ(records(open_data("xbyabzbab")), (Recs{"xbyab", "zbab"}));
    EXPECT_EQ(records(open_data("b")), (Recs{"b"}));

    // While compiling the separator is always a newline.
    ZV_curcop = &ZV_compiling;
    EXPECT_EQ(records(open_data("1ab\n2")), (Recs{"1ab\n", "2"}));
}

TEST_P(SvGetsTest, ParagraphModeSkipsRunsOfNewlines) {
    set_rs(Zorv_newSVpvn("", 0));
    EXPECT_EQ(records(open_data("\n\n\npara one\nline\n\n\n\n\npara two\n")),
              (Recs{"para one\nline\n\n", "para two\n"}));
    EXPECT_EQ(records(open_data("\n\n\n")), Recs{});
}

TEST_P(SvGetsTest, RecordsOfFixedLength) {
    set_rs(Zorv_newRV_noinc(Zorv_newSViv(3)));
    EXPECT_EQ(records(open_data("abcdefgh")), (Recs{"abc", "def", "gh"}));

    // A reference to a count that is not positive separates by its own text.
    set_rs(Zorv_newRV_noinc(Zorv_newSViv(0)));
    STRLEN len;
    const char *text = Zorv_sv_2pv_flags(ZV_rs, &len, 0);
    const std::string sep(text, len);
    EXPECT_EQ(records(open_data("left" + sep + "right")), (Recs{"left" + sep, "right"}));
}

TEST_P(SvGetsTest, WholeFileInOneRecord) {
    set_rs(Zorv_newSV(0));
    std::string big;
    for (int i = 0; i < 10000; i++)
        big += (char)('a' + i % 26);
    big[5000] = '\n';
    big[8191] = '\0';
    EXPECT_EQ(records(open_data(big)), Recs{big});
}

TEST_P(SvGetsTest, LongAndShortLinesAcrossBufferRefills) {
    set_rs(Zorv_newSVpvn("\r\n", 2));
    std::string data;
    Recs want;
    for (int len : {1, 90, 3, 300, 5000, 2, 4093, 0, 200, 7}) {
        std::string line(len, 'x');
        for (int i = 0; i < len; i++)
            line[i] = (char)('a' + (i * 7 + len) % 26);
        line += "\r\n";
        want.push_back(line);
        data += line;
    }
    want.push_back("tail\r");
    data += "tail\r";
    EXPECT_EQ(records(open_data(data)), want);
}

// A value that already has a small buffer takes short lines out of a big read
// buffer without growing; longer ones grow it as far as needed.
TEST_P(SvGetsTest, SmallBuffersStaySmallForShortLines) {
    set_rs(Zorv_newSVpvn("\n", 1));
    std::string data;
    Recs want;
    for (int len = 1; len < 300; len += 1) {
        std::string line(len, (char)('a' + len % 26));
        line += '\n';
        want.push_back(line);
        data += line;
    }
    ZorvIO *f = open_data(data);
    Recs got;
    size_t grown = 0;
    for (;;) {
        SV *sv = Zorv_sv_2mortal(Zorv_newSV(0));
        Zorv_sv_grow(sv, 100);
        const STRLEN len = SvLEN(sv);
        if (!Zorv_sv_gets(sv, f, 0))
            break;
        got.emplace_back(SvPVX(sv), SvCUR(sv));
        EXPECT_EQ(SvPVX(sv)[SvCUR(sv)], '\0');
        if (SvCUR(sv) < len && SvLEN(sv) != len)
            grown++;
    }
    Zorv_ZorvIO_close(f);
    EXPECT_EQ(got, want);
    // Only a line that runs into a refill of the read buffer grows a buffer.
    EXPECT_LE(grown, data.size() / 4096 + 1);
}

TEST_P(SvGetsTest, AppendingAtAnOffset) {
    set_rs(Zorv_newSVpvn("\n", 1));
    ZorvIO *f = open_data("line\n");
    SV *sv = Zorv_sv_2mortal(Zorv_newSVpvn("pre", 3));
    EXPECT_NE(Zorv_sv_gets(sv, f, 3), nullptr);
    EXPECT_EQ(std::string(SvPVX(sv), SvCUR(sv)), "preline\n");
    EXPECT_EQ(Zorv_sv_gets(sv, f, (I32)SvCUR(sv)), nullptr);
    EXPECT_EQ(std::string(SvPVX(sv), SvCUR(sv)), "preline\n");
    Zorv_ZorvIO_close(f);

    // A byte record joins a UTF-8 string as characters.
    f = open_data("\xe9\n");
    SV *u = Zorv_sv_2mortal(Zorv_newSVpvn("\xc3\xa9", 2));
    SvFLAGS(u) |= SVf_UTF8;
    EXPECT_NE(Zorv_sv_gets(u, f, 2), nullptr);
    EXPECT_EQ(std::string(SvPVX(u), SvCUR(u)), "\xc3\xa9\xc3\xa9\n");
    EXPECT_TRUE(SvUTF8(u));
    Zorv_ZorvIO_close(f);
}

TEST_P(SvGetsTest, Utf8HandlesGiveUtf8Strings) {
    set_rs(Zorv_newSVpvn("\xe9", 1)); // upgraded to match the handle
    ZorvIO *f = open_with("a\xc3\xa9z", GetParam() ? ":raw:utf8" : ":utf8");
    SV *sv = Zorv_sv_2mortal(Zorv_newSV(0));
    ASSERT_NE(Zorv_sv_gets(sv, f, 0), nullptr);
    EXPECT_EQ(std::string(SvPVX(sv), SvCUR(sv)), "a\xc3\xa9");
    EXPECT_TRUE(SvUTF8(sv));
    EXPECT_TRUE(SvUTF8(ZV_rs));

    // Appending to a byte string on a UTF-8 handle upgrades it first.
    SV *pre = Zorv_sv_2mortal(Zorv_newSVpvn("\xff", 1));
    ASSERT_NE(Zorv_sv_gets(pre, f, 1), nullptr);
    EXPECT_EQ(std::string(SvPVX(pre), SvCUR(pre)), "\xc3\xbfz");
    Zorv_ZorvIO_close(f);
}

TEST_P(SvGetsTest, WideSeparatorOnAByteHandleDies) {
    auto r = run_in_child(
        [](void *layers) {
            SV *rs = Zorv_newSVpvn("\xc4\x80", 2);
            SvFLAGS(rs) |= SVf_UTF8;
            ZV_rs = rs;
            SV *arg = Zorv_newSVpv("/dev/null", 0);
            ZorvIO *f = ZorvIO_openn((const char *)layers, "r", -1, 0, 0, nullptr, 1, &arg);
            Zorv_sv_gets(Zorv_newSV(0), f, 0);
        },
        (void *)GetParam());
    EXPECT_EQ(r.status, 255);
    EXPECT_NE(r.err.find("Wide character in $/"), std::string::npos) << r.err;
}

// The default layers are read in place; ":raw" leaves only the unix layer.
INSTANTIATE_TEST_SUITE_P(Layers, SvGetsTest, ::testing::Values(nullptr, ":raw"),
                         [](const auto &info) {
                             return std::string(info.param ? "Unbuffered" : "Buffered");
                         });

TEST(SvGetsLayers, TheTwoHandleKindsTakeTheTwoPaths) {
    zorv_test_setup();
    ZorvIO_cleanup();
    SV *arg = Zorv_sv_2mortal(Zorv_newSVpv("/dev/null", 0));
    ZorvIO *buffered = ZorvIO_openn(nullptr, "r", -1, 0, 0, nullptr, 1, &arg);
    ZorvIO *raw = ZorvIO_openn(":raw", "r", -1, 0, 0, nullptr, 1, &arg);
    EXPECT_TRUE(ZorvIO_fast_gets(buffered));
    EXPECT_FALSE(ZorvIO_fast_gets(raw));
    Zorv_ZorvIO_close(buffered);
    Zorv_ZorvIO_close(raw);
    ZorvIO_cleanup();
    zorv_test_teardown();
}

} // namespace
