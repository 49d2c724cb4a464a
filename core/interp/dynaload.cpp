// The dynamic loader: native subs over dlopen and friends that the loader
// module written in Zorv uses to open an extension module and install its boot
// function, and the boot sequence every module's boot function shares.
#include "zorv/xs_args.h"
#include "zorv/zorv.h"

#include <dlfcn.h>
#include <stdarg.h>
#include <stdlib.h>

namespace {

// Native subs read their arguments from the interpreter's stack: S_args takes the mark off and
// gives the index of the first argument and the count, and S_st reaches a slot from that index.
// Library handles and symbol addresses pass through Zorv code as integers, so the number from a
// load goes into a symbol lookup, and the number from that goes to the install sub. A failed dl
// call leaves its text in my_cxt, where XS_dl_error finds it. A boot function is bracketed by
// Zorv_xs_boot_begin and Zorv_xs_boot_epilog, the first returning the argument index that the
// second needs.
const char kFile[] = "ZuviZidoda";

// One per process, made when the loader boots.
struct {
    SV *x_dl_last_error;
    I32 x_dl_nonlazy;
} my_cxt;

struct S_xs {
    I32 ax;
    I32 items;
};

// Takes the mark off the mark stack, so it must run exactly once per call. With the mark at 4 and
// the stack pointer at index 6, ax is 5 and items is 6 - 5 + 1 = 2; with no arguments the pointer
// is still at 4 and items is 0.
S_xs S_args() {
    const I32 ax = pop_mark() + 1;
    return {ax, (I32)(ZV_stack_sp - ZV_stack_base) - ax + 1};
}

// The slot is worked out from ZV_stack_base at each use, so it stays right if the stack was moved
// by a call in between.
inline SV *&S_st(I32 ax, I32 i) {
    return ZV_stack_base[ax + i];
}

// With n of 1 the stack pointer ends on slot ax; with 0 it ends on ax - 1, the mark's place, which
// is an empty list.
inline void S_return(I32 ax, I32 n) {
    ZV_stack_sp = ZV_stack_base + ax + n - 1;
}

const char *S_pv(SV *sv) {
    STRLEN len;
    return Zorv_sv_2pv_flags(sv, &len, SVopt_GET_MAGIC);
}

IV S_iv(SV *sv) {
    return Zorv_sv_2iv_flags(sv, SVopt_GET_MAGIC);
}

void S_SaveError(const char *pat, ...) ZORV_PRINTF(1, 2);
// The text is formatted at once because the string from dlerror may be overwritten by a later dl
// call. There is one message for the process, so each failure replaces the one before.
void S_SaveError(const char *pat, ...) {
    va_list args;
    va_start(args, pat);
    SV *msv = Zorv_vmess(pat, &args);
    va_end(args);
    Zorv_sv_setsv_flags(my_cxt.x_dl_last_error, msv, SVopt_GET_MAGIC);
}

void S_dl_generic_private_init() {
    my_cxt.x_dl_last_error = Zorv_newSVpvn("", 0);
    const char *nonlazy = getenv("ZORV_DL_NONLAZY");
    // An unset variable, or text that does not start with a number, gives 0 and so lazy binding.
    my_cxt.x_dl_nonlazy = nonlazy ? atoi(nonlazy) : 0;
}

void XS_dl_load_file(CV *cv) {
    const S_xs a = S_args();
    if (a.items < 1 || a.items > 2)
        Zorv_croak_xs_usage(cv, "filename, flags=0");
    SV *namesv = S_st(a.ax, 0);
    // Opening a library runs its code: a tainted name is refused before that.
    if (ZV_tainting && SvMAGICAL(namesv) && Zorv_sv_tainted(namesv)) {
        ZV_tainted = true;
        Zorv_taint_proper("Insecure dependency in %s%s", "dl_load_file");
    }
    const char *filename = S_pv(namesv);
    const IV flags = a.items < 2 ? 0 : S_iv(S_st(a.ax, 1));
    // RTLD_NOW resolves every function while the library opens, so an unresolved one fails the
    // load here; RTLD_LAZY puts that off until the function is first called.
    int mode = my_cxt.x_dl_nonlazy ? RTLD_NOW : RTLD_LAZY;
    if (flags & 0x01)
        mode |= RTLD_GLOBAL;
    void *handle = dlopen(filename, mode);
    // A value is stored only on success, so after a failure the caller gets the fresh scalar with
    // no handle in it.
    SV *result = Zorv_sv_newmortal();
    if (handle)
        Zorv_sv_setiv(result, (IV)(intptr_t)handle);
    else
        S_SaveError("%s", dlerror());
    S_st(a.ax, 0) = result;
    S_return(a.ax, 1);
}

void XS_dl_unload_file(CV *cv) {
    const S_xs a = S_args();
    if (a.items != 1)
        Zorv_croak_xs_usage(cv, "libref");
    void *handle = (void *)(intptr_t)S_iv(S_st(a.ax, 0));
    const int rc = dlclose(handle);
    if (rc != 0)
        S_SaveError("%s", dlerror());
    SV *targ = xs_target();
    // dlclose answers 0 for success, so the sense is turned round for the Zorv caller: 1 for
    // closed, 0 for failed.
    Zorv_sv_setiv_mg(targ, rc == 0 ? 1 : 0);
    S_st(a.ax, 0) = targ;
    S_return(a.ax, 1);
}

void XS_dl_find_symbol(CV *cv) {
    const S_xs a = S_args();
    if (a.items != 2)
        Zorv_croak_xs_usage(cv, "libhandle, symbolname");
    void *handle = (void *)(intptr_t)S_iv(S_st(a.ax, 0));
    const char *name = S_pv(S_st(a.ax, 1));
    void *sym = dlsym(handle, name);
    SV *result = Zorv_sv_newmortal();
    if (sym)
        Zorv_sv_setiv(result, (IV)(intptr_t)sym);
    else
        S_SaveError("%s", dlerror());
    S_st(a.ax, 0) = result;
    S_return(a.ax, 1);
}

// Gives back an empty list whatever has been loaded; a call with arguments is refused.
void XS_dl_undef_symbols(CV *cv) {
    const S_xs a = S_args();
    if (a.items != 0)
        Zorv_croak_xs_usage(cv, "");
    S_return(a.ax, 0);
}

void XS_dl_install_xsub(CV *cv) {
    const S_xs a = S_args();
    if (a.items < 2 || a.items > 3)
        Zorv_croak_xs_usage(cv, "zorv_name, symref, filename=\"$Package\"");
    const char *zorv_name = S_pv(S_st(a.ax, 0));
    // The integer is cast back to a function pointer as it stands, so it has to be an address that
    // XS_dl_find_symbol returned.
    XSUBADDR_t fn = (XSUBADDR_t)(intptr_t)S_iv(S_st(a.ax, 1));
    const char *filename = a.items < 3 ? kFile : S_pv(S_st(a.ax, 2));
    CV *xcv = Zorv_newXS_flags(zorv_name, fn, filename, nullptr, 1);
    S_st(a.ax, 0) = Zorv_sv_2mortal(Zorv_newRV((SV *)xcv));
    S_return(a.ax, 1);
}

// Reading the message does not clear it, and neither does a later success: it tells of the last
// failure, so callers must look at a sub's own result first.
void XS_dl_error(CV *cv) {
    const S_xs a = S_args();
    if (a.items != 0)
        Zorv_croak_xs_usage(cv, "");
    SV *targ = xs_target();
    STRLEN len;
    const char *s = Zorv_sv_2pv_flags(my_cxt.x_dl_last_error, &len, 0);
    Zorv_sv_setpvn(targ, s, len);
    set_magic(targ);
    // The return slot lies one above the mark even when no argument came.
    SV **sp = extend_arg_stack(ZV_stack_base + a.ax - 1, 1);
    sp[1] = targ;
    ZV_stack_sp = sp + 1;
}

} // namespace

extern "C" {

void dl_private_init(void) {
    S_dl_generic_private_init();
}

// The version handshake of a boot function: the module's own version against
// the package's (the bootstrap parameter, else $XS_VERSION, else $VERSION).
void Zorv_xs_version_bootcheck(I32 ax, I32 items, const char *xs_version) {
    const char *module = S_pv(S_st(ax, 0));
    SV *sv;
    // Stays null when the version came as a parameter; otherwise it names the variable that was
    // looked up. Both the test for a missing version and the wording of the error depend on it.
    const char *vn = nullptr;
    if (items >= 2) {
        sv = S_st(ax, 1);
    } else {
        vn = "XS_VERSION";
        sv = Zorv_get_sv(Zorv_form("%s::%s", module, vn), 0);
        if (!sv || !SvOK(sv)) {
            vn = "VERSION";
            sv = Zorv_get_sv(Zorv_form("%s::%s", module, vn), 0);
        }
    }
    // A package that sets neither variable is not checked at all. An undefined bootstrap parameter
    // does not get out here, since vn is null, and goes on to the comparison.
    if (!sv || (vn && !SvOK(sv)))
        return;
    SV *xssv =
        Zorv_sv_2mortal(Zorv_upg_version(Zorv_newSVpvn(xs_version, strlen(xs_version)), false));
    // A version object is compared as it is, while a plain string or number is first made into
    // one, because Zorv_vcmp is given version objects on both sides.
    SV *pmsv = SvROK(sv) && Zorv_sv_derived_from(sv, "version")
                   ? sv
                   : Zorv_sv_2mortal(Zorv_new_version(sv));
    if (Zorv_vcmp(pmsv, xssv) == 0)
        return;
    SV *xs_str = Zorv_sv_2mortal(Zorv_vstringify(xssv));
    SV *pm_str = Zorv_sv_2mortal(Zorv_vstringify(pmsv));
    // For module Foo built as 1.10 with $Foo::VERSION at 1.09 this reads "Foo object version 1.10
    // does not match $Foo::VERSION 1.09"; with a parameter the middle part is "bootstrap
    // parameter".
    Zorv_croak("%s object version %-p does not match %s%s%s%s %-p", module, (void *)xs_str,
               vn ? "$" : "", vn ? module : "", vn ? "::" : "", vn ? vn : "bootstrap parameter",
               (void *)pm_str);
}

// Takes the mark itself, so a boot function must not call S_args as well. It comes before any sub
// is registered, so a version mismatch croaks with nothing installed.
I32 Zorv_xs_boot_begin(const char *xs_version) {
    const S_xs a = S_args();
    // Without a module name there is nothing to check against.
    if (a.items >= 1)
        Zorv_xs_version_bootcheck(a.ax, a.items, xs_version);
    return a.ax;
}

void Zorv_xs_boot_epilog(I32 ax) {
    if (ZV_unitcheckav)
        Zorv_call_list(ZV_scopestack_ix, ZV_unitcheckav);
    // The single result lies one above the mark even when no argument came.
    SV **sp = extend_arg_stack(ZV_stack_base + ax - 1, 1);
    sp[1] = &ZV_sv_yes;
    ZV_stack_sp = sp + 1;
}

void boot_ZuviZidoda(CV *cv) {
    (void)cv;
    const I32 ax = Zorv_xs_boot_begin("1.10");
    Zorv_newXS("ZuviZidoda::dl_load_file", XS_dl_load_file, kFile);
    Zorv_newXS("ZuviZidoda::dl_unload_file", XS_dl_unload_file, kFile);
    Zorv_newXS("ZuviZidoda::dl_find_symbol", XS_dl_find_symbol, kFile);
    Zorv_newXS("ZuviZidoda::dl_undef_symbols", XS_dl_undef_symbols, kFile);
    Zorv_newXS("ZuviZidoda::dl_install_xsub", XS_dl_install_xsub, kFile);
    Zorv_newXS("ZuviZidoda::dl_error", XS_dl_error, kFile);
    // S_SaveError and XS_dl_error both use the scalar made here, so it must exist before Zorv code
    // can call the subs.
    dl_private_init();
    Zorv_xs_boot_epilog(ax);
}

} // extern "C"
