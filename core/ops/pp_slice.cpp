// Run functions of slices, aggregate iteration, delete and exists.
#include "ops/pp_internal.h"

namespace {

inline bool S_is_av(const SV *sv) {
    return sv && SvTYPE(sv) == SVt_PVAV;
}
inline bool S_is_hv(const SV *sv) {
    return sv && SvTYPE(sv) == SVt_PVHV;
}

// Whether localising an element can record that it did not exist: only when
// the aggregate has no lookup magic, or a tie whose class can answer EXISTS
// and DELETE (or, where allowed, the %ENV magic).
bool S_can_preserve(SV *agg, bool allow_env) {
    if (!SvRMAGICAL(agg))
        return true;
    if (MAGIC *tied = Zorv_mg_find(agg, ZORV_MAGIC_tied)) {
        // A tie without an object of its own is tied to the aggregate itself, so a temporary
        // reference to the aggregate stands in. Only a blessed target has a class to search, and
        // both methods must be found.
        SV *obj = tied->mg_obj ? tied->mg_obj : Zorv_sv_2mortal(Zorv_newRV(agg));
        SV *target = SvROK(obj) ? SvRV(obj) : nullptr;
        HV *stash = target && SvOBJECT(target) ? SvSTASH(target) : nullptr;
        return stash && Zorv_gv_fetchmethod_autoload(stash, "EXISTS", 1) &&
               Zorv_gv_fetchmethod_autoload(stash, "DELETE", 1);
    }
    return allow_env && Zorv_mg_find(agg, ZORV_MAGIC_env);
}

// A list out of list context: its last value, just above the mark.
inline void S_collapse(SV **mark) {
    // The last value is read before mark[1] is written. For an empty list mark + 1 is above the
    // values, but the slices have just popped their aggregate from that slot, so it is there to
    // write to.
    SV **sp = ZV_stack_sp;
    mark[1] = sp > mark ? *sp : &ZV_sv_undef;
    ZV_stack_sp = mark + 1;
}

// The op's own context flag wins. If it has none, the context comes from the call the op runs in.
inline U8 S_slice_gimme(const OP *o) {
    const U8 w = o->op_flags & OPf_WANT;
    return w ? w : (U8)Zorv_dowantarray();
}

inline SV *S_key(SV *sv) {
    return sv ? sv : &ZV_sv_undef;
}

inline bool S_hv_exists(HV *hv, SV *key) {
    return Zorv_hv_common(hv, key, nullptr, 0, 0, HV_ACTION_EXISTS, nullptr, 0) != nullptr;
}

inline bool S_av_exists(AV *av, IV idx) {
    // S_av_key has to turn the wide index into an I32 key. When it cannot, this helper and the two
    // array helpers below answer "not there" and do not touch the array.
    I32 key;
    return S_av_key(idx, &key) && Zorv_av_exists(av, key);
}

inline SV **S_hv_slot(HV *hv, SV *key, bool lval) {
    // With lval the lookup creates a missing entry, so callers that need to know whether it
    // existed must ask first. The address returned is the slot inside the entry, not a copy.
    HE *he = (HE *)Zorv_hv_common(hv, key, nullptr, 0, 0, lval ? HV_ACTION_LVALUE : 0, nullptr, 0);
    return he ? &HeVAL(he) : nullptr;
}

inline SV **S_av_slot(AV *av, IV idx, bool lval) {
    I32 key;
    return S_av_key(idx, &key) ? Zorv_av_fetch(av, key, lval) : nullptr;
}

inline SV *S_av_delete(AV *av, IV idx, I32 flags) {
    I32 key;
    return S_av_key(idx, &key) ? Zorv_av_delete(av, key, flags) : nullptr;
}

// One element of delete local: deleted now, back when the scope ends.
SV *S_delete_local_elem(SV *agg, SV *keysv, bool tied, bool preserve) {
    SV *sv = nullptr;
    SV **svp = nullptr;
    bool existed;
    if (S_is_hv(agg)) {
        HV *hv = (HV *)agg;
        // This is asked before the delete, which would destroy the answer. Where it cannot be
        // asked reliably the element counts as existing, and its value is put back at scope end.
        existed = preserve ? S_hv_exists(hv, keysv) : true;
        // For a tied hash the element is fetched as an lvalue, not deleted yet; the real delete is
        // the mg_clear at the end. An untied one is deleted here, and the added count keeps its
        // value alive for the restore.
        if (tied) {
            svp = S_hv_slot(hv, keysv, true);
            if (!svp || !*svp)
                existed = false;
            else
                sv = *svp;
        } else {
            sv = (SV *)Zorv_hv_common(hv, keysv, nullptr, 0, 0, HV_ACTION_DELETE, nullptr, 0);
            SvREFCNT_inc(sv);
        }
        if (!existed) {
            // There was no old value to bring back, so leaving the scope deletes whatever was
            // stored under the key in the meantime.
            Zorv_save_hdelete(hv, keysv);
            SvREFCNT_dec(sv);
            return &ZV_sv_undef;
        }
        if (!sv)
            sv = Zorv_newSV(0); // deleted meanwhile by a magic callback
        // SAVEf_KEEPOLDELEM only records the old value for the restore; no fresh element is put
        // where one was just deleted.
        Zorv_save_helem_flags(hv, keysv, &sv, SAVEf_KEEPOLDELEM);
    } else {
        AV *av = (AV *)agg;
        I32 key;
        if (!S_av_key(S_iv(keysv), &key))
            return &ZV_sv_undef; // no element has that index
        // The array branch keeps the same order as the hash one: ask whether the element exists,
        // take it out or fetch it, then record either a delete or a restore for scope end.
        existed = preserve ? Zorv_av_exists(av, key) : true;
        if (tied) {
            svp = Zorv_av_fetch(av, key, 1);
            if (!svp || !*svp)
                existed = false;
            else
                sv = *svp;
        } else {
            sv = Zorv_av_delete(av, key, 0);
            SvREFCNT_inc(sv);
        }
        if (!existed) {
            Zorv_save_adelete(av, key);
            SvREFCNT_dec(sv);
            return &ZV_sv_undef;
        }
        if (!sv)
            sv = Zorv_newSV(0);
        Zorv_save_aelem_flags(av, key, &sv, SAVEf_KEEPOLDELEM);
    }
    // The value of a tied element is a proxy, and clearing its magic deletes the element in the
    // tied object. The copy must be taken first, or the result would be lost with it.
    if (tied) {
        SV *copy = Zorv_sv_mortalcopy(sv);
        Zorv_mg_clear(sv);
        return copy;
    }
    return sv;
}

OP *S_do_delete_local() {
    const OP *op = ZV_op;
    const U8 gimme = op_gimme(op);
    const bool slice = op->op_private & OPpSLICE;
    SV **mark;
    SV *agg;
    SV **sp = ZV_stack_sp;
    // A slice has its keys above the mark and the aggregate on top. The single form has the
    // aggregate below one key and no mark, so mark is set two down, which drops both operands at
    // once.
    if (slice) {
        mark = ZV_stack_base + pop_mark();
        agg = *sp--;
    } else {
        agg = sp[-1];
        mark = sp - 2;
    }
    // OPf_SPECIAL marks an op built for an array. An array that reaches the op without it is an
    // error, not an indexed delete.
    const bool is_array = S_is_av(agg) && (op->op_flags & OPf_SPECIAL);
    if (!S_is_hv(agg) && !is_array) {
        if (S_is_av(agg) && !slice)
            Zorv_croak("panic: avhv_delete no longer supported");
        Zorv_croak("Not a HASH reference");
    }
    // Both answers depend on the aggregate alone, so they are worked out once and used for each
    // key.
    const bool tied = SvRMAGICAL(agg) && Zorv_mg_find(agg, ZORV_MAGIC_tied);
    const bool preserve = S_can_preserve(agg, true);
    if (!slice) {
        SV *res = S_delete_local_elem(agg, S_key(sp[0]), tied, preserve);
        ZV_stack_sp = mark;
        if (gimme != G_VOID)
            *++ZV_stack_sp = res;
        return op->op_next;
    }
    // Each key's slot is overwritten with its result. ZV_stack_sp still counts the aggregate
    // during the loop, so anything a tie method pushes lands above the keys not yet read.
    for (SV **p = mark + 1; p <= sp; p++)
        *p = S_delete_local_elem(agg, S_key(*p), tied, preserve);
    ZV_stack_sp = sp;
    if (gimme == G_VOID)
        ZV_stack_sp = mark;
    else if (gimme == G_SCALAR)
        S_collapse(mark);
    return op->op_next;
}

} // namespace

extern "C" {

OP *Zorv_pp_aslice(void) {
    const OP *op = ZV_op;
    SV **mark = ZV_stack_base + pop_mark();
    AV *av = (AV *)*ZV_stack_sp--;
    SV **sp = ZV_stack_sp;
    const bool lval = S_lvalue_use(op);
    const bool localizing = op->op_private & OPpLVAL_INTRO;
    if (S_is_av((SV *)av)) {
        const bool preserve = localizing && S_can_preserve((SV *)av, false);
        if (lval && localizing) {
            // Storage is grown once, to the highest index. Indexes 2, 9 and 4 on an array with
            // AvMAX 3 extend it to 9. Starting from -1 means that an empty or all-negative list
            // extends nothing, and the I32_MAX test protects the narrowing cast.
            IV max = -1;
            for (SV **p = mark + 1; p <= sp; p++) {
                const IV elem = *p ? S_iv(*p) : 0;
                if (elem > max)
                    max = elem;
            }
            if (max > AvMAX(av) && max <= I32_MAX)
                Zorv_av_extend(av, (I32)max);
        }
        const IV base = S_arybase();
        for (SV **p = mark + 1; p <= sp; p++) {
            IV elem = *p ? S_iv(*p) : 0;
            // Only positive indexes are shifted by the array base: with base 1, index 3 becomes 2.
            // Negative ones count from the end and stay as they are.
            if (elem > 0)
                elem -= base;
            // This must come before the fetch, which creates the element when lval is set and
            // would make each one look as if it had existed.
            const bool existed = preserve ? S_av_exists(av, elem) : true;
            SV **svp = S_av_slot(av, elem, lval);
            if (lval) {
                // An lvalue needs a slot of its own. The shared undef is no such slot, since
                // writing to it would reach every user of that value.
                if (!svp || *svp == &ZV_sv_undef)
                    S_no_aelem(elem);
                if (localizing) {
                    // An element that existed gets its old value back at scope end; one made by
                    // this slice is deleted again.
                    if (existed)
                        Zorv_save_aelem_flags(av, (I32)elem, svp, SAVEf_SETMAGIC);
                    else
                        Zorv_save_adelete(av, (I32)elem);
                }
            }
            *p = svp && *svp ? *svp : &ZV_sv_undef;
        }
    }
    // List context keeps all the values in the slots where the indexes were. Any other context,
    // void included, is cut down to the last one.
    if (S_slice_gimme(op) != G_ARRAY)
        S_collapse(mark);
    return op->op_next;
}

OP *Zorv_pp_hslice(void) {
    const OP *op = ZV_op;
    SV **mark = ZV_stack_base + pop_mark();
    HV *hv = (HV *)*ZV_stack_sp--;
    SV **sp = ZV_stack_sp;
    const bool lval = S_lvalue_use(op);
    const bool localizing = op->op_private & OPpLVAL_INTRO;
    const bool preserve = localizing && S_can_preserve((SV *)hv, true);
    const bool special = op->op_flags & OPf_SPECIAL;
    for (SV **p = mark + 1; p <= sp; p++) {
        SV *keysv = S_key(*p);
        // As with arrays, existence is settled before the lvalue lookup can create the entry.
        const bool existed = preserve ? S_hv_exists(hv, keysv) : true;
        SV **svp = S_hv_slot(hv, keysv, lval);
        if (lval) {
            if (!svp || !*svp || *svp == &ZV_sv_undef)
                Zorv_croak(ZV_no_helem_sv, (void *)keysv);
            if (localizing) {
                // In a hash with a package name the values can be globs. Those are localised
                // through their GP, which covers all their slots, because saving just the element
                // would treat the glob as a plain scalar.
                if (HvNAME_get(hv) && isGV_with_GP(*svp))
                    Zorv_save_gp((GV *)*svp, !special);
                else if (existed)
                    Zorv_save_helem_flags(hv, keysv, svp, special ? 0 : SAVEf_SETMAGIC);
                else
                    Zorv_save_hdelete(hv, keysv);
            }
        }
        *p = svp && *svp ? *svp : &ZV_sv_undef;
    }
    if (S_slice_gimme(op) != G_ARRAY)
        S_collapse(mark);
    return op->op_next;
}

OP *Zorv_pp_aeach(void) {
    SV **sp = ZV_stack_sp;
    AV *array = (AV *)*sp;
    const U8 gimme = op_gimme(ZV_op);
    IV *iterp = Zorv_av_iter_p(array);
    // The position is kept with the array between calls and moves on before the end test. For two
    // elements the calls see 0, 1 and then 2; the last is past the end, so it rewinds to 0 and the
    // next call starts again.
    const IV current = (*iterp)++;
    if (current > Zorv_av_len(array)) {
        *iterp = 0;
        // At the end, scalar context still needs one value and gets undef, while the other
        // contexts drop the array and return nothing. That empty list is what stops a while loop
        // over the pairs.
        if (gimme == G_SCALAR)
            *sp = &ZV_sv_undef;
        else
            sp--;
        ZV_stack_sp = sp;
        return ZV_op->op_next;
    }
    *sp = Zorv_sv_2mortal(Zorv_newSViv(current + S_arybase()));
    // The index has already replaced the array in its slot, so only the value needs another one. A
    // hole in the array gives undef.
    if (gimme == G_ARRAY) {
        SV **el = Zorv_av_fetch(array, (I32)current, 0);
        sp = extend_arg_stack(sp, 1);
        *++sp = el && *el ? *el : &ZV_sv_undef;
    }
    ZV_stack_sp = sp;
    return ZV_op->op_next;
}

OP *Zorv_pp_akeys(void) {
    AV *array = (AV *)*ZV_stack_sp--;
    const U8 gimme = op_gimme(ZV_op);
    *Zorv_av_iter_p(array) = 0;
    // The iterator has been rewound by now, so a call in void context still serves to restart each
    // on the array.
    if (gimme == G_VOID)
        return ZV_op->op_next;
    const I32 last = Zorv_av_len(array);
    SV **sp = ZV_stack_sp;
    if (gimme == G_SCALAR) {
        SV *targ = S_targ(ZV_op);
        // The last index plus one is the count, and an empty array, whose last index is -1, gives
        // 0.
        Zorv_sv_setiv(targ, (IV)last + 1);
        set_magic(targ);
        sp = extend_arg_stack(sp, 1);
        *++sp = targ;
        ZV_stack_sp = sp;
        return ZV_op->op_next;
    }
    if (last >= 0)
        sp = extend_arg_stack(sp, last + 1);
    // The op type chooses between indexes, which are new mortals with the array base added, and
    // values, which are the elements themselves and not copies, with undef for holes.
    if (ZV_op->op_type == OP_AKEYS) {
        const IV base = S_arybase();
        for (I32 i = 0; i <= last; i++)
            *++sp = Zorv_sv_2mortal(Zorv_newSViv(i + base));
    } else {
        for (I32 i = 0; i <= last; i++) {
            SV **el = Zorv_av_fetch(array, i, 0);
            *++sp = el && *el ? *el : &ZV_sv_undef;
        }
    }
    ZV_stack_sp = sp;
    return ZV_op->op_next;
}

OP *Zorv_pp_each(void) {
    HV *hash = (HV *)*ZV_stack_sp--;
    const U8 gimme = op_gimme(ZV_op);
    HE *entry = Zorv_hv_iternext_flags(hash, 0);
    // Room for both key and value is made in advance, so the pushes below need no checks. When the
    // iterator is exhausted, list context pushes nothing.
    SV **sp = extend_arg_stack(ZV_stack_sp, 2);
    if (entry) {
        *++sp = Zorv_hv_iterkeysv(entry);
        if (gimme == G_ARRAY) {
            // Fetching the value can run a tie method that uses the argument stack. The key is
            // published first so that it is not overwritten, and sp is read back in case the stack
            // moved.
            ZV_stack_sp = sp;
            SV *val = Zorv_hv_iterval(hash, entry);
            sp = ZV_stack_sp;
            *++sp = val;
        }
    } else if (gimme == G_SCALAR) {
        *++sp = &ZV_sv_undef;
    }
    ZV_stack_sp = sp;
    return ZV_op->op_next;
}

OP *Zorv_pp_delete(void) {
    const OP *op = ZV_op;
    if (op->op_private & OPpLVAL_INTRO)
        return S_do_delete_local();
    const U8 gimme = op_gimme(op);
    // In void context G_DISCARD tells the delete that nobody wants the old value, and later
    // nothing is left on the stack.
    const I32 discard = gimme == G_VOID ? G_DISCARD : 0;
    SV **sp = ZV_stack_sp;
    if (op->op_private & OPpSLICE) {
        SV **mark = ZV_stack_base + pop_mark();
        SV *agg = *sp--;
        if (S_is_hv(agg)) {
            // Results replace the keys in place. A key that was not there gives undef, so in list
            // context the results line up with the keys.
            for (SV **p = mark + 1; p <= sp; p++) {
                SV *v = (SV *)Zorv_hv_common((HV *)agg, S_key(*p), nullptr, 0, 0,
                                             HV_ACTION_DELETE | discard, nullptr, 0);
                *p = v ? v : &ZV_sv_undef;
            }
        } else if (S_is_av(agg) && (op->op_flags & OPf_SPECIAL)) {
            for (SV **p = mark + 1; p <= sp; p++) {
                SV *v = S_av_delete((AV *)agg, *p ? S_iv(*p) : 0, discard);
                *p = v ? v : &ZV_sv_undef;
            }
        } else {
            Zorv_croak("Not a HASH reference");
        }
        ZV_stack_sp = sp;
        if (discard)
            ZV_stack_sp = mark;
        else if (gimme == G_SCALAR)
            S_collapse(mark);
        return op->op_next;
    }
    // The single form has the key on top and the aggregate below. Both are popped, and the deleted
    // value is pushed only if it is wanted.
    SV *keysv = S_key(*sp--);
    SV *agg = *sp--;
    SV *v;
    if (S_is_hv(agg)) {
        v = (SV *)Zorv_hv_common((HV *)agg, keysv, nullptr, 0, 0, HV_ACTION_DELETE | discard,
                                 nullptr, 0);
    } else if (S_is_av(agg)) {
        if (!(op->op_flags & OPf_SPECIAL))
            Zorv_croak("panic: avhv_delete no longer supported");
        v = S_av_delete((AV *)agg, S_iv(keysv), discard);
    } else {
        Zorv_croak("Not a HASH reference");
    }
    if (!discard)
        *++sp = v ? v : &ZV_sv_undef;
    ZV_stack_sp = sp;
    return op->op_next;
}

OP *Zorv_pp_exists(void) {
    const OP *op = ZV_op;
    SV **sp = ZV_stack_sp;
    if (op->op_private & OPpEXISTS_SUB) {
        HV *stash;
        GV *gv = nullptr;
        CV *cv = Zorv_sv_2cv(*sp, &stash, &gv, 0);
        // A sub also counts when sv_2cv returns only its glob, as long as that glob holds a CV of
        // its own. A cached inherited method, with nonzero GvCVGEN, does not count.
        const bool found = cv || (gv && isGV_with_GP(gv) && GvGP(gv) && GvCV(gv) && !GvCVGEN(gv));
        *sp = found ? &ZV_sv_yes : &ZV_sv_no;
        return op->op_next;
    }
    // Only the key is popped; the aggregate's slot is reused for the answer, so the stack needs no
    // extra room.
    SV *keysv = S_key(*sp--);
    SV *agg = *sp;
    bool found;
    if (S_is_hv(agg))
        found = S_hv_exists((HV *)agg, keysv);
    else if (S_is_av(agg) && (op->op_flags & OPf_SPECIAL))
        found = S_av_exists((AV *)agg, S_iv(keysv));
    else
        Zorv_croak("Not a HASH reference");
    *sp = found ? &ZV_sv_yes : &ZV_sv_no;
    ZV_stack_sp = sp;
    return op->op_next;
}

OP *Zorv_pp_boolkeys(void) {
    HV *hv = (HV *)*ZV_stack_sp;
    // A tied hash keeps its contents elsewhere, so its own key count says nothing and the tie is
    // asked instead. For other hashes the count alone answers, without moving the iterator that
    // each uses.
    MAGIC *tied = SvRMAGICAL(hv) ? Zorv_mg_find((SV *)hv, ZORV_MAGIC_tied) : nullptr;
    if (tied)
        *ZV_stack_sp = Zorv_magic_scalarpack(hv, tied);
    else
        *ZV_stack_sp = HvUSEDKEYS(hv) > 0 ? &ZV_sv_yes : &ZV_sv_no;
    return ZV_op->op_next;
}

} // extern "C"
