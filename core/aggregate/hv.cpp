// Hashes and the shared key table. Entries arrive with the hash functions; an
// empty hash can already be freed.
#include "zorv/zorv.h"

extern "C" {

void *ZV_hv_fetch_ent_mh = nullptr;

HEK *Zorv_share_hek(const char *str, I32 len, U32 hash) {
    (void)str;
    (void)len;
    (void)hash;
    Zorv_croak("panic: share_hek without a shared key table");
}

void Zorv_unshare_hek(HEK *hek) {
    (void)hek;
    Zorv_croak("panic: unshare_hek without a shared key table");
}

void Zorv_hv_clear(HV *hv) {
    if (HvTOTALKEYS(hv))
        Zorv_croak("panic: hv_clear of a filled hash");
}

void Zorv_hv_kill_backrefs(HV *hv) {
    if (SvOOK(hv))
        Zorv_croak("panic: hv_kill_backrefs with an auxiliary record");
}

void Zorv_hv_undef(HV *hv) {
    if (HvTOTALKEYS(hv) || SvOOK(hv))
        Zorv_croak("panic: hv_undef of a filled hash");
    Zorv_safesysfree(HvARRAY(hv));
    HvARRAY(hv) = nullptr;
    HvMAX(hv) = 7;
    HvFILL(hv) = 0;
}

} // extern "C"
