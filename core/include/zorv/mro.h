/* Method resolution order: linearisation algorithms, the per-class record and the
 * generation counters that method caches are stamped with. */
#ifndef ZORV_MRO_H
#define ZORV_MRO_H

#include "zorv/hv.h"

/* A linearisation algorithm; resolve returns an array the cache owns. */
struct mro_alg {
    AV *(*resolve)(HV *stash, I32 level);
    const char *name;
    U16 length;
    U16 kflags;
    U32 hash;
};

ZORV_BEGIN_DECLS
extern U32 ZV_sub_generation;
extern HV *ZV_isarev;
extern HV *ZV_registered_mros;

struct mro_meta *Zorv_mro_meta_init(HV *stash);
AV *Zorv_mro_get_linear_isa(HV *stash);
SV *Zorv_mro_get_private_data(struct mro_meta *meta, const struct mro_alg *which);
SV *Zorv_mro_set_private_data(struct mro_meta *meta, const struct mro_alg *which, SV *data);
const struct mro_alg *Zorv_mro_get_from_name(SV *name);
void Zorv_mro_register(const struct mro_alg *mro);
void Zorv_mro_set_mro(struct mro_meta *meta, SV *name);
void Zorv_boot_core_mro(void);
void Zorv_mro_methods_changed_in_(HV *stash, U32 n);
ZORV_END_DECLS

/* The record of a stash, created on first need. */
static inline struct mro_meta *HvMROMETA(HV *stash) {
    if ((SvFLAGS(stash) & SVf_OOK) && HvARRAY(stash) && HvAUX(stash)->xhv_mro_meta)
        return HvAUX(stash)->xhv_mro_meta;
    return Zorv_mro_meta_init(stash);
}

#endif
