// Diagnostics dumps: display escaping, the one-line value summary, the value
// and op-tree dumps and the debugging run loop.
#include "pp_run.h"
#include "stderr_capture.h"

#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Holds one scratch string that the escaping functions write into, and a list of values to release
// when the test ends.
class DumpTest : public ZorvTest {
  protected:
    SV *out = nullptr;
    std::vector<SV *> kept_;
    // Freed after the test, and not a temporary (TEMP would show in the flags).
    SV *keep(SV *sv) {
        kept_.push_back(sv);
        return sv;
    }
    void SetUp() override {
        ZorvTest::SetUp();
        out = Zorv_newSVpvn("", 0);
    }
    void TearDown() override {
        for (SV *sv : kept_)
            Zorv_sv_free(sv);
        Zorv_sv_free(out);
        ZorvTest::TearDown();
    }
    // Zorv_pv_escape returns the text of out, which is copied here, so the next call may overwrite
    // the buffer. consumed, when given, receives the number of input bytes used.
    std::string escape(const char *s, STRLEN len, STRLEN max, U32 flags,
                       STRLEN *consumed = nullptr) {
        return Zorv_pv_escape(out, s, len, max, consumed, flags);
    }
};

TEST_F(DumpTest, EscapeTable) {
    // A control byte is written as short octal unless a digit follows: 01 before "a" gives \1a,
    // but before "7" it gives \0017, as \17 would read as another character. The input literals
    // are split for a similar reason, because a C hex escape takes in any hex digits after it.
    struct Case {
        const char *in;
        // max limits the output, with 0 for no limit, and an escape is never split. With max 3,
        // "ab" followed by a newline stops at "ab", since the two characters of \n would make
        // four. Byte 01 needs two places, so it fits in 2 and vanishes at 1.
        STRLEN len, max;
        // ESCAPE_RE escapes with % in place of the backslash, so % is doubled and a backslash
        // passes through. ESCAPE_UNI_DETECT decodes only valid UTF-8: E2 98 BA becomes \x{263a},
        // while the truncated E2 98 is shown byte by byte in octal. ESCAPE_FIRSTCHAR gives the
        // bare hex number of the first character.
        U32 flags;
        const char *want;
    } cases[] = {
        {"abc", 3, 0, 0, "abc"},
        {"\x01"
         "7",
         2, 0, 0, "\\0017"},
        {"\x01"
         "a",
         2, 0, 0, "\\1a"},
        {"\x01", 1, 0, 0, "\\1"},
        {"\t\n\v\f\r", 5, 0, 0, "\\t\\n\\v\\f\\r"},
        {"a\"b\\c", 5, 0, 0, "a\"b\\\\c"},
        {"a\"b", 3, 0, ESCAPE_QUOTE, "a\\\"b"},
        {"abcdefgh", 8, 5, 0, "abcde"},
        {"ab\n", 3, 3, 0, "ab"},
        {"%\\\x02", 3, 0, ESCAPE_RE, "%%\\%2"},
        {"\xe2\x98\xba!", 4, 0, ESCAPE_UNI, "\\x{263a}!"},
        {"\xe2\x98\xba", 3, 0, ESCAPE_UNI_DETECT, "\\x{263a}"},
        {"\xe2\x98", 2, 0, ESCAPE_UNI_DETECT, "\\342\\230"},
        {"\xff\x01", 2, 0, ESCAPE_NOBACKSLASH, "\xff\x01"},
        {"Ab", 2, 0, ESCAPE_ALL, "\\x{41}\\x{62}"},
        {"\xe2\x98\xba", 3, 0, ESCAPE_UNI | ESCAPE_FIRSTCHAR, "263a"},
        {"\x05", 1, 0, ESCAPE_ALL | ESCAPE_FIRSTCHAR, "5"},
        {"\x01", 1, 2, 0, "\\1"},
        {"\x01", 1, 1, 0, ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(escape(c.in, c.len, c.max, c.flags), std::string(c.want)) << c.in;
}

TEST_F(DumpTest, EscapeConsumedAndNoclear) {
    // A starting value that no case produces, so a count that was never written would show.
    STRLEN consumed = 99;
    EXPECT_EQ(escape("abcdefgh", 8, 5, 0, &consumed), "abcde");
    EXPECT_EQ(consumed, 5u);
    EXPECT_EQ(escape("\xe2\x98\xba", 3, 0, ESCAPE_UNI | ESCAPE_FIRSTCHAR, &consumed), "263a");
    // In first-character mode the function stops before stepping past the character, so the count
    // is 0.
    EXPECT_EQ(consumed, 0u);
    EXPECT_EQ(escape("\xe2\x98\xba"
                     "a",
                     4, 0, ESCAPE_UNI, &consumed),
              "\\x{263a}a");
    // Three bytes of the wide character and one for "a". The count follows the input, not the nine
    // characters of output.
    EXPECT_EQ(consumed, 4u);
    // With ESCAPE_NOCLEAR the new text is appended, so the "<" already there has to survive.
    Zorv_sv_setpvn(out, "<", 1);
    EXPECT_EQ(escape("x", 1, 0, ESCAPE_NOCLEAR), "<x");
}

TEST_F(DumpTest, PrettyAndDisplay) {
    // The limit of 5 applies to the text alone. The quotes come on top, and the dots stand outside
    // them to mark that something was cut.
    EXPECT_STREQ(
        Zorv_pv_pretty(out, "abcdefgh", 8, 5, nullptr, nullptr, PRETTY_QUOTE | PRETTY_ELLIPSES),
        "\"abcde\"...");
    // The start and end strings go inside the quotes.
    EXPECT_STREQ(Zorv_pv_pretty(out, "ab", 2, 0, "[", "]", PRETTY_QUOTE), "\"[ab]\"");
    EXPECT_STREQ(Zorv_pv_pretty(out, "a\"", 2, 0, nullptr, nullptr, PRETTY_QUOTE), "\"a\\\"\"");
    EXPECT_STREQ(Zorv_pv_pretty(out, "ab", 2, 0, nullptr, nullptr, PRETTY_LTGT), "<ab>");
    // With both flags given, the quotes win over the angle brackets.
    EXPECT_STREQ(Zorv_pv_pretty(out, "ab", 2, 0, nullptr, nullptr, PRETTY_LTGT | PRETTY_QUOTE),
                 "\"ab\"");
    Zorv_sv_setpvn(out, "=", 1);
    EXPECT_STREQ(Zorv_pv_pretty(out, "ab", 2, 0, nullptr, nullptr, PRETTY_QUOTE | ESCAPE_NOCLEAR),
                 "=\"ab\"");

    // Four bytes with the terminator. Passing 4 as the buffer length lets the display look past
    // the three characters and report the NUL as \0; with length 0 it does not, and no \0 appears.
    const char buf[] = "abc";
    EXPECT_STREQ(Zorv_pv_display(out, buf, 3, 4, 0), "\"abc\"\\0");
    EXPECT_STREQ(Zorv_pv_display(out, buf, 3, 0, 0), "\"abc\"");
    // A limit of 2 cuts the text, and the dots go before the mark for the trailing NUL.
    EXPECT_STREQ(Zorv_pv_display(out, buf, 3, 4, 2), "\"ab\"...\\0");
    EXPECT_STREQ(Zorv_pv_display(out, "a\nb\"", 4, 0, 0), "\"a\\nb\\\"\"");
}

TEST_F(DumpTest, PeekSummaries) {
    SV *x = sv_2mortal(Zorv_newSVpvn("x", 1));
    // Two references deep, so the summary begins with two backslashes, one for each level.
    SV *rr = sv_2mortal(Zorv_newRV(sv_2mortal(Zorv_newRV(x))));
    EXPECT_STREQ(Zorv_sv_peek(rr), "\\\\PV(\"x\"\\0)");
    EXPECT_STREQ(Zorv_sv_peek(sv_newmortal()), "UNDEF");
    // The interpreter's fixed scalars are shown by name and not by value, and a null pointer is
    // shown as VOID.
    EXPECT_STREQ(Zorv_sv_peek(&ZV_sv_undef), "SV_UNDEF");
    EXPECT_STREQ(Zorv_sv_peek(&ZV_sv_yes), "SV_YES");
    EXPECT_STREQ(Zorv_sv_peek(&ZV_sv_no), "SV_NO");
    EXPECT_STREQ(Zorv_sv_peek(nullptr), "VOID");
    EXPECT_STREQ(Zorv_sv_peek(sv_2mortal(Zorv_newSViv(42))), "IV(42)");
    // The largest unsigned value would come out as -1 if it were printed as signed.
    EXPECT_STREQ(Zorv_sv_peek(sv_2mortal(Zorv_newSVuv(~(UV)0))), "IV(18446744073709551615)");
    EXPECT_STREQ(Zorv_sv_peek(sv_2mortal(Zorv_newSVnv(1.5))), "NV(1.5)");
    EXPECT_STREQ(Zorv_sv_peek(sv_2mortal(Zorv_newRV_noinc(Zorv_newSViv(7)))), "\\IV(7)");
    SV *u = sv_2mortal(Zorv_newSVpvn("\xe2\x98\xba", 3));
    SvFLAGS(u) |= SVf_UTF8;
    // The raw bytes come first in octal, then the decoded characters in brackets.
    EXPECT_STREQ(Zorv_sv_peek(u), "PV(\"\\342\\230\\272\"\\0) [UTF8 \"\\x{263a}\"]");
    SV *chopped = sv_2mortal(Zorv_newSVpvn("abcdef", 6));
    // Chopping moves the start of the string forward by two bytes without copying. The summary
    // shows the skipped part in brackets before the live text.
    Zorv_sv_chop(chopped, SvPVX(chopped) + 2);
    // The offset sits in the last byte of the chopped-off part.
    EXPECT_STREQ(Zorv_sv_peek(chopped), "PV([\"a\\2\"]\"cdef\"\\0)");
    // A head whose count fell to 0 is shown in parentheses.
    SV *dead = sv_2mortal(Zorv_newSVpvn("d", 1));
    // Faked for the display only. The count is put back to 1 right afterwards, so that the pending
    // release of this temporary finds a normal value.
    SvREFCNT(dead) = 0;
    EXPECT_STREQ(Zorv_sv_peek(dead), "(PV(\"d\"\\0))");
    SvREFCNT(dead) = 1;
    // Eleven references deep the summary is cut.
    SV *chain = sv_2mortal(Zorv_newSViv(1));
    for (int i = 0; i < 11; i++)
        chain = sv_2mortal(Zorv_newRV(chain));
    // The eleven backslashes are shortened to three, followed by dots, and the integer at the end
    // is not reached.
    EXPECT_STREQ(Zorv_sv_peek(chain), "\\\\\\...");
    Zorv_free_tmps();
}

// Dumps into a file and reads it back with long addresses shown as "0x...".
class DumpOut {
  public:
    DumpOut() {
        char path[] = "/tmp/zorv_dump_XXXXXX";
        // mkstemp is used to create a file with a unique name. Its descriptor is closed at once,
        // because the dump functions need a ZorvIO handle, opened by path below.
        close(mkstemp(path));
        path_ = path;
        file = ZorvIO_open(path, "w");
    }
    // Removes the file but does not close the handle; text() does that.
    ~DumpOut() { unlink(path_.c_str()); }
    // Closing comes first, so that buffered output is in the file before it is read. Nothing can
    // be dumped to this object afterwards, and text() can be called only once.
    std::string text() {
        Zorv_ZorvIO_close(file);
        std::ifstream in(path_);
        std::stringstream ss;
        ss << in.rdbuf();
        // Only numbers of five or more hex digits are masked. Short ones such as 0x0 or flags=0x2
        // stay readable, so a test can still tell a null pointer from a real one.
        return std::regex_replace(ss.str(), std::regex("0x[0-9a-f]{5,}"), "0x...");
    }
    ZorvIO *file;

  private:
    std::string path_;
};

// With maxnest 0 the dump stays at the value itself and does not follow references; pvlim 0 leaves
// strings uncut.
std::string sv_dump(SV *sv, I32 maxnest = 0, STRLEN pvlim = 0) {
    DumpOut out;
    Zorv_do_sv_dump(0, out.file, sv, 0, maxnest, false, pvlim);
    return out.text();
}

TEST_F(DumpTest, ScalarDumps) {
    SV *i = keep(Zorv_newSViv(42));
    EXPECT_EQ(sv_dump(i), "SV = IV(0x...) at 0x...\n"
                          "  REFCNT = 1\n"
                          "  FLAGS = (IOK,pIOK)\n"
                          "  IV = 42\n");
    // 0.1 has no exact binary form, so the expected text also shows that the number is printed in
    // its short form and not with all 17 digits.
    SV *n = keep(Zorv_newSVnv(0.1));
    EXPECT_EQ(sv_dump(n), "SV = NV(0x...) at 0x...\n"
                          "  REFCNT = 1\n"
                          "  FLAGS = (NOK,pNOK)\n"
                          "  NV = 0.1\n");
    SV *s = keep(Zorv_newSVpvn("a\"b\n", 4));
    // LEN is taken from the value itself, because the size of the allocation is not fixed by the
    // length of the text.
    std::string want = "SV = PV(0x...) at 0x...\n"
                       "  REFCNT = 1\n"
                       "  FLAGS = (POK,pPOK)\n"
                       "  PV = 0x... \"a\\\"b\\n\"\\0\n"
                       "  CUR = 4\n"
                       "  LEN = " +
                       std::to_string(SvLEN(s)) + "\n";
    EXPECT_EQ(sv_dump(s), want);
    SV *u = keep(Zorv_newSVpvn("\xe2\x98\xbax", 4));
    SvFLAGS(u) |= SVf_UTF8;
    // The limit of 8 is used up by \342\230, four characters for each byte, so the third byte is
    // replaced by dots. The decoded form in brackets is nine characters long and still complete,
    // so this limit does not apply to it.
    const std::string ud = sv_dump(u, 0, 8);
    EXPECT_NE(ud.find("  FLAGS = (POK,pPOK,UTF8)\n"), std::string::npos) << ud;
    EXPECT_NE(ud.find("  PV = 0x... \"\\342\\230\"...\\0 [UTF8 \"\\x{263a}x\"]\n"),
              std::string::npos)
        << ud;
    // A value beyond the signed range sets IsUV, and its line is then labelled UV instead of IV.
    SV *uv = keep(Zorv_newSVuv(~(UV)0));
    EXPECT_NE(sv_dump(uv).find("  FLAGS = (IOK,pIOK,IsUV)\n  UV = 18446744073709551615\n"),
              std::string::npos);
    // Undefined: the type line only.
    EXPECT_EQ(sv_dump(keep(Zorv_newSV(0))), "SV = NULL(0x0) at 0x...\n"
                                            "  REFCNT = 1\n"
                                            "  FLAGS = ()\n");
    DumpOut out;
    // Level 2 indents by eight spaces, four for each level, and a null value gives a single line.
    Zorv_do_sv_dump(2, out.file, nullptr, 0, 0, false, 0);
    EXPECT_EQ(out.text(), "        SV = 0\n");
}

TEST_F(DumpTest, ReferenceArrayAndHash) {
    AV *av = (AV *)Zorv_newSV_type(SVt_PVAV);
    Zorv_av_push(av, Zorv_newSViv(1));
    Zorv_av_push(av, Zorv_newSVpvn("b", 1));
    // The reference takes over the array's only count, so releasing the kept reference frees the
    // array and its elements too.
    SV *ref = keep(Zorv_newRV_noinc((SV *)av));
    // Depth 4 is enough to pass through the reference into the array and on to its elements, each
    // one indented below its owner.
    std::string got = sv_dump(ref, 4);
    // MAX and the second element's LEN are read from the live values, since both depend on how
    // much was allocated.
    std::string want = "SV = IV(0x...) at 0x...\n"
                       "  REFCNT = 1\n"
                       "  FLAGS = (ROK)\n"
                       "  RV = 0x...\n"
                       "    SV = PVAV(0x...) at 0x...\n"
                       "      REFCNT = 1\n"
                       "      FLAGS = ()\n"
                       "      ARRAY = 0x...\n"
                       "      FILL = 1\n"
                       "      MAX = " +
                       std::to_string(AvMAX(av)) +
                       "\n"
                       "      ARYLEN = 0x0\n"
                       "      FLAGS = (REAL)\n"
                       "        Elt No. 0\n"
                       "        SV = IV(0x...) at 0x...\n"
                       "          REFCNT = 1\n"
                       "          FLAGS = (IOK,pIOK)\n"
                       "          IV = 1\n"
                       "        Elt No. 1\n"
                       "        SV = PV(0x...) at 0x...\n"
                       "          REFCNT = 1\n"
                       "          FLAGS = (POK,pPOK)\n"
                       "          PV = 0x... \"b\"\\0\n"
                       "          CUR = 1\n"
                       "          LEN = " +
                       std::to_string(SvLEN(AvARRAY(av)[1])) + "\n";
    EXPECT_EQ(got, want);
    // Without depth the target is not shown.
    EXPECT_EQ(sv_dump(ref, 0),
              "SV = IV(0x...) at 0x...\n  REFCNT = 1\n  FLAGS = (ROK)\n  RV = 0x...\n");

    // An empty hash already reports MAX = 7, but its bucket array is still null.
    HV *hv = (HV *)keep(Zorv_newSV_type(SVt_PVHV));
    std::string empty = sv_dump((SV *)hv);
    EXPECT_NE(
        empty.find(
            "  ARRAY = 0x0\n  KEYS = 0\n  FILL = 0\n  MAX = 7\n  RITER = -1\n  EITER = 0x0\n"),
        std::string::npos)
        << empty;
    Zorv_hv_common_key_len(hv, "k", 1, HV_ACTION_STORE | HV_ACTION_SLOT, Zorv_newSViv(5), 0);
    std::string one = sv_dump((SV *)hv, 1);
    // The pairs read as chain length and number of buckets: of eight buckets, seven are empty and
    // one holds a single key.
    EXPECT_NE(one.find("  (0:7, 1:1)\n  hash quality = 100.0%\n  KEYS = 1\n"), std::string::npos)
        << one;
    // Only the start of the number is matched. A hash value can be short enough to escape the
    // masking in text(), so what follows 0x is not predictable.
    EXPECT_NE(one.find("    Elt \"k\" HASH = 0x"), std::string::npos) << one;
    EXPECT_NE(one.find("    SV = IV(0x...) at 0x...\n      REFCNT = 1\n      FLAGS = (IOK,pIOK)\n  "
                       "    IV = 5\n"),
              std::string::npos)
        << one;
}

TEST_F(DumpTest, HashQualityOfThreeKeysInThreeBuckets) {
    HV *hv = (HV *)keep(Zorv_newSV_type(SVt_PVHV));
    // Keys whose hashes fall in three different buckets of eight.
    int stored = 0;
    // The bucket of a key depends on the hash function, so no letters are fixed in advance. Each
    // one is stored on trial and kept only if it shares no bucket, until three have been found.
    for (char c = 'a'; c <= 'z' && stored < 3; c++) {
        Zorv_hv_common_key_len(hv, &c, 1, HV_ACTION_STORE | HV_ACTION_SLOT, Zorv_newSViv(c), 0);
        bool shared = false;
        // With at most one key in each bucket before the store, any chain of two must come from
        // the key just added, which is then deleted again.
        for (STRLEN b = 0; b <= HvMAX(hv); b++)
            if (HvARRAY(hv)[b] && HvARRAY(hv)[b]->hent_next)
                shared = true;
        if (shared)
            Zorv_hv_common_key_len(hv, &c, 1, HV_ACTION_DELETE, nullptr, 0);
        else
            stored++;
    }
    // The expected line assumes eight buckets; a hash that had grown would show more empty ones.
    ASSERT_EQ(HvMAX(hv), 7u);
    const std::string got = sv_dump((SV *)hv);
    // Three single keys leave five of the eight buckets empty. The quality figure is no share of a
    // maximum and can exceed 100.
    EXPECT_NE(got.find("  (0:5, 1:3)\n  hash quality = 150.0%\n  KEYS = 3\n"), std::string::npos)
        << got;
}

TEST_F(DumpTest, BlessedGlobAndCode) {
    HV *stash = Zorv_gv_stashpvn("Dumped::Class", 13, GV_ADD);
    SV *obj = keep(Zorv_newRV_noinc(Zorv_newSViv(3)));
    // Blessing upgrades the integer to a type that has room for a class. The dump then shows the
    // NV and PV lines too, although only the integer is set.
    Zorv_sv_bless(obj, stash);
    std::string got = sv_dump(obj, 1);
    EXPECT_NE(
        got.find(
            "    SV = PVMG(0x...) at 0x...\n      REFCNT = 1\n      FLAGS = (OBJECT,IOK,pIOK)\n"
            "      IV = 3\n      NV = 0\n      PV = 0\n      STASH = 0x...\t\"Dumped::Class\"\n"),
        std::string::npos)
        << got;

    GV *gv = Zorv_gv_fetchpvn_flags("Dumped::var", 11, GV_ADD, SVt_PV);
    got = sv_dump((SV *)gv);
    EXPECT_NE(got.find("SV = PVGV(0x...) at 0x...\n"), std::string::npos) << got;
    // The glob keeps its name without the package, hence length 3; the package is shown through
    // the stash.
    EXPECT_NE(
        got.find("  NAME = \"var\"\n  NAMELEN = 3\n  GvSTASH = 0x...\t\"Dumped\"\n  GP = 0x...\n"),
        std::string::npos)
        << got;
    EXPECT_NE(got.find("    FORM = 0x0  \n"), std::string::npos) << got;
    EXPECT_NE(got.find("    EGV = 0x...\t\"var\"\n"), std::string::npos) << got;
    // A glob has no string or number of its own, so neither line may appear.
    EXPECT_EQ(got.find("  PV = "), std::string::npos) << got;
    EXPECT_EQ(got.find("  NV = "), std::string::npos) << got;

    // A sub that was only allocated has no body, pad or outer sub, so the dump has to cope with
    // null in each of these fields.
    CV *cv = (CV *)keep(Zorv_newSV_type(SVt_PVCV));
    got = sv_dump((SV *)cv);
    EXPECT_NE(got.find("  COMP_STASH = 0x0\n  ROOT = 0x0\n  GVGV::GV = 0x0\n  FILE = \"\"\n"
                       "  DEPTH = 0\n  FLAGS = 0x0\n  OUTSIDE_SEQ = 0\n  PADLIST = 0x0\n"
                       "  OUTSIDE = 0x0 (null)\n"),
              std::string::npos)
        << got;
}

TEST_F(DumpTest, MagicChain) {
    SV *sv = keep(Zorv_newSVpvn("abc", 3));
    // Attaches magic with a four-byte name; the newline in it lets the test see that the name is
    // escaped in the dump.
    Zorv_sv_magic(sv, nullptr, 'x', "key\n", 4);
    std::string got = sv_dump(sv);
    EXPECT_NE(got.find("  MAGIC = 0x...\n    MG_VIRTUAL = &ZV_vtbl_substr\n    MG_TYPE = "
                       "ZORV_MAGIC_substr(x)\n"
                       "    MG_LEN = 4\n    MG_PTR = 0x... \"key\\n\"\n"),
              std::string::npos)
        << got;
    // The UTF-8 position cache: its pointer is not shown as text, its pairs are.
    SV *u = keep(Zorv_newSVpvn("\xe2\x98\xba\xe2\x98\xba"
                               "ab",
                               8));
    SvFLAGS(u) |= SVf_UTF8;
    // The string has four characters in eight bytes: two of three bytes each, then "ab". Asking
    // for the byte position of character 3 makes the interpreter build the position cache as a
    // side effect, and both variables are overwritten with byte values.
    I32 off = 3, len = 1;
    Zorv_sv_pos_u2b(u, &off, &len);
    got = sv_dump(u);
    EXPECT_NE(got.find("    MG_VIRTUAL = &ZV_vtbl_utf8\n    MG_TYPE = ZORV_MAGIC_utf8(w)\n"),
              std::string::npos)
        << got;
    // Its length is not counted yet.
    EXPECT_NE(got.find("    MG_LEN = -1\n    MG_PTR = 0x... ???? - please notify Ovlar\n"
                       "       0: "),
              std::string::npos)
        << got;
    EXPECT_NE(got.find("\n       1: "), std::string::npos) << got;
    // An empty magic chain has to print nothing at all, not even a heading.
    DumpOut none;
    Zorv_do_magic_dump(0, none.file, nullptr, 0, 0, false, 0);
    EXPECT_EQ(none.text(), "");
}

// Each test numbers ops from 1 and frees the numbers with the interpreter.
class OpDumpTest : public PpTest {
  protected:
    void SetUp() override {
        PpTest::SetUp();
        // The table and the counter outlive a single test, so both are cleared; otherwise the
        // numbers in the expected text would depend on what ran before.
        ZV_op_sequence = nullptr;
        ZV_op_seq = 0;
    }
    void TearDown() override {
        SvREFCNT_dec((SV *)ZV_op_sequence);
        // Cleared after the release, so that nothing later picks up the freed table.
        ZV_op_sequence = nullptr;
        PpTest::TearDown();
    }
};

std::string op_tree(const OP *o) {
    DumpOut out;
    Zorv_do_op_dump(0, out.file, o);
    return out.text();
}

// time; time && wantarray  -- as a main program.
void small_program() {
    OP *first = Zorv_newSTATEOP(0, nullptr, Zorv_newOP(OP_TIME, 0));
    OP *second = Zorv_newSTATEOP(
        0, nullptr, Zorv_newLOGOP(OP_AND, 0, Zorv_newOP(OP_TIME, 0), Zorv_newOP(OP_WANTARRAY, 0)));
    // Installs the tree as ZV_main_root, which the caller dumps and has to free.
    Zorv_newPROG(Zorv_append_list(OP_LINESEQ, first, second));
}

TEST_F(OpDumpTest, SmallProgram) {
    // Has to be set before the program is built, because each state op takes its line from here;
    // it comes back as LINE = 3 in both.
    CopLINE(&ZV_compiling) = 3;
    small_program();
    // The root is numbered alone, each kid's chain as it is reached; the
    // null op is never numbered, so its next op's number is in parentheses.
    const std::string want = "{\n"
                             "1   TYPE = leave  ===> DONE\n"
                             "    TARG = 1\n"
                             "    FLAGS = (VOID,KIDS,PARENS)\n"
                             "    PRIVATE = (REFCOUNTED)\n"
                             "    REFCNT = 1\n"
                             "    {\n"
                             "2       TYPE = enter  ===> 3\n"
                             "    }\n"
                             "    {\n"
                             "3       TYPE = nextstate  ===> 4\n"
                             "        FLAGS = (VOID)\n"
                             "        LINE = 3\n"
                             "        PACKAGE = \"main\"\n"
                             "    }\n"
                             "    {\n"
                             "4       TYPE = time  ===> 5\n"
                             "        TARG = 1\n"
                             "        FLAGS = (VOID)\n"
                             "    }\n"
                             "    {\n"
                             "5       TYPE = nextstate  ===> 6\n"
                             "        FLAGS = (VOID)\n"
                             "        LINE = 3\n"
                             "        PACKAGE = \"main\"\n"
                             "    }\n"
                             "    {\n"
                             "        TYPE = null  ===> (1)\n"
                             "        FLAGS = (VOID,KIDS)\n"
                             "        {\n"
                             "7           TYPE = and  ===> 1\n"
                             "            FLAGS = (VOID,KIDS)\n"
                             "            OTHER ===> 8\n"
                             "            {\n"
                             "6               TYPE = time  ===> 7\n"
                             "                TARG = 2\n"
                             "                FLAGS = (SCALAR)\n"
                             "            }\n"
                             "            {\n"
                             "8               TYPE = wantarray  ===> 1\n"
                             "                FLAGS = (VOID)\n"
                             "            }\n"
                             "        }\n"
                             "    }\n"
                             "}\n";
    EXPECT_EQ(op_tree(ZV_main_root), want);
    // Numbers stay with their ops.
    EXPECT_EQ(op_tree(ZV_main_root), want);
    DumpOut none;
    // A missing pattern op still prints an empty pair of braces, indented by one level.
    Zorv_do_pmop_dump(1, none.file, nullptr);
    EXPECT_EQ(none.text(), "    {}\n");
    Zorv_op_free(ZV_main_root);
    // Cleared so that no pointer to the freed tree stays behind.
    ZV_main_root = nullptr;
}

// The debugging loop installed in place of the standard one.
class RunopsDebugTest : public PpTest {
  protected:
    void SetUp() override {
        PpTest::SetUp();
        gx_ = Zorv_gv_fetchpv("x", GVopt_ADD, SVt_PV);
        gy_ = Zorv_gv_fetchpv("y", GVopt_ADD, SVt_PV);
    }
    void TearDown() override {
        // These are globals, so the standard loop and the quiet settings are put back for the
        // tests that follow.
        ZV_runops = Zorv_runops_standard;
        ZV_debug = 0;
        // The watched word is a local variable of a test and no longer exists at this point.
        ZV_watchaddr = nullptr;
        Zorv_safesysfree(ZV_profiledata);
        ZV_profiledata = nullptr;
        PpTest::TearDown();
    }
    OP *sv_of(GV *gv) { return Zorv_newSVREF(Zorv_newGVOP(OP_GV, 0, gv)); }
    // $x = $y + 3
    OP *add_program() {
        // In Zorv_newASSIGNOP the destination comes before the value, unlike in the raw sassign
        // op.
        return Zorv_newSTATEOP(
            0, nullptr,
            Zorv_newASSIGNOP(OPf_STACKED, sv_of(gx_), 0,
                             Zorv_newBINOP(OP_ADD, 0, sv_of(gy_), constop(Zorv_newSViv(3)))));
    }
    // $x = $y && "yes"
    OP *and_program() {
        // When $y is false, the right side is skipped and $x receives the value of $y itself, so
        // the two branches give different results.
        return Zorv_newSTATEOP(
            0, nullptr,
            Zorv_newASSIGNOP(OPf_STACKED, sv_of(gx_), 0,
                             Zorv_newLOGOP(OP_AND, 0, sv_of(gy_), strconst("yes"))));
    }
    // The value $x gets from the program with $y set to y.
    std::string run(OP *stmt, SV *y) {
        Zorv_sv_setsv_flags(GvSVn(gy_), y, SVopt_GET_MAGIC);
        // Installs the statement as the main program and sets ZV_main_start, where execution
        // begins. The order is fixed: $y needs its value before the loop starts, and ZV_op must
        // point at the first op.
        Zorv_newPROG(stmt);
        ZV_op = ZV_main_start;
        ZV_runops();
        // The program is freed after one run, so callers build a new tree each time. $x can still
        // be read, because its value belongs to the glob and not to the tree.
        Zorv_op_free(ZV_main_root);
        ZV_main_root = nullptr;
        return str(GvSVn(gx_));
    }
    GV *gx_ = nullptr, *gy_ = nullptr;
};

TEST_F(RunopsDebugTest, SameResultsAsTheStandardLoop) {
    // The debugging loop is tried both with no debug bits and with one set, as each setting must
    // leave the results alone.
    for (U32 debug : {0u, 0x40u}) {
        // Not temporaries: each statement frees those.
        SV *ys[] = {Zorv_newSViv(4), Zorv_newSVpv("2.5", 0), Zorv_newSV(0), Zorv_newSVpv("", 0)};
        for (SV *y : ys) {
            // The standard loop runs first to supply the reference. With $y = 4, for example, the
            // two programs give 7 and yes; with "2.5" they give 5.5 and yes.
            ZV_runops = Zorv_runops_standard;
            ZV_debug = 0;
            const std::string add = run(add_program(), y);
            const std::string logand = run(and_program(), y);
            ZV_runops = ZV_runops_dbg;
            ZV_debug = debug;
            EXPECT_EQ(run(add_program(), y), add);
            EXPECT_EQ(run(and_program(), y), logand);
        }
        for (SV *y : ys)
            Zorv_sv_free(y);
    }
}

TEST_F(RunopsDebugTest, TraceAndProfileLines) {
    ZV_runops = Zorv_runops_debug;
    StderrCapture cap;
    ZV_debug = 0x8 | 0x40;
    run(add_program(), iv(1));
    // Tracing is switched off before the profile is printed, so that only the counts follow the
    // trace.
    ZV_debug = 0;
    Zorv_debprofdump();
    // Pushes out whatever the handle still buffers; otherwise the capture could miss it.
    Zorv_ZorvIO_flush(Zorv_ZorvIO_stderr());
    // The op names go through the silent debug printer: only the operands show.
    EXPECT_EQ(cap.take(), "\n" // enter
                          "\n" // nextstate
                          "(main::y)\n"
                          "(IV(3))\n"
                          "\n" // add
                          "(main::x)\n"
                          "\n" // sassign
                          "\n" // leave
                          "    1 const\n"
                          "    2 gvsv\n"
                          "    1 sassign\n"
                          "    1 add\n"
                          "    1 nextstate\n"
                          "    1 enter\n"
                          "    1 leave\n");
}

TEST_F(RunopsDebugTest, NullOpAndWatch) {
    // Starting without an op must give a message and return 0, not follow the null pointer.
    ZV_op = nullptr;
    StderrCapture cap;
    EXPECT_EQ(Zorv_runops_debug(), 0);
    Zorv_ZorvIO_flush(Zorv_ZorvIO_stderr());
    EXPECT_EQ(cap.take().rfind("NULL OP IN RUN", 0), 0u);

    void *word = (void *)0x10;
    // Records where the word is and what it holds now, so this has to happen before the value is
    // changed to 0x20. The two values serve as plain numbers to compare.
    Zorv_watch((char **)&word);
    char addr[32];
    // Formats the address as the messages do, in hex without 0x, so the whole output can be
    // compared exactly.
    snprintf(addr, sizeof addr, "%lx", (unsigned long)(UV)&word);
    word = (void *)0x20;
    ZV_runops = Zorv_runops_debug;
    ZV_debug = 0x40;
    run(add_program(), iv(1));
    Zorv_ZorvIO_flush(Zorv_ZorvIO_stderr());
    // Reported before every op while the difference lasts: the program runs eight.
    const std::string line = std::string("WARNING: ") + addr + " changed from 10 to 20\n";
    std::string want = std::string("WATCHING, ") + addr + " is currently 10\n";
    for (int i = 0; i < 8; i++)
        want += line;
    EXPECT_EQ(cap.take(), want);
}

} // namespace

TEST_F(OpTest, PadDumpShowsNamesCapturesAndTargets) {
    // The test switches the compiler over to a second sub, so the current sub and its pad are
    // remembered here and put back at the end.
    CV *outer = ZV_compcv;
    const PADOFFSET ox = Zorv_pad_add_name("$x", 2, 0, nullptr, nullptr);
    // Makes $x visible and gives it the start of its sequence range; until then a lookup from an
    // inner sub would not find it.
    Zorv_intro_my();
    Zorv_pad_alloc(OP_CONST, SVs_PADTMP); // a target: a slot with no name
    Zorv_pad_tidy(padtidy_FORMAT);         // the name array grows to the pad's length
    SV *xname = AvARRAY(ZV_comppad_name)[ox];
    PAD *outer_pad = ZV_comppad;
    PADNAME *outer_names = ZV_comppad_name;

    CV *inner = (CV *)Zorv_newSV_type(SVt_PVCV);
    // The inner sub holds a counted reference to the outer one, hence the increment.
    CvOUTSIDE(inner) = (CV *)SvREFCNT_inc((SV *)outer);
    // The lookup of an outer variable uses this number as its position in the outer sub. It has to
    // lie after the start of $x's range, or $x would not count as declared yet.
    CvOUTSIDE_SEQ(inner) = Zorv_intro_my() + 1;
    CvPADLIST(inner) = Zorv_pad_new(0);
    ZV_compcv = inner;
    // The name is not in the inner pad, so the search goes on to the outer sub. It leaves a FAKE
    // entry in slot 1 of the inner pad, which the later dumps show.
    ASSERT_EQ(Zorv_pad_findmy("$x", 2, 0), (PADOFFSET)1);

    // The sequence numbers depend on how much was compiled before, so they are read from the name
    // and not written out.
    std::string range = "(" + std::to_string(COP_SEQ_RANGE_LOW(xname)) + "," +
                        std::to_string(COP_SEQ_RANGE_HIGH(xname)) + ")";
    const std::string head = "PADNAME = 0x...(0x...) PAD = 0x...(0x...)\n";
    {
        DumpOut out;
        Zorv_do_dump_pad(0, out.file, CvPADLIST(outer), 1);
        // $x has a count of 2 because the inner pad holds the same value; the unnamed target
        // belongs to this pad alone.
        EXPECT_EQ(out.text(),
                  head + "     1. 0x...<2> " + range + " \"$x\"\n" + "     2. 0x...<1>\n");
    }
    {
        DumpOut out;
        Zorv_do_dump_pad(0, out.file, CvPADLIST(outer), 0); // unnamed slots left out
        EXPECT_EQ(out.text(), head + "     1. 0x...<2> " + range + " \"$x\"\n");
    }
    {
        DumpOut out;
        Zorv_do_dump_pad(1, out.file, CvPADLIST(inner), 0);
        // A captured entry shows its flags and index in place of a sequence range.
        EXPECT_EQ(out.text(), "    " + head + "         1. 0x...<2> FAKE \"$x\" flags=0x2 index=0\n");
    }
    {
        DumpOut out;
        Zorv_do_dump_pad(0, out.file, nullptr, 1);
        EXPECT_EQ(out.text(), "");
    }
    // The value dump of a sub shows its pad below the PADLIST line.
    std::string got = sv_dump((SV *)inner, 1);
    EXPECT_NE(got.find("  PADLIST = 0x...\n    PADNAME = 0x...(0x...) PAD = 0x...(0x...)\n"
                       "         1. 0x...<2> FAKE \"$x\" flags=0x2 index=0\n  OUTSIDE = "),
              std::string::npos)
        << got;

    // Empties the inner pad and gives up its share of $x before the sub itself is released.
    Zorv_pad_undef(inner);
    SvREFCNT_dec((SV *)inner);
    ZV_compcv = outer;
    ZV_comppad = outer_pad;
    ZV_comppad_name = outer_names;
    // ZV_curpad points straight into the pad's array, so it has to be set again along with the
    // pad.
    ZV_curpad = AvARRAY(outer_pad);
}
