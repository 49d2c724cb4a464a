// Numeric and version literals.
#include <math.h>

#include <string>

#include "lexer_fixture.h"
#include "stderr_capture.h"

namespace {

// Feeds short source texts to the numeric and version-literal scanner and checks the value, its
// kind, the unread tail and the messages. Most checks go through scan, which starts a parser on
// the text, calls the scanner at the read position and returns a mortal scalar taken out of the
// constant op. Queued errors gather in ZV_errors, which SetUp creates empty, while warnings are
// read from captured stderr. Fatal cases run in a child process, which they end.
class LiteralTest : public LexerTest {
  protected:
    void SetUp() override {
        LexerTest::SetUp();
        ZV_errors = Zorv_newSVpvn("", 0);
    }
    // Scans the literal at the start of text; *rest gets what follows it.
    SV *scan(const std::string &text, std::string *rest = nullptr) {
        parser *p = start_raw(text);
        token_value val;
        char *end = Zorv_scan_num(p->bufptr, &val);
        if (rest)
            *rest = std::string(end, p->buf_end);
        SV *sv = nullptr;
        if (val.opval) {
            EXPECT_EQ(val.opval->op_type, OP_CONST);
            // The op owns its scalar, so a reference is taken before the op is freed; the mortal
            // call below then hands that reference to the temporaries, and callers must not
            // release it.
            sv = SvREFCNT_inc(((SVOP *)val.opval)->op_sv);
            Zorv_op_free(val.opval);
        }
        return Zorv_sv_2mortal(sv);
    }
    static std::string errors() { return std::string(SvPVX(ZV_errors), SvCUR(ZV_errors)); }
};

enum Kind { IV_, UV_, NV_ };

TEST_F(LiteralTest, Numbers) {
    // Just the field that matches kind is compared. 0755 is 7*64 + 5*8 + 5 = 493. 1ex stops before
    // the e because no exponent digit follows, and 1..5 stops before the range dots. IV_MAX still
    // fits a signed integer, one more needs the unsigned kind, and 2^64 goes over into a double.
    const struct {
        const char *text;
        Kind kind;
        IV iv;
        UV uv;
        NV nv;
        const char *rest;
    } cases[] = {
        {"0x1F;", UV_, 0, 31, 0, ";"},
        {"0XA", UV_, 0, 0, 0, "XA"},
        {"0b101 ", UV_, 0, 5, 0, " "},
        {"0755", UV_, 0, 493, 0, ""},
        {"0", UV_, 0, 0, 0, ""},
        {"1_000_000", IV_, 1000000, 0, 0, ""},
        {"0x_ff", UV_, 0, 255, 0, ""},
        {"0xffffffff", UV_, 0, 0xffffffffu, 0, ""},
        {"1..5", IV_, 1, 0, 0, "..5"},
        {"1.5", NV_, 0, 0, 1.5, ""},
        {".25x", NV_, 0, 0, 0.25, "x"},
        {"1e5", NV_, 0, 0, 100000.0, ""},
        {"2E-2", NV_, 0, 0, 0.02, ""},
        {"1E+_5", NV_, 0, 0, 100000.0, ""},
        {"1ex", IV_, 1, 0, 0, "ex"},
        {"0.5e1", NV_, 0, 0, 5.0, ""},
        {"9223372036854775807", IV_, IV_MAX, 0, 0, ""},
        {"9223372036854775808", UV_, 0, (UV)IV_MAX + 1, 0, ""},
        {"18446744073709551616", NV_, 0, 0, 18446744073709551616.0, ""},
    };
    for (const auto &c : cases) {
        std::string rest;
        SV *sv = scan(c.text, &rest);
        ASSERT_NE(sv, nullptr) << c.text;
        EXPECT_EQ(rest, c.rest) << c.text;
        switch (c.kind) {
        case IV_:
            EXPECT_TRUE(SvIOK(sv) && !SvIsUV(sv)) << c.text;
            EXPECT_EQ(SvIVX(sv), c.iv) << c.text;
            break;
        case UV_:
            EXPECT_TRUE(SvIOK(sv)) << c.text;
            EXPECT_EQ(SvUVX(sv), c.uv) << c.text;
            break;
        case NV_:
            EXPECT_TRUE(SvNOK(sv) && !SvIOK(sv)) << c.text;
            EXPECT_DOUBLE_EQ(SvNVX(sv), c.nv) << c.text;
            break;
        }
    }
    EXPECT_EQ(errors(), "");
}

TEST_F(LiteralTest, UnderscoreAndSizeWarnings) {
    // Turns on the categories that are silent by default; without it the underscore and
    // portability cases would print nothing.
    ZV_dowarn = G_WARN_ON;
    const struct {
        const char *text;
        const char *warnings;
    } cases[] = {
        {"1_000", ""},
        {"1__0", "Misplaced _ in number.\n"},
        {"1_", "Misplaced _ in number.\n"},
        {"0x_ff", "Misplaced _ in number.\n"},
        {"1.5_", "Misplaced _ in number.\n"},
        {"1E+_5", "Misplaced _ in number.\n"},
        {"1e5_", "Misplaced _ in number.\n"},
        {"0xffffffff", ""},
        {"0xffffffffffffffff", "Hexadecimal number > 0xffffffff non-portable.\n"},
        {"0b111111111111111111111111111111111",
         "Binary number > 0b11111111111111111111111111111111 non-portable.\n"},
        {"0x1_0000_0000_0000_0000", "Integer overflow in hexadecimal number.\n"
                                    "Hexadecimal number > 0xffffffff non-portable.\n"},
    };
    for (const auto &c : cases) {
        StderrCapture cap;
        scan(c.text);
        EXPECT_EQ(cap.take(), c.warnings) << c.text;
    }
    StderrCapture cap;
    SV *sv = scan("0x1_0000_0000_0000_0000");
    EXPECT_TRUE(SvNOK(sv) && !SvIOK(sv));
    EXPECT_DOUBLE_EQ(SvNVX(sv), ldexp(1.0, 64)) << "an overflowed literal becomes a double";
    sv = scan("0777777777777777777777777");
    EXPECT_TRUE(SvNOK(sv));
    // Each 7 adds three set bits, 72 in all. A double has too few bits for 2^72 - 1, so both sides
    // round to 2^72.
    EXPECT_DOUBLE_EQ(SvNVX(sv), ldexp(1.0, 72) - 1);
}

TEST_F(LiteralTest, OverflowWarnsByDefault) {
    StderrCapture cap;
    scan("0x1_0000_0000_0000_0000");
    EXPECT_EQ(cap.take(), "Integer overflow in hexadecimal number.\n")
        << "only the overflow category is on without warnings enabled";
    scan("1__0");
    EXPECT_EQ(cap.take(), "");
}

TEST_F(LiteralTest, IllegalDigitsAreQueuedErrors) {
    std::string rest;
    SV *sv = scan("0b102;", &rest);
    EXPECT_EQ(rest, ";") << "scanning goes on";
    // The digits 1 and 0 have made 2 by now; shifted left that is 4, and the low bits of '2' (0x32
    // & 15) turn it into 6.
    EXPECT_EQ(SvUVX(sv), (2u << 1) | 2) << "the digit counts with its low four bits";
    EXPECT_EQ(errors().rfind("Illegal binary digit '2' at ", 0), 0u) << errors();
    EXPECT_EQ(ZV_parser->error_count, 1);
    end();

    SvCUR(ZV_errors) = 0;
    sv = scan("09");
    EXPECT_EQ(SvUVX(sv), 9u);
    EXPECT_EQ(errors().rfind("Illegal octal digit '9' at ", 0), 0u) << errors();
    // The first newline must also be the last character, so a second message would fail here.
    EXPECT_EQ(errors().find('\n'), errors().size() - 1) << "one message";
    end();

    SvCUR(ZV_errors) = 0;
    scan("0b19");
    EXPECT_EQ(errors().rfind("Illegal binary digit '9' at ", 0), 0u) << errors();
}

TEST_F(LiteralTest, Failures) {
    start_raw("");
    ChildResult r = run_in_child(
        [](void *) {
            // The lambda captures nothing and reaches the parser through its global. Setting the
            // text may move the buffer, so the positions are set again before bufptr is read.
            Zorv_sv_setpvn(ZV_parser->linestr, std::string(251, '7').c_str(), 251);
            LexerTest::reset_positions(ZV_parser);
            token_value val;
            Zorv_scan_num(ZV_parser->bufptr, &val);
        },
        nullptr);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(first_message(r), "Number too long.\n");
    std::string exact(250, '7');
    EXPECT_NE(scan(exact), nullptr) << "250 digits fit";
    r = run_in_child(
        [](void *) {
            token_value val;
            // No literal can begin with x, and the scanner dies on it instead of returning a null
            // op.
            Zorv_scan_num("x", &val);
        },
        nullptr);
    EXPECT_EQ(first_message(r), "panic: scan_num.\n");
}

struct VChar {
    std::string text;
    std::string rest;
    std::string value; // bytes of the value
    bool utf8;
    const char *magic; // null: not a v-string
};

TEST_F(LiteralTest, VersionLiterals) {
    // A component becomes one character: 333 is 0x14D, the UTF-8 bytes C5 8D, so that case needs
    // the flag. Before => the text v65 stays a plain word, but before ; it is character 65, A. A
    // final point with no digit after it is left unread.
    const VChar cases[] = {
        {"v1.22.333", "", "\x01\x16\xC5\x8D", true, "v1.22.333"},
        {"1.2.3;", ";", "\x01\x02\x03", false, "1.2.3"},
        {"v65 => 1", " => 1", "v65", false, nullptr},
        {"v65;", ";", "A", false, "v65"},
        {"1_0.2.3", "", "\x0A\x02\x03", false, "1_0.2.3"},
        {"1.2.3x", "x", "\x01\x02\x03", false, "1.2.3"},
        {"v1.2.", ".", "\x01\x02", false, "v1.2"},
        {"v1.2", "", "\x01\x02", false, "v1.2"},
    };
    for (const VChar &c : cases) {
        std::string rest;
        SV *sv = scan(c.text, &rest);
        ASSERT_NE(sv, nullptr);
        EXPECT_EQ(rest, c.rest) << c.text;
        EXPECT_EQ(std::string(SvPVX(sv), SvCUR(sv)), c.value) << c.text;
        EXPECT_EQ(SvUTF8(sv) != 0, c.utf8) << c.text;
        const MAGIC *mg = Zorv_mg_find(sv, ZORV_MAGIC_vstring);
        if (!c.magic) {
            EXPECT_EQ(mg, nullptr) << c.text;
            continue;
        }
        ASSERT_NE(mg, nullptr) << c.text;
        // The magic keeps the source spelling, so 1_0.2.3 still has its underscore while the value
        // starts with byte 10.
        EXPECT_EQ(std::string(mg->mg_ptr, (size_t)mg->mg_len), c.magic);
        EXPECT_TRUE(SvRMAGICAL(sv));
        EXPECT_TRUE(SvPOK(sv));
    }
    // A component counts in thousandths of the one before it: 1 + 22/1000 + 333/1000000.
    EXPECT_DOUBLE_EQ(Zorv_str_to_version(scan("v1.22.333")), 1.022333);
    EXPECT_DOUBLE_EQ(Zorv_str_to_version(scan("1.2.3")), 1.002003);

    // Digits directly followed by a letter leave the value alone.
    SV *sv = Zorv_sv_2mortal(Zorv_newSVpvn("old", 3));
    const char text[] = "v12abc";
    EXPECT_EQ(Zorv_scan_vstring(text, text + 6, sv), text);
    EXPECT_EQ(std::string(SvPVX(sv), SvCUR(sv)), "old");
}

TEST_F(LiteralTest, VersionComponentOverflowWarns) {
    StderrCapture cap;
    SV *sv = Zorv_sv_2mortal(Zorv_newSV(0));
    // The first component is 2^64 + 1, too large for 64 bits.
    const char text[] = "v18446744073709551617.1";
    Zorv_scan_vstring(text, text + sizeof text - 1, sv);
    EXPECT_EQ(cap.take().rfind("Integer overflow in decimal number.\n", 0), 0u);
}

} // namespace
