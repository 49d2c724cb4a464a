// String buffers and setters: growth, front chops, appends, inserts, adoption,
// normalising and body replacement.
#include "harness.h"

#include <string>

namespace {

// Drives the string primitives on hand-made values and checks text, capacity, flags, addresses and
// reference counts after the steps. Most tests go through expect_string, which compares the text
// and checks the NUL behind it. A call that has to end the process runs in a child through
// run_in_child, and its error text and exit status are compared here. Tests release what they made
// themselves, or make it mortal.
class StringTest : public ZorvTest {
  protected:
    void TearDown() override {
        // CatsvMixesUtf8States turns on HINT_BYTES here. Clearing it after each test keeps byte
        // mode from leaking into the next one, whatever way the test ended.
        ZV_compiling.cop_hints = 0;
        ZorvTest::TearDown();
    }
};

std::string str(SV *sv) {
    // The copy goes by SvCUR and not by the first NUL, so strings with NULs inside, such as the
    // padded results of InsertReplacesASpan, compare in full.
    return std::string(SvPVX(sv), SvCUR(sv));
}

// The NUL behind the string is part of every owned buffer's invariant.
void expect_string(SV *sv, const std::string &want) {
    EXPECT_EQ(str(sv), want);
    EXPECT_EQ(SvPVX(sv)[SvCUR(sv)], '\0');
    // A length of 0 marks a buffer the value does not own, so there is no capacity to compare. For
    // an owned buffer the capacity must exceed the text by at least one byte: "exact" needs 6 for
    // its 5 characters.
    if (SvLEN(sv)) {
        EXPECT_GT(SvLEN(sv), SvCUR(sv));
    }
}

COP S_run_cop; // a statement at run time (not compiling)

// One call that must die. The message is the complete expected error text, or null when the text
// holds addresses that differ from run to run; then the caller compares just its beginning.
struct Fatal {
    void (*f)(void *);
    const char *message;
};

// Compares the whole error output, so anything printed besides the message fails the test too.
void expect_fatal(const Fatal &d) {
    ChildResult r = run_in_child(d.f, nullptr);
    EXPECT_EQ(r.err, d.message);
    EXPECT_EQ(r.status, 255);
}

} // namespace

TEST_F(StringTest, GrowRoundsAndKeepsTheString) {
    SV *sv = Zorv_newSVpvn("abc", 3);
    // Capacities are rounded up to a multiple of 8: 21 becomes 24 here, and 5 becomes 8 below.
    char *p = Zorv_sv_grow(sv, 21);
    EXPECT_EQ(SvLEN(sv), 24u);
    // Growing may move the buffer. The returned pointer is the current one, and pointers taken
    // earlier must not be used after the call.
    EXPECT_EQ(p, SvPVX(sv));
    expect_string(sv, "abc");
    Zorv_sv_grow(sv, 10); // large enough already
    EXPECT_EQ(SvLEN(sv), 24u);

    // A reference is undone first; an integer value is upgraded.
    SV *target = Zorv_newSViv(1);
    // The reference takes over the only count of target, so dropping the reference drops the last
    // count.
    SV *ref = Zorv_newRV_noinc(target);
    Zorv_sv_grow(ref, 5);
    EXPECT_FALSE(SvROK(ref));
    EXPECT_GE(SvTYPE(ref), SVt_PV);
    EXPECT_EQ(SvLEN(ref), 8u);
    EXPECT_TRUE(SvTEMP(target)) << "the last count of the referent goes to the tmps stack";
    // target gets no decrement here: its last count now belongs to the tmps stack, and a second
    // release would free it twice.
    SvREFCNT_dec(sv);
    SvREFCNT_dec(ref);
}

TEST_F(StringTest, SetpvnAndSetpv) {
    SV *sv = Zorv_newSViv(7);
    Zorv_sv_setpvn(sv, "hello", 5);
    expect_string(sv, "hello");
    EXPECT_EQ(SvFLAGS(sv) & SVf_OK, SVf_POK | SVp_POK) << "the integer is no longer valid";

    // The setter copies bytes without judging their encoding. A caller that changes the encoding
    // has to set or clear this flag itself.
    SvFLAGS(sv) |= SVf_UTF8;
    Zorv_sv_setpvn(sv, "\xC3\xA9", 2);
    EXPECT_TRUE(SvUTF8(sv)) << "the UTF-8 flag stays as it was";

    Zorv_sv_setpvn(sv, "0123456789", 10);
    // Source and destination overlap: four bytes from offset 3 of "0123456789" move to the front,
    // which gives "3456".
    Zorv_sv_setpvn(sv, SvPVX(sv) + 3, 4); // from its own buffer
    expect_string(sv, "3456");
    // Without a length the text is measured up to its first NUL, so just "a" is taken.
    Zorv_sv_setpv(sv, "a\0b");
    expect_string(sv, "a");

    // A null pointer makes the value undefined whatever the length says, and this path clears the
    // UTF-8 flag that a normal set keeps.
    Zorv_sv_setpvn(sv, nullptr, 5);
    EXPECT_FALSE(SvOK(sv));
    EXPECT_FALSE(SvUTF8(sv));
    Zorv_sv_setpv(sv, "x");
    Zorv_sv_setpv(sv, nullptr);
    EXPECT_FALSE(SvOK(sv));
    SvREFCNT_dec(sv);

    // Setting a reference drops its referent.
    SV *target = Zorv_newSVpvn("t", 1);
    // The second count keeps target alive after the reference lets go of its own, so the count of
    // 1 can still be read below.
    SvREFCNT_inc(target);
    SV *ref = Zorv_newRV_noinc(target);
    Zorv_sv_setpv(ref, "plain");
    EXPECT_FALSE(SvROK(ref));
    EXPECT_EQ(SvREFCNT(target), 1u);
    expect_string(ref, "plain");
    SvREFCNT_dec(ref);
    SvREFCNT_dec(target);
}

TEST_F(StringTest, SetterFailures) {
    // Each call ends its process, so it is written as a lambda without captures, which converts to
    // the plain function pointer a child run takes. What the lambdas allocate is never released,
    // as the child exits.
    const Fatal cases[] = {
        {[](void *) { Zorv_sv_setpvn(Zorv_newSV(0), "x", (STRLEN)-1); },
         "panic: sv_setpvn called with negative strlen.\n"},
        {[](void *) { Zorv_sv_grow(Zorv_newSV(0), (STRLEN)-1 - 8); }, "panic: memory wrap.\n"},
        {[](void *) {
             // Read-only values are protected at run time. Making a separate statement current
             // puts the child in that state; the check after the loop does not do this, and there
             // the set succeeds.
             ZV_curcop = &S_run_cop;
             Zorv_sv_setpv(&ZV_sv_yes, "x");
         },
         "Modification of a read-only value attempted.\n"},
        {[](void *) {
             SV *sv = Zorv_newSVpvn("abc", 3);
             // One byte before the buffer: a chop accepts no pointer in front of the string.
             Zorv_sv_chop(sv, SvPVX(sv) - 1);
         },
         nullptr},
        {[](void *) { Zorv_sv_insert_flags(nullptr, 0, 0, "x", 1, 0); },
         "Can't modify non-existent substring.\n"},
        // Lengths are full words: a span whose end wraps is refused, not truncated.
        {[](void *) { Zorv_sv_insert_flags(Zorv_newSVpvn("ab", 2), 1, (STRLEN)-1, "x", 1, 0); },
         "panic: memory wrap.\n"},
        {[](void *) {
             SV *nsv = Zorv_newSViv(1);
             // sv_replace consumes nsv, so nsv must have exactly one owner. The extra count makes
             // it 2 and triggers the refusal.
             SvREFCNT_inc(nsv);
             Zorv_sv_replace(Zorv_newSV(0), nsv);
         },
         "panic: reference miscount on nsv in sv_replace() (2 != 1).\n"},
    };
    for (const Fatal &c : cases) {
        if (c.message) {
            expect_fatal(c);
        } else {
            ChildResult r = run_in_child(c.f, nullptr);
            EXPECT_EQ(r.err.rfind("panic: sv_chop ptr=", 0), 0u) << r.err;
            EXPECT_EQ(r.status, 255);
        }
    }
    // While compiling, a read-only value may be set.
    SV *ro = Zorv_newSVpvn("a", 1);
    SvFLAGS(ro) |= SVf_READONLY;
    Zorv_sv_setpv(ro, "b");
    expect_string(ro, "b");
    SvFLAGS(ro) &= ~SVf_READONLY;
    SvREFCNT_dec(ro);
}

TEST_F(StringTest, FrontChopStoresTheOffsetAndBacksOff) {
    // The text is longer than 255 so that a chop offset can outgrow one byte. The running alphabet
    // makes a wrong offset visible, as neighbouring characters differ.
    std::string text(400, '.');
    for (size_t i = 0; i < text.size(); i++)
        text[i] = (char)('a' + i % 26);
    SV *sv = Zorv_newSVpvn(text.data(), text.size());
    char *start = SvPVX(sv);
    const STRLEN len = SvLEN(sv);

    Zorv_sv_chop(sv, SvPVX(sv) + 1);
    EXPECT_TRUE(SvOOK(sv));
    // A small offset is kept in the single byte just in front of the string, inside the part that
    // was chopped off.
    EXPECT_EQ((U8)SvPVX(sv)[-1], 1);
    Zorv_sv_chop(sv, SvPVX(sv) + 300);
    EXPECT_EQ(SvPVX(sv), start + 301) << "the string never moves";
    // Offsets add up: 1 + 300 = 301 does not fit in a byte. A zero byte then says that the full
    // STRLEN lies in front of it.
    EXPECT_EQ(SvPVX(sv)[-1], 0);
    STRLEN stored;
    // The stored offset has no particular alignment, so it is copied out and not read through a
    // STRLEN pointer.
    memcpy(&stored, SvPVX(sv) - 1 - sizeof stored, sizeof stored);
    EXPECT_EQ(stored, 301u);
    // Capacity is counted from the current start, so it shrinks by the same 301 bytes.
    EXPECT_EQ(SvLEN(sv), len - 301);
    expect_string(sv, text.substr(301));

    // A null pointer and the current start both leave the value unchanged.
    Zorv_sv_chop(sv, nullptr);
    Zorv_sv_chop(sv, SvPVX(sv));
    EXPECT_EQ(SvPVX(sv), start + 301);

    // Backing off moves the remaining 99 characters down to the real start and gives the 301 bytes
    // back to the capacity.
    Zorv_sv_backoff(sv);
    EXPECT_FALSE(SvOOK(sv));
    EXPECT_EQ(SvPVX(sv), start);
    EXPECT_EQ(SvLEN(sv), len);
    expect_string(sv, text.substr(301));

    // A buffer the value does not own is copied before the chop.
    static char borrowed[] = "borrowed";
    SV *b = Zorv_newSV_type(SVt_PV);
    SvPVX(b) = borrowed;
    SvCUR(b) = 8;
    // Zero capacity marks the static array as not owned. Chopping it in place would write the
    // offset into the array, which the comparison with "borrowed" below would show.
    SvLEN(b) = 0;
    SvFLAGS(b) |= SVf_POK | SVp_POK;
    Zorv_sv_chop(b, SvPVX(b) + 3);
    EXPECT_STREQ(borrowed, "borrowed");
    expect_string(b, "rowed");
    EXPECT_TRUE(SvOOK(b));
    SvREFCNT_dec(b);

    // Chopping past the string is refused.
    ChildResult r = run_in_child(
        [](void *) {
            SV *s = Zorv_newSVpvn("abc", 3);
            Zorv_sv_chop(s, SvPVX(s) + 5);
        },
        nullptr);
    EXPECT_EQ(r.err.rfind("panic: sv_chop ptr=", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(" (was "), std::string::npos);
    SvREFCNT_dec(sv);
}

TEST_F(StringTest, Appends) {
    SV *sv = Zorv_newSVpvn("abc", 3);
    // Source and destination are the same buffer. If growing moves it, the append has to read from
    // the new place, not from the pointer passed in.
    Zorv_sv_catpvn_flags(sv, SvPVX(sv), SvCUR(sv), 0); // may move while growing
    expect_string(sv, "abcabc");
    for (int i = 0; i < 4; i++)
        Zorv_sv_catpvn_flags(sv, SvPVX(sv), SvCUR(sv), 0);
    // Four doublings of 6 characters: 12, 24, 48, 96.
    EXPECT_EQ(SvCUR(sv), 96u);
    EXPECT_EQ(str(sv).substr(90), "abcabc");
    Zorv_sv_catpv(sv, nullptr);
    Zorv_sv_catpv(sv, "!");
    EXPECT_EQ(SvCUR(sv), 97u);

    // After a chop, growth backs the chop off and leaves room for more.
    Zorv_sv_setpvn(sv, "0123456789", 10);
    Zorv_sv_chop(sv, SvPVX(sv) + 8);
    // Eight of ten characters are gone, and the remaining "89" is appended to itself. The source
    // must still be found if the text is moved back to the real start.
    Zorv_sv_catpvn_flags(sv, SvPVX(sv), 2, 0);
    expect_string(sv, "8989");
    Zorv_sv_catpvn_flags(sv, "ABCDEFGHIJKL", 12, 0);
    expect_string(sv, "8989ABCDEFGHIJKL");
    EXPECT_FALSE(SvOOK(sv));

    // A number becomes its string first; the result is a plain string.
    SV *n = Zorv_newSViv(42);
    Zorv_sv_catpvn_flags(n, "x", 1, SVopt_GET_MAGIC);
    expect_string(n, "42x");
    // The integer flags must go, since 42 no longer matches the text "42x".
    EXPECT_EQ(SvFLAGS(n) & SVf_OK, SVf_POK | SVp_POK);
    SvREFCNT_dec(n);
    SvREFCNT_dec(sv);
}

TEST_F(StringTest, CatsvMixesUtf8States) {
    SV *bytes = Zorv_sv_2mortal(Zorv_newSVpvn("\xE9!", 2));
    SV *chars = Zorv_sv_2mortal(Zorv_newSVpvn_flags("\xE2\x82\xAC", 3, SVf_UTF8));

    SV *d = Zorv_sv_2mortal(Zorv_newSVpvn_flags("\xC3\xA9", 2, SVf_UTF8));
    // The destination is UTF-8 and the source is bytes, so 0xE9 is appended as C3 A9. The
    // conversion must work on a copy, as the checks on bytes show.
    Zorv_sv_catsv_flags(d, bytes, SVopt_GET_MAGIC);
    EXPECT_EQ(str(d), "\xC3\xA9\xC3\xA9!");
    EXPECT_TRUE(SvUTF8(d));
    EXPECT_EQ(str(bytes), "\xE9!") << "the source is left as it was";
    EXPECT_FALSE(SvUTF8(bytes));

    SV *e = Zorv_sv_2mortal(Zorv_newSVpvn("\xFF", 1));
    // The other way round the destination itself is converted first: FF becomes C3 BF, then the
    // three source bytes follow.
    Zorv_sv_catsv_flags(e, chars, 0);
    EXPECT_EQ(str(e), "\xC3\xBF\xE2\x82\xAC");
    EXPECT_TRUE(SvUTF8(e));

    SV *u = Zorv_sv_newmortal(); // undefined destination
    Zorv_sv_catsv_flags(u, chars, 0);
    EXPECT_EQ(str(u), "\xE2\x82\xAC");
    EXPECT_TRUE(SvUTF8(u));

    Zorv_sv_catsv_flags(u, u, 0);
    EXPECT_EQ(str(u), "\xE2\x82\xAC\xE2\x82\xAC");

    // Under `use bytes` the bytes go as they are and no side is upgraded.
    ZV_compiling.cop_hints |= HINT_BYTES;
    SV *f = Zorv_sv_2mortal(Zorv_newSVpvn("\xFF", 1));
    Zorv_sv_catsv_flags(f, chars, 0);
    EXPECT_EQ(str(f), "\xFF\xE2\x82\xAC");
    EXPECT_FALSE(SvUTF8(f));
    SV *g = Zorv_sv_2mortal(Zorv_newSVpvn_flags("\xC3\xA9", 2, SVf_UTF8));
    Zorv_sv_catsv_flags(g, bytes, 0);
    EXPECT_EQ(str(g), "\xC3\xA9\xE9!");
    ZV_compiling.cop_hints = 0;

    // A number source is read through its string form; NULL appends nothing.
    SV *h = Zorv_sv_2mortal(Zorv_newSVpvn("n=", 2));
    Zorv_sv_catsv_flags(h, Zorv_sv_2mortal(Zorv_newSViv(-5)), 0);
    Zorv_sv_catsv_flags(h, nullptr, 0);
    expect_string(h, "n=-5");
}

TEST_F(StringTest, InsertReplacesASpan) {
    // Each row replaces len bytes of before, starting at offset, with little.
    const struct {
        const char *before;
        STRLEN offset, len;
        const char *little;
        const char *after;
        // A shrinking replacement moves the shorter side. In "abcdefgh" with span 1 to 3, one
        // character lies in front and four behind, so the front moves and leaves a chop offset.
        // With span 5 to 6, five lie in front and one behind, so the tail moves.
        bool chopped; // shortened by moving the front
    } cases[] = {
        {"abcdef", 1, 2, "12345", "a12345def", false},
        {"abcdef", 0, 5, "XY", "XYf", true},
        {"abcdef", 0, 6, "", "", true},
        {"abcdefgh", 1, 3, "X", "aXefgh", true},
        {"abcdefgh", 5, 2, "", "abcdeh", false},
        {"abcdef", 2, 2, "XY", "abXYef", false},
        {"abcdef", 6, 0, "gh", "abcdefgh", false},
        {"abcdef", 3, 3, "", "abc", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.before) + " -> " + c.after);
        SV *sv = Zorv_sv_2mortal(Zorv_newSVpv(c.before, 0));
        Zorv_sv_insert_flags(sv, c.offset, c.len, c.little, strlen(c.little), 0);
        expect_string(sv, c.after);
        EXPECT_EQ(SvOOK(sv) != 0, c.chopped);
    }

    SV *pad = Zorv_sv_2mortal(Zorv_newSVpvn("ab", 2));
    // An offset past the end pads with NULs: two of them fill positions 2 and 3, and Z lands at 4.
    // The span length of 1 covers nothing there.
    Zorv_sv_insert_flags(pad, 4, 1, "Z", 1, 0);
    expect_string(pad, std::string("ab\0\0Z", 5));
    SV *pad0 = Zorv_sv_2mortal(Zorv_newSVpvn("ab", 2));
    Zorv_sv_insert_flags(pad0, 3, 1, "", 0, 0);
    expect_string(pad0, std::string("ab\0", 3));

    // The replacement may be a part of the string itself.
    SV *self = Zorv_sv_2mortal(Zorv_newSVpvn("abc", 3));
    Zorv_sv_insert_flags(self, 0, 0, SvPVX(self), 3, 0);
    expect_string(self, "abcabc");
    // The source overlaps the span it replaces. In "abcabc" the span at 1 to 4 is "bcab" and the
    // source at 4 is "bc", so the result is "a" + "bc" + "c".
    Zorv_sv_insert_flags(self, 1, 4, SvPVX(self) + 4, 2, 0);
    expect_string(self, "abcc");

    SV *num = Zorv_sv_2mortal(Zorv_newSViv(1234));
    Zorv_sv_insert_flags(num, 1, 2, "-", 1, SVopt_GET_MAGIC);
    expect_string(num, "1-4");
    EXPECT_EQ(SvFLAGS(num) & SVf_OK, SVf_POK | SVp_POK);
}

TEST_F(StringTest, UsepvnAdoptsABuffer) {
    SV *sv = Zorv_newSVpvn("old buffer", 10);
    char *buf = (char *)Zorv_safesysmalloc(3);
    memcpy(buf, "new", 3);
    // The block has no room for a NUL, so adopting it must enlarge it: 3 + 1 rounds up to 8. It
    // may move, so buf must not be used afterwards.
    Zorv_sv_usepvn_flags(sv, buf, 3, 0);
    expect_string(sv, "new");
    EXPECT_EQ(SvLEN(sv), 8u);

    char *exact = (char *)Zorv_safesysmalloc(6);
    memcpy(exact, "exact", 6);
    // The flag promises a NUL at position 5. The block is then taken as it is, with the same
    // address and a capacity of 6.
    Zorv_sv_usepvn_flags(sv, exact, 5, SVopt_HAS_TRAILING_NUL);
    EXPECT_EQ(SvPVX(sv), exact);
    EXPECT_EQ(SvLEN(sv), 6u);
    expect_string(sv, "exact");

    // The value's own chopped buffer is released from its real start.
    Zorv_sv_chop(sv, SvPVX(sv) + 2);
    char *again = (char *)Zorv_safesysmalloc(2);
    memcpy(again, "ok", 2);
    Zorv_sv_usepvn_flags(sv, again, 2, 0);
    expect_string(sv, "ok");
    EXPECT_FALSE(SvOOK(sv));

    Zorv_sv_usepvn_flags(sv, nullptr, 0, 0);
    EXPECT_FALSE(SvOK(sv));
    SV *iv = Zorv_newSViv(3);
    char *b2 = (char *)Zorv_safesysmalloc(1);
    b2[0] = 'q';
    Zorv_sv_usepvn_flags(iv, b2, 1, 0);
    expect_string(iv, "q");
    EXPECT_GE(SvTYPE(iv), SVt_PV);
    SvREFCNT_dec(iv);
    SvREFCNT_dec(sv);
}

TEST_F(StringTest, PatternValueBecomesAPlainString) {
    SV *rx = Zorv_newSVpvn("a+b", 3);
    Zorv_sv_upgrade(rx, SVt_REGEXP);
    ASSERT_TRUE(SvFAKE(rx));
    char *old = SvPVX(rx);
    // Taken before normalising, so that a temporary head left behind would show as a higher count.
    const IV heads = ZV_sv_count;
    Zorv_sv_force_normal_flags(rx, 0);
    EXPECT_EQ(SvTYPE(rx), SVt_PV);
    EXPECT_FALSE(SvFAKE(rx));
    // The text goes to a buffer of its own, with room for exactly three characters and the NUL.
    EXPECT_NE(SvPVX(rx), old);
    EXPECT_EQ(SvLEN(rx), 4u);
    expect_string(rx, "a+b");
    EXPECT_TRUE(SvPOK(rx));
    EXPECT_EQ(ZV_sv_count, heads) << "the temporary head is gone";

    // A blessed pattern keeps its class in a PVMG body; a setter normalises too.
    SV *blessed = Zorv_newSVpvn("x", 1);
    Zorv_sv_upgrade(blessed, SVt_REGEXP);
    HV *stash = (HV *)Zorv_newSV_type(SVt_PVHV);
    SvSTASH(blessed) = stash;
    SvFLAGS(blessed) |= SVs_OBJECT;
    // The value is blessed by hand, so the object count is raised by hand too. Releasing the value
    // lowers it again, back to 0 below.
    ++ZV_sv_objcount;
    Zorv_sv_setpvn(blessed, "plain", 5);
    EXPECT_EQ(SvTYPE(blessed), SVt_PVMG);
    EXPECT_EQ(SvSTASH(blessed), stash);
    EXPECT_TRUE(SvOBJECT(blessed));
    expect_string(blessed, "plain");
    SvREFCNT_dec(blessed);
    EXPECT_EQ(ZV_sv_objcount, 0);
    SvREFCNT_dec(rx);
}

TEST_F(StringTest, ReplaceTakesOverTheBody) {
    SV *sv = Zorv_newSVpvn("old", 3);
    // With two counts on sv and one on nsv, the check below shows that the head keeps its own
    // count and does not take over that of nsv.
    SvREFCNT_inc(sv);
    SV *nsv = Zorv_newSVpvn("new", 3);
    char *pv = SvPVX(nsv);
    const IV heads = ZV_sv_count;
    Zorv_sv_replace(sv, nsv);
    EXPECT_EQ(SvREFCNT(sv), 2u);
    // The buffer changes owner without being copied, and the head of nsv is freed. nsv must not be
    // released again.
    EXPECT_EQ(SvPVX(sv), pv);
    expect_string(sv, "new");
    EXPECT_EQ(ZV_sv_count, heads - 1);
    EXPECT_TRUE(SvIS_FREED(nsv));

    // An integer lives in the head: the body pointer must follow it.
    SV *num = Zorv_newSViv(-17);
    Zorv_sv_replace(sv, num);
    EXPECT_EQ(SvTYPE(sv), SVt_IV);
    EXPECT_EQ(SvIVX(sv), -17);
    SvIVX(sv) = 5;
    // The write through SvIVX must land in the head of sv. A body pointer copied unchanged would
    // still lead to the freed head of num.
    EXPECT_EQ(sv->sv_u.svu_iv, 5);
    SvREFCNT_dec(sv);
    SvREFCNT_dec(sv);
}
