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

int Zorv_mg_get(SV *sv) {
    (void)sv;
    Zorv_croak("panic: mg_get of a magic chain");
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

void Zorv_sv_taint(SV *sv) {
    (void)sv;
    Zorv_croak("panic: taint magic");
}

} // extern "C"
