// Magic records, the callback runs of the magic core, taint marks and weak references.
#include "harness.h"

#include <string>

namespace {

// Callbacks that log "<slot letter><record label>"; the label lives in MG_PRIVATE.
std::string g_log;
// Flags of the value as the latest callback saw them; the tests use this to check that the magic
// and read-only bits were hidden during the run.
U32 g_flags_seen;
U8 g_localizing_seen;

// Appends two characters per call. A record without a label adds a zero byte, so such logs must be
// compared by length and not as C strings.
void note(char slot, const SV *sv, const MAGIC *mg) {
    g_log += slot;
    g_log += (char)mg->mg_private;
    g_flags_seen = SvFLAGS(sv);
    g_localizing_seen = ZV_localizing;
}
int log_get(SV *sv, MAGIC *mg) {
    return note('g', sv, mg), 0;
}
int log_set(SV *sv, MAGIC *mg) {
    return note('s', sv, mg), 0;
}
// Reports the record's mg_len, which lets a test choose the answer by setting that field.
U32 log_len(SV *sv, MAGIC *mg) {
    return note('l', sv, mg), (U32)mg->mg_len;
}
int log_clear(SV *sv, MAGIC *mg) {
    return note('c', sv, mg), 0;
}
int log_free(SV *sv, MAGIC *mg) {
    return note('f', sv, mg), 0;
}
int log_local(SV *nsv, MAGIC *mg) {
    return note('L', nsv, mg), 0;
}
// Returns 5, a number that stands out in the total mg_copy returns.
int copy_five(SV *sv, MAGIC *mg, SV *, const char *, I32) {
    return note('C', sv, mg), 5;
}

constexpr MGVTBL vt_get_set = {log_get, log_set, nullptr, nullptr,
                               nullptr, nullptr, nullptr, nullptr};
constexpr MGVTBL vt_set = {nullptr, log_set, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
// Fills the slots in table order: get, set, length, clear, free, copy, one left null, and local.
constexpr MGVTBL vt_all = {log_get,  log_set,   log_len, log_clear,
                           log_free, copy_five, nullptr, log_local};

// Goes through sv_magicext, which adds a record even if one of that type exists. New records go to
// the head of the chain, so callbacks run in the reverse of the order of attaching.
MAGIC *attach(SV *sv, char type, const MGVTBL *vt, char label, SV *obj = nullptr) {
    MAGIC *mg = Zorv_sv_magicext(sv, obj, type, vt, nullptr, 0);
    mg->mg_private = (U16)label;
    return mg;
}

int chain_length(const SV *sv) {
    int n = 0;
    for (const MAGIC *mg = SvMAGIC(sv); mg; mg = mg->mg_moremagic)
        n++;
    return n;
}

// Looks at the flags in the head alone, as the body is gone by then. The answer holds until the
// head is given to a new value.
bool is_freed(const SV *sv) {
    return SvFLAGS(sv) == SV_FREED_FLAGS;
}

COP g_run_cop; // a statement at run time (not compiling)

// Gives each test an empty log and a fresh run-time statement. TearDown points ZV_curcop back at
// ZV_compiling before the base class runs, since tests switch it to g_run_cop, and clears the
// taint, localising and warning state they set.
class MagicTest : public ZorvTest {
  protected:
    void SetUp() override {
        ZorvTest::SetUp();
        g_log.clear();
        g_run_cop = COP{};
    }
    void TearDown() override {
        ZV_curcop = &ZV_compiling;
        ZV_tainting = ZV_tainted = 0;
        ZV_localizing = 0;
        ZV_dowarn = 0;
        ZorvTest::TearDown();
    }
};

// A message without the location and the ".\n" the message road appends.
std::string message_of(const std::string &err) {
    // Without " at ", find returns npos and substr keeps the whole text. The ending is then still
    // there and is cut below: "panic: del_backref.\n" becomes "panic: del_backref". A message that
    // itself contains " at " would be cut short.
    std::string m = err.substr(0, err.find(" at "));
    if (m.size() >= 2 && m.compare(m.size() - 2, 2, ".\n") == 0)
        m.resize(m.size() - 2);
    return m;
}

// A croak ends the process, so the function runs in a child, which must exit with 255. An
// unexpected status prints the raw error text.
std::string croak_text(void (*f)(void *), void *arg) {
    ChildResult r = run_in_child(f, arg);
    EXPECT_EQ(r.status, 255) << r.err;
    return message_of(r.err);
}

} // namespace

/* ---- attaching and removing ---- */

TEST_F(MagicTest, LettersChooseTheirTables) {
    // A null table marks a letter that is known but has no callbacks; an unknown letter is refused
    // instead, as the next test shows.
    const struct {
        char how;
        const MGVTBL *vt;
    } rows[] = {
        {'\0', &ZV_vtbl_sv},
        {'#', &ZV_vtbl_arylen},
        {'%', nullptr},
        {'.', &ZV_vtbl_pos},
        {':', nullptr},
        {'<', &ZV_vtbl_backref},
        {'@', nullptr},
        {'A', &ZV_vtbl_amagic},
        {'B', &ZV_vtbl_bm},
        {'D', &ZV_vtbl_regdata},
        {'E', &ZV_vtbl_env},
        {'H', &ZV_vtbl_hints},
        {'I', &ZV_vtbl_isa},
        {'L', nullptr},
        {'P', &ZV_vtbl_pack},
        {'S', &ZV_vtbl_sig},
        {'U', &ZV_vtbl_uvar},
        {'V', nullptr},
        {'a', &ZV_vtbl_amagicelem},
        {'c', &ZV_vtbl_ovrld},
        {'d', &ZV_vtbl_regdatum},
        {'e', &ZV_vtbl_envelem},
        {'f', &ZV_vtbl_fm},
        {'g', &ZV_vtbl_mglob},
        {'h', &ZV_vtbl_hintselem},
        {'i', &ZV_vtbl_isaelem},
        {'k', &ZV_vtbl_nkeys},
        {'l', &ZV_vtbl_dbline},
        {'o', &ZV_vtbl_collxfrm},
        {'p', &ZV_vtbl_packelem},
        {'q', &ZV_vtbl_packelem},
        {'r', &ZV_vtbl_regexp},
        {'s', &ZV_vtbl_sigelem},
        {'t', &ZV_vtbl_taint},
        {'v', &ZV_vtbl_vec},
        {'w', &ZV_vtbl_utf8},
        {'x', &ZV_vtbl_substr},
        {'y', &ZV_vtbl_defelem},
        {'~', nullptr},
    };
    for (const auto &row : rows) {
        SV *sv = Zorv_newSVpvn("v", 1);
        Zorv_sv_magic(sv, nullptr, row.how, nullptr, 0);
        MAGIC *mg = Zorv_mg_find(sv, row.how);
        ASSERT_NE(mg, nullptr) << row.how;
        EXPECT_EQ(mg->mg_virtual, row.vt) << row.how;
        // A one-string value has no room for a magic chain, so attaching must have upgraded the
        // body.
        EXPECT_EQ(SvTYPE(sv), SVt_PVMG);
        if (!row.vt) {
            // With no callbacks there is no get or set to announce, so the general magic bit
            // stands alone.
            EXPECT_EQ(SvFLAGS(sv) & SVs_MAGICAL, SVs_RMG) << row.how;
        }
        mg->mg_virtual = nullptr; // the stand-in free callbacks are not under test
        SvREFCNT_dec(sv);
    }
}

TEST_F(MagicTest, UnknownLettersAreRefused) {
    for (char how : {'N', 'n', 'u', 'Z', '\x7f'}) {
        char expect[64];
        // The cast to U8 keeps the letter from being sign-extended; '\x7f' is printed as 177 and
        // 'N' as 116.
        snprintf(expect, sizeof expect, "Don't know how to handle magic of type \\%o",
                 (unsigned)(U8)how);
        // The lambda has to be a plain function pointer and can capture nothing, so the letter
        // travels through the argument.
        std::string err = croak_text(
            [](void *arg) { Zorv_sv_magic(Zorv_newSViv(1), nullptr, *(char *)arg, nullptr, 0); },
            &how);
        EXPECT_EQ(err, expect);
    }
}

TEST_F(MagicTest, ReadOnlyValuesTakeOnlyCacheMagicAtRunTime) {
    // The read-only check applies at run time. It is passed over while ZV_curcop is &ZV_compiling,
    // which the second half of the test relies on.
    ZV_curcop = &g_run_cop;
    SV *ro = Zorv_newSVpvn("c", 1);
    SvFLAGS(ro) |= SVf_READONLY;
    for (char how : {'\0', '<', 'B', 'f', 'g'}) {
        Zorv_sv_magic(ro, nullptr, how, nullptr, 0);
        ASSERT_NE(Zorv_mg_find(ro, how), nullptr) << how;
        // Without its table the record has no callbacks left to run when the value is freed.
        Zorv_mg_find(ro, how)->mg_virtual = nullptr;
    }
    std::string err =
        croak_text([](void *arg) { Zorv_sv_magic((SV *)arg, nullptr, 't', nullptr, 0); }, ro);
    EXPECT_EQ(err, "Modification of a read-only value attempted");
    ZV_curcop = &ZV_compiling;
    Zorv_sv_magic(ro, nullptr, 't', nullptr, 0);
    EXPECT_NE(Zorv_mg_find(ro, 't'), nullptr);
    SvFLAGS(ro) &= ~SVf_READONLY;
    SvREFCNT_dec(ro);
}

TEST_F(MagicTest, ObjectsAreCountedUnlessTheyWouldLoop) {
    SV *obj = Zorv_newSViv(7);
    const struct {
        char how;
        bool self;
        // True when the record should hold a count on its object. A value that counted itself
        // could never reach zero, so the self rows expect none; '#' and ':' go uncounted even with
        // a foreign object.
        bool counted;
    } rows[] = {
        {'~', false, true},  {'~', true, false}, {'#', false, false},
        {':', false, false}, {'q', true, false},
    };
    for (const auto &row : rows) {
        SV *sv = Zorv_newSV(0);
        MAGIC *mg = Zorv_sv_magicext(sv, row.self ? sv : obj, row.how, nullptr, nullptr, 0);
        EXPECT_EQ(SvREFCNT(obj), row.counted ? 2u : 1u) << row.how;
        EXPECT_EQ((mg->mg_flags & MGf_REFCOUNTED) != 0, row.counted) << row.how;
        SvREFCNT_dec(sv);
        // Freeing the value must give back exactly what attaching took, whether that was one count
        // or none.
        EXPECT_EQ(SvREFCNT(obj), 1u) << row.how;
    }
    // Removing the record drops the count as freeing the value does.
    SV *sv = Zorv_newSV(0);
    Zorv_sv_magic(sv, obj, '~', nullptr, 0);
    EXPECT_EQ(SvREFCNT(obj), 2u);
    Zorv_sv_unmagic(sv, '~');
    EXPECT_EQ(SvREFCNT(obj), 1u);
    SvREFCNT_dec(sv);
    SvREFCNT_dec(obj);
}

TEST_F(MagicTest, NamesAreCopiedCountedOrBorrowed) {
    static const char literal[] = "foo";
    SV *key = Zorv_newSVpvn("key", 3);
    SV *sv = Zorv_newSV(0);
    // Length 0 stores the pointer as it is, so the name must outlive the record.
    MAGIC *borrowed = Zorv_sv_magicext(sv, nullptr, '~', nullptr, literal, 0);
    EXPECT_EQ(borrowed->mg_ptr, literal);
    // A positive length copies that many bytes and adds a terminator, giving "fo" from "foo".
    MAGIC *copied = Zorv_sv_magicext(sv, nullptr, '~', nullptr, literal, 2);
    EXPECT_NE(copied->mg_ptr, literal);
    EXPECT_STREQ(copied->mg_ptr, "fo");
    // HEf_SVKEY in place of a length says the pointer is a scalar; the record then takes a count
    // on it, which is released with the record.
    MAGIC *counted = Zorv_sv_magicext(sv, nullptr, '~', nullptr, (const char *)key, HEf_SVKEY);
    EXPECT_EQ(counted->mg_ptr, (char *)key);
    EXPECT_EQ(SvREFCNT(key), 2u);
    EXPECT_EQ(SvMAGIC(sv), counted); // newest first
    EXPECT_EQ(chain_length(sv), 3);

    // A 'g' pointer is never freed; a 'w' cache always is.
    static char pos_data[4];
    MAGIC *g = Zorv_sv_magicext(sv, nullptr, 'g', nullptr, pos_data, 4);
    // The positive length made a copy, which has to be freed by hand before the static array takes
    // its place.
    Zorv_safesysfree(g->mg_ptr);
    g->mg_ptr = pos_data;
    MAGIC *w = Zorv_sv_magicext(sv, nullptr, 'w', nullptr, nullptr, 0);
    w->mg_ptr = (char *)Zorv_safesysmalloc(16);
    // A length of -1 would not mark an allocated name for other types, yet the cache must still be
    // freed with the record.
    w->mg_len = -1;
    SvREFCNT_dec(sv); // the sanitizer reports a wrong free or a leak
    EXPECT_EQ(SvREFCNT(key), 1u);
    SvREFCNT_dec(key);
}

TEST_F(MagicTest, GetMagicLeavesOnlyPrivateValidity) {
    SV *sv = Zorv_newSVpvn("12", 2);
    attach(sv, '~', &vt_set, 'a');
    EXPECT_TRUE(SvPOK(sv)); // set magic alone leaves the value public
    attach(sv, '~', &vt_get_set, 'b');
    // Once there is get magic the stored string may be stale, so the public flag goes and just the
    // private one remains. Code that tests SvPOK is thus forced to run the magic first.
    EXPECT_EQ(SvFLAGS(sv) & (SVf_POK | SVp_POK), SVp_POK);
    EXPECT_EQ(SvFLAGS(sv) & SVs_MAGICAL, SVs_GMG | SVs_SMG);
    SvREFCNT_dec(sv);
}

TEST_F(MagicTest, TaintMagicIsOneRecordWithItsBit) {
    SV *sv = Zorv_newSVpvn("t", 1);
    // Both flags are set before the mark is asked for: tainting is enabled, and the current
    // expression is tainted.
    ZV_tainting = 1;
    ZV_tainted = 1;
    taint_value(sv);
    MAGIC *mg = Zorv_mg_find(sv, 't');
    ASSERT_NE(mg, nullptr);
    // The mark lives in mg_len: 1 is tainted, 0 is not. The record itself stays when the mark is
    // cleared.
    EXPECT_EQ(mg->mg_len, 1);
    EXPECT_FALSE(SvPOK(sv));

    // Reading taints the expression, except while localising.
    ZV_tainted = 0;
    Zorv_mg_get(sv);
    EXPECT_EQ(ZV_tainted, 1);
    ZV_tainted = 0;
    ZV_localizing = 1;
    Zorv_mg_get(sv);
    EXPECT_EQ(ZV_tainted, 0);
    ZV_localizing = 0;

    // An untainted store clears the bit; tainting again sets it on the same record.
    Zorv_mg_set(sv);
    EXPECT_EQ(mg->mg_len, 0);
    Zorv_mg_get(sv);
    EXPECT_EQ(ZV_tainted, 0);
    // Makes the string public by hand, so the check below proves that tainting again hides it.
    SvFLAGS(sv) |= SVf_POK;
    Zorv_sv_taint(sv);
    EXPECT_EQ(Zorv_mg_find(sv, 't'), mg);
    EXPECT_EQ(chain_length(sv), 1);
    EXPECT_EQ(mg->mg_len, 1);
    EXPECT_FALSE(SvPOK(sv));
    Zorv_free_tmps();
    SvREFCNT_dec(sv);
}

TEST_F(MagicTest, UnmagicRemovesEveryRecordOfTheType) {
    SV *sv = Zorv_newSVpvn("u", 1);
    attach(sv, 'X', &vt_all, '1');
    attach(sv, 'Y', &vt_set, '2');
    attach(sv, 'X', &vt_all, '3');
    Zorv_sv_unmagic(sv, 'X');
    // The chain is 3, 2, 1 from the head, so the two 'X' records go in the order 3 then 1 and the
    // 'Y' record between them stays linked.
    EXPECT_EQ(g_log, "f3f1");
    ASSERT_EQ(chain_length(sv), 1);
    EXPECT_EQ(SvFLAGS(sv) & SVs_MAGICAL, SVs_SMG); // recomputed from what is left
    EXPECT_FALSE(SvPOK(sv));                       // hidden by the get magic that was there

    Zorv_sv_unmagic(sv, 'Y');
    EXPECT_EQ(SvMAGIC(sv), nullptr);
    EXPECT_FALSE(SvMAGICAL(sv));
    EXPECT_TRUE(SvPOK(sv)); // the private bit made public again
    EXPECT_EQ(Zorv_sv_unmagic(sv, 'Y'), 0);
    SvREFCNT_dec(sv);

    SV *plain = Zorv_newSViv(1);
    EXPECT_EQ(Zorv_sv_unmagic(plain, 'X'), 0);
    // Looking for magic on a value that has none must not upgrade its body.
    EXPECT_EQ(SvTYPE(plain), SVt_IV);
    SvREFCNT_dec(plain);
}

/* ---- running callbacks ---- */

TEST_F(MagicTest, CallbacksRunOnAPlainWritableValue) {
    SV *sv = Zorv_newSVpvn("old", 3);
    // Attached first, so it ends up second in the chain and "b" follows "a" in the logs.
    attach(sv, 'Y', &vt_all, 'b');
    attach(sv, 'X', &vt_all, 'a');
    SvFLAGS(sv) |= SVf_READONLY;
    // Taken with the magic and read-only bits in place; after all the runs the flags must equal
    // this again.
    const U32 before = SvFLAGS(sv);
    const I32 ss = ZV_savestack_ix;
    const U32 hidden = SVs_MAGICAL | SVf_READONLY;

    Zorv_mg_get(sv);
    EXPECT_EQ(g_log, "gagb");
    EXPECT_EQ(g_flags_seen & hidden, 0u);
    EXPECT_TRUE(g_flags_seen & SVf_POK); // the callback sees an ordinary string

    g_log.clear();
    Zorv_mg_set(sv);
    EXPECT_EQ(g_log, "sasb");
    EXPECT_EQ(g_flags_seen & hidden, 0u);

    g_log.clear();
    Zorv_mg_clear(sv);
    EXPECT_EQ(g_log, "cacb");

    g_log.clear();
    SvMAGIC(sv)->mg_len = 7;
    EXPECT_EQ(Zorv_mg_length(sv), 7u);
    // Length stops at the first record that has a length callback; get, set and clear go through
    // both.
    EXPECT_EQ(g_log, "la");
    EXPECT_EQ(g_flags_seen & hidden, 0u);

    EXPECT_EQ(SvFLAGS(sv), before);
    EXPECT_EQ(ZV_savestack_ix, ss); // each run pops its own entries
    SvFLAGS(sv) &= ~SVf_READONLY;
    g_log.clear();
    // mg_get leaves a temporary count on the value. It has to be released first, or the drop below
    // would not free the value and the free callbacks would not be logged.
    Zorv_free_tmps();
    SvREFCNT_dec(sv);
    EXPECT_EQ(g_log, "fafb");
}

namespace {

// Stores a string from inside the callback, as a fetch does, which sets the public flag while the
// magic bits are hidden.
int get_fetch_12(SV *sv, MAGIC *mg) {
    note('g', sv, mg);
    Zorv_sv_setpvn(sv, "12", 2);
    return 0;
}
constexpr MGVTBL vt_fetch_12 = {get_fetch_12, log_set, nullptr, nullptr,
                                nullptr,      nullptr, nullptr, nullptr};

} // namespace

TEST_F(MagicTest, FetchedValuesStayOnlyPrivatelyValid) {
    SV *sv = Zorv_newSV(0);
    attach(sv, 'q', &vt_fetch_12, 'q');
    Zorv_mg_get(sv);
    EXPECT_STREQ(SvPVX(sv), "12");
    // The public flag set by the store must be taken back when the run ends; otherwise the next
    // read would trust the old string.
    EXPECT_EQ(SvFLAGS(sv) & (SVf_POK | SVp_POK), SVp_POK);
    EXPECT_EQ(SvFLAGS(sv) & SVs_MAGICAL, SVs_GMG | SVs_SMG);
    Zorv_mg_get(sv);
    EXPECT_EQ(g_log, "gqgq"); // the next read fetches again
    Zorv_free_tmps();
    SvREFCNT_dec(sv);
}

namespace {

// Logs first, because mg is gone once unmagic returns.
int get_remove_self(SV *sv, MAGIC *mg) {
    note('g', sv, mg);
    Zorv_sv_unmagic(sv, mg->mg_type);
    return 0;
}
// Removes both records, including the one the run would visit next, so the walk cannot rely on a
// saved next pointer.
int get_untie(SV *sv, MAGIC *mg) {
    note('g', sv, mg);
    Zorv_sv_setpvn(sv, "fetched", 7);
    Zorv_sv_unmagic(sv, 'X');
    Zorv_sv_unmagic(sv, 'Y');
    return 0;
}
// The search for 'N' keeps a repeated run from adding a second record.
int get_add_head(SV *sv, MAGIC *mg) {
    note('g', sv, mg);
    if (!Zorv_mg_find(sv, 'N'))
        attach(sv, 'N', &vt_get_set, 'n');
    return 0;
}
int get_skip_self(SV *sv, MAGIC *mg) {
    note('g', sv, mg);
    mg->mg_flags |= MGf_GSKIP;
    return 0;
}
// Drops the last count the test holds while the run is still using the value.
int get_delete(SV *sv, MAGIC *mg) {
    note('g', sv, mg);
    SvREFCNT_dec(sv); // the variable's owner lets go
    return 0;
}
constexpr MGVTBL vt_remove_self = {get_remove_self, nullptr, nullptr, nullptr,
                                   nullptr,         nullptr, nullptr, nullptr};
constexpr MGVTBL vt_untie = {get_untie, nullptr, nullptr, nullptr,
                             nullptr,   nullptr, nullptr, nullptr};
constexpr MGVTBL vt_add_head = {get_add_head, nullptr, nullptr, nullptr,
                                nullptr,      nullptr, nullptr, nullptr};
constexpr MGVTBL vt_skip_self = {get_skip_self, log_set, nullptr, nullptr,
                                 nullptr,       nullptr, nullptr, nullptr};
constexpr MGVTBL vt_delete = {get_delete, nullptr, nullptr, nullptr,
                              nullptr,    nullptr, nullptr, nullptr};

} // namespace

TEST_F(MagicTest, GetToleratesCallbacksThatChangeTheChain) {
    const struct {
        const char *what;
        const MGVTBL *first;
        const char *log;
        // The number of records that should remain on the chain after one get.
        int left;
        U32 bits;
    } rows[] = {
        {"removes its own record", &vt_remove_self, "gagb", 1, SVs_GMG | SVs_SMG},
        {"unties the variable", &vt_untie, "ga", 0, 0},
        {"adds a record at the head", &vt_add_head, "gagngb", 3, SVs_GMG | SVs_SMG},
    };
    for (const auto &row : rows) {
        g_log.clear();
        SV *sv = Zorv_newSVpvn("v", 1);
        // Attached before the acting record, so "b" is what the run still has to reach after the
        // chain has changed. In the last row the new head runs too, but "a" does not run twice:
        // "gagngb".
        attach(sv, 'Y', &vt_get_set, 'b');
        attach(sv, 'X', row.first, 'a');
        Zorv_mg_get(sv);
        EXPECT_EQ(g_log, row.log) << row.what;
        EXPECT_EQ(chain_length(sv), row.left) << row.what;
        // The magic bits are worked out again from the surviving records, not restored from before
        // the run; the untied value must end with none.
        EXPECT_EQ(SvFLAGS(sv) & SVs_MAGICAL, row.bits) << row.what;
        Zorv_free_tmps();
        SvREFCNT_dec(sv);
    }
    // The untied value keeps what the last fetch stored, publicly valid.
    SV *sv = Zorv_newSV(0);
    attach(sv, 'X', &vt_untie, 'a');
    Zorv_mg_get(sv);
    EXPECT_STREQ(SvPVX(sv), "fetched");
    EXPECT_TRUE(SvPOK(sv));
    Zorv_free_tmps();
    SvREFCNT_dec(sv);
}

TEST_F(MagicTest, SetDropsACacheRecordThatRemovesItself) {
    SV *sv = Zorv_newSVpvn("pattern", 7);
    // This table's set callback removes its own record, since a changed string makes the cached
    // search data stale.
    Zorv_sv_magic(sv, nullptr, 'B', nullptr, 0);
    attach(sv, '~', &vt_set, 'z');
    SvFLAGS(sv) |= SVf_VALID | SVf_TAIL;
    Zorv_mg_set(sv);
    EXPECT_EQ(g_log, "sz");
    EXPECT_EQ(Zorv_mg_find(sv, 'B'), nullptr);
    // These bits belong to the cached data and must go with it.
    EXPECT_EQ(SvFLAGS(sv) & (SVf_VALID | SVf_TAIL), 0u);
    EXPECT_EQ(chain_length(sv), 1);
    SvREFCNT_dec(sv);

    SV *only = Zorv_newSVpvn("p", 1);
    Zorv_sv_magic(only, nullptr, 'B', nullptr, 0);
    Zorv_mg_set(only);
    EXPECT_FALSE(SvMAGICAL(only));
    // When the last record leaves during a set, the value becomes an ordinary public string again.
    EXPECT_TRUE(SvPOK(only));
    SvREFCNT_dec(only);
}

TEST_F(MagicTest, GskipSuppressesGetUntilTheNextSet) {
    SV *sv = Zorv_newSVpvn("e", 1);
    attach(sv, 'p', &vt_skip_self, 'p');
    Zorv_mg_get(sv);
    EXPECT_EQ(SvFLAGS(sv) & SVs_MAGICAL, SVs_SMG); // recomputed: the get no longer counts
    Zorv_mg_get(sv);
    EXPECT_EQ(g_log, "gp");
    Zorv_mg_set(sv);
    EXPECT_EQ(SvMAGIC(sv)->mg_flags & MGf_GSKIP, 0);
    EXPECT_EQ(SvFLAGS(sv) & SVs_MAGICAL, SVs_GMG | SVs_SMG);
    Zorv_mg_get(sv);
    // The second get adds nothing to the log. The set clears the skip flag, and the third get
    // calls back again.
    EXPECT_EQ(g_log, "gpspgp");
    Zorv_free_tmps();
    SvREFCNT_dec(sv);
}

TEST_F(MagicTest, GetOnAVariableDeletedMeanwhileLeavesItUndefined) {
    SV *target = Zorv_newSViv(3);
    // The reference takes a second count on target, which the check further down expects to be
    // given back.
    SV *sv = Zorv_newRV(target);
    attach(sv, '~', &vt_delete, 'd');
    Zorv_mg_get(sv);
    // The callback dropped the owner's count, so the one left is the temporary count of the run.
    // It keeps the head valid for the caller until the temporaries are freed.
    EXPECT_EQ(SvREFCNT(sv), 1u);
    EXPECT_FALSE(SvOK(sv));
    EXPECT_EQ(SvREFCNT(target), 1u); // the reference let go of its referent
    Zorv_free_tmps();
    EXPECT_TRUE(is_freed(sv));
    SvREFCNT_dec(target);
}

TEST_F(MagicTest, LengthAndSizeWithoutALengthCallback) {
    // Five bytes but three characters, two of them two bytes long. The same data gives 5 or 3
    // depending on the UTF-8 flag and the bytes hint.
    SV *s = Zorv_newSVpvn("\xc3\xa9t\xc3\xa9", 5);
    attach(s, '~', &vt_set, 's');
    EXPECT_EQ(Zorv_mg_length(s), 5u);
    SvFLAGS(s) |= SVf_UTF8;
    EXPECT_EQ(Zorv_mg_length(s), 3u);
    // The bytes hint is read from the current statement, so ZV_curcop must point at one the test
    // can change.
    ZV_curcop = &g_run_cop;
    g_run_cop.cop_hints = HINT_BYTES;
    EXPECT_EQ(Zorv_mg_length(s), 5u);
    SvREFCNT_dec(s);

    AV *av = (AV *)Zorv_newSV_type(SVt_PVAV);
    Zorv_av_extend(av, 2);
    for (int i = 0; i < 3; i++)
        AvARRAY(av)[i] = Zorv_newSViv(i);
    AvFILLp(av) = 2;
    attach((SV *)av, '~', &vt_set, 'a');
    // Size means the highest index, so three elements give 2 and an empty array gives -1.
    EXPECT_EQ(Zorv_mg_size((SV *)av), 2);
    attach((SV *)av, 'P', &vt_all, 'P')->mg_len = -1; // a FETCHSIZE of 0
    EXPECT_EQ(Zorv_mg_size((SV *)av), -1);
    SvREFCNT_dec((SV *)av);

    std::string err = croak_text(
        [](void *) {
            SV *sv = Zorv_newSViv(1);
            attach(sv, '~', &vt_set, 'x');
            Zorv_mg_size(sv);
        },
        nullptr);
    EXPECT_EQ(err, "Size magic not implemented");
}

TEST_F(MagicTest, CopyGivesElementsTheLowerCaseType) {
    AV *av = (AV *)Zorv_newSV_type(SVt_PVAV);
    SV *tie = Zorv_newRV_noinc(Zorv_newSViv(0));
    Zorv_sv_magic((SV *)av, tie, 'P', nullptr, 0);
    Zorv_sv_magic((SV *)av, nullptr, 'U', nullptr, 0);
    Zorv_sv_magic((SV *)av, tie, 'q', nullptr, 0); // not upper case: not copied
    SV *elem = Zorv_newSV(0);
    // The result counts the records made: just the 'P' record yields one here, while 'U' and 'q'
    // leave nothing on the element.
    EXPECT_EQ(Zorv_mg_copy((SV *)av, elem, "k", 1), 1);
    MAGIC *p = Zorv_mg_find(elem, 'p');
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(chain_length(elem), 1);
    EXPECT_EQ(p->mg_obj, tie);
    EXPECT_EQ(p->mg_len, 1);
    EXPECT_STREQ(p->mg_ptr, "k");
    // One count is the test's own, two come from the array's 'P' and 'q' records, and one from the
    // element's 'p'.
    EXPECT_EQ(SvREFCNT(tie), 4u);
    SvREFCNT_dec(elem);

    // Without a tie object the element holds a reference to the aggregate.
    AV *bare = (AV *)Zorv_newSV_type(SVt_PVAV);
    Zorv_sv_magic((SV *)bare, nullptr, 'P', nullptr, 0);
    Zorv_sv_magic((SV *)bare, tie, 'D', nullptr, 0);
    attach((SV *)bare, '~', &vt_all, 'c')->mg_flags |= MGf_COPY;
    elem = Zorv_newSV(0);
    // The copy callback is run for its flagged record and its result is added: 5 from it, and 2
    // for the 'P' and 'D' records.
    EXPECT_EQ(Zorv_mg_copy((SV *)bare, elem, nullptr, 3), 5 + 2);
    EXPECT_EQ(g_log, "Cc");
    p = Zorv_mg_find(elem, 'p');
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(SvRV(p->mg_obj), (SV *)bare);
    EXPECT_EQ(p->mg_len, 3); // an array passes its index
    // The 'd' record points at the array itself and not at the object its 'D' record was given.
    EXPECT_EQ(Zorv_mg_find(elem, 'd')->mg_obj, (SV *)bare);
    Zorv_free_tmps();
    SvREFCNT_dec(elem);
    // The element's reference to the array is dropped with the element, so no cycle keeps the
    // array alive.
    EXPECT_EQ(SvREFCNT(bare), 1u);
    SvREFCNT_dec((SV *)bare);
    SvREFCNT_dec((SV *)av);
    EXPECT_EQ(SvREFCNT(tie), 1u);
    SvREFCNT_dec(tie);
}

TEST_F(MagicTest, LocalizeCarriesOnlyContainerMagic) {
    SV *old = Zorv_newSVpvn("o", 1);
    SV *obj = Zorv_newSViv(1);
    // The taint and 'w' records describe this particular value and not the variable, so the copy
    // must not receive them.
    Zorv_sv_taint(old);
    Zorv_sv_magicext(old, nullptr, 'w', &ZV_vtbl_utf8, nullptr, 0);
    attach(old, 'X', &vt_get_set, 'k', obj);
    // The flag sends this record to its local callback in place of the ordinary copying.
    attach(old, 'Y', &vt_all, 'l')->mg_flags |= MGf_LOCAL;
    SvFLAGS(old) |= SVf_READONLY;

    SV *nsv = Zorv_newSV(0);
    Zorv_mg_localize(old, nsv, true);
    // The local callback, then the set magic of the copy (which has no label).
    EXPECT_EQ(g_log, std::string("Lls\0", 4));
    // The set magic of the new value runs with the flag at 1, so callbacks can tell localising
    // from an assignment; it is back at 0 afterwards.
    EXPECT_EQ(g_localizing_seen, 1);
    EXPECT_EQ(ZV_localizing, 0);
    ASSERT_EQ(chain_length(nsv), 1);
    MAGIC *copy = SvMAGIC(nsv);
    EXPECT_EQ(copy->mg_type, 'X');
    EXPECT_EQ(copy->mg_obj, obj);
    EXPECT_EQ(copy->mg_virtual, &vt_get_set);
    // The test, the old record and its copy hold one count each.
    EXPECT_EQ(SvREFCNT(obj), 3u);
    EXPECT_TRUE(SvREADONLY(nsv));
    EXPECT_EQ(SvFLAGS(nsv) & SVs_MAGICAL, SvFLAGS(old) & SVs_MAGICAL);

    // A scope exit restoring the value runs only container set magic.
    g_log.clear();
    attach(old, 'x', &vt_set, 'x'); // not a container type
    SvFLAGS(old) &= ~SVf_READONLY;
    ZV_localizing = 2;
    Zorv_mg_set(old);
    ZV_localizing = 0;
    // The 'x' record is at the head but is passed over; the other two run in chain order.
    EXPECT_EQ(g_log, "slsk");

    SvFLAGS(nsv) &= ~SVf_READONLY;
    SvREFCNT_dec(nsv);
    SvREFCNT_dec(old);
    EXPECT_EQ(SvREFCNT(obj), 1u);
    SvREFCNT_dec(obj);
}

/* ---- weak references ---- */

TEST_F(MagicTest, WeakenChecksWhatItIsGiven) {
    SV *undef = Zorv_newSV(0);
    // An undefined value is handed back unchanged, with no error and no flags added.
    EXPECT_EQ(Zorv_sv_rvweaken(undef), undef);
    EXPECT_EQ(SvFLAGS(undef), 0u);
    SvREFCNT_dec(undef);

    std::string err = croak_text([](void *) { Zorv_sv_rvweaken(Zorv_newSVpvn("s", 1)); }, nullptr);
    EXPECT_EQ(err, "Can't weaken a nonreference");

    ChildResult r = run_in_child(
        [](void *) {
            ZV_dowarn = G_WARN_ON;
            SV *target = Zorv_newSViv(1);
            SV *ref = Zorv_newRV(target);
            Zorv_sv_rvweaken(ref);
            // The second call warns and does nothing more, so the child exits with 0 instead of
            // croaking.
            Zorv_sv_rvweaken(ref);
        },
        nullptr);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(message_of(r.err), "Reference is already weak");
}

TEST_F(MagicTest, WeakeningTheOnlyOwnerReleasesTheReferent) {
    SV *target = Zorv_newSVpvn("gone", 4);
    // Takes over the creator's count, so this reference is the sole owner. Weakening gives that
    // count up, and the referent dies inside the call.
    SV *ref = Zorv_newRV_noinc(target);
    Zorv_sv_rvweaken(ref);
    EXPECT_TRUE(is_freed(target));
    EXPECT_FALSE(SvOK(ref));
    EXPECT_FALSE(SvROK(ref));
    SvREFCNT_dec(ref);
}

TEST_F(MagicTest, WeakReferencesAreClearedWhenTheReferentDies) {
    // Covers a scalar and an array, as both kinds of referent must clear their referrers on
    // destruction.
    for (svtype type : {SVt_PV, SVt_PVAV}) {
        g_log.clear();
        SV *target = Zorv_newSV_type(type);
        SV *r1 = Zorv_newRV(target);
        SV *r2 = Zorv_newRV(target);
        attach(r1, '~', &vt_set, '1');
        attach(r2, '~', &vt_set, '2');
        Zorv_sv_rvweaken(r1);
        Zorv_sv_rvweaken(r2);
        EXPECT_TRUE(SvWEAKREF(r1));
        // Of three counts, two belonged to the references and were given up when they were
        // weakened.
        EXPECT_EQ(SvREFCNT(target), 1u) << type;
        AV *list = (AV *)Zorv_mg_find(target, '<')->mg_obj;
        EXPECT_EQ(AvFILLp(list), 1);
        EXPECT_EQ(SvREFCNT(list), 2u);
        // The list does not count its entries. If it did, a weak reference could never be freed
        // while its referent lived.
        EXPECT_FALSE(AvREAL(list));

        SvREFCNT_dec(target);
        EXPECT_TRUE(is_freed(target));
        for (SV *r : {r1, r2}) {
            EXPECT_FALSE(SvROK(r)) << type;
            EXPECT_FALSE(SvWEAKREF(r));
            EXPECT_EQ(SvRV(r), nullptr);
        }
        // Clearing a reference changes its value, so the set magic of each referrer runs, in the
        // order they were weakened.
        EXPECT_EQ(g_log, "s1s2") << type;
        EXPECT_TRUE(is_freed((SV *)list));
        SvREFCNT_dec(r1);
        SvREFCNT_dec(r2);
    }
}

TEST_F(MagicTest, WeakReferencesLeaveTheListWhenTheyGo) {
    SV *target = Zorv_newSViv(9);
    SV *freed = Zorv_newRV(target);
    SV *undone = Zorv_newRV(target);
    SV *kept = Zorv_newRV(target);
    for (SV *r : {freed, undone, kept})
        Zorv_sv_rvweaken(r);
    AV *list = (AV *)Zorv_mg_find(target, '<')->mg_obj;
    // A dying weak reference must take itself off the list; otherwise the referent's death would
    // later write into a freed value.
    SvREFCNT_dec(freed);
    // Undoing the reference also takes it off the list, while the scalar itself lives on.
    Zorv_sv_unref_flags(undone, 0);
    EXPECT_FALSE(SvROK(undone));
    ASSERT_EQ(AvFILLp(list), 0);
    EXPECT_EQ(AvARRAY(list)[0], kept);

    // Every occurrence goes.
    Zorv_sv_add_backref(target, undone);
    Zorv_sv_add_backref(target, undone);
    Zorv_sv_del_backref(target, undone);
    ASSERT_EQ(AvFILLp(list), 0);
    EXPECT_EQ(AvARRAY(list)[0], kept);

    SvREFCNT_dec(target);
    EXPECT_FALSE(SvROK(kept));
    SvREFCNT_dec(undone);
    SvREFCNT_dec(kept);

    // The value has no list of referrers at all, which means the bookkeeping is broken, so the
    // call panics.
    std::string err =
        croak_text([](void *) { Zorv_sv_del_backref(Zorv_newSViv(1), Zorv_newSViv(2)); }, nullptr);
    EXPECT_EQ(err, "panic: del_backref");
}

TEST_F(MagicTest, KillClearsGlobsAndRefusesOtherEntries) {
    HV *stash = (HV *)Zorv_newSV_type(SVt_PVHV);
    SV *glob = Zorv_newSV_type(SVt_PVGV);
    GvSTASH((GV *)glob) = stash;
    AV *list = (AV *)Zorv_newSV_type(SVt_PVAV);
    // Entries are borrowed, so freeing the list must not drop the count of the glob in it.
    SvFLAGS(list) &= ~SVpav_REAL;
    Zorv_av_extend(list, 1);
    // An empty slot has to be skipped, not followed.
    AvARRAY(list)[0] = nullptr;
    AvARRAY(list)[1] = glob;
    AvFILLp(list) = 1;
    EXPECT_EQ(Zorv_sv_kill_backrefs((SV *)stash, list), 0);
    // A glob in the list is not a reference; what gets cleared is its pointer to the dying stash.
    EXPECT_EQ(GvSTASH((GV *)glob), nullptr);
    // The call consumes the list, so the caller must not release it again.
    EXPECT_TRUE(is_freed((SV *)list));
    SvREFCNT_dec(glob);
    SvREFCNT_dec((SV *)stash);

    ChildResult r = run_in_child(
        [](void *) {
            AV *bad = (AV *)Zorv_newSV_type(SVt_PVAV);
            SvFLAGS(bad) &= ~SVpav_REAL;
            Zorv_av_extend(bad, 0);
            // A plain string is neither a weak reference nor a glob, so there is no known pointer
            // to clear and the call must stop.
            AvARRAY(bad)[0] = Zorv_newSVpvn("x", 1);
            AvFILLp(bad) = 0;
            Zorv_sv_kill_backrefs(Zorv_newSViv(0), bad);
        },
        nullptr);
    EXPECT_EQ(r.status, 255);
    char expect[64];
    // The message prints the flags word in hex. It includes the type, so the expected number
    // combines both string flags with SVt_PV.
    snprintf(expect, sizeof expect, "panic: magic_killbackrefs (flags=%lx)",
             (unsigned long)(SVf_POK | SVp_POK | SVt_PV));
    EXPECT_EQ(message_of(r.err), expect);
}

TEST_F(MagicTest, HashKeepsAListFromBeforeItsRecordInMagic) {
    HV *hv = (HV *)Zorv_newSV_type(SVt_PVHV);
    AV *list = (AV *)Zorv_newSV_type(SVt_PVAV);
    SvFLAGS(list) &= ~SVpav_REAL;
    Zorv_sv_magic((SV *)hv, (SV *)list, '<', nullptr, 0);
    SV *r1 = Zorv_newRV((SV *)hv);
    SV *r2 = Zorv_newRV((SV *)hv);
    Zorv_av_extend(list, 1);
    for (SV *r : {r1, r2}) {
        // Does by hand what weakening does: marks the reference, gives up its count and enters it
        // in the list. The hash's count goes from 3 back to 1.
        SvFLAGS(r) |= SVf_WEAKREF;
        SvREFCNT((SV *)hv)--;
        AvARRAY(list)[++AvFILLp(list)] = r;
    }
    // The dying reference must find the list through the hash's magic record and leave just r1 in
    // it.
    SvREFCNT_dec(r2);
    EXPECT_EQ(AvFILLp(list), 0);
    SvREFCNT_dec((SV *)hv);
    EXPECT_TRUE(is_freed((SV *)hv));
    EXPECT_FALSE(SvROK(r1));
    SvREFCNT_dec(r1);
}

// The global sweep frees values in arena order: a referent's list of weak
// referrers can go before the referent, and the referent before its weak
// referrers.
TEST_F(MagicTest, TheSweepFreesABackReferenceListBeforeItsReferent) {
    SV *target = Zorv_newSVpvn("kept", 4);
    // Takes over the creator's count, so dropping this reference later is what frees the target.
    SV *strong = Zorv_newRV_noinc(target);
    SV *weak = Zorv_newRV(target);
    Zorv_sv_rvweaken(weak);
    const MAGIC *mg = Zorv_mg_find(target, ZORV_MAGIC_backref);
    ASSERT_NE(mg, nullptr);
    SV *list = mg->mg_obj;
    // Tells the release code that a global sweep is under way, when a list that has already gone
    // is no sign of broken bookkeeping.
    ZV_in_clean_all = true;
    // More than one count is held on the list, so a single drop would not free it.
    while (!is_freed(list))
        SvREFCNT_dec(list);
    // The target now dies while its record still refers to the freed list, and must not walk it.
    SvREFCNT_dec(strong);
    EXPECT_TRUE(is_freed(target));
    // The weak reference goes last and finds neither its referent nor the list; it must go
    // quietly, without a panic.
    SvREFCNT_dec(weak);
    // The fixture's TearDown does not reset this flag, and later tests depend on the ordinary
    // checks.
    ZV_in_clean_all = false;
}
