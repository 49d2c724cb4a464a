// The numeric ops: integer-preserving + - * / % ** << >>, the integer variants
// of use integer, ++ and --, unary minus and repetition.
#include <math.h>

#include "pp_run.h"

namespace {

using ArithTest = PpTest;

// One more than IV_MAX: the smallest value that needs the unsigned form, and also the magnitude of
// IV_MIN.
constexpr UV TWO_63 = (UV)1 << 63;

SV *uv(UV u) { return Zorv_sv_2mortal(Zorv_newSVuv(u)); }

// A variable: its string is not taken over as a temporary's would be.
SV *var(SV *sv) {
    SvFLAGS(sv) &= ~SVs_TEMP;
    return sv;
}

// How a number is held: 'i' signed integer, 'u' unsigned, 'n' double, 's' string.
char kind(SV *sv) {
    // The integer test comes first, so a value that is both integer and double, or a string that
    // also holds an integer, counts as an integer.
    if (SvIOK(sv))
        return SvIsUV(sv) ? 'u' : 'i';
    if (SvNOK(sv))
        return 'n';
    return SvPOK(sv) ? 's' : '?';
}

// The text alone cannot tell an integer 5 from a double 5, so each row also gives the form in
// which the result is held.
struct BinCase {
    I32 type;
    SV *left;
    SV *right;
    const char *want;
    char kind;
};

// Operands are given as functions, not values, so that run_fatal builds them inside the child that
// is going to die.
struct Fatal {
    I32 type;
    SV *(*left)();
    SV *(*right)();
    const char *message;
};

void run_fatal(void *arg) {
    const Fatal *f = (const Fatal *)arg;
    run_lone_op(f->type, OPf_WANT_SCALAR, 0, {f->left(), f->right()});
}

} // namespace

// A result stays an integer when it fits one of the two 64-bit forms. IV_MAX + 1 is 2^63, too
// large for signed but fine as unsigned; UV_MAX + 1 is 2^64, which fits neither and becomes a
// double. Going down, 2^63 - UV_MAX is -(2^63 - 1) and fits signed. 2^62 * 3 fits unsigned, but
// 2^62 * -3 lies below IV_MIN and turns into a double.
TEST_F(ArithTest, IntegerPreservingTable) {
    // Small quotients are doubles, even 10 / 2; a left operand above 2^53 that divides evenly
    // gives an integer, as (2^53 + 2) / 2 = 2^52 + 1 does. Modulo takes the right operand's sign:
    // -7 % 3 is 3 - 1 = 2, and 7 % -3 is 1 - 3 = -2. The powers fit a limit of 64 on bits of the
    // base times exponent: 3 has 2 bits, so 3**32 is an integer and 3**33 a double although it
    // would fit. Powers of 2 come out as doubles.
    const BinCase cases[] = {
        {OP_ADD, iv(IV_MAX), iv(1), "9223372036854775808", 'u'},
        {OP_ADD, uv(UV_MAX), iv(1), "1.84467440737096e+19", 'n'},
        {OP_ADD, iv(-5), iv(5), "0", 'i'},
        {OP_ADD, pv("10"), pv("20"), "30", 'i'},
        {OP_ADD, nv(1.5), iv(1), "2.5", 'n'},
        {OP_ADD, uv(UV_MAX), iv(-1), "18446744073709551614", 'u'},
        {OP_SUBTRACT, iv(IV_MIN), iv(1), "-9.22337203685478e+18", 'n'},
        {OP_SUBTRACT, iv(-IV_MAX), iv(1), "-9223372036854775808", 'i'},
        {OP_SUBTRACT, iv(5), iv(7), "-2", 'i'},
        {OP_SUBTRACT, iv(-1), uv(UV_MAX), "-1.84467440737096e+19", 'n'},
        {OP_SUBTRACT, uv(TWO_63), uv(UV_MAX), "-9223372036854775807", 'i'},
        {OP_MULTIPLY, iv((IV)1 << 32), iv((IV)1 << 32), "1.84467440737096e+19", 'n'},
        {OP_MULTIPLY, iv(-((IV)1 << 32)), iv((IV)1 << 31), "-9223372036854775808", 'i'},
        {OP_MULTIPLY, iv(3037000500), iv(3037000500), "9223372037000250000", 'u'},
        {OP_MULTIPLY, iv((IV)1 << 62), iv(3), "13835058055282163712", 'u'},
        {OP_MULTIPLY, iv((IV)1 << 62), iv(-3), "-1.38350580552822e+19", 'n'},
        {OP_MULTIPLY, uv(TWO_63), iv(-1), "-9223372036854775808", 'i'},
        {OP_MULTIPLY, iv(-3), iv(-4), "12", 'i'},
        {OP_DIVIDE, iv(10), iv(2), "5", 'n'},
        {OP_DIVIDE, iv(7), iv(2), "3.5", 'n'},
        {OP_DIVIDE, iv(((IV)1 << 53) + 2), iv(2), "4503599627370497", 'i'},
        {OP_DIVIDE, iv(-(((IV)1 << 53) + 2)), iv(2), "-4503599627370497", 'i'},
        {OP_DIVIDE, uv(UV_MAX), iv(-5), "-3689348814741910323", 'i'},
        {OP_DIVIDE, uv(UV_MAX), iv(-1), "-1.84467440737096e+19", 'n'},
        {OP_MODULO, iv(-7), iv(3), "2", 'i'},
        {OP_MODULO, iv(7), iv(-3), "-2", 'i'},
        {OP_MODULO, iv(-7), iv(-3), "-1", 'i'},
        {OP_MODULO, nv(7.5), iv(2), "1", 'i'},
        {OP_MODULO, uv(UV_MAX), iv(10), "5", 'i'},
        {OP_MODULO, iv(IV_MIN), iv(-1), "0", 'i'},
        // 10^19 - 2^63 - 1 modulo -1e19 keeps the right operand's sign
        {OP_MODULO, iv(776627963145224191), nv(-1e19), "-9.22337203685478e+18", 'n'},
        // a left operand of 2^64 or more is rounded and taken as a double
        {OP_MODULO, nv(1e20), iv(3), "1", 'n'},
        {OP_MODULO, iv(-7), nv(18446744073709551616.0), "1.84467440737096e+19", 'n'},
        {OP_POW, iv(2), iv(10), "1024", 'n'},
        {OP_POW, iv(3), iv(4), "81", 'i'},
        {OP_POW, iv(-3), iv(3), "-27", 'i'},
        {OP_POW, iv(-2), iv(63), "-9.22337203685478e+18", 'n'},
        {OP_POW, iv(0), iv(0), "1", 'n'},
        {OP_POW, iv(2), iv(-1), "0.5", 'n'},
        {OP_POW, iv(3), iv(32), "1853020188851841", 'i'},
        {OP_POW, iv(3), iv(33), "5.55906056655552e+15", 'n'},
        {OP_POW, iv(-10), iv(15), "-1000000000000000", 'i'},
        {OP_POW, iv(15), iv(16), "6568408355712890625", 'i'},
        {OP_POW, iv(-15), iv(16), "6568408355712890625", 'i'},
        {OP_POW, iv(255), iv(8), "17878103347812890625", 'u'},
        {OP_POW, iv(-255), iv(7), "-70110209207109375", 'i'},
        {OP_LEFT_SHIFT, iv(1), iv(64), "1", 'i'},
        {OP_LEFT_SHIFT, iv(1), iv(65), "2", 'i'},
        {OP_LEFT_SHIFT, iv(1), iv(-1), "9223372036854775808", 'u'},
        {OP_RIGHT_SHIFT, iv(-1), iv(1), "9223372036854775807", 'i'},
        {OP_RIGHT_SHIFT, uv(UV_MAX), iv(63), "1", 'i'},
    };
    for (const BinCase &c : cases) {
        SV *r = run1(op(c.type, OPf_WANT_SCALAR), {c.left, c.right});
        EXPECT_EQ(str(r), c.want) << ZV_op_name[c.type] << " " << c.want;
        // Shift counts act modulo 64 in this table: 64 moves nothing, 65 moves one place and -1
        // moves 63. Without use integer the left operand is shifted as unsigned, so -1 >> 1 gives
        // 2^63 - 1, which fits the signed form again.
        EXPECT_EQ(kind(r), c.kind) << ZV_op_name[c.type] << " " << c.want;
    }
    EXPECT_TRUE(isinf(SvNVX(run1(op(OP_POW, OPf_WANT_SCALAR), {iv(3), uv(TWO_63)}))));
    // NaN is not equal to zero, so this division does not die. The result needs isnan because NaN
    // compares unequal even to itself.
    SV *nan = run1(op(OP_DIVIDE, OPf_WANT_SCALAR), {iv(1), nv(NAN)});
    EXPECT_TRUE(isnan(SvNVX(nan)));
}

// Here the operands are signed. A right shift copies the sign bit, so -8 >> 1 is -4, and UV_MAX is
// read as -1 and stays -1 after 60 places. Shifting 1 left by 63 lands on the sign bit and gives
// IV_MIN.
TEST_F(ArithTest, IntegerShiftsUnderUseInteger) {
    OP *left = op(OP_LEFT_SHIFT, OPf_WANT_SCALAR, HINT_INTEGER);
    OP *right = op(OP_RIGHT_SHIFT, OPf_WANT_SCALAR, HINT_INTEGER);
    EXPECT_EQ(str(run1(right, {iv(-8), iv(1)})), "-4");
    EXPECT_EQ(str(run1(left, {iv(1), iv(63)})), "-9223372036854775808");
    EXPECT_EQ(str(run1(left, {iv(-1), iv(1)})), "-2");
    EXPECT_EQ(str(run1(right, {uv(UV_MAX), iv(60)})), "-1");
}

namespace {
SV *one() { return Zorv_newSViv(1); }
SV *seven() { return Zorv_newSViv(7); }
SV *zero() { return Zorv_newSViv(0); }
SV *dzero() { return Zorv_newSVnv(0.0); }
SV *half() { return Zorv_newSVnv(0.5); }
} // namespace

TEST_F(ArithTest, ZeroDivisorsDie) {
    // Modulo cuts its operands to integers first, so a right operand of 0.5 becomes 0 and dies
    // just like a plain zero.
    const Fatal cases[] = {
        {OP_DIVIDE, one, zero, "Illegal division by zero.\n"},
        {OP_DIVIDE, one, dzero, "Illegal division by zero.\n"},
        {OP_MODULO, seven, zero, "Illegal modulus zero.\n"},
        {OP_MODULO, seven, half, "Illegal modulus zero.\n"},
        {OP_I_DIVIDE, seven, zero, "Illegal division by zero.\n"},
        {OP_I_MODULO, seven, zero, "Illegal modulus zero.\n"},
    };
    for (const Fatal &f : cases) {
        // Each failing op ends its process with status 255, so it runs in a child and the table
        // can go on.
        ChildResult r = run_in_child(run_fatal, (void *)&f);
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.err, f.message) << ZV_op_name[f.type];
    }
}

TEST_F(ArithTest, UndefinedLeftOfAnAssignmentDoesNotWarn) {
    ZV_dowarn = G_WARN_ON;
    StderrCapture err;
    const I32 types[] = {OP_ADD, OP_SUBTRACT, OP_I_ADD, OP_I_SUBTRACT};
    const char *wants[] = {"5", "-5", "5", "-5"};
    for (int i = 0; i < 4; i++) {
        SV *x = undef();
        // OPf_STACKED marks the assignment form: the left operand is also the target, so the op
        // must return x itself. Undefined counts as 0, which makes the subtractions give -5.
        SV *r = run1(op(types[i], OPf_WANT_SCALAR | OPf_STACKED), {x, iv(5)});
        EXPECT_EQ(r, x);
        EXPECT_EQ(str(x), wants[i]);
    }
    // Taking the output also empties the capture, so the next take holds just what the plain
    // addition printed.
    EXPECT_EQ(err.take(), "");
    // Not an assignment: the undefined left operand is read and warned about.
    EXPECT_EQ(str(run1(op(OP_ADD, OPf_WANT_SCALAR), {undef(), iv(5)})), "5");
    const std::string w = err.take();
    EXPECT_NE(w.find("Use of uninitialized value"), std::string::npos) << w;
    // The first warning starts at position 0; searching from 1 would find a second one.
    EXPECT_EQ(w.find("Use of", 1), std::string::npos) << "warned once: " << w;
}

// Operands are cut to signed integers before the operation, so 10.9 + 0.9 is 10 + 0 = 10, and
// UV_MAX counts as -1. Results wrap: IV_MAX + 1 gives IV_MIN. Division cuts towards zero, so -7 /
// 2 is -3, and the remainder follows the left operand: -7 % 3 is -1 here but 2 without use
// integer. IV_MIN / -1 overflows in C and traps on some processors, so it needs a path of its own;
// the expected quotient is IV_MIN and the remainder 0.
TEST_F(ArithTest, UseIntegerOpsWrap) {
    const BinCase cases[] = {
        {OP_I_ADD, iv(IV_MAX), iv(1), "-9223372036854775808", 'i'},
        {OP_I_ADD, nv(10.9), nv(0.9), "10", 'i'},
        {OP_I_SUBTRACT, iv(IV_MIN), iv(1), "9223372036854775807", 'i'},
        {OP_I_MULTIPLY, iv((IV)1 << 32), iv((IV)1 << 32), "0", 'i'},
        {OP_I_MULTIPLY, iv(IV_MIN), iv(-1), "-9223372036854775808", 'i'},
        {OP_I_DIVIDE, iv(7), iv(2), "3", 'i'},
        {OP_I_DIVIDE, iv(-7), iv(2), "-3", 'i'},
        {OP_I_DIVIDE, iv(IV_MIN), iv(-1), "-9223372036854775808", 'i'},
        {OP_I_DIVIDE, uv(UV_MAX), iv(1), "-1", 'i'},
        {OP_I_MODULO, iv(-7), iv(3), "-1", 'i'},
        {OP_I_MODULO, iv(7), iv(-3), "1", 'i'},
        {OP_I_MODULO, iv(5), iv(-1), "0", 'i'},
        {OP_I_MODULO, iv(IV_MIN), iv(-1), "0", 'i'},
        {OP_I_NCMP, iv(3), iv(5), "-1", 'i'},
        {OP_I_NCMP, uv(UV_MAX), iv(0), "-1", 'i'},
    };
    for (const BinCase &c : cases) {
        SV *r = run1(op(c.type, OPf_WANT_SCALAR), {c.left, c.right});
        EXPECT_EQ(str(r), c.want) << ZV_op_name[c.type] << " " << c.want;
        EXPECT_EQ(kind(r), c.kind) << ZV_op_name[c.type] << " " << c.want;
    }
    // Comparisons return the shared true and false values, so the pointers themselves are
    // compared.
    EXPECT_EQ(run1(op(OP_I_EQ, OPf_WANT_SCALAR), {uv(UV_MAX), iv(-1)}), &ZV_sv_yes);
    EXPECT_EQ(run1(op(OP_I_LT, OPf_WANT_SCALAR), {uv(UV_MAX), iv(0)}), &ZV_sv_yes);
    // 2.9 is cut to 2 before the comparison, and 2 >= 3 is false.
    EXPECT_EQ(run1(op(OP_I_GE, OPf_WANT_SCALAR), {nv(2.9), iv(3)}), &ZV_sv_no);
    // The negative of IV_MIN does not fit the signed form and wraps back to IV_MIN.
    EXPECT_EQ(str(run1(op(OP_I_NEGATE, OPf_WANT_SCALAR), {iv(IV_MIN)})), "-9223372036854775808");
    EXPECT_EQ(str(run1(op(OP_I_NEGATE, OPf_WANT_SCALAR), {nv(-2.5)})), "2");
}

TEST_F(ArithTest, IncrementAndDecrement) {
    // Incrementing a string of letters and digits carries within each character's class: "Az"
    // becomes "Ba", "a9" becomes "b0", and "zz" grows to "aaa". Decrementing has no such rule, so
    // "aa" counts as 0 and gives -1. A kind of '*' leaves the form of the result unchecked.
    struct Case {
        I32 type;
        SV *var;
        const char *after;
        char kind;
    } cases[] = {
        {OP_PREINC, iv(5), "6", 'i'},
        {OP_PREINC, iv(IV_MAX), "9223372036854775808", 'u'},
        {OP_PREINC, uv(UV_MAX), "1.84467440737096e+19", 'n'},
        {OP_PREINC, pv("Az"), "Ba", 's'},
        {OP_PREINC, pv("zz"), "aaa", 's'},
        {OP_PREINC, pv("a9"), "b0", 's'},
        {OP_PREINC, pv("Zz"), "AAa", 's'},
        {OP_PREINC, pv("99"), "100", '*'},
        {OP_PREINC, nv(1.5), "2.5", 'n'},
        {OP_PREINC, undef(), "1", 'i'},
        {OP_PREDEC, iv(IV_MIN), "-9.22337203685478e+18", 'n'},
        {OP_PREDEC, uv(0), "-1", 'i'},
        {OP_PREDEC, pv("aa"), "-1", 'n'},
        {OP_PREDEC, undef(), "-1", 'i'},
    };
    for (const Case &c : cases) {
        SV *r = run1(op(c.type, OPf_WANT_SCALAR), {c.var});
        // The pre forms change the variable in place and return that same value, not a copy.
        EXPECT_EQ(r, c.var);
        EXPECT_EQ(str(r), c.after) << c.after;
        if (c.kind != '*') {
            EXPECT_EQ(kind(r), c.kind) << c.after;
        }
    }

    // The post forms give the old value; an undefined one counts as 0 for ++.
    OP *postinc = op(OP_POSTINC, OPf_WANT_SCALAR);
    OP *postdec = op(OP_POSTDEC, OPf_WANT_SCALAR);
    SV *x = undef();
    SV *old = run1(postinc, {x});
    EXPECT_EQ(str(old), "0");
    EXPECT_EQ(str(x), "1");
    SV *y = undef();
    // Unlike ++, the post-decrement hands back the undefined value as it was, while the variable
    // still goes from 0 to -1.
    EXPECT_EQ(str(run1(postdec, {y})), "<undef>");
    EXPECT_EQ(str(y), "-1");
    // The old string is returned after the variable has changed. var() clears the temporary flag
    // so that the copy leaves the variable its own buffer, which the increment still needs.
    SV *s = var(pv("Az"));
    EXPECT_EQ(str(run1(postinc, {s})), "Az");
    EXPECT_EQ(str(s), "Ba");
    SV *big = iv(IV_MAX);
    EXPECT_EQ(str(run1(postinc, {big})), "9223372036854775807");
    EXPECT_EQ(str(big), "9223372036854775808");
    // the fast path leaves no stale string or double behind
    SV *n = iv(41);
    // Marks a double as present without updating it. If the increment left this flag set, later
    // reads could use a double that no longer matches the integer 42.
    SvFLAGS(n) |= SVp_NOK;
    run1(op(OP_I_PREINC, OPf_WANT_SCALAR), {n});
    EXPECT_EQ(SvFLAGS(n) & (SVp_NOK | SVp_POK), 0u);
    EXPECT_EQ(SvIVX(n), 42);
}

namespace {
void inc_of(void *arg) {
    SV *sv = (SV *)arg;
    run_lone_op(OP_PREINC, OPf_WANT_SCALAR, 0, {sv});
}
void dec_of_readonly(void *) {
    static COP run_time{}; // not compiling: read-only values are refused
    // The op looks at ZV_curcop to tell run time from compile time, so it is switched before the
    // op runs.
    ZV_curcop = &run_time;
    SV *sv = Zorv_newSViv(3);
    SvFLAGS(sv) |= SVf_READONLY;
    run_lone_op(OP_POSTDEC, OPf_WANT_SCALAR, 0, {sv});
}
} // namespace

TEST_F(ArithTest, IncrementOfAggregatesAndGlobsDies) {
    const std::string msg = "Modification of a read-only value attempted.\n";
    SV *targets[] = {Zorv_sv_2mortal(Zorv_newSV_type(SVt_PVAV)),
                     Zorv_sv_2mortal(Zorv_newSV_type(SVt_PVHV)),
                     Zorv_sv_2mortal(Zorv_newSV_type(SVt_PVCV)),
                     (SV *)Zorv_gv_fetchpv("main::incme", GV_ADD, SVt_PV)};
    // Arrays, hashes, subs and globs are all refused with the read-only message, although none of
    // these values is flagged read-only here.
    for (SV *t : targets)
        EXPECT_EQ(run_in_child(inc_of, t).err, msg) << SvTYPE(t);
    EXPECT_EQ(run_in_child(dec_of_readonly, nullptr).err, msg);
}

TEST_F(ArithTest, Negation) {
    OP *neg = op(OP_NEGATE, OPf_WANT_SCALAR);
    // A string that starts with a sign has the sign flipped, so "-10" becomes the string "+10";
    // other text gets a "-" in front. Strings that read as numbers, even after a space, are
    // negated as numbers. At the limits, 2^63 becomes IV_MIN, IV_MIN becomes the unsigned 2^63,
    // and UV_MAX needs a double. The literal before "3" is split because a hex escape would
    // otherwise swallow the digit.
    struct Case {
        SV *arg;
        const char *want;
        char kind;
    } cases[] = {
        {pv("foo"), "-foo", 's'},
        {pv("-foo"), "+foo", 's'},
        {pv("+foo"), "-foo", 's'},
        {pv("_x"), "-_x", 's'},
        {pv("-10"), "+10", 's'},
        {pv("10"), "-10", 'i'},
        {pv(" 5"), "-5", 'i'},
        {pv("1.5"), "-1.5", 'n'},
        {uv(TWO_63), "-9223372036854775808", 'i'},
        {iv(IV_MIN), "9223372036854775808", 'u'},
        {uv(UV_MAX), "-1.84467440737096e+19", 'n'},
        {nv(2.5), "-2.5", 'n'},
        {pv("\xc3\xa9", true), "-\xc3\xa9", 's'},
        {pv("\xc3\xa9" "3", true), "-\xc3\xa9" "3", 's'},
        {pv("\xd9\xa3", true), "-\xd9\xa3", 's'},
    };
    for (const Case &c : cases) {
        SV *r = run1(neg, {c.arg});
        EXPECT_EQ(str(r), c.want) << c.want;
        EXPECT_EQ(kind(r), c.kind) << c.want;
    }
    SV *r = run1(neg, {undef()});
    EXPECT_TRUE(SvNOK(r));
    EXPECT_EQ(SvNVX(r), 0.0);
    // Negative zero equals 0.0, so only the sign bit shows that the zero was really negated.
    EXPECT_TRUE(signbit(SvNVX(r)));
    // a string result keeps its UTF-8 flag
    EXPECT_TRUE(SvUTF8(run1(neg, {pv("\xc3\xa9", true)})));
}

TEST_F(ArithTest, StringRepetition) {
    OP *rep = op(OP_REPEAT, OPf_WANT_SCALAR);
    // Counts are cut to whole numbers, so 2.7 repeats twice and 0.9 not at all. Zero, negative and
    // undefined counts give an empty string, which is still a string and not undefined.
    struct Case {
        SV *count;
        const char *want;
    } cases[] = {{iv(3), "ababab"}, {iv(0), ""},      {iv(-1), ""},      {nv(0.9), ""},
                 {nv(2.7), "abab"}, {nv(-2.5), ""},   {pv("2"), "abab"}, {iv(1), "ab"},
                 {undef(), ""}};
    for (const Case &c : cases) {
        SV *r = run1(rep, {pv("ab"), c.count});
        EXPECT_EQ(str(r), c.want);
        EXPECT_EQ(kind(r), 's');
    }
    SV *n = run1(rep, {iv(5), iv(2)});
    EXPECT_EQ(str(n), "55");
    // The number 5 is repeated as text. A number flag left on the result would let it still be
    // read as 5 instead of 55.
    EXPECT_EQ(SvFLAGS(n) & (SVf_IOK | SVp_IOK | SVf_NOK), 0u);
    SV *u = run1(rep, {pv("\xc3\xa9", true), iv(2)});
    EXPECT_EQ(str(u), "\xc3\xa9\xc3\xa9");
    EXPECT_TRUE(SvUTF8(u));
    // x= repeats the variable itself
    SV *var = Zorv_sv_2mortal(Zorv_newSVpv("xy", 0));
    // The local var hides the helper of that name for the rest of this test.
    EXPECT_EQ(run1(op(OP_REPEAT, OPf_WANT_SCALAR | OPf_STACKED), {var, iv(2)}), var);
    EXPECT_EQ(str(var), "xyxy");
    // a parenthesised list repeated in scalar context repeats its last item
    OP *dolist = op(OP_REPEAT, OPf_WANT_SCALAR, OPpREPEAT_DOLIST);
    // The last argument of run1 asks for a mark below the list, which the op needs to find where
    // the list begins.
    EXPECT_EQ(str(run1(dolist, {pv("1"), pv("2"), iv(3)}, 1)), "222");
}

namespace {
void huge_string(void *) {
    // Three bytes times IV_MAX overflows the size, so the op must refuse before it tries to
    // allocate.
    run_lone_op(OP_REPEAT, OPf_WANT_SCALAR, 0, {Zorv_newSVpv("abc", 0), Zorv_newSViv(IV_MAX)});
}
void huge_list(void *) {
    // The mark has to be pushed before the operands, since it records where the list starts. Two
    // items times 2^30 make 2^31 entries, one more than a signed 32-bit count can hold.
    push_mark(ZV_stack_sp);
    run_lone_op(OP_REPEAT, OPf_WANT_LIST, OPpREPEAT_DOLIST,
                {Zorv_newSViv(1), Zorv_newSViv(2), Zorv_newSViv(1 << 30)});
}
} // namespace

TEST_F(ArithTest, ListRepetition) {
    OP *rep = op(OP_REPEAT, OPf_WANT_LIST, OPpREPEAT_DOLIST);
    SV *a = pv("1");
    SV *b = pv("2");
    std::vector<SV *> out = run(rep, {a, b, iv(3)}, 1);
    ASSERT_EQ(out.size(), 6u);
    EXPECT_EQ(strs(out), (std::vector<std::string>{"1", "2", "1", "2", "1", "2"}));
    // Repetition puts the same values on the stack again instead of copies. Index 4 is the first
    // item of the third round, so it is a itself.
    EXPECT_EQ(out[4], a);
    EXPECT_FALSE(SvTEMP(a)); // several slots hold it now
    EXPECT_TRUE(run(rep, {a, b, iv(0)}, 1).empty());
    EXPECT_TRUE(run(rep, {a, b, iv(-4)}, 1).empty());
    EXPECT_EQ(run(rep, {a, b, iv(1)}, 1).size(), 2u);
    // a list long enough to move the stack
    std::vector<SV *> many = run(rep, {a, iv(100000)}, 1);
    // Checking the size and the last entry shows that the results were written to the stack's new
    // place after it moved.
    EXPECT_EQ(many.size(), 100000u);
    EXPECT_EQ(many.back(), a);

    EXPECT_EQ(run_in_child(huge_string, nullptr).err, "Out of memory during string extend.\n");
    EXPECT_EQ(run_in_child(huge_list, nullptr).err, "Out of memory during list extend.\n");
}
