// The pattern constructors the grammar's actions call. Weak: each
// area's own definition replaces its stand-in at link time.
#include "zorv/zorv.h"

namespace {

[[noreturn]] void S_unbuilt(const char *name) {
    Zorv_croak("panic: %s is not built yet", name);
}

} // namespace

extern "C" {

__attribute__((weak)) OP *Zorv_bind_match(I32 type, OP *left, OP *right) {
    (void)type;
    (void)left;
    (void)right;
    S_unbuilt("Zorv_bind_match");
}

__attribute__((weak)) OP *Zorv_pmruntime(OP *o, OP *expr, bool isreg) {
    (void)o;
    (void)expr;
    (void)isreg;
    S_unbuilt("Zorv_pmruntime");
}

} // extern "C"
