// References made in place, blessing and the object tests, type names,
// undoing references and the string form a fake glob takes when written.
#include "value_helpers.h"

#include <string>

namespace {

class SvRefTest : public ZorvTest {};

// Counts the free and set callbacks of a value it is attached to.
int g_freed, g_set;
int count_free(SV *, MAGIC *) {
    ++g_freed;
    return 0;
}
int count_set(SV *, MAGIC *) {
    ++g_set;
    return 0;
}
const MGVTBL watch_vtbl = {nullptr,    count_set, nullptr, nullptr,
                           count_free, nullptr,   nullptr, nullptr};

void watch(SV *sv) {
    g_freed = g_set = 0;
    Zorv_sv_magicext(sv, nullptr, ZORV_MAGIC_ext, &watch_vtbl, nullptr, 0);
}

TEST_F(SvRefTest, NewSVrvReplacesWhateverTheScalarHeld) {
    struct Case {
        const char *what;
        SV *(*make)();
        svtype type_after;
    };
    const Case cases[] = {
        {"undef", [] { return Zorv_newSV(0); }, SVt_IV},
        {"integer", [] { return Zorv_newSViv(7); }, SVt_IV},
        {"double", [] { return Zorv_newSVnv(2.5); }, SVt_PVNV},
        {"string", [] { return newSVpvs("some text"); }, SVt_PV},
        {"chopped string",
         [] {
             SV *sv = newSVpvs("0123456789");
             Zorv_sv_chop(sv, SvPVX(sv) + 4);
             return sv;
         },
         SVt_PV},
        {"utf8 string",
         [] {
             SV *sv = newSVpvs("\xc3\xa9");
             SvFLAGS(sv) |= SVf_UTF8;
             return sv;
         },
         SVt_PV},
        {"magical",
         [] {
             SV *sv = newSVpvs("x");
             watch(sv);
             return sv;
         },
         SVt_IV},
    };
    for (const Case &c : cases) {
        SV *rv = c.make();
        SV *target = Zorv_newSVrv(rv, nullptr);
        EXPECT_EQ(SvTYPE(rv), c.type_after) << c.what;
        EXPECT_EQ(SvFLAGS(rv) & (SVf_OK | SVf_UTF8 | SVf_IVisUV | SVf_OOK | SVs_MAGICAL), SVf_ROK)
            << c.what;
        EXPECT_EQ(SvRV(rv), target) << c.what;
        EXPECT_EQ(SvREFCNT(target), 1u) << c.what;
        EXPECT_FALSE(SvOK(target)) << c.what;
        SvREFCNT_dec(rv);
    }
    EXPECT_EQ(g_freed, 1) << "the magic of the old content was released";
}

TEST_F(SvRefTest, NewSVrvOnAReferenceKeepsTheOldTargetUntilFreeTmps) {
    SV *old = newSVpvs("old");
    watch(old);
    SV *rv = Zorv_newRV_noinc(old);
    Zorv_newSVrv(rv, nullptr);
    EXPECT_EQ(g_freed, 0);
    EXPECT_TRUE(SvTEMP(old));
    Zorv_free_tmps();
    EXPECT_EQ(g_freed, 1);
    SvREFCNT_dec(rv);

    auto r = run_in_child(
        [](void *) {
            ZV_curcop = runtime_cop();
            SV *sv = Zorv_newSViv(1);
            SvFLAGS(sv) |= SVf_READONLY;
            Zorv_newSVrv(sv, nullptr);
        },
        nullptr);
    EXPECT_EQ(r.status, 255);
    EXPECT_NE(r.err.find("Modification of a read-only value attempted"), std::string::npos)
        << r.err;
}

TEST_F(SvRefTest, SetrefStoresIntoANewTarget) {
    SV *rv = Zorv_sv_2mortal(Zorv_newSV(0));
    int native = 0;
    EXPECT_EQ(Zorv_sv_setref_pv(rv, nullptr, &native), rv);
    EXPECT_EQ(SvIVX(SvRV(rv)), (IV)(intptr_t)&native);
    Zorv_sv_setref_iv(rv, nullptr, -5);
    EXPECT_EQ(SvIVX(SvRV(rv)), -5);
    Zorv_sv_setref_uv(rv, nullptr, UV_MAX);
    EXPECT_TRUE(SvIsUV(SvRV(rv)));
    EXPECT_EQ(SvUVX(SvRV(rv)), UV_MAX);
    Zorv_sv_setref_nv(rv, nullptr, 0.5);
    EXPECT_EQ(SvNVX(SvRV(rv)), 0.5);
    Zorv_sv_setref_pvn(rv, nullptr, "a\0b", 3);
    EXPECT_EQ(std::string(SvPVX(SvRV(rv)), SvCUR(SvRV(rv))), std::string("a\0b", 3));

    // A NULL pointer leaves the scalar undefined and unblessed, through set-magic.
    watch(rv);
    Zorv_sv_setref_pv(rv, "Ignored", nullptr);
    EXPECT_FALSE(SvOK(rv));
    EXPECT_EQ(g_set, 1);
}

TEST_F(SvRefTest, BlessCountsObjectsAndStashes) {
    HV *a = new_stash("A");
    HV *b = new_stash("B");
    SV *rv = Zorv_sv_2mortal(Zorv_newRV_noinc(Zorv_newSViv(1)));
    SV *t = SvRV(rv);
    const IV objs = ZV_sv_objcount;

    EXPECT_EQ(Zorv_sv_bless(rv, a), rv);
    EXPECT_EQ(SvTYPE(t), SVt_PVMG);
    EXPECT_TRUE(SvOBJECT(t));
    EXPECT_EQ(SvSTASH(t), a);
    EXPECT_EQ(SvREFCNT(a), 2u);
    EXPECT_EQ(ZV_sv_objcount, objs + 1);
    EXPECT_STREQ(Zorv_sv_reftype(t, 1), "A");
    EXPECT_STREQ(Zorv_sv_reftype(t, 0), "SCALAR");

    Zorv_sv_bless(rv, b);
    EXPECT_EQ(ZV_sv_objcount, objs + 1);
    EXPECT_EQ(SvREFCNT(a), 1u);
    EXPECT_EQ(SvREFCNT(b), 2u);
    Zorv_sv_bless(rv, b);
    EXPECT_EQ(SvREFCNT(b), 2u);
    EXPECT_EQ(ZV_sv_objcount, objs + 1);

    // A handle is an object that is not counted.
    SV *io = Zorv_newSV_type(SVt_PVIO);
    SV *iorv = Zorv_sv_2mortal(Zorv_newRV_noinc(io));
    Zorv_sv_bless(iorv, a);
    EXPECT_TRUE(SvOBJECT(io));
    EXPECT_EQ(ZV_sv_objcount, objs + 1);
    Zorv_sv_bless(iorv, b);
    EXPECT_EQ(ZV_sv_objcount, objs + 1);

    // A class without a name, and a shared-key target that must be copied first.
    HV *anon = (HV *)Zorv_newSV_type(SVt_PVHV);
    SV *shared = Zorv_newSVpvn_share("key", 3, 0);
    SV *srv = Zorv_sv_2mortal(Zorv_newRV_noinc(shared));
    Zorv_sv_bless(srv, anon);
    EXPECT_FALSE(SvREADONLY(shared));
    EXPECT_STREQ(SvPVX(shared), "key");
    EXPECT_STREQ(Zorv_sv_reftype(shared, 1), "__ANON__");
    EXPECT_EQ(ZV_sv_objcount, objs + 2);

    Zorv_free_tmps();
    EXPECT_EQ(ZV_sv_objcount, objs);
    EXPECT_EQ(SvREFCNT(b), 1u);
    for (HV *hv : {a, b, anon})
        free_stash(hv);
}

TEST_F(SvRefTest, BlessRunsSetMagicOfExtensionRecords) {
    HV *a = new_stash("A");
    SV *t = newSVpvs("x");
    watch(t);
    SV *rv = Zorv_sv_2mortal(Zorv_newRV_noinc(t));
    Zorv_sv_bless(rv, a);
    EXPECT_EQ(g_set, 1);
    Zorv_free_tmps();
    free_stash(a);
}

TEST_F(SvRefTest, BlessRefusesNonReferencesAndReadOnlyTargets) {
    struct Case {
        void (*f)(void *);
        const char *msg;
    };
    const Case cases[] = {
        {[](void *) { Zorv_sv_bless(Zorv_newSViv(1), new_stash("A")); },
         "Can't bless non-reference value"},
        {[](void *) {
             SV *t = Zorv_newSViv(1);
             SvFLAGS(t) |= SVf_READONLY;
             Zorv_sv_bless(Zorv_newRV_noinc(t), new_stash("A"));
         },
         "Modification of a read-only value attempted"},
    };
    for (const Case &c : cases) {
        auto r = run_in_child(c.f, nullptr);
        EXPECT_EQ(r.status, 255);
        EXPECT_NE(r.err.find(c.msg), std::string::npos) << r.err;
    }
}

TEST_F(SvRefTest, ObjectTestsWantABlessedReferentAndTheExactClass) {
    HV *a = new_stash("Animal");
    HV *d = new_stash("Dog");
    SV *obj = Zorv_sv_2mortal(Zorv_newRV_noinc(Zorv_newSViv(1)));
    Zorv_sv_bless(obj, d);
    SV *plain = Zorv_sv_2mortal(Zorv_newRV_noinc(Zorv_newSViv(1)));

    EXPECT_TRUE(Zorv_sv_isobject(obj));
    EXPECT_FALSE(Zorv_sv_isobject(plain));
    EXPECT_FALSE(Zorv_sv_isobject(Zorv_sv_2mortal(Zorv_newSViv(1))));
    EXPECT_FALSE(Zorv_sv_isobject(nullptr));
    EXPECT_TRUE(Zorv_sv_isa(obj, "Dog"));
    EXPECT_FALSE(Zorv_sv_isa(obj, "Animal")) << "no inheritance";
    EXPECT_FALSE(Zorv_sv_isa(obj, "Do"));
    EXPECT_FALSE(Zorv_sv_isa(plain, "SCALAR"));
    EXPECT_FALSE(Zorv_sv_isa(nullptr, "Dog"));
    Zorv_free_tmps();
    free_stash(a);
    free_stash(d);
}

TEST_F(SvRefTest, ReftypeNamesEveryKindOfReferent) {
    struct Case {
        SV *sv;
        const char *name;
    };
    SV *lv = Zorv_newSV_type(SVt_PVLV);
    LvTYPE(lv) = 'x';
    SV *tied_elem = Zorv_newSV_type(SVt_PVLV);
    LvTYPE(tied_elem) = 't';
    SV *vstr = newSVpvs("1.2");
    Zorv_sv_magic(vstr, nullptr, ZORV_MAGIC_vstring, "1.2", 3);
    SV *ref = Zorv_newRV_noinc(Zorv_newSViv(1));
    SV *fake_glob = Zorv_newSV_type(SVt_PVGV); // a glob value that lost its record
    const Case cases[] = {
        {Zorv_newSV(0), "SCALAR"},
        {newSVpvs("s"), "SCALAR"},
        {ref, "REF"},
        {vstr, "VSTRING"},
        {lv, "LVALUE"},
        {tied_elem, "SCALAR"},
        {Zorv_newSV_type(SVt_PVAV), "ARRAY"},
        {Zorv_newSV_type(SVt_PVHV), "HASH"},
        {Zorv_newSV_type(SVt_PVCV), "CODE"},
        {Zorv_newSV_type(SVt_PVFM), "FORMAT"},
        {Zorv_newSV_type(SVt_PVIO), "IO"},
        {fake_glob, "SCALAR"},
    };
    for (const Case &c : cases) {
        EXPECT_STREQ(Zorv_sv_reftype(c.sv, 0), c.name);
        // A new I/O value is born blessed into IO::File.
        EXPECT_STREQ(Zorv_sv_reftype(c.sv, 1), SvOBJECT(c.sv) ? "IO::File" : c.name);
        SvREFCNT_dec(c.sv);
    }
    GV *gv = new_glob(nullptr, "g");
    EXPECT_STREQ(Zorv_sv_reftype((SV *)gv, 0), "GLOB");
    free_glob(gv);
}

TEST_F(SvRefTest, UnrefDefersOrFreesTheTarget) {
    SV *t = Zorv_newSViv(1);
    watch(t);
    SV *rv = Zorv_sv_2mortal(Zorv_newRV_noinc(t));
    Zorv_sv_unref_flags(rv, 0);
    EXPECT_FALSE(SvROK(rv));
    EXPECT_EQ(g_freed, 0) << "lives on as a mortal";
    Zorv_free_tmps();
    EXPECT_EQ(g_freed, 1);

    t = Zorv_newSViv(1);
    watch(t);
    rv = Zorv_sv_2mortal(Zorv_newRV_noinc(t));
    Zorv_sv_unref_flags(rv, SVopt_IMMEDIATE_UNREF);
    EXPECT_EQ(g_freed, 1);

    // A shared target only loses a count; a weak reference none at all.
    t = Zorv_sv_2mortal(Zorv_newSViv(1));
    rv = Zorv_sv_2mortal(Zorv_newRV(t));
    Zorv_sv_unref_flags(rv, 0);
    EXPECT_EQ(SvREFCNT(t), 1u);
    rv = Zorv_sv_2mortal(Zorv_newRV(t));
    Zorv_sv_rvweaken(rv);
    Zorv_sv_unref_flags(rv, 0);
    EXPECT_EQ(SvREFCNT(t), 1u);
    EXPECT_FALSE(SvFLAGS(rv) & (SVf_ROK | SVf_WEAKREF));
    Zorv_free_tmps();
}

// Writing to a fake glob (a glob copied into a scalar) first makes it the string
// of the glob's name.
void unglob_probe(void *) {
    HV *stash = new_stash("main");
    GV *gv = new_glob(stash, "x");
    Zorv_gv_efullname4(Zorv_sv_newmortal(), gv, "*", true);
}

TEST_F(SvRefTest, WritingAFakeGlobTurnsItIntoItsName) {
    if (!service_ready(unglob_probe))
        GTEST_SKIP() << "needs the symbol tables";
    HV *mainstash = new_stash("main");
    HV *pkg = new_stash("Pkg");
    struct Case {
        HV *stash;
        const char *want;
    };
    for (const Case &c : {Case{mainstash, "*main::x"}, Case{pkg, "*Pkg::x"}}) {
        GV *gv = new_glob(c.stash, "x");
        SvFLAGS(gv) |= SVf_FAKE;
        Zorv_sv_force_normal_flags((SV *)gv, 0);
        EXPECT_EQ(SvTYPE(gv), SVt_PVMG);
        EXPECT_FALSE(isGV_with_GP(gv));
        EXPECT_FALSE(SvFAKE(gv));
        ASSERT_TRUE(SvPOK(gv));
        EXPECT_STREQ(SvPVX(gv), c.want);
        Zorv_sv_setpvn((SV *)gv, "after", 5);
        EXPECT_STREQ(SvPVX(gv), "after");
        SvREFCNT_dec((SV *)gv);
    }
    free_stash(mainstash);
    free_stash(pkg);
}

} // namespace
