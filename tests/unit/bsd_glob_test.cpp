// The pattern engine's flags, which the built-in glob op does not pass.
#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "../../ext/File-Glob/bsd_glob.h"

namespace {

class BsdGlobTest : public ::testing::Test {
  protected:
    std::string dir;

    void SetUp() override {
        const char *tmp = getenv("TMPDIR");
        // An empty TMPDIR counts as unset. mkdtemp writes the final name over the X characters in
        // place, so it needs the string's own buffer.
        std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/bsdglobXXXXXX";
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
        // Several names are themselves pattern characters, which lets a case tell a literal match
        // from a special one.
        for (const char *name : {"a", "*", "]", "-", "}b", ".dot", "back\\"})
            touch(name);
        mkdir((dir + "/d").c_str(), 0755);
        // The link target is relative to the fixture directory, so l leads to the directory d
        // beside it.
        ASSERT_EQ(symlink("d", (dir + "/l").c_str()), 0);
        mkdir((dir + "/sort").c_str(), 0755);
        for (const char *name : {"sort/A", "sort/a", "sort/B", "sort/c", "sort/\xe9"})
            touch(name);
    }
    void TearDown() override {
        std::string cmd = "rm -rf '" + dir + "'";
        ASSERT_EQ(system(cmd.c_str()), 0);
    }
    void touch(const std::string &name) {
        const int fd = open((dir + "/" + name).c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0) << name;
        close(fd);
    }
    // The names found for dir/pattern, with the directory taken off again.
    std::vector<std::string> run(const std::string &pattern, int flags, int *rc = nullptr,
                                 int (*errfunc)(const char *, int) = nullptr) {
        // The record is passed in unset, so this relies on bsd_glob to fill in count, offset and
        // vector, also when it returns an error.
        glob_t g;
        const std::string full = dir + "/" + pattern;
        const int r = bsd_glob(full.c_str(), flags, errfunc, &g);
        if (rc)
            *rc = r;
        std::vector<std::string> out;
        for (int i = 0; i < g.gl_pathc; i++) {
            // Results begin at gl_offs. A path that does not start with the directory is kept
            // whole, so an unexpected result shows up in the comparison.
            std::string p = g.gl_pathv[g.gl_offs + i];
            out.push_back(p.compare(0, dir.size() + 1, dir + "/") == 0 ? p.substr(dir.size() + 1)
                                                                       : p);
        }
        // The vector may be null when nothing was found; otherwise a null pointer must follow the
        // last path.
        if (g.gl_pathv) {
            EXPECT_EQ(g.gl_pathv[g.gl_offs + g.gl_pathc], nullptr);
        }
        bsd_globfree(&g);
        EXPECT_EQ(g.gl_pathv, nullptr);
        bsd_globfree(&g); // a freed record may be freed again
        return out;
    }
};

using V = std::vector<std::string>;

TEST_F(BsdGlobTest, PatternsAndFlags) {
    struct Case {
        const char *pattern;
        int flags;
        // Order counts: names are sorted within each brace alternative, while the alternatives
        // keep the order in which they are written.
        V want;
    };
    // Inside brackets, commas and braces are plain characters, so {a,[,}]b} has the alternatives a
    // and [,}]b, and the second finds }b. A leading dot must be matched by a literal dot, which is
    // why [.]* finds nothing. A ] placed first or a - placed last in a set stands for itself. Byte
    // 0xe9 sorts last by default but first under GLOB_ALPHASORT.
    const Case cases[] = {
        {"{}x", GLOB_BRACE | GLOB_NOCHECK, {"x"}},
        {"a{b", GLOB_BRACE, {"a"}},
        {"{a,[,}]b}", GLOB_BRACE, {"a", "}b"}},
        {"{-,a}", GLOB_BRACE, {"-", "a"}},
        {"{a,-}", GLOB_BRACE, {"a", "-"}},
        {"*", 0, {"*", "-", "]", "a", "back\\", "d", "l", "sort", "}b"}},
        {".*", 0, {".", "..", ".dot"}},
        {"[.]*", 0, {}},
        {"[!a]", 0, {"*", "-", "]", "d", "l"}},
        {"[]a]", 0, {"]", "a"}},
        {"[a-]", 0, {"-", "a"}},
        {"[", GLOB_NOCHECK, {"["}},
        {"[abc", GLOB_NOCHECK, {"[abc"}},
        {"[!", GLOB_NOCHECK, {"[!"}},
        {"\\*", GLOB_QUOTE, {"*"}},
        {"\\*", 0, {}},
        {"back\\", GLOB_QUOTE, {"back\\"}},
        {"\\a\\*\\?", GLOB_QUOTE | GLOB_NOCHECK, {"a*?"}},
        {"x**y", GLOB_NOCHECK, {"x**y"}},
        {"d", GLOB_MARK, {"d/"}},
        {"l", GLOB_MARK, {"l/"}},
        {"d/", GLOB_MARK, {"d/"}},
        {"a", GLOB_MARK, {"a"}},
        {"nosuch", GLOB_NOMAGIC, {"nosuch"}},
        {"nosuch*", GLOB_NOMAGIC, {}},
        {"sort/*", 0, {"sort/A", "sort/B", "sort/a", "sort/c", "sort/\xe9"}},
        {"sort/*", GLOB_ALPHASORT, {"sort/\xe9", "sort/A", "sort/a", "sort/B", "sort/c"}},
        {"sort/[b]", GLOB_NOCASE, {"sort/B"}},
        {"sort/b", GLOB_NOCASE, {}}, // a segment without special characters is not read
        {"sort/[b-c]", GLOB_NOCASE, {"sort/B", "sort/c"}},
        {"sort/[b-c]", 0, {"sort/c"}},
    };
    for (const Case &c : cases) {
        // Finding nothing is no error: the cases with an empty result must return 0 as well.
        int rc = -99;
        EXPECT_EQ(run(c.pattern, c.flags, &rc), c.want) << c.pattern << " flags " << c.flags;
        EXPECT_EQ(rc, 0) << c.pattern;
    }
    glob_t g;
    // Only the whole pattern {} is literal.
    ASSERT_EQ(bsd_glob("{}", GLOB_BRACE | GLOB_NOCHECK, nullptr, &g), 0);
    ASSERT_EQ(g.gl_pathc, 1);
    EXPECT_EQ(std::string(g.gl_pathv[0]), "{}");
    bsd_globfree(&g);
    // Unsorted names come in directory order, which is not fixed, so only the counts are checked.
    bsd_glob((dir + "/sort/*").c_str(), GLOB_NOSORT, nullptr, &g);
    EXPECT_EQ(g.gl_pathc, 5);
    EXPECT_EQ(g.gl_matchc, 5);
    EXPECT_EQ(g.gl_flags, GLOB_NOSORT);
    bsd_globfree(&g);
}

TEST_F(BsdGlobTest, Tilde) {
    const char *old = getenv("HOME");
    // Copied because setenv may invalidate the pointer from getenv; afterwards old is only tested
    // for null.
    std::string saved = old ? old : "";
    setenv("HOME", dir.c_str(), 1);
    glob_t g;
    ASSERT_EQ(bsd_glob("~/[a]", GLOB_TILDE, nullptr, &g), 0);
    ASSERT_EQ(g.gl_pathc, 1);
    EXPECT_EQ(std::string(g.gl_pathv[0]), dir + "/a");
    bsd_globfree(&g);
    // Without a match the expanded pattern comes back, its stars collapsed.
    ASSERT_EQ(bsd_glob("~/x**y", GLOB_TILDE | GLOB_NOCHECK, nullptr, &g), 0);
    ASSERT_EQ(g.gl_pathc, 1);
    EXPECT_EQ(std::string(g.gl_pathv[0]), dir + "/x*y");
    // gl_matchc counts real matches, so it tells a pattern handed back by GLOB_NOCHECK from a path
    // that was found.
    EXPECT_EQ(g.gl_matchc, 0);
    bsd_globfree(&g);
    ASSERT_EQ(bsd_glob("~", GLOB_TILDE | GLOB_NOCHECK, nullptr, &g), 0);
    EXPECT_EQ(std::string(g.gl_pathv[0]), dir);
    bsd_globfree(&g);
    // An unknown user leaves the tilde in place, and the pattern comes back unexpanded.
    ASSERT_EQ(bsd_glob("~nosuchuser_zz/x", GLOB_TILDE | GLOB_NOCHECK, nullptr, &g), 0);
    EXPECT_EQ(std::string(g.gl_pathv[0]), "~nosuchuser_zz/x");
    bsd_globfree(&g);
    ASSERT_EQ(bsd_glob("~root", GLOB_TILDE | GLOB_NOCHECK, nullptr, &g), 0);
    EXPECT_EQ(std::string(g.gl_pathv[0]), "/root");
    bsd_globfree(&g);
    // A quoted tilde is not expanded, and the backslash is removed from the returned pattern.
    ASSERT_EQ(bsd_glob("\\~", GLOB_TILDE | GLOB_QUOTE | GLOB_NOCHECK, nullptr, &g), 0);
    EXPECT_EQ(std::string(g.gl_pathv[0]), "~");
    bsd_globfree(&g);
    if (old)
        setenv("HOME", saved.c_str(), 1);
    else
        unsetenv("HOME");
}

std::string errpath;
int errnum;
// Records the latest failure and returns 0, which lets the scan go on unless GLOB_ERR is set.
int S_go_on(const char *path, int error) {
    errpath = path;
    errnum = error;
    return 0;
}
// A nonzero return ends the scan even without GLOB_ERR.
int S_stop(const char *, int) {
    return 1;
}

TEST_F(BsdGlobTest, DirectoryErrors) {
    int rc = -99;
    EXPECT_EQ(run("missing/*", 0, &rc), V{});
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(run("missing/*", GLOB_ERR, &rc), V{});
    EXPECT_EQ(rc, 0) << "GLOB_ERR needs a callback";
    EXPECT_EQ(run("missing/*", 0, &rc, S_go_on), V{});
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(errpath, dir + "/missing/");
    EXPECT_EQ(errnum, ENOENT);
    run("missing/*", GLOB_ERR, &rc, S_go_on);
    EXPECT_EQ(rc, GLOB_ABEND);
    // Here a is a regular file, so opening it as a directory fails and the callback is asked.
    run("a/*", 0, &rc, S_stop);
    EXPECT_EQ(rc, GLOB_ABEND);
    // The path found before the failure stays in the result, while the last alternative, which
    // would match the file ], is not tried.
    EXPECT_EQ(run("{a,missing/*,]}", GLOB_BRACE, &rc, S_stop), V{"a"});
    EXPECT_EQ(rc, GLOB_ABEND) << "a failing alternative ends the expansion";
}

TEST_F(BsdGlobTest, LimitBoundsTheResult) {
    // 2^18 alternatives, each returned by NOCHECK: the vector passes the bound.
    std::string pattern;
    for (int i = 0; i < 18; i++)
        pattern += "{a,b}";
    glob_t g;
    EXPECT_EQ(bsd_glob(pattern.c_str(), GLOB_BRACE | GLOB_NOCHECK | GLOB_LIMIT, nullptr, &g),
              GLOB_NOSPACE);
    // The count stops 67 short of the 262144 alternatives. What was collected up to then stays
    // valid and still has to be freed.
    EXPECT_EQ(g.gl_pathc, 262077);
    EXPECT_EQ(std::string(g.gl_pathv[0]), std::string(18, 'a'));
    bsd_globfree(&g);
}

int opens;
void *S_opendir(const char *path) {
    opens++;
    return opendir(path);
}

TEST_F(BsdGlobTest, AlternativeDirectoryFunctions) {
    // Must start zeroed: with GLOB_ALTDIRFUNC the function pointers are taken from the record, and
    // null selects the default.
    glob_t g = {};
    g.gl_opendir = S_opendir;
    opens = 0;
    // The functions left null are the platform's.
    ASSERT_EQ(bsd_glob((dir + "/[a]").c_str(), GLOB_ALTDIRFUNC, nullptr, &g), 0);
    EXPECT_EQ(g.gl_pathc, 1);
    // Only the last segment has special characters, so only the fixture directory is opened, and
    // once.
    EXPECT_EQ(opens, 1);
    bsd_globfree(&g);
}

} // namespace
