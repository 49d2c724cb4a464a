// Unicode tables: swatches built from a swash's text and cached in it, the
// one-entry cache, the library call, and the classes, case mappings and
// caseless comparison over them. A native SWASHNEW stands in for the library.
#include "harness.h"

#include <string.h>

#include <string>

namespace {

// Tests Unicode table lookups against small tables written as text. A swash is a reference to a
// hash; the first fetch under a byte prefix builds a swatch from LIST and EXTRAS and stores it in
// that same hash, and a global one-entry cache remembers the last one used. The character classes,
// case mappings and caseless comparison ask the library for their swash, and here xs_swashnew
// answers and records the request in g_call. SetUp must install it before such a call is made.
// Inconsistent tables end the process, so they are tried in a child.
const char kFile[] = "swash_test";

void store(HV *hv, const char *key, SV *val) {
    // The hash takes over the count of val, so callers pass new values and do not release them.
    Zorv_hv_common_key_len(hv, key, (I32)strlen(key), HV_ACTION_STORE | HV_ACTION_SLOT, val, 0);
}

// The length is passed in because swatch keys are raw byte prefixes, among them the empty one. A
// missing key gives null.
SV *fetch(HV *hv, const char *key, I32 len) {
    SV **svp = (SV **)Zorv_hv_common_key_len(hv, key, len, HV_ACTION_SLOT, nullptr, 0);
    return svp ? *svp : nullptr;
}

// A new reference to a swash hash with the five keys.
SV *make_swash(const char *type, IV bits, IV none, const char *list, const char *extras = "") {
    HV *hv = (HV *)Zorv_newSV_type(SVt_PVHV);
    store(hv, "TYPE", Zorv_newSVpv(type, 0));
    store(hv, "BITS", Zorv_newSViv(bits));
    store(hv, "NONE", Zorv_newSViv(none));
    // A line of the list holds start, end and value in hex, separated by tabs. An empty end means
    // a single code point, as in "0101\t\t0100"; bit tables leave the value out.
    store(hv, "LIST", Zorv_newSVpv(list, 0));
    store(hv, "EXTRAS", Zorv_newSVpv(extras, 0));
    // The reference holds the only count of the hash, so releasing it frees the whole swash.
    return Zorv_newRV_noinc((SV *)hv);
}

std::string pv(SV *sv) {
    STRLEN len;
    const char *s = Zorv_sv_2pv_flags(sv, &len, SVopt_GET_MAGIC);
    return std::string(s, len);
}

IV iv(SV *sv) {
    return Zorv_sv_2iv_flags(sv, SVopt_GET_MAGIC);
}

UV fetch_utf8(SV *swash, const char *bytes) {
    return Zorv_swash_fetch(swash, (const U8 *)bytes, true);
}

// ---- the stand-in library ----

struct Call {
    std::string name;
    IV minbits = 0, none = 0;
    bool list_undef = false;
    // Counts the calls since SetUp, so a test can show that a table was asked for once or not at
    // all.
    int count = 0;
} g_call;

void xs_swashnew(CV *) {
    const I32 ax = pop_mark() + 1;
    // The arguments start one above the popped mark: the package at 0, then name, list, minimum
    // bits and none value.
    SV **args = ZV_stack_base + ax;
    g_call.name = pv(args[1]);
    // Compared by address: the caller must have passed the shared undefined value itself, not just
    // something undefined.
    g_call.list_undef = args[2] == &ZV_sv_undef;
    g_call.minbits = iv(args[3]);
    g_call.none = iv(args[4]);
    g_call.count++;
    SV *ret;
    const std::string &n = g_call.name;
    if (n == "ToUpper")
        ret = make_swash("ToUpper", 16, 0, "0061\t007A\t0041\n00E0\t00FE\t00C0\n0101\t\t0100\n");
    else if (n == "ToLower")
        ret = make_swash("ToLower", 8, 0, "0041\t005A\t0061\n00C0\t00DE\t00E0\n");
    else if (n == "ToFold")
        ret = make_swash("ToFold", 16, 0, "0041\t005A\t0061\n00C0\t00DE\t00E0\n03C2\t\t03C3\n");
    else if (n == "IdStart" || n == "IsWord")
        ret = make_swash(n.c_str(), 1, 0, "0041\t005A\n0061\t007A\n00C0\t00FF\n");
    else if (n == "IsFoo")
        ret = Zorv_newSVpv("IsFoo", 0);
    else
        ret = Zorv_newSViv(5);
    // The result replaces the first argument and becomes the top of the stack, which returns
    // exactly one value. It is mortal, so a caller that wants to keep it must take a count of its
    // own.
    args[0] = Zorv_sv_2mortal(ret);
    ZV_stack_sp = args;
}

class SwashTest : public ZorvTest {
  protected:
    void SetUp() override {
        ZorvTest::SetUp();
        g_call = Call();
        Zorv_newXS("utf8::SWASHNEW", xs_swashnew, kFile);
        // Special cases are found under the UTF-8 bytes of the character, here sharp s, and give a
        // whole string where the tables can give a single code point only.
        special("utf8::ToSpecUpper", "\xC3\x9F", "SS");
        special("utf8::ToSpecFold", "\xC3\x9F", "ss");
    }
    static void special(const char *hash, const char *key, const char *value) {
        store(Zorv_get_hv(hash, GV_ADD), key, Zorv_newSVpv(value, 0));
    }
    // The swash of the test, freed with it.
    static SV *keep(SV *swash) { return Zorv_sv_2mortal(swash); }
};

void expect_croak(void (*f)(void *), const char *msg) {
    ChildResult r = run_in_child(f, nullptr);
    EXPECT_EQ(r.status, 255) << msg;
    // A part of the error text is enough here, since more may follow the message.
    EXPECT_NE(r.err.find(msg), std::string::npos) << r.err;
}

TEST_F(SwashTest, BitTableSwatchesByPrefix) {
    SV *sw = keep(make_swash("IsTest", 1, 0, "0041\t005A\n00E9\n0100\t017F\n"));
    HV *hv = (HV *)SvRV(sw);
    EXPECT_EQ(fetch_utf8(sw, "A"), 1u);
    // An ASCII character has no bytes in front of its last one, so its swatch is stored under the
    // empty key.
    SV *ascii = fetch(hv, "", 0);
    ASSERT_NE(ascii, nullptr);
    EXPECT_EQ(SvCUR(ascii), 16u) << "128 bits for the ASCII swatch";
    EXPECT_EQ(ZV_last_swash_hv, hv);
    EXPECT_EQ(ZV_last_swash_klen, 0);
    // The cache points straight into the buffer of the stored swatch and is no copy.
    EXPECT_EQ(ZV_last_swash_tmps, (const U8 *)SvPVX(ascii));
    EXPECT_EQ(fetch_utf8(sw, "Z"), 1u);
    EXPECT_EQ(fetch_utf8(sw, "a"), 0u);
    EXPECT_EQ(fetch_utf8(sw, "@"), 0u);

    // A byte is looked up as the character it encodes, under its lead byte.
    const U8 e9 = 0xE9, e8 = 0xE8;
    // E9 is encoded as C3 A9: the lead byte C3 is the key and A9 selects the entry.
    EXPECT_EQ(Zorv_swash_fetch(sw, &e9, false), 1u);
    EXPECT_EQ(Zorv_swash_fetch(sw, &e8, false), 0u);
    SV *c3 = fetch(hv, "\xC3", 1);
    ASSERT_NE(c3, nullptr);
    // A continuation byte has 64 possible values, at one bit each.
    EXPECT_EQ(SvCUR(c3), 8u) << "64 bits";
    EXPECT_EQ(ZV_last_swash_klen, 1);
    EXPECT_EQ(ZV_last_swash_key[0], 0xC3);

    EXPECT_EQ(fetch_utf8(sw, "\xC4\x80"), 1u);   // U+0100
    EXPECT_EQ(fetch_utf8(sw, "\xC5\xBF"), 1u);   // U+017F
    EXPECT_EQ(fetch_utf8(sw, "\xC6\x80"), 0u);   // U+0180
    EXPECT_EQ(fetch_utf8(sw, "\xE2\x98\xBA"), 0u); // U+263A, a three-byte key
    // The key is everything but the last byte. The swatch is stored even though no code point in
    // it is set, so the next lookup there need not build it again.
    EXPECT_NE(fetch(hv, "\xE2\x98", 2), nullptr);
}

TEST_F(SwashTest, MappingValuesAndWidths) {
    // The range before the swatch of U+0140 has its value advanced; the line
    // without a value lies beyond every swatch used here and is never read.
    SV *sw = keep(make_swash("ToTest", 16, 0, "0061\t007A\t0041\n0100\t01FF\t0200\n0300\n"));
    // The value advances with the code point: 0x61 maps to 0x41, so 0x62 maps to 0x42.
    EXPECT_EQ(fetch_utf8(sw, "b"), 0x42u);
    EXPECT_EQ(fetch_utf8(sw, "1"), 0u);
    EXPECT_EQ(fetch_utf8(sw, "\xC4\x81"), 0x201u); // U+0101
    // The range starts at 0x100 but this swatch starts at 0x140, so its first value is 0x200 +
    // 0x40 = 0x240 and the entry for 0x141 is 0x241.
    EXPECT_EQ(fetch_utf8(sw, "\xC5\x81"), 0x241u); // U+0141
    EXPECT_EQ(SvCUR(fetch((HV *)SvRV(sw), "\xC5", 1)), 128u) << "64 entries of 16 bits";

    SV *none = keep(make_swash("ToNone", 8, 0xFF, "0041\t0042\t0061\n"));
    EXPECT_EQ(fetch_utf8(none, "B"), 0x62u);
    EXPECT_EQ(fetch_utf8(none, "C"), 0xFFu) << "unmapped entries hold NONE";

    SV *wide = keep(make_swash("ToWide", 32, 0, "0041\t\t10400\n"));
    // 0x10400 needs more than 16 bits, so this checks that the upper bytes of a 32-bit entry
    // survive.
    EXPECT_EQ(fetch_utf8(wide, "A"), 0x10400u);
}

TEST_F(SwashTest, ExtrasCombineTables) {
    struct Case {
        // In front of a table name, '-' takes its code points out, '&' keeps the common ones, '+'
        // adds them and '!' adds all the others. Lines apply in order; empty lines and those
        // starting with '#' are skipped.
        const char *extras;
        const char *on, *off;
    } cases[] = {
        {"-IsVowel\n", "B", "AE"},
        {"&IsVowel\n", "AE", "B0"},
        {"+IsDigit\n", "AB5", "!"},
        {"!IsDigit\n", "AB!", "5"},
        {"\n#comment\n-IsVowel\n+IsDigit\n", "B5", "A"},
    };
    for (const Case &c : cases) {
        SV *sw = keep(make_swash("IsMain", 1, 0, "0041\t005A\n", c.extras));
        HV *hv = (HV *)SvRV(sw);
        // The tables named in the extras are looked up in the swash's own hash. They must be there
        // before the first fetch, since a finished swatch is stored and not built again.
        store(hv, "IsVowel", make_swash("IsVowel", 1, 0, "0041\n0045\n0049\n004F\n0055\n"));
        store(hv, "IsDigit", make_swash("IsDigit", 1, 0, "0030\t0039\n"));
        for (const char *p = c.on; *p; p++)
            EXPECT_EQ(Zorv_swash_fetch(sw, (const U8 *)p, true), 1u) << c.extras << *p;
        for (const char *p = c.off; *p; p++)
            EXPECT_EQ(Zorv_swash_fetch(sw, (const U8 *)p, true), 0u) << c.extras << *p;
    }
    // A bit table adds its code points to a mapping as the value 1.
    SV *map = keep(make_swash("ToMain", 8, 0, "0041\t\t0061\n", "+IsDigit\n"));
    store((HV *)SvRV(map), "IsDigit", make_swash("IsDigit", 1, 0, "0030\t0039\n"));
    EXPECT_EQ(fetch_utf8(map, "A"), 0x61u);
    EXPECT_EQ(fetch_utf8(map, "7"), 1u);
}

TEST_F(SwashTest, InconsistentTablesDie) {
    expect_croak(
        [](void *) { fetch_utf8(Zorv_sv_2mortal(make_swash("IsOdd", 2, 0, "0041\n")), "A"); },
        "panic: swash_get doesn't expect bits 2");
    expect_croak(
        [](void *) { fetch_utf8(Zorv_sv_2mortal(make_swash("ToBad", 8, 0, "0041\n")), "A"); },
        "ToBad: illegal mapping '\n'");
    expect_croak(
        [](void *) {
            SV *sw = Zorv_sv_2mortal(make_swash("IsSmall", 1, 0, "0041\n", "+IsBig\n"));
            // The main table has one bit per entry and the added one eight. A bit table may be
            // added to a wider mapping, as in ExtrasCombineTables, but not the other way round.
            store((HV *)SvRV(sw), "IsBig", make_swash("IsBig", 8, 0, "0041\t\t0001\n"));
            fetch_utf8(sw, "A");
        },
        "panic: swash_get found swatch size mismatch");
}

TEST_F(SwashTest, InitAsksTheLibrary) {
    // Gives $@ a known text, so the check below can show that the library call preserves it.
    Zorv_sv_setpv(GvSVn(ZV_errgv), "earlier");
    SV *sw = keep(Zorv_swash_init("utf8", "IsWord", &ZV_sv_undef, 1, 0));
    ASSERT_TRUE(SvROK(sw));
    EXPECT_EQ(SvTYPE(SvRV(sw)), SVt_PVHV);
    EXPECT_EQ(g_call.name, "IsWord");
    EXPECT_TRUE(g_call.list_undef);
    EXPECT_EQ(g_call.minbits, 1);
    EXPECT_EQ(pv(GvSVn(ZV_errgv)), "earlier") << "$@ is left as it was";
    EXPECT_EQ(fetch_utf8(sw, "\xC3\xA9"), 1u);

    expect_croak([](void *) { Zorv_swash_init("utf8", "IsFoo", &ZV_sv_undef, 1, 0); },
                 "Can't find Unicode property definition \"IsFoo\"");
    expect_croak([](void *) { Zorv_swash_init("utf8", "Number", &ZV_sv_undef, 1, 0); },
                 "SWASHNEW didn't return an HV ref");
}

TEST_F(SwashTest, ClassesKeepTheirSwash) {
    EXPECT_TRUE(Zorv_is_utf8_idfirst((const U8 *)"_"));
    EXPECT_EQ(ZV_utf8_idstart, nullptr) << "'_' needs no table";
    EXPECT_TRUE(Zorv_is_utf8_idfirst((const U8 *)"\xC3\xA9"));
    ASSERT_NE(ZV_utf8_idstart, nullptr);
    SV *kept = ZV_utf8_idstart;
    // "1" is not in the table, but the answer comes from the swash already kept: the pointer is
    // the same and the count stays at 1.
    EXPECT_FALSE(Zorv_is_utf8_idfirst((const U8 *)"1"));
    EXPECT_EQ(ZV_utf8_idstart, kept);
    EXPECT_EQ(g_call.count, 1);
    // Malformed and 13-byte characters are in no class, and ask nothing.
    EXPECT_FALSE(Zorv_is_utf8_alnum((const U8 *)"\x80"));
    EXPECT_FALSE(Zorv_is_utf8_alnum((const U8 *)"\xFF\x80\x8F\xBF\xBF\xBF\xBF\xBF\xBF\xBF\xBF\xBF\xBF"));
    EXPECT_EQ(g_call.count, 1);
    EXPECT_TRUE(Zorv_is_uni_alnum(0xE9));
    EXPECT_FALSE(Zorv_is_uni_alnum_lc(0x263A));
}

TEST_F(SwashTest, CaseMapping) {
    U8 out[UTF8_MAXBYTES_CASE + 1];
    STRLEN len;
    // Sharp s takes the special-case hash: two letters.
    EXPECT_EQ(Zorv_to_utf8_upper((const U8 *)"\xC3\x9F", out, &len), (UV)'S');
    EXPECT_EQ(std::string((char *)out, len), "SS");
    EXPECT_EQ(g_call.minbits, 4);
    // e acute goes to the mapping table.
    EXPECT_EQ(Zorv_to_utf8_upper((const U8 *)"\xC3\xA9", out, &len), 0xC9u);
    EXPECT_EQ(std::string((char *)out, len), "\xC3\x89");
    // A character without a mapping is copied.
    EXPECT_EQ(Zorv_to_utf8_upper((const U8 *)"\xE2\x98\xBA", out, &len), 0x263Au);
    EXPECT_EQ(std::string((char *)out, len), "\xE2\x98\xBA");
    EXPECT_EQ(Zorv_to_uni_upper(0x101, out, &len), 0x100u);
    // U+0100 takes two bytes in UTF-8, although the input was given as a code point.
    EXPECT_EQ(len, 2u);
    EXPECT_EQ(Zorv_to_uni_lower_lc(0x41), 0x61u);
    // This form returns one code point, so of the "SS" for sharp s just the first letter is left.
    EXPECT_EQ(Zorv_to_uni_upper_lc(0xDF), (U32)'S');
}

TEST_F(SwashTest, CaselessComparison) {
    struct Case {
        const char *a;
        UV la;
        bool ua;
        const char *b;
        UV lb;
        bool ub;
        // 0 means equal and 1 different; the result gives no order. Lengths are in bytes, so the
        // same text may be 5 long in UTF-8 and 3 in bytes. Sharp s against a single "s" differs
        // because its second folded letter finds no partner.
        I32 want;
    } cases[] = {
        {"letters", 7, false, "LETTERS", 7, false, 0},
        {"\xC3\x9F", 2, true, "ss", 2, false, 0},
        {"\xC3\x9F", 2, true, "s", 1, false, 1},
        {"ss", 2, false, "\xC3\x9F", 2, true, 0},
        {"\xC3\xA9t\xC3\xA9", 5, true, "\xC9T\xC9", 3, false, 0},
        {"\xCF\x82", 2, true, "\xCF\x83", 2, true, 0},
        {"abc", 3, false, "abd", 3, false, 1},
        {"abc", 3, false, "ab", 2, false, 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Zorv_ibcmp_utf8(c.a, nullptr, c.la, c.ua, c.b, nullptr, c.lb, c.ub), c.want)
            << c.a << " / " << c.b;

    // Only end pointers: no defined end.
    const char *x = "Ab", *y = "aB";
    char *ex = (char *)x + 2, *ey = (char *)y + 2;
    // The texts are equal apart from case, yet the answer is 1: with end pointers alone, neither
    // side says how much has to match.
    EXPECT_EQ(Zorv_ibcmp_utf8(x, &ex, 0, false, y, &ey, 0, false), 1);
    // An end pointer on one side and a length on the other; the ends come back.
    const char *subject = "ABCDEF";
    char *end = (char *)subject + 6;
    EXPECT_EQ(Zorv_ibcmp_utf8("abc", nullptr, 3, false, subject, &end, 0, false), 0);
    // The three characters on the left decide how much is compared. The pointer came in as the
    // limit, subject + 6, and comes back just behind the part that matched.
    EXPECT_EQ(end, subject + 3);
}

TEST_F(SwashTest, DisplayOfUtf8) {
    SV *d = Zorv_sv_2mortal(Zorv_newSV(0));
    const char *text = "a\xE2\x98\xBA\n";
    // The same value is filled anew by each call. A limit of 0 means no limit, and without display
    // flags even "a" is written as its code point.
    EXPECT_STREQ(Zorv_pv_uni_display(d, (const U8 *)text, 5, 0, UNI_DISPLAY_QQ),
                 "a\\x{263a}\\n");
    EXPECT_STREQ(Zorv_pv_uni_display(d, (const U8 *)text, 5, 0, 0), "\\x{61}\\x{263a}\\x{a}");
    EXPECT_STREQ(Zorv_pv_uni_display(d, (const U8 *)"\\\t\x07", 3, 0, UNI_DISPLAY_BACKSLASH),
                 "\\\\\\t\\a");
    // The limit is checked before each character.
    EXPECT_STREQ(Zorv_pv_uni_display(d, (const U8 *)"abcdefghijkl", 12, 10, UNI_DISPLAY_QQ),
                 "abcdefghij...");
    EXPECT_STREQ(Zorv_pv_uni_display(d, (const U8 *)"abcdefghij", 10, 10, UNI_DISPLAY_QQ),
                 "abcdefghij");
    // The output is pure ASCII, as wide characters are written as escapes, so it needs no flag.
    EXPECT_FALSE(SvUTF8(d));
    SV *s = Zorv_sv_2mortal(Zorv_newSVpv("\xC3\xA9!", 0));
    // The value carries no UTF-8 flag, yet its bytes are read as UTF-8: C3 A9 is shown as one
    // character, e9.
    EXPECT_STREQ(Zorv_sv_uni_display(d, s, 0, UNI_DISPLAY_QQ), "\\x{e9}!");
}

} // namespace
