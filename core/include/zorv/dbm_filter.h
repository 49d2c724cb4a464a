/* What the four DBM tie modules share: the filter slots at the end of every
 * tie record, running a filter on a key or value, the filter setters, the
 * check of the tie object, and keys and values as bytes. Header only;
 * `zorv.h` leaves it out. */
#ifndef ZORV_DBM_FILTER_H
#define ZORV_DBM_FILTER_H

#include <string.h>

#include "zorv/xs_args.h"
#include "zorv/zorv.h"

// The last fields of every DBM tie record.
struct DbmFilterHooks {
    SV *filter_fetch_key;
    SV *filter_store_key;
    SV *filter_fetch_value;
    SV *filter_store_value;
    int filtering;
};

// The record of the small modules: the database handle, then the filters.
template <class H> struct DbmTieRecord {
    H *dbp;
    DbmFilterHooks filters;
};

namespace {

// The full name of a native sub, for the messages that carry it.
inline void dbm_sub_name(const CV *cv, const char **pkg, const char **name) {
    const GV *gv = CvGV(cv);
    const HV *stash = gv ? GvSTASH(gv) : nullptr;
    *pkg = stash ? HvNAME_get(stash) : nullptr;
    *name = gv ? GvNAME(gv) : "__ANON__";
    if (!*pkg)
        *pkg = "main";
}

// The record behind a tie object of class klass (or one derived from it).
// The common case, an object of the class itself, skips the inheritance walk.
template <class R> inline R *dbm_record(const CV *cv, SV *sv, const char *klass, HV **stash) {
    if (SvROK(sv)) {
        SV *obj = SvRV(sv);
        if (!*stash)
            *stash = Zorv_gv_stashpv(klass, 0);
        if ((SvOBJECT(obj) && SvSTASH(obj) == *stash && *stash) ||
            Zorv_sv_derived_from(sv, klass))
            return (R *)(SvIOK(obj) ? SvIVX(obj) : Zorv_sv_2iv_flags(obj, 0));
    }
    const char *pkg, *name;
    dbm_sub_name(cv, &pkg, &name);
    Zorv_croak("%s::%s: %s is not of type %s", pkg, name, "db", klass);
}

// DESTROY asks only for a reference.
template <class R> inline R *dbm_record_ref(const CV *cv, SV *sv) {
    if (!SvROK(sv)) {
        const char *pkg, *name;
        dbm_sub_name(cv, &pkg, &name);
        Zorv_croak("%s::%s: %s is not a reference", pkg, name, "db");
    }
    SV *obj = SvRV(sv);
    return (R *)(SvIOK(obj) ? SvIVX(obj) : Zorv_sv_2iv_flags(obj, 0));
}

// The bytes of a key or value from the program.
inline const char *dbm_bytes(SV *sv, STRLEN *len) {
    if ((SvFLAGS(sv) & (SVf_POK | SVf_UTF8 | SVs_GMG)) == SVf_POK) {
        *len = SvCUR(sv);
        return SvPVX_const(sv);
    }
    return Zorv_sv_2pvbyte(sv, len);
}

// Runs the filter in slot `code` with $_ being sv itself.
inline void dbm_call_filter(DbmFilterHooks *f, SV *code, const char *slot, SV *sv) {
    if (f->filtering)
        Zorv_croak("recursion detected in %s", slot);
    Zorv_push_scope();
    save_tmps();
    Zorv_save_int(&f->filtering);
    f->filtering = 1;
    Zorv_save_sptr(&GvSV_(ZV_defgv));
    GvSV_(ZV_defgv) = sv;
    SvFLAGS(sv) &= ~SVs_TEMP;
    push_mark(ZV_stack_sp);
    Zorv_call_sv(code, G_DISCARD);
    free_tmps_if_any();
    Zorv_pop_scope();
}

// A store filter works on a copy; the program's value is left alone. The
// copy is mortal from the start, so a filter that dies does not leak it.
inline SV *dbm_store_filter(DbmFilterHooks *f, SV *code, const char *slot, SV *arg) {
    if (!code)
        return arg;
    SV *copy = ZORV_PUSH_TMP(Zorv_newSVsv(arg));
    dbm_call_filter(f, code, slot, copy);
    return copy;
}

// A fetch filter works on the very value the method returns.
inline void dbm_fetch_filter(DbmFilterHooks *f, SV *code, const char *slot, SV *sv) {
    if (code)
        dbm_call_filter(f, code, slot, sv);
}

#define DBM_STORE_KEY(f, sv) dbm_store_filter((f), (f)->filter_store_key, "filter_store_key", (sv))
#define DBM_STORE_VALUE(f, sv)                                                                     \
    dbm_store_filter((f), (f)->filter_store_value, "filter_store_value", (sv))
#define DBM_FETCH_KEY(f, sv) dbm_fetch_filter((f), (f)->filter_fetch_key, "filter_fetch_key", (sv))
#define DBM_FETCH_VALUE(f, sv)                                                                     \
    dbm_fetch_filter((f), (f)->filter_fetch_value, "filter_fetch_value", (sv))

// Installs, replaces or (for a literal undef) removes the filter of a slot;
// the result is the filter it held before.
inline void dbm_set_filter(const Args &a, SV **slot) {
    SV *code = a.arg(1);
    SV *old = *slot ? Zorv_sv_mortalcopy(*slot) : &ZV_sv_undef;
    if (code == &ZV_sv_undef) {
        SV *gone = *slot;
        *slot = nullptr;
        SvREFCNT_dec(gone);
    } else if (*slot) {
        Zorv_sv_setsv_flags(*slot, code, SVopt_STANDARD_ASSIGN);
    } else {
        *slot = Zorv_newSVsv(code);
    }
    xs_return1(a, old);
}

// Drops the filter values of a record that is going away.
inline void dbm_free_filters(DbmFilterHooks *f) {
    SvREFCNT_dec(f->filter_fetch_key);
    SvREFCNT_dec(f->filter_store_key);
    SvREFCNT_dec(f->filter_fetch_value);
    SvREFCNT_dec(f->filter_store_value);
}

// Forgets the record of a tie object whose DESTROY has freed it, so that a
// second DESTROY finds none.
inline void dbm_forget_record(SV *ref) {
    SV *obj = SvRV(ref);
    if (SvIOK(obj))
        SvIVX(obj) = 0;
}

// A new mortal holding bytes from the database (undefined for none).
inline SV *dbm_new_value(const char *p, STRLEN len) {
    SV *sv = Zorv_sv_newmortal();
    if (p)
        Zorv_sv_setpvn(sv, p, len);
    return sv;
}

// A mortal integer result with set-magic run on it.
inline SV *dbm_int_result(IV v) {
    SV *sv = Zorv_sv_newmortal();
    Zorv_sv_setiv(sv, v);
    set_magic(sv);
    return sv;
}

// The deaths of a failed STORE of the three small modules: kind is "tdbm",
// "ndbm" or "odbm".
ZORV_NORETURN inline void dbm_store_failed(const char *kind, int status, int err,
                                           const char *key) {
    if (status < 0 && err == EPERM)
        Zorv_croak("No write permission to %s file", kind);
    Zorv_croak("%s store returned %d, errno %d, key \"%s\"", kind, status, err, key);
}

} // namespace

// The four filter setters of a module whose record type has its hooks in a
// member `filters`: XS functions prefix##filter_fetch_key and its siblings.
#define DBM_FILTER_SETTER(prefix, klass, Record, stash, slot)                                      \
    extern "C" void prefix##slot(CV *cv) {                                                         \
        const Args a = xs_args(cv, 2, 2, "db, code");                                              \
        Record *r = dbm_record<Record>(cv, a.arg(0), klass, &stash);                               \
        dbm_set_filter(a, &r->filters.slot);                                                       \
    }
#define DBM_FILTER_SETTERS(prefix, klass, Record, stash)                                           \
    DBM_FILTER_SETTER(prefix, klass, Record, stash, filter_fetch_key)                              \
    DBM_FILTER_SETTER(prefix, klass, Record, stash, filter_store_key)                              \
    DBM_FILTER_SETTER(prefix, klass, Record, stash, filter_fetch_value)                            \
    DBM_FILTER_SETTER(prefix, klass, Record, stash, filter_store_value)
#define DBM_REGISTER_FILTER_SETTERS(prefix, klass)                                                 \
    do {                                                                                           \
        Zorv_newXS(klass "::filter_fetch_key", prefix##filter_fetch_key, __FILE__);                \
        Zorv_newXS(klass "::filter_store_key", prefix##filter_store_key, __FILE__);                \
        Zorv_newXS(klass "::filter_fetch_value", prefix##filter_fetch_value, __FILE__);            \
        Zorv_newXS(klass "::filter_store_value", prefix##filter_store_value, __FILE__);            \
    } while (0)

#endif
