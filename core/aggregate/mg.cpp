// Magic records: attaching and removing them, weak references, and running the
// callbacks of a value's chain.
#include <array>

#include "zorv/zorv.h"

namespace {

// Each private bit lies four places above its public twin; the shifts by 4 in this file depend on
// that layout.
constexpr U32 S_PUBLIC_OK = SVf_IOK | SVf_NOK | SVf_POK;
constexpr U32 S_PRIVATE_OK = SVp_IOK | SVp_NOK | SVp_POK;

// What a callback run takes away from its value, kept on the save stack so that
// a callback that dies still gets the value's flags restored.
struct magic_state {
    SV *mgs_sv;    // NULL once restored
    I32 mgs_ss_ix; // save-stack index just past the scheduled restore
    U32 mgs_flags; // summary bits taken away; 0 means recompute
    bool mgs_readonly;
};

// The save stack may move while callbacks run: the record is found by offset.
inline magic_state *S_state(I32 off) {
    return (magic_state *)save_alloc_ptr(off);
}

// Must run before S_save_magic pushes its destructor, so that the record lies directly below the
// restore entry and both can be popped together. The result is an offset, not a pointer.
inline I32 S_reserve_state() {
    return Zorv_save_alloc((I32)sizeof(magic_state), 0);
}

void S_restore_magic(void *arg) {
    const I32 off = (I32)(intptr_t)arg;
    magic_state *mgs = S_state(off);
    SV *sv = mgs->mgs_sv;
    // The restore can run twice: once called directly at the end of a walk, and again from the
    // save stack if entries pushed above it kept it from being dropped. The second run must change
    // nothing.
    if (!sv)
        return;
    if (SvTYPE(sv) >= SVt_PVMG && SvMAGIC(sv)) {
        if (mgs->mgs_readonly)
            SvFLAGS(sv) |= SVf_READONLY;
        // The saved bits are added to whatever the callbacks left. Zero means the chain or a skip
        // flag changed during the run, so the bits are worked out again from the records.
        if (mgs->mgs_flags)
            SvFLAGS(sv) |= mgs->mgs_flags;
        else
            Zorv_mg_magical(sv);
        if (SvGMAGICAL(sv)) {
            // A get-magical value is only privately valid, so the next read fetches again.
            const U32 pub = SvFLAGS(sv) & S_PUBLIC_OK;
            // A value with SVf_POK ends up with only SVp_POK. With no public bit set, the private
            // bits stay as they are instead of being wiped.
            if (pub)
                SvFLAGS(sv) = (SvFLAGS(sv) & ~(S_PUBLIC_OK | S_PRIVATE_OK)) | (pub << 4);
        }
    }
    mgs->mgs_sv = nullptr;
    if (mgs->mgs_ss_ix == ZV_savestack_ix) {
        // Nothing was pushed since: drop the restore entry and the state record.
        ZV_savestack_ix -= 3;
        // The three slots just dropped were the destructor entry. Below it, an allocation ends
        // with its type on top and its slot count underneath, hence the count plus 2 to remove the
        // whole record.
        if (ZV_savestack[ZV_savestack_ix - 1].any_i32 == SAVEt_ALLOC)
            ZV_savestack_ix -= ZV_savestack[ZV_savestack_ix - 2].any_i32 + 2;
    }
}

// Makes the value plain and writable while its callbacks run.
void S_save_magic(I32 off, SV *sv) {
    // Done before the flags are recorded, so that the saved read-only state is that of the value
    // after it gave up its shared key.
    if (SvIsSHAREDKEY(sv))
        Zorv_sv_force_normal_flags(sv, 0);
    // Scheduled before any flag is changed, so a callback that dies still unwinds through the
    // restore. The push may move the stack, which is why the record is looked up only afterwards.
    Zorv_save_destructor_x(S_restore_magic, (void *)(intptr_t)off);
    magic_state *mgs = S_state(off);
    mgs->mgs_sv = sv;
    mgs->mgs_ss_ix = ZV_savestack_ix;
    mgs->mgs_flags = SvFLAGS(sv) & SVs_MAGICAL;
    mgs->mgs_readonly = SvREADONLY(sv) != 0;
    SvFLAGS(sv) &= ~(SVs_MAGICAL | SVf_READONLY);
    // Callbacks should see a valid plain value: if only SVp_IOK is set, SVf_IOK is switched on
    // too. A value with some public bit already set is left alone.
    if (!(SvFLAGS(sv) & S_PUBLIC_OK))
        SvFLAGS(sv) |= (SvFLAGS(sv) & S_PRIVATE_OK) >> 4;
}

// A numbered capture variable with no other magic, read while a match of the
// built-in engine is current (or none is): the fetch only copies bytes and
// can neither die nor run code, so it needs none of the save-stack guards of
// the general walk. The flags change around it as they do there.
bool S_get_capture(SV *sv) {
    const MAGIC *const mg = SvMAGIC(sv);
    // Any doubt falls back to the general walk: a second record, another vtable, a skipped getter,
    // tainting, a reference or a shared key. Nothing has been changed yet when false is returned.
    if (!mg || !(SvFLAGS(sv) & SVs_MAGICAL) || mg->mg_moremagic || mg->mg_virtual != &ZV_vtbl_sv || (mg->mg_flags & MGf_GSKIP) ||
        ZV_tainting || (SvFLAGS(sv) & SVf_ROK) || SvIsSHAREDKEY(sv))
        return false;
    const char *const name = mg->mg_ptr;
    if (!name || *name < '1' || *name > '9')
        return false;
    I32 n = 0;
    for (const char *p = name; *p; p++) {
        if (*p < '0' || *p > '9')
            return false;
        // The limit is 214748363, the largest n for which n * 10 + 9 still fits. Anything above it
        // sticks at I32_MAX for the remaining digits, so a very long name cannot wrap round to a
        // small group number.
        n = n > (I32_MAX - 9) / 10 ? I32_MAX : n * 10 + (*p - '0');
    }
    REGEXP *const rx = ZV_curpm ? ZV_curpm->op_pmregexp : nullptr;
    if (rx && RX_ENGINE(rx) != &ZV_core_reg_engine)
        return false;
    const U32 magical = SvFLAGS(sv) & SVs_MAGICAL;
    const bool readonly = SvREADONLY(sv) != 0;
    SvFLAGS(sv) &= ~(SVs_MAGICAL | SVf_READONLY);
    if (!(SvFLAGS(sv) & S_PUBLIC_OK))
        SvFLAGS(sv) |= (SvFLAGS(sv) & S_PRIVATE_OK) >> 4;
    // Without a current match the variable reads as undefined.
    if (rx)
        Zorv_reg_numbered_buff_fetch(rx, n, sv);
    else
        Zorv_sv_setsv_flags(sv, &ZV_sv_undef, 0);
    if (readonly)
        SvFLAGS(sv) |= SVf_READONLY;
    // The magic bits come back only after the fetch has stored its value, so that store works on a
    // plain scalar. The chain was not touched, so the saved bits are still right and need no
    // recomputing.
    SvFLAGS(sv) |= magical;
    if (SvGMAGICAL(sv)) {
        const U32 pub = SvFLAGS(sv) & S_PUBLIC_OK;
        if (pub)
            SvFLAGS(sv) = (SvFLAGS(sv) & ~(S_PUBLIC_OK | S_PRIVATE_OK)) | (pub << 4);
    }
    return true;
}

// Compares addresses only and never reads through mg, so it may be asked about a record that has
// already been freed.
bool S_in_chain(const SV *sv, const MAGIC *mg) {
    for (const MAGIC *m = SvMAGIC(sv); m; m = m->mg_moremagic)
        if (m == mg)
            return true;
    return false;
}

// Where a walk goes on after mg's callback returned. The callback may have freed
// mg or the successor remembered before the call, so neither is trusted blindly.
MAGIC *S_next_after(const SV *sv, const MAGIC *mg, MAGIC *saved, bool *alive) {
    // Both pointers are only compared with the live chain. If mg is still linked, its present
    // successor is used, which picks up a record inserted behind it; if mg is gone, the remembered
    // successor counts only if it is still linked, and otherwise the walk ends.
    bool saved_seen = false;
    for (MAGIC *m = SvMAGIC(sv); m; m = m->mg_moremagic) {
        if (m == mg) {
            *alive = true;
            return m->mg_moremagic;
        }
        if (m == saved)
            saved_seen = true;
    }
    *alive = false;
    return saved_seen ? saved : nullptr;
}

// Tells magic that belongs to the variable, which a localized copy must carry, from magic that
// belongs to its current value. The listed types are the value kind; a type not listed counts as
// container magic.
bool S_is_container_magic(const MAGIC *mg) {
    switch (mg->mg_type) {
    case ZORV_MAGIC_arylen:
    case ZORV_MAGIC_rhash:
    case ZORV_MAGIC_pos:
    case ZORV_MAGIC_symtab:
    case ZORV_MAGIC_backref:
    case ZORV_MAGIC_arylen_p:
    case ZORV_MAGIC_bm:
    case ZORV_MAGIC_vstring:
    case ZORV_MAGIC_fm:
    case ZORV_MAGIC_regex_global:
    case ZORV_MAGIC_nkeys:
    case ZORV_MAGIC_collxfrm:
    case ZORV_MAGIC_qr:
    case ZORV_MAGIC_taint:
    case ZORV_MAGIC_vec:
    case ZORV_MAGIC_utf8:
    case ZORV_MAGIC_substr:
    case ZORV_MAGIC_defelem:
        return false;
    default:
        return true;
    }
}

// The table Zorv_sv_magic gives each type letter it accepts, by letter.
struct letter_row {
    // Needed beside the vtable because some accepted types, such as ZORV_MAGIC_symtab, have a null
    // one.
    bool accepted;
    const MGVTBL *vtable;
};

// Evaluated at compile time and indexed directly by the type's character code. ZORV_MAGIC_ext is
// the last index, so a row with a higher code would fail to compile. Entries without a row stay
// zeroed and therefore rejected.
constexpr std::array<letter_row, ZORV_MAGIC_ext + 1> S_make_letters() {
    std::array<letter_row, ZORV_MAGIC_ext + 1> t{};
    const struct {
        char how;
        const MGVTBL *vtable;
    } rows[] = {
        {ZORV_MAGIC_sv, &ZV_vtbl_sv},
        {ZORV_MAGIC_arylen, &ZV_vtbl_arylen},
        {ZORV_MAGIC_rhash, nullptr},
        {ZORV_MAGIC_pos, &ZV_vtbl_pos},
        {ZORV_MAGIC_symtab, nullptr},
        {ZORV_MAGIC_backref, &ZV_vtbl_backref},
        {ZORV_MAGIC_arylen_p, nullptr},
        {ZORV_MAGIC_overload, &ZV_vtbl_amagic},
        {ZORV_MAGIC_bm, &ZV_vtbl_bm},
        {ZORV_MAGIC_regdata, &ZV_vtbl_regdata},
        {ZORV_MAGIC_env, &ZV_vtbl_env},
        {ZORV_MAGIC_hints, &ZV_vtbl_hints},
        {ZORV_MAGIC_isa, &ZV_vtbl_isa},
        {ZORV_MAGIC_dbfile, nullptr},
        {ZORV_MAGIC_tied, &ZV_vtbl_pack},
        {ZORV_MAGIC_sig, &ZV_vtbl_sig},
        {ZORV_MAGIC_uvar, &ZV_vtbl_uvar},
        {ZORV_MAGIC_vstring, nullptr},
        {ZORV_MAGIC_overload_elem, &ZV_vtbl_amagicelem},
        {ZORV_MAGIC_overload_table, &ZV_vtbl_ovrld},
        {ZORV_MAGIC_regdatum, &ZV_vtbl_regdatum},
        {ZORV_MAGIC_envelem, &ZV_vtbl_envelem},
        {ZORV_MAGIC_fm, &ZV_vtbl_fm},
        {ZORV_MAGIC_regex_global, &ZV_vtbl_mglob},
        {ZORV_MAGIC_hintselem, &ZV_vtbl_hintselem},
        {ZORV_MAGIC_isaelem, &ZV_vtbl_isaelem},
        {ZORV_MAGIC_nkeys, &ZV_vtbl_nkeys},
        {ZORV_MAGIC_dbline, &ZV_vtbl_dbline},
        {ZORV_MAGIC_collxfrm, &ZV_vtbl_collxfrm},
        {ZORV_MAGIC_tiedelem, &ZV_vtbl_packelem},
        {ZORV_MAGIC_tiedscalar, &ZV_vtbl_packelem},
        {ZORV_MAGIC_qr, &ZV_vtbl_regexp},
        {ZORV_MAGIC_sigelem, &ZV_vtbl_sigelem},
        {ZORV_MAGIC_taint, &ZV_vtbl_taint},
        {ZORV_MAGIC_vec, &ZV_vtbl_vec},
        {ZORV_MAGIC_utf8, &ZV_vtbl_utf8},
        {ZORV_MAGIC_substr, &ZV_vtbl_substr},
        {ZORV_MAGIC_defelem, &ZV_vtbl_defelem},
        {ZORV_MAGIC_ext, nullptr},
    };
    for (const auto &r : rows)
        t[(size_t)r.how] = {true, r.vtable};
    return t;
}

constexpr auto S_letters = S_make_letters();

// A glob whose record holds sv in one of its slots: counting it would be a loop.
bool S_glob_holds(SV *obj, const SV *sv) {
    // A glob without a record has no slots to compare, and GvGP may only be read from a real glob.
    if (!isGV_with_GP(obj) || !GvGP((GV *)obj))
        return false;
    const GP *gp = GvGP((GV *)obj);
    return gp->gp_sv == sv || (SV *)gp->gp_hv == sv || (SV *)gp->gp_av == sv ||
           (SV *)gp->gp_cv == sv || (SV *)gp->gp_io == sv || (SV *)gp->gp_form == sv;
}

// Releases what an unlinked record owns, then the record.
void S_free_record(MAGIC *mg) {
    // Mirrors how Zorv_sv_magicext stores the name: a positive length means a private copy,
    // HEf_SVKEY a counted scalar. With other lengths the pointer is borrowed and left alone, apart
    // from the two types whose buffer is owned whatever the length.
    if (mg->mg_ptr && mg->mg_type != ZORV_MAGIC_regex_global) {
        // An empty collation key still owns its buffer (the generation in front).
        if (mg->mg_len > 0 || mg->mg_type == ZORV_MAGIC_utf8 ||
            mg->mg_type == ZORV_MAGIC_collxfrm)
            Zorv_safesysfree(mg->mg_ptr);
        else if (mg->mg_len == HEf_SVKEY)
            SvREFCNT_dec((SV *)mg->mg_ptr);
    }
    if (mg->mg_flags & MGf_REFCOUNTED)
        SvREFCNT_dec(mg->mg_obj);
    Zorv_safesysfree(mg);
}

void S_unlink(SV *sv, const MAGIC *mg) {
    // Walking the links rather than the records makes removal of the head no special case. A
    // record that is no longer in the chain leaves it unchanged.
    for (MAGIC **link = &SvMAGIC(sv); *link; link = &(*link)->mg_moremagic) {
        if (*link == mg) {
            *link = mg->mg_moremagic;
            return;
        }
    }
}

// The back-reference list of a target, or NULL.
AV *S_backref_list(SV *target) {
    // An empty slot in the auxiliary record is not final: the list may still hang on backref magic
    // from before the record existed, so the search goes on there.
    if (SvTYPE(target) == SVt_PVHV && SvOOK(target)) {
        AV *av = *Zorv_hv_backreferences_p((HV *)target);
        if (av)
            return av;
    }
    const MAGIC *mg = Zorv_mg_find(target, ZORV_MAGIC_backref);
    return mg ? (AV *)mg->mg_obj : nullptr;
}

// Clearing SVpav_REAL makes the array not count its elements. The list must not keep weak
// referrers alive, nor drop counts it never took when it is freed.
AV *S_new_backref_list() {
    AV *av = (AV *)Zorv_newSV_type(SVt_PVAV);
    SvFLAGS(av) &= ~SVpav_REAL;
    return av;
}

} // namespace

extern "C" {

/* ---- attaching and removing ---- */

MAGIC *Zorv_sv_magicext(SV *sv, SV *obj, int how, const MGVTBL *vtable, const char *name,
                        I32 namlen) {
    // Only bodies from SVt_PVMG upwards have a magic pointer. The zeroed allocation below also
    // matters: flags and mg_ptr are not set on every path.
    if (SvTYPE(sv) < SVt_PVMG)
        Zorv_sv_upgrade(sv, SVt_PVMG);
    MAGIC *mg = (MAGIC *)Zorv_safesyscalloc(1, sizeof(MAGIC));
    // New records go in front, so Zorv_mg_find sees the newest first and Zorv_mg_get can notice an
    // addition by comparing the head.
    mg->mg_moremagic = SvMAGIC(sv);
    SvMAGIC(sv) = mg;

    // These objects are stored without a count, mostly because counting them would make the value
    // keep itself alive. MGf_REFCOUNTED stays clear, which tells S_free_record not to drop a count
    // that was never taken.
    if (!obj || obj == sv || how == ZORV_MAGIC_arylen || how == ZORV_MAGIC_symtab ||
        S_glob_holds(obj, sv)) {
        mg->mg_obj = obj;
    } else {
        mg->mg_obj = SvREFCNT_inc_simple_NN(obj);
        mg->mg_flags |= MGf_REFCOUNTED;
    }
    // A handle tied to its own glob would keep itself alive.
    if (how == ZORV_MAGIC_tiedscalar && SvTYPE(sv) == SVt_PVIO && obj && SvROK(obj)) {
        SV *glob = SvRV(obj);
        if (isGV_with_GP(glob) && GvGP((GV *)glob) && (SV *)GvIOp((GV *)glob) == sv)
            Zorv_sv_rvweaken(obj);
    }

    mg->mg_type = (char)how;
    mg->mg_len = namlen;
    if (name) {
        // namlen also selects ownership: positive copies that many bytes, HEf_SVKEY means name is
        // really an SV and takes a count, and any other value stores the caller's pointer, which
        // must then outlive the record.
        if (namlen > 0)
            mg->mg_ptr = Zorv_savepvn(name, namlen);
        else if (namlen == HEf_SVKEY)
            mg->mg_ptr = (char *)SvREFCNT_inc_simple_NN((SV *)name);
        else
            mg->mg_ptr = (char *)name;
    }
    mg->mg_virtual = const_cast<MGVTBL *>(vtable);

    Zorv_mg_magical(sv);
    // With the public bits off, readers cannot use the stored value directly and have to go
    // through the get callbacks.
    if (SvGMAGICAL(sv))
        SvFLAGS(sv) &= ~S_PUBLIC_OK;
    return mg;
}

void Zorv_sv_magic(SV *sv, SV *obj, int how, const char *name, I32 namlen) {
    if (SvREADONLY(sv) && !(SvIsSHAREDKEY(sv) && SvTYPE(sv) < SVt_PVMG) &&
        ZV_curcop != &ZV_compiling && how != ZORV_MAGIC_sv && how != ZORV_MAGIC_backref &&
        how != ZORV_MAGIC_bm && how != ZORV_MAGIC_fm && how != ZORV_MAGIC_regex_global)
        Zorv_croak("%s", ZV_no_modify);

    // A type already present is not attached twice; the new object and name are then ignored.
    // Taint is searched for even without summary bits.
    if (SvMAGICAL(sv) || (how == ZORV_MAGIC_taint && SvTYPE(sv) >= SVt_PVMG)) {
        MAGIC *mg = Zorv_mg_find(sv, how);
        if (mg) {
            if (how == ZORV_MAGIC_taint) {
                // Bit 0 of mg_len is the taint state, so an existing record is switched on again
                // and its other bits are kept.
                mg->mg_len |= 1;
                SvFLAGS(sv) &= ~S_PUBLIC_OK;
            }
            return;
        }
    }

    // The range test has to come first, as it guards the table index.
    if (how < 0 || how > ZORV_MAGIC_ext || !S_letters[(size_t)how].accepted)
        Zorv_croak("Don't know how to handle magic of type \\%o", (unsigned)(U8)how);

    MAGIC *mg = Zorv_sv_magicext(sv, obj, how, S_letters[(size_t)how].vtable, name, namlen);
    // Set after attaching, because mg_len has just received namlen. The other two types have no
    // vtable, so SVs_RMG is added by hand even when other records already supply get or set bits.
    if (how == ZORV_MAGIC_taint)
        mg->mg_len = 1;
    else if (how == ZORV_MAGIC_dbfile || how == ZORV_MAGIC_ext)
        SvFLAGS(sv) |= SVs_RMG;
}

int Zorv_sv_unmagic(SV *sv, int type) {
    if (SvTYPE(sv) < SVt_PVMG || !SvMAGIC(sv))
        return 0;
    MAGIC **link = &SvMAGIC(sv);
    while (*link) {
        MAGIC *mg = *link;
        if (mg->mg_type != type) {
            link = &mg->mg_moremagic;
            continue;
        }
        *link = mg->mg_moremagic;
        // The record is already out of the chain when its free callback runs, unlike in
        // Zorv_mg_free. The link is not advanced after a removal, since it now leads to the
        // successor; thus every record of the type goes.
        const MGVTBL *vt = mg->mg_virtual;
        if (vt && vt->svt_free)
            vt->svt_free(sv, mg);
        S_free_record(mg);
    }
    // With no getter left, a privately valid value becomes publicly valid again, for example
    // SVp_NOK back to SVf_NOK. Otherwise the remaining records decide the summary bits.
    if (!SvMAGIC(sv)) {
        SvFLAGS(sv) &= ~SVs_MAGICAL;
        SvFLAGS(sv) |= (SvFLAGS(sv) & S_PRIVATE_OK) >> 4;
    } else {
        Zorv_mg_magical(sv);
    }
    return 0;
}

void Zorv_sv_taint(SV *sv) {
    Zorv_sv_magic(sv, nullptr, ZORV_MAGIC_taint, nullptr, 0);
}

/* ---- weak references ---- */

SV *Zorv_sv_rvweaken(SV *sv) {
    // An undefined value is returned untouched and without complaint; for SVt_BIND the bound value
    // is what must be defined. A defined value that is no reference croaks.
    const SV *defined = SvTYPE(sv) == SVt_BIND ? sv->sv_u.svu_bind : sv;
    if (!defined || !SvOK(defined))
        return sv;
    if (!SvROK(sv))
        Zorv_croak("Can't weaken a nonreference");
    if (SvWEAKREF(sv)) {
        Zorv_ck_warner(ZORV_WARN_MISC, "Reference is already weak");
        return sv;
    }
    SV *target = SvRV(sv);
    // The referrer is listed and marked weak before its count is dropped. That count may be the
    // last one, and a dying target needs the complete list to clear the references to it.
    Zorv_sv_add_backref(target, sv);
    SvFLAGS(sv) |= SVf_WEAKREF;
    SvREFCNT_dec(target);
    return sv;
}

void Zorv_sv_add_backref(SV *target, SV *sv) {
    // An immortal never dies, so its weak referrers need no list; magic on
    // one would outlive the arenas of this interpreter's life.
    if (SvIMMORTAL(target))
        return;
    AV *av;
    if (SvTYPE(target) == SVt_PVHV) {
        // This call panics on a hash without an auxiliary record, so a hash must have one before
        // it can be weakly referenced.
        AV **slot = Zorv_hv_backreferences_p((HV *)target);
        av = *slot;
        if (!av) {
            MAGIC *mg = Zorv_mg_find(target, ZORV_MAGIC_backref);
            if (mg && mg->mg_obj) {
                // A list from before the hash had its record moves into the record.
                av = (AV *)mg->mg_obj;
                // The slot takes over the list with its counts. Emptying the object and the vtable
                // first keeps the removal below from dropping a count or running the backref free
                // callback on a list still in use.
                mg->mg_obj = nullptr;
                mg->mg_virtual = nullptr;
                Zorv_sv_unmagic(target, ZORV_MAGIC_backref);
            } else {
                av = S_new_backref_list();
                // Matches the magic case, where creation gives one count and the record adds
                // another.
                SvREFCNT(av) = 2;
            }
            *slot = av;
        }
    } else {
        const MAGIC *mg = Zorv_mg_find(target, ZORV_MAGIC_backref);
        if (mg) {
            av = (AV *)mg->mg_obj;
        } else {
            av = S_new_backref_list();
            // Counted by the magic: one count for the record, one that kill drops.
            Zorv_sv_magic(target, (SV *)av, ZORV_MAGIC_backref, nullptr, 0);
        }
    }
    // AvMAX is the highest allocated index. With fill and maximum both 3, room for index 4 is made
    // before the store; an empty list has fill -1 and stores at 0. The element is stored without a
    // count.
    if (AvFILLp(av) >= AvMAX(av))
        Zorv_av_extend(av, (I32)AvFILLp(av) + 1);
    AvARRAY(av)[++AvFILLp(av)] = sv;
}

void Zorv_sv_del_backref(SV *target, SV *ref) {
    // The global sweep frees in arena order: the referent, or the list it
    // kept its weak referrers in, may already be gone.
    if ((ZV_in_clean_all && SvIS_FREED(target)) || SvIMMORTAL(target))
        return;
    AV *av = S_backref_list(target);
    if (ZV_in_clean_all && (!av || SvIS_FREED((SV *)av)))
        return;
    // Outside the global sweep a missing list means the referrer was never registered or the list
    // was lost, which is an internal error.
    if (!av)
        Zorv_croak("panic: del_backref");
    SV **svp = AvARRAY(av);
    SSize_t fill = AvFILLp(av);
    // The last entry fills the hole, so order is not kept: removing R from A, R, B moves B to
    // index 1 and leaves fill 1. Going downwards means the moved entry has already been checked,
    // and duplicates of ref are all removed.
    for (SSize_t i = fill; i >= 0; i--) {
        if (svp[i] == ref) {
            svp[i] = svp[fill];
            svp[fill] = nullptr;
            fill--;
        }
    }
    AvFILLp(av) = fill;
}

int Zorv_sv_kill_backrefs(SV *sv, AV *av) {
    (void)sv;
    // Freed first by the global sweep: its referrers are swept on their own.
    if (!av || SvIS_FREED((SV *)av))
        return 0;
    // The array and its fill are re-read: set magic may drop other referrers.
    for (SSize_t i = 0; i <= AvFILLp(av); i++) {
        SV *referrer = AvARRAY(av)[i];
        if (!referrer)
            continue;
        if (SvROK(referrer)) {
            // The slot is emptied before the referrer changes, so nothing run by its set magic
            // finds it here again. The pointer is cleared without dropping a count, because a weak
            // reference holds none.
            AvARRAY(av)[i] = nullptr;
            SvRV(referrer) = nullptr;
            SvOK_off(referrer);
            SvFLAGS(referrer) &= ~(SVf_WEAKREF | SVf_ROK);
            set_magic(referrer);
        } else if (SvTYPE(referrer) == SVt_PVGV || SvTYPE(referrer) == SVt_PVLV) {
            AvARRAY(av)[i] = nullptr;
            // Globs are listed for their stash pointer, not for a reference value, so only that
            // pointer is cleared.
            GvSTASH((GV *)referrer) = nullptr;
        } else {
            Zorv_croak("panic: magic_killbackrefs (flags=%lx)", (unsigned long)SvFLAGS(referrer));
        }
    }
    // Drops one of the two counts set up in Zorv_sv_add_backref; the other belongs to the holder
    // of the list.
    SvREFCNT_dec((SV *)av);
    return 0;
}

/* ---- running callbacks ---- */

int Zorv_mg_get(SV *sv) {
    if (S_get_capture(sv))
        return 0;
    const I32 mgs_ix = S_reserve_state();
    const bool was_temp = SvTEMP(sv) != 0;
    // A callback may delete the variable; the mortal count keeps it until the end.
    SvREFCNT_inc_simple_NN(sv);
    Zorv_sv_2mortal(sv);
    // Making the value mortal marks it SVs_TEMP, and a temporary's buffer may be stolen by an
    // assignment. The mark is taken off again unless the value had it before.
    if (!was_temp)
        SvFLAGS(sv) &= ~SVs_TEMP;
    S_save_magic(mgs_ix, sv);

    MAGIC *head = SvMAGIC(sv);
    MAGIC *old_head = nullptr;
    MAGIC *resume = nullptr;
    bool in_new = false;
    MAGIC *mg = head;
    while (mg) {
        MAGIC *next = mg->mg_moremagic;
        const MGVTBL *vt = mg->mg_virtual;
        if (!(mg->mg_flags & MGf_GSKIP) && vt && vt->svt_get) {
            vt->svt_get(sv, mg);
            // The callback removed the last record, so there is nothing left to walk and the saved
            // summary bits no longer apply.
            if (!SvMAGIC(sv)) {
                S_state(mgs_ix)->mgs_flags = 0;
                break;
            }
            bool alive;
            next = S_next_after(sv, mg, next, &alive);
            // A callback may set MGf_GSKIP on its own record to say the fetched value can be
            // reused. Recomputing then drops SVs_GMG if no other getter is active.
            if (alive && (mg->mg_flags & MGf_GSKIP))
                S_state(mgs_ix)->mgs_flags = 0;
        }
        mg = next;
        // Say the chain is A, B and A's callback puts N in front. B is kept in resume, A in
        // old_head, and the walk jumps to N; on reaching A it continues with B, so A does not run
        // twice.
        if (in_new) {
            if (mg == old_head) {
                in_new = false;
                // A callback of a new record may have freed the one to resume at, so it is looked
                // up in the chain before use.
                mg = resume && S_in_chain(sv, resume) ? resume : nullptr;
            }
        } else if (SvMAGIC(sv) != head) {
            // Records added at the head run before the rest of the old ones.
            S_state(mgs_ix)->mgs_flags = 0;
            resume = mg;
            old_head = head;
            head = SvMAGIC(sv);
            mg = head;
            in_new = true;
        }
    }

    // The normal way out restores directly; the save-stack entry is there for a callback that
    // dies.
    S_restore_magic((void *)(intptr_t)mgs_ix);
    if (SvREFCNT(sv) == 1) {
        // Only the mortal count is left: the variable was deleted meanwhile.
        if (SvROK(sv))
            Zorv_sv_unref_flags(sv, 0);
        SvOK_off(sv);
    }
    return 0;
}

int Zorv_mg_set(SV *sv) {
    const I32 mgs_ix = S_reserve_state();
    S_save_magic(mgs_ix, sv);
    MAGIC *mg = SvMAGIC(sv);
    while (mg) {
        MAGIC *next = mg->mg_moremagic;
        const MGVTBL *vt = mg->mg_virtual;
        // A store makes a value kept by a skipped getter out of date. The skip ends here and the
        // summary bits are recomputed, so the next read fetches again. This happens even for
        // records whose set callback is passed over below.
        if (mg->mg_flags & MGf_GSKIP) {
            mg->mg_flags &= ~MGf_GSKIP;
            S_state(mgs_ix)->mgs_flags = 0;
        }
        if (ZV_localizing == 2 && !S_is_container_magic(mg)) {
            mg = next;
            continue;
        }
        if (vt && vt->svt_set) {
            vt->svt_set(sv, mg);
            bool alive;
            // Unlike in Zorv_mg_get, records added at the head during this walk are not visited.
            next = S_next_after(sv, mg, next, &alive);
        }
        mg = next;
    }
    S_restore_magic((void *)(intptr_t)mgs_ix);
    return 0;
}

U32 Zorv_mg_length(SV *sv) {
    for (MAGIC *mg = SvMAGIC(sv); mg; mg = mg->mg_moremagic) {
        const MGVTBL *vt = mg->mg_virtual;
        // The first record with a length callback decides the result and the rest are not asked.
        // The value is made plain around the call just as for a get.
        if (vt && vt->svt_len) {
            const I32 mgs_ix = S_reserve_state();
            S_save_magic(mgs_ix, sv);
            const U32 len = vt->svt_len(sv, mg);
            S_restore_magic((void *)(intptr_t)mgs_ix);
            return len;
        }
    }
    STRLEN len;
    const char *s;
    if (SvPOK(sv)) {
        s = SvPVX_const(sv);
        len = SvCUR(sv);
    } else {
        s = Zorv_sv_2pv_flags(sv, &len, SVopt_GET_MAGIC);
    }
    // The flag is read after the conversion above, which may itself set it. A string holding one
    // two-byte character gives 1, or 2 under HINT_BYTES.
    if (SvUTF8(sv) && !(ZV_curcop && (ZV_curcop->cop_hints & HINT_BYTES)))
        return (U32)Zorv_utf8_length((const U8 *)s, (const U8 *)s + len);
    return (U32)len;
}

I32 Zorv_mg_size(SV *sv) {
    for (MAGIC *mg = SvMAGIC(sv); mg; mg = mg->mg_moremagic) {
        const MGVTBL *vt = mg->mg_virtual;
        if (vt && vt->svt_len) {
            const I32 mgs_ix = S_reserve_state();
            S_save_magic(mgs_ix, sv);
            const I32 len = (I32)vt->svt_len(sv, mg);
            S_restore_magic((void *)(intptr_t)mgs_ix);
            return len;
        }
    }
    // The size is the highest index, not a count: an empty array gives -1 and one with three
    // elements gives 2.
    if (SvTYPE(sv) == SVt_PVAV)
        return (I32)AvFILLp((AV *)sv);
    Zorv_croak("Size magic not implemented");
}

int Zorv_mg_clear(SV *sv) {
    const I32 mgs_ix = S_reserve_state();
    S_save_magic(mgs_ix, sv);
    MAGIC *mg = SvMAGIC(sv);
    while (mg) {
        MAGIC *next = mg->mg_moremagic;
        const MGVTBL *vt = mg->mg_virtual;
        if (vt && vt->svt_clear) {
            vt->svt_clear(sv, mg);
            bool alive;
            next = S_next_after(sv, mg, next, &alive);
        }
        mg = next;
    }
    S_restore_magic((void *)(intptr_t)mgs_ix);
    return 0;
}

MAGIC *Zorv_mg_find(const SV *sv, int type) {
    if (!sv || SvTYPE(sv) < SVt_PVMG)
        return nullptr;
    // Searches the records themselves and not the summary bits, so it also works while a callback
    // runs and those bits are cleared.
    for (MAGIC *mg = SvMAGIC(sv); mg; mg = mg->mg_moremagic)
        if (mg->mg_type == type)
            return mg;
    return nullptr;
}

int Zorv_mg_copy(SV *sv, SV *nsv, const char *key, I32 klen) {
    int count = 0;
    for (MAGIC *mg = SvMAGIC(sv); mg; mg = mg->mg_moremagic) {
        const MGVTBL *vt = mg->mg_virtual;
        // A copy callback takes over completely, and its return value is added to the count.
        if ((mg->mg_flags & MGf_COPY) && vt && vt->svt_copy) {
            count += vt->svt_copy(sv, mg, nsv, key, klen);
            continue;
        }
        const char type = mg->mg_type;
        // Only upper-case types pass from a container to its elements; others stay with the
        // container, as does ZORV_MAGIC_uvar.
        if (type < 'A' || type > 'Z' || type == ZORV_MAGIC_uvar)
            continue;
        SV *obj;
        // A tied container without an object of its own serves as the object, through a mortal
        // reference that need only last until the attach below.
        if (type == ZORV_MAGIC_tied)
            obj = mg->mg_obj ? mg->mg_obj : Zorv_sv_2mortal(Zorv_newRV(sv));
        else if (type == ZORV_MAGIC_regdata)
            obj = mg->mg_obj ? sv : nullptr;
        else
            obj = mg->mg_obj;
        // The element type is the lower-case form of the container type, so 'P' becomes 'p'. The
        // key becomes the name of the new record and tells its callbacks which element they serve.
        Zorv_sv_magic(nsv, obj, type - 'A' + 'a', key, klen);
        count++;
    }
    return count;
}

void Zorv_mg_localize(SV *sv, SV *nsv, bool setmagic) {
    for (MAGIC *mg = SvMAGIC(sv); mg; mg = mg->mg_moremagic) {
        if (!S_is_container_magic(mg))
            continue;
        const MGVTBL *vt = mg->mg_virtual;
        // A local callback attaches what it needs to nsv itself; otherwise the record is
        // duplicated, and Zorv_sv_magicext takes its own copy or count of the name and object.
        if ((mg->mg_flags & MGf_LOCAL) && vt && vt->svt_local)
            vt->svt_local(nsv, mg);
        else
            Zorv_sv_magicext(nsv, mg->mg_obj, mg->mg_type, vt, mg->mg_ptr, mg->mg_len);
        SvFLAGS(nsv) |= SvREADONLY(sv);
    }
    if (SvTYPE(nsv) >= SVt_PVMG && SvMAGIC(nsv)) {
        SvFLAGS(nsv) |= SvMAGICAL(sv);
        if (setmagic && SvSMAGICAL(nsv)) {
            // Lets set callbacks see that the store comes from localizing. The value is 1, not 2,
            // so Zorv_mg_set does not filter by container type.
            ZV_localizing = 1;
            Zorv_mg_set(nsv);
            ZV_localizing = 0;
        }
    }
}

int Zorv_mg_free(SV *sv) {
    MAGIC *mg;
    // The head is read afresh each time because a free callback may alter the chain. The record is
    // still linked while its callback runs, and S_unlink searches for it in case others were put
    // in front.
    while ((mg = SvMAGIC(sv)) != nullptr) {
        const MGVTBL *vt = mg->mg_virtual;
        if (vt && vt->svt_free)
            vt->svt_free(sv, mg);
        S_unlink(sv, mg);
        S_free_record(mg);
    }
    SvFLAGS(sv) &= ~SVs_MAGICAL;
    return 0;
}

void Zorv_mg_magical(SV *sv) {
    SvFLAGS(sv) &= ~SVs_MAGICAL;
    if (SvTYPE(sv) < SVt_PVMG || !SvMAGIC(sv))
        return;
    U32 bits = 0;
    for (const MAGIC *mg = SvMAGIC(sv); mg; mg = mg->mg_moremagic) {
        const MGVTBL *vt = mg->mg_virtual;
        if (!vt)
            continue;
        // A getter marked to be skipped does not make the value get-magical, so reads use the
        // stored value directly.
        if (vt->svt_get && !(mg->mg_flags & MGf_GSKIP))
            bits |= SVs_GMG;
        if (vt->svt_set)
            bits |= SVs_SMG;
        if (vt->svt_clear)
            bits |= SVs_RMG;
    }
    // A chain with neither getter nor setter still has to show as magical. A single record with a
    // null vtable leaves bits at 0 here and so gets SVs_RMG.
    if (!(bits & (SVs_GMG | SVs_SMG)))
        bits |= SVs_RMG;
    SvFLAGS(sv) |= bits;
}

} // extern "C"
