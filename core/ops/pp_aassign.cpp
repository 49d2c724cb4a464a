// List assignment.
#include <unistd.h>

#include "ops/pp_internal.h"

namespace {

constexpr U16 S_DM_DELAY = 0x100;
constexpr U16 S_DM_UID = 0x1;
constexpr U16 S_DM_EUID = 0x2;
constexpr U16 S_DM_ARRAY = 0x4;
constexpr U16 S_DM_GID = 0x10;
constexpr U16 S_DM_EGID = 0x20;

// Runs a value's set-magic at once, not recorded for the end of the assignment.
void S_set_now(SV *sv) {
    const U16 saved = ZV_delaymagic;
    ZV_delaymagic = 0;
    Zorv_mg_set(sv);
    ZV_delaymagic = saved;
}

void S_do_oddball(HV *hash, SV **relem, SV **firstrelem) {
    if (!*relem)
        return;
    if (Zorv_ckwarn(ZORV_WARN_MISC)) {
        SV *e = *relem;
        if (relem == firstrelem && SvROK(e) &&
            (SvTYPE(SvRV(e)) == SVt_PVAV || SvTYPE(SvRV(e)) == SVt_PVHV))
            Zorv_warner(ZORV_WARN_MISC, "%s", "Reference found where even-sized list expected");
        else
            Zorv_warner(ZORV_WARN_MISC, "%s", "Odd number of elements in hash assignment");
    }
    SV *val = Zorv_newSV(0);
    HE *didstore = (HE *)Zorv_hv_common(hash, *relem, nullptr, 0, 0, HV_ACTION_STORE, val, 0);
    if (SvMAGICAL(hash)) {
        if (SvSMAGICAL(val))
            S_set_now(val);
        if (!didstore)
            Zorv_sv_2mortal(val);
    }
    ZV_tainted = 0;
}

// A hash took pairs from first to last (a stray key last when odd is set); a
// later pair with the same key replaced the value of an earlier one, which the
// hash has released. Keeps the last pair of each key, in order; returns the
// new end of the list.
SV **S_compact_pairs(SV **first, SV **last, bool odd) {
    HV *seen = (HV *)Zorv_sv_2mortal(Zorv_newSV_type(SVt_PVHV));
    SV **dst = last + 1;
    SV **src = last + 1;
    if (odd) {
        src--;
        Zorv_hv_common(seen, *src, nullptr, 0, 0, HV_ACTION_STORE, &ZV_sv_yes, 0);
        SvREFCNT_inc(&ZV_sv_yes);
        *--dst = *src;
    }
    while (src - first >= 2) {
        src -= 2;
        SV *key = src[0] ? src[0] : &ZV_sv_no;
        if (Zorv_hv_common(seen, key, nullptr, 0, 0, HV_ACTION_EXISTS, nullptr, 0))
            continue;
        Zorv_hv_common(seen, key, nullptr, 0, 0, HV_ACTION_STORE, SvREFCNT_inc(&ZV_sv_yes), 0);
        *--dst = src[1];
        *--dst = src[0];
    }
    const SSize_t kept = last + 1 - dst;
    if (dst != first)
        memmove(first, dst, (size_t)kept * sizeof(SV *));
    return first + kept - 1;
}

// A right-hand value that no variable can be: a mortal nobody else holds
// (every op that aliases a mortal clears its temporary flag first), with no
// magic. Assigning the left side cannot change it, and an array may keep it
// as its element instead of a copy.
inline bool S_unshared_temp(const SV *sv) {
    return (SvFLAGS(sv) & (SVs_TEMP | SVs_PADTMP | SVs_MAGICAL | SVf_READONLY | SVs_OBJECT)) ==
               SVs_TEMP &&
           SvREFCNT(sv) == 1 && SvTYPE(sv) <= SVt_PVMG;
}

// Whether the right side needs copying before anything is assigned: not when
// every value left is such a mortal or an immortal, or when each value is the
// scalar it is assigned to, so that no assignment changes another's source.
bool S_needs_copies(SV **firstrelem, SV **lastrelem, SV **firstlelem, SV **lastlelem) {
    bool self = true;
    bool temps = true;
    SV **l = firstlelem;
    for (SV **r = firstrelem; r <= lastrelem; r++, l++) {
        SV *sv = *r;
        if (!sv || SvIMMORTAL(sv))
            continue;
        if (l > lastlelem || *l != sv)
            self = false;
        if (!S_unshared_temp(sv))
            temps = false;
        if (!self && !temps)
            return true;
    }
    return false;
}

void S_apply_delayed_ids() {
    const U16 dm = ZV_delaymagic;
    if (dm & (S_DM_UID | S_DM_EUID)) {
        (void)!setreuid((dm & S_DM_UID) ? (uid_t)ZV_uid : (uid_t)-1,
                        (dm & S_DM_EUID) ? (uid_t)ZV_euid : (uid_t)-1);
        ZV_uid = (U32)getuid();
        ZV_euid = (U32)geteuid();
    }
    if (dm & (S_DM_GID | S_DM_EGID)) {
        (void)!setregid((dm & S_DM_GID) ? (gid_t)ZV_gid : (gid_t)-1,
                        (dm & S_DM_EGID) ? (gid_t)ZV_egid : (gid_t)-1);
        ZV_gid = (U32)getgid();
        ZV_egid = (U32)getegid();
    }
    ZV_tainting |= (ZV_uid && (ZV_euid != ZV_uid || ZV_egid != ZV_gid));
}

} // namespace

extern "C" {

OP *Zorv_pp_aassign(void) {
    const OP *op = ZV_op;
    SV **lastlelem = ZV_stack_sp;
    SV **lastrelem = ZV_stack_base + pop_mark();
    SV **firstrelem = ZV_stack_base + pop_mark() + 1;
    SV **firstlelem = lastrelem + 1;
    SV **relem = firstrelem;
    SV **lelem = firstlelem;
    ZV_delaymagic = S_DM_DELAY;
    const U8 gimme = op_gimme(op);

    if ((op->op_private & OPpASSIGN_COMMON) &&
        S_needs_copies(firstrelem, lastrelem, firstlelem, lastlelem)) {
        // Both sides may hold the same values: the right one is copied first,
        // so that ($a, $b) = ($b, $a) swaps.
        const SSize_t n = lastrelem - firstrelem + 1;
        if (n > 0 && ZV_tmps_ix + n >= ZV_tmps_max) {
            if (n > I32_MAX)
                Zorv_croak("%s", ZV_memory_wrap);
            Zorv_tmps_grow((I32)n);
        }
        for (SV **r = firstrelem; r <= lastrelem; r++) {
            if (*r && !S_unshared_temp(*r)) {
                ZV_tainted = 0;
                *r = Zorv_sv_mortalcopy(*r);
            }
        }
    }

    HV *hash = nullptr;
    AV *ary = nullptr;
    SV **firsthashrelem = nullptr;
    bool odd = false;
    I32 duplicates = 0;
    while (lelem <= lastlelem) {
        ZV_tainted = 0;
        SV *sv = *lelem++;
        switch (SvTYPE(sv)) {
        case SVt_PVAV: {
            ary = (AV *)sv;
            const bool magic = SvMAGICAL(ary) != 0;
            Zorv_av_clear(ary);
            const SSize_t remaining = lastrelem - relem;
            if (remaining > I32_MAX)
                Zorv_croak("%s", ZV_memory_wrap);
            if (remaining >= 0)
                Zorv_av_extend(ary, (I32)remaining);
            I32 i = 0;
            while (relem <= lastrelem) {
                SV *n = *relem;
                if (n && !magic && S_unshared_temp(n)) {
                    // The array keeps the mortal itself; cleared of its
                    // temporary flag, a second place of it on the stack is
                    // copied.
                    SvFLAGS(n) &= ~SVs_TEMP;
                    SvREFCNT_inc(n);
                } else if (n) {
                    n = Zorv_newSVsv(n);
                }
                *relem++ = n;
                SV **didstore = Zorv_av_store(ary, i++, n);
                if (magic) {
                    if (n && SvSMAGICAL(n))
                        S_set_now(n);
                    if (!didstore && n)
                        Zorv_sv_2mortal(n);
                }
                ZV_tainted = 0;
            }
            if ((ZV_delaymagic & S_DM_ARRAY) && SvSMAGICAL(ary))
                S_set_now((SV *)ary);
            break;
        }
        case SVt_PVHV: {
            hash = (HV *)sv;
            const bool magic = SvMAGICAL(hash) != 0;
            Zorv_hv_clear(hash);
            firsthashrelem = relem;
            while (relem < lastrelem) {
                SV *key = *relem ? *relem : &ZV_sv_no;
                relem++;
                SV *val = Zorv_newSV(0);
                if (*relem)
                    Zorv_sv_setsv_flags(val, *relem, SVopt_STANDARD_ASSIGN);
                *relem++ = val;
                if (gimme != G_VOID &&
                    Zorv_hv_common(hash, key, nullptr, 0, 0, HV_ACTION_EXISTS, nullptr, 0))
                    duplicates += 2;
                HE *didstore =
                    (HE *)Zorv_hv_common(hash, key, nullptr, 0, 0, HV_ACTION_STORE, val, 0);
                if (magic) {
                    if (SvSMAGICAL(val))
                        S_set_now(val);
                    if (!didstore)
                        Zorv_sv_2mortal(val);
                }
                ZV_tainted = 0;
            }
            if (relem == lastrelem) {
                odd = *relem != nullptr;
                S_do_oddball(hash, relem, firstrelem);
                relem++;
            }
            break;
        }
        default:
            if (SvIMMORTAL(sv)) {
                if (relem <= lastrelem)
                    relem++;
                break;
            }
            if (relem <= lastrelem) {
                // The plain numbers are copied here, without the call; a
                // scalar given itself (as split does) needs nothing.
                if (*relem != sv && (!*relem || !sv_setsv_plain_number(sv, *relem)))
                    Zorv_sv_setsv_flags(sv, *relem ? *relem : &ZV_sv_undef, SVopt_STANDARD_ASSIGN);
                *relem++ = sv;
            } else {
                Zorv_sv_setsv_flags(sv, &ZV_sv_undef, 0);
            }
            if (SvSMAGICAL(sv))
                S_set_now(sv);
            break;
        }
    }
    if (ZV_delaymagic & ~S_DM_DELAY)
        S_apply_delayed_ids();
    ZV_delaymagic = 0;

    if (gimme == G_VOID) {
        ZV_stack_sp = firstrelem - 1;
    } else if (gimme == G_SCALAR) {
        SV *targ = S_targ(op);
        Zorv_sv_setiv(targ, (IV)(lastrelem - firstrelem + 1) - duplicates);
        set_magic(targ);
        *firstrelem = targ;
        ZV_stack_sp = firstrelem;
    } else {
        SV **end;
        if (ary)
            end = lastrelem;
        else if (hash)
            end = (duplicates || odd) && firsthashrelem <= lastrelem
                      ? S_compact_pairs(firsthashrelem, lastrelem, odd)
                      : lastrelem;
        else
            end = firstrelem + (lastlelem - firstlelem);
        if (!hash || relem <= end) {
            lelem = firstlelem + (relem - firstrelem);
            while (relem <= end)
                *relem++ = lelem <= lastlelem ? *lelem++ : &ZV_sv_undef;
        }
        ZV_stack_sp = end;
    }
    return op->op_next;
}

// '($a, $b, ...) = split ...' with Zorv_pp_split_scalars before it: when the
// split gave the scalars their fields, each right-hand value is its own
// scalar (an immortal stands for a field past them), and only the scalars
// that got no field are left to assign. Anything else is the general
// assignment.
OP *Zorv_pp_aassign_split_scalars(void) {
    const OP *op = ZV_op;
    SV **lastlelem = ZV_stack_sp;
    SV **lastrelem = ZV_stack_base + ZV_markstack_ptr[0];
    SV **firstrelem = ZV_stack_base + ZV_markstack_ptr[-1] + 1;
    SV **firstlelem = lastrelem + 1;
    const SSize_t nright = lastrelem - firstrelem + 1;
    const SSize_t nleft = lastlelem - firstlelem + 1;
    // No field at all proves nothing about the scalars: they may have magic.
    if (nleft <= 0 || nright <= 0)
        return Zorv_pp_aassign();
    for (SSize_t i = 0; i < nright; i++) {
        SV *sv = firstrelem[i];
        if (i < nleft ? sv != firstlelem[i] : sv != &ZV_sv_yes && sv != &ZV_sv_no)
            return Zorv_pp_aassign();
    }
    ZV_markstack_ptr -= 2;
    for (SSize_t i = nright; i < nleft; i++) {
        SV *sv = firstlelem[i];
        Zorv_sv_setsv_flags(sv, &ZV_sv_undef, 0);
        if (SvSMAGICAL(sv))
            S_set_now(sv);
    }
    ZV_tainted = 0;
    const U8 gimme = op_gimme(op);
    if (gimme == G_VOID) {
        ZV_stack_sp = firstrelem - 1;
    } else if (gimme == G_SCALAR) {
        SV *targ = S_targ(op);
        Zorv_sv_setiv(targ, (IV)nright);
        set_magic(targ);
        *firstrelem = targ;
        ZV_stack_sp = firstrelem;
    } else {
        for (SSize_t i = nright; i < nleft; i++)
            firstrelem[i] = firstlelem[i];
        ZV_stack_sp = firstrelem + nleft - 1;
    }
    return op->op_next;
}

// '@a = split ...' with Zorv_pp_split_array before it: when the split filled
// the array, the right side is the array's own elements, and there is nothing
// left to assign. Anything else is the general assignment.
OP *Zorv_pp_aassign_split_array(void) {
    const OP *op = ZV_op;
    SV **lastlelem = ZV_stack_sp;
    SV **lastrelem = ZV_stack_base + ZV_markstack_ptr[0];
    SV **firstrelem = ZV_stack_base + ZV_markstack_ptr[-1] + 1;
    AV *ary = (AV *)*lastlelem;
    const SSize_t n = lastrelem - firstrelem + 1;
    if (lastlelem != lastrelem + 1 || SvTYPE(ary) != SVt_PVAV || SvMAGICAL(ary) || !AvREAL(ary) ||
        AvFILLp(ary) + 1 != n ||
        (n && memcmp(firstrelem, AvARRAY(ary), (size_t)n * sizeof(SV *)) != 0))
        return Zorv_pp_aassign();
    ZV_markstack_ptr -= 2;
    const U8 gimme = op_gimme(op);
    if (gimme == G_VOID) {
        ZV_stack_sp = firstrelem - 1;
    } else if (gimme == G_SCALAR) {
        SV *targ = S_targ(op);
        Zorv_sv_setiv(targ, (IV)n);
        set_magic(targ);
        *firstrelem = targ;
        ZV_stack_sp = firstrelem;
    } else {
        ZV_stack_sp = lastrelem;
    }
    return op->op_next;
}

} // extern "C"
