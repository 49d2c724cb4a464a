// String copying.
#include "zorv/zorv.h"

extern "C" {

char *Zorv_savepvn(const char *pv, I32 len) {
    const size_t n = (size_t)(len < 0 ? 0 : len);
    char *s = (char *)Zorv_safesysmalloc(n + 1);
    if (pv)
        memcpy(s, pv, n);
    else
        memset(s, 0, n);
    s[n] = '\0';
    return s;
}

} // extern "C"
