// Hash iteration, the auxiliary record, emptying, freeing and copying.
#include "aggregate/hv_inline.h"
#include "value/sv_inline.h"

namespace {

[[noreturn]] void S_bad_hash() {
    Zorv_croak("Bad hash");
}

// The key of an entry as a value: its value key, else a mortal string of its bytes.
SV *S_key_as_sv(HE *entry) {
    if (!HeKEY_hek(entry))
        return &ZV_sv_undef;
    if (HeKLEN(entry) == HEf_SVKEY)
        return HeKEY_sv(entry);
    return Zorv_newSVpvn_flags(HeKEY(entry), (STRLEN)HeKLEN(entry),
                               SVs_TEMP | (HeKUTF8(entry) ? SVf_UTF8 : 0));
}

// A mortal string value of a key: for a shared key, one that points at the
// shared bytes, as Zorv_newSVhek makes it, with its body set up directly.
inline SV *S_key_temp(HEK *hek) {
    if (HEK_LEN(hek) == HEf_SVKEY ||
        (HEK_FLAGS(hek) & (HVhek_WASUTF8 | HVhek_REHASH | HVhek_UNSHARED)))
        return Zorv_sv_2mortal(Zorv_newSVhek(hek));
    SV *const sv = zorv_new_head();
    const body_details &bd = ZV_bodies_by_type[SVt_PV];
    char *const xpv = (char *)zorv_new_body_raw(SVt_PV);
    memset(xpv, 0, bd.body_size);
    SvANY(sv) = xpv - bd.offset;
    share_hek_hek(hek);
    sv->sv_u.svu_pv = HEK_KEY(hek);
    SvCUR(sv) = (STRLEN)HEK_LEN(hek);
    SvFLAGS(sv) = SVt_PV | SVf_READONLY | SVf_FAKE | SVf_POK | SVp_POK |
                  ((HEK_FLAGS(hek) & HVhek_UTF8) ? SVf_UTF8 : 0);
    return ZORV_PUSH_TMP(sv);
}

inline bool S_is_tied(HV *hv) {
    return SvRMAGICAL(hv) && Zorv_mg_find((SV *)hv, ZORV_MAGIC_tied);
}

// A sub whose home glob is this entry's glob moves to an "__ANON__" glob, so that
// it keeps a name once the glob is gone.
bool S_anonymise_cv(const HEK *stash, SV *val) {
    if (!val || !isGV_with_GP(val) || !GvGP((GV *)val))
        return false;
    CV *cv = GvCV((GV *)val);
    // The global destruction sweep may have freed the sub before its glob.
    if (!cv || SvTYPE(cv) != SVt_PVCV || (SV *)CvGV(cv) != val)
        return false;
    GV *anongv;
    if (stash) {
        SV *gvname = Zorv_newSVpvn(HEK_KEY(stash), (STRLEN)HEK_LEN(stash));
        if (HEK_UTF8(stash))
            SvFLAGS(gvname) |= SVf_UTF8;
        Zorv_sv_catpvn_flags(gvname, "::__ANON__", 10, 0);
        anongv = Zorv_gv_fetchsv(gvname, GV_ADDMULTI, SVt_PVCV);
        SvREFCNT_dec(gvname);
    } else {
        anongv = Zorv_gv_fetchpvn_flags("__ANON__::__ANON__", 18, GV_ADDMULTI, SVt_PVCV);
    }
    CvGV(cv) = anongv;
    CvFLAGS(cv) |= CVf_ANON;
    return true;
}

void S_free_mro_meta(struct mro_meta *meta) {
    ZV_sub_generation++; // what method caches recorded for the class's address is stale
    if (meta->mro_linear_all) {
        SvREFCNT_dec((SV *)meta->mro_linear_all);
        meta->mro_linear_current = nullptr; // owned by the hash just dropped
    } else if (meta->mro_linear_current) {
        SvREFCNT_dec(meta->mro_linear_current);
    }
    if (meta->mro_nextmethod)
        SvREFCNT_dec((SV *)meta->mro_nextmethod);
    SvREFCNT_dec((SV *)meta->isa);
    Zorv_safesysfree(meta);
}

// Frees every entry but keeps the bucket array the hash had (its slots still point
// at the freed entries: the callers zero or free it). Destructors run with the
// array detached, so they see an empty hash; refilling it costs another round.
void S_hfreeentries(HV *hv) {
    HE **const orig_array = HvARRAY(hv);
    if (!orig_array)
        return;

    if (HvNAME_get(hv)) {
        for (I64 i = (I64)HvMAX(hv); i >= 0; i--)
            for (HE *entry = orig_array[i]; entry; entry = HeNEXT(entry))
                S_anonymise_cv(nullptr, HeVAL(entry));
    }

    HEK *name = nullptr;
    if (SvOOK(hv)) {
        name = HvAUX(hv)->xhv_name;
        HvAUX(hv)->xhv_name = nullptr;
    }

    int attempts = 100;
    for (;;) {
        HE *lazy = nullptr;
        struct mro_meta *meta = nullptr;
        if (SvOOK(hv)) {
            hv_aux *iter = HvAUX(hv);
            if (AV *av = iter->xhv_backreferences) {
                // Weak referrers stay reachable through '<' magic while the
                // entries go: freeing one may remove itself from the list.
                iter->xhv_backreferences = nullptr;
                SvREFCNT_dec((SV *)av);
                if (AvFILLp(av) == -1)
                    SvREFCNT_dec((SV *)av);
                else
                    Zorv_sv_magic((SV *)hv, (SV *)av, ZORV_MAGIC_backref, nullptr, 0);
                iter = HvAUX(hv);
            }
            if (iter->xhv_eiter && HvLAZYDEL(hv)) {
                HvLAZYDEL_off(hv);
                lazy = iter->xhv_eiter;
            }
            iter->xhv_riter = -1;
            iter->xhv_eiter = nullptr;
            meta = iter->xhv_mro_meta;
            iter->xhv_mro_meta = nullptr;
            SvFLAGS(hv) &= ~SVf_OOK;
        }

        HE **array = HvARRAY(hv);
        const I64 max = (I64)HvMAX(hv);
        HvARRAY(hv) = nullptr;
        HvFILL(hv) = 0;
        HvTOTALKEYS(hv) = 0;

        if (lazy)
            Zorv_hv_free_ent(hv, lazy);
        if (meta)
            S_free_mro_meta(meta);
        for (I64 i = max; i >= 0; i--) {
            HE *entry = array[i];
            while (entry) {
                HE *next = HeNEXT(entry);
                Zorv_hv_free_ent(hv, entry);
                entry = next;
            }
        }
        if (array != orig_array)
            Zorv_safesysfree(array);
        if (!HvARRAY(hv))
            break;
        if (SvOOK(hv) && HvAUX(hv)->xhv_name) {
            Zorv_unshare_hek(HvAUX(hv)->xhv_name);
            HvAUX(hv)->xhv_name = nullptr;
        }
        if (--attempts == 0)
            Zorv_die("panic: hfreeentries failed to free hash - something is repeatedly "
                     "re-creating entries");
    }

    HvARRAY(hv) = orig_array;
    if (name) {
        // The array came with a record, so there is room behind its buckets.
        SvFLAGS(hv) |= SVf_OOK;
        hv_aux *iter = HvAUX(hv);
        iter->xhv_name = name;
        iter->xhv_backreferences = nullptr;
        iter->xhv_eiter = nullptr;
        iter->xhv_riter = -1;
        iter->xhv_mro_meta = nullptr;
    }
}

void S_clear_placeholders(HV *hv, U32 items) {
    if (!HvARRAY(hv))
        return;
    U32 removed = 0;
    for (I64 i = (I64)HvMAX(hv); i >= 0 && removed < items; i--) {
        HE **first = &HvARRAY(hv)[i];
        HE **oentry = first;
        HE *entry;
        while ((entry = *oentry) && removed < items) {
            if (HeVAL(entry) != &ZV_sv_placeholder) {
                oentry = &HeNEXT(entry);
                continue;
            }
            *oentry = HeNEXT(entry);
            if (oentry == first && !*oentry)
                HvFILL(hv)--;
            if (entry == HvEITER_get(hv)) {
                HvLAZYDEL_on(hv);
            } else {
                zorv_hv_unlinked(hv, entry);
                Zorv_hv_free_ent(hv, entry);
            }
            removed++;
        }
    }
    HvTOTALKEYS(hv) -= removed;
    if (HvTOTALKEYS(hv) == 0)
        HvHASKFLAGS_off(hv);
    Zorv_hv_placeholders_set(hv, 0);
}

} // namespace

extern "C" {

hv_aux *Zorv_hv_auxinit_(HV *hv) {
    const size_t size = (HvMAX(hv) + 1) * sizeof(HE *) + sizeof(hv_aux);
    if (!HvARRAY(hv))
        HvARRAY(hv) = (HE **)Zorv_safesyscalloc(1, size);
    else
        HvARRAY(hv) = (HE **)Zorv_safesysrealloc(HvARRAY(hv), size);
    SvFLAGS(hv) |= SVf_OOK;
    hv_aux *iter = HvAUX(hv);
    iter->xhv_name = nullptr;
    iter->xhv_backreferences = nullptr;
    iter->xhv_eiter = nullptr;
    iter->xhv_riter = -1;
    iter->xhv_mro_meta = nullptr;
    return iter;
}

I32 Zorv_hv_iterinit(HV *hv) {
    if (!hv)
        S_bad_hash();
    if (SvOOK(hv)) {
        HE *entry = HvAUX(hv)->xhv_eiter;
        if (entry && HvLAZYDEL(hv)) {
            HvLAZYDEL_off(hv);
            HvAUX(hv)->xhv_eiter = nullptr;
            Zorv_hv_free_ent(hv, entry);
        }
        if (SvOOK(hv)) {
            HvAUX(hv)->xhv_riter = -1;
            HvAUX(hv)->xhv_eiter = nullptr;
        }
    } else {
        Zorv_hv_auxinit_(hv);
    }
    return (I32)HvTOTALKEYS(hv);
}

HE *Zorv_hv_iternext_flags(HV *hv, I32 flags) {
    if (!hv)
        S_bad_hash();
    if (!SvOOK(hv))
        Zorv_hv_iterinit(hv);
    HE *const oldentry = HvAUX(hv)->xhv_eiter;
    HE *entry = oldentry;

    if (SvRMAGICAL(hv)) {
        if (MAGIC *mg = Zorv_mg_find((SV *)hv, ZORV_MAGIC_tied)) {
            // One private entry per hash carries the current key as a value key;
            // marked for lazy freeing, it goes with a reset or an emptied hash
            // when the walk is left before its end.
            SV *key = Zorv_sv_newmortal();
            if (entry)
                Zorv_sv_setsv_flags(key, S_key_as_sv(entry), SVopt_STANDARD_ASSIGN);
            if (entry && HeKLEN(entry) == HEf_SVKEY) {
                SvREFCNT_dec(HeKEY_sv(entry));
                HeKEY_sv(entry) = nullptr;
            } else {
                entry = zorv_new_he();
                memset(entry, 0, sizeof(HE));
                HeKEY_hek(entry) = (HEK *)Zorv_safesyscalloc(1, ZORV_HEK_SVKEY_SIZE);
                HeKLEN(entry) = HEf_SVKEY;
                HvAUX(hv)->xhv_eiter = entry;
                HvLAZYDEL_on(hv);
            }
            Zorv_magic_nextpack((SV *)hv, mg, key);
            if (SvOK(key)) {
                HeKEY_sv(entry) = SvREFCNT_inc(key);
                return entry;
            }
            SvREFCNT_dec(HeVAL(entry));
            Zorv_safesysfree(HeKEY_hek(entry));
            zorv_del_he(entry);
            if (SvOOK(hv))
                HvAUX(hv)->xhv_eiter = nullptr;
            HvLAZYDEL_off(hv);
            return nullptr;
        }
    }

    const bool want_ph = flags & HV_ITER_WANT_PLACEHOLDERS;
    if (entry) {
        entry = HeNEXT(entry);
        if (!want_ph)
            while (entry && HeVAL(entry) == &ZV_sv_placeholder)
                entry = HeNEXT(entry);
    }
    if (want_ph ? HvTOTALKEYS(hv) : HvUSEDKEYS(hv)) {
        hv_aux *iter = HvAUX(hv);
        while (!entry) {
            if (++iter->xhv_riter > (I32)HvMAX(hv)) {
                iter->xhv_riter = -1;
                break;
            }
            entry = HvARRAY(hv)[iter->xhv_riter];
            if (!want_ph)
                while (entry && HeVAL(entry) == &ZV_sv_placeholder)
                    entry = HeNEXT(entry);
        }
    }
    // The iterator points at the new entry before a destructor of the old one runs.
    HvAUX(hv)->xhv_eiter = entry;
    if (oldentry && HvLAZYDEL(hv)) {
        HvLAZYDEL_off(hv);
        Zorv_hv_free_ent(hv, oldentry);
    }
    return entry;
}

I32 *Zorv_hv_riter_p(HV *hv) {
    if (!hv)
        S_bad_hash();
    return &(SvOOK(hv) ? HvAUX(hv) : Zorv_hv_auxinit_(hv))->xhv_riter;
}

HE **Zorv_hv_eiter_p(HV *hv) {
    if (!hv)
        S_bad_hash();
    return &(SvOOK(hv) ? HvAUX(hv) : Zorv_hv_auxinit_(hv))->xhv_eiter;
}

void Zorv_hv_riter_set(HV *hv, I32 riter) {
    if (!hv)
        S_bad_hash();
    if (SvOOK(hv))
        HvAUX(hv)->xhv_riter = riter;
    else if (riter != -1)
        Zorv_hv_auxinit_(hv)->xhv_riter = riter;
}

void Zorv_hv_eiter_set(HV *hv, HE *eiter) {
    if (!hv)
        S_bad_hash();
    if (SvOOK(hv))
        HvAUX(hv)->xhv_eiter = eiter;
    else if (eiter)
        Zorv_hv_auxinit_(hv)->xhv_eiter = eiter;
}

char *Zorv_hv_iterkey(HE *entry, I32 *retlen) {
    if (HeKLEN(entry) == HEf_SVKEY) {
        SV *sv = HeKEY_sv(entry);
        STRLEN len;
        char *p;
        if (SvPOK(sv)) {
            p = SvPVX(sv);
            len = SvCUR(sv);
        } else {
            p = Zorv_sv_2pv_flags(sv, &len, SVopt_GET_MAGIC);
        }
        *retlen = (I32)len;
        return p;
    }
    *retlen = HeKLEN(entry);
    return HeKEY(entry);
}

SV *Zorv_hv_iterkeysv(HE *entry) {
    return S_key_temp(HeKEY_hek(entry));
}

void Zorv_hv_push_kv_(HV *hv, bool dokeys, bool dovalues) {
    // The order and the skipped placeholders of Zorv_hv_iternext_flags; no code
    // runs, so the hash holds still, and the iterator ends where a whole walk
    // leaves it, reset.
    HE **const array = HvARRAY(hv);
    if (!array || !HvUSEDKEYS(hv))
        return;
    SV **sp = ZV_stack_sp;
    const STRLEN max = HvMAX(hv);
    for (STRLEN i = 0; i <= max; i++) {
        for (HE *entry = array[i]; entry; entry = HeNEXT(entry)) {
            SV *const val = HeVAL(entry);
            if (val == &ZV_sv_placeholder)
                continue;
            sp = extend_arg_stack(sp, 2);
            if (dokeys)
                *++sp = S_key_temp(HeKEY_hek(entry));
            if (dovalues)
                *++sp = val;
        }
    }
    ZV_stack_sp = sp;
}

SV *Zorv_hv_iterval(HV *hv, HE *entry) {
    if (S_is_tied(hv)) {
        SV *sv = Zorv_sv_newmortal();
        if (HeKLEN(entry) == HEf_SVKEY)
            Zorv_mg_copy((SV *)hv, sv, (const char *)HeKEY_sv(entry), HEf_SVKEY);
        else
            Zorv_mg_copy((SV *)hv, sv, HeKEY(entry), HeKLEN(entry));
        return sv;
    }
    return HeVAL(entry);
}

SV *Zorv_hv_iternextsv(HV *hv, char **key, I32 *retlen) {
    HE *he = Zorv_hv_iternext_flags(hv, 0);
    if (!he)
        return nullptr;
    *key = Zorv_hv_iterkey(he, retlen);
    return Zorv_hv_iterval(hv, he);
}

void Zorv_hv_name_set(HV *hv, const char *name, U32 len, U32 flags) {
    (void)flags;
    if (len > (U32)I32_MAX)
        Zorv_croak("panic: hv name too long (%lu)", (unsigned long)len);
    if (!SvOOK(hv) && !name)
        return;
    // Share the new name first: it may be the bytes of the old one.
    HEK *hek = name ? Zorv_share_hek(name, (I32)len, key_hash(ZV_hash_seed, name, len)) : nullptr;
    hv_aux *iter = SvOOK(hv) ? HvAUX(hv) : Zorv_hv_auxinit_(hv);
    if (iter->xhv_name)
        Zorv_unshare_hek(iter->xhv_name);
    iter->xhv_name = hek;
}

AV **Zorv_hv_backreferences_p(HV *hv) {
    return &(SvOOK(hv) ? HvAUX(hv) : Zorv_hv_auxinit_(hv))->xhv_backreferences;
}

void Zorv_hv_kill_backrefs(HV *hv) {
    if (!SvOOK(hv))
        return;
    AV *av = HvAUX(hv)->xhv_backreferences;
    if (av) {
        HvAUX(hv)->xhv_backreferences = nullptr;
        Zorv_sv_kill_backrefs((SV *)hv, av);
        SvREFCNT_dec((SV *)av);
    }
}

// A hash that only plain values fill: no entry is an object, a reference,
// magical, shared or keyed by a value, and nothing refers to the hash, weakly
// or otherwise, but its one owner. Freeing or clearing it runs no code and
// clears no weak reference: it only gives back memory.
bool Zorv_hv_plain_(HV *hv) {
    if (SvREFCNT(hv) != 1 || SvMAGICAL(hv) || SvOBJECT(hv) || HvLAZYDEL(hv) || !HvARRAY(hv))
        return false;
    if (SvOOK(hv)) {
        const hv_aux *aux = HvAUX(hv);
        if (aux->xhv_backreferences || aux->xhv_name || aux->xhv_mro_meta)
            return false;
    }
    HE **array = HvARRAY(hv);
    for (STRLEN i = 0; i <= HvMAX(hv); i++) {
        for (HE *he = array[i]; he; he = HeNEXT(he)) {
            const SV *val = HeVAL(he);
            if (HeKLEN(he) == HEf_SVKEY || !val || SvREFCNT(val) != 1 || SvTYPE(val) > SVt_PVMG ||
                (SvFLAGS(val) & (SVf_ROK | SVs_MAGICAL | SVs_OBJECT)))
                return false;
        }
    }
    return true;
}

void Zorv_hv_free_ent(HV *hv, HE *entry) {
    if (!entry)
        return;
    SV *val = HeVAL(entry);
    const HEK *name = HvNAME_HEK(hv);
    if (name && S_anonymise_cv(name, val) && GvCV((GV *)val) && !GvCVGEN((GV *)val))
        Zorv_mro_method_changed_in(hv); // a method left the class
    SvREFCNT_dec(val);
    if (HeKLEN(entry) == HEf_SVKEY) {
        SvREFCNT_dec(HeKEY_sv(entry));
        Zorv_safesysfree(HeKEY_hek(entry));
    } else if (HvSHAREKEYS(hv)) {
        Zorv_unshare_hek(HeKEY_hek(entry));
    } else {
        Zorv_safesysfree(HeKEY_hek(entry));
    }
    zorv_del_he(entry);
}

void Zorv_hv_delayfree_ent(HV *hv, HE *entry) {
    if (!entry)
        return;
    // Counter the release in Zorv_hv_free_ent: the mortal reference goes later.
    Zorv_sv_2mortal(SvREFCNT_inc(HeVAL(entry)));
    if (HeKLEN(entry) == HEf_SVKEY)
        Zorv_sv_2mortal(SvREFCNT_inc(HeKEY_sv(entry)));
    Zorv_hv_free_ent(hv, entry);
}

void Zorv_hv_clear(HV *hv) {
    if (!hv)
        return;
    if (SvREADONLY(hv) && HvARRAY(hv)) {
        // A restricted hash keeps its keys allowed, as placeholders.
        for (I64 i = (I64)HvMAX(hv); i >= 0; i--) {
            for (HE *entry = HvARRAY(hv)[i]; entry; entry = HeNEXT(entry)) {
                SV *val = HeVAL(entry);
                if (val == &ZV_sv_placeholder)
                    continue;
                if (val && SvREADONLY(val))
                    Zorv_croak("Attempt to delete readonly key '%-p' from a restricted hash",
                               Zorv_hv_iterkeysv(entry));
                I32 *placeholders = Zorv_hv_placeholders_p(hv);
                HeVAL(entry) = &ZV_sv_placeholder;
                ++*placeholders;
                SvREFCNT_dec(val);
            }
        }
    } else {
        S_hfreeentries(hv);
        Zorv_hv_placeholders_set(hv, 0);
        if (HvARRAY(hv))
            memset(HvARRAY(hv), 0, (HvMAX(hv) + 1) * sizeof(HE *));
        if (SvRMAGICAL(hv))
            Zorv_mg_clear((SV *)hv);
        HvHASKFLAGS_off(hv);
        HvREHASH_off(hv);
    }
    if (SvOOK(hv)) {
        if (HvNAME_get(hv))
            Zorv_mro_isa_changed_in(hv);
        Zorv_hv_eiter_set(hv, nullptr);
    }
}

void Zorv_hv_clear_placeholders(HV *hv) {
    const I32 items = SvMAGIC(hv) ? Zorv_hv_placeholders_get(hv) : 0;
    if (items > 0)
        S_clear_placeholders(hv, (U32)items);
}

void Zorv_hv_undef(HV *hv) {
    if (!hv)
        return;
    if (HvNAME_get(hv)) {
        if (!ZV_dirty)
            Zorv_mro_isa_changed_in(hv);
        S_hfreeentries(hv);
        if (ZV_stashcache)
            Zorv_hv_common_key_len(ZV_stashcache, HvNAME_get(hv), HvNAMELEN_get(hv),
                                   HV_ACTION_DELETE | G_DISCARD, nullptr, 0);
        Zorv_hv_name_set(hv, nullptr, 0, 0);
    } else {
        S_hfreeentries(hv);
    }
    SvFLAGS(hv) &= ~SVf_OOK;
    Zorv_safesysfree(HvARRAY(hv));
    HvARRAY(hv) = nullptr;
    HvMAX(hv) = 7;
    HvFILL(hv) = 0;
    Zorv_hv_placeholders_set(hv, 0);
    if (SvRMAGICAL(hv))
        Zorv_mg_clear((SV *)hv);
}

HV *Zorv_newHVhv(HV *ohv) {
    HV *hv = (HV *)Zorv_newSV_type(SVt_PVHV);
    if (!ohv || !HvFILL(ohv))
        return hv;

    if (!SvMAGICAL(ohv)) {
        // Same buckets, same chain order: nothing is hashed or compared. The copy
        // keeps the key mode of the original, which its key records follow.
        const STRLEN hv_max = HvMAX(ohv);
        const bool shared = HvSHAREKEYS(ohv);
        if (!shared)
            HvSHAREKEYS_off(hv);
        if (HvREHASH(ohv))
            HvREHASH_on(hv);
        HE **ents = (HE **)Zorv_safesyscalloc(hv_max + 1, sizeof(HE *));
        HE **oents = HvARRAY(ohv);
        for (STRLEN i = 0; i <= hv_max; i++) {
            HE **tail = &ents[i];
            for (HE *oent = oents[i]; oent; oent = HeNEXT(oent)) {
                HEK *ohek = HeKEY_hek(oent);
                SV *val = HeVAL(oent);
                HE *ent = zorv_new_he();
                HeVAL(ent) = (val && SvIMMORTAL(val)) ? val : Zorv_newSVsv(val);
                HeKEY_hek(ent) = shared ? Zorv_share_hek_flags_(HEK_KEY(ohek), HEK_LEN(ohek),
                                                                HEK_HASH(ohek), HEK_FLAGS(ohek))
                                        : Zorv_save_hek_flags_(HEK_KEY(ohek), HEK_LEN(ohek),
                                                               HEK_HASH(ohek), HEK_FLAGS(ohek));
                HeNEXT(ent) = nullptr;
                *tail = ent;
                tail = &HeNEXT(ent);
            }
        }
        HvMAX(hv) = hv_max;
        HvFILL(hv) = HvFILL(ohv);
        HvTOTALKEYS(hv) = HvTOTALKEYS(ohv);
        HvARRAY(hv) = ents;
        return hv;
    }

    // A magical hash is copied through its iterator, whose position survives.
    const I32 riter = HvRITER_get(ohv);
    HE *const eiter = HvEITER_get(ohv);
    STRLEN hv_max = HvMAX(ohv);
    const STRLEN hv_fill = HvFILL(ohv);
    while (hv_max && hv_max + 1 >= hv_fill * 2)
        hv_max /= 2;
    HvMAX(hv) = hv_max;
    const bool tied = S_is_tied(ohv);
    Zorv_hv_iterinit(ohv);
    while (HE *entry = Zorv_hv_iternext_flags(ohv, 0)) {
        if (tied) {
            // Value keys and no values: the copy reads each value through FETCH.
            SV *val = Zorv_newSVsv(Zorv_hv_iterval(ohv, entry));
            Zorv_hv_common(hv, HeSVKEY(entry), nullptr, 0, 0, HV_ACTION_STORE, val, 0);
            continue;
        }
        // A key hashed under the rehash seed is hashed again for the copy.
        SV *val = HeVAL(entry);
        const int kflags = HeKFLAGS(entry);
        Zorv_hv_common(hv, nullptr, HeKEY(entry), (STRLEN)HeKLEN(entry),
                       kflags & ~(HVhek_REHASH | HVhek_UNSHARED), HV_ACTION_STORE | HV_ACTION_SLOT,
                       (val && SvIMMORTAL(val)) ? val : Zorv_newSVsv(val),
                       (kflags & HVhek_REHASH) ? 0 : HeHASH(entry));
    }
    Zorv_hv_riter_set(ohv, riter);
    Zorv_hv_eiter_set(ohv, eiter);
    return hv;
}

} // extern "C"
