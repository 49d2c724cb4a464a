// Saving the match state around code that runs inside a hook, a method or a tied
// handle, so that it cannot disturb an interrupted match.
#include <stdio.h>

#include "zorv/zorv.h"

static_assert(sizeof(reg_state) == SAVEt_RE_STATE_SLOTS * sizeof(ANY),
              "the match state fills its save-stack slots");

extern "C" {

void Zorv_save_re_context(void) {
    Zorv_save_vptr(&ZV_curcop);
    const I32 need = SAVEt_RE_STATE_SLOTS + 1;
    if (ZV_savestack_ix + need > ZV_savestack_max)
        Zorv_savestack_grow_cnt(need);
    memcpy(&ZV_savestack[ZV_savestack_ix], &ZV_reg_state, sizeof(reg_state));
    ZV_savestack_ix += SAVEt_RE_STATE_SLOTS;
    ZV_savestack[ZV_savestack_ix++].any_i32 = SAVEt_RE_STATE;
    // The saved copy owns the buffers now; the restore frees the ones made meanwhile.
    ZV_reg_state.start_tmp = nullptr;
    ZV_reg_state.start_tmp_size = 0;
    ZV_reg_state.poscache = nullptr;
    ZV_reg_state.poscache_size = 0;
    ZV_reg_state.outer_subbeg = nullptr;
    ZV_reg_state.outer_sublen = 0;
    ZV_reg_state.max_iter = 0;
    ZV_reg_state.left_iter = 0;

    const REGEXP *rx = ZV_curpm ? ZV_curpm->op_pmregexp : nullptr;
    if (!rx)
        return;
    const U32 nparens = RX_NPARENS(rx);
    for (U32 i = 1; i <= nparens; i++) {
        char digits[16];
        const int n = snprintf(digits, sizeof digits, "%u", (unsigned)i);
        SV **gvp = (SV **)Zorv_hv_common_key_len(ZV_defstash, digits, n, HV_ACTION_SLOT, nullptr, 0);
        if (gvp && isGV_with_GP(*gvp) && GvSV_((GV *)*gvp))
            Zorv_save_scalar((GV *)*gvp);
    }
}

} // extern "C"
