// Classictie: a hash tied to the system's old dbm interface, which keeps one
// database per process in its own global state.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gdbm.h>

#include "zorv/dbm_filter.h"
#include "zorv/xs_args.h"
#include "zorv/zorv.h"

// The old dbm interface (over gdbm's datum), declared here: its header
// names a function "delete", which C++ cannot compile.
extern "C" {
int dbminit(char *file);
datum fetch(datum key);
int store(datum key, datum content);
// The assembler label binds this name to the library's symbol, so calls here reach the function
// C++ cannot name.
int S_odbm_delete(datum key) __asm__("delete");
datum firstkey(void);
datum nextkey(datum key);
int dbmclose(void);
}

namespace {

// The old interface has no handle to keep, so this empty type stands in for one: a record's dbp
// points at S_open_mark when dbminit succeeded and is null when it failed.
struct OpenMark {};
using Record = DbmTieRecord<OpenMark>;

HV *S_stash;
OpenMark S_open_mark;
// Either 0 or 1: raised by XS_Classictie_TIEHASH once its checks have passed and lowered by
// XS_Classictie_DESTROY.
int S_open_ties; // one database per process

inline Record *S_db(CV *cv, SV *sv) {
    return dbm_record<Record>(cv, sv, "Classictie", &S_stash);
}

// The datum points at the scalar's bytes and owns nothing, so the scalar must stay alive and
// unchanged until the library call is done.
inline datum S_datum(SV *sv) {
    STRLEN len;
    const char *p = dbm_bytes(sv, &len);
    return {(char *)p, (int)len};
}

inline datum S_key(Record *r, SV *sv) {
    return S_datum(DBM_STORE_KEY(&r->filters, sv));
}

bool S_create(const char *name, int mode) {
    if (mode < 0)
        return false;
    // creat empties a file that already exists. The result is true only if the close succeeds as
    // well.
    const int fd = creat(name, (mode_t)mode);
    return fd >= 0 && close(fd) >= 0;
}

// The library here says that a database is read-only in its own error
// number, not in errno.
int S_store_errno(int status) {
    // errno is read first, before anything else can change it. A refused write to a read-only
    // database becomes EPERM; other failures keep the errno they came with.
    const int err = errno;
    return status < 0 && gdbm_errno == GDBM_READER_CANT_STORE ? EPERM : err;
}

} // namespace

extern "C" {

void XS_Classictie_TIEHASH(CV *cv) {
    const Args a = xs_args(cv, 4, 4, "dbtype, filename, flags, mode");
    STRLEN len;
    const char *dbtype = Zorv_sv_2pv_flags(a.arg(0), &len, SVopt_GET_MAGIC);
    const char *filename = Zorv_sv_2pv_flags(a.arg(1), &len, SVopt_GET_MAGIC);
    const int flags = (int)Zorv_sv_2iv_flags(a.arg(2), SVopt_GET_MAGIC);
    const int mode = (int)Zorv_sv_2iv_flags(a.arg(3), SVopt_GET_MAGIC);
    // Counted only once the tie is made: a tie that dies does not hold the
    // one database a process may have open.
    if (S_open_ties)
        Zorv_croak("Old dbm can only open one database");
    // For a filename "x" the library uses "x.dir" and "x.pag". Whether the database exists is
    // judged by the first alone, and both are created here because dbminit expects to find them.
    SV *name = Zorv_sv_2mortal(Zorv_newSVpvf("%s.dir", filename));
    if (stat(SvPVX(name), &ZV_statbuf) < 0) {
        if (!(flags & O_CREAT))
            Zorv_croak("CLASSICTIE: Can't open %s", filename);
        if (!S_create(SvPVX(name), mode))
            Zorv_croak("Classictie: Can't create %s", filename);
        Zorv_sv_setpvf(name, "%s.pag", filename);
        if (!S_create(SvPVX(name), mode))
            Zorv_croak("Classictie: Can't create %s", filename);
    }
    // Nothing after this point dies on a failed open: the object is returned all the same, with a
    // null dbp, and its destruction lowers the count again.
    S_open_ties++;
    const int status = dbminit((char *)filename);
    Record *r = (Record *)Zorv_safesyscalloc(1, sizeof(Record));
    r->dbp = status >= 0 ? &S_open_mark : nullptr;
    SV *result = Zorv_sv_newmortal();
    Zorv_sv_setref_iv(result, dbtype, (IV)r);
    xs_return1(a, result);
}

void XS_Classictie_DESTROY(CV *cv) {
    const Args a = xs_args(cv, 1, 1, "db");
    // Lowering the count is what allows the next tie. The database is closed without a handle, as
    // the library knows just the one.
    if (Record *r = dbm_record_ref<Record>(cv, a.arg(0))) {
        S_open_ties--;
        dbmclose();
        dbm_free_filters(&r->filters);
        Zorv_safesysfree(r);
        dbm_forget_record(a.arg(0));
    }
    xs_return0(a);
}

void XS_Classictie_FETCH(CV *cv) {
    const Args a = xs_args(cv, 2, 2, "db, key");
    Record *r = S_db(cv, a.arg(0));
    // The key passes through its store filter first, so the library is asked for the form in which
    // it was stored. The value's filter runs on a new scalar, not on the library's bytes.
    const datum v = fetch(S_key(r, a.arg(1)));
    SV *result = dbm_new_value(v.dptr, (STRLEN)v.dsize);
    DBM_FETCH_VALUE(&r->filters, result);
    xs_return1(a, result);
}

void XS_Classictie_STORE(CV *cv) {
    const Args a = xs_args(cv, 3, 4, "db, key, value, flags = DBM_REPLACE");
    Record *r = S_db(cv, a.arg(0));
    SV *keysv = DBM_STORE_KEY(&r->filters, a.arg(1));
    SV *value = DBM_STORE_VALUE(&r->filters, a.arg(2));
    // Both filters have run before either datum is made, so no filter can change the bytes a datum
    // already points at.
    const datum key = S_datum(keysv);
    // An undefined value is stored as an empty string with a valid pointer, not as a null one.
    const datum val = SvOK(value) ? S_datum(value) : datum{(char *)"", 0};
    if (a.items > 3)
        (void)Zorv_sv_2iv_flags(a.arg(3), SVopt_GET_MAGIC); // converted, not used
    const int status = store(key, val);
    // Any nonzero status counts as a failure. The errno to report is worked out by S_store_errno,
    // since this library keeps the read-only case elsewhere.
    if (status != 0)
        dbm_store_failed("odbm", status, S_store_errno(status), key.dptr);
    xs_return1(a, dbm_int_result(0));
}

void XS_Classictie_DELETE(CV *cv) {
    const Args a = xs_args(cv, 2, 2, "db, key");
    Record *r = S_db(cv, a.arg(0));
    // The library's status goes back to the program unchanged.
    xs_return1(a, dbm_int_result(S_odbm_delete(S_key(r, a.arg(1)))));
}

void XS_Classictie_FIRSTKEY(CV *cv) {
    const Args a = xs_args(cv, 1, 1, "db");
    Record *r = S_db(cv, a.arg(0));
    const datum k = firstkey();
    SV *result = dbm_new_value(k.dptr, (STRLEN)k.dsize);
    DBM_FETCH_KEY(&r->filters, result);
    xs_return1(a, result);
}

void XS_Classictie_NEXTKEY(CV *cv) {
    const Args a = xs_args(cv, 2, 2, "db, key");
    Record *r = S_db(cv, a.arg(0));
    // The previous key is what tells the library where to go on, so it must be filtered back to
    // its stored form; with the program's form the walk would lose its place.
    const datum k = nextkey(S_key(r, a.arg(1)));
    SV *result = dbm_new_value(k.dptr, (STRLEN)k.dsize);
    DBM_FETCH_KEY(&r->filters, result);
    xs_return1(a, result);
}

DBM_FILTER_SETTERS(XS_Classictie_, "Classictie", Record, S_stash)

void boot_Classictie(CV *cv) {
    (void)cv;
    // The value returned here has to reach Zorv_xs_boot_epilog, so the registrations stay between
    // the two calls.
    const I32 ax = Zorv_xs_boot_begin("1.07");
    Zorv_newXS("Classictie::TIEHASH", XS_Classictie_TIEHASH, __FILE__);
    Zorv_newXS("Classictie::DESTROY", XS_Classictie_DESTROY, __FILE__);
    Zorv_newXS("Classictie::FETCH", XS_Classictie_FETCH, __FILE__);
    Zorv_newXS("Classictie::STORE", XS_Classictie_STORE, __FILE__);
    Zorv_newXS("Classictie::DELETE", XS_Classictie_DELETE, __FILE__);
    Zorv_newXS("Classictie::FIRSTKEY", XS_Classictie_FIRSTKEY, __FILE__);
    Zorv_newXS("Classictie::NEXTKEY", XS_Classictie_NEXTKEY, __FILE__);
    DBM_REGISTER_FILTER_SETTERS(XS_Classictie_, "Classictie");
    Zorv_xs_boot_epilog(ax);
}

} // extern "C"
