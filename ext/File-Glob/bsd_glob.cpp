// The file-name pattern expansion engine: braces, ~ and ~user, *, ? and sets,
// backslash quoting and sorting over the directory and status calls. It keeps
// no state between calls and runs no program code.
#include "bsd_glob.h"

#include <ctype.h>
#include <errno.h>
#include <pwd.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "zorv/zorv.h"

namespace {

// A pattern character: the byte in the low 8 bits, 0x4000 for a byte quoted
// with a backslash, 0x8000 for a special character made into a meta unit.
typedef uint16_t Unit;

constexpr Unit EOS = 0;
constexpr Unit M_QUOTE = 0x4000;
constexpr Unit M_META = 0x8000;
constexpr Unit M_ALL = M_META | '*';
constexpr Unit M_ONE = M_META | '?';
constexpr Unit M_SET = M_META | '[';
constexpr Unit M_NOT = M_META | '!';
constexpr Unit M_RNG = M_META | '-';
constexpr Unit M_END = M_META | ']';

constexpr int MAXPATHLEN = 1024;
constexpr size_t ARG_MAX_BOUND = 2096640;

inline bool S_ismeta(Unit c) {
    return (c & M_META) != 0;
}

inline unsigned char S_byte(Unit c) {
    return (unsigned char)(c & 0xff);
}

// Units to bytes; false when the bytes (with their NUL) do not fit.
bool S_to_bytes(const Unit *str, char *buf, size_t len) {
    while (len--) {
        if ((*buf++ = (char)S_byte(*str++)) == '\0')
            return true;
    }
    return false;
}

const Unit *S_unit_chr(const Unit *str, Unit c) {
    for (; *str; str++)
        if (*str == c)
            return str;
    return nullptr;
}

bool S_altdir(const glob_t *pglob) {
    return pglob->gl_flags & GLOB_ALTDIRFUNC;
}

int S_lstat(const Unit *path, struct stat *st, glob_t *pglob) {
    char buf[MAXPATHLEN];
    if (!S_to_bytes(path, buf, sizeof buf)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    if (S_altdir(pglob) && pglob->gl_lstat)
        return pglob->gl_lstat(buf, st);
    return lstat(buf, st);
}

int S_stat(const Unit *path, struct stat *st, glob_t *pglob) {
    char buf[MAXPATHLEN];
    if (!S_to_bytes(path, buf, sizeof buf)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    if (S_altdir(pglob) && pglob->gl_stat)
        return pglob->gl_stat(buf, st);
    return stat(buf, st);
}

void *S_opendir(const Unit *path, glob_t *pglob) {
    char buf[MAXPATHLEN];
    if (!*path) {
        strcpy(buf, ".");
    } else if (!S_to_bytes(path, buf, sizeof buf)) {
        errno = ENAMETOOLONG;
        return nullptr;
    }
    if (S_altdir(pglob) && pglob->gl_opendir)
        return pglob->gl_opendir(buf);
    return opendir(buf);
}

struct dirent *S_readdir(void *dir, glob_t *pglob) {
    if (S_altdir(pglob) && pglob->gl_readdir)
        return pglob->gl_readdir(dir);
    return readdir((DIR *)dir);
}

void S_closedir(void *dir, glob_t *pglob) {
    if (S_altdir(pglob) && pglob->gl_closedir)
        pglob->gl_closedir(dir);
    else
        closedir((DIR *)dir);
}

int S_compare(const void *p, const void *q) {
    return strcmp(*(char *const *)p, *(char *const *)q);
}

inline int S_ascii_lower(signed char c) {
    return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
}

// Case-blind, bytes taken as signed so that 0x80-0xFF order before ASCII; a
// tie goes to the byte comparison.
int S_ci_compare(const void *p, const void *q) {
    const signed char *pp = *(const signed char *const *)p;
    const signed char *qq = *(const signed char *const *)q;
    while (*pp && *qq && S_ascii_lower(*pp) == S_ascii_lower(*qq)) {
        ++pp;
        ++qq;
    }
    const int ci = S_ascii_lower(*pp) - S_ascii_lower(*qq);
    return ci ? ci : S_compare(p, q);
}

// The slots allocated for a vector of n: a power of two, at least 16.
size_t S_capacity(size_t n) {
    size_t cap = 16;
    while (cap < n) {
        if (cap > (size_t)-1 / 2)
            Zorv_croak("%s", ZV_memory_wrap);
        cap *= 2;
    }
    return cap;
}

// Appends a copy of the path, as bytes, to the record.
int S_globextend(const Unit *path, glob_t *pglob, size_t *limit) {
    const size_t slots = (size_t)pglob->gl_offs + (size_t)pglob->gl_pathc + 2;
    // The size the LIMIT bound counts; the vector itself grows by doubling, so
    // that a long result is not copied once per path.
    const size_t newsize = ZorvMulSize_(slots, sizeof(char *));
    char **pathv = pglob->gl_pathv;
    if (!pathv || S_capacity(slots) != S_capacity(slots - 1)) {
        const size_t bytes = ZorvMulSize_(S_capacity(slots), sizeof(char *));
        pathv = (char **)(pathv ? Zorv_safesysrealloc(pathv, bytes) : Zorv_safesysmalloc(bytes));
    }
    if (!pathv) {
        // The vector goes, and with it the paths it held.
        bsd_globfree(pglob);
        pglob->gl_pathc = 0;
        return GLOB_NOSPACE;
    }
    if (!pglob->gl_pathv && pglob->gl_offs > 0)
        for (int i = 0; i < pglob->gl_offs; i++)
            pathv[i] = nullptr;
    pglob->gl_pathv = pathv;

    const Unit *p = path;
    while (*p++) {
    }
    const size_t len = (size_t)(p - path);
    *limit += len;
    char *copy = (char *)Zorv_safesysmalloc(len);
    if (copy && !S_to_bytes(path, copy, len)) {
        Zorv_safesysfree(copy);
        copy = nullptr;
    }
    if (copy)
        pathv[pglob->gl_offs + pglob->gl_pathc++] = copy;
    pathv[pglob->gl_offs + pglob->gl_pathc] = nullptr;

    if ((pglob->gl_flags & GLOB_LIMIT) && newsize + *limit >= ARG_MAX_BOUND) {
        errno = 0;
        return GLOB_NOSPACE;
    }
    return copy ? 0 : GLOB_NOSPACE;
}

// Whether the name (units up to EOS) matches the segment [pat, patend).
bool S_match(const Unit *name, const Unit *pat, const Unit *patend, bool nocase) {
    while (pat < patend) {
        const Unit c = *pat++;
        switch (c) {
        case M_ALL:
            if (pat == patend)
                return true;
            do {
                if (S_match(name, pat, patend, nocase))
                    return true;
            } while (*name++ != EOS);
            return false;
        case M_ONE:
            if (*name++ == EOS)
                return false;
            break;
        case M_SET: {
            bool ok = false;
            const Unit k = *name++;
            if (k == EOS)
                return false;
            const bool negate = *pat == M_NOT;
            if (negate)
                ++pat;
            Unit m;
            while ((m = *pat++) != M_END) {
                if (*pat == M_RNG) {
                    if (nocase ? (tolower(m) <= tolower(k) && tolower(k) <= tolower(pat[1]))
                               : (m <= k && k <= pat[1]))
                        ok = true;
                    pat += 2;
                } else if (nocase ? tolower(m) == tolower(k) : m == k) {
                    ok = true;
                }
            }
            if (ok == negate)
                return false;
            break;
        }
        default: {
            const Unit k = *name++;
            if (nocase ? tolower(k) != tolower(c) : k != c)
                return false;
            break;
        }
        }
    }
    return *name == EOS;
}

int S_glob2(Unit *pathbuf, Unit *pathend, Unit *pathend_last, const Unit *pattern, glob_t *pglob,
            size_t *limit);

// Reads the directory built so far and goes on with each entry that matches
// the segment [pattern, restpattern).
int S_glob3(Unit *pathbuf, Unit *pathend, Unit *pathend_last, const Unit *pattern,
            const Unit *restpattern, glob_t *pglob, size_t *limit) {
    *pathend = EOS;
    errno = 0;
    void *dirp = S_opendir(pathbuf, pglob);
    if (!dirp) {
        if (pglob->gl_errfunc) {
            char buf[MAXPATHLEN];
            if (!S_to_bytes(pathbuf, buf, sizeof buf))
                return GLOB_ABEND;
            if (pglob->gl_errfunc(buf, errno) || (pglob->gl_flags & GLOB_ERR))
                return GLOB_ABEND;
        }
        return 0;
    }
    const bool nocase = pglob->gl_flags & GLOB_NOCASE;
    int err = 0;
    struct dirent *dp;
    while ((dp = S_readdir(dirp, pglob)) != nullptr) {
        // A leading dot must be matched literally.
        if (dp->d_name[0] == '.' && *pattern != '.')
            continue;
        const size_t len = strlen(dp->d_name);
        if (len > (size_t)(pathend_last - pathend)) {
            *pathend = EOS;
            err = 1;
            break;
        }
        for (size_t i = 0; i <= len; i++)
            pathend[i] = (unsigned char)dp->d_name[i];
        if (!S_match(pathend, pattern, restpattern, nocase)) {
            *pathend = EOS;
            continue;
        }
        err = S_glob2(pathbuf, pathend + len, pathend_last, restpattern, pglob, limit);
        if (err)
            break;
    }
    S_closedir(dirp, pglob);
    return err;
}

// Copies segments without meta units to the path; the first one with a meta
// unit is read from its directory.
int S_glob2(Unit *pathbuf, Unit *pathend, Unit *pathend_last, const Unit *pattern, glob_t *pglob,
            size_t *limit) {
    for (;;) {
        if (*pattern == EOS) {
            *pathend = EOS;
            struct stat sb;
            if (S_lstat(pathbuf, &sb, pglob))
                return 0;
            if ((pglob->gl_flags & GLOB_MARK) && pathend > pathbuf && pathend[-1] != '/' &&
                (S_ISDIR(sb.st_mode) || (S_ISLNK(sb.st_mode) && S_stat(pathbuf, &sb, pglob) == 0 &&
                                         S_ISDIR(sb.st_mode)))) {
                if (pathend + 1 > pathend_last)
                    return 1;
                *pathend++ = '/';
                *pathend = EOS;
            }
            ++pglob->gl_matchc;
            return S_globextend(pathbuf, pglob, limit);
        }
        Unit *q = pathend;
        const Unit *p = pattern;
        bool anymeta = false;
        while (*p != EOS && *p != '/') {
            if (S_ismeta(*p))
                anymeta = true;
            if (q + 1 > pathend_last)
                return 1;
            *q++ = *p++;
        }
        if (anymeta)
            return S_glob3(pathbuf, pathend, pathend_last, pattern, p, pglob, limit);
        pathend = q;
        pattern = p;
        while (*pattern == '/') {
            if (pathend + 1 > pathend_last)
                return 1;
            *pathend++ = *pattern++;
        }
    }
}

int S_glob1(const Unit *pattern, glob_t *pglob, size_t *limit) {
    Unit pathbuf[MAXPATHLEN];
    if (*pattern == EOS)
        return 0;
    return S_glob2(pathbuf, pathbuf, pathbuf + MAXPATHLEN - 1, pattern, pglob, limit);
}

// ~ and ~user at the start of the pattern; the pattern itself when there is
// none or the home directory is unknown.
const Unit *S_globtilde(const Unit *pattern, Unit *patbuf, glob_t *pglob) {
    if (*pattern != '~' || !(pglob->gl_flags & GLOB_TILDE))
        return pattern;
    char user[MAXPATHLEN];
    const Unit *p = pattern + 1;
    size_t n = 0;
    while (n < sizeof user - 1 && *p && *p != '/')
        user[n++] = (char)S_byte(*p++);
    user[n] = '\0';
    while (*p && *p != '/') // a name too long for any user
        p++;
    const char *home;
    if (!*user) {
        home = getenv("HOME");
        if (!home) {
            const struct passwd *pw = getpwuid(getuid());
            if (!pw)
                return pattern;
            home = pw->pw_dir;
        }
    } else {
        const struct passwd *pw = getpwnam(user);
        if (!pw)
            return pattern;
        home = pw->pw_dir;
    }
    Unit *b = patbuf;
    Unit *const eb = patbuf + MAXPATHLEN - 1;
    while (b < eb && *home)
        *b++ = (unsigned char)*home++;
    while (b < eb && *p)
        *b++ = *p++;
    *b = EOS;
    return patbuf;
}

// Expands one pattern with its braces already gone.
int S_glob0(const Unit *pattern, glob_t *pglob) {
    Unit patbuf[MAXPATHLEN];
    const int oldflags = pglob->gl_flags;
    const int oldpathc = pglob->gl_pathc;
    const Unit *qpat = S_globtilde(pattern, patbuf, pglob);
    const Unit *qpatnext = qpat;
    Unit *bufnext = patbuf;

    // Compiled in place when the tilde step used patbuf: the compiled form is
    // never longer than its source.
    Unit c;
    while ((c = *qpatnext++) != EOS) {
        switch (c) {
        case '[':
            c = *qpatnext;
            if (c == '!')
                ++qpatnext;
            if (*qpatnext == EOS || !S_unit_chr(qpatnext + 1, ']')) {
                *bufnext++ = '[';
                if (c == '!')
                    --qpatnext;
                break;
            }
            *bufnext++ = M_SET;
            if (c == '!')
                *bufnext++ = M_NOT;
            c = *qpatnext++;
            do {
                *bufnext++ = S_byte(c);
                if (*qpatnext == '-' && (c = qpatnext[1]) != ']') {
                    *bufnext++ = M_RNG;
                    *bufnext++ = S_byte(c);
                    qpatnext += 2;
                }
            } while ((c = *qpatnext++) != ']');
            pglob->gl_flags |= GLOB_MAGCHAR;
            *bufnext++ = M_END;
            break;
        case '?':
            pglob->gl_flags |= GLOB_MAGCHAR;
            *bufnext++ = M_ONE;
            break;
        case '*':
            pglob->gl_flags |= GLOB_MAGCHAR;
            // Runs of stars collapse, so matching cannot grow exponentially.
            if (bufnext == patbuf || bufnext[-1] != M_ALL)
                *bufnext++ = M_ALL;
            break;
        default:
            *bufnext++ = S_byte(c);
            break;
        }
    }
    *bufnext = EOS;

    size_t limit = 0;
    const int err = S_glob1(patbuf, pglob, &limit);
    if (err) {
        pglob->gl_flags = oldflags;
        return err;
    }
    if (pglob->gl_pathc == oldpathc &&
        ((pglob->gl_flags & GLOB_NOCHECK) ||
         ((pglob->gl_flags & GLOB_NOMAGIC) && !(pglob->gl_flags & GLOB_MAGCHAR)))) {
        pglob->gl_flags = oldflags;
        return S_globextend(qpat, pglob, &limit);
    }
    if (!(pglob->gl_flags & GLOB_NOSORT) && pglob->gl_pathc - oldpathc > 1)
        qsort(pglob->gl_pathv + pglob->gl_offs + oldpathc, (size_t)(pglob->gl_pathc - oldpathc),
              sizeof(char *),
              (pglob->gl_flags & (GLOB_ALPHASORT | GLOB_NOCASE)) ? S_ci_compare : S_compare);
    pglob->gl_flags = oldflags;
    return 0;
}

int S_globexp1(const Unit *pattern, glob_t *pglob);

// Expands the brace at ptr: each alternative, with the prefix before the brace
// and the text after its match, goes through brace expansion again.
int S_globexp2(const Unit *ptr, const Unit *pattern, glob_t *pglob) {
    Unit patbuf[MAXPATHLEN];
    Unit *lm = patbuf;
    for (const Unit *pm = pattern; pm != ptr;)
        *lm++ = *pm++;
    *lm = EOS;
    Unit *const ls = lm;

    // The matching brace: sets are skipped, nested braces counted.
    int depth = 0;
    const Unit *pe = ++ptr;
    for (; *pe; pe++) {
        if (*pe == '[') {
            const Unit *open = pe;
            for (pe++; *pe != ']' && *pe != EOS; pe++) {
            }
            if (*pe == EOS)
                pe = open; // no ]: the [ is an ordinary character
        } else if (*pe == '{') {
            depth++;
        } else if (*pe == '}') {
            if (depth == 0)
                break;
            depth--;
        }
    }
    if (depth != 0 || *pe == EOS)
        return S_glob0(patbuf, pglob);

    const Unit *alt = ptr;
    for (const Unit *pm = ptr; pm <= pe; pm++) {
        switch (*pm) {
        case '[': {
            const Unit *open = pm;
            for (pm++; *pm != ']' && *pm != EOS; pm++) {
            }
            if (*pm == EOS)
                pm = open;
            break;
        }
        case '{':
            depth++;
            break;
        case '}':
            if (depth) {
                depth--;
                break;
            }
            [[fallthrough]];
        case ',': {
            if (depth && *pm == ',')
                break;
            lm = ls;
            for (const Unit *pl = alt; pl < pm;)
                *lm++ = *pl++;
            for (const Unit *pl = pe + 1; (*lm++ = *pl++) != EOS;) {
            }
            // A failing alternative ends the expansion: going on would defeat
            // the LIMIT bound and hide the error.
            const int rv = S_globexp1(patbuf, pglob);
            if (rv)
                return rv;
            alt = pm + 1;
            break;
        }
        default:
            break;
        }
    }
    return 0;
}

int S_globexp1(const Unit *pattern, glob_t *pglob) {
    if (pattern[0] == '{' && pattern[1] == '}' && pattern[2] == EOS)
        return S_glob0(pattern, pglob);
    const Unit *ptr = S_unit_chr(pattern, '{');
    return ptr ? S_globexp2(ptr, pattern, pglob) : S_glob0(pattern, pglob);
}

} // namespace

extern "C" {

int bsd_glob(const char *pattern, int flags, int (*errfunc)(const char *, int), glob_t *pglob) {
    Unit patbuf[MAXPATHLEN];
    pglob->gl_pathc = 0;
    pglob->gl_matchc = 0;
    pglob->gl_offs = 0;
    pglob->gl_pathv = nullptr;
    pglob->gl_flags = flags & ~GLOB_MAGCHAR;
    pglob->gl_errfunc = errfunc;

    const unsigned char *patnext = (const unsigned char *)pattern;
    Unit *bufnext = patbuf;
    Unit *const bufend = patbuf + MAXPATHLEN - 1;
    Unit c;
    if (flags & GLOB_QUOTE) {
        while (bufnext < bufend && (c = *patnext++) != EOS) {
            if (c == '\\') {
                if ((c = *patnext++) == EOS) {
                    c = '\\';
                    --patnext;
                }
                c |= M_QUOTE;
            }
            *bufnext++ = c;
        }
    } else {
        while (bufnext < bufend && (c = *patnext++) != EOS)
            *bufnext++ = c;
    }
    *bufnext = EOS;
    return (flags & GLOB_BRACE) ? S_globexp1(patbuf, pglob) : S_glob0(patbuf, pglob);
}

void bsd_globfree(glob_t *pglob) {
    if (!pglob->gl_pathv)
        return;
    char **pp = pglob->gl_pathv + pglob->gl_offs;
    for (int i = pglob->gl_pathc; i--; ++pp)
        if (*pp)
            Zorv_safesysfree(*pp);
    Zorv_safesysfree(pglob->gl_pathv);
    pglob->gl_pathv = nullptr;
}

} // extern "C"
