// The run-time stacks and the stack levels.
#include "zorv/zorv.h"

namespace {

// Bytes of n items of the given size, or die "panic: memory wrap".
size_t S_bytes(size_t n, size_t size) { return ZorvMulSize_(n, size); }

} // namespace

extern "C" {

// Builds an unlinked stack level: the caller sets its type and joins it to the others. The context
// size is computed first, so an overflow stops the program before anything is allocated; a count
// of zero or less gives no frames.
ZORVSI *Zorv_new_stackinfo(I32 stitems, I32 cxitems) {
    const size_t cxbytes = S_bytes((size_t)(cxitems > 0 ? cxitems : 0), sizeof(context_frame));
    ZORVSI *si = (ZORVSI *)Zorv_safesysmalloc(sizeof(ZORVSI));
    AV *av = (AV *)Zorv_newSV_type(SVt_PVAV);
    // The argument stack borrows its values: without this flag the array neither counts nor
    // releases what is pushed.
    SvFLAGS(av) &= ~SVpav_REAL;
    Zorv_av_extend(av, stitems > 0 ? stitems - 1 : 0);
    // Slot 0 is a filler below the first argument, so an empty stack has its pointer at the base.
    AvARRAY(av)[0] = &ZV_sv_undef;
    AvFILLp(av) = 0;
    si->si_stack = av;
    si->si_prev = nullptr;
    si->si_next = nullptr;
    // Both fields are indexes: -1 means no active frame, and 24 frames give a si_cxmax of 23.
    si->si_cxix = -1;
    si->si_cxmax = cxitems - 1;
    si->si_type = ZORVSI_UNDEF;
    si->si_cxstack = (context_frame *)Zorv_safesysmalloc(cxbytes);
    memset(si->si_cxstack, CONTEXT_FRAME_FILL, cxbytes);
    return si;
}

SV **Zorv_stack_grow(SV **sp, SV **p, I32 n) {
    // The pointer is parked in the global so that it follows the array if extending moves it, and
    // the caller must go on with the returned one. Room is made from p: at position 10 with n of
    // 5, up to index 143.
    ZV_stack_sp = sp;
    Zorv_av_extend(ZV_curstack, (p - ZV_stack_base) + n + 128);
    return ZV_stack_sp;
}

// The grows below change a stack's size only once the larger block is in hand:
// the out-of-memory exit unwinds through these stacks.
I32 Zorv_cxinc(void) {
    ZORVSI *si = ZV_curstackinfo;
    const I32 old_items = si->si_cxmax + 1;
    // The limit is a last index: 23 becomes 34, so 24 frames grow to 35 and the 11 new ones are
    // filled below. The returned index is the next frame's; si_cxix itself is left to the caller.
    const I32 newmax = si->si_cxmax * 3 / 2;
    const size_t bytes = S_bytes((size_t)newmax + 1, sizeof(context_frame));
    si->si_cxstack = (context_frame *)Zorv_safesysrealloc(si->si_cxstack, bytes);
    si->si_cxmax = newmax;
    memset(si->si_cxstack + old_items, CONTEXT_FRAME_FILL,
           (size_t)(si->si_cxmax + 1 - old_items) * sizeof(context_frame));
    return si->si_cxix + 1;
}

void Zorv_push_scope(void) {
    if (ZV_scopestack_ix == ZV_scopestack_max) {
        const I32 newmax = ZV_scopestack_max * 3 / 2;
        ZV_scopestack =
            (I32 *)Zorv_safesysrealloc(ZV_scopestack, S_bytes((size_t)newmax, sizeof(I32)));
        ZV_scopestack_max = newmax;
    }
    // The saved index marks where the new scope's entries begin; Zorv_pop_scope unwinds down to
    // it.
    ZV_scopestack[ZV_scopestack_ix++] = ZV_savestack_ix;
}

void Zorv_pop_scope(void) {
    const I32 oldsave = ZV_scopestack[--ZV_scopestack_ix];
    if (ZV_savestack_ix > oldsave)
        Zorv_leave_scope(oldsave);
}

void Zorv_markstack_grow(void) {
    const size_t oldcap = (size_t)(ZV_markstack_max - ZV_markstack);
    const size_t newcap = oldcap * 3 / 2;
    ZV_markstack = (I32 *)Zorv_safesysrealloc(ZV_markstack, S_bytes(newcap, sizeof(I32)));
    // The mark pointer is set to the old capacity, not to its old position, so this is meant for a
    // full stack: 32 marks grow to 48 and the pointer lands on index 32.
    ZV_markstack_ptr = ZV_markstack + oldcap;
    ZV_markstack_max = ZV_markstack + newcap;
}

void Zorv_tmps_grow(I32 n) {
    // Small requests are rounded up to save reallocations. With index 127, limit 128 and n of 1,
    // the new size is 127 + 128 + 1 = 256.
    if (n < 128)
        n = ZV_tmps_max < 512 ? 128 : 512;
    const I64 newmax = (I64)ZV_tmps_ix + n + 1;
    if (newmax > I32_MAX)
        Zorv_croak("%s", ZV_memory_wrap);
    ZV_tmps_stack =
        (SV **)Zorv_safesysrealloc(ZV_tmps_stack, S_bytes((size_t)newmax, sizeof(SV *)));
    ZV_tmps_max = (I32)newmax;
}

void Zorv_free_tmps(void) {
    while (ZV_tmps_ix > ZV_tmps_floor) {
        SV *sv = ZV_tmps_stack[ZV_tmps_ix];
        // The entry is removed before its value is released, because a destructor may add
        // temporaries of its own; the loop then picks those up too.
        ZV_tmps_stack[ZV_tmps_ix--] = nullptr;
        if (sv && sv != &ZV_sv_undef) {
            SvFLAGS(sv) &= ~SVs_TEMP;
            // The last count of a mortal is the common case: straight to the release.
            if (SvREFCNT(sv) == 1) {
                SvREFCNT(sv) = 0;
                Zorv_sv_free2(sv);
            } else {
                SvREFCNT_dec(sv);
            }
        }
    }
}

void Zorv_cx_dump(context_frame *cx) { (void)cx; }

void Zorv_push_stack_level(I32 kind) {
    // Levels stay linked after a pop, so the next one is reused if present and only its type,
    // frame index and fill are reset.
    ZORVSI *next = ZV_curstackinfo->si_next;
    if (!next) {
        next = Zorv_new_stackinfo(32, 24);
        next->si_prev = ZV_curstackinfo;
        ZV_curstackinfo->si_next = next;
    }
    next->si_type = kind;
    next->si_cxix = -1;
    AvFILLp(next->si_stack) = 0;
    // The switch needs the outgoing stack in ZV_curstack, and the level pointer follows once the
    // arrays are exchanged.
    switch_arg_stack(ZV_curstack, next->si_stack);
    ZV_curstackinfo = next;
}

void Zorv_pop_stack_level(void) {
    ZORVSI *prev = ZV_curstackinfo->si_prev;
    // Popping the outermost level leaves nothing to return to, so a message goes to the program's
    // error handle, or to plain stderr if that is unusable, and the program exits.
    if (!prev) {
        ZorvIO *f = Zorv_ZorvIO_stderr();
        if (ZV_stderrgv && isGV_with_GP(ZV_stderrgv) && GvGP(ZV_stderrgv) &&
            GvIOp(ZV_stderrgv) && IoOFP(GvIOp(ZV_stderrgv)))
            f = IoOFP(GvIOp(ZV_stderrgv));
        ZorvIO_printf(f, "panic: POPSTACK\n");
        Zorv_my_exit(1);
    }
    switch_arg_stack(ZV_curstack, prev->si_stack);
    ZV_curstackinfo = prev;
}

void Zorv_init_stacks(void) {
    ZV_curstackinfo = Zorv_new_stackinfo(128, 101);
    ZV_curstackinfo->si_type = ZORVSI_MAIN;
    ZV_curstack = ZV_curstackinfo->si_stack;
    ZV_mainstack = ZV_curstack;
    ZV_stack_base = AvARRAY(ZV_curstack);
    ZV_stack_sp = ZV_stack_base;
    ZV_stack_max = ZV_stack_base + AvMAX(ZV_curstack);

    ZV_tmps_stack = (SV **)Zorv_safesysmalloc(128 * sizeof(SV *));
    // The temporaries index names the last used slot, so -1 is empty, while the scope and save
    // stacks start at 0 because theirs name the next free slot.
    ZV_tmps_floor = -1;
    ZV_tmps_ix = -1;
    ZV_tmps_max = 128;

    ZV_markstack = (I32 *)Zorv_safesysmalloc(32 * sizeof(I32));
    ZV_markstack_ptr = ZV_markstack;
    ZV_markstack_max = ZV_markstack + 32;

    ZV_scopestack = (I32 *)Zorv_safesysmalloc(32 * sizeof(I32));
    ZV_scopestack_ix = 0;
    ZV_scopestack_max = 32;

    ZV_savestack = (ANY *)Zorv_safesysmalloc(128 * sizeof(ANY));
    ZV_savestack_ix = 0;
    ZV_savestack_max = 128;
}

// Frees the levels and the shared stacks; the argument-stack arrays go with the arenas.
void Zorv_nuke_stacks(void) {
    // Levels above the current one may still be linked, so the walk first goes to the topmost and
    // then frees downwards.
    while (ZV_curstackinfo && ZV_curstackinfo->si_next)
        ZV_curstackinfo = ZV_curstackinfo->si_next;
    while (ZV_curstackinfo) {
        ZORVSI *p = ZV_curstackinfo->si_prev;
        Zorv_safesysfree(ZV_curstackinfo->si_cxstack);
        Zorv_safesysfree(ZV_curstackinfo);
        ZV_curstackinfo = p;
    }
    Zorv_safesysfree(ZV_tmps_stack);
    Zorv_safesysfree(ZV_markstack);
    Zorv_safesysfree(ZV_scopestack);
    Zorv_safesysfree(ZV_savestack);
    // Pointers, indexes and limits are reset together, so no limit claims room in a freed block.
    ZV_tmps_stack = nullptr;
    ZV_markstack = ZV_markstack_ptr = ZV_markstack_max = nullptr;
    ZV_scopestack = nullptr;
    ZV_savestack = nullptr;
    ZV_tmps_ix = ZV_tmps_floor = -1;
    ZV_tmps_max = 0;
    ZV_scopestack_ix = ZV_scopestack_max = 0;
    ZV_savestack_ix = ZV_savestack_max = 0;
    ZV_curstack = ZV_mainstack = nullptr;
    ZV_stack_base = ZV_stack_sp = ZV_stack_max = nullptr;
}

} // extern "C"
