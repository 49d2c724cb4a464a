// The op tables. Only the ops the core names have entries so far.
#include "zorv/zorv.h"

extern "C" {
const char *ZV_op_name[OP_max];
const char *ZV_op_desc[OP_max];
}

namespace {

struct S_fill_tables {
    S_fill_tables() {
        for (int i = 0; i < OP_max; i++) {
            ZV_op_name[i] = "unknown";
            ZV_op_desc[i] = "unknown op";
        }
        static const struct {
            int type;
            const char *name, *desc;
        } known[] = {
            {OP_NULL, "null", "null operation"},
            {OP_CONST, "const", "constant item"},
            {OP_AASSIGN, "aassign", "list assignment"},
            {OP_METHOD, "method", "method lookup"},
            {OP_ENTERSUB, "entersub", "subroutine entry"},
            {OP_LEAVESUB, "leavesub", "subroutine exit"},
            {OP_NEXTSTATE, "nextstate", "next statement"},
            {OP_ENTEREVAL, "entereval", "eval \"string\""},
            {OP_CUSTOM, "custom", "unknown custom operator"},
        };
        for (const auto &k : known) {
            ZV_op_name[k.type] = k.name;
            ZV_op_desc[k.type] = k.desc;
        }
    }
} S_tables;

} // namespace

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
