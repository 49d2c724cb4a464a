// Constructors of other areas that the grammar's actions call. Weak: each
// area's own definition replaces its stand-in at link time.
#include "parser/grammar_calls.h"

namespace {

[[noreturn]] void S_unbuilt(const char *name) {
    Zorv_croak("panic: %s is not built yet", name);
}

} // namespace

extern "C" {

__attribute__((weak)) OP *Zorv_newSTATEOP(I32 flags, char *label, OP *o) {
    (void)flags;
    (void)label;
    (void)o;
    S_unbuilt("Zorv_newSTATEOP");
}

// Opening and closing a block without statements: what an empty program needs.
// The warnings copy and finishing a statement sequence wait for the real ones.
__attribute__((weak)) int Zorv_block_start(int full) {
    const int retval = ZV_savestack_ix;
    Zorv_pad_block_start(full);
    Zorv_save_hints();
    ZV_hints &= ~HINT_BLOCK_SCOPE;
    return retval;
}

__attribute__((weak)) OP *Zorv_block_end(I32 floor, OP *seq) {
    if (seq)
        S_unbuilt("Zorv_block_end");
    const bool needblockscope = ZV_hints & HINT_BLOCK_SCOPE;
    Zorv_leave_scope(floor);
    ZV_compiling.cop_hints = ZV_hints;
    if (needblockscope)
        ZV_hints |= HINT_BLOCK_SCOPE;
    Zorv_pad_leavemy();
    return Zorv_newOP(OP_STUB, 0);
}

__attribute__((weak)) void Zorv_package(OP *o) {
    (void)o;
    S_unbuilt("Zorv_package");
}

__attribute__((weak)) void Zorv_package_version(OP *v) {
    (void)v;
    S_unbuilt("Zorv_package_version");
}

__attribute__((weak)) OP *Zorv_newLOGOP(I32 type, I32 flags, OP *first, OP *other) {
    (void)type;
    (void)flags;
    (void)first;
    (void)other;
    S_unbuilt("Zorv_newLOGOP");
}

__attribute__((weak)) OP *Zorv_newCONDOP(I32 flags, OP *first, OP *trueop, OP *falseop) {
    (void)flags;
    (void)first;
    (void)trueop;
    (void)falseop;
    S_unbuilt("Zorv_newCONDOP");
}

__attribute__((weak)) OP *Zorv_newRANGE(I32 flags, OP *left, OP *right) {
    (void)flags;
    (void)left;
    (void)right;
    S_unbuilt("Zorv_newRANGE");
}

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

__attribute__((weak)) OP *Zorv_newASSIGNOP(I32 flags, OP *left, I32 optype, OP *right) {
    (void)flags;
    (void)left;
    (void)optype;
    (void)right;
    S_unbuilt("Zorv_newASSIGNOP");
}

__attribute__((weak)) OP *Zorv_newSLICEOP(I32 flags, OP *subscript, OP *listval) {
    (void)flags;
    (void)subscript;
    (void)listval;
    S_unbuilt("Zorv_newSLICEOP");
}

__attribute__((weak)) OP *Zorv_localize(OP *o, I32 lex) {
    (void)o;
    (void)lex;
    S_unbuilt("Zorv_localize");
}

__attribute__((weak)) void Zorv_utilize(int aver, I32 floor, OP *version, OP *idop, OP *arg) {
    (void)aver;
    (void)floor;
    (void)version;
    (void)idop;
    (void)arg;
    S_unbuilt("Zorv_utilize");
}

__attribute__((weak)) OP *Zorv_dofile(OP *term, I32 force_builtin) {
    (void)term;
    (void)force_builtin;
    S_unbuilt("Zorv_dofile");
}

__attribute__((weak)) PADOFFSET Zorv_allocmy(const char *name, STRLEN len, U32 flags) {
    (void)name;
    (void)len;
    (void)flags;
    S_unbuilt("Zorv_allocmy");
}

__attribute__((weak)) OP *Zorv_my_attrs(OP *o, OP *attrs) {
    (void)o;
    (void)attrs;
    S_unbuilt("Zorv_my_attrs");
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

__attribute__((weak)) CV *Zorv_newATTRSUB(I32 floor, OP *o, OP *proto, OP *attrs, OP *block) {
    (void)floor;
    (void)o;
    (void)proto;
    (void)attrs;
    (void)block;
    S_unbuilt("Zorv_newATTRSUB");
}

__attribute__((weak)) OP *Zorv_newANONATTRSUB(I32 floor, OP *proto, OP *attrs, OP *block) {
    (void)floor;
    (void)proto;
    (void)attrs;
    (void)block;
    S_unbuilt("Zorv_newANONATTRSUB");
}

__attribute__((weak)) void Zorv_newFORM(I32 floor, OP *o, OP *block) {
    (void)floor;
    (void)o;
    (void)block;
    S_unbuilt("Zorv_newFORM");
}

__attribute__((weak)) OP *Zorv_newANONLIST(OP *o) {
    (void)o;
    S_unbuilt("Zorv_newANONLIST");
}

__attribute__((weak)) OP *Zorv_newANONHASH(OP *o) {
    (void)o;
    S_unbuilt("Zorv_newANONHASH");
}

__attribute__((weak)) OP *Zorv_newAVREF(OP *o) {
    (void)o;
    S_unbuilt("Zorv_newAVREF");
}

__attribute__((weak)) OP *Zorv_newHVREF(OP *o) {
    (void)o;
    S_unbuilt("Zorv_newHVREF");
}

__attribute__((weak)) OP *Zorv_newGVREF(I32 type, OP *o) {
    (void)type;
    (void)o;
    S_unbuilt("Zorv_newGVREF");
}

__attribute__((weak)) OP *Zorv_oopsAV(OP *o) {
    (void)o;
    S_unbuilt("Zorv_oopsAV");
}

__attribute__((weak)) OP *Zorv_oopsHV(OP *o) {
    (void)o;
    S_unbuilt("Zorv_oopsHV");
}

} // extern "C"
