// Numeric built-ins: atan2, the one-argument functions, int, abs, oct, hex,
// rand and srand.
#include <math.h>

#include "pp_run.h"

namespace {

using MathTest = PpTest;

// One refused argument with the whole message expected for it, including how the number is
// printed: -2.0 appears as -2.
struct Domain {
    I32 type;
    NV arg;
    const char *message;
};

// Builds the operand here, inside the child, because the op ends the process that runs it.
void take_out_of_domain(void *arg) {
    const Domain *d = (const Domain *)arg;
    run_lone_op(d->type, OPf_WANT_SCALAR, 0, {Zorv_newSVnv(d->arg)});
}

} // namespace

TEST_F(MathTest, LogAndSqrtRefuseTheirDomainsEdges) {
    const Domain cases[] = {
        {OP_LOG, 0.0, "Can't take log of 0.\n"},
        {OP_LOG, -2.0, "Can't take log of -2.\n"},
        {OP_SQRT, -1.0, "Can't take sqrt of -1.\n"},
        {OP_SQRT, -1.5, "Can't take sqrt of -1.5.\n"},
    };
    for (const Domain &d : cases) {
        // The cast only drops const to fit the untyped argument; take_out_of_domain puts it back
        // and does not write through it.
        ChildResult r = run_in_child(take_out_of_domain, (void *)&d);
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.err, d.message);
    }
    // The edge differs between the two: sqrt accepts 0 while log refuses it.
    EXPECT_EQ(SvNVX(run1(op(OP_SQRT, OPf_WANT_SCALAR), {nv(0.0)})), 0.0);
    // NaN compares false with everything, so a range test against 0 does not catch it and the
    // result is NaN again.
    EXPECT_TRUE(isnan(SvNVX(run1(op(OP_LOG, OPf_WANT_SCALAR), {nv(NAN)})))); // NaN passes
}

TEST_F(MathTest, OneArgumentFunctionsAndAtan2) {
    struct Case {
        I32 type;
        NV arg;
        NV want;
    } cases[] = {{OP_SIN, M_PI / 2, 1.0},
                 {OP_COS, 0.0, 1.0},
                 {OP_EXP, 1.0, M_E},
                 {OP_LOG, M_E, 1.0},
                 {OP_SQRT, 2.25, 1.5}};
    for (const Case &c : cases) {
        SV *r = run1(op(c.type, OPf_WANT_SCALAR), {nv(c.arg)});
        // Compares within a few units in the last place, as constants such as M_PI / 2 are
        // themselves rounded. The op's name identifies a failing row.
        EXPECT_DOUBLE_EQ(SvNVX(r), c.want) << ZV_op_name[c.type];
    }
    OP *atan2_op = op(OP_ATAN2, OPf_WANT_SCALAR);
    // The operands are y and then x. Taken the wrong way round, this would give -pi/2 instead of
    // pi.
    EXPECT_DOUBLE_EQ(SvNVX(run1(atan2_op, {iv(0), iv(-1)})), M_PI);
    EXPECT_DOUBLE_EQ(SvNVX(run1(atan2_op, {iv(1), iv(0)})), M_PI / 2);
}

TEST_F(MathTest, IntAndAbsKeepIntegersExact) {
    OP *int_op = op(OP_INT, OPf_WANT_SCALAR);
    // Truncation goes toward zero, so -7.9 gives -7 and not -8. 1e20 lies beyond the 64-bit range
    // of about 1.8e19 and stays floating, while 18446744073709551615 is 2^64-1 and fits only as an
    // unsigned integer.
    struct Case {
        SV *arg;
        const char *want;
        U32 kind; // SVf_IOK, SVf_IOK | SVf_IVisUV or SVf_NOK
    } cases[] = {
        {nv(-7.9), "-7", SVf_IOK},
        {nv(7.9), "7", SVf_IOK},
        {nv(1e20), "1e+20", SVf_NOK},
        {nv(-1e20), "-1e+20", SVf_NOK},
        {pv("18446744073709551615"), "18446744073709551615", SVf_IOK | SVf_IVisUV},
        {pv("-12.5"), "-12", SVf_IOK},
        {undef(), "0", SVf_IOK},
    };
    for (const Case &c : cases) {
        SV *r = run1(int_op, {c.arg});
        // The flags are compared exactly under the mask, so a result that is marked as both
        // integer and floating fails too.
        EXPECT_EQ(SvFLAGS(r) & (SVf_IOK | SVf_NOK | SVf_IVisUV), c.kind) << c.want;
        EXPECT_EQ(str(r), c.want);
    }
    OP *abs_op = op(OP_ABS, OPf_WANT_SCALAR);
    // The absolute value of IV_MIN is 2^63, one more than IV_MAX, so the answer has to switch to
    // unsigned.
    SV *r = run1(abs_op, {iv(IV_MIN)});
    EXPECT_TRUE(SvIsUV(r));
    EXPECT_EQ(SvUVX(r), (UV)1 << 63);
    EXPECT_EQ(str(run1(abs_op, {nv(-3.5)})), "3.5");
    EXPECT_EQ(str(run1(abs_op, {iv(-4)})), "4");
    EXPECT_EQ(str(run1(abs_op, {pv("-0.25")})), "0.25");
}

TEST_F(MathTest, OctAndHexPrefixesAndOverflow) {
    OP *oct = op(OP_OCT, OPf_WANT_SCALAR);
    OP *hex = op(OP_HEX, OPf_WANT_SCALAR);
    // As an example, 755 in octal is 7*64 + 5*8 + 5 = 493. The prefix must be in lower case: 0X1F
    // stops at the X after reading 0. An underscore between digits is skipped, and oct passes over
    // leading blanks.
    struct Case {
        OP *o;
        const char *arg;
        const char *want;
    } cases[] = {
        {oct, "0x1F", "31"}, {oct, "x1F", "31"},  {hex, "1F", "31"},    {oct, "0b101", "5"},
        {oct, "b101", "5"},  {oct, "755", "493"}, {oct, "0755", "493"}, {oct, " \t755", "493"},
        {oct, "0X1F", "0"},  {hex, "1_F", "31"},  {hex, "0x1f", "31"},  {oct, "", "0"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(str(run1(c.o, {pv(c.arg)})), c.want) << c.arg;

    ZV_dowarn = G_WARN_ON;
    StderrCapture err;
    // Eighteen hex digits need 72 bits, so the value goes over to floating point at about 2^72,
    // with a warning.
    SV *big = run1(hex, {pv("ffffffffffffffffff")});
    EXPECT_TRUE(SvNOK(big));
    EXPECT_DOUBLE_EQ(SvNVX(big), 4.722366482869645e21);
    EXPECT_NE(err.take().find("Integer overflow in hexadecimal number"), std::string::npos);
    // Unlike oct, hex does not skip a leading space. It stops there with nothing read, hence 0.
    EXPECT_EQ(str(run1(hex, {pv(" 1F")})), "0");
    EXPECT_NE(err.take().find("Illegal hexadecimal digit ' ' ignored"), std::string::npos);
    // A UTF-8 string of byte-sized characters is read as its bytes.
    EXPECT_EQ(str(run1(oct, {pv("0x1f", true)})), "31");
}

namespace {
// The two bytes encode U+0100, the first character that does not fit in a byte, so the string
// cannot be downgraded.
void oct_of_wide(void *) {
    run_lone_op(OP_OCT, OPf_WANT_SCALAR, 0, {Zorv_newSVpvn_flags("\xC4\x80", 2, SVf_UTF8)});
}
} // namespace

TEST_F(MathTest, OctOfAWideCharacterDies) {
    ChildResult r = run_in_child(oct_of_wide, nullptr);
    EXPECT_EQ(r.err, "Wide character in oct.\n");
}

TEST_F(MathTest, SeededRandomNumbersRepeat) {
    // The private value is the number of operands, so rand1 takes a limit from the stack and rand0
    // takes none.
    OP *srand_op = op(OP_SRAND, OPf_WANT_SCALAR, 1);
    OP *rand1 = op(OP_RAND, OPf_WANT_SCALAR, 1);
    OP *rand0 = op(OP_RAND, OPf_WANT_SCALAR, 0);
    // The op answers with the shared true value and not with the seed.
    EXPECT_EQ(run1(srand_op, {iv(42)}), &ZV_sv_yes);
    // Records that a seed has been chosen, so that rand has no need to seed itself.
    EXPECT_TRUE(ZV_srand_called);
    std::vector<NV> first;
    for (int i = 0; i < 5; i++)
        first.push_back(SvNVX(run1(rand1, {iv(100)})));
    // Seeding again with 42 must restart the same sequence. The comparison is exact, since equal
    // seeds go through equal arithmetic.
    run1(srand_op, {iv(42)});
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(SvNVX(run1(rand1, {iv(100)})), first[i]);
    for (int i = 0; i < 200; i++) {
        const NV unit = SvNVX(run1(rand0, {}));
        EXPECT_TRUE(unit >= 0.0 && unit < 1.0);
        const NV zero = SvNVX(run1(rand1, {iv(0)})); // 0 means 1
        EXPECT_TRUE(zero >= 0.0 && zero < 1.0);
        // The unit value lies in [0, 1), so multiplying by -10 turns the range round: 0 can occur
        // and -10 cannot.
        const NV neg = SvNVX(run1(rand1, {iv(-10)}));
        EXPECT_TRUE(neg > -10.0 && neg <= 0.0);
    }
}
