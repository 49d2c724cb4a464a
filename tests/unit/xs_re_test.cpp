// The re:: native subs and the named-capture tie methods, called as a program
// calls them, over a last match made by hand.
#include <algorithm>

#include "regexp_fixture.h"

namespace {

using V = std::vector<std::string>;

// Fixture that runs the native subs by name against whatever pattern was last passed to matched.
// The results method does the stack work and returns the values themselves; call and scalar build
// on it and return text, with a die turned into a "died: " string.
class XsReTest : public RegexpTest {
  protected:
    void SetUp() override {
        RegexpTest::SetUp();
        ZV_errgv = Zorv_gv_fetchpv("@", GVopt_ADD, SVt_PV);
        ZV_defgv = Zorv_gv_fetchpv("_", GVopt_ADD, SVt_PVAV);
        Zorv_boot_core_UNIVERSAL();
    }
    void TearDown() override {
        // Temporaries left by the calls are released first, while the globs and the base fixture's
        // state still stand.
        Zorv_free_tmps();
        ZV_errgv = ZV_defgv = nullptr;
        RegexpTest::TearDown();
    }

    // Calls the named sub trapping dies: its result values (left alive as
    // mortals), or null and the message in died.
    static std::vector<SV *> results(const char *sub, const std::vector<SV *> &args, I32 gimme,
                                     std::string *died) {
        Zorv_sv_setpv(GvSVn(ZV_errgv), "");
        SV **sp = ZV_stack_sp;
        push_mark(sp);
        sp = extend_arg_stack(sp, (I32)args.size());
        for (SV *a : args)
            *++sp = a;
        ZV_stack_sp = sp;
        const I32 n = Zorv_call_sv((SV *)GvCV(Zorv_gv_fetchpv(sub, 0, SVt_PVCV)), gimme | G_EVAL);
        // The stack pointer addresses the top value itself, so the n results run from n - 1 places
        // below it up to and including it. With n = 2 and the top at index 5, these are indexes 4
        // and 5; with n = 0 the range is empty.
        std::vector<SV *> out(ZV_stack_sp - n + 1, ZV_stack_sp + 1);
        ZV_stack_sp -= n;
        *died = str(GvSV_(ZV_errgv));
        return out;
    }
    // The results as text, or "died: " and the message without its end.
    static V call(const char *sub, const std::vector<SV *> &args, I32 gimme = G_ARRAY) {
        std::string died;
        const std::vector<SV *> got = results(sub, args, gimme, &died);
        // The message is cut at the earlier of " at " and the closing full stop with newline. A
        // search that fails gives npos, the largest value, so min picks the other one.
        if (!died.empty())
            return {"died: " + died.substr(0, std::min(died.find(" at "), died.find(".\n")))};
        V out;
        for (SV *sv : got)
            out.push_back(str(sv));
        return out;
    }
    static std::string scalar(const char *sub, const std::vector<SV *> &args) {
        const V r = call(sub, args, G_SCALAR);
        return r.empty() ? "<none>" : r.back();
    }
    static SV *s(const char *p) { return Zorv_sv_2mortal(Zorv_newSVpv(p, 0)); }
    // Makes an object for the tie methods: a reference to a number holding the flags. The
    // reference takes over the number's only count, so both go together.
    static SV *view(UV flags) { return Zorv_sv_2mortal(Zorv_newRV_noinc(Zorv_newSVuv(flags))); }

    // (?<a>x)(?<b>y)?(?<a>z) matched against "xz": a's second group is set, b's unset.
    REGEXP *named_match() {
        // The pairs are start and end offsets, with the whole match first: group 1 is "x" (0 to
        // 1), group 2 is unset (-1) and group 3 is "z" (1 to 2). The name a covers groups 1 and 3,
        // and b covers group 2.
        REGEXP *rx = pattern("xz", {{0, 2}, {0, 1}, {-1, -1}, {1, 2}});
        name(rx, "a", {1, 3});
        name(rx, "b", {2});
        matched(rx);
        return rx;
    }
};

TEST_F(XsReTest, RegnameAndRegnamesReadTheLastMatch) {
    EXPECT_EQ(call("re::regname", {s("a")}), V{"<undef>"});
    EXPECT_EQ(call("re::regnames", {}), V{"<undef>"});
    EXPECT_EQ(call("re::regnames_count", {}), V{"<undef>"});

    named_match();
    EXPECT_EQ(call("re::regname", {s("a")}), V{"x"});
    EXPECT_EQ(call("re::regname", {s("a"), &ZV_sv_no}), V{"x"});
    EXPECT_EQ(call("re::regname", {s("b")}), V{"<undef>"});
    // A true second argument asks for all groups of the name as an array reference. Its address
    // varies, so only the start of its text is checked.
    const V all = call("re::regname", {s("a"), &ZV_sv_yes});
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].rfind("ARRAY(0x", 0), 0u);

    V names = call("re::regnames", {});
    // Without the argument, only names with a set group are listed, so b is left out; with it both
    // appear, sorted here because their order is not relied on. The count below includes b as
    // well.
    EXPECT_EQ(names, V{"a"});
    names = call("re::regnames", {&ZV_sv_yes});
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (V{"a", "b"}));
    EXPECT_EQ(call("re::regnames_count", {}), V{"2"});
}

// Another engine's pattern answers through its own table.
SV *S_other_named_buff(REGEXP *, SV *, SV *, U32 flags) {
    // A fetch answers "other" whatever the name is. Other requests get a list whose second element
    // is null, which makes re::regnames die with the message expected below.
    if (flags & NAMED_FETCH)
        return Zorv_newSVpvn("other", 5);
    AV *names = (AV *)Zorv_newSV_type(SVt_PVAV);
    Zorv_av_push(names, Zorv_newSVpvn("p", 1));
    Zorv_av_push(names, nullptr);
    return Zorv_newRV_noinc((SV *)names);
}

TEST_F(XsReTest, AnotherEnginesPatternAnswersThroughItsTable) {
    // The pattern keeps a pointer to this table, so the table is static and outlives the test
    // body.
    static reg_engine other;
    // Starting from a copy of the core table leaves the other entries as they were; just the
    // named-buffer callback is replaced.
    other = ZV_core_reg_engine;
    other.named_buff = S_other_named_buff;
    REGEXP *rx = pattern("abc", {{1, 2}});
    ReANY(rx)->engine_table = &other;
    matched(rx);
    EXPECT_EQ(call("re::regname", {s("a")}), V{"other"});
    EXPECT_EQ(call("re::regnames", {}), V{"died: NULL array element in re::regnames()"});
}

TEST_F(XsReTest, IsRegexp) {
    REGEXP *rx = pattern("abc", {{1, 2}});
    SV *ref = Zorv_sv_2mortal(Zorv_newRV((SV *)rx));
    // Both a reference to a pattern and the bare pattern count. Text that merely looks like a
    // pattern does not, nor does a reference to plain text.
    EXPECT_EQ(scalar("re::is_regexp", {ref}), "1");
    EXPECT_EQ(scalar("re::is_regexp", {(SV *)rx}), "1");
    EXPECT_EQ(scalar("re::is_regexp", {s("(?:x)")}), "");
    EXPECT_EQ(scalar("re::is_regexp", {Zorv_sv_2mortal(Zorv_newRV(s("x")))}), "");
    EXPECT_EQ(Zorv_get_re_arg(nullptr), nullptr);
}

TEST_F(XsReTest, RegexpPatternInListContext) {
    // The 8 is the length of the prefix "(?i-xsm:". Dropping it and the closing parenthesis leaves
    // the pattern's own text, "ab", and the modifiers are returned separately.
    REGEXP *fold = pattern("", {{0, 0}}, RXf_PMf_FOLD, "(?i-xsm:ab)", 8);
    SV *ref = Zorv_sv_2mortal(Zorv_newRV((SV *)fold));
    EXPECT_EQ(call("re::regexp_pattern", {ref}), (V{"ab", "i"}));

    // Six flags are set but five letters are expected: the locale flag adds none, and the
    // keep-copy flag shows as p.
    REGEXP *every = pattern("", {{0, 0}},
                            RXf_PMf_MULTILINE | RXf_PMf_SINGLELINE | RXf_PMf_FOLD |
                                RXf_PMf_EXTENDED | RXf_PMf_KEEPCOPY | RXf_PMf_LOCALE,
                            "(?msixp:\xc3\xa9)", 8);
    // Marks the pattern's two bytes as one UTF-8 character. The mark must carry over to the
    // returned pattern text but not to the modifiers.
    SvFLAGS(every) |= SVf_UTF8;
    std::string died;
    const std::vector<SV *> got = results("re::regexp_pattern", {(SV *)every}, G_ARRAY, &died);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_TRUE(SvUTF8(got[0]));
    EXPECT_FALSE(SvUTF8(got[1]));
    EXPECT_EQ(call("re::regexp_pattern", {(SV *)every}), (V{"\xc3\xa9", "msixp"}));

    REGEXP *plain = pattern("", {{0, 0}}, 0, "(?-xism:)", 8);
    EXPECT_EQ(call("re::regexp_pattern", {(SV *)plain}), (V{"", ""}));

    // A value that is no pattern gives undef in list context but a false, empty value in scalar
    // context.
    EXPECT_EQ(call("re::regexp_pattern", {s("ab")}), V{"<undef>"});
    EXPECT_EQ(call("re::regexp_pattern", {s("ab")}, G_SCALAR), V{""});
}

TEST_F(XsReTest, RegexpPatternInScalarContextCopiesThePattern) {
    REGEXP *fold = pattern("", {{0, 0}}, RXf_PMf_FOLD, "(?i-xsm:ab)", 8);
    std::string died;
    const std::vector<SV *> got = results("re::regexp_pattern", {(SV *)fold}, G_SCALAR, &died);
    ASSERT_EQ(got.size(), 1u);
    ASSERT_EQ(SvTYPE(got[0]), SVt_REGEXP);
    // The result is a pattern of its own that points back to the one it was copied from, and its
    // text keeps the whole wrapper, unlike in list context.
    EXPECT_EQ(ReANY((REGEXP *)got[0])->parent_rx, fold);
    EXPECT_EQ(str(got[0]), "(?i-xsm:ab)");
}

TEST_F(XsReTest, TieMethodsOverAMatch) {
    named_match();
    // The plus view shows names that have a set group, the minus view all names. So b, whose group
    // is unset, does not exist in plus but does in minus, and the counts are 1 and 2.
    SV *plus = view(NAMED_ONE);
    SV *minus = view(NAMED_ALL);
    EXPECT_EQ(scalar("Tie::Hash::NamedCapture::FETCH", {plus, s("a")}), "x");
    EXPECT_EQ(scalar("Tie::Hash::NamedCapture::FETCH", {plus, s("b")}), "<undef>");
    EXPECT_EQ(scalar("Tie::Hash::NamedCapture::FETCH", {minus, s("a")}).rfind("ARRAY(0x", 0), 0u);
    EXPECT_EQ(scalar("Tie::Hash::NamedCapture::EXISTS", {plus, s("b")}), "");
    EXPECT_EQ(scalar("Tie::Hash::NamedCapture::EXISTS", {minus, s("b")}), "1");
    EXPECT_EQ(scalar("Tie::Hash::NamedCapture::SCALAR", {plus}), "1");
    EXPECT_EQ(scalar("Tie::Hash::NamedCapture::SCALAR", {minus}), "2");

    // Iteration as the tie machinery runs it.
    for (SV *obj : {plus, minus}) {
        V got;
        std::string key = scalar("Tie::Hash::NamedCapture::FIRSTKEY", {obj});
        // The limit of five keys ends the loop even if NEXTKEY never returns undef.
        while (key != "<undef>" && got.size() < 5) {
            got.push_back(key);
            key = scalar("Tie::Hash::NamedCapture::NEXTKEY", {obj, s(key.c_str())});
        }
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, obj == plus ? V{"a"} : (V{"a", "b"}));
    }

    // Writes reach the engine, which refuses them even inside local.
    ZV_localizing = 1;
    const std::string ro = "died: Modification of a read-only value attempted";
    EXPECT_EQ(call("Tie::Hash::NamedCapture::STORE", {plus, s("a"), s("v")}), V{ro});
    ZV_localizing = 0;
    EXPECT_EQ(call("Tie::Hash::NamedCapture::DELETE", {minus, s("a")}), V{ro});
    EXPECT_EQ(call("Tie::Hash::NamedCapture::CLEAR", {plus}), V{ro});
}

TEST_F(XsReTest, TieMethodsWithoutAMatch) {
    SV *plus = view(NAMED_ONE);
    for (const auto &[sub, args] : std::vector<std::pair<const char *, std::vector<SV *>>>{
             {"Tie::Hash::NamedCapture::FETCH", {plus, s("a")}},
             {"Tie::Hash::NamedCapture::EXISTS", {plus, s("a")}},
             {"Tie::Hash::NamedCapture::FIRSTKEY", {plus}},
             {"Tie::Hash::NamedCapture::NEXTKEY", {plus, s("a")}},
             {"Tie::Hash::NamedCapture::SCALAR", {plus}},
         })
        EXPECT_EQ(call(sub, args), V{"<undef>"}) << sub;

    const std::string ro = "died: Modification of a read-only value attempted";
    EXPECT_EQ(call("Tie::Hash::NamedCapture::STORE", {plus, s("a"), s("v")}), V{ro});
    EXPECT_EQ(call("Tie::Hash::NamedCapture::DELETE", {plus, s("a")}), V{ro});
    EXPECT_EQ(call("Tie::Hash::NamedCapture::CLEAR", {plus}), V{ro});
    // With no match, a STORE during local is quietly ignored and gives undef, whereas a DELETE
    // still dies.
    ZV_localizing = 1;
    EXPECT_EQ(call("Tie::Hash::NamedCapture::STORE", {plus, s("a"), s("v")}), V{"<undef>"});
    EXPECT_EQ(call("Tie::Hash::NamedCapture::DELETE", {plus, s("a")}), V{ro});
    // The flag is global and must be back at 0 here, or the STORE below would not be expected to
    // die.
    ZV_localizing = 0;

    // An object that is no reference reads as no match.
    named_match();
    // A match exists now, so the undef comes from the object alone: "256" is one of the values
    // that flags lists below, but it is not held behind a reference.
    EXPECT_EQ(call("Tie::Hash::NamedCapture::FETCH", {s("256"), s("a")}), V{"<undef>"});
    EXPECT_EQ(call("Tie::Hash::NamedCapture::STORE", {s("256"), s("a"), s("v")}), V{ro});

    EXPECT_EQ(call("Tie::Hash::NamedCapture::flags", {}), (V{"256", "512"}));
}

TEST_F(XsReTest, UsageMessages) {
    // The same plain text fills every argument position, since the number of arguments is what
    // each case gets wrong.
    SV *x = s("x");
    const struct {
        const char *sub;
        std::vector<SV *> args;
        const char *usage;
    } cases[] = {
        {"re::is_regexp", {}, "re::is_regexp(sv)"},
        {"re::regname", {}, "re::regname(name[, all ])"},
        {"re::regname", {x, x, x}, "re::regname(name[, all ])"},
        {"re::regnames", {x, x}, "re::regnames([all])"},
        {"re::regnames_count", {x}, "re::regnames_count()"},
        {"re::regexp_pattern", {x, x}, "re::regexp_pattern(sv)"},
        {"Tie::Hash::NamedCapture::FETCH", {x}, "Tie::Hash::NamedCapture::FETCH($key, $flags)"},
        {"Tie::Hash::NamedCapture::STORE",
         {x, x},
         "Tie::Hash::NamedCapture::STORE($key, $value, $flags)"},
        {"Tie::Hash::NamedCapture::DELETE", {x}, "Tie::Hash::NamedCapture::DELETE($key, $flags)"},
        {"Tie::Hash::NamedCapture::CLEAR", {}, "Tie::Hash::NamedCapture::CLEAR($flags)"},
        {"Tie::Hash::NamedCapture::EXISTS",
         {x, x, x},
         "Tie::Hash::NamedCapture::EXISTS($key, $flags)"},
        {"Tie::Hash::NamedCapture::FIRSTKEY", {}, "Tie::Hash::NamedCapture::FIRSTKEY()"},
        {"Tie::Hash::NamedCapture::NEXTKEY", {x}, "Tie::Hash::NamedCapture::NEXTKEY($lastkey)"},
        {"Tie::Hash::NamedCapture::SCALAR", {x, x}, "Tie::Hash::NamedCapture::SCALAR()"},
        {"Tie::Hash::NamedCapture::flags", {x}, "Tie::Hash::NamedCapture::flags()"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(call(c.sub, c.args), V{std::string("died: Usage: ") + c.usage}) << c.sub;
}

TEST_F(XsReTest, RegisteredWithTheirPrototypes) {
    // A null proto means that no prototype is registered, which is not the same as the empty one
    // of re::regnames_count. The prototype is kept as the sub's string value, so SvPOK tells
    // whether there is one.
    const struct {
        const char *sub;
        const char *proto;
    } cases[] = {
        {"re::is_regexp", "$"},
        {"re::regname", ";$$"},
        {"re::regnames", ";$"},
        {"re::regnames_count", ""},
        {"re::regexp_pattern", "$"},
        {"Tie::Hash::NamedCapture::FETCH", nullptr},
        {"Tie::Hash::NamedCapture::flags", nullptr},
    };
    for (const auto &c : cases) {
        CV *cv = GvCV(Zorv_gv_fetchpv(c.sub, 0, SVt_PVCV));
        ASSERT_TRUE(cv) << c.sub;
        if (c.proto)
            EXPECT_EQ(std::string(SvPVX(cv), SvCUR(cv)), c.proto) << c.sub;
        else
            EXPECT_FALSE(SvPOK(cv)) << c.sub;
    }
}

} // namespace
