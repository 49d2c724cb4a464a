// Helpers of the op constructors that the block and statement code shares.
#ifndef ZORV_OP_INTERNAL_H
#define ZORV_OP_INTERNAL_H

#include "zorv/zorv.h"

OP *S_scalarseq(OP *o);
OP *S_newDEFSVOP();
OP *S_linklist(OP *o);
OP *S_force_list(OP *o);
// Whether the kids of a root hold a pattern op, which a free of a shared tree
// must forget (its reset list and the current match).
bool S_has_pattern_ops(const OP *o);
// The array base in force at compile time (op_assign.cpp).
IV S_compile_arybase();
// Copies of an attribute list's constants, sharing their values: the code that
// applies them owns the copy, the declaration keeps the list.
OP *S_dup_attrlist(OP *o);

// The ops only a C local holds across a call that can die (one that compiles a
// pattern or loads a module): pushed in a scope of its own, a die frees them;
// cleared once they have an owner again.
struct S_op_guard {
    OP *ops[3];
};
void S_guard_ops(S_op_guard *guard);
// Zorv_mod of an op (and another) that only the caller holds: a die frees both.
OP *S_mod_guarded(OP *o, I32 type, OP *other);
// A die raised while an action or a check function holds ops that only C
// locals know: a running parse takes it at its next step, where every op has
// an owner that the die frees, and this returns; outside a parse it dies now.
void S_croak_at_next_step(const char *pat, ...) ZORV_PRINTF(1, 2);

#endif
