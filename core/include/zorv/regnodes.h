/* The program of a compiled pattern: 4-byte units, the node types and their tables.
 * Read by the compiler, the optimiser, the matcher and the tracing build of the
 * engine; not part of zorv.h, since the node names are short common words. */
#ifndef ZORV_REGNODES_H
#define ZORV_REGNODES_H

#include "zorv/regexp.h"

enum regnode_type : U8 {
    END = 0, SUCCEED, BOL, MBOL, SBOL, EOS, EOL, MEOL, SEOL, BOUND, BOUNDL, NBOUND, NBOUNDL,
    GPOS, REG_ANY, SANY, CANY, ANYOF, ALNUM, ALNUML, NALNUM, NALNUML, SPACE, SPACEL, NSPACE,
    NSPACEL, DIGIT, DIGITL, NDIGIT, NDIGITL, CLUMP, BRANCH, BACK, EXACT, EXACTF, EXACTFL,
    NOTHING, TAIL, STAR, PLUS, CURLY, CURLYN, CURLYM, CURLYX, WHILEM, OPEN, CLOSE, REF, REFF,
    REFFL, IFMATCH, UNLESSM, SUSPEND, IFTHEN, GROUPP, LONGJMP, BRANCHJ, EVAL, MINMOD, LOGICAL,
    RENUM, TRIE, TRIEC, AHOCORASICK, AHOCORASICKC, GOSUB, GOSTART, NREF, NREFF, NREFFL,
    NGROUPP, INSUBP, DEFINEP, ENDLIKE, OPFAIL, ACCEPT, VERB, PRUNE, MARKPOINT, SKIP, COMMIT,
    CUTGROUP, KEEPS, LNBREAK, VERTWS, NVERTWS, HORIZWS, NHORIZWS, FOLDCHAR, OPTIMIZED, PSEUDO,
    /* matcher states, numbered after the node types */
    TRIE_next, TRIE_next_fail, EVAL_AB, EVAL_AB_fail, CURLYX_end, CURLYX_end_fail,
    WHILEM_A_pre, WHILEM_A_pre_fail, WHILEM_A_min, WHILEM_A_min_fail, WHILEM_A_max,
    WHILEM_A_max_fail, WHILEM_B_min, WHILEM_B_min_fail, WHILEM_B_max, WHILEM_B_max_fail,
    BRANCH_next, BRANCH_next_fail, CURLYM_A, CURLYM_A_fail, CURLYM_B, CURLYM_B_fail,
    IFMATCH_A, IFMATCH_A_fail, CURLY_B_min_known, CURLY_B_min_known_fail, CURLY_B_min,
    CURLY_B_min_fail, CURLY_B_max, CURLY_B_max_fail, COMMIT_next, COMMIT_next_fail,
    MARKPOINT_next, MARKPOINT_next_fail, SKIP_next, SKIP_next_fail, CUTGROUP_next,
    CUTGROUP_next_fail, KEEPS_next, KEEPS_next_fail
};

#define REGNODE_MAX PSEUDO
#define REGMATCH_STATE_MAX (KEEPS_next_fail + 1)
#define PROGRAM_MAGIC 156
#define QUANT_INF 32767

/* One unit: every node starts with it. */
typedef struct regnode {
    U8 flags;
    U8 type;
    U16 next_off;
} regnode;

typedef struct regnode_1 {
    U8 flags;
    U8 type;
    U16 next_off;
    U32 arg1;
} regnode_1;

/* GOSUB: the group and the signed distance to its OPEN node. */
typedef struct regnode_2L {
    U8 flags;
    U8 type;
    U16 next_off;
    U32 arg1;
    I32 arg2;
} regnode_2L;

/* Quantifiers: minimum at byte 4, maximum at byte 6. */
typedef struct regnode_2 {
    U8 flags;
    U8 type;
    U16 next_off;
    U16 arg1;
    U16 arg2;
} regnode_2;

/* A bracketed class; with CLASSf_LARGE one more unit follows it in a program. */
typedef struct regnode_charclass {
    U8 flags;
    U8 type;
    U16 next_off;
    U32 arg1;
    U8 bitmap[32];
    U32 class_bits;
} regnode_charclass;

#ifdef __cplusplus
static_assert(sizeof(regnode) == 4 && sizeof(regnode_1) == 8 && sizeof(regnode_2) == 8 &&
                  sizeof(regnode_2L) == 12 && sizeof(regnode_charclass) == 44,
              "node layouts are counted in 4-byte units");
#endif

#define CLASSf_LOCALE 0x01
#define CLASSf_FOLD 0x02
#define CLASSf_INVERT 0x04
#define CLASSf_NAMED 0x08
#define CLASSf_EOS 0x10
#define CLASSf_UNICODE 0x20
#define CLASSf_UNICODE_ALL 0x40
#define CLASSf_LARGE 0x80
#define ANYOF_UNITS 11

/* The side table: one code letter and one pointer per slot. */
typedef struct reg_data {
    U32 count;
    char *what;
    void *data[1];
} reg_data;

/* The engine-private part of a compiled pattern: its fields, then its units. */
typedef struct reg_program {
    U32 reserved;
    U32 proglen;
    regnode_charclass *start_class;
    reg_data *data;
    regnode program[1];
} reg_program;

#define REG_PROGRAM(rx) ((reg_program *)ReANY(rx)->engine_private)

#define NODE_TYPE(p) ((p)->type)
#define NODE_FLAGS(p) ((p)->flags)
#define NEXT_OFF(p) ((p)->next_off)
#define NODE_ARG(p) (((regnode_1 *)(p))->arg1)
#define NODE_ARG2(p) (((regnode_2L *)(p))->arg2)
#define CURLY_MIN(p) (((regnode_2 *)(p))->arg1)
#define CURLY_MAX(p) (((regnode_2 *)(p))->arg2)
#define STR_LEN(p) ((p)->flags)
#define STRING(p) ((char *)((p) + 1))
#define ANYOF_NODE(p) ((regnode_charclass *)(p))
#define ANYOF_BIT(p, c) ((ANYOF_NODE(p)->bitmap[(U8)(c) >> 3] >> ((c)&7)) & 1)
#define ANYOF_SET(p, c) (ANYOF_NODE(p)->bitmap[(U8)(c) >> 3] |= (U8)(1u << ((c)&7)))

ZORV_BEGIN_DECLS
extern const char *const ZV_reg_name[REGMATCH_STATE_MAX];
extern const U8 ZV_regkind[REGMATCH_STATE_MAX];
extern const U8 ZV_varies[];
extern const U8 ZV_simple[];
extern const char *const ZV_reg_extflags_name[32];
regnode *Zorv_regnext(regnode *p);
/* The Unicode table of a class node, built from its description on first use. */
SV *Zorv_regclass_swash(const REGEXP *prog, const regnode *node, bool doinit, SV **listsvp,
                        SV **altsvp);
ZORV_END_DECLS

/* Argument units per node type, and where the next offset lives (1, or 2 for the
 * look-arounds, means node_arg instead of next_off). */
inline constexpr U8 regarglen[REGNODE_MAX + 1] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0,
    1, 1, 9, 1, 9, 2, 0, 1, 1, 1, 1, 1, 1, 0, 0, 1, 0, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 1, 0,
    0};
inline constexpr U8 reg_off_by_arg[REGNODE_MAX + 1] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 2, 1, 1, 0, 1, 1, 0, 0, 0,
    1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0};

#endif
