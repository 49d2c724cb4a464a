// The module search list: groups with their sub-directories, the environment,
// taint mode, the order of all sources, and the build tree's library.
#include <sys/stat.h>

#include "startup_fixture.h"

namespace {

using V = std::vector<std::string>;

const V builtin_suffixes = {
    "/lib/zorv5/site_zorv/5.12.3/x86_64-linux",
    "/lib/zorv5/site_zorv/5.12.3",
    "/lib/zorv5/5.12.3/x86_64-linux",
    "/lib/zorv5/5.12.3",
};

class IncTest : public StartupTest {
  protected:
    void SetUp() override {
        StartupTest::SetUp();
        root_ = temp_dir();
        // a has every sub-directory; b has the version one, and a plain file where
        // the architecture one would be.
        for (const char *d :
             {"/a", "/a/5.12.3", "/a/5.12.3/x86_64-linux", "/a/x86_64-linux", "/b", "/b/5.12.3"})
            mkdir((root_ + d).c_str(), 0755);
        FILE *f = fopen((root_ + "/b/x86_64-linux").c_str(), "w");
        fclose(f);
    }

    // @INC without the built-in directories, which must close it in their order.
    V inc_before_builtins() {
        V all = inc();
        EXPECT_GE(all.size(), builtin_suffixes.size());
        if (all.size() < builtin_suffixes.size())
            return all;
        const size_t n = all.size() - builtin_suffixes.size();
        const std::string &first = all[n];
        const std::string prefix = first.substr(0, first.size() - builtin_suffixes[0].size());
        for (size_t i = 0; i < builtin_suffixes.size(); i++)
            EXPECT_EQ(all[n + i], prefix + builtin_suffixes[i]);
        return V(all.begin(), all.begin() + (long)n);
    }

    std::string root_;
};

TEST_F(IncTest, Zorv5libBringsExistingSubDirectories) {
    const std::string a = root_ + "/a", b = root_ + "/b";
    setenv("ZORV5LIB", (a + "::" + b + ":").c_str(), 1);
    setenv("ZORVLIB", "/ignored", 1);
    Zorv_init_zorvlib();
    EXPECT_EQ(inc_before_builtins(), (V{a + "/5.12.3/x86_64-linux", a + "/5.12.3",
                                        a + "/x86_64-linux", a, b + "/5.12.3", b}));
}

TEST_F(IncTest, ZorvlibElementsComeAlone) {
    const std::string a = root_ + "/a";
    setenv("ZORVLIB", ("/x:" + a).c_str(), 1);
    Zorv_init_zorvlib();
    EXPECT_EQ(inc_before_builtins(), (V{"/x", a}));
}

TEST_F(IncTest, TaintModeReadsNeitherVariableAndTheCurrentDirectoryIsNeverAdded) {
    setenv("ZORV5LIB", "/x", 1);
    setenv("ZORVLIB", "/y", 1);
    ZV_tainting = 1;
    Zorv_init_zorvlib();
    EXPECT_EQ(inc_before_builtins(), V{});
    restart();
    Zorv_init_zorvlib();
    for (const std::string &dir : inc())
        EXPECT_NE(dir, ".");
}

TEST_F(IncTest, OrderOfEverySource) {
    const std::string a = root_ + "/a";
    setenv("ZORV5OPT", "-I/opt1 -I/opt2", 1);
    setenv("ZORV5LIB", "/env", 1);
    std::string cmd1 = "-I/cmd1", cmd2 = "-I", cmd3 = a, prog = "prog";
    std::string zorv = "zorv";
    char *args[] = {zorv.data(), cmd1.data(), cmd2.data(), cmd3.data(), prog.data(), nullptr};
    int argc = 5;
    char **argv = args;
    startup_switches out;
    Zorv_parse_switches(&argc, &argv, &out);
    Zorv_init_zorvlib();
    // The "#!" line, read later: each group goes to the front as it is read.
    const std::string shebang = "I/she1 -I" + a + " -w";
    const char *s = Zorv_moreswitches(shebang.c_str());
    ASSERT_NE(s, nullptr);
    s = Zorv_moreswitches(s);
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s, "w");
    const V a_group = {a + "/5.12.3/x86_64-linux", a + "/5.12.3", a + "/x86_64-linux", a};
    V want = a_group;
    want.push_back("/she1");
    for (const char *d : {"/opt2", "/opt1", "/cmd1"})
        want.push_back(d);
    want.insert(want.end(), a_group.begin(), a_group.end());
    want.push_back("/env");
    EXPECT_EQ(inc_before_builtins(), want);
}

TEST_F(IncTest, BuildTreeLibraryIsFoundBesideTheExecutable) {
    EXPECT_EQ(S_build_tree_libdir((root_ + "/zorv").c_str()), nullptr);
    mkdir((root_ + "/lib").c_str(), 0755);
    SV *dir = S_build_tree_libdir((root_ + "/zorv").c_str());
    EXPECT_EQ(str(dir), root_ + "/lib");
    SvREFCNT_dec(dir);
    EXPECT_EQ(S_build_tree_libdir("zorv"), nullptr);
    // A file named lib is not a library directory.
    const std::string other = temp_dir();
    fclose(fopen((other + "/lib").c_str(), "w"));
    EXPECT_EQ(S_build_tree_libdir((other + "/zorv").c_str()), nullptr);
}

TEST_F(IncTest, InstalledTreeFindsItsOwnLibraryWhereverItLies) {
    SV *prefix = S_install_prefix("zorv");
    const std::string configured = str(prefix);
    SvREFCNT_dec(prefix);
    EXPECT_FALSE(configured.empty());
    // No lib/zorv5 above bin/: the configured prefix.
    mkdir((root_ + "/bin").c_str(), 0755);
    prefix = S_install_prefix((root_ + "/bin/zorv").c_str());
    EXPECT_EQ(str(prefix), configured);
    SvREFCNT_dec(prefix);
    mkdir((root_ + "/lib").c_str(), 0755);
    mkdir((root_ + "/lib/zorv5").c_str(), 0755);
    prefix = S_install_prefix((root_ + "/bin/zorv").c_str());
    EXPECT_EQ(str(prefix), root_);
    SvREFCNT_dec(prefix);
    // Only a program in a bin/ folder is an installed one.
    prefix = S_install_prefix((root_ + "/lib/zorv").c_str());
    EXPECT_EQ(str(prefix), configured);
    SvREFCNT_dec(prefix);
}

} // namespace
