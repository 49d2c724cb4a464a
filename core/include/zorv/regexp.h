/* The body of a compiled pattern value and the engine table behind it. */
#ifndef ZORV_REGEXP_H
#define ZORV_REGEXP_H

#include "zorv/sv.h"

/* Offsets are 64-bit like every other string offset of the system. */
typedef struct regexp_paren_pair {
    SSize_t start;
    SSize_t end;
} regexp_paren_pair;

/* A required substring: where it may stand and its two forms. */
typedef struct reg_substr_entry {
    I32 min_offset;
    I32 max_offset;
    SV *byte_substr;
    SV *utf8_substr;
    I32 end_shift;
} reg_substr_entry;

/* substr_check copies one of the other two and owns no references. */
struct reg_substrs {
    reg_substr_entry substr_anchored;
    reg_substr_entry substr_float;
    reg_substr_entry substr_check;
};

/* What the start search leaves for the match driver on a studied subject: the
 * position it found and the iterator of the study-table search. */
typedef struct re_scream_pos_data_s {
    char **found;
    I32 *iter;
} study_search_state;

/* Every consumer reaches a pattern's engine through this table, so a pattern
 * compiled by another engine is matched and read by that engine. */
struct reg_engine {
    REGEXP *(*comp)(SV *pattern, U32 flags);
    I32 (*exec)(REGEXP *rx, char *stringarg, char *strend, char *strbeg, I32 minend, SV *sv,
                void *data, U32 flags);
    char *(*intuit)(REGEXP *rx, SV *sv, char *strpos, char *strend, U32 flags,
                    struct re_scream_pos_data_s *data);
    SV *(*checkstr)(REGEXP *rx);
    void (*free)(REGEXP *rx);
    void (*numbered_buff_FETCH)(REGEXP *rx, I32 paren, SV *sv);
    void (*numbered_buff_STORE)(REGEXP *rx, I32 paren, SV const *value);
    I32 (*numbered_buff_LENGTH)(REGEXP *rx, const SV *sv, I32 paren);
    SV *(*named_buff)(REGEXP *rx, SV *key, SV *value, U32 flags);
    SV *(*named_buff_iter)(REGEXP *rx, const SV *lastkey, U32 flags);
    SV *(*qr_package)(REGEXP *rx);
};

/* The leading fields follow the common body order (names_hash sits in the
 * integer slot); the rest belong to the pattern engine. */
typedef struct regexp {
    NV xre_unused; /* not allocated */
    STRLEN xpv_cur;
    STRLEN xpv_len;
    HV *names_hash;
    MAGIC *xmg_magic;
    HV *xmg_stash;
    const reg_engine *engine_table;
    REGEXP *parent_rx;
    U32 extflags;
    I32 minlen;
    I32 minlen_ret;
    U32 gpos_offset;
    struct reg_substrs *substr_table;
    U32 group_count;
    U32 engine_flags;
    void *engine_private;
    U32 lastparen;
    U32 lastcloseparen;
    regexp_paren_pair *offs;
    char *subbeg;
    SSize_t sublen;
    U32 prefix_and_code_count; /* top 4 bits: flag-prefix length; low 28: code blocks */
} regexp;

#ifdef __cplusplus
static_assert(offsetof(regexp, names_hash) == offsetof(XPVMG, xiv_u), "integer slot");
static_assert(offsetof(regexp, xmg_stash) == offsetof(XPVMG, xmg_stash), "STASH place");
#endif

#define ReANY(rx) ((regexp *)SvANY(rx))
#define RX_ENGINE(rx) (ReANY(rx)->engine_table)
#define RX_EXTFLAGS(rx) (ReANY(rx)->extflags)
#define RX_NPARENS(rx) (ReANY(rx)->group_count)
#define RX_LASTPAREN(rx) (ReANY(rx)->lastparen)
#define RX_LASTCLOSEPAREN(rx) (ReANY(rx)->lastcloseparen)
#define RX_OFFS(rx) (ReANY(rx)->offs)
#define RX_SUBBEG(rx) (ReANY(rx)->subbeg)
#define RX_SUBLEN(rx) (ReANY(rx)->sublen)
#define RX_WRAPPED(rx) SvPVX(rx)
#define RX_WRAPLEN(rx) SvCUR(rx)
#define RX_PRE_PREFIX(rx) (ReANY(rx)->prefix_and_code_count >> 28)
#define RX_CODE_BLOCKS(rx) (ReANY(rx)->prefix_and_code_count & 0x0fffffffu)
/* The pattern's own text: after the flag prefix, before the closing parenthesis. */
#define RX_PRECOMP(rx) (RX_WRAPPED(rx) + RX_PRE_PREFIX(rx))
#define RX_PRELEN(rx) (RX_WRAPLEN(rx) - RX_PRE_PREFIX(rx) - 1)

#define RXf_PMf_MULTILINE 0x00000001u
#define RXf_PMf_SINGLELINE 0x00000002u
#define RXf_PMf_FOLD 0x00000004u
#define RXf_PMf_EXTENDED 0x00000008u
#define RXf_PMf_KEEPCOPY 0x00000010u
#define RXf_PMf_LOCALE 0x00000020u
#define RXf_PMf_STD_PMMOD_SHIFT 0 /* the pattern-op flags sit at the bottom */
#define RXf_ANCH_BOL 0x00000100u
#define RXf_ANCH_MBOL 0x00000200u
#define RXf_ANCH_SBOL 0x00000400u
#define RXf_ANCH_GPOS 0x00000800u
#define RXf_GPOS_SEEN 0x00001000u
#define RXf_GPOS_FLOAT 0x00002000u
#define RXf_LOOKBEHIND_SEEN 0x00004000u
#define RXf_EVAL_SEEN 0x00008000u
#define RXf_CANY_SEEN 0x00010000u
#define RXf_NOSCAN 0x00020000u
#define RXf_CHECK_ALL 0x00040000u
#define RXf_MATCH_UTF8 0x00100000u
#define RXf_USE_INTUIT_NOML 0x00200000u
#define RXf_USE_INTUIT_ML 0x00400000u
#define RXf_INTUIT_TAIL 0x00800000u
#define RXf_SPLIT 0x01000000u
#define RXf_COPY_DONE 0x02000000u
#define RXf_TAINTED_SEEN 0x04000000u
#define RXf_TAINTED 0x08000000u
#define RXf_START_ONLY 0x10000000u
#define RXf_SKIPWHITE 0x20000000u
#define RXf_WHITE 0x40000000u
#define RXf_NULL 0x80000000u

/* Requests of named_buff and named_buff_iter: an operation bit and a view bit. */
#define NAMED_FETCH 0x0001u
#define NAMED_STORE 0x0002u
#define NAMED_DELETE 0x0004u
#define NAMED_CLEAR 0x0008u
#define NAMED_EXISTS 0x0010u
#define NAMED_SCALAR 0x0020u
#define NAMED_FIRSTKEY 0x0040u
#define NAMED_NEXTKEY 0x0080u
#define NAMED_ONE 0x0100u
#define NAMED_ALL 0x0200u
#define NAMED_REGNAME 0x0400u
#define NAMED_REGNAMES 0x0800u
#define NAMED_REGNAMES_COUNT 0x1000u

/* Exec flags: the last argument of the exec operation. */
#define EXECf_COPY_SUBJECT 0x01u
#define EXECf_START_KNOWN 0x02u
#define EXECf_STUDIED 0x04u
#define EXECf_IGNORE_POS 0x08u
#define EXECf_REPEAT 0x10u

/* The match-wide state, saved whole around nested matches. */
typedef struct reg_state {
    U32 state_flags;
    U32 start_tmp_size;
    I32 eval_state;
    bool subject_utf8;
    char *bostr;
    char *input_pos;
    char *regeol;
    regexp_paren_pair *regoffs;
    U32 *reglastparen;
    U32 *reglastcloseparen;
    char **start_tmp; /* owned */
    MAGIC *pos_magic;
    struct pmop *outer_curpm;
    struct pmop *eval_curpm;
    char *outer_subbeg;
    STRLEN outer_sublen;
    STRLEN poscache_size;
    I32 outer_pos;
    I32 max_iter;
    I32 left_iter;
    I32 paren_size;
    char *poscache; /* owned */
    char *reg_starttry;
} reg_state;

#ifdef __cplusplus
static_assert(sizeof(reg_state) == 152, "the match state fills 19 save-stack slots");
#endif

ZORV_BEGIN_DECLS
extern reg_state ZV_reg_state;
extern const reg_engine ZV_core_reg_engine;
void Zorv_pregfree(REGEXP *rx);
void Zorv_pregfree2(REGEXP *rx);
REGEXP *Zorv_reg_temp_copy(REGEXP *dsv, REGEXP *rx);
void Zorv_regdump(const REGEXP *rx);
void Zorv_regprop(const REGEXP *rx, SV *sv, const void *node);
void Zorv_save_re_context(void);
bool Zorv_regcurly(const char *s);
REGEXP *Zorv_pregcomp(SV *pattern, U32 flags);
void Zorv_reginitcolors(void);
REGEXP *Zorv_get_re_arg(SV *sv);

void Zorv_reg_numbered_buff_fetch(REGEXP *rx, I32 paren, SV *sv);
void Zorv_reg_numbered_buff_store(REGEXP *rx, I32 paren, SV const *value);
I32 Zorv_reg_numbered_buff_length(REGEXP *rx, const SV *sv, I32 paren);
SV *Zorv_reg_named_buff(REGEXP *rx, SV *key, SV *value, U32 flags);
SV *Zorv_reg_named_buff_iter(REGEXP *rx, const SV *lastkey, U32 flags);
SV *Zorv_reg_named_buff_fetch(REGEXP *rx, SV *namesv, U32 flags);
bool Zorv_reg_named_buff_exists(REGEXP *rx, SV *key, U32 flags);
SV *Zorv_reg_named_buff_firstkey(REGEXP *rx, U32 flags);
SV *Zorv_reg_named_buff_nextkey(REGEXP *rx, U32 flags);
SV *Zorv_reg_named_buff_scalar(REGEXP *rx, U32 flags);
SV *Zorv_reg_named_buff_all(REGEXP *rx, U32 flags);
SV *Zorv_reg_qr_package(REGEXP *rx);

/* The built-in engine's compile, match, start-search, check-string and free
 * operations (the first five slots of its table). */
REGEXP *Zorv_re_compile(SV *pattern, U32 flags);
I32 Zorv_regexec_flags(REGEXP *rx, char *stringarg, char *strend, char *strbeg, I32 minend, SV *sv,
                       void *data, U32 flags);
char *Zorv_re_intuit_start(REGEXP *rx, SV *sv, char *strpos, char *strend, U32 flags,
                           struct re_scream_pos_data_s *data);
SV *Zorv_re_intuit_string(REGEXP *rx);
I32 Zorv_pregexec(REGEXP *rx, char *stringarg, char *strend, char *strbeg, I32 minend, SV *screamer,
                  U32 nosave);
void Zorv_regfree_internal(REGEXP *rx);

/* The match results a substitution frame keeps while its replacement code runs. */
void Zorv_rxres_save(UV **state, REGEXP *rx);
void Zorv_rxres_free(UV **state);
ZORV_END_DECLS

#endif
