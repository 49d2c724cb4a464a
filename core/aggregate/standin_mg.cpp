// Save-stack pushers the magic code needs until the save stack has every kind.
#include "zorv/zorv.h"

extern "C" {

// Pushes save-stack records whose kind goes in the last slot; the allocator returns a byte offset
// from the stack's base, which stays good when growth moves the stack.
I32 Zorv_save_alloc(I32 size, I32 pad) {
    // With an 8-byte ANY, size 20 and pad 4 give 23 / 8 + 1 = 3 slots.
    const I32 elems = (size + pad - 1) / (I32)sizeof(ANY) + 1;
    if (ZV_savestack_ix + elems + 2 > ZV_savestack_max)
        Zorv_savestack_grow_cnt(elems + 2);
    const I32 start = pad + (I32)sizeof(ANY) * ZV_savestack_ix;
    ZV_savestack_ix += elems;
    ZV_savestack[ZV_savestack_ix++].any_i32 = elems;
    ZV_savestack[ZV_savestack_ix++].any_i32 = SAVEt_ALLOC;
    return start;
}

void Zorv_save_destructor_x(void (*f)(void *), void *p) {
    if (ZV_savestack_ix + 3 > ZV_savestack_max)
        Zorv_savestack_grow();
    ZV_savestack[ZV_savestack_ix++].any_dxptr = f;
    ZV_savestack[ZV_savestack_ix++].any_ptr = p;
    ZV_savestack[ZV_savestack_ix++].any_i32 = SAVEt_DESTRUCTOR_X;
}

} // extern "C"
