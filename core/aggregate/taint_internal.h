// The taint of a value that an op computes from its own operands.
//
// ZV_tainted says whether the statement has read tainted data so far. An op
// whose result depends on its operands alone reads them with the flag
// cleared, so that the result is tainted exactly when one of them was (not
// because of what the statement read earlier), and gives the flag back after:
//
//     const U8 outer = taint_operands_begin();
//     ... read the operands, build the result ...
//     taint_operands_mark(result);
//     set_magic(result);
//     taint_operands_end(outer);
//
// A die in between loses the statement's flag, which the eval that catches it
// clears anyway. With taint mode off each step is one branch on ZV_tainting.
#ifndef ZORV_AGGREGATE_TAINT_INTERNAL_H
#define ZORV_AGGREGATE_TAINT_INTERNAL_H

#include "zorv/zorv.h"

static inline U8 taint_operands_begin() {
    const U8 outer = ZV_tainted;
    if (ZV_tainting)
        ZV_tainted = 0;
    return outer;
}

// Marks the result as reading the operands found, clearing a mark that a pad
// target kept from an earlier run.
static inline void taint_operands_mark(SV *sv) {
    if (ZV_tainting) {
        if (ZV_tainted)
            Zorv_sv_taint(sv);
        else if (SvMAGICAL(sv))
            Zorv_sv_untaint(sv);
    }
}

static inline void taint_operands_end(U8 outer) {
    ZV_tainted |= outer;
}

#endif
