// Single array and hash elements, the foreach step and the grep step.
#include "ops/pp_internal.h"

namespace {

// This range test needs CXt_LOOP_LAZYSV to lie between the two bounds, since Zorv_pp_iter treats
// any type outside them as a panic.
inline bool S_is_loop(const context_frame *cx) {
    return CxTYPE(cx) >= CXt_LOOP_FOR && CxTYPE(cx) <= CXt_LOOP_LAZYIV;
}

// A proxy for an element that is to be created only when assigned to or
// referenced.
SV *S_new_defelem(SV *agg, IV ix, SV *key, STRLEN targlen) {
    SV *lv = Zorv_newSV(0);
    Zorv_sv_upgrade(lv, SVt_PVLV);
    LvTYPE(lv) = 'y';
    Zorv_sv_magic(lv, nullptr, ZORV_MAGIC_defelem, nullptr, 0);
    // The key is copied so that a later change to the caller's key cannot redirect the proxy, and
    // MGf_REFCOUNTED gives the copy's reference to the magic. Array proxies pass no key and are
    // found by ix.
    if (key) {
        MAGIC *mg = Zorv_mg_find(lv, ZORV_MAGIC_defelem);
        mg->mg_obj = Zorv_newSVsv(key);
        mg->mg_flags |= MGf_REFCOUNTED;
    }
    // The proxy holds a reference of its own, so the aggregate outlives it.
    LvTARG(lv) = SvREFCNT_inc(agg);
    LvTARGOFF(lv) = (STRLEN)ix;
    LvTARGLEN(lv) = targlen;
    return lv;
}

// Whether the tie object behind an aggregate provides EXISTS and DELETE.
bool S_tie_can_exist(SV *agg) {
    MAGIC *mg = Zorv_mg_find(agg, ZORV_MAGIC_tied);
    if (!mg || !mg->mg_obj || !SvROK(mg->mg_obj) || !SvOBJECT(SvRV(mg->mg_obj)))
        return false;
    HV *stash = SvSTASH(SvRV(mg->mg_obj));
    // Both methods are needed: local asks whether the element exists and, if it did not, deletes
    // it at scope exit. When this returns false the callers assume the element existed.
    return Zorv_gv_fetchmethod_autoload(stash, "EXISTS", 1) &&
           Zorv_gv_fetchmethod_autoload(stash, "DELETE", 1);
}

// Magic other than what every array or hash with magic may carry.
inline bool S_other_magic(SV *agg) {
    return SvRMAGICAL(agg) != 0;
}

// A value with get-magic is copied, so the stack holds what was read now and not the live element.
// Lvalue uses must not come through here.
inline SV *S_rvalue(SV *sv) {
    return SvGMAGICAL(sv) ? Zorv_sv_mortalcopy(sv) : sv;
}

} // namespace

extern "C" {

OP *Zorv_pp_aelemfast(void) {
    const OP *op = ZV_op;
    AV *av =
        (op->op_flags & OPf_SPECIAL) ? (AV *)PAD_SV(op->op_targ) : GvAV((GV *)cSVOPx(op)->op_sv);
    const bool lval = op->op_flags & OPf_MOD;
    SV *sv = &ZV_sv_undef;
    // A glob emptied since compilation behaves as an empty array.
    if (av && SvTYPE(av) == SVt_PVAV) {
        SV *elem = nullptr;
        // The slot is read directly only without container magic and within the filled part. An
        // empty slot or the undef placeholder falls through to Zorv_av_fetch, which is asked to
        // create the element when lval is set.
        if (!(SvFLAGS(av) & SVs_RMG) && op->op_private <= AvFILLp(av)) {
            elem = AvARRAY(av)[op->op_private];
            // A borrowed slot of @_ may hold a value freed since the call.
            if (elem && (SvFLAGS(av) & SVpav_REIFY) && SvIS_FREED(elem))
                elem = nullptr;
        }
        if (elem && elem != &ZV_sv_undef) {
            sv = elem;
        } else {
            SV **svp = Zorv_av_fetch(av, op->op_private, lval);
            if (svp && *svp)
                sv = *svp;
        }
        if (!lval)
            sv = S_rvalue(sv);
    }
    SV **sp = extend_arg_stack(ZV_stack_sp, 1);
    *++sp = sv;
    ZV_stack_sp = sp;
    return op->op_next;
}

} // extern "C"

namespace {

// Takes the array and the index off the stack and leaves one result, hence the single decrement on
// each way out. Zorv_pp_aelem comes here with the stack untouched.
[[gnu::noinline]] OP *S_aelem_general(const OP *op) {
    SV *elemsv = ZV_stack_sp[0];
    AV *av = (AV *)ZV_stack_sp[-1];
    // Indexes are 64-bit: one that does not fit the array layer addresses no element.
    IV elem = S_iv(elemsv);
    const bool lval = S_lvalue_use(op);
    if (SvROK(elemsv) && !SvGMAGICAL(elemsv) && !sv_is_overloaded_ref(elemsv) &&
        Zorv_ckwarn(ZORV_WARN_MISC))
        Zorv_warner(ZORV_WARN_MISC, "Use of reference \"%-p\" as array index", (void *)elemsv);
    // Only positive indexes are shifted: with a base of 1, index 1 becomes 0, while -1 still
    // counts from the end.
    if (elem > 0)
        elem -= S_arybase();
    SV *result = &ZV_sv_undef;
    if (SvTYPE(av) != SVt_PVAV) {
        *--ZV_stack_sp = result;
        return op->op_next;
    }
    I32 key = 0;
    const bool addressable = S_av_key(elem, &key);
    if (lval) {
        // Deferring applies only past the end. With a last index of 2, index 5 gets a proxy, but a
        // hole at 1 is created at once, and a negative index is never deferred.
        const bool defer = (op->op_private & OPpLVAL_DEFER) && elem > (IV)Zorv_av_len(av);
        if (!addressable) {
            if (defer) {
                *--ZV_stack_sp = &ZV_sv_undef;
                return op->op_next;
            }
            if (elem > 0)
                Zorv_croak("Out of memory during array extend");
            S_no_aelem(elem);
        }
        bool existed = true;
        // Existence must be asked before the fetch below, which may create the element and so make
        // it look as if it had been there.
        if (op->op_private & OPpLVAL_INTRO)
            if (!S_other_magic((SV *)av) || S_tie_can_exist((SV *)av))
                existed = Zorv_av_exists(av, key);
        SV **svp = Zorv_av_fetch(av, key, !defer);
        if (!svp || *svp == &ZV_sv_undef) {
            if (!defer)
                S_no_aelem(elem);
            result = Zorv_sv_2mortal(S_new_defelem((SV *)av, key, nullptr, 1));
        } else {
            // For local, an element that existed gets its old value back at scope exit; one that
            // did not is deleted again.
            if (op->op_private & OPpLVAL_INTRO) {
                if (existed)
                    Zorv_save_aelem_flags(av, key, svp, SAVEf_SETMAGIC);
                else
                    Zorv_save_adelete(av, key);
            } else if (op->op_private & OPpDEREF) {
                Zorv_vivify_ref(*svp, op->op_private & OPpDEREF);
            }
            result = *svp;
        }
    } else if (addressable) {
        // A read passes 0 for lval, so a missing element yields undef and the array does not grow.
        SV **svp = Zorv_av_fetch(av, key, 0);
        if (svp && *svp)
            result = S_rvalue(*svp);
    }
    *--ZV_stack_sp = result;
    return op->op_next;
}

} // namespace

extern "C" {

OP *Zorv_pp_aelem(void) {
    const OP *op = ZV_op;
    SV *elemsv = ZV_stack_sp[0];
    AV *av = (AV *)ZV_stack_sp[-1];
    // The common element: an integer index inside a plain array, read or written in
    // place (no local, no vivifying, no deferred or lvalue-sub use, no index base).
    if (SvIOK(elemsv) && SvTYPE(av) == SVt_PVAV && !(SvFLAGS(av) & (SVs_RMG | SVpav_REIFY)) &&
        !(op->op_private & (OPpLVAL_INTRO | OPpDEREF | OPpLVAL_DEFER | OPpMAYBE_LVSUB))) {
        const IV elem = SvIVX(elemsv);
        if (elem >= 0 && elem <= (IV)AvFILLp(av) && !(S_hints() & HINT_ARYBASE)) {
            SV *sv = AvARRAY(av)[elem];
            // On a read, an element with get-magic goes to the general function, which copies it
            // through S_rvalue. An lvalue use wants the element itself.
            if (sv && sv != &ZV_sv_undef && ((op->op_flags & OPf_MOD) || !SvGMAGICAL(sv))) {
                *--ZV_stack_sp = sv;
                return op->op_next;
            }
        }
    }
    return S_aelem_general(op);
}

// An element handed to a sub, deferred in case it does not exist: one that
// exists in a plain array is handed as it is; anything else takes the general way.
OP *Zorv_pp_aelem_defer(void) {
    const OP *op = ZV_op;
    SV *elemsv = ZV_stack_sp[0];
    AV *av = (AV *)ZV_stack_sp[-1];
    // The op's private bits need no test here, as deferring makes no difference to an element that
    // exists. Unlike a read in Zorv_pp_aelem, get-magic is no obstacle either, because the element
    // itself is handed over.
    if (SvIOK(elemsv) && SvTYPE(av) == SVt_PVAV && !(SvFLAGS(av) & (SVs_RMG | SVpav_REIFY))) {
        const IV elem = SvIVX(elemsv);
        if (elem >= 0 && elem <= (IV)AvFILLp(av) && !(S_hints() & HINT_ARYBASE)) {
            SV *sv = AvARRAY(av)[elem];
            if (sv && sv != &ZV_sv_undef) {
                *--ZV_stack_sp = sv;
                return op->op_next;
            }
        }
    }
    return Zorv_pp_aelem();
}

// Looks the key up in up to three steps: the shared-key entry, the plain-key entry, then
// Zorv_hv_common, which reuses the hash computed on the way. Reads leave early; the rest serves
// lvalue, local and deferred use.
OP *Zorv_pp_helem(void) {
    const OP *op = ZV_op;
    SV *keysv = ZV_stack_sp[0];
    HV *hv = (HV *)ZV_stack_sp[-1];
    const bool lval = S_lvalue_use(op);
    const bool defer = op->op_private & OPpLVAL_DEFER;
    SV *result = &ZV_sv_undef;
    if (SvTYPE(hv) != SVt_PVHV) {
        *--ZV_stack_sp = result;
        return op->op_next;
    }
    HE *he = nullptr;
    U32 hash = 0; // a missing key's hash, for the general lookup
    // A hash with container magic skips the direct lookups, which would bypass its tie.
    if (!SvRMAGICAL(hv)) {
        he = hv_shared_key_entry(hv, keysv);
        if (!he)
            he = hv_plain_key_entry(hv, keysv, &hash);
    }
    if (!lval) {
        // A hash whose only magic is its tie: the key is made a string first, as
        // the lookup would.
        if (const MAGIC *mg = SvRMAGICAL(hv) ? SvMAGIC(hv) : nullptr;
            mg && mg->mg_type == ZORV_MAGIC_tied && !mg->mg_moremagic) {
            STRLEN len;
            if (!SvPOK(keysv))
                (void)Zorv_sv_2pv_flags(keysv, &len, SVopt_GET_MAGIC);
            *--ZV_stack_sp = S_tied_helem_fetch(hv, mg, keysv);
            return op->op_next;
        }
        if (!he)
            he = (HE *)Zorv_hv_common(hv, keysv, nullptr, 0, 0, 0, nullptr, hash);
        if (he && HeVAL(he))
            result = S_rvalue(HeVAL(he));
        *--ZV_stack_sp = result;
        return op->op_next;
    }
    bool existed = true;
    // As in S_aelem_general, this comes before the lookup that may create the key. A hash with
    // environment magic is asked too, though it may have no tie object.
    if (op->op_private & OPpLVAL_INTRO)
        if (!S_other_magic((SV *)hv) || S_tie_can_exist((SV *)hv) ||
            Zorv_mg_find((SV *)hv, ZORV_MAGIC_env))
            existed = Zorv_hv_common(hv, keysv, nullptr, 0, 0, HV_ACTION_EXISTS, nullptr, 0);
    // A deferred use looks up without HV_ACTION_LVALUE, so a missing key stays missing and gets a
    // proxy below.
    if (!he)
        he = (HE *)Zorv_hv_common(hv, keysv, nullptr, 0, 0, defer ? 0 : HV_ACTION_LVALUE, nullptr,
                                  hash);
    SV **svp = he ? &HeVAL(he) : nullptr;
    if (!svp || !*svp || *svp == &ZV_sv_undef) {
        if (!defer)
            Zorv_croak(ZV_no_helem_sv, (void *)keysv);
        result = Zorv_sv_2mortal(S_new_defelem((SV *)hv, 0, keysv, 1));
    } else {
        if (op->op_private & OPpLVAL_INTRO) {
            // In a named hash whose value is a glob, local saves the glob's contents and not the
            // hash slot.
            if (HvNAME_get(hv) && isGV_with_GP(*svp))
                Zorv_save_gp((GV *)*svp, !(op->op_flags & OPf_SPECIAL));
            else if (existed)
                Zorv_save_helem_flags(hv, keysv, svp,
                                      (op->op_flags & OPf_SPECIAL) ? 0 : SAVEf_SETMAGIC);
            else
                Zorv_save_hdelete(hv, keysv);
        } else if (op->op_private & OPpDEREF) {
            Zorv_vivify_ref(*svp, op->op_private & OPpDEREF);
        }
        result = *svp;
    }
    *--ZV_stack_sp = result;
    return op->op_next;
}

// Advances the innermost loop by one value and pushes yes, or pushes no and leaves the loop
// variable alone when the values have run out.
OP *Zorv_pp_iter(void) {
    SV **sp = extend_arg_stack(ZV_stack_sp, 1);
    context_frame *cx = &cxstack[cxstack_ix];
    if (cxstack_ix < 0 || !S_is_loop(cx))
        Zorv_croak("panic: pp_iter");
    SV **itersvp = cx->cx_u.loop.itervar;
    SV *result = &ZV_sv_no;
    switch (CxTYPE(cx)) {
    case CXt_LOOP_LAZYSV: {
        SV *cur = cx->cx_u.loop.state_u.lazysv.cur;
        SV *end = cx->cx_u.loop.state_u.lazysv.end;
        STRLEN endlen;
        const char *endpv = Zorv_sv_2pv_flags(end, &endlen, 0);
        // Setting cur to the integer 0 after the last value is the end mark tested here. From "a"
        // to "c", the step that yields "c" sets it and the next one stops. From "x" to "b", the
        // loop yields x, y and z, then stops because "aa" is longer than "b".
        if (SvNIOK(cur) || SvCUR(cur) > endlen)
            break;
        SV *old = *itersvp;
        // The variable is reused only while the loop alone holds it. If the body kept a reference
        // to it, a new scalar is made so that the kept value does not change.
        if (old && SvREFCNT(old) == 1 && !SvMAGICAL(old)) {
            Zorv_sv_setsv_flags(old, cur, SVopt_STANDARD_ASSIGN);
        } else {
            *itersvp = Zorv_newSVsv(cur);
            SvREFCNT_dec(old);
        }
        if (strcmp(SvPVX_const(cur), endpv) == 0)
            Zorv_sv_setiv(cur, 0);
        else
            Zorv_sv_inc(cur);
        result = &ZV_sv_yes;
        break;
    }
    case CXt_LOOP_LAZYIV: {
        IV &cur = cx->cx_u.loop.state_u.lazyiv.cur;
        IV &end = cx->cx_u.loop.state_u.lazyiv.end;
        if (cur > end)
            break;
        SV *old = *itersvp;
        if (old && SvREFCNT(old) == 1 && !SvMAGICAL(old)) {
            sv_setiv_fast(old, cur);
        } else {
            *itersvp = Zorv_newSViv(cur);
            SvREFCNT_dec(old);
        }
        // The pair set here makes cur greater than end, so the test at the top stops the next
        // step. With end at IV_MAX, no value of cur could do that.
        if (cur == IV_MAX) {
            // Past the largest integer the loop ends without overflowing.
            cur = IV_MIN + 1;
            end = IV_MIN;
        } else {
            cur++;
        }
        result = &ZV_sv_yes;
        break;
    }
    case CXt_LOOP_FOR: {
        AV *av = cx->cx_u.loop.state_u.ary.ary;
        IV &ix = cx->cx_u.loop.state_u.ary.ix;
        const bool reversed = ZV_op->op_private & OPpITER_REVERSED;
        SV *sv;
        if (av) {
            // Going backwards, ix is one past the next element: from 3 it visits 2, 1 and 0. Going
            // forwards, it is the element visited last.
            if (reversed) {
                if (ix <= 0)
                    goto done;
                ix--;
            } else {
                // The last index is read anew on each step, so elements the body appends are
                // visited too.
                const IV last = SvRMAGICAL(av) ? (IV)Zorv_mg_size((SV *)av) : (IV)AvFILLp(av);
                if (ix >= last)
                    goto done;
                ix++;
            }
            if (SvMAGICAL(av) || AvREIFY(av)) {
                SV **svp = Zorv_av_fetch(av, (I32)ix, 0);
                sv = svp ? *svp : nullptr;
            } else {
                sv = AvARRAY(av)[ix];
            }
        } else {
            // Without an array the items lie on the argument stack, from resetsp + 1 to cx_oldsp.
            // With 4 and 7 they are slots 5 to 7, and a reversed loop stops once ix is 5.
            if (reversed) {
                if (ix <= (IV)cx->cx_u.loop.resetsp + 1)
                    goto done;
                ix--;
            } else {
                if (ix >= (IV)cx->cx_oldsp)
                    goto done;
                ix++;
            }
            sv = ZV_stack_base[ix];
        }
        if (sv && SvIS_FREED(sv)) {
            *itersvp = nullptr;
            Zorv_croak("Use of freed value in iteration");
        }
        if (sv) {
            // The variable aliases the value, so it must no longer count as a temporary whose
            // string buffer a copy may take over.
            SvFLAGS(sv) &= ~SVs_TEMP;
            SvREFCNT_inc(sv);
        } else {
            sv = &ZV_sv_undef;
        }
        // A hole in an array becomes a proxy, so that assigning to the loop variable can create
        // the element. An undef from a stack list stays as it is.
        if (av && sv == &ZV_sv_undef)
            sv = S_new_defelem((SV *)av, ix, nullptr, (STRLEN)-1);
        SV *old = *itersvp;
        *itersvp = sv;
        // The old value is released after the new one is in the slot, because a destructor run
        // here could look at the loop variable.
        SvREFCNT_dec(old);
        result = &ZV_sv_yes;
        break;
    }
    default:
        Zorv_croak("panic: pp_iter");
    }
done:
    *++sp = result;
    ZV_stack_sp = sp;
    return ZV_op->op_next;
}

// Runs after each evaluation of the block. The top mark is the item just tested, the one below is
// the slot for the next kept item, and the third is the start of the list.
OP *Zorv_pp_grepwhile(void) {
    const OP *op = ZV_op;
    SV *top = *ZV_stack_sp--;
    // Kept items move down over rejected ones in the same stack area. The target slot advances
    // only on a true result and the source every time, so no untested item is overwritten.
    if (SvTRUE(top))
        ZV_stack_base[ZV_markstack_ptr[-1]++] = ZV_stack_base[*ZV_markstack_ptr];
    ++*ZV_markstack_ptr;
    Zorv_pop_scope();
    if (*ZV_markstack_ptr > ZV_stack_sp - ZV_stack_base) {
        // The list is done.
        Zorv_pop_scope();
        (void)pop_mark();
        const I32 dst = pop_mark();
        const I32 listmark = pop_mark();
        // With listmark 4 and two items kept in slots 5 and 6, dst is 7 and the count is 2.
        const I32 items = dst - 1 - listmark;
        SV **sp = ZV_stack_base + listmark;
        const U8 gimme = op_gimme(op);
        if (gimme == G_SCALAR) {
            // With a lexical variable op_targ is that variable's pad slot, so the count goes into
            // a new mortal instead.
            if (op->op_private & OPpGREP_LEX) {
                sp = extend_arg_stack(sp, 1);
                *++sp = Zorv_sv_2mortal(Zorv_newSViv(items));
            } else {
                SV *targ = S_targ(op);
                Zorv_sv_setiv(targ, items);
                set_magic(targ);
                sp = extend_arg_stack(sp, 1);
                *++sp = targ;
            }
        } else if (gimme == G_ARRAY) {
            // The kept items already lie at the start of the list, so moving the stack pointer
            // returns them. In void context it stays at the list mark and drops them.
            sp += items;
        }
        ZV_stack_sp = sp;
        return op->op_next;
    }
    Zorv_push_scope();
    // Restores the current match when the scope ends, so a pattern match in the block does not
    // affect later code.
    Zorv_save_vptr(&ZV_curpm);
    SV *src = ZV_stack_base[*ZV_markstack_ptr];
    SvFLAGS(src) &= ~SVs_TEMP;
    // The variable is pointed at the item without taking a reference, so an assignment in the
    // block changes the item itself.
    if (op->op_private & OPpGREP_LEX)
        PAD_SVl(op->op_targ) = src;
    else
        GvSV_(ZV_defgv) = src;
    return cLOGOPx(op)->op_other;
}

} // extern "C"
