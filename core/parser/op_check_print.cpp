// Check functions of print, printf, say and die.
#include "parser/op_internal.h"

extern "C" {

OP *Zorv_ck_listiob(OP *o) {
    OP *kid = cLISTOPx(o)->op_first;
    if (!kid) {
        // A list op built without operands still needs its mark.
        kid = Zorv_newOP(OP_PUSHMARK, 0);
        cLISTOPx(o)->op_first = cLISTOPx(o)->op_last = kid;
        o->op_flags |= OPf_KIDS;
    }
    if (kid->op_type == OP_PUSHMARK)
        kid = kid->op_sibling;
    if (kid && (o->op_flags & OPf_STACKED)) {
        kid = kid->op_sibling;
    } else if (kid && !kid->op_sibling && kid->op_type == OP_CONST &&
               (kid->op_private & OPpCONST_BARE)) {
        // "print FH;": the lone bareword is the handle.
        o->op_flags |= OPf_STACKED;
        kid = Zorv_newUNOP(OP_RV2GV, OPf_REF, Zorv_scalar(kid));
        cLISTOPx(o)->op_first->op_sibling = kid;
        cLISTOPx(o)->op_last = kid;
        kid = kid->op_sibling;
    }
    if (!kid)
        Zorv_append_elem(o->op_type, o, S_newDEFSVOP());
    for (kid = cLISTOPx(o)->op_first; kid; kid = kid->op_sibling)
        Zorv_list(kid);
    return o;
}

OP *Zorv_ck_die(OP *o) { return Zorv_ck_fun(o); }

} // extern "C"
