/* Running a sub's body once per item without a sub call per item: the frame,
 * the pad and the saved state are set up once for the whole loop, on a stack
 * level of its own, and each run re-enters the body at its first op. */
#ifndef ZORV_MULTICALL_H
#define ZORV_MULTICALL_H

#include "zorv/globals.h"
#include "zorv/interp.h"

typedef struct multicall {
    CV *cv;
    OP *start;     /* the body's first op */
    bool oldcatch; /* the must-catch flag of the catch frame outside */
} multicall;

ZORV_BEGIN_DECLS
/* Opens a scope that stays open until Zorv_multicall_pop; the sub must have a
 * body (not a native sub). A die inside the body unwinds it like any sub call. */
void Zorv_multicall_push(multicall *m, CV *cv);
void Zorv_multicall_pop(multicall *m);
ZORV_END_DECLS

/* Runs the body once; its value is left on top of the argument stack. */
static inline void Zorv_multicall_run(const multicall *m) {
    ZV_op = m->start;
    ZV_runops();
}

#endif
