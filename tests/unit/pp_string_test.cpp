// String built-ins: length, substr (plain, with a replacement and as an
// lvalue), index, rindex, sprintf, ord, chr and crypt.
#include "pp_run.h"

namespace {

using StringOpTest = PpTest;

// Runs the string ops by hand and checks their results, UTF-8 flags and effects on the operands.
// For substr, index and rindex the private bits carry the number of arguments, so each arity needs
// its own op. The bytes hint set in ZV_compiling changes how length and chr treat characters.
// Calls that have to die run in a child process through run_substr or crypt_wide. SMILE is three
// bytes but one character, which tells byte counts from character counts.
const std::string SMILE = "\xE2\x98\xBA"; // U+263A

SV *uvsv(UV u) {
    return Zorv_sv_2mortal(Zorv_newSVuv(u));
}

// A substr call that has to die. args is a function, so the operands are built only when
// run_substr calls it in the child; lvalue selects OPf_MOD.
struct Fatal {
    std::vector<SV *> (*args)();
    bool lvalue;
};

void run_substr(void *arg) {
    const Fatal *f = (const Fatal *)arg;
    std::vector<SV *> a = f->args();
    run_lone_op(OP_SUBSTR, OPf_WANT_SCALAR | (f->lvalue ? OPf_MOD : 0), (U8)a.size(), a);
}

} // namespace

TEST_F(StringOpTest, LengthCountsCharactersOrBytes) {
    OP *len = op(OP_LENGTH, OPf_WANT_SCALAR);
    // The length of undef is undef, not 0.
    EXPECT_FALSE(SvOK(run1(len, {undef()})));
    EXPECT_EQ(str(run1(len, {pv("")})), "0");
    EXPECT_EQ(str(run1(len, {pv(SMILE + "ab", true)})), "3");
    // A number is measured by its string form, "-120".
    EXPECT_EQ(str(run1(len, {iv(-120)})), "4");
    ZV_compiling.cop_hints = HINT_BYTES;
    // Three bytes for SMILE and two for "ab", where characters gave 3.
    EXPECT_EQ(str(run1(len, {pv(SMILE + "ab", true)})), "5");
}

TEST_F(StringOpTest, SubstrPositionsAndLengths) {
    OP *s2 = op(OP_SUBSTR, OPf_WANT_SCALAR, 2);
    OP *s3 = op(OP_SUBSTR, OPf_WANT_SCALAR, 3);
    // The range is laid out first and then clipped to the string. In "abc", position -5 starts at
    // 3 - 5 = -2: length 3 ends at 1 and leaves "a", while length 1 ends at -1, wholly in front,
    // and gives undef. A position equal to the string's length gives the empty string; one beyond
    // it gives undef. A negative length counts from the end, and if it ends before the start the
    // result is empty.
    struct Case {
        const char *str;
        // An SV because 1 << 63 fits only an unsigned value. At the other extreme, IV_MIN with
        // length IV_MAX on "abc" ends at 3 + IV_MIN + IV_MAX = 2, hence "ab"; the sum must not
        // overflow on the way.
        SV *pos;
        SV *len; // null: no length
        const char *want;
    } cases[] = {
        {"abcdef", iv(2), nullptr, "cdef"},
        {"abcdef", iv(-2), nullptr, "ef"},
        {"abcdef", iv(1), iv(-2), "bcd"},
        {"abcdef", iv(-3), iv(2), "de"},
        {"abcdef", iv(6), nullptr, ""},
        {"abcdef", iv(7), nullptr, "<undef>"},
        {"abc", iv(-5), iv(3), "a"},
        {"abc", iv(-5), iv(1), "<undef>"},
        {"abc", iv(-5), nullptr, "abc"},
        {"abc", iv(0), iv(10), "abc"},
        {"abc", iv(1), iv(0), ""},
        {"abc", iv(3), iv(1), ""},
        {"abc", iv(-1), iv(-1), ""},
        {"abc", iv(2), iv(-5), ""},
        {"abc", iv(1), uvsv(UV_MAX), "bc"},
        {"abc", uvsv((UV)1 << 63), nullptr, "<undef>"},
        {"abc", iv(IV_MIN), iv(IV_MAX), "ab"},
        {"", iv(0), nullptr, ""},
        {"", iv(-1), nullptr, ""},
        {"", iv(1), nullptr, "<undef>"},
    };
    ZV_dowarn = G_WARN_ON;
    StderrCapture err;
    for (const Case &c : cases) {
        SV *r = c.len ? run1(s3, {pv(c.str), c.pos, c.len}) : run1(s2, {pv(c.str), c.pos});
        const std::string msg = c.str + std::string(" @ ") + str(c.pos);
        EXPECT_EQ(str(r), c.want) << msg;
        const bool warned = err.take().find("substr outside of string") != std::string::npos;
        // The warning has to come exactly when the result is undef; an empty result inside the
        // string stays silent.
        EXPECT_EQ(warned, std::string(c.want) == "<undef>") << msg;
    }
    // Characters of a UTF-8 string.
    SV *r = run1(s3, {pv(SMILE + "h\xC3\xA9llo", true), iv(1), iv(3)});
    // Position and length count characters: the three after SMILE take four bytes.
    EXPECT_EQ(str(r), "h\xC3\xA9l");
    EXPECT_TRUE(SvUTF8(r));
}

TEST_F(StringOpTest, SubstrWithAReplacement) {
    OP *s4 = op(OP_SUBSTR, OPf_WANT_SCALAR, 4);
    SV *s = pv("abcdef");
    // The removed text is returned and the string itself is edited in place.
    EXPECT_EQ(str(run1(s4, {s, iv(1), iv(2), pv("")})), "bc");
    EXPECT_EQ(str(s), "adef");
    EXPECT_EQ(str(run1(s4, {s, iv(0), iv(1), pv("XY")})), "a");
    EXPECT_EQ(str(s), "XYdef");
    // The replacement is the string being edited, so all of "XYdef" has to be read before its "f"
    // is overwritten: "XYde" plus "XYdef".
    EXPECT_EQ(str(run1(s4, {s, iv(-1), iv(1), s})), "f"); // from the string itself
    EXPECT_EQ(str(s), "XYdeXYdef");

    // A wide replacement upgrades the string; a byte one is upgraded to fit it.
    SV *bytes = pv("caf\xE9");
    run1(s4, {bytes, iv(0), iv(1), pv(SMILE, true)});
    EXPECT_TRUE(SvUTF8(bytes));
    // The E9 outside the replaced range becomes C3 A9 too, since one flag covers the whole string.
    EXPECT_EQ(str(bytes), SMILE + "af\xC3\xA9");
    SV *wide = pv(SMILE + "x", true);
    run1(s4, {wide, iv(1), iv(1), pv("\xE9")});
    EXPECT_EQ(str(wide), SMILE + "\xC3\xA9");
    EXPECT_TRUE(SvUTF8(wide));

    SV *undef_s = undef();
    // An undefined string counts as empty, so position 0 is in range.
    run1(s4, {undef_s, iv(0), iv(0), pv("new")});
    EXPECT_EQ(str(undef_s), "new");
}

TEST_F(StringOpTest, SubstrAsAnLvalue) {
    OP *lv = op(OP_SUBSTR, OPf_WANT_SCALAR | OPf_MOD, 3);
    // Not mortal, because Zorv_free_tmps runs while s is still needed; it is released by hand
    // further down.
    SV *s = Zorv_newSVpvn("abcdef", 6);
    SV *proxy = run1(lv, {s, iv(0), iv(1)});
    ASSERT_EQ(SvTYPE(proxy), SVt_PVLV);
    EXPECT_EQ(LvTYPE(proxy), 'x');
    EXPECT_EQ(LvTARG(proxy), s);
    EXPECT_EQ(str(proxy), "a");
    // Assigning with set magic writes through the proxy to its target: "a" is replaced by "XY" and
    // the string grows by one.
    Zorv_sv_setsv_mg(proxy, pv("XY"));
    EXPECT_EQ(str(s), "XYbcdef");
    // Once the magic calls have let go of it, the proxy serves the next use.
    Zorv_free_tmps();
    SV *n = Zorv_newSViv(123);
    EXPECT_EQ(run1(lv, {n, iv(0), iv(1)}), proxy);
    EXPECT_EQ(LvTARG(proxy), n);
    // Taking the lvalue has already turned the number into a string. An integer 123 left valid
    // would contradict "923" after the write.
    EXPECT_FALSE(SvIOK(n));
    Zorv_sv_setsv_mg(proxy, pv("9"));
    EXPECT_EQ(str(n), "923");
    EXPECT_TRUE(SvPOK(n));
    EXPECT_FALSE(SvIOK(n) || SvIOKp(n));
    // While something else holds it, a use gets a new proxy.
    SvREFCNT_inc(proxy);
    // Reusing the held proxy would redirect its holder from n to s.
    SV *other = run1(lv, {s, iv(1), iv(1)});
    EXPECT_NE(other, proxy);
    EXPECT_EQ(LvTARG(other), s);
    SvREFCNT_dec(proxy);
    Zorv_free_tmps();

    // An rvalue use of the same op's target does not hand out the proxy.
    OP *rv = op(OP_SUBSTR, OPf_WANT_SCALAR, 3);
    rv->op_targ = lv->op_targ;
    SV *copy = run1(rv, {s, iv(0), iv(2)});
    EXPECT_NE(copy, proxy);
    EXPECT_EQ(str(copy), "XY");
    // The target belongs to lv; left set, both ops would claim it when TearDown frees them.
    rv->op_targ = 0;
    SvREFCNT_dec(s);
    SvREFCNT_dec(n);

    // Outside the string an lvalue use dies, where an rvalue use only warns and gives undef.
    const Fatal lvalue_outside = {[] { return std::vector<SV *>{pv("abc"), iv(10), iv(1)}; }, true};
    EXPECT_EQ(run_in_child(run_substr, (void *)&lvalue_outside).err, "substr outside of string.\n");
    // Position -5 with length 1 lies wholly in front of "abc"; with a replacement this is fatal as
    // well.
    const Fatal repl_outside = {[] {
                                    return std::vector<SV *>{pv("abc"), iv(-5), iv(1), pv("x")};
                                },
                                false};
    EXPECT_EQ(run_in_child(run_substr, (void *)&repl_outside).err, "substr outside of string.\n");
}

TEST_F(StringOpTest, IndexAndRindex) {
    OP *i2 = op(OP_INDEX, OPf_WANT_SCALAR, 2);
    OP *i3 = op(OP_INDEX, OPf_WANT_SCALAR, 3);
    OP *r2 = op(OP_RINDEX, OPf_WANT_SCALAR, 2);
    OP *r3 = op(OP_RINDEX, OPf_WANT_SCALAR, 3);
    // In "hello", index raises -5 to 0 and lowers 99 to 5, where only the empty needle matches.
    // For rindex, pos is the last place a match may start: "l" up to 2 is found at 2, and nothing
    // starts at or before -1, even though "h" is at 0.
    struct Case {
        OP *o;
        const char *needle;
        IV pos; // used with the three-argument ops
        IV want;
    } cases[] = {
        {i2, "l", 0, 2},       {r2, "l", 0, 3},   {i2, "", 0, 0},    {r2, "", 0, 5},
        {i3, "l", 3, 3},       {r3, "l", 2, 2},   {i2, "z", 0, -1},  {i3, "h", -5, 0},
        {i3, "o", 99, -1},     {r3, "h", -1, -1}, {r3, "lo", 99, 3}, {i3, "", 99, 5},
        {i2, "hello!", 0, -1}, {r3, "he", 0, 0},
    };
    for (const Case &c : cases) {
        std::vector<SV *> args = {pv("hello"), pv(c.needle)};
        // The two-argument ops would take a pushed position for the needle.
        if (c.o == i3 || c.o == r3)
            args.push_back(iv(c.pos));
        EXPECT_EQ(SvIVX(run1(c.o, args)), c.want)
            << ZV_op_name[c.o->op_type] << " " << c.needle << " " << c.pos;
    }
    // Positions of a UTF-8 haystack are characters, for needles of either kind.
    SV *h = pv(SMILE + "hello", true);
    // The first "l" is character 3 but byte 5, as SMILE takes three bytes.
    EXPECT_EQ(SvIVX(run1(i2, {h, pv("l")})), 3);
    EXPECT_EQ(SvIVX(run1(r3, {h, pv("l"), iv(3)})), 3);
    EXPECT_EQ(SvIVX(run1(i3, {h, pv("l", true), iv(4)})), 4);
    // The UTF-8 needle is one character that fits a byte, so it matches the E9 at 3.
    EXPECT_EQ(SvIVX(run1(i2, {pv("caf\xE9!"), pv("\xC3\xA9", true)})), 3);
    // A needle no byte string can hold is not searched for.
    EXPECT_EQ(SvIVX(run1(i2, {pv("abc"), pv("\xC4\x80", true)})), -1);
    // A compiled needle is searched with its table.
    SV *needle = Zorv_sv_2mortal(Zorv_newSVpvn("cad", 3));
    Zorv_fbm_compile(needle, 0);
    EXPECT_EQ(SvIVX(run1(i2, {pv("abracadabra"), needle})), 4);
}

TEST_F(StringOpTest, OrdChrAndSprintf) {
    OP *ord = op(OP_ORD, OPf_WANT_SCALAR);
    EXPECT_EQ(SvUVX(run1(ord, {pv("")})), 0u);
    EXPECT_EQ(SvUVX(run1(ord, {pv("A")})), 65u);
    EXPECT_EQ(SvUVX(run1(ord, {pv("\xE9")})), 0xE9u);
    EXPECT_EQ(SvUVX(run1(ord, {pv(SMILE, true)})), 9786u);

    OP *chr = op(OP_CHR, OPf_WANT_SCALAR);
    // Without the bytes hint a negative number becomes U+FFFD, and 9786 needs UTF-8 while 0xE9
    // stays one unflagged byte. Under the hint only the low byte is kept: -1 gives FF and 256
    // gives 00.
    struct Case {
        SV *arg;
        bool bytes;
        std::string want;
        bool utf8;
    } cases[] = {
        {iv(65), false, "A", false},
        {iv(9786), false, SMILE, true},
        {iv(-1), false, "\xEF\xBF\xBD", true},
        {iv(-1), true, "\xFF", false},
        {iv(256), true, std::string(1, '\0'), false},
        {iv(0xE9), false, "\xE9", false},
    };
    for (const Case &c : cases) {
        ZV_compiling.cop_hints = c.bytes ? HINT_BYTES : 0;
        SV *r = run1(chr, {c.arg});
        // Built with an explicit length, because the result for 256 is a single NUL that a C
        // string would lose.
        EXPECT_EQ(std::string(SvPVX(r), SvCUR(r)), c.want) << str(c.arg);
        EXPECT_EQ(SvUTF8(r) != 0, c.utf8) << str(c.arg);
    }
    ZV_compiling.cop_hints = 0;

    OP *spf = op(OP_SPRINTF, OPf_WANT_SCALAR);
    // sprintf takes a list, so a mark lies below the format.
    SV *r = run1(spf, {pv("%s-%03d|%x"), pv("a"), iv(5), iv(255)}, 1);
    EXPECT_EQ(str(r), "a-005|ff");
    EXPECT_EQ(r, PAD_SV(spf->op_targ));
}

namespace {
// U+0100 does not fit in a byte, so the text has no byte form to pass on.
void crypt_wide(void *) {
    run_lone_op(OP_CRYPT, OPf_WANT_SCALAR, 0,
                {Zorv_newSVpvn_flags("\xC4\x80", 2, SVf_UTF8), Zorv_newSVpvn("ab", 2)});
}
} // namespace

TEST_F(StringOpTest, CryptUsesTheSystemLibrary) {
    OP *c = op(OP_CRYPT, OPf_WANT_SCALAR);
    // Copied into a std::string because the next run writes to the same op target. Only the salt
    // prefix and repeatability are checked, as the rest depends on the system library.
    const std::string once = str(run1(c, {pv("secret"), pv("ab")}));
    ASSERT_GE(once.size(), 2u);
    EXPECT_EQ(once.substr(0, 2), "ab");
    EXPECT_EQ(str(run1(c, {pv("secret"), pv("ab")})), once);
    // A UTF-8 text of byte-sized characters is its bytes.
    EXPECT_EQ(str(run1(c, {pv("caf\xC3\xA9", true), pv("ab")})),
              str(run1(c, {pv("caf\xE9"), pv("ab")})));
    EXPECT_EQ(run_in_child(crypt_wide, nullptr).err, "Wide character in crypt.\n");
}
