/* Catch frames, stack levels, context frames and call flags. */
#ifndef ZORV_CONTEXT_H
#define ZORV_CONTEXT_H

#include <setjmp.h>

#include "zorv/types.h"

ZORV_BEGIN_DECLS
/* ---- the context stack ---- */
U8 Zorv_block_gimme(void);
I32 Zorv_dowantarray(void);
I32 Zorv_is_lvalue_sub(void);
void Zorv_dounwind(I32 cxix);
void Zorv_sub_crush_depth(CV *cv);
context_frame *Zorv_create_eval_scope(U32 flags);
void Zorv_delete_eval_scope(void);
OP *Zorv_sv_compile_2op(SV *sv, OP **startop, const char *code, PAD **padp);
void Zorv_qerror(SV *err);
ZORV_END_DECLS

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

/* Flags above the type; their meaning depends on it. */
#define CXp_MULTICALL 0x10 /* sub, pseudo-block */
#define CXp_HASARGS 0x20   /* sub */
#define CXp_REAL 0x20      /* eval: an eval string */
#define CXp_TRYBLOCK 0x40  /* eval: an eval block or a G_EVAL call */
#define CXp_TAKEN 0x40     /* sub: the caller copies a scalar result at once */
#define CXp_TAKEN_RIGHT 0x80 /* sub, with CXp_TAKEN: read as the right operand, the left below */
#define CXp_FOR_DEF 0x10   /* foreach over $_ */
#define CXp_ONCE 0x10      /* substitution */

/* In-eval state bits of ZV_in_eval */
#define EVAL_NULL 0
#define EVAL_INEVAL 1
#define EVAL_WARNONLY 2
#define EVAL_KEEPERR 4
#define EVAL_INREQUIRE 8

/* One frame of a level's context stack: a common part, then the part of its type.
 * The substitution frame shares only the type byte. */
struct context_frame {
    U8 cx_type;
    U8 cx_gimme;
    U16 cx_u16;        /* extra: sub lvalue bits; eval op type << 7 | outer in-eval state */
    I32 cx_oldsp;      /* argument-stack depth on entry */
    COP *cx_oldcop;
    I32 cx_oldmarksp;  /* mark-stack depth on entry */
    I32 cx_oldscopesp; /* scope-stack depth on entry */
    PMOP *cx_oldpm;
    union {
        struct {
            OP *retop;
            CV *cv;
            AV *savearray;
            AV *argarray;
            I32 olddepth;
            PAD *oldcomppad;
        } sub;
        struct {
            OP *retop;
            CV *cv;
            GV *gv;
            GV *dfoutgv;
        } format;
        struct {
            OP *retop;
            SV *old_namesv;
            OP *old_eval_root;
            SV *cur_text;
            CV *cv;
            JMPENV *cur_top_env;
        } eval;
        struct {
            I32 resetsp;
            LOOP *my_op;
            OP *next_op;
            SV **itervar;
            union {
                struct {
                    AV *ary;
                    IV ix;
                } ary;
                struct {
                    IV cur;
                    IV end;
                } lazyiv;
                struct {
                    SV *cur;
                    SV *end;
                } lazysv;
            } state_u;
        } loop;
        struct {
            OP *leave_op;
        } givwhen;
        void *words[6];
    } cx_u;
};

/* The frame of a substitution whose replacement is code, laid over a context
 * frame: only the type byte is shared with the common part. */
typedef struct subst_frame {
    U8 cx_type;          /* CXt_SUBST, with CXp_ONCE without /g */
    U8 subst_flags;      /* exec flags of the substitution */
    U16 taint_bits;      /* 1: the count and the target; 2: the target only */
    I32 iterations;      /* runs of the substcont op */
    I32 max_iterations;
    I32 save_index;      /* the save stack is unwound to it at the end */
    char *subject_start; /* the target's old buffer, or the pattern's copy */
    SV *result;          /* the new string, freed with the scope */
    SV *target;
    char *copy_from;     /* where the next unmatched text starts */
    char *match_start;
    char *subject_end;
    UV *match_state;     /* the saved match results (Zorv_rxres_save) */
    REGEXP *pattern;     /* one reference */
} subst_frame;

#define CxTYPE(cx) ((cx)->cx_type & CXTYPEMASK)
#define CxTRYBLOCK(cx) ((cx)->cx_type & CXp_TRYBLOCK)
#define CxHASARGS(cx) ((cx)->cx_type & CXp_HASARGS)
#define CxMULTICALL(cx) ((cx)->cx_type & CXp_MULTICALL)
#define CxFOREACHDEF(cx) ((cx)->cx_type & CXp_FOR_DEF)
#define CxOLD_IN_EVAL(cx) ((cx)->cx_u16 & 0x7f)
#define CxOLD_OP_TYPE(cx) ((cx)->cx_u16 >> 7)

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
static_assert(sizeof(subst_frame) == sizeof(context_frame), "a substitution frame fills a frame");
#endif

#endif
