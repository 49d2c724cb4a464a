/* Sorting arrays of value pointers with a comparison function. */
#ifndef ZORV_SORT_H
#define ZORV_SORT_H

#include "zorv/types.h"

/* Negative when the first value sorts before the second, 0 when equal. */
typedef I32 (*SVCOMPARE_t)(SV *a, SV *b);

#define SORTFLAG_DESCEND 1
#define SORTFLAG_STABLE 2
#define SORTFLAG_QSORT 4

ZORV_BEGIN_DECLS
void Zorv_sortsv(SV **array, size_t nmemb, SVCOMPARE_t cmp);
void Zorv_sortsv_flags(SV **array, size_t nmemb, SVCOMPARE_t cmp, U32 flags);

/* The comparison the descending and indirect wrappers call. */
extern SVCOMPARE_t ZV_sort_RealCmp;

ZORV_END_DECLS

#endif
