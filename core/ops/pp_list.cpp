// Run functions of lists, list slices, the anonymous constructors, once and lock.
#include "ops/pp_internal.h"
#include "value/sv_inline.h"

extern "C" {
void (*ZV_lockhook)(SV *sv) = Zorv_sv_nosharing;
}

namespace {

inline U8 S_list_gimme(const OP *o) {
    const U8 w = o->op_flags & OPf_WANT;
    return w ? w : (U8)Zorv_dowantarray();
}

// A new aggregate, or a reference to it, as the one mortal result.
inline void S_push_aggregate(SV **mark, SV *agg) {
    SV *res = agg;
    if (ZV_op->op_flags & OPf_SPECIAL) {
        res = zorv_new_head();
        SvANY(res) = zorv_iv_body_of(res);
        SvFLAGS(res) = SVt_IV | SVf_ROK;
        SvRV(res) = agg;
    }
    mark[1] = ZORV_PUSH_TMP(res);
    ZV_stack_sp = mark + 1;
}

// A value on the stack that a new container may keep as its element instead of
// a copy: a mortal nobody else holds (every op that aliases a mortal clears its
// temporary flag first), with no magic, class or weak reference, as list
// assignment keeps for an array. Cleared of its temporary flag, a second place
// of it on the stack is copied.
inline bool S_takeable(const SV *sv) {
    return (SvFLAGS(sv) & (SVs_TEMP | SVs_PADTMP | SVs_MAGICAL | SVf_READONLY | SVs_OBJECT)) ==
               SVs_TEMP &&
           SvREFCNT(sv) == 1 && SvTYPE(sv) <= SVt_PVMG && !SvWEAKREF(sv);
}

inline SV *S_take_or_copy(SV *sv, I32 copy_flags) {
    if (S_takeable(sv)) {
        SvFLAGS(sv) &= ~SVs_TEMP;
        return SvREFCNT_inc(sv);
    }
    SV *copy = Zorv_newSV(0);
    Zorv_sv_setsv_flags(copy, sv, copy_flags);
    return copy;
}

// Keeps a new value on the temporaries stack while a get-magic or a copy that
// may die runs, so that a die frees it; S_unhold takes it off again, its count
// unchanged, so that it lives exactly as if it had never been held. (What runs
// meanwhile frees temporaries only above a floor of its own.)
inline I32 S_hold(SV *sv) {
    if (ZV_tmps_ix + 1 >= ZV_tmps_max)
        Zorv_tmps_grow(1);
    ZV_tmps_stack[++ZV_tmps_ix] = sv;
    return ZV_tmps_ix;
}

inline void S_unhold(I32 ix) {
    if (ix == ZV_tmps_ix)
        ZV_tmps_ix--;
    else
        ZV_tmps_stack[ix] = nullptr;
}

// A value whose copy cannot run code or die.
inline bool S_plain_to_copy(const SV *sv) {
    return !SvGMAGICAL(sv) && SvTYPE(sv) <= SVt_PVMG;
}

// Fills the slots of av from the ith on, copying what it cannot keep, and
// pushes it or a reference to it. FILL follows the elements, so that a die in
// a get magic leaves a consistent array, held meanwhile to go with the die.
[[gnu::noinline]] OP *S_anonlist_fill(SV **mark, AV *av, SSize_t i, SSize_t items) {
    SV **ary = AvARRAY(av);
    XPVAV *const body = SvBODY_(XPVAV, av); // a new array's body stays where it is
    I32 held = -1;
    for (; i < items; i++) {
        SV *sv = mark[1 + i];
        if (!sv)
            sv = &ZV_sv_undef;
        if (held < 0 && ZORV_UNLIKELY(!S_plain_to_copy(sv)))
            held = S_hold((SV *)av);
        ary[i] = S_take_or_copy(sv, SVopt_GET_MAGIC | SVopt_NO_STEAL | SVopt_SHARE_KEYS |
                                        SVopt_COW_ALLOWED);
        body->xav_fill = i;
    }
    if (ZORV_UNLIKELY(held >= 0))
        S_unhold(held);
    S_push_aggregate(mark, (SV *)av);
    return ZV_op->op_next;
}

// Any anonymous array: one block of exactly the slots needed.
[[gnu::noinline]] OP *S_anonlist_general() {
    SV **mark = ZV_stack_base + pop_mark();
    const I64 items = ZV_stack_sp - mark;
    if (items > I32_MAX)
        Zorv_croak("%s", ZV_memory_wrap);
    return S_anonlist_fill(mark, zorv_new_av((SSize_t)items), 0, (SSize_t)items);
}

} // namespace

extern "C" {

OP *Zorv_pp_list(void) {
    SV **mark = ZV_stack_base + pop_mark();
    if (S_list_gimme(ZV_op) != G_ARRAY) {
        SV **sp = ZV_stack_sp;
        SV *last = sp > mark && *sp ? *sp : &ZV_sv_undef;
        sp = extend_arg_stack(mark, 1);
        sp[1] = last;
        ZV_stack_sp = sp + 1;
    }
    return ZV_op->op_next;
}

OP *Zorv_pp_lslice(void) {
    SV **lastrelem = ZV_stack_sp;
    SV **lastlelem = ZV_stack_base + pop_mark();
    SV **firstlelem = ZV_stack_base + pop_mark() + 1;
    SV **firstrelem = lastlelem + 1;
    const IV max = (IV)(lastrelem - lastlelem);
    const IV base = S_arybase();

    if (S_list_gimme(ZV_op) != G_ARRAY) {
        SV *res = &ZV_sv_undef;
        if (firstlelem <= lastlelem) {
            IV ix = *lastlelem ? S_iv(*lastlelem) : 0;
            if (ix < 0)
                ix += max;
            else
                ix -= base;
            if (ix >= 0 && ix < max && firstrelem[ix])
                res = firstrelem[ix];
        }
        SV **slot = extend_arg_stack(firstlelem - 1, 1) + 1;
        *slot = res;
        ZV_stack_sp = slot;
        return ZV_op->op_next;
    }
    if (max == 0) {
        ZV_stack_sp = firstlelem - 1;
        return ZV_op->op_next;
    }
    bool any = false;
    for (SV **lelem = firstlelem; lelem <= lastlelem; lelem++) {
        IV ix = *lelem ? S_iv(*lelem) : 0;
        if (ix < 0)
            ix += max;
        else
            ix -= base;
        if (ix < 0 || ix >= max) {
            *lelem = &ZV_sv_undef;
        } else {
            any = true;
            *lelem = firstrelem[ix] ? firstrelem[ix] : &ZV_sv_undef;
        }
    }
    ZV_stack_sp = any ? lastlelem : firstlelem - 1;
    return ZV_op->op_next;
}

OP *Zorv_pp_anonlist(void) {
    // [f(), g()] and [] as a reference: every element a mortal to keep, and
    // heads, body and slot block waiting on their free lists, so that nothing
    // is called.
    SV **const mark = ZV_stack_base + *ZV_markstack_ptr;
    const SSize_t items = ZV_stack_sp - mark;
    SV *const sv = ZV_sv_root;
    void *const xpv = ZV_body_roots[SVt_PVAV];
    if (!(ZV_op->op_flags & OPf_SPECIAL) || items > ZORV_AV_BLOCK_SLOTS || !sv || !SvANY(sv) ||
        !xpv || ZV_tmps_ix + 1 >= ZV_tmps_max || (items > 0 && !ZV_av_blocks[items - 1]))
        return S_anonlist_general();
    ZV_markstack_ptr--;
    SV **ary = nullptr;
    if (items > 0) {
        ary = (SV **)ZV_av_blocks[items - 1];
        ZV_av_blocks[items - 1] = *(void **)ary;
        ZV_av_blocks_n[items - 1]--;
    }
    ZV_body_roots[SVt_PVAV] = *(void **)xpv;
    // The array's head and the reference's, in the order the general way takes them.
    SV *const res = (SV *)SvANY(sv);
    ZV_sv_root = (SV *)SvANY(res);
    ZV_sv_count += 2;
    XPVAV *const body = (XPVAV *)((char *)xpv - ZV_bodies_by_type[SVt_PVAV].offset);
    SvANY(sv) = body;
    SvREFCNT(sv) = 1;
    SvFLAGS(sv) = SVt_PVAV | SVpav_REAL;
    AV *const av = (AV *)sv;
    body->xav_alloc = ary;
    AvARRAY(av) = ary;
    body->xav_max = items - 1;
    body->xmg_magic = nullptr;
    body->xmg_stash = nullptr;
    for (SSize_t i = 0; i < items; i++) {
        SV *elem = mark[1 + i];
        if (!elem || !S_takeable(elem)) {
            body->xav_fill = i - 1;
            SvANY(res) = ZV_sv_root; // the reference's head back, for the copies first
            ZV_sv_root = res;
            --ZV_sv_count;
            return S_anonlist_fill(mark, av, i, items);
        }
        SvFLAGS(elem) &= ~SVs_TEMP;
        SvREFCNT(elem)++;
        ary[i] = elem;
    }
    body->xav_fill = items - 1;
    SvANY(res) = zorv_iv_body_of(res);
    SvREFCNT(res) = 1;
    SvFLAGS(res) = SVt_IV | SVf_ROK | SVs_TEMP;
    SvRV(res) = (SV *)av;
    ZV_tmps_stack[++ZV_tmps_ix] = res;
    mark[1] = res;
    ZV_stack_sp = mark + 1;
    return ZV_op->op_next;
}

OP *Zorv_pp_anonhash(void) {
    SV **mark = ZV_stack_base + pop_mark();
    SV **sp = ZV_stack_sp;
    HV *hv = (HV *)Zorv_newSV_type(SVt_PVHV);
    // The result is mortal at once, so that a die in a get-magic does not leak it.
    SV *res = (ZV_op->op_flags & OPf_SPECIAL) ? Zorv_newRV_noinc((SV *)hv) : (SV *)hv;
    Zorv_sv_2mortal(res);
    for (SV **p = mark + 1; p <= sp; p += 2) {
        SV *key = *p ? *p : &ZV_sv_undef;
        SV *val;
        if (p < sp) {
            val = p[1] ? S_take_or_copy(p[1], SVopt_STANDARD_ASSIGN) : Zorv_newSV(0);
        } else {
            Zorv_ck_warner(ZORV_WARN_MISC, "Odd number of elements in anonymous hash");
            val = Zorv_newSV(0);
        }
        // The key's get-magic or overloading runs in the store, after the value's magic.
        if (ZORV_UNLIKELY(SvFLAGS(key) & (SVs_GMG | SVf_ROK))) {
            const I32 held = S_hold(val);
            Zorv_hv_common(hv, key, nullptr, 0, 0, HV_ACTION_STORE, val, 0);
            S_unhold(held);
            continue;
        }
        Zorv_hv_common(hv, key, nullptr, 0, 0, HV_ACTION_STORE, val, 0);
    }
    mark[1] = res;
    ZV_stack_sp = mark + 1;
    return ZV_op->op_next;
}

OP *Zorv_pp_once(void) {
    SV *sv = S_targ(ZV_op);
    if (SvFLAGS(sv) & SVs_PADSTALE) {
        SvFLAGS(sv) &= ~SVs_PADSTALE;
        return cLOGOPx(ZV_op)->op_other;
    }
    return ZV_op->op_next;
}

OP *Zorv_pp_lock(void) {
    SV *sv = *ZV_stack_sp;
    ZV_lockhook(sv);
    if (SvTYPE(sv) == SVt_PVAV || SvTYPE(sv) == SVt_PVHV)
        *ZV_stack_sp = Zorv_sv_2mortal(Zorv_newRV(sv));
    return ZV_op->op_next;
}

} // extern "C"
