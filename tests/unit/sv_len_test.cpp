// Lengths and the UTF-8 position cache: what it holds, how it is replaced and
// invalidated, and that its answers are a fresh count's.
#include "harness.h"

#include <string>
#include <vector>

namespace {

// Measures UTF-8 strings and converts between character and byte offsets, comparing the answers
// with known positions. Results are cached in magic on the value: mg_len holds the length in
// characters, or -1 when unknown, and mg_ptr holds two pairs of character and byte offset. The
// tests read that magic and sometimes falsify it, to tell a cached answer from a fresh count. The
// global ZV_utf8cache turns the cache off at 0 and makes it verify itself at -1, so the fixture
// puts 1 back after each test.
class SvLenTest : public ZorvTest {
  protected:
    void TearDown() override {
        ZV_utf8cache = 1;
        ZorvTest::TearDown();
    }
    static SV *utf8(const std::string &bytes) {
        SV *sv = Zorv_sv_2mortal(Zorv_newSVpvn(bytes.data(), bytes.size()));
        SvFLAGS(sv) |= SVf_UTF8;
        return sv;
    }
    // Values below SVt_PVMG have no room for magic, so the type is checked before the lookup. Null
    // means that nothing has been cached.
    static MAGIC *cache(SV *sv) {
        return SvTYPE(sv) >= SVt_PVMG ? Zorv_mg_find(sv, ZORV_MAGIC_utf8) : nullptr;
    }
    static STRLEN u2b(SV *sv, STRLEN u) { return Zorv_sv_pos_u2b_flags(sv, u, nullptr, 0); }
    static I32 b2u(SV *sv, I32 b) {
        Zorv_sv_pos_b2u(sv, &b);
        return b;
    }
};

// n copies of a, e acute, U+263A and U+10348: 1 + 2 + 3 + 4 bytes.
std::string units(int n) {
    std::string s;
    for (int i = 0; i < n; i++)
        s += "a\xC3\xA9\xE2\x98\xBA\xF0\x90\x8D\x88";
    return s;
}

// Holds only for strings from units(): four characters fill 10 bytes and start at 0, 1, 3 and 6
// within them. Character 7 is the last of the second unit, so 10 + 6 = 16.
STRLEN byte_of(STRLEN u) {
    static const STRLEN within[4] = {0, 1, 3, 6};
    return u / 4 * 10 + within[u % 4];
}

TEST_F(SvLenTest, LengthIsCachedOnWritableValues) {
    SV *sv = utf8(units(3));
    EXPECT_EQ(Zorv_sv_len_utf8(sv), 12u);
    ASSERT_NE(cache(sv), nullptr);
    EXPECT_EQ(cache(sv)->mg_len, 12);
    cache(sv)->mg_len = 5; // the cached answer is what comes back
    EXPECT_EQ(Zorv_sv_len_utf8(sv), 5u);
    EXPECT_EQ(Zorv_sv_len(sv), 30u);

    SV *ro = utf8(units(2));
    SvFLAGS(ro) |= SVf_READONLY;
    EXPECT_EQ(Zorv_sv_len_utf8(ro), 8u);
    EXPECT_EQ(cache(ro), nullptr) << "read-only values get no cache";
    EXPECT_EQ(u2b(ro, 5), 11u);
    EXPECT_EQ(cache(ro), nullptr);
    SvFLAGS(ro) &= ~SVf_READONLY;

    ZV_utf8cache = 0;
    SV *off = utf8(units(2));
    EXPECT_EQ(Zorv_sv_len_utf8(off), 8u);
    EXPECT_EQ(u2b(off, 7), 16u);
    EXPECT_EQ(b2u(off, 16), 7);
    EXPECT_EQ(cache(off), nullptr) << "a disabled cache creates nothing";
}

// Walks the offsets upwards, downwards and then in jumps, so that lookups start before, between
// and after the cached pairs.
TEST_F(SvLenTest, ConversionsAgreeWithACountInAnyOrder) {
    const int n = 40;
    SV *sv = utf8(units(n));
    const STRLEN chars = 4 * n;
    std::vector<STRLEN> order;
    for (STRLEN u = 0; u <= chars; u++)
        order.push_back(u);
    for (STRLEN u = chars + 1; u-- > 0;)
        order.push_back(u);
    // 37 and 160 have no common factor, so the jumps reach each offset below the end once: 37, 74,
    // 111, 148, 25 and so on.
    for (STRLEN k = 0, u = 0; k < chars; k++)
        order.push_back(u = (u + 37) % chars);
    for (int round = 0; round < 2; round++) {
        for (STRLEN u : order) {
            ASSERT_EQ(u2b(sv, u), byte_of(u)) << "u2b " << u << " round " << round;
            ASSERT_EQ(b2u(sv, (I32)byte_of(u)), (I32)u) << "b2u " << u << " round " << round;
        }
        EXPECT_EQ(Zorv_sv_len_utf8(sv), chars); // the second round knows the length
    }
    EXPECT_EQ(u2b(sv, chars + 5), 10u * n) << "beyond the end is the byte length";
    // The length goes in as characters and comes out as bytes, counted from the converted offset
    // and not from the start of the string.
    STRLEN len = 3;
    EXPECT_EQ(Zorv_sv_pos_u2b_flags(sv, 5, &len, 0), 11u);
    EXPECT_EQ(len, 2u + 3 + 4) << "e acute, U+263A, U+10348 from offset 5";
    I32 off = 5, l32 = 2;
    Zorv_sv_pos_u2b(sv, &off, &l32);
    EXPECT_EQ(off, 11);
    EXPECT_EQ(l32, 5) << "e acute and U+263A";
}

// The spread is the sum of the squared gaps between the start, the two cached positions and the
// end; a new position replaces one only if that lowers the sum. With 10 and 20 in 30 bytes it is
// 100 + 100 + 100 = 300, while 15 and 20 give 225 + 25 + 100 = 350.
TEST_F(SvLenTest, PairsKeepTheEvenestSpread) {
    SV *sv = utf8(std::string(30, 'x')); // one byte per character
    u2b(sv, 10);
    const STRLEN *pairs = (const STRLEN *)cache(sv)->mg_ptr;
    ASSERT_NE(pairs, nullptr);
    EXPECT_EQ(pairs[0], 10u);
    EXPECT_EQ(pairs[1], 10u);
    EXPECT_EQ(pairs[3], 0u);
    u2b(sv, 20);
    EXPECT_EQ(pairs[1], 20u) << "the later position comes first";
    EXPECT_EQ(pairs[3], 10u);
    u2b(sv, 15); // both replacements spread worse: 350 against 300
    EXPECT_EQ(pairs[1], 20u);
    EXPECT_EQ(pairs[3], 10u);
    u2b(sv, 28); // (10, 28) spreads 428, (20, 28) 468: both worse than 300
    EXPECT_EQ(pairs[1], 20u);
    EXPECT_EQ(pairs[3], 10u);
    u2b(sv, 2); // (2, 20) spreads 428, (2, 10) 468
    EXPECT_EQ(pairs[1], 20u);
    EXPECT_EQ(pairs[3], 10u);
    Zorv_sv_len_utf8(sv);
    EXPECT_EQ(cache(sv)->mg_len, 30);
}

TEST_F(SvLenTest, AssignmentInvalidatesTheCache) {
    SV *sv = utf8(units(4));
    EXPECT_EQ(Zorv_sv_len_utf8(sv), 16u);
    EXPECT_EQ(u2b(sv, 9), 21u);
    ASSERT_NE(cache(sv)->mg_ptr, nullptr);
    Zorv_sv_setpvn(sv, "\xC4\x80\xC4\x81", 4);
    SvFLAGS(sv) |= SVf_UTF8;
    // From here on the old answers must be gone: the cached length of 16 and a pair at byte 21
    // would be wrong for a string of two characters in 4 bytes.
    Zorv_mg_set(sv);
    EXPECT_EQ(cache(sv)->mg_ptr, nullptr);
    EXPECT_EQ(cache(sv)->mg_len, -1);
    EXPECT_EQ(Zorv_sv_len_utf8(sv), 2u);
    EXPECT_EQ(u2b(sv, 1), 2u);
    EXPECT_EQ(b2u(sv, 4), 2);
}

TEST_F(SvLenTest, VerifyingModeCatchesAStaleCache) {
    auto r = run_in_child(
        [](void *) {
            SV *sv = utf8(units(1));
            Zorv_sv_len_utf8(sv);
            // The cache is falsified before verification is switched on, so the next call finds 9
            // stored against the 4 characters it counts.
            Zorv_mg_find(sv, ZORV_MAGIC_utf8)->mg_len = 9;
            ZV_utf8cache = -1;
            Zorv_sv_len_utf8(sv);
        },
        nullptr);
    EXPECT_EQ(r.status, 255);
    EXPECT_NE(r.err.find("panic: sv_len_utf8 cache 9 real 4 for a"), std::string::npos) << r.err;

    r = run_in_child(
        [](void *) {
            SV *sv = utf8(units(3));
            u2b(sv, 6);
            ((STRLEN *)Zorv_mg_find(sv, ZORV_MAGIC_utf8)->mg_ptr)[1] = 12;
            ZV_utf8cache = -1;
            u2b(sv, 6);
        },
        nullptr);
    EXPECT_EQ(r.status, 255);
    EXPECT_NE(r.err.find("panic: sv_pos_u2b_cache cache 12 real 13"), std::string::npos) << r.err;

    // "abc" ends at byte 3, so offset 4 lies outside the string and is refused without any
    // tampering.
    r = run_in_child([](void *) { b2u(utf8("abc"), 4); }, nullptr);
    EXPECT_EQ(r.status, 255);
    EXPECT_NE(r.err.find("panic: sv_pos_b2u: bad byte offset"), std::string::npos) << r.err;

    // A sound cache passes the checks.
    ZV_utf8cache = -1;
    SV *sv = utf8(units(5));
    for (STRLEN u = 0; u < 20; u += 3)
        EXPECT_EQ(u2b(sv, u), byte_of(u));
    EXPECT_EQ(Zorv_sv_len_utf8(sv), 20u);
    // Asked twice so that a length already in the cache is compared with a count too.
    EXPECT_EQ(Zorv_sv_len_utf8(sv), 20u);
}

} // namespace
