// What the matcher finds: the spans of every group for a table of patterns and
// subjects, one or more cases for each family of nodes.
#include <string>

#include "harness.h"
#include "zorv/regnodes.h"

namespace {

class RegexecTest : public ZorvTest {
  protected:
    void SetUp() override {
        ZorvTest::SetUp();
        ZV_errgv = Zorv_gv_fetchpv("@", GVopt_ADD, SVt_PV);
        // The Unicode tables come from the build tree's library.
        ZV_subname = Zorv_newSVpvn("main", 4);
        Zorv_av_push(Zorv_get_av("INC", GV_ADD), Zorv_newSVpv(ZORV_TEST_LIBDIR, 0));
    }
    void TearDown() override {
        SvREFCNT_dec(ZV_subname);
        ZV_subname = nullptr;
        ZV_curpm = nullptr;
        ZV_errgv = nullptr;
        ZV_op = nullptr;
        ZV_dowarn = 0;
        ZorvTest::TearDown();
    }

    // "-" when there is no match, else "start-end" per group, "." for an unset group.
    static std::string spans(const char *pattern, U32 flags, const std::string &subject,
                             bool utf8 = false, I32 from = 0) {
        SV *pat = Zorv_sv_2mortal(Zorv_newSVpvn(pattern, strlen(pattern)));
        if (utf8)
            SvFLAGS(pat) |= SVf_UTF8;
        REGEXP *rx = Zorv_re_compile(pat, flags);
        SV *subj = Zorv_sv_2mortal(Zorv_newSVpvn(subject.data(), subject.size()));
        if (utf8)
            SvFLAGS(subj) |= SVf_UTF8;
        char *s = SvPVX(subj);
        const I32 ok = Zorv_regexec_flags(rx, s + from, s + subject.size(), s, 0, subj, nullptr,
                                          EXECf_COPY_SUBJECT);
        std::string out = "-";
        if (ok) {
            out.clear();
            const regexp *r = ReANY(rx);
            for (U32 i = 0; i <= r->group_count; i++) {
                if (i)
                    out += " ";
                if (r->offs[i].start == -1 || r->offs[i].end == -1)
                    out += ".";
                else
                    out += std::to_string(r->offs[i].start) + "-" +
                           std::to_string(r->offs[i].end);
            }
        }
        SvREFCNT_dec((SV *)rx);
        return out;
    }
};

struct Case {
    const char *pattern;
    U32 flags;
    const char *subject;
    const char *spans;
};

TEST_F(RegexecTest, FindsTheLeftmostMatchAndItsGroups) {
    const U32 I = RXf_PMf_FOLD, M = RXf_PMf_MULTILINE, S = RXf_PMf_SINGLELINE;
    const Case cases[] = {
        // literals and the dot
        {"wor", 0, "hello world", "6-9"},
        {"xyz", 0, "hello world", "-"},
        {"", 0, "abc", "0-0"},
        {"l.o", 0, "hello", "2-5"},
        {"a.c", 0, "a\nc", "-"},
        {"a.c", S, "a\nc", "0-3"},
        {"HeLLo", I, "say hello", "4-9"},
        {"abc", 0, "ab", "-"},
        // anchors
        {"^b", 0, "ab", "-"},
        {"^b", M, "a\nb", "2-3"},
        {"a$", 0, "a\n", "0-1"},
        {"a$", 0, "a\n\n", "-"},
        {"a$", M, "a\nb", "0-1"},
        {"\\Aab\\z", 0, "ab", "0-2"},
        {"b\\Z", 0, "ab\n", "1-2"},
        {"\\bfoo\\b", 0, "a foo b", "2-5"},
        {"\\Boo", 0, "foo", "1-3"},
        // classes
        {"[b-d]+", 0, "abcde", "1-4"},
        {"[^a-c]", 0, "abcd", "3-4"},
        {"[[:digit:]]+", 0, "ab123c", "2-5"},
        {"\\d\\s\\w", 0, "x1 y", "1-4"},
        {"\\D\\S\\W", 0, "12ab!", "2-5"},
        {"[A-Z]", I, "123b", "3-4"},
        {"\\h\\v", 0, "a \nb", "1-3"},
        {"\\R", 0, "a\r\nb", "1-3"},
        // quantifiers over one character
        {"a*", 0, "aaab", "0-3"},
        {"a*?b", 0, "aaab", "0-4"},
        {"a+?", 0, "aaa", "0-1"},
        {"a{2,3}", 0, "aaaa", "0-3"},
        {"a{2,3}?", 0, "aaaa", "0-2"},
        {"x.*y", 0, "xaybyc", "0-5"},
        {"x.*?y", 0, "xaybyc", "0-3"},
        {"\\n+$", 0, "\n\n", "0-2"},
        {"a?b", 0, "cb", "1-2"},
        {"(a){2,3}", 0, "aaaa", "0-3 2-3"},
        // groups and alternation
        {"(a|ab)(c|bcd)(d*)", 0, "abcd", "0-4 0-1 1-4 4-4"},
        {"(foo|bar)baz", 0, "xbarbaz", "1-7 1-4"},
        {"(a)|(b)", 0, "b", "0-1 . 0-1"},
        {"(x)?y", 0, "y", "0-1 ."},
        {"((a)(b))", 0, "ab", "0-2 0-2 0-1 1-2"},
        {"(?:ab)+", 0, "abababc", "0-6"},
        {"(ab)+", 0, "ababx", "0-4 2-4"},
        {"(a|b)*c", 0, "abbac", "0-5 3-4"},
        {"(?:a|bc)*?c", 0, "abcbcc", "0-6"},
        {"(a*)*", 0, "b", "0-0 0-0"},
        {"(a*)+b", 0, "aab", "0-3 2-2"},
        {"(?:)*x", 0, "x", "0-1"},
        {"^(?:a|ab)*c", 0, "abac", "0-4"},
        // backreferences
        {"(a+)b\\1", 0, "aabaa", "0-5 0-2"},
        {"(a)\\1", I, "aA", "0-2 0-1"},
        {"(a)|\\1b", 0, "b", "-"},
        {"(a*)\\1", 0, "b", "0-0 0-0"},
        {"(?<x>o)\\k<x>", 0, "foo", "1-3 1-2"},
        {"(a)(b)\\g{-1}", 0, "abb", "0-3 0-1 1-2"},
        // look-around, independent groups, conditionals
        {"foo(?=bar)", 0, "foobaz foobar", "7-10"},
        {"foo(?!bar)", 0, "foobar foobaz", "7-10"},
        {"(?<=ab)c", 0, "abc", "2-3"},
        {"(?<=ab)c", 0, "xbc", "-"},
        {"(?<!ab)c", 0, "xbc", "2-3"},
        {"(?>a+)ab", 0, "aaab", "-"},
        {"a++b", 0, "aaab", "0-4"},
        {"(x)?(?(1)a|b)", 0, "xa", "0-2 0-1"},
        {"(x)?(?(1)a|b)", 0, "b", "0-1 ."},
        {"(?(DEFINE)(a))b", 0, "ab", "1-2 ."},
        // fixed-length group and \K
        {"(?:ab){2}", 0, "ababab", "0-4"},
        {"ab\\Kcd", 0, "abcd", "2-4"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(spans(c.pattern, c.flags, c.subject), c.spans)
            << "/" << c.pattern << "/ on \"" << c.subject << "\"";
}

TEST_F(RegexecTest, Utf8SubjectsMatchByCharacter) {
    EXPECT_EQ(spans("\xc3\xa9.", 0, "a\xc3\xa9\xc4\x80", true), "1-5");
    EXPECT_EQ(spans("^.{2}$", 0, "\xc3\xa9\xc4\x80", true), "0-4");
    EXPECT_EQ(spans("(.)\\1", 0, "x\xc4\x80\xc4\x80", true), "1-5 1-3");
    EXPECT_EQ(spans("(?<=\xc3\xa9)b", 0, "\xc3\xa9" "b", true), "2-3");
    EXPECT_EQ(spans("\\w+", 0, "\xc3\xa9t\xc3\xa9!", true), "0-5");
}

TEST_F(RegexecTest, DeepLoopsUseTheHeapNotTheStack) {
    // 30,000 iterations of a general loop: hundreds of slabs of records.
    std::string subject;
    for (int i = 0; i < 30000; i++)
        subject += "ab";
    EXPECT_EQ(spans("^(?:ab|c)*$", 0, subject), "0-60000");
    // A loop stops iterating at 32767.
    EXPECT_EQ(spans("^(?:a|bc)*", 0, std::string(40000, 'a')), "0-32767");
    EXPECT_EQ(spans("(?:a|b)*z", 0, std::string(2000, 'a')), "-");
}

TEST_F(RegexecTest, StartsWhereTheCallerSays) {
    EXPECT_EQ(spans("a", 0, "abca", false, 1), "3-4");
    // The text before the start still counts for \b and look-behind.
    EXPECT_EQ(spans("\\bc", 0, "abc c", false, 1), "4-5");
    EXPECT_EQ(spans("(?<=b)c", 0, "abc", false, 2), "2-3");
}

} // namespace
