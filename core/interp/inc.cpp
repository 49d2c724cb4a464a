// The module search list @INC: -I directories, ZORV5LIB or ZORVLIB, the build
// tree's library and the installed directories.
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "interp/switches_internal.h"

#ifndef ZORV_INSTALL_PREFIX
#define ZORV_INSTALL_PREFIX "/usr/local"
#endif

namespace {

constexpr char S_version_dir[] = "/5.12.3";
constexpr char S_arch_dir[] = "/x86_64-linux";
constexpr char S_libroot[] = "/lib/zorv5";

// Below the install prefix.
constexpr const char *S_builtin_dirs[] = {
    "/lib/zorv5/site_zorv/5.12.3/x86_64-linux",
    "/lib/zorv5/site_zorv/5.12.3",
    "/lib/zorv5/5.12.3/x86_64-linux",
    "/lib/zorv5/5.12.3",
};

bool S_is_dir(const char *path) {
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// Pushes the candidate when it names a directory and hands back a fresh copy of
// the stem; otherwise cuts the candidate back to the stem and hands it back.
SV *S_incpush_if_exists(AV *av, SV *dir, SV *stem) {
    if (S_is_dir(SvPVX(dir))) {
        Zorv_av_push(av, dir);
        return Zorv_newSVsv(stem);
    }
    SvCUR(dir) = SvCUR(stem);
    SvPVX(dir)[SvCUR(dir)] = '\0';
    return dir;
}

AV *S_inc_array() {
    return GvAV(Zorv_gv_add_by_type(ZV_incgv, SVt_PVAV));
}

} // namespace

void S_incpush(const char *dir, STRLEN len, U32 flags) {
    if (!len)
        len = strlen(dir);
    AV *inc = S_inc_array();
    SV *libdir = Zorv_newSVpvn(dir, len);
    const bool unshift = flags & INCPUSH_UNSHIFT;
    AV *subdirs = inc;
    if (flags & (INCPUSH_ADD_OLD_VERS | INCPUSH_ADD_SUB_DIRS)) {
        // A group put at the front is gathered first, then placed in one move.
        if (unshift)
            subdirs = (AV *)Zorv_newSV_type(SVt_PVAV);
        SV *subdir = Zorv_newSVsv(libdir);
        if (flags & INCPUSH_ADD_VERSIONED_SUB_DIRS) {
            Zorv_sv_catpvn_flags(subdir, S_version_dir, sizeof S_version_dir - 1, 0);
            Zorv_sv_catpvn_flags(subdir, S_arch_dir, sizeof S_arch_dir - 1, 0);
            subdir = S_incpush_if_exists(subdirs, subdir, libdir);
            Zorv_sv_catpvn_flags(subdir, S_version_dir, sizeof S_version_dir - 1, 0);
            subdir = S_incpush_if_exists(subdirs, subdir, libdir);
        }
        if (flags & INCPUSH_ADD_ARCHONLY_SUB_DIRS) {
            Zorv_sv_catpvn_flags(subdir, S_arch_dir, sizeof S_arch_dir - 1, 0);
            subdir = S_incpush_if_exists(subdirs, subdir, libdir);
        }
        SvREFCNT_dec(subdir);
    }
    if (!unshift) {
        Zorv_av_push(inc, libdir);
        return;
    }
    const I32 n = subdirs == inc ? 0 : AvFILLp(subdirs) + 1;
    Zorv_av_unshift(inc, n + 1);
    Zorv_av_store(inc, n, libdir);
    for (I32 i = 0; i < n; i++)
        Zorv_av_store(inc, i, SvREFCNT_inc(AvARRAY(subdirs)[i]));
    if (subdirs != inc)
        SvREFCNT_dec((SV *)subdirs);
}

void S_incpush_use_sep(const char *list, STRLEN len, U32 flags) {
    if (!len)
        len = strlen(list);
    const char *const end = list + len;
    while (list < end) {
        const char *sep = (const char *)memchr(list, ':', (size_t)(end - list));
        if (!sep)
            sep = end;
        if (sep > list)
            S_incpush(list, (STRLEN)(sep - list), flags);
        list = sep + 1;
    }
}

SV *S_build_tree_libdir(const char *exe) {
    const char *slash = strrchr(exe, '/');
    if (!slash)
        return nullptr;
    SV *dir = Zorv_newSVpvn(exe, (STRLEN)(slash - exe));
    Zorv_sv_catpvn_flags(dir, "/lib", 4, 0);
    if (S_is_dir(SvPVX(dir)))
        return dir;
    SvREFCNT_dec(dir);
    return nullptr;
}

SV *S_install_prefix(const char *exe) {
    const char *slash = strrchr(exe, '/');
    if (slash && slash - exe >= 4 && !memcmp(slash - 4, "/bin", 4)) {
        SV *prefix = Zorv_newSVpvn(exe, (STRLEN)(slash - 4 - exe));
        SV *libroot = Zorv_newSVsv(prefix);
        Zorv_sv_catpvn_flags(libroot, S_libroot, sizeof S_libroot - 1, 0);
        const bool found = S_is_dir(SvPVX(libroot));
        SvREFCNT_dec(libroot);
        if (found)
            return prefix;
        SvREFCNT_dec(prefix);
    }
    return Zorv_newSVpvn(ZORV_INSTALL_PREFIX, sizeof ZORV_INSTALL_PREFIX - 1);
}

extern "C" {

void Zorv_init_zorvlib(void) {
    if (!ZV_tainting) {
        if (const char *s = getenv("ZORV5LIB"))
            S_incpush_use_sep(s, 0, INCPUSH_ADD_SUB_DIRS);
        else if ((s = getenv("ZORVLIB")))
            S_incpush_use_sep(s, 0, 0);
    }
    // A zorv run from its build tree finds the library built beside it.
    char exe[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    exe[n > 0 ? n : 0] = '\0';
    if (SV *libdir = S_build_tree_libdir(exe))
        Zorv_av_push(S_inc_array(), libdir);
    // An installed tree finds its own library wherever it was installed.
    SV *prefix = S_install_prefix(exe);
    const STRLEN plen = SvCUR(prefix);
    for (const char *dir : S_builtin_dirs) {
        Zorv_sv_catpvn_flags(prefix, dir, strlen(dir), 0);
        S_incpush(SvPVX(prefix), SvCUR(prefix), 0);
        SvCUR(prefix) = plen;
    }
    SvREFCNT_dec(prefix);
    // The current directory is never searched: it must not decide what code runs.
}

} // extern "C"
