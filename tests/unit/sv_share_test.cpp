// Values made from shared keys and shared-key strings.
#include "hv_helpers.h"

namespace {

constexpr U32 kSharedFlags = SVf_READONLY | SVf_FAKE | SVf_POK | SVp_POK;

U32 h(const std::string &k) {
    return key_hash(0, k.data(), k.size());
}

} // namespace

TEST_F(ZorvTest, NewSVhekByKindOfKey) {
    SV *undef = Zorv_newSVhek(nullptr);
    EXPECT_EQ(SvFLAGS(undef), 0u);
    SvREFCNT_dec(undef);

    // An ordinary shared key: the value shares the record's bytes.
    HEK *hek = Zorv_share_hek("name", 4, h("name"));
    SV *sv = Zorv_newSVhek(hek);
    EXPECT_EQ(SvTYPE(sv), SVt_PV);
    EXPECT_EQ(SvFLAGS(sv) & ~SVTYPEMASK, kSharedFlags);
    EXPECT_EQ(SvPVX(sv), HEK_KEY(hek));
    EXPECT_EQ(SvCUR(sv), 4u);
    EXPECT_EQ(SvLEN(sv), 0u);
    EXPECT_EQ(shared_users("name"), 2u);
    // Writing to it copies the string first; the key stays as it was.
    Zorv_sv_setpvn(sv, "other", 5);
    EXPECT_EQ(pv(sv), "other");
    EXPECT_STREQ(HEK_KEY(hek), "name");
    EXPECT_EQ(shared_users("name"), 1u);
    SvREFCNT_dec(sv);

    HEK *wide = Zorv_share_hek("\xc4\x80", -2, h("\xc4\x80"));
    sv = Zorv_newSVhek(wide);
    EXPECT_EQ(SvFLAGS(sv) & ~SVTYPEMASK, kSharedFlags | SVf_UTF8);
    SvREFCNT_dec(sv);
    EXPECT_EQ(shared_users("\xc4\x80", HVhek_UTF8), 1u);

    // A key stored downgraded from UTF-8 comes back as UTF-8, in its own buffer.
    HEK *was = Zorv_share_hek("\xc3\xa9", -2, h("\xe9"));
    sv = Zorv_newSVhek(was);
    EXPECT_EQ(pv(sv), "\xc3\xa9");
    EXPECT_TRUE(SvUTF8(sv));
    EXPECT_FALSE(SvREADONLY(sv));
    EXPECT_NE(SvLEN(sv), 0u);
    SvREFCNT_dec(sv);

    // A private key record gives a plain copy.
    HV *priv = new_hv();
    SvFLAGS(priv) &= ~SVphv_SHAREKEYS;
    hv_store(priv, "\xc4\x80", Zorv_newSViv(1), true);
    hv_store(priv, "\xc4\x80", Zorv_newSViv(2), true); // keeps the key private
    sv = Zorv_newSVhek(HeKEY_hek(hv_fetch_ent(priv, "\xc4\x80", true)));
    EXPECT_EQ(pv(sv), "\xc4\x80");
    EXPECT_TRUE(SvUTF8(sv));
    EXPECT_FALSE(SvFAKE(sv));
    SvREFCNT_dec(sv);
    SvREFCNT_dec((SV *)priv);

    // A value key gives a copy of the value.
    SV *keysv = Zorv_newSVpvn("vk", 2);
    HEK *svkey = (HEK *)Zorv_safesysmalloc(HEK_BASESIZE + sizeof(SV *));
    HEK_LEN(svkey) = HEf_SVKEY;
    memcpy(HEK_KEY(svkey), &keysv, sizeof keysv);
    sv = Zorv_newSVhek(svkey);
    EXPECT_NE(sv, keysv);
    EXPECT_EQ(pv(sv), "vk");
    SvREFCNT_dec(sv);
    SvREFCNT_dec(keysv);
    Zorv_safesysfree(svkey);

    Zorv_unshare_hek(hek);
    Zorv_unshare_hek(wide);
    Zorv_unshare_hek(was);
}

TEST_F(ZorvTest, NewSVpvnShareInternsTheString) {
    const IV keys_before = HvTOTALKEYS(ZV_strtab);
    SV *a = Zorv_newSVpvn_share("vtz", 3, 0);
    EXPECT_EQ(SvFLAGS(a) & ~SVTYPEMASK, kSharedFlags);
    EXPECT_EQ(pv(a), "vtz");
    const HEK *hek = (const HEK *)(SvPVX(a) - HEK_BASESIZE);
    EXPECT_EQ(HEK_HASH(hek), h("vtz"));
    SV *b = Zorv_newSVpvn_share("vtz", 3, h("vtz"));
    EXPECT_EQ(SvPVX(b), SvPVX(a));
    EXPECT_EQ(shared_users("vtz"), 2u);
    SvREFCNT_dec(a);
    SvREFCNT_dec(b);
    EXPECT_EQ(shared_users("vtz"), 0u);

    // UTF-8 bytes whose characters fit in a byte become a byte string.
    SV *ascii = Zorv_newSVpvn_share("foobar", -6, h("foobar"));
    EXPECT_FALSE(SvUTF8(ascii));
    EXPECT_EQ(pv(ascii), "foobar");
    EXPECT_EQ(HEK_HASH((const HEK *)(SvPVX(ascii) - HEK_BASESIZE)), h("foobar"));
    SV *latin = Zorv_newSVpvn_share("a\xc3\xa9", -3, 0);
    EXPECT_FALSE(SvUTF8(latin));
    EXPECT_EQ(SvCUR(latin), 2u);
    EXPECT_EQ(pv(latin), "a\xe9");
    EXPECT_EQ(shared_users("a\xe9"), 1u);
    SV *wide = Zorv_newSVpvn_share("a\xc4\x80", -3, 0);
    EXPECT_TRUE(SvUTF8(wide));
    EXPECT_EQ(SvCUR(wide), 3u);
    EXPECT_EQ(shared_users("a\xc4\x80", HVhek_UTF8), 1u);
    for (SV *sv : {ascii, latin, wide})
        SvREFCNT_dec(sv);
    EXPECT_EQ(HvTOTALKEYS(ZV_strtab), keys_before);
}
