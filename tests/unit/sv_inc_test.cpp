// ++ and -- on integers at their limits, doubles, strings and references.
#include "stderr_capture.h"
#include "value_helpers.h"

#include <math.h>

#include <string>

namespace {

// Steps scalars up and down by one and checks both the resulting number or text and the form it is
// held in: signed integer, unsigned integer, double or string. The fixture switches warnings on
// through the global ZV_dowarn, which the precision tests need, and sets it to 0 afterwards. Steps
// that end the process run in a child, whose exit status and stderr are then compared.
class SvIncTest : public ZorvTest {
  protected:
    void SetUp() override {
        ZorvTest::SetUp();
        ZV_dowarn = G_WARN_ON;
    }
    void TearDown() override {
        ZV_dowarn = 0;
        ZorvTest::TearDown();
    }
    static SV *str(const char *s) { return Zorv_sv_2mortal(Zorv_newSVpv(s, 0)); }
};

// SVf_IVisUV is part of the mask, so comparing the masked flags with SVf_IOK | SVp_IOK also proves
// that the integer is signed. Unrelated flags, such as the one for a mortal, drop out.
constexpr U32 kOk = SVf_IOK | SVp_IOK | SVf_NOK | SVp_NOK | SVf_POK | SVp_POK | SVf_IVisUV;

std::string pv(SV *sv) {
    return std::string(SvPVX(sv), SvCUR(sv));
}

// The carry runs from the right and each position keeps its kind: in "Az99" both nines turn to 0,
// z turns to a and A becomes B, giving "Ba00". A carry out of the first character adds one of the
// same kind in front, so "Zz" gives "AAa". Even "99" stays a string here.
TEST_F(SvIncTest, MagicIncrementCountsLettersAndDigits) {
    const std::pair<const char *, const char *> cases[] = {
        {"az", "ba"},     {"Az", "Ba"},      {"zz", "aaa"}, {"Zz", "AAa"}, {"a9", "b0"},
        {"Az99", "Ba00"}, {"zz99", "aaa00"}, {"99", "100"}, {"a", "b"},    {"Zz9", "AAa0"},
    };
    for (auto [from, to] : cases) {
        SV *sv = str(from);
        Zorv_sv_inc(sv);
        EXPECT_EQ(SvFLAGS(sv) & kOk, SVf_POK | SVp_POK) << from;
        EXPECT_EQ(pv(sv), to) << from;
        // A result such as "aaa" is one byte longer than its source, so the terminating NUL has to
        // move along with the end.
        EXPECT_EQ(SvPVX(sv)[SvCUR(sv)], '\0') << from;
    }
}

// A string that is not letters followed by digits steps by its numeric value, and so does every
// string going down: "a-b" counts as 0 and "9z" as 9. The empty string differs by direction,
// giving the integer 1 upwards but the double -1.0 downwards.
TEST_F(SvIncTest, OtherStringsCountAsNumbers) {
    StderrCapture err;
    struct Case {
        const char *s;
        bool inc;
        U32 flags;
        NV value;
    };
    const Case cases[] = {
        {"a-b", true, SVf_NOK | SVp_NOK, 1.0},
        {"9z", true, SVf_NOK | SVp_NOK, 10.0},
        {"", true, SVf_IOK | SVp_IOK, 1},
        {"", false, SVf_NOK | SVp_NOK, -1.0},
        {"az", false, SVf_NOK | SVp_NOK, -1.0},
        {" 12", true, SVf_IOK | SVp_IOK, 13},
        {"12", false, SVf_IOK | SVp_IOK, 11},
        {"1.5", true, SVf_NOK | SVp_NOK, 2.5},
        {"1.5", false, SVf_NOK | SVp_NOK, 0.5},
        {"-7", true, SVf_IOK | SVp_IOK, -6},
        {"-Inf", true, SVf_NOK | SVp_NOK, -INFINITY},
    };
    for (const Case &c : cases) {
        SV *sv = str(c.s);
        (c.inc ? Zorv_sv_inc : Zorv_sv_dec)(sv);
        EXPECT_EQ(SvFLAGS(sv) & kOk & ~(SVf_POK | SVp_POK), c.flags) << c.s << c.inc;
        EXPECT_FALSE(SvPOK(sv)) << c.s;
        // The expected flags choose which slot to read, since only the one matching the form holds
        // the result.
        EXPECT_EQ((c.flags & SVf_IOK) ? (NV)SvIVX(sv) : SvNVX(sv), c.value) << c.s << c.inc;
    }
    EXPECT_EQ(err.take(), "") << "the step itself warns about nothing";
}

TEST_F(SvIncTest, IntegersMoveOnToWiderForms) {
    SV *sv = Zorv_sv_2mortal(Zorv_newSViv(IV_MAX));
    Zorv_sv_inc(sv);
    EXPECT_TRUE(SvIsUV(sv) && SvIOK(sv));
    EXPECT_EQ(SvUVX(sv), (UV)IV_MAX + 1);
    // Read back through SvUVX, which gives IV_MAX whether or not the value is still marked
    // unsigned.
    Zorv_sv_dec(sv);
    EXPECT_EQ(SvUVX(sv), (UV)IV_MAX);

    Zorv_sv_setuv(sv, UV_MAX);
    Zorv_sv_inc(sv);
    EXPECT_EQ(SvFLAGS(sv) & kOk, SVf_NOK | SVp_NOK);
    EXPECT_EQ(SvNVX(sv), 18446744073709551616.0);

    Zorv_sv_setuv(sv, 0);
    // Marked by hand so that the zero is certainly unsigned; stepping below it must drop the mark
    // and give -1, not wrap round to UV_MAX.
    SvFLAGS(sv) |= SVf_IVisUV;
    Zorv_sv_dec(sv);
    EXPECT_EQ(SvFLAGS(sv) & kOk, SVf_IOK | SVp_IOK);
    EXPECT_EQ(SvIVX(sv), -1);

    Zorv_sv_setiv(sv, -5);
    Zorv_sv_inc(sv);
    EXPECT_EQ(SvIVX(sv), -4);

    // The double 2.0 is probed and counts on as the integer 3.
    Zorv_sv_setnv(sv, 2.0);
    Zorv_sv_inc(sv);
    EXPECT_EQ(SvFLAGS(sv) & kOk, SVf_IOK | SVp_IOK);
    EXPECT_EQ(SvIVX(sv), 3);
    Zorv_sv_setnv(sv, 1.5);
    Zorv_sv_inc(sv);
    EXPECT_EQ(SvFLAGS(sv) & kOk, SVf_NOK | SVp_NOK);
    EXPECT_EQ(SvNVX(sv), 2.5);

    SV *undef = Zorv_sv_2mortal(Zorv_newSV(0));
    // An undefined value counts from zero and gains an integer body on the way.
    Zorv_sv_inc(undef);
    EXPECT_EQ(SvTYPE(undef), SVt_IV);
    EXPECT_EQ(SvIVX(undef), 1);
    undef = Zorv_sv_2mortal(Zorv_newSV(0));
    Zorv_sv_dec(undef);
    EXPECT_EQ(SvIVX(undef), -1);
    Zorv_sv_inc(nullptr);
    Zorv_sv_dec(nullptr);
}

TEST_F(SvIncTest, DoublesBeyondTwoToThe53WarnAboutPrecision) {
    StderrCapture err;
    // This is 2 to the 53rd, above which doubles lie 2 apart, so adding 1 cannot be represented.
    SV *sv = Zorv_sv_2mortal(Zorv_newSVnv(9007199254740992.0));
    Zorv_sv_inc(sv);
    EXPECT_EQ(SvNVX(sv), 9007199254740992.0) << "the sum rounds back";
    EXPECT_NE(err.take().find("Lost precision when incrementing 9007199254740992.000000 by 1"),
              std::string::npos);

    // One below IV_MIN fits no integer, so the value turns into a double, where the step of 1 is
    // lost as well.
    Zorv_sv_setiv(sv, IV_MIN);
    Zorv_sv_dec(sv);
    EXPECT_EQ(SvFLAGS(sv) & kOk, SVf_NOK | SVp_NOK);
    EXPECT_EQ(SvNVX(sv), -9223372036854775808.0);
    EXPECT_NE(err.take().find("Lost precision when decrementing -9223372036854775808.000000 by 1"),
              std::string::npos);

    ZV_dowarn = 0;
    Zorv_sv_setnv(sv, -1e300);
    Zorv_sv_dec(sv);
    EXPECT_EQ(err.take(), "") << "warnings off";
}

TEST_F(SvIncTest, AReferenceBecomesItsAddressPlusOne) {
    SV *target = Zorv_sv_2mortal(Zorv_newSViv(1));
    SV *rv = Zorv_sv_2mortal(Zorv_newRV(target));
    Zorv_sv_inc(rv);
    // The step gives up the reference, so the target's count falls back to the 1 held by its
    // mortal.
    EXPECT_FALSE(SvROK(rv));
    EXPECT_EQ(SvIVX(rv), (IV)(intptr_t)target + 1);
    EXPECT_EQ(SvREFCNT(target), 1u);
}

TEST_F(SvIncTest, ReadOnlyValuesRefuseAtRunTime) {
    for (auto f : {Zorv_sv_inc, Zorv_sv_dec}) {
        // The lambda captures nothing, so the function under test travels as the void pointer and
        // is cast back inside the child.
        auto r = run_in_child(
            [](void *fp) {
                ZV_curcop = runtime_cop();
                SV *sv = Zorv_newSViv(1);
                SvFLAGS(sv) |= SVf_READONLY;
                ((void (*)(SV *))fp)(sv);
            },
            (void *)f);
        EXPECT_EQ(r.status, 255);
        EXPECT_NE(r.err.find("Modification of a read-only value attempted"), std::string::npos)
            << r.err;
    }
    // A shared key is copied first and then counts on.
    SV *shared = Zorv_sv_2mortal(Zorv_newSVpvn_share("a9", 2, 0));
    Zorv_sv_inc(shared);
    EXPECT_EQ(pv(shared), "b0");
    EXPECT_FALSE(SvREADONLY(shared));
}

} // namespace
