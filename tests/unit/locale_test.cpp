// Locale state: names, the numeric switch, collation sizing and keys, case
// folding, and the start-up setting with its warning.
#include "harness.h"

#include <locale.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

namespace {

// Checks the functions that record numeric, collation and ctype locale names, and the global state
// they leave. Passing null forgets a name. The state is shared by the whole process, both in the
// ZV_ globals and in the C library's own locale, so TearDown resets both before the base class's
// TearDown runs. Start-up edits the environment and its helper exits, so it runs in child
// processes that report through exit status and stderr.
class LocaleTest : public ZorvTest {
  protected:
    void TearDown() override {
        setlocale(LC_ALL, "C");
        Zorv_new_numeric(nullptr);
        Zorv_new_collate(nullptr);
        Zorv_new_ctype(nullptr);
        SvREFCNT_dec(ZV_numeric_radix_sv);
        ZV_numeric_radix_sv = nullptr;
        ZorvTest::TearDown();
    }
};

TEST_F(LocaleTest, NumericLocaleIsRecordedAndSwitched) {
    Zorv_new_numeric("C");
    EXPECT_STREQ(ZV_numeric_name, "C");
    EXPECT_TRUE(ZV_numeric_standard);
    EXPECT_EQ(ZV_numeric_radix_sv, nullptr) << "\".\" needs no radix string";

    Zorv_new_numeric("C.utf8");
    EXPECT_STREQ(ZV_numeric_name, "C.utf8");
    EXPECT_FALSE(ZV_numeric_standard);
    EXPECT_TRUE(ZV_numeric_local);
    // Pointers are compared below, because a fresh copy of the same name would still match as
    // text.
    const char *recorded = ZV_numeric_name;
    Zorv_new_numeric("C.utf8");
    EXPECT_EQ(ZV_numeric_name, recorded) << "the same name changes nothing";

    Zorv_set_numeric_standard();
    EXPECT_TRUE(ZV_numeric_standard);
    EXPECT_FALSE(ZV_numeric_local);
    EXPECT_STREQ(setlocale(LC_NUMERIC, nullptr), "C");
    // Moves the library without telling the flags. ZV_numeric_standard is still true, so the next
    // call makes no switch and C.utf8 stays; the library is then put back by hand so that it
    // agrees with the flags again.
    setlocale(LC_NUMERIC, "C.utf8");
    Zorv_set_numeric_standard(); // already standard: no switch
    EXPECT_STREQ(setlocale(LC_NUMERIC, nullptr), "C.utf8");
    setlocale(LC_NUMERIC, "C");
    Zorv_set_numeric_local();
    EXPECT_TRUE(ZV_numeric_local);
    EXPECT_FALSE(ZV_numeric_standard);
    EXPECT_STREQ(setlocale(LC_NUMERIC, nullptr), "C.utf8");

    Zorv_new_numeric(nullptr);
    EXPECT_EQ(ZV_numeric_name, nullptr);
    EXPECT_TRUE(ZV_numeric_standard && ZV_numeric_local);
}

TEST_F(LocaleTest, RadixStringFollowsTheLibrary) {
    ZV_numeric_radix_sv = Zorv_newSVpv(",", 0);
    Zorv_set_numeric_radix();
    EXPECT_EQ(ZV_numeric_radix_sv, nullptr) << "the C locale's point is \".\"";
    if (!setlocale(LC_NUMERIC, "de_DE.UTF-8") && !setlocale(LC_NUMERIC, "fr_FR.UTF-8"))
        GTEST_SKIP() << "no locale with a decimal comma is installed";
    Zorv_set_numeric_radix();
    ASSERT_NE(ZV_numeric_radix_sv, nullptr);
    EXPECT_STREQ(SvPVX(ZV_numeric_radix_sv), ",");
}

TEST_F(LocaleTest, LocaleNamesAreStandardised) {
    Zorv_new_numeric("LC_NUMERIC=en_US.UTF-8\n");
    EXPECT_STREQ(ZV_numeric_name, "en_US.UTF-8");
    Zorv_new_collate("LC_COLLATE=de_DE.ISO8859-1\n");
    EXPECT_STREQ(ZV_collation_name, "de_DE.ISO8859-1");
    EXPECT_FALSE(ZV_collation_standard);

    // A name that can be fixed has its newline at the very end. The first two have none and the
    // third goes on after it, so each is fatal.
    for (const char *bad : {"LC_ALL=C", "LC_ALL=en_US.UTF-8", "LC_ALL=en_US.UTF-8\nx"}) {
        auto r =
            run_in_child([](void *name) { Zorv_new_numeric((const char *)name); }, (void *)bad);
        EXPECT_EQ(r.status, 255);
        EXPECT_NE(r.err.find(std::string("Can't fix broken locale name \"") + bad + "\""),
                  std::string::npos)
            << r.err;
    }
}

TEST_F(LocaleTest, CollationGenerationAndSizing) {
    // The counter moves for C.utf8, for POSIX and for the final null, three steps in all;
    // repeating a name or forgetting nothing leaves it alone.
    const U32 ix = ZV_collation_ix;
    Zorv_new_collate(nullptr);
    EXPECT_EQ(ZV_collation_ix, ix) << "nothing was recorded";
    Zorv_new_collate("C.utf8");
    EXPECT_EQ(ZV_collation_ix, ix + 1);
    EXPECT_FALSE(ZV_collation_standard);
    EXPECT_EQ(ZV_collxfrm_mult, 1u) << "the library copies the bytes";
    EXPECT_EQ(ZV_collxfrm_base, 0u);
    Zorv_new_collate("C.utf8");
    EXPECT_EQ(ZV_collation_ix, ix + 1);
    Zorv_new_collate("POSIX");
    EXPECT_TRUE(ZV_collation_standard);
    Zorv_new_collate(nullptr);
    EXPECT_EQ(ZV_collation_ix, ix + 3) << "forgetting a collation makes keys stale";
    EXPECT_EQ(ZV_collxfrm_mult, 2u);
    EXPECT_TRUE(ZV_collation_standard);
}

TEST_F(LocaleTest, CollationKeysCarryTheGeneration) {
    Zorv_new_collate("C.utf8");
    STRLEN xlen;
    // A key is four bytes of generation, the transformed bytes, then a NUL; xlen counts just the
    // middle part. The input's own NUL drops out, so five bytes give abcd, and the caller frees
    // the key.
    char *key = Zorv_mem_collxfrm("ab\0cd", 5, &xlen);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(*(U32 *)key, ZV_collation_ix);
    EXPECT_EQ(std::string(key + 4, xlen), "abcd");
    EXPECT_EQ(key[4 + xlen], '\0');
    Zorv_safesysfree(key);

    // The input need not be NUL-terminated, and a long one grows the key buffer.
    std::string big(1000, 'q');
    key = Zorv_mem_collxfrm(big.data(), 3, &xlen);
    EXPECT_EQ(std::string(key + 4, xlen), "qqq");
    Zorv_safesysfree(key);
    // With multiplier and base both 0 the sizing predicts no room for the text, so a full-length
    // result shows that the buffer grew to fit.
    ZV_collxfrm_mult = 0; // an estimate far too small
    ZV_collxfrm_base = 0;
    key = Zorv_mem_collxfrm(big.data(), big.size(), &xlen);
    EXPECT_EQ(xlen, big.size());
    Zorv_safesysfree(key);
}

TEST_F(LocaleTest, FoldTablePairsCases) {
    Zorv_new_ctype("C");
    EXPECT_EQ(ZV_fold_locale['A'], 'a');
    EXPECT_EQ(ZV_fold_locale['z'], 'Z');
    EXPECT_EQ(ZV_fold_locale['5'], '5');
    EXPECT_EQ(ZV_fold_locale[0xC9], 0xC9);
}

// Start-up with LC_ALL as given; returns what the child printed and its result.
struct Startup {
    const char *lc_all;
    const char *badlang; // NULL: unset
    int level;
};

void start_up(void *arg) {
    const Startup *s = (const Startup *)arg;
    unsetenv("ZORV_UNICODE");
    unsetenv("LANG");
    // Removing an entry moves the later ones down into this slot, so e advances just when nothing
    // was removed; stepping on regardless would skip entries.
    for (char **e = environ; *e;) {
        if (strncmp(*e, "LC_", 3) == 0) {
            const std::string name(*e, strcspn(*e, "="));
            unsetenv(name.c_str());
        } else {
            e++;
        }
    }
    setenv("LC_TIME", "de", 1);
    setenv("LC_ALL", s->lc_all, 1);
    if (s->badlang)
        setenv("ZORV_BADLANG", s->badlang, 1);
    else
        unsetenv("ZORV_BADLANG");
    const int ok = Zorv_init_i18nl10n(s->level);
    // _exit does not flush buffered output, so the warning could be lost without this call.
    Zorv_ZorvIO_flush(Zorv_ZorvIO_stderr());
    // Ten is added so that a result of 0 differs from a plain exit. A UTF-8 locale set as asked
    // gives 1 + 10 + 100 = 111.
    _exit(ok + 10 + (ZV_utf8locale ? 100 : 0));
}

TEST_F(LocaleTest, StartUpWarnsOnceAndFallsBack) {
    const std::string warning = "zorv: warning: Setting locale failed.\n"
                                "zorv: warning: Please check that your locale settings:\n"
                                "\tLC_ALL = \"xx_NOWHERE.bogus\",\n"
                                "\tLC_TIME = \"de\",\n"
                                "\tLANG = (unset)\n"
                                "    are supported and installed on your system.\n"
                                "zorv: warning: Falling back to the standard locale (\"C\").\n";
    struct Case {
        Startup s;
        bool warns;
    };
    // At level 1 a ZORV_BADLANG of 0, or a word with no number in it, silences the warning; level
    // 2 warns in spite of 0, and level 0 is silent even with the variable unset.
    const Case cases[] = {
        {{"xx_NOWHERE.bogus", nullptr, 1}, true}, {{"xx_NOWHERE.bogus", "1", 1}, true},
        {{"xx_NOWHERE.bogus", "0", 1}, false},    {{"xx_NOWHERE.bogus", "word", 1}, false},
        {{"xx_NOWHERE.bogus", "0", 2}, true},     {{"xx_NOWHERE.bogus", nullptr, 0}, false},
    };
    for (const Case &c : cases) {
        auto r = run_in_child(start_up, (void *)&c.s);
        EXPECT_EQ(r.status, 10) << "fell back to \"C\"";
        EXPECT_EQ(r.err, c.warns ? warning : "") << (c.s.badlang ? c.s.badlang : "unset");
    }
}

TEST_F(LocaleTest, StartUpRecordsTheLocaleAndItsCodeSet) {
    Startup s{"C.utf8", nullptr, 1};
    auto r = run_in_child(start_up, &s);
    EXPECT_EQ(r.status, 111) << "set as asked, and UTF-8";
    EXPECT_EQ(r.err, "");
    Startup c{"C", nullptr, 1};
    r = run_in_child(start_up, &c);
    // The locale was set, 1 + 10, but is not UTF-8, so no 100 is added.
    EXPECT_EQ(r.status, 11);
}

} // namespace
