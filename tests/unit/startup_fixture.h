// Start-up state for tests of switches, @INC and the program source: the harness's
// interpreter (with @INC, $@, $/ and the patch level), the switch globals from their
// first values, put back after.
#ifndef ZORV_TESTS_STARTUP_FIXTURE_H
#define ZORV_TESTS_STARTUP_FIXTURE_H

#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "harness.h"
#include "interp/switches_internal.h"

class StartupTest : public ZorvTest {
  protected:
    void SetUp() override {
        ZorvTest::SetUp();
        for (const char *name : {"ZORV5OPT", "ZORV5LIB", "ZORVLIB", "ZORV5DB", "ZORV5DB_THREADED"})
            unsetenv(name);
        CopFILEGV(&ZV_compiling) = nullptr;
        CopLINE(&ZV_compiling) = 0;
        ZV_compiling.cop_warnings = WARNINGS_STD;
        static char prog[] = "zorv";
        static char *argv0[] = {prog, nullptr};
        ZV_origargv = argv0;
    }

    void TearDown() override {
        for (AV **queue : {&ZV_preambleav, &ZV_beginav, &ZV_unitcheckav, &ZV_checkav, &ZV_initav,
                           &ZV_endav, &ZV_beginav_save, &ZV_checkav_save, &ZV_unitcheckav_save}) {
            SvREFCNT_dec((SV *)*queue);
            *queue = nullptr;
        }
        for (SV **sv : {&ZV_ors_sv, &ZV_rs, &ZV_e_script, &ZV_patchlevel}) {
            SvREFCNT_dec(*sv);
            *sv = nullptr;
        }
        if (ZV_minus_F)
            Zorv_safesysfree((void *)ZV_splitstr);
        ZV_splitstr = " ";
        Zorv_safesysfree(ZV_inplace);
        ZV_inplace = nullptr;
        Zorv_safesysfree(ZV_origfilename);
        ZV_origfilename = nullptr;
        warnings_bitfield *w = ZV_compiling.cop_warnings;
        if (w != WARNINGS_STD && w != WARNINGS_ALL && w != WARNINGS_NONE)
            Zorv_safesysfree(w);
        ZV_compiling.cop_warnings = WARNINGS_STD;
        SvREFCNT_dec((SV *)CopFILEGV(&ZV_compiling));
        CopFILEGV(&ZV_compiling) = nullptr;
        CopLINE(&ZV_compiling) = 0;
        ZV_minus_a = ZV_minus_c = ZV_minus_E = ZV_minus_F = ZV_minus_l = false;
        ZV_minus_n = ZV_minus_p = ZV_doextract = false;
        ZV_doswitches = ZV_do_undump = ZV_unsafe = ZV_savebegin = false;
        ZV_tainting = ZV_taint_warn = 0;
        ZV_dowarn = 0;
        ZV_zorvdb = 0;
        ZV_incgv = nullptr;
        ZV_errgv = nullptr;
        ZV_origargv = nullptr;
        for (const char *name : {"ZORV5OPT", "ZORV5LIB", "ZORVLIB", "ZORV5DB", "ZORV5DB_THREADED"})
            unsetenv(name);
        ZorvTest::TearDown();
    }

    // Starts again from a fresh interpreter state within one test.
    void restart() {
        TearDown();
        SetUp();
    }

    static std::string str(SV *sv) {
        return sv && SvPOK(sv) ? std::string(SvPVX(sv), SvCUR(sv)) : std::string("<undef>");
    }
    static std::vector<std::string> strings(AV *av) {
        std::vector<std::string> out;
        for (I32 i = 0; av && i <= AvFILLp(av); i++)
            out.push_back(str(AvARRAY(av)[i]));
        return out;
    }
    static std::vector<std::string> inc() { return strings(GvAV(ZV_incgv)); }
    static std::vector<std::string> preamble() { return strings(ZV_preambleav); }

    // A temporary directory, removed with everything in it after the test.
    std::string temp_dir() {
        char tmpl[] = "/tmp/zorv_startup_XXXXXX";
        const char *dir = mkdtemp(tmpl);
        EXPECT_NE(dir, nullptr);
        dirs_.push_back(dir ? dir : "");
        return dirs_.back();
    }
    ~StartupTest() override {
        for (const std::string &d : dirs_)
            if (!d.empty())
                (void)!system(("rm -rf '" + d + "'").c_str());
    }

  private:
    std::vector<std::string> dirs_;
};

// Runs f in a child whose standard output goes where its error output goes; an
// exit through the catch frames flushes standard output and ends the child with
// the exit status.
inline ChildResult run_with_stdout(void (*f)(void *), void *arg) {
    struct Call {
        void (*f)(void *);
        void *arg;
    } call{f, arg};
    return run_in_child(
        [](void *p) {
            const Call *c = (const Call *)p;
            dup2(2, 1);
            dJMPENV;
            int ret;
            JMPENV_PUSH(ret);
            if (ret == 0)
                c->f(c->arg);
            JMPENV_POP;
            Zorv_ZorvIO_flush(Zorv_ZorvIO_stdout());
            _exit(ret == 2 ? ZV_statusvalue : ret == 0 ? 0 : 100 + ret);
        },
        &call);
}

#endif
