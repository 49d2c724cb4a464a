// Run functions of the dereference ops: @{}, %{}, ${}, *{}, &{}, $#array and
// pos, with the rules for symbolic references.
#include "ops/pp_internal.h"

namespace {

const char S_an_array[] = "an ARRAY";
const char S_a_hash[] = "a HASH";
const char S_a_scalar[] = "a SCALAR";
const char S_a_symbol[] = "a symbol";

// Follows dereference overloading from a reference to the final referent.
SV *S_deref(SV *rv, int method) {
    // An overloaded method may return another overloaded reference, so this repeats. The callers
    // pass a reference with 1, 2, 3 or 4 for a scalar, array, hash or glob, and check the type of
    // the referent themselves.
    while (sv_is_overloaded_ref(rv)) {
        SV *r = Zorv_amagic_call(rv, &ZV_sv_undef, method, AMGopt_NO_RIGHT | AMGopt_UNARY);
        if (!r)
            break;
        if (!SvROK(r))
            Zorv_croak("Overloaded dereference did not return a reference");
        // An object that answers with itself, or with another reference to the same thing, ends
        // the search; going on would ask the same method for ever.
        if (r == rv || SvRV(r) == SvRV(rv)) {
            rv = r;
            break;
        }
        rv = r;
    }
    return SvRV(rv);
}

inline bool S_strict_refs(const OP *o) {
    return (o->op_private & HINT_STRICT_REFS) != 0;
}

[[noreturn]] void S_strict_refusal(SV *sv, const char *what) {
    // The length is fetched just to decide on the dots, which follow a name longer than 32 bytes.
    STRLEN len;
    (void)Zorv_sv_2pv_flags(sv, &len, 0);
    Zorv_croak("Can't use string (\"%-32p\"%s) as %s ref while \"strict refs\" in use", (void *)sv,
               len > 32 ? "..." : "", what);
}

// A symbolic reference's name once its get-magic has run: reading a tied name
// again would FETCH again, and a later answer could name another symbol.
SV *S_fetched_name(SV *sv) {
    if (!SvGMAGICAL(sv) || !SvOK(sv))
        return sv; // an undefined one is reported by the variable's name
    // The copy is made with flags of 0, so it takes the value already fetched, and it has no magic
    // that a later read could set off.
    SV *name = Zorv_sv_newmortal();
    Zorv_sv_setsv_flags(name, sv, 0);
    return name;
}

// Whether the get-magic of the value to dereference is still to run: a tied
// scalar's last FETCH may have left a reference in it. The op below has run
// it when it vivified the value (OPpDEREF on an lvalue), also inside a block
// (`${$r}[0]`).
bool S_magic_due(const OP *o, const SV *sv) {
    if (!SvGMAGICAL(sv) || SvTYPE(sv) >= SVt_PVAV || isGV_with_GP(sv))
        return false;
    // Goes down through blocks and nulled ops to the op that produced the value. In a block that
    // is the last child, hence the walk along the siblings.
    const OP *kid = (o->op_flags & OPf_KIDS) ? cUNOPx(o)->op_first : nullptr;
    while (kid &&
           (kid->op_type == OP_SCOPE || kid->op_type == OP_LEAVE || kid->op_type == OP_NULL) &&
           (kid->op_flags & OPf_KIDS)) {
        kid = cUNOPx(kid)->op_first;
        while (kid->op_sibling)
            kid = kid->op_sibling;
    }
    // The op below has run the magic only if it was an lvalue op asked to vivify, and not a local
    // one. In the other cases the fetch is still owed, and reporting it as done would use a stale
    // value.
    if (!kid || !(kid->op_private & OPpDEREF) || (kid->op_private & OPpLVAL_INTRO) ||
        !(kid->op_flags & OPf_MOD))
        return true;
    switch (kid->op_type) {
    case OP_PADSV:
    case OP_RV2SV:
    case OP_AELEM:
    case OP_HELEM:
        return false;
    default:
        return true;
    }
}

// An lvalue sub returning an aggregate refuses every context but a list.
inline bool S_lvsub_return(const OP *o, U8 gimme, bool is_av) {
    // A true answer tells the caller to leave the aggregate itself on the stack instead of its
    // contents.
    if (!(o->op_private & OPpMAYBE_LVSUB) || !Zorv_is_lvalue_sub())
        return false;
    if (gimme != G_ARRAY)
        Zorv_croak("Can't return %s to lvalue scalar context", is_av ? "array" : "hash");
    return true;
}

// The elements of an array in place of its stack slot (the top).
void S_push_array(AV *av) {
    const bool rmagic = SvRMAGICAL(av) != 0;
    const SSize_t count = (rmagic ? (SSize_t)Zorv_mg_size((SV *)av) : (SSize_t)AvFILLp(av)) + 1;
    // Starting one below the top lets the first element overwrite the array's own slot. Three
    // elements thus move the stack up by two, and an empty array moves it down by one.
    SV **sp = ZV_stack_sp - 1;
    if (count > 0) {
        // Checked before the count is narrowed to I32 for the stack call.
        if ((size_t)count > (size_t)I32_MAX / sizeof(SV *))
            Zorv_croak("%s", ZV_memory_wrap);
        // The stack may move here, so what follows uses the returned pointer.
        sp = extend_arg_stack(sp, (I32)count);
        if (rmagic) {
            for (SSize_t i = 0; i < count; i++) {
                // Fetching without creating leaves gaps as they are, and they read as undef. An
                // element with get-magic is copied, so that its value is taken now and not when
                // somebody reads the stack.
                SV **svp = Zorv_av_fetch(av, (I32)i, 0);
                SV *elem = svp ? *svp : &ZV_sv_undef;
                sp[i + 1] = SvGMAGICAL(elem) ? Zorv_sv_mortalcopy(elem) : elem;
            }
        } else {
            // The element pointers are copied as they stand, without reference counts; the stack
            // entries are the array's own elements, so a change to one shows in the array.
            memcpy(sp + 1, AvARRAY(av), (size_t)count * sizeof(SV *));
        }
    }
    ZV_stack_sp = sp + (count > 0 ? count : 0);
}

// Makes a value ready to hold a reference, as vivification does.
void S_prepare_for_rv(SV *sv) {
    // The reference will take the place of the string pointer, so a buffer the value owns has to
    // be freed first. The zero SvLEN then says that there is nothing left to free.
    const svtype type = SvTYPE(sv);
    if (type == SVt_BIND || type == SVt_NULL || type == SVt_NV) {
        Zorv_sv_upgrade(sv, SVt_IV);
    } else if (type >= SVt_PV && SvLEN(sv)) {
        if (SvOOK(sv))
            Zorv_sv_backoff(sv);
        Zorv_safesysfree(SvPVX(sv));
        SvLEN(sv) = 0;
        SvCUR(sv) = 0;
    }
}

} // namespace

extern "C" {

// Turns a name into its glob. A null return means that the stack already holds the op's result and
// the caller must simply go to the next op.
GV *Zorv_softref2xv(SV *sv, const char *what, svtype type, SV ***spp) {
    const OP *o = ZV_op;
    sv = S_fetched_name(sv);
    // Under strict refs this function does not return: a defined name is refused as a string, an
    // undefined one as a missing value.
    if (S_strict_refs(o)) {
        if (SvOK(sv))
            S_strict_refusal(sv, what);
        Zorv_croak(ZV_no_usym, what);
    }
    if (!SvOK(sv)) {
        if (o->op_flags & OPf_REF)
            Zorv_croak(ZV_no_usym, what);
        if (Zorv_ckwarn(ZORV_WARN_UNINITIALIZED))
            Zorv_report_uninit(sv);
        // In list context an undefined array or hash name yields an empty list, so the slot is
        // dropped. Elsewhere, and for a scalar, it becomes undef.
        if (type != SVt_PV && op_gimme(o) == G_ARRAY)
            --*spp;
        else
            **spp = &ZV_sv_undef;
        return nullptr;
    }
    // With OPf_SPECIAL and no lvalue use, the name is looked up without creating it. The exception
    // is a name that Zorv_is_gv_magical_sv recognises, which is created on demand.
    if ((o->op_flags & (OPf_SPECIAL | OPf_MOD)) == OPf_SPECIAL) {
        GV *gv = Zorv_gv_fetchsv(sv, 0, type);
        if (!gv && Zorv_is_gv_magical_sv(sv, 0))
            gv = Zorv_gv_fetchsv(sv, GV_ADD, type);
        if (!gv)
            **spp = &ZV_sv_undef;
        return gv;
    }
    return Zorv_gv_fetchsv(sv, GV_ADD, type);
}

} // extern "C"

namespace {

// Handles the three kinds of operand: a reference, the aggregate itself, and a glob or name. Each
// road either returns early with the container on the stack or falls through to the reading by
// context below.
[[gnu::noinline]] OP *S_rv2av_general(const OP *o) {
    const bool is_av = o->op_type == OP_RV2AV;
    const svtype type = is_av ? SVt_PVAV : SVt_PVHV;
    const char *what = is_av ? S_an_array : S_a_hash;
    SV *sv = *ZV_stack_sp;
    const U8 gimme = op_gimme(o);
    if (S_magic_due(o, sv))
        Zorv_mg_get(sv);
    if (SvROK(sv)) {
        sv = S_deref(sv, is_av ? 2 : 3);
        if (SvTYPE(sv) != type)
            Zorv_croak("Not %s reference", what);
        if ((o->op_flags & OPf_REF) || S_lvsub_return(o, gimme, is_av)) {
            *ZV_stack_sp = sv;
            return o->op_next;
        }
        // local works by saving a glob's entry, and a reference has no glob to restore it to.
        if ((o->op_flags & OPf_MOD) && (o->op_private & OPpLVAL_INTRO))
            Zorv_croak("Can't localize through a reference");
    } else if (SvTYPE(sv) == type) {
        if ((o->op_flags & OPf_REF) || S_lvsub_return(o, gimme, is_av))
            return o->op_next;
    } else {
        GV *gv;
        if (!isGV_with_GP(sv)) {
            gv = Zorv_softref2xv(sv, what, type, &ZV_stack_sp);
            if (!gv)
                return o->op_next;
        } else {
            gv = (GV *)sv;
        }
        // For local, the glob's old array or hash is saved for the end of the scope and the op
        // goes on with the one the save call returns. Otherwise one that does not exist yet is
        // created.
        if (o->op_private & OPpLVAL_INTRO)
            sv = is_av ? (SV *)Zorv_save_ary(gv) : (SV *)Zorv_save_hash(gv);
        else if (is_av)
            sv = (SV *)(GvAV(gv) ? GvAV(gv) : GvAV(Zorv_gv_add_by_type(gv, SVt_PVAV)));
        else
            sv = (SV *)(GvHV(gv) ? GvHV(gv) : GvHV(Zorv_gv_add_by_type(gv, SVt_PVHV)));
        if ((o->op_flags & OPf_REF) || S_lvsub_return(o, gimme, is_av)) {
            *ZV_stack_sp = sv;
            return o->op_next;
        }
    }

    *ZV_stack_sp = sv;
    if (is_av) {
        AV *av = (AV *)sv;
        // In void context neither branch applies, and the array simply stays in its slot.
        if (gimme == G_ARRAY) {
            S_push_array(av);
        } else if (gimme == G_SCALAR) {
            // Both sources give the last index, which is -1 for an empty array, so adding 1 gives
            // the count.
            const SSize_t fill = SvRMAGICAL(av) ? (SSize_t)Zorv_mg_size(sv) : AvFILLp(av);
            SV *targ = S_targ(o);
            Zorv_sv_setiv(targ, (IV)fill + 1);
            set_magic(targ);
            *ZV_stack_sp = targ;
        }
        return o->op_next;
    }
    // Zorv_do_kv takes no arguments, so the hash has to be in the stack slot by now.
    if (gimme == G_ARRAY)
        return Zorv_do_kv();
    if (gimme == G_SCALAR) {
        SV *r = Zorv_hv_scalar((HV *)sv);
        set_magic(r);
        *ZV_stack_sp = r;
    }
    return o->op_next;
}

} // namespace

extern "C" {

// rv2av and rv2hv; the general road is kept out of line so that the common case
// needs no frame.
OP *Zorv_pp_rv2av(void) {
    const OP *o = ZV_op;
    SV *sv = *ZV_stack_sp;
    // A plain reference taken as the aggregate itself, as element ops take it.
    if ((o->op_flags & OPf_REF) && (SvFLAGS(sv) & (SVf_ROK | SVs_GMG)) == SVf_ROK) {
        SV *r = SvRV(sv);
        const svtype type = o->op_type == OP_RV2AV ? SVt_PVAV : SVt_PVHV;
        // Anything unusual, such as a wrong type, an overloaded object or a missing referent,
        // drops through to the general road, which reports or resolves it.
        if (r && SvTYPE(r) == type && !(SvFLAGS(r) & SVf_OVERLOAD)) {
            *ZV_stack_sp = r;
            return o->op_next;
        }
    }
    // A package array or hash by its glob, as element ops and $#a take it.
    if ((o->op_flags & OPf_REF) && !(o->op_private & OPpLVAL_INTRO) && SvTYPE(sv) == SVt_PVGV &&
        isGV_with_GP(sv)) {
        // A glob without the aggregate yet is left to the general road, which creates it.
        SV *agg = o->op_type == OP_RV2AV ? (SV *)GvAV(sv) : (SV *)GvHV(sv);
        if (agg) {
            *ZV_stack_sp = agg;
            return o->op_next;
        }
    }
    // A package array in list context, as `@_` is read: its elements.
    if ((o->op_flags & (OPf_REF | OPf_WANT)) == OPf_WANT_LIST && o->op_type == OP_RV2AV &&
        !(o->op_private & (OPpLVAL_INTRO | OPpMAYBE_LVSUB)) && SvTYPE(sv) == SVt_PVGV &&
        isGV_with_GP(sv) && GvAV(sv)) {
        // The glob is still in the top slot, and the first element takes its place.
        S_push_array(GvAV(sv));
        return o->op_next;
    }
    return S_rv2av_general(o);
}

// `@$ref` counted in scalar or boolean context: a plain array's size straight
// into the target; anything else (a tied or magical array, overloading, no
// reference) takes the general road.
OP *Zorv_pp_rv2av_count(void) {
    const OP *o = ZV_op;
    SV *sv = *ZV_stack_sp;
    if ((SvFLAGS(sv) & (SVf_ROK | SVs_GMG)) == SVf_ROK) {
        SV *r = SvRV(sv);
        if (r && SvTYPE(r) == SVt_PVAV && !(SvFLAGS(r) & (SVf_OVERLOAD | SVs_RMG))) {
            SV *targ = S_targ(o);
            // An array of three has a last index of 2 and counts 3.
            sv_setiv_fast(targ, (IV)AvFILLp((AV *)r) + 1);
            set_magic(targ);
            *ZV_stack_sp = targ;
            return o->op_next;
        }
    }
    // The op is the same, so the general function finds all it needs in ZV_op.
    return Zorv_pp_rv2av();
}

OP *Zorv_pp_rv2gv(void) {
    const OP *o = ZV_op;
    SV *sv = *ZV_stack_sp;
    if (S_magic_due(o, sv))
        Zorv_mg_get(sv);
    if (SvROK(sv)) {
    wasref:
        // The vivifying branch below jumps back here, so a new glob reference goes through the
        // same checks as one that was passed in.
        sv = S_deref(sv, 4);
        if (SvTYPE(sv) == SVt_PVIO) {
            // A bare IO handle is wrapped in a temporary glob. The glob holds its own count on the
            // handle, so the handle outlives neither too soon nor by accident when the temporary
            // goes.
            GV *gv = (GV *)Zorv_sv_newmortal();
            Zorv_gv_init(gv, nullptr, "", 0, 0);
            GvIOp(gv) = (IO *)SvREFCNT_inc(sv);
            sv = (SV *)gv;
        } else if (!isGV_with_GP(sv)) {
            Zorv_croak("Not a GLOB reference");
        }
    } else if (!isGV_with_GP(sv)) {
        // The shared undef must not be turned into a reference, so it is treated as a name
        // instead.
        if (!SvOK(sv) && sv != &ZV_sv_undef) {
            if (SvREADONLY(sv))
                Zorv_croak("%s", ZV_no_modify);
            if (o->op_private & OPpDEREF) {
                GV *gv;
                // With a target, the new glob is named after the text in that pad entry and its
                // one count passes to the reference. Without one, a generated name in the current
                // package is used.
                if (o->op_targ) {
                    SV *namesv = PAD_SV(o->op_targ);
                    STRLEN len;
                    const char *name = Zorv_sv_2pv_flags(namesv, &len, SVopt_GET_MAGIC);
                    gv = (GV *)Zorv_newSV(0);
                    Zorv_gv_init(gv, CopSTASH(ZV_curcop), name, len, 0);
                } else {
                    HV *stash = CopSTASH(ZV_curcop);
                    const char *pack = stash ? HvNAME_get(stash) : nullptr;
                    // the reference holds its own count beside the stash's
                    gv = (GV *)SvREFCNT_inc((SV *)Zorv_newGVgen(pack ? pack : ""));
                }
                // This has to come before SvRV is written, as it frees a buffer kept in the same
                // place.
                S_prepare_for_rv(sv);
                SvRV(sv) = (SV *)gv;
                SvFLAGS_on(sv, SVf_ROK);
                // A tied or otherwise magical variable learns of its new reference here.
                set_magic(sv);
                goto wasref;
            }
            if ((o->op_flags & OPf_REF) || S_strict_refs(o))
                Zorv_croak(ZV_no_usym, S_a_symbol);
            if (Zorv_ckwarn(ZORV_WARN_UNINITIALIZED))
                Zorv_report_uninit(sv);
            *ZV_stack_sp = &ZV_sv_undef;
            return o->op_next;
        }
        sv = S_fetched_name(sv);
        if ((o->op_flags & (OPf_SPECIAL | OPf_MOD)) == OPf_SPECIAL) {
            GV *gv = Zorv_gv_fetchsv(sv, 0, SVt_PVGV);
            if (!gv && Zorv_is_gv_magical_sv(sv, 0))
                gv = Zorv_gv_fetchsv(sv, GV_ADD, SVt_PVGV);
            if (!gv) {
                *ZV_stack_sp = &ZV_sv_undef;
                return o->op_next;
            }
            sv = (SV *)gv;
        } else {
            if (S_strict_refs(o))
                S_strict_refusal(sv, S_a_symbol);
            // The op asks for no glob to be created, so the name itself stays on the stack for the
            // next op.
            if ((o->op_private & (OPpLVAL_INTRO | OPpDONT_INIT_GV)) == OPpDONT_INIT_GV)
                return o->op_next;
            sv = (SV *)Zorv_gv_fetchsv(sv, GV_ADD, SVt_PVGV);
        }
    }
    // Runs after all roads have met, so sv is known to be a glob here.
    if (o->op_private & OPpLVAL_INTRO)
        Zorv_save_gp((GV *)sv, !(o->op_flags & OPf_SPECIAL));
    *ZV_stack_sp = sv;
    return o->op_next;
}

OP *Zorv_pp_rv2sv(void) {
    const OP *o = ZV_op;
    SV *sv = *ZV_stack_sp;
    GV *gv = nullptr;
    if (S_magic_due(o, sv))
        Zorv_mg_get(sv);
    if (SvROK(sv)) {
        sv = S_deref(sv, 1);
        // Containers, subs, formats and IO handles are refused. Whatever else a reference can lead
        // to, a glob included, is passed on as a scalar.
        switch (SvTYPE(sv)) {
        case SVt_PVAV:
        case SVt_PVHV:
        case SVt_PVCV:
        case SVt_PVFM:
        case SVt_PVIO:
            Zorv_croak("Not a SCALAR reference");
        default:
            break;
        }
    } else {
        if (isGV_with_GP(sv)) {
            gv = (GV *)sv;
        } else {
            gv = Zorv_softref2xv(sv, S_a_scalar, SVt_PV, &ZV_stack_sp);
            if (!gv)
                return o->op_next;
        }
        sv = GvSVn(gv);
    }
    if (o->op_flags & OPf_MOD) {
        if (o->op_private & OPpLVAL_INTRO) {
            // gv is unset when the value came by reference, and then there is nothing to localize.
            // With a nulled first child, the glob is taken from the stack slot, which still holds
            // it.
            const OP *first = (o->op_flags & OPf_KIDS) ? cUNOPx(o)->op_first : nullptr;
            if (first && first->op_type == OP_NULL)
                sv = Zorv_save_scalar((GV *)*ZV_stack_sp);
            else if (gv)
                sv = Zorv_save_scalar(gv);
            else
                Zorv_croak("Can't localize through a reference");
        } else if (o->op_private & OPpDEREF) {
            // Used when a further dereference follows: an undefined scalar receives a reference of
            // the kind that the flag bits name.
            Zorv_vivify_ref(sv, o->op_private & OPpDEREF);
        }
    }
    *ZV_stack_sp = sv;
    return o->op_next;
}

OP *Zorv_pp_rv2cv(void) {
    const OP *o = ZV_op;
    // OPf_SPECIAL means look up without creating. Otherwise the glob is created, and when a
    // constant may be returned and this is no lvalue call, a compact entry is left unexpanded.
    const I32 flags = (o->op_flags & OPf_SPECIAL) ? 0
                      : (o->op_private & (OPpMAY_RETURN_CONSTANT | OPpLVAL_INTRO)) ==
                              OPpMAY_RETURN_CONSTANT
                          ? GV_ADD | GV_NOEXPAND
                          : GV_ADD;
    HV *stash;
    GV *gv = nullptr;
    CV *cv = Zorv_sv_2cv(*ZV_stack_sp, &stash, &gv, flags);
    SV *result;
    if (cv) {
        // A closure prototype is not handed out itself; a clone is made, and as a temporary it is
        // released later.
        if (CvFLAGS(cv) & CVf_CLONE)
            cv = (CV *)Zorv_sv_2mortal((SV *)Zorv_cv_clone(cv));
        if (o->op_private & OPpLVAL_INTRO) {
            // For an lvalue call, a sub that is still the glob's own gives way to the autoload
            // sub, if one is found. The lvalue test below then applies to that sub.
            if (gv && GvCV(gv) == cv) {
                GV *autogv = Zorv_gv_autoload4(GvSTASH(gv), GvNAME(gv), GvNAMELEN(gv), 0);
                if (autogv)
                    cv = GvCV(autogv);
            }
            if (!(CvFLAGS(cv) & CVf_LVALUE))
                Zorv_croak("Can't modify non-lvalue subroutine call");
        }
        result = (SV *)cv;
    } else if (flags == (GV_ADD | GV_NOEXPAND) && gv && SvROK(gv)) {
        // An unexpanded entry is a reference in the place of a glob and is returned as it is.
        result = (SV *)gv;
    } else {
        result = &ZV_sv_undef;
    }
    *ZV_stack_sp = result;
    return o->op_next;
}

OP *Zorv_pp_av2arylen(void) {
    const OP *o = ZV_op;
    AV *av = (AV *)*ZV_stack_sp;
    if (!S_lvalue_use(o)) {
        // Three elements with a base of 0 give 2, and an empty array gives -1.
        const SSize_t fill = SvRMAGICAL(av) ? (SSize_t)Zorv_mg_size((SV *)av) : AvFILLp(av);
        *ZV_stack_sp = Zorv_sv_2mortal(Zorv_newSViv((IV)fill + S_arybase()));
        return o->op_next;
    }
    // As an lvalue the op returns a scalar with magic that ties it to the array. It is made once
    // and kept with the array, so later uses get the same one.
    SV **svp = Zorv_av_arylen_p(av);
    if (!*svp) {
        *svp = Zorv_newSV_type(SVt_PVMG);
        Zorv_sv_magic(*svp, (SV *)av, ZORV_MAGIC_arylen, nullptr, 0);
    }
    *ZV_stack_sp = *svp;
    return o->op_next;
}

OP *Zorv_pp_pos(void) {
    const OP *o = ZV_op;
    SV *sv = *ZV_stack_sp;
    SV *targ = S_targ(o);
    if (S_lvalue_use(o)) {
        // The upgrade and the magic are needed once; later runs find the target ready and merely
        // point it at another scalar.
        if (SvTYPE(targ) < SVt_PVLV) {
            Zorv_sv_upgrade(targ, SVt_PVLV);
            Zorv_sv_magic(targ, nullptr, ZORV_MAGIC_pos, nullptr, 0);
        }
        LvTYPE(targ) = '.';
        if (LvTARG(targ) != sv) {
            // The new scalar is in place and counted before the old count is dropped, so the
            // target does not point at a freed value meanwhile.
            SV *old = LvTARG(targ);
            LvTARG(targ) = SvREFCNT_inc(sv);
            SvREFCNT_dec(old);
        }
        *ZV_stack_sp = targ;
        return o->op_next;
    }
    if (SvTYPE(sv) >= SVt_PVMG && SvMAGIC(sv)) {
        const MAGIC *mg = Zorv_mg_find(sv, ZORV_MAGIC_regex_global);
        // A negative length means that no position is set, and the result is undef, as for a
        // scalar without this magic.
        if (mg && mg->mg_len >= 0) {
            // The stored position counts bytes. After both characters of a UTF-8 "éa" it is 3, and
            // the conversion turns it into 2.
            I32 pos = mg->mg_len;
            if (S_do_utf8(sv))
                Zorv_sv_pos_b2u(sv, &pos);
            Zorv_sv_setiv(targ, (IV)pos + S_arybase());
            set_magic(targ);
            *ZV_stack_sp = targ;
            return o->op_next;
        }
    }
    *ZV_stack_sp = &ZV_sv_undef;
    return o->op_next;
}

} // extern "C"
