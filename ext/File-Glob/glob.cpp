// The compiled half of File::Glob: doglob runs the pattern engine that the
// zorv program exports, and constant answers the GLOB_* names, GLOB_ERROR
// being the result of the last doglob.
#include <errno.h>
#include <string.h>

#include "bsd_glob.h"
#include "zorv/zorv.h"

namespace {

// The result of the most recent expansion, for GLOB_ERROR.
int S_last_result = 0;

// A directory that cannot be read is passed over unless the failure is
// something other than it being absent or closed to us.
int S_errfunc(const char *path, int error) {
    (void)path;
    return !(error == EACCES || error == ENOENT || error == ENOTDIR);
}

IV S_glob_error() {
    return S_last_result;
}

#define S_IV(name)                                                                                 \
    { #name, sizeof(#name) - 1, ZV_CONSTANT_IV, name, nullptr }

const Zorv_constant_entry S_constants[] = {
    S_IV(GLOB_ERR),     S_IV(GLOB_MARK),       S_IV(GLOB_NOCHECK),
    S_IV(GLOB_NOSORT),  S_IV(GLOB_ALTDIRFUNC), S_IV(GLOB_BRACE),
    S_IV(GLOB_NOMAGIC), S_IV(GLOB_QUOTE),      S_IV(GLOB_TILDE),
    S_IV(GLOB_NOCASE),  S_IV(GLOB_ALPHASORT),  S_IV(GLOB_LIMIT),
    S_IV(GLOB_NOSPACE), S_IV(GLOB_ABEND),      {"GLOB_ERROR", 10, ZV_CONSTANT_IV, 0, S_glob_error},
};

#undef S_IV

int S_constant(const char *name, STRLEN len, IV *iv_return) {
    return Zorv_constant_lookup(S_constants, sizeof S_constants / sizeof S_constants[0], name, len,
                                iv_return);
}

} // namespace

extern "C" {

void XS_File__Glob_doglob(CV *cv) {
    const I32 ax = pop_mark() + 1;
    const I32 items = (I32)(ZV_stack_sp - ZV_stack_base) - ax + 1;
    if (items < 1)
        Zorv_croak_xs_usage(cv, "pattern, ...");
    STRLEN len;
    const char *pattern = Zorv_sv_2pv_flags(ZV_stack_base[ax], &len, SVopt_GET_MAGIC);
    int flags = items > 1 ? (int)Zorv_sv_2iv_flags(ZV_stack_base[ax + 1], SVopt_GET_MAGIC) : 0;
    // The record has no directory functions of its own: the platform's serve.
    flags &= ~GLOB_ALTDIRFUNC;

    glob_t g;
    memset(&g, 0, sizeof g);
    S_last_result = bsd_glob(pattern, flags, S_errfunc, &g);

    SV **sp = extend_arg_stack(ZV_stack_base + ax - 1, g.gl_pathc);
    // Names read from the file system are tainted.
    ZV_tainted = 1;
    for (int i = 0; i < g.gl_pathc; i++) {
        const char *path = g.gl_pathv[g.gl_offs + i];
        SV *sv = Zorv_sv_2mortal(Zorv_newSVpvn(path, strlen(path)));
        taint_value(sv);
        *++sp = sv;
    }
    ZV_stack_sp = sp;
    bsd_globfree(&g);
}

void XS_File__Glob_constant(CV *cv) {
    Zorv_constant_xs(cv, "File::Glob", S_constant);
}

void boot_File__Glob(CV *cv) {
    (void)cv;
    const I32 ax = Zorv_xs_boot_begin("1.07");
    Zorv_newXS_flags("File::Glob::doglob", XS_File__Glob_doglob, __FILE__, "$;$", 0);
    Zorv_newXS("File::Glob::constant", XS_File__Glob_constant, __FILE__);
    Zorv_xs_boot_epilog(ax);
}

} // extern "C"
