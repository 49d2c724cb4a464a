// Value assignment: one scalar's contents copied into another, by source type.
#include "value/sv_inline.h"

namespace {

// Null when no op is running; the two croak helpers then leave out the "in ..." part of their
// messages.
inline const char *S_current_op_name() {
    return ZV_op ? OP_NAME(ZV_op) : nullptr;
}

// Null without a current cop. S_mark_imported_all compares the result by pointer, so a glob that
// has a stash then counts as assigned from outside.
inline HV *S_current_package() {
    return ZV_curcop ? CopSTASH(ZV_curcop) : nullptr;
}

// Frees a string buffer the value owns, undoing a front chop first.
inline void S_free_own_buffer(SV *sv) {
    if (!SvPVX(sv))
        return;
    // A chopped PVX points past the address the allocator handed out, so the chop is undone before
    // the pointer can be freed.
    if (SvOOK(sv))
        Zorv_sv_backoff(sv);
    // A zero SvLEN means the value does not own its bytes, as with a shared key. PVX, LEN and CUR
    // keep their stale values here; callers overwrite them.
    if (SvLEN(sv))
        Zorv_safesysfree(SvPVX(sv));
}

inline bool S_name_is_isa(const GV *gv) {
    const HEK *hek = GvNAME_HEK(gv);
    return hek && HEK_LEN(hek) == 3 && memcmp(HEK_KEY(hek), "ISA", 3) == 0;
}

inline bool S_is_shared_key(const SV *sv) {
    return SvIsSHAREDKEY(sv) && SvTYPE(sv) <= SVt_PVMG && !SvLEN(sv);
}

inline void S_taint_if_source_tainted(SV *dsv, SV *ssv) {
    if (SvMAGICAL(ssv) && Zorv_sv_tainted(ssv))
        taint_value(dsv);
}

// Imports are marked unless the assignment happens inside the glob's own package.
inline void S_mark_imported_all(GV *gv) {
    // Comparing with the whole mask lets a glob that has just some of the import bits receive the
    // rest.
    if ((GvFLAGS(gv) & GVf_IMPORTED) != GVf_IMPORTED && S_current_package() != GvSTASH(gv))
        GvFLAGS(gv) |= GVf_IMPORTED;
}

ZORV_NORETURN void S_bizarre_copy(SV *ssv) {
    if (const char *op = S_current_op_name())
        Zorv_croak("Bizarre copy of %s in %s", Zorv_sv_reftype(ssv, 0), op);
    Zorv_croak("Bizarre copy of %s", Zorv_sv_reftype(ssv, 0));
}

ZORV_NORETURN void S_cannot_copy_to(SV *dsv) {
    if (const char *op = S_current_op_name())
        Zorv_croak("Cannot copy to %s in %s", Zorv_sv_reftype(dsv, 0), op);
    Zorv_croak("Cannot copy to %s", Zorv_sv_reftype(dsv, 0));
}

// *dst = *src: dst shares src's glob record.
void S_glob_assign_glob(SV *dsv, SV *ssv, svtype dtype) {
    // A value that is not a glob yet becomes a fake one (a later plain write undoes it).
    if (dtype != SVt_PVGV || !isGV_with_GP(dsv)) {
        // dtype is the type before the upgrade; a body below SVt_PV has no string slots to release
        // or clear.
        if (dtype >= SVt_PV) {
            S_free_own_buffer(dsv);
            SvPVX(dsv) = nullptr;
            SvLEN(dsv) = 0;
            SvCUR(dsv) = 0;
        }
        Zorv_sv_upgrade(dsv, SVt_PVGV);
        SvOK_off(dsv);
        SvFLAGS(dsv) |= SVp_SCREAM;
        // The stash pointer takes no reference count; dsv is registered with the stash as a back
        // reference instead.
        GvSTASH(dsv) = GvSTASH(ssv);
        if (GvSTASH(dsv))
            Zorv_sv_add_backref((SV *)GvSTASH(dsv), dsv);
        const HEK *name = GvNAME_HEK(ssv);
        Zorv_gv_name_set((GV *)dsv, HEK_KEY(name), (U32)HEK_LEN(name), GV_ADD);
        // This flag lets Zorv_sv_force_normal_flags turn the value back through Zorv_sv_unglob_. A
        // glob without it stays a glob.
        SvFLAGS(dsv) |= SVf_FAKE;
    }

    // A cached method must not travel into another glob; a real sub is a method change.
    bool method_changed = false;
    if (GP *sgp = GvGP(ssv)) {
        // A non-zero gp_cvgen marks gp_cv as a cached method. It is dropped from the source's own
        // record, because that same record is about to be shared.
        if (sgp->gp_cvgen) {
            SvREFCNT_dec((SV *)sgp->gp_cv);
            sgp->gp_cv = nullptr;
            sgp->gp_cvgen = 0;
        } else if (sgp->gp_cv) {
            method_changed = true;
        }
    }
    // Losing a real sub from the destination changes method lookup too. This has to be read before
    // Zorv_gp_free gives up the old record.
    if (GP *dgp = GvGP(dsv); dgp && dgp->gp_cv && !dgp->gp_cvgen)
        method_changed = true;
    const bool isa_changed = S_name_is_isa((GV *)dsv);

    // Releasing before taking the new reference works because dsv and ssv are different globs: the
    // callers turn away the identical case. A record that both already share is still held by ssv.
    Zorv_gp_free((GV *)dsv);
    SvOK_off(dsv);
    SvFLAGS(dsv) |= SVp_SCREAM;
    // The intro mark is used up here; left set, it would send the next reference assignment down
    // the localising path of S_glob_assign_ref.
    GvFLAGS(dsv) &= ~(STRLEN)GVf_INTRO;
    GvGP(dsv) = Zorv_gp_ref(GvGP(ssv));

    S_taint_if_source_tainted(dsv, ssv);
    S_mark_imported_all((GV *)dsv);
    GvFLAGS(dsv) |= GVf_MULTI;

    HV *stash = GvSTASH(dsv);
    if (!stash)
        return;
    // An @ISA glob reports the isa change alone, even when method_changed is set as well.
    if (isa_changed)
        Zorv_mro_isa_changed_in(stash);
    else if (method_changed)
        Zorv_mro_method_changed_in(stash);
}

// *dst = \thing: the referent goes into the glob slot of its type.
void S_glob_assign_ref(SV *dsv, SV *ssv) {
    GV *gv = (GV *)dsv;
    // This count ends up owned by the slot. Taking it first protects r when the slot already holds
    // it: a count of 1 goes to 2 here and back to 1 when old is dropped.
    SV *r = SvREFCNT_inc(SvRV(ssv));
    GP *gp = GvGP(gv);
    const bool intro = GvFLAGS(gv) & GVf_INTRO;
    if (intro) {
        GvFLAGS(gv) &= ~(STRLEN)GVf_INTRO;
        gp->gp_line = ZV_curcop ? CopLINE(ZV_curcop) : 0;
        gp->gp_egv = gv;
    }
    GvFLAGS(gv) |= GVf_MULTI;

    const svtype rtype = SvTYPE(r);
    // location is the slot to overwrite and import_flag the bit that marks it as imported. Zero
    // means the slot has no such bit, as for handles and formats.
    SV **location;
    U32 import_flag;
    switch (rtype) {
    case SVt_PVCV:
        location = (SV **)&gp->gp_cv;
        import_flag = GVf_IMPORTED_CV;
        break;
    case SVt_PVHV:
        location = (SV **)&gp->gp_hv;
        import_flag = GVf_IMPORTED_HV;
        break;
    case SVt_PVAV:
        location = (SV **)&gp->gp_av;
        import_flag = GVf_IMPORTED_AV;
        break;
    case SVt_PVIO:
        location = (SV **)&gp->gp_io;
        import_flag = 0;
        break;
    case SVt_PVFM:
        location = (SV **)&gp->gp_form;
        import_flag = 0;
        break;
    // A referent type without a case of its own lands in the scalar slot.
    default:
        location = &gp->gp_sv;
        import_flag = GVf_IMPORTED_SV;
        break;
    }

    SV *old = nullptr;
    if (intro) {
        // A cached method must not be saved as the old value: gp_cvgen is zeroed below, so once
        // restored it would pass for a real sub.
        if (rtype == SVt_PVCV && gp->gp_cvgen) {
            SvREFCNT_dec((SV *)gp->gp_cv);
            gp->gp_cv = nullptr;
            gp->gp_cvgen = 0;
        }
        Zorv_save_generic_svref(location); // the old value comes back at scope exit
    } else {
        // Filled just for a lasting overwrite. When localising, old stays null and the save stack
        // looks after the previous value.
        old = *location;
    }

    // Assigning the sub that is already there skips the warning and the cache reset, unless it was
    // there as a cached method and now becomes a real entry.
    if (rtype == SVt_PVCV && (*location != r || gp->gp_cvgen)) {
        if (CV *cv = (CV *)*location) {
            // Cached methods and subs with neither a body nor an XSUB are replaced silently.
            if (!gp->gp_cvgen && (CvROOT(cv) || CvXSUB(cv))) {
                SV *const old_const = Zorv_cv_const_sv(cv);
                SV *const new_const = Zorv_cv_const_sv((CV *)r);
                // The same constant object on both sides is silent. Otherwise the enabled category
                // warns for every redefinition, while a constant that becomes a normal sub or
                // changes value warns regardless. Replacing constant 3 by a different object
                // holding 3 needs the category; replacing it by 4 does not.
                if (!(old_const && new_const && old_const == new_const) &&
                    (Zorv_ckwarn(ZORV_WARN_REDEFINE) ||
                     (old_const && (!new_const || Zorv_sv_cmp(old_const, new_const))))) {
                    HV *stash = GvSTASH(gv);
                    const char *pkg = stash ? HvNAME_get(stash) : nullptr;
                    const GV *named = gp->gp_egv ? gp->gp_egv : gv;
                    const char *name = HEK_KEY(GvNAME_HEK(named));
                    Zorv_warner(ZORV_WARN_REDEFINE,
                                old_const ? "Constant subroutine %s::%s redefined"
                                          : "Subroutine %s::%s redefined",
                                pkg ? pkg : "__ANON__", name);
                }
            }
            // A sub's string slot holds its prototype, so SvPOK(r) tells whether the new sub has
            // one; null and 0 stand for none.
            if (!intro)
                Zorv_cv_ckproto_len(cv, gv, SvPOK(r) ? SvPVX_const(r) : nullptr,
                                    SvPOK(r) ? SvCUR(r) : 0);
        }
        // From here on the slot counts as a real sub. The tests above still needed the old value.
        gp->gp_cvgen = 0;
        GvFLAGS(gv) |= GVf_ASSUMECV;
        if (GvSTASH(gv))
            Zorv_mro_method_changed_in(GvSTASH(gv));
    }

    *location = r;
    if (import_flag && !(GvFLAGS(gv) & import_flag) && S_current_package() != GvSTASH(gv))
        GvFLAGS(gv) |= import_flag;

    // The array gets isa magic tied to this glob, and the package's isa data is reset at once
    // because the assignment itself has already replaced the parents.
    if (rtype == SVt_PVAV && S_name_is_isa(gv)) {
        Zorv_sv_magic(r, dsv, ZORV_MAGIC_isa, nullptr, 0);
        if (GvSTASH(gv))
            Zorv_mro_isa_changed_in(GvSTASH(gv));
    }
    // Dropped after the slot holds r, so that anything the release triggers finds the new value in
    // place.
    SvREFCNT_dec(old);
    S_taint_if_source_tainted(dsv, ssv);
}

void S_setsv_general(SV *dsv, SV *ssv, I32 flags);

// The string of ssv (with its numbers) into dsv, which has a string slot already.
void S_copy_string(SV *dsv, SV *ssv, U32 sflags, I32 flags) {
    // Old number flags go first and are added back from sflags. That is the caller's snapshot, so
    // it still describes the source after the buffer-taking branch has cleared ssv's flags.
    SvPOK_only(dsv);
    const STRLEN len = SvCUR(ssv);
    if ((flags & SVopt_SHARE_KEYS) && S_is_shared_key(ssv) &&
        !(SvFLAGS(dsv) &
          (SVs_OBJECT | SVs_MAGICAL | SVf_FAKE | SVf_OOK | SVf_BREAK | SVf_READONLY))) {
        S_free_own_buffer(dsv);
        // The key header lies just before the characters, hence the subtraction. The count taken
        // here is given back by Zorv_unshare_hek when Zorv_sv_force_normal_flags makes a private
        // copy.
        share_hek_hek((HEK *)(SvPVX(ssv) - offsetof(HEK, hek_key)));
        SvPVX(dsv) = SvPVX(ssv);
        SvCUR(dsv) = len;
        SvLEN(dsv) = 0;
        // This pair of flags with a zero LEN is how a shared key is recognised later; a write must
        // go through the thinkfirst check first.
        SvFLAGS(dsv) |= SVf_READONLY | SVf_FAKE;
    } else if ((sflags & (SVs_TEMP | SVf_OOK)) == SVs_TEMP && !(flags & SVopt_NO_STEAL) &&
               SvREFCNT(ssv) == 1 && SvLEN(ssv) && !(ZV_op && ZV_op->op_type == OP_AASSIGN)) {
        // A mortal nobody else holds gives up its buffer.
        S_free_own_buffer(dsv);
        // The pointer can be adopted as it is: the source has no front chop, so PVX is the start
        // of the allocation, and a non-zero LEN shows that ssv owns it. Under OP_AASSIGN the bytes
        // are copied instead.
        SvPVX(dsv) = SvPVX(ssv);
        SvCUR(dsv) = len;
        SvLEN(dsv) = SvLEN(ssv);
        // If dsv still counted as a temporary, a later assignment from it could take the buffer
        // away again.
        SvFLAGS(dsv) &= ~SVs_TEMP;
        // ssv is left undefined and without a buffer, so freeing it cannot release the bytes dsv
        // now owns.
        SvOK_off(ssv);
        SvPVX(ssv) = nullptr;
        SvLEN(ssv) = 0;
        SvCUR(ssv) = 0;
        SvFLAGS(ssv) &= ~SVs_TEMP;
    } else {
        // One extra byte for the terminator: a 3-byte string asks for 4. An empty source skips the
        // move, as its pointer may be null.
        char *d = sv_room(dsv, len + 1);
        if (len)
            memmove(d, SvPVX_const(ssv), len);
        SvCUR(dsv) = len;
        d[len] = '\0';
    }
    // Both callers have already upgraded dsv for what the source holds, so the number slots exist.
    // Testing the private flags also carries over numbers that lack the public flag.
    if (sflags & SVp_NOK)
        SvNVX(dsv) = SvNVX(ssv);
    if (sflags & SVp_IOK) {
        SvIVX(dsv) = SvIVX(ssv);
        if (sflags & SVf_IVisUV)
            SvFLAGS(dsv) |= SVf_IVisUV;
    }
    SvFLAGS(dsv) |= sflags & (SVf_IOK | SVp_IOK | SVf_NOK | SVp_NOK | SVf_UTF8);
    if (sflags & SVs_MAGICAL) {
        // Of the source's magic, just the v-string record is copied here; it goes with the string
        // contents, not with the variable.
        if (const MAGIC *mg = Zorv_mg_find(ssv, ZORV_MAGIC_vstring)) {
            Zorv_sv_magic(dsv, nullptr, ZORV_MAGIC_vstring, mg->mg_ptr, mg->mg_len);
            SvFLAGS(dsv) |= SVs_RMG;
        }
    }
}

} // namespace

extern "C" {

// Tries the cheap copies first and leaves the rest to S_setsv_general. A shortcut must therefore
// either finish the whole copy and return, or leave dsv untouched.
void Zorv_sv_setsv_flags(SV *dsv, SV *ssv, I32 flags) {
    // The code below relies on two distinct values: it clears dsv's flags and may free its buffer
    // before reading ssv.
    if (dsv == ssv)
        return;
    // The common copies: a plain string, integer or double into a plain scalar,
    // which takes the source's body type first when it has fewer slots.
    if (ssv && !(SvFLAGS(dsv) & (SVf_THINKFIRST | SVs_MAGICAL))) {
        const U32 sflags = SvFLAGS(ssv);
        const svtype stype = SvTYPE(ssv);
        const svtype dtype = SvTYPE(dsv);
        // One masked comparison asks for a string and rules out references, magic and SVf_FAKE.
        // Shared keys carry SVf_FAKE, so they take the general road, where S_copy_string can still
        // share them.
        if ((sflags & (SVp_POK | SVf_ROK | SVs_MAGICAL | SVf_FAKE)) == SVp_POK && stype >= SVt_PV &&
            stype <= SVt_PVNV && dtype <= SVt_PVNV && dtype != SVt_BIND) {
            if (dtype < stype)
                Zorv_sv_upgrade(dsv, stype);
            S_copy_string(dsv, ssv, sflags, flags);
            return;
        }
        if (sv_setsv_plain_number(dsv, ssv))
            return;
        // A plain reference into a scalar with no body or a bodyless integer:
        // the copy is strong whatever the source.
        if (stype == SVt_IV && (sflags & (SVf_ROK | SVs_MAGICAL)) == SVf_ROK &&
            dtype <= SVt_IV) {
            // The body address of a bodyless integer is worked out from its own head, so it is
            // computed for dsv and not copied from ssv.
            SvANY(dsv) = zorv_iv_body_of(dsv);
            SvFLAGS(dsv) = (SvFLAGS(dsv) & ~(U32)(SVTYPEMASK | SVf_OK | SVf_IVisUV)) | SVt_IV |
                           SVf_ROK;
            SvRV(dsv) = SvREFCNT_inc(SvRV(ssv));
            return;
        }
        // A new scalar gets the bodyless integer or the double body directly,
        // also from a bigger body that holds just that one number: a copy
        // of a target that once held both kinds stays small.
        if (dtype == SVt_NULL && stype <= SVt_PVNV) {
            // The flags must match exactly. A source with a PVNV body but just the integer flags
            // becomes a bodyless integer; one with both integer and double flags matches neither
            // test.
            const U32 forms = sflags & (SVf_OK | SVf_ROK | SVs_MAGICAL);
            if (forms == (SVf_IOK | SVp_IOK) && stype != SVt_NV) {
                // Type and body pointer come before the value, since SvIVX writes through the body
                // pointer.
                SvFLAGS(dsv) = (SvFLAGS(dsv) & ~(U32)SVTYPEMASK) | SVt_IV;
                SvANY(dsv) = zorv_iv_body_of(dsv);
                SvIOK_only(dsv);
                SvIVX(dsv) = SvIVX(ssv);
                // Added after SvIOK_only has set the plain integer state. Without it a large
                // unsigned value would read as negative: in 64 bits, 18446744073709551615 as -1.
                SvFLAGS(dsv) |= sflags & SVf_IVisUV;
                return;
            }
            if (forms == (SVf_NOK | SVp_NOK) && stype >= SVt_NV) {
                SvANY(dsv) = zorv_new_body_raw(SVt_NV);
                SvFLAGS(dsv) = (SvFLAGS(dsv) & ~(U32)SVTYPEMASK) | SVt_NV;
                SvNVX(dsv) = SvNVX(ssv);
                SvNOK_only(dsv);
                return;
            }
        }
        // The same two shapes with a looser test: the public number flag is enough here, where the
        // block above wants the exact set.
        if (dtype == SVt_NULL) {
            if (stype == SVt_IV && (sflags & (SVf_IOK | SVf_ROK)) == SVf_IOK) {
                SvFLAGS(dsv) = (SvFLAGS(dsv) & ~(U32)SVTYPEMASK) | SVt_IV;
                SvANY(dsv) = zorv_iv_body_of(dsv);
                SvIOK_only(dsv);
                SvIVX(dsv) = SvIVX(ssv);
                SvFLAGS(dsv) |= sflags & SVf_IVisUV;
                return;
            }
            if (stype == SVt_NV && (sflags & SVf_NOK)) {
                SvANY(dsv) = zorv_new_body_raw(SVt_NV);
                SvFLAGS(dsv) = (SvFLAGS(dsv) & ~(U32)SVTYPEMASK) | SVt_NV;
                SvNVX(dsv) = SvNVX(ssv);
                SvNOK_only(dsv);
                return;
            }
        }
    }
    S_setsv_general(dsv, ssv, flags);
}

} // extern "C"

namespace {

// Kept out of line so that the common copy above needs no frame of its own.
[[gnu::noinline]] void S_setsv_general(SV *dsv, SV *ssv, I32 flags) {
    // Checked before dsv is written to. A null or freed source is shown as undef, so the message
    // does not read a dead value.
    if (ZORV_UNLIKELY(SvIS_FREED(dsv))) {
        SV *shown = ssv && !SvIS_FREED(ssv) ? ssv : &ZV_sv_undef;
        Zorv_croak("panic: attempt to copy value %-p to a freed scalar %p", (void *)shown,
                   (void *)dsv);
    }
    if (!ssv)
        ssv = &ZV_sv_undef;
    // May drop a reference, undo a fake glob or pattern, or detach a shared key. It can change
    // dsv's type, which is why the types are read after it.
    SV_CHECK_THINKFIRST(dsv, SVopt_WILL_OVERWRITE);
    // Tested after the step above because dsv may have held the last reference to ssv, so that
    // dropping it freed the source.
    if (ZORV_UNLIKELY(SvIS_FREED(ssv)))
        Zorv_croak("panic: attempt to copy freed scalar %p to %p", (void *)ssv, (void *)dsv);

    // A v-string's magic describes its old contents.
    if (SvMAGICAL(dsv) && Zorv_mg_find(dsv, ZORV_MAGIC_vstring))
        Zorv_mg_free(dsv);

    svtype stype = SvTYPE(ssv);
    svtype dtype = SvTYPE(dsv);

    // First stage: upgrade dst for what src holds; plain numbers are done here.
    switch (stype) {
    case SVt_NULL:
    undef_source:
        // Aggregates have no undefined state: their flag bits mean other things.
        if (dtype != SVt_PVGV && dtype != SVt_PVAV && dtype != SVt_PVHV) {
            SvOK_off(dsv);
            return;
        }
        // The second stage deals with these: a real glob gives a warning, an array or hash croaks.
        break;
    case SVt_IV:
        if (SvIOK(ssv)) {
            switch (dtype) {
            case SVt_NULL:
                Zorv_sv_upgrade(dsv, SVt_IV);
                break;
            case SVt_NV:
            case SVt_PV:
                Zorv_sv_upgrade(dsv, SVt_PVIV);
                break;
            default:
                break;
            }
            // Globs, aggregates, code and handles take the general road.
            if (dtype == SVt_PVGV || dtype >= SVt_PVAV)
                break;
            // The value is complete at this point, so the second stage is skipped.
            SvIOK_only(dsv);
            SvIVX(dsv) = SvIVX(ssv);
            if (SvIsUV(ssv))
                SvFLAGS(dsv) |= SVf_IVisUV;
            return;
        }
        if (SvROK(ssv)) {
            // The second stage stores the reference; here dsv just gets a type that can hold one.
            // Types from SVt_PV up already can.
            if (dtype < SVt_PV && dtype != SVt_IV)
                Zorv_sv_upgrade(dsv, SVt_IV);
            break;
        }
        // Neither an integer nor a reference: the source is undefined.
        goto undef_source;
    case SVt_NV:
        if (SvNOK(ssv)) {
            switch (dtype) {
            case SVt_NULL:
            case SVt_IV:
                Zorv_sv_upgrade(dsv, SVt_NV);
                break;
            case SVt_PV:
            case SVt_PVIV:
                Zorv_sv_upgrade(dsv, SVt_PVNV);
                break;
            default:
                break;
            }
            if (dtype == SVt_PVGV || dtype >= SVt_PVAV)
                break;
            SvNVX(dsv) = SvNVX(ssv);
            SvNOK_only(dsv);
            return;
        }
        goto undef_source;
    case SVt_PV:
    case SVt_PVFM:
        if (dtype < SVt_PV)
            Zorv_sv_upgrade(dsv, SVt_PV);
        break;
    case SVt_PVIV:
        if (dtype < SVt_PVIV)
            Zorv_sv_upgrade(dsv, SVt_PVIV);
        break;
    case SVt_PVNV:
        if (dtype < SVt_PVNV)
            Zorv_sv_upgrade(dsv, SVt_PVNV);
        break;
    case SVt_REGEXP:
        if (dtype < SVt_REGEXP)
            Zorv_sv_upgrade(dsv, SVt_REGEXP);
        break;
    case SVt_PVGV:
    case SVt_PVLV:
        // Both *a = *b and $x = *b end here. Targets above SVt_PVGV go on as for SVt_PVMG and can
        // receive the glob's name as a string.
        if (isGV_with_GP(ssv) && dtype <= SVt_PVGV) {
            S_glob_assign_glob(dsv, ssv, dtype);
            return;
        }
        [[fallthrough]];
    case SVt_PVMG:
        if ((flags & SVopt_GET_MAGIC) && SvGMAGICAL(ssv)) {
            // Get magic can change what the source is, so both types are read again and the glob
            // test is repeated.
            Zorv_mg_get(ssv);
            stype = SvTYPE(ssv);
            dtype = SvTYPE(dsv);
            if (stype == SVt_PVGV && isGV_with_GP(ssv) && dtype <= SVt_PVGV) {
                S_glob_assign_glob(dsv, ssv, dtype);
                return;
            }
        }
        {
            // Just the string and numbers of an SVt_PVLV are copied, and an SVt_PVNV body has room
            // for those.
            const svtype want = stype == SVt_PVLV ? SVt_PVNV : stype;
            if (dtype < want)
                Zorv_sv_upgrade(dsv, want);
        }
        break;
    default:
        // Does not return. Arrays, hashes, subs and handles as sources arrive here.
        S_bizarre_copy(ssv);
    }

    // Second stage: by dst's type and src's flags.
    dtype = SvTYPE(dsv);
    // Read after get magic has run, so it describes the value that is really copied.
    const U32 sflags = SvFLAGS(ssv);

    if (dtype == SVt_PVCV || dtype == SVt_PVFM) {
        // A string assigned to a sub is its prototype.
        if (sflags & SVf_OK) {
            const char *s;
            STRLEN len;
            if (sflags & SVf_POK) {
                s = SvPVX_const(ssv);
                len = SvCUR(ssv);
            } else {
                s = Zorv_sv_2pv_flags(ssv, &len, SVopt_GET_MAGIC | SVopt_CONST_RETURN);
            }
            char *d = Zorv_sv_grow(dsv, len + 1);
            memcpy(d, s, len);
            d[len] = '\0';
            SvCUR(dsv) = len;
            SvPOK_only(dsv);
            // Read from ssv again instead of sflags, because the string conversion above may have
            // changed the UTF-8 flag.
            SvFLAGS(dsv) |= SvFLAGS(ssv) & SVf_UTF8;
        } else {
            SvOK_off(dsv);
        }
    } else if (dtype == SVt_PVAV || dtype == SVt_PVHV || dtype == SVt_PVIO) {
        // A handle's body has no number slots either.
        S_cannot_copy_to(dsv);
    } else if (sflags & SVf_ROK) {
        if (dtype == SVt_PVGV && isGV_with_GP(dsv)) {
            SV *r = SvRV(ssv);
            if (SvTYPE(r) == SVt_PVGV && isGV_with_GP(r)) {
                // A glob assigned a reference to itself just gets its marks; S_glob_assign_glob
                // would release the record and then read it again.
                if (r == dsv) {
                    S_mark_imported_all((GV *)dsv);
                    GvFLAGS(dsv) |= GVf_MULTI;
                } else {
                    S_glob_assign_glob(dsv, r, SVt_PVGV);
                }
            } else {
                S_glob_assign_ref(dsv, ssv);
            }
        } else {
            // The reference takes over the head slot that held the string pointer, so an owned
            // buffer must be freed first. LEN and CUR are zeroed so that they no longer describe
            // it.
            if (dtype >= SVt_PV && SvPVX(dsv)) {
                S_free_own_buffer(dsv);
                SvLEN(dsv) = 0;
                SvCUR(dsv) = 0;
            }
            SvOK_off(dsv);
            SvRV(dsv) = SvREFCNT_inc(SvRV(ssv));
            SvFLAGS(dsv) |= SVf_ROK;
        }
    } else if (dtype == SVt_PVGV && isGV_with_GP(dsv)) {
        // *glob = "name": alias the glob of that name.
        if (!(sflags & SVf_OK)) {
            // The glob keeps its contents.
            Zorv_ck_warner(ZORV_WARN_MISC, "Undefined value assigned to typeglob");
        } else {
            // GV_ADD creates the named glob when it does not exist yet.
            GV *gv = Zorv_gv_fetchsv(ssv, GV_ADD, SVt_PVGV);
            if ((SV *)gv != dsv) {
                if (GvGP(dsv))
                    Zorv_gp_free((GV *)dsv);
                GvGP(dsv) = Zorv_gp_ref(GvGP(gv));
            }
        }
    } else if (dtype == SVt_REGEXP && SvTYPE(ssv) == SVt_REGEXP) {
        Zorv_reg_temp_copy((REGEXP *)dsv, (REGEXP *)ssv);
    } else if (sflags & SVp_POK) {
        S_copy_string(dsv, ssv, sflags, flags);
    } else if (sflags & (SVp_IOK | SVp_NOK)) {
        SvOK_off(dsv);
        SvFLAGS(dsv) |= sflags & (SVf_IOK | SVp_IOK | SVf_IVisUV | SVf_NOK | SVp_NOK);
        if (sflags & SVp_IOK)
            SvIVX(dsv) = SvIVX(ssv);
        if (sflags & SVp_NOK)
            SvNVX(dsv) = SvNVX(ssv);
    } else if (isGV_with_GP(ssv)) {
        // SVf_FAKE is off just while the full name is built. For a real glob fake is 0, and
        // putting it back changes nothing.
        const U32 fake = SvFLAGS(ssv) & SVf_FAKE;
        SvFLAGS(ssv) &= ~SVf_FAKE;
        Zorv_gv_efullname4(dsv, (GV *)ssv, "*", true);
        SvFLAGS(ssv) |= fake;
    } else {
        SvOK_off(dsv);
    }

    S_taint_if_source_tainted(dsv, ssv);
}

} // namespace

extern "C" {

void Zorv_sv_setsv_mg(SV *dsv, SV *ssv) {
    Zorv_sv_setsv_flags(dsv, ssv, SVopt_STANDARD_ASSIGN);
    // Runs after the store, so that set magic sees the new value.
    set_magic(dsv);
}

} // extern "C"
