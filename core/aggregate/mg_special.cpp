// The magic of the special variables. Reading and writing them needs the
// interpreter state they mirror; only the refusal to write @- and @+ stands.
#include "zorv/zorv.h"

namespace {

[[noreturn]] void S_missing(const char *name) {
    Zorv_croak("panic: %s without special variables", name);
}

} // namespace

extern "C" {

int Zorv_magic_get(SV *, MAGIC *) {
    S_missing("magic_get");
}
int Zorv_magic_set(SV *, MAGIC *) {
    S_missing("magic_set");
}
U32 Zorv_magic_len(SV *, MAGIC *) {
    S_missing("magic_len");
}
U32 Zorv_magic_regdata_cnt(SV *, MAGIC *) {
    S_missing("magic_regdata_cnt");
}
int Zorv_magic_regdatum_get(SV *, MAGIC *) {
    S_missing("magic_regdatum_get");
}

int Zorv_magic_regdatum_set(SV *sv, MAGIC *mg) {
    (void)sv;
    (void)mg;
    Zorv_croak("%s", ZV_no_modify);
}

} // extern "C"
