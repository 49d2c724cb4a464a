// Case mapping in the four regimes, changes in place, and quotemeta.
#include "pp_run.h"

namespace {

// Characters of UTF-8 strings map through the library's tables in the build tree.
class CaseTest : public PpTest {
  protected:
    void SetUp() override {
        PpTest::SetUp();
        ZV_subname = Zorv_newSVpvn("main", 4); // the library is compiled as a parse would
        Zorv_av_push(Zorv_get_av("INC", GV_ADD), Zorv_newSVpv(ZORV_TEST_LIBDIR, 0));
    }
};

std::string bytes(SV *sv) {
    return std::string(SvPVX(sv), SvCUR(sv));
}

} // namespace

TEST_F(CaseTest, MappingsByRegime) {
    OP *uc = op(OP_UC, OPf_WANT_SCALAR);
    OP *lc = op(OP_LC, OPf_WANT_SCALAR);
    OP *ucf = op(OP_UCFIRST, OPf_WANT_SCALAR);
    OP *lcf = op(OP_LCFIRST, OPf_WANT_SCALAR);
    const U32 L1 = HINT_LATIN1_SEMANTICS;
    struct Case {
        OP *o;
        U32 hints;
        std::string in;
        bool in_utf8;
        std::string out;
        bool out_utf8;
    } cases[] = {
        // ASCII: only the ASCII letters change.
        {uc, 0, "hello, World!", false, "HELLO, WORLD!", false},
        {lc, 0, "HeLLo 9", false, "hello 9", false},
        {ucf, 0, "hello", false, "Hello", false},
        {lcf, 0, "HELLO", false, "hELLO", false},
        {uc, 0, "\xE9", false, "\xE9", false},
        {ucf, 0, "", false, "", false},
        // Latin-1 semantics, with the three letters whose upper case is no Latin-1 byte.
        {uc, L1,
         "stra\xDF"
         "e",
         false, "STRASSE", false},
        {ucf, L1, "\xDFx", false, "Ssx", false},
        {uc, L1,
         "\xFF"
         "a",
         false,
         "\xC5\xB8"
         "A",
         true},
        {uc, L1, "a\xB5\xE9", false, "A\xCE\x9C\xC3\x89", true},
        {uc, L1, "\xE9\xFF\xDF\xE0", false, "\xC3\x89\xC5\xB8SS\xC3\x80", true},
        {ucf, L1, "\xFF\xE9", false, "\xC5\xB8\xC3\xA9", true},
        {lc, L1, "\xC9T\xC0", false, "\xE9t\xE0", false},
        {lcf, L1, "\xC9T", false, "\xE9T", false},
        // UTF-8 strings map per character.
        {uc, 0, "caf\xC3\xA9", true, "CAF\xC3\x89", true},
        {lc, 0, "\xC3\x89T\xC3\x89", true, "\xC3\xA9t\xC3\xA9", true},
        {ucf, 0, "\xC3\xA9t\xC3\xA9", true, "\xC3\x89t\xC3\xA9", true},
        {uc, 0,
         "stra\xC3\x9F"
         "e",
         true, "STRASSE", true}, // one character grows into two
        {ucf, 0,
         "\xC3\x9F"
         "a",
         true, "Ssa", true},
        // Under "use bytes" a UTF-8 string is bytes: ucfirst keeps the flag, uc drops it.
        {ucf, HINT_BYTES, "a\xC3\xA9", true, "A\xC3\xA9", true},
        {uc, HINT_BYTES, "a\xC3\xA9", true, "A\xC3\xA9", false},
    };
    for (const Case &c : cases) {
        ZV_compiling.cop_hints = c.hints;
        SV *r = run1(c.o, {pv(c.in, c.in_utf8)});
        EXPECT_EQ(bytes(r), c.out) << ZV_op_name[c.o->op_type] << " " << c.in;
        EXPECT_EQ(SvUTF8(r) != 0, c.out_utf8) << ZV_op_name[c.o->op_type] << " " << c.in;
        EXPECT_EQ(SvPVX(r)[SvCUR(r)], '\0');
    }
}

TEST_F(CaseTest, UndefinedOperandIsEmptyAndWarns) {
    ZV_dowarn = G_WARN_ON;
    StderrCapture err;
    SV *r = run1(op(OP_UC, OPf_WANT_SCALAR), {undef()});
    EXPECT_TRUE(SvPOK(r));
    EXPECT_EQ(bytes(r), "");
    EXPECT_NE(err.take().find("Use of uninitialized value"), std::string::npos);
}

TEST_F(CaseTest, MortalPadTemporariesChangeInPlace) {
    OP *lc = op(OP_LC, OPf_WANT_SCALAR);
    OP *uc = op(OP_UC, OPf_WANT_SCALAR);
    OP *ucf = op(OP_UCFIRST, OPf_WANT_SCALAR);
    SV *tmp = pv("MiXeD");
    SvFLAGS(tmp) |= SVs_PADTMP;
    EXPECT_EQ(run1(lc, {tmp}), tmp);
    EXPECT_EQ(bytes(tmp), "mixed");
    EXPECT_EQ(run1(ucf, {tmp}), tmp);
    EXPECT_EQ(bytes(tmp), "Mixed");
    // Not when the result would change length, nor for anyone else's value.
    ZV_compiling.cop_hints = HINT_LATIN1_SEMANTICS;
    SV *grows = pv("\xDF");
    SvFLAGS(grows) |= SVs_PADTMP;
    SV *r = run1(uc, {grows});
    EXPECT_NE(r, grows);
    EXPECT_EQ(bytes(r), "SS");
    EXPECT_EQ(bytes(grows), "\xDF");
    SV *plain = pv("abc");
    EXPECT_NE(run1(lc, {plain}), plain);
}

TEST_F(CaseTest, Quotemeta) {
    OP *q = op(OP_QUOTEMETA, OPf_WANT_SCALAR);
    struct Case {
        std::string in;
        bool utf8;
        std::string out;
    } cases[] = {
        {"a.b", false, "a\\.b"},
        {"\xE9", false, "\\\xE9"},
        {"\xC3\xA9.", true, "\xC3\xA9\\."},
        {"", false, ""},
        {"A_z09 *", false, "A_z09\\ \\*"},
        {std::string("\0", 1), false, std::string("\\\0", 2)},
    };
    for (const Case &c : cases) {
        SV *r = run1(q, {pv(c.in, c.utf8)});
        EXPECT_EQ(bytes(r), c.out) << c.in;
        EXPECT_EQ(SvUTF8(r) != 0, c.utf8 && !c.in.empty()) << c.in;
    }
}
