// The save stack and the unwinding of scopes.
#include "zorv/zorv.h"

namespace {

inline void S_ss_check(I32 need) {
    if (ZV_savestack_ix + need > ZV_savestack_max)
        Zorv_savestack_grow_cnt(need);
}

} // namespace

extern "C" {

void Zorv_savestack_grow(void) {
    const I64 newmax = (I64)ZV_savestack_max * 3 / 2 + 4;
    if (newmax > I32_MAX)
        Zorv_croak("%s", ZV_memory_wrap);
    ZV_savestack_max = (I32)newmax;
    ZV_savestack = (ANY *)Zorv_safesysrealloc(
        ZV_savestack, ZorvMulSize_((size_t)ZV_savestack_max, sizeof(ANY)));
}

void Zorv_savestack_grow_cnt(I32 need) {
    const I64 newmax = (I64)ZV_savestack_ix + need;
    if (newmax > I32_MAX)
        Zorv_croak("%s", ZV_memory_wrap);
    ZV_savestack_max = (I32)newmax;
    ZV_savestack = (ANY *)Zorv_safesysrealloc(
        ZV_savestack, ZorvMulSize_((size_t)ZV_savestack_max, sizeof(ANY)));
}

void Zorv_save_int(int *intp) {
    S_ss_check(3);
    ZV_savestack[ZV_savestack_ix++].any_i32 = *intp;
    ZV_savestack[ZV_savestack_ix++].any_ptr = intp;
    ZV_savestack[ZV_savestack_ix++].any_i32 = SAVEt_INT;
}

void Zorv_save_pushptr(void *ptr, int type) {
    S_ss_check(2);
    ZV_savestack[ZV_savestack_ix++].any_ptr = ptr;
    ZV_savestack[ZV_savestack_ix++].any_i32 = type;
}

void Zorv_save_freesv(SV *sv) { Zorv_save_pushptr(sv, SAVEt_FREESV); }
void Zorv_save_freepv(char *pv) { Zorv_save_pushptr(pv, SAVEt_FREEPV); }
void Zorv_save_mortalizesv(SV *sv) { Zorv_save_pushptr(sv, SAVEt_MORTALIZESV); }

void Zorv_leave_scope(I32 base) {
    const U8 was_tainted = ZV_tainted;
    while (ZV_savestack_ix > base) {
        ZV_tainted = 0;
        const I32 type = ZV_savestack[--ZV_savestack_ix].any_i32;
        switch (type) {
        case SAVEt_INT: {
            int *p = (int *)ZV_savestack[--ZV_savestack_ix].any_ptr;
            *p = ZV_savestack[--ZV_savestack_ix].any_i32;
            break;
        }
        case SAVEt_FREESV:
            SvREFCNT_dec((SV *)ZV_savestack[--ZV_savestack_ix].any_ptr);
            break;
        case SAVEt_FREEPV:
            Zorv_safesysfree(ZV_savestack[--ZV_savestack_ix].any_ptr);
            break;
        case SAVEt_MORTALIZESV:
            Zorv_sv_2mortal((SV *)ZV_savestack[--ZV_savestack_ix].any_ptr);
            break;
        default:
            Zorv_croak("panic: leave_scope inconsistency %u", (unsigned)type);
        }
    }
    ZV_tainted = was_tainted;
}

} // extern "C"
