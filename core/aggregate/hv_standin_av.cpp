// Keyed hash operations and hints chains, until the hash functions arrive.
#include <stdlib.h>

#include "zorv/zorv.h"

extern "C" {

void *Zorv_hv_common(HV *hv, SV *keysv, const char *key, STRLEN klen, int flags, int action,
                     SV *val, U32 hash) {
    (void)keysv;
    (void)key;
    (void)klen;
    (void)flags;
    (void)val;
    (void)hash;
    // A null or freed hash answers nullptr before the action is looked at, so a lookup there
    // simply finds nothing. Any live hash, even an empty one, ends in the panic.
    if (!hv || SvIS_FREED(hv))
        return nullptr;
    Zorv_croak("panic: hv_common action 0x%x without hash entries", (unsigned)action);
}

void *Zorv_hv_common_key_len(HV *hv, const char *key, I32 klen, int action, SV *val, U32 hash) {
    // The sign of klen carries the encoding: -5 means five bytes of UTF-8. Widening to I64 before
    // negating keeps the smallest I32 from overflowing.
    const bool utf8 = klen < 0;
    return Zorv_hv_common(hv, nullptr, key, utf8 ? (STRLEN)(-(I64)klen) : (STRLEN)klen,
                          utf8 ? HVhek_UTF8 : 0, action, val, hash);
}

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
        // A node that still has users keeps its link, so the walk stops there. Otherwise its
        // reference to the next node passes to the loop.
        if (--he->refcounted_he_refcnt)
            return;
        refcounted_he *next = he->refcounted_he_next;
        Zorv_unshare_hek(he->refcounted_he_hek);
        free(he);
        he = next;
    }
}

} // extern "C"
