// Op builders of later areas that the op constructors call.
#include "zorv/zorv.h"

extern "C" {

// A pattern op as the pattern-op builder makes it; joining it with its pattern
// and replacement waits for that builder.
OP *Zorv_newPMOP(I32 type, I32 flags) {
    constexpr U32 hint_re_taint = 0x100000;
    constexpr U32 pmf_locale = 0x20;
    constexpr U32 pmf_retaint = 0x40;
    PMOP *pm = (PMOP *)Zorv_safesyscalloc(1, sizeof(PMOP));
    pm->op_type = (U16)type;
    pm->op_ppaddr = ZV_ppaddr[type];
    pm->op_flags = (U8)flags;
    pm->op_private = (U8)(flags >> 8);
    if (ZV_hints & hint_re_taint)
        pm->op_pmflags |= pmf_retaint;
    if (ZV_hints & HINT_LOCALE)
        pm->op_pmflags |= pmf_locale;
    if (ZV_op_mask && ZV_op_mask[type]) {
        Zorv_op_free((OP *)pm);
        Zorv_croak("'%s' trapped by operation mask", ZV_op_desc[type]);
    }
    return ZV_check[type]((OP *)pm);
}

} // extern "C"
