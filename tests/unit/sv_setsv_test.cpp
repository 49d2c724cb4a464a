// Value assignment.
#include "harness.h"

#include <stdio.h>

namespace {

constexpr U32 kForms =
    SVf_IOK | SVf_NOK | SVf_POK | SVf_ROK | SVp_IOK | SVp_NOK | SVp_POK | SVf_IVisUV | SVf_UTF8;

SV *make_undef() {
    return Zorv_newSV(0);
}
SV *make_iv() {
    return Zorv_newSViv(-7);
}
SV *make_uv() {
    return Zorv_newSVuv(UV_MAX);
}
SV *make_nv() {
    return Zorv_newSVnv(2.5);
}
SV *make_pv() {
    return Zorv_newSVpvn("abc\0def", 7);
}
SV *make_utf8() {
    return Zorv_newSVpvn_flags("\xc3\xa9t\xc3\xa9", 5, SVf_UTF8);
}
SV *make_empty() {
    return Zorv_newSVpvn("", 0);
}
SV *make_dual() { // a string with both numeric forms, as a numified "12" is
    SV *sv = Zorv_newSVpvn("12", 2);
    Zorv_sv_upgrade(sv, SVt_PVNV);
    SvIVX(sv) = 12;
    SvNVX(sv) = 12.0;
    SvFLAGS(sv) |= SVf_IOK | SVp_IOK | SVf_NOK | SVp_NOK;
    return sv;
}
SV *make_private_nv() { // numeric forms only privately valid
    SV *sv = Zorv_newSV(0);
    Zorv_sv_upgrade(sv, SVt_PVNV);
    SvIVX(sv) = 3;
    SvNVX(sv) = 3.75;
    SvFLAGS(sv) |= SVp_IOK | SVp_NOK;
    return sv;
}
// A double body holding one number only, as a target that held both kinds does.
SV *make_wide_iv() {
    SV *sv = Zorv_newSVnv(0.5);
    Zorv_sv_setiv(sv, -9);
    return sv;
}
SV *make_wide_nv() {
    SV *sv = Zorv_newSViv(2);
    Zorv_sv_setnv(sv, 0.5);
    return sv;
}
SV *make_wide_both() {
    SV *sv = make_wide_nv();
    SvNVX(sv) = 1e15;
    (void)Zorv_sv_2iv_flags(sv, 0);
    return sv;
}

SV *dst_null() {
    return Zorv_newSV(0);
}
SV *dst_iv() {
    return Zorv_newSViv(1);
}
SV *dst_nv() {
    return Zorv_newSVnv(1.5);
}
SV *dst_pv() {
    return Zorv_newSVpvn("a longer old string to be replaced", 34);
}
SV *dst_pvmg() {
    SV *sv = Zorv_newSVpvn("old", 3);
    Zorv_sv_upgrade(sv, SVt_PVMG);
    return sv;
}

void expect_same_contents(SV *d, SV *s, const std::string &what) {
    SCOPED_TRACE(what);
    const U32 sf = SvFLAGS(s);
    EXPECT_EQ(SvFLAGS(d) & kForms, sf & kForms);
    if (sf & SVp_IOK) {
        EXPECT_EQ(SvIVX(d), SvIVX(s));
    }
    if (sf & SVp_NOK) {
        EXPECT_EQ(SvNVX(d), SvNVX(s));
    }
    if (sf & SVp_POK) {
        ASSERT_EQ(SvCUR(d), SvCUR(s));
        EXPECT_NE(SvPVX(d), SvPVX(s));
        EXPECT_EQ(memcmp(SvPVX(d), SvPVX(s), SvCUR(s)), 0);
        EXPECT_EQ(SvPVX(d)[SvCUR(d)], '\0');
    }
}

} // namespace

TEST_F(ZorvTest, EveryScalarKindCopiesIntoEveryScalarDestination) {
    const struct {
        const char *name;
        SV *(*make)();
    } sources[] = {
        {"undef", make_undef}, {"iv", make_iv},     {"uv", make_uv},
        {"nv", make_nv},       {"pv", make_pv},     {"utf8", make_utf8},
        {"empty", make_empty}, {"dual", make_dual}, {"private", make_private_nv},
    };
    const struct {
        const char *name;
        SV *(*make)();
    } dests[] = {
        {"null", dst_null}, {"iv", dst_iv}, {"nv", dst_nv}, {"pv", dst_pv}, {"pvmg", dst_pvmg},
    };
    for (const auto &src : sources) {
        for (const auto &dst : dests) {
            SV *s = src.make();
            SV *d = dst.make();
            const U32 before = SvFLAGS(s);
            Zorv_sv_setsv_flags(d, s, SVopt_STANDARD_ASSIGN);
            expect_same_contents(d, s, std::string(src.name) + " into " + dst.name);
            EXPECT_EQ(SvFLAGS(s), before) << src.name << " into " << dst.name;
            SvREFCNT_dec(s);
            SvREFCNT_dec(d);
        }
    }
    // The immortals copy like any value.
    SV *d = dst_pv();
    Zorv_sv_setsv_flags(d, &ZV_sv_yes, SVopt_STANDARD_ASSIGN);
    expect_same_contents(d, &ZV_sv_yes, "yes");
    EXPECT_FALSE(SvREADONLY(d));
    Zorv_sv_setsv_flags(d, &ZV_sv_undef, SVopt_STANDARD_ASSIGN);
    EXPECT_FALSE(SvOK(d));
    SvREFCNT_dec(d);
}

TEST_F(ZorvTest, DestinationsGrowOnlyAsFarAsTheSourceNeeds) {
    const struct {
        SV *(*src)();
        SV *(*dst)();
        svtype want;
    } cases[] = {
        {make_iv, dst_null, SVt_IV},  {make_iv, dst_nv, SVt_PVNV},   {make_iv, dst_pv, SVt_PVIV},
        {make_nv, dst_null, SVt_NV},  {make_nv, dst_iv, SVt_PVNV},   {make_nv, dst_pv, SVt_PVNV},
        {make_pv, dst_null, SVt_PV},  {make_pv, dst_iv, SVt_PVIV},   {make_dual, dst_iv, SVt_PVNV},
        {make_undef, dst_nv, SVt_NV}, {make_iv, dst_pvmg, SVt_PVMG},
        // Only the number a bigger body holds decides the copy's.
        {make_wide_iv, dst_null, SVt_IV},  {make_wide_nv, dst_null, SVt_NV},
        {make_wide_both, dst_null, SVt_PVNV}, {make_private_nv, dst_null, SVt_PVNV},
    };
    for (const auto &c : cases) {
        SV *s = c.src();
        SV *d = c.dst();
        const U32 forms = SvFLAGS(s) & kForms;
        Zorv_sv_setsv_flags(d, s, 0);
        EXPECT_EQ(SvTYPE(d), c.want) << "from " << SvTYPE(s);
        if (c.dst == dst_null) {
            EXPECT_EQ(SvFLAGS(d) & kForms, forms) << "from " << SvTYPE(s);
            if (forms & SVp_IOK) {
                EXPECT_EQ(SvIVX(d), SvIVX(s));
            }
            if (forms & SVp_NOK) {
                EXPECT_EQ(SvNVX(d), SvNVX(s));
            }
        }
        SvREFCNT_dec(s);
        SvREFCNT_dec(d);
    }
}

TEST_F(ZorvTest, AssignmentEdgesOfTheCall) {
    SV *d = Zorv_newSVpvn("same", 4);
    Zorv_sv_setsv_flags(d, d, SVopt_STANDARD_ASSIGN);
    EXPECT_STREQ(SvPVX(d), "same");
    EXPECT_TRUE(SvPOK(d));
    Zorv_sv_setsv_flags(d, nullptr, SVopt_STANDARD_ASSIGN);
    EXPECT_FALSE(SvOK(d));
    SV *s = Zorv_newSViv(9);
    Zorv_sv_setsv_mg(d, s);
    EXPECT_EQ(SvIVX(d), 9);
    EXPECT_TRUE(SvIOK(d));
    SvREFCNT_dec(s);
    SvREFCNT_dec(d);
}

TEST_F(ZorvTest, ReferencesAreCopiedWithACount) {
    SV *target = Zorv_newSVpvn("t", 1);
    SV *rv = Zorv_newRV(target);
    SV *d = dst_pv(); // its buffer must be released, not leaked
    Zorv_sv_setsv_flags(d, rv, SVopt_STANDARD_ASSIGN);
    EXPECT_TRUE(SvROK(d));
    EXPECT_EQ(SvRV(d), target);
    EXPECT_EQ(SvREFCNT(target), 3u);
    EXPECT_EQ(SvFLAGS(d) & kForms, (U32)SVf_ROK);

    SV *fresh = Zorv_newSV(0);
    Zorv_sv_setsv_flags(fresh, rv, SVopt_STANDARD_ASSIGN);
    EXPECT_EQ(SvTYPE(fresh), SVt_IV);
    EXPECT_EQ(SvRV(fresh), target);
    EXPECT_EQ(SvREFCNT(target), 4u);

    // A copy of a weak reference is a strong one, also over an integer.
    SV *weak = Zorv_newRV(target);
    Zorv_sv_rvweaken(weak);
    SV *strong = Zorv_newSViv(-1);
    Zorv_sv_setsv_flags(strong, weak, SVopt_STANDARD_ASSIGN);
    EXPECT_EQ(SvFLAGS(strong) & (kForms | SVTYPEMASK), (U32)(SVf_ROK | SVt_IV));
    EXPECT_EQ(SvRV(strong), target);
    EXPECT_EQ(SvREFCNT(target), 5u);
    for (SV *sv : {strong, weak})
        SvREFCNT_dec(sv);
    EXPECT_EQ(SvREFCNT(target), 4u);

    // Overwriting a reference drops the count it held.
    SV *n = Zorv_newSVnv(0.25);
    Zorv_sv_setsv_flags(d, n, SVopt_STANDARD_ASSIGN);
    EXPECT_FALSE(SvROK(d));
    EXPECT_EQ(SvNVX(d), 0.25);
    EXPECT_EQ(SvREFCNT(target), 3u);
    for (SV *sv : {n, fresh, d, rv, target})
        SvREFCNT_dec(sv);
}

TEST_F(ZorvTest, MortalStringsLendTheirBufferOnlyWhenNobodyElseCan) {
    static OP aassign_op, other_op;
    aassign_op.op_type = OP_AASSIGN;
    other_op.op_type = OP_NEXTSTATE;
    const struct {
        const char *name;
        bool mortal;
        I32 flags;
        U32 extra_refs;
        OP *op;
        bool moved;
    } cases[] = {
        {"mortal", true, SVopt_STANDARD_ASSIGN, 0, nullptr, true},
        {"mortal under another op", true, 0, 0, &other_op, true},
        {"no steal", true, SVopt_STANDARD_ASSIGN | SVopt_NO_STEAL, 0, nullptr, false},
        {"shared mortal", true, SVopt_STANDARD_ASSIGN, 1, nullptr, false},
        {"list assignment", true, SVopt_STANDARD_ASSIGN, 0, &aassign_op, false},
        {"not mortal", false, SVopt_STANDARD_ASSIGN, 0, nullptr, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SV *s = Zorv_newSVpvn_flags("\xc3\xa9moved", 7, SVf_UTF8 | (c.mortal ? SVs_TEMP : 0));
        for (U32 i = 0; i < c.extra_refs; i++)
            SvREFCNT_inc(s);
        char *buf = SvPVX(s);
        const STRLEN len = SvLEN(s);
        SV *d = dst_pv();
        ZV_op = c.op;
        Zorv_sv_setsv_flags(d, s, c.flags);
        ZV_op = nullptr;
        EXPECT_EQ(SvCUR(d), 7u);
        EXPECT_EQ(memcmp(SvPVX(d), "\xc3\xa9moved", 8), 0);
        EXPECT_TRUE(SvUTF8(d));
        EXPECT_TRUE(SvPOK(d));
        if (c.moved) {
            EXPECT_EQ(SvPVX(d), buf);
            EXPECT_EQ(SvLEN(d), len);
            EXPECT_FALSE(SvOK(s));
            EXPECT_EQ(SvPVX(s), nullptr);
            EXPECT_EQ(SvLEN(s), 0u);
            EXPECT_EQ(SvCUR(s), 0u);
            EXPECT_FALSE(SvTEMP(s));
        } else {
            EXPECT_NE(SvPVX(d), buf);
            EXPECT_EQ(SvPVX(s), buf);
            EXPECT_TRUE(SvPOK(s));
        }
        for (U32 i = 0; i < c.extra_refs; i++)
            SvREFCNT_dec(s);
        if (!c.mortal)
            SvREFCNT_dec(s);
        SvREFCNT_dec(d);
        Zorv_free_tmps();
    }
}

TEST_F(ZorvTest, StringsSetThePrototypeOfCode) {
    SV *cv = Zorv_newSV_type(SVt_PVCV);
    CvFLAGS((CV *)cv) = CVf_LVALUE;
    SV *proto = Zorv_sv_2mortal(Zorv_newSVpvn("$;@", 3));
    char *buf = SvPVX(proto);
    Zorv_sv_setsv_flags(cv, proto, SVopt_STANDARD_ASSIGN);
    EXPECT_EQ(SvTYPE(cv), SVt_PVCV);
    EXPECT_EQ(SvFLAGS(cv) & kForms, SVf_POK | SVp_POK);
    EXPECT_STREQ(SvPVX(cv), "$;@");
    EXPECT_EQ(SvCUR(cv), 3u);
    EXPECT_EQ(SvPVX(proto), buf); // never taken over
    EXPECT_EQ(CvFLAGS((CV *)cv), CVf_LVALUE);

    SV *wide = Zorv_newSVpvn_flags("\xc3\xa9", 2, SVf_UTF8);
    Zorv_sv_setsv_flags(cv, wide, SVopt_STANDARD_ASSIGN);
    EXPECT_TRUE(SvUTF8(cv));
    EXPECT_EQ(SvCUR(cv), 2u);

    SV *num = Zorv_newSViv(42);
    Zorv_sv_setsv_flags(cv, num, SVopt_STANDARD_ASSIGN);
    EXPECT_STREQ(SvPVX(cv), "42");
    EXPECT_EQ(SvFLAGS(cv) & kForms, SVf_POK | SVp_POK);

    Zorv_sv_setsv_flags(cv, &ZV_sv_undef, SVopt_STANDARD_ASSIGN);
    EXPECT_FALSE(SvOK(cv));
    EXPECT_EQ(SvTYPE(cv), SVt_PVCV);
    for (SV *sv : {wide, num, cv})
        SvREFCNT_dec(sv);
}

namespace {

struct CopyArgs {
    SV *dst;
    SV *src;
    OP *op;
};

void copy_in_child(void *p) {
    CopyArgs *a = (CopyArgs *)p;
    ZV_op = a->op;
    Zorv_sv_setsv_flags(a->dst, a->src, SVopt_STANDARD_ASSIGN);
}

// The engine prints %p as bare lower-case hexadecimal.
std::string formatted(const char *pat, const void *a, const void *b) {
    char buf[256];
    snprintf(buf, sizeof buf, pat, (unsigned long)(uintptr_t)a, (unsigned long)(uintptr_t)b);
    return buf;
}

} // namespace

TEST_F(ZorvTest, NonScalarsAndFreedValuesCroak) {
    static OP const_op;
    const_op.op_type = OP_CONST;
    SV *av = Zorv_newSV_type(SVt_PVAV);
    SV *hv = Zorv_newSV_type(SVt_PVHV);
    SV *cv = Zorv_newSV_type(SVt_PVCV);
    SV *io = Zorv_newSV_type(SVt_PVIO);
    SV *str = Zorv_newSVpvn("abc", 3);
    SV *num = Zorv_newSViv(5);
    SV *dbl = Zorv_newSVnv(0.5);
    SV *ref = Zorv_newRV(str);
    SV *plain = Zorv_newSV(0);
    SV *dead = Zorv_newSV(0);
    SvREFCNT_dec(dead);

    const struct {
        CopyArgs args;
        std::string message;
    } cases[] = {
        {{plain, av, nullptr}, "Bizarre copy of ARRAY.\n"},
        {{plain, hv, &const_op}, "Bizarre copy of HASH in const.\n"},
        {{plain, cv, nullptr}, "Bizarre copy of CODE.\n"},
        {{plain, io, nullptr}, "Bizarre copy of IO.\n"},
        {{av, str, nullptr}, "Cannot copy to ARRAY.\n"},
        {{hv, ref, &const_op}, "Cannot copy to HASH in const.\n"},
        {{av, num, nullptr}, "Cannot copy to ARRAY.\n"},
        {{hv, nullptr, nullptr}, "Cannot copy to HASH.\n"},
        {{io, dbl, nullptr}, "Cannot copy to IO.\n"},
        {{dead, str, nullptr},
         formatted("panic: attempt to copy value abc to a freed scalar %lx.\n", dead, nullptr)},
        {{plain, dead, nullptr},
         formatted("panic: attempt to copy freed scalar %lx to %lx.\n", dead, plain)},
    };
    for (const auto &c : cases) {
        CopyArgs args = c.args;
        ChildResult r = run_in_child(copy_in_child, &args);
        EXPECT_EQ(r.err, c.message);
        EXPECT_EQ(r.status, 255);
    }
    for (SV *sv : {av, hv, cv, io, num, dbl, ref, str, plain})
        SvREFCNT_dec(sv);
}

TEST_F(ZorvTest, SharedKeyStringsAreSharedOnlyWhereAllowed) {
    SV *key = Zorv_newSVpvn_share("hkey", 4, 0);
    const HE *entry = HEK_shared_entry((HEK *)(SvPVX(key) - HEK_BASESIZE));
    auto users = [&] { return entry->he_valu.hent_refcount; };
    ASSERT_EQ(users(), 1u);
    const struct {
        const char *name;
        I32 flags;
        bool chopped;
        bool shared;
    } cases[] = {
        {"standard assignment", SVopt_STANDARD_ASSIGN, false, true},
        {"without sharing", 0, false, false},
        {"into a chopped string", SVopt_STANDARD_ASSIGN, true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SV *d = dst_pv();
        if (c.chopped)
            Zorv_sv_chop(d, SvPVX(d) + 2);
        Zorv_sv_setsv_flags(d, key, c.flags);
        EXPECT_EQ(std::string(SvPVX(d), SvCUR(d)), "hkey");
        EXPECT_TRUE(SvPOK(d));
        if (c.shared) {
            EXPECT_EQ(SvPVX(d), SvPVX(key));
            EXPECT_EQ(SvLEN(d), 0u);
            EXPECT_TRUE(SvREADONLY(d) && SvFAKE(d));
            EXPECT_EQ(users(), 2u);
            // A write makes an own copy first and lets go of the key.
            Zorv_sv_catpvn_flags(d, "!", 1, 0);
            EXPECT_STREQ(SvPVX(d), "hkey!");
            EXPECT_FALSE(SvREADONLY(d) || SvFAKE(d));
            EXPECT_NE(SvLEN(d), 0u);
        } else {
            EXPECT_NE(SvPVX(d), SvPVX(key));
            EXPECT_FALSE(SvREADONLY(d));
        }
        EXPECT_EQ(users(), 1u);
        SvREFCNT_dec(d);
    }
    SvREFCNT_dec(key);
}

TEST_F(ZorvTest, VersionStringMagicTravelsWithTheString) {
    SV *v = Zorv_newSVpvn("\x01\x02\x03", 3);
    Zorv_sv_magic(v, nullptr, ZORV_MAGIC_vstring, "1.2.3", 5);
    SV *d = Zorv_newSV(0);
    Zorv_sv_setsv_flags(d, v, SVopt_STANDARD_ASSIGN);
    const MAGIC *mg = Zorv_mg_find(d, ZORV_MAGIC_vstring);
    ASSERT_NE(mg, nullptr);
    EXPECT_EQ(std::string(mg->mg_ptr, (size_t)mg->mg_len), "1.2.3");
    EXPECT_NE(mg->mg_ptr, Zorv_mg_find(v, ZORV_MAGIC_vstring)->mg_ptr);
    EXPECT_TRUE(SvRMAGICAL(d));
    EXPECT_EQ(std::string(SvPVX(d), SvCUR(d)), "\x01\x02\x03");

    // Assigning over a version string drops all of its magic, not only the 'V'.
    Zorv_sv_magic(d, nullptr, ZORV_MAGIC_ext, nullptr, 0);
    SV *plain = Zorv_newSViv(4);
    Zorv_sv_setsv_flags(d, plain, SVopt_STANDARD_ASSIGN);
    EXPECT_EQ(SvMAGIC(d), nullptr);
    EXPECT_FALSE(SvMAGICAL(d));
    EXPECT_EQ(SvIVX(d), 4);
    for (SV *sv : {v, d, plain})
        SvREFCNT_dec(sv);
}
