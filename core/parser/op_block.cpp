// Blocks: the op that gives a statement sequence its scope.
#include "zorv/zorv.h"

extern "C" {

OP *Zorv_scope(OP *o) {
    if (!o)
        return o;
    if ((o->op_flags & OPf_PARENS) || (ZV_zorvdb & 0x4) || ZV_tainting) {
        o = Zorv_prepend_elem(OP_LINESEQ, Zorv_newOP(OP_ENTER, 0), o);
        o->op_type = OP_LEAVE;
        o->op_ppaddr = ZV_ppaddr[OP_LEAVE];
    } else if (o->op_type == OP_LINESEQ) {
        o->op_type = OP_SCOPE;
        o->op_ppaddr = ZV_ppaddr[OP_SCOPE];
        OP *kid = cLISTOPx(o)->op_first;
        if (kid->op_type == OP_NEXTSTATE || kid->op_type == OP_DBSTATE) {
            Zorv_op_null(kid);
            kid = kid->op_sibling;
            if (kid && (kid->op_type == OP_NEXTSTATE || kid->op_type == OP_DBSTATE))
                Zorv_op_null(kid);
        }
    } else {
        o = Zorv_newLISTOP(OP_SCOPE, 0, o, nullptr);
    }
    return o;
}

} // extern "C"
