// Helpers of the op constructors that the block and statement code shares.
#ifndef ZORV_OP_INTERNAL_H
#define ZORV_OP_INTERNAL_H

#include "zorv/zorv.h"

OP *S_scalarseq(OP *o);
OP *S_newDEFSVOP();
OP *S_linklist(OP *o);
OP *S_force_list(OP *o);

#endif
