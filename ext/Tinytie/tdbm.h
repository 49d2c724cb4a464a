// The tdbm page-file engine: a hashed key/value store in two files,
// <name>.dir (the bitmap of split buckets) and <name>.pag (1024-byte pages of
// pairs). It uses only the system's calls, nothing of the interpreter.
#ifndef TINYTIE_TDBM_H
#define TINYTIE_TDBM_H

#include <stdint.h>

const int TDBM_PBLKSIZ = 1024, TDBM_DBLKSIZ = 4096, TDBM_PAIRMAX = 1008, TDBM_SPLTMAX = 10;
enum { TDBM_INSERT = 0, TDBM_REPLACE = 1 };
enum { TDBM_RDONLY = 0x1, TDBM_IOERR = 0x2 };

struct TdbmItem {
    const char *dptr;
    int32_t dsize;
};

struct TdbmHandle {
    int dirf;
    int pagf;
    int flags;
    int64_t maxbno;  // directory size in bits
    int64_t curbit;  // directory node of the page last located
    int64_t hmask;   // the mask that selected it
    int64_t blkptr;  // the page the iteration is on
    int32_t keyptr;  // the pair last returned there (1-based)
    int64_t pagbno;  // the page in pagbuf, -1 for none
    char pagbuf[TDBM_PBLKSIZ];
    int64_t dirbno;  // the directory block in dirbuf, -1 for none
    char dirbuf[TDBM_DBLKSIZ];
};

TdbmHandle *tdbm_open(const char *file, int flags, int mode);
TdbmHandle *tdbm_prep(const char *dirname, const char *pagname, int flags, int mode);
void tdbm_close(TdbmHandle *db);
TdbmItem tdbm_fetch(TdbmHandle *db, TdbmItem key);
int tdbm_exists(TdbmHandle *db, TdbmItem key);
int tdbm_store(TdbmHandle *db, TdbmItem key, TdbmItem val, int flags);
int tdbm_delete(TdbmHandle *db, TdbmItem key);
TdbmItem tdbm_firstkey(TdbmHandle *db);
TdbmItem tdbm_nextkey(TdbmHandle *db);
uint64_t tdbm_hash(const char *s, int32_t len);

#endif
