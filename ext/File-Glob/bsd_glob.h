/* The file-name pattern expansion engine of File::Glob. The core links it too:
 * the built-in glob op expands in-process through it. */
#ifndef ZORV_BSD_GLOB_H
#define ZORV_BSD_GLOB_H

#include <dirent.h>
#include <sys/stat.h>

extern "C" {

typedef struct {
    int gl_pathc;    /* paths found */
    int gl_matchc;   /* paths that matched a pattern (not NOCHECK results) */
    int gl_offs;     /* empty slots reserved at the start of gl_pathv */
    int gl_flags;    /* the call's flags, with GLOB_MAGCHAR while expanding */
    char **gl_pathv; /* gl_offs empty slots, gl_pathc paths, a null slot */
    int (*gl_errfunc)(const char *path, int error);

    /* used instead of the platform's when GLOB_ALTDIRFUNC is set */
    void (*gl_closedir)(void *dir);
    struct dirent *(*gl_readdir)(void *dir);
    void *(*gl_opendir)(const char *path);
    int (*gl_lstat)(const char *path, struct stat *st);
    int (*gl_stat)(const char *path, struct stat *st);
} glob_t;

enum {
    GLOB_ERR = 0x0004,     /* stop at a directory that cannot be opened */
    GLOB_MARK = 0x0008,    /* append / to directories */
    GLOB_NOCHECK = 0x0010, /* the pattern itself when nothing matches */
    GLOB_NOSORT = 0x0020,
    GLOB_ALTDIRFUNC = 0x0040, /* the record's directory and status functions */
    GLOB_BRACE = 0x0080,      /* expand {a,b} */
    GLOB_MAGCHAR = 0x0100,    /* the engine's own: the pattern has a special character */
    GLOB_NOMAGIC = 0x0200,    /* NOCHECK for patterns without special characters */
    GLOB_QUOTE = 0x0400,      /* backslash quotes */
    GLOB_TILDE = 0x0800,      /* expand ~ and ~user */
    GLOB_NOCASE = 0x1000,
    GLOB_ALPHASORT = 0x2000, /* sort without regard to case */
    GLOB_LIMIT = 0x4000,     /* bound the result size */
};

enum {
    GLOB_NOSPACE = -1, /* memory, conversion or the LIMIT bound */
    GLOB_ABEND = -2,   /* a directory error made fatal */
};

int bsd_glob(const char *pattern, int flags, int (*errfunc)(const char *, int), glob_t *pglob);
void bsd_globfree(glob_t *pglob);

} // extern "C"

#endif
