/* The body of a compiled pattern value. */
#ifndef ZORV_REGEXP_H
#define ZORV_REGEXP_H

#include "zorv/sv.h"

typedef struct regexp_paren_pair {
    SSize_t start;
    SSize_t end;
} regexp_paren_pair;

struct reg_substr_data;

/* The leading fields follow the common body order; the engine fields after
 * STASH belong to the pattern engine. */
typedef struct regexp {
    NV xre_unused; /* not allocated */
    STRLEN xpv_cur;
    STRLEN xpv_len;
    xiv_slot xiv_u;
    MAGIC *xmg_magic;
    HV *xmg_stash;
    const reg_engine *engine;
    REGEXP *mother_re;
    U32 extflags;
    I32 minlen;
    I32 minlenret;
    U32 gofs;
    struct reg_substr_data *substrs;
    U32 nparens;
    U32 intflags;
    void *pprivate;
    U32 lastparen;
    U32 lastcloseparen;
    regexp_paren_pair *swap;
    regexp_paren_pair *offs;
    char *subbeg;
    I32 sublen;
    I32 prelen;
    const char *precomp;
    HV *paren_names;
    U32 pre_prefix_and_seen_evals; /* top 4 bits: flag-prefix length; low 28: code blocks */
    U32 refcnt;
} regexp;

#ifdef __cplusplus
static_assert(offsetof(regexp, xmg_stash) == offsetof(XPVMG, xmg_stash), "STASH place");
#endif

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
REGEXP *Zorv_reg_temp_copy(REGEXP *dsv, REGEXP *rx);
void Zorv_save_re_context(void);
bool Zorv_regcurly(const char *s);
ZORV_END_DECLS

#endif
