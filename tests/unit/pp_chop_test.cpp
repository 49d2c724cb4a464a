// chop and chomp with their list and scalar forms, study, and undef.
#include "pp_run.h"

namespace {

using ChopTest = PpTest;

} // namespace

TEST_F(ChopTest, ChopReturnsTheLastCharacterRemoved) {
    OP *chop = op(OP_CHOP, OPf_WANT_SCALAR);
    SV *a = pv("ab");
    SV *b = pv("xyz");
    // Both operands lose a character, but only the one taken from the last operand, "z", is
    // returned.
    EXPECT_EQ(str(run1(chop, {a, b}, 1)), "z");
    EXPECT_EQ(str(a), "a");
    EXPECT_EQ(str(b), "xy");

    OP *schop = op(OP_SCHOP, OPf_WANT_SCALAR, 1);
    SV *n = iv(123);
    // Chopping a number works on its text, "123". The integer flag must go off afterwards, or the
    // old value 123 would still be read.
    EXPECT_EQ(str(run1(schop, {n})), "3");
    EXPECT_EQ(str(n), "12");
    EXPECT_FALSE(SvIOK(n));
    // The last character takes two bytes. Both are removed together, and the result keeps the
    // UTF-8 flag.
    SV *w = pv("a\xC3\xA9", true);
    SV *r = run1(schop, {w});
    EXPECT_EQ(str(r), "\xC3\xA9");
    EXPECT_TRUE(SvUTF8(r));
    EXPECT_EQ(str(w), "a");
    EXPECT_EQ(str(run1(schop, {pv("")})), "");
    // An array: every element, the result from the last.
    AV *av = av_of({"one", "two"});
    EXPECT_EQ(str(run1(schop, {(SV *)av})), "o");
    EXPECT_EQ(elems(av), (std::vector<std::string>{"on", "tw"}));
}

TEST_F(ChopTest, ChompFollowsTheRecordSeparator) {
    OP *chomp = op(OP_CHOMP, OPf_WANT_SCALAR);
    OP *schomp = op(OP_SCHOMP, OPf_WANT_SCALAR, 1);
    SV *rs = Zorv_newSVpvn("\n", 1);
    ZV_rs = rs;
    // An empty separator removes all trailing newlines, so "a\n\n" loses 2. An undefined one, or a
    // reference to a number, removes nothing. "xy" must match whole, so "y" stays. Separators are
    // compared as characters: UTF-8 U+00E9 matches the byte E9, but U+0100 does not match the
    // bytes C4 80.
    struct Case {
        SV *rs; // the value of $/ (null: undefined)
        const char *in;
        IV removed;
        const char *left;
    } cases[] = {
        {pv("\n"), "a\n\n", 1, "a\n"},
        {pv(""), "a\n\n", 2, "a"},
        {pv(""), "a\nb", 0, "a\nb"},
        {nullptr, "a\n", 0, "a\n"},
        {Zorv_sv_2mortal(Zorv_newRV_noinc(Zorv_newSViv(2))), "a\n", 0, "a\n"},
        {pv("xy"), "abxy", 2, "ab"},
        {pv("xy"), "y", 0, "y"},
        {pv("\xC4\x80", true), "a\xC4\x80", 0, "a\xC4\x80"}, // no byte string holds U+0100
        {pv("\xC3\xA9", true), "caf\xE9", 1, "caf"},
        {pv("\n"), "", 0, ""},
    };
    for (const Case &c : cases) {
        // A null entry in the table stands for an undefined separator and is replaced by the
        // shared undef.
        ZV_rs = c.rs ? c.rs : &ZV_sv_undef;
        SV *s = pv(c.in);
        EXPECT_EQ(SvIVX(run1(schomp, {s})), c.removed) << c.in;
        EXPECT_EQ(str(s), c.left) << c.in;
    }
    // A separator of one two-byte character in a UTF-8 string counts one.
    ZV_rs = pv("\xC3\xA9", true);
    SV *w = pv("caf\xC3\xA9", true);
    // Two bytes go, but the count is in characters.
    EXPECT_EQ(SvIVX(run1(schomp, {w})), 1);
    EXPECT_EQ(str(w), "caf");
    ZV_rs = pv("\n");
    SV *a = pv("x\n");
    SV *b = pv("y\n");
    // The count is the sum over the operands: 1 + 1 + 0, as "z" has no newline to lose.
    EXPECT_EQ(SvIVX(run1(chomp, {a, b, pv("z")}, 1)), 2);
    EXPECT_EQ(str(a) + str(b), "xy");
    // Drops the pointer to a temporary, so that ZV_rs does not outlive the value it points at.
    ZV_rs = nullptr;
    SvREFCNT_dec(rs);
}

TEST_F(ChopTest, StudyBuildsTheOccurrenceTables) {
    OP *study = op(OP_STUDY, OPf_WANT_SCALAR, 1);
    // Not a temporary, because the test checks the reference count that is left at the end.
    SV *s = Zorv_newSVpvn("abca", 4);
    EXPECT_EQ(run1(study, {s}), &ZV_sv_yes);
    EXPECT_EQ(ZV_lastscream, s);
    EXPECT_TRUE(SvFLAGS(s) & SVp_SCREAM);
    // ZV_screamfirst gives the position where a byte first occurs, or -1 if it does not occur.
    EXPECT_EQ(ZV_screamfirst['a'], 0);
    EXPECT_EQ(ZV_screamfirst['b'], 1);
    EXPECT_EQ(ZV_screamfirst['c'], 2);
    EXPECT_EQ(ZV_screamfirst['d'], -1);
    // Each entry is the distance to the next occurrence of the same byte, or the negated position
    // if there is none. The "a" at 0 has 3, leading to position 3, where -3 ends the chain.
    EXPECT_EQ(std::vector<I32>(ZV_screamnext, ZV_screamnext + 4),
              (std::vector<I32>{3, -1, -2, -3}));
    EXPECT_EQ(run1(study, {s}), &ZV_sv_yes); // unchanged: at once
    // Assigning to it forgets that it was studied.
    Zorv_sv_setsv_mg(s, pv("abcax"));
    EXPECT_FALSE(SvFLAGS(s) & SVp_SCREAM);

    // An empty string, a UTF-8 string and a reference are not studied.
    for (SV *no : {pv(""), pv("\xC3\xA9", true), Zorv_sv_2mortal(Zorv_newRV(s))})
        EXPECT_EQ(run1(study, {no}), &ZV_sv_no) << str(no);
    // Studying another value un-studies the previous one.
    SV *t = Zorv_newSVpvn("zz", 2);
    run1(study, {s});
    EXPECT_TRUE(SvFLAGS(s) & SVp_SCREAM);
    run1(study, {t});
    EXPECT_FALSE(SvFLAGS(s) & SVp_SCREAM);
    EXPECT_EQ(ZV_lastscream, t);
    // The reference to s made in the loop above is a temporary that still holds a count. It must
    // be freed before the count of s can be 1.
    Zorv_free_tmps();
    EXPECT_EQ(SvREFCNT(s), 1u);
    // Studying left ZV_lastscream with its own reference to t. The test clears the pointer and
    // drops that reference by hand, so t needs two decrements and s one.
    ZV_lastscream = nullptr;
    SvREFCNT_dec(t);
    SvREFCNT_dec(t);
    SvREFCNT_dec(s);
}

TEST_F(ChopTest, UndefEmptiesWhatItIsGiven) {
    OP *undef1 = op(OP_UNDEF, OPf_WANT_SCALAR, 1);
    OP *undef0 = op(OP_UNDEF, OPf_WANT_SCALAR, 0);
    EXPECT_EQ(run1(undef0, {}), &ZV_sv_undef);

    // A string of this size shows that undef gives the buffer back, not only that it clears the
    // flags: pointer and length are both reset.
    SV *s = pv(std::string(100, 'x'));
    EXPECT_EQ(run1(undef1, {s}), &ZV_sv_undef);
    EXPECT_FALSE(SvOK(s));
    EXPECT_EQ(SvPVX(s), nullptr);
    EXPECT_EQ(SvLEN(s), 0u);
    SV *n = iv(5);
    run1(undef1, {n});
    EXPECT_FALSE(SvOK(n));
    SV *ref = Zorv_sv_2mortal(Zorv_newRV_noinc(Zorv_newSViv(1)));
    run1(undef1, {ref});
    EXPECT_FALSE(SvROK(ref) || SvOK(ref));

    AV *av = av_of({"a", "b"});
    run1(undef1, {(SV *)av});
    EXPECT_EQ(AvFILLp(av), -1);
    // The array loses its allocation as well as its elements.
    EXPECT_EQ(AvALLOC(av), nullptr);
    HV *hv = hv_of({{"k", "v"}});
    run1(undef1, {(SV *)hv});
    EXPECT_EQ(HvTOTALKEYS(hv), 0);
    // A null operand is accepted and gives undef like the others.
    EXPECT_EQ(run1(undef1, {nullptr}), &ZV_sv_undef);
}

namespace {
void undef_readonly(void *) {
    // Static, so that ZV_curcop points at storage that outlasts this function.
    static COP run_time{}; // not compiling: read-only values are refused
    ZV_curcop = &run_time;
    SV *sv = Zorv_newSVpvn("const", 5);
    SvFLAGS(sv) |= SVf_READONLY;
    run_lone_op(OP_UNDEF, OPf_WANT_SCALAR, 1, {sv});
}
void chop_readonly(void *) {
    SV *sv = Zorv_newSVpvn("const", 5);
    SvFLAGS(sv) |= SVf_READONLY;
    run_lone_op(OP_SCHOP, OPf_WANT_SCALAR, 1, {sv});
}
} // namespace

// The refusal ends the process, so each op runs in a child and its whole error output is compared.
TEST_F(ChopTest, ReadOnlyValuesAreRefused) {
    EXPECT_EQ(run_in_child(undef_readonly, nullptr).err,
              "Modification of a read-only value attempted.\n");
    EXPECT_EQ(run_in_child(chop_readonly, nullptr).err,
              "Modification of a read-only value attempted.\n");
}
