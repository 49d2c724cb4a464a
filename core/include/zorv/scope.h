/* The save stack: slots, entry codes and the pushers. */
#ifndef ZORV_SCOPE_H
#define ZORV_SCOPE_H

#include "zorv/types.h"

typedef union any {
    void *any_ptr;
    I32 any_i32;
    IV any_iv;
    UV any_uv;
    long any_long;
    bool any_bool;
    void (*any_dptr)(void *);
    void (*any_dxptr)(void *);
} ANY;

/* Entry codes */
#define SAVEt_ITEM 0
#define SAVEt_SV 1
#define SAVEt_AV 2
#define SAVEt_HV 3
#define SAVEt_INT 4
#define SAVEt_LONG 5
#define SAVEt_I32 6
#define SAVEt_IV 7
#define SAVEt_SPTR 8
#define SAVEt_APTR 9
#define SAVEt_HPTR 10
#define SAVEt_PPTR 11
#define SAVEt_NOGV 12
#define SAVEt_SVREF 13
#define SAVEt_GP 14
#define SAVEt_FREESV 15
#define SAVEt_FREEOP 16
#define SAVEt_FREEPV 17
#define SAVEt_CLEARSV 18
#define SAVEt_DELETE 19
#define SAVEt_DESTRUCTOR 20
#define SAVEt_REGCONTEXT 21
#define SAVEt_STACK_POS 22
#define SAVEt_I16 23
#define SAVEt_AELEM 24
#define SAVEt_HELEM 25
#define SAVEt_OP 26
#define SAVEt_HINTS 27
#define SAVEt_ALLOC 28
#define SAVEt_GENERIC_SVREF 29
#define SAVEt_DESTRUCTOR_X 30
#define SAVEt_VPTR 31
#define SAVEt_I8 32
#define SAVEt_COMPPAD 33
#define SAVEt_GENERIC_PVREF 34
#define SAVEt_PADSV_AND_MORTALIZE 35
#define SAVEt_MORTALIZESV 36
#define SAVEt_SHARED_PVREF 37
#define SAVEt_BOOL 38
#define SAVEt_SET_SVFLAGS 39
#define SAVEt_PARSER 45

ZORV_BEGIN_DECLS

void Zorv_savestack_grow(void);
void Zorv_savestack_grow_cnt(I32 need);
void Zorv_save_int(int *intp);
void Zorv_save_pushptr(void *ptr, int type);
void Zorv_save_freesv(SV *sv);
void Zorv_save_freepv(char *pv);
void Zorv_save_mortalizesv(SV *sv);
void Zorv_save_generic_svref(SV **sptr);
void Zorv_leave_scope(I32 base);
I32 Zorv_save_alloc(I32 size, I32 pad);
void Zorv_save_destructor_x(void (*f)(void *), void *p);

ZORV_END_DECLS

#endif
