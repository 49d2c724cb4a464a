// Constructors of other parts of the compiler that the assignment, loop and
// declaration builders call.
#ifndef ZORV_PARSER_LOOPS_SERVICES_H
#define ZORV_PARSER_LOOPS_SERVICES_H

#include "zorv/zorv.h"

extern "C" {
OP *Zorv_newLOGOP(I32 type, I32 flags, OP *first, OP *other);
OP *Zorv_newSTATEOP(I32 flags, char *label, OP *o);
CV *Zorv_newATTRSUB(I32 floor, OP *o, OP *proto, OP *attrs, OP *block);
}

#endif
