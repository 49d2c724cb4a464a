// The pointer table. Entries live on the free list of the SVt_IV body row, so
// large tables cost no allocation per entry.
#include "value/sv_inline.h"

#include "zorv/ptr_table.h"

namespace {

// Maps addresses to addresses in a hash table with chained buckets. Store and fetch share one
// lookup that compares keys by address and never reads through them, and the table does not own
// what it maps. The bucket count is a power of two, so tbl_max serves as both highest index and
// hash mask. Entries must go back through zorv_del_body_raw, which is why freeing clears first.
constexpr UV INITIAL_BUCKETS = 512;

inline UV S_hash(const void *p) {
    const UV k = (UV)(uintptr_t)p;
    // The low three bits are dropped because they are zero in addresses aligned to eight bytes.
    return (k >> 3) ^ (k >> 10) ^ (k >> 20);
}

ptr_tbl_ent *S_ptr_table_find(const ptr_table *tbl, const void *sv) {
    ptr_tbl_ent *ent = tbl->tbl_ary[S_hash(sv) & tbl->tbl_max];
    while (ent && ent->oldval != sv)
        ent = ent->next;
    return ent;
}

} // namespace

extern "C" {

ptr_table *Zorv_ptr_table_new(void) {
    ptr_table *tbl = (ptr_table *)Zorv_safesysmalloc(sizeof(ptr_table));
    tbl->tbl_max = INITIAL_BUCKETS - 1;
    tbl->tbl_items = 0;
    tbl->tbl_ary = (ptr_tbl_ent **)Zorv_safesyscalloc(INITIAL_BUCKETS, sizeof(ptr_tbl_ent *));
    return tbl;
}

void *Zorv_ptr_table_fetch(ptr_table *tbl, const void *sv) {
    const ptr_tbl_ent *ent = S_ptr_table_find(tbl, sv);
    // NULL can mean an absent key or a stored NULL.
    return ent ? ent->newval : nullptr;
}

void Zorv_ptr_table_store(ptr_table *tbl, const void *oldsv, void *newsv) {
    if (ptr_tbl_ent *ent = S_ptr_table_find(tbl, oldsv)) {
        ent->newval = newsv;
        return;
    }
    ptr_tbl_ent **head = &tbl->tbl_ary[S_hash(oldsv) & tbl->tbl_max];
    ptr_tbl_ent *ent = (ptr_tbl_ent *)zorv_new_body_raw(SVt_IV);
    ent->oldval = oldsv;
    ent->newval = newsv;
    ent->next = *head;
    *head = ent;
    tbl->tbl_items++;
    // Grow only on a collision while the load is above one per bucket.
    if (ent->next && tbl->tbl_items > tbl->tbl_max)
        Zorv_ptr_table_split(tbl);
}

void Zorv_ptr_table_split(ptr_table *tbl) {
    const UV oldsize = tbl->tbl_max + 1;
    const UV newsize = oldsize * 2;
    ptr_tbl_ent **ary = tbl->tbl_ary;
    ZorvRenew(ary, newsize, ptr_tbl_ent *);
    // The enlarged half is uninitialized until this.
    memset(ary + oldsize, 0, oldsize * sizeof(ptr_tbl_ent *));
    tbl->tbl_max = newsize - 1;
    tbl->tbl_ary = ary;
    for (UV i = 0; i < oldsize; i++) {
        ptr_tbl_ent **link = &ary[i];
        while (ptr_tbl_ent *ent = *link) {
            // Doubling adds one mask bit, so an entry stays or moves up by oldsize: hash 700 goes
            // from bucket 188 to 188 + 512.
            if ((S_hash(ent->oldval) & tbl->tbl_max) != i) {
                *link = ent->next;
                ent->next = ary[i + oldsize];
                ary[i + oldsize] = ent;
            } else {
                link = &ent->next;
            }
        }
    }
}

void Zorv_ptr_table_clear(ptr_table *tbl) {
    if (!tbl || !tbl->tbl_items)
        return;
    ptr_tbl_ent **ary = tbl->tbl_ary;
    for (UV i = tbl->tbl_max + 1; i-- > 0;) {
        ptr_tbl_ent *ent = ary[i];
        while (ent) {
            // Read before the entry is released.
            ptr_tbl_ent *next = ent->next;
            zorv_del_body_raw(SVt_IV, ent);
            ent = next;
        }
        ary[i] = nullptr;
    }
    tbl->tbl_items = 0;
}

void Zorv_ptr_table_free(ptr_table *tbl) {
    if (!tbl)
        return;
    Zorv_ptr_table_clear(tbl);
    Zorv_safesysfree(tbl->tbl_ary);
    Zorv_safesysfree(tbl);
}

} // extern "C"
