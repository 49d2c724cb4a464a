// The special variables: written and read back through their magic.
#include "harness.h"

#include <errno.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

// Runs each special variable against the interpreter globals behind it. SetUp saves the four ids
// and loads the process's real ones. A test then writes through put_iv() or put_pv(), which store
// into the scalar and run its set magic, or reads through get(), which runs the get magic first,
// and compares the result with the ZV_ globals. Those globals outlive a test, so TearDown must
// release what the set magic allocated and zero the rest before the base class tears down. Tests
// that could end the process run in a child.
class SpecialTest : public ZorvTest {
  protected:
    void SetUp() override {
        ZorvTest::SetUp();
        saved_uid_ = ZV_uid;
        saved_euid_ = ZV_euid;
        saved_gid_ = ZV_gid;
        saved_egid_ = ZV_egid;
        ZV_uid = (U32)getuid();
        ZV_euid = (U32)geteuid();
        ZV_gid = (U32)getgid();
        ZV_egid = (U32)getegid();
    }
    void TearDown() override {
        // Each of these slots owns a count on its scalar. Nulling it after the drop keeps the next
        // test from reading or releasing a dead value.
        for (SV **p : {&ZV_rs, &ZV_ors_sv, &ZV_bodytarget, &ZV_encoding})
            if (*p) {
                SvREFCNT_dec(*p);
                *p = nullptr;
            }
        Safefree(ZV_osname);
        ZV_osname = nullptr;
        Safefree(ZV_inplace);
        ZV_inplace = nullptr;
        warnings_bitfield *w = ZV_compiling.cop_warnings;
        // The three named values are sentinels, not allocated blocks, so freeing is limited to any
        // other pointer. The slot then returns to WARNINGS_STD.
        if (w != WARNINGS_STD && w != WARNINGS_ALL && w != WARNINGS_NONE)
            Zorv_safesysfree(w);
        ZV_compiling.cop_warnings = WARNINGS_STD;
        ZV_statusvalue = 0;
        ZV_dowarn = 0;
        ZV_delaymagic = 0;
        ZV_localizing = 0;
        ZV_hints = 0;
        ZV_basetime = 0;
        // The program name test points this at an array on its own stack, so it has to be cleared
        // before another test writes $0.
        ZV_origargv = nullptr;
        ZV_origargc = 0;
        ZV_origalen = 0;
        ZV_uid = saved_uid_;
        ZV_euid = saved_euid_;
        ZV_gid = saved_gid_;
        ZV_egid = saved_egid_;
        ZorvTest::TearDown();
    }
    U32 saved_uid_ = 0, saved_euid_ = 0, saved_gid_ = 0, saved_egid_ = 0;
};

// Looks the variable up by name and creates it on first use. No test here attaches the magic
// itself: the lookup yields a scalar that already carries it. The scalar belongs to the glob, so
// callers must not drop its count.
SV *var(const char *name) {
    GV *gv = Zorv_gv_fetchpv(name, GVopt_ADD, SVt_PV);
    return GvSVn(gv);
}

// Does an assignment in its two halves: sv_setiv changes just the scalar, and mg_set then carries
// the value into the interpreter state.
void put_iv(const char *name, IV v) {
    SV *sv = var(name);
    Zorv_sv_setiv(sv, v);
    Zorv_mg_set(sv);
}

void put_pv(const char *name, const std::string &s) {
    SV *sv = var(name);
    Zorv_sv_setpvn(sv, s.data(), s.size());
    Zorv_mg_set(sv);
}

SV *get(const char *name) {
    SV *sv = var(name);
    Zorv_mg_get(sv);
    return sv;
}

// Passes 0 as flags because get() has already run the get magic, and the conversion need not run
// it again.
IV get_iv(const char *name) {
    return Zorv_sv_2iv_flags(get(name), 0);
}

// Builds the string from pointer and length, so values with zero bytes inside, such as the warning
// bits, come back whole.
std::string get_pv(const char *name) {
    STRLEN len = 0;
    const char *p = Zorv_sv_2pv_flags(get(name), &len, 0);
    return std::string(p, len);
}

TEST_F(SpecialTest, IntegerVariablesReadBackWhatTheStateKeeps) {
    // The octal escapes are control characters: \027 is 23, Control-W, so it names $^W. The rows
    // show what a write keeps: $? holds the low 16 bits, so 0x12345 reads as 0x2345, yet -1 stays
    // -1; $^W turns 5 into 1.
    struct Case {
        const char *name;
        IV in, out;
    } cases[] = {
        {"?", 0x12345, 0x2345},   {"?", -1, -1},          {"\024", 1700000000, 1700000000},
        {"\010", 0x100, 0x100},   {"\006", 9, 9},         {"\004", 0x7, 0x7},
        {"\027", 5, 1},           {"\027", 0, 0},         {"\025TF8CACHE", -1, -1},
        {"\003", 1, 1},           {"\003", 0, 0},
    };
    for (const Case &c : cases) {
        put_iv(c.name, c.in);
        EXPECT_EQ(get_iv(c.name), c.out) << "name " << c.name << " in " << c.in;
    }
    EXPECT_EQ(ZV_statusvalue, -1);
    // Writing 7 to \004 also leaves the top bit set in the state, 0x80000000 | 7, while the read
    // in the table gives back the plain 7.
    EXPECT_EQ(ZV_debug, 0x80000007u);
    EXPECT_EQ(ZV_basetime, (time_t)1700000000);
}

TEST_F(SpecialTest, WarnSwitchIsIgnoredUnderTheCommandLineForms) {
    // With this form set, the write of 1 must change neither the state nor the value read back,
    // which stays 0.
    ZV_dowarn = G_WARN_ALL_OFF;
    put_iv("\027", 1);
    EXPECT_EQ(get_iv("\027"), 0);
    EXPECT_EQ(ZV_dowarn, G_WARN_ALL_OFF);
}

TEST_F(SpecialTest, StringVariablesReplaceTheirState) {
    put_pv("/", "--\n");
    // Has to stop the test on null, since the next line reads through the pointer.
    ASSERT_NE(ZV_rs, nullptr);
    EXPECT_STREQ(SvPVX(ZV_rs), "--\n");
    put_pv("\\", "!\n");
    EXPECT_EQ(get_pv("\\"), "!\n");
    put_pv("\017", "plan9");
    EXPECT_STREQ(ZV_osname, "plan9");
    EXPECT_EQ(get_pv("\017"), "plan9");
    put_pv("\011", ".bak");
    EXPECT_EQ(get_pv("\011"), ".bak");
    put_pv("\001", "form text");
    EXPECT_EQ(get_pv("\001"), "form text");

    // Undefined values clear the state that may be absent.
    SV *ors = var("\\");
    // The copy of undef changes just the scalar; the set magic after it must turn the state
    // pointer into null, not into an empty string.
    Zorv_sv_setsv_flags(ors, &ZV_sv_undef, 0);
    Zorv_mg_set(ors);
    EXPECT_EQ(ZV_ors_sv, nullptr);
    SV *inplace = var("\011");
    Zorv_sv_setsv_flags(inplace, &ZV_sv_undef, 0);
    Zorv_mg_set(inplace);
    EXPECT_EQ(ZV_inplace, nullptr);
    // Reads back from the null state, so the undefined result comes from the get magic and not
    // from the earlier copy.
    Zorv_mg_get(inplace);
    EXPECT_FALSE(SvOK(inplace));
}

TEST_F(SpecialTest, ErrnoIsADualValueAndReadingKeepsIt) {
    errno = 0;
    SV *sv = get("!");
    EXPECT_EQ(SvNVX(sv), 0.0);
    EXPECT_EQ(get_pv("!"), "");

    put_iv("!", ENOENT);
    EXPECT_EQ(errno, ENOENT);
    sv = get("!");
    // Both slots are valid at once: the number is the error code and the string its message. They
    // are inspected directly, without a conversion that might favour one.
    EXPECT_TRUE(SvNOKp(sv) && SvPOKp(sv));
    EXPECT_EQ(SvNVX(sv), (NV)ENOENT);
    EXPECT_EQ(std::string(SvPVX(sv), SvCUR(sv)), strerror(ENOENT));
    // The get magic and the string it builds must leave errno as it was, or reading $! would
    // destroy the error it reports.
    EXPECT_EQ(errno, ENOENT);

    // undef clears it
    SV *bang = var("!");
    Zorv_sv_setsv_flags(bang, &ZV_sv_undef, 0);
    Zorv_mg_set(bang);
    EXPECT_EQ(errno, 0);
}

TEST_F(SpecialTest, GroupVariablesListTheSupplementaryGroups) {
    // The expected string is the real group id followed by the supplementary list. With group 1000
    // and a list of 1000 and 27 it is "1000 1000 27".
    std::string want = std::to_string(getgid());
    // A size of 0 asks getgroups for the count alone. A failure returns -1, which gives an empty
    // vector and skips the loop below.
    int n = getgroups(0, nullptr);
    std::vector<gid_t> groups(n > 0 ? n : 0);
    if (n > 0)
        n = getgroups(n, groups.data());
    for (int i = 0; i < n; i++)
        want += " " + std::to_string(groups[i]);
    SV *sv = get("(");
    EXPECT_EQ(std::string(SvPVX(sv), SvCUR(sv)), want);
    // The same scalar also holds an integer, the group id alone, so numeric use does not depend on
    // parsing the list.
    EXPECT_TRUE(SvIOKp(sv));
    EXPECT_EQ(SvIVX(sv), (IV)getgid());
}

TEST_F(SpecialTest, IdAssignmentsInAListAssignmentAreDelayed) {
    // Stands for a list assignment in progress. Each write then records its id and adds a bit, and
    // the ids stay as written although the process never takes them on.
    ZV_delaymagic = 0x80;
    put_iv("<", 4242);
    put_iv(">", 4343);
    put_iv("(", 4444);
    // The leading blanks must be skipped when the group is parsed from a string.
    put_pv(")", "  4545");
    // The bit already present survives and the four writes add theirs: 0x80 + 0x1 + 0x2 + 0x10 +
    // 0x20 = 0xb3.
    EXPECT_EQ(ZV_delaymagic, 0x80 | 0x1 | 0x2 | 0x10 | 0x20);
    EXPECT_EQ(get_iv("<"), 4242);
    EXPECT_EQ(get_iv(">"), 4343);
    EXPECT_EQ(ZV_gid, 4444u);
    EXPECT_EQ(ZV_egid, 4545u);
}

TEST_F(SpecialTest, IdAssignmentsRereadTheSystem) {
    // Asking for the ids the process already has changes nothing and
    // leaves the variables showing the system's answer.
    ZV_uid = 999999;
    // The 999999 planted above would still be there if the write did not refresh ZV_uid from the
    // system.
    put_iv("<", (IV)getuid());
    EXPECT_EQ(ZV_uid, (U32)getuid());
    put_iv(">", (IV)geteuid());
    EXPECT_EQ(ZV_euid, (U32)geteuid());
}

TEST_F(SpecialTest, WarningBitsChooseTheSentinelsOrABlock) {
    // Twelve bytes of 'U' (0x55) are the full set, which the write recognises and stores as a
    // sentinel instead of a copy.
    const std::string all(12, 'U');
    put_pv("\027ARNING_BITS", all);
    EXPECT_EQ(ZV_compiling.cop_warnings, WARNINGS_ALL);
    EXPECT_TRUE(ZV_dowarn & G_WARN_ONCE);
    EXPECT_EQ(get_pv("\027ARNING_BITS"), all); // no %warnings::Bits

    put_pv("\027ARNING_BITS", "");
    EXPECT_EQ(ZV_compiling.cop_warnings, WARNINGS_NONE);
    // The none sentinel holds no bytes of its own, so the read supplies twelve zero bytes, the
    // same length as the full set.
    EXPECT_EQ(get_pv("\027ARNING_BITS"), std::string(12, '\0'));

    // A fatal bit makes a block; reading gives its bytes back.
    ZV_dowarn = 0;
    // 0x03 sets the low bit that 'U' also has plus the bit beside it, the fatal one. The length 4
    // must be given because the literal contains zero bytes.
    const std::string fatal("\x03\x00\x00\x10", 4);
    put_pv("\027ARNING_BITS", fatal);
    warnings_bitfield *w = ZV_compiling.cop_warnings;
    // Must stop the test on a sentinel, because wb_bits and wb_len are read through the pointer
    // next.
    ASSERT_NE(w, WARNINGS_ALL);
    ASSERT_NE(w, WARNINGS_NONE);
    EXPECT_EQ(std::string(w->wb_bits, w->wb_len), fatal);
    EXPECT_TRUE(ZV_dowarn & G_WARN_ONCE);
    SV *sv = get("\027ARNING_BITS");
    EXPECT_EQ(std::string(SvPVX(sv), SvCUR(sv)), fatal);
    // The scalar must come back as plain bytes: leftover number or UTF-8 flags would make a later
    // use misread the bits.
    EXPECT_EQ(SvFLAGS(sv) & (SVp_IOK | SVp_NOK | SVf_UTF8), 0u);

    // Back to none frees the block (the sanitizer sees a leak otherwise).
    put_pv("\027ARNING_BITS", std::string(3, '\0'));
    EXPECT_EQ(ZV_compiling.cop_warnings, WARNINGS_NONE);

    // The default slot follows $^W.
    ZV_compiling.cop_warnings = WARNINGS_STD;
    ZV_dowarn = G_WARN_ON;
    EXPECT_EQ(get_pv("\027ARNING_BITS"), all);
}

TEST_F(SpecialTest, ProgramNameOverwritesTheArgumentArea) {
    char area[16];
    // The three strings with their terminators fill bytes 0 to 14, which is why ZV_origalen is 15;
    // the sixteenth byte copied is the literal's own terminator.
    memcpy(area, "prog\0arg1\0arg2\0", 16);
    char *argv[] = {area, area + 5, area + 10, nullptr};
    ZV_origargv = argv;
    ZV_origargc = 3;
    ZV_origalen = 15;

    put_pv("0", "abc");
    // "abc" and its terminator take bytes 0 to 3, blanks fill 4 to 13, and byte 14 stays zero.
    EXPECT_EQ(std::string(area, 15), std::string("abc\0          \0", 15));
    EXPECT_EQ(area[14], '\0');
    // The later argument pointers are cleared because the strings they pointed at have been
    // overwritten.
    EXPECT_EQ(argv[1], nullptr);
    EXPECT_EQ(argv[2], nullptr);

    put_pv("0", "a-much-longer-program-name");
    // The area has room for 14 characters and a terminator, so the 26-character name is cut there.
    EXPECT_STREQ(area, "a-much-longer-");
    EXPECT_EQ(get_pv("0"), "a-much-longer-program-name"); // the scalar keeps it all
}

TEST_F(SpecialTest, ProgramNameWithoutAnAreaIsJustStored) {
    put_pv("0", "name");
    EXPECT_EQ(get_pv("0"), "name");
}

TEST_F(SpecialTest, OpenHintsRoundTripThroughTheHintsHash) {
    GV *saved_hintgv = ZV_hintgv;
    ZV_hintgv = Zorv_gv_fetchpv("main::openhints", GVopt_ADD, SVt_PVHV);
    // One string carries both directions, input layer first, split at the zero byte: 4 + 1 + 5 =
    // 10 bytes.
    put_pv("\017PEN", std::string(":raw\0:crlf", 10));
    EXPECT_EQ(ZV_hints & 0xc0000u, 0xc0000u);
    HV *hh = GvHV(ZV_hintgv);
    ASSERT_NE(hh, nullptr);
    // The slot action yields the address of the stored scalar, so a missing key shows up as null
    // and the assertion below stops before it is used.
    SV **in = (SV **)Zorv_hv_common(hh, nullptr, "open<", 5, 0, HV_ACTION_SLOT, nullptr, 0);
    SV **out = (SV **)Zorv_hv_common(hh, nullptr, "open>", 5, 0, HV_ACTION_SLOT, nullptr, 0);
    ASSERT_TRUE(in && out);
    EXPECT_STREQ(SvPVX(*in), ":raw");
    EXPECT_STREQ(SvPVX(*out), ":crlf");

    // A zeroed statement carries no open hints, so the scalar has to stay undefined.
    COP plain{};
    SV *t = Zorv_newSV(0);
    Zorv_emulate_cop_io(&plain, t);
    EXPECT_FALSE(SvOK(t));
    SvREFCNT_dec(t);
    // SpecialTest::TearDown resets neither cop_hints nor ZV_hintgv, so the test puts both back
    // itself.
    ZV_compiling.cop_hints = 0;
    ZV_hintgv = saved_hintgv;
}

TEST_F(SpecialTest, CaptureVariablesOutsideAMatch) {
    EXPECT_FALSE(SvOK(get("1")));
    EXPECT_FALSE(SvOK(get("&")));
    // Localising stores into the new scalar through set magic, so the store has to pass while this
    // flag is set.
    ZV_localizing = 1;
    put_pv("1", "x"); // local $1 is allowed
    ZV_localizing = 0;

    // The refused write ends the process with status 255, so it runs in a child and the message is
    // read from its error output.
    ChildResult r = run_in_child([](void *) { put_pv("2", "x"); }, nullptr);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, "Modification of a read-only value attempted.\n");
    r = run_in_child([](void *) { put_pv("12", "x"); }, nullptr);
    EXPECT_EQ(r.status, 255);
}

TEST_F(SpecialTest, LengthOfAMagicalNumberIsItsDigits) {
    // Set directly, with no get magic run before the length is asked for, so the 4 must come from
    // the current state 1234 and not from the scalar.
    ZV_statusvalue = 1234;
    SV *sv = var("?");
    MAGIC *mg = Zorv_mg_find(sv, ZORV_MAGIC_sv);
    ASSERT_NE(mg, nullptr);
    EXPECT_EQ(Zorv_magic_len(sv, mg), 4u);
}

} // namespace

namespace {

TEST_F(SpecialTest, FormatVariablesUseTheOutputHandle) {
    GV *out = Zorv_gv_fetchpv("FMTOUT", GVopt_ADD, SVt_PVIO);
    // Makes sure the glob has an IO body, since the format settings are stored there.
    IO *io = GvIOp(Zorv_gv_add_by_type(out, SVt_PVIO));
    ASSERT_NE(io, nullptr);
    GV *saved = ZV_defoutgv;
    ZV_defoutgv = out;
    put_iv("-", -5);
    // A negative count of lines left is raised to 0.
    EXPECT_EQ(get_iv("-"), 0);
    put_iv("=", 40);
    EXPECT_EQ(get_iv("="), 40);
    put_iv("%", 3);
    EXPECT_EQ(get_iv("%"), 3);
    put_iv("|", 7);
    // The flag is stored as on or off, so 7 reads back as 1.
    EXPECT_EQ(get_iv("|"), 1);
    put_iv("|", 0);
    EXPECT_EQ(get_iv("|"), 0);
    EXPECT_EQ(get_pv("~"), "FMTOUT");
    // With no names set, both are derived from the handle's own name, the top-of-page one by
    // adding "_TOP".
    EXPECT_EQ(get_pv("^"), "FMTOUT_TOP");
    put_pv("~", "OTHER");
    EXPECT_EQ(get_pv("~"), "OTHER");
    EXPECT_NE(IoFMT_GV(io), nullptr);
    // Releases the name stored by the write and clears the field, so the handle keeps no stale
    // pointer.
    Safefree(IoFMT_NAME(io));
    IoFMT_NAME(io) = nullptr;
    ZV_defoutgv = saved;
}

TEST_F(SpecialTest, WarningBitsAllComesFromTheLibraryHash) {
    HV *bits = Zorv_get_hv("warnings::Bits", GVopt_ADD);
    // Two bytes differ from the built-in twelve, so a result of "UU" proves the hash entry was
    // used.
    Zorv_hv_common(bits, nullptr, "all", 3, 0, HV_ACTION_STORE, Zorv_newSVpvn("\x55\x55", 2), 0);
    ZV_compiling.cop_warnings = WARNINGS_ALL;
    EXPECT_EQ(get_pv("\027ARNING_BITS"), "UU");
}

TEST_F(SpecialTest, ReadOnlyStateVariables) {
    ZV_tainting = 1;
    ZV_taint_warn = 1;
    // Tainting that merely warns reads as -1, full tainting as 1, and none as 0.
    EXPECT_EQ(get_iv("\024AINT"), -1);
    ZV_taint_warn = 0;
    EXPECT_EQ(get_iv("\024AINT"), 1);
    ZV_tainting = 0;
    EXPECT_EQ(get_iv("\024AINT"), 0);
    ZV_statusvalue_posix = 77;
    EXPECT_EQ(get_iv("\003HILD_ERROR_NATIVE"), 77);
    ZV_statusvalue_posix = 0;
    ZV_in_eval = 0x8 | 0x1;
    // The state 0x8 | 0x1 is 9, but the variable reports a plain 1.
    EXPECT_EQ(get_iv("\023"), 1);
    ZV_in_eval = 0;
    EXPECT_EQ(get_iv("\023"), 0);
}

} // namespace

namespace {

// An engine that answers every capture request with the group's number, so
// the tests see which group each variable asks for.
std::vector<std::string> g_stores;
void fake_fetch(REGEXP *, I32 paren, SV *sv) {
    Zorv_sv_setpv(sv, ("g" + std::to_string(paren)).c_str());
}
void fake_store(REGEXP *, I32 paren, SV const *) {
    g_stores.push_back(std::to_string(paren));
}
// Gives lengths that reveal the group, 10 + paren, so group -2 gives 8. Group 7 returns a negative
// length to provoke the panic.
I32 fake_length(REGEXP *, const SV *, I32 paren) {
    return paren == 7 ? -3 : 10 + paren;
}
// Just the sixth to eighth slots are filled: fetch, store and length. A test must not cause a call
// through the others, which are null.
const reg_engine kFakeEngine = {nullptr,    nullptr,      nullptr,     nullptr, nullptr, fake_fetch,
                                fake_store, fake_length, nullptr,     nullptr, nullptr};

// A last successful match: subject "xaby", groups 0 = "ab", 1 = "a",
// 2 unset, 3 = "b" (the last matched), 3 closed last.
class MatchVarTest : public SpecialTest {
  protected:
    void SetUp() override {
        SpecialTest::SetUp();
        g_stores.clear();
        rx_ = (REGEXP *)Zorv_newSV_type(SVt_REGEXP);
        regexp *r = ReANY(rx_);
        r->engine_table = &kFakeEngine;
        r->group_count = 3;
        r->lastparen = 3;
        r->lastcloseparen = 2;
        // Four pairs: the whole match and three groups. The block belongs to the fixture, which
        // frees it in TearDown.
        r->offs = (regexp_paren_pair *)Zorv_safesyscalloc(4, sizeof(regexp_paren_pair));
        const regexp_paren_pair offs[4] = {{1, 3}, {1, 2}, {-1, -1}, {2, 3}};
        memcpy(r->offs, offs, sizeof offs);
        r->subbeg = subject_;
        r->sublen = 4;
        memset(&pm_, 0, sizeof pm_);
        pm_.op_pmregexp = rx_;
        // Makes this operator the last successful match, which is where the variables look for
        // their regexp.
        ZV_curpm = &pm_;
    }
    void TearDown() override {
        // Cleared first so that nothing can reach the regexp while it is taken apart. The offsets
        // and the engine are then detached before the scalar's count drops, so its release meets
        // neither a freed block nor the fake table.
        ZV_curpm = nullptr;
        Zorv_safesysfree(ReANY(rx_)->offs);
        ReANY(rx_)->offs = nullptr;
        ReANY(rx_)->engine_table = nullptr;
        SvREFCNT_dec((SV *)rx_);
        SpecialTest::TearDown();
    }
    REGEXP *rx_ = nullptr;
    PMOP pm_;
    char subject_[8] = "xaby";
};

AV *match_array(const char *name) {
    return GvAV(Zorv_gv_fetchpv(name, GVopt_ADD, SVt_PVAV));
}

// Returns -100 when there is no element and -99 when it is undefined, so neither can be mistaken
// for an offset or for the -1 of an unset group.
IV match_elem(const char *name, I32 i) {
    SV **svp = Zorv_av_fetch(match_array(name), i, 0);
    if (!svp)
        return -100;
    Zorv_mg_get(*svp);
    return SvOK(*svp) ? Zorv_sv_2iv_flags(*svp, 0) : -99;
}

U32 magic_length(const char *name) {
    SV *sv = var(name);
    return Zorv_magic_len(sv, Zorv_mg_find(sv, ZORV_MAGIC_sv));
}

} // namespace

TEST_F(MatchVarTest, EachVariableAsksTheEngineForItsGroup) {
    // "&", "`" and "'" ask for groups 0, -2 and -1. "+" follows lastparen, 3, and \016 follows
    // lastcloseparen, 2. Group 12 is passed on although the regexp has three, and a number too
    // large for I32 is held at 2147483647.
    const struct {
        const char *name;
        const char *value;
    } cases[] = {
        {"1", "g1"},          {"3", "g3"},           {"&", "g0"},          {"\015ATCH", "g0"},
        {"`", "g-2"},         {"\020REMATCH", "g-2"}, {"'", "g-1"},         {"\020OSTMATCH", "g-1"},
        {"+", "g3"},          {"\016", "g2"},        {"12", "g12"},        {"99999999999", "g2147483647"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(get_pv(c.name), c.value) << c.name;
    EXPECT_EQ(magic_length("1"), 11u);
    EXPECT_EQ(magic_length("`"), 8u);
    EXPECT_EQ(magic_length("+"), 13u);
    EXPECT_EQ(magic_length("\016"), 12u);

    put_pv("2", "x");
    put_pv("&", "x");
    put_pv("'", "x");
    // With an engine present, writes reach its store callback instead of being refused.
    EXPECT_EQ(g_stores, (std::vector<std::string>{"2", "0", "-1"}));
}

TEST_F(MatchVarTest, LastGroupVariablesAreUndefWithoutOne) {
    ReANY(rx_)->lastparen = 0;
    ReANY(rx_)->lastcloseparen = 0;
    // The fake engine would answer "g0", so an undefined result shows that group 0 is not
    // requested.
    EXPECT_FALSE(SvOK(get("+")));
    EXPECT_FALSE(SvOK(get("\016")));
    EXPECT_EQ(magic_length("+"), 0u);
}

TEST_F(MatchVarTest, NegativeEngineLengthIsAPanic) {
    ChildResult r = run_in_child([](void *) { (void)magic_length("7"); }, nullptr);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, "panic: magic_len: -3.\n");
}

TEST_F(MatchVarTest, PositionArraysFollowTheOffsets) {
    // @+ spans every group; @- stops at the last matched one that is set.
    EXPECT_EQ(Zorv_av_len(match_array("+")), 3);
    EXPECT_EQ(Zorv_av_len(match_array("-")), 3);
    EXPECT_EQ(match_elem("-", 0), 1);
    EXPECT_EQ(match_elem("+", 0), 3);
    EXPECT_EQ(match_elem("-", 3), 2);
    EXPECT_EQ(match_elem("+", 1), 2);
    ReANY(rx_)->lastparen = 2;
    // Group 2 is unset, so the last index steps back from 2 to 1.
    EXPECT_EQ(Zorv_av_len(match_array("-")), 1);

    ChildResult r = run_in_child(
        [](void *) {
            SV **svp = Zorv_av_fetch(match_array("-"), 0, 1);
            if (svp) {
                Zorv_sv_setiv(*svp, 5);
                Zorv_mg_set(*svp);
            }
        },
        nullptr);
    EXPECT_EQ(r.status, 255);
    EXPECT_NE(r.err.find("Modification of a read-only value attempted"), std::string::npos);
}

TEST_F(MatchVarTest, PositionsOfAUtf8MatchCountCharacters) {
    static char subject[] = "\xc3\xa9\xc3\xa9z";
    regexp *r = ReANY(rx_);
    r->subbeg = subject;
    r->sublen = 5;
    r->extflags |= RXf_MATCH_UTF8;
    // Bytes 2 to 5 follow one two-byte character and cover another plus "z", so the character
    // positions are 1 and 3.
    r->offs[0] = {2, 5};
    EXPECT_EQ(match_elem("-", 0), 1);
    EXPECT_EQ(match_elem("+", 0), 3);
}

TEST_F(SpecialTest, PositionArraysAreEmptyWithoutAMatch) {
    EXPECT_EQ(Zorv_av_len(match_array("-")), -1);
    EXPECT_EQ(Zorv_av_len(match_array("+")), -1);
    EXPECT_EQ(magic_length("+"), 0u);
}

TEST_F(MatchVarTest, TheBuiltInEngineGivesTheSubjectsText) {
    ReANY(rx_)->engine_table = &ZV_core_reg_engine;
    // The texts are cut from "xaby" by the offsets: 1 to 3 gives "ab", what precedes 1 is "x", and
    // what follows 3 is "y".
    EXPECT_EQ(get_pv("1"), "a");
    EXPECT_EQ(get_pv("&"), "ab");
    EXPECT_EQ(get_pv("`"), "x");
    EXPECT_EQ(get_pv("'"), "y");
    EXPECT_EQ(get_pv("+"), "b");
    EXPECT_FALSE(SvOK(get("2")));
    EXPECT_EQ(magic_length("&"), 2u);
    ZV_localizing = 1;
    put_pv("1", "x"); // local $1 inside a match
    ZV_localizing = 0;
    ChildResult r = run_in_child([](void *) { put_pv("1", "x"); }, nullptr);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, "Modification of a read-only value attempted.\n");
}
