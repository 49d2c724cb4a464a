// Services the assignment, loop and declaration builders call that belong to
// other areas; weak, so that their real definitions replace them.
#include "parser/loops_services.h"

namespace {

// Returns the op that runs first in the tree under o and chains the others through op_next,
// operands before their operator. A leaf points at itself. A set op_next means the tree is already
// linked, so it is returned as it stands. For add(a, b) the result is a, with a leading to b and b
// to add.
OP *S_linklist(OP *o) {
    if (o->op_next)
        return o->op_next;
    OP *first = (o->op_flags & OPf_KIDS) ? cUNOPx(o)->op_first : nullptr;
    if (!first) {
        o->op_next = o;
        return o;
    }
    // Holds the start of the chain only for the time being: the caller knows what runs after o and
    // overwrites it.
    o->op_next = S_linklist(first);
    for (OP *kid = first; kid; kid = kid->op_sibling)
        kid->op_next = kid->op_sibling ? S_linklist(kid->op_sibling) : o;
    return o->op_next;
}

} // namespace

extern "C" {

// A logical op without folding: both operands stay, wrapped in a null op.
__attribute__((weak)) OP *Zorv_newLOGOP(I32 type, I32 flags, OP *first, OP *other) {
    if (!other)
        return first;
    if (type != OP_AND && type != OP_OR && type != OP_DOR && type != OP_ANDASSIGN &&
        type != OP_ORASSIGN && type != OP_DORASSIGN)
        Zorv_croak("panic: logical op %s before the logical-op builder", ZV_op_name[type]);
    Zorv_scalar(first);
    LOGOP *logop = (LOGOP *)Zorv_safesyscalloc(1, sizeof(LOGOP));
    logop->op_type = (U16)type;
    logop->op_ppaddr = ZV_ppaddr[type];
    logop->op_first = first;
    logop->op_flags = (U8)(flags | OPf_KIDS);
    // Flag bits above the low eight go to op_private: flags 0x200 gives 1 | 2, so 3.
    logop->op_private = (U8)(1 | (flags >> 8));
    first->op_sibling = other;
    // Keeps the start of the first operand where a later linking pass over the enclosing null op
    // can pick it up.
    logop->op_next = S_linklist(first);
    first->op_next = (OP *)logop;
    logop->op_other = S_linklist(other);
    OP *o = Zorv_newUNOP(OP_NULL, 0, (OP *)logop);
    // The second operand ends at the null op, so the code that follows has one place to continue
    // from.
    other->op_next = o;
    return o;
}

__attribute__((weak)) OP *Zorv_newSTATEOP(I32 flags, char *label, OP *o) {
    (void)flags;
    if (label)
        Zorv_croak("panic: labelled statement before the statement builder");
    COP *cop = (COP *)Zorv_safesyscalloc(1, sizeof(COP));
    cop->op_type = OP_NEXTSTATE;
    cop->op_ppaddr = ZV_ppaddr[OP_NEXTSTATE];
    cop->op_next = (OP *)cop;
    cop->cop_warnings = WARNINGS_STD;
    cop->cop_hints = ZV_hints;
    return Zorv_prepend_elem(OP_LINESEQ, (OP *)cop, o);
}

__attribute__((weak)) CV *Zorv_newATTRSUB(I32 floor, OP *o, OP *proto, OP *attrs, OP *block) {
    (void)floor;
    (void)o;
    (void)proto;
    (void)attrs;
    (void)block;
    Zorv_croak("panic: newATTRSUB before sub definitions can be compiled");
}

} // extern "C"
