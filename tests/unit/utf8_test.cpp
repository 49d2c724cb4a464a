// The UTF-8 codec: encoding, decoding and its malformations, validity, counting,
// conversions.
#include "harness.h"
#include "stderr_capture.h"

#include <unistd.h>

#include <vector>

namespace {

using Bytes = std::vector<U8>;

// Fixture for the codec tests. Whether a malformed or illegal character is reported, and in some
// calls what it decodes to, depends on the warning globals, so tests change them freely and rely
// on TearDown to put them back.
class Utf8Test : public ZorvTest {
  protected:
    void TearDown() override {
        ZV_compiling.cop_warnings = WARNINGS_STD;
        ZV_dowarn = 0;
        ZV_op = nullptr;
        ZorvTest::TearDown();
    }
    // Stays in force until cop_warnings is assigned again, and wins over ZV_dowarn = G_WARN_ON.
    static void quiet() { ZV_compiling.cop_warnings = WARNINGS_NONE; }
};

// The encoder returns a pointer just past the last byte it wrote, so the range buf to end is the
// encoded form and its size is the encoded length.
Bytes encode(UV uv, UV flags = 0) {
    U8 buf[UTF8_MAXBYTES + 1];
    U8 *end = Zorv_uvuni_to_utf8_flags(buf, uv, flags);
    return Bytes(buf, end);
}

struct DecodeCase {
    Bytes bytes;
    // Passed to the decoder in place of bytes.size(), so the empty-string case can claim length 0
    // while still pointing at a real byte.
    STRLEN curlen;
    U32 flags;
    UV value;
    // Expected from an ordinary call, malformed or not. With UTF8_QUIET_CHECK a case that has a
    // warning expects (STRLEN)-1 instead.
    STRLEN retlen;
    // A fragment to look for in the child's stderr, not the whole message. It also marks the case
    // as refused.
    const char *warning; // nullptr: none
};

// Decodes one case in a child; the parent reads the warning from stderr.
void decode_in_child(void *arg) {
    const DecodeCase &c = *(const DecodeCase *)arg;
    STRLEN len;
    Zorv_utf8n_to_uvuni(c.bytes.data(), c.curlen, &len, c.flags);
}

} // namespace

// The values sit on both sides of each change in length: 0x7FF fills the 11 payload bits of two
// bytes, and 0x800 is the first to need three.
TEST_F(Utf8Test, EncodingLengthsAndRoundTrips) {
    const struct {
        UV uv;
        size_t len;
    } cases[] = {{0x7F, 1},        {0x80, 2},          {0x7FF, 2},      {0x800, 3},
                 {0xFFFF, 3},      {0x10000, 4},       {0x1FFFFF, 4},   {0x200000, 5},
                 {0x3FFFFFF, 5},   {0x4000000, 6},     {0x7FFFFFFF, 6}, {0x80000000, 7},
                 {0xFFFFFFFFF, 7}, {0x1000000000, 13}, {UV_MAX, 13}};
    quiet();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.uv);
        Bytes b = encode(c.uv, 15);
        // An ASSERT, because the lines below index b[0] and hand b.data() to the decoder, which
        // makes no sense for a wrong or empty result.
        ASSERT_EQ(b.size(), c.len);
        EXPECT_EQ(ZV_utf8skip[b[0]], c.len);
        STRLEN len = 0;
        // The 7- and 13-byte forms are refused unless their lead bytes are accepted.
        const U32 flags = c.uv == 0xFFFF ? UTF8_ACCEPT_FFFF : c.len >= 7 ? UTF8_ACCEPT_FE_FF : 0;
        // Values above 0x10FFFF, such as 0x1FFFFF, decode with no flag at all; only the
        // non-character 0xFFFF and the forms of seven bytes or more need one.
        EXPECT_EQ(Zorv_utf8n_to_uvuni(b.data(), b.size(), &len, flags), c.uv);
        EXPECT_EQ(len, c.len);
        // Four-byte forms stop at lead 0xF4; 7 and 13 bytes never pass.
        const bool valid = c.len <= 6 && (c.len != 4 || c.uv <= 0x13FFFF);
        // The character check is stricter than the decoder for four bytes: 0x1FFFFF has lead 0xF7
        // and is refused here though it decoded above, while the longer 0x200000 passes.
        EXPECT_EQ(Zorv_is_utf8_char(b.data()), valid ? c.len : 0u);
    }
    // Leads 0xFF and 0xFE carry no payload bits. The 64 set bits fill ten trailing bytes of six
    // bits (0xBF), leaving four for 0x8F, and the remaining continuation byte is an empty 0x80.
    EXPECT_EQ(encode(UV_MAX), (Bytes{0xFF, 0x80, 0x8F, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF,
                                     0xBF, 0xBF, 0xBF}));
    EXPECT_EQ(encode(0x20AC), (Bytes{0xE2, 0x82, 0xAC}));
    // Six continuation bytes hold 36 bits, the first of them bits 30 to 35. Bit 31 is therefore
    // value 2 in that byte, giving 0x82.
    EXPECT_EQ(encode(0x80000000), (Bytes{0xFE, 0x82, 0x80, 0x80, 0x80, 0x80, 0x80}));
}

// Each case is decoded three ways: with warnings off for value and length, in check-only mode for
// the failure length, and in a child with standard warnings for the message.
TEST_F(Utf8Test, Malformations) {
    // 0x81 contributes a 1, and ten more bytes shift it to 1 << 60, the value the message prints.
    // The eleventh shift would push it out of 64 bits, which no accept flag permits.
    const Bytes ovf = {0xFF, 0x81, 0x80, 0x80, 0x80, 0x80, 0x80,
                       0x80, 0x80, 0x80, 0x80, 0x80, 0x80};
    // In the second overflow case 0x1fffffffffffffff shifted by six and filled with 0x3F wraps to
    // all ones, so comparing old and new values would miss it. In the accepted short case 0xE2
    // gives 2 and 0x82 gives 2, so the result is (2 << 6) | 2 = 0x82.
    const DecodeCase cases[] = {
        {{0xC0, 0x80},
         2,
         0,
         0,
         2,
         "Malformed UTF-8 character (2 bytes, need 1, after start byte 0xc0)"},
        {{0xE0, 0x80, 0x80}, 3, 0, 0, 3, "(3 bytes, need 1, after start byte 0xe0)"},
        {{0x80}, 1, 0, 0, 1, "(unexpected continuation byte 0x80, with no preceding start byte)"},
        {{0xE2, 0x82}, 2, 0, 0, 2, "(2 bytes, need 3, after start byte 0xe2)"},
        {{0xE2}, 1, 0, 0, 1, "(1 byte, need 3, after start byte 0xe2)"},
        {{0xE2, 0x28, 0xA1},
         3,
         0,
         0,
         1,
         "(unexpected non-continuation byte 0x28, immediately after start byte 0xe2)"},
        {{0xF0, 0x9F, 0x98, 0x28},
         4,
         0,
         0,
         4,
         "(unexpected non-continuation byte 0x28, 2 bytes after start byte 0xf0, expected 4 "
         "bytes)"},
        {{0xFE, 0x80}, 2, 0, 0, 1, "(byte 0xfe)"},
        {{0xED, 0xA0, 0x80}, 3, 0, 0, 3, "(UTF-16 surrogate 0xd800)"},
        {{0xEF, 0xBF, 0xBF}, 3, 0, 0, 3, "Unicode non-character 0xffff is illegal for interchange"},
        {{0x00}, 0, 0, 0, 1, "Malformed UTF-8 character (empty string)"},
        {ovf, 13, UTF8_ACCEPT_ANY, 0, 13,
         "(overflow at 0x1000000000000000, byte 0x80, after start byte 0xff)"},
        // Bits shifted out are caught even when the wrapped value looks larger.
        {{0xFF, 0x81, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF},
         13,
         UTF8_ACCEPT_ANY,
         0,
         13,
         "(overflow at 0x1fffffffffffffff, byte 0xbf, after start byte 0xff)"},
        // Accepted malformations give the accumulated value.
        {{0xC1, 0xBF}, 2, UTF8_ACCEPT_LONG, 0x7F, 2, nullptr},
        {{0xED, 0xA0, 0x80}, 3, UTF8_ACCEPT_SURROGATE, 0xD800, 3, nullptr},
        {{0xFF, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x81},
         13,
         UTF8_ACCEPT_LONG | UTF8_ACCEPT_FE_FF,
         1,
         13,
         nullptr},
        {{0xE2, 0x82}, 2, UTF8_ACCEPT_SHORT, 0x82, 2, nullptr},
    };
    for (const DecodeCase &c : cases) {
        SCOPED_TRACE(c.warning ? c.warning : "accepted");
        quiet();
        // No case expects 99, so a decoder that failed to store the length would be noticed.
        STRLEN len = 99;
        EXPECT_EQ(Zorv_utf8n_to_uvuni(c.bytes.data(), c.curlen, &len, c.flags), c.value);
        EXPECT_EQ(len, c.retlen);
        len = 0;
        Zorv_utf8n_to_uvuni(c.bytes.data(), c.curlen, &len, c.flags | UTF8_QUIET_CHECK);
        // Check-only mode signals failure through the length, since a value of 0 is also what a
        // genuine NUL character decodes to.
        EXPECT_EQ(len, c.warning ? (STRLEN)-1 : c.retlen);
        // Must be set before the child starts, because the child decodes under the state it finds.
        // The next pass silences it again.
        ZV_compiling.cop_warnings = WARNINGS_STD;
        // Status 0 shows that a malformation only warns: the decoder returns and the child ends
        // normally.
        ChildResult r = run_in_child(decode_in_child, (void *)&c);
        EXPECT_EQ(r.status, 0);
        if (c.warning)
            EXPECT_NE(r.err.find(c.warning), std::string::npos) << r.err;
        else
            EXPECT_EQ(r.err, "");
    }
}

// ZV_op is left pointing at a local variable, so run this through run_in_child and not directly in
// the test process.
static void decode_inside_op(void *) {
    OP op{};
    op.op_type = OP_AASSIGN;
    ZV_op = &op;
    const U8 bad[] = {0x80};
    STRLEN len;
    Zorv_utf8n_to_uvuni(bad, 1, &len, 0);
    const U8 cut[] = {0xE2, 0x82};
    // Lead 0xE2 needs three bytes but only two remain before the end pointer, which the length
    // scan reports with its own wording, "unexpected end of string".
    Zorv_utf8_length(cut, cut + 2);
    // Quiet inside the check-only mode even with the op.
    Zorv_utf8n_to_uvuni(bad, 1, &len, UTF8_QUIET_CHECK);
}

TEST_F(Utf8Test, WarningsNameTheCurrentOp) {
    ChildResult r = run_in_child(decode_inside_op, nullptr);
    // The whole output is compared, so exactly two messages also prove the check-only call silent.
    // OP_AASSIGN supplies the "in list assignment" ending; without an op the message simply ends
    // in a full stop.
    EXPECT_EQ(r.err,
              "Malformed UTF-8 character (unexpected continuation byte 0x80, with no preceding "
              "start byte) in list assignment.\n"
              "Malformed UTF-8 character (unexpected end of string) in list assignment.\n");
}

TEST_F(Utf8Test, DecodingWithoutLengthFollowsTheWarningState) {
    // Without utf8 warnings enabled, a malformed form decodes to its bits.
    const U8 overlong[] = {0xC1, 0xBF, 0};
    STRLEN len = 0;
    // An overlong form: (1 << 6) | 0x3F = 0x7F, which would fit in one byte.
    EXPECT_EQ(Zorv_utf8_to_uvchr(overlong, &len), 0x7Fu);
    EXPECT_EQ(len, 2u);
    const U8 euro[] = {0xE2, 0x82, 0xAC, 0};
    EXPECT_EQ(Zorv_utf8_to_uvuni(euro, &len), 0x20ACu);
    EXPECT_EQ(len, 3u);
    ZV_dowarn = G_WARN_ON;
    quiet(); // a statement with warnings off overrides -w
    EXPECT_EQ(Zorv_utf8_to_uvchr(overlong, &len), 0x7Fu);
    // With warnings enabled the same bytes decode to 0 instead of 0x7F, but the length is still 2,
    // so a caller can step over them.
    ZV_compiling.cop_warnings = WARNINGS_ALL;
    ChildResult r = run_in_child(
        [](void *) {
            STRLEN n;
            const U8 bad[] = {0xC1, 0xBF, 0};
            // The child can't report through EXPECT to the parent, so it folds value and length
            // into its exit status.
            _exit(Zorv_utf8_to_uvchr(bad, &n) == 0 && n == 2 ? 0 : 1);
        },
        nullptr);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find("(2 bytes, need 1, after start byte 0xc1)"), std::string::npos);
}

TEST_F(Utf8Test, DecodingWithoutLengthStopsAtTheNul) {
    // Each buffer is exactly the string and its NUL: the sanitizer catches any read
    // beyond it, and the length handed back never steps over the NUL.
    const struct {
        Bytes bytes;
        // The payload bits gathered before the NUL: 0xF0, 0x9F, 0x98 gives (0x1F << 6) | 0x18 =
        // 0x7D8.
        UV quiet;         // the value without utf8 warnings
        STRLEN quiet_len; // and its length
        // Can be shorter than quiet_len: for 0xBF, 0x80 the quiet call consumes both bytes, the
        // loud one only the first.
        STRLEN loud_len;  // the length with warnings on (the value is then 0)
    } cases[] = {
        {{0xE2, 0}, 0x2, 1, 1}, {{0xE2, 0x82, 0}, 0x82, 2, 2}, {{0xF0, 0x9F, 0x98, 0}, 0x7D8, 3, 3},
        {{0x80, 0}, 0, 1, 1},   {{0xBF, 0x80, 0}, 0, 2, 1},    {{0xFF, 0x80, 0}, 0, 2, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        const Bytes heap(c.bytes);
        STRLEN len = 99;
        EXPECT_EQ(Zorv_utf8_to_uvchr(heap.data(), &len), c.quiet);
        EXPECT_EQ(len, c.quiet_len);
        // cop_warnings is still at its standard setting here, so ZV_dowarn alone switches the
        // decoder to its strict behaviour. It is cleared at the end of the pass because the next
        // case starts with a quiet decode.
        ZV_dowarn = G_WARN_ON;
        StderrCapture err;
        EXPECT_EQ(Zorv_utf8_to_uvchr(heap.data(), &len), 0u);
        EXPECT_EQ(len, c.loud_len);
        EXPECT_NE(err.take(), "");
        ZV_dowarn = 0;
    }
    // Well-formed text reads as before, and the message names the cut.
    const Bytes euro = {0xE2, 0x82, 0xAC, 0};
    STRLEN len;
    EXPECT_EQ(Zorv_utf8_to_uvchr(euro.data(), &len), 0x20ACu);
    EXPECT_EQ(len, 3u);
    ZV_dowarn = G_WARN_ON;
    StderrCapture err;
    const Bytes cut = {0xE2, 0x82, 0};
    Zorv_utf8_to_uvchr(cut.data(), &len);
    EXPECT_EQ(err.take(), "Malformed UTF-8 character (2 bytes, need 3, after start byte 0xe2).\n");
}

static void encode_warnable(void *) {
    U8 buf[UTF8_MAXBYTES];
    // Covers a surrogate, both ends of the 0xFDD0 to 0xFDEF block, and values whose low 16 bits
    // are 0xFFFE or 0xFFFF. The last one shows that this pattern is also reported above 0x10FFFF.
    const UV loud[] = {0xD800, 0xFDD0, 0xFDEF, 0xFFFE, 0x1FFFF, 0x11FFFE};
    for (UV uv : loud)
        Zorv_uvuni_to_utf8_flags(buf, uv, 0);
    // Each quiet flag silences its own kind only.
    Zorv_uvuni_to_utf8_flags(buf, 0xDFFF, UNI_QUIET_SURROGATE);
    Zorv_uvuni_to_utf8_flags(buf, 0xFDD5, UNI_QUIET_FDD0);
    Zorv_uvuni_to_utf8_flags(buf, 0x2FFFF, UNI_QUIET_FFFE);
    Zorv_uvuni_to_utf8_flags(buf, 0x11FFFF, UNI_QUIET_ABOVE_MAX);
    // From here on the flag does not match the value, so each call must warn. 0x10FFFF is the
    // maximum itself, not above it, and is reported as a non-character.
    Zorv_uvuni_to_utf8_flags(buf, 0x10FFFF, UNI_QUIET_ABOVE_MAX);
    Zorv_uvuni_to_utf8_flags(buf, 0xFFFF, UNI_QUIET_SURROGATE);
    Zorv_uvuni_to_utf8_flags(buf, 0xFDEF, UNI_QUIET_FFFE);
}

TEST_F(Utf8Test, EncoderWarnings) {
    ChildResult r = run_in_child(encode_warnable, nullptr);
    EXPECT_EQ(r.err, "") << "utf8 warnings are off without -w";
    ZV_dowarn = G_WARN_ON;
    // The same function now yields nine lines: six from its loop and three from the calls with a
    // mismatched flag.
    r = run_in_child(encode_warnable, nullptr);
    EXPECT_EQ(r.err, "UTF-16 surrogate 0xd800.\n"
                     "Unicode non-character 0xfdd0 is illegal for interchange.\n"
                     "Unicode non-character 0xfdef is illegal for interchange.\n"
                     "Unicode non-character 0xfffe is illegal for interchange.\n"
                     "Unicode non-character 0x1ffff is illegal for interchange.\n"
                     "Unicode non-character 0x11fffe is illegal for interchange.\n"
                     "Unicode non-character 0x10ffff is illegal for interchange.\n"
                     "Unicode non-character 0xffff is illegal for interchange.\n"
                     "Unicode non-character 0xfdef is illegal for interchange.\n");
}

// The five-byte cases straddle the shortest-form limit: 0xF8, 0x88 encodes 0x200000, the first
// value needing five bytes, while 0xF8, 0x87 with 0xBF bytes encodes 0x1FFFFF, which fits in four.
TEST_F(Utf8Test, ValidityScan) {
    const struct {
        Bytes bytes;
        bool valid;
        size_t stop;  // where the scan stops
        size_t chars; // valid characters before it
    } cases[] = {
        {{}, true, 0, 0},
        {{0xC3}, false, 0, 0},
        {{'a', 0xC3, 0xA9, 0xE2, 0x82, 0xAC}, true, 6, 3},
        {{0xED, 0xA0, 0x80}, true, 3, 1},       // surrogates pass
        {{0xF4, 0x90, 0x80, 0x80}, true, 4, 1}, // up to 0x13FFFF
        {{0xF5, 0x80, 0x80, 0x80}, false, 0, 0},
        {{'x', 0xC0, 0x80}, false, 1, 1},
        {{0xC1, 0xBF}, false, 0, 0},
        {{0xE0, 0x9F, 0xBF}, false, 0, 0},
        {{0xF0, 0x8F, 0xBF, 0xBF}, false, 0, 0},
        {{0xF8, 0x88, 0x80, 0x80, 0x80}, true, 5, 1},
        {{0xF8, 0x87, 0xBF, 0xBF, 0xBF}, false, 0, 0}, // overlong five-byte form
        {{0xFC, 0x84, 0x80, 0x80, 0x80, 0x80}, true, 6, 1},
        {{0xFE, 0x82, 0x80, 0x80, 0x80, 0x80, 0x80}, false, 0, 0},
        {{'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 0xBF}, false, 10, 10},
        {{'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 0xE2, 0x82}, false, 9, 9},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        // data() of an empty vector may be null, so a string literal stands in and supplies the
        // NUL that a length of 0 looks for.
        const U8 *s = c.bytes.empty() ? (const U8 *)"" : c.bytes.data();
        // A length of 0 measures up to the NUL: give the empty case that way.
        EXPECT_EQ(Zorv_is_utf8_string(s, c.bytes.size()), c.valid);
        const U8 *ep = nullptr;
        STRLEN el = 99;
        EXPECT_EQ(Zorv_is_utf8_string_loclen(s, c.bytes.size(), &ep, &el), c.valid);
        // On failure ep is left at the first byte of the refused character, not at the offending
        // byte inside it: a trailing 0xE2, 0x82 after nine letters stops at 9.
        EXPECT_EQ((size_t)(ep - s), c.stop);
        EXPECT_EQ(el, c.chars);
    }
    EXPECT_TRUE(Zorv_is_ascii_string((const U8 *)"plain ascii text", 0));
    EXPECT_FALSE(Zorv_is_ascii_string((const U8 *)"plain ascii\xC3\xA9", 0));
    // The explicit length ends the scan before 0xC3, so the bytes after it don't count.
    EXPECT_TRUE(Zorv_is_ascii_string((const U8 *)"ok\xC3\xA9", 2));
    // A truncated sequence is refused without reading past its end.
    const U8 cut[] = {0xE2, 0x82, 0x00};
    EXPECT_EQ(Zorv_is_utf8_char(cut), 0u);
}

TEST_F(Utf8Test, CountingAndStepping) {
    // Characters start at offsets 0, 1, 3, 6 and 10, with the end at 11; the hops below land on
    // these.
    const U8 s[] = {'a', 0xC3, 0xA9, 0xE2, 0x82, 0xAC, 0xF0, 0x9F, 0x98, 0x80, 'z'};
    const U8 *e = s + sizeof s;
    EXPECT_EQ(Zorv_utf8_length(s, e), 5u);
    // The result is first argument minus second, in characters, so it is negative when the first
    // pointer lies earlier.
    EXPECT_EQ(Zorv_utf8_distance(e, s), 5);
    EXPECT_EQ(Zorv_utf8_distance(s, e), -5);
    EXPECT_EQ(Zorv_utf8_hop(s, 3), s + 6);
    EXPECT_EQ(Zorv_utf8_hop(s + 6, -1), s + 3); // back over a 3-byte character
    EXPECT_EQ(Zorv_utf8_hop(e, -5), s);
    EXPECT_EQ(Zorv_utf8_hop(s + 1, 0), s + 1);
    ChildResult r = run_in_child(
        [](void *) {
            const U8 t[] = {'a', 0xC3, 0xA9, 0xE2, 0x82};
            // Counts 'a' and the two-byte character, then warns at the cut sequence without
            // counting it.
            const STRLEN n = Zorv_utf8_length(t, t + sizeof t);
            // A start beyond the end counts as 0 and gives the same warning, hence two identical
            // lines in the output.
            const STRLEN back = Zorv_utf8_length(t + 2, t);
            _exit(n == 2 && back == 0 ? 0 : 1);
        },
        nullptr);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "Malformed UTF-8 character (unexpected end of string).\n"
                     "Malformed UTF-8 character (unexpected end of string).\n");
}

TEST_F(Utf8Test, ByteConversions) {
    U8 e_acute[] = {'x', 0xC3, 0xA9, 'y', 0xC2, 0x80};
    STRLEN len = sizeof e_acute;
    // The conversion works in place and returns the pointer it was given: 0xC3, 0xA9 becomes (3 <<
    // 6) | 0x29 = 0xE9, so six bytes shrink to four.
    EXPECT_EQ(Zorv_utf8_to_bytes(e_acute, &len), e_acute);
    EXPECT_EQ(len, 4u);
    EXPECT_EQ(memcmp(e_acute, "x\xE9y\x80", 5), 0); // NUL written after the result

    U8 euro[] = {'a', 0xE2, 0x82, 0xAC};
    len = sizeof euro;
    // 0x20AC doesn't fit in one byte, so the call fails, sets the length to (STRLEN)-1 and leaves
    // the buffer as it was, even the part before the character. Set len again before reusing it.
    EXPECT_EQ(Zorv_utf8_to_bytes(euro, &len), nullptr);
    EXPECT_EQ(len, (STRLEN)-1);
    EXPECT_EQ(memcmp(euro, "a\xE2\x82\xAC", 4), 0);
    U8 lead_at_end[] = {'a', 0xC3};
    len = sizeof lead_at_end;
    EXPECT_EQ(Zorv_utf8_to_bytes(lead_at_end, &len), nullptr);

    bool is_utf8 = true;
    len = 3;
    // A successful conversion returns a new NUL-terminated buffer, clears the flag and updates the
    // length. The caller frees it.
    U8 *copy = Zorv_bytes_from_utf8((const U8 *)"\xC3\xBFz", &len, &is_utf8);
    EXPECT_FALSE(is_utf8);
    EXPECT_EQ(len, 2u);
    EXPECT_STREQ((const char *)copy, "\xFFz");
    Zorv_safesysfree(copy);
    len = 3;
    const U8 *wide = (const U8 *)"\xE2\x82\xAC";
    EXPECT_EQ(Zorv_bytes_from_utf8(wide, &len, &is_utf8), wide) << "not UTF-8: unchanged";
    is_utf8 = true;
    // A character above 0xFF can't be converted, so the input pointer comes back and the flag
    // stays set. Compare the pointers before freeing, as only a converted result is a new
    // allocation.
    EXPECT_EQ(Zorv_bytes_from_utf8(wide, &len, &is_utf8), wide);
    EXPECT_TRUE(is_utf8);

    len = 3;
    // Each byte above 0x7F grows to two, so three bytes become 1 + 2 + 2 = 5. The result is a
    // separate buffer for the caller to free.
    U8 *up = Zorv_bytes_to_utf8((const U8 *)"a\xE9\xFF", &len);
    EXPECT_EQ(len, 5u);
    EXPECT_STREQ((const char *)up, "a\xC3\xA9\xC3\xBF");
    Zorv_safesysfree(up);
}

TEST_F(Utf8Test, Utf16) {
    // The last two units are a surrogate pair: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, written
    // as one four-byte character.
    U8 be[] = {0x00, 'A', 0x00, 0xE9, 0x20, 0xAC, 0xD8, 0x3D, 0xDE, 0x00};
    U8 out[32];
    I32 n = 0;
    U8 *end = Zorv_utf16_to_utf8(be, out, sizeof be, &n);
    const Bytes want = {'A', 0xC3, 0xA9, 0xE2, 0x82, 0xAC, 0xF0, 0x9F, 0x98, 0x80};
    EXPECT_EQ(Bytes(out, end), want);
    EXPECT_EQ(n, (I32)want.size());
    U8 le[] = {'A', 0x00, 0xE9, 0x00, 0xAC, 0x20, 0x3D, 0xD8, 0x00, 0xDE};
    end = Zorv_utf16_to_utf8_reversed(le, out, sizeof le, &n);
    EXPECT_EQ(Bytes(out, end), want);
    // The buffer must therefore be writable, and a second call on it would see the opposite byte
    // order.
    EXPECT_EQ(le[0], 0x00) << "the input is swapped in place";

    // Inputs that end the process: a low surrogate alone, a high one at the end, a high one
    // followed by an ordinary unit, and odd byte lengths in both byte orders. The lambdas capture
    // nothing, so they convert to plain function pointers.
    const struct {
        void (*f)(void *);
        const char *message;
    } dies[] = {
        {[](void *) {
             U8 in[] = {0xDC, 0x00}, o[8];
             I32 k;
             Zorv_utf16_to_utf8(in, o, 2, &k);
         },
         "Malformed UTF-16 surrogate.\n"},
        {[](void *) {
             U8 in[] = {0xD8, 0x3D}, o[8];
             I32 k;
             Zorv_utf16_to_utf8(in, o, 2, &k);
         },
         "Malformed UTF-16 surrogate.\n"},
        {[](void *) {
             U8 in[] = {0xD8, 0x3D, 0x00, 'A'}, o[8];
             I32 k;
             Zorv_utf16_to_utf8(in, o, 4, &k);
         },
         "Malformed UTF-16 surrogate.\n"},
        {[](void *) {
             U8 in[] = {0, 'A', 0}, o[8];
             I32 k;
             Zorv_utf16_to_utf8(in, o, 3, &k);
         },
         "panic: utf16_to_utf8: odd bytelen 3.\n"},
        {[](void *) {
             U8 in[] = {0, 'A', 0}, o[8];
             I32 k;
             Zorv_utf16_to_utf8_reversed(in, o, 3, &k);
         },
         "panic: utf16_to_utf8_reversed: odd bytelen 3.\n"},
    };
    for (const auto &d : dies) {
        ChildResult r = run_in_child(d.f, nullptr);
        EXPECT_EQ(r.err, d.message);
        // These errors are fatal, unlike the malformation warnings above, so each runs in its own
        // child and ends with status 255.
        EXPECT_EQ(r.status, 255);
    }
}
