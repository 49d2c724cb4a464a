/* Op records, their classes, the op tables and the op constructors. */
#ifndef ZORV_OP_H
#define ZORV_OP_H

#include <stdarg.h>

#include "zorv/types.h"
#include "zorv/opnames.h"
#include "zorv/opproto.h"

/* Lays out the nodes of the op tree and the numbers that describe them. Every record starts with
   these same members, so code can hold any node as an OP pointer, read its type and flags, and
   cast to the larger record once the class is known. The type also indexes the parallel op tables,
   whose descriptors pack flags, class and operand kinds into one word. Constructors take and
   return OP pointers, so trees are built from the inside out, while op_next gives a separate link
   from the op_first and op_sibling links of the tree. */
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

/* The nine-bit op_type limits op numbers to 511. With the four single bits and the three spare
   ones the bit-fields add up to 16, so a new one-bit flag should come out of op_spare to keep the
   layout. */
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

/* op_other sits where BINOP and LISTOP keep op_last. Reading a LOGOP through either of those casts
   would take the branch target for the last kid. */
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
    OP *op_pmreplroot; /* subst: replacement root; pushre: the target glob */
    /* Both members share one pointer, so PMf_ONCE and the op type must be checked before either is
       read; the wrong member would treat a stash as an op or the reverse. */
    union {
        OP *op_pmreplstart; /* subst */
        HV *op_pmstash;     /* an op with PMf_ONCE */
    } op_pmstashstartu;
} PMOP;

#define op_pmreplstart op_pmstashstartu.op_pmreplstart
#define op_pmstash op_pmstashstartu.op_pmstash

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

/* Starts like a LISTOP, so code that walks kids through op_first and op_last works on it too; the
   three jump targets come after that shared part. */
typedef struct loop {
    BASEOP
    OP *op_first;
    OP *op_last;
    OP *op_redoop;
    OP *op_nextop;
    OP *op_lastop;
} LOOP;

/* These casts check nothing. Establish the class first, since reading op_first through them on a
   plain OP goes past the end of the record. */
#define cUNOPx(o) ((UNOP *)(o))
#define cBINOPx(o) ((BINOP *)(o))
#define cLISTOPx(o) ((LISTOP *)(o))
#define cLOGOPx(o) ((LOGOP *)(o))
#define cPMOPx(o) ((PMOP *)(o))
#define cSVOPx(o) ((SVOP *)(o))
#define cPVOPx(o) ((PVOP *)(o))
#define cLOOPx(o) ((LOOP *)(o))

/* op_flags */
#define OPf_WANT 0x03
/* OPf_WANT is a two-bit number, not two flags: list (3) contains the bits of void (1) and scalar
   (2). Mask with OPf_WANT and compare, because testing OPf_WANT_SCALAR alone is also true for
   list. Zero means no context has been set. */
#define OPf_WANT_VOID 0x01
#define OPf_WANT_SCALAR 0x02
#define OPf_WANT_LIST 0x03
#define OPf_KIDS 0x04
#define OPf_PARENS 0x08
#define OPf_REF 0x10
#define OPf_MOD 0x20
#define OPf_STACKED 0x40
#define OPf_SPECIAL 0x80

/* op_private: shared bits; their meaning depends on the type */
#define OPpLVAL_INTRO 0x80
#define OPpREFCOUNTED 0x40
#define OPpTARGET_MY 0x10
#define OPpOUR_INTRO 0x10
#define OPpPAD_STATE 0x10
#define OPpLVAL_DEFER 0x10
/* A two-bit field whose SV value 0x60 is the AV and HV bits together. Compare the masked value: a
   bare test for OPpDEREF_AV would also accept OPpDEREF_SV. */
#define OPpDEREF 0x60
#define OPpDEREF_AV 0x20
#define OPpDEREF_HV 0x40
#define OPpDEREF_SV 0x60
#define OPpCONST_NOVER 0x02
#define OPpCONST_SHORTCIRCUIT 0x04
#define OPpCONST_STRICT 0x08
#define OPpCONST_ENTERED 0x10
#define OPpCONST_ARYBASE 0x20
#define OPpCONST_BARE 0x40
#define OPpCONST_WARNING 0x80
#define OPpENTERSUB_INARGS 0x04
#define OPpENTERSUB_AMPER 0x08
#define OPpENTERSUB_DB 0x10
#define OPpENTERSUB_HASTARG 0x20
#define OPpENTERSUB_NOMOD 0x40
#define OPpENTERSUB_NOPAREN 0x80
#define OPpMAYBE_LVSUB 0x08
#define OPpEARLY_CV 0x20
#define OPpDONT_INIT_GV 0x04
#define OPpMAY_RETURN_CONSTANT 0x01
#define OPpASSIGN_BACKWARDS 0x40
#define OPpASSIGN_CV_TO_GV 0x80
#define OPpASSIGN_COMMON 0x40
/* OP_CLASS reads this bit and the next to decide whether the op holds an SV or a buffer, so they
   must agree with what the record really stores. */
#define OPpTRANS_FROM_UTF 0x01
#define OPpTRANS_TO_UTF 0x02
#define OPpTRANS_IDENTICAL 0x04
#define OPpTRANS_SQUASH 0x08
#define OPpTRANS_COMPLEMENT 0x20
#define OPpTRANS_GROWS 0x40
#define OPpTRANS_DELETE 0x80
#define OPpREPEAT_DOLIST 0x40
#define OPpFLIP_LINENUM 0x40
#define OPpITER_REVERSED 0x04
#define OPpITER_DEF 0x08
#define OPpLIST_GUESSED 0x40
#define OPpSLICE 0x40
#define OPpEXISTS_SUB 0x40
#define OPpSORT_NUMERIC 0x01
#define OPpSORT_INTEGER 0x02
#define OPpSORT_REVERSE 0x04
#define OPpSORT_INPLACE 0x08
#define OPpSORT_DESCEND 0x10
#define OPpSORT_QSORT 0x20
/* The sort flags now take up 0x01 to 0x40, leaving 0x80 as the last free bit of op_private for
   them. */
#define OPpSORT_STABLE 0x40
#define OPpREVERSE_INPLACE 0x08
#define OPpOPEN_IN_RAW 0x10
#define OPpOPEN_IN_CRLF 0x20
#define OPpOPEN_OUT_RAW 0x40
#define OPpOPEN_OUT_CRLF 0x80
#define OPpFT_ACCESS 0x02
#define OPpFT_STACKED 0x04
#define OPpGREP_LEX 0x02
#define OPpEVAL_HAS_HH 0x02
#define OPpRUNTIME 0x40      /* pattern op with a run-time part */
#define OPpHUSH_VMSISH 0x40  /* no VMS here: the two keep their names only */
#define OPpEXIT_VMSISH 0x80

/* Pattern-op flags the op lifetime reads */
#define PMf_ONCE 0x80
#define PMf_USED 0x400

/* Pattern-op flags the quote-like scanners set */
#define PMf_MULTILINE 0x0001
#define PMf_SINGLELINE 0x0002
#define PMf_FOLD 0x0004
#define PMf_EXTENDED 0x0008
#define PMf_KEEPCOPY 0x0010
#define PMf_LOCALE 0x0020
#define PMf_RETAINT 0x0040
#define PMf_UNUSED 0x0100
#define PMf_MAYBE_CONST 0x0200
#define PMf_CONST 0x0800
#define PMf_KEEP 0x1000
#define PMf_GLOBAL 0x2000
#define PMf_CONTINUE 0x4000
/* Together with PMf_ONCE and PMf_USED the pattern flags fill all of the low 16 bits. A new one has
   to start at 0x10000, which still fits the U32 op_pmflags. */
#define PMf_EVAL 0x8000

/* Argument descriptors (ZV_opargs): flags, class code, operand fields */
#define OA_MARK 0x001
#define OA_FOLDCONST 0x002
#define OA_RETSCALAR 0x004
#define OA_TARGET 0x008
#define OA_RETINTEGER 0x010
#define OA_OTHERINT 0x020
#define OA_DANGEROUS 0x040
#define OA_DEFGV 0x080
#define OA_TARGLEX 0x100

/* The flags above end at 0x100, which is bit 8, so the class code starts at bit 9. */
#define OCSHIFT 9
/* Four bits, 9 to 12, giving the mask 0x1e00. Codes 0 to 13 are taken, so two more classes fit
   before the operand fields would have to move. */
#define OA_CLASS_MASK (0xf << OCSHIFT)
#define OA_BASEOP (0 << OCSHIFT)
#define OA_UNOP (1 << OCSHIFT)
#define OA_BINOP (2 << OCSHIFT)
#define OA_LOGOP (3 << OCSHIFT)
#define OA_LISTOP (4 << OCSHIFT)
#define OA_PMOP (5 << OCSHIFT)
#define OA_SVOP (6 << OCSHIFT)
#define OA_PADOP (7 << OCSHIFT)
#define OA_PVOP_OR_SVOP (8 << OCSHIFT)
#define OA_LOOP (9 << OCSHIFT)
#define OA_COP (10 << OCSHIFT)
#define OA_BASEOP_OR_UNOP (11 << OCSHIFT)
#define OA_FILESTATOP (12 << OCSHIFT)
#define OA_LOOPEXOP (13 << OCSHIFT)
#define OA_PVOP OA_PVOP_OR_SVOP /* what OP_CLASS reports for a buffer op */

/* The first bit after the class code: 9 plus 4. */
#define OASHIFT 13
#define OA_SCALAR 1
#define OA_LIST 2
#define OA_AVREF 3
#define OA_HVREF 4
#define OA_CVREF 5
#define OA_FILEREF 6
#define OA_SCALARREF 7
/* Added to one of the kinds 1 to 7, so an operand takes four bits: an optional scalar is 1 | 8 =
   9. Above bit 13 a U32 descriptor has room for four such fields. */
#define OA_OPTIONAL 8


ZORV_BEGIN_DECLS

/* ---- the op tables ---- */
extern const I32 ZV_maxo;
/* The tables are indexed by op_type and must stay in the same order; a new op needs its entry at
   the same position in each. */
extern const char *ZV_op_name[OP_max];
extern const char *ZV_op_desc[OP_max];
/* Not const, so entries can be replaced at run time. An op has its own op_ppaddr, and changing the
   table does not alter one that is already set. */
extern Zorv_ppaddr_t ZV_ppaddr[OP_max];
extern Zorv_check_t ZV_check[OP_max];
extern const U32 ZV_opargs[OP_max];
extern U8 *ZV_op_mask;

const char *Zorv_custom_op_name(const OP *o);
const char *Zorv_custom_op_desc(const OP *o);

/* Specialised run functions the peephole pass installs; each falls back to
   its op's general one. ZORV_SPECIALISE=0 in the environment turns them off
   (tests compare the two). */
bool Zorv_specialise_ops(void);
OP *Zorv_pp_split_scalars(void);
OP *Zorv_pp_aassign_split_scalars(void);
OP *Zorv_pp_split_array(void);
OP *Zorv_pp_aassign_split_array(void);
OP *Zorv_pp_rv2av_count(void);
OP *Zorv_pp_anoncode_ref(void);
OP *Zorv_pp_aelem_defer(void);
OP *Zorv_pp_nextstate_chain(void);
OP *Zorv_pp_unstack_chain(void);
OP *Zorv_pp_readline_array(void);
OP *Zorv_pp_aassign_readline_array(void);
OP *Zorv_pp_match_literal(void);
bool Zorv_match_literal_fits(OP *o);
OP *Zorv_pp_trans_truth(void);

/* ---- op constructors and op lifetime ---- */
extern void (*ZV_opfreehook)(OP *o);
extern void (*ZV_peepp)(OP *o);
extern I32 ZV_modcount;
extern OP *ZV_main_root;
extern OP *ZV_main_start;
extern OP *ZV_eval_root;
extern OP *ZV_eval_start;
extern U32 ZV_hints;
extern U8 ZV_in_eval;
extern U32 ZV_zorvdb;

OP *Zorv_newOP(I32 type, I32 flags);
OP *Zorv_newUNOP(I32 type, I32 flags, OP *first);
OP *Zorv_newBINOP(I32 type, I32 flags, OP *first, OP *last);
OP *Zorv_newLISTOP(I32 type, I32 flags, OP *first, OP *last);
OP *Zorv_newSVOP(I32 type, I32 flags, SV *sv);
OP *Zorv_newGVOP(I32 type, I32 flags, GV *gv);
OP *Zorv_newPVOP(I32 type, I32 flags, char *pv);
OP *Zorv_newPMOP(I32 type, I32 flags);
OP *Zorv_newNULLLIST(void);
OP *Zorv_newLOGOP(I32 type, I32 flags, OP *first, OP *other);
OP *Zorv_newCONDOP(I32 flags, OP *first, OP *trueop, OP *falseop);
OP *Zorv_newRANGE(I32 flags, OP *left, OP *right);
OP *Zorv_convert(I32 type, I32 flags, OP *o);
OP *Zorv_append_elem(I32 type, OP *first, OP *last);
OP *Zorv_prepend_elem(I32 type, OP *first, OP *last);
OP *Zorv_append_list(I32 type, OP *first, OP *last);
OP *Zorv_jmaybe(OP *o);
void Zorv_newPROG(OP *o);
void Zorv_op_free(OP *o);
void Zorv_op_clear(OP *o);
void Zorv_op_null(OP *o);
void Zorv_op_refcnt_lock(void);
void Zorv_op_refcnt_unlock(void);

/* ---- context propagation ---- */
OP *Zorv_scalar(OP *o);
OP *Zorv_scalarvoid(OP *o);
OP *Zorv_list(OP *o);
OP *Zorv_mod(OP *o, I32 type);
OP *Zorv_doref(OP *o, I32 type, bool set_op_ref);
OP *Zorv_sawparens(OP *o);
OP *Zorv_invert(OP *o);

/* ---- statements, blocks and packages ---- */
OP *Zorv_newSTATEOP(I32 flags, char *label, OP *o);
int Zorv_block_start(int full);
OP *Zorv_block_end(I32 floor, OP *seq);
void Zorv_package(OP *o);
void Zorv_package_version(OP *v);
/* ---- assignment, loops, declarations and use ---- */
#define ZORV_LOADMOD_DENY 0x1
#define ZORV_LOADMOD_NOIMPORT 0x2
#define ZORV_LOADMOD_IMPORT_OPS 0x4
extern U32 ZV_generation;
OP *Zorv_newASSIGNOP(I32 flags, OP *left, I32 optype, OP *right);
OP *Zorv_newSLICEOP(I32 flags, OP *subscript, OP *listval);
OP *Zorv_localize(OP *o, I32 lex);
OP *Zorv_newLOOPOP(I32 flags, I32 debuggable, OP *expr, OP *block);
OP *Zorv_newWHILEOP(I32 flags, I32 debuggable, LOOP *loop, I32 whileline, OP *expr, OP *block,
                    OP *cont, I32 has_my);
OP *Zorv_newFOROP(I32 flags, char *label, U32 forline, OP *sv, OP *expr, OP *block, OP *cont);
OP *Zorv_newLOOPEX(I32 type, OP *label);
OP *Zorv_newGIVENOP(OP *cond, OP *block, PADOFFSET defsv_off);
OP *Zorv_newWHENOP(OP *cond, OP *block);
void Zorv_utilize(int aver, I32 floor, OP *version, OP *idop, OP *arg);
/* Takes a pointer to the va_list, so arguments read here also advance the caller's list. */
void Zorv_vload_module(U32 flags, SV *name, SV *ver, va_list *args);
OP *Zorv_dofile(OP *term, I32 force_builtin);
PADOFFSET Zorv_allocmy(const char *name, STRLEN len, U32 flags);
OP *Zorv_my_attrs(OP *o, OP *attrs);
void Zorv_apply_attrs_string(const char *stashpv, CV *cv, const char *attrstr, STRLEN len);

/* ---- services of other areas the op tree calls ---- */
OP *Zorv_scope(OP *o);
OP *Zorv_newSVREF(OP *o);
void Zorv_peep(OP *o);
int Zorv_yyerror(const char *msg);
OP *Zorv_bind_match(I32 type, OP *left, OP *right);
OP *Zorv_pmruntime(OP *o, OP *expr, bool isreg);

/* sub declarations */
I32 Zorv_start_subparse(I32 is_format, U32 flags);
CV *Zorv_newSUB(I32 floor, OP *o, OP *proto, OP *block);

/* sub definition, constant subs and the reference constructors */
extern I32 ZV_subline;
extern U32 ZV_breakable_sub_gen;
CV *Zorv_newATTRSUB(I32 floor, OP *o, OP *proto, OP *attrs, OP *block);
OP *Zorv_newANONATTRSUB(I32 floor, OP *proto, OP *attrs, OP *block);
OP *Zorv_newANONSUB(I32 floor, OP *proto, OP *block);
void Zorv_newMYSUB(I32 floor, OP *o, OP *proto, OP *attrs, OP *block);
void Zorv_newFORM(I32 floor, OP *o, OP *block);
SV *Zorv_op_const_sv(const OP *o, CV *cv);
OP *Zorv_newANONLIST(OP *o);
OP *Zorv_newANONHASH(OP *o);
OP *Zorv_newAVREF(OP *o);
OP *Zorv_newHVREF(OP *o);
OP *Zorv_newCVREF(I32 flags, OP *o);
OP *Zorv_newGVREF(I32 type, OP *o);
OP *Zorv_oopsAV(OP *o);
OP *Zorv_oopsHV(OP *o);
extern HV *ZV_custom_op_names;
extern HV *ZV_custom_op_descs;
extern I32 ZV_glob_index;

/* code values */
void Zorv_cv_ckproto_len(CV *cv, GV *gv, const char *p, STRLEN len);
SV *Zorv_cv_const_sv(const CV *cv);
void Zorv_load_module(U32 flags, SV *name, SV *ver, ...);
CV *Zorv_newCONSTSUB(HV *stash, const char *name, SV *sv);
I32 Zorv_start_subparse(I32 is_format, U32 flags);
CV *Zorv_newSUB(I32 floor, OP *o, OP *proto, OP *block);
CV *Zorv_newXS(const char *name, XSUBADDR_t subaddr, const char *filename);
CV *Zorv_newXS_flags(const char *name, XSUBADDR_t subaddr, const char *filename,
                     const char *proto, U32 flags);
ZORV_END_DECLS

/* Name and description of an op, custom ops included. */
static inline const char *OP_NAME(const OP *o) {
    /* All custom ops share the one type OP_CUSTOM, so the table could give them only a single
       common name; the function gets the op itself to tell them apart. */
    return o->op_type == OP_CUSTOM ? Zorv_custom_op_name(o) : ZV_op_name[o->op_type];
}
static inline const char *OP_DESC(const OP *o) {
    return o->op_type == OP_CUSTOM ? Zorv_custom_op_desc(o) : ZV_op_desc[o->op_type];
}

/* The record class of an op, as an OA_ class code. */
static inline U32 OP_CLASS(const OP *o) {
    /* Custom ops share one descriptor too, and so one class. */
    const U32 c = ZV_opargs[o->op_type] & OA_CLASS_MASK;
    /* For OP_NULL the flags decide, not the table. OA_UNOP here promises op_first and nothing
       beyond it. */
    if (o->op_type == OP_NULL)
        return (o->op_flags & OPf_KIDS) ? OA_UNOP : OA_BASEOP;
    /* Either UTF bit is enough: op_private 0x01 gives OA_SVOP, while 0x08 alone gives OA_PVOP. */
    if (c == OA_PVOP_OR_SVOP)
        return (o->op_private & (OPpTRANS_TO_UTF | OPpTRANS_FROM_UTF)) ? OA_SVOP : OA_PVOP;
    if (c == OA_BASEOP_OR_UNOP)
        return (o->op_flags & OPf_KIDS) ? OA_UNOP : OA_BASEOP;
    /* Remaining codes come back as they are, including OA_FILESTATOP and OA_LOOPEXOP. Neither
       names a record declared here, so the caller must settle the layout for them. */
    return c;
}

/* With op_flags 0x46 the result is 2, scalar; with 0x44 the context bits are zero and dfl is used.
   The argument o can be evaluated twice, so it must have no side effects. */
#define OP_GIMME(o, dfl) (((o)->op_flags & OPf_WANT) ? ((o)->op_flags & OPf_WANT) : (dfl))

#endif
