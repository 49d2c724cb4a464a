// What the optimiser makes of a pattern: its lengths, required substrings,
// anchoring, start class and rewritten loops; and that matching finds the same
// spans with and without it.
#include <string>
#include <vector>

#include "../../core/regex/regcomp_internal.h"
#include "../../core/regex/regtrie.h"
#include "harness.h"
#include "stderr_capture.h"

namespace {

using re_core::RExC_state;

constexpr U32 I = RXf_PMf_FOLD, M = RXf_PMf_MULTILINE, S = RXf_PMf_SINGLELINE, L = RXf_PMf_LOCALE;

class RegStudyTest : public ZorvTest {
  protected:
    void SetUp() override {
        ZorvTest::SetUp();
        ZV_errgv = Zorv_gv_fetchpv("@", GVopt_ADD, SVt_PV);
        // Matching on UTF-8 subjects loads the Unicode tables from the build tree.
        ZV_subname = Zorv_newSVpvn("main", 4);
        Zorv_av_push(Zorv_get_av("INC", GV_ADD), Zorv_newSVpv(ZORV_TEST_LIBDIR, 0));
    }
    void TearDown() override {
        for (REGEXP *rx : made_)
            SvREFCNT_dec((SV *)rx);
        made_.clear();
        ZV_reg_no_optimise = false;
        SvREFCNT_dec(ZV_subname);
        ZV_subname = nullptr;
        ZV_curpm = nullptr;
        ZV_errgv = nullptr;
        ZV_op = nullptr;
        ZV_dowarn = 0;
        ZorvTest::TearDown();
    }

    // The pattern, or null when it does not compile.
    REGEXP *compile(const std::string &pat, U32 flags = 0, bool utf8 = false,
                    bool optimise = true) {
        SV *sv = Zorv_sv_2mortal(Zorv_newSVpvn(pat.data(), pat.size()));
        if (utf8)
            SvFLAGS(sv) |= SVf_UTF8;
        ZV_reg_no_optimise = !optimise;
        REGEXP *volatile rx = nullptr;
        ZV_op = nullptr;
        Zorv_create_eval_scope(0);
        dJMPENV;
        int ret;
        JMPENV_PUSH(ret);
        if (ret == 0) {
            rx = Zorv_re_compile(sv, flags);
            Zorv_delete_eval_scope();
        }
        JMPENV_POP;
        ZV_stack_sp = ZV_stack_base;
        ZV_reg_no_optimise = false;
        REGEXP *const made = rx;
        if (made)
            made_.push_back(made);
        return made;
    }

    // The message a compilation dies with, "" when it compiles.
    std::string error(const std::string &pat) {
        if (compile(pat))
            return "";
        std::string msg = Zorv_sv_2pv_flags(GvSVn(ZV_errgv), nullptr, 0);
        if (msg.size() >= 2 && msg.compare(msg.size() - 2, 2, ".\n") == 0)
            msg.resize(msg.size() - 2);
        return msg;
    }

    static std::string show(const char *s, STRLEN len) {
        std::string out;
        for (STRLEN i = 0; i < len; i++) {
            const U8 c = (U8)s[i];
            char buf[8];
            if (c == '\n')
                out += "\\n";
            else if (c >= 32 && c < 127)
                out += (char)c;
            else
                snprintf(buf, sizeof buf, "\\x%02x", c), out += buf;
        }
        return out;
    }

    // "text@min" (anchored), "text@min..max" (floating; "inf" unbounded), "$"
    // marking a substring before the end; "-" when absent.
    static std::string substr(const reg_substr_entry &e, bool floating) {
        SV *sv = e.byte_substr ? e.byte_substr : e.utf8_substr;
        if (!sv)
            return "-";
        STRLEN len = SvCUR(sv);
        const bool tail = (SvFLAGS(sv) & SVf_TAIL) != 0;
        if (tail)
            len--; // the newline the search object adds
        std::string out =
            show(SvPVX(sv), len) + (tail ? "$" : "") + "@" + std::to_string(e.min_offset);
        if (floating)
            out += ".." +
                   (e.max_offset == I32_MAX ? std::string("inf") : std::to_string(e.max_offset));
        return out + "/" + std::to_string(e.end_shift);
    }

    // Minimum lengths, substrings and flags of the optimised pattern.
    static std::string summary(REGEXP *rx) {
        const regexp *r = ReANY(rx);
        const reg_substrs *t = r->substr_table;
        std::string out = "min " + std::to_string(r->minlen);
        if (r->minlen_ret != r->minlen)
            out += " ret " + std::to_string(r->minlen_ret);
        out += " fixed " + substr(t->substr_anchored, false);
        out += " float " + substr(t->substr_float, true);
        const SV *check =
            t->substr_check.byte_substr ? t->substr_check.byte_substr : t->substr_check.utf8_substr;
        const SV *fixed = t->substr_anchored.byte_substr ? t->substr_anchored.byte_substr
                                                         : t->substr_anchored.utf8_substr;
        out += check ? (check == fixed ? " check fixed" : " check float") : "";
        static const struct {
            U32 bit;
            const char *name;
        } names[] = {{RXf_ANCH_BOL, "BOL"},           {RXf_ANCH_MBOL, "MBOL"},
                     {RXf_ANCH_SBOL, "SBOL"},         {RXf_ANCH_GPOS, "GPOS"},
                     {RXf_GPOS_FLOAT, "GPOS_FLOAT"},  {RXf_NOSCAN, "NOSCAN"},
                     {RXf_CHECK_ALL, "CHECK_ALL"},    {RXf_USE_INTUIT_NOML, "INTUIT"},
                     {RXf_INTUIT_TAIL, "INTUIT_TAIL"}};
        for (const auto &n : names)
            if (r->extflags & n.bit)
                out += std::string(" ") + n.name;
        if (r->engine_flags & re_core::INTF_SKIP)
            out += " SKIP";
        if (r->engine_flags & re_core::INTF_IMPLICIT)
            out += " IMPLICIT";
        if (r->gpos_offset)
            out += " gofs " + std::to_string(r->gpos_offset);
        return out;
    }

    static std::string members(const regnode_charclass *cl) {
        std::string out;
        for (int c = 0; c < 256; c++) {
            if (!ANYOF_BIT(cl, c))
                continue;
            int e = c;
            while (e + 1 < 256 && ANYOF_BIT(cl, e + 1))
                e++;
            const char one[2] = {(char)c, 0}, last[2] = {(char)e, 0};
            out += show(one, 1);
            if (e > c)
                out += (e > c + 1 ? "-" : "") + show(last, 1);
            c = e;
        }
        return out;
    }

    // "[members]" with its flags for a computed class, the node's name when the
    // first node is the class, "none".
    static std::string start_class(REGEXP *rx) {
        const regnode_charclass *cl = REG_PROGRAM(rx)->start_class;
        if (!cl)
            return "none";
        const regnode *prog = REG_PROGRAM(rx)->program;
        if (((const regnode *)cl > prog && (const regnode *)cl < prog + REG_PROGRAM(rx)->proglen) ||
            ZV_regkind[cl->type] == TRIE)
            return ZV_reg_name[cl->type];
        std::string out = "[" + members(cl) + "]";
        static const struct {
            U8 bit;
            const char *name;
        } names[] = {{CLASSf_LOCALE, "LOCALE"},   {CLASSf_FOLD, "FOLD"},
                     {CLASSf_NAMED, "NAMED"},     {CLASSf_EOS, "EOS"},
                     {CLASSf_UNICODE, "UNICODE"}, {CLASSf_UNICODE_ALL, "UNICODE_ALL"}};
        for (const auto &n : names)
            if (cl->flags & n.bit)
                out += std::string(" ") + n.name;
        if (cl->flags & CLASSf_NAMED)
            out += " bits " + std::to_string(cl->class_bits);
        return out;
    }

    static I32 units(const regnode *p) {
        switch (p->type) {
        case EXACT:
        case EXACTF:
        case EXACTFL:
            return 1 + (p->flags + 3) / 4;
        case ANYOF:
            return (p->flags & CLASSf_LARGE) ? 12 : 11;
        default:
            return 1 + regarglen[p->type];
        }
    }

    // "n:NAME<detail>->next" for every node; no-op leftovers of rewrites are left out.
    static std::string dump(REGEXP *rx) {
        reg_program *prog = REG_PROGRAM(rx);
        regnode *const base = prog->program;
        std::string out;
        for (regnode *p = base + 1; p < base + 1 + prog->proglen; p += units(p)) {
            if (p->type == OPTIMIZED && !p->next_off)
                continue;
            if (!out.empty())
                out += " ";
            out += std::to_string(p - base) + ":" + ZV_reg_name[p->type];
            switch (p->type) {
            case EXACT:
            case EXACTF:
            case EXACTFL:
                out += "<" + show(STRING(p), p->flags) + ">";
                break;
            case CURLY:
            case CURLYN:
            case CURLYM:
            case CURLYX:
                out +=
                    "{" + std::to_string(CURLY_MIN(p)) + "," + std::to_string(CURLY_MAX(p)) + "}";
                if (p->type != CURLY)
                    out += "[" + std::to_string(p->flags) + "]";
                break;
            case WHILEM:
            case IFMATCH:
            case UNLESSM:
                out += "[" + std::to_string(p->flags) + "]";
                break;
            default:
                break;
            }
            if (regnode *next = Zorv_regnext(p))
                out += "->" + std::to_string(next - base);
            if (p->type == END)
                break;
        }
        return out;
    }

    // "-" when there is no match, else "start-end" per group, "." for an unset group.
    static std::string spans(REGEXP *rx, const std::string &subject, bool utf8) {
        SV *subj = Zorv_sv_2mortal(Zorv_newSVpvn(subject.data(), subject.size()));
        if (utf8)
            SvFLAGS(subj) |= SVf_UTF8;
        char *s = SvPVX(subj);
        if (!Zorv_regexec_flags(rx, s, s + subject.size(), s, 0, subj, nullptr, 0))
            return "-";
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

    // Whether the two compilations of a pattern match differently.
    static bool differs(REGEXP *plain, REGEXP *optimised, const std::string &subj, bool utf8,
                        bool whole_only) {
        std::string want = spans(plain, subj, utf8), got = spans(optimised, subj, utf8);
        if (whole_only) {
            want = want.substr(0, want.find(' '));
            got = got.substr(0, got.find(' '));
        }
        return want != got;
    }
    // Drops whole characters while the difference stays, to make a failure readable.
    std::string reduce(std::string pat, U32 flags, const std::string &subj, bool utf8,
                       bool whole_only) {
        for (bool progress = true; progress;) {
            progress = false;
            for (size_t len = 4; len >= 1 && !progress; len--)
                for (size_t i = 0; i + len <= pat.size() && !progress; i++) {
                    auto starts = [&](size_t at) {
                        return at >= pat.size() || ((U8)pat[at] & 0xC0) != 0x80;
                    };
                    if (!starts(i) || !starts(i + len))
                        continue;
                    const std::string shorter = pat.substr(0, i) + pat.substr(i + len);
                    REGEXP *a = compile(shorter, flags, utf8, false);
                    REGEXP *b = compile(shorter, flags, utf8, true);
                    if (a && b && differs(a, b, subj, utf8, whole_only)) {
                        pat = shorter;
                        progress = true;
                    }
                }
        }
        return pat;
    }

    std::vector<REGEXP *> made_;
};

TEST_F(RegStudyTest, MeasuresLengthsAndFindsTheRequiredSubstrings) {
    const struct {
        const char *pattern;
        U32 flags;
        const char *summary;
    } cases[] = {
        {"abc", 0, "min 3 fixed abc@0/0 float - check fixed CHECK_ALL INTUIT"},
        {"a(?:b|cd)e", 0, "min 3 fixed a@0/2 float e@2..3/0 check float INTUIT"},
        // Counted literals repeat; a range commits the run and goes on floating.
        {"x{3}y", 0, "min 4 fixed xxxy@0/0 float - check fixed CHECK_ALL INTUIT"},
        {"ax{2,5}", 0, "min 3 fixed axx@0/0 float xx@1..4/0 check fixed INTUIT"},
        {"x+y", 0, "min 2 fixed x@0/1 float xy@0..inf/0 check float INTUIT SKIP"},
        // Of two runs as long, the earlier stays unless the later ends the subject.
        {"ab(?:x|y)cd", 0, "min 5 fixed ab@0/3 float - check fixed INTUIT"},
        {"ab(?:x|y)cd$", 0, "min 5 fixed cd$@3/0 float - check fixed INTUIT INTUIT_TAIL"},
        {"ab$", M, "min 2 fixed ab$@0/0 float - check fixed CHECK_ALL INTUIT INTUIT_TAIL"},
        // Anchors.
        {"^abc", 0, "min 3 fixed abc@0/0 float - check fixed BOL INTUIT"},
        {"\\Aab", 0, "min 2 fixed ab@0/0 float - check fixed SBOL NOSCAN INTUIT"},
        {"\\Gab", 0, "min 2 fixed ab@0/0 float - check fixed GPOS NOSCAN CHECK_ALL"},
        {"a\\Gb", 0, "min 2 fixed ab@0/0 float - check fixed GPOS NOSCAN CHECK_ALL gofs 1"},
        {"a+\\Gb", 0, "min 2 fixed a@0/1 float ab@0..inf/0 check float GPOS_FLOAT INTUIT SKIP"},
        {".*foo", 0, "min 3 fixed - float foo@0..inf/0 check float MBOL INTUIT IMPLICIT"},
        {".*foo", S, "min 3 fixed - float foo@0..inf/0 check float SBOL INTUIT IMPLICIT"},
        {"(.*)\\1", 0, "min 0 fixed - float -"},
        {"(?=.*)a", 0, "min 1 fixed a@0/0 float - check fixed INTUIT"},
        // Look-behinds take nothing; groups keep the whole match from being the check.
        {"(?<=ab)c", 0, "min 1 fixed c@0/0 float - check fixed INTUIT"},
        {"(a)bc", 0, "min 3 fixed abc@0/0 float - check fixed INTUIT"},
        // Several alternatives at the top: no substrings.
        {"abc|de", 0, "min 2 fixed - float -"},
        // Characters count on UTF-8 patterns.
        {"\xc3\xa9+x\xc4\x80", 0,
         "min 3 fixed \\xc3\\xa9@0/2 float \\xc3\\xa9x\\xc4\\x80@0..inf/0 check float INTUIT"},
    };
    for (const auto &c : cases) {
        const bool utf8 = strchr(c.pattern, '\xc3') != nullptr;
        REGEXP *rx = compile(c.pattern, c.flags, utf8);
        ASSERT_NE(rx, nullptr) << c.pattern;
        EXPECT_EQ(summary(rx), c.summary) << "/" << c.pattern << "/";
    }
}

TEST_F(RegStudyTest, LengthsAllowForFoldsAndKeepRepeatedTextBounded) {
    // Under /i the three characters of U+03B9 U+0308 U+0301 match the one of U+0390.
    REGEXP *rx = compile("\xce\xb9\xcc\x88\xcc\x81", I, true);
    EXPECT_EQ(ReANY(rx)->minlen, 1);
    EXPECT_EQ(spans(rx, "\xce\x90", true), "0-2");

    // Nested counts: the text is spelled out only as far as it stays small.
    rx = compile("(?:(?:a{300}){300}){300}b");
    EXPECT_EQ(ReANY(rx)->minlen, 27000001);
    EXPECT_EQ(SvCUR(ReANY(rx)->substr_table->substr_anchored.byte_substr), 300u);
}

TEST_F(RegStudyTest, RewritesLoopsAndNumbersTheGeneralOnes) {
    const struct {
        const char *pattern;
        const char *program;
    } cases[] = {
        // One character in a group: CURLYN captures it.
        {"(a)*", "1:CURLYN{0,32767}[1]->11 3:NOTHING->5 5:EXACT<a>->7 7:CLOSE->9 9:WHILEM[0] "
                 "10:NOTHING->11 11:END"},
        // A fixed-length body: CURLYM, capturing the group in its flags.
        {"(?:ab)+c", "1:CURLYM{1,32767}[0]->7 3:EXACT<ab>->5 5:SUCCEED 6:NOTHING->7 7:EXACT<c>->9 "
                     "9:END"},
        {"(ab)+c", "1:CURLYM{1,32767}[1]->11 3:OPTIMIZED->5 5:EXACT<ab>->9 7:OPTIMIZED->9 "
                   "9:SUCCEED 10:NOTHING->11 11:EXACT<c>->13 13:END"},
        // A variable body stays a general loop; unbounded, it gets cache slot 1 of 1.
        // (The alternation became a trie; the branches behind it are unreachable.)
        {"(?:a|bc)+", "1:CURLYX{1,32767}[0]->11 3:TRIE->10 6:BRANCH->9 9:TAIL->10 10:WHILEM[17] "
                      "11:NOTHING->12 12:END"},
        // A body holding a quantified group is not that one group.
        {"(?:(a){2})+", "1:CURLYX{1,32767}[0]->14 3:CURLYN{2,2}[1]->13 5:NOTHING->7 7:EXACT<a>->9 "
                        "9:CLOSE->11 11:WHILEM[0] 12:NOTHING->13 13:WHILEM[33] 14:NOTHING->15 "
                        "15:END"},
        {"((a){2})+", "1:CURLYX{1,32767}[0]->18 3:OPEN->5 5:CURLYN{2,2}[2]->15 7:NOTHING->9 "
                      "9:EXACT<a>->11 11:CLOSE->13 13:WHILEM[0] 14:NOTHING->15 15:CLOSE->17 "
                      "17:WHILEM[33] 18:NOTHING->19 19:END"},
        // Inside a piece that must match twice, what follows a loop depends on the
        // count: the inner loop gets no slot.
        {"(?:(?:a|bc)*d){2,}",
         "1:CURLYX{2,32767}[0]->17 3:CURLYX{0,32767}[0]->13 5:TRIE->12 8:BRANCH->11 11:TAIL->12 "
         "12:WHILEM[0] 13:NOTHING->14 14:EXACT<d>->16 16:WHILEM[33] 17:NOTHING->18 18:END"},
        // Literals join, and next offsets skip no-op nodes.
        {"ab(?:)cd", "1:EXACT<abcd>->6 6:END"},
        {"(?:a|b)c", "1:TRIE->8 4:BRANCH->7 7:TAIL->8 8:EXACT<c>->10 10:END"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(dump(compile(c.pattern)), c.program) << "/" << c.pattern << "/";

    // Long literal runs the parser split join up to 255 bytes.
    EXPECT_EQ(REG_PROGRAM(compile(std::string(200, 'a')))->program[1].flags, 200);

    // Only 15 loops get slots of the cache.
    std::string many;
    for (int i = 0; i < 16; i++)
        many += "(?:a|bc)*";
    REGEXP *rx = compile(many);
    std::vector<int> slots;
    for (regnode *p = REG_PROGRAM(rx)->program + 1; p->type != END; p += units(p))
        if (p->type == WHILEM)
            slots.push_back(p->flags);
    ASSERT_EQ(slots.size(), 16u);
    for (int i = 0; i < 15; i++)
        EXPECT_EQ(slots[i], (i + 1) | (15 << 4)) << i;
    EXPECT_EQ(slots[15], 0);

    // A loop studied again through a recursion keeps its slot.
    rx = compile("((?:a|bc)*)(?1)");
    for (regnode *p = REG_PROGRAM(rx)->program + 1; p->type != END; p += units(p)) {
        if (p->type == WHILEM) {
            EXPECT_EQ(p->flags, 1 | (1 << 4));
        }
    }
}

TEST_F(RegStudyTest, LoopsOverAGroupCaptureTheSameInEveryForm) {
    // Each pattern as parsed (general loops only) and as the optimiser rewrites
    // it (CURLYN, CURLYM, or a general loop still).
    const struct {
        const char *pattern;
        const char *subject;
        const char *spans;
    } cases[] = {
        // A quantified group that repeated no time is unset, also when an
        // earlier pass of the enclosing loop set it.
        {"^(a(b)?)+$", "aba", "0-3 2-3 ."},
        {"^(a(bc)?)+$", "abca", "0-4 3-4 ."},
        {"^(a(b+)?)+$", "abba", "0-4 3-4 ."},
        {"^(a(b|cd)?)+$", "acda", "0-4 3-4 ."},
        {"^(a(b)?\?)+$", "aba", "0-3 2-3 ."},
        {"^(a(b+)?\?)+$", "abba", "0-4 3-4 ."},
        {"^(a(b)*)*$", "abba", "0-4 3-4 ."},
        {"^(?:a(b){0,2}){1,3}$", "abba", "0-4 ."},
        {"^(?:a(bc){0,1})+?$", "abca", "0-4 ."},
        {"^(?:a(b+){0})+$", "aa", "0-2 ."},
        // Otherwise it keeps its last repetition.
        {"^(a(b)?)+$", "abab", "0-4 2-4 3-4"},
        {"^(a(b+)?)+$", "abab", "0-4 2-4 3-4"},
        {"^(a(b)?)+$", "aab", "0-3 1-3 2-3"},
        // A group that is only a part of the loop's body keeps what it took last.
        {"^(a(?:x|(b))?)+$", "aba", "0-3 2-3 1-2"},
        {"^(?:(a)|b)+$", "ab", "0-2 0-1"},
    };
    for (const auto &c : cases)
        for (bool optimise : {false, true})
            EXPECT_EQ(spans(compile(c.pattern, 0, false, optimise), c.subject, false), c.spans)
                << "/" << c.pattern << "/ on \"" << c.subject << "\""
                << (optimise ? "" : " without the optimiser");
}

TEST_F(RegStudyTest, BuildsTheStartClass) {
    const struct {
        const char *pattern;
        U32 flags;
        const char *start_class;
    } cases[] = {
        {"a?b", 0, "[ab]"},
        {"[ab]?c", 0, "[a-c]"},
        // A character-class escape may match characters above 255, and on a UTF-8
        // subject \\w and \\s match some between 128 and 255 too.
        {"a?\\d", 0, "[0-9a] UNICODE_ALL"},
        {"a?\\s", 0, "[\\x09\\n\\x0c\\x0d a\\x85\\xa0] UNICODE_ALL"},
        {"a?\\w", 0, "[0-9A-Z_a-z\\x80-\\xff] UNICODE_ALL"},
        {"a?\\R", 0, "[\\n-\\x0da\\x85] UNICODE_ALL"},
        {"(?=x?)\\w", 0, "[0-9A-Z_a-z\\x80-\\xff] UNICODE_ALL"},
        // Under locale a named class is left to the match.
        {"a?\\w", L, "[a] LOCALE NAMED UNICODE_ALL bits 1"},
        // A look-ahead narrows the class, unless it may match the empty string.
        {"(?=[ab])\\w+", 0, "ANYOF"},
        {"(?=a?)[bc]", 0, "[bc]"},
        {"(?=x?)(?=[ab]).", 0, "[ab]"},
        // A folded literal folds the class.
        {"a?b", I, "[ab] FOLD UNICODE_ALL"},
        {"(?i:a)?b", 0, "[ab] FOLD UNICODE_ALL"},
        // Latin-1 letters fold on UTF-8 subjects.
        {"(?=x?)(?i:\xe9)", 0, "[\\xc9\\xe9] FOLD UNICODE_ALL"},
        // What may match the empty string, or anything, makes no class.
        {"x*", 0, "none"},
        {"a?[^a]", 0, "none"},
        {"a?.", S, "none"},
        {"a?\\C", 0, "none"},
        {"(?:a|b+)e", 0, "none"},
        {"a?(?:b|c)", 0, "none"},
        // The dot leaves out the newline only.
        {"a*.x", 0, "none"},
        // The first node itself, when it tests one position.
        {"\\d+", 0, "DIGIT"},
        {"\\bfoo", 0, "BOUND"},
        {"(?i)foo", 0, "EXACTF"},
        {"(?=[ab])\\w", 0, "ANYOF"},
        {".x", 0, "none"},
        // A literal at the start is the anchored substring instead.
        {"foo", 0, "none"},
        // Several alternatives at the top.
        {"a|b+", 0, "none"},
        // A trie first: its words are scanned for.
        {"(?:ab|cd)e", 0, "AHOCORASICK"},
        {"a|b", 0, "AHOCORASICK"},
        {"abcde|fghij|klmno", 0, "AHOCORASICKC"},
        {"ab|", 0, "none"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(start_class(compile(c.pattern, c.flags)), c.start_class)
            << "/" << c.pattern << "/";

    // A class with members above 255 keeps them when united with one without.
    REGEXP *rx = compile("a?[\\x{100}b]");
    EXPECT_EQ(start_class(rx), "[ab] UNICODE");
}

TEST_F(RegStudyTest, ClassOperationsAllowFalsePositivesOnly) {
    RExC_state st;
    memset(&st, 0, sizeof st);
    regnode_charclass cl, other;

    re_core::S_cl_init(&st, &cl);
    EXPECT_TRUE(re_core::S_cl_is_anything(&cl));
    EXPECT_EQ(cl.flags, CLASSf_EOS | CLASSf_UNICODE_ALL);
    cl.bitmap[0] &= 0xFE;
    EXPECT_FALSE(re_core::S_cl_is_anything(&cl)); // one byte missing
    memset(cl.bitmap, 0, sizeof cl.bitmap);
    cl.class_bits = 0x3; // \w and \W
    EXPECT_TRUE(re_core::S_cl_is_anything(&cl));

    // Intersecting with a class that describes wide members narrows to it.
    re_core::S_cl_init(&st, &cl);
    memset(&other, 0, sizeof other);
    other.type = ANYOF;
    other.flags = CLASSf_UNICODE;
    other.arg1 = 7;
    ANYOF_SET(&other, 'q');
    re_core::S_cl_and(&cl, &other);
    EXPECT_EQ(cl.flags, CLASSf_UNICODE);
    EXPECT_EQ(cl.arg1, 7u);
    EXPECT_EQ(members(&cl), "q");

    // An inverted class adds every byte it leaves out, and the wide characters.
    memset(&cl, 0, sizeof cl);
    cl.type = ANYOF;
    ANYOF_SET(&cl, 'z');
    memset(&other, 0, sizeof other);
    other.type = ANYOF;
    other.flags = CLASSf_INVERT;
    memset(other.bitmap, 0xFF, sizeof other.bitmap);
    other.bitmap['a' >> 3] &= (U8) ~(1u << ('a' & 7));
    other.bitmap['z' >> 3] &= (U8) ~(1u << ('z' & 7));
    re_core::S_cl_or(&st, &cl, &other);
    EXPECT_EQ(members(&cl), "az");
    EXPECT_EQ(cl.flags, CLASSf_UNICODE_ALL);

    // Folding on one side only gives up.
    memset(&cl, 0, sizeof cl);
    cl.type = ANYOF;
    memset(&other, 0, sizeof other);
    other.type = ANYOF;
    other.flags = CLASSf_FOLD;
    re_core::S_cl_or(&st, &cl, &other);
    EXPECT_TRUE(re_core::S_cl_is_anything(&cl));
}

TEST_F(RegStudyTest, WarnsOfQuantifiedZeroLengthPieces) {
    ZV_dowarn = G_WARN_ON;
    StderrCapture err;
    compile("(?=a){2}");
    EXPECT_EQ(err.take(), "Quantifier unexpected on zero-length expression in regex; marked by "
                          "<-- HERE in m/(?=a){2} <-- HERE /.\n");
    compile("(?=a)?");
    compile("(a?){2}");
    EXPECT_EQ(err.take(), "");
}

TEST_F(RegStudyTest, AlternationsReadTheTrieBufferSize) {
    compile("foo|bar|baz");
    SV *maxbuf = Zorv_get_sv("\022E_TRIE_MAXBUF", 0);
    ASSERT_NE(maxbuf, nullptr);
    EXPECT_EQ(SvIVX(maxbuf), 65536);
    Zorv_sv_setiv(maxbuf, -1);
    REGEXP *rx = compile("foo|bar");
    EXPECT_EQ(SvIVX(maxbuf), -1);
    EXPECT_EQ(REG_PROGRAM(rx)->program[1].type, BRANCH);
}

// The first trie node of a program and its record, or nulls.
const regnode *S_trie_node(REGEXP *rx) {
    reg_program *prog = REG_PROGRAM(rx);
    for (regnode *p = prog->program + 1; p < prog->program + 1 + prog->proglen; p++)
        if (p->type == TRIE || p->type == TRIEC)
            return p;
    return nullptr;
}
const reg_trie_data *S_trie(REGEXP *rx) {
    const regnode *n = S_trie_node(rx);
    return n ? (const reg_trie_data *)REG_PROGRAM(rx)->data->data[NODE_ARG(n)] : nullptr;
}

// "TRIE EXACT, 3 words from state 1, 3..3 long", then the words that go on after
// their literal ("jump w...") and the chains of repeated words ("next a>b").
std::string S_describe_trie(REGEXP *rx) {
    const regnode *n = S_trie_node(rx);
    if (!n)
        return "no trie";
    const reg_trie_data *t = S_trie(rx);
    std::string out = std::string(ZV_reg_name[n->type]) + " " + ZV_reg_name[n->flags] + ", " +
                      std::to_string(t->wordcount) + " words from state " +
                      std::to_string(t->startstate) + ", " + std::to_string(t->minlen) + ".." +
                      std::to_string(t->maxlen) + " long";
    if (t->jump) {
        out += ", jump";
        for (U32 w = 1; w <= t->wordcount; w++)
            if (t->jump[w])
                out += " " + std::to_string(w);
    }
    if (t->nextword)
        for (U32 w = 1; w <= t->wordcount; w++)
            if (t->nextword[w])
                out += ", next " + std::to_string(w) + ">" + std::to_string(t->nextword[w]);
    return out;
}

// The state reached from the start state by the characters of a byte text, 0 when none.
U32 S_trie_walk(const reg_trie_data *t, const reg_trie_state *states, const char *text) {
    U32 s = t->startstate;
    for (const char *p = text; *p && s; p++)
        s = trie_transition(t, states, s, t->charmap[(U8)*p]);
    return s;
}

TEST_F(RegStudyTest, MakesTriesOfLiteralAlternations) {
    const struct {
        const char *pattern;
        U32 flags;
        const char *trie;
        const char *program; // the first nodes, "" to leave out
    } cases[] = {
        {"foo|bar", 0, "TRIE EXACT, 2 words from state 1, 3..3 long", "1:TRIE->7"},
        // A common prefix goes in front of the trie.
        // (The branches behind a trie are left unreachable.)
        {"foo|foobar|fob", 0, "TRIE EXACT, 3 words from state 3, 1..4 long",
         "1:EXACT<fo>->3 3:TRIE->11 8:BRANCH->11 11:END"},
        {"ab|ab|cd", 0, "TRIE EXACT, 3 words from state 1, 2..2 long, next 1>2", ""},
        {"x|y|x|x", 0, "TRIEC EXACT, 4 words from state 1, 1..1 long, next 1>3, next 3>4", ""},
        // One word repeated is one literal.
        {"ab|ab", 0, "no trie", "1:EXACT<ab>->7"},
        // Runs that span 10 units carry the bitmap of the first bytes in the node.
        {"abcde|fghij|klmno", 0, "TRIEC EXACT, 3 words from state 1, 5..5 long", ""},
        {"a|b|c", 0, "TRIE EXACT, 3 words from state 1, 1..1 long", ""},
        // A word that may be empty needs no bitmap test first.
        {"abcde|fghij|", 0, "TRIE EXACT, 3 words from state 1, 0..5 long", ""},
        // A run needs two literal alternatives.
        {"foo|x+|bar", 0, "no trie", ""},
        {"x+|foo|bar", 0, "TRIE EXACT, 2 words from state 1, 3..3 long",
         "1:BRANCH->5 2:PLUS->11 3:EXACT<x> 5:BRANCH->11 6:TRIE->11 8:BRANCH->11 11:END"},
        {"foo|bar|x+", 0, "TRIE EXACT, 2 words from state 1, 3..3 long",
         "1:BRANCH->7 2:TRIE->11 4:BRANCH->7 7:BRANCH->11 8:PLUS->11"},
        // Words that go on after their literal jump there.
        {"(?:foo|bar)baz", 0, "TRIE EXACT, 2 words from state 1, 3..3 long", ""},
        {"(?:fooX*|bar)baz", 0, "TRIE EXACT, 2 words from state 1, 3..3 long, jump 1", ""},
        {"(?:a(b)|ac|a(d)e)", 0, "TRIE EXACT, 3 words from state 1, 1..2 long, jump 1 3, next 1>3",
         ""},
        // Folded literals make tries in UTF-8 patterns, or of ASCII words.
        {"(?i)foo|bar", 0, "TRIE EXACTF, 2 words from state 1, 3..3 long", ""},
        {"(?i)caf\\xe9|bar", 0, "no trie", ""},
        {"(?i)foo|b\\x{100}r", 0, "TRIE EXACTF, 2 words from state 1, 3..3 long", ""},
        // Characters above 255 take no common prefix out.
        {"\\x{100}ab|\\x{100}ac", 0, "TRIE EXACT, 2 words from state 1, 3..3 long", ""},
    };
    for (const auto &c : cases) {
        REGEXP *rx = compile(c.pattern, c.flags);
        ASSERT_NE(rx, nullptr) << c.pattern;
        EXPECT_EQ(S_describe_trie(rx), c.trie) << "/" << c.pattern << "/";
        if (*c.program) {
            EXPECT_EQ(dump(rx).substr(0, strlen(c.program)), c.program)
                << "/" << c.pattern << "/: " << dump(rx);
        }
    }

    // The wide characters have a map of their own.
    REGEXP *rx = compile("\\x{100}ab|\\x{100}ac");
    EXPECT_NE(REG_PROGRAM(rx)->data->data[NODE_ARG(S_trie_node(rx)) + 1], nullptr);
    rx = compile("foo|bar");
    EXPECT_EQ(REG_PROGRAM(rx)->data->data[NODE_ARG(S_trie_node(rx)) + 1], nullptr);
}

TEST_F(RegStudyTest, StudiesPatternsWithTriesAgain) {
    const struct {
        const char *pattern;
        const char *summary;
    } cases[] = {
        // A trie at the top is measured by its words.
        {"foo|bar", "min 3 fixed - float -"},
        {"a|bcd|ef", "min 1 fixed - float -"},
        // The prefix taken out is the fixed substring.
        {"foo|foobar|fob", "min 3 fixed fo@0/1 float - check fixed INTUIT"},
        // So is the one word of an alternation of it alone.
        {"ab|ab", "min 2 fixed ab@0/0 float - check fixed CHECK_ALL INTUIT"},
        // Words that go on count what follows them.
        {"(?:fooX*|bar)baz", "min 6 fixed - float baz@3..inf/0 check float INTUIT"},
        {"(?:ab(?:cd)+|x)y", "min 2 fixed - float y@1..inf/0 check float INTUIT"},
    };
    for (const auto &c : cases) {
        REGEXP *rx = compile(c.pattern);
        ASSERT_NE(rx, nullptr) << c.pattern;
        EXPECT_EQ(summary(rx), c.summary) << "/" << c.pattern << "/";
    }
}

TEST_F(RegStudyTest, BothTrieCompilersBuildTheSameAutomaton) {
    const char *const patterns[] = {"foo|foobar|fob|bar|baz|qux", "she|he|his|hers",
                                    "a|ab|abc|abcd|b|bc|c", "(?:x|xy|yx|y)z"};
    SV *maxbuf = Zorv_get_sv("\022E_TRIE_MAXBUF", GV_ADD);
    for (const char *pat : patterns) {
        Zorv_sv_setiv(maxbuf, 65536);
        REGEXP *table = compile(pat);
        Zorv_sv_setiv(maxbuf, 0);
        REGEXP *lists = compile(pat);
        const reg_trie_data *a = S_trie(table), *b = S_trie(lists);
        ASSERT_TRUE(a && b) << pat;
        ASSERT_EQ(a->statecount, b->statecount) << pat;
        ASSERT_EQ(a->uniquecharcount, b->uniquecharcount) << pat;
        for (U32 s = 1; s < a->statecount; s++) {
            EXPECT_EQ(a->states[s].wordnum, b->states[s].wordnum) << pat << " state " << s;
            for (U32 id = 1; id <= a->uniquecharcount; id++)
                EXPECT_EQ(trie_transition(a, a->states, s, id),
                          trie_transition(b, b->states, s, id))
                    << pat << " state " << s << " id " << id;
        }
    }
    Zorv_sv_setiv(maxbuf, 65536);
}

TEST_F(RegStudyTest, GivesALeadingTrieAFailureTable) {
    REGEXP *rx = compile("abcd|cdx");
    const regnode *stclass = (const regnode *)REG_PROGRAM(rx)->start_class;
    ASSERT_NE(stclass, nullptr);
    EXPECT_EQ(stclass->type, AHOCORASICK);
    const reg_ac_data *aho = (const reg_ac_data *)REG_PROGRAM(rx)->data->data[NODE_ARG(stclass)];
    const reg_trie_data *t = S_trie(rx);
    EXPECT_EQ(aho->fail[S_trie_walk(t, t->states, "abc")], S_trie_walk(t, t->states, "c"));
    EXPECT_EQ(aho->fail[S_trie_walk(t, t->states, "ab")], 1u);
    EXPECT_EQ(aho->fail[1], 0u); // a failure at the root leaves the automaton
    // "abcd" ends word 1; "cd" ends none and inherits none.
    EXPECT_EQ(aho->states[S_trie_walk(t, t->states, "abcd")].wordnum, 1);
    EXPECT_EQ(aho->states[S_trie_walk(t, t->states, "cd")].wordnum, 0);

    // A word that ends inside another is inherited from the failure state.
    rx = compile("abcd|bc");
    aho = (const reg_ac_data *)REG_PROGRAM(rx)->data->data[NODE_ARG(REG_PROGRAM(rx)->start_class)];
    t = S_trie(rx);
    EXPECT_EQ(t->states[S_trie_walk(t, t->states, "abc")].wordnum, 0);
    EXPECT_EQ(aho->states[S_trie_walk(t, t->states, "abc")].wordnum, 2);

    // Nothing to scan for when a word may be empty.
    EXPECT_EQ(start_class(compile("ab|")), "none");
}

TEST_F(RegStudyTest, DeepNestingIsStudiedWithinTheStack) {
    std::string deep;
    for (int i = 0; i < 900; i++)
        deep += "(?:a|";
    deep += "b";
    for (int i = 0; i < 900; i++)
        deep += ")*";
    REGEXP *rx = compile(deep);
    ASSERT_NE(rx, nullptr);
    EXPECT_EQ(ReANY(rx)->minlen, 0);
}

// ---- generated patterns, matched with and without the optimiser ----

// A small deterministic generator (the test must be the same on every run).
struct Rng {
    U64 state;
    U32 next() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return (U32)(state >> 33);
    }
    U32 below(U32 n) { return next() % n; }
    bool chance(U32 percent) { return below(100) < percent; }
};

// What a negative look-around leaves in the groups inside it is not defined:
// such groups are not generated.
struct PatternGen {
    Rng &rng;
    bool utf8;
    int groups = 0;
    bool negated = false;
    // A group that a later part of the pattern may find reset by backtracking
    // (in a quantified piece or an alternative) is not referred back to: see the
    // backreference case of the test below.
    std::vector<int> safe;
    int nest = 0;     // quantifiers around the piece being generated
    int max_nest = 0; // nested quantifiers backtrack exponentially: shorter subjects

    std::string negative(int depth) {
        const bool was = negated;
        negated = true;
        std::string out = alternation(depth);
        negated = was;
        return out;
    }
    std::string negative_fixed() {
        std::string out = fixed();
        for (size_t i = 0; i < out.size(); i++)
            if (out[i] == '(' && (i + 1 >= out.size() || out[i + 1] != '?'))
                out.insert(i + 1, "?:");
        return out;
    }

    std::string literal() {
        static const char *const plain[] = {"a", "b", "c", "ab", "ba", "abc", "aa", " ", "1"};
        static const char *const wide[] = {"a", "b", "\xc3\xa9", "a\xc3\xa9", "\xc4\x80"};
        return utf8 ? wide[rng.below(5)] : plain[rng.below(9)];
    }
    // A piece of fixed length, for look-behinds.
    std::string fixed() {
        static const char *const parts[] = {"a",   "b",         "ab",   ".",   "[ab]",     "\\w",
                                            "\\d", "(?:ab|ba)", "a{2}", "(a)", "(?:a(b))", "[^a]"};
        std::string out = parts[rng.below(12)];
        if (rng.chance(30))
            out += parts[rng.below(12)];
        return out;
    }
    // An alternation of literals, which the optimiser makes a trie of: words with
    // common prefixes, duplicates and empty ones, some going on after their literal.
    std::string words(int depth) {
        static const char *const plain[] = {"a", "ab", "abc", "b", "ba", "bab", "aa", "c", "ca"};
        static const char *const wide[] = {"a",
                                           "ab",
                                           "\xc3\xa9",
                                           "a\xc3\xa9",
                                           "\xc4\x80",
                                           "\xc4\x80"
                                           "a",
                                           "\xc3\xa9"
                                           "b"};
        std::string out;
        const U32 n = 2 + rng.below(4);
        for (U32 i = 0; i < n; i++) {
            if (i)
                out += "|";
            if (rng.chance(10))
                continue;
            out += utf8 ? wide[rng.below(7)] : plain[rng.below(9)];
            if (depth < 3 && rng.chance(20))
                out += piece(depth + 1);
        }
        return out;
    }
    std::string atom(int depth) {
        if (rng.chance(12))
            return (rng.chance(20) ? "(?i:" : "(?:") + words(depth) + ")";
        const U32 pick = rng.below(depth > 2 ? 14 : 24);
        switch (pick) {
        case 0:
        case 1:
        case 2:
        case 3:
            return literal();
        case 4:
            return ".";
        case 5:
            return rng.chance(50) ? "[ab]" : "[^a]";
        case 6: {
            static const char *const cls[] = {"\\w", "\\d",    "\\s", "\\W", "\\S",
                                              "\\D", "[a\\d]", "\\h", "\\v", "\\R"};
            return cls[rng.below(10)];
        }
        case 7:
            return rng.chance(50) ? "^" : "$";
        case 8: {
            static const char *const anchors[] = {"\\b", "\\B", "\\A", "\\z", "\\Z", "\\G"};
            return anchors[rng.below(6)];
        }
        case 9:
            if (!safe.empty() && depth == 0 && !nest && rng.chance(70))
                return "\\" + std::to_string(safe[rng.below((U32)safe.size())]);
            return literal();
        case 10:
        case 11:
        case 12:
        case 13:
            return literal();
        case 14:
        case 15:
        case 16: {
            if (negated)
                return "(?:" + alternation(depth + 1) + ")";
            const int number = ++groups;
            std::string group = "(" + alternation(depth + 1) + ")";
            if (depth == 0 && !nest)
                safe.push_back(number);
            return group;
        }
        case 17:
        case 18:
            return "(?:" + alternation(depth + 1) + ")";
        case 19:
            if (rng.chance(50))
                return "(?=" + alternation(depth + 1) + ")";
            return "(?!" + negative(depth + 1) + ")";
        case 20:
            if (rng.chance(50))
                return "(?<=" + fixed() + ")";
            return "(?<!" + negative_fixed() + ")";
        case 21:
            return "(?>" + alternation(depth + 1) + ")";
        case 22:
            return "(?i:" + alternation(depth + 1) + ")";
        default:
            return "(?:" + alternation(depth + 1) + ")";
        }
    }
    std::string piece(int depth) {
        const bool quantify = rng.chance(40);
        nest += quantify;
        max_nest = nest > max_nest ? nest : max_nest;
        std::string a = atom(depth);
        nest -= quantify;
        if (!quantify)
            return a;
        // Quantify a group, a literal of one character or a class, never an anchor.
        const char first = a[0];
        const bool anchor = a == "^" || a == "$" || (first == '\\' && strchr("bBAzZG", a[1]));
        if (anchor)
            return a;
        if (first != '(' && first != '[' && first != '\\' && first != '.' && a.size() > 1 &&
            !(utf8 && (U8)first >= 0x80 && a.size() == 2))
            a = "(?:" + a + ")";
        static const char *const quants[] = {"*", "+", "?", "{2}", "{1,3}", "{2,}", "{0,2}", "{3}"};
        std::string q = quants[rng.below(8)];
        if (rng.chance(25))
            q += "?";
        else if (rng.chance(10))
            q += "+";
        return a + q;
    }
    std::string branch(int depth) {
        std::string out;
        const U32 n = 1 + rng.below(depth ? 2 : 4);
        for (U32 i = 0; i < n; i++)
            out += piece(depth);
        return out;
    }
    std::string alternation(int depth) {
        if (depth == 0 && rng.chance(10)) {
            safe.clear(); // the words may be alternatives of the whole pattern
            return words(depth);
        }
        std::string out = branch(depth);
        while (rng.chance(depth ? 20 : 30)) {
            if (depth == 0)
                safe.clear();
            out += "|" + branch(depth);
        }
        return out;
    }
};

std::string subject(Rng &rng, bool utf8, U32 max_len) {
    static const char *const plain[] = {"a", "b", "c", " ", "\n", "1", "ab", "aa"};
    static const char *const wide[] = {"a", "b", "\xc3\xa9", "\xc4\x80", " ", "\n", "1"};
    std::string out;
    const U32 n = rng.below(max_len + 1);
    for (U32 i = 0; i < n; i++)
        out += utf8 ? wide[rng.below(7)] : plain[rng.below(8)];
    return out;
}

// What a failed attempt leaves in a group it set depends on how the loops run:
// a general loop saves and restores the groups around each iteration, CURLYN and
// CURLYM set their own group only when they are done (and unset it after zero
// iterations), and the cache of a numbered loop skips attempts. So where the
// optimiser changed a loop, only the match itself is compared.
bool S_loops_changed(REGEXP *rx) {
    reg_program *prog = REG_PROGRAM(rx);
    for (regnode *p = prog->program + 1; p < prog->program + 1 + prog->proglen; p++)
        if (p->type == CURLYN || p->type == CURLYM || (p->type == WHILEM && p->flags))
            return true;
    return false;
}

// Which tries the optimiser made of a program: 1 for a trie node, 2 for one that
// continues after its words, 4 for a folding one, 8 for a scanned start class.
U32 S_tries_made(REGEXP *rx) {
    reg_program *prog = REG_PROGRAM(rx);
    U32 made = 0;
    for (U32 n = 0; prog->data && n < prog->data->count; n++) {
        if (prog->data->what[n] == 't') {
            const reg_trie_data *trie = (const reg_trie_data *)prog->data->data[n];
            made |= 1 | (trie->jump ? 2 : 0);
        }
        if (prog->data->what[n] == 'T')
            made |= 8;
    }
    for (regnode *p = prog->program + 1; p < prog->program + 1 + prog->proglen; p++)
        if ((p->type == TRIE || p->type == TRIEC) && p->flags != EXACT)
            made |= 4;
    return made;
}

TEST_F(RegStudyTest, GeneratedPatternsMatchTheSameWithAndWithoutTheOptimiser) {
    Rng rng{20260101};
    int compared = 0;
    int tries[4] = {0, 0, 0, 0}; // patterns with a trie, with jumps, folding, scanned
    for (int n = 0; n < 4000; n++) {
        const bool utf8 = n % 5 == 4;
        PatternGen gen{rng, utf8, 0, false, {}, 0, 0};
        const std::string pat = gen.alternation(0);
        static const U32 flag_sets[] = {0, 0, 0, I, M, S, I | M};
        const U32 flags = flag_sets[rng.below(7)];
        REGEXP *plain = compile(pat, flags, utf8, false);
        REGEXP *optimised = compile(pat, flags, utf8, true);
        ASSERT_EQ(plain == nullptr, optimised == nullptr) << "/" << pat << "/ " << flags;
        if (plain) {
            const U32 made = S_tries_made(optimised);
            for (int bit = 0; bit < 4; bit++)
                tries[bit] += (made >> bit) & 1;
            const bool whole_only = S_loops_changed(optimised);
            for (int k = 0; k < 8; k++) {
                const U32 longest = gen.max_nest <= 1   ? (k == 7 ? 40 : 10)
                                    : gen.max_nest == 2 ? 10
                                                        : 6;
                const std::string subj = subject(rng, utf8, longest);
                if (differs(plain, optimised, subj, utf8, whole_only)) {
                    ADD_FAILURE() << "/" << pat << "/ flags " << flags << " on \""
                                  << show(subj.data(), subj.size()) << "\""
                                  << (utf8 ? " (UTF-8)" : "") << ": " << spans(plain, subj, utf8)
                                  << " without the optimiser, " << spans(optimised, subj, utf8)
                                  << " with it\nas small: /"
                                  << reduce(pat, flags, subj, utf8, whole_only) << "/\n"
                                  << dump(optimised);
                    return;
                }
                compared++;
            }
        }
        // Free as we go: thousands of patterns.
        for (REGEXP *rx : made_)
            SvREFCNT_dec((SV *)rx);
        made_.clear();
    }
    EXPECT_GT(compared, 10000);
    // The generator keeps making literal alternations of every kind.
    for (int bit = 0; bit < 4; bit++)
        EXPECT_GT(tries[bit], 20) << "kind " << bit;
}

} // namespace
