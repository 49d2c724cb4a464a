/* Catch frames, stack levels, context frames and call flags. */
#ifndef ZORV_CONTEXT_H
#define ZORV_CONTEXT_H

#include <setjmp.h>

#include "zorv/types.h"

/* ---- call flags ---- */
#define G_VOID 1
#define G_SCALAR 2
#define G_ARRAY 3
#define G_WANT 3
#define G_DISCARD 0x4
#define G_EVAL 0x8
#define G_NOARGS 0x10
#define G_KEEPERR 0x20
#define G_NODEBUG 0x40
#define G_METHOD 0x80
#define G_FAKINGEVAL 0x100

/* ---- stack-level kinds ---- */
#define ZORVSI_UNDEF 0
#define ZORVSI_MAIN 1
#define ZORVSI_MAGIC 2
#define ZORVSI_SORT 3
#define ZORVSI_SIGNAL 4
#define ZORVSI_OVERLOAD 5
#define ZORVSI_DESTROY 6
#define ZORVSI_WARNHOOK 7
#define ZORVSI_DIEHOOK 8
#define ZORVSI_REQUIRE 9

/* Frame types (low four bits of cx_type). */
#define CXt_NULL 0
#define CXt_WHEN 1
#define CXt_BLOCK 2
#define CXt_GIVEN 3
#define CXt_LOOP_FOR 4
#define CXt_LOOP_PLAIN 5
#define CXt_LOOP_LAZYSV 6
#define CXt_LOOP_LAZYIV 7
#define CXt_SUB 8
#define CXt_FORMAT 9
#define CXt_EVAL 10
#define CXt_SUBST 11
#define CXTYPEMASK 0xf
#define CXp_TRYBLOCK 0x40

/* One frame of a level's context stack; the per-type words belong to the
 * control-flow code. */
struct context_frame {
    U8 cx_type;
    U8 cx_gimme;
    U16 cx_u16;
    I32 cx_oldsp;      /* old argument-stack offset */
    I32 cx_oldmarksp;
    I32 cx_oldscopesp;
    COP *cx_oldcop;
    I32 cx_oldsaveix;
    I32 cx_spare;
    union {
        struct {
            CV *cv;
            void *words[5];
        } sub;
        void *words[6];
    } cx_u;
};

#define CONTEXT_FRAME_FILL 0xAB

struct stackinfo {
    AV *si_stack;          /* arg_stack */
    context_frame *si_cxstack; /* frames */
    ZORVSI *si_prev;
    ZORVSI *si_next;
    I32 si_cxix;           /* frame_ix */
    I32 si_cxmax;          /* frame_max */
    I32 si_type;           /* kind */
};

/* ---- catch frames ---- */
struct jmpenv {
    JMPENV *je_prev;
    sigjmp_buf je_buf;
    I32 je_ret;
    bool je_mustcatch;
};

#ifdef __cplusplus
static_assert(sizeof(context_frame) == 80, "a context frame is 80 bytes");
#endif

#endif
