// Unixtie: a hash tied to a database of the system's ndbm interface.
#include <errno.h>
extern "C" {
#include <ndbm.h>
}

#include <gdbm.h>

#include "zorv/dbm_filter.h"
#include "zorv/xs_args.h"
#include "zorv/zorv.h"

namespace {

using Record = DbmTieRecord<DBM>;

// Handed by address to dbm_record on each lookup and named in the filter setters, so all methods
// work with the same pointer.
HV *S_stash;

// Finds the Record behind the tied object. Its result is used without a null test, so a bad object
// has to be dealt with inside dbm_record.
inline Record *S_db(CV *cv, SV *sv) {
    return dbm_record<Record>(cv, sv, "Unixtie", &S_stash);
}

// datum has a non-const pointer, hence the cast. It owns nothing: the bytes belong to the scalar
// side and must last through the library call.
inline datum S_datum(SV *sv) {
    STRLEN len;
    const char *p = dbm_bytes(sv, &len);
    return {(char *)p, (int)len};
}

// The script's key filter is applied before the bytes are taken, so the library sees the filtered
// key.
inline datum S_key(Record *r, SV *sv) {
    return S_datum(DBM_STORE_KEY(&r->filters, sv));
}

// The library here says that a database is read-only in its own error
// number, not in errno.
int S_store_errno(int status) {
    // errno is saved first, so that reading the library's own error number cannot disturb it.
    const int err = errno;
    // gdbm_errno is consulted only for a negative status, as it may otherwise be left from an
    // earlier call. A store of -1 on a read-only database gives EPERM; a status of 1 gives the
    // saved errno.
    return status < 0 && gdbm_errno == GDBM_READER_CANT_STORE ? EPERM : err;
}

} // namespace

extern "C" {

void XS_Unixtie_TIEHASH(CV *cv) {
    const Args a = xs_args(cv, 4, 4, "dbtype, filename, flags, mode");
    STRLEN len;
    const char *dbtype = Zorv_sv_2pv_flags(a.arg(0), &len, SVopt_GET_MAGIC);
    const char *filename = Zorv_sv_2pv_flags(a.arg(1), &len, SVopt_GET_MAGIC);
    const int flags = (int)Zorv_sv_2iv_flags(a.arg(2), SVopt_GET_MAGIC);
    const int mode = (int)Zorv_sv_2iv_flags(a.arg(3), SVopt_GET_MAGIC);
    SV *result = Zorv_sv_newmortal();
    // If the open fails, no record is allocated and the script gets the untouched new mortal, so
    // tie can report failure.
    if (DBM *dbp = dbm_open((char *)filename, flags, mode)) {
        // The zeroed record has no filters set until a script installs them.
        Record *r = (Record *)Zorv_safesyscalloc(1, sizeof(Record));
        r->dbp = dbp;
        Zorv_sv_setref_pv(result, dbtype, r);
    }
    xs_return1(a, result);
}

void XS_Unixtie_DESTROY(CV *cv) {
    const Args a = xs_args(cv, 1, 1, "db");
    // The database is closed and the filters released while the record still exists; then the
    // record is freed and the object made to forget it. Nothing happens when the object holds no
    // record.
    if (Record *r = dbm_record_ref<Record>(cv, a.arg(0))) {
        dbm_close(r->dbp);
        dbm_free_filters(&r->filters);
        Zorv_safesysfree(r);
        dbm_forget_record(a.arg(0));
    }
    xs_return0(a);
}

void XS_Unixtie_FETCH(CV *cv) {
    const Args a = xs_args(cv, 2, 2, "db, key");
    Record *r = S_db(cv, a.arg(0));
    const datum v = dbm_fetch(r->dbp, S_key(r, a.arg(1)));
    SV *result = dbm_new_value(v.dptr, (STRLEN)v.dsize);
    // The filter works on the new scalar, not on the datum that the library returned.
    DBM_FETCH_VALUE(&r->filters, result);
    xs_return1(a, result);
}

void XS_Unixtie_STORE(CV *cv) {
    const Args a = xs_args(cv, 3, 4, "db, key, value, flags = DBM_REPLACE");
    Record *r = S_db(cv, a.arg(0));
    // Key and value are both filtered before their pointers are taken, because a filter runs
    // script code that may change a scalar's buffer.
    SV *keysv = DBM_STORE_KEY(&r->filters, a.arg(1));
    SV *value = DBM_STORE_VALUE(&r->filters, a.arg(2));
    const datum key = S_datum(keysv);
    // Undefined is stored as an empty value, with a pointer that is not null.
    const datum val = SvOK(value) ? S_datum(value) : datum{(char *)"", 0};
    const int flags =
        a.items > 3 ? (int)Zorv_sv_2iv_flags(a.arg(3), SVopt_GET_MAGIC) : DBM_REPLACE;
    const int status = dbm_store(r->dbp, key, val, flags);
    // dbm_store returns 1 when DBM_INSERT meets an existing key and a negative number on an error;
    // both are passed on as failures.
    if (status != 0)
        dbm_store_failed("ndbm", status, S_store_errno(status), key.dptr);
    xs_return1(a, dbm_int_result(0));
}

void XS_Unixtie_DELETE(CV *cv) {
    const Args a = xs_args(cv, 2, 2, "db, key");
    Record *r = S_db(cv, a.arg(0));
    xs_return1(a, dbm_int_result(dbm_delete(r->dbp, S_key(r, a.arg(1)))));
}

void XS_Unixtie_FIRSTKEY(CV *cv) {
    const Args a = xs_args(cv, 1, 1, "db");
    Record *r = S_db(cv, a.arg(0));
    // The library keeps the iteration's position in the database handle, so there is one iteration
    // at a time for each tied hash.
    const datum k = dbm_firstkey(r->dbp);
    SV *result = dbm_new_value(k.dptr, (STRLEN)k.dsize);
    DBM_FETCH_KEY(&r->filters, result);
    xs_return1(a, result);
}

void XS_Unixtie_NEXTKEY(CV *cv) {
    const Args a = xs_args(cv, 2, 2, "db, key");
    Record *r = S_db(cv, a.arg(0));
    // The key argument is required by the usage check but neither filtered nor read: the library
    // continues from its own position.
    const datum k = dbm_nextkey(r->dbp);
    SV *result = dbm_new_value(k.dptr, (STRLEN)k.dsize);
    DBM_FETCH_KEY(&r->filters, result);
    xs_return1(a, result);
}

void XS_Unixtie_error(CV *cv) {
    const Args a = xs_args(cv, 1, 1, "db");
    Record *r = S_db(cv, a.arg(0));
    xs_return1(a, dbm_int_result(dbm_error(r->dbp)));
}

void XS_Unixtie_clearerr(CV *cv) {
    const Args a = xs_args(cv, 1, 1, "db");
    Record *r = S_db(cv, a.arg(0));
    // Unlike Tinytie's clearerr, this returns an empty list.
    dbm_clearerr(r->dbp);
    xs_return0(a);
}

// Defines the filter setters; the boot function registers them under the same prefix and class.
DBM_FILTER_SETTERS(XS_Unixtie_, "Unixtie", Record, S_stash)

void boot_Unixtie(CV *cv) {
    (void)cv;
    // Opens the boot sequence and gives the index that the epilog closes it with. No EXISTS method
    // is registered for this class.
    const I32 ax = Zorv_xs_boot_begin("1.08");
    Zorv_newXS("Unixtie::TIEHASH", XS_Unixtie_TIEHASH, __FILE__);
    Zorv_newXS("Unixtie::DESTROY", XS_Unixtie_DESTROY, __FILE__);
    Zorv_newXS("Unixtie::FETCH", XS_Unixtie_FETCH, __FILE__);
    Zorv_newXS("Unixtie::STORE", XS_Unixtie_STORE, __FILE__);
    Zorv_newXS("Unixtie::DELETE", XS_Unixtie_DELETE, __FILE__);
    Zorv_newXS("Unixtie::FIRSTKEY", XS_Unixtie_FIRSTKEY, __FILE__);
    Zorv_newXS("Unixtie::NEXTKEY", XS_Unixtie_NEXTKEY, __FILE__);
    Zorv_newXS("Unixtie::error", XS_Unixtie_error, __FILE__);
    Zorv_newXS("Unixtie::clearerr", XS_Unixtie_clearerr, __FILE__);
    DBM_REGISTER_FILTER_SETTERS(XS_Unixtie_, "Unixtie");
    Zorv_xs_boot_epilog(ax);
}

} // extern "C"
