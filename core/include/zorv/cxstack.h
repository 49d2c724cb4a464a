/* Claiming, filling and popping context frames, and the current pattern. */
#ifndef ZORV_CXSTACK_H
#define ZORV_CXSTACK_H

#include "zorv/interp.h"

ZORV_BEGIN_DECLS
extern PMOP *ZV_curpm;
extern OP *ZV_lastgotoprobe;
OP *Zorv_pp_wantarray(void);
ZORV_END_DECLS

#define cxstack (ZV_curstackinfo->si_cxstack)
#define cxstack_ix (ZV_curstackinfo->si_cxix)

/* Claims the next frame of the current level and fills its common part; the
 * caller has already opened its scope and saved the temporaries floor. */
static inline context_frame *cx_push(U8 type, U8 gimme, SV **sp, U16 u16 = 0) {
    const I32 ix = next_frame_index();
    context_frame *cx = &cxstack[ix];
    cx->cx_type = type;
    cx->cx_gimme = gimme;
    cx->cx_u16 = u16;
    cx->cx_oldsp = (I32)(sp - ZV_stack_base);
    cx->cx_oldcop = ZV_curcop;
    cx->cx_oldmarksp = (I32)(ZV_markstack_ptr - ZV_markstack);
    cx->cx_oldscopesp = ZV_scopestack_ix;
    cx->cx_oldpm = ZV_curpm;
    return cx;
}

/* Pops the top frame, restoring the statement and the mark and scope depths;
 * *newsp gets the argument-stack position of its entry. The frame stays readable
 * until the next push. */
static inline context_frame *cx_pop(SV ***newsp) {
    context_frame *cx = &cxstack[cxstack_ix--];
    *newsp = ZV_stack_base + cx->cx_oldsp;
    ZV_curcop = cx->cx_oldcop;
    ZV_markstack_ptr = ZV_markstack + cx->cx_oldmarksp;
    ZV_scopestack_ix = cx->cx_oldscopesp;
    return cx;
}

/* Resets to the top frame without popping it. */
static inline void cx_reset_top(void) {
    const context_frame *cx = &cxstack[cxstack_ix];
    ZV_stack_sp = ZV_stack_base + cx->cx_oldsp;
    ZV_markstack_ptr = ZV_markstack + cx->cx_oldmarksp;
    ZV_scopestack_ix = cx->cx_oldscopesp;
    ZV_curpm = cx->cx_oldpm;
}

#endif
