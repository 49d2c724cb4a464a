// Tinytie: a hash tied to a database of the tdbm page-file engine.
#include <errno.h>
#include <stdint.h>

#include "tdbm.h"
#include "zorv/dbm_filter.h"
#include "zorv/xs_args.h"
#include "zorv/zorv.h"

namespace {

using Record = DbmTieRecord<TdbmHandle>;

// Shared by all calls: S_db passes its address to dbm_record, and the filter setters below are
// generated with the same variable. It starts null because it has static storage.
HV *S_stash;

// Turns the tied object into its Record for the methods that need an open database. Callers
// dereference the result without a test; DESTROY uses dbm_record_ref instead because it must cope
// with null.
inline Record *S_db(CV *cv, SV *sv) {
    return dbm_record<Record>(cv, sv, "Tinytie", &S_stash);
}

// A string too long for the engine's 32-bit sizes is a bad item, which the
// engine refuses, rather than a shorter one.
inline TdbmItem S_item(SV *sv) {
    STRLEN len;
    const char *p = dbm_bytes(sv, &len);
    // A plain cast would wrap: a length of 4294967297 would become 1 and address a different key.
    return {p, len > INT32_MAX ? -1 : (int32_t)len};
}

// The filter runs first and the item is built from what it returns. The item holds only a pointer
// and a size, so the bytes must stay valid until the engine call has finished.
inline TdbmItem S_key(Record *r, SV *sv) {
    return S_item(DBM_STORE_KEY(&r->filters, sv));
}

} // namespace

extern "C" {

void XS_Tinytie_TIEHASH(CV *cv) {
    const Args a = xs_args(cv, 4, 4, "dbtype, filename, flags, mode");
    STRLEN len;
    const char *dbtype = Zorv_sv_2pv_flags(a.arg(0), &len, SVopt_GET_MAGIC);
    const char *filename = Zorv_sv_2pv_flags(a.arg(1), &len, SVopt_GET_MAGIC);
    const int flags = (int)Zorv_sv_2iv_flags(a.arg(2), SVopt_GET_MAGIC);
    const int mode = (int)Zorv_sv_2iv_flags(a.arg(3), SVopt_GET_MAGIC);
    SV *result = Zorv_sv_newmortal();
    if (TdbmHandle *dbp = tdbm_open(filename, flags, mode)) {
        // Zeroed memory means the filter slots start empty, so only the handle has to be filled
        // in. When the open fails no record is made and the new mortal is returned as it is.
        Record *r = (Record *)Zorv_safesyscalloc(1, sizeof(Record));
        r->dbp = dbp;
        Zorv_sv_setref_pv(result, dbtype, r);
    }
    xs_return1(a, result);
}

void XS_Tinytie_DESTROY(CV *cv) {
    const Args a = xs_args(cv, 1, 1, "db");
    // The handle and the filters are reached through the record, so both are released before it is
    // freed. The object then drops its pointer to the freed memory. A null record skips all of
    // this.
    if (Record *r = dbm_record_ref<Record>(cv, a.arg(0))) {
        tdbm_close(r->dbp);
        dbm_free_filters(&r->filters);
        Zorv_safesysfree(r);
        dbm_forget_record(a.arg(0));
    }
    xs_return0(a);
}

void XS_Tinytie_FETCH(CV *cv) {
    const Args a = xs_args(cv, 2, 2, "db, key");
    Record *r = S_db(cv, a.arg(0));
    const TdbmItem v = tdbm_fetch(r->dbp, S_key(r, a.arg(1)));
    SV *result = dbm_new_value(v.dptr, (STRLEN)v.dsize);
    DBM_FETCH_VALUE(&r->filters, result);
    xs_return1(a, result);
}

void XS_Tinytie_STORE(CV *cv) {
    const Args a = xs_args(cv, 3, 4, "db, key, value, flags = DBM_REPLACE");
    Record *r = S_db(cv, a.arg(0));
    // Both filters run before either item takes a pointer, so code run by the value filter cannot
    // invalidate a key pointer that was already taken.
    SV *keysv = DBM_STORE_KEY(&r->filters, a.arg(1));
    SV *value = DBM_STORE_VALUE(&r->filters, a.arg(2));
    const TdbmItem key = S_item(keysv);
    // An undefined value is stored as a zero-length item with a non-null pointer, without asking
    // dbm_bytes to convert it.
    const TdbmItem val = SvOK(value) ? S_item(value) : TdbmItem{"", 0};
    const int flags =
        a.items > 3 ? (int)Zorv_sv_2iv_flags(a.arg(3), SVopt_GET_MAGIC) : TDBM_REPLACE;
    const int status = tdbm_store(r->dbp, key, val, flags);
    // errno is picked up straight after the store. A failure is reported only through
    // dbm_store_failed, since the value returned below is the constant 0.
    if (status != 0)
        dbm_store_failed("tdbm", status, errno, key.dptr);
    xs_return1(a, dbm_int_result(0));
}

void XS_Tinytie_DELETE(CV *cv) {
    const Args a = xs_args(cv, 2, 2, "db, key");
    Record *r = S_db(cv, a.arg(0));
    xs_return1(a, dbm_int_result(tdbm_delete(r->dbp, S_key(r, a.arg(1)))));
}

void XS_Tinytie_EXISTS(CV *cv) {
    const Args a = xs_args(cv, 2, 2, "db, key");
    Record *r = S_db(cv, a.arg(0));
    xs_return1(a, dbm_int_result(tdbm_exists(r->dbp, S_key(r, a.arg(1)))));
}

// Starts the iteration. Its position lives in the handle, so two loops over the same tied hash
// share one position and disturb each other.
void XS_Tinytie_FIRSTKEY(CV *cv) {
    const Args a = xs_args(cv, 1, 1, "db");
    Record *r = S_db(cv, a.arg(0));
    const TdbmItem k = tdbm_firstkey(r->dbp);
    SV *result = dbm_new_value(k.dptr, (STRLEN)k.dsize);
    DBM_FETCH_KEY(&r->filters, result);
    xs_return1(a, result);
}

void XS_Tinytie_NEXTKEY(CV *cv) {
    const Args a = xs_args(cv, 2, 2, "db, key");
    Record *r = S_db(cv, a.arg(0));
    (void)S_key(r, a.arg(1)); // filtered and converted, then not used
    const TdbmItem k = tdbm_nextkey(r->dbp);
    SV *result = dbm_new_value(k.dptr, (STRLEN)k.dsize);
    DBM_FETCH_KEY(&r->filters, result);
    xs_return1(a, result);
}

void XS_Tinytie_error(CV *cv) {
    const Args a = xs_args(cv, 1, 1, "db");
    Record *r = S_db(cv, a.arg(0));
    // The result is the bare flag bit: 2 after an I/O error, otherwise 0.
    xs_return1(a, dbm_int_result(r->dbp->flags & TDBM_IOERR));
}

void XS_Tinytie_clearerr(CV *cv) {
    const Args a = xs_args(cv, 1, 1, "db");
    Record *r = S_db(cv, a.arg(0));
    // Only the error bit is cleared, and the remaining flags are returned: 0x3 becomes 0x1 for a
    // read-only handle.
    r->dbp->flags &= ~TDBM_IOERR;
    xs_return1(a, dbm_int_result(r->dbp->flags));
}

// Generates the filter setter functions. The prefix and class name must match those given to
// DBM_REGISTER_FILTER_SETTERS in the boot function.
DBM_FILTER_SETTERS(XS_Tinytie_, "Tinytie", Record, S_stash)

void boot_Tinytie(CV *cv) {
    (void)cv;
    // The index returned here is needed by the epilog, so the registrations stand between the two
    // calls.
    const I32 ax = Zorv_xs_boot_begin("1.06");
    Zorv_newXS("Tinytie::TIEHASH", XS_Tinytie_TIEHASH, __FILE__);
    Zorv_newXS("Tinytie::DESTROY", XS_Tinytie_DESTROY, __FILE__);
    Zorv_newXS("Tinytie::FETCH", XS_Tinytie_FETCH, __FILE__);
    Zorv_newXS("Tinytie::STORE", XS_Tinytie_STORE, __FILE__);
    Zorv_newXS("Tinytie::DELETE", XS_Tinytie_DELETE, __FILE__);
    Zorv_newXS("Tinytie::EXISTS", XS_Tinytie_EXISTS, __FILE__);
    Zorv_newXS("Tinytie::FIRSTKEY", XS_Tinytie_FIRSTKEY, __FILE__);
    Zorv_newXS("Tinytie::NEXTKEY", XS_Tinytie_NEXTKEY, __FILE__);
    Zorv_newXS("Tinytie::error", XS_Tinytie_error, __FILE__);
    Zorv_newXS("Tinytie::clearerr", XS_Tinytie_clearerr, __FILE__);
    DBM_REGISTER_FILTER_SETTERS(XS_Tinytie_, "Tinytie");
    Zorv_xs_boot_epilog(ax);
}

} // extern "C"
