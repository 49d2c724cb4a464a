// Arrays.
#include "zorv/zorv.h"

namespace {

[[noreturn]] void S_extend_oom() { Zorv_croak("Out of memory during array extend"); }

} // namespace

extern "C" {

void Zorv_av_extend(AV *av, I32 key) {
    if (key <= AvMAX(av))
        return;
    SSize_t newmax;
    SV **ary = AvARRAY(av);
    SV **alloc = AvALLOC(av);
    if (alloc && alloc != ary) {
        // Spare slots at the front come back first.
        SSize_t t = ary - alloc;
        memmove(alloc, ary, (size_t)(AvFILLp(av) + 1) * sizeof(SV *));
        AvMAX(av) += t;
        AvARRAY(av) = alloc;
        if (AvREAL(av))
            for (SSize_t i = AvMAX(av) - t + 1; i <= AvMAX(av); i++)
                alloc[i] = &ZV_sv_undef;
        if (key <= AvMAX(av) - 10)
            return;
        newmax = key + AvMAX(av);
    } else if (alloc) {
        newmax = (SSize_t)((I32)key + (I32)AvMAX(av) / 5);
    } else {
        newmax = key < 3 ? 3 : key;
        if ((I32)(newmax + 1) < 0 || newmax >= I32_MAX)
            S_extend_oom();
        alloc = (SV **)Zorv_safesysmalloc((size_t)(newmax + 1) * sizeof(SV *));
        alloc[0] = &ZV_sv_undef;
        if (AvREAL(av))
            for (SSize_t i = 1; i <= newmax; i++)
                alloc[i] = &ZV_sv_undef;
        AvALLOC(av) = alloc;
        AvARRAY(av) = alloc;
        AvMAX(av) = newmax;
        return;
    }
    if (newmax + 1 > I32_MAX || (I32)(newmax + 1) < 0)
        S_extend_oom();
    // Blocks are a power of two minus 16 bytes, which suits the system allocator.
    const size_t need = (size_t)(newmax + 1) * sizeof(SV *);
    size_t m = 32;
    while (m - 16 < need)
        m <<= 1;
    newmax = (SSize_t)((m - 16) / sizeof(SV *)) - 1;
    SV **block = (SV **)Zorv_safesysmalloc(m - 16);
    const SSize_t oldmax = AvMAX(av);
    memcpy(block, AvALLOC(av), (size_t)(oldmax + 1) * sizeof(SV *));
    if (oldmax > 64)
        Zorv_offer_nice_chunk(AvALLOC(av), (U32)((oldmax + 1) * sizeof(SV *)));
    else
        Zorv_safesysfree(AvALLOC(av));
    AvALLOC(av) = block;
    if (AvREAL(av))
        for (SSize_t i = oldmax + 1; i <= newmax; i++)
            block[i] = &ZV_sv_undef;
    if (av == ZV_curstack) {
        SSize_t sp_off = ZV_stack_sp - ZV_stack_base;
        ZV_stack_base = block;
        ZV_stack_sp = block + sp_off;
        ZV_stack_max = block + newmax;
    }
    AvARRAY(av) = block;
    AvMAX(av) = newmax;
}

void Zorv_av_clear(AV *av) {
    if (SvREADONLY(av))
        Zorv_croak("%s", ZV_no_modify);
    if (AvMAX(av) < 0)
        return;
    if (AvREAL(av)) {
        SV **ary = AvARRAY(av);
        for (SSize_t i = AvFILLp(av); i >= 0; i--) {
            SV *sv = ary[i];
            ary[i] = &ZV_sv_undef;
            SvREFCNT_dec(sv);
        }
    }
    if (AvALLOC(av) != AvARRAY(av)) {
        AvMAX(av) += AvARRAY(av) - AvALLOC(av);
        AvARRAY(av) = AvALLOC(av);
    }
    AvFILLp(av) = -1;
}

void Zorv_av_undef(AV *av) {
    if (AvREAL(av)) {
        for (SSize_t i = AvFILLp(av); i >= 0; i--) {
            SV *sv = AvARRAY(av)[i];
            AvARRAY(av)[i] = &ZV_sv_undef;
            SvREFCNT_dec(sv);
        }
    }
    Zorv_safesysfree(AvALLOC(av));
    AvALLOC(av) = nullptr;
    AvARRAY(av) = nullptr;
    AvFILLp(av) = -1;
    AvMAX(av) = -1;
}

} // extern "C"
