// The compiled half of Cwd: the current directory, and the canonical form
// of a path, resolved component by component with lstat and readlink. No
// buffer has a fixed size: a path is as long as the system lets it be.
#include <errno.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "zorv/xs_args.h"

namespace {

// The most links one resolution follows.
constexpr int S_max_links = 21;

// Cuts sv back to just after the '/' before its last component.
void S_drop_last(SV *sv) {
    char *s = SvPVX(sv);
    STRLEN len = SvCUR(sv);
    if (len > 1 && s[len - 1] == '/')
        len--;
    while (len > 1 && s[len - 1] != '/')
        len--;
    SvCUR(sv) = len;
    s[len] = '\0';
}

// The target of the link `path` into `out`, with a buffer grown until it fits.
bool S_readlink(const char *path, SV *out) {
    for (STRLEN size = 256;; size *= 2) {
        char *buf = Zorv_sv_grow(out, size + 1);
        const ssize_t n = readlink(path, buf, size);
        if (n < 0)
            return false;
        if ((STRLEN)n < size) {
            buf[n] = '\0';
            SvCUR(out) = (STRLEN)n;
            return true;
        }
    }
}

// Resolves path into resolved (a plain string value). False with errno set
// when a component cannot be resolved; a missing last component is no error.
bool S_realpath(const char *path, STRLEN plen, SV *resolved) {
    const int saved_errno = errno;
    SV *left = Zorv_sv_newmortal();
    SV *link = Zorv_sv_newmortal();
    if (plen && path[0] == '/') {
        Zorv_sv_setpvn(resolved, "/", 1);
        if (plen == 1)
            return true;
        Zorv_sv_setpvn(left, path + 1, plen - 1);
    } else {
        if (!Zorv_getcwd_sv(resolved)) {
            const int e = errno;
            Zorv_sv_setpvn(resolved, ".", 1);
            errno = e;
            return false;
        }
        Zorv_sv_setpvn(left, path, plen);
    }
    int links = 0;
    while (SvCUR(left)) {
        const char *l = SvPVX(left);
        const char *slash = (const char *)memchr(l, '/', SvCUR(left));
        const STRLEN clen = slash ? (STRLEN)(slash - l) : SvCUR(left);
        const bool last = !slash;
        Zorv_sv_setpvn(link, l, clen); // the component, for now
        const STRLEN rest = slash ? SvCUR(left) - clen - 1 : 0;
        memmove(SvPVX(left), SvPVX(left) + SvCUR(left) - rest, rest);
        SvCUR(left) = rest;
        SvPVX(left)[rest] = '\0';

        if (SvPVX(resolved)[SvCUR(resolved) - 1] != '/')
            Zorv_sv_catpvn_flags(resolved, "/", 1, 0);
        const char *c = SvPVX(link);
        if (clen == 0 || (clen == 1 && c[0] == '.'))
            continue;
        if (clen == 2 && c[0] == '.' && c[1] == '.') {
            S_drop_last(resolved);
            continue;
        }
        Zorv_sv_catpvn_flags(resolved, c, clen, 0);
        struct stat st;
        if (lstat(SvPVX(resolved), &st) != 0) {
            if (errno == ENOENT && last) {
                errno = saved_errno;
                return true;
            }
            return false;
        }
        if (!S_ISLNK(st.st_mode))
            continue;
        if (links >= S_max_links) {
            errno = ELOOP;
            return false;
        }
        if (!S_readlink(SvPVX(resolved), link))
            return false;
        links++;
        if (SvCUR(link) && SvPVX(link)[0] == '/')
            Zorv_sv_setpvn(resolved, "/", 1);
        else
            S_drop_last(resolved);
        if (SvCUR(left)) {
            if (!SvCUR(link) || SvPVX(link)[SvCUR(link) - 1] != '/')
                Zorv_sv_catpvn_flags(link, "/", 1, 0);
            Zorv_sv_catpvn_flags(link, SvPVX(left), SvCUR(left), 0);
        }
        // The link's target is resolved next, then the rest of the path.
        SV *swap = left;
        left = link;
        link = swap;
    }
    if (SvCUR(resolved) > 1 && SvPVX(resolved)[SvCUR(resolved) - 1] == '/') {
        SvCUR(resolved) = SvCUR(resolved) - 1;
        SvPVX(resolved)[SvCUR(resolved)] = '\0';
    }
    return true;
}

void S_return_cwd(const Args &a) {
    SV *sv = xs_target();
    Zorv_getcwd_sv(sv);
    set_magic(sv);
    // After the set-magic, which would take the taint off again.
    if (ZV_tainting)
        Zorv_sv_taint(sv);
    xs_return1(a, sv);
}

} // namespace

extern "C" {

void XS_Cwd_fastcwd(CV *cv) {
    const Args a = xs_args(cv, 0, 0, "");
    S_return_cwd(a);
}

void XS_Cwd_getcwd(CV *cv) {
    (void)cv;
    S_return_cwd(xs_args());
}

void XS_Cwd_abs_path(CV *cv) {
    const Args a = xs_args(cv, 0, 1, "pathsv=Nullsv");
    STRLEN plen = 1;
    const char *path = ".";
    if (a.items)
        path = Zorv_sv_2pv_flags(a.arg(0), &plen, SVopt_GET_MAGIC);
    // The path's bytes may live in the target itself.
    SV *copy = Zorv_sv_2mortal(Zorv_newSVpvn(path, plen));
    SV *sv = xs_target();
    Zorv_sv_setpvn(sv, "", 0);
    const bool found = S_realpath(SvPVX(copy), plen, sv);
    const int e = errno;
    if (found)
        SvPOK_only(sv);
    else
        Zorv_sv_setsv_flags(sv, &ZV_sv_undef, 0);
    set_magic(sv);
    if (found && ZV_tainting)
        Zorv_sv_taint(sv);
    errno = e;
    xs_return1(a, sv);
}

void boot_Cwd(CV *cv) {
    (void)cv;
    const I32 ax = Zorv_xs_boot_begin("3.31");
    Zorv_newXS("Cwd::fastcwd", XS_Cwd_fastcwd, "Cwd");
    Zorv_newXS("Cwd::getcwd", XS_Cwd_getcwd, "Cwd");
    Zorv_newXS("Cwd::abs_path", XS_Cwd_abs_path, "Cwd");
    Zorv_xs_boot_epilog(ax);
}

} // extern "C"
