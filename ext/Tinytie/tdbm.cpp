// The tdbm page-file engine. A page holds n 16-bit index entries after its
// count, two per pair (the key's offset, then the value's), and the pairs'
// bytes stacked down from the end of the page. The directory is a bitmap of
// the buckets that have been split: node d's children are 2d+1 and 2d+2.
#include "tdbm.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const TdbmItem nullitem = {nullptr, 0};

// Entry i = 2^i - 1, indexed by the depth of a directory leaf.
const int64_t masks[32] = {
    0x00000000, 0x00000001, 0x00000003, 0x00000007, 0x0000000f, 0x0000001f, 0x0000003f,
    0x0000007f, 0x000000ff, 0x000001ff, 0x000003ff, 0x000007ff, 0x00000fff, 0x00001fff,
    0x00003fff, 0x00007fff, 0x0000ffff, 0x0001ffff, 0x0003ffff, 0x0007ffff, 0x000fffff,
    0x001fffff, 0x003fffff, 0x007fffff, 0x00ffffff, 0x01ffffff, 0x03ffffff, 0x07ffffff,
    0x0fffffff, 0x1fffffff, 0x3fffffff, 0x7fffffff,
};
const int MAXDEPTH = 31;

inline bool bad(TdbmItem x) {
    return x.dptr == nullptr || x.dsize < 0;
}

inline int16_t *index_of(char *pag) {
    return (int16_t *)(void *)pag;
}

inline void ioerr(TdbmHandle *db) {
    db->flags |= TDBM_IOERR;
}

// Reads one block; what lies past the end of the file reads as zeros.
bool read_block(int fd, char *buf, size_t size, off_t off, ssize_t *got = nullptr) {
    const ssize_t n = pread(fd, buf, size, off);
    if (n < 0)
        return false;
    if ((size_t)n < size)
        memset(buf + n, 0, size - (size_t)n);
    if (got)
        *got = n;
    return true;
}

bool write_block(int fd, const char *buf, size_t size, off_t off) {
    const ssize_t n = pwrite(fd, buf, size, off);
    if (n >= 0 && (size_t)n != size)
        errno = ENOSPC;
    return n >= 0 && (size_t)n == size;
}

inline off_t page_offset(int64_t p) {
    return (off_t)p * TDBM_PBLKSIZ;
}

// ---- pages ----

// Offsets never below 0 nor above the end they follow, so a page read from
// a damaged file cannot send a key or value outside its buffer.
bool chkpage(char *pag) {
    int16_t *ino = index_of(pag);
    const int n = ino[0];
    if (n < 0 || n > TDBM_PBLKSIZ / 2 || (n & 1))
        return false;
    int off = TDBM_PBLKSIZ;
    for (int i = 1; i < n; i += 2) {
        if (ino[i] > off || ino[i + 1] > off || ino[i + 1] > ino[i] || ino[i + 1] < 0)
            return false;
        off = ino[i + 1];
    }
    return true;
}

// Room for a pair of need bytes with its two index entries.
bool fitpair(char *pag, int need) {
    const int16_t *ino = index_of(pag);
    const int n = ino[0];
    const int off = n > 0 ? ino[n] : TDBM_PBLKSIZ;
    const int avail = off - (n + 1) * (int)sizeof(int16_t);
    return need + 2 * (int)sizeof(int16_t) <= avail;
}

void putpair(char *pag, TdbmItem key, TdbmItem val) {
    int16_t *ino = index_of(pag);
    const int n = ino[0];
    int off = n > 0 ? ino[n] : TDBM_PBLKSIZ;
    off -= key.dsize;
    if (key.dsize)
        memcpy(pag + off, key.dptr, (size_t)key.dsize);
    ino[n + 1] = (int16_t)off;
    off -= val.dsize;
    if (val.dsize)
        memcpy(pag + off, val.dptr, (size_t)val.dsize);
    ino[n + 2] = (int16_t)off;
    ino[0] = (int16_t)(n + 2);
}

// The index position of the key's entry (1, 3, 5, ...), or 0.
int seepair(char *pag, int n, const char *key, int siz) {
    const int16_t *ino = index_of(pag);
    int off = TDBM_PBLKSIZ;
    for (int i = 1; i < n; i += 2) {
        if (siz == off - ino[i] && (siz == 0 || memcmp(key, pag + ino[i], (size_t)siz) == 0))
            return i;
        off = ino[i + 1];
    }
    return 0;
}

TdbmItem getpair(char *pag, TdbmItem key) {
    const int16_t *ino = index_of(pag);
    const int n = ino[0];
    if (n == 0)
        return nullitem;
    const int i = seepair(pag, n, key.dptr, key.dsize);
    if (i == 0)
        return nullitem;
    return {pag + ino[i + 1], ino[i] - ino[i + 1]};
}

bool duppair(char *pag, TdbmItem key) {
    const int n = index_of(pag)[0];
    return n > 0 && seepair(pag, n, key.dptr, key.dsize) > 0;
}

// The size of the key's pair in the page, or -1 when it is not there.
int pairsize(char *pag, TdbmItem key) {
    const int16_t *ino = index_of(pag);
    const int n = ino[0];
    const int i = n > 0 ? seepair(pag, n, key.dptr, key.dsize) : 0;
    if (i == 0)
        return -1;
    const int end = i == 1 ? TDBM_PBLKSIZ : ino[i - 1];
    return end - ino[i + 1];
}

// Room for the new pair once the pair it replaces (if any) is gone.
bool fitreplace(char *pag, int need, TdbmItem key, bool replace) {
    if (replace) {
        const int old = pairsize(pag, key);
        if (old >= 0)
            need -= old + 2 * (int)sizeof(int16_t);
    }
    return fitpair(pag, need);
}

TdbmItem getnkey(char *pag, int num) {
    const int16_t *ino = index_of(pag);
    num = num * 2 - 1;
    if (ino[0] == 0 || num > ino[0])
        return nullitem;
    const int off = num > 1 ? ino[num - 1] : TDBM_PBLKSIZ;
    return {pag + ino[num], off - ino[num]};
}

bool delpair(char *pag, TdbmItem key) {
    int16_t *ino = index_of(pag);
    const int n = ino[0];
    if (n == 0)
        return false;
    int i = seepair(pag, n, key.dptr, key.dsize);
    if (i == 0)
        return false;
    // Unless it is the last pair, close the gap: the later pairs' bytes move
    // up by the pair's size and their index entries down by two places.
    if (i < n - 1) {
        char *dst = i == 1 ? pag + TDBM_PBLKSIZ : pag + ino[i - 1];
        char *src = pag + ino[i + 1];
        const int zoo = (int)(dst - src);
        const int m = ino[i + 1] - ino[n];
        memmove(dst - m, src - m, (size_t)m);
        while (i < n - 1) {
            ino[i] = (int16_t)(ino[i + 2] + zoo);
            i++;
        }
    }
    ino[0] = (int16_t)(n - 2);
    return true;
}

// Deals the pairs of pag out to lo (hash bit sbit clear) and hi (set).
void splpage(const char *pag, char *lo, char *hi, int64_t sbit) {
    alignas(8) char cur[TDBM_PBLKSIZ];
    memcpy(cur, pag, TDBM_PBLKSIZ);
    memset(lo, 0, TDBM_PBLKSIZ);
    memset(hi, 0, TDBM_PBLKSIZ);
    const int16_t *ino = index_of(cur);
    const int n = ino[0];
    int off = TDBM_PBLKSIZ;
    for (int i = 1; i < n; i += 2) {
        const TdbmItem key = {cur + ino[i], off - ino[i]};
        const TdbmItem val = {cur + ino[i + 1], ino[i] - ino[i + 1]};
        putpair((tdbm_hash(key.dptr, key.dsize) & sbit) ? hi : lo, key, val);
        off = ino[i + 1];
    }
}

// ---- the directory ----

bool load_dirblock(TdbmHandle *db, int64_t dirb) {
    if (dirb == db->dirbno)
        return true;
    if (!read_block(db->dirf, db->dirbuf, TDBM_DBLKSIZ, (off_t)dirb * TDBM_DBLKSIZ)) {
        db->dirbno = -1;
        return false;
    }
    db->dirbno = dirb;
    return true;
}

bool getdbit(TdbmHandle *db, int64_t dbit) {
    const int64_t c = dbit / 8;
    if (!load_dirblock(db, c / TDBM_DBLKSIZ))
        return false;
    return db->dirbuf[c % TDBM_DBLKSIZ] & (1 << (dbit % 8));
}

bool setdbit(TdbmHandle *db, int64_t dbit) {
    const int64_t c = dbit / 8;
    const int64_t dirb = c / TDBM_DBLKSIZ;
    if (!load_dirblock(db, dirb))
        return false;
    db->dirbuf[c % TDBM_DBLKSIZ] |= (char)(1 << (dbit % 8));
    if (db->maxbno < (dirb + 1) * TDBM_DBLKSIZ * 8)
        db->maxbno = (dirb + 1) * TDBM_DBLKSIZ * 8;
    if (!write_block(db->dirf, db->dirbuf, TDBM_DBLKSIZ, (off_t)dirb * TDBM_DBLKSIZ)) {
        db->dirbno = -1; // the buffer no longer says what the file holds
        return false;
    }
    return true;
}

// Loads the page the hash leads to.
bool getpage(TdbmHandle *db, uint64_t hash) {
    int hbit = 0;
    int64_t dbit = 0;
    while (hbit < MAXDEPTH && dbit < db->maxbno && getdbit(db, dbit))
        dbit = 2 * dbit + ((hash & ((uint64_t)1 << hbit++)) ? 2 : 1);
    db->curbit = dbit;
    db->hmask = masks[hbit];
    const int64_t pagb = (int64_t)(hash & (uint64_t)db->hmask);
    if (pagb != db->pagbno) {
        if (!read_block(db->pagf, db->pagbuf, TDBM_PBLKSIZ, page_offset(pagb))) {
            db->pagbno = -1;
            return false;
        }
        if (!chkpage(db->pagbuf)) {
            db->pagbno = -1;
            return false;
        }
        db->pagbno = pagb;
    }
    return true;
}

// Splits the buffered page until the new pair fits, at most SPLTMAX times.
// Each split writes the new page, then the directory bit, then the old page,
// so that whatever fails, every pair stays on disk where a lookup finds it.
bool makroom(TdbmHandle *db, uint64_t hash, int need, TdbmItem key, bool replace) {
    alignas(8) char lo[TDBM_PBLKSIZ];
    alignas(8) char hi[TDBM_PBLKSIZ];
    for (int pass = 0; pass < TDBM_SPLTMAX; pass++) {
        if (db->hmask >= masks[MAXDEPTH])
            break; // no hash bit left to split on
        const int64_t sbit = db->hmask + 1;
        splpage(db->pagbuf, lo, hi, sbit);
        const int64_t oldp = db->pagbno;
        const int64_t newp = (int64_t)(hash & (uint64_t)db->hmask) | sbit;
        if (!write_block(db->pagf, hi, TDBM_PBLKSIZ, page_offset(newp)) ||
            !setdbit(db, db->curbit) ||
            !write_block(db->pagf, lo, TDBM_PBLKSIZ, page_offset(oldp))) {
            db->pagbno = -1;
            return false;
        }
        if (hash & (uint64_t)sbit) {
            memcpy(db->pagbuf, hi, TDBM_PBLKSIZ);
            db->pagbno = newp;
        } else {
            memcpy(db->pagbuf, lo, TDBM_PBLKSIZ);
        }
        if (fitreplace(db->pagbuf, need, key, replace))
            return true;
        db->curbit = 2 * db->curbit + ((hash & (uint64_t)sbit) ? 2 : 1);
        db->hmask |= sbit;
    }
    static const char msg[] = "tdbm: cannot insert after SPLTMAX attempts.\n";
    const ssize_t ignored = write(2, msg, sizeof msg - 1);
    (void)ignored;
    return false;
}

// The next key of the iteration, page by page in file order.
TdbmItem getnext(TdbmHandle *db) {
    for (;;) {
        db->keyptr++;
        const TdbmItem key = getnkey(db->pagbuf, db->keyptr);
        if (key.dptr != nullptr)
            return key;
        db->keyptr = 0;
        db->blkptr++;
        db->pagbno = db->blkptr;
        ssize_t got;
        if (!read_block(db->pagf, db->pagbuf, TDBM_PBLKSIZ, page_offset(db->blkptr), &got) ||
            got == 0 || !chkpage(db->pagbuf)) {
            db->pagbno = -1;
            break;
        }
    }
    ioerr(db);
    return nullitem;
}

} // namespace

uint64_t tdbm_hash(const char *s, int32_t len) {
    uint64_t n = 0;
    const uint64_t k = 65599;
#define HASHC (n = (uint64_t)(int64_t)(signed char)*s++ + k * n)
    int32_t blocks = len >> 3;
    for (; blocks > 0; blocks--) {
        HASHC;
        HASHC;
        HASHC;
        HASHC;
        HASHC;
        HASHC;
        HASHC;
        HASHC;
    }
    for (int32_t rest = len & 7; rest > 0; rest--)
        HASHC;
#undef HASHC
    return n;
}

TdbmHandle *tdbm_open(const char *file, int flags, int mode) {
    if (file == nullptr || !*file) {
        errno = EINVAL;
        return nullptr;
    }
    const size_t n = strlen(file);
    char *dirname = (char *)malloc(2 * (n + 5));
    if (!dirname) {
        errno = ENOMEM;
        return nullptr;
    }
    char *pagname = dirname + n + 5;
    memcpy(dirname, file, n);
    memcpy(dirname + n, ".dir", 5);
    memcpy(pagname, file, n);
    memcpy(pagname + n, ".pag", 5);
    TdbmHandle *db = tdbm_prep(dirname, pagname, flags, mode);
    const int err = errno;
    free(dirname);
    errno = err;
    return db;
}

// Opens a file the way open does, saying whether this call created it.
static int open_noting(const char *name, int flags, int mode, bool *made) {
    *made = false;
    if (!(flags & O_CREAT) || (flags & O_EXCL))
        return open(name, flags, mode);
    for (;;) {
        const int fd = open(name, flags & ~O_CREAT, mode);
        if (fd >= 0 || errno != ENOENT)
            return fd;
        const int created = open(name, flags | O_EXCL, mode);
        if (created >= 0) {
            *made = true;
            return created;
        }
        if (errno != EEXIST)
            return -1; // else another process made it in between: open it as it is
    }
}

TdbmHandle *tdbm_prep(const char *dirname, const char *pagname, int flags, int mode) {
    TdbmHandle *db = (TdbmHandle *)malloc(sizeof(TdbmHandle));
    if (!db) {
        errno = ENOMEM;
        return nullptr;
    }
    memset(db, 0, sizeof *db);
    db->pagf = -1;
    db->dirf = -1;
    if ((flags & O_ACCMODE) == O_WRONLY)
        flags = (flags & ~O_ACCMODE) | O_RDWR;
    else if ((flags & O_ACCMODE) == O_RDONLY)
        db->flags = TDBM_RDONLY;
    // Made by this open and then not wanted: a failed open leaves no page
    // file behind.
    bool madepag = false, madedir = false;
    struct stat dstat;
    int err;
    if ((db->pagf = open_noting(pagname, flags, mode, &madepag)) < 0)
        goto fail;
    if ((db->dirf = open_noting(dirname, flags, mode, &madedir)) < 0)
        goto fail;
    if (fstat(db->dirf, &dstat) < 0)
        goto fail;
    db->maxbno = (int64_t)dstat.st_size * 8;
    db->dirbno = dstat.st_size == 0 ? 0 : -1;
    db->pagbno = -1;
    return db;
fail:
    err = errno;
    if (db->dirf >= 0) {
        close(db->dirf);
        if (madedir)
            unlink(dirname);
    }
    if (db->pagf >= 0) {
        close(db->pagf);
        if (madepag)
            unlink(pagname);
    }
    free(db);
    errno = err;
    return nullptr;
}

void tdbm_close(TdbmHandle *db) {
    if (db == nullptr) {
        errno = EINVAL;
        return;
    }
    close(db->dirf);
    close(db->pagf);
    free(db);
}

TdbmItem tdbm_fetch(TdbmHandle *db, TdbmItem key) {
    if (db == nullptr || bad(key)) {
        errno = EINVAL;
        return nullitem;
    }
    if (getpage(db, tdbm_hash(key.dptr, key.dsize)))
        return getpair(db->pagbuf, key);
    ioerr(db);
    return nullitem;
}

int tdbm_exists(TdbmHandle *db, TdbmItem key) {
    if (db == nullptr || bad(key)) {
        errno = EINVAL;
        return -1;
    }
    if (getpage(db, tdbm_hash(key.dptr, key.dsize)))
        return duppair(db->pagbuf, key) ? 1 : 0;
    ioerr(db);
    return -1;
}

int tdbm_delete(TdbmHandle *db, TdbmItem key) {
    if (db == nullptr || bad(key)) {
        errno = EINVAL;
        return -1;
    }
    if (db->flags & TDBM_RDONLY) {
        errno = EPERM;
        return -1;
    }
    if (!getpage(db, tdbm_hash(key.dptr, key.dsize))) {
        ioerr(db);
        return -1;
    }
    if (!delpair(db->pagbuf, key))
        return -1;
    if (!write_block(db->pagf, db->pagbuf, TDBM_PBLKSIZ, page_offset(db->pagbno))) {
        db->pagbno = -1;
        ioerr(db);
        return -1;
    }
    return 0;
}

int tdbm_store(TdbmHandle *db, TdbmItem key, TdbmItem val, int flags) {
    if (db == nullptr || bad(key)) {
        errno = EINVAL;
        return -1;
    }
    if (db->flags & TDBM_RDONLY) {
        errno = EPERM;
        return -1;
    }
    const int64_t need = (int64_t)key.dsize + val.dsize;
    if (val.dsize < 0 || need > TDBM_PAIRMAX) {
        errno = EINVAL;
        return -1;
    }
    const uint64_t hash = tdbm_hash(key.dptr, key.dsize);
    if (!getpage(db, hash)) {
        ioerr(db);
        return -1;
    }
    const bool replace = flags == TDBM_REPLACE;
    if (!replace && duppair(db->pagbuf, key))
        return 1;
    // The pair being replaced goes only once the new one has room, so that a
    // store that cannot split keeps the old value.
    if (!fitreplace(db->pagbuf, (int)need, key, replace) &&
        !makroom(db, hash, (int)need, key, replace)) {
        ioerr(db);
        return -1;
    }
    if (replace)
        delpair(db->pagbuf, key);
    putpair(db->pagbuf, key, val);
    if (!write_block(db->pagf, db->pagbuf, TDBM_PBLKSIZ, page_offset(db->pagbno))) {
        db->pagbno = -1;
        ioerr(db);
        return -1;
    }
    return 0;
}

TdbmItem tdbm_firstkey(TdbmHandle *db) {
    if (db == nullptr) {
        errno = EINVAL;
        return nullitem;
    }
    // Checked like any page read, so that a damaged page 0 cannot send a key
    // outside the buffer.
    if (!read_block(db->pagf, db->pagbuf, TDBM_PBLKSIZ, 0) || !chkpage(db->pagbuf)) {
        db->pagbno = -1;
        ioerr(db);
        return nullitem;
    }
    db->pagbno = 0;
    db->blkptr = 0;
    db->keyptr = 0;
    return getnext(db);
}

TdbmItem tdbm_nextkey(TdbmHandle *db) {
    if (db == nullptr) {
        errno = EINVAL;
        return nullitem;
    }
    return getnext(db);
}
