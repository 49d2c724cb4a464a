// Method resolution order. Method caches and their records arrive with method lookup;
// until a class has a record there is no cache to invalidate, and a change of
// inheritance only updates the reverse index ZV_isarev.
#include "zorv/zorv.h"

namespace {

bool S_has_record(HV *stash) {
    return stash && SvOOK(stash) && HvARRAY(stash) && HvAUX(stash)->xhv_mro_meta;
}

[[noreturn]] void S_no_caches(const char *what) {
    Zorv_croak("panic: %s with method caches before method lookup", what);
}

HV *S_isarev_of(const char *name, STRLEN len) {
    if (!ZV_isarev)
        return nullptr;
    SV **svp = (SV **)Zorv_hv_common_key_len(ZV_isarev, name, (I32)len, HV_ACTION_SLOT, nullptr, 0);
    return svp && SvTYPE(*svp) == SVt_PVHV ? (HV *)*svp : nullptr;
}

// Every subclass listed in the class's reverse index; none may have a record yet.
void S_check_subclasses(HV *rev, const char *what) {
    if (!rev)
        return;
    Zorv_hv_iterinit(rev);
    while (HE *he = Zorv_hv_iternext_flags(rev, 0)) {
        I32 len;
        const char *sub = Zorv_hv_iterkey(he, &len);
        if (S_has_record(Zorv_gv_stashpvn(sub, (U32)len, 0)))
            S_no_caches(what);
    }
}

// The classes the stash inherits from, depth first, each once.
void S_ancestors(HV *stash, I32 level, HV *seen, AV *out) {
    if (level > 100)
        Zorv_croak("Recursive inheritance detected in package '%s'", HvNAME_get(stash));
    SV **gvp = (SV **)Zorv_hv_common_key_len(stash, "ISA", 3, HV_ACTION_SLOT, nullptr, 0);
    if (!gvp || SvTYPE(*gvp) != SVt_PVGV || !isGV_with_GP(*gvp))
        return;
    AV *isa = GvAV((GV *)*gvp);
    if (!isa || AvFILLp(isa) < 0)
        return;
    for (I32 i = 0; i <= AvFILLp(isa); i++) {
        SV *elem = AvARRAY(isa)[i];
        if (!elem)
            continue;
        STRLEN len;
        const char *name = Zorv_sv_2pv_flags(elem, &len, 0);
        if (Zorv_hv_common_key_len(seen, name, (I32)len, HV_ACTION_EXISTS, nullptr, 0))
            continue;
        Zorv_hv_common_key_len(seen, name, (I32)len, HV_ACTION_STORE, &ZV_sv_yes, 0);
        Zorv_av_push(out, Zorv_newSVpvn(name, len));
        if (HV *parent = Zorv_gv_stashpvn(name, (U32)len, 0))
            S_ancestors(parent, level + 1, seen, out);
    }
}

void S_add_to_isarev(const char *ancestor, STRLEN len, const char *name, STRLEN namelen) {
    SV **svp = (SV **)Zorv_hv_common_key_len(ZV_isarev, ancestor, (I32)len,
                                             HV_ACTION_LVALUE | HV_ACTION_SLOT, nullptr, 0);
    if (SvTYPE(*svp) != SVt_PVHV) {
        SvREFCNT_dec(*svp);
        *svp = Zorv_newSV_type(SVt_PVHV);
    }
    Zorv_hv_common_key_len((HV *)*svp, name, (I32)namelen, HV_ACTION_STORE, &ZV_sv_yes, 0);
}

} // namespace

extern "C" {

void Zorv_mro_isa_changed_in(HV *stash) {
    const char *name = HvNAME_get(stash);
    if (!name)
        Zorv_croak("Can't call mro_isa_changed_in() on anonymous symbol table");
    const STRLEN namelen = HvNAMELEN_get(stash);
    HV *rev = S_isarev_of(name, namelen);
    if (S_has_record(stash))
        S_no_caches("mro_isa_changed_in");
    S_check_subclasses(rev, "mro_isa_changed_in");
    if (!ZV_isarev)
        return;

    Zorv_push_scope();
    save_tmps();
    HV *seen = (HV *)Zorv_sv_2mortal(Zorv_newSV_type(SVt_PVHV));
    AV *ancestors = (AV *)Zorv_sv_2mortal(Zorv_newSV_type(SVt_PVAV));
    Zorv_hv_common_key_len(seen, name, (I32)namelen, HV_ACTION_STORE, &ZV_sv_yes, 0);
    S_ancestors(stash, 0, seen, ancestors);
    for (I32 i = 0; i <= AvFILLp(ancestors); i++) {
        STRLEN len;
        const char *anc = Zorv_sv_2pv_flags(AvARRAY(ancestors)[i], &len, 0);
        S_add_to_isarev(anc, len, name, namelen);
        if (!rev)
            continue;
        Zorv_hv_iterinit(rev);
        while (HE *he = Zorv_hv_iternext_flags(rev, 0)) {
            I32 sublen;
            const char *sub = Zorv_hv_iterkey(he, &sublen);
            S_add_to_isarev(anc, len, sub, (STRLEN)sublen);
        }
    }
    free_tmps_if_any();
    Zorv_pop_scope();
}

void Zorv_mro_method_changed_in(HV *stash) {
    const char *name = HvNAME_get(stash);
    if (!name)
        Zorv_croak("Can't call mro_method_changed_in() on anonymous symbol table");
    if (S_has_record(stash))
        S_no_caches("mro_method_changed_in");
    S_check_subclasses(S_isarev_of(name, HvNAMELEN_get(stash)), "mro_method_changed_in");
}

// The dfs algorithm and mro::method_changed_in arrive with method lookup.
void Zorv_boot_core_mro(void) {}

} // extern "C"
