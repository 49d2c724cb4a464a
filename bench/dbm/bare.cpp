/* The DBM benchmark's baseline: the same stores and fetches as bench/dbm/dbm.zm,
 * made straight on each library with no interpreter.
 *
 *   dbm_bare KIND PATH N    KIND: bdb-hash, bdb-btree, ndbm, odbm, tdbm
 *
 * prints "KIND store NS fetch NS": cpu nanoseconds per operation. */
#include <db.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
extern "C" {
#include <ndbm.h>
}

#include "../../ext/Tinytie/tdbm.h"

// The old dbm interface, declared here as Classictie does: its header names
// a function "delete".
extern "C" {
// Times n stores and then n fetches of short text records in one DBM library, chosen by the kind
// argument. Each branch has the same shape: open, read the clock, store keys 1 to n, read the
// clock, fetch the same keys, read the clock, close. Hits go into one shared counter, and the
// timings are printed only when it equals n. Formatting the keys and values happens inside the
// timed loops, so it is part of both figures.
int dbminit(char *file);
datum fetch(datum key);
int store(datum key, datum content);
int dbmclose(void);
}

// CPU time of the whole process in nanoseconds; time spent waiting for the disk does not count.
static double now(void) {
    struct timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e9 + ts.tv_nsec;
}

int main(int argc, char **argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: dbm_bare KIND PATH N\n");
        return 2;
    }
    const char *kind = argv[1], *path = argv[2];
    const long n = atol(argv[3]);
    // Room for the longest case: "value" plus 19 digits and the NUL is 25 bytes.
    char kbuf[32], vbuf[32];
    long found = 0;
    double t0, t1, t2;
    if (strncmp(kind, "bdb-", 4) == 0) {
        DB *db;
        if (db_create(&db, nullptr, 0) != 0 ||
            db->open(db, NULL, path, NULL, strcmp(kind, "bdb-hash") == 0 ? DB_HASH : DB_BTREE,
                     DB_CREATE, 0644) != 0)
            return 1;
        DBT k, v;
        // Berkeley DB expects the unused fields of a DBT to be zero.
        memset(&k, 0, sizeof k);
        memset(&v, 0, sizeof v);
        t0 = now();
        for (long i = 1; i <= n; i++) {
            // snprintf returns the length without the NUL, so "key1" is stored as 4 bytes.
            k.size = (u_int32_t)snprintf(kbuf, sizeof kbuf, "key%ld", i);
            v.size = (u_int32_t)snprintf(vbuf, sizeof vbuf, "value%ld", i);
            k.data = kbuf;
            v.data = vbuf;
            db->put(db, NULL, &k, &v, 0);
        }
        t1 = now();
        for (long i = 1; i <= n; i++) {
            k.size = (u_int32_t)snprintf(kbuf, sizeof kbuf, "key%ld", i);
            k.data = kbuf;
            // The previous get left its data pointer and size in v, so it is cleared before each
            // call.
            memset(&v, 0, sizeof v);
            // A get returns 0 on success, so each hit adds 1.
            found += db->get(db, NULL, &k, &v, 0) == 0;
        }
        t2 = now();
        // Closing comes after the last clock reading, so work done at close is in neither figure.
        db->close(db, 0);
    } else if (strcmp(kind, "ndbm") == 0) {
        DBM *db = dbm_open((char *)path, O_RDWR | O_CREAT, 0644);
        if (!db)
            return 1;
        datum k, v;
        t0 = now();
        for (long i = 1; i <= n; i++) {
            k.dsize = snprintf(kbuf, sizeof kbuf, "key%ld", i);
            v.dsize = snprintf(vbuf, sizeof vbuf, "value%ld", i);
            k.dptr = kbuf;
            v.dptr = vbuf;
            dbm_store(db, k, v, DBM_REPLACE);
        }
        t1 = now();
        for (long i = 1; i <= n; i++) {
            k.dsize = snprintf(kbuf, sizeof kbuf, "key%ld", i);
            k.dptr = kbuf;
            // A missing key comes back with a null dptr.
            found += dbm_fetch(db, k).dptr != NULL;
        }
        t2 = now();
        dbm_close(db);
    } else if (strcmp(kind, "odbm") == 0) {
        // dbminit needs both files to exist already. Mode "w" creates them or empties old ones, so
        // this kind starts with no records.
        char name[4096];
        snprintf(name, sizeof name, "%s.dir", path);
        fclose(fopen(name, "w"));
        snprintf(name, sizeof name, "%s.pag", path);
        fclose(fopen(name, "w"));
        // Takes the path without a suffix. The library keeps a single open database, which is why
        // store and fetch take no handle.
        if (dbminit((char *)path) < 0)
            return 1;
        datum k, v;
        t0 = now();
        for (long i = 1; i <= n; i++) {
            k.dsize = snprintf(kbuf, sizeof kbuf, "key%ld", i);
            v.dsize = snprintf(vbuf, sizeof vbuf, "value%ld", i);
            k.dptr = kbuf;
            v.dptr = vbuf;
            store(k, v);
        }
        t1 = now();
        for (long i = 1; i <= n; i++) {
            k.dsize = snprintf(kbuf, sizeof kbuf, "key%ld", i);
            k.dptr = kbuf;
            found += fetch(k).dptr != NULL;
        }
        t2 = now();
        dbmclose();
    } else if (strcmp(kind, "tdbm") == 0) {
        TdbmHandle *db = tdbm_open(path, O_RDWR | O_CREAT, 0644);
        if (!db)
            return 1;
        t0 = now();
        for (long i = 1; i <= n; i++) {
            const int kl = snprintf(kbuf, sizeof kbuf, "key%ld", i);
            const int vl = snprintf(vbuf, sizeof vbuf, "value%ld", i);
            // TDBM_REPLACE overwrites a key left by an earlier run.
            tdbm_store(db, {kbuf, kl}, {vbuf, vl}, TDBM_REPLACE);
        }
        t1 = now();
        for (long i = 1; i <= n; i++) {
            const int kl = snprintf(kbuf, sizeof kbuf, "key%ld", i);
            found += tdbm_fetch(db, {kbuf, kl}).dptr != nullptr;
        }
        t2 = now();
        tdbm_close(db);
    } else {
        fprintf(stderr, "dbm_bare: unknown kind %s\n", kind);
        return 2;
    }
    // A single miss, such as 999 hits of 1000, suppresses the timings and fails the run.
    if (found != n) {
        fprintf(stderr, "dbm_bare: %s found %ld of %ld\n", kind, found, n);
        return 1;
    }
    // Total nanoseconds over n: 2.5e9 for a million stores prints 2500.
    printf("%s store %.0f fetch %.0f\n", kind, (t1 - t0) / n, (t2 - t1) / n);
    return 0;
}
