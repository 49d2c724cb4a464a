// Constructors.
#include "harness.h"

// Builds scalars from strings, numbers, other scalars and formats, then checks their type, flags
// and contents. The test owns what the plain constructors return and releases it at the end, while
// mortal values are left to the temps stack.
TEST_F(ZorvTest, StringConstructors) {
    SV *a = Zorv_newSVpv("abc", 0);
    EXPECT_EQ(SvCUR(a), 3u);
    EXPECT_STREQ(SvPVX(a), "abc");
    EXPECT_EQ(SvFLAGS(a) & (SVf_POK | SVp_POK), SVf_POK | SVp_POK);
    SV *undef1 = Zorv_newSVpv(nullptr, 0);
    // A null pointer gives an undefined value even with a length of 5, so no bytes are read from
    // it.
    SV *undef2 = Zorv_newSVpvn(nullptr, 5);
    EXPECT_FALSE(SvOK(undef1));
    EXPECT_FALSE(SvOK(undef2));
    SV *bin = Zorv_newSVpvn("a\0b", 3);
    EXPECT_EQ(SvCUR(bin), 3u);
    EXPECT_EQ(SvPVX(bin)[3], '\0');
    SV *m = Zorv_newSVpvn_flags("\xc3\xa9", 2, SVf_UTF8 | SVs_TEMP);
    EXPECT_TRUE(SvUTF8(m));
    EXPECT_TRUE(SvTEMP(m));
    EXPECT_EQ(SvCUR(m), 2u);
    EXPECT_EQ(ZV_tmps_stack[ZV_tmps_ix], m);
    for (SV *sv : {a, undef1, undef2, bin})
        SvREFCNT_dec(sv);
}

TEST_F(ZorvTest, NumberConstructors) {
    SV *i = Zorv_newSViv(-5);
    EXPECT_EQ(SvTYPE(i), SVt_IV);
    EXPECT_EQ(SvIVX(i), -5);
    EXPECT_EQ(SvFLAGS(i) & ~SVTYPEMASK, SVf_IOK | SVp_IOK);
    SV *u = Zorv_newSVuv(UV_MAX);
    EXPECT_TRUE(SvIsUV(u));
    EXPECT_EQ(SvUVX(u), UV_MAX);
    // 7 fits a signed integer, so it is not marked unsigned; UV_MAX does not fit and is.
    SV *small = Zorv_newSVuv(7);
    EXPECT_FALSE(SvIsUV(small));
    SV *n = Zorv_newSVnv(0.5);
    EXPECT_EQ(SvTYPE(n), SVt_NV);
    EXPECT_EQ(SvNVX(n), 0.5);
    EXPECT_EQ(SvFLAGS(n) & ~SVTYPEMASK, SVf_NOK | SVp_NOK);
    for (SV *sv : {i, u, small, n})
        SvREFCNT_dec(sv);
}

TEST_F(ZorvTest, CopiesAndFormattedValues) {
    SV *src = Zorv_sv_2mortal(Zorv_newSVpvn("keep", 4));
    SV *copy = Zorv_newSVsv(src);
    EXPECT_STREQ(SvPVX(copy), "keep");
    EXPECT_STREQ(SvPVX(src), "keep");
    EXPECT_NE(SvPVX(copy), SvPVX(src));
    // Null stays null here, whereas the mortal copy below turns it into a fresh undefined value.
    EXPECT_EQ(Zorv_newSVsv(nullptr), nullptr);
    SV *mc = Zorv_sv_mortalcopy(nullptr);
    EXPECT_FALSE(SvOK(mc));
    EXPECT_TRUE(SvTEMP(mc));
    SV *f = Zorv_newSVpvf("%s-%d-%lu", "x", -3, 12UL);
    EXPECT_STREQ(SvPVX(f), "x--3-12");
    SvREFCNT_dec(copy);
    SvREFCNT_dec(f);
}
