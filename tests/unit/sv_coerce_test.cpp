// Coercions to handles, subs, truth and writable strings; `reset`; taint tests.
#include "value_helpers.h"

#include <string>
#include <vector>

namespace {

// Covers the conversions that find a handle or a sub behind a value, force a value into a writable
// string, and clear a package's variables by first letter. Successful cases run in the test
// process with hand-made globs and stashes, whose counts have to be released in a fixed order.
// Cases that must die go through `expect_croak`, which runs them in a child and looks for the
// message. Some tests set the current op or the taint switches, which are global, so the fixture
// clears them afterwards.
class SvCoerceTest : public ZorvTest {
  protected:
    void TearDown() override {
        ZV_op = nullptr;
        ZV_tainting = ZV_tainted = 0;
        ZorvTest::TearDown();
    }
    static SV *str(const char *s) { return Zorv_sv_2mortal(Zorv_newSVpv(s, 0)); }
};

// The op is static, so the pointer stays valid after the return. As the current op, it is what
// adds "in stub" to the messages.
OP *stub_op() {
    static OP op;
    op.op_type = OP_STUB;
    return &op;
}

// The message is searched for as a part of the output, so whatever follows it does not matter. The
// lambdas passed in capture nothing, as they must to become plain function pointers.
void expect_croak(void (*f)(void *), const char *msg) {
    auto r = run_in_child(f, nullptr);
    EXPECT_EQ(r.status, 255) << msg;
    EXPECT_NE(r.err.find(msg), std::string::npos) << r.err;
}

TEST_F(SvCoerceTest, TruthOfPlainValues) {
    SV *stale = Zorv_sv_2mortal(Zorv_newSVpv("1", 0));
    Zorv_sv_setiv(stale, 0); // the old "1" stays in the buffer, without SVf_POK
    struct Case {
        SV *sv;
        I32 want;
    };
    const Case cases[] = {
        {nullptr, 0},
        {str("0.0"), 1},
        {str("00"), 1},
        {str("0"), 0},
        {str(""), 0},
        {str("a"), 1},
        {stale, 0},
        {Zorv_sv_2mortal(Zorv_newSVnv(0.0)), 0},
        {Zorv_sv_2mortal(Zorv_newSVnv(0.5)), 1},
        {Zorv_sv_2mortal(Zorv_newSV(0)), 0},
        {Zorv_sv_2mortal(Zorv_newRV_noinc(Zorv_newSV(0))), 1},
    };
    // The result is compared as an integer, so true has to be exactly 1.
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++)
        EXPECT_EQ(Zorv_sv_true(cases[i].sv), cases[i].want) << "case " << i;
}

TEST_F(SvCoerceTest, HandleOfAValue) {
    IO *io = (IO *)Zorv_newSV_type(SVt_PVIO);
    GV *gv = new_glob(nullptr, "FH");
    // The glob takes over the only count of `io`, so freeing the glob later is enough.
    GvIOp(gv) = io;
    EXPECT_EQ(Zorv_sv_2io((SV *)io), io);
    EXPECT_EQ(Zorv_sv_2io((SV *)gv), io);
    SV *rv = Zorv_sv_2mortal(Zorv_newRV((SV *)gv));
    EXPECT_EQ(Zorv_sv_2io(rv), io);
    SV *rv2 = Zorv_sv_2mortal(Zorv_newRV(rv));
    EXPECT_EQ(Zorv_sv_2io(rv2), io) << "a reference chain is followed";
    // The two references are temporaries that hold on to the glob, so they go before it does.
    Zorv_free_tmps();
    free_glob(gv);

    expect_croak([](void *) { Zorv_sv_2io((SV *)new_glob(nullptr, "NOIO")); },
                 "Bad filehandle: NOIO");
    expect_croak([](void *) { Zorv_sv_2io(Zorv_newSV(0)); },
                 "Can't use an undefined value as filehandle reference");
}

// Serves as a probe: if this lookup cannot run, the test after it is skipped.
void fetchsv_probe(void *) {
    Zorv_gv_fetchsv(Zorv_newSVpv("STDOUT", 0), 0, SVt_PVIO);
}

TEST_F(SvCoerceTest, HandleOfAName) {
    if (!service_ready(fetchsv_probe))
        GTEST_SKIP() << "needs the symbol tables";
    expect_croak([](void *) { Zorv_sv_2io(Zorv_newSVpv("No::Such::FH", 0)); },
                 "Bad filehandle: No::Such::FH");
}

TEST_F(SvCoerceTest, SubOfAValue) {
    // Both outputs start as non-null dummies, so a call that does not write to them is noticed.
    HV *st = (HV *)&ZV_sv_undef;
    GV *gvp = (GV *)&ZV_sv_undef;
    EXPECT_EQ(Zorv_sv_2cv(nullptr, &st, &gvp, 0), nullptr);
    EXPECT_EQ(st, nullptr);
    EXPECT_EQ(gvp, nullptr);

    HV *pkg = new_stash("Pkg");
    CV *cv = (CV *)Zorv_newSV_type(SVt_PVCV);
    // Set by hand without adding a count, which is why the pointer is cleared again before the sub
    // is released.
    CvSTASH(cv) = pkg;
    EXPECT_EQ(Zorv_sv_2cv((SV *)cv, &st, &gvp, 0), cv);
    EXPECT_EQ(st, pkg);
    EXPECT_EQ(gvp, nullptr);
    SV *rv = Zorv_sv_2mortal(Zorv_newRV((SV *)cv));
    EXPECT_EQ(Zorv_sv_2cv(rv, &st, &gvp, 0), cv);
    EXPECT_EQ(st, pkg);

    SV *av = Zorv_sv_2mortal(Zorv_newSV_type(SVt_PVAV));
    // With this last argument set, a value that can't be a sub gives null.
    EXPECT_EQ(Zorv_sv_2cv(av, &st, &gvp, 1), nullptr);
    EXPECT_EQ(gvp, nullptr);

    // A glob's sub, but not a method-cache entry; the stash is the glob's home.
    GV *gv = new_glob(pkg, "f");
    // The glob gets a count of its own; the test keeps the other and drops it at the end.
    GvCV(gv) = (CV *)SvREFCNT_inc((SV *)cv);
    EXPECT_EQ(Zorv_sv_2cv((SV *)gv, &st, &gvp, 0), cv);
    EXPECT_EQ(gvp, gv);
    EXPECT_EQ(st, pkg);
    SV *grv = Zorv_sv_2mortal(Zorv_newRV((SV *)gv));
    EXPECT_EQ(Zorv_sv_2cv(grv, &st, &gvp, 0), cv);
    EXPECT_EQ(gvp, gv);
    // A generation other than zero marks the sub as a cached method. The glob is still reported,
    // but no sub is returned.
    GvCVGEN(gv) = 3;
    EXPECT_EQ(Zorv_sv_2cv((SV *)gv, &st, &gvp, 0), nullptr);
    EXPECT_EQ(gvp, gv);

    // The references go first, then the glob, the sub, and last the package that the others refer
    // to.
    Zorv_free_tmps();
    free_glob(gv);
    CvSTASH(cv) = nullptr;
    SvREFCNT_dec((SV *)cv);
    free_stash(pkg);

    expect_croak(
        [](void *) { Zorv_sv_2cv(Zorv_newRV_noinc(Zorv_newSViv(1)), nullptr, nullptr, 0); },
        "Not a subroutine reference");
}

TEST_F(SvCoerceTest, ForcingAStringKeepsOtherForms) {
    SV *n = Zorv_sv_2mortal(Zorv_newSViv(42));
    STRLEN len = 0;
    char *p = Zorv_sv_pvn_force_flags(n, &len, SVopt_GET_MAGIC);
    EXPECT_EQ(std::string(p, len), "42");
    // The string lies in the value's own buffer, so writing through the pointer changes the value.
    EXPECT_EQ(p, SvPVX(n));
    EXPECT_TRUE(SvPOK(n) && SvPOKp(n));
    EXPECT_TRUE(SvIOK(n));

    // A reference is replaced by its string form.
    SV *target = Zorv_sv_2mortal(Zorv_newSViv(1));
    SV *rv = Zorv_sv_2mortal(Zorv_newRV(target));
    p = Zorv_sv_pvn_force_flags(rv, &len, SVopt_GET_MAGIC);
    EXPECT_FALSE(SvROK(rv));
    EXPECT_EQ(std::string(p, 8), "SCALAR(0");
    EXPECT_EQ(len, strlen(p));
    // `Zorv_newRV` raised the count to 2. Replacing the reference by text must give that count
    // back.
    EXPECT_EQ(SvREFCNT(target), 1u);

    // A shared-key string becomes an own, writable copy.
    SV *shared = Zorv_sv_2mortal(Zorv_newSVpvn_share("key", 3, 0));
    p = Zorv_sv_pvn_force_flags(shared, &len, 0);
    EXPECT_FALSE(SvREADONLY(shared));
    // A length of zero would mean that the buffer is not owned by the value.
    EXPECT_NE(SvLEN(shared), 0u);
    EXPECT_STREQ(p, "key");

    // A string made while tainted is tainted.
    ZV_tainting = ZV_tainted = 1;
    SV *t = Zorv_sv_2mortal(Zorv_newSVnv(1.5));
    Zorv_sv_pvn_force_flags(t, &len, 0);
    EXPECT_TRUE(Zorv_sv_tainted(t));
}

TEST_F(SvCoerceTest, ForcingAStringRefusesWhatCannotBeOne) {
    // A read-only value passes normalisation only while compiling.
    expect_croak(
        [](void *) {
            SV *sv = Zorv_newSViv(1);
            SvFLAGS(sv) |= SVf_READONLY;
            // No op is set here, so the message ends without naming one.
            Zorv_sv_pvn_force_flags(sv, nullptr, 0);
        },
        "Can't coerce readonly SCALAR to string.\n");
    expect_croak(
        [](void *) {
            SV *sv = Zorv_newSViv(1);
            SvFLAGS(sv) |= SVf_READONLY;
            ZV_op = stub_op();
            Zorv_sv_pvn_force_flags(sv, nullptr, 0);
        },
        "Can't coerce readonly SCALAR to string in stub");
    expect_croak(
        [](void *) {
            // With a run-time op record in place the read-only check refuses the value first, with
            // its general message.
            ZV_curcop = runtime_cop();
            SV *sv = Zorv_newSViv(1);
            SvFLAGS(sv) |= SVf_READONLY;
            Zorv_sv_pvn_force_flags(sv, nullptr, 0);
        },
        "Modification of a read-only value attempted");
    expect_croak(
        [](void *) {
            ZV_op = stub_op();
            Zorv_sv_pvn_force_flags(Zorv_newSV_type(SVt_PVAV), nullptr, 0);
        },
        "Can't coerce ARRAY to string in stub");
    expect_croak([](void *) { Zorv_sv_pvn_force_flags((SV *)new_glob(nullptr, "g"), nullptr, 0); },
                 "Can't coerce GLOB to string");

    SV *ro = Zorv_sv_2mortal(Zorv_newSViv(5));
    SvFLAGS(ro) |= SVf_READONLY;
    STRLEN len;
    // With this flag a read-only value is let through, and its string form is returned.
    EXPECT_STREQ(Zorv_sv_pvn_force_flags(ro, &len, SVopt_MUTABLE_RETURN), "5");
    SvFLAGS(ro) &= ~SVf_READONLY;
}

TEST_F(SvCoerceTest, ForcingBytesOrCharacters) {
    SV *u = Zorv_sv_2mortal(Zorv_newSVpv("\xc3\xa9t\xc3\xa9", 0));
    SvFLAGS(u) |= SVf_UTF8;
    STRLEN len;
    char *p = Zorv_sv_pvbyten_force(u, &len);
    // Five bytes of UTF-8 become three, one for each character, and the flag has to go with them.
    EXPECT_EQ(std::string(p, len), "\xe9t\xe9");
    EXPECT_FALSE(SvUTF8(u));

    SV *b = Zorv_sv_2mortal(Zorv_newSVpv("\xe9", 0));
    p = Zorv_sv_pvutf8n_force(b, &len);
    EXPECT_EQ(std::string(p, len), "\xc3\xa9");
    EXPECT_TRUE(SvUTF8(b));

    expect_croak(
        [](void *) {
            // U+0100 is above 255 and has no single-byte form, so the conversion must die.
            SV *w = Zorv_newSVpv("\xc4\x80", 0);
            SvFLAGS(w) |= SVf_UTF8;
            Zorv_sv_pvbyten_force(w, nullptr);
        },
        "Wide character");
}

// A package of hand-made globs for `reset`, taken apart again by the test.
struct Package {
    HV *stash = new_stash("Pkg");
    std::vector<GV *> globs;

    GV *add(const char *name) {
        GV *gv = new_glob(stash, name);
        // The count from `new_glob` belongs to `globs`, and this extra one goes to the stash entry
        // stored next.
        SvREFCNT_inc((SV *)gv);
        Zorv_hv_common_key_len(stash, name, (I32)strlen(name), HV_ACTION_STORE, (SV *)gv, 0);
        globs.push_back(gv);
        return gv;
    }
    // Clearing the stash drops the counts its entries hold, then `free_glob` gives up those kept
    // in `globs`. The stash goes last, after the globs made for it.
    ~Package() {
        Zorv_hv_name_set(stash, nullptr, 0, 0);
        Zorv_hv_clear(stash);
        for (GV *gv : globs)
            free_glob(gv);
        SvREFCNT_dec((SV *)stash);
    }
};

// A glob with a string scalar, a one-element array and a one-key hash.
GV *filled(Package &pkg, const char *name) {
    GV *gv = pkg.add(name);
    GvSV_(gv) = Zorv_newSVpv("value", 0);
    GvAV(gv) = (AV *)Zorv_newSV_type(SVt_PVAV);
    Zorv_av_push(GvAV(gv), Zorv_newSViv(1));
    GvHV(gv) = (HV *)Zorv_newSV_type(SVt_PVHV);
    Zorv_hv_common_key_len(GvHV(gv), "k", 1, HV_ACTION_STORE, Zorv_newSViv(1), 0);
    return gv;
}

// `Zorv_av_len` gives the highest index, so 0 means one element and -1 an empty array.
bool untouched(GV *gv) {
    return SvOK(GvSV_(gv)) && Zorv_av_len(GvAV(gv)) == 0 && HvTOTALKEYS(GvHV(gv)) == 1;
}

// Reads the first byte of the string too: the scalar must keep its buffer, with an empty string in
// it, and be undefined all the same.
bool emptied(GV *gv) {
    SV *sv = GvSV_(gv);
    return !SvOK(sv) && SvCUR(sv) == 0 && *SvPVX(sv) == '\0' && Zorv_av_len(GvAV(gv)) == -1 &&
           HvTOTALKEYS(GvHV(gv)) == 0;
}

TEST_F(SvCoerceTest, ResetClearsTheVariablesOfSelectedLetters) {
    struct Case {
        const char *list;
        bool a, b, c, x;
    };
    // The first letter of a name decides. "a-c" covers three letters, while the backward "c-a" and
    // the open "b-" select none. In "b-bx" the range is just b, and x stands alone after it.
    const Case cases[] = {
        {"a-c", true, true, true, false},    {"ax", true, false, false, true},
        {"c-a", false, false, false, false}, {"b-", false, false, false, false},
        {"b-bx", false, true, false, true},
    };
    for (const Case &cs : cases) {
        // Made anew for each case, so that what one list cleared can't show up in the next.
        Package pkg;
        GV *a = filled(pkg, "alpha"), *b = filled(pkg, "beta"), *c = filled(pkg, "cee"),
           *x = filled(pkg, "xi");
        Zorv_sv_reset(cs.list, pkg.stash);
        for (auto [gv, want] : {std::pair{a, cs.a}, {b, cs.b}, {c, cs.c}, {x, cs.x}})
            EXPECT_TRUE(want ? emptied(gv) : untouched(gv))
                << cs.list << " " << HEK_KEY(GvNAME_HEK(gv));
    }
}

TEST_F(SvCoerceTest, ResetSparesReferencesReadOnlyScalarsAndStashes) {
    Package pkg;
    GV *ref = filled(pkg, "Xref");
    // The string that `filled` put there is released before a reference takes its place.
    SvREFCNT_dec(GvSV_(ref));
    GvSV_(ref) = Zorv_newRV_noinc(Zorv_newSViv(1));
    GV *ro = filled(pkg, "Xro");
    SvFLAGS(GvSV_(ro)) |= SVf_READONLY;
    GV *nested = filled(pkg, "Xnested::");
    // The name makes this hash a package stash. The length 12 counts "Pkg::Xnested" without the
    // closing NUL.
    Zorv_hv_name_set(GvHV(nested), "Pkg::Xnested", 12, 0);

    Zorv_sv_reset("X", pkg.stash);
    EXPECT_FALSE(SvROK(GvSV_(ref)));
    EXPECT_EQ(Zorv_av_len(GvAV(ref)), 0) << "the array is left alone";
    EXPECT_TRUE(SvOK(GvSV_(ro)));
    // A read-only scalar protects the whole glob: the array beside it is left alone too.
    EXPECT_EQ(Zorv_av_len(GvAV(ro)), 0);
    EXPECT_FALSE(SvOK(GvSV_(nested)));
    EXPECT_EQ(HvTOTALKEYS(GvHV(nested)), 1) << "a package stash is not emptied";

    // The flag and the name are taken off again before `pkg` goes out of scope and frees its
    // globs.
    SvFLAGS(GvSV_(ro)) &= ~SVf_READONLY;
    Zorv_hv_name_set(GvHV(nested), nullptr, 0, 0);
    Zorv_free_tmps();
}

TEST_F(SvCoerceTest, ResetWithoutLettersReenablesMatchOncePatterns) {
    HV *stash = new_stash("Pkg");
    PMOP ops[2] = {};
    PMOP *list[2] = {&ops[0], &ops[1]};
    ops[0].op_pmflags = PMf_USED | PMf_ONCE;
    ops[1].op_pmflags = PMf_ONCE;
    // The record holds the array of op pointers as raw bytes, so its length is given in bytes, 16
    // for two 8-byte pointers.
    Zorv_sv_magicext((SV *)stash, nullptr, ZORV_MAGIC_symtab, nullptr, (const char *)list,
                     (I32)sizeof list);
    Zorv_sv_reset("", stash);
    // Only the "used" mark is cleared. `PMf_ONCE` stays, so the pattern can match once more and
    // not without limit.
    EXPECT_EQ(ops[0].op_pmflags, (U32)PMf_ONCE);
    EXPECT_EQ(ops[1].op_pmflags, (U32)PMf_ONCE);
    // A null stash must be accepted and do nothing.
    Zorv_sv_reset("", nullptr);
    free_stash(stash);
}

TEST_F(SvCoerceTest, TaintBitOfTheTaintRecord) {
    SV *sv = Zorv_sv_2mortal(Zorv_newSVpv("x", 0));
    EXPECT_FALSE(Zorv_sv_tainted(sv));
    Zorv_sv_taint(sv);
    EXPECT_TRUE(Zorv_sv_tainted(sv));
    EXPECT_EQ(Zorv_sv_untaint(sv), sv);
    EXPECT_FALSE(Zorv_sv_tainted(sv));
    EXPECT_NE(Zorv_mg_find(sv, ZORV_MAGIC_taint), nullptr) << "the record stays";
    SV *plain = Zorv_sv_2mortal(Zorv_newSViv(1));
    // A value without a taint record is returned as it is.
    EXPECT_EQ(Zorv_sv_untaint(plain), plain);
}

} // namespace
