// Helpers for value-layer tests: stashes and globs made by hand (the symbol
// tables do not exist yet), a statement of the running program, and a probe for
// services that are not built yet.
#ifndef ZORV_TESTS_VALUE_HELPERS_H
#define ZORV_TESTS_VALUE_HELPERS_H

#include "harness.h"

// A named hash, as a package's stash is.
inline HV *new_stash(const char *name) {
    HV *hv = (HV *)Zorv_newSV_type(SVt_PVHV);
    Zorv_hv_name_set(hv, name, (U32)strlen(name), 0);
    return hv;
}

// Drops the test's stash; it loses its name first, since the end of a named
// stash is a class change that needs method resolution.
inline void free_stash(HV *hv) {
    if (SvREFCNT(hv) == 1)
        Zorv_hv_name_set(hv, nullptr, 0, 0);
    SvREFCNT_dec((SV *)hv);
}

// A real glob with an empty record, named NAME in stash (which lists it as a
// back-reference, as the symbol tables do).
inline GV *new_glob(HV *stash, const char *name) {
    GV *gv = (GV *)Zorv_newSV_type(SVt_PVGV);
    GvGP(gv) = Zorv_newGP(gv);
    SvFLAGS(gv) |= SVp_SCREAM;
    const STRLEN len = strlen(name);
    GvNAME_HEK(gv) = Zorv_share_hek(name, (I32)len, key_hash(ZV_hash_seed, name, len));
    if (stash) {
        GvSTASH(gv) = stash;
        Zorv_sv_add_backref((SV *)stash, (SV *)gv);
    }
    return gv;
}

// Takes a glob from new_glob apart (its record is emptied by hand).
inline void free_glob(GV *gv) {
    if (GP *gp = GvGP(gv)) {
        SvREFCNT_dec(gp->gp_sv);
        SvREFCNT_dec((SV *)gp->gp_av);
        SvREFCNT_dec((SV *)gp->gp_hv);
        SvREFCNT_dec((SV *)gp->gp_io);
        SvREFCNT_dec((SV *)gp->gp_cv);
        if (gp->gp_file_hek)
            Zorv_unshare_hek(gp->gp_file_hek);
        // The emptied record goes back to its arena.
        *gp = GP{};
        gp->gp_refcnt = 1;
        Zorv_gp_free(gv);
    }
    SvFLAGS(gv) &= ~SVp_SCREAM;
    if (GvSTASH(gv)) {
        Zorv_sv_del_backref((SV *)GvSTASH(gv), (SV *)gv);
        GvSTASH(gv) = nullptr;
    }
    if (GvNAME_HEK(gv)) {
        Zorv_unshare_hek(GvNAME_HEK(gv));
        GvNAME_HEK(gv) = nullptr;
    }
    SvREFCNT_dec((SV *)gv);
}

// Whether the symbol-table service behind f exists yet (it panics until then).
inline bool service_ready(void (*f)(void *)) {
    const ChildResult r = run_in_child(f, nullptr);
    return r.status == 0;
}

// A statement of the running program (not the compile-time one).
inline COP *runtime_cop() {
    static COP cop;
    cop.cop_warnings = WARNINGS_STD;
    cop.cop_hints = 0;
    return &cop;
}

#endif
