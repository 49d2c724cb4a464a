/* The pointer table: a chained hash from one address to another, owning neither. */
#ifndef ZORV_PTR_TABLE_H
#define ZORV_PTR_TABLE_H

#include "zorv/types.h"

struct ptr_tbl_ent {
    struct ptr_tbl_ent *next;
    const void *oldval;
    void *newval;
};

typedef struct ptr_table {
    struct ptr_tbl_ent **tbl_ary;
    UV tbl_max; /* bucket count - 1 */
    UV tbl_items;
} ptr_table;

#ifdef __cplusplus
static_assert(sizeof(struct ptr_tbl_ent) == 3 * sizeof(void *), "an entry is three words");
#endif

ZORV_BEGIN_DECLS
ptr_table *Zorv_ptr_table_new(void);
void *Zorv_ptr_table_fetch(ptr_table *tbl, const void *sv);
void Zorv_ptr_table_store(ptr_table *tbl, const void *oldsv, void *newsv);
void Zorv_ptr_table_split(ptr_table *tbl);
void Zorv_ptr_table_clear(ptr_table *tbl);
void Zorv_ptr_table_free(ptr_table *tbl);
ZORV_END_DECLS

#endif
