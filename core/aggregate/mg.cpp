// Magic chains. Attaching magic arrives with the magic core; what is here walks
// and frees chains.
#include "zorv/zorv.h"

extern "C" {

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

int Zorv_mg_set(SV *sv) {
    (void)sv;
    Zorv_croak("panic: mg_set of a magic chain");
}

void Zorv_sv_del_backref(SV *target, SV *ref) {
    (void)target;
    (void)ref;
    Zorv_croak("panic: del_backref of a weak reference");
}

MAGIC *Zorv_sv_magicext(SV *sv, SV *obj, int how, const MGVTBL *vtable, const char *name,
                        I32 namlen) {
    (void)sv;
    (void)obj;
    (void)vtable;
    (void)name;
    (void)namlen;
    Zorv_croak("panic: sv_magicext of type '%c' without magic attachment", how);
}

void Zorv_sv_magic(SV *sv, SV *obj, int how, const char *name, I32 namlen) {
    (void)sv;
    (void)obj;
    (void)name;
    (void)namlen;
    Zorv_croak("panic: sv_magic of type '%c' without magic attachment", how);
}

int Zorv_sv_unmagic(SV *sv, int type) {
    if (SvTYPE(sv) < SVt_PVMG || !SvMAGIC(sv))
        return 0;
    Zorv_croak("panic: sv_unmagic of type '%c'", type);
}

int Zorv_mg_copy(SV *sv, SV *nsv, const char *key, I32 klen) {
    (void)sv;
    (void)nsv;
    (void)key;
    (void)klen;
    Zorv_croak("panic: mg_copy of a magic chain");
}

int Zorv_mg_clear(SV *sv) {
    (void)sv;
    Zorv_croak("panic: mg_clear of a magic chain");
}

int Zorv_magic_getuvar(SV *sv, MAGIC *mg) {
    (void)sv;
    (void)mg;
    Zorv_croak("panic: magic_getuvar without key filters");
}

int Zorv_magic_existspack(SV *sv, const MAGIC *mg) {
    (void)sv;
    (void)mg;
    Zorv_croak("panic: magic_existspack without ties");
}

int Zorv_magic_nextpack(SV *sv, MAGIC *mg, SV *key) {
    (void)sv;
    (void)mg;
    (void)key;
    Zorv_croak("panic: magic_nextpack without ties");
}

SV *Zorv_magic_scalarpack(HV *hv, MAGIC *mg) {
    (void)hv;
    (void)mg;
    Zorv_croak("panic: magic_scalarpack without ties");
}

// No weak reference or glob can be listed yet: an empty list is just dropped.
int Zorv_sv_kill_backrefs(SV *sv, AV *av) {
    (void)sv;
    for (SSize_t i = 0; i <= AvFILLp(av); i++)
        if (AvARRAY(av)[i])
            Zorv_croak("panic: sv_kill_backrefs of a live referrer");
    SvREFCNT_dec((SV *)av);
    return 0;
}

void Zorv_sv_taint(SV *sv) {
    (void)sv;
    Zorv_croak("panic: taint magic");
}

} // extern "C"
