// String equality and ordering across UTF-8 states, and the locale ordering
// through cached collation keys.
#include "value_helpers.h"

#include <string>

namespace {

// Compares strings for equality and order, first as bytes, then across UTF-8 states, and last by
// the rules of a locale. The helpers make temporary values that differ only in the UTF-8 flag, so
// the same bytes can be read either way. Locale order works through keys cached in magic on the
// value and stamped with the number of the collation in force. That collation is global, so the
// fixture resets it after each test.
class SvCmpTest : public ZorvTest {
  protected:
    void TearDown() override {
        Zorv_new_collate(nullptr);
        ZorvTest::TearDown();
    }
    static SV *bytes(const std::string &s) {
        return Zorv_sv_2mortal(Zorv_newSVpvn(s.data(), s.size()));
    }
    // Sets the flag without converting anything, so `s` must already be valid UTF-8.
    static SV *chars(const std::string &s) {
        SV *sv = bytes(s);
        SvFLAGS(sv) |= SVf_UTF8;
        return sv;
    }
};

TEST_F(SvCmpTest, OrderAndEqualityOfByteStrings) {
    struct Case {
        SV *a, *b;
        I32 cmp;
    };
    // A null value counts as an empty string. Bytes compare as unsigned, which puts 0xff after
    // "a". A number compares by its text, so 10 comes before "9" because '1' is less than '9'.
    const Case cases[] = {
        {bytes("abc"), bytes("abc"), 0},
        {bytes("abc"), bytes("abd"), -1},
        {bytes("abd"), bytes("abc"), 1},
        {bytes("ab"), bytes("abc"), -1},
        {bytes("abc"), bytes("ab"), 1},
        {bytes(""), bytes("a"), -1},
        {bytes("a"), bytes(""), 1},
        {bytes(""), nullptr, 0},
        {nullptr, bytes("x"), -1},
        {nullptr, nullptr, 0},
        {bytes("\xff"), bytes("a"), 1},
        {bytes(std::string("a\0b", 3)), bytes("a"), 1},
        {Zorv_sv_2mortal(Zorv_newSViv(10)), bytes("9"), -1},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) {
        const Case &c = cases[i];
        EXPECT_EQ(Zorv_sv_cmp(c.a, c.b), c.cmp) << "case " << i;
        // Equality must agree with the order: it holds exactly where the comparison gives 0.
        EXPECT_EQ(Zorv_sv_eq(c.a, c.b), c.cmp == 0) << "case " << i;
    }
}

TEST_F(SvCmpTest, MixedUtf8StatesCompareAsCharacters) {
    // U+00E9 takes the two bytes c3 a9 in UTF-8 but is the single byte e9 in a plain string, so
    // equal text has different lengths in memory.
    SV *e_acute = chars("\xc3\xa9");
    EXPECT_TRUE(Zorv_sv_eq(e_acute, bytes("\xe9")));
    EXPECT_TRUE(Zorv_sv_eq(bytes("\xe9"), e_acute));
    EXPECT_FALSE(Zorv_sv_eq(chars("\xc4\x80"), bytes("\xc4\x80"))) << "U+0100 has no byte form";
    EXPECT_EQ(Zorv_sv_cmp(e_acute, bytes("\xe9")), 0);
    EXPECT_EQ(Zorv_sv_cmp(bytes("\xe9"), chars("z")), 1) << "after every ASCII character";
    EXPECT_EQ(Zorv_sv_cmp(bytes("\xe9"), chars("\xc4\x80")), -1) << "before U+0100";
    EXPECT_EQ(Zorv_sv_cmp(chars("\xc4\x80"), bytes("\xe9")), 1);

    // Under `use bytes` the encodings are compared as they are.
    COP *cop = runtime_cop();
    // The hint is looked up through the current op record, so it takes effect once `ZV_curcop`
    // points here.
    cop->cop_hints = HINT_BYTES;
    ZV_curcop = cop;
    EXPECT_FALSE(Zorv_sv_eq(e_acute, bytes("\xe9")));
    // Now c3 is compared with e9 directly, so the order is -1 where it was 0 before.
    EXPECT_EQ(Zorv_sv_cmp(e_acute, bytes("\xe9")), -1);
    ZV_curcop = &ZV_compiling;
}

// A value whose get-magic answers a longer string each time it is read.
int g_reads;
// Read number n stores the first n letters, so the counter must not pass 8, the length of the
// literal.
int growing_get(SV *sv, MAGIC *) {
    ++g_reads;
    Zorv_sv_setpvn(sv, "abcdefgh", (STRLEN)g_reads);
    return 0;
}
const MGVTBL growing_vtbl = {growing_get, nullptr, nullptr, nullptr,
                             nullptr,     nullptr, nullptr, nullptr};

TEST_F(SvCmpTest, AMagicalValueComparedWithItselfComparesTwoFetches) {
    SV *sv = Zorv_sv_2mortal(Zorv_newSV(0));
    Zorv_sv_magicext(sv, nullptr, ZORV_MAGIC_ext, &growing_vtbl, nullptr, 0);
    Zorv_mg_magical(sv);
    g_reads = 0;
    // Equal pointers must not be taken as a shortcut to "equal". Both reads write to the same
    // value, so the first string has to be kept aside before the second is fetched.
    EXPECT_FALSE(Zorv_sv_eq(sv, sv)) << "\"a\" against \"ab\"";
    EXPECT_EQ(g_reads, 2);
    EXPECT_EQ(Zorv_sv_cmp(sv, sv), -1) << "\"abc\" against \"abcd\"";
    EXPECT_EQ(g_reads, 4);
}

TEST_F(SvCmpTest, LocaleOrderUsesCachedKeysThenTheBytes) {
    // The standard collation is the plain order.
    EXPECT_EQ(Zorv_sv_cmp_locale(bytes("b"), bytes("a")), 1);

    Zorv_new_collate("C.utf8");
    // With a standard collation no keys would be made, and the checks below would have nothing to
    // look at.
    ASSERT_FALSE(ZV_collation_standard);
    SV *a = bytes("apple");
    STRLEN len;
    char *key = Zorv_sv_collxfrm(a, &len);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(std::string(key, len), "apple") << "the C library's keys are the bytes";
    // An address comparison: the second call must return the stored key instead of building a new
    // one.
    EXPECT_EQ(Zorv_sv_collxfrm(a, &len), key) << "cached";
    MAGIC *mg = Zorv_mg_find(a, ZORV_MAGIC_collxfrm);
    ASSERT_NE(mg, nullptr);
    // The cached record begins with the number of the collation it was made under, which is
    // compared with the current one to tell whether the key is stale.
    EXPECT_EQ(*(U32 *)mg->mg_ptr, ZV_collation_ix);

    // A new collation makes the cached key stale.
    Zorv_new_collate("POSIX");
    // Passing through "POSIX" makes this a real change of collation, although the name ends up the
    // same.
    Zorv_new_collate("C.utf8");
    Zorv_sv_collxfrm(a, &len);
    EXPECT_EQ(*(U32 *)Zorv_mg_find(a, ZORV_MAGIC_collxfrm)->mg_ptr, ZV_collation_ix);

    EXPECT_EQ(Zorv_sv_cmp_locale(bytes("pear"), a), 1);
    EXPECT_EQ(Zorv_sv_cmp_locale(a, bytes("pear")), -1);
    EXPECT_EQ(Zorv_sv_cmp_locale(bytes(""), a), -1);
    EXPECT_EQ(Zorv_sv_cmp_locale(a, bytes("")), 1);
    EXPECT_EQ(Zorv_sv_cmp_locale(bytes(""), nullptr), 0);
    // Embedded NULs do not collate: equal keys, and the bytes decide.
    SV *gap = bytes(std::string("a\0b", 3));
    key = Zorv_sv_collxfrm(gap, &len);
    EXPECT_EQ(std::string(key, len), "ab");
    // Both keys are "ab", so the tie is broken by the bytes, where NUL comes before 'b'.
    EXPECT_EQ(Zorv_sv_cmp_locale(gap, bytes("ab")), -1);
    EXPECT_EQ(Zorv_sv_cmp_locale(bytes("ab"), gap), 1);
}

TEST_F(SvCmpTest, CollationKeysOfEmptyStringsAreKeptAndReleased) {
    Zorv_new_collate("C.utf8");
    SV *empty = Zorv_sv_2mortal(Zorv_newSVpvn("", 0));
    // The 99 shows that the length is really written. An empty string must still give a key, of
    // length 0, and not null.
    STRLEN len = 99;
    EXPECT_NE(Zorv_sv_collxfrm(empty, &len), nullptr);
    EXPECT_EQ(len, 0u);
}

} // namespace
