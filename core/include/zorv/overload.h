/* Operator overloading: dispatch option bits and the method numbers the core names. */
#ifndef ZORV_OVERLOAD_H
#define ZORV_OVERLOAD_H

#include "zorv/sv.h"

#define AMGopt_NO_RIGHT 0x1
#define AMGopt_NO_LEFT 0x2
#define AMGopt_ASSIGN 0x4
#define AMGopt_UNARY 0x8

#define AMG_BOOL 8
#define AMG_NUMERIC 9
#define AMG_STRING 10

ZORV_BEGIN_DECLS
SV *Zorv_amagic_call(SV *left, SV *right, int method, int flags);
int Zorv_Gv_AMupdate(HV *stash, bool destructing);
extern long ZV_amagic_generation;
ZORV_END_DECLS

/* A reference whose referent belongs to a class that overloads operators. */
static inline bool sv_is_overloaded_ref(const SV *sv) {
    return SvROK(sv) && SvRV(sv) && (SvFLAGS(SvRV(sv)) & SVf_OVERLOAD);
}

#endif
