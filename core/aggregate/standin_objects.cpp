// Services of other areas that method lookup and overloading call, as weak
// definitions that the real ones replace.
#include "zorv/zorv.h"

extern "C" {

// Reading a statement's hints chain: no chain can be built yet, so only the
// empty one is answered.
__attribute__((weak)) SV *Zorv_refcounted_he_fetch(const refcounted_he *chain, SV *keysv,
                                                   const char *key, STRLEN klen, U32 flags,
                                                   U32 hash) {
    (void)keysv;
    (void)klen;
    (void)hash;
    if (flags & HVhek_FREEKEY)
        Zorv_safesysfree((void *)key);
    if (!chain)
        return &ZV_sv_placeholder;
    Zorv_croak("panic: refcounted_he_fetch without the hints chain");
}

} // extern "C"
