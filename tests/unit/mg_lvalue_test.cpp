// Proxies that write back (pos, substr, deferred elements, $#array, keys),
// user callbacks and the derived data dropped when a value is assigned.
#include "pp_run.h"

namespace {

using LvalueMagicTest = PpTest;

// A proxy of the magic type standing for target.
SV *proxy(char type, SV *target, STRLEN off = 0, STRLEN len = 0) {
    SV *lv = Zorv_sv_newmortal();
    Zorv_sv_upgrade(lv, SVt_PVLV);
    Zorv_sv_magic(lv, nullptr, type, nullptr, 0);
    LvTYPE(lv) = type;
    LvTARG(lv) = SvREFCNT_inc(target);
    LvTARGOFF(lv) = off;
    LvTARGLEN(lv) = len;
    return lv;
}

I32 pos_of(SV *sv) {
    MAGIC *mg = Zorv_mg_find(sv, ZORV_MAGIC_regex_global);
    return mg ? mg->mg_len : -99;
}

void set(SV *lv, SV *value) {
    Zorv_sv_setsv_mg(lv, value);
}

} // namespace

TEST_F(LvalueMagicTest, PosIsClippedAndStoredInBytes) {
    SV *s = pv("abc");
    SV *p = proxy(ZORV_MAGIC_pos, s);
    EXPECT_EQ(str(p), "<undef>");
    set(p, undef()); // nothing to forget: no record is made
    EXPECT_EQ(pos_of(s), -99);
    struct Case {
        IV set;
        I32 stored;
    } cases[] = {{-1, 2}, {10, 3}, {1, 1}, {-10, 0}, {0, 0}, {3, 3}};
    for (const Case &c : cases) {
        set(p, iv(c.set));
        EXPECT_EQ(pos_of(s), c.stored) << c.set;
        EXPECT_EQ(str(p), std::to_string(c.stored));
    }
    set(p, undef());
    EXPECT_EQ(pos_of(s), -1); // forgotten, the record stays
    EXPECT_EQ(str(p), "<undef>");
    // Characters of a UTF-8 string.
    SV *w = pv("a\xC3\xA9", true);
    SV *q = proxy(ZORV_MAGIC_pos, w);
    set(q, iv(2));
    EXPECT_EQ(pos_of(w), 3);
    EXPECT_EQ(str(q), "2");
    // Assigning the string itself forgets the position.
    Zorv_sv_setsv_mg(w, pv("new"));
    EXPECT_EQ(pos_of(w), -1);
}

TEST_F(LvalueMagicTest, SubstrProxiesWriteBack) {
    SV *s = pv("abc");
    SV *p = proxy(ZORV_MAGIC_substr, s, 1, 1);
    EXPECT_EQ(str(p), "b");
    set(p, pv("xyz"));
    EXPECT_EQ(str(s), "axyzc");
    EXPECT_EQ(LvTARGLEN(p), 3u);
    EXPECT_EQ(str(p), "xyz");
    set(p, pv(""));
    EXPECT_EQ(str(s), "ac");

    // A byte value goes into a UTF-8 string as characters.
    SV *w = pv("a\xE2\x98\xBA"
               "c",
               true);
    SV *q = proxy(ZORV_MAGIC_substr, w, 1, 1);
    EXPECT_EQ(str(q), "\xE2\x98\xBA");
    set(q, pv("\xE9!"));
    EXPECT_EQ(str(w), "a\xC3\xA9!c");
    EXPECT_EQ(LvTARGLEN(q), 2u);
    // A UTF-8 value upgrades a byte string.
    SV *b = pv("x\xE9z");
    SV *r = proxy(ZORV_MAGIC_substr, b, 2, 1);
    set(r, pv("\xE2\x98\xBA", true));
    EXPECT_TRUE(SvUTF8(b));
    EXPECT_EQ(str(b), "x\xC3\xA9\xE2\x98\xBA");
    EXPECT_EQ(LvTARGLEN(r), 1u);
    // A target that shrank meanwhile reads what is left.
    SV *t = pv("abcdef");
    SV *late = proxy(ZORV_MAGIC_substr, t, 4, 2);
    Zorv_sv_setpvn(t, "abcde", 5);
    EXPECT_EQ(str(late), "e");
    Zorv_sv_setpvn(t, "ab", 2);
    EXPECT_EQ(str(late), "");
}

TEST_F(LvalueMagicTest, DeferredElementsAreCreatedOnlyWhenAssigned) {
    HV *hv = hv_of({});
    SV *e = proxy(ZORV_MAGIC_defelem, (SV *)hv, 0, 1);
    MAGIC *mg = Zorv_mg_find(e, ZORV_MAGIC_defelem);
    mg->mg_obj = Zorv_newSVpvn("k", 1);
    mg->mg_flags |= MGf_REFCOUNTED;
    EXPECT_EQ(str(e), "<undef>");
    EXPECT_EQ(HvTOTALKEYS(hv), 0);
    set(e, pv("v"));
    ASSERT_EQ(HvTOTALKEYS(hv), 1);
    HE *he = (HE *)Zorv_hv_common(hv, nullptr, "k", 1, 0, 0, nullptr, 0);
    EXPECT_EQ(LvTARG(e), HeVAL(he));
    EXPECT_EQ(LvTARGLEN(e), 0u);
    EXPECT_EQ(mg->mg_obj, nullptr);
    set(e, pv("w")); // now it writes straight to the element
    EXPECT_EQ(str(HeVAL(he)), "w");

    AV *av = av_of({"a"});
    SV *a = proxy(ZORV_MAGIC_defelem, (SV *)av, 3, 1);
    EXPECT_EQ(str(a), "<undef>");
    EXPECT_EQ(AvFILLp(av), 0);
    // Someone else created it meanwhile: the proxy adopts it on reading.
    Zorv_av_store(av, 3, Zorv_newSVpvn("made", 4));
    EXPECT_EQ(str(a), "made");
    EXPECT_EQ(LvTARG(a), AvARRAY(av)[3]);
    SV *b = proxy(ZORV_MAGIC_defelem, (SV *)av, 6, 1);
    set(b, iv(7));
    EXPECT_EQ(elems(av)[6], "7");
}

TEST_F(LvalueMagicTest, ArrayLengthAndKeys) {
    AV *av = (AV *)Zorv_newSV_type(SVt_PVAV);
    for (int i = 0; i < 4; i++)
        Zorv_av_push(av, Zorv_newSViv(i));
    SV *len = Zorv_newSV(0);
    Zorv_sv_magic(len, (SV *)av, ZORV_MAGIC_arylen, nullptr, 0);
    *Zorv_av_arylen_p(av) = SvREFCNT_inc(len);
    EXPECT_EQ(str(len), "3");
    set(len, iv(1));
    EXPECT_EQ(AvFILLp(av), 1);
    set(len, iv(-1));
    EXPECT_EQ(AvFILLp(av), -1);
    EXPECT_EQ(str(len), "-1");
    SvREFCNT_dec((SV *)av); // the length outlives its array
    EXPECT_EQ(str(len), "<undef>");
    ZV_dowarn = G_WARN_ON;
    {
        StderrCapture err;
        set(len, iv(3));
        EXPECT_NE(err.take().find("Attempt to set length of freed array"), std::string::npos);
    }
    SvREFCNT_dec(len);

    HV *hv = hv_of({{"a", "1"}, {"b", "2"}});
    SV *keys = proxy(ZORV_MAGIC_nkeys, (SV *)hv);
    EXPECT_EQ(str(keys), "2");
    const STRLEN before = HvMAX(hv);
    set(keys, iv(200));
    EXPECT_GT(HvMAX(hv), before);
    EXPECT_EQ(str(keys), "2");
}

namespace {
IV seen_index = 0;
I32 note_get(IV idx, SV *sv) {
    seen_index = idx;
    Zorv_sv_setpvn(sv, "from get", 8);
    return 0;
}
I32 note_set(IV idx, SV *) {
    seen_index = -idx;
    return 0;
}
} // namespace

TEST_F(LvalueMagicTest, UserCallbacksAndDroppedCaches) {
    uvar_funcs uf = {note_get, note_set, 7};
    SV *sv = pv("x");
    Zorv_sv_magicext(sv, nullptr, ZORV_MAGIC_uvar, &ZV_vtbl_uvar, (const char *)&uf, 0);
    EXPECT_EQ(str(sv), "from get");
    EXPECT_EQ(seen_index, 7);
    Zorv_sv_setsv_mg(sv, pv("y"));
    EXPECT_EQ(seen_index, -7);

    // A Boyer-Moore table is gone once the string is assigned.
    SV *needle = pv("needle");
    Zorv_fbm_compile(needle, 0);
    ASSERT_TRUE(SvFLAGS(needle) & SVf_VALID);
    Zorv_sv_setsv_mg(needle, pv("other"));
    EXPECT_FALSE(SvFLAGS(needle) & SVf_VALID);
    EXPECT_EQ(Zorv_mg_find(needle, ZORV_MAGIC_bm), nullptr);
    EXPECT_EQ(str(needle), "other");
}
