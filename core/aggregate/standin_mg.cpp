// Services the magic code calls whose own areas are not built yet: the two
// save-stack pushers it needs, string copies and the UTF-8 character count.
#include "zorv/zorv.h"

extern "C" {

I32 Zorv_save_alloc(I32 size, I32 pad) {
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

char *Zorv_savepvn(const char *pv, I32 len) {
    if (len < 0)
        Zorv_croak("%s", ZV_memory_wrap);
    char *copy = (char *)Zorv_safesysmalloc((size_t)len + 1);
    if (pv)
        memcpy(copy, pv, (size_t)len);
    else
        memset(copy, 0, (size_t)len);
    copy[len] = '\0';
    return copy;
}

STRLEN Zorv_utf8_length(const U8 *s, const U8 *e) {
    STRLEN count = 0;
    if (e < s)
        Zorv_croak("panic: utf8_length of a malformed string");
    while (s < e) {
        const U8 c = *s;
        const STRLEN skip = c < 0xc0    ? 1
                            : c < 0xe0  ? 2
                            : c < 0xf0  ? 3
                            : c < 0xf8  ? 4
                            : c < 0xfc  ? 5
                            : c < 0xfe  ? 6
                            : c == 0xfe ? 7
                                        : 13;
        if ((STRLEN)(e - s) < skip)
            Zorv_croak("panic: utf8_length of a malformed string");
        s += skip;
        count++;
    }
    return count;
}

} // extern "C"
