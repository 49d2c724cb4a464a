// Entry allocation and the key-record helpers shared by the hash files.
#ifndef ZORV_AGGREGATE_HV_INLINE_H
#define ZORV_AGGREGATE_HV_INLINE_H

#include "zorv/zorv.h"

extern "C" {
HE *Zorv_more_he_(void);
HEK *Zorv_share_hek_flags_(const char *str, I32 len, U32 hash, int flags);
// The shared table's blocks: one entry's, and all of them once the table is gone.
void Zorv_free_shared_entry_(HE *entry);
void Zorv_free_key_blocks_(void);
HEK *Zorv_save_hek_flags_(const char *str, I32 len, U32 hash, int flags);
void Zorv_hsplit_(HV *hv);
hv_aux *Zorv_hv_auxinit_(HV *hv);
// The keys, values or both of a hash that is not tied, pushed on the stack in
// the iterator's order, after Zorv_hv_iterinit (which it leaves as it is).
void Zorv_hv_push_kv_(HV *hv, bool dokeys, bool dovalues);
// Whether freeing the hash would only give back memory (see hv_iter.cpp).
bool Zorv_hv_plain_(HV *hv);
// The same of an array (see av.cpp).
bool Zorv_av_plain_(AV *av);

// Services of the magic, tie, method-order, glob and coercion code.
MAGIC *Zorv_sv_magicext(SV *sv, SV *obj, int how, const MGVTBL *vtable, const char *name,
                        I32 namlen);
void Zorv_sv_magic(SV *sv, SV *obj, int how, const char *name, I32 namlen);
int Zorv_sv_unmagic(SV *sv, int type);
int Zorv_mg_copy(SV *sv, SV *nsv, const char *key, I32 klen);
int Zorv_mg_clear(SV *sv);
int Zorv_magic_getuvar(SV *sv, MAGIC *mg);
int Zorv_magic_existspack(SV *sv, const MAGIC *mg);
int Zorv_magic_nextpack(SV *sv, MAGIC *mg, SV *key);
SV *Zorv_magic_scalarpack(HV *hv, MAGIC *mg);
int Zorv_sv_kill_backrefs(SV *sv, AV *av);
void Zorv_mro_isa_changed_in(HV *stash);
void Zorv_mro_method_changed_in(HV *stash);
GV *Zorv_gv_fetchsv(SV *name, I32 flags, svtype sv_type);
I32 Zorv_sv_true(SV *sv);
bool Zorv_sv_tainted(SV *sv);
}

// Entries come from slot 0 of the body free lists.
static inline HE *zorv_new_he() {
    HE *he = (HE *)ZV_body_roots[SVt_NULL];
    if (ZORV_UNLIKELY(he == nullptr))
        he = Zorv_more_he_();
    ZV_body_roots[SVt_NULL] = HeNEXT(he);
    return he;
}

static inline void zorv_del_he(HE *he) {
    HeNEXT(he) = (HE *)ZV_body_roots[SVt_NULL];
    ZV_body_roots[SVt_NULL] = he;
}

static inline void HeSVKEY_set(HE *he, SV *sv) {
    HeKLEN(he) = HEf_SVKEY;
    HeKEY_sv(he) = sv;
}

// Size of a key block that holds a value pointer instead of bytes.
#define ZORV_HEK_SVKEY_SIZE (HEK_BASESIZE + sizeof(SV *))

#define HvSHAREKEYS_on(hv) (SvFLAGS(hv) |= SVphv_SHAREKEYS)
#define HvSHAREKEYS_off(hv) (SvFLAGS(hv) &= ~SVphv_SHAREKEYS)
#define HvREHASH_on(hv) (SvFLAGS(hv) |= SVphv_REHASH)
#define HvREHASH_off(hv) (SvFLAGS(hv) &= ~SVphv_REHASH)
#define HvLAZYDEL_on(hv) (SvFLAGS(hv) |= SVphv_LAZYDEL)
#define HvLAZYDEL_off(hv) (SvFLAGS(hv) &= ~SVphv_LAZYDEL)
#define HvHASKFLAGS_on(hv) (SvFLAGS(hv) |= SVphv_HASKFLAGS)
#define HvHASKFLAGS_off(hv) (SvFLAGS(hv) &= ~SVphv_HASKFLAGS)

// An entry just unlinked from its chain may be the successor of a lazily deleted
// iterator entry, which must not lead the walk into a freed entry.
static inline void zorv_hv_unlinked(HV *hv, HE *entry) {
    if (HvLAZYDEL(hv) && SvOOK(hv)) {
        HE *cur = HvAUX(hv)->xhv_eiter;
        if (cur && HeNEXT(cur) == entry)
            HeNEXT(cur) = HeNEXT(entry);
    }
}

// The flag byte a key of these flags has in this hash: private copies carry
// UNSHARED, shared records (and the shared table's own) never do.
static inline U8 zorv_stored_flags(const HV *hv, int flags) {
    const bool priv = !HvSHAREKEYS(hv) && hv != ZV_strtab;
    return (U8)((flags & HVhek_MASK) | (priv ? HVhek_UNSHARED : 0));
}

#endif
