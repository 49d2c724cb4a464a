// Magic of %ENV, @ISA and %^H (that of %OVERLOAD is with overloading). The
// environment services, @ISA changes and the hints chain are not built yet.
#include "zorv/zorv.h"

namespace {

[[noreturn]] void S_missing(const char *name) {
    Zorv_croak("panic: %s without environment, @ISA and hints magic", name);
}

} // namespace

extern "C" {

int Zorv_magic_setenv(SV *, MAGIC *) {
    S_missing("magic_setenv");
}
int Zorv_magic_clearenv(SV *, MAGIC *) {
    S_missing("magic_clearenv");
}
int Zorv_magic_set_all_env(SV *, MAGIC *) {
    S_missing("magic_set_all_env");
}
int Zorv_magic_clear_all_env(SV *, MAGIC *) {
    S_missing("magic_clear_all_env");
}
int Zorv_magic_sethint(SV *, MAGIC *) {
    S_missing("magic_sethint");
}
int Zorv_magic_clearhint(SV *, MAGIC *) {
    S_missing("magic_clearhint");
}
int Zorv_magic_clearhints(SV *, MAGIC *) {
    S_missing("magic_clearhints");
}

// Inheritance changes are ignored during global destruction.
int Zorv_magic_setisa(SV *, MAGIC *) {
    if (ZV_dirty)
        return 0;
    S_missing("magic_setisa");
}

int Zorv_magic_clearisa(SV *, MAGIC *) {
    if (ZV_dirty)
        return 0;
    S_missing("magic_clearisa");
}

} // extern "C"
