// The run functions that do a short numeric run of ops at its first op
// (pp_fused.cpp), and the peephole step that chooses them.
#ifndef ZORV_OPS_FUSED_INTERNAL_H
#define ZORV_OPS_FUSED_INTERNAL_H

#include "zorv/zorv.h"

// Gives the first op of the run that ends in o a fused run function when the
// run has a shape one of them knows; the ops themselves stay as they are.
void S_peep_fuse(OP *o);

// Gives `my (...) = (...)` of lexicals and constants in void context a run
// function that binds the new lexicals at the statement's first op.
void S_peep_my_list_assign(OP *o);

// The line read of a `while (<FH>)` loop condition (pp_print.cpp), given its `defined`.
extern "C" void Zorv_fuse_readline_loop(OP *def);

#endif
