// One sub frame for a whole loop over a block (List::Util's first and reduce):
// the body runs once per item from its start op and its leave op, seeing the
// frame's multicall flag, hands back to the caller instead of returning.
#include "control/context_internal.h"

extern "C" {

void Zorv_multicall_push(multicall *m, CV *cv) {
    Zorv_push_scope();
    JMPENV *env = ZV_top_env;
    m->oldcatch = env->je_mustcatch;
    save_tmps(); // what the body makes lives until the scope closes
    Zorv_save_op();
    // An eval inside the body gets a catch frame of its own in the nested run loop.
    env->je_mustcatch = true;
    push_stack_level(ZORVSI_SORT);

    context_frame *cx = cx_push(CXt_SUB | CXp_MULTICALL, G_SCALAR, ZV_stack_sp);
    cx->cx_u.sub.cv = cv;
    cx->cx_u.sub.olddepth = (I32)CvDEPTH(cv);
    cx->cx_u.sub.retop = nullptr;
    cx->cx_u16 = ZV_op ? (U16)(ZV_op->op_private & (OPpLVAL_INTRO | OPpENTERSUB_INARGS)) : 0;
    if (!CvDEPTH(cv)) {
        // One reference for the frame's undoing, one for the scope: both are
        // dropped whether the loop ends or a die passes.
        SvREFCNT_inc((SV *)cv);
        SvREFCNT_inc((SV *)cv);
        Zorv_save_pushptr(cv, SAVEt_FREESV);
    }
    PADLIST *padlist = CvPADLIST(cv);
    const I32 depth = (I32)++CvDEPTH(cv);
    if (depth > 1)
        Zorv_pad_push(padlist, depth);
    S_enter_sub_pad(padlist, depth);
    m->cv = cv;
    m->start = CvSTART(cv);
}

void Zorv_multicall_pop(multicall *m) {
    CV *cv = m->cv;
    context_frame *cx = &cxstack[cxstack_ix];
    // Only a loop entered at depth 0 took the frame's reference.
    if (!cx->cx_u.sub.olddepth)
        SvREFCNT_dec((SV *)cv);
    CvDEPTH(cv)--;
    SV **newsp;
    cx = cx_pop(&newsp);
    ZV_curpm = cx->cx_oldpm;
    pop_stack_level();
    ZV_top_env->je_mustcatch = m->oldcatch;
    Zorv_pop_scope();
}

} // extern "C"
