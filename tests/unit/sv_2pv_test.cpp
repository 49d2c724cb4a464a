// String forms of numbers, references and undefined values, and the truth test.
#include <errno.h>
#include <math.h>

#include "harness.h"
#include "stderr_capture.h"

// Checks how values become text through `Zorv_sv_2pv_flags` and `Zorv_sv_copypv`, and how they
// answer the truth test. Numbers are expected to gain a stored string beside their numeric form,
// while references give text that is not kept in them. The fixture turns warnings on for each
// test, because undefined values must warn in some cases and stay silent in others. Its helpers
// build named packages and objects by hand, and `pv_of` fetches the text while checking the
// reported length against it.
extern "C" HEK *Zorv_share_hek_flags_(const char *str, I32 len, U32 hash, int flags);

namespace {

class Sv2pvTest : public ZorvTest {
  protected:
    // The base set-up runs first, so the warning switch is set on top of the state it leaves.
    void SetUp() override {
        ZorvTest::SetUp();
        ZV_dowarn = G_WARN_ON;
    }
    // The pattern test leaves `ZV_reginterp_cnt` at 2, so the counter is put back here along with
    // the warning switch.
    void TearDown() override {
        ZV_dowarn = 0;
        ZV_reginterp_cnt = 0;
        ZorvTest::TearDown();
    }
    SV *str(const std::string &s) { return Zorv_sv_2mortal(Zorv_newSVpvn(s.data(), s.size())); }

    // A package stash with a name, as the symbol tables will make them.
    HV *make_stash(const std::string &name, bool utf8) {
        HV *hv = (HV *)Zorv_newSV_type(SVt_PVHV);
        // One zeroed block holds the bucket pointers and, behind them, the `hv_aux` struct that
        // keeps the name. With `HvMAX` 7 that is eight pointers followed by the struct.
        HvARRAY(hv) =
            (HE **)Zorv_safesyscalloc(1, (HvMAX(hv) + 1) * sizeof(HE *) + sizeof(struct hv_aux));
        // Marks the hash as having the extra struct behind its buckets.
        SvFLAGS(hv) |= SVf_OOK;
        // Names are shared keys: destroying an object looks its DESTROY up by them.
        HvAUX(hv)->xhv_name =
            Zorv_share_hek_flags_(name.data(), (I32)name.size(),
                                  key_hash(ZV_hash_seed, name.data(), name.size()),
                                  utf8 ? HVhek_UTF8 : 0);
        return hv;
    }
    // Gives up the creator's count only. Objects hold counts of their own through `bless`, so the
    // tests drop the objects first and the stash last.
    void drop_stash(HV *hv) { SvREFCNT_dec((SV *)hv); }
    // Makes an object by hand: the flag, a counted pointer to the stash and the global object
    // count belong together. The referent must be of a type whose body has a stash field, so
    // callers pass hashes, arrays or `SVt_PVMG`.
    SV *bless(SV *referent, HV *stash) {
        SvFLAGS(referent) |= SVs_OBJECT;
        SvSTASH(referent) = (HV *)SvREFCNT_inc((SV *)stash);
        ++ZV_sv_objcount;
        return referent;
    }
    // Builds the expected text from the referent's address, such as `ARRAY(0x5581c0)`, with
    // lower-case hex digits and no padding.
    static std::string addr(const char *type, const void *p) {
        char buf[64];
        snprintf(buf, sizeof buf, "%s(0x%lx)", type, (unsigned long)(uintptr_t)p);
        return buf;
    }
};

// The length starts at 99, so a call that fails to set it is caught even when the text is empty.
// Text with an embedded NUL would fail the `strlen` check. The result is copied, so it outlives a
// buffer that belongs to a scope.
std::string pv_of(SV *sv, I32 flags = SVopt_GET_MAGIC) {
    STRLEN len = 99;
    const char *s = Zorv_sv_2pv_flags(sv, &len, flags);
    EXPECT_EQ(strlen(s), len);
    return std::string(s, len);
}

TEST_F(Sv2pvTest, NumbersBecomeCachedStrings) {
    // Doubles are expected with 15 significant digits: 0.1 + 0.2 is 0.30000000000000004 inside but
    // prints as 0.3. The same limit decides the notation, since 123456789012345 has 15 digits and
    // stays plain while 1e15 needs 16 and turns to an exponent.
    struct Case {
        SV *sv;
        const char *text;
    } cases[] = {
        {Zorv_newSViv(-5), "-5"},
        {Zorv_newSViv(0), "0"},
        {Zorv_newSViv(IV_MIN), "-9223372036854775808"},
        {Zorv_newSVuv(UV_MAX), "18446744073709551615"},
        {Zorv_newSVnv(0.1 + 0.2), "0.3"},
        {Zorv_newSVnv(3.0), "3"},
        {Zorv_newSVnv(-2.5), "-2.5"},
        {Zorv_newSVnv(1e15), "1e+15"},
        {Zorv_newSVnv(123456789012345.0), "123456789012345"},
        {Zorv_newSVnv(1e21), "1e+21"},
        {Zorv_newSVnv(0.000001), "1e-06"},
        {Zorv_newSVnv(1.0 / 3), "0.333333333333333"},
        {Zorv_newSVnv(-1.7976931348623157e308), "-1.79769313486232e+308"},
        {Zorv_newSVnv(18446744073709551615.0), "1.84467440737096e+19"},
        {Zorv_newSVnv(INFINITY), "inf"},
        {Zorv_newSVnv(-INFINITY), "-inf"},
        {Zorv_newSVnv(NAN), "nan"},
    };
    for (const Case &c : cases) {
        SV *sv = Zorv_sv_2mortal(c.sv);
        // Taken before the conversion, to prove afterwards that adding a string neither drops nor
        // adds a numeric flag.
        const U32 numeric = SvFLAGS(sv) & (SVf_IOK | SVp_IOK | SVf_NOK | SVp_NOK | SVf_IVisUV);
        // A marker value: formatting a number must leave the caller's `errno` as it was.
        errno = EDOM;
        EXPECT_EQ(pv_of(sv), c.text);
        EXPECT_EQ(errno, EDOM);
        EXPECT_EQ(SvCUR(sv), strlen(c.text));
        EXPECT_EQ(SvFLAGS(sv) & (SVf_POK | SVp_POK), SVf_POK | SVp_POK) << c.text;
        EXPECT_EQ(SvFLAGS(sv) & (SVf_IOK | SVp_IOK | SVf_NOK | SVp_NOK | SVf_IVisUV), numeric);
        // The body must have grown to hold the string beside the number: at least `SVt_PVIV` for
        // an integer, at least `SVt_PVNV` for a double.
        EXPECT_GE(SvTYPE(sv), SvIOKp(sv) ? SVt_PVIV : SVt_PVNV);
        // The cached string is returned as it is.
        const char *first = SvPVX(sv);
        // Both sides are `char` pointers, so this compares addresses, not text: a second call must
        // not format the number again.
        EXPECT_EQ(Zorv_sv_2pv_flags(sv, nullptr, 0), first);
    }
}

TEST_F(Sv2pvTest, ExactIntegerWinsOverDouble) {
    SV *both = Zorv_sv_2mortal(Zorv_newSViv(7));
    Zorv_sv_upgrade(both, SVt_PVNV);
    // 7 and 7.5 disagree on purpose, so the text shows which form was read.
    SvNVX(both) = 7.5;
    SvFLAGS(both) |= SVf_NOK | SVp_NOK;
    EXPECT_EQ(pv_of(both), "7");
    // With only private forms, the double is the better one.
    SV *priv = Zorv_sv_2mortal(Zorv_newSViv(1));
    Zorv_sv_upgrade(priv, SVt_PVNV);
    SvNVX(priv) = 1.5;
    // Only the public integer flag is cleared. The private one from `Zorv_newSViv` stays, next to
    // a private double flag.
    SvFLAGS(priv) = (SvFLAGS(priv) & ~SVf_IOK) | SVp_NOK;
    EXPECT_EQ(pv_of(priv), "1.5");
}

TEST_F(Sv2pvTest, ReferencesShowTypeAndAddress) {
    SV *av = Zorv_newSV_type(SVt_PVAV);
    SV *aref = Zorv_sv_2mortal(Zorv_newRV_noinc(av));
    EXPECT_EQ(pv_of(aref), addr("ARRAY", av));
    // The text must not be stored in the reference: it stays a reference and gains no string flag.
    EXPECT_TRUE(SvROK(aref));
    EXPECT_FALSE(SvPOKp(aref));

    SV *iv = Zorv_newSViv(1);
    SV *sref = Zorv_sv_2mortal(Zorv_newRV_noinc(iv));
    // `Zorv_newRV` adds a count, unlike the `_noinc` calls, because `sref` is already owned as a
    // temporary.
    SV *refref = Zorv_sv_2mortal(Zorv_newRV(sref));
    EXPECT_EQ(pv_of(sref), addr("SCALAR", iv));
    EXPECT_EQ(pv_of(refref), addr("REF", sref));

    HV *p = make_stash("P", false);
    SV *obj = bless(Zorv_newSV_type(SVt_PVHV), p);
    // Not made mortal, so that the object can be destroyed before its stash is dropped at the end.
    SV *oref = Zorv_newRV_noinc(obj);
    EXPECT_EQ(pv_of(oref), "P=" + addr("HASH", obj));
    EXPECT_FALSE(SvUTF8(oref));
    SvREFCNT_dec(oref);

    HV *u = make_stash("\xc3\xa9t\xc3\xa9", true);
    SV *uobj = bless(Zorv_newSV_type(SVt_PVAV), u);
    SV *uref = Zorv_newRV_noinc(uobj);
    EXPECT_EQ(pv_of(uref), "\xc3\xa9t\xc3\xa9=" + addr("ARRAY", uobj));
    // The text is computed on each call, yet the UTF-8 state of the package name still has to show
    // on the reference itself.
    EXPECT_TRUE(SvUTF8(uref));
    SvREFCNT_dec(uref);

    // A hash without a name serves as the stash, which gives the `__ANON__` prefix.
    SV *anon_stash = Zorv_newSV_type(SVt_PVHV);
    SV *aobj = bless(Zorv_newSV_type(SVt_PVMG), (HV *)anon_stash);
    SV *anon_ref = Zorv_newRV_noinc(aobj);
    EXPECT_EQ(pv_of(anon_ref), "__ANON__=" + addr("SCALAR", aobj));
    SvREFCNT_dec(anon_ref);
    SvREFCNT_dec(anon_stash);
    drop_stash(p);
    drop_stash(u);
}

TEST_F(Sv2pvTest, ReferenceTextLivesUntilTheScopeEnds) {
    SV *ref = Zorv_sv_2mortal(Zorv_newRV_noinc(Zorv_newSV_type(SVt_PVHV)));
    Zorv_push_scope();
    const I32 base = ZV_savestack_ix;
    const char *s = Zorv_sv_2pv_flags(ref, nullptr, 0);
    EXPECT_EQ(strncmp(s, "HASH(0x", 7), 0);
    // The text of a reference is held by an entry on the save stack, so `s` is valid only until
    // `Zorv_leave_scope` unwinds to `base`.
    EXPECT_GT(ZV_savestack_ix, base);
    Zorv_leave_scope(base);
    Zorv_pop_scope();
    EXPECT_EQ(ZV_savestack_ix, base);

    SV *null_ref = Zorv_sv_2mortal(Zorv_newSV_type(SVt_IV));
    SvFLAGS(null_ref) |= SVf_ROK;
    SvRV(null_ref) = nullptr;
    EXPECT_EQ(pv_of(null_ref), "NULLREF");
    // The flag is removed before the temporary is freed, so that the null pointer is not treated
    // as a referent.
    SvFLAGS(null_ref) &= ~SVf_ROK;
}

TEST_F(Sv2pvTest, PatternReferenceGivesThePatternText) {
    SV *rx = Zorv_newSV_type(SVt_REGEXP);
    char *buf = Zorv_sv_grow(rx, 16);
    // Nine bytes are the eight of the pattern plus the closing NUL. The length set next leaves the
    // NUL out.
    memcpy(buf, "(?^u:\xc3\xa9)", 9);
    SvCUR(rx) = 8;
    SvFLAGS(rx) |= SVf_UTF8;
    ((regexp *)SvANY(rx))->prefix_and_code_count = (5u << 28) | 2;
    SV *ref = Zorv_sv_2mortal(Zorv_newRV_noinc(rx));
    STRLEN len;
    // An address comparison: the pattern's own buffer is handed out, not a copy.
    EXPECT_EQ(Zorv_sv_2pv_flags(ref, &len, 0), SvPVX(rx));
    EXPECT_EQ(len, 8u);
    EXPECT_TRUE(SvUTF8(ref));
    // The 2 is the low part of the packed count field set above, added to a counter that began at
    // zero.
    EXPECT_EQ(ZV_reginterp_cnt, 2);
}

TEST_F(Sv2pvTest, UndefinedValues) {
    StderrCapture err;
    SV *u = Zorv_sv_newmortal();
    EXPECT_EQ(pv_of(u), "");
    // The value gets a string body but stays undefined, so reading it does not define it.
    EXPECT_EQ(SvTYPE(u), SVt_PV);
    EXPECT_FALSE(SvOK(u));
    EXPECT_EQ(err.take(), "Use of uninitialized value.\n");

    // A value other than zero shows that the call really clears the length when it returns null.
    STRLEN len = 5;
    EXPECT_EQ(Zorv_sv_2pv_flags(Zorv_sv_newmortal(), &len, SVopt_UNDEF_RETURNS_NULL), nullptr);
    EXPECT_EQ(len, 0u);
    EXPECT_EQ(Zorv_sv_2pv_flags(&ZV_sv_undef, &len, SVopt_UNDEF_RETURNS_NULL), nullptr);
    SV *tmp = Zorv_sv_newmortal();
    SvFLAGS(tmp) |= SVs_PADTMP;
    EXPECT_EQ(pv_of(tmp), "");
    // The comparison with a `std::string` is by text: a null value gives an empty string here, not
    // a null pointer.
    EXPECT_EQ(Zorv_sv_2pv_flags(nullptr, &len, 0), std::string());
    EXPECT_EQ(err.take(), "");

    // Read-only undefined values warn even as pad temporaries.
    SV *ro = Zorv_sv_newmortal();
    SvFLAGS(ro) |= SVs_PADTMP | SVf_READONLY;
    EXPECT_EQ(pv_of(ro), "");
    EXPECT_EQ(pv_of(&ZV_sv_undef), "");
    // One warning comes from `ro` and one from the shared undefined value.
    EXPECT_EQ(err.take(), "Use of uninitialized value.\nUse of uninitialized value.\n");
    SvFLAGS(ro) &= ~SVf_READONLY;
}

TEST_F(Sv2pvTest, CopypvCopiesStringAndUtf8Flag) {
    SV *d = Zorv_sv_2mortal(Zorv_newSVpvn_flags("\xc3\xa9", 2, SVf_UTF8));
    SV *n = Zorv_sv_2mortal(Zorv_newSViv(42));
    // The target starts out flagged as UTF-8, so copying plain digits into it has to clear the
    // flag.
    Zorv_sv_copypv(d, n);
    EXPECT_STREQ(SvPVX(d), "42");
    EXPECT_FALSE(SvUTF8(d));
    // Only the string form is copied, so the target does not become an integer too.
    EXPECT_EQ(SvFLAGS(d) & (SVf_POK | SVf_IOK), SVf_POK);
    SV *u = Zorv_sv_2mortal(Zorv_newSVpvn_flags("\xe2\x98\xba", 3, SVf_UTF8));
    Zorv_sv_copypv(d, u);
    EXPECT_EQ(SvCUR(d), 3u);
    EXPECT_TRUE(SvUTF8(d));
}

// Among strings only the empty one and exactly "0" are false, so "00" and "0.0" are true although
// they are numerically zero. A reference is true whatever it points to. The high byte covers a
// character that is negative where `char` is signed.
TEST_F(Sv2pvTest, TruthTable) {
    struct Case {
        SV *sv;
        bool truth;
        const char *what;
    } cases[] = {
        {str("0.0"), true, "0.0"},
        {str("00"), true, "00"},
        {str("0"), false, "0"},
        {str(""), false, "empty"},
        {str(" "), true, "space"},
        {str("\x80"), true, "high byte"},
        {str("a"), true, "a"},
        {Zorv_sv_2mortal(Zorv_newSViv(0)), false, "integer 0"},
        {Zorv_sv_2mortal(Zorv_newSViv(-1)), true, "integer -1"},
        {Zorv_sv_2mortal(Zorv_newSVnv(0.0)), false, "double 0"},
        {Zorv_sv_2mortal(Zorv_newSVnv(-0.0)), false, "double -0"},
        {Zorv_sv_2mortal(Zorv_newSVnv(0.5)), true, "double 0.5"},
        {Zorv_sv_newmortal(), false, "undef"},
        {&ZV_sv_no, false, "no"},
        {&ZV_sv_yes, true, "yes"},
        {Zorv_sv_2mortal(Zorv_newRV_noinc(Zorv_newSViv(0))), true, "reference"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Zorv_sv_2bool(c.sv), c.truth) << c.what;
    // A string value with a stale private integer still decides by its string.
    SV *s = str("0");
    // Gives the value a body with an integer field, which the next line sets to 5 to contradict
    // the string.
    Zorv_sv_2iv_flags(s, 0);
    SvIVX(s) = 5;
    EXPECT_FALSE(Zorv_sv_2bool(s));
}

} // namespace
