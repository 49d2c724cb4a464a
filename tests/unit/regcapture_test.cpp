// Reading the last match through the built-in engine's table: numbered groups,
// the texts around the match, lengths in characters, taint, and the named groups
// of the %+ and %- views.
#include <algorithm>

#include "regexp_fixture.h"
#include "stderr_capture.h"

namespace {

// The helpers call through the regexp's own engine table and turn results into plain values, so a
// test checks the table's wiring as well as the functions behind it.
class RegCaptureTest : public RegexpTest {
  protected:
    static std::string fetch(REGEXP *rx, I32 n) {
        // "old" would show in the result if a fetch left its target untouched instead of setting
        // it to undef.
        SV *sv = Zorv_sv_2mortal(Zorv_newSVpvn("old", 3));
        RX_ENGINE(rx)->numbered_buff_FETCH(rx, n, sv);
        return str(sv);
    }
    static I32 length(REGEXP *rx, I32 n) {
        return RX_ENGINE(rx)->numbered_buff_LENGTH(rx, Zorv_sv_newmortal(), n);
    }
    // What comes back depends on the request: null, a shared constant such as ZV_sv_yes, or a new
    // scalar whose reference the caller must drop.
    static SV *named(REGEXP *rx, const char *key, U32 flags) {
        SV *k = key ? Zorv_sv_2mortal(Zorv_newSVpv(key, 0)) : nullptr;
        return RX_ENGINE(rx)->named_buff(rx, k, nullptr, flags);
    }
    // Every name the iteration gives, sorted (the hash decides the order).
    static std::vector<std::string> keys(REGEXP *rx, U32 view) {
        std::vector<std::string> out;
        // No previous key is passed, so the place reached is kept between calls. A FIRSTKEY
        // request starts over, and two iterations of one regexp cannot be interleaved.
        SV *k = RX_ENGINE(rx)->named_buff_iter(rx, nullptr, view | NAMED_FIRSTKEY);
        while (k) {
            out.push_back(str(k));
            SvREFCNT_dec(k);
            k = RX_ENGINE(rx)->named_buff_iter(rx, nullptr, view | NAMED_NEXTKEY);
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    static std::vector<std::string> sorted(SV *ref) {
        std::vector<std::string> v = elems(ref);
        std::sort(v.begin(), v.end());
        SvREFCNT_dec(ref);
        return v;
    }
    static IV count(SV *sv) {
        const IV n = Zorv_sv_2iv_flags(sv, 0);
        SvREFCNT_dec(sv);
        return n;
    }

    // (?<x>a)|(?<x>b) and (?<y>c)? matched against "b": x has groups 1 and 2, of
    // which 2 is set; y's group 3 is unset.
    REGEXP *alternation() {
        // The first pair is the whole match and the rest are groups 1, 2 and 3, as start and end
        // offsets; -1 marks a group that took no part.
        REGEXP *rx = pattern("b", {{0, 1}, {-1, -1}, {0, 1}, {-1, -1}});
        name(rx, "x", {1, 2});
        name(rx, "y", {3});
        return rx;
    }
};

TEST_F(RegCaptureTest, BeforeAnyMatchEveryGroupIsUndef) {
    REGEXP *rx = pattern("abc", {{1, 2}});
    Zorv_safesysfree(ReANY(rx)->subbeg);
    ReANY(rx)->subbeg = nullptr;
    // The offsets still describe a match of "b", so undef must come from the null subject.
    // Clearing the pointer above also keeps the freed memory from being read.
    for (I32 n : {-2, -1, 0, 1})
        EXPECT_EQ(fetch(rx, n), "<undef>") << n;
}

TEST_F(RegCaptureTest, TextsAroundTheMatch) {
    // Number -2 is the text before the match, -1 the text after it and 0 the match. With offsets 1
    // to 2 in "abc" these are "a", "c" and "b".
    REGEXP *mid = pattern("abc", {{1, 2}});
    EXPECT_EQ(fetch(mid, -2), "a");
    EXPECT_EQ(fetch(mid, -1), "c");
    EXPECT_EQ(fetch(mid, 0), "b");
    for (I32 n : {-2, -1, 0})
        EXPECT_EQ(length(mid, n), 1) << n;

    // A match at either end leaves an empty text and no warning.
    ZV_dowarn = G_WARN_ON;
    StderrCapture err;
    // Offsets 0 to 1 leave nothing before the match. That is an empty string, not undef, which is
    // why no warning is due even with warnings on.
    REGEXP *front = pattern("abc", {{0, 1}});
    EXPECT_EQ(fetch(front, -2), "");
    EXPECT_EQ(length(front, -2), 0);
    REGEXP *back = pattern("abc", {{2, 3}});
    EXPECT_EQ(fetch(back, -1), "");
    EXPECT_EQ(length(back, -1), 0);
    EXPECT_EQ(err.take(), "");
}

TEST_F(RegCaptureTest, UnsetGroupsFetchUndefAndWarnOnlyForTheirLength) {
    // /(a)|(b)/ against "b".
    REGEXP *rx = pattern("b", {{0, 1}, {-1, -1}, {0, 1}});
    StderrCapture err;
    EXPECT_EQ(fetch(rx, 1), "<undef>");
    EXPECT_EQ(fetch(rx, 2), "b");
    EXPECT_EQ(fetch(rx, 3), "<undef>"); // above the group count
    EXPECT_EQ(fetch(rx, -3), "<undef>");
    EXPECT_EQ(length(rx, 1), 0);
    EXPECT_EQ(err.take(), "");

    ZV_dowarn = G_WARN_ON;
    // The three numbers are a group that took no part, one above the group count and one below -2;
    // with warnings on, each gives length 0 and a warning.
    for (I32 n : {1, 3, -3}) {
        EXPECT_EQ(length(rx, n), 0) << n;
        // rfind with position 0 is a test for the start of the text. take also empties the
        // capture, so each round sees its own warning.
        EXPECT_EQ(err.take().rfind("Use of uninitialized value", 0), 0u) << n;
    }
    EXPECT_EQ(length(rx, 2), 1);
    EXPECT_EQ(err.take(), "");
}

TEST_F(RegCaptureTest, Utf8SubjectsCountCharacters) {
    const std::string e_acute = "\xc3\xa9";
    // Offsets are in bytes: 1 to 3 covers the two bytes of one character, so the length is 1 while
    // SvCUR is 2.
    REGEXP *rx = pattern("x" + e_acute + "y", {{1, 3}}, RXf_MATCH_UTF8);
    EXPECT_EQ(length(rx, 0), 1);
    EXPECT_EQ(length(rx, -1), 1);
    SV *sv = Zorv_sv_newmortal();
    Zorv_reg_numbered_buff_fetch(rx, 0, sv);
    EXPECT_TRUE(SvUTF8(sv));
    EXPECT_EQ(SvCUR(sv), 2u);

    // Bytes: the flag of a target that had it goes.
    REGEXP *bytes = pattern("x" + e_acute + "y", {{1, 3}});
    EXPECT_EQ(length(bytes, 0), 2);
    Zorv_reg_numbered_buff_fetch(bytes, 0, sv);
    EXPECT_FALSE(SvUTF8(sv));

    // A pattern that may stop inside a character: invalid stretches stay bytes.
    REGEXP *cany = pattern(e_acute, {{0, 1}}, RXf_MATCH_UTF8 | RXf_CANY_SEEN);
    // The match ends after the first byte of a two-byte character: "\xc3" alone is not valid
    // UTF-8, and neither is the "\xa9" left after it.
    Zorv_reg_numbered_buff_fetch(cany, 0, sv);
    EXPECT_FALSE(SvUTF8(sv));
    EXPECT_EQ(length(cany, 0), 1);
    Zorv_reg_numbered_buff_fetch(cany, -1, sv);
    EXPECT_FALSE(SvUTF8(sv));
    REGEXP *whole = pattern(e_acute, {{0, 2}}, RXf_MATCH_UTF8 | RXf_CANY_SEEN);
    Zorv_reg_numbered_buff_fetch(whole, 0, sv);
    EXPECT_TRUE(SvUTF8(sv));
    Zorv_reg_numbered_buff_fetch(whole, -1, sv); // empty
    EXPECT_TRUE(SvUTF8(sv));
}

TEST_F(RegCaptureTest, TaintFollowsTheMatch) {
    ZV_tainting = 1;
    REGEXP *tainted = pattern("abc", {{1, 2}}, RXf_TAINTED_SEEN);
    SV *sv = Zorv_sv_newmortal();
    Zorv_reg_numbered_buff_fetch(tainted, 0, sv);
    EXPECT_TRUE(Zorv_sv_tainted(sv));
    EXPECT_EQ(ZV_tainted, 1);

    // A clean match untaints even a tainted target, and the copy itself does
    // not pick up the interpreter's taint flag, which is kept.
    REGEXP *clean = pattern("abc", {{1, 2}});
    Zorv_reg_numbered_buff_fetch(clean, 0, sv);
    EXPECT_FALSE(Zorv_sv_tainted(sv));
    EXPECT_EQ(ZV_tainted, 1);
    EXPECT_EQ(str(sv), "b");

    // A variable's own magic stays first in its chain.
    SV *var = Zorv_sv_newmortal();
    Zorv_sv_magic(var, nullptr, ZORV_MAGIC_ext, nullptr, 0);
    // Remembers which magic flags the variable's own magic switched on, so the check below can
    // show that adding taint magic kept them all.
    const U32 magical = SvFLAGS(var) & SVs_MAGICAL;
    Zorv_reg_numbered_buff_fetch(tainted, 0, var);
    EXPECT_EQ(SvMAGIC(var)->mg_type, ZORV_MAGIC_ext);
    EXPECT_TRUE(Zorv_mg_find(var, ZORV_MAGIC_taint));
    EXPECT_EQ(SvFLAGS(var) & magical, magical);

    // Without taint checks nothing is touched.
    ZV_tainting = 0;
    ZV_tainted = 0;
    Zorv_reg_numbered_buff_fetch(tainted, 0, sv);
    EXPECT_EQ(ZV_tainted, 0);
}

TEST_F(RegCaptureTest, StoreRefusesOutsideLocal) {
    REGEXP *rx = pattern("abc", {{1, 2}});
    // A store during local is ignored, which lets "local $1" run. The flag has to be 0 again
    // before the child is made, or the second store would be accepted as well.
    ZV_localizing = 1;
    RX_ENGINE(rx)->numbered_buff_STORE(rx, 1, &ZV_sv_yes);
    ZV_localizing = 0;
    const ChildResult r =
        run_in_child([](void *p) { Zorv_reg_numbered_buff_store((REGEXP *)p, 1, &ZV_sv_yes); }, rx);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, "Modification of a read-only value attempted.\n");
}

TEST_F(RegCaptureTest, NamedFetchByView) {
    REGEXP *rx = alternation();
    // The one view skips group 1, which is unset, and gives group 2, the first set group of the
    // name. The all view gives an array with an entry for each group, unset ones as undef.
    SV *one = named(rx, "x", NAMED_ONE | NAMED_FETCH);
    EXPECT_EQ(str(one), "b");
    SvREFCNT_dec(one);
    SV *all = named(rx, "x", NAMED_ALL | NAMED_FETCH);
    ASSERT_TRUE(all && SvROK(all));
    EXPECT_EQ(elems(all), (std::vector<std::string>{"<undef>", "b"}));
    SvREFCNT_dec(all);

    EXPECT_EQ(named(rx, "y", NAMED_ONE | NAMED_FETCH), nullptr);
    all = named(rx, "y", NAMED_ALL | NAMED_FETCH);
    EXPECT_EQ(elems(all), (std::vector<std::string>{"<undef>"}));
    SvREFCNT_dec(all);
    EXPECT_EQ(named(rx, "z", NAMED_ONE | NAMED_FETCH), nullptr);
    EXPECT_EQ(named(rx, "z", NAMED_ALL | NAMED_FETCH), nullptr);

    // In the one view a name exists when one of its groups is set, in the all view when the
    // pattern has the name at all.
    EXPECT_EQ(named(rx, "x", NAMED_ONE | NAMED_EXISTS), &ZV_sv_yes);
    EXPECT_EQ(named(rx, "y", NAMED_ONE | NAMED_EXISTS), &ZV_sv_no);
    EXPECT_EQ(named(rx, "y", NAMED_ALL | NAMED_EXISTS), &ZV_sv_yes);
    EXPECT_EQ(named(rx, "z", NAMED_ALL | NAMED_EXISTS), &ZV_sv_no);
}

TEST_F(RegCaptureTest, IterationAndListsSkipUnsetNamesInThePlusView) {
    REGEXP *rx = alternation();
    name(rx, "w", {0});
    using V = std::vector<std::string>;
    EXPECT_EQ(keys(rx, NAMED_ONE), (V{"w", "x"}));
    EXPECT_EQ(keys(rx, NAMED_ALL), (V{"w", "x", "y"}));
    EXPECT_EQ(sorted(named(rx, nullptr, NAMED_REGNAMES | NAMED_ONE)), (V{"w", "x"}));
    EXPECT_EQ(sorted(named(rx, nullptr, NAMED_REGNAMES | NAMED_ALL)), (V{"w", "x", "y"}));
    EXPECT_EQ(count(named(rx, nullptr, NAMED_SCALAR | NAMED_ONE)), 2);
    EXPECT_EQ(count(named(rx, nullptr, NAMED_SCALAR | NAMED_ALL)), 3);
    EXPECT_EQ(count(named(rx, nullptr, NAMED_REGNAMES_COUNT)), 3);

    // Listing looks no further than the last closed group; fetching does.
    ReANY(rx)->lastparen = 1;
    // The set group of x is 2, which is now above lastparen, so x drops out of the list; w stays,
    // because group 0 is the whole match.
    EXPECT_EQ(keys(rx, NAMED_ONE), (V{"w"}));
    SV *x = named(rx, "x", NAMED_ONE | NAMED_FETCH);
    EXPECT_EQ(str(x), "b");
    SvREFCNT_dec(x);
}

TEST_F(RegCaptureTest, PatternsWithoutNames) {
    REGEXP *rx = pattern("abc", {{1, 2}});
    EXPECT_EQ(named(rx, "a", NAMED_ONE | NAMED_FETCH), nullptr);
    EXPECT_EQ(named(rx, "a", NAMED_ALL | NAMED_EXISTS), &ZV_sv_no);
    EXPECT_EQ(named(rx, "a", NAMED_ONE | NAMED_EXISTS), &ZV_sv_no);
    EXPECT_EQ(keys(rx, NAMED_ALL), std::vector<std::string>{});
    EXPECT_EQ(Zorv_reg_named_buff_nextkey(rx, NAMED_ALL), nullptr);
    // Without names the scalar request gives undef, while the list request below gives an empty
    // array.
    EXPECT_EQ(named(rx, nullptr, NAMED_SCALAR | NAMED_ONE), &ZV_sv_undef);
    EXPECT_EQ(sorted(named(rx, nullptr, NAMED_REGNAMES | NAMED_ALL)), std::vector<std::string>{});
    EXPECT_EQ(Zorv_reg_named_buff_fetch(nullptr, nullptr, NAMED_ONE), nullptr);
    EXPECT_FALSE(Zorv_reg_named_buff_exists(nullptr, nullptr, NAMED_ALL));
}

TEST_F(RegCaptureTest, QrObjectsAreBlessedIntoRegexp) {
    REGEXP *rx = pattern("abc", {{1, 2}});
    SV *pkg = RX_ENGINE(rx)->qr_package(rx);
    EXPECT_EQ(str(pkg), "Regexp");
    SvREFCNT_dec(pkg);
}

TEST_F(RegCaptureTest, WritesAndUnknownRequestsDie) {
    REGEXP *rx = alternation();
    // The lambdas in the table must stay free of captures to become function pointers, so they
    // reach the regexp through this static.
    static REGEXP *target;
    target = rx;
    // The panics print the flags as they were passed, in decimal: 256 is NAMED_ONE, 512 is
    // NAMED_ALL and 32 is NAMED_SCALAR.
    const struct {
        void (*call)(void *);
        const char *err;
    } cases[] = {
        {[](void *) { Zorv_reg_named_buff(target, nullptr, nullptr, NAMED_ONE | NAMED_STORE); },
         "Modification of a read-only value attempted.\n"},
        {[](void *) { Zorv_reg_named_buff(target, nullptr, nullptr, NAMED_ALL | NAMED_DELETE); },
         "Modification of a read-only value attempted.\n"},
        {[](void *) { Zorv_reg_named_buff(target, nullptr, nullptr, NAMED_CLEAR); },
         "Modification of a read-only value attempted.\n"},
        {[](void *) { Zorv_reg_named_buff(target, nullptr, nullptr, NAMED_ONE); },
         "panic: Unknown flags 256 in named_buff.\n"},
        {[](void *) { Zorv_reg_named_buff_iter(target, nullptr, NAMED_ALL); },
         "panic: Unknown flags 512 in named_buff_iter.\n"},
        {[](void *) { Zorv_reg_named_buff_scalar(target, NAMED_SCALAR); },
         "panic: Unknown flags 32 in named_buff_scalar.\n"},
    };
    for (const auto &c : cases) {
        const ChildResult r = run_in_child(c.call, nullptr);
        EXPECT_EQ(r.status, 255) << c.err;
        EXPECT_EQ(r.err, c.err);
    }
}

} // namespace
