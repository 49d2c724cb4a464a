// Names of custom ops. The five op tables are generated from opcode.dat.
#include "zorv/zorv.h"

extern "C" {

// Custom ops get their names registered with the op constructors.
const char *Zorv_custom_op_name(const OP *o) {
    (void)o;
    return "custom";
}

const char *Zorv_custom_op_desc(const OP *o) {
    (void)o;
    return "unknown custom operator";
}

} // extern "C"
