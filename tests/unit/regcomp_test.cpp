// What the pattern compiler emits, node by node, and what it refuses.
#include <cstdio>
#include <string>

#include "harness.h"
#include "zorv/regnodes.h"

namespace {

class RegcompTest : public ZorvTest {
  protected:
    void SetUp() override {
        ZorvTest::SetUp();
        // error() reads the message of a failed compilation from this glob, so it must exist
        // before a pattern can fail; creating it needs the interpreter, hence the base SetUp
        // first.
        ZV_errgv = Zorv_gv_fetchpv("@", GVopt_ADD, SVt_PV);
    }
    void TearDown() override {
        for (REGEXP *rx : made_)
            SvREFCNT_dec((SV *)rx);
        made_.clear();
        ZV_errgv = nullptr;
        ZV_op = nullptr;
        ZV_dowarn = 0;
        ZorvTest::TearDown();
    }

    REGEXP *compile(const std::string &pat, U32 flags = 0, bool utf8 = false) {
        SV *sv = Zorv_sv_2mortal(Zorv_newSVpvn(pat.data(), pat.size()));
        if (utf8)
            SvFLAGS(sv) |= SVf_UTF8;
        REGEXP *rx = Zorv_re_compile(sv, flags);
        // The fixture owns the reference from here on; a test that freed the result itself would
        // release it twice.
        made_.push_back(rx);
        return rx;
    }

    // The message a compilation dies with, "" when it compiles.
    std::string error(const std::string &pat, U32 flags = 0) {
        SV *sv = Zorv_sv_2mortal(Zorv_newSVpvn(pat.data(), pat.size()));
        ZV_op = nullptr;
        // The eval frame lets a croak jump back into this function instead of ending the process.
        Zorv_create_eval_scope(0);
        dJMPENV;
        int ret;
        // ret is 0 at first and non-zero when a die jumps back here. On success the scope is
        // deleted by hand; on a die the unwinding has already removed it.
        JMPENV_PUSH(ret);
        if (ret == 0) {
            REGEXP *rx = Zorv_re_compile(sv, flags);
            SvREFCNT_dec((SV *)rx);
            Zorv_delete_eval_scope();
        }
        JMPENV_POP;
        // The die may leave a result value on the stack; it is dropped so that calls in a loop do
        // not pile values up.
        ZV_stack_sp = ZV_stack_base;
        if (ret == 0)
            return "";
        std::string msg = Zorv_sv_2pv_flags(GvSVn(ZV_errgv), nullptr, 0);
        if (msg.size() >= 2 && msg.compare(msg.size() - 2, 2, ".\n") == 0)
            msg.resize(msg.size() - 2); // no statement to name a place
        return msg;
    }

    // Gives a node's size in units, the same unit as node positions. A text node has a head plus
    // its bytes rounded up to fours: "abd" is 1 + (3 + 3) / 4 = 2, so a node at 1 is followed by
    // one at 3.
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

    // Writes the bitmap as runs: a lone member as itself, two neighbours side by side, three or
    // more with a dash, so a and b give "ab" and A to C gives "A-C". Space and unprintable bytes
    // appear in hex.
    static std::string members(const regnode *p) {
        std::string out;
        for (int c = 0; c < 256; c++) {
            if (!ANYOF_BIT(p, c))
                continue;
            int e = c;
            while (e + 1 < 256 && ANYOF_BIT(p, e + 1))
                e++;
            auto show = [&](int x) {
                char buf[8];
                if (x > 32 && x < 127)
                    snprintf(buf, sizeof buf, "%c", x);
                else
                    snprintf(buf, sizeof buf, "\\x%02x", x);
                out += buf;
            };
            show(c);
            if (e > c) {
                if (e > c + 1)
                    out += "-";
                show(e);
            }
            c = e;
        }
        return out;
    }

    // "n:NAME<detail>->next" for every node of the program, in order.
    static std::string dump(REGEXP *rx) {
        reg_program *prog = REG_PROGRAM(rx);
        regnode *const base = prog->program;
        std::string out;
        // The walk goes by node size rather than by next links, because an operand such as the
        // EXACT inside a STAR is not on the chain of links. Unit 0 is not part of the dump, so it
        // starts at 1.
        for (regnode *p = base + 1; p < base + 1 + prog->proglen;) {
            if (!out.empty())
                out += " ";
            out += std::to_string(p - base) + ":" + ZV_reg_name[p->type];
            char buf[64];
            switch (p->type) {
            case EXACT:
            case EXACTF:
            case EXACTFL:
                out += "<";
                for (int i = 0; i < p->flags; i++) {
                    const U8 c = (U8)STRING(p)[i];
                    if (c >= 32 && c < 127) {
                        out += (char)c;
                    } else {
                        snprintf(buf, sizeof buf, "\\x%02x", c);
                        out += buf;
                    }
                }
                out += ">";
                break;
            case CURLY:
            case CURLYX:
                snprintf(buf, sizeof buf, "{%u,%u}", CURLY_MIN(p), CURLY_MAX(p));
                out += buf;
                break;
            case ANYOF:
                snprintf(buf, sizeof buf, "/%02x", p->flags);
                out += "[" + members(p) + "]" + buf;
                break;
            case IFMATCH:
            case UNLESSM:
            case MINMOD:
            case LOGICAL:
                snprintf(buf, sizeof buf, "[%u]", p->flags);
                out += buf;
                break;
            default:
                // Arguments that are jump distances are left out here, since they already show as
                // the arrow.
                if (regarglen[p->type] && !reg_off_by_arg[p->type]) {
                    snprintf(buf, sizeof buf, "(%u)", NODE_ARG(p));
                    out += buf;
                }
                break;
            }
            if (regnode *next = Zorv_regnext(p))
                out += "->" + std::to_string(next - base);
            if (p->type == END)
                break;
            p += units(p);
        }
        return out;
    }

    std::string program(const std::string &pat, U32 flags = 0) { return dump(compile(pat, flags)); }

    std::vector<REGEXP *> made_;
};

TEST_F(RegcompTest, EmitsTheNodeProgramOfEachPattern) {
    // For a{2,3}, CURLY sits at 1 and takes two units, its operand EXACT follows at 3, and the
    // link of CURLY jumps over it to END at 5. An open maximum is written as 32767. In "abc*" the
    // last letter is split off so that the star repeats just that.
    struct Case {
        const char *pattern;
        U32 flags;
        // With a single group in the pattern, \10 is read as the octal character 8, while \1 is a
        // reference. {,3} has no minimum and stays literal text.
        const char *program;
    } cases[] = {
        {"", 0, "1:NOTHING->2 2:END"},
        {"abc*", 0, "1:EXACT<ab>->3 3:STAR->6 4:EXACT<c> 6:END"},
        {"a*", 0, "1:STAR->4 2:EXACT<a> 4:END"},
        {"a{2,3}", 0, "1:CURLY{2,3}->5 3:EXACT<a> 5:END"},
        {"a{3,}", 0, "1:CURLY{3,32767}->5 3:EXACT<a> 5:END"},
        {"a{,3}", 0, "1:EXACT<a{,3}>->4 4:END"},
        {"(ab){2}", 0,
         "1:CURLYX{2,2}->10 3:OPEN(1)->5 5:EXACT<ab>->7 7:CLOSE(1)->9 9:WHILEM 10:NOTHING->11 "
         "11:END"},
        {"a|b", 0, "1:BRANCH->4 2:EXACT<a>->7 4:BRANCH->7 5:EXACT<b>->7 7:END"},
        {"(?:a|b)c", 0,
         "1:BRANCH->4 2:EXACT<a>->7 4:BRANCH->7 5:EXACT<b>->7 7:TAIL->8 8:EXACT<c>->10 10:END"},
        {"a*?", 0, "1:MINMOD[0]->2 2:STAR->5 3:EXACT<a> 5:END"},
        {"a++", 0, "1:SUSPEND->7 3:PLUS->6 4:EXACT<a> 6:SUCCEED 7:TAIL->8 8:END"},
        {"(?i)a", 0, "1:EXACTF<a>->3 3:END"},
        {"(?i:a)b", 0, "1:EXACTF<a>->3 3:EXACT<b>->5 5:END"},
        {"((?i)a)b", 0, "1:OPEN(1)->3 3:EXACTF<a>->5 5:CLOSE(1)->7 7:EXACT<b>->9 9:END"},
        {"(?<=a)b", 0,
         "1:IFMATCH[1]->6 3:EXACT<a>->5 5:SUCCEED 6:TAIL->7 7:EXACT<b>->9 9:END"},
        {"(?!a)", 0, "1:UNLESSM[0]->6 3:EXACT<a>->5 5:SUCCEED 6:TAIL->7 7:END"},
        {"\\d+\\w", 0, "1:PLUS->3 2:DIGIT 3:ALNUM->4 4:END"},
        {"^a$", 0, "1:BOL->2 2:EXACT<a>->4 4:EOL->5 5:END"},
        {"^a$", RXf_PMf_MULTILINE, "1:MBOL->2 2:EXACT<a>->4 4:MEOL->5 5:END"},
        {"\\A.\\z", RXf_PMf_SINGLELINE, "1:SBOL->2 2:SANY->3 3:EOS->4 4:END"},
        {"(a)\\1", 0, "1:OPEN(1)->3 3:EXACT<a>->5 5:CLOSE(1)->7 7:REF(1)->9 9:END"},
        {"(a)\\10", 0, "1:OPEN(1)->3 3:EXACT<a>->5 5:CLOSE(1)->7 7:EXACT<\\x08>->9 9:END"},
        {"a b # c\nd", RXf_PMf_EXTENDED, "1:EXACT<abd>->3 3:END"},
        {"a\\qb\\#", 0, "1:EXACT<aqb#>->3 3:END"},
        {"\\x41\\x{42}\\t\\cA\\101", 0, "1:EXACT<AB\\x09\\x01A>->4 4:END"},
        {"[a]", 0, "1:EXACT<a>->3 3:END"},
        {"[a]", RXf_PMf_FOLD, "1:EXACTF<a>->3 3:END"},
        {"[\xe9]", 0, "1:EXACT<\\xe9>->3 3:END"},
        {"[ab]", 0, "1:ANYOF[ab]/00->12 12:END"},
        {"[]a]", 0, "1:ANYOF[]a]/00->12 12:END"},
        {"[a-]", 0, "1:ANYOF[-a]/00->12 12:END"},
        {"[A-C]", RXf_PMf_FOLD, "1:ANYOF[A-Ca-c]/00->12 12:END"},
        {"[\\d_]", 0, "1:ANYOF[0-9_]/80->13 13:END"},
        {"(*FAIL)", 0, "1:OPFAIL->2 2:END"},
        {"(*:x)", 0, "1:MARKPOINT(0)->3 3:END"},
        {"(?#c)a", 0, "1:EXACT<a>->3 3:END"},
        {"(a)(?(1)b|c)", 0,
         "1:OPEN(1)->3 3:EXACT<a>->5 5:CLOSE(1)->7 7:GROUPP(1)->9 9:IFTHEN->15 11:EXACT<b>->13 "
         "13:LONGJMP->19 15:IFTHEN->19 17:EXACT<c>->19 19:TAIL->20 20:END"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(program(c.pattern, c.flags), c.program) << "/" << c.pattern << "/";
}

TEST_F(RegcompTest, ClassesInvertFoldAndDescribeWhatTheBitmapCannotHold) {
    // The negation is worked out in the bitmap itself, and CLASSf_UNICODE_ALL adds the characters
    // above 255, so the node needs no invert flag.
    REGEXP *rx = compile("[^a]");
    regnode *n = REG_PROGRAM(rx)->program + 1;
    EXPECT_EQ(n->flags, CLASSf_UNICODE_ALL);
    EXPECT_FALSE(ANYOF_BIT(n, 'a'));
    EXPECT_TRUE(ANYOF_BIT(n, 'b'));

    // This class is inverted when matching instead: the bitmap holds the digits as written, so '5'
    // is set although the pattern refuses it. Read the bitmap together with CLASSf_INVERT.
    rx = compile("[^\\d]");
    n = REG_PROGRAM(rx)->program + 1;
    EXPECT_EQ(n->flags, CLASSf_INVERT | CLASSf_LARGE);
    EXPECT_EQ(Zorv_regnext(n) - n, 12);
    EXPECT_TRUE(ANYOF_BIT(n, '5'));

    // The description of a class names its properties and wide members.
    rx = compile("[\\w\\x{100}-\\x{200}]");
    n = REG_PROGRAM(rx)->program + 1;
    reg_data *d = REG_PROGRAM(rx)->data;
    ASSERT_NE(d, nullptr);
    // The node's argument is an index into the program's data; the 's' entry there is a reference
    // to an array whose first element is the text description.
    EXPECT_EQ(d->what[NODE_ARG(n)], 's');
    AV *desc = (AV *)SvRV((SV *)d->data[NODE_ARG(n)]);
    EXPECT_STREQ(SvPVX(AvARRAY(desc)[0]), "# comment\n+utf8::IsWord\n0100\t0200\n");
    EXPECT_EQ(n->flags, CLASSf_UNICODE | CLASSf_LARGE);

    // Under locale the named class is a class bit tested when matching.
    rx = compile("[\\w]", RXf_PMf_LOCALE);
    n = REG_PROGRAM(rx)->program + 1;
    EXPECT_EQ(n->flags, CLASSf_LOCALE | CLASSf_NAMED | CLASSf_LARGE);
    // The lowest class bit is for \w. Which characters are word characters depends on the locale
    // at match time, so the bitmap does not list 'a'.
    EXPECT_EQ(ANYOF_NODE(n)->class_bits & 1u, 1u);
    EXPECT_FALSE(ANYOF_BIT(n, 'a'));

    // POSIX classes by number; [:^digit:] is the complement.
    rx = compile("[[:^digit:]]");
    n = REG_PROGRAM(rx)->program + 1;
    EXPECT_FALSE(ANYOF_BIT(n, '0'));
    EXPECT_TRUE(ANYOF_BIT(n, 'x'));
}

TEST_F(RegcompTest, LongLiteralsSplitAndWideTextIsRecompiledAsUtf8) {
    REGEXP *rx = compile(std::string(200, 'a'));
    regnode *n = REG_PROGRAM(rx)->program + 1;
    EXPECT_EQ(n->type, EXACT);
    // A text node here takes at most 127 bytes: 200 letters become 127 + 73 in two nodes joined by
    // their link.
    EXPECT_EQ(n->flags, 127);
    n = Zorv_regnext(n);
    EXPECT_EQ(n->flags, 73);
    EXPECT_EQ(Zorv_regnext(n)->type, END);

    // \xe9 is one raw byte until \x{100} shows that the pattern needs UTF-8; compiled again, it
    // becomes c3 a9, followed by c4 80 for the wide character.
    rx = compile("\xe9\\x{100}");
    EXPECT_TRUE(SvUTF8((SV *)rx));
    EXPECT_EQ(dump(rx), "1:EXACT<\\xc3\\xa9\\xc4\\x80>->3 3:END");
    EXPECT_STREQ(SvPVX((SV *)rx), "(?-xism:\xc3\xa9\\x{100})");

    EXPECT_EQ(program("\\N{U+41.42}"), "1:EXACT<AB>->3 3:END");
    // Under /i a character whose fold is several characters stands alone.
    EXPECT_EQ(program("stra\xdf"
                      "e",
                      RXf_PMf_FOLD),
              "1:EXACTF<stra>->3 3:FOLDCHAR(223)->5 5:EXACTF<e>->7 7:END");
    // Written as an escape, the same character stays within the literal. The six bytes take 1 + (6
    // + 3) / 4 = 3 units, so END is at 4.
    EXPECT_EQ(program("stra\\xDFe", RXf_PMf_FOLD), "1:EXACTF<stra\\xdfe>->4 4:END");
}

TEST_F(RegcompTest, WrapsTheTextWithItsFlagsAndMarksWholePatternShapes) {
    struct Case {
        U32 flags;
        const char *wrapped;
        // The length of what stands before the pattern's own text: "(?-xism:" is 8 characters,
        // while "(?msix:" is 7, since with all four flags on there is no list of absent ones.
        U32 prefix;
    } cases[] = {
        {0, "(?-xism:abc)", 8},
        {RXf_PMf_FOLD, "(?i-xsm:abc)", 8},
        {0xF, "(?msix:abc)", 7},
        {RXf_PMf_KEEPCOPY, "(?p-xism:abc)", 9},
    };
    for (const Case &c : cases) {
        REGEXP *rx = compile("abc", c.flags);
        EXPECT_STREQ(SvPVX((SV *)rx), c.wrapped);
        EXPECT_EQ(RX_PRE_PREFIX(rx), c.prefix);
    }
    // Under x the trailing comment would swallow the closing parenthesis, so a newline is added
    // before it.
    EXPECT_STREQ(SvPVX((SV *)compile("a # c", RXf_PMf_EXTENDED)), "(?x-ism:a # c\n)");

    EXPECT_TRUE(RX_EXTFLAGS(compile(" ", RXf_SPLIT)) & RXf_SKIPWHITE);
    EXPECT_TRUE(RX_EXTFLAGS(compile("")) & RXf_NULL);
    EXPECT_TRUE(RX_EXTFLAGS(compile("^")) & RXf_START_ONLY);
    EXPECT_TRUE(RX_EXTFLAGS(compile("\\s+")) & RXf_WHITE);
    // These marks describe the pattern as a whole: once an "a" follows \s+, RXf_WHITE no longer
    // applies.
    EXPECT_FALSE(RX_EXTFLAGS(compile("\\s+a")) & RXf_WHITE);
    EXPECT_TRUE(RX_EXTFLAGS(compile("(?i)a")) & RXf_PMf_FOLD);
    EXPECT_EQ(RX_NPARENS(compile("(a)(?:b)(c)")), 2u);
}

TEST_F(RegcompTest, NamedGroupsRecordEveryNumberOfTheirName) {
    REGEXP *rx = compile("(?<n>a)(?<n>b)\\k<n>");
    HV *names = ReANY(rx)->names_hash;
    ASSERT_NE(names, nullptr);
    SV **slot = (SV **)Zorv_hv_common_key_len(names, "n", 1, HV_ACTION_SLOT, nullptr, 0);
    ASSERT_TRUE(slot && *slot);
    // The scalar under the name does two jobs: its integer is the count of groups, and its string
    // buffer is an array of I32 group numbers, here 1 and 2.
    EXPECT_EQ(SvIVX(*slot), 2);
    EXPECT_EQ(((I32 *)SvPVX(*slot))[0], 1);
    EXPECT_EQ(((I32 *)SvPVX(*slot))[1], 2);
    regnode *ref = REG_PROGRAM(rx)->program + 1;
    while (ref->type != NREF)
        ref = Zorv_regnext(ref);
    EXPECT_EQ(REG_PROGRAM(rx)->data->data[NODE_ARG(ref)], *slot);

    // Recursion finds the group's OPEN node.
    rx = compile("(a)(?-1)");
    regnode *gosub = REG_PROGRAM(rx)->program + 1;
    while (gosub->type != GOSUB)
        gosub = Zorv_regnext(gosub);
    // -1 counts back from the groups opened so far, which makes it group 1. The second argument is
    // the distance in units from the GOSUB to that group's OPEN, here a backward one.
    EXPECT_EQ(NODE_ARG(gosub), 1u);
    EXPECT_EQ((gosub + NODE_ARG2(gosub))->type, OPEN);
}

// Ignores its arguments and builds a bare regexp, so a null engine_private tells its result apart
// from the built-in compiler's.
REGEXP *S_other_engine_comp(SV *, U32) {
    return (REGEXP *)Zorv_newSV_type(SVt_REGEXP);
}

TEST_F(RegcompTest, AScopeMayNameAnotherEngineInItsHints) {
    // A copy of the built-in table with just comp replaced. The hint holds its address as an
    // integer, so the hint is set to 0 again before this local goes out of scope.
    reg_engine other = ZV_core_reg_engine;
    other.comp = S_other_engine_comp;
    GV *const saved = ZV_hintgv;
    ZV_hintgv = Zorv_gv_fetchpv("main::regcomphints", GVopt_ADD, SVt_PVHV);
    HV *hints = GvHV(ZV_hintgv);
    SV *pattern = Zorv_sv_2mortal(Zorv_newSVpvn("a", 1));
    Zorv_hv_common_key_len(hints, "regcomp", 7, HV_ACTION_STORE,
                           Zorv_newSViv((IV)(intptr_t)&other), 0);
    REGEXP *rx = Zorv_pregcomp(pattern, 0);
    EXPECT_EQ(ReANY(rx)->engine_private, nullptr); // made by the other engine
    SvREFCNT_dec((SV *)rx);
    Zorv_hv_common_key_len(hints, "regcomp", 7, HV_ACTION_STORE, Zorv_newSViv(0), 0);
    rx = Zorv_pregcomp(pattern, 0);
    EXPECT_EQ(RX_ENGINE(rx), &ZV_core_reg_engine);
    SvREFCNT_dec((SV *)rx);
    ZV_hintgv = saved;
}

TEST_F(RegcompTest, RefusesBadPatternsWithTheirMessages) {
    // The <-- HERE mark stands where the parser had got to: for "a(b" right after the open
    // parenthesis, for "a{3,2}" after the whole quantifier. Messages without a mark, such as the
    // lookbehind ones, quote the pattern alone.
    struct Case {
        const char *pattern;
        const char *message;
    } cases[] = {
        {"a)", "Unmatched ) in regex; marked by <-- HERE in m/a) <-- HERE /"},
        {"a(b", "Unmatched ( in regex; marked by <-- HERE in m/a( <-- HERE b/"},
        {"[a", "Unmatched [ in regex; marked by <-- HERE in m/[ <-- HERE a/"},
        {"a**", "Nested quantifiers in regex; marked by <-- HERE in m/a** <-- HERE /"},
        {"a*?+", "Nested quantifiers in regex; marked by <-- HERE in m/a*?+ <-- HERE /"},
        {"*a", "Quantifier follows nothing in regex; marked by <-- HERE in m/* <-- HERE a/"},
        {"a{32767}", "Quantifier in {,} bigger than 32766 in regex; marked by <-- HERE in "
                     "m/a{ <-- HERE 32767}/"},
        {"a{1099511627776}", "Quantifier in {,} bigger than 32766 in regex; marked by <-- HERE "
                             "in m/a{ <-- HERE 1099511627776}/"},
        {"a{3,2}", "Can't do {n,m} with n > m in regex; marked by <-- HERE in m/a{3,2} <-- HERE /"},
        {"\\1", "Reference to nonexistent group in regex; marked by <-- HERE in m/\\1 <-- HERE /"},
        {"(?-2)(a)", "Reference to nonexistent group in regex; marked by <-- HERE in m/(?-2) "
                     "<-- HERE (a)/"},
        {"\\g{-1}(a)", "Reference to nonexistent or unclosed group in regex; marked by <-- HERE "
                       "in m/\\g{- <-- HERE 1}(a)/"},
        {"\\g0", "Reference to invalid group 0 in regex; marked by <-- HERE in m/\\g <-- HERE 0/"},
        {"(?z)", "Sequence (?z...) not recognized in regex; marked by <-- HERE in m/(?z <-- HERE "
                 ")/"},
        {"(?", "Sequence (? incomplete in regex; marked by <-- HERE in m/(? <-- HERE /"},
        {"(?#x", "Sequence (?#... not terminated in regex m/(?#x/"},
        {"(?(1)a|b|c)", "Switch (?(condition)... contains too many branches in regex; marked by "
                        "<-- HERE in m/(?(1)a|b| <-- HERE c)/"},
        {"(*FAIL:x)", "Verb pattern 'FAIL' may not have an argument in regex; marked by <-- HERE "
                      "in m/(*FAIL:x <-- HERE )/"},
        {"(*MARK)", "Verb pattern 'MARK' has a mandatory argument in regex; marked by <-- HERE in "
                    "m/(*MARK <-- HERE )/"},
        {"(*BOGUS)", "Unknown verb pattern 'BOGUS' in regex; marked by <-- HERE in m/(*BOGUS "
                     "<-- HERE )/"},
        {"[z-a]", "Invalid [] range \"z-a\" in regex; marked by <-- HERE in m/[z-a <-- HERE ]/"},
        {"[[:foo:]]", "POSIX class [:foo:] unknown in regex; marked by <-- HERE in m/[[:foo:] "
                      "<-- HERE ]/"},
        {"[[=a=]]", "POSIX syntax [= =] is reserved for future extensions in regex; marked by "
                    "<-- HERE in m/[[=a=] <-- HERE ]/"},
        {"\\", "Trailing \\ in regex m/\\/"},
        {"\\x{41", "Missing right brace on \\x{} in regex; marked by <-- HERE in m/\\x{ <-- HERE "
                   "41/"},
        {"\\N{foo}", "\\N{NAME} must be resolved by the lexer in regex; marked by <-- HERE in "
                     "m/\\N{foo <-- HERE }/"},
        {"[\\N]", "\\N in a character class must be a named character: \\N{...} in regex; marked "
                  "by <-- HERE in m/[\\N <-- HERE ]/"},
        {"\\p{L", "Missing right brace on \\p{} in regex; marked by <-- HERE in m/\\p{ <-- HERE L/"},
        {"(?{ 1 )", "Sequence (?{...}) not terminated or not {}-balanced in regex; marked by "
                    "<-- HERE in m/(?{ <-- HERE  1 )/"},
        {"(?<=a+)c", "Variable length lookbehind not implemented in regex m/(?<=a+)c/"},
        {"(?<!a|bc)d", "Variable length lookbehind not implemented in regex m/(?<!a|bc)d/"},
    };
    // 1099511627776 is 2 to the 40th, which would become 0 if cut to 32 bits; it must be refused
    // like 32767, which is one above the limit.
    for (const Case &c : cases) {
        EXPECT_EQ(error(c.pattern), c.message) << "/" << c.pattern << "/";
    }
    // One letter over the limit of 255. The quoted pattern is cut to 117 characters, 4 for "(?<="
    // and 113 letters, with dots after it.
    EXPECT_EQ(error("(?<=" + std::string(256, 'a') + ")"),
              "Lookbehind longer than 255 not implemented in regex m/(?<=" + std::string(113, 'a') +
                  ".../");
    // Alternatives of the same length are allowed; the 2 in IFMATCH[2] is how far back to step.
    EXPECT_EQ(program("(?<=ab|cd)e"),
              "1:IFMATCH[2]->10 3:BRANCH->6 4:EXACT<ab>->9 6:BRANCH->9 7:EXACT<cd>->9 9:SUCCEED "
              "10:TAIL->11 11:EXACT<e>->13 13:END");
    const std::string junk = error(std::string(130, 'a') + ")");
    EXPECT_NE(junk.find("m/" + std::string(130, 'a') + ") <-- HERE /"), std::string::npos);
}

TEST_F(RegcompTest, DeepNestingIsRefusedNotRunOffTheStack) {
    const std::string deep = std::string(100000, '(') + std::string(100000, ')');
    // The parentheses balance, so the depth is the one thing to complain about. The compiler must
    // stop itself: running out of stack would end the whole test program, not just this pattern.
    EXPECT_NE(error(deep).find("Groups nested too deeply"), std::string::npos);
    // 500 levels still compile, so the limit lies somewhere between that and 100000.
    EXPECT_EQ(error(std::string(500, '(') + "a" + std::string(500, ')')), "");
}

} // namespace
