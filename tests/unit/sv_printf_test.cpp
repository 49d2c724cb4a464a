// The formatted-output engine in both of its argument modes.
#include "harness.h"

#include <float.h>
#include <limits.h>
#include <math.h>
#include <stdio.h>
#include <unistd.h>

#include <initializer_list>

namespace {


// SetUp fills in the types. A test makes one of these current to choose which operator name
// appears in messages.
OP sprintf_op;
OP printf_op;

// Uses the stored length and not a terminator, so NUL bytes in a result are compared too.
std::string str(SV *sv) {
    return std::string(SvPVX(sv), SvCUR(sv));
}

// The engine's own conversions (%v, %b, %-p) are unknown to the compiler's
// format checks, so these helpers carry no format attribute.
SV *fmt_sv(const char *pat, ...) {
    va_list args;
    va_start(args, pat);
    SV *sv = Zorv_sv_newmortal();
    // A va_list with a null value array selects argument-list mode, where C arguments are read
    // from the call itself.
    Zorv_sv_vsetpvfn(sv, pat, strlen(pat), &args, nullptr, 0, nullptr);
    va_end(args);
    return sv;
}

// Repeats the body of fmt_sv because variadic arguments cannot be forwarded to another variadic
// function. Tests that look at the result's flags need fmt_sv; this one keeps only the bytes.
std::string fmt(const char *pat, ...) {
    va_list args;
    va_start(args, pat);
    SV *sv = Zorv_sv_newmortal();
    Zorv_sv_vsetpvfn(sv, pat, strlen(pat), &args, nullptr, 0, nullptr);
    va_end(args);
    return str(sv);
}

// Appends in argument-list mode through the wrapper, which takes the pattern's length from its
// terminator.
void cat(SV *sv, const char *pat, ...) {
    va_list args;
    va_start(args, pat);
    Zorv_sv_vcatpvf(sv, pat, &args);
    va_end(args);
}

// A null va_list with an array of values selects value mode. The const_cast is there because an
// initializer_list hands out const elements while the engine takes a plain SV **.
void catv(SV *sv, const char *pat, std::initializer_list<SV *> vals) {
    Zorv_sv_vcatpvfn(sv, pat, strlen(pat), nullptr, const_cast<SV **>(vals.begin()),
                     (I32)vals.size(), nullptr);
}

// Value mode again, but replacing the target's content where catv appends to it.
SV *fmtv_sv(const char *pat, std::initializer_list<SV *> vals) {
    SV *sv = Zorv_sv_newmortal();
    Zorv_sv_vsetpvfn(sv, pat, strlen(pat), nullptr, const_cast<SV **>(vals.begin()),
                     (I32)vals.size(), nullptr);
    return sv;
}

std::string fmtv(const char *pat, std::initializer_list<SV *> vals) {
    return str(fmtv_sv(pat, vals));
}

// This and the builders below return temporaries, so a row can create its arguments in place
// without freeing them.
SV *iv(IV i) {
    return Zorv_sv_2mortal(Zorv_newSViv(i));
}
SV *uv(UV u) {
    return Zorv_sv_2mortal(Zorv_newSVuv(u));
}
SV *nv(NV n) {
    return Zorv_sv_2mortal(Zorv_newSVnv(n));
}
// A length of 0 means that strlen decides, so text containing NUL must state its length, as
// pv("\x01\x00", 2) does.
SV *pv(const char *s, STRLEN len = 0) {
    return Zorv_newSVpvn_flags(s, len ? len : strlen(s), SVs_TEMP);
}
// Only sets the flag and converts nothing: the bytes given must already be UTF-8.
SV *u8(const char *s) {
    return Zorv_newSVpvn_flags(s, strlen(s), SVs_TEMP | SVf_UTF8);
}

// The characters 1, 22 and 333: a version string.
SV *version_string() {
    // 0x16 is 22, and the pair C5 8D decodes to (5 << 6) + 13 = 333, so the string has three
    // characters in four bytes.
    return u8("\x01\x16\xc5\x8d");
}

// Collects what the warning road writes to the error log.
class StderrCapture {
  public:
    // Redirects descriptor 2 itself, so output is caught however it is written to that descriptor.
    // The original is kept in saved_ for take() to put back.
    StderrCapture() {
        tmp_ = tmpfile();
        saved_ = dup(2);
        dup2(fileno(tmp_), 2);
    }
    // Ends the capture: it restores descriptor 2 and closes both handles. Call it exactly once for
    // each object; a test that needs another reading makes another capture.
    std::string take() {
        dup2(saved_, 2);
        close(saved_);
        std::string out;
        // The duplicated descriptor shares its file offset with tmp_, so the writes have left the
        // position at the end of the text.
        rewind(tmp_);
        char buf[256];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, tmp_)) > 0)
            out.append(buf, n);
        fclose(tmp_);
        return out;
    }

  private:
    FILE *tmp_;
    int saved_;
};

// The source text of the call travels with the result, so a mismatch names the row it came from.
struct Row {
    std::string got;
    std::string want;
    const char *call;
};
// The arguments come in the order want, call, but the fields are got, want, call. The call runs
// while the list is being built, so all the formatting in a check() is done before the first
// comparison.
#define ROW(want, call)                                                                            \
    Row {                                                                                          \
        call, want, #call                                                                          \
    }

void check(std::initializer_list<Row> rows) {
    for (const Row &r : rows)
        EXPECT_EQ(r.got, r.want) << r.call;
}

// Shared setup for the engine tests. Warnings need both a current op and ZV_dowarn in several
// cases, so a test opts in through under(), and TearDown clears both along with the hints that
// UseBytes sets.
class PrintfTest : public ZorvTest {
  protected:
    void SetUp() override {
        ZorvTest::SetUp();
        // These numbers index the op name tables filled below. Op 222 gets a name that differs
        // from its description, so a message saying "printf" proves that the description was used.
        sprintf_op.op_type = 116;
        printf_op.op_type = 222;
        ZV_op_name[116] = ZV_op_desc[116] = "sprintf";
        ZV_op_name[222] = "prtf";
        ZV_op_desc[222] = "printf";
    }
    void TearDown() override {
        ZV_op = nullptr;
        ZV_dowarn = 0;
        ZV_compiling.cop_hints = 0;
        ZorvTest::TearDown();
    }
    // Warnings on, as under the sprintf operator.
    void under(OP *op) {
        ZV_op = op;
        ZV_dowarn = G_WARN_ON;
    }
};

// A precision switches off zero padding, so %05.3d prints 7 as "  007", and a plus sign wins over
// a space in either order. A zero with precision 0 prints no digits, except that %#o still gives
// one 0. The 0x prefix counts towards the width: %#010x leaves eight digits for 255.
TEST_F(PrintfTest, IntegerConversions) {
    // Size modifiers cut the argument: %hd turns 40000 into 40000 - 65536 = -25536. In
    // argument-list mode a plain %u reads 32 bits, so -1 prints as 4294967295, while in value mode
    // it takes the full 64-bit value and %d shows UV_MAX as -1.
    check({
        ROW("42 -7", fmt("%d %i", 42, -7)),
        ROW("-0042|  -42|  007", fmt("%05d|%5d|%05.3d", -42, -42, 7)),
        ROW("+5 +5  5 +0", fmt("%+ d % +d % d %+d", 5, 5, 5, 0)),
        ROW("3    |3    |-005", fmt("%-5d|%-05d|%.3d", 3, 3, -5)),
        ROW("|   |", fmt("%.0d|%3.0d|", 0, 0)),
        ROW("010 0 0 00010", fmt("%#o %#o %#.0o %#.5o", 8, 0, 0, 8)),
        ROW("0 0xff 0XFF 0x000000ff", fmt("%#x %#x %#X %#010x", 0, 255, 255, 255)),
        ROW("0b101 0B101 0 101", fmt("%#b %#B %b %b", 5, 5, 0, 5)),
        ROW("1 -25536 1", fmt("%hd %hd %hu", 65537, 40000, 65537)),
        ROW("-9223372036854775808", fmt("%ld", LONG_MIN)),
        ROW("-9223372036854775808 -1 7", fmt("%lld %qd %Vd", (long long)IV_MIN, (IV)-1, (IV)7)),
        ROW("18446744073709551615 ffffffffffffffff", fmt("%lu %llx", ULONG_MAX, ~0ULL)),
        ROW("1099511627776 18446744073709551615 10", fmt("%D %U %O", (IV)1 << 40, UV_MAX, (UV)8)),
        ROW("4294967295 deadbeef DEADBEEF 10", fmt("%u %x %X %o", -1, 0xdeadbeefu, 0xdeadbeefu, 8)),
        ROW("18446744073709551615 -1 +7 65535",
            fmtv("%u %d %+d %hu", {uv(UV_MAX), uv(UV_MAX), iv(7), iv(-1)})),
    });
}

TEST_F(PrintfTest, StringsCharactersPointersAndPercent) {
    // There is no terminator, so %.3s must stop at its precision and not search for a NUL.
    const char unterminated[3] = {'a', 'b', 'c'};
    // A null string pointer prints as "(null)" and %p adds no 0x. The percent sign obeys width and
    // precision like a one-character string, so %5% is padded and %.0% prints nothing.
    check({
        ROW("abc (null)", fmt("%s %s", "abc", (const char *)nullptr)),
        ROW("[   ab][ab   ][ab]", fmt("[%5s][%-5s][%.2s]", "ab", "ab", "abcdef")),
        ROW("abc", fmt("%.3s", unterminated)),
        ROW("A[  x][x  ]", fmt("%c[%3c][%-3c]", 'A', 'x', 'x')),
        ROW("1234 [  ff]", fmt("%p [%4p]", (void *)0x1234, (void *)0xff)),
        ROW("a%b|    %|%    ||", fmt("a%%b|%5%|%-5%|%.0%|")),
    });
    EXPECT_EQ(fmtv("%s%s|%5s|%.1s", {pv("a"), iv(12), pv("ab"), pv("xyz")}), "a12|   ab|x");
    // In value mode %p prints the address of the argument value itself, not of its text, as plain
    // hexadecimal digits.
    SV *arg = pv("x");
    char want[32];
    snprintf(want, sizeof want, "%lx", (unsigned long)(uintptr_t)arg);
    EXPECT_EQ(fmtv("%p", {arg}), want);
}

// Ties go to the even digit: with %.0f 0.5 gives 0, 2.5 gives 2 and 3.5 gives 4, and 2.25 with one
// decimal gives 2.2. The sign survives rounding to zero, so -0.4 prints as -0. %hf is not a valid
// conversion and is copied as it stands.
TEST_F(PrintfTest, FloatingPoint) {
    check({
        ROW("1.500000 3.14 1.500000e+00 1.500000E+00",
            fmt("%f %.2f %e %E", 1.5, 3.14159, 1.5, 1.5)),
        ROW("0.0001 1E-10 1.23e+03", fmt("%g %G %.3g", 0.0001, 1e-10, 1234.5)),
        ROW("[     3.142][2.2     ]", fmt("[%10.3f][%-8.1f]", 3.14159, 2.25)),
        ROW("+2.5 -0001.50 3.", fmt("%+.1f %08.2f %#.0f", 2.5, -1.5, 3.0)),
        ROW("0 2 2 -0 4|    2",
            fmt("%.0f %.0f %.0f %.0f %.0f|%5.0f", 0.5, 1.5, 2.5, -0.4, 3.5, 2.5)),
        ROW("100000000000000000000", fmt("%.0f", 1e20)),
        ROW("1.500000 1.500000 1.500000 1.500000e+00",
            fmt("%F %lf %Lf %qe", 1.5, 1.5, (long double)1.5, (long double)1.5)),
        ROW("inf -inf nan", fmt("%f %f %f", INFINITY, -INFINITY, NAN)),
        ROW("%hf", fmt("%hf", 1.5)),
    });
    // 1e308 has 309 digits before the point, then the point and six decimals: 316 characters. The
    // next line counts 1 + 1 + 300 in the same way, so neither result may be cut to a fixed
    // buffer.
    EXPECT_EQ(fmt("%f", 1e308).size(), 316u);
    EXPECT_EQ(fmt("%.300f", 1.0).size(), 302u);
    check({
        ROW("2.50 1.5e+00 7.000", fmtv("%.2f %.1e %.3f", {nv(2.5), nv(1.5), iv(7)})),
        ROW("[  2]", fmtv("[%3.0f]", {nv(2.5)})),
    });
}

// Precisions and widths past the digits a double or long double can have: the
// engine pads and extends the C library's text itself, to the same result.
TEST_F(PrintfTest, LongPrecisionsAndWidths) {
    // The C library's own output is the expected text. The first call only measures; the second
    // writes into a string of that size, its terminator landing on the string's own. The generic
    // parameter keeps double and long double apart, which the pattern must match.
    const auto libc = [](const char *pat, auto v) {
        const int n = snprintf(nullptr, 0, pat, v);
        std::string s((size_t)n, '\0');
        snprintf(s.data(), (size_t)n + 1, pat, v);
        return s;
    };
    // The values cover both ends of the range, including subnormal and zero. Infinity and NaN are
    // included because the 0 flag must not pad them with zeros.
    const double doubles[] = {1.0, -1.5, 0.1, 1e300, -4.9e-324, 2.2250738585072014e-308, 0.0,
                              INFINITY, -NAN};
    // The patterns mix long precisions with wide fields, signs, left justification and the # flag,
    // because the place where zeros go depends on all of them: before an exponent, after a sign,
    // or nowhere for a plain %g.
    for (const char *pat : {"%.1100f", "%.3000f", "%.3000e", "%.3000E", "%#.3000g", "%.3000g",
                            "%#.3000G", "%-3000.2f", "%03000.2f", "%+03000.1200e", "% 02000.3g",
                            "%-+2000.1500f", "%#03000.1200G"})
        for (double v : doubles)
            EXPECT_EQ(fmt(pat, v), libc(pat, v)) << pat << " " << v;
    // -LDBL_MIN / 3 is a subnormal long double and 1e-4000L lies far below the range of double, so
    // these values would be lost if they passed through a double.
    const long double longs[] = {1.5L, -LDBL_MIN / 3, LDBL_MAX, 1e-4000L};
    for (const char *pat : {"%.17000Lf", "%.17000Le", "%#.17000Lg", "%.17000Lg", "%017000.3Le"})
        for (long double v : longs)
            EXPECT_EQ(fmt(pat, v), libc(pat, v)) << pat << " " << (double)v;
    // The same long results are reached through star arguments; the width of -1200 stands for left
    // justification in 1200 columns.
    EXPECT_EQ(fmtv("%.*f|%*.1f", {iv(1200), nv(2.5), iv(-1200), nv(2.5)}),
              libc("%.1200f", 2.5) + "|" + libc("%-1200.1f", 2.5));
}

// A negative star width means left-justify in its absolute size, so -5 prints 42 as "42   ". A
// negative precision counts as not given. With explicit indexes, %2$*1$d takes the value from
// argument 2 and the width from argument 1.
TEST_F(PrintfTest, WidthAndPrecisionArguments) {
    check({
        ROW("[   42][42   ][42   ]", fmt("[%*d][%*d][%-*d]", 5, 42, -5, 42, 5, 42)),
        ROW("007 7 [    3.14]", fmt("%.*d %.*d [%*.*f]", 3, 7, -1, 7, 8, 2, 3.14159)),
        ROW("[   42]", fmtv("[%*d]", {iv(5), iv(42)})),
        ROW("[1   ]", fmtv("[%*d]", {iv(-4), iv(1)})),
        ROW("[   42]", fmtv("[%2$*1$d]", {iv(5), iv(42)})),
        // The precision takes the width's explicit argument too.
        ROW("[007]", fmtv("[%2$*1$.*d]", {iv(3), iv(7)})),
        ROW("[ab]", fmtv("[%.*s]", {iv(2), pv("abc")})),
        // A missing width is 0, without a warning.
        ROW("[y]", fmtv("[%2$*3$s]", {pv("x"), pv("y")})),
        // Any negative precision is none, however far out.
        ROW("[1.500000]", fmtv("[%.*f]", {iv(-((IV)1 << 40)), nv(1.5)})),
    });
}

// An explicit index does not move the running one: after %2$s and %1$s a plain %s still takes the
// first argument, which gives "b a a".
TEST_F(PrintfTest, ExplicitIndexes) {
    check({
        ROW("b a a", fmtv("%2$s %1$s %s", {pv("a"), pv("b")})),
        ROW("b b", fmtv("%2$s %2$s", {pv("a"), pv("b")})),
        // The argument list is read in order whatever the indexes say.
        ROW("a b", fmt("%2$s %1$s", "a", "b")),
    });
}

// A vector prints the code of each character, joined by dots or by the string that a star takes
// from the arguments. Width and precision apply to each element, so 333 under %v02x is 14d. The
// text "1.2" gives 49.46.50, the codes of its three characters, and an empty string gives nothing,
// even with a width.
TEST_F(PrintfTest, Vectors) {
    SV *ver = version_string();
    check({
        ROW("1.22.333", fmtv("%vd", {ver})),
        ROW("01.16.14d", fmtv("%v02x", {ver})),
        ROW("001.022.333", fmtv("%v.3d", {ver})),
        ROW("[1  .22 .333]", fmtv("[%-v3d]", {ver})),
        // The width follows the vector flag.
        ROW("%5vd", fmtv("%5vd", {ver})),
        ROW("1.22.333", fmt("%vd", ver)),
        ROW("[][]", fmtv("[%vd][%v5d]", {pv(""), pv("")})),
        ROW("1:2", fmtv("%*vX", {pv(":"), pv("\x01\x02")})),
        ROW("1::2", fmt("%*vd", pv("::"), pv("\x01\x02"))),
        ROW("0a-ff", fmtv("%*v02x", {pv("-"), pv("\x0a\xff")})),
        ROW("+1.2", fmtv("%+vd", {pv("\x01\x02")})),
        ROW("0x1.0", fmtv("%#vx", {pv("\x01\x00", 2)})),
        ROW("49.46.50", fmtv("%vd", {pv("1.2")})),
        ROW("1 x", fmtv("%vd %s", {pv("\x01"), pv("x")})),
        ROW("1.22.333", fmtv("%2$vd", {pv("x"), ver})),
        ROW("[]", fmtv("[%vd]", {})),
        ROW("%vs|%vvd|%v%", fmtv("%vs|%vvd|%v%", {pv("a"), pv("b"), pv("c")})),
    });
    // The byte string's elements print as plain digits, but a UTF-8 joiner turns the whole result
    // into UTF-8.
    SV *joined = fmtv_sv("%*vd", {u8("\xc3\xa9"), pv("\x01\x02")});
    // The literal is split because a hex escape takes every hex digit that follows, so the 2 would
    // otherwise become part of \xa9.
    EXPECT_EQ(str(joined), "1\xc3\xa9"
                           "2");
    EXPECT_TRUE(SvUTF8(joined));
}

// In argument-list mode %-p takes a value and prints its text, and a number after the minus acts
// as a maximum length: %-2p prints "str" as "st".
TEST_F(PrintfTest, ValueConversion) {
    check({
        ROW("<str>", fmt("<%-p>", pv("str"))),
        ROW("<st>", fmt("<%-2p>", pv("str"))),
        ROW("whole", fmt("%-p", pv("whole"))),
        ROW("42", fmt("%-p", iv(42))),
    });
    // A UTF-8 value's precision counts characters.
    SV *r = fmt_sv("<%-1p>", u8("\xc4\x81\xc4\x82"));
    EXPECT_EQ(str(r), "<\xc4\x81>");
    EXPECT_TRUE(SvUTF8(r));

    StderrCapture cap;
    // Without the minus sign, a width on %p still formats a plain pointer, but this width also
    // draws a warning.
    std::string got = fmt("[%3p]", (void *)0x1);
    EXPECT_EQ(cap.take(), "internal %3p might conflict with future printf extensions.\n");
    EXPECT_EQ(got, "[  1]");
}

// %n stores the number of characters written so far, through a pointer whose type the size
// modifier gives. Starting from -1 exposes a store that is too narrow, since the untouched upper
// bytes would keep the result negative.
TEST_F(PrintfTest, CountConversion) {
    int n = -1;
    short h = -1;
    long l = -1;
    IV q = -1;
    EXPECT_EQ(fmt("abc%nde%hnf%lng%lln", &n, &h, &l, &q), "abcdefg");
    EXPECT_EQ(n, 3);
    EXPECT_EQ(h, 5);
    EXPECT_EQ(l, 6);
    EXPECT_EQ(q, 7);
    // The count covers just the text added by this call: the target already holds three
    // characters, yet n becomes 2.
    SV *t = pv("xyz");
    Zorv_sv_catpvf(t, "ab%n", &n);
    EXPECT_EQ(str(t), "xyzab");
    EXPECT_EQ(n, 2);
    // In value mode the count is stored in the argument value, which must then be a valid integer.
    SV *count = iv(0);
    EXPECT_EQ(fmtv("ab%ncd", {count}), "abcd");
    EXPECT_TRUE(SvIOK(count));
    EXPECT_EQ(SvIVX(count), 2);
    EXPECT_EQ(fmtv("%vn", {pv("a")}), "%vn");
}

// An invalid directive is copied from its percent sign on, with any flags, width and precision it
// has, and formatting goes on after it. A percent sign at the very end is copied too.
TEST_F(PrintfTest, InvalidConversionsAreCopied) {
    check({
        ROW("%z", fmtv("%z", {})),
        ROW("abc%", fmt("abc%")),
        ROW("%5.2z|%*2d|%.*2$d", fmt("%5.2z|%*2d|%.*2$d")),
        ROW("%#p", fmt("%#p", (void *)0)),
        // The running index goes back to where the directive started.
        ROW("%za", fmtv("%z%s", {pv("a")})),
    });
}

// Each case checks both the copied text and the warning, which quotes the directive with
// unprintable bytes in octal, so byte 1 appears as \001. The last case has warnings on but no
// current op and stays silent.
TEST_F(PrintfTest, InvalidConversionWarnings) {
    // In one expected text "\x01" and "a" are separate literals, because a is a hex digit and
    // would join the escape.
    struct Case {
        OP *op;
        const char *pat;
        const char *want_text;
        const char *want_err;
    } cases[] = {
        {&sprintf_op, "%z%s", "%za", "Invalid conversion in sprintf: \"%z\".\n"},
        {&printf_op, "%5.2z%s", "%5.2za", "Invalid conversion in printf: \"%5.2z\".\n"},
        {&sprintf_op, "%\x01%s",
         "%\x01"
         "a",
         "Invalid conversion in sprintf: \"%\\001\".\n"},
        {&sprintf_op, "ab%", "ab%", "Invalid conversion in sprintf: end of string.\n"},
        {nullptr, "%z%s", "%za", ""},
    };
    for (const Case &c : cases) {
        under(c.op);
        // Made anew for each case, because take() closes the capture.
        StderrCapture cap;
        std::string got = fmtv(c.pat, {pv("a")});
        EXPECT_EQ(cap.take(), c.want_err) << c.pat;
        EXPECT_EQ(got, c.want_text) << c.pat;
    }
    // Off without warnings, and never in argument-list mode.
    ZV_op = &sprintf_op;
    // The op stays set, so it is the warning switch alone that silences the first call. The second
    // call has both in place and is silent because of its mode.
    ZV_dowarn = 0;
    StderrCapture quiet;
    fmtv("%z", {pv("a")});
    under(&sprintf_op);
    fmt("%z");
    EXPECT_EQ(quiet.take(), "");
}

// A missing number prints as 0 and a missing string as nothing, each with one warning. An index
// past the end, such as %2$d with one argument, counts as missing too.
TEST_F(PrintfTest, MissingArguments) {
    under(&sprintf_op);
    StderrCapture cap;
    EXPECT_EQ(fmtv("%d", {}), "0");
    EXPECT_EQ(fmtv("[%s]", {}), "[]");
    EXPECT_EQ(fmtv("%2$d", {iv(1)}), "0");
    EXPECT_EQ(cap.take(), "Missing argument in sprintf.\nMissing argument in sprintf.\n"
                          "Missing argument in sprintf.\n");
    // These patterns give an empty result without a warning, although "[%s]" above warns: the
    // brackets alone change the outcome.
    StderrCapture silent;
    EXPECT_EQ(fmtv("%s", {}), "");
    EXPECT_EQ(fmtv("%.2g", {}), "");
    EXPECT_EQ(fmtv("%vd", {}), "");
    EXPECT_EQ(silent.take(), "");
    // Without a current op the message names the function instead; warnings are still on from
    // under().
    ZV_op = nullptr;
    StderrCapture bare;
    fmtv("%d", {});
    EXPECT_EQ(bare.take(), "Missing argument in sv_vcatpvfn().\n");
}

// Patterns that are a single directive must give the same text as the general engine. The
// roundings are therefore made in separate calls and joined afterwards, since one combined pattern
// would no longer be a lone directive. %.f means precision 0, and %s with two arguments uses the
// first and ignores the rest.
TEST_F(PrintfTest, WholePatternShortcuts) {
    check({
        ROW("0 2 2 -0 4 2", fmtv("%.0f", {nv(0.5)}) + " " + fmtv("%.0f", {nv(1.5)}) + " " +
                                fmtv("%.0f", {nv(2.5)}) + " " + fmtv("%.0f", {nv(-0.4)}) + " " +
                                fmtv("%.0f", {nv(3.5)}) + " " + fmtv("%.f", {nv(2.5)})),
        ROW("7", fmtv("%.0f", {iv(7)})),
        ROW("100000000000000000000", fmtv("%.0f", {nv(1e20)})),
        ROW("1.2e+03", fmtv("%.2g", {iv(1234)})),
        ROW("0.3333333333", fmtv("%.10g", {nv(1.0 / 3)})),
        ROW("a", fmtv("%s", {pv("a"), pv("b")})),
    });
}

// A code above 255 makes the result UTF-8, while 200 stays a single byte. Added to a target that
// is already UTF-8, the same 200 becomes the two bytes C3 88.
TEST_F(PrintfTest, Utf8Results) {
    SV *wide = fmtv_sv("%c", {iv(256)});
    EXPECT_EQ(str(wide), "\xc4\x80");
    EXPECT_TRUE(SvUTF8(wide));
    SV *byte = fmtv_sv("%c", {iv(200)});
    EXPECT_EQ(str(byte), "\xc8");
    EXPECT_FALSE(SvUTF8(byte));
    SV *t = u8("\xc4\x81");
    catv(t, "%c", {iv(200)});
    EXPECT_EQ(str(t), "\xc4\x81\xc3\x88");
    EXPECT_TRUE(SvUTF8(t));

    // Three characters in six bytes: width and precision must count characters, so %5s adds two
    // spaces and %.2s keeps four bytes.
    SV *abc = u8("\xc4\x81\xc4\x82\xc4\x83");
    check({
        ROW("[  \xc4\x80]", fmtv("[%3c]", {iv(256)})),
        ROW("[  \xc4\x81\xc4\x82\xc4\x83]", fmtv("[%5s]", {abc})),
        ROW("[\xc4\x81\xc4\x82]", fmtv("[%.2s]", {abc})),
        ROW("[\xc4\x81\xc4\x82  ]", fmtv("[%-4.2s]", {abc})),
        ROW("[\xc4\x81\xc4\x82\xc4\x83]", fmtv("[%.9s]", {abc})),
        // Byte items and byte pattern text join a UTF-8 result upgraded.
        ROW("\xc4\x81-\xc3\xa9|  \xc3\xa9",
            fmtv("%s-%s|%3s", {u8("\xc4\x81"), pv("\xe9"), pv("\xe9")})),
        ROW("\xc3\xa9\xc4\x81", fmtv("\xe9%s", {u8("\xc4\x81")})),
    });

    // The target's own bytes are upgraded before UTF-8 text joins them.
    SV *first = pv("\xe9");
    catv(first, "%s!", {u8("\xc4\x81")});
    EXPECT_EQ(str(first), "\xc3\xa9\xc4\x81!");
    EXPECT_TRUE(SvUTF8(first));
    // Here a byte string is added before the UTF-8 text arrives, so the switch has to upgrade both
    // the original byte and what this call has already appended.
    SV *later = pv("\xe9");
    catv(later, "%s%s", {pv("x"), u8("\xc4\x81")});
    EXPECT_EQ(str(later), "\xc3\xa9x\xc4\x81");
    EXPECT_TRUE(SvUTF8(later));

    // A UTF-8 target means a UTF-8 pattern.
    SV *upat = pv("");
    // The empty target holds nothing but the flag, and that is enough for the pattern's C4 81 to
    // be read as one character, while the byte argument E9 is upgraded to C3 A9.
    SvFLAGS(upat) |= SVf_UTF8;
    catv(upat, "\xc4\x81%s", {pv("\xe9")});
    EXPECT_EQ(str(upat), "\xc4\x81\xc3\xa9");
}

// Under this hint characters give way to bytes: code 0x141 is cut to 0x41, a width of 7 pads six
// bytes with one space, and %vd lists the bytes C4 and 81 as 196 and 129. The results carry no
// UTF-8 flag.
TEST_F(PrintfTest, UseBytes) {
    ZV_compiling.cop_hints |= HINT_BYTES;
    SV *c = fmtv_sv("%c", {iv(0x141)});
    EXPECT_EQ(str(c), "\x41");
    EXPECT_FALSE(SvUTF8(c));
    SV *s = fmtv_sv("[%7s]", {u8("\xc4\x81\xc4\x82\xc4\x83")});
    EXPECT_EQ(str(s), "[ \xc4\x81\xc4\x82\xc4\x83]");
    EXPECT_FALSE(SvUTF8(s));
    EXPECT_EQ(fmtv("%vd", {u8("\xc4\x81")}), "196.129");
}

TEST_F(PrintfTest, TargetHandling) {
    SV *dual = Zorv_sv_2mortal(Zorv_newSVpv("5", 0));
    // The body needs an integer slot before SvIVX can be written.
    Zorv_sv_upgrade(dual, SVt_PVIV);
    SvIVX(dual) = 5;
    SvFLAGS(dual) |= SVf_IOK | SVp_IOK;
    Zorv_sv_catpvf(dual, "%d", 1);
    EXPECT_EQ(str(dual), "51");
    // The cached integer 5 no longer matches the text "51", so it has to be dropped.
    EXPECT_FALSE(SvIOKp(dual));

    // An undefined target counts as empty, while a number is first turned into its text, so 12
    // becomes "12ab".
    SV *undef = Zorv_sv_newmortal();
    Zorv_sv_catpvf(undef, "%d", 3);
    EXPECT_EQ(str(undef), "3");

    SV *num = iv(12);
    Zorv_sv_catpvf(num, "%s", "ab");
    EXPECT_EQ(str(num), "12ab");
}

// Text read from the target itself must survive the target's buffer moving.
TEST_F(PrintfTest, TargetAsItsOwnSource) {
    const std::string s = "0123456789abcdefghijklmnopqrstuv";
    SV *t = pv(s.c_str());
    // Each directive reads the target as it stands when reached. The first %s adds the original
    // text and a dash follows; the second %s then copies everything so far, which is s + s + "-".
    catv(t, "%s-%s", {t, t});
    EXPECT_EQ(str(t), s + s + "-" + s + s + "-");

    SV *v = pv(std::string(20, '\x01').c_str());
    // The vector reads the 20 original characters. The %-p comes after the bar has been added, so
    // it repeats the original, the element list and the bar.
    cat(v, "%vd|%-p", v, v);
    std::string elems = "1";
    for (int i = 1; i < 20; i++)
        elems += ".1";
    const std::string once = std::string(20, '\x01') + elems;
    EXPECT_EQ(str(v), once + "|" + once + "|");

    const std::string p = "<%%>0123456789abcdefghijklmnopqrstuvwxyz";
    SV *pat = pv(p.c_str());
    // The pattern points into the buffer that is being extended, so growth must not leave the
    // engine reading the old place.
    cat(pat, SvPVX(pat));
    EXPECT_EQ(str(pat), p + "<%>0123456789abcdefghijklmnopqrstuvwxyz");
    // Setting discards the old text, yet the pattern is its first four bytes, "<%%>", and must
    // still be read to give "<%>".
    Zorv_sv_vsetpvfn(pat, SvPVX(pat), 4, nullptr, nullptr, 0, nullptr);
    EXPECT_EQ(str(pat), "<%>");
}

// The set forms replace the text and the cat forms extend it; the _mg variants must produce the
// same text.
TEST_F(PrintfTest, Wrappers) {
    SV *sv = Zorv_sv_newmortal();
    Zorv_sv_setpvf(sv, "%d-%s", 1, "x");
    EXPECT_EQ(str(sv), "1-x");
    Zorv_sv_catpvf(sv, "+%d", 2);
    Zorv_sv_catpvf_mg(sv, "+%d", 3);
    EXPECT_EQ(str(sv), "1-x+2+3");
    Zorv_sv_setpvf_mg(sv, "%s", "set");
    EXPECT_EQ(str(sv), "set");
    // IV_MIN has no positive counterpart in an IV, so its digits cannot be made by simply negating
    // it. The result is a string, as the last check confirms.
    Zorv_sv_setpviv(sv, IV_MIN);
    EXPECT_EQ(str(sv), "-9223372036854775808");
    Zorv_sv_setpviv_mg(sv, 0);
    EXPECT_EQ(str(sv), "0");
    Zorv_sv_setpviv(sv, 42);
    EXPECT_EQ(str(sv), "42");
    EXPECT_TRUE(SvPOK(sv));
}

// One helper serves both setting wrappers, so the flag alone decides whether the _mg variant runs.
void vset(SV *sv, bool mg, const char *pat, ...) {
    va_list args;
    va_start(args, pat);
    if (mg)
        Zorv_sv_vsetpvf_mg(sv, pat, &args);
    else
        Zorv_sv_vsetpvf(sv, pat, &args);
    va_end(args);
}

// Reaches the _mg variant of the list append; the plain one is used by cat() above.
void vcat(SV *sv, const char *pat, ...) {
    va_list args;
    va_start(args, pat);
    Zorv_sv_vcatpvf_mg(sv, pat, &args);
    va_end(args);
}

TEST_F(PrintfTest, ArgumentListWrappers) {
    SV *sv = Zorv_sv_newmortal();
    vset(sv, false, "%s%d", "a", 1);
    EXPECT_EQ(str(sv), "a1");
    vset(sv, true, "%x", 255);
    vcat(sv, "%c", '!');
    EXPECT_EQ(str(sv), "ff!");
}

// Each case ends the process, so it runs in a child. With a current op the message names it,
// otherwise it names sv_vcatpvfn. 2147483648 is one more than a 32-bit int holds. A precision of
// 2147483647 fits, but "1." in front makes the text two characters longer than an int can report.
TEST_F(PrintfTest, FatalErrors) {
    struct Case {
        OP *op;
        // A plain function pointer, which the lambdas convert to because they capture nothing.
        void (*run)(void *);
        const char *want;
    } cases[] = {
        {nullptr, [](void *) { fmt("%2147483648d", 1); },
         "Integer overflow in format string for sv_vcatpvfn.\n"},
        {&sprintf_op, [](void *) { fmtv("%2147483648d", {}); },
         "Integer overflow in format string for sprintf.\n"},
        {&sprintf_op, [](void *) { fmtv("%.*2147483648$d", {}); },
         "Integer overflow in format string for sprintf.\n"},
        {nullptr, [](void *) { fmt("%.18446744073709551615d", 1); },
         "Integer overflow in format string for sv_vcatpvfn.\n"},
        {nullptr, [](void *) { fmt("%.3000000000f", 1.0); },
         "Integer overflow in format string for sv_vcatpvfn.\n"},
        // The C library cannot give the length of this text.
        {nullptr, [](void *) { fmt("%.2147483647f", 1.0); },
         "Integer overflow in format string for sv_vcatpvfn.\n"},
        // A width or precision from a value is refused, not cut to 32 bits.
        {&sprintf_op, [](void *) { fmtv("%*d", {iv((IV)1 << 40), iv(1)}); },
         "Integer overflow in format string for sprintf.\n"},
        {&sprintf_op, [](void *) { fmtv("%*d", {iv(-((IV)1 << 40)), iv(1)}); },
         "Integer overflow in format string for sprintf.\n"},
        {&sprintf_op, [](void *) { fmtv("%*d", {nv(1e30), iv(1)}); },
         "Integer overflow in format string for sprintf.\n"},
        {&sprintf_op, [](void *) { fmtv("%*d", {uv(UV_MAX), iv(1)}); },
         "Integer overflow in format string for sprintf.\n"},
        {&sprintf_op, [](void *) { fmtv("%.*f", {iv((IV)1 << 40), nv(1.0)}); },
         "Integer overflow in format string for sprintf.\n"},
    };
    for (const Case &c : cases) {
        // Set before the child starts, as the op decides which name the message carries; TearDown
        // clears it afterwards.
        ZV_op = c.op;
        ChildResult r = run_in_child(c.run, nullptr);
        EXPECT_EQ(r.status, 255) << c.want;
        EXPECT_EQ(r.err, c.want);
    }
}

} // namespace
