// What the value and op-tree dumpers share.
#ifndef ZORV_INTERP_DUMP_INTERNAL_H
#define ZORV_INTERP_DUMP_INTERNAL_H

#include "zorv/zorv.h"

// The number an op-tree dump gave o; 0 while none has (or for no op).
UV S_sequence_num(const OP *o);

#endif
