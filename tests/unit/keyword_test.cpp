// The keyword table: codes, overridability and the feature-gated words.
#include <string>

#include "lexer_fixture.h"
#include "stderr_capture.h"

namespace {

using KeywordTest = LexerTest;

// Looks words up in the keyword table and compares the signed code that comes back, where 0 stands
// for a word that is no keyword. kw passes the length next to the pointer, so the lookup gets its
// end from the count and not from a terminator. Its second argument lets the feature words through
// without their feature being on.
I32 kw(const std::string &w, bool all = false) {
    return Zorv_keyword(w.data(), (I32)w.size(), all);
}

TEST_F(KeywordTest, CodesAndSigns) {
    const struct {
        const char *word;
        I32 code;
    } cases[] = {
        {"x", -250},
        {"y", 252},
        {"m", 124},
        {"q", 151},
        {"s", 174},
        {"CORE", -9},
        {"__PACKAGE__", -3},
        {"getprotobynumber", -87},
        {"__FILE__", -1},
        {"__END__", 5},
        {"BEGIN", 7},
        {"abs", -14},
        {"print", 147},
        {"xor", -251},
        {"elsif", 48},
        {"cmp", -33},
        {"write", -249},
        {"tr", 227},
        {"Print", 0},
        {"prin", 0},
        {"prints", 0},
        {"", 0},
        {"getprotobynumberx", 0},
        {"_", 0},
    };
    // The near misses of print (other case, one byte short, one byte long) and the empty word must
    // give 0, so a prefix match is not enough.
    for (const auto &c : cases)
        EXPECT_EQ(kw(c.word), c.code) << c.word;
    // Exactly the given bytes count, not what follows them.
    EXPECT_EQ(Zorv_keyword("printf", 5, false), 147);
}

TEST_F(KeywordTest, FeatureWordsNeedTheirFeature) {
    const struct {
        const char *word;
        I32 with_all;
    } cases[] = {
        {"say", 175}, {"state", 210}, {"given", 97}, {"when", 247}, {"default", 40}, {"break", -22},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(kw(c.word), 0) << c.word << " is a plain name without its feature";
        EXPECT_EQ(kw(c.word, true), c.with_all) << c.word;
    }
    // The feature hint set, but no hints hash holds the feature's key.
    ZV_hints = HINT_LOCALIZE_HH;
    EXPECT_EQ(kw("say"), 0);
}

TEST_F(KeywordTest, ElseifWarns) {
    StderrCapture cap;
    EXPECT_EQ(kw("elseif"), 0);
    // The empty result of the later take() shows that each take() returns only what was written
    // since the one before.
    EXPECT_EQ(cap.take(), "elseif should be elsif.\n");
    EXPECT_EQ(kw("elsif"), 48);
    EXPECT_EQ(cap.take(), "");
}

} // namespace
