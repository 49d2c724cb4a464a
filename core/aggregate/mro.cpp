// Method resolution order: the per-class record, the depth-first linearisation,
// the registry of algorithms and the invalidation of method caches.
#include "aggregate/hv_inline.h"

extern "C" {
// S_stamp in overload.cpp adds this counter to every stamp, so one increment makes the overload
// tables of all classes stale at once.
U32 ZV_sub_generation = 1;
// Maps a class name to a hash whose keys are the names of its subclasses. While it is null,
// lookups report no subclasses and Zorv_mro_isa_changed_in records none.
HV *ZV_isarev = nullptr;
// Maps an algorithm's name to an integer scalar holding the address of its mro_alg. It must exist
// before Zorv_mro_register runs, which croaks when it is null.
HV *ZV_registered_mros = nullptr;
}

namespace {

AV *S_mro_get_linear_isa_dfs(HV *stash, I32 level);

// Algorithms are compared by address, so there has to be exactly one record for this one, and it
// must live as long as the registry and the classes that point to it.
const mro_alg dfs_alg = {S_mro_get_linear_isa_dfs, "dfs", 3, 0, 0};

inline int S_hek_flags(const HEK *hek) {
    return HEK_UTF8(hek) ? HVhek_UTF8 : 0;
}

inline HE *S_fetch_ent(HV *hv, SV *keysv, bool lval) {
    return (HE *)Zorv_hv_common(hv, keysv, nullptr, 0, 0, lval ? HV_ACTION_LVALUE : 0, nullptr, 0);
}

inline HE *S_store_hek(HV *hv, const HEK *hek, SV *val) {
    return (HE *)Zorv_hv_common(hv, nullptr, HEK_KEY(hek), (STRLEN)HEK_LEN(hek), S_hek_flags(hek),
                                HV_ACTION_STORE, val, HEK_HASH(hek));
}

inline HE *S_store_name(HV *hv, const char *name, STRLEN len, int flags, U32 hash, SV *val) {
    return (HE *)Zorv_hv_common(hv, nullptr, name, len, flags, HV_ACTION_STORE, val, hash);
}

HV *S_new_hv() {
    return (HV *)Zorv_newSV_type(SVt_PVHV);
}

// The reverse index of a class: the names of the classes that inherit from it.
HV *S_isarev_of(const HEK *name) {
    if (!ZV_isarev)
        return nullptr;
    SV **svp = (SV **)Zorv_hv_common(ZV_isarev, nullptr, HEK_KEY(name), (STRLEN)HEK_LEN(name),
                                     S_hek_flags(name), HV_ACTION_SLOT, nullptr, HEK_HASH(name));
    // An index entry starts as a plain scalar and becomes a hash in Zorv_mro_isa_changed_in.
    // Anything that is not a hash is treated as having no subclasses.
    return svp && SvTYPE(*svp) == SVt_PVHV ? (HV *)*svp : nullptr;
}

// Classes whose changes reach every class: UNIVERSAL and what it inherits from.
bool S_reaches_universal(const HEK *name, HV *isarev) {
    // The length is tested first, so memcmp does not read past a shorter name.
    if (HEK_LEN(name) == 9 && memcmp(HEK_KEY(name), "UNIVERSAL", 9) == 0)
        return true;
    // UNIVERSAL listed among the subclasses means that UNIVERSAL inherits from this class, so a
    // change here is seen everywhere too.
    return isarev &&
           Zorv_hv_common(isarev, nullptr, "UNIVERSAL", 9, 0, HV_ACTION_EXISTS, nullptr, 0);
}

// Ownership depends on mro_linear_all. While that hash exists it owns the lists and
// mro_linear_current merely borrows one of them; without it, mro_linear_current holds a reference
// of its own. Releasing both would drop the same list twice.
void S_drop_linear(mro_meta *meta) {
    if (meta->mro_linear_all) {
        SvREFCNT_dec((SV *)meta->mro_linear_all);
        meta->mro_linear_all = nullptr;
        meta->mro_linear_current = nullptr; // it lived in the hash
    } else if (meta->mro_linear_current) {
        SvREFCNT_dec(meta->mro_linear_current);
        meta->mro_linear_current = nullptr;
    }
}

// The field is cleared before the release, so the record does not point at a hash that is being
// freed.
void S_drop_isa(mro_meta *meta) {
    HV *isa = meta->isa;
    meta->isa = nullptr;
    SvREFCNT_dec((SV *)isa);
}

inline void S_clear_nextmethod(mro_meta *meta) {
    if (meta->mro_nextmethod)
        Zorv_hv_clear(meta->mro_nextmethod);
}

// Calls f with the record of every existing class named in the reverse index.
template <typename F> void S_each_subclass(HV *isarev, F f) {
    if (!isarev || !HvARRAY(isarev))
        return;
    // HvMAX is the highest bucket index rather than the number of buckets, hence the inclusive
    // bound.
    for (STRLEN i = 0; i <= HvMAX(isarev); i++) {
        for (HE *he = HvARRAY(isarev)[i]; he; he = HeNEXT(he)) {
            if (HeVAL(he) == &ZV_sv_placeholder)
                continue;
            HV *revstash = Zorv_gv_stashpvn(HeKEY(he), (U32)HeKLEN(he), 0);
            if (revstash)
                f(HvMROMETA(revstash));
        }
    }
}

// A new element of a linearisation: a shared-key string keeps sharing its key.
SV *S_copy_name(SV *sv) {
    // The characters of such a scalar lie inside a HEK, so stepping back by the header size gives
    // the HEK itself. A zero SvLEN shows that the scalar has no buffer of its own.
    if (SvIsSHAREDKEY(sv) && SvPOKp(sv) && !SvLEN(sv))
        return Zorv_newSVhek((const HEK *)(SvPVX_const(sv) - HEK_BASESIZE));
    return Zorv_newSVsv(sv);
}

// The seen-set of a class whose first parent has no ISA hash of its own.
HV *S_seen_from_list(SV **names, I32 items) {
    HV *seen = (HV *)Zorv_sv_2mortal((SV *)S_new_hv());
    S_store_name(seen, "UNIVERSAL", 9, 0, 0, &ZV_sv_undef);
    for (I32 i = 0; i < items; i++)
        Zorv_hv_common(seen, names[i], nullptr, 0, 0, HV_ACTION_STORE, &ZV_sv_undef, 0);
    return seen;
}

// Puts the class first, then each parent's own linearisation in @ISA order, dropping names already
// seen. With D inheriting from B and C, and both of those from A, the first parent gives D, B, A;
// from C's list (C, A) only C is new, so the result is D, B, A, C. The returned array belongs to
// the class record: callers must neither release nor modify it.
AV *S_mro_get_linear_isa_dfs(HV *stash, I32 level) {
    const HEK *stashhek = HvNAME_HEK(stash);
    if (!stashhek)
        Zorv_croak("Can't linearize anonymous symbol table");
    // Nothing is cached until a class is finished, so a cycle in @ISA would recurse without end.
    // The outermost call has level 0, and level 101 croaks.
    if (level > 100)
        Zorv_croak("Recursive inheritance detected in package '%s'", HEK_KEY(stashhek));

    mro_meta *meta = HvMROMETA(stash);
    // mro_linear_current belongs to the selected algorithm. A parent reached by the recursion may
    // have selected another one, and then its depth-first list can only come from the
    // per-algorithm hash.
    SV *cached = meta->mro_which == &dfs_alg ? meta->mro_linear_current : nullptr;
    if (!cached)
        cached = Zorv_mro_get_private_data(meta, &dfs_alg);
    if (cached)
        return (AV *)cached;

    // Mortal until the end, so that a die on the way leaves no partial cache.
    AV *retval = (AV *)Zorv_sv_2mortal(Zorv_newSV_type(SVt_PVAV));
    Zorv_av_push(retval, Zorv_newSVhek(stashhek));
    HV *stored = nullptr;

    SV **gvp = (SV **)Zorv_hv_common(stash, nullptr, "ISA", 3, 0, HV_ACTION_SLOT, nullptr, 0);
    AV *isa = nullptr;
    if (gvp && isGV_with_GP(*gvp) && GvGP((GV *)*gvp))
        isa = GvAV((GV *)*gvp);

    // AvFILLp is the last index, so an empty array gives -1 and takes the branch for a class
    // without parents.
    if (isa && AvFILLp(isa) >= 0) {
        // The array may change under the recursion's warnings: it is read by index.
        for (I32 i = 0; i <= AvFILLp(isa); i++) {
            SV *sv = AvARRAY(isa)[i];
            if (!sv)
                continue;
            HV *basestash = Zorv_gv_stashsv(sv, 0);
            SV **subrv_p;
            I32 subrv_items;
            HV *baseisa = nullptr;
            if (basestash) {
                AV *subrv = S_mro_get_linear_isa_dfs(basestash, level + 1);
                subrv_p = AvARRAY(subrv);
                subrv_items = (I32)AvFILLp(subrv) + 1;
                // Read after the recursive call, because that call is what fills in the parent's
                // isa hash.
                baseisa = HvMROMETA(basestash)->isa;
            } else {
                // A parent without a symbol table still counts: its name from @ISA serves as a
                // list of one element.
                subrv_p = &sv;
                subrv_items = 1;
            }
            // The first parent's list has no duplicates to remove, so it is taken over whole and
            // its names become the starting seen-set. Later parents are filtered against that set.
            if (!stored) {
                if (basestash) {
                    stored = baseisa ? (HV *)Zorv_sv_2mortal((SV *)Zorv_newHVhv(baseisa))
                                     : S_seen_from_list(subrv_p, subrv_items);
                    // The argument is the last index wanted: with one element present (index 0)
                    // and two to add, it is 2.
                    Zorv_av_extend(retval, (I32)AvFILLp(retval) + subrv_items);
                    for (I32 j = 0; j < subrv_items; j++)
                        Zorv_av_push(retval, S_copy_name(subrv_p[j]));
                } else {
                    stored = (HV *)Zorv_sv_2mortal((SV *)S_new_hv());
                    S_store_name(stored, "UNIVERSAL", 9, 0, 0, &ZV_sv_undef);
                    HE *he = (HE *)Zorv_hv_common(stored, sv, nullptr, 0, 0, HV_ACTION_STORE,
                                                  &ZV_sv_undef, 0);
                    Zorv_av_push(retval, Zorv_newSVhek(HeKEY_hek(he)));
                }
                continue;
            }
            for (I32 j = 0; j < subrv_items; j++) {
                // The lvalue fetch creates a missing entry with a fresh value, while names already
                // seen hold the address of ZV_sv_undef. Comparing addresses therefore tests and
                // inserts with a single lookup.
                HE *he = S_fetch_ent(stored, subrv_p[j], true);
                SV *val = HeVAL(he);
                if (val == &ZV_sv_undef)
                    continue; // seen already
                HeVAL(he) = &ZV_sv_undef;
                SvREFCNT_dec(val);
                Zorv_av_push(retval, Zorv_newSVhek(HeKEY_hek(he)));
            }
        }
    } else {
        stored = (HV *)Zorv_sv_2mortal((SV *)S_new_hv());
        S_store_name(stored, "UNIVERSAL", 9, 0, 0, &ZV_sv_undef);
    }

    // The finished set holds the class itself, its ancestors and UNIVERSAL. It becomes the isa
    // hash that subclasses copy as their starting set.
    S_store_hek(stored, stashhek, &ZV_sv_undef);
    // The pending mortal release will drop one reference, so one is added for the record. Clearing
    // SVs_TEMP marks the hash as no longer temporary, and it is made read-only because it is
    // shared from here on.
    SvREFCNT_inc((SV *)stored);
    SvFLAGS(stored) = (SvFLAGS(stored) & ~SVs_TEMP) | SVf_READONLY;
    // A recomputation after the algorithm switched back replaces the old set.
    S_drop_isa(meta);
    meta->isa = stored;

    SvREFCNT_inc((SV *)retval);
    SvFLAGS(retval) = (SvFLAGS(retval) & ~SVs_TEMP) | SVf_READONLY;
    // The reference added above passes to the record.
    return (AV *)Zorv_mro_set_private_data(meta, &dfs_alg, (SV *)retval);
}

// The hash of every algorithm's data, started with two buckets.
HV *S_linear_all(mro_meta *meta) {
    HV *all = S_new_hv();
    HvMAX(all) = 1;
    meta->mro_linear_all = all;
    return all;
}

inline bool S_store_alg(HV *hv, const mro_alg *which, SV *data) {
    return S_store_name(hv, which->name, which->length, which->kflags, which->hash, data) !=
           nullptr;
}

// mro::method_changed_in(classname): for code that edits a class's subs behind
// the method caches' back.
void XS_mro_method_changed_in(CV *cv) {
    // The mark lies just below the arguments. With the mark at 4 and the stack pointer at 5, ax is
    // 5 and items is 1.
    const I32 ax = pop_mark() + 1;
    const I32 items = (I32)(ZV_stack_sp - ZV_stack_base) - ax + 1;
    if (items != 1)
        Zorv_croak_xs_usage(cv, "classname");
    SV *classname = ZV_stack_base[ax];
    HV *stash = Zorv_gv_stashsv(classname, 0);
    if (!stash)
        Zorv_croak("No such class: '%-p'!", classname);
    Zorv_mro_method_changed_in(stash);
    // Moves the stack pointer back to the mark, which drops the argument and returns an empty
    // list.
    ZV_stack_sp = ZV_stack_base + ax - 1;
}

} // namespace

extern "C" {

mro_meta *Zorv_mro_meta_init(HV *stash) {
    // The record hangs off the auxiliary structure, so that is created first when the stash has
    // none.
    hv_aux *aux = (SvOOK(stash) && HvARRAY(stash)) ? HvAUX(stash) : Zorv_hv_auxinit_(stash);
    mro_meta *meta = (mro_meta *)Zorv_safesyscalloc(1, sizeof(mro_meta));
    meta->cache_gen = 1;
    meta->pkg_gen = 1;
    meta->mro_which = &dfs_alg;
    aux->xhv_mro_meta = meta;
    return meta;
}

AV *Zorv_mro_get_linear_isa(HV *stash) {
    // The record is reached through the auxiliary structure, so SvOOK has to be tested before
    // HvMROMETA is used.
    if (!SvOOK(stash))
        Zorv_croak("Can't linearize anonymous symbol table");
    mro_meta *meta = HvMROMETA(stash);
    if (!meta->mro_which)
        Zorv_croak("panic: invalid MRO!");
    return meta->mro_which->resolve(stash, 0);
}

// Returns a borrowed list, or null if this algorithm has none stored. For the selected algorithm
// it also refills mro_linear_current, which Zorv_mro_set_mro leaves empty after a switch.
SV *Zorv_mro_get_private_data(mro_meta *meta, const mro_alg *which) {
    if (!meta->mro_linear_all)
        return nullptr;
    SV **data = (SV **)Zorv_hv_common(meta->mro_linear_all, nullptr, which->name, which->length,
                                      which->kflags, HV_ACTION_SLOT, nullptr, which->hash);
    if (!data)
        return nullptr;
    if (which == meta->mro_which)
        meta->mro_linear_current = *data;
    return *data;
}

// Takes over the caller's reference to data. As long as only the selected algorithm has a list, it
// sits in mro_linear_current and no hash is made; the first list for another algorithm creates the
// hash.
SV *Zorv_mro_set_private_data(mro_meta *meta, const mro_alg *which, SV *data) {
    HV *all = meta->mro_linear_all;
    if (!all) {
        if (which == meta->mro_which) {
            SV *old = meta->mro_linear_current;
            meta->mro_linear_current = data;
            if (old != data)
                SvREFCNT_dec(old);
            return data;
        }
        all = S_linear_all(meta);
        // The current list moves into the hash together with its reference, so no count changes
        // and the field turns into a borrowed pointer.
        if (SV *current = meta->mro_linear_current)
            S_store_alg(all, meta->mro_which, current);
    }
    if (which == meta->mro_which)
        meta->mro_linear_current = data;
    if (!S_store_alg(all, which, data))
        Zorv_croak("panic: hv_store() failed in set_mro_private_data() for '%.*s' %d",
                   (int)which->length, which->name, (int)which->kflags);
    return data;
}

const mro_alg *Zorv_mro_get_from_name(SV *name) {
    if (!ZV_registered_mros)
        return nullptr;
    HE *he = S_fetch_ent(ZV_registered_mros, name, false);
    if (!he)
        return nullptr;
    return (const mro_alg *)(uintptr_t)SvUVX(HeVAL(he));
}

void Zorv_mro_register(const mro_alg *mro) {
    SV *wrapper = Zorv_newSVuv((UV)(uintptr_t)mro);
    if (!ZV_registered_mros || !S_store_alg(ZV_registered_mros, mro, wrapper)) {
        // Released before the croak, which does not return.
        SvREFCNT_dec(wrapper);
        Zorv_croak("panic: hv_store() failed in mro_register() for '%.*s' %d", (int)mro->length,
                   mro->name, (int)mro->kflags);
    }
}

void Zorv_mro_set_mro(mro_meta *meta, SV *name) {
    const mro_alg *which = Zorv_mro_get_from_name(name);
    if (!which)
        Zorv_croak("Invalid mro name: '%-p'", name);
    // Choosing the algorithm already in use must not throw away valid caches.
    if (meta->mro_which == which)
        return;
    // If the hash exists, the current list is already in it and only the pointer has to be
    // cleared.
    if (meta->mro_linear_current && !meta->mro_linear_all) {
        // Kept under the old name, where a switch back finds it.
        S_store_alg(S_linear_all(meta), meta->mro_which, meta->mro_linear_current);
    }
    meta->mro_linear_current = nullptr;
    meta->cache_gen++;
    meta->mro_which = which;
    S_clear_nextmethod(meta);
}

// Must run after @ISA changes. It discards what was derived from the old parents, for this class
// and its subclasses, and then enters the class in the index of each ancestor. Subclasses are only
// invalidated here; their lists are rebuilt on the next request.
void Zorv_mro_isa_changed_in(HV *stash) {
    const HEK *name = HvNAME_HEK(stash);
    if (!name)
        Zorv_croak("Can't call mro_isa_changed_in() on anonymous symbol table");

    mro_meta *meta = HvMROMETA(stash);
    S_drop_linear(meta);
    S_drop_isa(meta);
    meta->pkg_gen++;

    HV *isarev = S_isarev_of(name);
    if (S_reaches_universal(name, isarev)) {
        // The global counter stands in for the separate cache_gen increments of the other branch.
        ZV_sub_generation++;
        S_clear_nextmethod(meta);
        S_each_subclass(isarev, [](mro_meta *revmeta) {
            S_drop_linear(revmeta);
            S_clear_nextmethod(revmeta);
            S_drop_isa(revmeta);
        });
    } else {
        meta->cache_gen++;
        S_clear_nextmethod(meta);
        S_each_subclass(isarev, [](mro_meta *revmeta) {
            S_drop_linear(revmeta);
            revmeta->cache_gen++;
            S_clear_nextmethod(revmeta);
            S_drop_isa(revmeta);
        });
    }

    // The old list was dropped above, so this one is computed from the new @ISA.
    AV *linear = Zorv_mro_get_linear_isa(stash);
    if (!ZV_isarev)
        return;
    // Every ancestor learns of this class and of everything that inherits from it.
    for (I32 i = 1; i <= AvFILLp(linear); i++) {
        HE *he = S_fetch_ent(ZV_isarev, AvARRAY(linear)[i], true);
        SV *val = HeVAL(he);
        if (SvTYPE(val) != SVt_PVHV)
            Zorv_sv_upgrade(val, SVt_PVHV);
        HV *mroisarev = (HV *)val;
        S_store_hek(mroisarev, name, &ZV_sv_yes);
        // A class's own index is skipped because storing into it would change the hash being
        // walked.
        if (!isarev || !HvARRAY(isarev) || isarev == mroisarev)
            continue;
        for (STRLEN b = 0; b <= HvMAX(isarev); b++)
            for (HE *rev = HvARRAY(isarev)[b]; rev; rev = HeNEXT(rev))
                if (HeVAL(rev) != &ZV_sv_placeholder)
                    S_store_hek(mroisarev, HeKEY_hek(rev), &ZV_sv_yes);
    }
}

void Zorv_mro_method_changed_in(HV *stash) {
    Zorv_mro_methods_changed_in_(stash, 1);
}

// What n calls of Zorv_mro_method_changed_in do, for a run of subs added at once.
void Zorv_mro_methods_changed_in_(HV *stash, U32 n) {
    const HEK *name = HvNAME_HEK(stash);
    if (!name)
        Zorv_croak("Can't call mro_method_changed_in() on anonymous symbol table");
    HV *isarev = S_isarev_of(name);
    // The class itself gets only a pkg_gen increase, while its subclasses get cache_gen; S_stamp
    // adds both, so the overload tables of either become stale.
    HvMROMETA(stash)->pkg_gen += n;
    if (S_reaches_universal(name, isarev)) {
        ZV_sub_generation += n;
        return;
    }
    S_each_subclass(isarev, [n](mro_meta *revmeta) {
        revmeta->cache_gen += n;
        S_clear_nextmethod(revmeta);
    });
}

void Zorv_boot_core_mro(void) {
    // The registry hash has to be in place by now, or this call croaks.
    Zorv_mro_register(&dfs_alg);
    Zorv_newXS_flags("mro::method_changed_in", XS_mro_method_changed_in, "mro", "$", 0);
}

} // extern "C"
