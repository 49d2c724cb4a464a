// The translator's support library: name tables, string buffers and the
// copy helpers the lexer relies on.
#include "trawk.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// A table grows once more than 60% of its buckets are in use, and every key
// is still found after the entries have moved.
TEST(TrawkSupport, TableSplitsAndKeepsEveryKey) {
    NameTable *tb = hnew();
    EXPECT_EQ(tb->mask, 7);
    std::string keys[400];
    for (int i = 0; i < 400; i++) {
        keys[i] = "k" + std::to_string(i);
        EXPECT_EQ(hstore(tb, keys[i].c_str(), str_make(keys[i].c_str())), 0);
        EXPECT_LE(tb->fill * 100 / (tb->mask + 1), 60);
    }
    EXPECT_GT(tb->mask, 7);
    for (int i = 0; i < 400; i++) {
        StrBuf *v = hfetch(tb, keys[i].c_str());
        ASSERT_NE(v, nullptr) << keys[i];
        EXPECT_STREQ(str_2ptr(v), keys[i].c_str());
    }
    EXPECT_EQ(hfetch(tb, "missing"), nullptr);
    EXPECT_EQ(hstore(tb, "k7", str_make("new")), 1);
    EXPECT_STREQ(str_2ptr(hfetch(tb, "k7")), "new");
    EXPECT_EQ(hfetch(nullptr, "k7"), nullptr);
    EXPECT_EQ(hstore(nullptr, "k7", nullptr), 0);
}

// Five keys in five different buckets of a new table split it; four do not.
TEST(TrawkSupport, SplitThreshold) {
    // Single-character keys hash to c * 61 * 5: their buckets are
    // (c * 305) & 7, distinct for eight consecutive characters.
    NameTable *tb = hnew();
    const char *keys[] = {"a", "b", "c", "d", "e"};
    for (int i = 0; i < 4; i++)
        hstore(tb, keys[i], str_make(""));
    EXPECT_EQ(tb->mask, 7);
    EXPECT_EQ(tb->fill, 4);
    hstore(tb, keys[4], str_make(""));
    EXPECT_EQ(tb->mask, 15);
    for (const char *k : keys)
        EXPECT_NE(hfetch(tb, k), nullptr) << k;
}

TEST(TrawkSupport, StringBuffers) {
    StrBuf *s = str_new(0);
    str_numset(s, 0.1);
    EXPECT_STREQ(str_2ptr(s), "0.10000000000000000555");
    str_numset(s, 1e300);
    EXPECT_STREQ(str_2ptr(s), "1.0000000000000000525e+300");
    str_set(s, "ab");
    str_ncat(s, "cdef", 2);
    str_cat(s, nullptr);
    EXPECT_STREQ(s->text, "abcd");
    EXPECT_EQ(str_len(s), 4);
    StrBuf *t = str_new(0);
    str_sset(t, s);
    str_scat(t, s);
    EXPECT_STREQ(t->text, "abcdabcd");
    EXPECT_EQ(str_len(nullptr), 0);
    // A freed buffer comes back empty.
    str_free(t);
    StrBuf *u = str_new(0);
    EXPECT_EQ(u, t);
    EXPECT_EQ(str_len(u), 0);
}

TEST(TrawkSupport, CopyHelpers) {
    char buf[32];
    const char *from = "a\\\"b\"c";
    char *end = cpytill(buf, from, '"');
    EXPECT_STREQ(buf, "a\"b");
    EXPECT_EQ(end, from + 4);
    end = cpytill(buf, "x\\\\y\\z", '"');
    EXPECT_STREQ(buf, "x\\\\y\\z");
    EXPECT_EQ(*end, '\0');

    from = "a$b\"c";
    end = cpy2(buf, from, '"');
    EXPECT_STREQ(buf, "a\\$b");
    EXPECT_EQ(end, from + 3);
    end = cpy2(buf, "q\\\"r\"", '"');
    EXPECT_STREQ(buf, "q\\\"r");
    EXPECT_EQ(*end, '"');

    EXPECT_EQ(instr("", "x"), nullptr);
    const char *hay = "abcabc";
    EXPECT_EQ(instr(hay, "ca"), hay + 2);
    EXPECT_EQ(instr(hay, "zz"), nullptr);
}

} // namespace
