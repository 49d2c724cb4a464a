// String copying and search: plain searches, delimited and repeated copies,
// Boyer-Moore search objects and searches of studied strings.
#include <random>

#include "pp_run.h"

namespace {

using StrSearchTest = PpTest;

// Offset of a result in s, or -1 for NULL.
long at(const char *r, const char *s) {
    return r ? (long)(r - s) : -1;
}

// The first occurrence by brute force.
long naive_find(const std::string &big, const std::string &little) {
    const size_t p = big.find(little);
    return p == std::string::npos ? -1 : (long)p;
}

// Flag 1 asks for a tail-anchored needle, which the table test below sees as SVf_TAIL; flag 0
// compiles a plain one.
SV *compiled(const std::string &s, U32 flags) {
    SV *sv = Zorv_sv_2mortal(Zorv_newSVpvn(s.data(), s.size()));
    Zorv_fbm_compile(sv, flags);
    return sv;
}

// The needle may be a compiled object or an ordinary string; the random test passes both and
// expects the same offsets.
long fbm(const std::string &big, SV *little, U32 flags = 0) {
    U8 *b = (U8 *)big.data();
    return at(Zorv_fbm_instr(b, b + big.size(), little, flags), big.data());
}

} // namespace

TEST_F(StrSearchTest, PlainSearches) {
    const char *abc = "abc";
    EXPECT_EQ(Zorv_instr(abc, ""), abc);
    EXPECT_EQ(Zorv_instr(abc, nullptr), abc);
    EXPECT_EQ(Zorv_instr("ab", "abc"), nullptr);
    const char *s = "xabxabc";
    EXPECT_EQ(at(Zorv_instr(s, "abc"), s), 4);

    const std::string abab = "abab";
    const char *b = abab.data();
    const char *e = b + abab.size();
    EXPECT_EQ(at(Zorv_rninstr(b, e, "ab", "ab" + 2), b), 2);
    EXPECT_EQ(Zorv_rninstr(b, e, "", ""), e);
    EXPECT_EQ(at(Zorv_ninstr(b, e, "ba", "ba" + 2), b), 1);
    EXPECT_EQ(Zorv_ninstr(b, e, "", ""), b);
    EXPECT_EQ(Zorv_ninstr(b, b + 1, "ab", "ab" + 2), nullptr); // longer than the subject
    EXPECT_EQ(Zorv_rninstr(b, b + 3, "ab", "ab" + 2), b);      // the one that fits
}

TEST_F(StrSearchTest, DelimitedCopy) {
    // In the first case the backslash before the delimiter is dropped, so the three characters a/b
    // are written and the copy stops at the bare slash, offset 4. The second case keeps its
    // backslash because x is not the delimiter, and with no delimiter present the returned
    // position is the end of the source.
    struct Case {
        const char *src;
        const char *copied;
        long stop; // offset returned in src
        I32 len;
    } cases[] = {
        {"a\\/b/c", "a/b", 4, 3},
        {"a\\xb", "a\\xb", 4, 4},
        {"abc", "abc", 3, 3},
    };
    for (const Case &c : cases) {
        char buf[16];
        I32 len = -1;
        const char *end = c.src + strlen(c.src);
        char *r = Zorv_delimcpy(buf, buf + sizeof buf, c.src, end, '/', &len);
        EXPECT_STREQ(buf, c.copied) << c.src;
        EXPECT_EQ(r - c.src, c.stop) << c.src;
        EXPECT_EQ(len, c.len) << c.src;
    }
    // A short destination gets what fits but the full length is reported.
    char small[3];
    I32 len;
    const char *src = "abcdef/x";
    // Six characters precede the slash but only two fit. The result is compared by length, so no
    // terminator is relied on.
    Zorv_delimcpy(small, small + 2, src, src + 8, '/', &len);
    EXPECT_EQ(std::string(small, 2), "ab");
    EXPECT_EQ(len, 6);
}

TEST_F(StrSearchTest, RepeatedCopyMatchesTheNaiveRepetition) {
    for (const std::string item : {"a", "ab", "xyz"}) {
        // Running to 37 passes the powers of two up to 32 and the counts on both sides of them,
        // where a copy that doubles its output could go wrong.
        for (IV count = 0; count <= 37; count++) {
            std::string want;
            for (IV i = 0; i < count; i++)
                want += item;
            // Four marker bytes follow the expected output and have to survive, so writing even
            // one byte too far fails the comparison. A count of 0 must leave just the markers.
            std::string got(want.size() + 4, '#');
            Zorv_repeatcpy(&got[0], item.data(), (IV)item.size(), count);
            EXPECT_EQ(got, want + "####") << item << " x " << count;
        }
    }
}

TEST_F(StrSearchTest, SwapAndCaselessCompare) {
    char buf[] = "abcde";
    Zorv_my_swabn(buf, 5);
    EXPECT_STREQ(buf, "edcba");
    Zorv_my_swabn(buf, 4);
    EXPECT_STREQ(buf, "bcdea");
    EXPECT_EQ(Zorv_ibcmp("HeLLo", "hEllO", 5), 0);
    EXPECT_EQ(Zorv_ibcmp("\xC9t\xE9", "\xE9T\xC9", 3), 0); // Latin-1 letters fold too
    // The characters [ and { differ by 0x20 just as the two cases of a letter do, yet they are not
    // letters and have to compare as different.
    EXPECT_EQ(Zorv_ibcmp("ab[", "AB{", 3), 1);
}

TEST_F(StrSearchTest, CompileBuildsTheSkipTableAndRareByte) {
    SV *empty = Zorv_sv_2mortal(Zorv_newSVpvn("", 0));
    const svtype t = SvTYPE(empty);
    Zorv_fbm_compile(empty, 0);
    EXPECT_EQ(SvTYPE(empty), t);
    EXPECT_FALSE(SvFLAGS(empty) & SVf_VALID);
    EXPECT_EQ(Zorv_mg_find(empty, ZORV_MAGIC_bm), nullptr);

    SV *abc = compiled("abc", 1);
    EXPECT_EQ(std::string(SvPVX(abc), SvCUR(abc)), "abc\n");
    EXPECT_EQ(SvTYPE(abc), SVt_PVGV);
    EXPECT_EQ(SvFLAGS(abc) & (SVf_VALID | SVf_TAIL), SVf_VALID | SVf_TAIL);
    EXPECT_NE(Zorv_mg_find(abc, ZORV_MAGIC_bm), nullptr);
    // The skip table lies behind the string and its terminating NUL, hence the extra 1. An entry
    // is the distance from the byte to the last position of the needle: with the added newline at
    // index 3, the newline gives 0 and a gives 3. A byte that does not occur gives the full
    // length, 4.
    const U8 *table = (const U8 *)SvPVX(abc) + SvCUR(abc) + 1;
    EXPECT_EQ(table[(U8)'\n'], 0);
    EXPECT_EQ(table[(U8)'c'], 1);
    EXPECT_EQ(table[(U8)'b'], 2);
    EXPECT_EQ(table[(U8)'a'], 3);
    EXPECT_EQ(table[(U8)'z'], 4);
    EXPECT_EQ(BmUSEFUL(abc), 100);

    SV *eex = compiled("eex", 0);
    EXPECT_EQ(BmPREVIOUS(eex), 2u);
    EXPECT_EQ(BmRARE(eex), 'x');
    SV *tie = compiled("xax", 0); // x is rarer than a; the first x wins
    EXPECT_EQ(BmPREVIOUS(tie), 0u);
}

// Every length class of needle, against brute force on strings of a small alphabet.
TEST_F(StrSearchTest, SearchObjectsAgreeWithBruteForce) {
    std::mt19937 rng(7);
    for (int round = 0; round < 3000; round++) {
        std::string big, little;
        // Subjects have 0 to 39 characters and needles 1 to 6, so empty subjects and needles
        // longer than the subject can occur. An alphabet of three letters makes partial and
        // overlapping matches frequent.
        const int blen = (int)(rng() % 40);
        const int llen = 1 + (int)(rng() % 6);
        for (int i = 0; i < blen; i++)
            big += (char)('a' + rng() % 3);
        for (int i = 0; i < llen; i++)
            little += (char)('a' + rng() % 3);
        EXPECT_EQ(fbm(big, compiled(little, 0)), naive_find(big, little)) << big << " / " << little;
        SV *plain = Zorv_sv_2mortal(Zorv_newSVpvn(little.data(), little.size()));
        EXPECT_EQ(fbm(big, plain), naive_find(big, little)) << big << " / " << little;
    }
}

TEST_F(StrSearchTest, TailAnchoredObjectsMatchAtTheEnd) {
    // A tail-anchored needle matches at the very end or just before a final newline, so foox fails
    // although foo occurs in it.
    SV *foo = compiled("foo", 1);
    EXPECT_EQ(fbm("xxfoo\n", foo), 2);
    EXPECT_EQ(fbm("xxfoo", foo), 2);
    EXPECT_EQ(fbm("foox", foo), -1);
    EXPECT_EQ(fbm("fo", foo), -1);
    EXPECT_EQ(fbm("foo", foo), 0);
    // Multi-line: an inner "foo\n" counts.
    EXPECT_EQ(fbm("afoo\nb", foo, FBM_MULTILINE), 1);
    SV *nl = compiled("", 1); // just the end of the string
    EXPECT_EQ(fbm("ab\n", nl), 2);
    EXPECT_EQ(fbm("ab", nl), 2);
    SV *two = compiled("a", 1);
    EXPECT_EQ(fbm("ba\n", two), 1);
    EXPECT_EQ(fbm("ba", two), 1);
    EXPECT_EQ(fbm("ab", two), -1);
}

TEST_F(StrSearchTest, StudiedSearchFindsEveryOccurrence) {
    const std::string text = "abracadabra cadabra";
    SV *big = Zorv_sv_2mortal(Zorv_newSVpvn(text.data(), text.size()));
    OP *study = op(OP_STUDY, OPf_WANT_SCALAR, 1);
    EXPECT_EQ(run1(study, {big}), &ZV_sv_yes);
    for (const std::string needle : {"cad", "abra", "a", "ra c", "zz", "bra"}) {
        SV *little = compiled(needle, 0);
        // The value -1 starts a fresh search, and the next call goes on from the position stored
        // here. It has to be reset before the separate search for the last occurrence.
        I32 pos = -1;
        std::vector<long> found;
        while (char *r = Zorv_screaminstr(big, little, 0, 0, &pos, 0)) {
            found.push_back(r - SvPVX(big));
            // The longest genuine list has eight entries, for the needle a. More than ten means
            // the search is not advancing, and stopping keeps the test finite.
            if (found.size() > 10)
                break;
        }
        std::vector<long> want;
        for (size_t p = text.find(needle); p != std::string::npos; p = text.find(needle, p + 1))
            want.push_back((long)p);
        EXPECT_EQ(found, want) << needle;
        pos = -1;
        char *last = Zorv_screaminstr(big, little, 0, 0, &pos, 1);
        EXPECT_EQ(last ? last - SvPVX(big) : -1, want.empty() ? -1 : want.back()) << needle;
    }
}
