// The hints chain, statement labels and the magic of %^H, %ENV and @ISA.
#include "hv_helpers.h"

#include <stdlib.h>
#include <unistd.h>

#include <map>

namespace {

// The tests below work on chains of hint entries, and one of them fills the chain of ZV_compiling,
// which is global. TearDown releases that chain while the interpreter still exists and nulls the
// pointer, so the base teardown and the next test don't meet a dangling chain. For the tests that
// leave it null the free has nothing to do.
class HintsTest : public ZorvTest {
  protected:
    void TearDown() override {
        Zorv_refcounted_he_free(ZV_compiling.cop_hints_hash);
        ZV_compiling.cop_hints_hash = nullptr;
        ZorvTest::TearDown();
    }
};

// The scalar is mortal, so callers pass the result straight on and don't release it.
SV *key(const char *k) {
    return Zorv_sv_2mortal(Zorv_newSVpvn_flags(k, strlen(k), 0));
}

// Consumes both references it is given: the new head takes over the caller's reference to chain,
// and v is dropped once its value has been recorded. Callers therefore write c = push(c, ...) and
// free just the last head. The placeholder, which records a deletion, is an immortal and keeps its
// count.
refcounted_he *push(refcounted_he *chain, const char *k, SV *v) {
    refcounted_he *he = Zorv_refcounted_he_new(chain, key(k), v);
    if (v != &ZV_sv_placeholder)
        SvREFCNT_dec(v);
    return he;
}

// Looks up by raw bytes, with no key scalar, no key flags and a hash of 0. A key that isn't there
// gives &ZV_sv_placeholder, not null, so tests compare against that address.
SV *fetch(const refcounted_he *chain, const char *k) {
    return Zorv_refcounted_he_fetch(chain, nullptr, k, strlen(k), 0, 0);
}

// Flattens the chain into a temporary hash and copies it out as strings, so integers compare as
// text, such as "2" for 2. The strings are copied before the hash is released.
std::map<std::string, std::string> as_map(const refcounted_he *chain) {
    HV *hv = Zorv_refcounted_he_chain_2hv(chain);
    std::map<std::string, std::string> out;
    Zorv_hv_iterinit(hv);
    while (HE *he = Zorv_hv_iternext_flags(hv, 0)) {
        STRLEN len;
        const char *s = Zorv_sv_2pv_flags(HeVAL(he), &len, 0);
        out[std::string(HeKEY(he), (size_t)HeKLEN(he))] = std::string(s, len);
    }
    SvREFCNT_dec((SV *)hv);
    return out;
}

TEST_F(HintsTest, NewestEntryWinsAndDeletionHidesOnlyForNewerHeads) {
    EXPECT_EQ(fetch(nullptr, "a"), &ZV_sv_placeholder);
    refcounted_he *c = push(nullptr, "a", Zorv_newSViv(1));
    c = push(c, "b", Zorv_newSVpvn_flags("x", 1, 0));
    // The chain now holds two entries for "a". The lookup starts at the newest head, so it must
    // give 2 and not 1.
    c = push(c, "a", Zorv_newSViv(2));
    EXPECT_EQ(fetch(c, "zz"), &ZV_sv_placeholder);
    SV *a = fetch(c, "a");
    EXPECT_TRUE(SvIOK(a) && SvTEMP(a));
    EXPECT_EQ(SvIVX(a), 2);
    EXPECT_EQ(as_map(c), (std::map<std::string, std::string>{{"a", "2"}, {"b", "x"}}));

    c->refcounted_he_refcnt++; // an older statement keeps the chain before the delete
    refcounted_he *older = c;
    // The count on c is 2 at this point, and d takes over one of the two references. The deletion
    // is a new entry in front of c, so a lookup from older still reaches the "x" stored for "b".
    refcounted_he *d = push(c, "b", &ZV_sv_placeholder);
    EXPECT_EQ(fetch(d, "b"), &ZV_sv_placeholder);
    EXPECT_EQ(as_map(d), (std::map<std::string, std::string>{{"a", "2"}}));
    EXPECT_EQ(pv(fetch(older, "b")), "x");
    // Frees d's own entry and gives back its reference to the shared part, whose count falls from
    // 2 to 1.
    Zorv_refcounted_he_free(d);
    EXPECT_EQ(older->refcounted_he_refcnt, 1u); // shared part still alive
    EXPECT_EQ(SvIVX(fetch(older, "a")), 2);
    Zorv_refcounted_he_free(older);
    EXPECT_EQ(shared_users("a", 0x20), 0u); // kind bits are part of the key record
}

TEST_F(HintsTest, ValueKinds) {
    // The largest UV doesn't fit a signed IV, so this value shows whether the unsigned kind
    // survives the round trip.
    SV *uv = Zorv_newSVuv(~(UV)0);
    SV *nv = Zorv_newSVnv(1.5);
    SV *u8 = Zorv_newSVpvn_flags("\xc3\xa9", 2, SVf_UTF8);
    refcounted_he *c = push(nullptr, "uv", uv);
    c = push(c, "nv", nv);
    c = push(c, "undef", Zorv_newSV(0));
    c = push(c, "u8", u8);
    SV *got = fetch(c, "uv");
    EXPECT_TRUE(SvIsUV(got));
    EXPECT_EQ(SvUVX(got), ~(UV)0);
    got = fetch(c, "nv");
    // A floating-point value is kept as its string form, so it comes back as a read-only string
    // and not as a number.
    EXPECT_TRUE(SvPOK(got) && SvREADONLY(got));
    EXPECT_EQ(pv(got), "1.5");
    got = fetch(c, "undef");
    EXPECT_FALSE(SvFLAGS(got) & 0xff00);
    got = fetch(c, "u8");
    // Values keep their UTF-8 bytes and flag, unlike keys, which the next test shows being
    // downgraded.
    EXPECT_TRUE(SvUTF8(got));
    EXPECT_EQ(pv(got), "\xc3\xa9");
    Zorv_refcounted_he_free(c);
}

TEST_F(HintsTest, Utf8KeyIsStoredDowngraded) {
    SV *k = Zorv_sv_2mortal(Zorv_newSVpvn_flags("\xc3\xa9", 2, SVf_UTF8));
    SV *v = Zorv_newSViv(7);
    refcounted_he *c = Zorv_refcounted_he_new(nullptr, k, v);
    SvREFCNT_dec(v);
    // The two bytes c3 a9 encode U+00E9, which fits in one byte. The key record therefore holds
    // the single byte e9 plus a mark that it arrived as UTF-8, and the plain one-byte lookup below
    // finds it.
    EXPECT_TRUE(HEK_WASUTF8(c->refcounted_he_hek));
    EXPECT_EQ(SvIVX(Zorv_refcounted_he_fetch(c, nullptr, "\xe9", 1, 0, 0)), 7);
    EXPECT_EQ(Zorv_refcounted_he_fetch(c, k, nullptr, 0, 0, 0), &ZV_sv_placeholder);
    // A key handed over with FREEKEY is released on every road, the empty chain included.
    char *owned = Zorv_savepvn("\xe9", 1);
    EXPECT_EQ(SvIVX(Zorv_refcounted_he_fetch(c, nullptr, owned, 1, HVhek_FREEKEY, 0)), 7);
    owned = Zorv_savepvn("x", 1);
    EXPECT_EQ(Zorv_refcounted_he_fetch(nullptr, nullptr, owned, 1, HVhek_FREEKEY, 0),
              &ZV_sv_placeholder);
    Zorv_refcounted_he_free(c);
}

// A label is an ordinary chain entry under the key ":", but the label fetch looks only at the head
// of the chain.
TEST_F(HintsTest, Labels) {
    refcounted_he *c = Zorv_store_cop_label(nullptr, "OUTER");
    // 99 is neither expected result, so the checks below prove that both outputs were written.
    STRLEN len = 99;
    U32 flags = 99;
    EXPECT_STREQ(Zorv_fetch_cop_label(c, &len, &flags), "OUTER");
    EXPECT_EQ(len, 5u);
    EXPECT_EQ(flags, 0u);
    EXPECT_EQ(pv(fetch(c, ":")), "OUTER");
    c = push(c, "k", Zorv_newSViv(1));
    // The entry for "k" now sits in front of the label and hides it. Null output pointers are
    // accepted.
    EXPECT_EQ(Zorv_fetch_cop_label(c, nullptr, nullptr), nullptr);
    EXPECT_EQ(Zorv_fetch_cop_label(nullptr, &len, &flags), nullptr);
    Zorv_refcounted_he_free(c);
}

TEST_F(HintsTest, BadKindPanics) {
    ChildResult r = run_in_child(
        [](void *) {
            refcounted_he *c = Zorv_store_cop_label(nullptr, "L");
            // Overwrites the kind byte that tells how the stored value is to be decoded. The fetch
            // has to panic on a kind it doesn't know, and since that ends the process it runs in a
            // child.
            c->refcounted_he_data[0] = 0x60;
            fetch(c, ":");
        },
        nullptr);
    EXPECT_EQ(r.err, "panic: refcounted_he_value bad flags 60.\n");
    EXPECT_EQ(r.status, 255);
}

// %^H as the compiler sees it: a hash with 'H' magic whose stores and deletes
// extend the compiling statement's chain.
TEST_F(HintsTest, HintsHashMagicRecordsInCompilingChain) {
    // Copying from null gives an empty hash that already carries the hints magic.
    HV *hh = Zorv_hv_copy_hints_hv(nullptr);
    EXPECT_TRUE(Zorv_mg_find((SV *)hh, ZORV_MAGIC_hints));
    EXPECT_EQ(HvTOTALKEYS(hh), 0u);
    const U32 old_hints = ZV_hints;
    // Cleared first so that the flag seen below can only come from the store.
    ZV_hints = 0;
    SV **slot = hv_fetch(hh, "feat", true);
    ASSERT_TRUE(slot);
    Zorv_sv_setiv(*slot, 3);
    // Assigning to the scalar alone tells the chain nothing. The set callback of the element magic
    // records the new value in the compiling chain and raises the hint flag.
    Zorv_mg_set(*slot);
    EXPECT_TRUE(ZV_hints & HINT_LOCALIZE_HH);
    EXPECT_EQ(SvIVX(fetch(ZV_compiling.cop_hints_hash, "feat")), 3);

    HV *copy = Zorv_hv_copy_hints_hv(hh);
    SV **cslot = hv_fetch(copy, "feat");
    ASSERT_TRUE(cslot);
    // The copied elements need element magic of their own, or later stores into the copy would go
    // unrecorded.
    EXPECT_TRUE(Zorv_mg_find(*cslot, ZORV_MAGIC_hintselem));
    EXPECT_EQ(Zorv_sv_2iv_flags(*cslot, 0), 3);

    hv_delete(hh, "feat", G_DISCARD);
    EXPECT_EQ(fetch(ZV_compiling.cop_hints_hash, "feat"), &ZV_sv_placeholder);
    // Clearing drops the whole chain, the deletion entry included, and leaves a null head.
    Zorv_hv_clear(hh);
    EXPECT_EQ(ZV_compiling.cop_hints_hash, nullptr);
    ZV_hints = old_hints;
    SvREFCNT_dec((SV *)copy);
    SvREFCNT_dec((SV *)hh);
}

// %ENV: element stores and deletes reach the process; local %ENV rebuilds it.
TEST_F(HintsTest, EnvMagicReachesTheProcess) {
    HV *env = new_hv();
    Zorv_sv_magic((SV *)env, nullptr, ZORV_MAGIC_env, nullptr, 0);
    // Puts the variable into the process only; the hash doesn't know it until the lvalue fetch
    // below creates the element.
    setenv("ZORV_T_HOME", "x", 1);
    SV **slot = hv_fetch(env, "ZORV_T_NEW", true);
    Zorv_sv_setpvn(*slot, "v1", 2);
    Zorv_mg_set(*slot);
    EXPECT_STREQ(getenv("ZORV_T_NEW"), "v1");
    slot = hv_fetch(env, "ZORV_T_HOME", true);
    // An undefined value reaches the process as an empty string. Only the delete further down
    // unsets the variable.
    Zorv_sv_setsv_flags(*slot, &ZV_sv_undef, 0);
    Zorv_mg_set(*slot);
    EXPECT_STREQ(getenv("ZORV_T_HOME"), "");
    hv_delete(env, "ZORV_T_HOME", G_DISCARD);
    EXPECT_EQ(getenv("ZORV_T_HOME"), nullptr);

    // Outside localisation the whole-hash set callback leaves the process alone;
    // under it the environment becomes exactly the hash (checked in a child).
    Zorv_mg_set((SV *)env);
    EXPECT_STREQ(getenv("ZORV_T_NEW"), "v1");
    ChildResult r = run_in_child(
        [](void *arg) {
            // The hash holds just ZORV_T_NEW by now, so the rebuild must keep that variable and
            // lose PATH. The child reports through its exit status, and the parent's environment
            // stays whole.
            ZV_localizing = 1;
            Zorv_mg_set((SV *)arg);
            const char *v = getenv("ZORV_T_NEW");
            _exit(v && !strcmp(v, "v1") && !getenv("PATH") ? 0 : 1);
        },
        env);
    EXPECT_EQ(r.status, 0);
    unsetenv("ZORV_T_NEW");
    SvREFCNT_dec((SV *)env);
}

// Storing PATH in taint mode scans its directories and updates bit 0x01 of the element's magic.
// Relative entries such as "." or "bin" leave the bit set, as does "/tmp"; a list like
// "/bin:/usr/bin" clears it.
TEST_F(HintsTest, TaintedPathScan) {
    struct Case {
        const char *path;
        bool unsafe;
    } cases[] = {{"/bin:/usr/bin", false}, {"/bin:.", true}, {"bin", true}, {"/tmp", true}};
    HV *env = new_hv();
    Zorv_sv_magic((SV *)env, nullptr, ZORV_MAGIC_env, nullptr, 0);
    const char *old = getenv("PATH");
    // The stores below write through to the real PATH, so its text is copied before the first of
    // them can replace it.
    std::string saved = old ? old : "";
    for (const Case &c : cases) {
        for (U8 taint : {1, 0}) {
            ZV_tainting = taint;
            SV **slot = hv_fetch(env, "PATH", true);
            MAGIC *mg = Zorv_mg_find(*slot, ZORV_MAGIC_envelem);
            ASSERT_TRUE(mg);
            // Set beforehand so that clearing is visible. For "/bin:/usr/bin" the bit ends as 0
            // with taint 1 and stays 1 with taint 0.
            mg->mg_flags |= 0x01; // left alone without taint mode
            Zorv_sv_setpvn(*slot, c.path, strlen(c.path));
            Zorv_mg_set(*slot);
            EXPECT_EQ(mg->mg_flags & 0x01, taint && !c.unsafe ? 0 : 1) << c.path;
        }
    }
    ZV_tainting = 0;
    setenv("PATH", saved.c_str(), 1);
    SvREFCNT_dec((SV *)env);
}

} // namespace
