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

ZORV_BEGIN_DECLS
REGEXP *Zorv_reg_temp_copy(REGEXP *dsv, REGEXP *rx);
ZORV_END_DECLS

#endif
