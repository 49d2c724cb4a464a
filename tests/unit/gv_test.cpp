// Globs, stashes, the name lookup and the special names.
#include "harness.h"
#include "stderr_capture.h"

#include <string>

namespace {

// Exercises glob creation and lookup in a live interpreter, checking the globs, stashes, magic and
// messages that come out. Each test starts in the compiling state and can switch to run time by
// pointing ZV_curcop at a private statement, which changes how unqualified names are resolved and
// whether strict vars applies. Small helpers look names up, read stash entries directly behind the
// lookup's back, and turn values into strings. Calls that end the process run in a forked child.
// Settings such as ZV_dowarn, ZV_hints and ZV_dirty are global, so tests set them just before the
// fetch they influence.
COP g_run_cop; // a statement at run time (not compiling)

class GlobTest : public ZorvTest {
  protected:
    // The statement is emptied after the interpreter is built, so cop_stash cannot still point at
    // a stash of the previous test's interpreter.
    void SetUp() override {
        ZorvTest::SetUp();
        g_run_cop = COP{};
    }
    // Puts the globals a test may have changed back before the base class destroys the
    // interpreter. ZV_defoutgv is only cleared, because the tests assign it without taking a
    // count.
    void TearDown() override {
        ZV_curcop = &ZV_compiling;
        CopLINE(&ZV_compiling) = 0;
        CopFILEGV(&ZV_compiling) = nullptr;
        ZV_dowarn = 0;
        ZV_zorvdb = 0;
        ZV_defoutgv = nullptr;
        // The harness also releases ZV_errors when it frees the symbol tables, so the pointer is
        // cleared here to keep one count from being dropped twice.
        if (ZV_errors) {
            SvREFCNT_dec(ZV_errors);
            ZV_errors = nullptr;
        }
        ZorvTest::TearDown();
    }

    // Runs what follows as a statement of the given package.
    void run_in(HV *stash) {
        // The package and the statement take effect together and stay in force until TearDown
        // points ZV_curcop back at ZV_compiling.
        g_run_cop.cop_stash = stash;
        ZV_curcop = &g_run_cop;
    }
};

// By default a missing name is created with a scalar slot. With flags 0 the call only looks, and a
// missing name gives null.
GV *fetch(const std::string &name, I32 flags = GVopt_ADD, svtype type = SVt_PV) {
    return Zorv_gv_fetchpvn_flags(name.data(), name.size(), flags, type);
}

// The string a value holds; magic with a get callback leaves only the private flag.
std::string str(SV *sv) {
    return SvPOKp(sv) ? std::string(SvPVX(sv), SvCUR(sv)) : std::string("(not a string)");
}

// Builds the name in a mortal, so the caller has nothing to release. An undefined result, as for a
// glob without a stash, becomes "(undef)" so that it cannot be confused with an empty name.
std::string full(const GV *gv, const char *prefix = nullptr, bool keepmain = true) {
    SV *sv = Zorv_sv_newmortal();
    Zorv_gv_fullname4(sv, gv, prefix, keepmain);
    return SvOK(sv) ? str(sv) : "(undef)";
}

// Reads the stash's hash without going through the glob lookup, so a test can tell whether a
// lookup left an entry behind. Null means there is no such key.
SV *entry(HV *stash, const std::string &key) {
    SV **slot = (SV **)Zorv_hv_common_key_len(stash, key.data(), (I32)key.size(), HV_ACTION_SLOT,
                                              nullptr, 0);
    return slot ? *slot : nullptr;
}

// The stash takes over the caller's count on the value. A caller that goes on using the value
// after the entry is replaced or removed must hold a count of its own.
void store(HV *stash, const std::string &key, SV *val) {
    Zorv_hv_common_key_len(stash, key.data(), (I32)key.size(), HV_ACTION_STORE, val, 0);
}

// The removed value is discarded instead of returned, so its count in the stash is gone after the
// call.
void remove(HV *stash, const std::string &key) {
    Zorv_hv_common_key_len(stash, key.data(), (I32)key.size(), HV_ACTION_DELETE | G_DISCARD,
                           nullptr, 0);
}

// The callbacks of these magic types are not built yet; freeing must not reach them.
void forget_callbacks(SV *sv) {
    // The whole chain is walked because one value can carry several kinds of magic. The entries
    // themselves stay, so Zorv_mg_find still finds them by type afterwards.
    for (MAGIC *mg = SvMAGIC(sv); mg; mg = mg->mg_moremagic)
        mg->mg_virtual = nullptr;
}

std::string message_of(const std::string &err) {
    // Cuts off the place, which starts at the first " at ". Without one, find gives npos and the
    // whole text is kept, so "Bad symbol for hash.\n" (21 characters) then loses its last two and
    // becomes the bare 19-character message. An expected message must therefore not contain " at "
    // itself.
    std::string m = err.substr(0, err.find(" at "));
    if (m.size() >= 2 && m.compare(m.size() - 2, 2, ".\n") == 0)
        m.resize(m.size() - 2);
    return m;
}

// Runs f in a forked child, because the refusal ends the process, and returns the message without
// its place. If f returns normally the child exits with 0, so a refusal that does not happen fails
// the check for 255. Whatever f changes in the interpreter is lost with the child.
std::string croak_text(void (*f)(void *)) {
    ChildResult r = run_in_child(f, nullptr);
    EXPECT_EQ(r.status, 255) << r.err;
    return message_of(r.err);
}

} // namespace

/* ---- the lookup ---- */

TEST_F(GlobTest, SpellingsOfOneNameReachOneGlob) {
    run_in(ZV_defstash);
    GV *bar = fetch("Foo::bar");
    ASSERT_NE(bar, nullptr);
    // Flags 0 prove that fetching "Foo::bar" made the package as well as the glob.
    HV *foo = Zorv_gv_stashpvn("Foo", 3, 0);
    ASSERT_NE(foo, nullptr);
    EXPECT_EQ(GvSTASH(bar), foo);
    EXPECT_STREQ(HvNAME_get(foo), "Foo");
    EXPECT_EQ(full(bar), "Foo::bar");
    GV *x = fetch("x");
    EXPECT_EQ(GvSTASH(x), ZV_defstash);
    const struct {
        const char *name;
        GV *want;
    } same[] = {
        {"Foo'bar", bar},        {"*Foo::bar", bar},   {"::Foo::bar", bar}, {"Foo::::bar", bar},
        {"main::Foo::bar", bar}, {"main::x", x},       {"::x", x},          {"main'x", x},
        {"*main::x", x},         {"main::main::x", x},
    };
    // Looking without adding matters here: a spelling taken for a different name gives null
    // instead of quietly creating a second glob. In "main::main::x" each "main::" leads back to
    // the main stash, so x is looked up there.
    for (const auto &c : same)
        EXPECT_EQ(fetch(c.name, 0), c.want) << c.name;

    // A name ending in "::" is the package's glob in its parent; "::" alone is main's.
    GV *pkg = fetch("Foo::", 0);
    EXPECT_EQ(GvHV(pkg), foo);
    EXPECT_EQ(GvSTASH(pkg), ZV_defstash);
    EXPECT_EQ(GvHV(fetch("::", 0)), ZV_defstash);
    // The main stash contains the glob that holds it. The harness has to break this loop by hand
    // when it frees the tables.
    EXPECT_EQ(entry(ZV_defstash, "main::"), (SV *)fetch("::", 0));

    GV *deep = fetch("A::B::c");
    EXPECT_STREQ(HvNAME_get(GvSTASH(deep)), "A::B");
    // The key in the parent is only the last part, "B::", while the stash itself carries the whole
    // path "A::B".
    EXPECT_EQ(GvHV((GV *)entry(Zorv_gv_stashpvn("A", 1, 0), "B::")), GvSTASH(deep));

    // A quote at the end is part of the name; a star before a digit stays.
    EXPECT_EQ(full(fetch("Foo'")), "main::Foo'");
    EXPECT_EQ(full(fetch("*1")), "main::*1");
}

TEST_F(GlobTest, LookupsWithoutAddCreateNothing) {
    // Neither the variable nor the package leading to it may appear, so the stash is read directly
    // after the failed lookup.
    EXPECT_EQ(fetch("Nope::x", 0), nullptr);
    EXPECT_EQ(entry(ZV_defstash, "Nope::"), nullptr);
    EXPECT_EQ(fetch("absent", 0), nullptr);
    EXPECT_EQ(entry(ZV_defstash, "absent"), nullptr);
    EXPECT_EQ(Zorv_gv_stashpv("Nope", 0), nullptr);
    // A symbol table being destroyed answers nothing.
    SvREFCNT(ZV_defstash) = 0;
    // The default flags ask for creation, and the answer is still null because the table's count
    // is 0.
    EXPECT_EQ(fetch("main::x"), nullptr);
    // Two counts are needed again at teardown: the harness drops one for the "main::" glob and one
    // for ZV_defstash itself.
    SvREFCNT(ZV_defstash) = 2;
}

TEST_F(GlobTest, UnqualifiedNamesFindTheirPackage) {
    HV *foo = Zorv_gv_stashpvn("Foo", 3, GVopt_ADD);
    // ZV_curcop still points at ZV_compiling here, so ZV_curstash decides where ordinary names go.
    ZV_curstash = foo; // compiling package Foo
    EXPECT_EQ(GvSTASH(fetch("x")), foo);
    EXPECT_EQ(GvSTASH(fetch("_priv")), foo);
    // "INCX" and "_priv" stay in Foo although "INC" and "_" belong to main: the whole name has to
    // match, not its beginning.
    EXPECT_EQ(GvSTASH(fetch("INCX")), foo);
    for (const char *n : {"_", "INC", "ENV", "ARGV", "STDIN", "STDOUT", "STDERR", "ARGVOUT", ",",
                          "1", "22", "\001"})
        EXPECT_EQ(GvSTASH(fetch(n)), ZV_defstash) << n;
    // At run time the statement's package decides.
    run_in(foo);
    EXPECT_EQ(GvSTASH(fetch("y")), foo);
    run_in(ZV_defstash);
    // The same "y" that was made in Foo is now looked up in main, which gives a second, separate
    // glob.
    EXPECT_EQ(GvSTASH(fetch("y")), ZV_defstash);
    // The caller may vouch that a name has no package in it.
    EXPECT_EQ(full(fetch("odd::name", GVopt_ADD | GVopt_UNQUALIFIED)), "main::odd::name");
    ZV_curstash = ZV_defstash;
}

TEST_F(GlobTest, LongNamesUseAllocatedKeys) {
    const std::string pkg(200, 'P');
    // The package's key in main is the 200 letters plus "::", 202 bytes in all. The file key
    // further down is "_<" plus 300 letters, 302 bytes. Both must come back uncut.
    GV *gv = fetch(pkg + "::v");
    EXPECT_EQ(full(gv), pkg + "::v");
    EXPECT_STREQ(HvNAME_get(Zorv_gv_stashpvn(pkg.data(), (U32)pkg.size(), 0)), pkg.c_str());
    const std::string file(300, 'f');
    GV *fgv = Zorv_gv_fetchfile(file.c_str());
    EXPECT_EQ(str(GvSV_(fgv)), file);
    EXPECT_EQ(entry(ZV_defstash, "_<" + file), (SV *)fgv);
}

/* ---- creation ---- */

TEST_F(GlobTest, NewGlobsRecordWhereTheyWereMade) {
    // File and line have to be set before the fetch, because the new glob's record takes them from
    // the statement being compiled at the moment of creation.
    CopFILEGV(&ZV_compiling) = Zorv_gv_fetchfile("t/x.zv");
    CopLINE(&ZV_compiling) = 7;
    GV *gv = fetch("fresh");
    GP *gp = GvGP(gv);
    EXPECT_EQ(gp->gp_refcnt, 1u);
    EXPECT_EQ(gp->gp_egv, gv);
    EXPECT_EQ(gp->gp_line, 7u);
    EXPECT_EQ(std::string(HEK_KEY(gp->gp_file_hek), HEK_LEN(gp->gp_file_hek)), "t/x.zv");
    EXPECT_EQ(std::string(GvNAME(gv), GvNAMELEN(gv)), "fresh");
    EXPECT_TRUE(isGV_with_GP(gv));
    EXPECT_EQ(SvTYPE(gv), SVt_PVGV);
    // The home stash is not counted: it lists the glob among its back-references.
    AV *refs = *Zorv_hv_backreferences_p(ZV_defstash);
    bool listed = false;
    // AvFILLp is the index of the last element, hence the <=. A stash without a list skips the
    // loop and fails the check below.
    for (SSize_t i = 0; refs && i <= AvFILLp(refs); i++)
        listed = listed || AvARRAY(refs)[i] == (SV *)gv;
    EXPECT_TRUE(listed);
}

TEST_F(GlobTest, WantedTypesFillTheirSlots) {
    // The four flags say exactly which slots may be filled. Wanting a sub, a glob, a format or
    // SVt_NULL makes the glob but leaves all four empty.
    const struct {
        const char *name;
        svtype type;
        bool sv, av, hv, io;
    } cases[] = {
        {"ws", SVt_PV, true, false, false, false},    {"wa", SVt_PVAV, false, true, false, false},
        {"wh", SVt_PVHV, false, false, true, false},  {"wi", SVt_PVIO, false, false, false, true},
        {"wc", SVt_PVCV, false, false, false, false}, {"wg", SVt_PVGV, false, false, false, false},
        {"wf", SVt_PVFM, false, false, false, false}, {"wn", SVt_NULL, false, false, false, false},
    };
    for (const auto &c : cases) {
        GV *gv = fetch(c.name, GVopt_ADD, c.type);
        EXPECT_EQ(GvSV_(gv) != nullptr, c.sv) << c.name;
        EXPECT_EQ(GvAV(gv) != nullptr, c.av) << c.name;
        EXPECT_EQ(GvHV(gv) != nullptr, c.hv) << c.name;
        EXPECT_EQ(GvIOp(gv) != nullptr, c.io) << c.name;
    }
    // A later mention with another type adds that slot to the same glob.
    GV *wc = fetch("wc", GVopt_ADD, SVt_PVAV);
    EXPECT_NE(GvAV(wc), nullptr);
    // With flags 0 the glob is found, but the wanted hash is not added to it.
    EXPECT_EQ(fetch("wc", 0, SVt_PVHV), wc);
    EXPECT_EQ(GvHV(wc), nullptr);
}

TEST_F(GlobTest, OnlyRepeatedMentionsCountAsMulti) {
    // The warning has to be on before the first fetch, since without it a new glob is marked as
    // multi straight away.
    ZV_dowarn = G_WARN_ON;
    GV *once = fetch("once_a");
    EXPECT_FALSE(GvFLAGS(once) & GVf_MULTI);
    EXPECT_TRUE(GvFLAGS(fetch("multi_b", GVopt_ADD_MULTI)) & GVf_MULTI);
    // A lookup that does not add is no second mention, so the flag stays off until the next fetch
    // with GVopt_ADD.
    fetch("once_a", 0);
    EXPECT_FALSE(GvFLAGS(once) & GVf_MULTI);
    fetch("once_a");
    EXPECT_TRUE(GvFLAGS(once) & GVf_MULTI);
    for (const char *n : {"VERSION", "EXPORT", "EXPORT_OK", "ARGVOUT", "Foo::ISA", "OVERLOAD"})
        EXPECT_TRUE(GvFLAGS(fetch(n)) & GVf_MULTI) << n;
    forget_callbacks((SV *)GvHV(fetch("OVERLOAD", 0)));
    // Without the once warning every name is taken as meant.
    ZV_dowarn = 0;
    EXPECT_TRUE(GvFLAGS(fetch("quiet_c")) & GVf_MULTI);
}

TEST_F(GlobTest, EntriesThatAreNotGlobs) {
    SV *plain = Zorv_newSViv(3);
    store(ZV_defstash, "plain", plain);
    // The two no-init flags hand back whatever the stash holds, cast to GV *, and leave it
    // unconverted: the integer keeps its type. A caller must check the type before using it as a
    // glob.
    EXPECT_EQ((SV *)fetch("plain", GVopt_NO_INIT), plain);
    EXPECT_EQ((SV *)fetch("plain", GVopt_NO_ADD_NO_INIT), plain);
    EXPECT_EQ(SvTYPE(plain), SVt_IV);
    SV *ref = Zorv_newRV_noinc(Zorv_newSViv(1));
    store(ZV_defstash, "cref", ref);
    // GVopt_NO_EXPAND keeps the reference as it is. Without that flag an entry referring to an
    // array makes the lookup die, as RefusalsDie shows.
    EXPECT_EQ((SV *)fetch("cref", GVopt_NO_EXPAND, SVt_PVCV), ref);
    EXPECT_TRUE(SvROK(ref));
    // An empty entry becomes a glob in place.
    SV *empty = Zorv_newSV(0);
    store(ZV_defstash, "empty", empty);
    EXPECT_EQ((SV *)fetch("empty", 0), empty);
    EXPECT_TRUE(isGV_with_GP(empty));
    EXPECT_EQ(GvSTASH((GV *)empty), ZV_defstash);

    StderrCapture err;
    fetch("Late::comer", GVopt_ADD_WARN);
    EXPECT_EQ(err.take(), "Had to create Late::comer unexpectedly.\n");
    // The warning belongs to creation, so a second fetch of the existing glob is silent.
    fetch("Late::comer", GVopt_ADD_WARN);
    EXPECT_EQ(err.take(), "");
}

TEST_F(GlobTest, GeneratedGlobsCount) {
    // The exact numbers rely on ZV_gensym starting at 0, which zorv_test_free_symbol_tables
    // restores. Two names use up 0 and 1 and leave the counter at 2.
    EXPECT_EQ(full(Zorv_newGVgen("Gen")), "Gen::_GEN_0");
    EXPECT_EQ(full(Zorv_newGVgen("Gen")), "Gen::_GEN_1");
    EXPECT_EQ(ZV_gensym, 2);
}

/* ---- special names ---- */

TEST_F(GlobTest, SpecialScalarsGetNameMagic) {
    // An octal escape ends after three digits, so "\017PEN" is one control byte followed by "PEN".
    // Near misses stand beside the real names: "10" has magic but "01" does not, because of the
    // leading zero, and "\017THER" shares only its first byte with "\017PEN".
    const struct {
        const char *name;
        bool magic, readonly;
    } cases[] = {
        {"0", true, false},
        {"9", true, false},
        {"10", true, false},
        {"01", false, false},
        {"[", true, false},
        {"/", true, false},
        {"\001", true, false},
        {"\027", true, false},
        {"\023", true, true},
        {"\024AINT", true, true},
        {"\025NICODE", true, true},
        {"\025TF8LOCALE", true, true},
        {"\017PEN", true, false},
        {"\020REMATCH", true, false},
        {"\027ARNING_BITS", true, false},
        {"\003HILD_ERROR_NATIVE", true, false},
        {"\022", false, false},
        {"\030", false, false},
        {"\"", false, false},
        {",", false, false},
        {"Zed", false, false},
        {"\017THER", false, false},
        {"!", true, false},
    };
    for (const auto &c : cases) {
        const std::string name(c.name);
        GV *gv = fetch(name);
        SV *sv = GvSV_(gv);
        ASSERT_NE(sv, nullptr) << name;
        // Only types from SVt_PVMG up have room for magic, so a smaller scalar counts as having
        // none and is not searched.
        const MAGIC *mg = SvTYPE(sv) >= SVt_PVMG ? Zorv_mg_find(sv, ZORV_MAGIC_sv) : nullptr;
        EXPECT_EQ(mg != nullptr, c.magic) << name;
        if (mg) {
            // The scalars share one callback table, so the name stored in the magic is what tells
            // one variable from another.
            EXPECT_EQ(std::string(mg->mg_ptr, mg->mg_len), name);
            EXPECT_EQ(mg->mg_obj, (SV *)gv);
            EXPECT_EQ(mg->mg_virtual, &ZV_vtbl_sv);
        }
        EXPECT_EQ(SvREADONLY(sv) != 0, c.readonly) << name;
    }
}

TEST_F(GlobTest, SpecialNamesGetTheirValuesAndContainers) {
    GV *colon = fetch(":");
    EXPECT_EQ(str(GvSV_(colon)), " \n-");
    EXPECT_NE(Zorv_mg_find(GvSV_(colon), ZORV_MAGIC_sv), nullptr);
    GV *ff = fetch("\014");
    EXPECT_EQ(str(GvSV_(ff)), "\f");
    // ZV_formfeed points at the glob's own scalar and holds no count; the harness only clears it.
    EXPECT_EQ(ZV_formfeed, GvSV_(ff));
    EXPECT_EQ(Zorv_mg_find(GvSV_(ff), ZORV_MAGIC_sv), nullptr);
    GV *subsep = fetch(";");
    EXPECT_EQ(str(GvSV_(subsep)), "\034");
    EXPECT_EQ(Zorv_mg_find(GvSV_(subsep), ZORV_MAGIC_sv), nullptr);

    // The default output handle must be in place, with its flush flag set, before "|" is first
    // fetched: the new scalar takes its starting value of 1 from that flag.
    GV *out = fetch("OUT", GVopt_ADD, SVt_PVIO);
    IoFLAGS(GvIOp(out)) |= IOf_FLUSH;
    ZV_defoutgv = out;
    SV *pipe = GvSV_(fetch("|"));
    EXPECT_TRUE(SvIOKp(pipe));
    EXPECT_EQ(SvIVX(pipe), 1);
    EXPECT_NE(Zorv_mg_find(pipe, ZORV_MAGIC_sv), nullptr);

    // @+ knows itself as its match data; @- does not; both are read-only.
    for (const char *n : {"+", "-"}) {
        GV *gv = fetch(n);
        AV *av = GvAV(gv);
        ASSERT_NE(av, nullptr) << n;
        const MAGIC *mg = Zorv_mg_find((SV *)av, ZORV_MAGIC_regdata);
        ASSERT_NE(mg, nullptr) << n;
        EXPECT_EQ(mg->mg_obj, *n == '+' ? (SV *)av : nullptr);
        EXPECT_TRUE(SvREADONLY(av));
        // The arrays are both read-only, but of the two scalars only the one of "+" is.
        EXPECT_EQ(SvREADONLY(GvSV_(gv)) != 0, *n == '+');
        EXPECT_NE(Zorv_mg_find(GvSV_(gv), ZORV_MAGIC_sv), nullptr);
        EXPECT_TRUE(GvFLAGS(gv) & GVf_MULTI);
    }

    AV *isa = GvAV(fetch("Foo::ISA"));
    const MAGIC *img = Zorv_mg_find((SV *)isa, ZORV_MAGIC_isa);
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->mg_obj, (SV *)fetch("Foo::ISA", 0));
    // An index of -1 means the array is empty: the magic is attached, but no parent is added.
    EXPECT_EQ(AvFILLp(isa), -1);

    IO *argv = GvIOp(fetch("ARGV"));
    ASSERT_NE(argv, nullptr);
    EXPECT_EQ(IoFLAGS(argv) & (IOf_ARGV | IOf_START), IOf_ARGV | IOf_START);

    HV *ovl = GvHV(fetch("Foo::OVERLOAD"));
    ASSERT_NE(ovl, nullptr);
    EXPECT_NE(Zorv_mg_find((SV *)ovl, ZORV_MAGIC_overload), nullptr);
    forget_callbacks((SV *)ovl);
    // This one name receives two kinds of magic from a single fetch: hints magic on its hash and
    // name magic on its scalar.
    GV *hints = fetch("\010");
    ASSERT_NE(GvHV(hints), nullptr);
    EXPECT_NE(Zorv_mg_find((SV *)GvHV(hints), ZORV_MAGIC_hints), nullptr);
    EXPECT_NE(Zorv_mg_find(GvSV_(hints), ZORV_MAGIC_sv), nullptr);
    forget_callbacks((SV *)GvHV(hints));
}

TEST_F(GlobTest, MatchVariablesAndRetiredNamesDependOnTheWantedType) {
    // The array case must come first, because ZV_sawampersand stays set once a match variable has
    // been wanted as a scalar, as "`" is next.
    GV *amp = fetch("&", GVopt_ADD, SVt_PVAV);
    EXPECT_FALSE(ZV_sawampersand);
    EXPECT_EQ(GvSV_(amp), nullptr);
    GV *tick = fetch("`");
    EXPECT_TRUE(ZV_sawampersand);
    EXPECT_NE(Zorv_mg_find(GvSV_(tick), ZORV_MAGIC_sv), nullptr);

    StderrCapture err;
    GV *star = fetch("*");
    EXPECT_EQ(err.take(), "$* is no longer supported.\n");
    EXPECT_EQ(GvSV_(star)->sv_flags & SVs_MAGICAL, 0u);
    // Only the scalar of a retired name draws the warning; wanting the array "#" is silent.
    fetch("#", GVopt_ADD, SVt_PVAV);
    EXPECT_EQ(err.take(), "");
}

TEST_F(GlobTest, SignalHashListsEverySignal) {
    GV *sig = fetch("SIG", GVopt_ADD, SVt_PVHV);
    HV *hv = GvHV(sig);
    ASSERT_NE(hv, nullptr);
    EXPECT_NE(Zorv_mg_find((SV *)hv, ZORV_MAGIC_sig), nullptr);
    EXPECT_TRUE(GvFLAGS(sig) & GVf_MULTI);
    size_t n = 0;
    // The table of signal names ends with a null pointer, so n counts its entries, including the
    // one at index 0.
    while (ZV_sig_name[n])
        n++;
    ASSERT_NE(ZV_psig_name, nullptr);
    ASSERT_NE(ZV_psig_pend, nullptr);
    // Both tables share one block of 2 * n pointers. With n = 3 the names would take 0 to 2 and
    // ZV_psig_ptr would start at 3. That is why the harness frees only ZV_psig_name.
    EXPECT_EQ(ZV_psig_ptr, ZV_psig_name + n);
    for (size_t i = 0; i < 2 * n; i++)
        EXPECT_EQ(ZV_psig_name[i], nullptr);
    // Index 0 is skipped. Every later signal has an entry that exists but is undefined, with
    // element magic already attached.
    for (size_t i = 1; i < n; i++) {
        SV *val = entry(hv, ZV_sig_name[i]);
        ASSERT_NE(val, nullptr) << ZV_sig_name[i];
        EXPECT_FALSE(SvOK(val));
        EXPECT_NE(Zorv_mg_find(val, ZORV_MAGIC_sigelem), nullptr);
    }
    // A new %SIG glob finds the tables and clears them.
    SV **names = ZV_psig_name;
    // A count other than zero is planted so that the check below can tell clearing from doing
    // nothing, while the unchanged address shows that the tables were not allocated again.
    ZV_psig_pend[0] = 5;
    remove(ZV_defstash, "SIG");
    fetch("SIG", GVopt_ADD, SVt_PVHV);
    EXPECT_EQ(ZV_psig_name, names);
    EXPECT_EQ(ZV_psig_pend[0], 0u);
}

TEST_F(GlobTest, DbmClassListIsFilledOnceForMultiUseCreation) {
    // The @ISA magic that follows the pushes is not built; destruction mode skips it.
    ZV_dirty = true;
    AV *plain = GvAV(fetch("DazEVU_Rara::ISA", GVopt_ADD, SVt_PVAV));
    EXPECT_EQ(AvFILLp(plain), -1);
    // The glob made with plain GVopt_ADD is removed, so that the next fetch has to create it anew,
    // this time with GVopt_ADD_MULTI.
    remove(Zorv_gv_stashpv("DazEVU_Rara", 0), "ISA");
    AV *isa = GvAV(fetch("DazEVU_Rara::ISA", GVopt_ADD_MULTI, SVt_PVAV));
    const char *want[] = {"Unixtie", "Berktie", "Freetie", "Tinytie", "Classictie"};
    ASSERT_EQ(AvFILLp(isa), 4);
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(str(AvARRAY(isa)[i]), want[i]);
        // Flags 0 show that filling the list also created a package for each name in it.
        EXPECT_NE(Zorv_gv_stashpv(want[i], 0), nullptr) << want[i];
    }
    fetch("DazEVU_Rara::ISA", GVopt_ADD_MULTI, SVt_PVAV);
    // A list filled twice would end at index 9 instead of 4.
    EXPECT_EQ(AvFILLp(isa), 4);
    ZV_dirty = false;
}

TEST_F(GlobTest, MagicalNamesAreRecognised) {
    // The lengths are explicit because "" and "\0" look alike as C strings but are names of 0 and
    // 1 bytes. Note "0": it is not recognised here, although fetching it does put magic on its
    // scalar.
    const struct {
        const char *name;
        size_t len;
        bool magical;
    } cases[] = {
        {"0", 1, false},
        {"00", 2, false},
        {"01", 2, false},
        {"a", 1, false},
        {"_", 1, false},
        {"@", 1, false},
        {"", 0, false},
        {"10", 2, true},
        {"ISA", 3, true},
        {"SIG", 3, true},
        {"ISAX", 4, false},
        {"OVERLOAD", 8, true},
        {"1", 1, true},
        {"&", 1, true},
        {"]", 1, true},
        {"\010", 1, true},
        {"\022", 1, false},
        {"\024AINT", 5, true},
        {"\025TF8CACHE", 9, false},
        {"\027ARNING_BITS", 12, true},
        {"\0", 1, false},
    };
    for (const auto &c : cases) {
        SV *name = Zorv_sv_2mortal(Zorv_newSVpvn(c.name, c.len));
        EXPECT_EQ(Zorv_is_gv_magical_sv(name, 0), c.magical) << std::string(c.name, c.len);
    }
}

/* ---- strict vars ---- */

TEST_F(GlobTest, StrictVarsRefusesUndeclaredGlobals) {
    // With a string in ZV_errors the refusals are collected there, and stderr is left for the "is
    // not imported" warnings.
    ZV_errors = Zorv_newSVpvn("", 0);
    GV *imp = fetch("imp");
    // The import flag covers the scalar alone, which is why "$imp" passes below while "@imp" is
    // refused.
    GvFLAGS(imp) |= GVf_IMPORTED_SV;
    GV *subonly = fetch("subonly", GVopt_ADD, SVt_PVCV);
    GvCV(subonly) = (CV *)Zorv_newSV_type(SVt_PVCV);
    // Strict vars are switched on only after imp and subonly exist in main; otherwise these
    // fetches would be refused as well.
    ZV_hints = HINT_STRICT_VARS;
    HV *none = nullptr;
    // The wanted type supplies the sigil in the message; SVt_PVNV has none, hence the bare "s2".
    // The name "a" shows that the exemption goes by type too: the scalar passes, the array is
    // refused.
    const struct {
        const char *name;
        svtype type;
        const char *error; // null: no error
    } cases[] = {
        {"sx", SVt_PV, "$sx"},     {"sa", SVt_PVAV, "@sa"},       {"sh", SVt_PVHV, "%sh"},
        {"a", SVt_PVAV, "@a"},     {"a", SVt_PV, nullptr},        {"b", SVt_PV, nullptr},
        {"s2", SVt_PVNV, "s2"},    {"code", SVt_PVCV, nullptr},   {"fh", SVt_PVIO, nullptr},
        {"gl", SVt_PVGV, nullptr}, {"fm", SVt_PVFM, nullptr},     {"main::q", SVt_PV, nullptr},
        {"_", SVt_PV, nullptr},    {"STDERR", SVt_PVHV, nullptr}, {"1", SVt_PV, nullptr},
        {"imp", SVt_PV, nullptr},
    };
    StderrCapture err;
    for (const auto &c : cases) {
        // Setting the length to 0 empties the collected errors and keeps the string, so each case
        // sees only its own message.
        SvCUR(ZV_errors) = 0;
        GV *gv = fetch(c.name, GVopt_ADD, c.type);
        // A refused name still yields a glob, so a caller cannot detect the refusal by testing for
        // null.
        ASSERT_NE(gv, nullptr) << c.name;
        if (!c.error) {
            EXPECT_EQ(str(ZV_errors), "") << c.name;
            EXPECT_EQ(GvSTASH(gv), ZV_defstash) << c.name;
            continue;
        }
        EXPECT_EQ(str(ZV_errors), std::string("Global symbol \"") + c.error +
                                      "\" requires explicit package name.\n");
        // Compilation goes on in a package of its own.
        none = Zorv_gv_stashpv("<none>", 0);
        EXPECT_EQ(GvSTASH(gv), none) << c.name;
    }
    EXPECT_EQ(err.take(), "");
    EXPECT_EQ(fetch("imp", GVopt_ADD, SVt_PV), imp);

    // A slot that was not imported warns, and with a sub names it.
    SvCUR(ZV_errors) = 0;
    EXPECT_EQ(GvSTASH(fetch("imp", GVopt_ADD, SVt_PVAV)), none);
    EXPECT_EQ(err.take(), "Variable \"@imp\" is not imported.\n");
    SvCUR(ZV_errors) = 0;
    EXPECT_EQ(GvSTASH(fetch("subonly")), none);
    EXPECT_EQ(err.take(), "Variable \"$subonly\" is not imported.\n"
                          "\t(Did you mean &subonly instead?)\n");
    EXPECT_EQ(str(ZV_errors), "Global symbol \"$subonly\" requires explicit package name.\n");

    // Looking without adding, and running, never refuse.
    SvCUR(ZV_errors) = 0;
    EXPECT_EQ(fetch("nothere", 0), nullptr);
    // HINT_STRICT_VARS is still set here. Leaving the compiling statement is enough to let an
    // undeclared name through.
    run_in(ZV_defstash);
    EXPECT_EQ(GvSTASH(fetch("runtime")), ZV_defstash);
    EXPECT_EQ(str(ZV_errors), "");
    EXPECT_EQ(err.take(), "");
}

/* ---- stashes, file globs and names ---- */

TEST_F(GlobTest, StashesByName) {
    HV *pkg = Zorv_gv_stashpv("Some::Pkg", GVopt_ADD);
    ASSERT_NE(pkg, nullptr);
    EXPECT_STREQ(HvNAME_get(pkg), "Some::Pkg");
    EXPECT_EQ(Zorv_gv_stashpvn("Some::Pkg", 9, 0), pkg);
    EXPECT_EQ(Zorv_gv_stashsv(Zorv_sv_2mortal(Zorv_newSVpvn("Some::Pkg", 9)), 0), pkg);
    EXPECT_EQ(GvHV(fetch("Some::Pkg::", 0)), pkg);
    EXPECT_EQ(Zorv_gv_stashpvn("", 0, 0), ZV_defstash);
    EXPECT_EQ(Zorv_gv_stashpv("main", 0), ZV_defstash);

    // The method-call cache forgets a package whose glob goes.
    HV *gone = Zorv_gv_stashpv("Gone", GVopt_ADD);
    // This count keeps the stash alive when its glob is removed, so the failed lookup below means
    // that the name is gone, not the stash.
    SvREFCNT_inc((SV *)gone);
    store(ZV_stashcache, "Gone", Zorv_newSViv(1));
    remove(ZV_defstash, "Gone::");
    EXPECT_EQ(entry(ZV_stashcache, "Gone"), nullptr);
    EXPECT_EQ(Zorv_gv_stashpv("Gone", 0), nullptr);
    ZV_dirty = true; // leaving inheritance alone
    SvREFCNT_dec((SV *)gone);
    ZV_dirty = false;
}

TEST_F(GlobTest, FileGlobsHoldTheFileName) {
    GV *f = Zorv_gv_fetchfile("lib/A.zv");
    EXPECT_EQ(entry(ZV_defstash, "_<lib/A.zv"), (SV *)f);
    EXPECT_EQ(str(GvSV_(f)), "lib/A.zv");
    // The length of 8 stops before the "X", so this is the same file as "lib/A.zv".
    EXPECT_EQ(Zorv_gv_fetchfile_flags("lib/A.zvX", 8, 0), f);
    EXPECT_EQ(GvAV(f), nullptr);
    EXPECT_EQ(GvHV(f), nullptr);
    // The debugger keeps the lines of each file.
    ZV_zorvdb = 0x2;
    GV *d = Zorv_gv_fetchfile("debugged.zv");
    ASSERT_NE(GvAV(d), nullptr);
    ASSERT_NE(GvHV(d), nullptr);
    EXPECT_NE(Zorv_mg_find((SV *)GvHV(d), ZORV_MAGIC_dbfile), nullptr);
    HV *main = ZV_defstash;
    ZV_defstash = nullptr;
    EXPECT_EQ(Zorv_gv_fetchfile("x"), nullptr);
    ZV_defstash = main;
}

TEST_F(GlobTest, FullNames) {
    GV *x = fetch("fx");
    GV *y = fetch("Pkg::fy");
    // Dropping the package applies to main alone: "fx" loses its prefix while "Pkg::fy" keeps it,
    // with or without the star.
    EXPECT_EQ(full(x, nullptr, false), "fx");
    EXPECT_EQ(full(x, "*", true), "*main::fx");
    EXPECT_EQ(full(y, nullptr, false), "Pkg::fy");
    EXPECT_EQ(full(y, "*", false), "*Pkg::fy");

    HV *anon = (HV *)Zorv_newSV_type(SVt_PVHV);
    GV *z = (GV *)Zorv_newSV(0);
    Zorv_gv_init(z, anon, "fz", 2, 0);
    EXPECT_EQ(full(z), "__ANON__::fz");
    GV *w = (GV *)Zorv_newSV(0);
    Zorv_gv_init(w, nullptr, "fw", 2, 0);
    // The target starts with a value, so the check shows that a glob without a stash clears the
    // target and does not merely leave it alone.
    SV *target = Zorv_sv_2mortal(Zorv_newSVpvn("old", 3));
    Zorv_gv_fullname4(target, w, "*", true);
    EXPECT_FALSE(SvOK(target));

    // A glob sharing another's record is named after the glob the record was made for.
    GV *alias = (GV *)Zorv_newSV(0);
    Zorv_gv_init(alias, ZV_defstash, "al", 2, 0);
    // Zorv_gv_init gave the alias a record of its own. It is released before the pointer is
    // overwritten, or it would be reported as a leak at teardown.
    Zorv_gp_free(alias);
    GvGP(alias) = Zorv_gp_ref(GvGP(x));
    SV *e = Zorv_sv_newmortal();
    // The efull name follows the record back to fx, while the plain full name below uses the
    // alias's own name and stash.
    Zorv_gv_efullname4(e, alias, "*", true);
    EXPECT_EQ(str(e), "*main::fx");
    EXPECT_EQ(full(alias), "main::al");
    // These globs were never entered in a stash, so nothing else releases them.
    for (GV *gv : {z, w, alias})
        SvREFCNT_dec((SV *)gv);
    SvREFCNT_dec((SV *)anon);
}

TEST_F(GlobTest, OnceUsedNamesAreReported) {
    ZV_dowarn = G_WARN_ON;
    CopFILEGV(&ZV_compiling) = Zorv_gv_fetchfile("chk.zv");
    CopLINE(&ZV_compiling) = 3;
    fetch("lonely");
    fetch("_under");
    fetch("twice");
    fetch("twice");
    CopLINE(&ZV_compiling) = 5;
    fetch("Deep::alone");
    // A package nested in its own child is walked once.
    GV *back = fetch("Deep::In::Back::", GVopt_ADD, SVt_PVHV);
    ZV_dirty = true; // leaving inheritance alone
    SvREFCNT_dec((SV *)GvHV(back));
    ZV_dirty = false;
    GvHV(back) = (HV *)SvREFCNT_inc((SV *)Zorv_gv_stashpv("Deep", 0));
    GV *file = CopFILEGV(&ZV_compiling);
    CopLINE(&ZV_compiling) = 99;
    CopFILEGV(&ZV_compiling) = nullptr;

    StderrCapture err;
    Zorv_gv_check(ZV_defstash);
    const std::string out = err.take();
    const std::string lonely =
        "Name \"main::lonely\" used only once: possible typo at chk.zv line 3.\n";
    const std::string alone =
        "Name \"Deep::alone\" used only once: possible typo at chk.zv line 5.\n";
    // The total length shows that nothing else was printed, neither "_under" nor "twice" nor a
    // second round through the loop. The two messages may come in either order.
    EXPECT_EQ(out.size(), lonely.size() + alone.size()) << out;
    EXPECT_NE(out.find(lonely), std::string::npos) << out;
    EXPECT_NE(out.find(alone), std::string::npos) << out;
    EXPECT_EQ(CopFILEGV(&ZV_compiling), file);
    // The loop holds the package that holds it; the sweep at teardown takes both.
}

/* ---- shared records and downgrading ---- */

TEST_F(GlobTest, SharedRecordsAreFreedByTheLastGlob) {
    GV *a = fetch("gpa", GVopt_ADD, SVt_PVAV);
    AV *av = GvAV(a);
    GV *b = (GV *)Zorv_newSV(0);
    Zorv_gv_init(b, nullptr, "gpb", 3, 0);
    Zorv_gp_free(b);
    GvGP(b) = Zorv_gp_ref(GvGP(a));
    EXPECT_EQ(GvREFCNT(b), 2u);
    // The last count is now b's. The array survives, but the record forgets the glob it was made
    // for, since that was a.
    Zorv_gp_free(a);
    EXPECT_EQ(GvGP(a), nullptr);
    EXPECT_EQ(GvREFCNT(b), 1u);
    EXPECT_EQ(GvEGV(b), nullptr);
    EXPECT_EQ(GvAV(b), av);
    GvGP(a) = Zorv_gp_ref(GvGP(b));

    // A cached method stays with the class that cached it.
    CV *cached = (CV *)Zorv_newSV_type(SVt_PVCV);
    GvCV(a) = cached;
    // A generation other than 0 marks the sub as a cached lookup. Sharing the record again through
    // Zorv_gp_ref drops the sub and resets the generation.
    GvCVGEN(a) = 7;
    Zorv_gp_free(b);
    GvGP(b) = Zorv_gp_ref(GvGP(a));
    EXPECT_EQ(GvCV(a), nullptr);
    EXPECT_EQ(GvCVGEN(a), 0u);

    StderrCapture err;
    GP *gp = GvGP(b);
    gp->gp_refcnt = 0;
    Zorv_gp_free(b);
    EXPECT_EQ(err.take(), "Attempt to free unreferenced glob pointers.\n");
    EXPECT_EQ(GvGP(b), gp);
    // Both a and b still point at the record, so its count goes back to 2 before b is released.
    gp->gp_refcnt = 2;
    SvREFCNT_dec((SV *)b);
    EXPECT_EQ(GvREFCNT(a), 1u);
}

TEST_F(GlobTest, DowngradingEmptyGlobs) {
    fetch("dg_plain", GVopt_ADD_MULTI, SVt_PVCV);
    Zorv_gv_try_downgrade(fetch("dg_plain", 0, SVt_PVCV));
    EXPECT_EQ(entry(ZV_defstash, "dg_plain"), nullptr);
    // The final sweep leaves globs alone: the subs they name may be freed already.
    fetch("dg_sweep", GVopt_ADD_MULTI, SVt_PVCV);
    ZV_in_clean_all = true;
    Zorv_gv_try_downgrade(fetch("dg_sweep", 0, SVt_PVCV));
    ZV_in_clean_all = false;
    EXPECT_NE(entry(ZV_defstash, "dg_sweep"), nullptr);
    // A glob with a filled slot is not empty, so it keeps its entry and its record.
    GV *arr = fetch("dg_array", GVopt_ADD, SVt_PVAV);
    Zorv_gv_try_downgrade(arr);
    EXPECT_EQ(entry(ZV_defstash, "dg_array"), (SV *)arr);
    EXPECT_TRUE(isGV_with_GP(arr));

    // A constant sub shrinks to a reference to its value. Its stash has no name
    // here, so no method change is announced.
    HV *anon = (HV *)Zorv_newSV_type(SVt_PVHV);
    SV *val = Zorv_newSViv(42);
    CV *cvs[2];
    GV *globs[2];
    for (int i = 0; i < 2; i++) {
        const std::string key = i ? "K2" : "K";
        store(anon, key, Zorv_newSV(0));
        GV *gv = (GV *)entry(anon, key);
        Zorv_gv_init(gv, anon, key.data(), key.size(), 1);
        CV *cv = (CV *)Zorv_newSV_type(SVt_PVCV);
        CvFLAGS(cv) = CVf_CONST;
        // Each sub holds its own count on the value, next to the one the test keeps in val.
        CvXSUBANY(cv).xcv_xsubany = SvREFCNT_inc(val);
        CvSTASH(cv) = anon;
        CvGV(cv) = gv;
        GvCV(gv) = (CV *)SvREFCNT_inc((SV *)cv); // one count kept to undo the constant
        cvs[i] = cv;
        globs[i] = gv;
    }
    EXPECT_EQ(Zorv_gv_const_sv(globs[0]), val);
    // The entry of the second name is another glob now: it is left alone.
    SvREFCNT_inc((SV *)globs[1]);
    store(anon, "K2", (SV *)Zorv_newSV(0));
    Zorv_gv_init((GV *)entry(anon, "K2"), anon, "K2", 2, 1);
    Zorv_gv_try_downgrade(globs[1]);
    EXPECT_TRUE(isGV_with_GP(globs[1]));
    SvREFCNT_dec((SV *)globs[1]);

    Zorv_gv_try_downgrade(globs[0]);
    SV *k = (SV *)globs[0];
    EXPECT_EQ(entry(anon, "K"), k);
    // The glob is changed in place: same address, same single count, but now just a reference.
    // Pointers to it remain valid, though they must no longer be used as globs.
    EXPECT_EQ(SvFLAGS(k), (U32)(SVt_IV | SVf_ROK));
    EXPECT_EQ(SvREFCNT(k), 1u);
    EXPECT_EQ(SvRV(k), val);
    EXPECT_EQ(Zorv_gv_const_sv((GV *)k), val);
    EXPECT_EQ(Zorv_gv_const_sv((GV *)Zorv_sv_2mortal(Zorv_newSViv(1))), nullptr);

    // Takes the constant apart by hand: the value's count is released and the pointer cleared
    // before the last count on the sub goes.
    for (CV *cv : cvs) {
        SvREFCNT_dec((SV *)CvXSUBANY(cv).xcv_xsubany);
        CvXSUBANY(cv).xcv_xsubany = nullptr;
        SvREFCNT_dec((SV *)cv);
    }
    SvREFCNT_dec(val);
    SvREFCNT_dec((SV *)anon);
}

/* ---- refusals ---- */

TEST_F(GlobTest, RefusalsDie) {
    EXPECT_EQ(croak_text([](void *) { Zorv_gv_add_by_type(nullptr, SVt_PVHV); }),
              "Bad symbol for hash");
    EXPECT_EQ(croak_text([](void *) { Zorv_gv_add_by_type((GV *)Zorv_newSV(0), SVt_PVAV); }),
              "Bad symbol for array");
    EXPECT_EQ(croak_text([](void *) { Zorv_gv_add_by_type(nullptr, SVt_PVIO); }),
              "Bad symbol for filehandle");
    EXPECT_EQ(croak_text([](void *) { Zorv_gv_add_by_type(nullptr, SVt_PV); }),
              "Bad symbol for scalar");
    // The length 0x80000000 is 2147483648, one more than a signed 32-bit integer can hold. The
    // text is a single letter, so the refusal has to come before the bytes are read.
    EXPECT_EQ(croak_text([](void *) { Zorv_gv_name_set(fetch("n"), "n", 0x80000000u, 0); }),
              "panic: gv name too long (2147483648)");
    EXPECT_EQ(croak_text([](void *) {
                  store(ZV_defstash, "aref", Zorv_newRV_noinc(Zorv_newSV_type(SVt_PVAV)));
                  fetch("aref");
              }),
              "Cannot convert a reference to ARRAY to typeglob");
}
