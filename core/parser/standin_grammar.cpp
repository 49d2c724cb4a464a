// Constructors of other areas that the grammar's actions call. Weak: each
// area's own definition replaces its stand-in at link time.
#include "zorv/zorv.h"

namespace {

[[noreturn]] void S_unbuilt(const char *name) {
    Zorv_croak("panic: %s is not built yet", name);
}

} // namespace

extern "C" {

__attribute__((weak)) OP *Zorv_newLOOPOP(I32 flags, I32 debuggable, OP *expr, OP *block) {
    (void)flags;
    (void)debuggable;
    (void)expr;
    (void)block;
    S_unbuilt("Zorv_newLOOPOP");
}

__attribute__((weak)) OP *Zorv_newWHILEOP(I32 flags, I32 debuggable, LOOP *loop, I32 whileline,
                                          OP *expr, OP *block, OP *cont, I32 has_my) {
    (void)flags;
    (void)debuggable;
    (void)loop;
    (void)whileline;
    (void)expr;
    (void)block;
    (void)cont;
    (void)has_my;
    S_unbuilt("Zorv_newWHILEOP");
}

__attribute__((weak)) OP *Zorv_newFOROP(I32 flags, char *label, U32 forline, OP *sv, OP *expr,
                                        OP *block, OP *cont) {
    (void)flags;
    (void)label;
    (void)forline;
    (void)sv;
    (void)expr;
    (void)block;
    (void)cont;
    S_unbuilt("Zorv_newFOROP");
}

__attribute__((weak)) OP *Zorv_newLOOPEX(I32 type, OP *label) {
    (void)type;
    (void)label;
    S_unbuilt("Zorv_newLOOPEX");
}

__attribute__((weak)) OP *Zorv_newGIVENOP(OP *cond, OP *block, PADOFFSET defsv_off) {
    (void)cond;
    (void)block;
    (void)defsv_off;
    S_unbuilt("Zorv_newGIVENOP");
}

__attribute__((weak)) OP *Zorv_newWHENOP(OP *cond, OP *block) {
    (void)cond;
    (void)block;
    S_unbuilt("Zorv_newWHENOP");
}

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
