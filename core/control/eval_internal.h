// What eval, require and do FILE share: compiling a unit inside an eval frame,
// catching for nested run loops, and $@.
#ifndef ZORV_EVAL_INTERNAL_H
#define ZORV_EVAL_INTERNAL_H

#include "control/context_internal.h"

context_frame *S_push_eval_frame(U8 type, U8 gimme, OP *retop);
void S_set_compiling_file(const char *name);
bool S_doeval(U8 gimme, OP **startop, CV *outside, U32 seq);
bool S_doeval_caught(U8 gimme, CV *outside, U32 seq);
SV *S_errsv();
void S_clear_errsv();
void S_save_lines(AV *lines, SV *text);

// The hash and array of a glob, created when missing.
inline HV *S_gv_hvn(GV *gv) {
    return GvHV(gv) ? GvHV(gv) : GvHV(Zorv_gv_add_by_type(gv, SVt_PVHV));
}
inline AV *S_gv_avn(GV *gv) {
    return GvAV(gv) ? GvAV(gv) : GvAV(Zorv_gv_add_by_type(gv, SVt_PVAV));
}

extern "C" {
extern U32 ZV_evalseq;
}

// The start op of what was just compiled, taken once: its tree is freed after
// it runs, and a mark left behind would be read by the next compilation.
inline OP *S_take_eval_start() {
    OP *start = ZV_eval_start;
    ZV_eval_start = nullptr;
    return start;
}

#endif
