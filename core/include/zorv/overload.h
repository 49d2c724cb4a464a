/* Operator overloading: the overload table of a class, dispatch option bits and
 * the method numbers. */
#ifndef ZORV_OVERLOAD_H
#define ZORV_OVERLOAD_H

#include "zorv/mg.h"
#include "zorv/sv.h"

#define AMGopt_NO_RIGHT 0x1
#define AMGopt_NO_LEFT 0x2
#define AMGopt_ASSIGN 0x4
#define AMGopt_UNARY 0x8

#define AMG_BOOL 8
#define AMG_NUMERIC 9
#define AMG_STRING 10
#define AMG_COPY 12
#define AMG_NOMETHOD 29
#define AMG_DESTROY 68
/* Number of entries of ZV_AMG_names and of a table's method slots. */
#define AMG_COUNT 69

#define OVLtab_HAS_METHODS 0x1
#define OVLtab_OVERLOADS 0x2

#define FALLBACK_NEVER 1
#define FALLBACK_UNSET 2
#define FALLBACK_YES 3

/* The record held by the 'c' magic of a class stash. A class without methods
 * keeps only the fields before the method slots. */
typedef struct overload_table {
    U32 flags;
    U32 stamp;
    long generation;
    long fallback;
    CV *entries[AMG_COUNT]; /* a sub, a glob for an autoloaded DESTROY, or NULL */
} overload_table;

#define OVERLOAD_TABLE_HEAD offsetof(overload_table, entries)

ZORV_BEGIN_DECLS
extern long ZV_amagic_generation;
extern const char *const ZV_AMG_names[AMG_COUNT];
extern const U8 ZV_AMG_namelens[AMG_COUNT];

SV *Zorv_amagic_call(SV *left, SV *right, int method, int flags);
int Zorv_Gv_AMupdate(HV *stash, bool destructing);
extern long ZV_amagic_generation;
CV *Zorv_gv_handler(HV *stash, I32 id);
ZORV_END_DECLS

/* A reference whose referent belongs to a class that overloads operators. */
static inline bool sv_is_overloaded_ref(const SV *sv) {
    return SvROK(sv) && SvRV(sv) && (SvFLAGS(SvRV(sv)) & SVf_OVERLOAD);
}

#endif
