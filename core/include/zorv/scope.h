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
#define SAVEt_SAVESWITCHSTACK 40
#define SAVEt_COP_ARYBASE 41
#define SAVEt_RE_STATE 42
#define SAVEt_COMPILE_WARNINGS 43
#define SAVEt_STACK_CXPOS 44
#define SAVEt_PARSER 45
#define SAVEt_ADELETE 46
/* The scope of a sub call: the temporaries floor, the caller's pad and, on the
 * sub's first entry, the reference the scope holds (or null). */
#define SAVEt_SUB_ENTER 47

/* Slots of a SAVEt_RE_STATE entry: the saved match state, then the code. */
#define SAVEt_RE_STATE_SLOTS 19

/* Options of the element localisers */
#define SAVEf_SETMAGIC 1
#define SAVEf_KEEPOLDELEM 2

ZORV_BEGIN_DECLS

void Zorv_savestack_grow(void);
void Zorv_savestack_grow_cnt(I32 need);

/* generic pushers */
void Zorv_save_pushptr(void *ptr, I32 type);
void Zorv_save_pushptrptr(void *ptr1, void *ptr2, I32 type);
void Zorv_save_pushi32ptr(I32 i, void *ptr, I32 type);

/* variable savers */
void Zorv_save_int(int *intp);
void Zorv_save_I8(I8 *bytep);
void Zorv_save_I16(I16 *intp);
void Zorv_save_I32(I32 *intp);
void Zorv_save_bool(bool *boolp);
void Zorv_save_long(long *longp);
void Zorv_save_iv(IV *ivp);
void Zorv_save_sptr(SV **sptr);
void Zorv_save_aptr(AV **aptr);
void Zorv_save_hptr(HV **hptr);
void Zorv_save_pptr(char **pptr);
void Zorv_save_vptr(void *ptr);
void Zorv_save_generic_pvref(char **str);
void Zorv_save_shared_pvref(char **str);
void Zorv_save_generic_svref(SV **sptr);

/* scheduled actions */
void Zorv_save_freesv(SV *sv);
void Zorv_save_freepv(char *pv);
void Zorv_save_freeop(OP *o);
void Zorv_save_mortalizesv(SV *sv);
void Zorv_save_generic_svref(SV **sptr);
void Zorv_save_op(void);
void Zorv_save_nogv(GV *gv);
void Zorv_save_destructor(void (*f)(void *), void *p);
void Zorv_save_set_svflags(SV *sv, U32 mask, U32 val);
void Zorv_save_delete(HV *hv, char *key, I32 klen);
void Zorv_save_hdelete(HV *hv, SV *keysv);
void Zorv_save_adelete(AV *av, I32 key);
void Zorv_save_clearsv(SV **svp);
void Zorv_save_padsv_and_mortalize(PADOFFSET off);
void Zorv_save_item(SV *item);
void Zorv_save_list(SV **sarg, I32 maxsarg);

/* localisers */
SV *Zorv_save_scalar(GV *gv);
SV *Zorv_save_svref(SV **sptr);
AV *Zorv_save_ary(GV *gv);
HV *Zorv_save_hash(GV *gv);
void Zorv_save_gp(GV *gv, I32 empty);
void Zorv_save_aelem_flags(AV *av, I32 idx, SV **sptr, U32 flags);
void Zorv_save_helem_flags(HV *hv, SV *key, SV **sptr, U32 flags);
void Zorv_save_hints(void);

void Zorv_leave_scope(I32 base);
I32 Zorv_save_alloc(I32 size, I32 pad);
void Zorv_save_destructor_x(void (*f)(void *), void *p);
void Zorv_save_I32(I32 *intp);
void Zorv_save_I8(I8 *bytep);
void Zorv_save_sptr(SV **sptr);
void Zorv_save_clearsv(SV **svp);
SV *Zorv_save_scalar(GV *gv);

extern ANY *ZV_savestack;

/* The space Zorv_save_alloc reserved at byte offset off. The save stack moves when
   it grows: take the pointer afresh at each use and never keep it across anything
   that may push onto the save stack. */
static inline void *save_alloc_ptr(I32 off) {
    return (char *)ZV_savestack + off;
}

ZORV_END_DECLS

#endif
