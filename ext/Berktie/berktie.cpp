// Berktie: hashes and arrays tied to Berkeley DB databases (hash, btree and
// record-number), with the library's callbacks into program code.
#include <db.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>

#include "zorv/constant.h"
#include "zorv/dbm_filter.h"
#include "zorv/xs_args.h"
#include "zorv/zorv.h"

namespace {

// One tie's whole state, allocated zeroed by ParseOpenInfo and freed by S_free_record. The
// compare, prefix and hash subs are copies owned by the record; each stays null when the program
// gave no such sub.
struct BerktieRecord {
    DBTYPE type;
    // Set only once both the open and the cursor creation have succeeded, so a null here is how
    // XS_Berktie_DoTie_ recognises a failed tie.
    DB *dbp;
    SV *compare;
    // Nonzero while the sub beside it is running. The flags are per record and per sub, so a
    // compare sub may work on another tie but may not set off its own comparison again.
    int in_compare;
    SV *prefix;
    int in_prefix;
    SV *hash;
    int in_hash;
    int aborted; // a callback died: freed without closing
    int in_memory;
    // One cursor serves the whole tie. Iteration, seq, the array methods and negative subscripts
    // all move it, so a call such as length in the middle of a walk changes where the next step
    // starts.
    DBC *cursor;
    DbmFilterHooks filters;
};

// The record of the operation in progress, where the callbacks find their
// subs. (Record-number keys point at a number the operation keeps itself.)
struct {
    // The callbacks get their record from here, not from the DB handle they are passed. It
    // therefore has to be set before a library call that may compare or hash keys, and set again
    // after a filter has run.
    BerktieRecord *x_CurrentDB;
} S_current;

HV *S_stash;

// A number of this module's own, not a library flag. XS_Berktie_put reads flags as unsigned, so
// -100 arrives as 4294967196 and matches only after the cast back to int.
const int R_SETCURSOR = -100;
// Also private to this module: ParseOpenInfo uses the bit to choose between fixed and delimited
// records and strips it before the remaining flags go to the library.
const int R_FIXEDLEN = 0x8000;

// Looks up the record behind a method's first argument and makes it current, so methods start with
// this call before they touch the library.
inline BerktieRecord *S_db(CV *cv, SV *sv) {
    BerktieRecord *r = dbm_record<BerktieRecord>(cv, sv, "Berktie", &S_stash);
    S_current.x_CurrentDB = r;
    return r;
}

// ---- statuses ----

inline int S_mapped(int status, int missing) {
    // System error numbers are positive and the library's own codes are negative. The program sees
    // -1 for a system error, 1 for the one expected miss the caller names, and 0 for success;
    // other negative codes pass through unchanged.
    if (status > 0)
        return -1;
    if (status == missing)
        return 1;
    return status;
}

// ---- record numbers ----

// The record number a key holds. The array methods may be called on any
// database; a key shorter than a record number is not read past its end.
inline db_recno_t S_recno_of(const DBT *key) {
    // Starting from zero matters for short keys, since the bytes they do not supply stay zero. Of
    // a longer key, just the leading bytes are used.
    db_recno_t n = 0;
    memcpy(&n, key->data, key->size < sizeof n ? key->size : sizeof n);
    return n;
}

// Record numbers start at 1 and are kept dense by DB_RENUMBER, so the number of the last record is
// the length. A failed read, as on an empty array, gives 0. The shared cursor is left on the last
// record.
db_recno_t S_array_length(BerktieRecord *r) {
    DBT key, value;
    memset(&key, 0, sizeof key);
    memset(&value, 0, sizeof value);
    if (r->cursor->c_get(r->cursor, &key, &value, DB_LAST) != 0)
        return 0;
    return S_recno_of(&key);
}

// Turns a subscript counted from 0 into a record number counted from 1. With five records, 0
// becomes 1, -1 becomes -1 + 5 + 1 = 5 and -5 becomes 1, while -6 gives a sum of -1 and dies. A
// negative subscript moves the shared cursor through S_array_length.
db_recno_t S_recno_key(BerktieRecord *r, IV value) {
    if (value < 0) {
        const IV length = (IV)S_array_length(r);
        if (value + length < 0)
            Zorv_croak("Modification of non-creatable array value attempted, subscript %ld",
                       (long)value);
        return (db_recno_t)(value + length + 1);
    }
    return (db_recno_t)(value + 1);
}

// ---- keys and values in and out ----

inline void S_bytes_in(SV *sv, DBT *dbt) {
    STRLEN len;
    // Only the pointer and length are set, so the caller must have zeroed the DBT first, and the
    // scalar has to outlive the library call that reads it.
    dbt->data = (void *)dbm_bytes(sv, &len);
    dbt->size = (u_int32_t)len;
}

// A record-number key points at *recno, which the caller keeps. The filters
// may have run another tie's operations: the record is made current again.
void S_key_in(BerktieRecord *r, SV *arg, DBT *key, db_recno_t *recno) {
    // The filter comes first because it may hand back a different scalar; the magic, the
    // definedness test and the conversion below must all look at that one.
    SV *k = DBM_STORE_KEY(&r->filters, arg);
    if (SvGMAGICAL(k))
        Zorv_mg_get(k);
    memset(key, 0, sizeof *key);
    if (r->type == DB_RECNO) {
        // A negative subscript reads the last record while it is being converted, so the record
        // must be current before that and not just at the end. An undefined key stands for record
        // 1.
        S_current.x_CurrentDB = r;
        *recno = SvOK(k) ? S_recno_key(r, SvIOK(k) ? SvIVX(k) : Zorv_sv_2iv_flags(k, 0)) : 1;
        key->data = recno;
        key->size = (u_int32_t)sizeof(db_recno_t);
    } else if (SvOK(k)) {
        // For hash and btree databases an undefined key skips this and stays the zeroed DBT, a key
        // of length 0.
        S_bytes_in(k, key);
    }
    S_current.x_CurrentDB = r;
}

// Same order as S_key_in: filter, magic, then bytes. An undefined value is stored as zero bytes,
// and the record is made current again because the filter is program code.
void S_value_in(BerktieRecord *r, SV *arg, DBT *value) {
    SV *v = DBM_STORE_VALUE(&r->filters, arg);
    if (SvGMAGICAL(v))
        Zorv_mg_get(v);
    memset(value, 0, sizeof *value);
    if (SvOK(v))
        S_bytes_in(v, value);
    S_current.x_CurrentDB = r;
}

// Data read from a database counts as outside input, so it is tainted when tainting is on. The
// UTF-8 flag is cleared because the scalar may be the caller's own and still carry it from an
// earlier value, while what was stored are plain bytes.
inline void S_taint_out(SV *sv) {
    if (ZV_tainting) {
        ZV_tainted = 1;
        Zorv_sv_taint(sv);
    }
    SvFLAGS(sv) &= ~SVf_UTF8;
}

// The reverse of S_key_in: record 1 comes out as subscript 0, and other keys are copied as bytes.
// The fetch filter runs last, so it sees the finished scalar and may replace or decode it.
void S_key_out(BerktieRecord *r, SV *sv, const DBT *key) {
    if (SvGMAGICAL(sv))
        Zorv_mg_get(sv);
    if (r->type == DB_RECNO)
        Zorv_sv_setiv(sv, (IV)S_recno_of(key) - 1);
    else
        Zorv_sv_setpvn(sv, key->size ? (const char *)key->data : "", key->size);
    S_taint_out(sv);
    DBM_FETCH_KEY(&r->filters, sv);
}

// The bytes are copied before the filter runs, because memory the library returns is good only
// until a later call on the same handle, and a filter may make one.
void S_value_out(BerktieRecord *r, SV *sv, const DBT *value) {
    if (SvGMAGICAL(sv))
        Zorv_mg_get(sv);
    Zorv_sv_setpvn(sv, value->size ? (const char *)value->data : "", value->size);
    S_taint_out(sv);
    DBM_FETCH_VALUE(&r->filters, sv);
}

// ---- callbacks ----

// Calls the record's sub with the given byte strings in scalar context.
IV S_callback(BerktieRecord *r, SV *code, int *flag, const char *recursion, const char *count,
              const DBT *a, const DBT *b) {
    // Reached when the sub's own work on this tie makes the library call the same sub again. The
    // death leaves the library in the middle of an operation, so the record is marked for
    // XS_Berktie_DESTROY to skip closing.
    if (*flag) {
        r->aborted = 1;
        Zorv_croak("%s", recursion);
    }
    Zorv_push_scope();
    save_tmps();
    // The sub may use other ties, which change the current record. Leaving the scope puts this one
    // back for the library operation still under way.
    Zorv_save_vptr(&S_current.x_CurrentDB);
    *flag = 0;
    // The flag is saved while it is 0 and raised just afterwards, so unwinding the scope lowers it
    // again, also when the sub dies.
    Zorv_save_int(flag);
    *flag = 1;
    SV **sp = ZV_stack_sp;
    push_mark(sp);
    // Room for the two arguments is made before they are pushed. The stack may move in doing so,
    // which is why sp is taken from the result.
    sp = extend_arg_stack(sp, 2);
    *++sp = Zorv_sv_2mortal(Zorv_newSVpvn((const char *)a->data, a->size));
    // The hash callback passes null here, so its sub receives one argument where the two btree
    // subs receive two.
    if (b)
        *++sp = Zorv_sv_2mortal(Zorv_newSVpvn((const char *)b->data, b->size));
    ZV_stack_sp = sp;
    const I32 n = Zorv_call_sv(code, G_SCALAR);
    if (n != 1) {
        r->aborted = 1;
        Zorv_croak(count, (int)n);
    }
    // The call may have moved the argument stack, so the old pointer cannot be reused.
    sp = ZV_stack_sp;
    SV *res = *sp--;
    // The number is taken out before the temporaries are freed, since the returned scalar may be
    // one of them.
    const IV retval = SvIOK(res) ? SvIVX(res) : Zorv_sv_2iv_flags(res, SVopt_GET_MAGIC);
    ZV_stack_sp = sp;
    free_tmps_if_any();
    Zorv_pop_scope();
    return retval;
}

// The sub's number is the order itself: negative, zero or positive as key1 sorts before, with or
// after key2. A database has to be opened with the same ordering it was built with, or lookups
// miss keys.
int btree_compare(DB *, const DBT *key1, const DBT *key2) {
    BerktieRecord *r = S_current.x_CurrentDB;
    return (int)S_callback(
        r, r->compare, &r->in_compare, "Berktie btree_compare: recursion detected\n",
        "Berktie btree_compare: expected 1 return value from compare sub, got %d\n", key1, key2);
}

// The sub answers how many leading bytes of key2 are needed to tell it from key1, which lets the
// library keep shorter keys on internal pages. It must agree with the order btree_compare uses.
size_t btree_prefix(DB *, const DBT *key1, const DBT *key2) {
    BerktieRecord *r = S_current.x_CurrentDB;
    return (size_t)S_callback(
        r, r->prefix, &r->in_prefix, "Berktie btree_prefix: recursion detected\n",
        "Berktie btree_prefix: expected 1 return value from prefix sub, got %d\n", key1, key2);
}

u_int32_t hash_cb(DB *, const void *data, u_int32_t size) {
    BerktieRecord *r = S_current.x_CurrentDB;
    // The library passes a bare pointer and length here; wrapping them in a DBT lets S_callback
    // serve this sub as well.
    DBT key;
    memset(&key, 0, sizeof key);
    key.data = (void *)data;
    key.size = size;
    return (u_int32_t)S_callback(r, r->hash, &r->in_hash,
                                 "Berktie hash callback: recursion detected\n",
                                 "Berktie hash_cb: expected 1 return value from hash sub, got %d\n",
                                 &key, nullptr);
}

void db_errcall_cb(const DB_ENV *, const char *prefix, const char *message) {
    // The variable is looked up without being created, as boot_Berktie has already made it. Each
    // message replaces the one before; a prefix "p" and message "m" give "p: m".
    SV *sv = Zorv_get_sv("Berktie::Error", 0);
    if (!sv)
        return;
    if (prefix)
        Zorv_sv_setpvf(sv, "%s: %s", prefix, message);
    else
        Zorv_sv_setpv(sv, message);
}

// ---- opening ----

SV *S_setting(HV *action, const char *key) {
    // Gives the hash's own scalar, or null when the setting is absent. Its get-magic runs here,
    // which is why callers convert with flags 0. A caller that must keep the value, as with the
    // subs, makes a copy.
    SV **svp = (SV **)Zorv_hv_common_key_len(action, key, (I32)strlen(key), HV_ACTION_SLOT,
                                             nullptr, 0);
    if (!svp)
        return nullptr;
    if (SvGMAGICAL(*svp))
        Zorv_mg_get(*svp);
    return *svp;
}

inline u_int32_t S_u32(SV *sv) {
    return (u_int32_t)Zorv_sv_2uv_flags(sv, 0);
}

inline int S_int(SV *sv) {
    return (int)Zorv_sv_2iv_flags(sv, 0);
}

// The settings hash of an open-parameter object; the checks come before
// anything is allocated, so that their deaths leave nothing behind.
HV *S_open_info(int isHASH, SV *type) {
    if (!SvROK(type))
        Zorv_croak("type parameter is not a reference");
    HV *outer = (HV *)SvRV(type);
    // The parameter object is a hash whose GOT entry refers to the hash with the actual settings.
    // That inner hash is returned without a new reference, so it lives only as long as the object
    // does.
    SV *got = SvTYPE(outer) == SVt_PVHV ? S_setting(outer, "GOT") : nullptr;
    if (!got || !SvROK(got) || SvTYPE(SvRV(got)) != SVt_PVHV)
        Zorv_croak("internal error");
    if (Zorv_sv_isa(type, "Berktie::HASHINFO")) {
        if (!isHASH)
            Zorv_croak("Berktie can only tie an associative array to a DB_HASH database");
    } else if (Zorv_sv_isa(type, "Berktie::BTREEINFO")) {
        if (!isHASH)
            Zorv_croak("Berktie can only tie an associative array to a DB_BTREE database");
    } else if (Zorv_sv_isa(type, "Berktie::RECNOINFO")) {
        // The test is the opposite of the two above: record-number databases go with arrays, the
        // other two types with associative arrays.
        if (isHASH)
            Zorv_croak("Berktie can only tie an array to a DB_RECNO database");
    } else {
        Zorv_croak(
            "type is not of type Berktie::HASHINFO, Berktie::BTREEINFO or Berktie::RECNOINFO");
    }
    return (HV *)SvRV(got);
}

void S_common_settings(DB *dbp, HV *action) {
    // The size is given in bytes, with the gigabyte part and the number of caches left at 0.
    if (SV *sv = S_setting(action, "cachesize"))
        dbp->set_cachesize(dbp, 0, S_u32(sv), 0);
}

// Releases the memory but closes nothing. The caller closes the handles first, or, after a failed
// open, ParseOpenInfo has already done so.
void S_free_record(BerktieRecord *r) {
    SvREFCNT_dec(r->hash);
    SvREFCNT_dec(r->compare);
    SvREFCNT_dec(r->prefix);
    dbm_free_filters(&r->filters);
    Zorv_safesysfree(r);
}

// Builds a record and opens its database. A failed open still returns a record, with dbp null,
// which the caller must free. Settings have to be applied between db_create and open, because page
// size, byte order and the callbacks take effect at the open. Without a type the result is a plain
// hash database.
BerktieRecord *ParseOpenInfo(int isHASH, const char *name, int flags, int mode, SV *type) {
    HV *action = type ? S_open_info(isHASH, type) : nullptr;
    BerktieRecord *r = (BerktieRecord *)Zorv_safesyscalloc(1, sizeof(BerktieRecord));
    r->type = DB_HASH;
    r->in_memory = name == nullptr;
    // Made current before the open, so that a callback run while the database is being opened
    // already finds its sub.
    S_current.x_CurrentDB = r;
    DB *dbp;
    if (db_create(&dbp, nullptr, 0) != 0)
        return r;
    dbp->set_errcall(dbp, db_errcall_cb);
    const char *file = name;
    if (action && Zorv_sv_isa(type, "Berktie::HASHINFO")) {
        r->type = DB_HASH;
        SV *sv = S_setting(action, "hash");
        if (sv && SvOK(sv)) {
            dbp->set_h_hash(dbp, hash_cb);
            // A copy, so that later changes to the program's settings do not alter the hashing of
            // an open database.
            r->hash = Zorv_newSVsv(sv);
        }
        if ((sv = S_setting(action, "ffactor")))
            dbp->set_h_ffactor(dbp, S_u32(sv));
        if ((sv = S_setting(action, "nelem")))
            dbp->set_h_nelem(dbp, S_u32(sv));
        if ((sv = S_setting(action, "bsize")))
            dbp->set_pagesize(dbp, S_u32(sv));
        S_common_settings(dbp, action);
        if ((sv = S_setting(action, "lorder")))
            dbp->set_lorder(dbp, S_int(sv));
    } else if (action && Zorv_sv_isa(type, "Berktie::BTREEINFO")) {
        r->type = DB_BTREE;
        SV *sv = S_setting(action, "compare");
        if (sv && SvOK(sv)) {
            dbp->set_bt_compare(dbp, btree_compare);
            r->compare = Zorv_newSVsv(sv);
        }
        sv = S_setting(action, "prefix");
        if (sv && SvOK(sv)) {
            dbp->set_bt_prefix(dbp, btree_prefix);
            r->prefix = Zorv_newSVsv(sv);
        }
        if ((sv = S_setting(action, "flags")))
            dbp->set_flags(dbp, S_u32(sv));
        S_common_settings(dbp, action);
        if ((sv = S_setting(action, "psize")))
            dbp->set_pagesize(dbp, S_u32(sv));
        if ((sv = S_setting(action, "lorder")))
            dbp->set_lorder(dbp, S_int(sv));
    } else if (action) {
        r->type = DB_RECNO;
        int fixed = 0, rflags = 0;
        SV *sv = S_setting(action, "flags");
        if (sv) {
            rflags = S_int(sv);
            // Kept apart from rflags because it decides what bval means below and whether reclen
            // is looked at.
            fixed = rflags & R_FIXEDLEN;
        }
        S_common_settings(dbp, action);
        if ((sv = S_setting(action, "psize")))
            dbp->set_pagesize(dbp, S_u32(sv));
        if ((sv = S_setting(action, "lorder")))
            dbp->set_lorder(dbp, S_int(sv));
        sv = S_setting(action, "bval");
        if (sv && SvOK(sv)) {
            int value;
            // A string gives its first byte, so ":" becomes 58 and "xyz" becomes 120, the code of
            // "x". A value that is not a string is taken as the byte's number.
            if (SvPOK(sv))
                value = (int)(signed char)*SvPVX(sv);
            else
                value = S_int(sv);
            // The same setting has two uses: the byte that fills up short fixed-length records, or
            // the byte that ends each variable-length one.
            if (fixed)
                dbp->set_re_pad(dbp, value);
            else
                dbp->set_re_delim(dbp, value);
        }
        if (fixed && (sv = S_setting(action, "reclen")))
            dbp->set_re_len(dbp, S_u32(sv));
        if (name)
            dbp->set_re_source(dbp, name);
        // The database itself lives in memory unless bfname names its file;
        // a name given to the tie is only the source of the records.
        file = nullptr;
        sv = S_setting(action, "bfname");
        if (sv && SvOK(sv)) {
            STRLEN len;
            const char *p = Zorv_sv_2pv_flags(sv, &len, 0);
            // An empty bfname counts as none and leaves the database in memory.
            if (len)
                file = p;
        }
        // An array needs its later elements to move when one is inserted or deleted. With this
        // flag, deleting record 1 turns record 2 into record 1, which shift and unshift rely on.
        dbp->set_flags(dbp, DB_RENUMBER);
        // set_flags adds to what is already set, so this second call keeps DB_RENUMBER.
        if (rflags & ~R_FIXEDLEN)
            dbp->set_flags(dbp, (u_int32_t)(rflags & ~R_FIXEDLEN));
    }
    u_int32_t open_flags = 0;
    if (flags & O_CREAT)
        open_flags |= DB_CREATE;
    // Compared whole rather than tested as a bit, because O_RDONLY is 0. The default O_CREAT |
    // O_RDWR therefore yields DB_CREATE alone.
    if (flags == O_RDONLY)
        open_flags |= DB_RDONLY;
    if (flags & O_TRUNC)
        open_flags |= DB_TRUNCATE;
    // A null file asks the library for a database in memory, which is how an undefined tie name
    // works for hashes and btrees.
    int status = dbp->open(dbp, nullptr, file, nullptr, r->type, open_flags, mode);
    if (status == 0) {
        status = dbp->cursor(dbp, nullptr, &r->cursor, 0);
        if (status == 0) {
            r->dbp = dbp;
            return r;
        }
    }
    // The library answers a system error number rather than setting errno;
    // $! should say why the tie failed. It wants the handle closed even when
    // its open failed.
    dbp->close(dbp, 0);
    // Only system errors are positive. The library's own negative codes would mean nothing in
    // errno, so they leave it alone.
    if (status > 0)
        errno = status;
    return r;
}

// ---- constants ----

const Zorv_constant_entry S_constants[] = {
#define V(n, v) {#n, (U8)(sizeof #n - 1), ZV_CONSTANT_IV, (IV)(v), nullptr}
#define N(n) {#n, (U8)(sizeof #n - 1), ZV_CONSTANT_NOTDEF, 0, nullptr}
    V(R_DUP, DB_DUP),
    V(R_LAST, DB_LAST),
    V(R_NEXT, DB_NEXT),
    V(R_PREV, DB_PREV),
    V(R_FIRST, DB_FIRST),
    V(R_CURSOR, DB_SET_RANGE),
    V(R_IAFTER, DB_AFTER),
    V(R_IBEFORE, DB_BEFORE),
    V(R_FIXEDLEN, R_FIXEDLEN),
    V(R_RECNOSYNC, 0),
    V(R_SETCURSOR, R_SETCURSOR),
    V(R_NOOVERWRITE, DB_NOOVERWRITE),
    N(DB_TXN),
    N(DB_LOCK),
    N(R_NOKEY),
    N(DB_SHMEM),
    N(HASHMAGIC),
    N(RET_ERROR),
    N(BTREEMAGIC),
    N(__R_UNUSED),
    N(R_SNAPSHOT),
    N(RET_SPECIAL),
    N(HASHVERSION),
    N(RET_SUCCESS),
    N(BTREEVERSION),
    N(MAX_REC_NUMBER),
    N(MAX_PAGE_NUMBER),
    N(MAX_PAGE_OFFSET),
#undef V
#undef N
};

// The count is worked out from the table, so a constant can be added there without a change here.
int S_lookup(const char *name, STRLEN len, IV *iv_return) {
    return Zorv_constant_lookup(S_constants, sizeof S_constants / sizeof S_constants[0], name, len,
                                iv_return);
}

// Stores the value arguments as the records after `last`, in order; the
// status of the last put.
int S_append(BerktieRecord *r, const Args &a, db_recno_t last) {
    int status = 0;
    // Argument 0 is the tie itself, so values start at 1. With last = 3 and two values, the
    // records written are 4 and 5. The loop stops at the first failure, and the values before it
    // stay stored.
    for (I32 i = 1; i < a.items; ++i) {
        SV *v = DBM_STORE_VALUE(&r->filters, a.arg(i));
        // The value filter has just run and may have used another tie.
        S_current.x_CurrentDB = r;
        DBT key, value;
        memset(&value, 0, sizeof value);
        S_bytes_in(v, &value);
        ++last;
        memset(&key, 0, sizeof key);
        key.data = &last;
        key.size = (u_int32_t)sizeof(db_recno_t);
        status = r->dbp->put(r->dbp, nullptr, &key, &value, 0);
        if (status != 0)
            break;
    }
    return status;
}

} // namespace

extern "C" {

void XS_Berktie_constant(CV *cv) {
    Zorv_constant_xs(cv, "Berktie", S_lookup);
}

void XS_Berktie_DoTie_(CV *cv) {
    const Args a = xs_args(cv, 2, 6,
                           "isHASH, dbtype, name=undef, flags=O_CREAT|O_RDWR, mode=0666, "
                           "type=DB_HASH");
    const int isHASH = (int)Zorv_sv_2iv_flags(a.arg(0), SVopt_GET_MAGIC);
    STRLEN len;
    const char *dbtype = Zorv_sv_2pv_flags(a.arg(1), &len, SVopt_GET_MAGIC);
    const char *name = nullptr;
    if (a.items >= 3) {
        SV *sv = a.arg(2);
        if (SvGMAGICAL(sv))
            Zorv_mg_get(sv);
        // An undefined name stays null, which means no file rather than a file with an empty name.
        if (SvOK(sv))
            name = Zorv_sv_2pv_flags(sv, &len, 0);
    }
    const int flags =
        a.items >= 4 ? (int)Zorv_sv_2iv_flags(a.arg(3), SVopt_GET_MAGIC) : O_CREAT | O_RDWR;
    const int mode = a.items >= 5 ? (int)Zorv_sv_2iv_flags(a.arg(4), SVopt_GET_MAGIC) : 0666;
    SV *type = a.items == 6 ? a.arg(5) : nullptr;
    BerktieRecord *r = ParseOpenInfo(isHASH, name, flags, mode, type);
    SV *result = Zorv_sv_newmortal();
    // Success gives a reference blessed into dbtype that carries the record's address. Failure
    // returns undef, and the record is freed here because no object exists to do it later.
    if (r->dbp)
        Zorv_sv_setref_pv(result, dbtype, r);
    else
        S_free_record(r);
    xs_return1(a, result);
}

void XS_Berktie_DESTROY(CV *cv) {
    const Args a = xs_args(cv, 1, 1, "db");
    BerktieRecord *r = dbm_record_ref<BerktieRecord>(cv, a.arg(0));
    int result = 0;
    if (r) {
        S_current.x_CurrentDB = r;
        // After a callback died inside the library, the handles may be in mid-operation, so they
        // are abandoned instead of closed.
        if (!r->aborted) {
            // The cursor goes first: the library requires a database's cursors to be closed before
            // its handle. The value returned is 1 if closing the database failed and 0 otherwise.
            r->cursor->c_close(r->cursor);
            result = r->dbp->close(r->dbp, 0) != 0;
        }
        S_free_record(r);
        dbm_forget_record(a.arg(0));
    }
    xs_return1(a, dbm_int_result(result));
}

void XS_Berktie_DELETE(CV *cv) {
    const Args a = xs_args(cv, 2, 3, "db, key, flags=0");
    BerktieRecord *r = S_db(cv, a.arg(0));
    DBT key;
    db_recno_t recno;
    S_key_in(r, a.arg(1), &key, &recno);
    if (a.items > 2)
        (void)Zorv_sv_2uv_flags(a.arg(2), SVopt_GET_MAGIC); // converted, not used
    // The library's status is returned as it stands, unlike in XS_Berktie_del, which turns a
    // missing key into 1.
    xs_return1(a, dbm_int_result(r->dbp->del(r->dbp, nullptr, &key, 0)));
}

void XS_Berktie_EXISTS(CV *cv) {
    const Args a = xs_args(cv, 2, 2, "db, key");
    BerktieRecord *r = S_db(cv, a.arg(0));
    DBT key, value;
    db_recno_t recno;
    S_key_in(r, a.arg(1), &key, &recno);
    memset(&value, 0, sizeof value);
    // The value is fetched just for the status, and an error counts as absence just like a missing
    // key.
    xs_return1(a, dbm_int_result(r->dbp->get(r->dbp, nullptr, &key, &value, 0) == 0));
}

void XS_Berktie_FETCH(CV *cv) {
    const Args a = xs_args(cv, 2, 3, "db, key, flags=0");
    BerktieRecord *r = S_db(cv, a.arg(0));
    DBT key, value;
    db_recno_t recno;
    S_key_in(r, a.arg(1), &key, &recno);
    const u_int32_t flags = a.items > 2 ? (u_int32_t)Zorv_sv_2uv_flags(a.arg(2), SVopt_GET_MAGIC) : 0;
    memset(&value, 0, sizeof value);
    // The result starts out undefined and stays so when the key is missing or the read fails.
    SV *result = Zorv_sv_newmortal();
    if (r->dbp->get(r->dbp, nullptr, &key, &value, flags) == 0)
        S_value_out(r, result, &value);
    xs_return1(a, result);
}

void XS_Berktie_STORE(CV *cv) {
    const Args a = xs_args(cv, 3, 4, "db, key, value, flags=0");
    BerktieRecord *r = S_db(cv, a.arg(0));
    DBT key, value;
    db_recno_t recno;
    S_key_in(r, a.arg(1), &key, &recno);
    S_value_in(r, a.arg(2), &value);
    if (a.items > 3)
        (void)Zorv_sv_2uv_flags(a.arg(3), SVopt_GET_MAGIC); // converted, not used
    S_current.x_CurrentDB = r; // the filters may have used another tie
    xs_return1(a, dbm_int_result(r->dbp->put(r->dbp, nullptr, &key, &value, 0)));
}

void XS_Berktie_FIRSTKEY(CV *cv) {
    const Args a = xs_args(cv, 1, 1, "db");
    BerktieRecord *r = S_db(cv, a.arg(0));
    DBT key, value;
    memset(&key, 0, sizeof key);
    memset(&value, 0, sizeof value);
    SV *result = Zorv_sv_newmortal();
    // Places the shared cursor on the first record, where XS_Berktie_NEXTKEY carries on. An empty
    // database gives undef.
    if (r->cursor->c_get(r->cursor, &key, &value, DB_FIRST) == 0)
        S_key_out(r, result, &key);
    xs_return1(a, result);
}

void XS_Berktie_NEXTKEY(CV *cv) {
    const Args a = xs_args(cv, 2, 2, "db, key");
    BerktieRecord *r = S_db(cv, a.arg(0));
    DBT key, value;
    memset(&key, 0, sizeof key);
    memset(&value, 0, sizeof value);
    SV *result = Zorv_sv_newmortal();
    // The key argument is ignored: the step starts from wherever the shared cursor stands, and
    // undef marks the end.
    if (r->cursor->c_get(r->cursor, &key, &value, DB_NEXT) == 0)
        S_key_out(r, result, &key);
    xs_return1(a, result);
}

void XS_Berktie_unshift(CV *cv) {
    const Args a = xs_args(cv, 1, -1, "db, ...");
    BerktieRecord *r = S_db(cv, a.arg(0));
    DBT key, value;
    memset(&key, 0, sizeof key);
    memset(&value, 0, sizeof value);
    // An empty array has no record for the cursor to insert before: the
    // values are appended instead of being refused.
    if (r->cursor->c_get(r->cursor, &key, &value, DB_FIRST) == DB_NOTFOUND && a.items > 1) {
        xs_return1(a, dbm_int_result(S_append(r, a, 0)));
        return;
    }
    int status = 0;
    // Backwards, because each value goes in front of the one inserted before it. Unshifting A and
    // B onto X inserts B for B, X, then A for A, B, X. The cursor follows to each new record, so
    // DB_BEFORE keeps meaning the front.
    for (I32 i = a.items - 1; i > 0; --i) {
        SV *v = DBM_STORE_VALUE(&r->filters, a.arg(i));
        ZV_stack_base[a.ax + i] = v;
        S_current.x_CurrentDB = r;
        memset(&value, 0, sizeof value);
        S_bytes_in(v, &value);
        db_recno_t one = 1;
        memset(&key, 0, sizeof key);
        key.data = &one;
        key.size = (u_int32_t)sizeof(db_recno_t);
        status = r->cursor->c_put(r->cursor, &key, &value, DB_BEFORE);
        if (status != 0)
            break;
    }
    xs_return1(a, dbm_int_result(status));
}

void XS_Berktie_pop(CV *cv) {
    const Args a = xs_args(cv, 1, 1, "db");
    BerktieRecord *r = S_db(cv, a.arg(0));
    DBT key, value;
    memset(&key, 0, sizeof key);
    memset(&value, 0, sizeof value);
    SV *result = Zorv_sv_newmortal();
    if (r->cursor->c_get(r->cursor, &key, &value, DB_LAST) == 0) {
        // The value is copied out before the deletion, which would otherwise take its bytes away.
        S_value_out(r, result, &value);
        S_current.x_CurrentDB = r;
        // If the deletion fails the record is still stored, so the program gets undef rather than
        // a value it would see twice.
        if (r->cursor->c_del(r->cursor, 0) != 0)
            Zorv_sv_setsv_flags(result, &ZV_sv_undef, 0);
    }
    xs_return1(a, result);
}

void XS_Berktie_shift(CV *cv) {
    const Args a = xs_args(cv, 1, 1, "db");
    BerktieRecord *r = S_db(cv, a.arg(0));
    DBT key, value;
    memset(&key, 0, sizeof key);
    memset(&value, 0, sizeof value);
    SV *result = Zorv_sv_newmortal();
    // Like XS_Berktie_pop but at the front; deleting the first record moves the others down by one
    // number.
    if (r->cursor->c_get(r->cursor, &key, &value, DB_FIRST) == 0) {
        S_value_out(r, result, &value);
        S_current.x_CurrentDB = r;
        if (r->cursor->c_del(r->cursor, 0) != 0)
            Zorv_sv_setsv_flags(result, &ZV_sv_undef, 0);
    }
    xs_return1(a, result);
}

void XS_Berktie_push(CV *cv) {
    const Args a = xs_args(cv, 1, -1, "db, ...");
    BerktieRecord *r = S_db(cv, a.arg(0));
    DBT key, value;
    memset(&key, 0, sizeof key);
    memset(&value, 0, sizeof value);
    const int status = r->cursor->c_get(r->cursor, &key, &value, DB_LAST);
    // An empty array gives 0, so its first pushed value becomes record 1. With no values to push,
    // the status of this look at the last record is returned instead.
    const db_recno_t last = status == 0 ? S_recno_of(&key) : 0;
    xs_return1(a, dbm_int_result(a.items > 1 ? S_append(r, a, last) : status));
}

void XS_Berktie_length(CV *cv) {
    const Args a = xs_args(cv, 1, 1, "db");
    BerktieRecord *r = S_db(cv, a.arg(0));
    xs_return1(a, dbm_int_result((IV)S_array_length(r)));
}

void XS_Berktie_del(CV *cv) {
    const Args a = xs_args(cv, 2, 3, "db, key, flags=0");
    BerktieRecord *r = S_db(cv, a.arg(0));
    DBT key;
    db_recno_t recno;
    S_key_in(r, a.arg(1), &key, &recno);
    const u_int32_t flags = a.items > 2 ? (u_int32_t)Zorv_sv_2uv_flags(a.arg(2), SVopt_GET_MAGIC) : 0;
    S_current.x_CurrentDB = r;
    // The operation sits in the low byte of the flags. DB_SET_RANGE, which programs know as
    // R_CURSOR, deletes the record under the shared cursor and ignores the key.
    const int status = (flags & 0xff) == DB_SET_RANGE ? r->cursor->c_del(r->cursor, 0)
                                                       : r->dbp->del(r->dbp, nullptr, &key, flags);
    xs_return1(a, dbm_int_result(S_mapped(status, DB_NOTFOUND)));
}

void XS_Berktie_get(CV *cv) {
    const Args a = xs_args(cv, 3, 4, "db, key, value, flags=0");
    BerktieRecord *r = S_db(cv, a.arg(0));
    DBT key, value;
    db_recno_t recno;
    S_key_in(r, a.arg(1), &key, &recno);
    const u_int32_t flags = a.items > 3 ? (u_int32_t)Zorv_sv_2uv_flags(a.arg(3), SVopt_GET_MAGIC) : 0;
    memset(&value, 0, sizeof value);
    S_current.x_CurrentDB = r;
    const int status = S_mapped(r->dbp->get(r->dbp, nullptr, &key, &value, flags), DB_NOTFOUND);
    SV *out = a.arg(2);
    // The caller's third argument is changed in place, and only on success; a missing key returns
    // 1 and leaves its old value.
    if (status == 0)
        S_value_out(r, out, &value);
    set_magic(out);
    xs_return1(a, dbm_int_result(status));
}

void XS_Berktie_put(CV *cv) {
    const Args a = xs_args(cv, 3, 4, "db, key, value, flags=0");
    BerktieRecord *r = S_db(cv, a.arg(0));
    DBT key, value;
    db_recno_t recno;
    S_key_in(r, a.arg(1), &key, &recno);
    S_value_in(r, a.arg(2), &value);
    const u_int32_t flags = a.items > 3 ? (u_int32_t)Zorv_sv_2uv_flags(a.arg(3), SVopt_GET_MAGIC) : 0;
    S_current.x_CurrentDB = r;
    const u_int32_t low = flags & 0xff;
    int status;
    // Inserting next to a key needs a cursor on that key. A temporary one is used so that the
    // tie's own cursor keeps its place. The status stays -1 if the cursor cannot be made or the
    // key is not found.
    if (low == DB_AFTER || low == DB_BEFORE) {
        DBC *temp;
        status = -1;
        if (r->dbp->cursor(r->dbp, nullptr, &temp, 0) == 0) {
            // The lookup writes into the DBTs it is given, so it works on copies; otherwise the
            // found record would overwrite the value about to be stored.
            DBT k = key, v = value;
            if (temp->c_get(temp, &k, &v, DB_SET) == 0)
                status = temp->c_put(temp, &key, &value, flags);
            temp->c_close(temp);
        }
    } else if (low == DB_SET_RANGE) {
        // Replaces the value under the shared cursor; the key is not used to find the record.
        status = r->cursor->c_put(r->cursor, &key, &value, DB_CURRENT);
    } else if ((int)flags == R_SETCURSOR) {
        status = r->dbp->put(r->dbp, nullptr, &key, &value, 0);
        // After a successful store the shared cursor is moved to the key just written, so that a
        // following seq continues from there.
        status = status != 0 ? -1 : r->cursor->c_get(r->cursor, &key, &value, DB_SET_RANGE);
    } else {
        status = r->dbp->put(r->dbp, nullptr, &key, &value, flags);
    }
    // Here the expected miss is an existing key: storing with R_NOOVERWRITE over one returns 1.
    status = S_mapped(status, DB_KEYEXIST);
    SV *karg = a.arg(1);
    // An insertion gives the record a new number, which is handed back in the caller's key.
    // Inserting after subscript 0 looks up record 1, creates record 2 and returns subscript 1.
    if (status == 0 && (low == DB_AFTER || low == DB_BEFORE))
        S_key_out(r, karg, &key);
    set_magic(karg);
    xs_return1(a, dbm_int_result(status));
}

void XS_Berktie_fd(CV *cv) {
    const Args a = xs_args(cv, 1, 1, "db");
    BerktieRecord *r = S_db(cv, a.arg(0));
    int fd = -1;
    // A database without a name has no file descriptor to report, so the library is not asked and
    // -1 is returned.
    if (!r->in_memory && r->dbp->fd(r->dbp, &fd) != 0)
        fd = -1;
    xs_return1(a, dbm_int_result(fd));
}

void XS_Berktie_sync(CV *cv) {
    const Args a = xs_args(cv, 1, 2, "db, flags=0");
    BerktieRecord *r = S_db(cv, a.arg(0));
    const u_int32_t flags = a.items > 1 ? (u_int32_t)Zorv_sv_2uv_flags(a.arg(1), SVopt_GET_MAGIC) : 0;
    const int status = r->dbp->sync(r->dbp, flags);
    xs_return1(a, dbm_int_result(status > 0 ? -1 : status));
}

void XS_Berktie_seq(CV *cv) {
    const Args a = xs_args(cv, 4, 4, "db, key, value, flags");
    BerktieRecord *r = S_db(cv, a.arg(0));
    const u_int32_t flags = (u_int32_t)Zorv_sv_2uv_flags(a.arg(3), SVopt_GET_MAGIC);
    DBT key, value;
    db_recno_t recno;
    S_key_in(r, a.arg(1), &key, &recno);
    memset(&value, 0, sizeof value);
    S_current.x_CurrentDB = r;
    // Moves the shared cursor as the flags say. With R_CURSOR the key is a lower bound, and the
    // one actually found is written back over it. Running off either end returns 1, which is what
    // ends a loop of R_NEXT calls.
    const int status = S_mapped(r->cursor->c_get(r->cursor, &key, &value, flags), DB_NOTFOUND);
    SV *karg = a.arg(1), *varg = a.arg(2);
    if (status == 0) {
        S_key_out(r, karg, &key);
        S_value_out(r, varg, &value);
    }
    set_magic(karg);
    set_magic(varg);
    xs_return1(a, dbm_int_result(status));
}

DBM_FILTER_SETTERS(XS_Berktie_, "Berktie", BerktieRecord, S_stash)

static void S_pair(const char *lower, const char *upper, XSUBADDR_t f) {
    // One function serves both the tie method's name and the plain one. The number stored with
    // each tells them apart: 1 for the upper-case name, 0 for the other.
    CV *cv = Zorv_newXS(upper, f, __FILE__);
    CvXSUBANY(cv).xcv_xsubany_iv = 1;
    cv = Zorv_newXS(lower, f, __FILE__);
    CvXSUBANY(cv).xcv_xsubany_iv = 0;
}

// The release check: the library must be the release this module was
// compiled against.
static void __getBerkeleyDBInfo(void) {
    SV *version = Zorv_get_sv("Berktie::db_version", GV_ADD | GV_ADDMULTI);
    SV *ver = Zorv_get_sv("Berktie::db_ver", GV_ADD | GV_ADDMULTI);
    SV *compat = Zorv_get_sv("Berktie::db_185_compat", GV_ADD | GV_ADDMULTI);
    int major, minor, patch;
    (void)db_version(&major, &minor, &patch);
    // A difference in the patch number alone is accepted; a different major or minor number stops
    // the module from loading.
    if (major != DB_VERSION_MAJOR || minor != DB_VERSION_MINOR)
        Zorv_croak("\nBerktie was build with libdb version %d.%d.%d,\nbut you are attempting to "
                   "run it with libdb version %d.%d.%d\n",
                   DB_VERSION_MAJOR, DB_VERSION_MINOR, DB_VERSION_PATCH, major, minor, patch);
    Zorv_sv_setpvf(version, "%d.%d", major, minor);
    // Minor and patch are padded to three digits so that the string also compares correctly as a
    // number: 1, 2 and 3 give "1.002003".
    Zorv_sv_setpvf(ver, "%d.%03d%03d", major, minor, patch);
    Zorv_sv_setiv(compat, 0);
}

// Registers the methods under their program names and then checks the library, so a mismatched
// release makes the load itself die.
void boot_Berktie(CV *cv) {
    (void)cv;
    const I32 ax = Zorv_xs_boot_begin("1.82");
    Zorv_newXS("Berktie::constant", XS_Berktie_constant, __FILE__);
    Zorv_newXS("Berktie::DoTie_", XS_Berktie_DoTie_, __FILE__);
    Zorv_newXS("Berktie::DESTROY", XS_Berktie_DESTROY, __FILE__);
    Zorv_newXS("Berktie::DELETE", XS_Berktie_DELETE, __FILE__);
    Zorv_newXS("Berktie::EXISTS", XS_Berktie_EXISTS, __FILE__);
    Zorv_newXS("Berktie::FETCH", XS_Berktie_FETCH, __FILE__);
    Zorv_newXS("Berktie::STORE", XS_Berktie_STORE, __FILE__);
    Zorv_newXS("Berktie::FIRSTKEY", XS_Berktie_FIRSTKEY, __FILE__);
    Zorv_newXS("Berktie::NEXTKEY", XS_Berktie_NEXTKEY, __FILE__);
    S_pair("Berktie::unshift", "Berktie::UNSHIFT", XS_Berktie_unshift);
    S_pair("Berktie::pop", "Berktie::POP", XS_Berktie_pop);
    S_pair("Berktie::shift", "Berktie::SHIFT", XS_Berktie_shift);
    S_pair("Berktie::push", "Berktie::PUSH", XS_Berktie_push);
    S_pair("Berktie::length", "Berktie::FETCHSIZE", XS_Berktie_length);
    Zorv_newXS("Berktie::del", XS_Berktie_del, __FILE__);
    Zorv_newXS("Berktie::get", XS_Berktie_get, __FILE__);
    Zorv_newXS("Berktie::put", XS_Berktie_put, __FILE__);
    Zorv_newXS("Berktie::fd", XS_Berktie_fd, __FILE__);
    Zorv_newXS("Berktie::sync", XS_Berktie_sync, __FILE__);
    Zorv_newXS("Berktie::seq", XS_Berktie_seq, __FILE__);
    DBM_REGISTER_FILTER_SETTERS(XS_Berktie_, "Berktie");
    (void)Zorv_get_sv("Berktie::Error", GV_ADD | GV_ADDMULTI);
    __getBerkeleyDBInfo();
    Zorv_xs_boot_epilog(ax);
}

} // extern "C"
