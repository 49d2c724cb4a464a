// Numeric and string comparisons, the bitwise ops, ! and ~.
#include <math.h>

#include "pp_run.h"

namespace {

using CmpTest = PpTest;

SV *uv(UV u) { return Zorv_sv_2mortal(Zorv_newSVuv(u)); }

// The truth ops answer with the immortals.
const char *truth(SV *sv) {
    // Compares addresses, not values: a fresh SV holding "1" counts as "other", as does undef.
    return sv == &ZV_sv_yes ? "yes" : sv == &ZV_sv_no ? "no" : "other";
}

} // namespace

TEST_F(CmpTest, NumericComparisonsOfIntegersAndDoubles) {
    // From here on doubles cannot tell neighbouring integers apart: 2^53 + 1 rounds to 2^53. The
    // two values therefore differ as integers but are equal once one side is a double.
    const IV two53 = (IV)1 << 53;
    // UV_MAX and -1 have the same bits, so those cases fail if signedness is ignored. Strings
    // compare by numeric value: "10" is above "9", and "1e3" is 1000. With NaN only != is true.
    struct Case {
        I32 type;
        SV *left;
        SV *right;
        const char *want;
    } cases[] = {
        {OP_EQ, uv(UV_MAX), iv(-1), "no"},
        {OP_NE, uv(UV_MAX), iv(-1), "yes"},
        {OP_LT, iv(-1), uv(UV_MAX), "yes"},
        {OP_GT, uv((UV)1 << 63), iv(IV_MAX), "yes"},
        {OP_GE, iv(IV_MAX), uv((UV)1 << 63), "no"},
        {OP_EQ, iv(two53 + 1), iv(two53), "no"},
        {OP_EQ, iv(two53 + 1), nv((NV)two53), "yes"}, // compared as doubles
        {OP_LE, pv("10"), pv("9"), "no"},
        {OP_LT, pv("1e3"), iv(999), "no"},
        {OP_EQ, nv(0.5), pv("0.5"), "yes"},
        {OP_EQ, nv(NAN), nv(NAN), "no"},
        {OP_NE, nv(NAN), nv(NAN), "yes"},
        {OP_LT, nv(NAN), iv(1), "no"},
        {OP_GE, nv(NAN), iv(1), "no"},
        {OP_LE, iv(1), nv(NAN), "no"},
    };
    for (const Case &c : cases)
        EXPECT_STREQ(truth(run1(op(c.type, OPf_WANT_SCALAR), {c.left, c.right})), c.want)
            << ZV_op_name[c.type] << " " << str(c.left) << " " << str(c.right);

    OP *ncmp = op(OP_NCMP, OPf_WANT_SCALAR);
    // NaN has no order, so the result is undef and not -1, 0 or 1.
    EXPECT_EQ(run1(ncmp, {nv(NAN), iv(1)}), &ZV_sv_undef);
    EXPECT_EQ(str(run1(ncmp, {iv(-1), uv(UV_MAX)})), "-1");
    // These two would be equal as doubles, so the answer 1 needs an integer comparison.
    EXPECT_EQ(str(run1(ncmp, {uv(UV_MAX), uv(UV_MAX - 1)})), "1");
    EXPECT_EQ(str(run1(ncmp, {nv(2.5), pv("2.5")})), "0");
}

TEST_F(CmpTest, ReferencesCompareByAddress) {
    AV *a = av_of({});
    AV *b = av_of({});
    // ra1 and ra2 are two separate references to one array. They compare equal because the address
    // of the referent counts, not that of the reference.
    SV *ra1 = Zorv_sv_2mortal(Zorv_newRV((SV *)a));
    SV *ra2 = Zorv_sv_2mortal(Zorv_newRV((SV *)a));
    SV *rb = Zorv_sv_2mortal(Zorv_newRV((SV *)b));
    EXPECT_EQ(run1(op(OP_EQ, OPf_WANT_SCALAR), {ra1, ra2}), &ZV_sv_yes);
    EXPECT_EQ(run1(op(OP_NE, OPf_WANT_SCALAR), {ra1, rb}), &ZV_sv_yes);
    // Either array may lie lower in memory, so the expected order is worked out from the real
    // addresses.
    const IV order = (uintptr_t)a < (uintptr_t)b ? -1 : 1;
    OP *ncmp = op(OP_NCMP, OPf_WANT_SCALAR);
    EXPECT_EQ(SvIVX(run1(ncmp, {ra1, rb})), order);
    EXPECT_EQ(SvIVX(run1(ncmp, {ra1, ra2})), 0);
    EXPECT_EQ(run1(op(OP_LT, OPf_WANT_SCALAR), {ra1, rb}), order < 0 ? &ZV_sv_yes : &ZV_sv_no);
    // a reference against a number compares the address
    SV *addr = uv((UV)(uintptr_t)a);
    EXPECT_EQ(run1(op(OP_EQ, OPf_WANT_SCALAR), {ra1, addr}), &ZV_sv_yes);
}

TEST_F(CmpTest, StringComparisons) {
    // The order goes by character code, so "B" comes before "a", and a prefix such as "ab" comes
    // before "abc". "10" and "10.0" differ here although they are equal as numbers.
    struct Case {
        I32 type;
        const char *left;
        const char *right;
        const char *want;
    } cases[] = {
        {OP_SLT, "abc", "abd", "yes"}, {OP_SLT, "ab", "abc", "yes"}, {OP_SLT, "B", "a", "yes"},
        {OP_SLT, "a", "a", "no"},      {OP_SGT, "b", "a", "yes"},    {OP_SGT, "a", "a", "no"},
        {OP_SLE, "a", "a", "yes"},     {OP_SLE, "b", "a", "no"},     {OP_SGE, "a", "a", "yes"},
        {OP_SGE, "a", "b", "no"},      {OP_SEQ, "a", "a", "yes"},    {OP_SEQ, "a", "a ", "no"},
        {OP_SNE, "a", "b", "yes"},     {OP_SNE, "10", "10.0", "yes"},
    };
    for (const Case &c : cases)
        EXPECT_STREQ(truth(run1(op(c.type, OPf_WANT_SCALAR), {pv(c.left), pv(c.right)})), c.want)
            << ZV_op_name[c.type] << " " << c.left << " " << c.right;
    OP *scmp = op(OP_SCMP, OPf_WANT_SCALAR);
    EXPECT_EQ(str(run1(scmp, {pv("a"), pv("a")})), "0");
    EXPECT_EQ(str(run1(scmp, {pv("a"), pv("b")})), "-1");
    EXPECT_EQ(str(run1(scmp, {pv("b"), pv("a")})), "1");
    // a byte string and its UTF-8 form are the same characters
    EXPECT_EQ(run1(op(OP_SEQ, OPf_WANT_SCALAR), {pv("\xe9"), pv("\xc3\xa9", true)}), &ZV_sv_yes);
    // U+00E9 is below U+0100. Comparing the raw bytes E9 and C4 would give the opposite answer.
    EXPECT_EQ(str(run1(scmp, {pv("\xe9"), pv("\xc4\x80", true)})), "-1");
}

TEST_F(CmpTest, BitwiseOnNumbersAndStrings) {
    OP *bor = op(OP_BIT_OR, OPf_WANT_SCALAR);
    OP *bxor = op(OP_BIT_XOR, OPf_WANT_SCALAR);
    OP *band = op(OP_BIT_AND, OPf_WANT_SCALAR);
    // One numeric operand is enough to make the op numeric: 5 | 3 is 7, held as an integer.
    SV *r = run1(bor, {iv(5), pv("3")});
    EXPECT_EQ(str(r), "7");
    EXPECT_TRUE(SvIOK(r));
    // With two strings the bytes are combined: 0x35 | 0x33 is 0x37, the character "7". The text
    // equals the numeric result, so only the flags tell the two apart.
    r = run1(bor, {pv("5"), pv("3")});
    EXPECT_EQ(str(r), "7");
    EXPECT_FALSE(SvIOK(r) || SvNOK(r));
    EXPECT_EQ(str(run1(bxor, {pv("AB"), pv("  ")})), "ab");
    // & stops at the end of the shorter string, while | and ^ keep the tail of the longer one.
    // That is why "ab" ^ "a" gives a zero byte followed by "b".
    EXPECT_EQ(str(run1(band, {pv("abc"), pv("ab")})), "ab");
    EXPECT_EQ(str(run1(bor, {pv("a"), pv("  c")})), "a c");
    EXPECT_EQ(str(run1(bxor, {pv("ab"), pv("a")})), std::string("\0b", 2));
    EXPECT_EQ(str(run1(band, {iv(-1), iv(5)})), "5");
    // Results are unsigned by default, so -1 prints as the largest 64-bit value. Under
    // HINT_INTEGER they are signed, and -2 | 1 gives -1.
    EXPECT_EQ(str(run1(bor, {iv(-1), iv(0)})), "18446744073709551615");
    EXPECT_EQ(str(run1(op(OP_BIT_OR, OPf_WANT_SCALAR, HINT_INTEGER), {iv(-2), iv(1)})), "-1");
    EXPECT_EQ(str(run1(op(OP_BIT_AND, OPf_WANT_SCALAR, HINT_INTEGER), {iv(-1), iv(5)})), "5");
    // The fraction is cut off first: 7 & 3 is 3.
    EXPECT_EQ(str(run1(band, {nv(7.9), iv(3)})), "3");

    // |= and ^= on an undefined variable are silent; &= reads and warns.
    ZV_dowarn = G_WARN_ON;
    StderrCapture err;
    // OPf_STACKED selects the assigning form, which stores into the left operand and returns that
    // same SV.
    OP *or_assign = op(OP_BIT_OR, OPf_WANT_SCALAR | OPf_STACKED);
    OP *xor_assign = op(OP_BIT_XOR, OPf_WANT_SCALAR | OPf_STACKED);
    OP *and_assign = op(OP_BIT_AND, OPf_WANT_SCALAR | OPf_STACKED);
    SV *x = undef();
    EXPECT_EQ(run1(or_assign, {x, iv(5)}), x);
    EXPECT_EQ(str(x), "5");
    SV *z = undef();
    run1(xor_assign, {z, iv(5)});
    EXPECT_EQ(str(z), "5");
    // Must be empty here, so that the warning found below can only come from &=.
    EXPECT_EQ(err.take(), "");
    SV *y = undef();
    run1(and_assign, {y, iv(5)});
    // The undefined value counts as 0, and 0 & 5 is 0.
    EXPECT_EQ(str(y), "0");
    EXPECT_NE(err.take().find("Use of uninitialized value"), std::string::npos);
}

TEST_F(CmpTest, LogicalNot) {
    OP *no = op(OP_NOT, OPf_WANT_SCALAR);
    // Only the empty string and exactly "0" are false as strings, so "0.0" and "00" are true
    // although their numeric value is 0. The number 0.0, undef and a null operand are false.
    struct Case {
        SV *arg;
        SV *want;
    } cases[] = {{iv(1), &ZV_sv_no},     {iv(0), &ZV_sv_yes},     {pv(""), &ZV_sv_yes},
                 {pv("0"), &ZV_sv_yes},  {pv("0.0"), &ZV_sv_no},  {pv("00"), &ZV_sv_no},
                 {nv(0.0), &ZV_sv_yes},  {undef(), &ZV_sv_yes},   {nullptr, &ZV_sv_yes},
                 {&ZV_sv_no, &ZV_sv_yes}};
    for (const Case &c : cases)
        EXPECT_EQ(run1(no, {c.arg}), c.want) << str(c.arg);
    EXPECT_EQ(SvCUR(&ZV_sv_no), 0u); // !1 is the empty string
}

TEST_F(CmpTest, Complement) {
    OP *comp = op(OP_COMPLEMENT, OPf_WANT_SCALAR);
    EXPECT_EQ(str(run1(comp, {iv(0)})), "18446744073709551615");
    EXPECT_EQ(str(run1(op(OP_COMPLEMENT, OPf_WANT_SCALAR, HINT_INTEGER), {iv(0)})), "-1");
    // 5.5 is cut to 5 before its bits are flipped, which gives UV_MAX - 5.
    EXPECT_EQ(str(run1(comp, {nv(5.5)})), "18446744073709551610");

    SV *a = run1(comp, {pv("a")});
    // A string is complemented byte by byte: 0x61 becomes 0x9e.
    EXPECT_EQ(str(a), "\x9e");
    EXPECT_FALSE(SvIOK(a));
    // long enough for the word-at-a-time middle, unaligned at both ends
    std::string bytes;
    // 77 is not a multiple of 8, so some bytes are left over beside the whole words.
    for (int i = 0; i < 77; i++)
        bytes.push_back((char)(i * 7));
    SV *src = pv(bytes);
    SvFLAGS(src) &= ~SVs_TEMP; // a variable, whose buffer is not taken over
    std::string want = bytes;
    for (char &ch : want)
        ch = (char)~ch;
    EXPECT_EQ(str(run1(comp, {src})), want);
    EXPECT_EQ(str(src), bytes); // the operand is left alone

    SV *wide = run1(comp, {pv("\xc4\x80", true)}); // U+0100
    ASSERT_TRUE(SvUTF8(wide));
    STRLEN len;
    // The complement lies far above the Unicode range, so the decoder needs UTF8_ACCEPT_ANY to
    // read it.
    const UV c = Zorv_utf8n_to_uvuni((const U8 *)SvPVX(wide), SvCUR(wide), &len, UTF8_ACCEPT_ANY);
    EXPECT_EQ(c, UV_MAX - 256);
    // The decoded character uses up the whole string, so there is exactly one.
    EXPECT_EQ(len, SvCUR(wide));
    // When every character fits in a byte, the complement is taken in 8 bits: 0xE9 becomes 0x16,
    // and the result is a plain byte string.
    SV *latin = run1(comp, {pv("\xc3\xa9", true)}); // U+00E9
    EXPECT_FALSE(SvUTF8(latin));
    EXPECT_EQ(str(latin), "\x16");
    // with a wide character, every character complements to 64 bits
    SV *mixed = run1(comp, {pv("a\xc4\x80", true)});
    EXPECT_TRUE(SvUTF8(mixed));
    const UV first = Zorv_utf8n_to_uvuni((const U8 *)SvPVX(mixed), SvCUR(mixed), &len, UTF8_ACCEPT_ANY);
    // The "a" would become 0x9e on its own, but beside U+0100 it becomes UV_MAX - 97.
    EXPECT_EQ(first, UV_MAX - 'a');
    EXPECT_EQ(str(run1(comp, {pv("")})), "");
}
