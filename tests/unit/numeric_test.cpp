// Number parsing: classification, digit scanners, string to double, casts.
#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "harness.h"
#include "stderr_capture.h"

namespace {

class NumericTest : public ZorvTest {
  protected:
    void SetUp() override {
        // The base set-up runs first, then warnings are enabled for the whole interpreter, since
        // several scanners stay quiet otherwise. Tests that want silence reset the variable
        // themselves.
        ZorvTest::SetUp();
        ZV_dowarn = G_WARN_ON;
    }
    void TearDown() override {
        // These globals outlive a test, so they are reset before the base class tears down. The
        // radix scalar is owned by whichever test set it and is released here, with the pointer
        // cleared to avoid a second release.
        ZV_dowarn = 0;
        ZV_hints = 0;
        if (ZV_numeric_radix_sv) {
            SvREFCNT_dec(ZV_numeric_radix_sv);
            ZV_numeric_radix_sv = nullptr;
        }
        ZorvTest::TearDown();
    }
};

// Placed in the output beforehand, so that a case can tell "nothing was stored" from a stored
// zero.
constexpr UV kUntouched = 0xdeadbeef;

TEST_F(NumericTest, GrokNumberClassifiesText) {
    // A result of 0 means not a number, but the value may still have been written: "12abc" gives 0
    // and leaves 12. It is the full number only with GROK_IN_UV and without GROK_NOT_INT: "3.25"
    // stores 3, and "1e5" stores just the 1 before the exponent. One past UV_MAX, nothing is
    // stored. The sign lives in the flags, so "-2.5E-3" stores 2.
    struct Case {
        std::string text;
        int flags;
        UV value;
    } cases[] = {
        {" 12 ", GROK_IN_UV, 12},
        {"+7", GROK_IN_UV, 7},
        {"-0", GROK_NEG | GROK_IN_UV, 0},
        {"123456789", GROK_IN_UV, 123456789},
        {"18446744073709551615", GROK_IN_UV, UV_MAX},
        {"18446744073709551616", GROK_ABOVE_UV_MAX, kUntouched},
        {"99999999999999999999999", GROK_ABOVE_UV_MAX, kUntouched},
        {"-18446744073709551616.5", GROK_NEG | GROK_ABOVE_UV_MAX | GROK_NOT_INT, kUntouched},
        {".5", GROK_IN_UV | GROK_NOT_INT, 0},
        {"12.", GROK_IN_UV | GROK_NOT_INT, 12},
        {"3.25\n", GROK_IN_UV | GROK_NOT_INT, 3},
        {".", 0, kUntouched},
        {"1e", 0, 1},
        {"1e+", 0, 1},
        {"1e5", GROK_NOT_INT, 1},
        {"-2.5E-3", GROK_NEG | GROK_NOT_INT, 2},
        {"-inf", GROK_NEG | GROK_INFINITY | GROK_NOT_INT, kUntouched},
        {"InFiNiTy ", GROK_INFINITY | GROK_NOT_INT, kUntouched},
        {"infin", 0, kUntouched},
        {"inx", 0, kUntouched},
        {"NaN", GROK_NAN | GROK_NOT_INT, kUntouched},
        {"nanx", 0, kUntouched},
        {"0 but true", GROK_IN_UV, 0},
        {"0 but true ", 0, 0},
        {"12abc", 0, 12},
        {"1\v", 0, 1},
        {std::string("1\0", 2), 0, 1},
        {"", 0, kUntouched},
        {" \t\r\n\f", 0, kUntouched},
        {"-", 0, kUntouched},
        {"- 1", 0, kUntouched},
        {"1_000", 0, 1},
    };
    for (const Case &c : cases) {
        UV value = kUntouched;
        EXPECT_EQ(Zorv_grok_number(c.text.data(), c.text.size(), &value), c.flags) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
    // The value pointer is optional; a caller that wants just the classification passes null.
    EXPECT_EQ(Zorv_grok_number("42", 2, nullptr), GROK_IN_UV);
}

TEST_F(NumericTest, LocalRadixCountsOnlyUnderUseLocale) {
    ZV_numeric_radix_sv = Zorv_newSVpvn(",", 1);
    UV value = 0;
    // The comma is already set as radix, but without the locale hint it is just trailing junk.
    EXPECT_EQ(Zorv_grok_number("1,5", 3, &value), 0);
    ZV_hints = HINT_LOCALE; // the compiling statement's hints
    EXPECT_EQ(Zorv_grok_number("1,5", 3, &value), GROK_IN_UV | GROK_NOT_INT);
    // The point keeps working next to the local radix.
    EXPECT_EQ(Zorv_grok_number("1.5", 3, &value), GROK_IN_UV | GROK_NOT_INT);
    EXPECT_EQ(Zorv_my_atof("2,25"), 2.25);
    NV v;
    // The second comma cannot belong to the number, so parsing stops on it with 2.345 read.
    EXPECT_EQ(*Zorv_my_atof2("2,345,6", &v), ',');
    EXPECT_EQ(v, 2.345);
    SvREFCNT_dec(ZV_numeric_radix_sv);
    ZV_numeric_radix_sv = Zorv_newSVpvn("::", 2);
    // A radix may be longer than one character. Here -1.89 times 10 gives -18.9, and the single
    // ':' at the end, being half a radix, is where parsing stops.
    EXPECT_EQ(*Zorv_my_atof2("-1::89e1:", &v), ':');
    EXPECT_EQ(v, -18.9);
    const char *s = "x";
    EXPECT_FALSE(Zorv_grok_numeric_radix(&s, s)); // nothing left before the end
}

// One scanner call and its outcome: in_flags goes in, used is the count of characters consumed
// including prefix and underscores, and warning is the exact text expected on stderr, empty for
// none.
struct DigitCase {
    UV (*grok)(const char *, STRLEN *, I32 *, NV *);
    std::string text;
    I32 in_flags;
    UV value;
    STRLEN used;
    std::string warning;
};

TEST_F(NumericTest, DigitScannersStopAndWarnAtIllegalDigits) {
    // An underscore counts only between two digits, so "1__f" and "1_" stop after the 1 while
    // "0x1_f" reads 1*16+15 = 31. With GROK_NO_PREFIX, "0x" is a zero followed by an illegal x.
    // Octal warns about 8 but stops silently at a letter, and an embedded NUL ends the binary scan
    // without a word.
    const DigitCase cases[] = {
        {Zorv_grok_hex, "0x1_f", GROK_ALLOW_UNDERSCORES, 31, 5, ""},
        {Zorv_grok_hex, "x1F", 0, 31, 3, ""},
        {Zorv_grok_hex, "1__f", GROK_ALLOW_UNDERSCORES, 1, 1,
         "Illegal hexadecimal digit '_' ignored.\n"},
        {Zorv_grok_hex, "1_f", 0, 1, 1, "Illegal hexadecimal digit '_' ignored.\n"},
        {Zorv_grok_hex, "1_", GROK_ALLOW_UNDERSCORES, 1, 1,
         "Illegal hexadecimal digit '_' ignored.\n"},
        {Zorv_grok_hex, "fg", GROK_SILENT_ILLEGAL, 15, 1, ""},
        {Zorv_grok_hex, "0x", GROK_NO_PREFIX, 0, 1, "Illegal hexadecimal digit 'x' ignored.\n"},
        {Zorv_grok_oct, "1_0", GROK_ALLOW_UNDERSCORES, 8, 3, ""},
        {Zorv_grok_oct, "18", 0, 1, 1, "Illegal octal digit '8' ignored.\n"},
        {Zorv_grok_oct, "1a", 0, 1, 1, ""},
        {Zorv_grok_oct, "0x7", 0, 0, 1, ""},
        {Zorv_grok_bin, "0b101", 0, 5, 5, ""},
        {Zorv_grok_bin, "b11", 0, 3, 3, ""},
        {Zorv_grok_bin, "102", 0, 2, 2, "Illegal binary digit '2' ignored.\n"},
        {Zorv_grok_bin,
         std::string("11\0"
                     "1",
                     4),
         0, 3, 2, ""},
    };
    StderrCapture err;
    for (const DigitCase &c : cases) {
        // Length and flags are both read and written by the scanner, so each case needs fresh
        // copies.
        STRLEN len = c.text.size();
        I32 flags = c.in_flags;
        NV nv = -1;
        EXPECT_EQ(c.grok(c.text.data(), &len, &flags, &nv), c.value) << c.text;
        EXPECT_EQ(len, c.used) << c.text;
        EXPECT_EQ(flags, 0) << c.text;
        // The double is written on overflow only, so the -1 must survive in these cases. The
        // flags, in contrast, come back as 0 even when some were passed in.
        EXPECT_EQ(nv, -1) << c.text;
        // Taking the text also empties the capture, so a warning cannot spill over into the next
        // case.
        EXPECT_EQ(err.take(), c.warning) << c.text;
    }
    // The length bounds the scan.
    STRLEN len = 2;
    I32 flags = 0;
    // Only "12" is seen, which is 8+2 = 10; the 3 beyond the given length is not touched.
    EXPECT_EQ(Zorv_grok_oct("123", &len, &flags, nullptr), 10u);
    EXPECT_EQ(len, 2u);
}

TEST_F(NumericTest, DigitScannersOverflowIntoTheDouble) {
    StderrCapture err;
    // 65 ones are 2^65-1, too wide for a UV. The integer result sticks at UV_MAX, and the double,
    // unable to hold that many bits, rounds to 2^65.
    const std::string ones(65, '1');
    STRLEN len = ones.size();
    I32 flags = 0;
    NV nv = 0;
    EXPECT_EQ(Zorv_grok_bin(ones.data(), &len, &flags, &nv), UV_MAX);
    EXPECT_EQ(flags, GROK_ABOVE_UV_MAX);
    EXPECT_EQ(len, 65u);
    EXPECT_EQ(nv, ldexp(1.0, 65));
    EXPECT_EQ(err.take(), "Integer overflow in binary number.\n"
                          "Binary number > 0b11111111111111111111111111111111 non-portable.\n");

    // Sixteen f digits are exactly UV_MAX, so nothing overflows and the flag stays clear, though
    // the value is past 32 bits and draws the portability warning.
    len = 16;
    flags = 0;
    EXPECT_EQ(Zorv_grok_hex("ffffffffffffffff", &len, &flags, nullptr), UV_MAX);
    EXPECT_EQ(flags, 0);
    EXPECT_EQ(err.take(), "Hexadecimal number > 0xffffffff non-portable.\n");
    // Eight f digits and octal 37777777777 are both 2^32-1, the largest value that passes without
    // that warning. The flags variable is still 0 from the call before, so it can be passed on
    // unchanged.
    len = 8;
    Zorv_grok_hex("ffffffff", &len, &flags, nullptr);
    len = 11;
    EXPECT_EQ(Zorv_grok_oct("37777777777", &len, &flags, nullptr), 0xffffffffu);
    EXPECT_EQ(err.take(), "");

    // Overflow is a default-on warning; the others need warnings enabled.
    ZV_dowarn = 0;
    len = 17;
    flags = 0;
    EXPECT_EQ(Zorv_grok_hex("1ffffffffffffffff", &len, &flags, &nv), UV_MAX);
    EXPECT_EQ(nv, ldexp(1.0, 65));
    EXPECT_EQ(err.take(), "Integer overflow in hexadecimal number.\n");
    // The last character, 9, is not octal, so 22 of 23 are consumed. With warnings off that goes
    // unreported, and the overflow message is the sole output.
    len = 23;
    flags = 0;
    Zorv_grok_oct("27777777777777777777779", &len, &flags, &nv);
    EXPECT_EQ(len, 22u);
    EXPECT_EQ(err.take(), "Integer overflow in octal number.\n");
}

TEST_F(NumericTest, ScanFunctionsReturnDoubles) {
    ZV_dowarn = 0;
    // On entry retlen is a switch: nonzero allows underscores. On return it holds the characters
    // consumed, so it must be set again before each call.
    STRLEN retlen = 1;
    EXPECT_EQ(Zorv_scan_hex("1_f", 3, &retlen), 31.0);
    EXPECT_EQ(retlen, 3u);
    retlen = 0;
    EXPECT_EQ(Zorv_scan_hex("1_f", 3, &retlen), 1.0);
    EXPECT_EQ(retlen, 1u);
    retlen = 0;
    EXPECT_EQ(Zorv_scan_oct("777", 3, &retlen), 511.0);
    // On overflow the double carries the result, so the caller gets 2^65 here rather than UV_MAX.
    const std::string ones(65, '1');
    retlen = 0;
    StderrCapture err;
    EXPECT_EQ(Zorv_scan_bin(ones.data(), ones.size(), &retlen), ldexp(1.0, 65));
    EXPECT_EQ(err.take(), "Integer overflow in binary number.\n");
}

// The bits, so that 0 and -0 differ and nothing counts as close enough.
uint64_t S_bits(NV v) {
    uint64_t b;
    memcpy(&b, &v, sizeof b);
    return b;
}

TEST_F(NumericTest, Atof2ReadsTheLeadingNumber) {
    // 9007199254740993 lies halfway between two doubles: it rounds to the even
    // one unless a nonzero digit follows, however far along.
    const std::string halfway = "9007199254740993";
    const std::string zeros(800, '0');
    // Shifting by 801 places the final 1 at 1e-801 beyond the halfway point, which must still tip
    // the result up to 9007199254740994. Without that digit the tie goes to 9007199254740992, so
    // the parser may not simply drop digits past some length.
    const std::string long_up = halfway + zeros + "1e-801";
    const std::string long_even = halfway + zeros + "e-800";
    const std::string long_frac = "0." + std::string(399, '3') + "4";
    // The used column is where parsing stopped. An unfinished exponent is consumed though it adds
    // nothing: "1e+" gives 1 and uses 3. Near the smallest double, 2.4703282292062328e-324 is just
    // over half of it and rounds up, while the same number ending in 27 falls to zero. Exponents
    // with twelve digits must end in infinity or zero, not wrap, and zero stays zero whatever its
    // exponent.
    struct Case {
        std::string text;
        NV value;
        size_t used;
    } cases[] = {
        {"0.1", 0.1, 3},
        {"2.345", 2.345, 5},
        {"1.89", 1.89, 4},
        {"8.8685", 8.8685, 6},
        {"1.301314518", 1.301314518, 11},
        {"  +3.5x", 3.5, 6},
        {"-.5e1", -5.0, 5},
        {"5.", 5.0, 2},
        {"1.5e3", 1500.0, 5},
        {"1e", 1.0, 2},
        {"1e+", 1.0, 3},
        {"1e-400", 0.0, 6},
        {"-1e-400", -0.0, 7},
        {"-0.0", -0.0, 4},
        {"1e309", INFINITY, 5},
        {"-1.7976931348623159e308", -INFINITY, 23},
        {"1.7976931348623158e308", 1.7976931348623157e308, 22},
        {"1e999999999999", INFINITY, 14},
        {"1e-999999999999", 0.0, 15},
        {"0e999999999999", 0.0, 14},
        {"4.9e-324", 4.9e-324, 8},
        {"2.4703282292062328e-324", 4.9e-324, 23},
        {"2.4703282292062327e-324", 0.0, 23},
        {"2.2250738585072011e-308", 2.2250738585072011e-308, 23},
        {".", 0.0, 1},
        {"abc", 0.0, 0},
        {"e5", 0.0, 0},
        {"007", 7.0, 3},
        {"0 but true", 0.0, 1},
        {"123456789012345678.5e1", 1234567890123456785.0, 22},
        {"3.14159265358979323846", 3.14159265358979323846, 22},
        {"98765432109876543210987654321e-10", 98765432109876543210987654321e-10, 33},
        {halfway, 9007199254740992.0, 16},
        {halfway + ".000000000000000000001", 9007199254740994.0, 38},
        {long_up, 9007199254740994.0, long_up.size()},
        {long_even, 9007199254740992.0, long_even.size()},
        {long_frac, 1.0 / 3, long_frac.size()},
    };
    for (const Case &c : cases) {
        // Starts from a value that no case expects, so a parser that forgets to store a result is
        // caught, even for "abc", where 0 must be written.
        NV v = -42;
        const char *end = Zorv_my_atof2(c.text.c_str(), &v);
        EXPECT_EQ(S_bits(v), S_bits(c.value)) << c.text.substr(0, 40) << " gave " << v;
        EXPECT_EQ((size_t)(end - c.text.c_str()), c.used) << c.text.substr(0, 40);
    }
    NV v;
    // Landing on the terminator shows that the whole word was consumed.
    EXPECT_EQ(*Zorv_my_atof2("-inf", &v), '\0');
    EXPECT_EQ(v, -INFINITY);
    Zorv_my_atof2("Infinity", &v);
    EXPECT_EQ(v, INFINITY);
    Zorv_my_atof2("nan", &v);
    EXPECT_TRUE(isnan(v));
    EXPECT_EQ(Zorv_my_atof(" 12.5abc"), 12.5);
}

TEST_F(NumericTest, CastsSaturateWithoutUndefinedBehaviour) {
    // NaN becomes 0 and fractions are cut towards zero. Values too big for I32 go through the
    // unsigned 32-bit range: 3e9 wraps to 3000000000-2^32, and 5e9 saturates at 0xffffffff, read
    // as -1. The IV column follows the same pattern at 64 bits: 1e19 fits a UV and keeps its bits,
    // 1e20 saturates to -1. Negative values stop at the signed minimum. The last literal rounds to
    // 2^63, one past the largest IV.
    struct Case {
        NV in;
        I32 i32;
        UV ulong;
        IV iv;
        UV uv;
    } cases[] = {
        {NAN, 0, 0, 0, 0},
        {-2.7, -2, 0xfffffffe, -2, (UV)-2},
        {-1.0, -1, 0xffffffff, -1, UV_MAX},
        {3e9, (I32)3000000000u, 3000000000u, 3000000000, 3000000000u},
        {5e9, -1, 0xffffffff, 5000000000, 5000000000u},
        {-3e9, I32_MIN, 0x80000000, -3000000000, (UV)-3000000000LL},
        {1e19, -1, 0xffffffff, (IV)10000000000000000000u, 10000000000000000000u},
        {1e20, -1, 0xffffffff, -1, UV_MAX},
        {-1e30, I32_MIN, 0x80000000, IV_MIN, (UV)IV_MIN},
        {INFINITY, -1, 0xffffffff, -1, UV_MAX},
        {-INFINITY, I32_MIN, 0x80000000, IV_MIN, (UV)IV_MIN},
        {9223372036854775807.0, -1, 0xffffffff, IV_MIN, (UV)1 << 63},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Zorv_cast_i32(c.in), c.i32) << c.in;
        EXPECT_EQ(Zorv_cast_ulong(c.in), c.ulong) << c.in;
        EXPECT_EQ(Zorv_cast_iv(c.in), c.iv) << c.in;
        EXPECT_EQ(Zorv_cast_uv(c.in), c.uv) << c.in;
    }
}

} // namespace
