/* Op records and their classes. */
#ifndef ZORV_OP_H
#define ZORV_OP_H

#include "zorv/types.h"

#define BASEOP               \
    OP *op_next;             \
    OP *op_sibling;          \
    Zorv_ppaddr_t op_ppaddr; \
    PADOFFSET op_targ;       \
    U16 op_type : 9;         \
    U16 op_opt : 1;          \
    U16 op_latefree : 1;     \
    U16 op_latefreed : 1;    \
    U16 op_attached : 1;     \
    U16 op_spare : 3;        \
    U8 op_flags;             \
    U8 op_private;

struct op {
    BASEOP
};

typedef struct unop {
    BASEOP
    OP *op_first;
} UNOP;

typedef struct binop {
    BASEOP
    OP *op_first;
    OP *op_last;
} BINOP;

typedef struct logop {
    BASEOP
    OP *op_first;
    OP *op_other;
} LOGOP;

typedef struct listop {
    BASEOP
    OP *op_first;
    OP *op_last;
} LISTOP;

typedef struct pmop {
    BASEOP
    OP *op_first;
    OP *op_last;
    REGEXP *op_pmregexp;
    U32 op_pmflags;
    OP *op_pmreplroot;
    OP *op_pmreplstart;
} PMOP;

typedef struct svop {
    BASEOP
    SV *op_sv;
} SVOP;

typedef struct padop {
    BASEOP
    PADOFFSET op_padix;
} PADOP;

typedef struct pvop {
    BASEOP
    char *op_pv;
} PVOP;

typedef struct loop {
    BASEOP
    OP *op_first;
    OP *op_last;
    OP *op_redoop;
    OP *op_nextop;
    OP *op_lastop;
} LOOP;

/* op_flags */
#define OPf_WANT 0x03
#define OPf_WANT_VOID 0x01
#define OPf_WANT_SCALAR 0x02
#define OPf_WANT_LIST 0x03
#define OPf_KIDS 0x04
#define OPf_PARENS 0x08
#define OPf_REF 0x10
#define OPf_MOD 0x20
#define OPf_STACKED 0x40
#define OPf_SPECIAL 0x80

/* op_private */
#define OPpTARGET_MY 0x10
#define OPpENTERSUB_DB 0x10

/* Op types named by the core */
#define OP_NULL 0
#define OP_CONST 5
#define OP_AASSIGN 37
#define OP_METHOD 172
#define OP_ENTERSUB 173
#define OP_LEAVESUB 174
#define OP_NEXTSTATE 181
#define OP_STAT 250
#define OP_ENTEREVAL 327
#define OP_CUSTOM 365
#define OP_max 366

struct zorv_parser;

ZORV_BEGIN_DECLS
void Zorv_op_free(OP *o);
void Zorv_parser_free(const struct zorv_parser *parser);
extern const char *ZV_op_name[OP_max];
extern const char *ZV_op_desc[OP_max];
const char *Zorv_custom_op_name(const OP *o);
const char *Zorv_custom_op_desc(const OP *o);
/* code values */
void Zorv_cv_ckproto_len(CV *cv, GV *gv, const char *p, STRLEN len);
SV *Zorv_cv_const_sv(const CV *cv);
void Zorv_load_module(U32 flags, SV *name, SV *ver, ...);
CV *Zorv_newCONSTSUB(HV *stash, const char *name, SV *sv);
I32 Zorv_start_subparse(I32 is_format, U32 flags);
ZORV_END_DECLS

/* Name and description of an op, custom ops included. */
static inline const char *OP_NAME(const OP *o) {
    return o->op_type == OP_CUSTOM ? Zorv_custom_op_name(o) : ZV_op_name[o->op_type];
}
static inline const char *OP_DESC(const OP *o) {
    return o->op_type == OP_CUSTOM ? Zorv_custom_op_desc(o) : ZV_op_desc[o->op_type];
}

#endif
