// Op trees. No op tree can be built before the parser.
#include "zorv/zorv.h"

extern "C" {

void Zorv_op_free(OP *o) {
    if (o)
        Zorv_croak("panic: op_free of an op tree");
}

} // extern "C"
