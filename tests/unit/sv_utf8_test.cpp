// The UTF-8 state of values: upgrade, downgrade, encode, decode and the fetches.
#include "harness.h"

#include <string>

namespace {

// Converts values between bytes and UTF-8 and checks that text, length and flag change together.
// Upgrade and downgrade keep the characters and change the bytes; encode and decode change what
// the bytes mean. The fetches convert the value itself before they return its buffer. Test values
// are mortal, so the tests release nothing, and the conversions that die run in a child process.
std::string str(SV *sv) {
    return std::string(SvPVX(sv), SvCUR(sv));
}

SV *mortal(const char *s, STRLEN len, bool utf8 = false) {
    // SVs_TEMP makes the new value mortal on creation, so it needs no separate call and no
    // release.
    return Zorv_newSVpvn_flags(s, len, SVs_TEMP | (utf8 ? SVf_UTF8 : 0));
}

class Utf8StateTest : public ZorvTest {
  protected:
    void TearDown() override {
        ZV_op = nullptr;
        ZorvTest::TearDown();
    }
};

} // namespace

TEST_F(Utf8StateTest, UpgradeConvertsFromTheFirstHighByte) {
    SV *ascii = mortal("plain", 5);
    char *buf = SvPVX(ascii);
    // ASCII text has the same bytes in both forms, so the buffer stays and the unchanged length is
    // returned.
    EXPECT_EQ(Zorv_sv_utf8_upgrade_flags_grow(ascii, 0, 0), 5u);
    EXPECT_TRUE(SvUTF8(ascii));
    EXPECT_EQ(SvPVX(ascii), buf) << "only the flag changes";

    SV *one = mortal("\xE9", 1);
    // The result is the new length in bytes: E9 becomes C3 A9.
    EXPECT_EQ(Zorv_sv_utf8_upgrade_flags_grow(one, 0, 0), 2u);
    EXPECT_EQ(str(one), "\xC3\xA9");
    EXPECT_TRUE(SvUTF8(one));

    // Already UTF-8: nothing converts twice.
    EXPECT_EQ(Zorv_sv_utf8_upgrade_flags_grow(one, 0, 0), 2u);
    EXPECT_EQ(str(one), "\xC3\xA9");

    // A buffer with room for the worst case is converted where it is.
    SV *roomy = mortal("ab\xFF"
                       "c\x80",
                       5);
    Zorv_sv_grow(roomy, 64);
    buf = SvPVX(roomy);
    // Two of the five bytes are high and each grows by one, so the length is 7. With 64 bytes
    // available the buffer need not move.
    EXPECT_EQ(Zorv_sv_utf8_upgrade_flags_grow(roomy, 0, 0), 7u);
    EXPECT_EQ(SvPVX(roomy), buf);
    // The literal is split because 'c' is a hex digit and would otherwise be read as part of the
    // escape before it.
    EXPECT_EQ(str(roomy), "ab\xC3\xBF"
                          "c\xC2\x80");
    EXPECT_EQ(SvPVX(roomy)[7], '\0');

    // A chopped string that needs a new buffer.
    SV *chopped = mortal("xxxxxx\xE9\xE8\xE9\xE8\xE9\xE8", 12);
    Zorv_sv_chop(chopped, SvPVX(chopped) + 6);
    // Six high bytes are left after the chop and each doubles, to 12. The result starts at the
    // front of its buffer, so no chop offset remains.
    Zorv_sv_utf8_upgrade_flags_grow(chopped, 0, 0);
    EXPECT_EQ(str(chopped), "\xC3\xA9\xC3\xA8\xC3\xA9\xC3\xA8\xC3\xA9\xC3\xA8");
    EXPECT_FALSE(SvOOK(chopped));

    // Forced conversion of ASCII still sets the flag.
    SV *forced = mortal("abc", 3);
    Zorv_sv_utf8_upgrade_flags_grow(forced, SVopt_FORCE_UTF8 | SVopt_GET_MAGIC, 0);
    EXPECT_EQ(str(forced), "abc");
    EXPECT_TRUE(SvUTF8(forced));

    // A number is stringified first; an undefined value becomes an empty string.
    SV *num = Zorv_sv_2mortal(Zorv_newSViv(42));
    EXPECT_EQ(Zorv_sv_utf8_upgrade_flags_grow(num, 0, 0), 2u);
    EXPECT_EQ(str(num), "42");
    EXPECT_TRUE(SvUTF8(num));
    // A modifiable undefined value really becomes an empty UTF-8 string. The shared ZV_sv_undef
    // further down must give length 0 without being touched.
    SV *undef = Zorv_sv_newmortal();
    EXPECT_EQ(Zorv_sv_utf8_upgrade_flags_grow(undef, 0, 0), 0u);
    EXPECT_TRUE(SvPOK(undef));
    EXPECT_TRUE(SvUTF8(undef));

    EXPECT_EQ(Zorv_sv_utf8_upgrade_flags_grow(&ZV_sv_undef, 0, 0), 0u);
    EXPECT_FALSE(SvUTF8(&ZV_sv_undef));
}

TEST_F(Utf8StateTest, UpgradeReservesExtraOnEveryPath) {
    // Each row leads the upgrade down a different path. The reserve has to hold on all of them,
    // also where there is nothing to convert.
    const struct {
        const char *name;
        const char *bytes;
        STRLEN len;
        bool utf8;
        STRLEN grow; // 0: as made
    } cases[] = {
        {"ascii", "abcdef", 6, false, 0},     {"new buffer", "ab\xE9\xE9", 4, false, 0},
        {"in place", "ab\xE9", 3, false, 40}, {"already UTF-8", "\xC3\xA9", 2, true, 0},
        {"empty", "", 0, false, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SV *sv = mortal(c.bytes, c.len, c.utf8);
        if (c.grow)
            Zorv_sv_grow(sv, c.grow);
        const STRLEN cur = Zorv_sv_utf8_upgrade_flags_grow(sv, 0, 10);
        EXPECT_EQ(cur, SvCUR(sv));
        // The reserve counts on top of the converted length: "ab\xE9\xE9" grows from 4 to 6 bytes,
        // so at least 16 are needed.
        EXPECT_GE(SvLEN(sv), SvCUR(sv) + 10);
        EXPECT_TRUE(SvUTF8(sv));
    }
}

// Dies on U+0100, which has no single-byte form. A non-null arg makes a list assignment the
// current op, and the message then names it.
static void downgrade_wide(void *arg) {
    static OP op{};
    op.op_type = OP_AASSIGN;
    if (arg)
        ZV_op = &op;
    SV *sv = Zorv_newSVpvn_flags("a\xC4\x80", 3, SVf_UTF8);
    Zorv_sv_utf8_downgrade(sv, false);
}

TEST_F(Utf8StateTest, Downgrade) {
    SV *sv = mortal("x\xC3\xA9", 3, true);
    EXPECT_TRUE(Zorv_sv_utf8_downgrade(sv, false));
    EXPECT_EQ(str(sv), "x\xE9");
    EXPECT_FALSE(SvUTF8(sv));
    // The text shrinks from 3 bytes to 2, so the NUL has to be written again at its new place.
    EXPECT_EQ(SvPVX(sv)[2], '\0');

    SV *wide = mortal("a\xC4\x80", 3, true);
    // With true as second argument a failure is reported and not fatal. The value must then be
    // whole, not half converted.
    EXPECT_FALSE(Zorv_sv_utf8_downgrade(wide, true));
    EXPECT_EQ(str(wide), "a\xC4\x80");
    EXPECT_TRUE(SvUTF8(wide));

    // Values that are not UTF-8 strings only lose the flag.
    SV *empty = mortal("", 0, true);
    EXPECT_TRUE(Zorv_sv_utf8_downgrade(empty, false));
    EXPECT_FALSE(SvUTF8(empty));
    SV *num = Zorv_sv_2mortal(Zorv_newSViv(3));
    EXPECT_TRUE(Zorv_sv_utf8_downgrade(num, false));

    ChildResult r = run_in_child(downgrade_wide, (void *)1);
    EXPECT_EQ(r.err, "Wide character in list assignment.\n");
    EXPECT_EQ(r.status, 255);
    r = run_in_child(downgrade_wide, nullptr);
    EXPECT_EQ(r.err, "Wide character.\n");
}

TEST_F(Utf8StateTest, EncodeAndDecode) {
    SV *chars = mortal("\xC3\xA9\xE2\x82\xAC", 5, true);
    // The bytes stay and the flag goes, so the two characters become five.
    Zorv_sv_utf8_encode(chars);
    EXPECT_EQ(str(chars), "\xC3\xA9\xE2\x82\xAC");
    EXPECT_FALSE(SvUTF8(chars));
    SV *latin = mortal("\xE9", 1);
    // A byte string is upgraded first and then loses the flag: the one character E9 becomes the
    // two characters C3 and A9.
    Zorv_sv_utf8_encode(latin);
    EXPECT_EQ(str(latin), "\xC3\xA9");
    EXPECT_FALSE(SvUTF8(latin));

    EXPECT_TRUE(Zorv_sv_utf8_decode(latin));
    EXPECT_TRUE(SvUTF8(latin));
    EXPECT_EQ(str(latin), "\xC3\xA9");
    SV *bad = mortal("\xE9", 1);
    // E9 alone is a lead byte without its continuation bytes. The decode fails and leaves the
    // value as bytes.
    EXPECT_FALSE(Zorv_sv_utf8_decode(bad));
    EXPECT_FALSE(SvUTF8(bad));
    SV *ascii = mortal("abc", 3);
    EXPECT_TRUE(Zorv_sv_utf8_decode(ascii));
    // ASCII decodes successfully but gets no flag, since its bytes read the same either way.
    EXPECT_FALSE(SvUTF8(ascii));
    // A character string that holds UTF-8 bytes as characters decodes again.
    SV *twice = mortal("\xC3\x83\xC2\xA9", 4, true);
    // The characters U+00C3 and U+00A9 are first taken down to the bytes C3 A9, which then form
    // valid UTF-8 for one character.
    EXPECT_TRUE(Zorv_sv_utf8_decode(twice));
    EXPECT_EQ(str(twice), "\xC3\xA9");
    EXPECT_TRUE(SvUTF8(twice));
    SV *wide = mortal("\xC4\x80", 2, true);
    // U+0100 cannot be taken down to a byte, so there are no bytes to decode.
    EXPECT_FALSE(Zorv_sv_utf8_decode(wide));
    EXPECT_TRUE(Zorv_sv_utf8_decode(Zorv_sv_newmortal()));

    ChildResult r = run_in_child([](void *) { Zorv_sv_utf8_encode(&ZV_sv_yes); }, nullptr);
    EXPECT_EQ(r.err, "Modification of a read-only value attempted.\n");
}

TEST_F(Utf8StateTest, ByteAndCharacterFetches) {
    SV *sv = mortal("\xC3\xA9", 2, true);
    STRLEN len = 0;
    // The fetch downgrades the value itself. The text is compared before the next fetch, because
    // that call rewrites the buffer again.
    char *p = Zorv_sv_2pvbyte(sv, &len);
    EXPECT_EQ(std::string(p, len), "\xE9");
    EXPECT_FALSE(SvUTF8(sv));
    p = Zorv_sv_2pvutf8(sv, &len);
    EXPECT_EQ(std::string(p, len), "\xC3\xA9");
    EXPECT_TRUE(SvUTF8(sv));
    EXPECT_NE(Zorv_sv_2pvutf8(sv, nullptr), nullptr);

    SV *num = Zorv_sv_2mortal(Zorv_newSViv(-8));
    p = Zorv_sv_2pvbyte(num, &len);
    EXPECT_EQ(std::string(p, len), "-8");
}
