// List assignment.
#include <unistd.h>

#include "control/context_internal.h"
#include "ops/fused_internal.h"
#include "ops/pp_internal.h"
#include "value/sv_inline.h"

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

// A new element's copy of a right-hand value: a plain integer is made here,
// anything else as Zorv_newSVsv makes it.
inline SV *S_elem_copy(SV *old) {
    if (SvTYPE(old) == SVt_IV &&
        (SvFLAGS(old) & (SVf_IOK | SVf_ROK | SVs_GMG)) == SVf_IOK &&
        !ZV_tainting) {
        SV *sv = zorv_new_head();
        SvANY(sv) = zorv_iv_body_of(sv);
        SvFLAGS(sv) = SVt_IV | SVf_IOK | SVp_IOK | (SvFLAGS(old) & SVf_IVisUV);
        SvIVX(sv) = SvIVX(old);
        return sv;
    }
    return Zorv_newSVsv(old);
}

// The next element of an array being filled from its start, stored in place
// while the array is a plain one with room (as Zorv_av_store would store it).
inline bool S_store_next(AV *ary, I32 i, SV *n) {
    if ((SvFLAGS(ary) & (SVs_MAGICAL | SVf_READONLY)) || !AvREAL(ary) ||
        i != AvFILLp(ary) + 1 || i > AvMAX(ary))
        return false;
    AvARRAY(ary)[i] = n ? n : &ZV_sv_undef;
    AvFILLp(ary) = i;
    return true;
}

// A scalar on the left that takes a plain copy with no code run: no magic, not
// read-only, no reference whose referent the copy could free.
inline bool S_plain_lvalue(const SV *sv) {
    return !(SvFLAGS(sv) & (SVs_MAGICAL | SVf_READONLY | SVf_ROK)) && SvTYPE(sv) <= SVt_PVMG;
}

// `(SCALARS) = (VALUES)` in void context with nothing in common, every
// scalar plain and no value with get-magic: each scalar takes its value in
// turn, as the general assignment would. False when it has to run instead.
bool S_assign_plain_scalars(const OP *op) {
    if ((op->op_private & OPpASSIGN_COMMON) || (op->op_flags & OPf_WANT) != OPf_WANT_VOID ||
        ZV_tainting)
        return false;
    SV **lastlelem = ZV_stack_sp;
    SV **lastrelem = ZV_stack_base + ZV_markstack_ptr[0];
    SV **firstrelem = ZV_stack_base + ZV_markstack_ptr[-1] + 1;
    SV **firstlelem = lastrelem + 1;
    for (SV **l = firstlelem; l <= lastlelem; l++)
        if (!S_plain_lvalue(*l))
            return false;
    for (SV **r = firstrelem; r <= lastrelem; r++)
        if (*r && SvGMAGICAL(*r))
            return false;
    SV **relem = firstrelem;
    for (SV **l = firstlelem; l <= lastlelem; l++) {
        SV *sv = *l;
        if (relem <= lastrelem) {
            SV *src = *relem++;
            if (src != sv && (!src || !sv_setsv_plain_number(sv, src)))
                Zorv_sv_setsv_flags(sv, src ? src : &ZV_sv_undef, SVopt_STANDARD_ASSIGN);
        } else {
            Zorv_sv_setsv_flags(sv, &ZV_sv_undef, 0);
        }
    }
    ZV_markstack_ptr -= 2;
    ZV_tainted = 0;
    ZV_delaymagic = 0;
    ZV_stack_sp = firstrelem - 1;
    return true;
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

// A lexical or a constant read as it is, as a value of `my (...) = (...)`.
bool S_plain_item(const OP *o) {
    if (o->op_ppaddr != ZV_ppaddr[o->op_type])
        return false;
    if (o->op_type == OP_CONST)
        return cSVOPx(o)->op_sv && SvTYPE(cSVOPx(o)->op_sv) <= SVt_PVMG;
    return o->op_type == OP_PADSV && o->op_private == 0 && o->op_targ;
}

bool S_intro_item(const OP *o) {
    return o && o->op_type == OP_PADSV && o->op_private == OPpLVAL_INTRO && o->op_targ &&
           o->op_ppaddr == ZV_ppaddr[OP_PADSV];
}

// The pushmark that starts `my ($a, $b, ...) = (VALUE, ...);` in void
// context, each value a lexical or a constant: the new lexicals take their
// values in one step when every value is plain and every lexical takes a
// plain copy; anything else runs the statement's ops as they are.
OP *S_pp_my_list_assign(void) {
    const OP *op = ZV_op;
    SV **const pad = ZV_curpad;
    const OP *o = op->op_next;
    SV *vals[8];
    SSize_t n = 0;
    for (; o->op_type != OP_PUSHMARK; o = o->op_next, n++) {
        SV *sv = o->op_type == OP_CONST ? cSVOPx(o)->op_sv : pad[o->op_targ];
        if (SvGMAGICAL(sv))
            return Zorv_pp_pushmark();
        vals[n] = sv;
    }
    const OP *first = o->op_next;
    I32 nlex = 0;
    for (o = first; o->op_type == OP_PADSV; o = o->op_next, nlex++)
        if (!S_plain_lvalue(pad[o->op_targ]))
            return Zorv_pp_pushmark();
    if (ZV_tainting)
        return Zorv_pp_pushmark();
    // Room for every lexical's entry at once; each is pushed just before its
    // lexical takes its value, as S_intro pushes it.
    while (ZV_savestack_ix + 2 * nlex > ZV_savestack_max)
        Zorv_savestack_grow();
    SSize_t i = 0;
    for (o = first; o->op_type == OP_PADSV; o = o->op_next, i++) {
        const PADOFFSET targ = o->op_targ;
        ANY *ss = ZV_savestack + ZV_savestack_ix;
        ss[0].any_uv = (UV)targ;
        ss[1].any_i32 = SAVEt_CLEARSV;
        ZV_savestack_ix += 2;
        SV *sv = pad[targ];
        SvFLAGS(sv) &= ~SVs_PADSTALE;
        if (i < n) {
            if (!sv_setsv_iv_in_place(sv, vals[i]) && !sv_setsv_plain_number(sv, vals[i]))
                Zorv_sv_setsv_flags(sv, vals[i], SVopt_STANDARD_ASSIGN);
        } else {
            Zorv_sv_setsv_flags(sv, &ZV_sv_undef, 0);
        }
    }
    ZV_tainted = 0;
    ZV_delaymagic = 0;
    return o->op_next;
}

// One new lexical of `my (...) = (...)` taking its value, as the loop above does it.
[[gnu::always_inline]] inline void S_bind_new(ANY *ss, PADOFFSET targ, SV *sv, SV *val) {
    ss[0].any_uv = (UV)targ;
    ss[1].any_i32 = SAVEt_CLEARSV;
    SvFLAGS(sv) &= ~SVs_PADSTALE;
    if (!sv_setsv_iv_in_place(sv, val) && !sv_setsv_plain_number(sv, val))
        Zorv_sv_setsv_flags(sv, val, SVopt_STANDARD_ASSIGN);
}

// `my ($a, $b) = (X, Y);`, the commonest shape of the above, without its walks
// over the ops: the same tests, then the same two steps.
OP *S_pp_my_pair_assign(void) {
    const OP *op = ZV_op;
    SV **const pad = ZV_curpad;
    const OP *v1 = op->op_next;
    const OP *v2 = v1->op_next;
    const OP *l1 = v2->op_next->op_next;
    const OP *l2 = l1->op_next;
    SV *a = v1->op_type == OP_CONST ? cSVOPx(v1)->op_sv : pad[v1->op_targ];
    SV *b = v2->op_type == OP_CONST ? cSVOPx(v2)->op_sv : pad[v2->op_targ];
    SV *x = pad[l1->op_targ];
    SV *y = pad[l2->op_targ];
    if (SvGMAGICAL(a) || SvGMAGICAL(b) || !S_plain_lvalue(x) || !S_plain_lvalue(y) ||
        ZV_tainting)
        return Zorv_pp_pushmark();
    while (ZV_savestack_ix + 4 > ZV_savestack_max)
        Zorv_savestack_grow();
    ANY *ss = ZV_savestack + ZV_savestack_ix;
    ZV_savestack_ix += 2;
    S_bind_new(ss, l1->op_targ, x, a);
    ZV_savestack_ix += 2;
    S_bind_new(ss + 2, l2->op_targ, y, b);
    ZV_tainted = 0;
    ZV_delaymagic = 0;
    return l2->op_next->op_next;
}

// `my @a = @b;` of two lexical arrays: the new array takes its copies of the
// other's plain integers at the statement's first op, as the general
// assignment's leading run makes them, while it is empty with the room for
// them and neither array has magic; anything else runs the statement's ops.
OP *S_pp_my_array_copy(void) {
    const OP *op = ZV_op;
    const OP *src_op = op->op_next;
    const OP *dst_op = src_op->op_next->op_next;
    SV **const pad = ZV_curpad;
    AV *src = (AV *)pad[src_op->op_targ];
    AV *dst = (AV *)pad[dst_op->op_targ];
    if (SvTYPE(src) != SVt_PVAV || SvTYPE(dst) != SVt_PVAV || src == dst ||
        (SvFLAGS(src) & SVs_MAGICAL) || (SvFLAGS(dst) & (SVs_MAGICAL | SVf_READONLY)) ||
        !AvREAL(dst) || AvFILLp(dst) != -1 || AvALLOC(dst) != AvARRAY(dst) ||
        AvFILLp(src) > AvMAX(dst) || ZV_tainting)
        return Zorv_pp_pushmark();
    SV *const *from = AvARRAY(src);
    const SSize_t fill = AvFILLp(src);
    for (SSize_t i = 0; i <= fill; i++) {
        const SV *old = from[i];
        if (!old || (SvFLAGS(old) & (SVTYPEMASK | SVf_IOK | SVf_ROK | SVs_GMG | SVs_TEMP)) !=
                        (SVt_IV | SVf_IOK))
            return Zorv_pp_pushmark();
    }
    Zorv_save_clearsv(&pad[dst_op->op_targ]);
    SV **slots = AvARRAY(dst);
    for (SSize_t i = 0; i <= fill; i++) {
        const SV *old = from[i];
        SV *n = zorv_new_head();
        SvANY(n) = zorv_iv_body_of(n);
        SvFLAGS(n) = SVt_IV | SVf_IOK | SVp_IOK | (SvFLAGS(old) & SVf_IVisUV);
        SvIVX(n) = SvIVX(old);
        slots[i] = n;
        AvFILLp(dst) = (SSize_t)i;
    }
    ZV_tainted = 0;
    ZV_delaymagic = 0;
    return dst_op->op_next->op_next;
}

// Whether the list assignment o, of the two pushmarks given, is `my @a = @b;`.
bool S_is_my_array_copy(const OP *o, const OP *right, const OP *left, const OP *rmark,
                        const OP *lmark) {
    const OP *src = rmark->op_next;
    const OP *dst = lmark->op_next;
    return src && src == rmark->op_sibling && !src->op_sibling && src->op_next == lmark &&
           src->op_type == OP_PADAV && src->op_ppaddr == ZV_ppaddr[OP_PADAV] &&
           src->op_targ && src->op_private == 0 &&
           (src->op_flags & (OPf_WANT | OPf_REF)) == OPf_WANT_LIST && dst &&
           dst == lmark->op_sibling && !dst->op_sibling && dst->op_next == o &&
           dst->op_type == OP_PADAV && dst->op_ppaddr == ZV_ppaddr[OP_PADAV] && dst->op_targ &&
           dst->op_private == OPpLVAL_INTRO && cLISTOPx(right)->op_last == src &&
           cLISTOPx(left)->op_last == dst;
}

} // namespace

// Chooses S_pp_my_list_assign (or S_pp_my_array_copy) for the list assignment o
// when it has that shape.
void S_peep_my_list_assign(OP *o) {
    if ((o->op_flags & (OPf_WANT | OPf_KIDS)) != (OPf_WANT_VOID | OPf_KIDS) ||
        (o->op_private & OPpASSIGN_COMMON) || o->op_ppaddr != ZV_ppaddr[OP_AASSIGN])
        return;
    OP *right = cBINOPx(o)->op_first;
    OP *left = cBINOPx(o)->op_last;
    if (!right || !left || !(right->op_flags & OPf_KIDS) || !(left->op_flags & OPf_KIDS))
        return;
    OP *rmark = cUNOPx(right)->op_first;
    OP *lmark = cUNOPx(left)->op_first;
    if (!rmark || rmark->op_type != OP_PUSHMARK || rmark->op_ppaddr != ZV_ppaddr[OP_PUSHMARK] ||
        !lmark || lmark->op_type != OP_PUSHMARK)
        return;
    if (S_is_my_array_copy(o, right, left, rmark, lmark)) {
        rmark->op_ppaddr = S_pp_my_array_copy;
        return;
    }
    // The chain: the values right after the first pushmark, the second
    // pushmark, the new lexicals, the assignment; nothing in between.
    int n = 0;
    const OP *k = rmark->op_next;
    for (; k && k != lmark; k = k->op_next, n++)
        if (n == 8 || !S_plain_item(k))
            return;
    if (k != lmark || n == 0 || lmark->op_next == o)
        return;
    k = lmark->op_next;
    const OP *last = nullptr;
    int nlex = 0;
    for (; S_intro_item(k); k = k->op_next, nlex++)
        last = k;
    if (k != o || cLISTOPx(left)->op_last != last)
        return;
    rmark->op_ppaddr = n == 2 && nlex == 2 ? S_pp_my_pair_assign : S_pp_my_list_assign;
}

extern "C" {

OP *Zorv_pp_aassign(void) {
    const OP *op = ZV_op;
    if (S_assign_plain_scalars(op))
        return op->op_next;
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
            // An empty plain array (a new lexical's, as a rule) needs no clearing.
            if (magic || SvREADONLY(ary) || AvFILLp(ary) >= 0 || AvALLOC(ary) != AvARRAY(ary))
                Zorv_av_clear(ary);
            const SSize_t remaining = lastrelem - relem;
            if (remaining > I32_MAX)
                Zorv_croak("%s", ZV_memory_wrap);
            if (remaining >= 0 && (magic || remaining > AvMAX(ary)))
                Zorv_av_extend(ary, (I32)remaining);
            I32 i = 0;
            if (!magic && !ZV_tainting && AvREAL(ary) && !SvREADONLY(ary) && AvFILLp(ary) == -1 &&
                AvMAX(ary) >= remaining) {
                // The leading plain integers that are no mortal take their new
                // elements in one run: no code can run until the first other value.
                SV **slots = AvARRAY(ary);
                while (relem <= lastrelem) {
                    const SV *old = *relem;
                    if (!old || (SvFLAGS(old) & (SVTYPEMASK | SVf_IOK | SVf_ROK | SVs_GMG |
                                                 SVs_TEMP)) != (SVt_IV | SVf_IOK))
                        break;
                    SV *n = zorv_new_head();
                    SvANY(n) = zorv_iv_body_of(n);
                    SvFLAGS(n) = SVt_IV | SVf_IOK | SVp_IOK | (SvFLAGS(old) & SVf_IVisUV);
                    SvIVX(n) = SvIVX(old);
                    *relem++ = n;
                    slots[i] = n;
                    AvFILLp(ary) = i++;
                }
                ZV_tainted = 0;
            }
            while (relem <= lastrelem) {
                SV *n = *relem;
                if (n && !magic && S_unshared_temp(n)) {
                    // The array keeps the mortal itself; cleared of its
                    // temporary flag, a second place of it on the stack is
                    // copied.
                    SvFLAGS(n) &= ~SVs_TEMP;
                    SvREFCNT_inc(n);
                } else if (n) {
                    n = S_elem_copy(n);
                }
                *relem++ = n;
                if (!magic && S_store_next(ary, i, n)) {
                    i++;
                    ZV_tainted = 0;
                    continue;
                }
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

// '@a = <FH>' with Zorv_pp_readline_array before it: when the readline pushed
// the array of its lines alone, the target array is cleared (its old elements
// go as the general assignment lets them go) and takes that array's slots as
// its own. Anything else gets the lines back as temporaries on the stack and
// runs the general assignment.
OP *Zorv_pp_aassign_readline_array(void) {
    const OP *op = ZV_op;
    SV **lastlelem = ZV_stack_sp;
    SV **lastrelem = ZV_stack_base + ZV_markstack_ptr[0];
    SV **firstrelem = ZV_stack_base + ZV_markstack_ptr[-1] + 1;
    if (firstrelem != lastrelem || SvTYPE(*firstrelem) != SVt_PVAV)
        return Zorv_pp_aassign();
    AV *lines = (AV *)*firstrelem;
    AV *ary = (AV *)*lastlelem;
    const U8 gimme = op_gimme(op);
    const SSize_t n = AvFILLp(lines) + 1;
    if (gimme == G_ARRAY || lastlelem != lastrelem + 1 || SvTYPE(ary) != SVt_PVAV ||
        SvMAGICAL(ary) || SvREADONLY(ary) || !AvREAL(ary)) {
        const SSize_t nleft = lastlelem - lastrelem;
        SV **sp = extend_arg_stack(ZV_stack_sp, n);
        SV **first = ZV_stack_base + ZV_markstack_ptr[-1] + 1;
        memmove(first + n, first + 1, (size_t)nleft * sizeof(SV *));
        for (SSize_t i = 0; i < n; i++)
            first[i] = Zorv_sv_2mortal(AvARRAY(lines)[i]);
        AvFILLp(lines) = -1;
        ZV_markstack_ptr[0] += (I32)(n - 1);
        ZV_stack_sp = sp + n - 1;
        return Zorv_pp_aassign();
    }
    ZV_markstack_ptr -= 2;
    ZV_tainted = 0;
    ZV_delaymagic = S_DM_DELAY;
    Zorv_av_clear(ary);
    if (AvFILLp(ary) < 0 && !(SvFLAGS(ary) & (SVs_MAGICAL | SVf_READONLY)) && AvREAL(ary)) {
        SV **alloc = AvALLOC(ary);
        const SSize_t max = AvMAX(ary);
        if (n && AvMAX(lines) - n > n / 8 + 16) {
            // The reading grew the slots by halves: the array keeps what it needs.
            AvALLOC(lines) = (SV **)Zorv_safesysrealloc(AvALLOC(lines), (size_t)n * sizeof(SV *));
            AvARRAY(lines) = AvALLOC(lines);
            AvMAX(lines) = n - 1;
        }
        AvALLOC(ary) = AvALLOC(lines);
        AvARRAY(ary) = AvARRAY(lines);
        AvMAX(ary) = AvMAX(lines);
        AvFILLp(ary) = n - 1;
        AvALLOC(lines) = alloc;
        AvARRAY(lines) = alloc;
        AvMAX(lines) = max;
        AvFILLp(lines) = -1;
    } else {
        // A destructor of an old element gave the array something new.
        for (SSize_t i = 0; i < n; i++) {
            SV *sv = AvARRAY(lines)[i];
            SV **stored = Zorv_av_store(ary, (I32)i, sv);
            AvARRAY(lines)[i] = &ZV_sv_undef;
            if (!stored)
                Zorv_sv_2mortal(sv);
            ZV_tainted = 0;
        }
    }
    if (ZV_delaymagic & ~S_DM_DELAY)
        S_apply_delayed_ids();
    ZV_delaymagic = 0;
    if (gimme == G_VOID) {
        ZV_stack_sp = firstrelem - 1;
    } else {
        SV *targ = S_targ(op);
        Zorv_sv_setiv(targ, (IV)n);
        set_magic(targ);
        *firstrelem = targ;
        ZV_stack_sp = firstrelem;
    }
    return op->op_next;
}

} // extern "C"
