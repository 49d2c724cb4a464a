// Eval frames pushed for native callers and the constant folder.
#include "control/context_internal.h"

extern "C" {

context_frame *Zorv_create_eval_scope(U32 flags) {
    U8 gimme = ZV_op ? (U8)(ZV_op->op_flags & OPf_WANT) : 0;
    if (!gimme)
        gimme = Zorv_block_gimme();
    Zorv_push_scope();
    save_tmps();
    context_frame *cx = cx_push(CXt_EVAL | CXp_TRYBLOCK, gimme, ZV_stack_sp);
    cx->cx_u16 = (U16)((ZV_op ? ZV_op->op_type : 0) << 7 | (ZV_in_eval & 0x7f));
    cx->cx_u.eval.retop = nullptr;
    cx->cx_u.eval.old_namesv = nullptr;
    cx->cx_u.eval.old_eval_root = ZV_eval_root;
    cx->cx_u.eval.cur_text = nullptr; // no parser is running yet
    cx->cx_u.eval.cv = nullptr;
    cx->cx_u.eval.cur_top_env = ZV_top_env;
    ZV_in_eval = EVAL_INEVAL;
    if (flags & G_KEEPERR) {
        ZV_in_eval |= EVAL_KEEPERR;
    } else if (ZV_errgv) {
        if (!GvSV_(ZV_errgv))
            Zorv_gv_add_by_type(ZV_errgv, SVt_PV);
        Zorv_sv_setpvn(GvSV_(ZV_errgv), "", 0);
    }
    if (flags & G_FAKINGEVAL)
        ZV_eval_root = ZV_op;
    return cx;
}

void Zorv_delete_eval_scope(void) {
    SV **newsp;
    const context_frame *cx = cx_pop(&newsp);
    ZV_in_eval = (U8)CxOLD_IN_EVAL(cx);
    ZV_eval_root = cx->cx_u.eval.old_eval_root;
    if (cx->cx_u.eval.old_namesv)
        Zorv_sv_2mortal(cx->cx_u.eval.old_namesv);
    ZV_curpm = cx->cx_oldpm;
    Zorv_pop_scope();
}

// Which unit runs needs sub calls and string evals; no frame of those exists yet.
CV *Zorv_find_runcv(U32 *db_seqp) {
    (void)db_seqp;
    Zorv_croak("panic: find_runcv without sub calls");
}

} // extern "C"
