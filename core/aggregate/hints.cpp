// The hints chain of statements. Only releasing a chain is needed before the
// compiler builds them; copying and extending wait for it.
#include <stdlib.h>

#include "zorv/zorv.h"

extern "C" {

HV *Zorv_hv_copy_hints_hv(HV *ohv) {
    (void)ohv;
    Zorv_croak("panic: hv_copy_hints_hv without hash entries");
}

refcounted_he *Zorv_refcounted_he_new(refcounted_he *parent, SV *keysv, SV *value) {
    (void)parent;
    (void)keysv;
    (void)value;
    Zorv_croak("panic: refcounted_he_new without shared keys");
}

// Entries are malloc'd blocks; each holds one reference to the next.
void Zorv_refcounted_he_free(refcounted_he *he) {
    while (he) {
        if (--he->refcounted_he_refcnt)
            return;
        refcounted_he *next = he->refcounted_he_next;
        Zorv_unshare_hek(he->refcounted_he_hek);
        free(he);
        he = next;
    }
}

// Chains are not built yet: every key of the empty chain is absent.
SV *Zorv_refcounted_he_fetch(const refcounted_he *chain, SV *keysv, const char *key, STRLEN klen,
                             U32 flags, U32 hash) {
    (void)keysv;
    (void)key;
    (void)klen;
    (void)flags;
    (void)hash;
    if (chain)
        Zorv_croak("panic: refcounted_he_fetch without the hints chain");
    return &ZV_sv_placeholder;
}

const char *Zorv_fetch_cop_label(refcounted_he *chain, STRLEN *len, U32 *flags) {
    if (chain)
        Zorv_croak("panic: fetch_cop_label without the hints chain");
    if (len)
        *len = 0;
    if (flags)
        *flags = 0;
    return nullptr;
}

} // extern "C"
