// Names of custom ops. The five op tables are generated from opcode.dat.
#include <cinttypes>
#include <cstdio>

#include "zorv/zorv.h"

extern "C" {

HV *ZV_custom_op_names = nullptr;
HV *ZV_custom_op_descs = nullptr;

} // extern "C"

namespace {

// A custom op is known by the address of its run function, written in decimal.
const char *S_custom_op_entry(HV *table, const OP *o, const char *fallback) {
    if (!table)
        return fallback;
    char key[32];
    const int len = snprintf(key, sizeof key, "%" PRIuPTR, (uintptr_t)o->op_ppaddr);
    SV **svp = (SV **)Zorv_hv_common_key_len(table, key, len, HV_ACTION_SLOT, nullptr, 0);
    if (!svp || !*svp)
        return fallback;
    STRLEN n;
    return Zorv_sv_2pv_flags(*svp, &n, SVopt_GET_MAGIC);
}

} // namespace

extern "C" {

const char *Zorv_custom_op_name(const OP *o) {
    return S_custom_op_entry(ZV_custom_op_names, o, "custom");
}

const char *Zorv_custom_op_desc(const OP *o) {
    return S_custom_op_entry(ZV_custom_op_descs, o, "unknown custom operator");
}

} // extern "C"
