// Magic chains. Attaching magic and running callbacks arrive with the magic core;
// what is here walks and frees chains and refuses what needs the callbacks.
#include "zorv/zorv.h"

namespace {

// True when some record of the chain has the callback in the given slot.
template <auto Slot> bool S_has_callback(const SV *sv) {
    if (SvTYPE(sv) < SVt_PVMG)
        return false;
    for (const MAGIC *mg = SvMAGIC(sv); mg; mg = mg->mg_moremagic)
        if (mg->mg_virtual && mg->mg_virtual->*Slot)
            return true;
    return false;
}

} // namespace

extern "C" {

MGVTBL ZV_vtbl_arylen_p = {nullptr, nullptr, nullptr, nullptr, Zorv_magic_freearylen_p,
                           nullptr, nullptr, nullptr};

MAGIC *Zorv_mg_find(const SV *sv, int type) {
    if (!sv || SvTYPE(sv) < SVt_PVMG)
        return nullptr;
    for (MAGIC *mg = SvMAGIC(sv); mg; mg = mg->mg_moremagic)
        if (mg->mg_type == type)
            return mg;
    return nullptr;
}

int Zorv_mg_free(SV *sv) {
    if (SvTYPE(sv) >= SVt_PVMG && SvMAGIC(sv))
        Zorv_croak("panic: mg_free of a magic chain");
    return 0;
}

int Zorv_mg_get(SV *sv) {
    if (S_has_callback<&MGVTBL::svt_get>(sv))
        Zorv_croak("panic: mg_get of a magic chain");
    return 0;
}

int Zorv_mg_set(SV *sv) {
    (void)sv;
    Zorv_croak("panic: mg_set of a magic chain");
}

int Zorv_mg_clear(SV *sv) {
    if (S_has_callback<&MGVTBL::svt_clear>(sv))
        Zorv_croak("panic: mg_clear of a magic chain");
    return 0;
}

I32 Zorv_mg_size(SV *sv) {
    if (S_has_callback<&MGVTBL::svt_len>(sv))
        Zorv_croak("panic: mg_size of a magic chain");
    if (SvTYPE(sv) == SVt_PVAV)
        return (I32)AvFILLp((AV *)sv);
    Zorv_croak("Size magic not implemented");
}

int Zorv_mg_copy(SV *sv, SV *nsv, const char *key, I32 klen) {
    (void)sv;
    (void)nsv;
    (void)key;
    (void)klen;
    Zorv_croak("panic: mg_copy of a magic chain");
}

void Zorv_mg_localize(SV *sv, SV *nsv, bool setmagic) {
    (void)sv;
    (void)nsv;
    (void)setmagic;
    Zorv_croak("panic: mg_localize of a magic chain");
}

MAGIC *Zorv_sv_magicext(SV *sv, SV *obj, int how, const MGVTBL *vtable, const char *name,
                        I32 namlen) {
    (void)sv;
    (void)obj;
    (void)vtable;
    (void)name;
    (void)namlen;
    Zorv_croak("panic: sv_magicext of type '%c'", how);
}

void Zorv_sv_magic(SV *sv, SV *obj, int how, const char *name, I32 namlen) {
    (void)sv;
    (void)obj;
    (void)name;
    (void)namlen;
    Zorv_croak("panic: sv_magic of type '%c'", how);
}

int Zorv_sv_unmagic(SV *sv, int type) {
    if (Zorv_mg_find(sv, type))
        Zorv_croak("panic: sv_unmagic of type '%c'", type);
    return 0;
}

int Zorv_magic_existspack(SV *sv, const MAGIC *mg) {
    (void)sv;
    (void)mg;
    Zorv_croak("panic: magic_existspack without tie methods");
}

// A $#array value that outlives its array reads undef.
int Zorv_magic_freearylen_p(SV *sv, MAGIC *mg) {
    (void)sv;
    if (!ZV_in_clean_all && mg->mg_obj)
        if (MAGIC *arylen = Zorv_mg_find(mg->mg_obj, ZORV_MAGIC_arylen))
            arylen->mg_obj = nullptr;
    return 0;
}

void Zorv_sv_del_backref(SV *target, SV *ref) {
    (void)target;
    (void)ref;
    Zorv_croak("panic: del_backref of a weak reference");
}

void Zorv_sv_taint(SV *sv) {
    (void)sv;
    Zorv_croak("panic: taint magic");
}

} // extern "C"
