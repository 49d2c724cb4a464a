// Pads: pad lists, pad names and their visibility ranges, lexical lookup through
// enclosing units, and the op targets.
#include "zorv/zorv.h"

#include "value/sv_inline.h"

extern "C" {

// Keeps the slots for lexical variables and op targets, and finds a lexical by name through nested
// units. Element 0 of a pad list is the array of names, and the elements from 1 up are value
// arrays, one for a call depth, where a variable has the same index as its name. While a unit
// compiles, names are added, introduced and closed against a sequence counter, and a lookup that
// succeeds further out leaves capture entries on its way back. Tidying then readies the pad, which
// cloning and recursion copy from. ZV_curpad caches the block of ZV_comppad, so code that may move
// the block must refresh it.
CV *ZV_compcv = nullptr;
PADNAME *ZV_comppad_name = nullptr;
// The slot where the last search for a target ended. Zorv_pad_alloc looks from the next slot on,
// and freeing a lower target moves this back.
I32 ZV_padix = 0;
I32 ZV_padix_floor = 0;
// Zorv_pad_leavemy closes the names above this index. Zorv_intro_my raises it, and
// Zorv_pad_block_start saves it for the enclosing block.
I32 ZV_comppad_name_fill = 0;
I32 ZV_comppad_name_floor = 0;
// First and last slots declared but not yet introduced. Zero here means that nothing is pending,
// which works because slot 0 is kept for @_ and has no name.
I32 ZV_min_intro_pending = 0;
I32 ZV_max_intro_pending = 0;
U8 ZV_pad_reset_pending = 0;
U8 ZV_cv_has_eval = 0;
// The clock for visibility ranges. It moves on when pending names are introduced and when a block
// is left.
U32 ZV_cop_seqmax = 0;

} // extern "C"

namespace {

// Marks the open end of a range. Low PAD_MAX with high 0 is a name declared but not introduced,
// and high PAD_MAX is a name still in scope. Another high value is the sequence number at which
// the name's block was left.
constexpr U32 PAD_MAX = 0x7fffffff;

// What Zorv_newSV_type(SVt_PVAV) makes, without the general upgrade.
inline AV *S_newAV() { return zorv_new_av(0); }

// A slot of a name array that names something.
inline SV *S_name_at(SV **names, SSize_t ix) {
    SV *sv = names[ix];
    return sv && sv != &ZV_sv_undef ? sv : nullptr;
}

inline bool S_name_eq(const SV *namesv, const char *name) {
    return SvPOK(namesv) && strcmp(SvPVX_const(namesv), name) == 0;
}

inline bool S_name_eq_sv(const SV *a, const SV *b) {
    return SvCUR(a) == SvCUR(b) && memcmp(SvPVX_const(a), SvPVX_const(b), SvCUR(a)) == 0;
}

// The root op is what tells a finished unit from one still being compiled, whose pad can still
// take new capture entries.
inline bool S_cv_compiled(const CV *cv) { return CvROOT(cv) != nullptr; }

// Anonymous subs and formats resolve their captures when a closure is made.
inline bool S_cv_late(const CV *cv) {
    return (CvFLAGS(cv) & CVf_ANON) || SvTYPE(cv) == SVt_PVFM;
}

// A closure made by Zorv_cv_clone has CVf_CLONE cleared and CVf_CLONED set, so it does not match
// here. The pad of a prototype holds no captured values, and lookups must not take values from it.
inline bool S_uncloned_prototype(const CV *cv) {
    return (CvFLAGS(cv) & CVf_ANON) && (CvFLAGS(cv) & CVf_CLONE) && !(CvFLAGS(cv) & CVf_CLONED);
}

inline HV *S_our_stash(SV *namesv) { return SvPAD_OUR(namesv) ? SvOURSTASH(namesv) : nullptr; }

void S_refresh_curpad() { ZV_curpad = ZV_comppad ? AvARRAY(ZV_comppad) : nullptr; }

// Appends a slot to the current pad and stores the name at the same index of the current name
// array, which takes over the caller's count of namesv. The two stashes get counts of their own.
// It works on the pad globals, so to add to another unit the caller must switch them first.
PADOFFSET S_pad_add_name_sv(SV *namesv, U32 flags, HV *typestash, HV *ourstash) {
    const PADOFFSET offset = Zorv_pad_alloc(OP_PADSV, SVs_PADMY);
    if (typestash) {
        SvFLAGS(namesv) |= SVpad_NAME | SVpad_TYPED;
        SvSTASH(namesv) = (HV *)SvREFCNT_inc((SV *)typestash);
    }
    // The package stash, not a flag bit, is what makes the name an "our" name here, and it takes
    // precedence over PAD_ADD_STATE.
    if (ourstash) {
        SvFLAGS(namesv) |= SVpad_NAME | SVpad_OUR;
        SvOURSTASH(namesv) = (HV *)SvREFCNT_inc((SV *)ourstash);
    } else if (flags & PAD_ADD_STATE) {
        SvFLAGS(namesv) |= SVpad_NAME | SVpad_STATE;
    }
    Zorv_av_store(ZV_comppad_name, (I32)offset, namesv);
    return offset;
}

// Warns when a declaration masks another of the same name in the same block.
void S_pad_check_dup(SV *name, U32 flags, const HV *ourstash) {
    // Two passes share one index. The first looks at the names above the floor, which belong to
    // the current block, and the second goes on downward from there for "our" names of the same
    // package. The new name is not in the pad yet, so it cannot match itself.
    const bool is_our = flags & PAD_ADD_OUR;
    if (AvFILLp(ZV_comppad_name) < 0 || !Zorv_ckwarn(ZORV_WARN_MISC))
        return;
    SV **svp = AvARRAY(ZV_comppad_name);
    SSize_t off = AvFILLp(ZV_comppad_name);
    for (; off > ZV_comppad_name_floor; off--) {
        SV *sv = S_name_at(svp, off);
        if (!sv || SvFAKE(sv))
            continue;
        const U32 high = COP_SEQ_RANGE_HIGH(sv);
        // Only a name still in scope (high PAD_MAX) or declared in the same statement (high 0) can
        // be masked. Other values belong to blocks already left.
        if ((high != PAD_MAX && high != 0) || !S_name_eq_sv(name, sv))
            continue;
        // Stops without moving the index, so the second pass looks at this same entry and decides
        // whether the packages match. After a warning the index does move, which keeps one entry
        // from being reported twice.
        if (is_our && SvPAD_OUR(sv))
            break;
        Zorv_warner(ZORV_WARN_MISC, "\"%s\" variable %-p masks earlier declaration in same %s",
                    is_our ? "our" : (flags & PAD_ADD_STATE) ? "state" : "my", (void *)sv,
                    high == PAD_MAX ? "scope" : "statement");
        --off;
        break;
    }
    if (!is_our)
        return;
    for (; off >= 0; off--) {
        SV *sv = S_name_at(svp, off);
        if (!sv || SvFAKE(sv))
            continue;
        const U32 high = COP_SEQ_RANGE_HIGH(sv);
        if ((high != PAD_MAX && high != 0) || S_our_stash(sv) != ourstash ||
            !S_name_eq_sv(name, sv))
            continue;
        Zorv_warner(ZORV_WARN_MISC, "\"our\" variable %-p redeclared", (void *)sv);
        if (off <= ZV_comppad_name_floor)
            Zorv_warner(ZORV_WARN_MISC, "\t(Did you mean \"local\" instead of \"our\"?)\n");
        break;
    }
}

// Finds a lexical by name in a unit and, when it lives further out, adds a
// capture entry to every unit in between. Returns its offset, NOT_IN_PAD, or 0
// for a variable found further out of a unit that can take no new entry.
PADOFFSET S_pad_findlex(const char *name, CV *cv, U32 seq, bool warn, SV **out_capture,
                        SV **out_name_sv, U32 *out_flags) {
    *out_flags = 0;
    PADLIST *padlist = CvPADLIST(cv);
    if (padlist) {
        AV *nameav = (AV *)AvARRAY(padlist)[0];
        SV **name_svp = AvARRAY(nameav);
        SSize_t offset = AvFILLp(nameav);
        SSize_t fake_offset = 0;
        // Goes from the newest name to the oldest, so an inner declaration wins over an outer one
        // of the same name. A name with low 3 and high 7 is seen at sequence 4 to 7, but not at 3
        // or 8.
        for (; offset > 0; offset--) {
            SV *namesv = S_name_at(name_svp, offset);
            if (!namesv || !S_name_eq(namesv, name))
                continue;
            // A capture entry is only remembered, because a real declaration visible at this point
            // takes precedence over it, even one at a lower index.
            if (SvFAKE(namesv))
                fake_offset = offset;
            else if (seq > COP_SEQ_RANGE_LOW(namesv) && seq <= COP_SEQ_RANGE_HIGH(namesv))
                break;
        }
        if (offset > 0 || fake_offset > 0) {
            // A real declaration was found. The flags tell the units further in what kind of unit
            // owns the variable: an anonymous sub, or a named sub still being compiled that may
            // have more than one instance of it.
            if (offset > 0) {
                fake_offset = 0;
                *out_name_sv = name_svp[offset];
                *out_flags = (CvFLAGS(cv) & CVf_ANON) ? PAD_FAKELEX_ANON
                             : (!(CvFLAGS(cv) & CVf_UNIQUE) && !S_cv_compiled(cv))
                                 ? PAD_FAKELEX_MULTI
                                 : 0;
            } else {
                // Only a capture entry was found, so the flags stored when it was made are passed
                // on. They still describe the unit that owns the variable.
                offset = fake_offset;
                *out_name_sv = name_svp[offset];
                *out_flags = PARENT_FAKELEX_FLAGS(*out_name_sv);
            }
            // Without a place for the value the caller wants just the offset, as Zorv_pad_findmy
            // does, and the checks on availability below do not apply.
            if (!out_capture)
                return (PADOFFSET)offset;
            // An "our" name stands for a package variable, so there is no pad value to capture.
            if (SvPAD_OUR(*out_name_sv)) {
                *out_capture = nullptr;
                return (PADOFFSET)offset;
            }
            // Decides whether this unit has a live value to hand in. A compiled unit has one
            // unless it is a prototype not yet cloned. A unit still being compiled has none if the
            // variable belongs to an anonymous sub, which gets its values when it is cloned.
            const bool unavailable = S_cv_compiled(cv) ? S_uncloned_prototype(cv)
                                                        : (*out_flags & PAD_FAKELEX_ANON) != 0;
            if (unavailable) {
                if (warn)
                    Zorv_ck_warner(ZORV_WARN_CLOSURE, "Variable \"%s\" is not available", name);
                *out_capture = nullptr;
            } else {
                bool newwarn = warn;
                // A named sub takes the value once, while it compiles, so later calls of the outer
                // sub get variables it does not share. Clearing newwarn keeps the further lookup
                // below from warning about the same variable again.
                if (!S_cv_compiled(cv) && (*out_flags & PAD_FAKELEX_MULTI) &&
                    !SvPAD_STATE(name_svp[offset]) && warn && Zorv_ckwarn(ZORV_WARN_CLOSURE)) {
                    newwarn = false;
                    Zorv_warner(ZORV_WARN_CLOSURE, "Variable \"%s\" will not stay shared", name);
                }
                if (fake_offset && S_uncloned_prototype(cv)) {
                    // Not caught yet: look further out, keeping this unit's entry.
                    SV *n = *out_name_sv;
                    S_pad_findlex(name, CvOUTSIDE(cv), CvOUTSIDE_SEQ(cv), newwarn, out_capture,
                                  out_name_sv, out_flags);
                    *out_name_sv = n;
                    return (PADOFFSET)offset;
                }
                // Depth 0 means that the unit is not running, and its first pad is used. A unit
                // running at depth 3 gives the value from element 3.
                AV *pad = (AV *)AvARRAY(padlist)[CvDEPTH(cv) ? CvDEPTH(cv) : 1];
                *out_capture = AvARRAY(pad)[offset];
                // A stale slot belongs to a variable whose scope is not active. State variables
                // are exempt, since they carry the same flag without being out of reach.
                if (*out_capture && (SvFLAGS(*out_capture) & SVs_PADSTALE) &&
                    !SvPAD_STATE(name_svp[offset])) {
                    Zorv_ck_warner(ZORV_WARN_CLOSURE, "Variable \"%s\" is not available", name);
                    *out_capture = nullptr;
                }
            }
            // The caller stores what it gets without testing for null, so an unavailable variable
            // is replaced by a fresh empty one of the kind its sigil names. It is mortal, and
            // whoever keeps it must take a count.
            if (!*out_capture) {
                if (*name == '@')
                    *out_capture = Zorv_sv_2mortal(Zorv_newSV_type(SVt_PVAV));
                else if (*name == '%')
                    *out_capture = Zorv_sv_2mortal(Zorv_newSV_type(SVt_PVHV));
                else
                    *out_capture = Zorv_sv_newmortal();
            }
            return (PADOFFSET)offset;
        }
    }

    if (!CvOUTSIDE(cv))
        return NOT_IN_PAD;
    SV *new_capture = nullptr;
    // Chooses where the value goes: to the caller if it asked for one, nowhere for an anonymous
    // sub or format, which captures later, and otherwise to a local, since a named sub captures
    // right here.
    SV **new_capturep = out_capture ? out_capture : S_cv_late(cv) ? nullptr : &new_capture;
    // The outer unit is searched at the sequence number where this unit sits in it, so names
    // introduced there later stay hidden.
    const PADOFFSET offset = S_pad_findlex(name, CvOUTSIDE(cv), CvOUTSIDE_SEQ(cv), true,
                                           new_capturep, out_name_sv, out_flags);
    if (offset == NOT_IN_PAD)
        return NOT_IN_PAD;
    if (S_cv_compiled(cv) || !padlist)
        return 0;

    // From here on this unit gets a capture entry of its own. It may be an enclosing unit rather
    // than the one being compiled, so the pad globals are pointed at it while the slot is added
    // and put back afterwards.
    SV *outer = *out_name_sv;
    SV *new_namesv = Zorv_newSV_type(SvTYPE(outer));
    Zorv_sv_setpvn(new_namesv, SvPVX_const(outer), SvCUR(outer));
    PADNAME *ocomppad_name = ZV_comppad_name;
    PAD *ocomppad = ZV_comppad;
    ZV_comppad_name = (AV *)AvARRAY(padlist)[0];
    ZV_comppad = (AV *)AvARRAY(padlist)[1];
    ZV_curpad = AvARRAY(ZV_comppad);
    const PADOFFSET new_offset =
        S_pad_add_name_sv(new_namesv, SvPAD_STATE(outer) ? PAD_ADD_STATE : 0,
                          SvPAD_TYPED(outer) ? SvSTASH(outer) : nullptr, S_our_stash(outer));
    SvFLAGS(new_namesv) |= SVf_FAKE;
    PARENT_FAKELEX_FLAGS(new_namesv) = *out_flags;
    PARENT_PAD_INDEX(new_namesv) = 0;
    if (SvPAD_OUR(new_namesv)) {
        // an "our" name captures nothing
    } else if (S_cv_late(cv)) {
        // The entry records the index in the enclosing pad instead of a value. CVf_CLONE makes the
        // unit a prototype, and Zorv_cv_clone later reads the index to fetch the value from the
        // pad then running.
        PARENT_PAD_INDEX(new_namesv) = (U32)offset;
        CvFLAGS(cv) |= CVf_CLONE;
    } else {
        // Shares the very variable with the outer unit, so a change on one side shows on the
        // other. The pad needs its own count, since the value may be a mortal made above.
        Zorv_av_store(ZV_comppad, (I32)new_offset, SvREFCNT_inc(*new_capturep));
    }
    *out_name_sv = new_namesv;
    *out_flags = PARENT_FAKELEX_FLAGS(new_namesv);
    ZV_comppad_name = ocomppad_name;
    ZV_comppad = ocomppad;
    // Computed again rather than restored from a saved pointer, because adding slots may have
    // moved the block of the pad that was current before.
    S_refresh_curpad();
    return new_offset;
}

// An array whose block holds exactly n slots, all in use: the undefined value
// in an array that owns its elements, null in one that does not.
AV *S_new_sized_av(SSize_t n, bool real) {
    AV *av = S_newAV();
    SV **ary = zorv_av_block(n);
    for (SSize_t i = 0; i < n; i++)
        ary[i] = real ? &ZV_sv_undef : nullptr;
    AvALLOC(av) = ary;
    AvARRAY(av) = ary;
    AvMAX(av) = n - 1;
    AvFILLp(av) = n - 1;
    if (!real)
        SvFLAGS(av) &= ~SVpav_REAL;
    return av;
}

// Drops a count of a pad, a pad list or an @_. The last count of one without
// magic or class frees it as the general release of an array would, in the same
// order, without that release's dispatch.
void S_dec_av(SV *sv) {
    // Arrays that are shared or need special handling go the general way. The argument must not be
    // null, since its type is read first.
    if (SvTYPE(sv) != SVt_PVAV || SvREFCNT(sv) != 1 || SvOBJECT(sv) || SvMAGIC(sv) ||
        (SvFLAGS(sv) & SVf_BREAK)) {
        SvREFCNT_dec(sv);
        return;
    }
    AV *av = (AV *)sv;
    SvREFCNT(sv) = 0;
    // Clears the globals before anything is released, so that they do not point into a pad being
    // freed.
    if (av == ZV_comppad) {
        ZV_comppad = nullptr;
        ZV_curpad = nullptr;
    }
    if (AvREAL(av)) {
        for (SSize_t i = AvFILLp(av); i >= 0; i--) {
            SV **slot = &AvARRAY(av)[i];
            // The slot is overwritten before its value is released, so code run by that release
            // finds the undefined value there and not a dying one. Slot 0 holds @_, which is freed
            // by the same short way.
            SV *elem = *slot;
            *slot = &ZV_sv_undef;
            if (i == 0 && elem)
                S_dec_av(elem);
            else
                SvREFCNT_dec(elem);
        }
    }
    zorv_free_av_block(av);
    SvFLAGS(sv) = (SvFLAGS(sv) & SVf_BREAK) | SV_FREED_FLAGS;
    // The address in SvANY lies offset bytes before the memory really allocated, so the offset is
    // added back to get the block to return. Zorv_cv_clone subtracts it when it makes a body.
    zorv_del_body_raw(SVt_PVAV, (char *)SvANY(sv) + ZV_bodies_by_type[SVt_PVAV].offset);
    SvANY(sv) = nullptr;
    zorv_del_head(sv);
}

// An array of a pad list that only its holder holds, with no magic, class or
// weak referrers: what S_dec_av frees without the general release.
inline bool S_lone_av(const SV *sv) {
    return SvTYPE(sv) == SVt_PVAV && SvREFCNT(sv) == 1 &&
           !(SvFLAGS(sv) & (SVs_OBJECT | SVf_BREAK)) && !SvMAGIC(sv);
}

// The block, body and head of a lone array whose elements are gone.
inline void S_free_lone_av(AV *av) {
    // Releases no elements. The caller must have dealt with them, or the array must not own them.
    SvREFCNT(av) = 0;
    zorv_free_av_block(av);
    SvFLAGS(av) = SV_FREED_FLAGS;
    zorv_del_body_raw(SVt_PVAV, (char *)SvANY(av) + ZV_bodies_by_type[SVt_PVAV].offset);
    SvANY(av) = nullptr;
    zorv_del_head((SV *)av);
}

// The pads of a closure as cloning left them: one depth, a pad list and a pad
// nothing else holds, and no sub in the pad, so no inner closure to relink.
// Freed in the general order (the pad's slots last to first, the pad, the
// count of the names, the pad list) without its walk of the names. False,
// with nothing changed, for anything else.
bool S_undef_clone_pads(PADLIST *padlist) {
    // The global sweep may have freed the names already: the general way.
    if (ZV_dirty || AvFILLp(padlist) != 1 || AvREAL(padlist) || !S_lone_av((SV *)padlist))
        return false;
    SV *names = AvARRAY(padlist)[0];
    AV *pad = (AV *)AvARRAY(padlist)[1];
    if (!names || SvTYPE(names) != SVt_PVAV || !pad || !S_lone_av((SV *)pad) || !AvREAL(pad) ||
        (AV *)pad == ZV_comppad)
        return false;
    SV **slots = AvARRAY(pad);
    const SSize_t fill = AvFILLp(pad);
    if (fill < 0 || AvFILLp((AV *)names) > fill)
        return false;
    // The last test before anything changes. An inner sub may need its link to the outside redone,
    // and only the walk in Zorv_pad_undef does that.
    for (SSize_t ix = fill; ix > 0; ix--)
        if (slots[ix] && SvTYPE(slots[ix]) == SVt_PVCV)
            return false;
    SvREFCNT(pad) = 0;
    for (SSize_t ix = fill; ix > 0; ix--) {
        SV *sv = slots[ix];
        slots[ix] = &ZV_sv_undef;
        // A target or lexical with no body, as most are, goes with its head.
        if (sv && SvREFCNT(sv) == 1 &&
            (SvFLAGS(sv) & (SVTYPEMASK | SVf_READONLY | SVf_ROK | SVf_OOK | SVf_BREAK)) <=
                SVt_IV) {
            // The masked comparison above tests type and flags at once: one of those flags being
            // set lifts the value past SVt_IV, so what gets here is a small unflagged scalar with
            // nothing more to release.
            SvREFCNT(sv) = 0;
            zorv_del_head(sv);
        } else {
            SvREFCNT_dec(sv);
        }
    }
    // An @_ that only aliases its elements holds no counts on them and can be freed at once. One
    // that owns its elements goes through S_dec_av, which releases them.
    SV *args = slots[0];
    slots[0] = &ZV_sv_undef;
    if (args && !AvREAL((AV *)args) && S_lone_av(args))
        S_free_lone_av((AV *)args);
    else if (args)
        S_dec_av(args);
    S_free_lone_av(pad);
    // This closure is about to drop the last count of the names, so the global must not go on
    // pointing at them. While other closures share them it can stay.
    if (names == (SV *)ZV_comppad_name && SvREFCNT(names) < 2)
        ZV_comppad_name = nullptr;
    SvREFCNT_dec(names);
    S_free_lone_av(padlist);
    return true;
}

// A fresh @_: room for one element, aliases only.
AV *S_new_argarray() {
    // The four slots Zorv_av_extend gives an empty array.
    AV *av = zorv_new_av(0);
    SV **ary = zorv_av_block(4);
    AvALLOC(av) = ary;
    AvARRAY(av) = ary;
    AvMAX(av) = 3;
    for (int i = 0; i < 4; i++)
        ary[i] = &ZV_sv_undef;
    // Without SVpav_REAL the array holds no counts on its elements, which is why freeing it can
    // leave them alone.
    SvFLAGS(av) = (SvFLAGS(av) & ~SVpav_REAL) | SVpav_REIFY;
    return av;
}

} // namespace

extern "C" {

// Makes a pad list with an empty name array and one pad, and makes both current. With PAD_NEW_SAVE
// the former state goes on the save stack first, so leaving that scope brings the outer unit back.
// With PAD_NEW_CLONE the compile counters are neither saved nor reset, and slot 0 gets an @_ at
// once.
PADLIST *Zorv_pad_new(int flags) {
    if (flags & PAD_NEW_SAVE) {
        Zorv_save_sptr((SV **)&ZV_comppad_name);
        Zorv_save_pushptr(ZV_comppad, SAVEt_COMPPAD);
        if (!(flags & PAD_NEW_CLONE)) {
            Zorv_save_I32(&ZV_padix);
            Zorv_save_I32(&ZV_comppad_name_fill);
            Zorv_save_I32(&ZV_min_intro_pending);
            Zorv_save_I32(&ZV_max_intro_pending);
            Zorv_save_I8((I8 *)&ZV_cv_has_eval);
            if (flags & PAD_NEW_SAVE_SUB)
                Zorv_save_I8((I8 *)&ZV_pad_reset_pending);
        }
    }
    PADLIST *padlist = S_newAV();
    AV *padname = S_newAV();
    AV *pad = S_newAV();
    if (flags & PAD_NEW_CLONE)
        Zorv_av_store(pad, 0, (SV *)S_new_argarray());
    else
        Zorv_av_store(pad, 0, nullptr);
    // The pad list does not own its elements, so freeing it releases neither names nor pads.
    // Zorv_pad_undef drops those counts itself.
    SvFLAGS(padlist) &= ~SVpav_REAL;
    Zorv_av_store(padlist, 0, (SV *)padname);
    Zorv_av_store(padlist, 1, (SV *)pad);
    ZV_comppad_name = padname;
    ZV_comppad = pad;
    // Read only after slot 0 was stored, because that store can give the pad a new block.
    ZV_curpad = AvARRAY(pad);
    if (!(flags & PAD_NEW_CLONE)) {
        ZV_comppad_name_fill = 0;
        ZV_min_intro_pending = 0;
        ZV_padix = 0;
        ZV_cv_has_eval = 0;
    }
    return padlist;
}

// Adds a declared name and its slot, but leaves it invisible until Zorv_intro_my runs. The name
// must end in a null byte, as len is not used. A name with a stash gets the larger SVt_PVMG body.
PADOFFSET Zorv_pad_add_name(const char *name, STRLEN len, U32 flags, HV *typestash,
                            HV *ourstash) {
    (void)len;
    if (flags & ~(U32)(PAD_ADD_OUR | PAD_ADD_STATE | PAD_ADD_NO_DUP_CHECK))
        Zorv_croak("panic: pad_add_name illegal flag bits 0x%lx", (unsigned long)flags);
    SV *namesv = Zorv_newSV_type((typestash || ourstash) ? SVt_PVMG : SVt_PVNV);
    Zorv_sv_setpv(namesv, name);
    if (!(flags & PAD_ADD_NO_DUP_CHECK))
        S_pad_check_dup(namesv, flags & (PAD_ADD_OUR | PAD_ADD_STATE), ourstash);
    const PADOFFSET offset = S_pad_add_name_sv(namesv, flags, typestash, ourstash);
    // No lookup falls in this range, so in "my $x = $x" the right-hand side still finds the outer
    // $x.
    COP_SEQ_RANGE_LOW(namesv) = PAD_MAX;
    COP_SEQ_RANGE_HIGH(namesv) = 0;
    if (!ZV_min_intro_pending)
        ZV_min_intro_pending = (I32)offset;
    ZV_max_intro_pending = (I32)offset;
    // A scalar keeps the value Zorv_pad_alloc put in the slot. An array or hash replaces it, and
    // with it goes the SVs_PADMY flag set there, so the flag is set again below.
    if (*name == '@')
        Zorv_av_store(ZV_comppad, (I32)offset, Zorv_newSV_type(SVt_PVAV));
    else if (*name == '%')
        Zorv_av_store(ZV_comppad, (I32)offset, Zorv_newSV_type(SVt_PVHV));
    S_refresh_curpad();
    SvFLAGS(ZV_curpad[offset]) |= SVs_PADMY;
    return offset;
}

// Returns a slot of the current pad. A lexical gets a new one at the end, while a target takes the
// next slot after ZV_padix that has no name and is not in use, and the pad grows if there is none.
// With ZV_padix 4, slot 5 named and slot 6 free, a target gets 6.
PADOFFSET Zorv_pad_alloc(I32 optype, U32 tmptype) {
    (void)optype;
    if (!ZV_comppad || AvARRAY(ZV_comppad) != ZV_curpad)
        Zorv_croak("panic: pad_alloc");
    ZV_pad_reset_pending = 0;
    SV *sv;
    PADOFFSET retval;
    if (tmptype & SVs_PADMY) {
        sv = *Zorv_av_fetch(ZV_comppad, (I32)AvFILLp(ZV_comppad) + 1, 1);
        retval = (PADOFFSET)AvFILLp(ZV_comppad);
    } else {
        SV **names = AvARRAY(ZV_comppad_name);
        const SSize_t names_fill = AvFILLp(ZV_comppad_name);
        for (;;) {
            ++ZV_padix;
            if (ZV_padix <= names_fill && S_name_at(names, ZV_padix))
                continue;
            sv = *Zorv_av_fetch(ZV_comppad, ZV_padix, 1);
            // The flag is what marks a slot as taken. Zorv_pad_free clears it, and the value
            // itself stays in place for the next user.
            if (!(SvFLAGS(sv) & (SVs_PADTMP | SVs_PADMY)))
                break;
        }
        retval = (PADOFFSET)ZV_padix;
    }
    SvFLAGS(sv) |= tmptype;
    // The fetch may have extended the pad and moved its block, and the check at the top of the
    // next call would then fail on the old pointer.
    ZV_curpad = AvARRAY(ZV_comppad);
    return retval;
}

// Stores an inner sub in the pad, which takes over the caller's count, under the name "&".
// Zorv_pad_findmy turns away names shorter than two characters, so source code cannot look it up,
// but tidying, cloning and freeing know inner subs by that sigil.
PADOFFSET Zorv_pad_add_anon(SV *sv, I32 op_type) {
    SV *name = Zorv_newSV_type(SVt_PVNV);
    Zorv_sv_setpvn(name, "&", 1);
    COP_SEQ_RANGE_LOW(name) = 1;
    COP_SEQ_RANGE_HIGH(name) = 0xffffffff;
    const PADOFFSET ix = Zorv_pad_alloc(op_type, SVs_PADMY);
    Zorv_av_store(ZV_comppad_name, (I32)ix, name);
    Zorv_av_store(ZV_comppad, (I32)ix, sv);
    S_refresh_curpad();
    SvFLAGS(sv) |= SVs_PADMY;
    // Parent and child never hold each other.
    if (SvTYPE(sv) == SVt_PVCV && CvOUTSIDE((CV *)sv)) {
        // The flag records that the child has no count on its outside unit. Code that later gives
        // it a counted link must clear the flag, as Zorv_pad_undef does when it relinks.
        CvFLAGS((CV *)sv) |= CVf_WEAKOUTSIDE;
        SvREFCNT_dec((SV *)CvOUTSIDE((CV *)sv));
    }
    return ix;
}

// Looks a name up from the unit being compiled, at the current sequence number, and adds capture
// entries on the way. The result is a slot of this unit or NOT_IN_PAD.
PADOFFSET Zorv_pad_findmy(const char *name, STRLEN len, U32 flags) {
    if (flags)
        Zorv_croak("panic: pad_findmy illegal flag bits 0x%lx", (unsigned long)flags);
    if (len < 2)
        return NOT_IN_PAD;
    if (!ZV_compcv)
        Zorv_croak("panic: pad_findmy without a unit being compiled");
    SV *out_sv = nullptr;
    U32 out_flags;
    const PADOFFSET offset =
        S_pad_findlex(name, ZV_compcv, ZV_cop_seqmax, true, nullptr, &out_sv, &out_flags);
    if (offset != NOT_IN_PAD)
        return offset;
    // An "our" of the statement being compiled.
    SV **svp = AvARRAY(ZV_comppad_name);
    // The search above skips names not yet introduced. For "our" that is too strict, since the
    // name refers to the package variable from its declaration on, so "our $x = $x" must find it
    // here.
    for (SSize_t off = AvFILLp(ZV_comppad_name); off > 0; off--) {
        SV *sv = S_name_at(svp, off);
        if (sv && !SvFAKE(sv) && SvPAD_OUR(sv) && S_name_eq(sv, name) &&
            COP_SEQ_RANGE_LOW(sv) == PAD_MAX)
            return (PADOFFSET)off;
    }
    return NOT_IN_PAD;
}

// Searches from the running unit at the position of the current statement. In a compiled unit a
// "$_" found further out gives 0, as no capture entry can be added any more.
PADOFFSET Zorv_find_rundefsvoffset(void) {
    SV *out_sv = nullptr;
    U32 out_flags;
    return S_pad_findlex("$_", Zorv_find_runcv(nullptr), ZV_curcop->cop_seq, true, nullptr,
                         &out_sv, &out_flags);
}

// Opens a block: saves the counters on the save stack and starts with no pending names. Names at
// or below the new floor belong to enclosing blocks, which is what the check for duplicates relies
// on.
void Zorv_pad_block_start(int full) {
    Zorv_save_I32(&ZV_comppad_name_floor);
    ZV_comppad_name_floor = (I32)AvFILLp(ZV_comppad_name);
    // This is set before the value is saved further down, so leaving the scope restores the number
    // of names at the block's start. Zorv_pad_leavemy then closes the names the block added and
    // not the earlier ones.
    if (full)
        ZV_comppad_name_fill = ZV_comppad_name_floor;
    if (ZV_comppad_name_floor < 0)
        ZV_comppad_name_floor = 0;
    Zorv_save_I32(&ZV_min_intro_pending);
    Zorv_save_I32(&ZV_max_intro_pending);
    ZV_min_intro_pending = 0;
    Zorv_save_I32(&ZV_comppad_name_fill);
    Zorv_save_I32(&ZV_padix_floor);
    ZV_padix_floor = ZV_padix;
    ZV_pad_reset_pending = 0;
}

// Makes the pending names visible and returns the sequence number for the statement. If the
// counter is 10, they get low 10 and 10 is returned, so that statement does not see them. The
// counter becomes 11, and code from there on does. With nothing pending the counter stays put.
U32 Zorv_intro_my(void) {
    if (!ZV_min_intro_pending)
        return ZV_cop_seqmax;
    SV **svp = AvARRAY(ZV_comppad_name);
    for (I32 i = ZV_min_intro_pending; i <= ZV_max_intro_pending; i++) {
        SV *sv = S_name_at(svp, i);
        // High 0 is the mark of a name not introduced, so running over slots in between that are
        // targets, captures or older names does no harm.
        if (sv && !SvFAKE(sv) && !COP_SEQ_RANGE_HIGH(sv)) {
            COP_SEQ_RANGE_HIGH(sv) = PAD_MAX;
            COP_SEQ_RANGE_LOW(sv) = ZV_cop_seqmax;
        }
    }
    ZV_min_intro_pending = 0;
    ZV_comppad_name_fill = ZV_max_intro_pending;
    return ZV_cop_seqmax++;
}

// Ends the range of names declared in the block being left. With the counter at 14 their high
// becomes 14 and the counter 15, so a lookup at 14 still finds them and one at 15 does not.
void Zorv_pad_leavemy(void) {
    ZV_pad_reset_pending = 0;
    SV **svp = AvARRAY(ZV_comppad_name);
    if (ZV_min_intro_pending && ZV_comppad_name_fill < ZV_min_intro_pending) {
        for (I32 off = ZV_max_intro_pending; off >= ZV_min_intro_pending; off--) {
            SV *sv = S_name_at(svp, off);
            if (sv && !SvFAKE(sv))
                Zorv_ck_warner_d(ZORV_WARN_INTERNAL, "%-p never introduced", (void *)sv);
        }
    }
    for (SSize_t off = AvFILLp(ZV_comppad_name); off > ZV_comppad_name_fill; off--) {
        SV *sv = S_name_at(svp, off);
        // Names of inner blocks already have their final high and keep it. Captures have no range
        // of their own and are passed over.
        if (sv && !SvFAKE(sv) && COP_SEQ_RANGE_HIGH(sv) == PAD_MAX)
            COP_SEQ_RANGE_HIGH(sv) = ZV_cop_seqmax;
    }
    ZV_cop_seqmax++;
}

// Gives a target back without releasing its value. If slot 5 is freed while ZV_padix is 9,
// ZV_padix becomes 4 and the next search begins at slot 5.
void Zorv_pad_free(PADOFFSET po) {
    if (!ZV_curpad)
        return;
    if (!ZV_comppad || AvARRAY(ZV_comppad) != ZV_curpad)
        Zorv_croak("panic: pad_free curpad");
    if (!po)
        Zorv_croak("panic: pad_free po");
    SV *sv = ZV_curpad[po];
    if (sv && sv != &ZV_sv_undef)
        SvFLAGS(sv) &= ~SVs_PADTMP;
    if ((I32)po < ZV_padix)
        ZV_padix = (I32)po - 1;
}

// Unlike Zorv_pad_free, this takes the value out of the slot. With refadjust the pad's count is
// dropped too; without it that count is left to the caller.
void Zorv_pad_swipe(PADOFFSET po, bool refadjust) {
    if (!ZV_curpad)
        return;
    if (!ZV_comppad || AvARRAY(ZV_comppad) != ZV_curpad)
        Zorv_croak("panic: pad_swipe curpad");
    if (!po)
        Zorv_croak("panic: pad_swipe po");
    SV *sv = ZV_curpad[po];
    if (sv && sv != &ZV_sv_undef)
        SvFLAGS(sv) &= ~SVs_PADTMP;
    if (refadjust)
        SvREFCNT_dec(sv);
    ZV_curpad[po] = &ZV_sv_undef;
    if ((I32)po < ZV_padix)
        ZV_padix = (I32)po - 1;
}

// Finishes the pad at the end of compiling. A prototype is stripped to its inner subs, a sub gets
// its @_, and subs and formats have their unnamed slots marked as targets.
void Zorv_pad_tidy(int type) {
    if (ZV_cv_has_eval || ZV_zorvdb) {
        // A string eval or the debugger may name an outer variable that the compiler did not see
        // used, so the anonymous units around it are marked for cloning even without known
        // captures. The walk ends at the first enclosing unit already compiled.
        for (CV *cv = ZV_compcv; cv; cv = CvOUTSIDE(cv)) {
            if (cv != ZV_compcv && S_cv_compiled(cv))
                break;
            if (CvFLAGS(cv) & CVf_ANON)
                CvFLAGS(cv) |= CVf_CLONE;
        }
    }
    // Makes the names reach as far as the pad. The loop below reads a name for each slot of the
    // pad without checking the length.
    if (AvFILLp(ZV_comppad_name) < AvFILLp(ZV_comppad))
        Zorv_av_store(ZV_comppad_name, (I32)AvFILLp(ZV_comppad), nullptr);
    S_refresh_curpad();
    if (type == padtidy_SUBCLONE) {
        SV **names = AvARRAY(ZV_comppad_name);
        for (SSize_t ix = AvFILLp(ZV_comppad); ix > 0; ix--) {
            SV *sv = ZV_curpad[ix];
            if (!sv || SvIMMORTAL(sv))
                continue;
            SV *namesv = S_name_at(names, ix);
            // Zorv_cv_clone takes just the inner subs from a prototype's pad and makes or captures
            // the rest, so the other values can go.
            if (!(namesv && SvPOK(namesv) && SvPVX_const(namesv)[0] == '&')) {
                SvREFCNT_dec(sv);
                ZV_curpad[ix] = nullptr;
            }
        }
    } else if (type == padtidy_SUB) {
        Zorv_av_store(ZV_comppad, 0, (SV *)S_new_argarray());
    }
    if (type == padtidy_SUB || type == padtidy_FORMAT) {
        S_refresh_curpad();
        for (SSize_t ix = AvFILLp(ZV_comppad); ix > 0; ix--) {
            SV *sv = ZV_curpad[ix];
            if (!sv || SvIMMORTAL(sv) || (SvFLAGS(sv) & SVs_PADMY))
                continue;
            // A target freed during compiling has lost this flag. Setting it again keeps its slot
            // from looking unused once the unit runs.
            SvFLAGS(sv) |= SVs_PADTMP;
        }
    }
    S_refresh_curpad();
}

// Releases the pads of a unit, by the short way if S_undef_clone_pads accepts them. Otherwise it
// first settles the links of inner subs that may outlive the unit, then drops the names, the pads
// and the list. A unit without a pad list is left as it is.
void Zorv_pad_undef(CV *cv) {
    PADLIST *padlist = CvPADLIST(cv);
    if (!padlist || SvIS_FREED(padlist))
        return;
    if (S_undef_clone_pads(padlist)) {
        CvPADLIST(cv) = nullptr;
        return;
    }
    if (!ZV_dirty) {
        AV *comppad_name = (AV *)AvARRAY(padlist)[0];
        AV *comppad = (AV *)AvARRAY(padlist)[1];
        SV **namepad = AvARRAY(comppad_name);
        SV **curpad = AvARRAY(comppad);
        for (SSize_t ix = AvFILLp(comppad_name); ix > 0; ix--) {
            SV *namesv = S_name_at(namepad, ix);
            if (!namesv || !SvPOK(namesv) || *SvPVX_const(namesv) != '&')
                continue;
            CV *innercv = (CV *)curpad[ix];
            U32 inner_rc = SvREFCNT(innercv);
            const bool inside = CvOUTSIDE(innercv) == cv;
            // Closures share one name array, so the entry is removed only by the last holder. The
            // others still need it to find their inner subs.
            if (SvREFCNT(comppad_name) < 2) { // not the names of other closures too
                namepad[ix] = nullptr;
                SvREFCNT_dec(namesv);
            }
            if (SvREFCNT(comppad) < 2) {
                curpad[ix] = nullptr;
                // Its release may wait in the queue of deep releases past this unit's.
                if (inside && (CvFLAGS(innercv) & CVf_WEAKOUTSIDE))
                    CvOUTSIDE(innercv) = nullptr;
                SvREFCNT_dec((SV *)innercv);
                // The count is tracked by hand because the sub may be gone after the release
                // above, and its own count can no longer be read.
                inner_rc--;
            }
            // A closure still in use is relinked to this unit's own outside.
            if (inner_rc && inside) {
                CV *outercv = CvOUTSIDE(cv);
                if (outercv && SvREFCNT(outercv)) {
                    // The new link is a counted one, so the weak flag goes and the outer unit
                    // gains a count. The sequence number moves along, so lookups start from where
                    // the vanishing unit sat.
                    CvFLAGS(innercv) &= ~CVf_WEAKOUTSIDE;
                    CvOUTSIDE(innercv) = outercv;
                    CvOUTSIDE_SEQ(innercv) = CvOUTSIDE_SEQ(cv);
                    SvREFCNT_inc((SV *)outercv);
                } else {
                    CvOUTSIDE(innercv) = nullptr;
                }
            }
        }
    }
    for (SSize_t ix = AvFILLp(padlist); ix >= 0; ix--) {
        SV *sv = AvARRAY(padlist)[ix];
        if (!sv)
            continue;
        if (sv == (SV *)ZV_comppad_name) {
            if (SvREFCNT(sv) < 2)
                ZV_comppad_name = nullptr;
        } else if (sv == (SV *)ZV_comppad) {
            ZV_comppad = nullptr;
            ZV_curpad = nullptr;
        }
        // The names may still be shared with other closures and take the general release. Pads go
        // through S_dec_av, and the list itself follows last since this loop reads from it.
        if (ix)
            S_dec_av(sv);
        else
            SvREFCNT_dec(sv);
    }
    S_dec_av((SV *)padlist);
    CvPADLIST(cv) = nullptr;
}

HV *Zorv_pad_compname_type(PADOFFSET po) {
    SV *sv = AvARRAY(ZV_comppad_name)[po];
    if (sv && SvPAD_TYPED(sv) && SvSTASH(sv))
        return SvSTASH(sv);
    return nullptr;
}

// ---- closures and recursion ----

CV *Zorv_cv_clone(CV *proto) {
    // Makes a closure from a prototype. The op tree and names are shared, captured variables come
    // from the enclosing unit's running pad, and the closure's own variables and targets are made
    // new.
    PADLIST *protopadlist = CvPADLIST(proto);
    AV *protopad_name = (AV *)AvARRAY(protopadlist)[0];
    AV *protopad = (AV *)AvARRAY(protopadlist)[1];
    SV **pname = AvARRAY(protopad_name);
    SV **ppad = AvARRAY(protopad);
    const SSize_t fname = AvFILLp(protopad_name);
    const SSize_t fpad = AvFILLp(protopad);

    // A prototype nested in another prototype closes over the running clone.
    CV *outside = CvOUTSIDE(proto);
    if (outside && (CvFLAGS(outside) & CVf_CLONE) && !(CvFLAGS(outside) & CVf_CLONED))
        outside = Zorv_find_runcv(nullptr);
    if (!outside || !CvPADLIST(outside))
        Zorv_croak("panic: cv_clone without an enclosing unit");
    // Picks the pad of the enclosing call now running. A unit at depth 0 has its values in the
    // first pad.
    I32 depth = CvDEPTH(outside);
    if (!depth)
        depth = 1;

    CV *cv;
    if (SvTYPE(proto) == SVt_PVCV) {
        // What Zorv_newSV_type makes, without the general upgrade.
        SV *sv = zorv_new_head();
        const body_details &bd = ZV_bodies_by_type[SVt_PVCV];
        char *xpv = (char *)zorv_new_body_raw(SVt_PVCV);
        // Only the fields not set below need clearing.
        XPVCV *body = (XPVCV *)(xpv - bd.offset);
        body->xpv_cur = 0;
        body->xpv_len = 0;
        body->xiv_u.xivu_iv = 0;
        body->xmg_magic = nullptr;
        body->xmg_stash = nullptr;
        body->xcv_padlist = nullptr;
        SvANY(sv) = body;
        SvFLAGS(sv) = SVt_PVCV;
        sv->sv_u.svu_rv = nullptr;
        cv = (CV *)sv;
    } else {
        cv = (CV *)Zorv_newSV_type(SvTYPE(proto));
    }
    XPVCV *const to = CvBODY_(cv);
    const XPVCV *const from = CvBODY_(proto);
    // The stash, start, root, glob and file in one copy: the two bodies cannot
    // overlap, which fields copied one by one would have to allow for.
    memcpy(&to->xcv_stash, &from->xcv_stash,
           offsetof(XPVCV, xcv_padlist) - offsetof(XPVCV, xcv_stash));
    // The result is no prototype, so CVf_CLONE goes, and it takes a counted link to its outside
    // below, so the weak flag must not be carried over.
    to->xcv_flags = (U16)((from->xcv_flags & ~(CVf_CLONE | CVf_WEAKOUTSIDE)) | CVf_CLONED);
    to->xcv_no_patterns = from->xcv_no_patterns;
    to->xcv_outside_seq = from->xcv_outside_seq;
    // The closure runs the prototype's own ops, and op_targ of the root counts one more sub that
    // uses them.
    if (OP *root = to->xcv_root_u.xcv_root)
        root->op_targ++;
    to->xcv_outside = (CV *)SvREFCNT_inc((SV *)outside);
    if (SvPOK(proto))
        Zorv_sv_setpvn((SV *)cv, SvPVX_const(proto), SvCUR(proto));

    // The pad list and the pad are made at their final sizes. The names never
    // change once the prototype is compiled: every closure shares them. Slots
    // not made yet hold the undefined value, so that a warning that dies leaves
    // a pad that frees.
    PADLIST *padlist = S_new_sized_av(2, false);
    AvARRAY(padlist)[0] = SvREFCNT_inc((SV *)protopad_name);
    // One more than the last index, because slot 0 is part of the pad: with a last index of 6 the
    // block has 7 slots.
    AV *pad = S_new_sized_av(fpad + 1, true);
    AvARRAY(padlist)[1] = (SV *)pad;
    CvPADLIST(cv) = padlist;
    SV **slots = AvARRAY(pad);
    slots[0] = (SV *)S_new_argarray();

    SV **outpad = AvARRAY((AV *)AvARRAY(CvPADLIST(outside))[depth]);
    for (SSize_t ix = fpad; ix > 0; ix--) {
        SV *namesv = ix <= fname ? S_name_at(pname, ix) : nullptr;
        SV *sv = nullptr;
        if (namesv) {
            if (SvFAKE(namesv)) {
                // The index recorded at compile time points into the enclosing pad. Taking the
                // value itself with a count, not a copy, lets the closure and the enclosing sub
                // see each other's changes.
                sv = outpad[PARENT_PAD_INDEX(namesv)];
                if (sv && (SvFLAGS(sv) & SVs_PADSTALE) && !SvPAD_STATE(namesv)) {
                    Zorv_ck_warner(ZORV_WARN_CLOSURE, "Variable \"%s\" is not available",
                                   SvPVX_const(namesv));
                    sv = nullptr;
                } else if (sv) {
                    SvREFCNT_inc(sv);
                }
            }
            // Reached for the closure's own variables and for captures that gave no value. Either
            // way the slot gets a new empty variable, except that an inner sub is shared with the
            // prototype.
            if (!sv) {
                const char sigil = SvPVX_const(namesv)[0];
                if (sigil == '&')
                    sv = SvREFCNT_inc(ppad[ix]);
                else if (sigil == '@')
                    sv = Zorv_newSV_type(SVt_PVAV);
                else if (sigil == '%')
                    sv = Zorv_newSV_type(SVt_PVHV);
                else
                    sv = zorv_new_head();
                if (sv) {
                    SvFLAGS(sv) |= SVs_PADMY;
                    // On a state variable this flag does not mean out of scope, which is why the
                    // tests for stale values leave state variables out.
                    if (SvPAD_STATE(namesv))
                        SvFLAGS(sv) |= SVs_PADSTALE;
                }
            }
        } else {
            sv = zorv_new_head();
            SvFLAGS(sv) = SVs_PADTMP;
        }
        slots[ix] = sv;
    }

    if (CvFLAGS(cv) & CVf_CONST) {
        // sub () { $x }: frozen into a constant sub when nothing else holds $x.
        SV *const_sv = Zorv_op_const_sv(CvSTART(cv), cv);
        if (const_sv) {
            // The closure is given up for the constant sub, so the stash is read from the
            // prototype, which is still there.
            SvREFCNT_dec((SV *)cv);
            cv = Zorv_newCONSTSUB(CvSTASH(proto), nullptr, const_sv);
        } else {
            CvFLAGS(cv) &= ~CVf_CONST;
        }
    }
    return cv;
}

// Makes the pad for a deeper call if it does not exist yet; one made earlier is used again. The
// pad one level up must exist. In a list with names and one pad, depth 2 adds element 2, modelled
// on element 1.
void Zorv_pad_push(PADLIST *padlist, int depth) {
    if (depth <= AvFILLp(padlist))
        return;
    SV **svp = AvARRAY(padlist);
    AV *newpad = S_newAV();
    SV **oldpad = AvARRAY((AV *)svp[depth - 1]);
    const SSize_t names_fill = AvFILLp((AV *)svp[0]);
    SV **names = AvARRAY((AV *)svp[0]);
    for (SSize_t ix = AvFILLp((AV *)svp[1]); ix > 0; ix--) {
        SV *namesv = ix <= names_fill ? S_name_at(names, ix) : nullptr;
        SV *sv;
        if (namesv) {
            const char sigil = SvPOK(namesv) ? SvPVX_const(namesv)[0] : '$';
            if ((SvFLAGS(namesv) & (SVf_FAKE | SVpad_STATE)) || sigil == '&') {
                // Outer lexicals, state variables and inner subs are the same at every depth.
                sv = oldpad[ix] ? SvREFCNT_inc(oldpad[ix]) : &ZV_sv_undef;
            } else {
                sv = sigil == '@'   ? Zorv_newSV_type(SVt_PVAV)
                     : sigil == '%' ? Zorv_newSV_type(SVt_PVHV)
                                    : Zorv_newSV(0);
                SvFLAGS(sv) |= SVs_PADMY;
            }
        } else {
            sv = Zorv_newSV(0);
            SvFLAGS(sv) |= SVs_PADTMP;
        }
        // Going from the last slot down, the first store already makes the array long enough for
        // the others.
        Zorv_av_store(newpad, (I32)ix, sv);
    }
    Zorv_av_store(newpad, 0, (SV *)S_new_argarray());
    Zorv_av_store(padlist, depth, (SV *)newpad);
    AvFILLp(padlist) = depth;
}

// Points the inner subs of a pad at another outside unit. Only the pointer changes and no counts
// are touched, which fits the weak links that Zorv_pad_add_anon sets up.
void Zorv_pad_fixup_inner_anons(PADLIST *padlist, CV *old_cv, CV *new_cv) {
    (void)old_cv;
    AV *comppad_name = (AV *)AvARRAY(padlist)[0];
    AV *comppad = (AV *)AvARRAY(padlist)[1];
    SV **namepad = AvARRAY(comppad_name);
    SV **curpad = AvARRAY(comppad);
    for (SSize_t ix = AvFILLp(comppad_name); ix > 0; ix--) {
        SV *namesv = S_name_at(namepad, ix);
        if (namesv && SvPOK(namesv) && *SvPVX_const(namesv) == '&' && curpad[ix])
            CvOUTSIDE((CV *)curpad[ix]) = new_cv;
    }
}

// Prints the names with the values of the first pad, leaving out deeper ones and slot 0. Captures
// show their flags and outer index, other names show their visibility range, and unnamed slots
// appear only with full.
void Zorv_do_dump_pad(I32 level, ZorvIO *file, PADLIST *padlist, int full) {
    if (!padlist)
        return;
    AV *names = (AV *)AvARRAY(padlist)[0];
    AV *pad = (AV *)AvARRAY(padlist)[1];
    SV **namepad = AvARRAY(names);
    SV **slots = AvARRAY(pad);
    Zorv_dump_indent(level, file, "PADNAME = 0x%lx(0x%lx) PAD = 0x%lx(0x%lx)\n",
                     (unsigned long)(UV)names, (unsigned long)(UV)namepad, (unsigned long)(UV)pad,
                     (unsigned long)(UV)slots);
    for (SSize_t ix = 1; ix <= AvFILLp(names); ix++) {
        SV *namesv = S_name_at(namepad, ix);
        SV *value = ix <= AvFILLp(pad) ? slots[ix] : nullptr;
        const unsigned long addr = (unsigned long)(UV)value;
        const unsigned long refcnt = value ? (unsigned long)SvREFCNT(value) : 0;
        if (namesv && SvFAKE(namesv))
            Zorv_dump_indent(level + 1, file, "%2d. 0x%lx<%lu> FAKE \"%s\" flags=0x%lx index=%lu\n",
                             (int)ix, addr, refcnt, SvPVX_const(namesv),
                             (unsigned long)PARENT_FAKELEX_FLAGS(namesv),
                             (unsigned long)PARENT_PAD_INDEX(namesv));
        else if (namesv)
            Zorv_dump_indent(level + 1, file, "%2d. 0x%lx<%lu> (%lu,%lu) \"%s\"\n", (int)ix, addr,
                             refcnt, (unsigned long)COP_SEQ_RANGE_LOW(namesv),
                             (unsigned long)COP_SEQ_RANGE_HIGH(namesv), SvPVX_const(namesv));
        else if (full)
            Zorv_dump_indent(level + 1, file, "%2d. 0x%lx<%lu>\n", (int)ix, addr, refcnt);
    }
}

} // extern "C"
