// Switches: the command line, ZORV5OPT and the "#!" line, the usage text, the
// version banner and Internals::V.
#include <signal.h>
#include <sys/resource.h>

#include "startup_fixture.h"

namespace {

using SwitchTest = StartupTest;

// Turns a null pointer into the text "<null>", so that a cluster with nothing left to read and one
// that leaves an empty remainder ("") compare as different results. It also keeps std::string from
// being built from a null pointer, which is undefined behaviour.
std::string rest(const char *s) {
    return s ? std::string(s) : std::string("<null>");
}

// The switch text handed to a child.
const char *g_text;

// The callback captures nothing, so the switch text travels through g_text, which has to be set
// before run_with_stdout starts. Tests use this for switches that print, die or exit, and then
// look at err and status in the result.
ChildResult moreswitches_in_child(const char *text) {
    g_text = text;
    return run_with_stdout([](void *) { Zorv_moreswitches(g_text); }, nullptr);
}

/* ---- one switch at a time, as the "#!" line gives them ---- */

TEST_F(SwitchTest, FlagLettersSetTheirStateAndHandBackTheRest) {
    // The third column is what the returned pointer points at. For "cn" the call handles c and
    // hands back "n", so a caller has to call again to go through a whole cluster. For "p -w" it
    // stops at the blank and leaves it in place.
    const struct {
        const char *text;
        bool *flag;
        const char *rest;
    } cases[] = {
        {"a", &ZV_minus_a, ""},       {"cn", &ZV_minus_c, "n"}, {"n", &ZV_minus_n, ""},
        {"p -w", &ZV_minus_p, " -w"}, {"u", &ZV_do_undump, ""}, {"U", &ZV_unsafe, ""},
        {"s", &ZV_doswitches, ""},
    };
    // Each row has a flag of its own, so a flag left set by an earlier row cannot make a later one
    // pass.
    for (const auto &c : cases) {
        EXPECT_EQ(rest(Zorv_moreswitches(c.text)), c.rest) << c.text;
        EXPECT_TRUE(*c.flag) << c.text;
    }
    // What ends a cluster, and a blank that leads to the next switch.
    for (const auto &[text, after] :
         std::vector<std::pair<const char *, const char *>>{{"", "<null>"},
                                                            {"\n", "<null>"},
                                                            {"\t-w", "<null>"},
                                                            {"\r", "<null>"},
                                                            {"-w", "<null>"},
                                                            {"   -w", "w"},
                                                            {"  x", "<null>"},
                                                            {"*", "<null>"}})
        EXPECT_EQ(rest(Zorv_moreswitches(text)), after) << "[" << text << "]";
}

// The digits are octal and the leading 0 counts as one of them. "012w" gives character 10, a
// newline, and leaves "w". "00012" reads 0001 and leaves "2". Two values are special: 0777 makes
// the separator undefined and 00 makes it the empty string. The 0x form takes a code point in hex.
TEST_F(SwitchTest, RecordSeparatorSwitch) {
    const struct {
        const char *text;
        std::string rs; // "<undef>" for whole-file reads
        // True for the 0x rows, even for 0x41, where the character is plain ASCII: the form of the
        // switch decides the flag, not the size of the code point.
        bool utf8;
        const char *rest;
    } cases[] = {
        {"0777", "<undef>", false, ""},
        {"00", "", false, ""},
        {"0", std::string(1, '\0'), false, ""},
        {"012w", "\n", false, "w"},
        {"00012", std::string(1, '\001'), false, "2"}, // four digits at most
        {"0x1F600", "\xF0\x9F\x98\x80", true, ""},
        {"0x41", "A", true, ""},
        {"0xZ", std::string(1, '\0'), true, "xZ"}, // -0 and then -xZ
    };
    for (const auto &c : cases) {
        EXPECT_EQ(rest(Zorv_moreswitches(c.text)), c.rest) << c.text;
        EXPECT_EQ(str(ZV_rs), c.rs) << c.text;
        // The comparison with "<undef>" comes first, so the UTF-8 flag is not looked at when the
        // separator is undefined. That row therefore expects false.
        EXPECT_EQ(c.rs != "<undef>" && SvUTF8(ZV_rs), c.utf8) << c.text;
        // $/ is a copy of the separator.
        SV *defrs = GvSV_(Zorv_gv_fetchpvn_flags("/", 1, 0, SVt_PV));
        EXPECT_EQ(str(defrs), c.rs) << c.text;
        // Equal text is not enough. The two must be separate scalars, or a program that assigns to
        // $/ would change ZV_rs at the same time.
        EXPECT_NE(defrs, ZV_rs);
    }
}

// One running sequence, in which the order counts. An l without digits takes its value from the
// record separator as the previous calls left it, while an l with digits ignores the separator and
// uses the character they name.
TEST_F(SwitchTest, LineEndingFollowsTheRecordSeparatorOrItsDigits) {
    EXPECT_EQ(rest(Zorv_moreswitches("l")), "");
    EXPECT_TRUE(ZV_minus_l);
    EXPECT_EQ(str(ZV_ors_sv), "\n");
    // Makes the record separator the empty string for the next l. That l must not copy the empty
    // string but turn it into two newlines.
    Zorv_moreswitches("00");
    Zorv_moreswitches("l");
    EXPECT_EQ(str(ZV_ors_sv), "\n\n"); // paragraph mode
    EXPECT_EQ(rest(Zorv_moreswitches("l0")), "");
    EXPECT_EQ(str(ZV_ors_sv), std::string(1, '\0'));
    // Octal 101 is 65, the letter A. A leading 0 allows three more digits, so "0101" is used up
    // and "a" is left. Without it the limit is three digits, so "1011" gives A again and leaves
    // "1".
    EXPECT_EQ(rest(Zorv_moreswitches("l0101a")), "a");
    EXPECT_EQ(str(ZV_ors_sv), "A");
    EXPECT_EQ(rest(Zorv_moreswitches("l1011")), "1");
    EXPECT_EQ(str(ZV_ors_sv), "A");
    Zorv_moreswitches("0777");
    Zorv_moreswitches("l");
    // With whole-file reads there is no separator to copy, so the output one is undefined as well
    // and the "A" set earlier is gone.
    EXPECT_FALSE(SvOK(ZV_ors_sv));
}

// Both arguments end at white space, but the pointers handed back differ. After F it still stands
// on the blank (" -w"), while after i it has gone past the blank and the dash ("w").
TEST_F(SwitchTest, SplitPatternAndInPlaceExtensionRunToWhiteSpace) {
    EXPECT_EQ(rest(Zorv_moreswitches("F:\\s+ -w")), " -w");
    EXPECT_TRUE(ZV_minus_F);
    EXPECT_STREQ(ZV_splitstr, ":\\s+");
    EXPECT_EQ(rest(Zorv_moreswitches("F,")), ""); // a second -F replaces the first
    EXPECT_STREQ(ZV_splitstr, ",");

    EXPECT_EQ(rest(Zorv_moreswitches("i.bak -w")), "w");
    EXPECT_STREQ(ZV_inplace, ".bak");
    EXPECT_EQ(rest(Zorv_moreswitches("i")), "");
    // A bare i stores an empty string, not null, which tells editing in place without a backup
    // from no editing at all. It also replaces the ".bak" of the earlier call.
    EXPECT_STREQ(ZV_inplace, "");
}

// Text after "=" becomes a split on commas, quoted by q with NUL as its delimiter. A C string
// cannot contain a NUL, so no character in the argument can end the quote early. A dash after M
// turns "use" into "no", and a plain m adds "()" so that nothing is imported.
TEST_F(SwitchTest, ModuleSwitchesQueuePreambleLines) {
    const struct {
        const char *text;
        // A std::string because some lines contain NUL characters. A const char pointer would end
        // the expected text at the first of them, which is also why the table adds '\0' as a
        // single character.
        std::string line;
    } cases[] = {
        {"Mstrict", "use strict"},
        {"Mstrict=vars,subs",
         std::string("use strict split(/,/,q") + '\0' + "vars,subs" + '\0' + ")"},
        {"M-warnings", " no warnings"},
        {"MFoo::Bar qw(a b)", "use Foo::Bar qw(a b)"},
        {"mFoo", "use Foo ()"},
        {"mFoo=bar", std::string("use Foo split(/,/,q") + '\0' + "bar" + '\0' + ")"},
    };
    std::vector<std::string> want;
    for (const auto &c : cases) {
        EXPECT_EQ(rest(Zorv_moreswitches(c.text)), "") << c.text;
        want.push_back(c.line);
    }
    // Compared once after the loop, since the lines pile up over the calls. This checks their
    // order too, and that a later module switch does not replace an earlier one.
    EXPECT_EQ(preamble(), want);
}

// A name is required, and it must come before any "=". A single colon is refused, so "Foo:Bar"
// fails where "Foo::Bar" is accepted. After the name, m takes nothing but "=", whereas M lets
// other text through, as in "MFoo::Bar qw(a b)".
TEST_F(SwitchTest, BadModuleSwitchesDie) {
    const struct {
        const char *text;
        const char *message;
    } cases[] = {
        {"M", "Missing argument to -M.\n"},
        {"m", "Missing argument to -m.\n"},
        {"M=foo", "Module name required with -M option.\n"},
        {"MFoo:Bar", "Invalid module name Foo:Bar with -M option: contains single ':'.\n"},
        {"mFoo bar", "Can't use ' ' after -mname.\n"},
        {"mFoo;", "Can't use ';' after -mname.\n"},
    };
    for (const auto &c : cases) {
        // These switches end the process that meets them, so each row gets a child of its own and
        // the loop can go on.
        ChildResult r = moreswitches_in_child(c.text);
        EXPECT_EQ(r.err, c.message) << c.text;
        EXPECT_NE(r.status, 0) << c.text;
    }
}

// Blanks before the directory are skipped, blanks inside it are kept and trailing ones are
// dropped. A blank followed by a dash ends the name, and the pointer handed back is already past
// that dash.
TEST_F(SwitchTest, IncludeSwitchTakesTheDirectoryUpToTheNextSwitch) {
    EXPECT_EQ(rest(Zorv_moreswitches("I /a/b -w")), "w");
    EXPECT_EQ(rest(Zorv_moreswitches("I/with space/x  ")), "");
    // The directory given last comes first: a call here puts its directory in front of those
    // already there. Directories from the command line keep their order instead, as
    // ClustersGoOnAfterTheSharedSwitches shows.
    EXPECT_EQ(inc(), (std::vector<std::string>{"/with space/x", "/a/b"}));
    ChildResult r = moreswitches_in_child("I  ");
    EXPECT_EQ(r.err, "No directory specified for -I.\n");
}

// The calls build on each other. W adds its bit to the one w has set, X then replaces both, and
// the last w must find the state that X left behind.
TEST_F(SwitchTest, WarningSwitches) {
    Zorv_moreswitches("w");
    EXPECT_EQ(ZV_dowarn, G_WARN_ON);
    // -W replaces an allocated warnings block of the compile-time statement.
    ZV_compiling.cop_warnings = Zorv_new_warnings_bitfield(WARNINGS_STD, "\x55", 1);
    Zorv_moreswitches("W");
    EXPECT_EQ(ZV_dowarn, G_WARN_ALL_ON | G_WARN_ON);
    EXPECT_EQ(ZV_compiling.cop_warnings, WARNINGS_ALL);
    Zorv_moreswitches("X");
    EXPECT_EQ(ZV_dowarn, G_WARN_ALL_OFF);
    EXPECT_EQ(ZV_compiling.cop_warnings, WARNINGS_NONE);
    Zorv_moreswitches("w"); // -w does not undo -X
    EXPECT_EQ(ZV_dowarn, G_WARN_ALL_OFF);
}

// The word characters after D (letters, digits and the underscore) are skipped without being
// interpreted, so "Dxl_9" is used up whole and "Dtls -w" stops at the blank. The run goes on after
// the warning, hence status 0.
TEST_F(SwitchTest, DebuggingFlagsOnlyWarnAndArePassedOver) {
    ChildResult r = moreswitches_in_child("Dxl_9");
    EXPECT_EQ(r.err, "Recompile zorv with -DDEBUGGING to use -D switch (did you mean -d ?)\n");
    EXPECT_EQ(r.status, 0);
    // Silences the warning for the child below, which starts with this state, and for the direct
    // call after it, which would otherwise write to the test's own stderr.
    ZV_compiling.cop_warnings = WARNINGS_NONE;
    EXPECT_EQ(moreswitches_in_child("D").err, "");
    EXPECT_EQ(rest(Zorv_moreswitches("Dtls -w")), " -w");
}

// A t directly after d sets ZORV5DB_THREADED. The name after ":" gets the prefix Devel::, and text
// after "=" becomes a split list: "Foo::Bar=a,b" turns into "use Devel::Foo::Bar
// split(/,/,q{a,b});". Without "=" the rest is copied as it stands.
TEST_F(SwitchTest, DebuggerSwitchNamesItsModuleInTheEnvironment) {
    ZV_zorvdb = 1; // the debugger's variables exist already
    EXPECT_EQ(rest(Zorv_moreswitches("dt:Foo::Bar=a,b")), "");
    EXPECT_STREQ(getenv("ZORV5DB_THREADED"), "1");
    EXPECT_STREQ(getenv("ZORV5DB"), "use Devel::Foo::Bar split(/,/,q{a,b});");
    EXPECT_EQ(rest(Zorv_moreswitches("d:Trace x")), "");
    EXPECT_STREQ(getenv("ZORV5DB"), "use Devel::Trace x");
    // Neither ":" nor "=" follows, so no module is named and "w" is handed back as the next
    // switch.
    EXPECT_EQ(rest(Zorv_moreswitches("dw")), "w");
    EXPECT_EQ(ZV_zorvdb, 1u);
}

// An unknown letter such as q gets the same message as the real switches that work on the command
// line alone. The two taint letters have a message of their own, because for them the answer
// depends on whether taint mode is already on.
TEST_F(SwitchTest, CommandLineOnlySwitchesAreRefusedOnTheShebangLine) {
    for (const char *letter : {"e", "E", "f", "S", "V", "x", "q"}) {
        ChildResult r = moreswitches_in_child(letter);
        EXPECT_EQ(r.err, std::string("Can't emulate -") + letter + " on #! line.\n");
    }
    for (const char *letter : {"t", "T"}) {
        ChildResult r = moreswitches_in_child(letter);
        EXPECT_EQ(r.err, std::string("\"-") + letter +
                             "\" is on the #! line, it must also be used on the command line.\n");
    }
    // With taint mode already on, T on the "#!" line asks for nothing new, so it is accepted and
    // the cluster goes on with "w".
    ZV_tainting = 1;
    EXPECT_EQ(rest(Zorv_moreswitches("Tw")), "w");
}

TEST_F(SwitchTest, HelpPrintsTheUsageTextAndExits) {
    ChildResult r = moreswitches_in_child("h");
    EXPECT_EQ(r.status, 0);
    // The whole text is compared, so a change to a switch's description has to be made here as
    // well. A line starts with its newline instead of ending with one, which is why the text
    // closes with a line of two blanks.
    const std::string want =
        "\nUsage: zorv [switches] [--] [programfile] [arguments]"
        "\n  -0[octal]         specify record separator (\\0, if no argument)"
        "\n  -a                autosplit mode with -n or -p (splits $_ into @F)"
        "\n  -C[number/list]   enables the listed Unicode features"
        "\n  -c                check syntax only (runs BEGIN and CHECK blocks)"
        "\n  -d[:debugger]     run program under debugger"
        "\n  -D[number/list]   set debugging flags (argument is a bit mask or alphabets)"
        "\n  -e program        one line of program (several -e's allowed, omit programfile)"
        "\n  -E program        like -e, but enables all optional features"
        "\n  -f                don't do $sitelib/sitecustomize.zl at startup"
        "\n  -F/pattern/       split() pattern for -a switch (//'s are optional)"
        "\n  -i[extension]     edit <> files in place (makes backup if extension supplied)"
        "\n  -Idirectory       specify @INC/#include directory (several -I's allowed)"
        "\n  -l[octal]         enable line ending processing, specifies line terminator"
        "\n  -[mM][-]module    execute \"use/no module...\" before executing program"
        "\n  -n                assume \"while (<>) { ... }\" loop around program"
        "\n  -p                assume loop like -n but print line also, like sed"
        "\n  -s                enable rudimentary parsing for switches after programfile"
        "\n  -S                look for programfile using PATH environment variable"
        "\n  -t                enable tainting warnings"
        "\n  -T                enable tainting checks"
        "\n  -u                dump core after parsing program"
        "\n  -U                allow unsafe operations"
        "\n  -v                print version, subversion (includes VERY IMPORTANT zorv info)"
        "\n  -V[:variable]     print configuration summary (or a single Config.zm variable)"
        "\n  -w                enable many useful warnings (RECOMMENDED)"
        "\n  -W                enable all warnings"
        "\n  -x[directory]     strip off text before #!zorv line and perhaps cd to directory"
        "\n  -X                disable all warnings"
        "\n  \n";
    EXPECT_EQ(r.err, want);
}

TEST_F(SwitchTest, VersionPrintsTheBannerAndExits) {
    ChildResult r = moreswitches_in_child("v");
    EXPECT_EQ(r.status, 0);
    const std::string head =
        "\nThis is zorv 5, version 12, subversion 3 (v5.12.3) built for x86_64-linux\n\n";
    // The start and the last two newlines are fixed. What stands between them is left open, so
    // that it can change without breaking the test.
    EXPECT_EQ(r.err.substr(0, head.size()), head);
    EXPECT_EQ(r.err.substr(r.err.size() - 2), "\n\n");
}

/* ---- the command line ---- */

struct Parsed {
    std::string scriptname;
    std::vector<std::string> argv; // what becomes @ARGV
    std::string e_script;
    bool add_read_e_script;
    bool dosearch;
    std::string cddir;
};

// Runs whole command lines through Zorv_parse_switches, either in this process to inspect the
// state they leave, or in a child when they print and exit. The state is global and outlives a
// call, so a test that parses again calls restart() in between or resets what it checks.
class CommandLineTest : public StartupTest {
  protected:
    // Builds a writable, null-terminated argv, lets the parser move argc and argv, and copies the
    // results into a Parsed. After the call argv[0] is not an argument, so the program's own
    // arguments start at index 1.
    Parsed parse(std::vector<std::string> args) {
        // Kept in a member so that the characters outlive this call, in case a switch keeps a
        // pointer into its argument. They stay valid until the next parse, and the pointers are
        // taken after store_ is complete because replacing its strings would leave them dangling.
        store_ = args;
        ptrs_.clear();
        for (std::string &a : store_)
            ptrs_.push_back(a.data());
        ptrs_.push_back(nullptr);
        int argc = (int)store_.size();
        char **argv = ptrs_.data();
        startup_switches out;
        Zorv_parse_switches(&argc, &argv, &out);
        Parsed p;
        p.scriptname = out.scriptname;
        for (int i = 1; i < argc; i++)
            p.argv.push_back(argv[i]);
        // However many words were taken off, the array must still end in null at the new argc, as
        // a C program expects.
        EXPECT_EQ(argv[argc], nullptr);
        p.e_script = ZV_e_script ? str(ZV_e_script) : "<none>";
        p.add_read_e_script = out.add_read_e_script;
        p.dosearch = out.dosearch;
        p.cddir = out.cddir ? out.cddir : "<none>";
        return p;
    }

    // For command lines that end the process. The callback captures nothing, so the arguments wait
    // in a static vector, and the parser's results are dropped: output and exit status are what
    // counts here.
    static ChildResult parse_in_child(std::vector<std::string> args) {
        static std::vector<std::string> store;
        store = std::move(args);
        return run_with_stdout(
            [](void *) {
                std::vector<char *> ptrs;
                for (std::string &a : store)
                    ptrs.push_back(a.data());
                ptrs.push_back(nullptr);
                int argc = (int)store.size();
                char **argv = ptrs.data();
                startup_switches out;
                Zorv_parse_switches(&argc, &argv, &out);
            },
            nullptr);
    }

  private:
    std::vector<std::string> store_;
    std::vector<char *> ptrs_;
};

TEST_F(CommandLineTest, ProgramTextProgramNameAndArguments) {
    using V = std::vector<std::string>;
    // In the cluster "-le" the e is last, so the next word is the program text. A newline is added
    // to it, and "a" is left as the program's argument.
    Parsed p = parse({"zorv", "-le", "print 1", "a"});
    EXPECT_TRUE(ZV_minus_l);
    EXPECT_EQ(p.e_script, "print 1\n");
    EXPECT_TRUE(p.add_read_e_script);
    EXPECT_EQ(p.scriptname, "/dev/null");
    EXPECT_EQ(p.argv, V{"a"});
    restart();

    // Whatever follows e in the same word is program text, so this l is code and not a switch.
    p = parse({"zorv", "-el"});
    EXPECT_FALSE(ZV_minus_l);
    EXPECT_EQ(p.e_script, "l\n");
    EXPECT_EQ(p.argv, V{});
    restart();

    // Texts from -e and -E are joined in order, one line for each. The first word that is not a
    // switch ends the parsing, so "-y" reaches the program untouched.
    p = parse({"zorv", "-e", "a", "-Eb", "x", "-y"});
    EXPECT_EQ(p.e_script, "a\nb\n");
    EXPECT_TRUE(ZV_minus_E);
    EXPECT_EQ(p.argv, (V{"x", "-y"}));
    restart();

    // After "--" the next word is the program name even if it starts with a dash, and a trailing
    // blank as in "-- " makes no difference. A lone "-", or no name at all, gives the name "-".
    const struct {
        std::vector<std::string> args;
        const char *scriptname;
        std::vector<std::string> argv;
        U8 dowarn;
    } cases[] = {
        // Switches after the program name are the program's.
        {{"zorv", "prog.zv", "a", "-w"}, "prog.zv", {"a", "-w"}, 0},
        {{"zorv", "-w", "--", "-x"}, "-x", {}, G_WARN_ON},
        {{"zorv", "-- ", "-w"}, "-w", {}, 0},
        {{"zorv", "-", "a"}, "-", {"a"}, 0},
        {{"zorv", "-c"}, "-", {}, 0},
        {{"zorv"}, "-", {}, 0},
    };
    for (const auto &c : cases) {
        // There is no restart() between rows, so the flag that "-w" sets in the second row would
        // otherwise still be there in the third.
        ZV_dowarn = 0;
        p = parse(c.args);
        EXPECT_EQ(p.scriptname, c.scriptname) << c.args.size();
        EXPECT_EQ(p.argv, c.argv) << c.scriptname;
        EXPECT_EQ(p.e_script, "<none>");
        EXPECT_EQ(ZV_dowarn, c.dowarn) << c.scriptname;
    }
}

TEST_F(CommandLineTest, SwitchesOnlyTheCommandLineHandles) {
    // The rest of the word after x is the directory, while S, f and t share a cluster. With -V the
    // word "prog" is taken off although it does not become the script name, so "arg" alone
    // remains.
    Parsed p = parse({"zorv", "-xdir", "-Sft", "-V", "prog", "arg"});
    EXPECT_TRUE(ZV_doextract);
    EXPECT_EQ(p.cddir, "dir");
    EXPECT_TRUE(p.dosearch);
    EXPECT_TRUE(ZV_tainting);
    EXPECT_EQ(ZV_taint_warn, 1);
    EXPECT_EQ(p.scriptname, "/dev/null"); // -V reads no program
    EXPECT_EQ(p.argv, std::vector<std::string>{"arg"});
    EXPECT_EQ(preamble(), std::vector<std::string>{"use Config; Config::_V()"});
    restart();

    // A bare -x leaves the directory null. In "-Tt" the T comes first, so the later t must not
    // weaken the checks to warnings again.
    p = parse({"zorv", "-x", "-Tt", "-V:osname archname"});
    EXPECT_EQ(p.cddir, "<none>");
    EXPECT_EQ(ZV_taint_warn, 0); // -T turns warnings-only taint mode into checks
    EXPECT_EQ(preamble(),
              std::vector<std::string>{std::string("use Config; Config::config_vars(qw") + '\0' +
                                       "osname archname" + '\0' + ")"});
}

TEST_F(CommandLineTest, ClustersGoOnAfterTheSharedSwitches) {
    // A switch that takes digits uses up just its digits: "l0" ends the first cluster, and
    // "-0777c" goes on to c. For a bare "-I" the next word is the directory.
    parse({"zorv", "-wanl0", "-I/inc", "-I", "/next", "-0777c"});
    EXPECT_EQ(ZV_dowarn, G_WARN_ON);
    EXPECT_TRUE(ZV_minus_a && ZV_minus_n && ZV_minus_l && ZV_minus_c);
    EXPECT_EQ(str(ZV_ors_sv), std::string(1, '\0'));
    EXPECT_FALSE(SvOK(ZV_rs));
    EXPECT_EQ(inc(), (std::vector<std::string>{"/inc", "/next"}));
}

// The message names the letter that failed and not the whole cluster, so "-wq" reports "-q". A
// long option is shown in full. A tab after the dash is an error here, although Zorv_moreswitches
// itself takes a tab as the end of a cluster. An empty word after -I counts as missing.
TEST_F(CommandLineTest, ErrorsNameTheSwitch) {
    const struct {
        std::vector<std::string> args;
        const char *message;
    } cases[] = {
        {{"zorv", "--foo"}, "Unrecognized switch: --foo  (-h will show valid options).\n"},
        {{"zorv", "-wq"}, "Unrecognized switch: -q  (-h will show valid options).\n"},
        {{"zorv", "-\tw"}, "Unrecognized switch: -\tw  (-h will show valid options).\n"},
        {{"zorv", "-e"}, "No code specified for -e.\n"},
        {{"zorv", "-wE"}, "No code specified for -E.\n"},
        {{"zorv", "-I"}, "No directory specified for -I.\n"},
        {{"zorv", "-I", ""}, "No directory specified for -I.\n"},
    };
    for (const auto &c : cases) {
        ChildResult r = parse_in_child(c.args);
        EXPECT_EQ(r.err, c.message) << c.args[1];
        EXPECT_NE(r.status, 0) << c.args[1];
    }
}

TEST_F(CommandLineTest, LongVersionAndHelp) {
    ChildResult r = parse_in_child({"zorv", "--version"});
    EXPECT_EQ(r.status, 0);
    // rfind with position 0 can match at the very start or not at all, so this is a test for a
    // prefix.
    EXPECT_EQ(r.err.rfind("\nThis is zorv 5, version 12, subversion 3 (v5.12.3)", 0), 0u);
    // The long options are recognised after other switches as well, not just as the first word.
    r = parse_in_child({"zorv", "-w", "--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err.rfind("\nUsage: zorv [switches] [--] [programfile] [arguments]\n  -0", 0), 0u);
}

/* ---- ZORV5OPT ---- */

TEST_F(CommandLineTest, Zorv5optActsLikeItsSwitches) {
    // Blanks before and between the words are skipped, and the lone dash at the end adds nothing.
    setenv("ZORV5OPT", "  -w -Mstrict  -U -", 1);
    parse({"zorv", "prog"});
    EXPECT_EQ(ZV_dowarn, G_WARN_ON);
    EXPECT_TRUE(ZV_unsafe);
    EXPECT_EQ(preamble(), std::vector<std::string>{"use strict"});
    EXPECT_STREQ(getenv("ZORV5OPT"), "  -w -Mstrict  -U -"); // never written to
    // ZV_unsafe is set at this point. The next case expects it to be false, so the state has to be
    // renewed first.
    restart();

    // One switch per word: the rest of a cluster is not read.
    setenv("ZORV5OPT", "-wU", 1);
    parse({"zorv"});
    EXPECT_EQ(ZV_dowarn, G_WARN_ON);
    EXPECT_FALSE(ZV_unsafe);
    restart();

    // Unlike T, the t switch needs no special place here and turns on the mode that warns.
    setenv("ZORV5OPT", "-t", 1);
    parse({"zorv"});
    EXPECT_TRUE(ZV_tainting);
    EXPECT_EQ(ZV_taint_warn, 1);
}

TEST_F(CommandLineTest, Zorv5optUnderTaintMode) {
    // A leading -T turns taint mode on and the rest is ignored.
    setenv("ZORV5OPT", " -T -w", 1);
    // The blank before -T does not stop it from being the leading switch. The warning flag stays
    // 0, which shows that "-w" was passed over.
    parse({"zorv"});
    EXPECT_TRUE(ZV_tainting);
    EXPECT_EQ(ZV_taint_warn, 0);
    EXPECT_EQ(ZV_dowarn, 0);
    restart();
    // With taint mode on from the command line the variable is not read at all.
    setenv("ZORV5OPT", "-w", 1);
    parse({"zorv", "-T"});
    EXPECT_EQ(ZV_dowarn, 0);
}

// The words are handled from left to right, so in "-w -l" the first is accepted before the second
// is refused. The message gives one character after the dash: "-e1" reports "-e" and "--w" reports
// "--".
TEST_F(CommandLineTest, Zorv5optErrors) {
    const struct {
        const char *value;
        const char *message;
    } cases[] = {
        {"-e1", "Illegal switch in ZORV5OPT: -e.\n"},
        {"-w -l", "Illegal switch in ZORV5OPT: -l.\n"},
        {"--w", "Illegal switch in ZORV5OPT: --.\n"},
        {"-w -T", "Illegal switch in ZORV5OPT: -T.\n"}, // only a leading -T counts
    };
    for (const auto &c : cases) {
        // The last argument, 1, lets setenv overwrite the value of the previous row.
        setenv("ZORV5OPT", c.value, 1);
        ChildResult r = parse_in_child({"zorv"});
        EXPECT_EQ(r.err, c.message) << c.value;
        EXPECT_NE(r.status, 0) << c.value;
    }
}

/* ---- Internals::V and -u ---- */

TEST_F(SwitchTest, InternalsVPushesTheBuildFacts) {
    // Sets up the stack as a caller would: a mark, one argument above it, and the stack pointer
    // stored back before the call.
    SV **sp = ZV_stack_sp;
    push_mark(sp);
    *++sp = Zorv_sv_2mortal(Zorv_newSVpvn("ignored", 7));
    ZV_stack_sp = sp;
    // An index and not a pointer, because the stack may move if it grows during the call. It names
    // the slot below the argument: with the argument at 5 base is 4, and the three results are at
    // 5, 6 and 7.
    const I32 base = (I32)(ZV_stack_sp - ZV_stack_base) - 1;
    Zorv_Internals_V(nullptr);
    // The results replace the argument instead of following it. ASSERT stops the test here if
    // their number is wrong, as the lines below read those slots.
    ASSERT_EQ(ZV_stack_sp - ZV_stack_base, base + 3);
    EXPECT_EQ(str(ZV_stack_base[base + 1]),
              " USE_64_BIT_ALL USE_64_BIT_INT USE_LARGE_FILES USE_ZORVIO");
    const std::string more = str(ZV_stack_base[base + 2]);
    EXPECT_EQ(more.size(), 74u);
    EXPECT_EQ(more.rfind(" ZORV_DONT_CREATE_GVSV", 0), 0u);
    const std::string compiled = str(ZV_stack_base[base + 3]);
    // "Compiled at " takes 12 of the 32 characters. The other 20 change with the build, so their
    // number is checked and not their text.
    EXPECT_EQ(compiled.size(), 32u);
    EXPECT_EQ(compiled.rfind("Compiled at ", 0), 0u);
    EXPECT_TRUE(SvTEMP(ZV_stack_base[base + 3]));
    // Takes the results off again, so that the stack is as it was before the mark was pushed.
    ZV_stack_sp = ZV_stack_base + base;
}

TEST_F(SwitchTest, UnexecAbortsTheProcess) {
    ChildResult r = run_in_child(
        [](void *) {
            const struct rlimit none = {0, 0};
            // The abort is expected, so the core size limit is set to zero first to keep the test
            // from leaving a core file.
            setrlimit(RLIMIT_CORE, &none);
            Zorv_my_unexec();
        },
        nullptr);
    // A child ended by a signal is reported as 128 plus the signal number, 134 for SIGABRT on
    // Linux.
    EXPECT_EQ(r.status, 128 + SIGABRT);
}

} // namespace
