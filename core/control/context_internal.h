// Frame searches of the context stack, shared by the control-flow code.
#ifndef ZORV_CONTEXT_INTERNAL_H
#define ZORV_CONTEXT_INTERNAL_H

#include "zorv/zorv.h"

extern const char *const context_name[12];

I32 S_dopoptosub_at(const context_frame *cxstk, I32 startingblock);
I32 S_dopoptoeval(I32 startingblock);
I32 S_dopoptoloop(I32 startingblock);
I32 S_dopoptolabel(const char *label);
I32 S_dopoptogiven(I32 startingblock);
I32 S_dopoptowhen(I32 startingblock);

// Makes the pad of a sub's recursion depth current until the scope ends.
inline void S_enter_sub_pad(PADLIST *padlist, I32 depth) {
    Zorv_save_pushptr(ZV_comppad, SAVEt_COMPPAD);
    ZV_comppad = (PAD *)AvARRAY(padlist)[depth];
    ZV_curpad = AvARRAY(ZV_comppad);
}

// The catch frame of the eval-entering ops inside a nested run loop.
OP *S_docatch(OP *start);

#endif
