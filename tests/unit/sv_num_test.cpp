// Numeric setters and the integer and double conversions with their flag rules.
#include <math.h>

#include "harness.h"
#include "stderr_capture.h"

namespace {

// Each test starts with warnings on, since many of them check the warning text. TearDown resets
// the current op, the localizing state and the warning switch, because tests set these globals
// directly and a leftover op would add its description to a later test's warnings.
class SvNumTest : public ZorvTest {
  protected:
    void SetUp() override {
        ZorvTest::SetUp();
        ZV_dowarn = G_WARN_ON;
    }
    void TearDown() override {
        ZV_dowarn = 0;
        ZV_op = nullptr;
        ZV_localizing = 0;
        ZorvTest::TearDown();
    }
    // The length is passed along, so a string with a NUL inside reaches the conversion whole.
    SV *str(const std::string &s) { return Zorv_sv_2mortal(Zorv_newSVpvn(s.data(), s.size())); }
};

// Masking with this leaves out string and temporary flags, so a comparison covers exactly the
// numeric state. SVf_IVisUV belongs to it because it says whether the integer slot is to be read
// as unsigned.
constexpr U32 kNumFlags = SVf_IOK | SVp_IOK | SVf_NOK | SVp_NOK | SVf_IVisUV;

// A setter keeps the body's existing slots but leaves only the new form valid: storing -3 in a
// double gives a PVNV whose NOK flags are gone, and storing 9 in a string gives a PVIV that no
// longer counts as a string.
TEST_F(SvNumTest, SettersUpgradeAndCroakOnAggregates) {
    SV *sv = Zorv_sv_2mortal(Zorv_newSVnv(1.5));
    Zorv_sv_setiv(sv, -3);
    EXPECT_EQ(SvTYPE(sv), SVt_PVNV);
    EXPECT_EQ(SvFLAGS(sv) & kNumFlags, SVf_IOK | SVp_IOK);
    // UV_MAX does not fit in an IV, so the unsigned flag must come on with the value.
    Zorv_sv_setuv(sv, UV_MAX);
    EXPECT_EQ(SvFLAGS(sv) & kNumFlags, SVf_IOK | SVp_IOK | SVf_IVisUV);
    EXPECT_EQ(SvUVX(sv), UV_MAX);
    SV *iv = Zorv_sv_2mortal(Zorv_newSViv(4));
    Zorv_sv_setnv(iv, 0.25);
    EXPECT_EQ(SvTYPE(iv), SVt_PVNV);
    EXPECT_EQ(SvFLAGS(iv) & kNumFlags, SVf_NOK | SVp_NOK);
    SV *pv = str("x");
    Zorv_sv_setiv(pv, 9);
    EXPECT_EQ(SvTYPE(pv), SVt_PVIV);
    EXPECT_FALSE(SvPOKp(pv));

    // Coercing an aggregate ends the process, so each attempt runs in a child whose exit status
    // and error text are checked.
    auto r = run_in_child(
        [](void *) {
            SV *av = Zorv_newSV_type(SVt_PVAV);
            Zorv_sv_setiv(av, 1);
        },
        nullptr);
    EXPECT_EQ(r.status, 255);
    EXPECT_NE(r.err.find("Can't coerce ARRAY to integer in "), std::string::npos) << r.err;
    r = run_in_child(
        [](void *) {
            SV *hv = Zorv_newSV_type(SVt_PVHV);
            Zorv_sv_setnv(hv, 1);
        },
        nullptr);
    EXPECT_NE(r.err.find("Can't coerce HASH to number in "), std::string::npos) << r.err;
}

// What a string reads as, and which forms the reading leaves cached and exact.
TEST_F(SvNumTest, StringsReadAsIntegers) {
    // Public flags mean an exact form, private ones only a cached form. "1e3" is exact both ways,
    // "1.5" caches a truncated 1 with SVp_IOK alone, and "42abc" gets no public flag at all.
    // "9007199254740993.0" keeps the odd integer although the nearest double is 9007199254740992,
    // so its integer stays private.
    struct Case {
        std::string text;
        // Signed and unsigned readings share one slot. "18446744073709551615" therefore reads as
        // -1 through the signed call and as UV_MAX through the unsigned one, with the same flags
        // either way.
        IV iv;
        UV uv;
        U32 flags; // the numeric flags afterwards
        bool warns;
    } cases[] = {
        {"42", 42, 42, SVf_IOK | SVp_IOK, false},
        {" -7 ", -7, (UV)-7, SVf_IOK | SVp_IOK, false},
        {"0 but true", 0, 0, SVf_IOK | SVp_IOK, false},
        {"42abc", 42, 42, SVp_IOK | SVp_NOK, true},
        {"abc", 0, 0, SVp_IOK | SVp_NOK, true},
        {"", 0, 0, SVp_IOK | SVp_NOK, true},
        {"1e3", 1000, 1000, SVf_IOK | SVp_IOK | SVf_NOK | SVp_NOK, false},
        {"1.5", 1, 1, SVp_IOK | SVf_NOK | SVp_NOK, false},
        {"-1.5", -1, (UV)-1, SVp_IOK | SVf_NOK | SVp_NOK, false},
        {"-9223372036854775808", IV_MIN, (UV)IV_MIN, SVf_IOK | SVp_IOK, false},
        {"-9223372036854775809", IV_MIN, (UV)IV_MIN, SVp_IOK | SVf_NOK | SVp_NOK, false},
        {"9223372036854775808", IV_MIN, (UV)1 << 63, SVf_IOK | SVp_IOK | SVf_IVisUV, false},
        {"18446744073709551615", -1, UV_MAX, SVf_IOK | SVp_IOK | SVf_IVisUV, false},
        {"18446744073709551616", -1, UV_MAX, SVp_IOK | SVf_NOK | SVp_NOK | SVf_IVisUV, false},
        {"-1e30", IV_MIN, (UV)IV_MIN, SVp_IOK | SVf_NOK | SVp_NOK, false},
        {"9007199254740993.0", 9007199254740993, 9007199254740993, SVp_IOK | SVf_NOK | SVp_NOK,
         false},
        {"1e16", 10000000000000000, 10000000000000000, SVf_IOK | SVp_IOK | SVf_NOK | SVp_NOK,
         false},
        // The infinity and NaN spellings are numbers: they saturate without a warning.
        {"inf", -1, UV_MAX, SVp_IOK | SVf_NOK | SVp_NOK | SVf_IVisUV, false},
        {" -Infinity", IV_MIN, (UV)IV_MIN, SVp_IOK | SVf_NOK | SVp_NOK, false},
        {"NaN", 0, 0, SVp_IOK | SVf_NOK | SVp_NOK, false},
    };
    // One capture serves the whole loop, which relies on take() returning just the text written
    // since the previous take().
    StderrCapture err;
    for (const Case &c : cases) {
        SV *a = str(c.text);
        EXPECT_EQ(Zorv_sv_2iv_flags(a, SVopt_GET_MAGIC), c.iv) << c.text;
        EXPECT_EQ(SvFLAGS(a) & kNumFlags, c.flags) << c.text;
        // Caching a number must not cost the value its string form, but the body has to grow to at
        // least PVIV to have an integer slot.
        EXPECT_TRUE(SvPOK(a)) << c.text;
        EXPECT_GE(SvTYPE(a), SVt_PVIV) << c.text;
        const std::string w = err.take();
        EXPECT_EQ(w.empty(), !c.warns) << c.text << ": " << w;
        // A second reading uses the cached form and warns no more.
        EXPECT_EQ(Zorv_sv_2iv_flags(a, 0), c.iv) << c.text;
        EXPECT_EQ(err.take(), "") << c.text;
        // The unsigned reading needs a fresh value, because the first one already holds a cached
        // number and would not be parsed again.
        SV *b = str(c.text);
        EXPECT_EQ(Zorv_sv_2uv_flags(b, SVopt_GET_MAGIC), c.uv) << c.text;
        EXPECT_EQ(SvFLAGS(b) & kNumFlags, c.flags) << c.text;
        // Discards the warning from the unsigned reading; otherwise it would show up in the next
        // row's check.
        err.take();
    }
}

// Here the double may be the inexact form. "9007199254740993" is 2^53 + 1, which rounds to 2^53,
// so SVf_IOK is set while the double has only SVp_NOK; one less, 2^53 itself, is exact both ways.
// "18446744073709551614.5" is exact in neither form and gets private flags only.
TEST_F(SvNumTest, StringsReadAsDoubles) {
    struct Case {
        std::string text;
        NV nv;
        U32 flags;
        // Compared as signed bits, so an unsigned 18446744073709551615 appears as -1 and
        // 18446744073709551614 as -2.
        IV iv; // checked when the integer slot is filled
    } cases[] = {
        {"12", 12.0, SVf_NOK | SVp_NOK, 0},
        {"1.25", 1.25, SVf_NOK | SVp_NOK, 0},
        {"abc", 0.0, SVp_NOK, 0},
        {"-9223372036854775809", -9223372036854775808.0, SVf_NOK | SVp_NOK, 0},
        {"9007199254740993", 9007199254740992.0, SVf_IOK | SVp_IOK | SVp_NOK, 9007199254740993},
        {"-9007199254740993", -9007199254740992.0, SVf_IOK | SVp_IOK | SVp_NOK, -9007199254740993},
        {"9007199254740992", 9007199254740992.0, SVf_IOK | SVp_IOK | SVf_NOK | SVp_NOK,
         9007199254740992},
        {"18446744073709551615", 18446744073709551616.0, SVf_IOK | SVp_IOK | SVp_NOK | SVf_IVisUV,
         -1},
        {"18446744073709551614.5", 18446744073709551616.0, SVp_IOK | SVp_NOK | SVf_IVisUV, -2},
        {"-INF", -INFINITY, SVf_NOK | SVp_NOK, 0},
        {"infinity", INFINITY, SVf_NOK | SVp_NOK, 0},
    };
    StderrCapture err;
    for (const Case &c : cases) {
        SV *sv = str(c.text);
        EXPECT_EQ(Zorv_sv_2nv(sv), c.nv) << c.text;
        EXPECT_EQ(SvNVX(sv), c.nv) << c.text;
        EXPECT_EQ(SvFLAGS(sv) & kNumFlags, c.flags) << c.text;
        // Rows without SVp_IOK make no promise about the integer slot, so it is not read for them.
        if (c.flags & SVp_IOK) {
            EXPECT_EQ(SvIVX(sv), c.iv) << c.text;
        }
    }
    // The capture spans all rows, so this also proves that none but "abc" warned, and that it
    // warned once.
    EXPECT_EQ(err.take(), "Argument \"abc\" isn't numeric.\n");
}

// Fractions are cut towards zero (-3.75 gives -3) and values out of range saturate: -1e20 to
// IV_MIN, 1e20 to UV_MAX. SVf_IOK is withheld from 1e16 although it is integral, because above
// 2^53 neighbouring integers share a double. NaN gives 0 and, unlike the string "NaN", sets
// SVf_IVisUV.
TEST_F(SvNumTest, DoublesReadAsIntegers) {
    struct Case {
        NV nv;
        // Holding the result as raw unsigned bits lets one column cover negative results and those
        // above IV_MAX.
        UV bits;
        U32 flags;
    } cases[] = {
        {3.0, 3, SVf_IOK | SVp_IOK},
        {-3.75, (UV)-3, SVp_IOK},
        {1e16, 10000000000000000, SVp_IOK},
        {-1e20, (UV)IV_MIN, SVp_IOK},
        {1e19, 10000000000000000000u, SVp_IOK | SVf_IVisUV},
        {1e20, UV_MAX, SVp_IOK | SVf_IVisUV},
        {NAN, 0, SVp_IOK | SVf_IVisUV},
    };
    for (const Case &c : cases) {
        SV *sv = Zorv_sv_2mortal(Zorv_newSVnv(c.nv));
        EXPECT_EQ((UV)Zorv_sv_2iv_flags(sv, 0), c.bits) << c.nv;
        EXPECT_EQ(SvTYPE(sv), SVt_PVNV);
        EXPECT_EQ(SvFLAGS(sv) & kNumFlags, (c.flags | SVf_NOK | SVp_NOK)) << c.nv;
    }
    // An inexact double never makes the integer exact.
    SV *sv = Zorv_sv_2mortal(Zorv_newSVnv(5.0));
    // Leaving only SVp_NOK marks 5.0 as an approximation. With the public flag in place it would
    // gain SVf_IOK, as 3.0 does above.
    SvFLAGS(sv) &= ~SVf_NOK;
    EXPECT_EQ(Zorv_sv_2uv_flags(sv, 0), 5u);
    EXPECT_EQ(SvFLAGS(sv) & kNumFlags, SVp_IOK | SVp_NOK);
}

TEST_F(SvNumTest, IntegersReadAsDoubles) {
    SV *small = Zorv_sv_2mortal(Zorv_newSViv(-5));
    EXPECT_EQ(Zorv_sv_2nv(small), -5.0);
    EXPECT_EQ(SvTYPE(small), SVt_PVNV);
    EXPECT_EQ(SvFLAGS(small) & kNumFlags, SVf_IOK | SVp_IOK | SVf_NOK | SVp_NOK);
    // 2^53 + 1 lies halfway between two doubles and rounds to 2^53, so the double is cached as
    // private only.
    SV *big = Zorv_sv_2mortal(Zorv_newSViv(((IV)1 << 53) + 1));
    EXPECT_EQ(Zorv_sv_2nv(big), 9007199254740992.0);
    EXPECT_EQ(SvFLAGS(big) & kNumFlags, SVf_IOK | SVp_IOK | SVp_NOK);
    // UV_MAX is 2^64 - 1 and rounds up to 2^64, which again leaves the double inexact.
    SV *max = Zorv_sv_2mortal(Zorv_newSVuv(UV_MAX));
    EXPECT_EQ(Zorv_sv_2nv(max), 18446744073709551616.0);
    EXPECT_EQ(SvFLAGS(max) & kNumFlags, SVf_IOK | SVp_IOK | SVf_IVisUV | SVp_NOK);
    // 2^63 needs the unsigned flag but is a power of two, so its double is exact and public.
    SV *two63 = Zorv_sv_2mortal(Zorv_newSVuv((UV)1 << 63));
    EXPECT_EQ(Zorv_sv_2nv(two63), 9223372036854775808.0);
    EXPECT_EQ(SvFLAGS(two63) & kNumFlags, SVf_IOK | SVp_IOK | SVf_IVisUV | SVf_NOK | SVp_NOK);
}

// Reading an undefined value gives 0 and a warning. The fresh one grows an integer body yet stays
// undefined.
TEST_F(SvNumTest, UndefinedValuesWarnUnlessExempt) {
    StderrCapture err;
    SV *u = Zorv_sv_newmortal();
    EXPECT_EQ(Zorv_sv_2iv_flags(u, 0), 0);
    EXPECT_EQ(SvTYPE(u), SVt_IV);
    EXPECT_FALSE(SvOK(u));
    EXPECT_EQ(err.take(), "Use of uninitialized value.\n");
    EXPECT_EQ(Zorv_sv_2nv(Zorv_sv_newmortal()), 0.0);
    // The shared undef warns like the others but must keep its type, since upgrading it would
    // change a value used everywhere.
    EXPECT_EQ(Zorv_sv_2uv_flags(&ZV_sv_undef, 0), 0u);
    EXPECT_EQ(SvTYPE(&ZV_sv_undef), SVt_NULL);
    EXPECT_EQ(err.take(), "Use of uninitialized value.\nUse of uninitialized value.\n");

    // With a current op, the warning ends with that op's description.
    OP op{};
    op.op_type = OP_CONST;
    ZV_op = &op;
    Zorv_sv_2nv(Zorv_sv_newmortal());
    EXPECT_EQ(err.take(), "Use of uninitialized value in constant item.\n");

    // Four silent cases are checked by the single take() at the end: a pad temporary read both
    // ways, a value read while localizing, and a read with warnings off.
    SV *tmp = Zorv_sv_newmortal();
    SvFLAGS(tmp) |= SVs_PADTMP;
    Zorv_sv_2iv_flags(tmp, 0);
    Zorv_sv_2nv(tmp);
    ZV_localizing = 1;
    Zorv_sv_2iv_flags(Zorv_sv_newmortal(), 0);
    ZV_localizing = 0;
    ZV_dowarn = 0;
    Zorv_sv_2nv(Zorv_sv_newmortal());
    EXPECT_EQ(err.take(), "");
}

// Newline, carriage return, form feed, backslash and NUL get backslash forms, other controls a
// caret (1 becomes ^A), and high bytes an M- prefix before their low seven bits: 0xE9 less 0x80 is
// 0x69, so M-i. Long text is cut, here to 56 characters and three dots.
TEST_F(SvNumTest, NotNumericWarningShowsAPrintableForm) {
    StderrCapture err;
    struct Case {
        std::string text;
        std::string shown;
    } cases[] = {
        {std::string("a\nb\t\x01\xff\\\r\f\0z", 11), "a\\nb^I^AM-^?\\\\\\r\\f\\0z"},
        {std::string(100, 'x'), std::string(56, 'x') + "..."},
        {"\xe9", "M-i"},
    };
    for (const Case &c : cases) {
        Zorv_sv_2nv(str(c.text));
        EXPECT_EQ(err.take(), "Argument \"" + c.shown + "\" isn't numeric.\n");
    }
    // The op suffix is also expected from the integer reading; the rows above go through the
    // double reading without an op.
    OP op{};
    op.op_type = OP_AASSIGN;
    ZV_op = &op;
    Zorv_sv_2iv_flags(str("z"), 0);
    EXPECT_EQ(err.take(), "Argument \"z\" isn't numeric in list assignment.\n");
}

// A reference reads as its target's address in each form. Nothing is cached on it: it remains a
// reference without numeric flags.
TEST_F(SvNumTest, ReferencesReadAsTheirAddress) {
    SV *target = Zorv_sv_2mortal(Zorv_newSViv(1));
    SV *ref = Zorv_sv_2mortal(Zorv_newRV(target));
    const UV addr = (UV)(uintptr_t)target;
    EXPECT_EQ((UV)Zorv_sv_2iv_flags(ref, 0), addr);
    EXPECT_EQ(Zorv_sv_2uv_flags(ref, 0), addr);
    EXPECT_EQ(Zorv_sv_2nv(ref), (NV)addr);
    EXPECT_TRUE(SvROK(ref));
    EXPECT_FALSE(SvIOKp(ref) || SvNOKp(ref));

    // For a reference the result is a new temporary holding the address as a number; any caller
    // gets a plain value such as target back unchanged.
    SV *num = Zorv_sv_2num(ref);
    EXPECT_NE(num, ref);
    EXPECT_TRUE(SvTEMP(num));
    EXPECT_EQ(SvUVX(num), addr);
    EXPECT_EQ(Zorv_sv_2num(target), target);
}

// Strings return the parser's GROK bits, numbers return their own flag bits, so a caller can only
// test the result against zero without knowing which kind it passed.
TEST_F(SvNumTest, LooksLikeNumber) {
    EXPECT_EQ(Zorv_looks_like_number(str("12")), GROK_IN_UV);
    EXPECT_EQ(Zorv_looks_like_number(str("-1e5")), GROK_NEG | GROK_NOT_INT);
    EXPECT_EQ(Zorv_looks_like_number(str("12abc")), 0);
    // A string with just its private flag is still parsed. GROK_IN_UV says that the whole part, 3,
    // fits in a UV, and GROK_NOT_INT that a fraction follows.
    SV *priv = str("3.5");
    SvFLAGS(priv) &= ~SVf_POK;
    EXPECT_EQ(Zorv_looks_like_number(priv), GROK_IN_UV | GROK_NOT_INT);
    // The integer 0 still gives a nonzero answer, because its flags are returned and not its
    // value.
    EXPECT_EQ((U32)Zorv_looks_like_number(Zorv_sv_2mortal(Zorv_newSViv(0))), SVf_IOK | SVp_IOK);
    EXPECT_EQ((U32)Zorv_looks_like_number(Zorv_sv_2mortal(Zorv_newSVnv(0.5))), SVf_NOK | SVp_NOK);
    EXPECT_EQ(Zorv_looks_like_number(Zorv_sv_newmortal()), 0);
}

} // namespace
