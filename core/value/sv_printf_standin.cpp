// Stand-ins for the hash and lexer services the format engine calls, until
// those areas provide them.
#include "zorv/zorv.h"

extern "C" {

bool Zorv_hv_exists(HV *hv, const char *key, I32 klen) {
    (void)hv;
    (void)key;
    (void)klen;
    Zorv_croak("panic: hv_exists of a hash entry");
}

char *Zorv_scan_vstring(const char *s, const char *e, SV *sv) {
    (void)s;
    (void)e;
    (void)sv;
    Zorv_croak("panic: scan_vstring needs the lexer");
}

} // extern "C"
