// Tied-variable magic. The methods are called through the call-in interface,
// which is not built yet.
#include "zorv/zorv.h"

namespace {

[[noreturn]] void S_missing(const char *name) {
    Zorv_croak("panic: %s without tied variables", name);
}

} // namespace

extern "C" {

int Zorv_magic_getpack(SV *, MAGIC *) {
    S_missing("magic_getpack");
}
int Zorv_magic_setpack(SV *, MAGIC *) {
    S_missing("magic_setpack");
}
int Zorv_magic_clearpack(SV *, MAGIC *) {
    S_missing("magic_clearpack");
}
U32 Zorv_magic_sizepack(SV *, MAGIC *) {
    S_missing("magic_sizepack");
}
int Zorv_magic_wipepack(SV *, MAGIC *) {
    S_missing("magic_wipepack");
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

} // extern "C"
