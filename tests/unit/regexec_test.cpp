// What the matcher finds: the spans of every group for a table of patterns and
// subjects, one or more cases for each family of nodes.
#include <pthread.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "harness.h"
#include "zorv/regnodes.h"

namespace {

// The pattern and the subject the native sub main::inner matches, and its spans.
REGEXP *g_inner_rx;
std::string g_inner_spans;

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
        for (SV *sv : held_)
            SvREFCNT_dec(sv);
        held_.clear();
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

    // "start-end" per group of the pattern's last match, "." for an unset group.
    static std::string groups(REGEXP *rx) {
        std::string out;
        const regexp *r = ReANY(rx);
        for (U32 i = 0; i <= r->group_count; i++) {
            if (i)
                out += " ";
            if (r->offs[i].start == -1 || r->offs[i].end == -1)
                out += ".";
            else
                out += std::to_string(r->offs[i].start) + "-" + std::to_string(r->offs[i].end);
        }
        return out;
    }

    // Matches inside an eval frame, as a program's match would run: the spans,
    // "-" for no match, or "died: " and the message.
    static std::string run(REGEXP *rx, const std::string &subject, bool utf8 = false) {
        SV *subj = Zorv_sv_2mortal(Zorv_newSVpvn(subject.data(), subject.size()));
        if (utf8)
            SvFLAGS(subj) |= SVf_UTF8;
        char *s = SvPVX(subj);
        ZV_op = nullptr;
        Zorv_create_eval_scope(0);
        volatile I32 ok = 0;
        dJMPENV;
        int ret;
        JMPENV_PUSH(ret);
        if (ret == 0) {
            ok = Zorv_regexec_flags(rx, s, s + subject.size(), s, 0, subj, nullptr,
                                    EXECf_COPY_SUBJECT);
            Zorv_delete_eval_scope();
        }
        JMPENV_POP;
        ZV_stack_sp = ZV_stack_base;
        if (ret != 0)
            return "died: " + std::string(Zorv_sv_2pv_flags(GvSVn(ZV_errgv), nullptr, 0));
        return ok ? groups(rx) : "-";
    }

    std::string run(const char *pattern, const std::string &subject) {
        SV *pat = Zorv_sv_2mortal(Zorv_newSVpvn(pattern, strlen(pattern)));
        REGEXP *rx = Zorv_re_compile(pat, 0);
        std::string out = run(rx, subject);
        SvREFCNT_dec((SV *)rx);
        return out;
    }

    // A pattern with code blocks, compiled as the program's qr// compiles it.
    REGEXP *code_pattern(const std::string &text) {
        SV *qr = Zorv_eval_pv(("qr/" + text + "/").c_str(), 1);
        EXPECT_TRUE(SvROK(qr)) << text;
        held_.push_back(SvREFCNT_inc(qr));
        return (REGEXP *)SvRV(qr);
    }

    static std::string var(const char *name) {
        SV *sv = Zorv_get_sv(name, 0);
        if (!sv || !SvOK(sv))
            return "(undef)";
        return Zorv_sv_2pv_flags(sv, nullptr, SVopt_GET_MAGIC);
    }

    static std::string caret_r() {
        SV *sv = GvSV_(ZV_replgv);
        return sv && SvOK(sv) ? Zorv_sv_2pv_flags(sv, nullptr, 0) : "(undef)";
    }

    std::vector<SV *> held_;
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

// The optimiser turns these loops into CURLYN (one character in a group) and
// CURLYM (a fixed-length body), and numbers general loops for the cache.
TEST_F(RegexecTest, LoopNodesOfTheOptimiser) {
    const U32 I = RXf_PMf_FOLD, M = RXf_PMf_MULTILINE, S = RXf_PMf_SINGLELINE;
    const Case cases[] = {
        // CURLYN: greedy, minimal, counted; the group holds the last character.
        {"(a)*b", 0, "xaaab", "1-5 3-4"},
        {"(a)*?a", 0, "aaa", "0-1 ."},
        {"(a){2,3}a", 0, "aaaaa", "0-4 2-3"},
        {"(a){0,2}b", 0, "b", "0-1 ."},
        {"([ab])+c", 0, "abac", "0-4 2-3"},
        // After no iteration the group is unset, not left from an earlier one.
        {"(?:(a)*b)+", 0, "aabb", "0-4 ."},
        // CURLYM: backtracks by the body's length; with a group, captures the last.
        {"(?:ab)+ab", 0, "ababab", "0-6"},
        {"(?:ab)+?ab", 0, "ababab", "0-4"},
        {"(ab)+c", 0, "xababc", "1-6 3-5"},
        {"(ab){2}", 0, "ababab", "0-4 2-4"},
        {"(a|b)+c", 0, "abac", "0-4 2-3"},
        {"(?:a\\d){2,}x", 0, "a1a2a3x", "0-7"},
        // Numbered loops: a cached failure does not count as an iteration.
        {"(.+){2,}((b))", S, "abcaaa\n", "-"},
        {"([ab]+){2,}ba", I | M, "c\nb1 aabbaaab", "5-10 7-8"},
        {".*(?:(?:x|)*.){2,}\\d", 0, "ab1abac", "0-3"},
        // Line starts, up to the end after a final newline.
        {".*\\z", 0, "ab\n", "3-3"},
        {"^b", M, "a\nb", "2-3"},
        // A .* inside a look-ahead anchors nothing.
        {"((?=.*)a)", 0, "cbaaab", "2-3 2-3"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(spans(c.pattern, c.flags, c.subject), c.spans)
            << "/" << c.pattern << "/ on \"" << c.subject << "\"";
    // A UTF-8 body steps back by characters.
    EXPECT_EQ(spans("(\xc3\xa9x)+y", 0, "\xc3\xa9x\xc3\xa9xy", true), "0-7 3-6");
    EXPECT_EQ(spans("(\xc3\xa9)*\xc3\xa9", 0, "\xc3\xa9\xc3\xa9\xc3\xa9", true), "0-6 2-4");
}

TEST_F(RegexecTest, RecursesIntoGroupsAndTheWholePattern) {
    const Case cases[] = {
        // balanced parentheses; the groups a recursion captures are not kept
        {"\\((?:[^()]++|(?R))*\\)", 0, "x(a(b)(c(d)))y", "1-13"},
        {"\\((?:[^()]++|(?R))*\\)", 0, "((a)", "1-4"},
        {"^(\\((?:[^()]++|(?1))*\\))$", 0, "(a(b)(c(d)))", "0-12 0-12"},
        {"^(\\((?:[^()]++|(?1))*\\))$", 0, "(a(b)", "-"},
        // palindromes
        {"^((.)(?1)\\2|.?)$", 0, "abcba", "0-5 0-5 0-1"},
        {"^((.)(?1)\\2|.?)$", 0, "abba", "0-4 0-4 0-1"},
        {"^((.)(?1)\\2|.?)$", 0, "abca", "-"},
        {"^((.)(?1)\\2|.?)$", 0, "", "0-0 0-0 ."},
        // by name, relative and forward
        {"^(?<x>a|b)(?&x)$", 0, "ab", "0-2 0-1"},
        {"(?<p>\\[(?:[^][]|(?&p))*\\])", 0, "a[b[c]]d", "1-7 1-7"},
        {"(a)(?-1)(?+1)(b)", 0, "xaabb", "1-5 1-2 4-5"},
        {"x(?1)y(a|b)", 0, "xaya", "0-4 3-4"},
        // whether a recursion is running, and into which group
        {"x(?(R)y|(?R)?z)", 0, "xxyz", "0-4"},
        {"x(?(R)y|(?R)?z)", 0, "xz", "0-2"},
        {"x(?(R)y|(?R)?z)", 0, "xy", "-"},
        {"(a(?(R1)b|(?1)c))", 0, "aabc", "0-4 0-4"},
        {"(a(?(R1)b|(?1)c))", 0, "abc", "-"},
        {"(?(R)a|b)", 0, "a", "-"},
        // backtracking into a recursion, and out of it into the outer pattern
        {"^(a+)(?1)b", 0, "aaab", "0-4 0-2"},
        {"^(a|ab)(?1)c", 0, "ababc", "0-5 0-2"},
        {"(?:(a)|b)(?1)", 0, "ba", "0-2 ."},
        // a back-reference inside a recursion sees the groups closed before
        // it; the outer groups come back when the recursion ends
        {"^(.)(\\1|a(?2))", 0, "bab", "0-3 0-1 1-3"},
        {"^(.)(\\1|a(?2))", 0, "bacb", "-"},
        {"^(.)(\\1|a(?2))", 0, "aab", "0-2 0-1 1-2"},
        {"^((.)\\2|x(?1))$", 0, "xaa", "0-3 0-3 ."},
        {"^(.)(a(?1)|\\1)", 0, "xaax", "0-3 0-1 1-3"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(spans(c.pattern, c.flags, c.subject), c.spans)
            << "/" << c.pattern << "/ on \"" << c.subject << "\"";
}

TEST_F(RegexecTest, VerbsCutTheSearch) {
    const Case cases[] = {
        // (*PRUNE) fails the try, the next start is tried
        {"a(*PRUNE)b|ac", 0, "ac", "-"},
        {"ab|ac", 0, "ac", "0-2"},
        {"aa(*PRUNE)b|ac", 0, "aac", "1-3"},
        {"(?:a+(*PRUNE)[xz]|a+y)", 0, "aay", "-"},
        {"(?:a+[xz]|a+y)", 0, "aay", "0-3"},
        // a verb the next-character test of a quantifier skips is never reached
        {"(?:a+(*PRUNE)x|a+y)", 0, "aay", "0-3"},
        // (*COMMIT): no backtracking into what came before, no later start
        {"a+(*COMMIT)b", 0, "aaab", "0-4"},
        {"a+[ab]b", 0, "aaab", "0-4"},
        {"a+(*COMMIT)[ab]b", 0, "aaab", "-"},
        {"a(*COMMIT)b|.c", 0, "ac", "-"},
        // The required substring ab puts the first try at 2, past any commit.
        {"a(*COMMIT)b", 0, "acab", "2-4"},
        {"(?:x|a(*COMMIT)b)", 0, "acx", "-"},
        // (*SKIP): the next start is where the verb was passed
        {"aa(*SKIP)b|ac", 0, "aac", "-"},
        {"a(*MARK:m)a(*SKIP:m)b|ac", 0, "aac", "1-3"},
        {"aa(*SKIP:zz)b|ac", 0, "aac", "1-3"},
        {"aaa(*SKIP)b|a+", 0, "aaaxa", "4-5"},
        // (*THEN): on to the next alternative of the innermost alternation
        {"(?:a+(*THEN)x|a+y)", 0, "aay", "0-3"},
        {"(?:a+(*THEN)[xz]|a+y)", 0, "aay", "0-3"},
        {"(?:a+(*THEN)[ab]c|.)", 0, "aac", "0-1"},
        {"(?:a+[ab]c|.)", 0, "aac", "0-3"},
        {"(?:a(*THEN)b|a)c", 0, "ac", "0-2"},
        {"a(*THEN)b", 0, "aab", "1-3"},
        {"a(*PRUNE)b|ac|x(*THEN)", 0, "ac", "-"},
        {"(?:(a)(*THEN)x|(a)y)", 0, "ay", "0-2 . 0-1"},
        // (*ACCEPT) and (*FAIL)
        {"a(*ACCEPT)b", 0, "ac", "0-1"},
        {"(a(*ACCEPT)b)c", 0, "ac", "0-1 0-1"},
        {"(a(b(*ACCEPT)c)d)", 0, "abx", "0-2 0-2 1-2"},
        {"x(?1)y(a(*ACCEPT)b)?", 0, "xay", "0-3 ."},
        {"a(*FAIL)|b", 0, "ab", "1-2"},
        {"a(?!)|b", 0, "ab", "1-2"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(spans(c.pattern, c.flags, c.subject), c.spans)
            << "/" << c.pattern << "/ on \"" << c.subject << "\"";
}

TEST_F(RegexecTest, NamedVerbsReportThroughRegmarkAndRegerror) {
    struct NameCase {
        const char *pattern;
        const char *subject;
        const char *spans;
        const char *regmark;
        const char *regerror;
    };
    const NameCase cases[] = {
        {"(*MARK:x)a|(*MARK:y)b", "b", "0-1", "y", ""},
        {"(*MARK:x)a|b", "b", "0-1", "1", ""},
        {"a(*PRUNE:p)b|ac", "ab", "0-2", "p", ""},
        {"(?:a(*THEN:t)b|ac)", "ac", "0-2", "t", ""},
        // Several alternatives: no required substring keeps the matcher from running.
        {"a(*COMMIT:c)b|.c", "ax", "-", "", "c"},
        {"(*MARK:x)a|c", "b", "-", "", "x"},
        // A trie first would keep the matcher from running on "xy".
        {"x?a(*PRUNE:p)b|ac", "xy", "-", "", "1"},
    };
    for (const NameCase &c : cases) {
        EXPECT_EQ(run(c.pattern, c.subject), c.spans) << c.pattern;
        EXPECT_EQ(var("REGMARK"), c.regmark) << c.pattern;
        EXPECT_EQ(var("REGERROR"), c.regerror) << c.pattern;
    }
    // Patterns without a verb that may carry a name leave both alone.
    Zorv_sv_setpv(Zorv_get_sv("REGMARK", GV_ADD), "kept");
    EXPECT_EQ(run("a(*FAIL)|b", "ab"), "1-2");
    EXPECT_EQ(var("REGMARK"), "kept");
}

TEST_F(RegexecTest, RecursionWithoutProgressDies) {
    auto died = [](const std::string &out, const std::string &what) {
        return out.rfind("died: " + what, 0) == 0;
    };
    std::string out = run("(a|(?1))", "b");
    EXPECT_TRUE(died(out, "Infinite recursion in regex")) << out;
    out = run("a|(?R)", "b");
    EXPECT_TRUE(died(out, "Infinite recursion in regex")) << out;
    // Groups that recurse into each other never re-enter the running one.
    out = run("(a|(?2))(b|(?1))", "c");
    EXPECT_TRUE(died(out, "Pattern subroutine nesting without pos change exceeded limit in regex"))
        << out;
    out = run(code_pattern("((?{ 1 })a|(?2))((?{ 1 })b|(?1))"), "c");
    EXPECT_TRUE(died(out, "EVAL without pos change exceeded limit in regex")) << out;
    Zorv_eval_pv("$::self = qr/a|(??{ $::self })/", 1);
    out = run((REGEXP *)SvRV(Zorv_get_sv("self", 0)), "b");
    EXPECT_TRUE(died(out, "EVAL without pos change exceeded limit in regex")) << out;
    // Recursions that move on are not limited, and the matcher is whole after a die.
    EXPECT_EQ(run("^(a(?1)?b)$", std::string(1500, 'a') + std::string(1500, 'b')),
              "0-3000 0-3000");
    EXPECT_EQ(run("(a|b(?1))", "bba"), "0-3 0-3");
}

TEST_F(RegexecTest, CodeBlocksRunWhereTheMatchReachesThem) {
    Zorv_eval_pv("$::n = 0", 1);
    // (With a literal b the required substring ab would leave one try only.)
    EXPECT_EQ(run(code_pattern("a(?{ $::n++ })[bc]"), "xaab"), "2-4");
    EXPECT_EQ(var("n"), "2"); // one run per try that reached it
    // The block sees the subject as $_, pos() where it stands, and the try's groups.
    REGEXP *sees = code_pattern("(a)b(?{ $::seen = join ',', $_, pos(), $&, $1 })");
    EXPECT_EQ(run(sees, "xabc"), "1-3 1-2");
    EXPECT_EQ(var("seen"), "xabc,3,ab,a");
    // A condition.
    REGEXP *cond = code_pattern("^(?(?{ $::flag })a|b)");
    Zorv_eval_pv("$::flag = 1", 1);
    EXPECT_EQ(run(cond, "a"), "0-1");
    EXPECT_EQ(run(cond, "b"), "-");
    Zorv_eval_pv("$::flag = ''", 1);
    EXPECT_EQ(run(cond, "b"), "0-1");
    // A die in a block leaves the match, and the next one runs as usual.
    std::string out = run(code_pattern("a(?{ die \"boom\\n\" })"), "a");
    EXPECT_EQ(out, "died: boom\n");
    EXPECT_EQ(run(code_pattern("a(?{ 1 })b"), "ab"), "0-2");
}

// A match started from a code block, as a program's nested match op would start it.
void xs_inner(CV *) {
    const I32 ax = pop_mark() + 1;
    SV *subj = Zorv_sv_2mortal(Zorv_newSVpvn("xyzzy", 5));
    char *s = SvPVX(subj);
    const I32 ok = Zorv_regexec_flags(g_inner_rx, s, s + 5, s, 0, subj, nullptr, 0);
    const regexp *r = ReANY(g_inner_rx);
    g_inner_spans = ok ? std::to_string(r->offs[0].start) + "-" + std::to_string(r->offs[0].end)
                       : "-";
    ZV_stack_sp = ZV_stack_base + ax - 1;
}

TEST_F(RegexecTest, AMatchInsideACodeBlockLeavesTheOuterOneWhole) {
    Zorv_newXS("main::inner", xs_inner, __FILE__);
    // The inner pattern has code blocks too, fewer groups, and a loop.
    g_inner_rx = code_pattern("(?:z|y)+(?{ $::in = pos() })");
    REGEXP *outer = code_pattern("(a)(b)(?{ main::inner(); $::after = join ',', $1, $2, pos() })"
                                 "(?:c|d)+(e)");
    EXPECT_EQ(run(outer, "xabcde"), "1-6 1-2 2-3 5-6");
    EXPECT_EQ(g_inner_spans, "1-5");
    EXPECT_EQ(var("in"), "5");
    EXPECT_EQ(var("after"), "a,b,3");
    g_inner_rx = nullptr;
}

TEST_F(RegexecTest, TheLastCodeBlockResultIsCaretR) {
    Zorv_sv_setpv(GvSVn(ZV_replgv), "before");
    EXPECT_EQ(run(code_pattern("a(?{ 42 })b"), "ac"), "-");
    EXPECT_EQ(caret_r(), "before");
    EXPECT_EQ(run(code_pattern("a(?{ 42 })b"), "ab"), "0-2");
    EXPECT_EQ(caret_r(), "42");
    // Only the path that matched counts, and later blocks see it.
    EXPECT_EQ(run(code_pattern("(?:a(?{ 1 })x|a(?{ 2 }))(?{ $::r = $^R })y"), "ay"), "0-2");
    EXPECT_EQ(var("r"), "2");
    EXPECT_EQ(run(code_pattern("(?:a(?{ 1 })x|a(?{ 2 }))y"), "ay"), "0-2");
    EXPECT_EQ(caret_r(), "2");
    // A block after a recursion still gives the result.
    EXPECT_EQ(run(code_pattern("(a)(?{ 1 })(?1)(?{ 7 })"), "aa"), "0-2 0-1");
    EXPECT_EQ(caret_r(), "7");
    // A local in a block lasts until the match ends.
    Zorv_eval_pv("$::l = 'out'", 1);
    EXPECT_EQ(run(code_pattern("(?{ local $::l = 'in' })a(?{ $::seen = $::l })"), "a"), "0-1");
    EXPECT_EQ(var("seen"), "in");
    EXPECT_EQ(var("l"), "out");
}

TEST_F(RegexecTest, PostponedPatternsMatchInPlace) {
    EXPECT_EQ(run(code_pattern("^(??{ \"a\" x 2 })b"), "aab"), "0-3");
    EXPECT_EQ(run(code_pattern("^(??{ \"a\" x 2 })b"), "ab"), "-");
    // A compiled pattern runs as it is; its groups stay its own.
    Zorv_eval_pv("$::re = qr/(b+)/", 1);
    REGEXP *qr = code_pattern("(a)(??{ $::re })(c)");
    EXPECT_EQ(run(qr, "xabbc"), "1-5 1-2 4-5");
    // Backtracking goes into the inner pattern and out again.
    EXPECT_EQ(run(code_pattern("^(??{ 'a+' })ab$"), "aaab"), "0-4");
    EXPECT_EQ(run(code_pattern("^x(??{ '(?:a|ab)' })c"), "xabc"), "0-4");
    // A string is compiled once and kept on the variable, until it changes.
    Zorv_eval_pv("$::p = 'x+'", 1);
    REGEXP *var_pat = code_pattern("a(??{ $::p })b");
    EXPECT_EQ(run(var_pat, "axxb"), "0-4");
    SV *p = Zorv_get_sv("p", 0);
    ASSERT_TRUE(SvTYPE(p) >= SVt_PVMG);
    MAGIC *mg = Zorv_mg_find(p, ZORV_MAGIC_qr);
    ASSERT_NE(mg, nullptr);
    SV *const cached = mg->mg_obj;
    EXPECT_EQ(run(var_pat, "axb"), "0-3");
    mg = Zorv_mg_find(p, ZORV_MAGIC_qr);
    ASSERT_NE(mg, nullptr);
    EXPECT_EQ(mg->mg_obj, cached);
    Zorv_eval_pv("$::p = 'y'", 1);
    EXPECT_EQ(Zorv_mg_find(p, ZORV_MAGIC_qr), nullptr);
    EXPECT_EQ(run(var_pat, "axb"), "-");
    EXPECT_EQ(run(var_pat, "ayb"), "0-3");
    // An inner pattern of the other encoding reads the subject its own way.
    EXPECT_EQ(run(code_pattern("a(??{ \"\\x{100}\" })b"), "a\xc4\x80" "b", true), "0-4");
    EXPECT_EQ(run(code_pattern("\\x{100}(??{ 'b' })c"), "\xc4\x80" "bc", true), "0-4");
    // A recursion inside a postponed pattern is the inner pattern's.
    EXPECT_EQ(run(code_pattern("<(??{ '\\\\((?:[^()]|(?R))*\\\\)' })>"), "<(a(b))>"), "0-8");
}

TEST_F(RegexecTest, Utf8SubjectsMatchByCharacter) {
    EXPECT_EQ(spans("\xc3\xa9.", 0, "a\xc3\xa9\xc4\x80", true), "1-5");
    EXPECT_EQ(spans("^.{2}$", 0, "\xc3\xa9\xc4\x80", true), "0-4");
    EXPECT_EQ(spans("(.)\\1", 0, "x\xc4\x80\xc4\x80", true), "1-5 1-3");
    EXPECT_EQ(spans("(?<=\xc3\xa9)b", 0, "\xc3\xa9" "b", true), "2-3");
    EXPECT_EQ(spans("\\w+", 0, "\xc3\xa9t\xc3\xa9!", true), "0-5");
}

TEST_F(RegexecTest, DeepLoopsUseTheHeapNotTheStack) {
    // The matches run on a thread with a 256 KiB stack: a matcher that recursed
    // for each iteration would have under 10 bytes a level and overflow it,
    // while backtracking records on the heap take none of it. A child process
    // runs it so that an overflow fails this test alone.
    static std::string results;
    static void *(*const deep_matches)(void *) = [](void *) -> void * {
        // 30,000 iterations of a general loop: hundreds of slabs of records.
        std::string subject;
        for (int i = 0; i < 30000; i++)
            subject += "ab";
        results = spans("^(?:ab|c)*$", 0, subject);
        // A loop stops iterating at 32767.
        results += " " + spans("^(?:a|bc)*", 0, std::string(40000, 'a'));
        results += " " + spans("(?:a|b)*z", 0, std::string(2000, 'a'));
        return nullptr;
    };
    auto on_small_stack = [](void *) {
        // Each iteration's capture frame grows the save stack by its own size
        // alone, and the sanitizer's allocator copies on every growth: room
        // made once keeps the run from being quadratic.
        Zorv_savestack_grow_cnt(300000);
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        pthread_attr_setstacksize(&attr, 256 * 1024);
        pthread_t thread;
        const int failed = pthread_create(&thread, &attr, deep_matches, nullptr);
        pthread_attr_destroy(&attr);
        if (failed) {
            fputs("no thread", stderr);
            return;
        }
        pthread_join(thread, nullptr);
        fputs(results.c_str(), stderr);
    };
    const ChildResult r = run_in_child(on_small_stack, nullptr);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "0-60000 0-32767 -");
}

TEST_F(RegexecTest, StartsWhereTheCallerSays) {
    EXPECT_EQ(spans("a", 0, "abca", false, 1), "3-4");
    // The text before the start still counts for \b and look-behind.
    EXPECT_EQ(spans("\\bc", 0, "abc c", false, 1), "4-5");
    EXPECT_EQ(spans("(?<=b)c", 0, "abc", false, 2), "2-3");
}

} // namespace
