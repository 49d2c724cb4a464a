// Reference counts, mortals, immortals and the release of what a value owns.
#include "harness.h"

TEST_F(ZorvTest, MortalsAreFreedAtFreeTmps) {
    const IV count = ZV_sv_count;
    SV *m = Zorv_sv_newmortal();
    EXPECT_EQ(SvFLAGS(m), SVs_TEMP);
    SV *s = Zorv_sv_2mortal(Zorv_newSVpvn("x", 1));
    EXPECT_TRUE(SvTEMP(s));
    SV *twice = Zorv_newSViv(3);
    SvREFCNT_inc(twice);
    Zorv_sv_2mortal(twice);
    Zorv_sv_2mortal(twice);
    EXPECT_EQ(ZV_tmps_ix, 3);
    Zorv_free_tmps();
    EXPECT_EQ(ZV_tmps_ix, -1);
    EXPECT_EQ(ZV_sv_count, count);
    EXPECT_EQ(SvFLAGS(m), SV_FREED_FLAGS);
}

TEST_F(ZorvTest, MortalsAtOrBelowTheFloorSurvive) {
    SV *kept = Zorv_sv_2mortal(Zorv_newSViv(1));
    Zorv_push_scope();
    save_tmps();
    SV *dropped = Zorv_sv_2mortal(Zorv_newSViv(2));
    free_tmps_if_any();
    EXPECT_EQ(SvFLAGS(dropped), SV_FREED_FLAGS);
    EXPECT_EQ(SvTYPE(kept), SVt_IV);
    Zorv_pop_scope();
    EXPECT_EQ(ZV_tmps_floor, -1);
    Zorv_free_tmps();
    EXPECT_EQ(SvFLAGS(kept), SV_FREED_FLAGS);
}

TEST_F(ZorvTest, ReferencesAndMortalTargets) {
    SV *target = Zorv_sv_newmortal();
    SV *rv = Zorv_newRV(target);
    EXPECT_EQ(SvREFCNT(target), 2u);
    EXPECT_FALSE(SvTEMP(target));
    Zorv_free_tmps();
    EXPECT_EQ(SvREFCNT(target), 1u);
    SvREFCNT_dec(rv);
    EXPECT_EQ(SvFLAGS(target), SV_FREED_FLAGS);

    SV *fresh = Zorv_newSV(0);
    SV *rv2 = Zorv_newRV_noinc(fresh);
    EXPECT_EQ(SvREFCNT(fresh), 1u);
    EXPECT_TRUE(SvROK(rv2));
    SvREFCNT_dec(rv2);
    EXPECT_EQ(SvFLAGS(fresh), SV_FREED_FLAGS);
}

TEST_F(ZorvTest, ImmortalsSurviveEverything) {
    for (SV *sv : {&ZV_sv_undef, &ZV_sv_yes, &ZV_sv_no, &ZV_sv_placeholder}) {
        EXPECT_EQ(SvREFCNT(sv), SV_IMMORTAL_REFCNT);
        EXPECT_EQ(Zorv_sv_2mortal(sv), sv);
        EXPECT_EQ(ZV_tmps_ix, -1);
        SvREFCNT(sv) = 1;
        SvREFCNT_dec(sv);
        EXPECT_EQ(SvREFCNT(sv), SV_IMMORTAL_REFCNT);
        SvREFCNT(sv) = 0;
        Zorv_sv_free(sv);
        EXPECT_EQ(SvREFCNT(sv), SV_IMMORTAL_REFCNT);
        EXPECT_TRUE(SvREADONLY(sv));
    }
    EXPECT_STREQ(SvPVX(&ZV_sv_yes), "1");
    EXPECT_EQ(SvIVX(&ZV_sv_no), 0);
}

namespace {

void over_release(void *arg) {
    SV *sv = Zorv_newSViv(1);
    SvREFCNT(sv) = 0;
    *(SV **)arg = sv;
    Zorv_sv_free(sv);
    Zorv_sv_free(sv);
}

} // namespace

TEST_F(ZorvTest, OverReleaseWarns) {
    SV *sv = nullptr;
    ChildResult r = run_in_child(over_release, &sv);
    EXPECT_EQ(r.status, 0);
    // The address is the child's; the parent's fork has the same layout.
    SV *expected = Zorv_newSViv(1);
    char want[128];
    snprintf(want, sizeof want, "Attempt to free unreferenced scalar: SV 0x%lx.\n",
             (unsigned long)expected);
    std::string twice = std::string(want) + want;
    EXPECT_EQ(r.err, twice);
    SvREFCNT_dec(expected);

    // A value flagged by global destruction, or any value during the final sweep, is quiet.
    SV *broken = Zorv_newSViv(2);
    SvREFCNT(broken) = 0;
    SvFLAGS(broken) |= SVf_BREAK;
    Zorv_sv_free(broken);
    EXPECT_EQ(SvTYPE(broken), SVt_IV);
    SvFLAGS(broken) &= ~SVf_BREAK;
    SvREFCNT(broken) = 1;
    SvREFCNT_dec(broken);
}

TEST_F(ZorvTest, ReleasingAContainerReleasesItsElements) {
    AV *av = (AV *)Zorv_newSV_type(SVt_PVAV);
    Zorv_av_extend(av, 2);
    SV *e0 = Zorv_newSVpvn("zero", 4);
    SV *e1 = Zorv_newSViv(1);
    AvARRAY(av)[0] = e0;
    AvARRAY(av)[1] = e1;
    AvFILLp(av) = 1;
    SvREFCNT_inc(e1);
    SV *rv = Zorv_newRV_noinc((SV *)av);
    SvREFCNT_dec(rv);
    EXPECT_EQ(SvFLAGS(av), SV_FREED_FLAGS);
    EXPECT_EQ(SvFLAGS(e0), SV_FREED_FLAGS);
    EXPECT_EQ(SvREFCNT(e1), 1u);
    SvREFCNT_dec(e1);
}

TEST_F(ZorvTest, UnownedStringBuffersAreNotFreed) {
    static char borrowed[] = "borrowed";
    SV *sv = Zorv_newSV(0);
    Zorv_sv_upgrade(sv, SVt_PV);
    SvPVX(sv) = borrowed;
    SvCUR(sv) = 8;
    SvLEN(sv) = 0;
    SvFLAGS(sv) |= SVf_POK | SVp_POK;
    SvREFCNT_dec(sv); // ASan reports a bad free if the buffer is released
    EXPECT_STREQ(borrowed, "borrowed");
}

TEST_F(ZorvTest, FrontChoppedBufferIsFreedFromItsStart) {
    SV *sv = Zorv_newSVpvn("0123456789", 10);
    SvPVX(sv) += 4;
    SvCUR(sv) -= 4;
    SvLEN(sv) -= 4;
    SvPVX(sv)[-1] = 4;
    SvFLAGS(sv) |= SVf_OOK;
    SvREFCNT_dec(sv); // ASan reports a bad free if PVX itself is freed
    SUCCEED();
}
