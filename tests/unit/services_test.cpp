// The small services: normalising and formatting broken-down time, the -C
// letters, the PATH search, bounded formatting, the current directory and the
// vtable accessor.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "harness.h"

namespace {

// Takes the full year and a zero-based month, so make_tm(2011, 1, 31) means 31 February 2011. The
// yday default of -1 and the fixed wday of -1 are both out of range, so normalising has to work
// them out from the date.
struct tm make_tm(int year, int mon, int mday, int hour = 0, int min = 0, int sec = 0,
                  int yday = -1) {
    struct tm t {};
    t.tm_year = year - 1900;
    t.tm_mon = mon;
    t.tm_mday = mday;
    t.tm_hour = hour;
    t.tm_min = min;
    t.tm_sec = sec;
    t.tm_yday = yday;
    t.tm_wday = -1;
    return t;
}

// Undoes the struct tm offsets for printing: a tm_year of 111 with a tm_mon of 1 comes out as
// 2011-02.
std::string ymd(const struct tm &t) {
    char buf[64];
    snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d yday %d wday %d", t.tm_year + 1900,
             t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, t.tm_yday, t.tm_wday);
    return buf;
}

// Unlike make_tm, year here is already counted from 1900, so 111 is 2011. The result is copied
// into a std::string so that the returned buffer can be freed here.
std::string strftime_of(const char *fmt, int sec, int min, int hour, int mday, int mon, int year) {
    char *s = Zorv_my_strftime(fmt, sec, min, hour, mday, mon, year, -1, -1, 0);
    if (!s)
        return "(null)";
    std::string r(s);
    Zorv_safesysfree(s);
    return r;
}

// Runs f in a child because the call under test is expected to end its process. Only the message
// is kept: the text is cut at the first " at ", and when there is none the whole text stays and a
// closing full stop and newline are dropped.
std::string dies_with(void (*f)(void *), void *arg) {
    ChildResult r = run_in_child(f, arg);
    EXPECT_NE(r.status, 0) << r.err;
    std::string m = r.err.substr(0, r.err.find(" at "));
    if (m.size() >= 2 && m.compare(m.size() - 2, 2, ".\n") == 0)
        m.resize(m.size() - 2);
    return m;
}

// Adapts the parser to the void * signature run_in_child needs. The parser moves the pointer it is
// given, so it gets the address of a local copy.
void parse_opts(void *arg) {
    const char *p = (const char *)arg;
    Zorv_parse_unicode_opts(&p);
}

// The final 1 makes a failed search fatal; with 0 the same failure returns null.
void find_on_path(void *arg) {
    Zorv_find_script((const char *)arg, true, nullptr, 1);
}

} // namespace

TEST_F(ZorvTest, MiniMktimeNormalises) {
    // Out-of-range fields carry into their neighbours: 31 February 2011 is three days past the
    // 28th, hence 3 March, and 25:61 becomes 02:01 the next day. A second of 60 at 23:59 stays as
    // it is. With month and day both 0, a given yday decides the date: 59 in 2012 is 29 February.
    struct {
        struct tm in;
        const char *want;
    } cases[] = {
        {make_tm(2011, 1, 31), "2011-03-03 00:00:00 yday 61 wday 4"},
        {make_tm(2012, 2, 0), "2012-02-29 00:00:00 yday 59 wday 3"},
        {make_tm(2011, 2, 0), "2011-02-28 00:00:00 yday 58 wday 1"},
        {make_tm(2016, 11, 31, 23, 59, 60), "2016-12-31 23:59:60 yday 365 wday 6"},
        {make_tm(2000, 0, 1, 0, 0, -1), "1999-12-31 23:59:59 yday 364 wday 5"},
        {make_tm(2012, 0, 0, 0, 0, 0, 59), "2012-02-29 00:00:00 yday 59 wday 3"},
        {make_tm(2000, 0, 1, 0, 0, 86400 * 366), "2001-01-01 00:00:00 yday 0 wday 1"},
        {make_tm(2011, 0, 1, 25, 61), "2011-01-02 02:01:00 yday 1 wday 0"},
    };
    // Taken by reference because the call rewrites the struct in place.
    for (auto &c : cases) {
        Zorv_mini_mktime(&c.in);
        EXPECT_EQ(ymd(c.in), c.want);
    }
    struct tm t = make_tm(2011, 0, 1);
    t.tm_wday = 3;
    Zorv_mini_mktime(&t);
    EXPECT_EQ(t.tm_wday, 3) << "a day of week in range is kept";
}

TEST_F(ZorvTest, MyStrftimeFormatsTheNormalisedTime) {
    EXPECT_EQ(strftime_of("", 0, 0, 0, 1, 0, 111), "");
    EXPECT_EQ(strftime_of("%Y-%m-%d %H:%M:%S", 0, 0, 0, 31, 1, 111), "2011-03-03 00:00:00");
    EXPECT_EQ(strftime_of("%j %a", 0, 0, 0, 0, 0, 100), "365 Fri");
    // Output past the first 64 bytes comes from a retry in a larger buffer.
    std::string fmt, want;
    for (int i = 0; i < 10; i++) {
        fmt += "%Y-%m-%d ";
        want += "2011-03-03 ";
    }
    EXPECT_EQ(strftime_of(fmt.c_str(), 0, 0, 0, 3, 2, 111), want);
}

TEST_F(ZorvTest, UnicodeOptionLetters) {
    // used is how far the pointer moved. Letters combine by OR, i (8) and o (0x10) giving 0x18. A
    // newline after letters is consumed, a carriage return after a number is not, and a space ends
    // the option.
    struct {
        const char *text;
        U32 want;
        size_t used;
    } cases[] = {
        {"", 0x5f, 0},  {"SDL", 0x5f, 3}, {"7", 7, 1},    {"IOE", 7, 3},     {"io\n", 0x18, 3},
        {"A", 0x20, 1}, {"a", 0x100, 1},  {"S -w", 7, 1}, {"511", 0x1ff, 3}, {"24\r", 24, 2},
    };
    for (auto &c : cases) {
        const char *p = c.text;
        EXPECT_EQ(Zorv_parse_unicode_opts(&p), c.want) << c.text;
        EXPECT_EQ((size_t)(p - c.text), c.used) << c.text;
    }
    // 511 is accepted above, so 512 is the first number past the limit.
    EXPECT_EQ(dies_with(parse_opts, (void *)"512"), "Unknown Unicode option value 512");
    EXPECT_EQ(dies_with(parse_opts, (void *)"Z"), "Unknown Unicode option letter 'Z'");
    EXPECT_EQ(dies_with(parse_opts, (void *)"7x"), "Unknown Unicode option letter 'x'");
}

TEST_F(ZorvTest, FindScriptSearchesPath) {
    char tmpl[] = "/tmp/zorv-find-XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    const std::string dir = tmpl;
    const std::string plain = dir + "/plain", prog = dir + "/prog";
    // fopen creates files without execute permission, so plain can be found but not run; only prog
    // gets mode 0755.
    FILE *f = fopen(plain.c_str(), "w");
    fclose(f);
    f = fopen(prog.c_str(), "w");
    fclose(f);
    chmod(prog.c_str(), 0755);
    const char *old_path = getenv("PATH");
    const std::string saved = old_path ? old_path : "";
    // The missing first directory makes the search go on to the second entry.
    const std::string path = "/nonexistent-zorv:" + dir;
    setenv("PATH", path.c_str(), 1);

    char *s = Zorv_find_script("prog", true, nullptr, 1);
    EXPECT_EQ(std::string(s), prog);
    Zorv_safesysfree(s);
    s = Zorv_find_script("prog", false, nullptr, 1);
    EXPECT_EQ(std::string(s), "prog") << "without the search flag the name is the answer";
    Zorv_safesysfree(s);
    EXPECT_EQ(Zorv_find_script("plain", true, nullptr, 0), nullptr);
    EXPECT_EQ(dies_with(find_on_path, (void *)"plain"), "Can't execute " + plain);
    EXPECT_EQ(dies_with(find_on_path, (void *)"nosuch-zorv-prog"),
              "Can't find nosuch-zorv-prog on PATH");

    // A name that exists only in the current directory, "." not searched.
    char cwd[1024];
    ASSERT_TRUE(getcwd(cwd, sizeof cwd));
    ASSERT_EQ(chdir(dir.c_str()), 0);
    setenv("PATH", "/nonexistent-zorv", 1);
    EXPECT_EQ(dies_with(find_on_path, (void *)"plain"),
              "Can't find plain on PATH, '.' not in PATH");
    setenv("PATH", ".", 1);
    EXPECT_EQ(dies_with(find_on_path, (void *)"plain"), "Can't execute ./plain");
    // Go back before the directory is removed, since later tests share this process's working
    // directory.
    ASSERT_EQ(chdir(cwd), 0);

    setenv("PATH", saved.c_str(), 1);
    unlink(plain.c_str());
    unlink(prog.c_str());
    rmdir(dir.c_str());
}

namespace {
// "toolong" needs eight bytes with its terminator, twice what buf holds.
void overflow(void *) {
    char buf[4];
    Zorv_my_snprintf(buf, sizeof buf, "%s", "toolong");
}
} // namespace

TEST_F(ZorvTest, BoundedFormattingAndTheCurrentDirectory) {
    char buf[16];
    EXPECT_EQ(Zorv_my_snprintf(buf, sizeof buf, "%d-%s", 42, "x"), 4);
    EXPECT_STREQ(buf, "42-x");
    EXPECT_EQ(dies_with(overflow, nullptr), "panic: my_snprintf buffer overflow");

    SV *sv = Zorv_newSV(0);
    char cwd[1024];
    ASSERT_TRUE(getcwd(cwd, sizeof cwd));
    EXPECT_TRUE(Zorv_getcwd_sv(sv));
    EXPECT_STREQ(SvPVX(sv), cwd);
    SvREFCNT_dec(sv);
}

TEST_F(ZorvTest, ACurrentDirectoryLongerThanAKilobyteComesBackWhole) {
    char tmpl[] = "/tmp/zorv_cwd_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const int home = open(".", O_RDONLY | O_DIRECTORY);
    ASSERT_GE(home, 0);
    ASSERT_EQ(chdir(tmpl), 0);
    const std::string name(60, 'd');
    // Each level adds 61 characters with its slash, so 30 levels give 1830 plus the prefix.
    // Entering them one at a time keeps every name passed to mkdir and chdir short.
    for (int i = 0; i < 30; i++)
        ASSERT_TRUE(mkdir(name.c_str(), 0700) == 0 && chdir(name.c_str()) == 0);
    char *whole = getcwd(nullptr, 0);
    ASSERT_NE(whole, nullptr);
    const std::string expect = whole;
    free(whole);
    ASSERT_GT(expect.size(), 1800u);
    SV *sv = Zorv_newSV(0);
    const bool ok = Zorv_getcwd_sv(sv);
    // Returning through the descriptor needs no path, and it comes before the checks so that the
    // tree is no longer the current directory when it is deleted.
    ASSERT_EQ(fchdir(home), 0);
    close(home);
    EXPECT_TRUE(ok);
    EXPECT_EQ(std::string(SvPVX(sv), SvCUR(sv)), expect);
    SvREFCNT_dec(sv);
    EXPECT_EQ(system(("rm -rf " + std::string(tmpl)).c_str()), 0);
}

// Number 11 is a gap inside the range, while 30 and -1 lie outside it; all three give null.
TEST_F(ZorvTest, VtablesByNumber) {
    EXPECT_EQ(Zorv_get_vtbl(0), &ZV_vtbl_sv);
    EXPECT_EQ(Zorv_get_vtbl(10), &ZV_vtbl_arylen);
    EXPECT_EQ(Zorv_get_vtbl(11), nullptr);
    EXPECT_EQ(Zorv_get_vtbl(23), &ZV_vtbl_collxfrm);
    EXPECT_EQ(Zorv_get_vtbl(29), &ZV_vtbl_utf8);
    EXPECT_EQ(Zorv_get_vtbl(30), nullptr);
    EXPECT_EQ(Zorv_get_vtbl(-1), nullptr);
    EXPECT_STREQ(Zorv_get_op_names()[OP_FORK], "fork");
    EXPECT_EQ(Zorv_get_ppaddr()[OP_WAIT], ZV_ppaddr[OP_WAIT]);
}
