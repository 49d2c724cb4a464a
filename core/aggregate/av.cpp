// Arrays.
#include "zorv/zorv.h"

#include "value/sv_inline.h"

namespace {

// The bit of ZV_delaymagic that defers the set magic of @ISA to the end of a list assignment.
constexpr U16 S_DELAY_ARRAY_ISA = 0x4;

[[noreturn]] void S_extend_oom() {
    Zorv_croak("Out of memory during array extend");
}

[[noreturn]] void S_no_modify() {
    Zorv_croak("%s", ZV_no_modify);
}

// An element leaves its array: a plain integer or undef nobody else holds goes
// back to the arena here, as Zorv_sv_free2 would give it back.
inline void S_drop_elem(SV *sv) {
    if (sv && SvREFCNT(sv) == 1 && SvTYPE(sv) <= SVt_IV &&
        !(SvFLAGS(sv) & (SVf_READONLY | SVf_ROK | SVf_BREAK))) {
        SvREFCNT(sv) = 0;
        zorv_del_head(sv);
        return;
    }
    SvREFCNT_dec(sv);
}

inline MAGIC *S_tied_mg(AV *av) {
    return SvRMAGICAL(av) ? Zorv_mg_find((SV *)av, ZORV_MAGIC_tied) : nullptr;
}

// The tie object: the record's object, or a new mortal reference to the array itself.
SV *S_tie_object(AV *av, const MAGIC *mg) {
    return mg->mg_obj ? mg->mg_obj : Zorv_sv_2mortal(Zorv_newRV((SV *)av));
}

// Calls a method of a tied array's object on a stack level of its own, with count copies
// of arg after the object. Without G_DISCARD the result is a copy the caller owns, or
// ZV_sv_undef when the method returned nothing. With scope_call the call gets a scope of
// its own; the sizing methods bracket the whole level instead (S_tie_size).
SV *S_tie_call(AV *av, const MAGIC *mg, const char *method, I32 flags, SV *arg, I32 count,
               bool scope_call) {
    push_stack_level(ZORVSI_MAGIC);
    SV **sp = ZV_stack_sp;
    push_mark(sp);
    sp = extend_arg_stack(sp, count + 1);
    *++sp = S_tie_object(av, mg);
    for (I32 i = 0; i < count; i++)
        *++sp = arg;
    ZV_stack_sp = sp;
    if (scope_call)
        Zorv_push_scope();
    const I32 n = Zorv_call_method(method, flags);
    SV *ret = nullptr;
    if (!(flags & G_DISCARD))
        ret = n > 0 ? Zorv_newSVsv(*ZV_stack_sp) : &ZV_sv_undef;
    if (n > 0)
        ZV_stack_sp -= n;
    if (scope_call)
        Zorv_pop_scope();
    pop_stack_level();
    return ret;
}

// EXTEND and STORESIZE: a scope with its own temporaries around the whole level.
void S_tie_size(AV *av, const MAGIC *mg, const char *method, IV size) {
    Zorv_push_scope();
    save_tmps();
    SV *arg = Zorv_sv_2mortal(Zorv_newSViv(size));
    S_tie_call(av, mg, method, G_SCALAR | G_DISCARD, arg, 1, false);
    free_tmps_if_any();
    Zorv_pop_scope();
}

// A tie whose class sets a true $NEGATIVE_INDICES wants negative indexes unchanged.
bool S_tie_takes_negative(AV *av, const MAGIC *tied) {
    SV *target = tied->mg_obj ? (SvROK(tied->mg_obj) ? SvRV(tied->mg_obj) : nullptr) : (SV *)av;
    if (!target || !SvOBJECT(target) || !SvSTASH(target))
        return false;
    SV **slot = (SV **)Zorv_hv_common_key_len(SvSTASH(target), "NEGATIVE_INDICES", 16,
                                              HV_ACTION_SLOT, nullptr, 0);
    if (!slot || !*slot || !isGV_with_GP(*slot) || !GvGP((GV *)*slot))
        return false;
    SV *flag = GvSV_((GV *)*slot);
    return flag && Zorv_sv_true(flag);
}

// Counts a negative key from the logical end; false when it is still below the start.
inline bool S_from_end(AV *av, I32 *key) {
    if (*key >= 0)
        return true;
    const I64 k = (I64)*key + Zorv_av_len(av) + 1;
    if (k < 0)
        return false;
    *key = (I32)k;
    return true;
}

// Negative keys of a tied or @-/@+ array.
inline bool S_magic_index(AV *av, const MAGIC *tied, I32 *key) {
    if (*key >= 0 || (tied && S_tie_takes_negative(av, tied)))
        return true;
    return S_from_end(av, key);
}

// The truth of a value without its get magic.
bool S_true_nomg(SV *sv) {
    const U32 gmg = SvFLAGS(sv) & SVs_GMG;
    SvFLAGS(sv) &= ~gmg;
    const bool t = Zorv_sv_true(sv);
    SvFLAGS(sv) |= gmg;
    return t;
}

inline void S_setmagic(AV *av) {
    if (SvSMAGICAL(av))
        Zorv_mg_set((SV *)av);
}

// The '@' record that holds $#array and the each-iterator.
MAGIC *S_arylen_mg(AV *av) {
    MAGIC *mg = Zorv_mg_find((SV *)av, ZORV_MAGIC_arylen_p);
    if (!mg) {
        mg =
            Zorv_sv_magicext((SV *)av, nullptr, ZORV_MAGIC_arylen_p, &ZV_vtbl_arylen_p, nullptr, 0);
        mg->mg_flags |= MGf_REFCOUNTED;
    }
    return mg;
}

} // namespace

extern "C" {

void Zorv_av_extend(AV *av, I32 key) {
    if (MAGIC *tied = S_tied_mg(av)) {
        S_tie_size(av, tied, "EXTEND", (IV)key + 1);
        return;
    }
    if (key <= AvMAX(av))
        return;
    SV **alloc = AvALLOC(av);
    I32 newmax;
    if (alloc && alloc != AvARRAY(av)) {
        // Spare slots at the front come back first.
        const SSize_t t = AvARRAY(av) - alloc;
        const SSize_t fill = AvFILLp(av);
        memmove(alloc, AvARRAY(av), (size_t)(fill + 1) * sizeof(SV *));
        AvMAX(av) += t;
        AvARRAY(av) = alloc;
        if (AvREAL(av))
            for (SSize_t i = fill + 1; i <= fill + t; i++)
                alloc[i] = &ZV_sv_undef;
        if (key <= AvMAX(av) - 10)
            return;
        newmax = (I32)((U32)key + (U32)AvMAX(av));
    } else if (alloc) {
        newmax = (I32)((U32)key + (U32)((I32)AvMAX(av) / 5));
    } else {
        newmax = key < 3 ? 3 : key;
        if ((I32)((U32)newmax + 1) < 0)
            S_extend_oom();
        alloc = (SV **)Zorv_safesysmalloc((size_t)(newmax + 1) * sizeof(SV *));
        alloc[0] = &ZV_sv_undef;
        if (AvREAL(av))
            for (I32 i = 1; i <= newmax; i++)
                alloc[i] = &ZV_sv_undef;
        AvALLOC(av) = alloc;
        AvARRAY(av) = alloc;
        AvMAX(av) = newmax;
        return;
    }
    if ((I32)((U32)newmax + 1) < 0)
        S_extend_oom();
    // Blocks are a power of two minus 16 bytes, which suits the system allocator.
    const size_t need = ((size_t)newmax + 1) * sizeof(SV *);
    size_t m = 32;
    while (m - 16 < need)
        m <<= 1;
    const SSize_t max = (SSize_t)((m - 16) / sizeof(SV *)) - 1;
    SV **block = (SV **)Zorv_safesysmalloc(m - 16);
    const SSize_t oldmax = AvMAX(av);
    memcpy(block, alloc, (size_t)(oldmax + 1) * sizeof(SV *));
    if (oldmax > 64)
        Zorv_offer_nice_chunk(alloc, (U32)((oldmax + 1) * sizeof(SV *)));
    else
        Zorv_safesysfree(alloc);
    AvALLOC(av) = block;
    if (AvREAL(av))
        for (SSize_t i = oldmax + 1; i <= max; i++)
            block[i] = &ZV_sv_undef;
    if (av == ZV_curstack) {
        const SSize_t sp_off = ZV_stack_sp - ZV_stack_base;
        ZV_stack_base = block;
        ZV_stack_sp = block + sp_off;
        ZV_stack_max = block + max;
    }
    AvARRAY(av) = block;
    AvMAX(av) = max;
}

SV **Zorv_av_fetch(AV *av, I32 key, I32 lval) {
    if (SvRMAGICAL(av)) {
        MAGIC *tied = Zorv_mg_find((SV *)av, ZORV_MAGIC_tied);
        if (tied || Zorv_mg_find((SV *)av, ZORV_MAGIC_regdata)) {
            if (!S_magic_index(av, tied, &key))
                return nullptr;
            SV *proxy = Zorv_sv_newmortal();
            Zorv_sv_upgrade(proxy, SVt_PVLV);
            Zorv_mg_copy((SV *)av, proxy, nullptr, key);
            LvTYPE(proxy) = 't';
            LvTARG(proxy) = proxy;
            return &LvTARG(proxy);
        }
    }
    if (!S_from_end(av, &key))
        return nullptr;
    if (key > AvFILLp(av))
        return lval ? Zorv_av_store(av, key, Zorv_newSV(0)) : nullptr;
    SV **slot = &AvARRAY(av)[key];
    if (AvREIFY(av) && (!*slot || SvIS_FREED(*slot)))
        *slot = &ZV_sv_undef;
    if (*slot == &ZV_sv_undef)
        return lval ? Zorv_av_store(av, key, Zorv_newSV(0)) : nullptr;
    return slot;
}

SV **Zorv_av_store(AV *av, I32 key, SV *val) {
    if (!val)
        val = &ZV_sv_undef;
    if (MAGIC *tied = S_tied_mg(av)) {
        if (!S_magic_index(av, tied, &key))
            return nullptr;
        if (val != &ZV_sv_undef)
            Zorv_mg_copy((SV *)av, val, nullptr, key);
        return nullptr;
    }
    if (!S_from_end(av, &key))
        return nullptr;
    if (SvREADONLY(av) && key >= Zorv_av_len(av))
        S_no_modify();
    if (!AvREAL(av) && AvREIFY(av))
        Zorv_av_reify(av);
    if (key > AvMAX(av))
        Zorv_av_extend(av, key);
    SV **ary = AvARRAY(av);
    SV *old = nullptr;
    if (key > AvFILLp(av)) {
        if (!AvREAL(av)) {
            if (av == ZV_curstack && key > ZV_stack_sp - ZV_stack_base)
                ZV_stack_sp = ZV_stack_base + key;
            for (SSize_t i = AvFILLp(av) + 1; i <= key; i++)
                ary[i] = &ZV_sv_undef;
        }
        AvFILLp(av) = key;
    } else if (AvREAL(av)) {
        old = ary[key];
    }
    ary[key] = val;
    SvREFCNT_dec(old);
    if (SvSMAGICAL(av)) {
        const char type = SvMAGIC(av)->mg_type;
        if (val != &ZV_sv_undef) {
            const char elem = (type >= 'A' && type <= 'Z') ? (char)(type - 'A' + 'a') : type;
            Zorv_sv_magic(val, (SV *)av, elem, nullptr, key);
        }
        if (ZV_delaymagic && type == ZORV_MAGIC_isa)
            ZV_delaymagic |= S_DELAY_ARRAY_ISA;
        else
            Zorv_mg_set((SV *)av);
    }
    return &AvARRAY(av)[key];
}

AV *Zorv_av_make(I32 size, SV **strp) {
    AV *av = (AV *)Zorv_newSV_type(SVt_PVAV);
    if (size > 0) {
        SV **ary = (SV **)Zorv_safesysmalloc(ZorvMulSize_((size_t)size, sizeof(SV *)));
        AvALLOC(av) = ary;
        AvARRAY(av) = ary;
        AvMAX(av) = size - 1;
        // FILL follows the copies, so a die in a get magic leaves a consistent array.
        for (I32 i = 0; i < size; i++) {
            ary[i] = Zorv_newSV(0);
            AvFILLp(av) = i;
            Zorv_sv_setsv_flags(ary[i], strp[i],
                                SVopt_GET_MAGIC | SVopt_NO_STEAL | SVopt_SHARE_KEYS |
                                    SVopt_COW_ALLOWED);
        }
    }
    return av;
}

void Zorv_av_clear(AV *av) {
    if (SvREADONLY(av))
        S_no_modify();
    if (SvRMAGICAL(av)) {
        if (ZV_delaymagic && SvMAGIC(av)->mg_type == ZORV_MAGIC_isa)
            ZV_delaymagic |= S_DELAY_ARRAY_ISA;
        else
            Zorv_mg_clear((SV *)av);
    }
    if (AvMAX(av) < 0)
        return;
    if (AvREAL(av)) {
        // Each slot is emptied first: a destructor that looks at the array sees it empty.
        for (SSize_t i = AvFILLp(av); i >= 0; i--) {
            SV **slot = &AvARRAY(av)[i];
            SV *sv = *slot;
            *slot = &ZV_sv_undef;
            S_drop_elem(sv);
        }
    }
    if (AvALLOC(av) != AvARRAY(av)) {
        AvMAX(av) += AvARRAY(av) - AvALLOC(av);
        AvARRAY(av) = AvALLOC(av);
    }
    AvFILLp(av) = -1;
}

// An array that owns only plain values: no element is an object, a reference,
// magical or held elsewhere too, and nothing refers to the array, weakly or
// otherwise, but its one owner. Freeing or clearing it runs no code and clears
// no weak reference: it only gives back memory.
bool Zorv_av_plain_(AV *av) {
    if (SvREFCNT(av) != 1 || (SvFLAGS(av) & (SVs_MAGICAL | SVs_OBJECT)) || !AvREAL(av))
        return false;
    // The type bits above those of SVt_PVMG mark an aggregate, a glob or the like.
    static_assert(SVt_PVMG == 7 && SVTYPEMASK == 0xff);
    constexpr U32 unplain = 0xf8u | SVf_ROK | SVs_MAGICAL | SVs_OBJECT;
    SV *const *ary = AvARRAY(av);
    const SSize_t fill = AvFILLp(av);
    for (SSize_t i = 0; i <= fill; i++) {
        const SV *sv = ary[i];
        if (ZORV_UNLIKELY(!sv || sv == &ZV_sv_undef))
            continue;
        if ((SvREFCNT(sv) ^ 1) | (SvFLAGS(sv) & unplain))
            return false;
    }
    return true;
}

void Zorv_av_undef(AV *av) {
    if (S_tied_mg(av))
        Zorv_av_fill(av, -1);
    if (AvREAL(av)) {
        for (SSize_t i = AvFILLp(av); i >= 0; i--) {
            SV **slot = &AvARRAY(av)[i];
            SV *sv = *slot;
            *slot = &ZV_sv_undef;
            S_drop_elem(sv);
        }
    }
    Zorv_safesysfree(AvALLOC(av));
    AvALLOC(av) = nullptr;
    AvARRAY(av) = nullptr;
    AvFILLp(av) = -1;
    AvMAX(av) = -1;
    if (SvRMAGICAL(av))
        Zorv_mg_clear((SV *)av);
}

void Zorv_av_push(AV *av, SV *val) {
    if (SvREADONLY(av))
        S_no_modify();
    if (MAGIC *tied = S_tied_mg(av)) {
        S_tie_call(av, tied, "PUSH", G_SCALAR | G_DISCARD, val, 1, true);
        return;
    }
    Zorv_av_store(av, (I32)(AvFILLp(av) + 1), val);
}

SV *Zorv_av_pop(AV *av) {
    if (SvREADONLY(av))
        S_no_modify();
    if (MAGIC *tied = S_tied_mg(av))
        return S_tie_call(av, tied, "POP", G_SCALAR, nullptr, 0, true);
    if (Zorv_av_len(av) < 0 || AvFILLp(av) < 0)
        return &ZV_sv_undef;
    SV **slot = &AvARRAY(av)[AvFILLp(av)];
    SV *sv = *slot;
    *slot = &ZV_sv_undef;
    AvFILLp(av)--;
    S_setmagic(av);
    return sv;
}

SV *Zorv_av_shift(AV *av) {
    if (SvREADONLY(av))
        S_no_modify();
    if (MAGIC *tied = S_tied_mg(av))
        return S_tie_call(av, tied, "SHIFT", G_SCALAR, nullptr, 0, true);
    if (Zorv_av_len(av) < 0 || AvFILLp(av) < 0)
        return &ZV_sv_undef;
    SV *sv = AvARRAY(av)[0];
    if (AvREAL(av))
        AvARRAY(av)[0] = &ZV_sv_undef;
    AvARRAY(av)++;
    AvMAX(av)--;
    AvFILLp(av)--;
    S_setmagic(av);
    return sv;
}

void Zorv_av_unshift(AV *av, I32 num) {
    if (SvREADONLY(av))
        S_no_modify();
    if (MAGIC *tied = S_tied_mg(av)) {
        S_tie_call(av, tied, "UNSHIFT", G_SCALAR | G_DISCARD, &ZV_sv_undef, num > 0 ? num : 0,
                   true);
        return;
    }
    if (num <= 0)
        return;
    if (!AvREAL(av) && AvREIFY(av))
        Zorv_av_reify(av);
    const SSize_t spare = AvARRAY(av) - AvALLOC(av);
    if (spare) {
        const I32 i = spare < num ? (I32)spare : num;
        AvARRAY(av) -= i;
        AvMAX(av) += i;
        AvFILLp(av) += i;
        num -= i;
    }
    if (!num)
        return;
    // Reserve as many spare front slots as there were elements, for later unshifts.
    const SSize_t fill = AvFILLp(av);
    const SSize_t slide = fill > 0 ? fill : 0;
    const I64 total = (I64)num + slide;
    if (fill + total > I32_MAX)
        S_extend_oom();
    Zorv_av_extend(av, (I32)(fill + total));
    SV **ary = AvARRAY(av);
    memmove(ary + total, ary, (size_t)(fill + 1) * sizeof(SV *));
    for (I64 i = 0; i < total; i++)
        ary[i] = &ZV_sv_undef;
    AvFILLp(av) = fill + total - slide;
    AvARRAY(av) += slide;
    AvMAX(av) -= slide;
}

void Zorv_av_create_and_push(AV **avp, SV *val) {
    if (!*avp)
        *avp = (AV *)Zorv_newSV_type(SVt_PVAV);
    Zorv_av_push(*avp, val);
}

SV **Zorv_av_create_and_unshift_one(AV **avp, SV *val) {
    if (!*avp)
        *avp = (AV *)Zorv_newSV_type(SVt_PVAV);
    Zorv_av_unshift(*avp, 1);
    return Zorv_av_store(*avp, 0, val);
}

I32 Zorv_av_len(AV *av) {
    return SvRMAGICAL(av) ? Zorv_mg_size((SV *)av) : (I32)AvFILLp(av);
}

void Zorv_av_fill(AV *av, I32 fill) {
    if (fill < 0)
        fill = -1;
    if (MAGIC *tied = S_tied_mg(av)) {
        S_tie_size(av, tied, "STORESIZE", (IV)fill + 1);
        return;
    }
    if (SvREADONLY(av) && fill != AvFILLp(av))
        S_no_modify();
    if (fill > AvMAX(av)) {
        Zorv_av_store(av, fill, &ZV_sv_undef);
        return;
    }
    if (AvREAL(av)) {
        // FILL drops with each release, so a destructor sees only live elements.
        while (AvFILLp(av) > fill) {
            SV **slot = &AvARRAY(av)[AvFILLp(av)];
            SV *sv = *slot;
            *slot = &ZV_sv_undef;
            AvFILLp(av)--;
            SvREFCNT_dec(sv);
        }
        if (fill > AvMAX(av)) { // a destructor took the block away
            Zorv_av_store(av, fill, &ZV_sv_undef);
            return;
        }
    } else {
        for (SSize_t i = AvFILLp(av) + 1; i <= fill; i++)
            AvARRAY(av)[i] = &ZV_sv_undef;
    }
    AvFILLp(av) = fill;
    S_setmagic(av);
}

SV *Zorv_av_delete(AV *av, I32 key, I32 flags) {
    if (SvREADONLY(av))
        S_no_modify();
    if (SvRMAGICAL(av)) {
        MAGIC *tied = Zorv_mg_find((SV *)av, ZORV_MAGIC_tied);
        if (tied || Zorv_mg_find((SV *)av, ZORV_MAGIC_regdata)) {
            if (!S_magic_index(av, tied, &key))
                return nullptr;
            SV **svp = Zorv_av_fetch(av, key, 1);
            if (!svp)
                return nullptr;
            SV *proxy = *svp;
            Zorv_mg_clear(proxy);
            if (Zorv_mg_find(proxy, ZORV_MAGIC_tiedelem)) {
                Zorv_sv_unmagic(proxy, ZORV_MAGIC_tiedelem);
                return proxy;
            }
            return nullptr;
        }
    }
    if (!S_from_end(av, &key) || key > AvFILLp(av))
        return nullptr;
    if (!AvREAL(av) && AvREIFY(av))
        Zorv_av_reify(av);
    SV **ary = AvARRAY(av);
    SV *sv = ary[key];
    ary[key] = &ZV_sv_undef;
    if (key == AvFILLp(av)) {
        do
            AvFILLp(av)--;
        while (AvFILLp(av) >= 0 && ary[AvFILLp(av)] == &ZV_sv_undef);
    }
    S_setmagic(av);
    if (flags & G_DISCARD) {
        if (AvREAL(av))
            SvREFCNT_dec(sv);
        return nullptr;
    }
    return AvREAL(av) ? Zorv_sv_2mortal(sv) : sv;
}

bool Zorv_av_exists(AV *av, I32 key) {
    if (SvRMAGICAL(av)) {
        MAGIC *tied = Zorv_mg_find((SV *)av, ZORV_MAGIC_tied);
        if (tied || Zorv_mg_find((SV *)av, ZORV_MAGIC_regdata)) {
            if (!S_magic_index(av, tied, &key))
                return false;
            SV *sv = Zorv_sv_newmortal();
            Zorv_mg_copy((SV *)av, sv, nullptr, key);
            if (MAGIC *mg = Zorv_mg_find(sv, ZORV_MAGIC_tiedelem)) {
                Zorv_magic_existspack(sv, mg);
                return S_true_nomg(sv);
            }
        }
    }
    if (!S_from_end(av, &key))
        return false;
    if (key > AvFILLp(av))
        return false;
    SV *sv = AvARRAY(av)[key];
    return sv && sv != &ZV_sv_undef;
}

void Zorv_av_reify(AV *av) {
    if (AvREAL(av))
        return;
    SV **ary = AvARRAY(av);
    for (SSize_t i = AvMAX(av); i > AvFILLp(av); i--)
        ary[i] = &ZV_sv_undef;
    for (SSize_t i = AvFILLp(av); i >= 0; i--) {
        SV *sv = ary[i];
        // A borrowed slot may hold nothing, or a value that died meanwhile.
        if (!sv || SvIS_FREED(sv))
            ary[i] = &ZV_sv_undef;
        else if (sv != &ZV_sv_undef)
            SvREFCNT_inc_simple_NN(sv);
    }
    for (SV **p = AvALLOC(av); p < ary; p++)
        *p = &ZV_sv_undef;
    SvFLAGS(av) = (SvFLAGS(av) & ~SVpav_REIFY) | SVpav_REAL;
}

SV **Zorv_av_arylen_p(AV *av) {
    return &S_arylen_mg(av)->mg_obj;
}

IV *Zorv_av_iter_p(AV *av) {
    MAGIC *mg = S_arylen_mg(av);
    if (!mg->mg_ptr) {
        mg->mg_ptr = (char *)Zorv_safesyscalloc(1, sizeof(IV));
        mg->mg_len = sizeof(IV);
    }
    return (IV *)mg->mg_ptr;
}

} // extern "C"
