// The dynamic loader: opening a small extension module, finding and installing
// its boot function, calling what it registers, the linker's errors, usage
// errors, the version handshake and the refusal of a tainted file name.
#include "harness.h"

#include <dlfcn.h>
#include <stdlib.h>

#include <string>
#include <vector>

namespace {

// An undefined value becomes the text "(undef)", so a test comparing strings can tell it from a
// defined empty one. The length is passed along, so text with NUL bytes survives whole.
std::string str(SV *sv) {
    if (!SvOK(sv))
        return "(undef)";
    STRLEN len;
    const char *s = Zorv_sv_2pv_flags(sv, &len, 0);
    return std::string(s, len);
}

// The value is mortal: the interpreter's sweep of temporaries releases it, and a test neither
// frees it nor keeps it for long.
SV *pv(const char *s) {
    return Zorv_sv_2mortal(Zorv_newSVpv(s, 0));
}
SV *iv(IV i) {
    return Zorv_sv_2mortal(Zorv_newSViv(i));
}

// Calls a sub by name (or a code value) in list context; its results.
std::vector<SV *> call(SV *what, std::initializer_list<SV *> args) {
    SV **sp = ZV_stack_sp;
    // The mark records the stack top before the arguments, which is how the callee knows where its
    // list begins. Growing the stack may move it, so the returned pointer must replace sp.
    push_mark(sp);
    sp = extend_arg_stack(sp, (I32)args.size());
    for (SV *a : args)
        *++sp = a;
    // The pushes went through a local copy; the callee sees them only once the global pointer is
    // set.
    ZV_stack_sp = sp;
    const I32 n = Zorv_call_sv(what, G_ARRAY);
    // The n results are the top n slots: with the pointer at slot 5 and n = 2, slots 4 and 5 are
    // copied. Only the pointers are copied, and no reference is taken on the values.
    std::vector<SV *> out(ZV_stack_sp - n + 1, ZV_stack_sp + 1);
    ZV_stack_sp -= n;
    return out;
}

std::vector<SV *> call(const char *name, std::initializer_list<SV *> args) {
    return call(pv(name), args);
}

SV *one(const char *name, std::initializer_list<SV *> args) {
    std::vector<SV *> r = call(name, args);
    EXPECT_EQ(r.size(), 1u) << name;
    // The size check is not fatal, because gtest's ASSERT macros need a void function. An empty
    // result therefore falls back to undef instead of being indexed.
    return r.empty() ? &ZV_sv_undef : r[0];
}

// Gives the boot function a name, then calls it as a script would. The arguments are the module
// name and, optionally, the version to match. A failed ASSERT here leaves only this helper, and
// the calling test goes on.
void boot_loader(std::initializer_list<SV *> args) {
    Zorv_newXS("ZuviZidoda::boot_ZuviZidoda", boot_ZuviZidoda, "dynaload_test");
    std::vector<SV *> r = call("ZuviZidoda::boot_ZuviZidoda", args);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0], &ZV_sv_yes);
}

class DynaloadTest : public ZorvTest {
  protected:
    void SetUp() override {
        ZorvTest::SetUp();
        // A value inherited from the environment would change how libraries are bound, so every
        // test starts without it.
        unsetenv("ZORV_DL_NONLAZY");
    }
};

} // namespace

TEST_F(DynaloadTest, LoadsAModuleAndRunsWhatItsBootRegisters) {
    boot_loader({pv("ZuviZidoda")});
    EXPECT_EQ(call("ZuviZidoda::dl_undef_symbols", {}).size(), 0u);

    SV *lib = one("ZuviZidoda::dl_load_file", {pv(LOADTEST_SO)});
    ASSERT_TRUE(SvOK(lib)) << str(one("ZuviZidoda::dl_error", {}));
    // Library handles and symbol addresses travel as plain integers, so they are read out here and
    // wrapped again for each later call.
    const IV handle = Zorv_sv_2iv_flags(lib, 0);

    // A missing symbol leaves undef and the linker's message, which a later
    // success does not clear.
    EXPECT_FALSE(SvOK(one("ZuviZidoda::dl_find_symbol", {iv(handle), pv("boot_Absent")})));
    const std::string err = str(one("ZuviZidoda::dl_error", {}));
    EXPECT_NE(err.find("boot_Absent"), std::string::npos) << err;
    EXPECT_EQ(err.back(), '\n');
    SV *sym = one("ZuviZidoda::dl_find_symbol", {iv(handle), pv("boot_LoadTest")});
    ASSERT_TRUE(SvOK(sym));
    EXPECT_EQ(str(one("ZuviZidoda::dl_error", {})), err);

    // The third argument ends up as the sub's recorded file name, checked below through CvFILE.
    SV *ref = one("ZuviZidoda::dl_install_xsub",
                  {pv("LoadTest::bootstrap"), iv(Zorv_sv_2iv_flags(sym, 0)), pv(LOADTEST_SO)});
    ASSERT_TRUE(SvROK(ref));
    CV *boot = (CV *)SvRV(ref);
    // The returned reference and a lookup by name must reach the same sub. The lookup passes 0, so
    // it does not create one.
    EXPECT_EQ(boot, Zorv_get_cv("LoadTest::bootstrap", 0));
    EXPECT_STREQ(CvFILE(boot), LOADTEST_SO);
    // Calling through the reference runs the module's own boot function, which registers
    // LoadTest::twice for the next line.
    EXPECT_EQ(call(ref, {pv("LoadTest")})[0], &ZV_sv_yes);
    EXPECT_EQ(str(one("LoadTest::twice", {iv(21)})), "42");

    // The default file name is the loader's own.
    ref =
        one("ZuviZidoda::dl_install_xsub", {pv("LoadTest::again"), iv(Zorv_sv_2iv_flags(sym, 0))});
    EXPECT_STREQ(CvFILE((CV *)SvRV(ref)), "ZuviZidoda");

    // Unloading comes last because the installed subs point at code inside the library.
    EXPECT_EQ(str(one("ZuviZidoda::dl_unload_file", {iv(handle)})), "1");
}

TEST_F(DynaloadTest, LinkerFailuresLeaveUndefAndTheMessage) {
    boot_loader({pv("ZuviZidoda")});
    // Before any failure the error is a defined empty string; undef would have shown up as
    // "(undef)".
    EXPECT_EQ(str(one("ZuviZidoda::dl_error", {})), "");
    EXPECT_FALSE(SvOK(one("ZuviZidoda::dl_load_file", {pv("/nonexistent/Nothing.so")})));
    EXPECT_NE(str(one("ZuviZidoda::dl_error", {})).find("/nonexistent/Nothing.so"),
              std::string::npos);

    // Lazy binding opens a library with an unresolved function.
    SV *lib = one("ZuviZidoda::dl_load_file", {pv(LOADTEST_UNRESOLVED_SO)});
    ASSERT_TRUE(SvOK(lib));
    // The unresolved function is never called, so the library can be opened and closed without the
    // linker having to find it.
    EXPECT_EQ(str(one("ZuviZidoda::dl_unload_file", {iv(Zorv_sv_2iv_flags(lib, 0))})), "1");
}

TEST_F(DynaloadTest, NonLazyBindingRefusesAnUnresolvedSymbol) {
    // The variable is set before the boot and removed right after it, yet the load below still
    // fails. The setting is thus taken at boot, and changing it later has no effect on this
    // loader.
    setenv("ZORV_DL_NONLAZY", "1", 1);
    boot_loader({pv("ZuviZidoda")});
    unsetenv("ZORV_DL_NONLAZY");
    EXPECT_FALSE(SvOK(one("ZuviZidoda::dl_load_file", {pv(LOADTEST_UNRESOLVED_SO)})));
    const std::string err = str(one("ZuviZidoda::dl_error", {}));
    EXPECT_NE(err.find("loadtest_nowhere"), std::string::npos) << err;
}

TEST_F(DynaloadTest, FlagOneOpensWithGlobalSymbols) {
    // In a child, so that no earlier load of the module decides what is global.
    const ChildResult r = run_in_child(
        [](void *) {
            boot_loader({pv("ZuviZidoda")});
            // The first load passes no flags and must keep the symbol out of the global scope.
            // Loading the same file again with flag 1 must bring it in.
            one("ZuviZidoda::dl_load_file", {pv(LOADTEST_SO)});
            const bool before = dlsym(RTLD_DEFAULT, "boot_LoadTest") != nullptr;
            one("ZuviZidoda::dl_load_file", {pv(LOADTEST_SO), iv(1)});
            const bool after = dlsym(RTLD_DEFAULT, "boot_LoadTest") != nullptr;
            // Status 0 needs both halves: hidden before and visible after. _exit also skips the
            // exit handlers the child inherited from the test process.
            _exit(!before && after ? 0 : 1);
        },
        nullptr);
    EXPECT_EQ(r.status, 0) << r.err;
}

TEST_F(DynaloadTest, WrongArgumentCountsDieWithTheUsage) {
    struct Case {
        const char *sub;
        int nargs;
        const char *usage;
    };
    // The counts lie just outside what each sub accepts. dl_load_file takes one or two arguments,
    // so it is tried with 0 and 3.
    static const Case cases[] = {
        {"dl_load_file", 0, "Usage: ZuviZidoda::dl_load_file(filename, flags=0)"},
        {"dl_load_file", 3, "Usage: ZuviZidoda::dl_load_file(filename, flags=0)"},
        {"dl_unload_file", 0, "Usage: ZuviZidoda::dl_unload_file(libref)"},
        {"dl_find_symbol", 1, "Usage: ZuviZidoda::dl_find_symbol(libhandle, symbolname)"},
        {"dl_undef_symbols", 1, "Usage: ZuviZidoda::dl_undef_symbols()"},
        {"dl_install_xsub", 1,
         "Usage: ZuviZidoda::dl_install_xsub(zorv_name, symref, filename=\"$Package\")"},
        {"dl_error", 1, "Usage: ZuviZidoda::dl_error()"},
    };
    for (const Case &c : cases) {
        const ChildResult r = run_in_child(
            [](void *arg) {
                // The lambda captures nothing and gets its case through the pointer. The table is
                // static and so outlives each call.
                const Case *c = (const Case *)arg;
                boot_loader({pv("ZuviZidoda")});
                const std::string name = std::string("ZuviZidoda::") + c->sub;
                // The number of arguments is known only at run time, so they are pushed by hand
                // instead of through call(), which takes a fixed list.
                SV **sp = ZV_stack_sp;
                push_mark(sp);
                sp = extend_arg_stack(sp, c->nargs);
                for (int i = 0; i < c->nargs; i++)
                    *++sp = pv("1");
                ZV_stack_sp = sp;
                Zorv_call_pv(name.c_str(), G_ARRAY);
            },
            (void *)&c);
        EXPECT_EQ(r.status, 255) << c.sub;
        // The table leaves out the closing period and newline, which are added here. The
        // comparison is exact, so any further output in the child fails the case.
        EXPECT_EQ(r.err, std::string(c.usage) + ".\n") << c.sub << " " << c.nargs;
    }
}

TEST_F(DynaloadTest, VersionHandshake) {
    struct Case {
        const char *var; // variable to set, or null for the bootstrap parameter
        const char *value;
        const char *err; // null when the boot succeeds
    };
    static const Case cases[] = {
        {nullptr, "1.10", nullptr},
        {nullptr, "1.09",
         "ZuviZidoda object version 1.10 does not match bootstrap parameter 1.09.\n"},
        {"ZuviZidoda::VERSION", "1.09",
         "ZuviZidoda object version 1.10 does not match $ZuviZidoda::VERSION 1.09.\n"},
        {"ZuviZidoda::XS_VERSION", "1.08",
         "ZuviZidoda object version 1.10 does not match $ZuviZidoda::XS_VERSION 1.08.\n"},
        {"ZuviZidoda::VERSION", "1.10", nullptr},
    };
    for (const Case &c : cases) {
        const ChildResult r = run_in_child(
            [](void *arg) {
                const Case *c = (const Case *)arg;
                // The version can arrive in two ways: in a package variable, which must be set
                // before the boot reads it, or as the second boot argument.
                if (c->var) {
                    Zorv_sv_setpv(Zorv_get_sv(c->var, GV_ADD), c->value);
                    boot_loader({pv("ZuviZidoda")});
                } else {
                    boot_loader({pv("ZuviZidoda"), pv(c->value)});
                }
                // A failed handshake registers nothing.
                _exit(Zorv_get_cv("ZuviZidoda::dl_error", 0) ? 0 : 1);
            },
            (void *)&c);
        // The skip ends the whole test, not just this case, so later rows are not tried.
        if (r.err.find("without version objects") != std::string::npos)
            GTEST_SKIP() << "version objects are not built yet";
        if (c.err) {
            EXPECT_EQ(r.status, 255) << c.value;
            EXPECT_EQ(r.err, c.err);
        } else {
            // Status 0 means that dl_error was registered, since the child exits with 1 when the
            // lookup finds nothing.
            EXPECT_EQ(r.status, 0) << r.err;
        }
    }
}

TEST_F(DynaloadTest, TaintedFileNameIsRefusedBeforeOpening) {
    const ChildResult r = run_in_child(
        [](void *) {
            boot_loader({pv("ZuviZidoda")});
            // Taint checks go on only after the boot, so that the file name is the one tainted
            // value under test.
            ZV_tainting = 1;
            SV *name = pv(LOADTEST_SO);
            Zorv_sv_taint(name);
            one("ZuviZidoda::dl_load_file", {name});
            // Reaching here means the library was opened.
            _exit(dlopen(LOADTEST_SO, RTLD_NOLOAD | RTLD_LAZY) ? 1 : 0);
        },
        nullptr);
    // If the load returned, the child would exit with 0 or 1, so 255 can only come from dying
    // inside it. RTLD_NOLOAD yields a handle only for a library that is already loaded.
    EXPECT_EQ(r.status, 255) << r.err;
    EXPECT_NE(r.err.find("dl_load_file"), std::string::npos) << r.err;
}
