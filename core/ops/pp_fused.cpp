// Numeric statements without the dispatch of their operand ops: the first op
// of a short run (a lexical or a constant, then the op that takes it) does the
// whole run when its values are plain numbers, and returns the op after it.
// The ops stay as they are, in the tree and in the chain; anything out of the
// ordinary (magic, ties, overloading, undefined or string values, overflow,
// read-only targets, taint) runs them one by one as the general functions do.
#include "control/context_internal.h"
#include "ops/fused_internal.h"
#include "ops/pp_num.h"
#include "ops/substr_inline.h"

namespace {

// Where an operand comes from: a lexical, a constant, the stack top (the
// left operand computed before), or a package scalar by its glob.
enum class Src { pad, konst, stack, gv };

// The run functions the compiler gave each op of a run; a fused one must not
// replace another specialised one.
inline bool S_general(const OP *o) { return o->op_ppaddr == ZV_ppaddr[o->op_type]; }

// A package scalar's glob may have no scalar yet: null, and the general
// function makes it.
inline SV *S_src_sv(Src s, const OP *o) {
    if (s == Src::gv)
        return GvSV_((GV *)cSVOPx(o)->op_sv);
    return s == Src::pad ? PAD_SV(o->op_targ) : cSVOPx(o)->op_sv;
}

// The general function of the run's first op.
template <Src S> inline OP *S_first_general() {
    if constexpr (S == Src::pad)
        return Zorv_pp_padsv();
    else if constexpr (S == Src::gv)
        return Zorv_pp_gvsv();
    else
        return Zorv_pp_const();
}

// The numeric ops a run may end in.
enum class K { add, sub, mul, div, i_add, i_sub, i_mul, mod, lt, le, gt, ge, eq, ne, ncmp,
               i_lt, i_le, i_gt, i_ge, i_eq, i_ne };

// A double the comparison reads as it is: public, no magic, no reference.
inline bool S_nok_plain(const SV *sv) {
    return (SvFLAGS(sv) & (SVf_NOK | SVs_GMG | SVf_ROK)) == SVf_NOK;
}

// Whether the general comparison compares the two doubles as they are, with
// no integer attempt that converts either (see S_ncmp in pp_cmp.cpp).
inline bool S_cmp_as_doubles(const SV *l, const SV *r) {
    if (!S_nok_plain(l) || !S_nok_plain(r))
        return false;
    bool rint;
    if (SvFLAGS(r) & SVp_IOK)
        rint = SvIOK(r);
    else if (!S_nv_may_be_int(SvNVX(r)))
        rint = false;
    else
        return false;
    if (rint) {
        if (SvFLAGS(l) & SVp_IOK)
            return !SvIOK(l);
        return !S_nv_may_be_int(SvNVX(l));
    }
    return true;
}

// S_double_pair (pp_num.h) kept inline here: the doubles of two plain numbers
// that the integer attempt would not both make integers.
[[gnu::always_inline]] inline bool S_doubles(const SV *l, const SV *r, NV *a, NV *b) {
    const bool liv = !S_plain_nv(l);
    if (liv && !S_plain_iv(l))
        return false;
    const bool riv = !S_plain_nv(r);
    if (riv && !S_plain_iv(r))
        return false;
    *a = liv ? (NV)SvIVX(l) : SvNVX(l);
    *b = riv ? (NV)SvIVX(r) : SvNVX(r);
    return !((liv || S_nv_may_be_int(*a)) && (riv || S_nv_may_be_int(*b)));
}

inline SV *S_truth(bool yes) { return yes ? &ZV_sv_yes : &ZV_sv_no; }

inline SV *S_set_iv(SV *targ, IV v) {
    sv_setiv_fast(targ, v);
    return targ;
}

// A target with no double slot. One that is an integer with no body of its
// own (what a sub's result leaves of its pad target) gets the body
// Zorv_sv_setnv's upgrade gives it, a double slot beside the integer and all
// else empty, without the upgrade's dispatch.
[[gnu::noinline]] void S_set_nv_upgrade(SV *sv, NV v) {
    if ((SvFLAGS(sv) & (SVTYPEMASK | SVf_THINKFIRST)) != SVt_IV) {
        Zorv_sv_setnv(sv, v);
        return;
    }
    const body_details &bd = ZV_bodies_by_type[SVt_PVNV];
    char *xpv = (char *)zorv_new_body_raw(SVt_PVNV);
    memset(xpv, 0, bd.body_size);
    const IV iv = SvIVX(sv);
    SvANY(sv) = xpv - bd.offset;
    SvFLAGS(sv) = (SvFLAGS(sv) & ~SVTYPEMASK) | SVt_PVNV;
    sv->sv_u.svu_rv = nullptr;
    SvIVX(sv) = iv;
    sv_setnv_fast(sv, v);
}

inline SV *S_set_nv(SV *targ, NV v) {
    if (ZORV_UNLIKELY(!sv_has_number_slot(targ, SVt_NV, SVt_PVNV)))
        S_set_nv_upgrade(targ, v);
    else
        sv_setnv_fast(targ, v);
    return targ;
}

// The result of bin on the operands l and r when the general function would
// find them plain, computed as it computes it; null when it would not.
template <K k> [[gnu::always_inline]] inline SV *S_compute(const OP *bin, SV *l, SV *r) {
    const bool ints = S_plain_iv(l) && S_plain_iv(r);
    SV *targ = nullptr;
    if constexpr (k < K::lt || k == K::ncmp) {
        // A target that is read-only, a reference or magical takes the general way.
        targ = (bin->op_flags & OPf_STACKED) ? l : PAD_SV(bin->op_targ);
        if (SvFLAGS(targ) & (SVf_THINKFIRST | SVs_MAGICAL))
            return nullptr;
    }
    if constexpr (k == K::add || k == K::sub) {
        if (ints) {
            IV v;
            if ((k == K::sub ? __builtin_sub_overflow(SvIVX(l), SvIVX(r), &v)
                             : __builtin_add_overflow(SvIVX(l), SvIVX(r), &v)))
                return nullptr;
            return S_set_iv(targ, v);
        }
        NV a, b;
        if (!S_doubles(l, r, &a, &b))
            return nullptr;
        return S_set_nv(targ, k == K::sub ? a - b : a + b);
    } else if constexpr (k == K::mul) {
        if (ints) {
            IV v;
            if (__builtin_mul_overflow(SvIVX(l), SvIVX(r), &v))
                return nullptr;
            return S_set_iv(targ, v);
        }
        NV a, b;
        if (!S_doubles(l, r, &a, &b))
            return nullptr;
        return S_set_nv(targ, a * b);
    } else if constexpr (k == K::div) {
        // As Zorv_pp_divide's own fast case.
        NV a, b;
        bool whole;
        if (!S_plain_num(l, &a, &whole) || !S_plain_num(r, &b, &whole) || b == 0.0 ||
            (S_plain_iv(l) && (SvIVX(l) > ((IV)1 << 53) || SvIVX(l) < -((IV)1 << 53))))
            return nullptr;
        return S_set_nv(targ, a / b);
    } else if constexpr (k == K::mod) {
        // As Zorv_pp_modulo computes a non-negative integer modulo a positive one.
        if (!ints || SvIVX(l) < 0 || SvIVX(r) <= 0)
            return nullptr;
        return S_set_iv(targ, SvIVX(l) % SvIVX(r));
    } else if constexpr (k == K::i_add || k == K::i_sub || k == K::i_mul) {
        if (!ints)
            return nullptr;
        const UV a = (UV)SvIVX(l), b = (UV)SvIVX(r);
        const UV v = k == K::i_add ? a + b : k == K::i_sub ? a - b : a * b;
        return S_set_iv(targ, (IV)v);
    } else {
        int c; // -1, 0, 1, or 2 for unordered
        if (ints) {
            const IV a = SvIVX(l), b = SvIVX(r);
            c = (a > b) - (a < b);
        } else {
            if constexpr (k >= K::i_lt)
                return nullptr;
            if (!S_cmp_as_doubles(l, r))
                return nullptr;
            const NV a = SvNVX(l), b = SvNVX(r);
            c = a < b ? -1 : a > b ? 1 : a == b ? 0 : 2;
        }
        switch (k) {
        case K::lt:
        case K::i_lt:
            return S_truth(c == -1);
        case K::le:
        case K::i_le:
            return S_truth(c == -1 || c == 0);
        case K::gt:
        case K::i_gt:
            return S_truth(c == 1);
        case K::ge:
        case K::i_ge:
            return S_truth(c == 1 || c == 0);
        case K::eq:
        case K::i_eq:
            return S_truth(c == 0);
        case K::ne:
        case K::i_ne:
            return S_truth(c != 0);
        default:
            // <=>: its target as the general function sets it.
            if (c == 2)
                return &ZV_sv_undef;
            Zorv_sv_setiv(targ, c);
            return targ;
        }
    }
}

// A string of at most 18 decimal digits, a minus sign before them at most,
// with no number yet: given its integer as the general function's integer
// attempt gives it (grok_number finds an exact integer), so that a sum of
// split fields stays on the fast path. False for anything else.
bool S_digits_to_iv(SV *sv) {
    constexpr U32 mask = SVf_IOK | SVp_IOK | SVf_NOK | SVp_NOK | SVf_POK | SVp_POK |
                         SVf_THINKFIRST | SVs_MAGICAL | SVf_IVisUV;
    if ((SvFLAGS(sv) & mask) != (SVf_POK | SVp_POK) || SvTYPE(sv) > SVt_PVMG || !SvLEN(sv))
        return false;
    const char *p = SvPVX_const(sv);
    const char *const end = p + SvCUR(sv);
    const bool neg = p < end && *p == '-';
    p += neg;
    if (p == end || end - p > 18)
        return false;
    IV v = 0;
    for (; p < end; p++) {
        const unsigned d = (unsigned)(U8)*p - '0';
        if (d > 9)
            return false;
        v = v * 10 + (IV)d;
    }
    if (SvTYPE(sv) < SVt_PVIV)
        Zorv_sv_upgrade(sv, SVt_PVIV);
    SvIVX(sv) = neg ? -v : v;
    SvFLAGS(sv) |= SVf_IOK | SVp_IOK;
    return true;
}

// A plain number, or a digit string that S_digits_to_iv can convert.
inline bool S_num_or_digits(const SV *sv) {
    return S_plain_iv(sv) || S_plain_nv(sv) ||
           (SvFLAGS(sv) & (SVp_IOK | SVp_NOK | SVf_POK | SVf_THINKFIRST | SVs_MAGICAL)) == SVf_POK;
}

// `+` and `-` with a digit string operand: the operands numified as the
// general function numifies them, the right one first; false (nothing
// changed) unless both end up plain numbers.
bool S_numify_digits(SV *l, SV *r) {
    if (ZV_tainting || !S_num_or_digits(l) || !S_num_or_digits(r))
        return false;
    if (!S_plain_iv(r) && !S_plain_nv(r) && !S_digits_to_iv(r))
        return false;
    return S_plain_iv(l) || S_plain_nv(l) || S_digits_to_iv(l);
}

// A comparison's digit strings: the general comparison tries integers for
// both operands, the right one first, and reads doubles only when that fails,
// so a digit string takes part only next to an integer or another digit
// string; false unless both end up plain integers.
bool S_intify_digits(SV *l, SV *r) {
    if (ZV_tainting || (!S_plain_iv(r) && !S_digits_to_iv(r)))
        return false;
    return S_plain_iv(l) || S_digits_to_iv(l);
}

constexpr bool S_takes_digits(K k) {
    return k == K::add || k == K::sub || (k >= K::lt && k <= K::ncmp);
}

// The integer attempt of the general function on a whole double that has no
// integer yet (Zorv_sv_2iv_flags on a plain double with the slot for one):
// true, and the value an integer too, when it is exactly one; false, with
// nothing changed, for anything else but a plain integer.
inline bool S_whole_to_iv(SV *sv) {
    if (S_plain_iv(sv))
        return true;
    if ((SvFLAGS(sv) & (SVp_IOK | SVp_NOK | SVp_POK | SVs_GMG | SVf_THINKFIRST | SVTYPEMASK)) !=
            (SVp_NOK | SVt_PVNV) ||
        !SvNOK(sv) || !S_nv_may_be_int(SvNVX(sv)))
        return false;
    SvIVX(sv) = (IV)SvNVX(sv);
    SvFLAGS(sv) |= SVf_IOK | SVp_IOK;
    return true;
}

// `+` and `-` of two whole plain numbers, at least one of them a double: the
// general function gives both their integers, the right one first, and adds
// those. Null when it must run (the right one may have its integer by then, as
// the general function would have given it).
template <K k> SV *S_compute_whole(const OP *bin, SV *l, SV *r) {
    SV *targ = (bin->op_flags & OPf_STACKED) ? l : PAD_SV(bin->op_targ);
    if (SvFLAGS(targ) & (SVf_THINKFIRST | SVs_MAGICAL))
        return nullptr;
    if (!S_whole_to_iv(r) || !S_whole_to_iv(l))
        return nullptr;
    IV v;
    if ((k == K::sub ? __builtin_sub_overflow(SvIVX(l), SvIVX(r), &v)
                     : __builtin_add_overflow(SvIVX(l), SvIVX(r), &v)))
        return nullptr;
    return S_set_iv(targ, v);
}

// The result once the digit strings among the operands have their integers;
// null when the general function must run.
template <K k> [[gnu::noinline]] SV *S_compute_digits(const OP *bin, SV *l, SV *r) {
    if constexpr (k == K::add || k == K::sub) {
        if (S_plain_nv(l) || S_plain_nv(r))
            return S_compute_whole<k>(bin, l, r);
        return S_numify_digits(l, r) ? S_compute<k>(bin, l, r) : nullptr;
    } else {
        return S_intify_digits(l, r) ? S_compute<k>(bin, l, r) : nullptr;
    }
}

// `L R op`: L and R lexicals or constants, or R alone after a left operand
// already on the stack.
template <Src L, Src R, K k> OP *S_pp_bin() {
    const OP *op = ZV_op;
    if constexpr (L == Src::stack) {
        const OP *bin = op->op_next;
        SV *r = S_src_sv(R, op);
        SV *res;
        if (R == Src::gv && !r)
            return S_first_general<R>();
        if (!(res = S_compute<k>(bin, *ZV_stack_sp, r))) {
            if constexpr (!S_takes_digits(k))
                return S_first_general<R>();
            if (!(res = S_compute_digits<k>(bin, *ZV_stack_sp, r)))
                return S_first_general<R>();
        }
        *ZV_stack_sp = res;
        return bin->op_next;
    } else {
        const OP *rop = op->op_next;
        const OP *bin = rop->op_next;
        SV **sp = ZV_stack_sp;
        SV *l = S_src_sv(L, op), *r = S_src_sv(R, rop);
        SV *res;
        if (ZORV_UNLIKELY(ZV_stack_max - sp < 1) || (L == Src::gv && !l) || (R == Src::gv && !r))
            return S_first_general<L>();
        if (!(res = S_compute<k>(bin, l, r))) {
            if constexpr (!S_takes_digits(k))
                return S_first_general<L>();
            if (!(res = S_compute_digits<k>(bin, l, r)))
                return S_first_general<L>();
        }
        *++sp = res;
        ZV_stack_sp = sp;
        return bin->op_next;
    }
}

// The run function F::fn for the kind and the operands' sources.
template <class F, K k, Src L> Zorv_ppaddr_t S_src_fn_r(Src r) {
    return r == Src::pad     ? F::template fn<L, Src::pad, k>()
           : r == Src::konst ? F::template fn<L, Src::konst, k>()
                             : F::template fn<L, Src::gv, k>();
}

template <class F, K k> Zorv_ppaddr_t S_src_fn(Src l, Src r) {
    if (l == Src::pad)
        return S_src_fn_r<F, k, Src::pad>(r);
    if (l == Src::konst)
        return S_src_fn_r<F, k, Src::konst>(r);
    if (l == Src::gv)
        return S_src_fn_r<F, k, Src::gv>(r);
    return S_src_fn_r<F, k, Src::stack>(r);
}

// The comparisons, which the plain runs and those an `and` tests share.
template <class F> Zorv_ppaddr_t S_compare_choice(I32 type, Src l, Src r) {
    switch (type) {
    case OP_LT:
        return S_src_fn<F, K::lt>(l, r);
    case OP_LE:
        return S_src_fn<F, K::le>(l, r);
    case OP_GT:
        return S_src_fn<F, K::gt>(l, r);
    case OP_GE:
        return S_src_fn<F, K::ge>(l, r);
    case OP_EQ:
        return S_src_fn<F, K::eq>(l, r);
    case OP_NE:
        return S_src_fn<F, K::ne>(l, r);
    case OP_I_LT:
        return S_src_fn<F, K::i_lt>(l, r);
    case OP_I_LE:
        return S_src_fn<F, K::i_le>(l, r);
    case OP_I_GT:
        return S_src_fn<F, K::i_gt>(l, r);
    case OP_I_GE:
        return S_src_fn<F, K::i_ge>(l, r);
    case OP_I_EQ:
        return S_src_fn<F, K::i_eq>(l, r);
    case OP_I_NE:
        return S_src_fn<F, K::i_ne>(l, r);
    default:
        return nullptr;
    }
}

// A comparison run whose truth an `and` tests next (a loop's or an `if`'s
// condition): on true the `and` would pop it and take its other branch, on
// false leave it and go on; done here, without pushing a true value.
template <Src L, Src R, K k> OP *S_pp_bin_and() {
    const OP *op = ZV_op;
    if constexpr (L == Src::stack) {
        const OP *bin = op->op_next;
        SV *r = S_src_sv(R, op);
        SV *res;
        if ((R == Src::gv && !r) || !(res = S_compute<k>(bin, *ZV_stack_sp, r)))
            return S_first_general<R>();
        const OP *andop = bin->op_next;
        if (res == &ZV_sv_yes) {
            ZV_stack_sp--;
            return cLOGOPx(andop)->op_other;
        }
        *ZV_stack_sp = res;
        return andop->op_next;
    } else {
        const OP *rop = op->op_next;
        const OP *bin = rop->op_next;
        SV **sp = ZV_stack_sp;
        SV *l = S_src_sv(L, op), *r = S_src_sv(R, rop);
        SV *res;
        if (ZORV_UNLIKELY(ZV_stack_max - sp < 1) || (L == Src::gv && !l) || (R == Src::gv && !r))
            return S_first_general<L>();
        if (!(res = S_compute<k>(bin, l, r)) && !(res = S_compute_digits<k>(bin, l, r)))
            return S_first_general<L>();
        const OP *andop = bin->op_next;
        if (res == &ZV_sv_yes)
            return cLOGOPx(andop)->op_other;
        *++sp = res;
        ZV_stack_sp = sp;
        return andop->op_next;
    }
}

struct S_and_runs {
    template <Src L, Src R, K k> static Zorv_ppaddr_t fn() {
        return S_pp_bin_and<L, R, k>;
    }
};

Zorv_ppaddr_t S_bin_and_choice(I32 type, Src l, Src r) {
    return S_compare_choice<S_and_runs>(type, l, r);
}

// `$x OP EXPR` with a package scalar on the left and a computed right
// operand: the op itself, both operands on the stack.
template <K k> OP *S_pp_bin_gv_left() {
    const OP *bin = ZV_op;
    SV **sp = ZV_stack_sp;
    SV *res = S_compute<k>(bin, sp[-1], sp[0]);
    if (!res)
        return ZV_ppaddr[bin->op_type]();
    *--sp = res;
    ZV_stack_sp = sp;
    return bin->op_next;
}

Zorv_ppaddr_t S_bin_gv_left_choice(I32 type) {
    switch (type) {
    case OP_ADD:
        return S_pp_bin_gv_left<K::add>;
    case OP_SUBTRACT:
        return S_pp_bin_gv_left<K::sub>;
    case OP_MULTIPLY:
        return S_pp_bin_gv_left<K::mul>;
    case OP_LT:
        return S_pp_bin_gv_left<K::lt>;
    case OP_LE:
        return S_pp_bin_gv_left<K::le>;
    case OP_GT:
        return S_pp_bin_gv_left<K::gt>;
    case OP_GE:
        return S_pp_bin_gv_left<K::ge>;
    case OP_EQ:
        return S_pp_bin_gv_left<K::eq>;
    case OP_NE:
        return S_pp_bin_gv_left<K::ne>;
    default:
        return nullptr;
    }
}

// `EXPR * EXPR` and `EXPR / EXPR` (or a lexical or constant on the left) with
// a computed right operand, in the op itself: a product of two integers, which
// the general function reaches only after its double and overloading tests,
// and a quotient into a target a sub's result left as a bare integer. The
// first run that finds doubles for the product, or a target with a double
// slot for the quotient, gives the op back its general function, whose own
// fast case does as well.
template <K k> OP *S_pp_bin_computed() {
    OP *bin = ZV_op;
    SV **sp = ZV_stack_sp;
    SV *l = sp[-1], *r = sp[0];
    bool keep;
    if constexpr (k == K::mul) {
        keep = S_plain_iv(l) && S_plain_iv(r);
    } else {
        const SV *targ = (bin->op_flags & OPf_STACKED) ? l : PAD_SV(bin->op_targ);
        keep = !sv_has_number_slot(targ, SVt_NV, SVt_PVNV);
    }
    SV *res;
    if (!keep || !(res = S_compute<k>(bin, l, r))) {
        if (!keep && (S_plain_nv(l) || S_plain_nv(r) || k == K::div))
            bin->op_ppaddr = ZV_ppaddr[bin->op_type];
        return ZV_ppaddr[bin->op_type]();
    }
    *--sp = res;
    ZV_stack_sp = sp;
    return bin->op_next;
}

Zorv_ppaddr_t S_bin_computed_choice(I32 type) {
    switch (type) {
    case OP_MULTIPLY:
        return S_pp_bin_computed<K::mul>;
    case OP_DIVIDE:
        return S_pp_bin_computed<K::div>;
    default:
        return nullptr;
    }
}

// `$#a + CONST` and `$#a - CONST`: the last index of an array without magic
// goes straight into the sum, not through a new mortal of its own.
template <K k> OP *S_pp_arylen_const() {
    const OP *op = ZV_op;
    const OP *rop = op->op_next;
    const OP *bin = rop->op_next;
    const AV *av = (const AV *)*ZV_stack_sp;
    SV *r = cSVOPx(rop)->op_sv;
    SV *targ = PAD_SV(bin->op_targ);
    IV v;
    if (SvRMAGICAL(av) || !S_plain_iv(r) || (SvFLAGS(targ) & (SVf_THINKFIRST | SVs_MAGICAL)) ||
        (S_hints() & HINT_ARYBASE) ||
        (k == K::sub ? __builtin_sub_overflow((IV)AvFILLp(av), SvIVX(r), &v)
                     : __builtin_add_overflow((IV)AvFILLp(av), SvIVX(r), &v)))
        return Zorv_pp_av2arylen();
    *ZV_stack_sp = S_set_iv(targ, v);
    return bin->op_next;
}

// A lexical that takes a copy in place: no magic, not read-only, not a bound
// alias, and no reference whose referent the copy could free.
inline bool S_plain_var(const SV *sv) {
    return !(SvFLAGS(sv) & (SVs_MAGICAL | SVf_READONLY | SVf_ROK)) && SvTYPE(sv) <= SVt_PVMG;
}

// A value whose copy runs no code: a scalar with no get-magic.
inline bool S_plain_value(const SV *sv) {
    return !SvGMAGICAL(sv) && SvTYPE(sv) <= SVt_PVMG;
}

inline void S_assign(const OP *var_op, SV *var, SV *value) {
    if ((var_op->op_private & (OPpLVAL_INTRO | OPpPAD_STATE)) == OPpLVAL_INTRO)
        S_intro(var_op->op_targ);
    if (value != var && !sv_setsv_iv_in_place(var, value) && !sv_setsv_plain_number(var, value)) {
        Zorv_sv_setsv_flags(var, value, SVopt_STANDARD_ASSIGN);
        set_magic(var);
    }
}

// `VALUE $x = ` with the value on the stack: the lexical's op does the assignment.
OP *S_pp_sassign_to_pad() {
    const OP *op = ZV_op;
    SV *var = PAD_SV(op->op_targ);
    SV *value = *ZV_stack_sp;
    if (!S_plain_var(var) || !S_plain_value(value) || ZV_tainting)
        return Zorv_pp_padsv();
    S_assign(op, var, value);
    *ZV_stack_sp = var;
    return op->op_next->op_next;
}

// `$x = $y` and `$x = CONSTANT`: the value's op does the assignment.
template <Src S> OP *S_pp_sassign_from() {
    const OP *op = ZV_op;
    const OP *var_op = op->op_next;
    SV *var = PAD_SV(var_op->op_targ);
    SV *value = S_src_sv(S, op);
    SV **sp = ZV_stack_sp;
    if (ZORV_UNLIKELY(ZV_stack_max - sp < 1) || !S_plain_var(var) || !S_plain_value(value) ||
        ZV_tainting)
        return S_first_general<S>();
    S_assign(var_op, var, value);
    *++sp = var;
    ZV_stack_sp = sp;
    return var_op->op_next->op_next;
}

// ++$x and --$x of a plain integer lexical or package scalar.
template <bool Inc, bool Gv> OP *S_pp_incdec() {
    const OP *op = ZV_op;
    SV *sv = Gv ? GvSV_((GV *)cSVOPx(op)->op_sv) : PAD_SV(op->op_targ);
    SV **sp = ZV_stack_sp;
    if (ZORV_UNLIKELY(ZV_stack_max - sp < 1) || !sv ||
        (SvFLAGS(sv) & (SVf_READONLY | SVf_IOK | SVf_NOK | SVf_POK | SVf_IVisUV | SVs_MAGICAL)) !=
            SVf_IOK ||
        SvTYPE(sv) > SVt_PVMG || SvIVX(sv) == (Inc ? IV_MAX : IV_MIN))
        return Gv ? Zorv_pp_gvsv() : Zorv_pp_padsv();
    if (Inc)
        ++SvIVX(sv);
    else
        --SvIVX(sv);
    SvFLAGS_off(sv, SVp_NOK | SVp_POK);
    *++sp = sv;
    ZV_stack_sp = sp;
    return op->op_next->op_next;
}

// A package array or hash by its glob (gv, then rv2av or rv2hv taking the
// aggregate itself): the glob's op pushes the aggregate, as the
// dereference's own fast case finds it.
template <bool Av> OP *S_pp_gv_agg() {
    const OP *op = ZV_op;
    SV *gv = cSVOPx(op)->op_sv;
    SV **sp = ZV_stack_sp;
    SV *agg;
    if (ZORV_UNLIKELY(ZV_stack_max - sp < 1) || SvTYPE(gv) != SVt_PVGV || !isGV_with_GP(gv) ||
        !(agg = Av ? (SV *)GvAV(gv) : (SV *)GvHV(gv)))
        return Zorv_pp_gv();
    *++sp = agg;
    ZV_stack_sp = sp;
    return op->op_next->op_next;
}

// The element an aelem op reads or writes in place, as Zorv_pp_aelem's own
// fast case finds it; null when the general function has to look.
[[gnu::always_inline]] inline SV *S_elem(const OP *aelem, SV *avsv, SV *index) {
    if (!SvIOK(index) || SvTYPE(avsv) != SVt_PVAV || (SvFLAGS(avsv) & (SVs_RMG | SVpav_REIFY)))
        return nullptr;
    AV *av = (AV *)avsv;
    const IV i = SvIVX(index);
    if (i < 0 || i > (IV)AvFILLp(av) || (S_hints() & HINT_ARYBASE))
        return nullptr;
    SV *sv = AvARRAY(av)[i];
    if (!sv || sv == &ZV_sv_undef || (!(aelem->op_flags & OPf_MOD) && SvGMAGICAL(sv)))
        return nullptr;
    return sv;
}

// The index of an element run: a lexical without get-magic, or a constant.
template <Src S> inline SV *S_index(const OP *o) {
    SV *sv = S_src_sv(S, o);
    if (S == Src::pad && SvGMAGICAL(sv))
        return nullptr;
    return sv;
}

// `$a[$i]` (padav, padsv, aelem): the array's op does the element.
OP *S_pp_aelem_pad_index() {
    const OP *op = ZV_op;
    const OP *iop = op->op_next;
    const OP *aelem = iop->op_next;
    SV **sp = ZV_stack_sp;
    SV *index = S_index<Src::pad>(iop);
    SV *sv;
    if (ZORV_UNLIKELY(ZV_stack_max - sp < 1) || !index ||
        !(sv = S_elem(aelem, PAD_SV(op->op_targ), index)))
        return Zorv_pp_padav();
    *++sp = sv;
    ZV_stack_sp = sp;
    return aelem->op_next;
}

// `$r->[INDEX]` (padsv, rv2av, padsv or const, aelem) of a plain array
// reference: the reference's op does the element.
template <Src S> OP *S_pp_aelem_ref() {
    const OP *op = ZV_op;
    const OP *rv2av = op->op_next;
    const OP *iop = rv2av->op_next;
    const OP *aelem = iop->op_next;
    SV **sp = ZV_stack_sp;
    SV *ref = PAD_SV(op->op_targ);
    if (ZORV_UNLIKELY(ZV_stack_max - sp < 1) ||
        (SvFLAGS(ref) & (SVf_ROK | SVs_GMG)) != SVf_ROK)
        return Zorv_pp_padsv();
    SV *av = SvRV(ref);
    SV *index = S_index<S>(iop);
    SV *sv;
    if ((SvFLAGS(av) & SVf_OVERLOAD) || !index || !(sv = S_elem(aelem, av, index)))
        return Zorv_pp_padsv();
    *++sp = sv;
    ZV_stack_sp = sp;
    return aelem->op_next;
}

// The rest of S_pp_aref_count_logop for any target.
template <bool Or>
[[gnu::noinline]] OP *S_aref_count_logop_set(const OP *logop, SV *targ, IV n) {
    sv_setiv_fast(targ, n);
    set_magic(targ);
    if ((n != 0) != Or)
        return cLOGOPx(logop)->op_other;
    SV **sp = ZV_stack_sp;
    *++sp = targ;
    ZV_stack_sp = sp;
    return logop->op_next;
}

// `@$r or ...` and `@$r and ...` (`unless (@$r)`, `if (@$r)`) of a lexical
// reference to a plain array: the reference's op sets the count's target as
// the count's op does and goes where the logical op would, with the target
// left on the stack where that op leaves it.
template <bool Or> OP *S_pp_aref_count_logop() {
    const OP *op = ZV_op;
    const OP *count = op->op_next;
    const OP *logop = count->op_next;
    SV **sp = ZV_stack_sp;
    SV *ref = PAD_SV(op->op_targ);
    if (ZORV_UNLIKELY(ZV_stack_max - sp < 1) ||
        (SvFLAGS(ref) & (SVf_ROK | SVs_GMG)) != SVf_ROK)
        return Zorv_pp_padsv();
    SV *av = SvRV(ref);
    if (!av || SvTYPE(av) != SVt_PVAV || (SvFLAGS(av) & (SVf_OVERLOAD | SVs_RMG)))
        return Zorv_pp_padsv();
    SV *targ = PAD_SV(count->op_targ);
    const IV n = (IV)AvFILLp((AV *)av) + 1;
    // (an integer target takes the count in place, with no call to set it up)
    const U32 f = SvFLAGS(targ);
    if (ZORV_UNLIKELY((f & (SVTYPEMASK | SVf_THINKFIRST | SVs_MAGICAL | SVf_OOK)) != SVt_IV ||
                      ZV_tainting))
        return S_aref_count_logop_set<Or>(logop, targ, n);
    SvFLAGS(targ) = (f & ~(SVf_VALIDITY | SVf_IVisUV | SVf_UTF8)) | SVf_IOK | SVp_IOK;
    SvIVX(targ) = n;
    if ((n != 0) != Or)
        return cLOGOPx(logop)->op_other;
    *++sp = targ;
    ZV_stack_sp = sp;
    return logop->op_next;
}

// `$a[INDEX] = VALUE` with the value on the stack: the element is assigned
// where it is, when it exists and takes a plain copy.
[[gnu::always_inline]] inline bool S_store_elem(const OP *aelem, SV *avsv, SV *index,
                                                 SV *value) {
    SV *elem = S_elem(aelem, avsv, index);
    if (!elem || ZV_tainting)
        return false;
    // (an integer into an integer-typed element tests all it needs itself)
    if (value == elem || !sv_setsv_iv_in_place(elem, value)) {
        if (!S_plain_var(elem) || !S_plain_value(value))
            return false;
        if (value != elem && !sv_setsv_plain_number(elem, value))
            Zorv_sv_setsv_flags(elem, value, SVopt_STANDARD_ASSIGN);
    }
    *ZV_stack_sp = elem;
    return true;
}

// `$a[$i] = VALUE` (padav, padsv, aelem, sassign): the array's op does the
// element and the assignment.
OP *S_pp_aelem_store_pad_index() {
    const OP *op = ZV_op;
    const OP *iop = op->op_next;
    const OP *aelem = iop->op_next;
    SV *index = S_index<Src::pad>(iop);
    if (!index || !S_store_elem(aelem, PAD_SV(op->op_targ), index, *ZV_stack_sp))
        return Zorv_pp_padav();
    return aelem->op_next->op_next;
}

// `$b[$i] = $a[$j]` (padav, padsv, aelem, then the store above): the first
// array's op reads the element and, when it can, stores it; otherwise the
// store's own op runs next, the element on the stack.
OP *S_pp_aelem_copy_pad_index() {
    const OP *op = ZV_op;
    const OP *iop = op->op_next;
    const OP *aelem = iop->op_next;
    const OP *dop = aelem->op_next;
    const OP *diop = dop->op_next;
    const OP *daelem = diop->op_next;
    SV **sp = ZV_stack_sp;
    SV *index = S_index<Src::pad>(iop);
    SV *sv;
    if (ZORV_UNLIKELY(ZV_stack_max - sp < 1) || !index ||
        !(sv = S_elem(aelem, PAD_SV(op->op_targ), index)))
        return Zorv_pp_padav();
    *++sp = sv;
    ZV_stack_sp = sp;
    SV *dindex = S_index<Src::pad>(diop);
    if (!dindex || !S_store_elem(daelem, PAD_SV(dop->op_targ), dindex, sv))
        return (OP *)dop;
    return daelem->op_next->op_next;
}

// `$a[$i] = $x` (padsv, then the store above): the value's op pushes the
// lexical and stores it; otherwise the store's own op runs next.
OP *S_pp_aelem_store_from_pad() {
    const OP *op = ZV_op;
    const OP *dop = op->op_next;
    const OP *diop = dop->op_next;
    const OP *daelem = diop->op_next;
    SV **sp = ZV_stack_sp;
    if (ZORV_UNLIKELY(ZV_stack_max - sp < 1))
        return Zorv_pp_padsv();
    SV *value = PAD_SV(op->op_targ);
    *++sp = value;
    ZV_stack_sp = sp;
    SV *dindex = S_index<Src::pad>(diop);
    if (!dindex || !S_store_elem(daelem, PAD_SV(dop->op_targ), dindex, value))
        return (OP *)dop;
    return daelem->op_next->op_next;
}

// The element read goes on the stack and into the lexical after it when both
// are plain; otherwise that lexical's own op runs next.
[[gnu::always_inline]] inline OP *S_assign_read_elem(SV **sp, SV *value, const OP *var_op) {
    *++sp = value;
    ZV_stack_sp = sp;
    SV *var = PAD_SV(var_op->op_targ);
    if (!S_plain_var(var) || !S_plain_value(value) || ZV_tainting)
        return (OP *)var_op;
    S_assign(var_op, var, value);
    *sp = var;
    return var_op->op_next->op_next;
}

// `my $x = $a[$i]` and `$x = $a[$i]` (padav, padsv, aelem, then the lexical's
// assignment of S_pp_sassign_to_pad): the array's op reads the element and
// assigns it; otherwise the lexical's own op runs next, the element on the stack.
OP *S_pp_aelem_to_pad() {
    const OP *op = ZV_op;
    const OP *iop = op->op_next;
    const OP *aelem = iop->op_next;
    const OP *var_op = aelem->op_next;
    SV **sp = ZV_stack_sp;
    SV *index = S_index<Src::pad>(iop);
    SV *value;
    if (ZORV_UNLIKELY(ZV_stack_max - sp < 1) || !index ||
        !(value = S_elem(aelem, PAD_SV(op->op_targ), index)))
        return Zorv_pp_padav();
    return S_assign_read_elem(sp, value, var_op);
}

// `my $x = $a[CONST]` and `$x = $a[CONST]` (aelemfast of a lexical array, then
// the lexical's assignment of S_pp_sassign_to_pad): the element op reads an
// element that is there, as Zorv_pp_aelemfast finds it, and assigns it;
// otherwise the lexical's own op runs next, the element on the stack.
OP *S_pp_aelemfast_to_pad() {
    const OP *op = ZV_op;
    const OP *var_op = op->op_next;
    SV **sp = ZV_stack_sp;
    const SV *av = PAD_SV(op->op_targ);
    SV *value;
    if (ZORV_UNLIKELY(ZV_stack_max - sp < 1) || SvTYPE(av) != SVt_PVAV ||
        (SvFLAGS(av) & (SVs_RMG | SVpav_REIFY)) || op->op_private > AvFILLp((const AV *)av) ||
        !(value = AvARRAY((const AV *)av)[op->op_private]) || value == &ZV_sv_undef ||
        SvGMAGICAL(value))
        return Zorv_pp_aelemfast();
    return S_assign_read_elem(sp, value, var_op);
}

// `ARRAY[INDEX] = VALUE` with any index: the element op does the assignment
// after it, with the value, the array and the index on the stack.
OP *S_pp_aelem_store() {
    const OP *op = ZV_op;
    SV **sp = ZV_stack_sp;
    SV *value = sp[-2];
    SV *index = sp[0];
    if (SvGMAGICAL(index))
        return Zorv_pp_aelem();
    ZV_stack_sp = sp - 2;
    if (!S_store_elem(op, sp[-1], index, value)) {
        ZV_stack_sp = sp;
        return Zorv_pp_aelem();
    }
    return op->op_next->op_next;
}

// The element `$h{KEY}++` and `$h{KEY} += N` change, in a hash without magic
// and outside taint mode, found as Zorv_pp_helem finds it: a missing key gets
// its new element in the same lookup, with the hash computed once. Null when
// the general function has to look.
// The element of a key the lookup missed, its hash computed: kept out of the
// found key's way.
[[gnu::noinline]] HE *S_helem_lv_new(HV *hv, SV *keysv, U32 hash) {
    if (HE *he = Zorv_hv_plain_new_lvalue(hv, SvPVX_const(keysv), SvCUR(keysv), hash))
        return he;
    return (HE *)Zorv_hv_common(hv, keysv, nullptr, 0, 0, HV_ACTION_LVALUE, nullptr, hash);
}

// The new element of a byte-string key that lies in another string, or null:
// kept out of the found key's way.
[[gnu::noinline]] HE *S_helem_lv_new_plain(HV *hv, const char *key, STRLEN klen, U32 hash) {
    return Zorv_hv_plain_new_lvalue(hv, key, klen, hash);
}

[[gnu::always_inline]] inline SV *S_helem_lv(SV *hvsv, SV *keysv) {
    if (SvTYPE(hvsv) != SVt_PVHV || SvRMAGICAL(hvsv) || ZV_tainting)
        return nullptr;
    HV *hv = (HV *)hvsv;
    HE *he = hv_shared_key_entry(hv, keysv);
    U32 hash = 0;
    if (!he && !(he = hv_plain_key_entry(hv, keysv, &hash))) {
        if (!hash)
            return nullptr;
        he = S_helem_lv_new(hv, keysv, hash);
    }
    SV *sv = he ? HeVAL(he) : nullptr;
    return sv && sv != &ZV_sv_undef ? sv : nullptr;
}

// ++ of an element that holds a plain integer below IV_MAX, in place; false for
// anything else, which the ++ op does.
[[gnu::always_inline]] inline bool S_inc_plain_int(SV *sv) {
    if ((SvFLAGS(sv) & (SVf_READONLY | SVf_IOK | SVf_NOK | SVf_POK | SVf_IVisUV | SVs_MAGICAL)) !=
            SVf_IOK ||
        SvTYPE(sv) > SVt_PVMG || SvIVX(sv) == IV_MAX)
        return false;
    ++SvIVX(sv);
    SvFLAGS_off(sv, SVp_NOK | SVp_POK);
    return true;
}

// The sum of plain numbers into the element sv, now on the stack, whose operand
// op is nop and the add or subtract after it: the op past the sum, or nop to run
// the rest op by op.
template <Src S, K k> [[gnu::always_inline]] inline OP *S_addsub_in_place(SV *sv, const OP *nop) {
    const OP *bin = nop->op_next;
    if (SvTYPE(sv) > SVt_PVMG || !S_compute<k>(bin, sv, S_src_sv(S, nop)))
        return (OP *)nop;
    return bin->op_next;
}

// `$h{KEY}++` (helem, preinc): the element's op does the increment of a plain
// integer; anything else goes on to the ++ op.
OP *S_pp_helem_preinc() {
    const OP *op = ZV_op;
    SV **sp = ZV_stack_sp;
    SV *sv = S_helem_lv(sp[-1], sp[0]);
    if (!sv)
        return Zorv_pp_helem();
    *--sp = sv;
    ZV_stack_sp = sp;
    const OP *inc = op->op_next;
    if (S_inc_plain_int(sv))
        return inc->op_next;
    // A new element (a bare undefined value) counts from 1, as ++ of undef.
    if (SvFLAGS(sv) != SVt_NULL)
        return (OP *)inc;
    Zorv_sv_upgrade(sv, SVt_IV);
    SvFLAGS(sv) |= SVf_IOK | SVp_IOK;
    SvIVX(sv) = 1;
    return inc->op_next;
}

// `$h{KEY} += N` and `-=` (helem, padsv or const, add or subtract): the
// element's op does the sum of plain numbers; anything else runs the rest op
// by op.
template <Src S, K k> OP *S_pp_helem_addsub() {
    const OP *op = ZV_op;
    SV **sp = ZV_stack_sp;
    SV *sv = S_helem_lv(sp[-1], sp[0]);
    if (!sv)
        return Zorv_pp_helem();
    *--sp = sv;
    ZV_stack_sp = sp;
    return S_addsub_in_place<S, k>(sv, op->op_next);
}

// `substr($s, $i, $n)` of three lexicals (padsv, padsv, padsv, substr): the
// first lexical's op does the substr of a byte string at plain offsets.
OP *S_pp_substr_pads() {
    const OP *op = ZV_op;
    const OP *pos = op->op_next;
    const OP *len = pos->op_next;
    const OP *substr = len->op_next;
    SV **sp = ZV_stack_sp;
    SV *ret;
    if (ZORV_UNLIKELY(ZV_stack_max - sp < 1) || !S_substr_plain_op(substr) ||
        !(ret = S_substr_bytes(substr, PAD_SV(op->op_targ), PAD_SV(pos->op_targ),
                               PAD_SV(len->op_targ))))
        return Zorv_pp_padsv();
    *++sp = ret;
    ZV_stack_sp = sp;
    return substr->op_next;
}

// `$h{substr($s, $i, $n)}++` (padhv, the fused substr, helem, preinc) of a
// byte string at plain offsets: the hash's op counts the piece as the key in
// place, never copying it into the substr's target. Anything else runs on
// from the hash's op as before, the lookup having changed nothing.
OP *S_pp_helem_substr_inc() {
    const OP *op = ZV_op;
    const OP *sop = op->op_next;
    const OP *pos = sop->op_next;
    const OP *len = pos->op_next;
    const OP *substr = len->op_next;
    const OP *inc = substr->op_next->op_next;
    SV **sp = ZV_stack_sp;
    SV *hvsv = PAD_SV(op->op_targ);
    SV *sv = PAD_SV(sop->op_targ);
    SV *possv = PAD_SV(pos->op_targ);
    SV *lensv = PAD_SV(len->op_targ);
    constexpr U32 plain_iv = SVf_IOK | SVf_IVisUV | SVs_GMG;
    if (ZORV_UNLIKELY(ZV_stack_max - sp < 1) || SvTYPE(hvsv) != SVt_PVHV ||
        (SvFLAGS(hvsv) & (SVs_GMG | SVs_SMG | SVs_RMG | SVphv_REHASH)) || !HvARRAY(hvsv) ||
        ZV_tainting || (SvFLAGS(sv) & (SVf_POK | SVs_GMG | SVf_UTF8)) != SVf_POK ||
        (SvFLAGS(possv) & plain_iv) != SVf_IOK || (SvFLAGS(lensv) & plain_iv) != SVf_IOK ||
        !S_substr_plain_op(substr))
        return Zorv_pp_padhv();
    const STRLEN cur = SvCUR(sv);
    const IV ipos = SvIVX(possv);
    const IV ilen = SvIVX(lensv);
    if (ipos < 0 || ilen < 0 || (STRLEN)ipos > cur)
        return Zorv_pp_padhv();
    HV *hv = (HV *)hvsv;
    const char *key = SvPVX_const(sv) + ipos;
    const STRLEN klen = (STRLEN)ilen > cur - (STRLEN)ipos ? cur - (STRLEN)ipos : (STRLEN)ilen;
    const U32 hash = key_hash(ZV_hash_seed, key, klen);
    SV *elem;
    HE *entry = hv_plain_bytes_entry(hv, key, klen, hash);
    if (entry) {
        elem = HeVAL(entry);
        // As S_pp_helem_preinc: a plain integer below the largest goes up here.
        if ((SvFLAGS(elem) &
             (SVf_READONLY | SVf_IOK | SVf_NOK | SVf_POK | SVf_IVisUV | SVs_MAGICAL)) != SVf_IOK ||
            SvTYPE(elem) > SVt_PVMG || SvIVX(elem) == IV_MAX || elem == &ZV_sv_placeholder)
            return Zorv_pp_padhv();
        ++SvIVX(elem);
        SvFLAGS_off(elem, SVp_NOK | SVp_POK);
    } else {
        entry = S_helem_lv_new_plain(hv, key, klen, hash);
        if (!entry)
            return Zorv_pp_padhv();
        // a bare new value becomes the integer 1 in its head (else the
        // general ops count the element now in place)
        elem = HeVAL(entry);
        if (SvFLAGS(elem) != SVt_NULL)
            return Zorv_pp_padhv();
        SvANY(elem) = zorv_iv_body_of(elem);
        SvFLAGS(elem) = SVt_IV | SVf_IOK | SVp_IOK;
        SvIVX(elem) = 1;
    }
    *++sp = elem;
    ZV_stack_sp = sp;
    return inc->op_next;
}

// The step of `for ... (FROM .. TO)` over integers, with the loop's `and`:
// the next integer goes into a variable only the loop holds, and the body
// runs next; at the end the `and` is passed with its false value left on the
// stack. String ranges and anything shared or odd take the general step.
OP *S_pp_iter_range() {
    if (ZORV_LIKELY(cxstack_ix >= 0)) {
        context_frame *cx = &cxstack[cxstack_ix];
        if (CxTYPE(cx) == CXt_LOOP_LAZYIV) {
            IV &cur = cx->cx_u.loop.state_u.lazyiv.cur;
            if (cur > cx->cx_u.loop.state_u.lazyiv.end) {
                SV **sp = extend_arg_stack(ZV_stack_sp, 1);
                *++sp = &ZV_sv_no;
                ZV_stack_sp = sp;
                return ZV_op->op_next->op_next;
            }
            SV *old = *cx->cx_u.loop.itervar;
            if (cur != IV_MAX && old && SvREFCNT(old) == 1 && !SvMAGICAL(old) &&
                sv_has_number_slot(old, SVt_IV, SVt_PVIV) && !ZV_tainting) {
                SvIOK_only(old);
                SvIVX(old) = cur++;
                return cLOGOPx(ZV_op->op_next)->op_other;
            }
        }
    }
    return Zorv_pp_iter();
}

// The step of `for` over a list or over an array without magic, with the
// loop's `and`: the next value is aliased as Zorv_pp_iter aliases it and the
// body runs next; at the end the `and` is passed with its false value left on
// the stack. A hole, a freed value or anything else takes the general step.
OP *S_pp_iter_list() {
    if (ZORV_LIKELY(cxstack_ix >= 0)) {
        context_frame *cx = &cxstack[cxstack_ix];
        if (CxTYPE(cx) == CXt_LOOP_FOR) {
            AV *av = cx->cx_u.loop.state_u.ary.ary;
            IV &ix = cx->cx_u.loop.state_u.ary.ix;
            SV *sv = nullptr;
            if (!av) {
                if (ix >= (IV)cx->cx_oldsp)
                    goto done;
                sv = ZV_stack_base[ix + 1];
            } else if (!SvMAGICAL(av) && !AvREIFY(av)) {
                if (ix >= (IV)AvFILLp(av))
                    goto done;
                sv = AvARRAY(av)[ix + 1];
                if (sv == &ZV_sv_undef)
                    sv = nullptr;
            }
            if (sv && !SvIS_FREED(sv)) {
                ix++;
                SvFLAGS(sv) &= ~SVs_TEMP;
                SvREFCNT_inc(sv);
                SV **const itersvp = cx->cx_u.loop.itervar;
                SV *const old = *itersvp;
                *itersvp = sv;
                SvREFCNT_dec(old);
                return cLOGOPx(ZV_op->op_next)->op_other;
            }
        }
    }
    return Zorv_pp_iter();
done:
    SV **sp = extend_arg_stack(ZV_stack_sp, 1);
    *++sp = &ZV_sv_no;
    ZV_stack_sp = sp;
    return ZV_op->op_next->op_next;
}

// The value of a constant key in the hash a plain reference points to, read
// or written in place as Zorv_pp_rv2av and Zorv_pp_helem's own fast cases find
// it; null when the general functions have to look (a missing key, a tie or
// other magic, overloading, an element a read would copy).
inline SV *S_ref_helem(const OP *helem, const SV *ref, SV *keysv) {
    if ((SvFLAGS(ref) & (SVf_ROK | SVs_GMG)) != SVf_ROK)
        return nullptr;
    SV *hv = SvRV(ref);
    if (SvTYPE(hv) != SVt_PVHV || (SvFLAGS(hv) & (SVs_RMG | SVf_OVERLOAD)))
        return nullptr;
    const HE *he = hv_shared_key_entry((HV *)hv, keysv);
    SV *sv = he ? HeVAL(he) : nullptr;
    if (!sv || ((helem->op_flags & OPf_MOD) ? sv == &ZV_sv_undef : SvGMAGICAL(sv)))
        return nullptr;
    return sv;
}

// `$r->{KEY}` (padsv, rv2hv, const, helem): the reference's op does the element.
OP *S_pp_helem_ref() {
    const OP *op = ZV_op;
    const OP *key = op->op_next->op_next;
    const OP *helem = key->op_next;
    SV **sp = ZV_stack_sp;
    SV *sv;
    if (ZORV_UNLIKELY(ZV_stack_max - sp < 1) ||
        !(sv = S_ref_helem(helem, PAD_SV(op->op_targ), cSVOPx(key)->op_sv)))
        return Zorv_pp_padsv();
    *++sp = sv;
    ZV_stack_sp = sp;
    return helem->op_next;
}

// `$r->{KEY} += N`, `-=` (padsv, rv2hv, const, helem, padsv or const, add or
// subtract) and `$r->{KEY}++` (..., helem, preinc): the reference's op does
// the element and the sum or increment of plain numbers in place. A missing
// element runs all the ops; any other unusual value runs on from the op after
// the element, which S_pp_helem_ref would have reached.
template <Src S, K k> OP *S_pp_helem_ref_addsub() {
    const OP *op = ZV_op;
    const OP *key = op->op_next->op_next;
    const OP *helem = key->op_next;
    SV **sp = ZV_stack_sp;
    SV *sv;
    if (ZORV_UNLIKELY(ZV_stack_max - sp < 1) || ZV_tainting ||
        !(sv = S_ref_helem(helem, PAD_SV(op->op_targ), cSVOPx(key)->op_sv)))
        return Zorv_pp_padsv();
    *++sp = sv;
    ZV_stack_sp = sp;
    return S_addsub_in_place<S, k>(sv, helem->op_next);
}

OP *S_pp_helem_ref_preinc() {
    const OP *op = ZV_op;
    const OP *key = op->op_next->op_next;
    const OP *helem = key->op_next;
    SV **sp = ZV_stack_sp;
    SV *sv;
    if (ZORV_UNLIKELY(ZV_stack_max - sp < 1) || ZV_tainting ||
        !(sv = S_ref_helem(helem, PAD_SV(op->op_targ), cSVOPx(key)->op_sv)))
        return Zorv_pp_padsv();
    *++sp = sv;
    ZV_stack_sp = sp;
    const OP *inc = helem->op_next;
    // As S_pp_helem_preinc, but an undefined element goes on to the ++ op.
    return S_inc_plain_int(sv) ? inc->op_next : (OP *)inc;
}

// `$a[INDEX]{KEY}` of a package array, as `$_[0]{KEY}` is (gv, rv2av, const,
// aelem, rv2hv, const, helem): the glob's op does both elements when the array
// element holds a plain reference already, which the aelem op would leave alone.
OP *S_pp_helem_gv_aelem() {
    const OP *op = ZV_op;
    const OP *index = op->op_next->op_next;
    const OP *key = index->op_next->op_next->op_next;
    const OP *helem = key->op_next;
    SV **sp = ZV_stack_sp;
    const GV *gv = (const GV *)cSVOPx(op)->op_sv;
    if (ZORV_UNLIKELY(ZV_stack_max - sp < 1) || SvTYPE(gv) != SVt_PVGV || !isGV_with_GP(gv))
        return Zorv_pp_gv();
    const AV *av = GvAV(gv);
    const SV *isv = cSVOPx(index)->op_sv;
    if (!av || SvRMAGICAL(av) || !SvIOK(isv) || (S_hints() & HINT_ARYBASE))
        return Zorv_pp_gv();
    const IV i = SvIVX(isv);
    if (i < 0 || i > (IV)AvFILLp(av))
        return Zorv_pp_gv();
    // A slot of @_ may hold a freed value, which is no reference.
    const SV *elem = AvARRAY(av)[i];
    SV *sv;
    if (!elem || !(sv = S_ref_helem(helem, elem, cSVOPx(key)->op_sv)))
        return Zorv_pp_gv();
    *++sp = sv;
    ZV_stack_sp = sp;
    return helem->op_next;
}

// ---- choosing ----

// A lexical read as it is: no introduction, dereference, state or lvalue-sub bits.
inline bool S_plain_padsv(const OP *o) {
    return o && o->op_type == OP_PADSV && o->op_private == 0 && o->op_targ && S_general(o);
}

inline bool S_plain_const(const OP *o) {
    return o && o->op_type == OP_CONST && S_general(o) && cSVOPx(o)->op_sv;
}

// A package scalar read as it is: no local, no lvalue or declaration bits.
inline bool S_plain_gvsv(const OP *o) {
    return o && o->op_type == OP_GVSV && o->op_private == 0 && S_general(o) && cSVOPx(o)->op_sv;
}

inline Src S_src_of(const OP *o) {
    return S_plain_padsv(o)  ? Src::pad
           : S_plain_const(o) ? Src::konst
           : S_plain_gvsv(o)  ? Src::gv
                              : Src::stack;
}

struct S_bin_runs {
    template <Src L, Src R, K k> static Zorv_ppaddr_t fn() {
        return S_pp_bin<L, R, k>;
    }
};

Zorv_ppaddr_t S_bin_choice(I32 type, Src l, Src r) {
    switch (type) {
    case OP_ADD:
        return S_src_fn<S_bin_runs, K::add>(l, r);
    case OP_SUBTRACT:
        return S_src_fn<S_bin_runs, K::sub>(l, r);
    case OP_MULTIPLY:
        return S_src_fn<S_bin_runs, K::mul>(l, r);
    case OP_DIVIDE:
        return S_src_fn<S_bin_runs, K::div>(l, r);
    case OP_MODULO:
        return S_src_fn<S_bin_runs, K::mod>(l, r);
    case OP_I_ADD:
        return S_src_fn<S_bin_runs, K::i_add>(l, r);
    case OP_I_SUBTRACT:
        return S_src_fn<S_bin_runs, K::i_sub>(l, r);
    case OP_I_MULTIPLY:
        return S_src_fn<S_bin_runs, K::i_mul>(l, r);
    case OP_NCMP:
        return S_src_fn<S_bin_runs, K::ncmp>(l, r);
    default:
        return S_compare_choice<S_bin_runs>(type, l, r);
    }
}

// A package scalar stays in the tree as a nulled rv2sv over the gvsv that
// runs: the gvsv.
OP *S_gvsv_of(OP *o) {
    if (o->op_type == OP_NULL && o->op_targ == OP_RV2SV && (o->op_flags & OPf_KIDS) &&
        cUNOPx(o)->op_first && cUNOPx(o)->op_first->op_type == OP_GVSV)
        return cUNOPx(o)->op_first;
    return o;
}

void S_fuse_bin(OP *bin) {
    // Only the binary ops have a last kid to look at.
    if (!S_bin_choice(bin->op_type, Src::pad, Src::pad))
        return;
    OP *l = cBINOPx(bin)->op_first;
    OP *r = cBINOPx(bin)->op_last;
    if (!l || !r || l->op_sibling != r || r->op_next != bin)
        return;
    if ((bin->op_type == OP_ADD || bin->op_type == OP_SUBTRACT) && !(bin->op_flags & OPf_STACKED) &&
        l->op_type == OP_AV2ARYLEN && S_general(l) && l->op_next == r && S_plain_const(r) &&
        !(l->op_flags & OPf_MOD) && !(l->op_private & OPpMAYBE_LVSUB)) {
        l->op_ppaddr = bin->op_type == OP_ADD ? S_pp_arylen_const<K::add> : S_pp_arylen_const<K::sub>;
        return;
    }
    l = S_gvsv_of(l);
    r = S_gvsv_of(r);
    if (r->op_next != bin)
        return;
    const Src rs = S_src_of(r);
    if (rs == Src::stack) {
        Zorv_ppaddr_t fn;
        if (S_plain_gvsv(l) && (fn = S_bin_gv_left_choice(bin->op_type)))
            bin->op_ppaddr = fn;
        else if (!S_plain_gvsv(l) && (fn = S_bin_computed_choice(bin->op_type)))
            bin->op_ppaddr = fn;
        return;
    }
    Src ls = S_src_of(l);
    if (ls != Src::stack && l->op_next != r)
        return;
    // Two constants are folded already, unless folding failed: leave those.
    if (ls == Src::konst && rs == Src::konst)
        return;
    Zorv_ppaddr_t fn = nullptr;
    // A condition's `and` next, taking the comparison as its first.
    const OP *next = bin->op_next;
    if (next && next->op_type == OP_AND && S_general(next) && cLOGOPx(next)->op_first == bin &&
        cLOGOPx(next)->op_other)
        fn = S_bin_and_choice(bin->op_type, ls, rs);
    if (!fn)
        fn = S_bin_choice(bin->op_type, ls, rs);
    if (!fn)
        return;
    (ls == Src::stack ? r : l)->op_ppaddr = fn;
}

// `$x = VALUE` in any context: no swapped sides, no glob assignment.
void S_fuse_sassign(OP *o) {
    if (o->op_private & (OPpASSIGN_BACKWARDS | OPpASSIGN_CV_TO_GV))
        return;
    OP *value = cBINOPx(o)->op_first;
    OP *var = cBINOPx(o)->op_last;
    if (!value || !var || value->op_sibling != var || var->op_next != o ||
        var->op_type != OP_PADSV || !var->op_targ || !S_general(var) ||
        (var->op_private != 0 && var->op_private != OPpLVAL_INTRO))
        return;
    const Src vs = value->op_next == var ? S_src_of(value) : Src::stack;
    if (vs == Src::pad)
        value->op_ppaddr = S_pp_sassign_from<Src::pad>;
    else if (vs == Src::konst)
        value->op_ppaddr = S_pp_sassign_from<Src::konst>;
    else {
        var->op_ppaddr = S_pp_sassign_to_pad;
        // `$a[$i]` or `$a[CONST]` read just before: its array's or element's op
        // does the assignment too.
        OP *src = value->op_next == var && (value->op_flags & OPf_KIDS) &&
                          (value->op_type == OP_AELEM ||
                           (value->op_type == OP_NULL && value->op_targ == OP_AELEM))
                      ? cBINOPx(value)->op_first
                      : nullptr;
        if (src && src->op_ppaddr == S_pp_aelem_pad_index)
            src->op_ppaddr = S_pp_aelem_to_pad;
        else if (src && src->op_type == OP_AELEMFAST && S_general(src) && src->op_next == var &&
                 (src->op_flags & (OPf_SPECIAL | OPf_MOD)) == OPf_SPECIAL && src->op_targ)
            src->op_ppaddr = S_pp_aelemfast_to_pad;
    }
}

void S_fuse_incdec(OP *o) {
    OP *var = cUNOPx(o)->op_first;
    if (var)
        var = S_gvsv_of(var);
    if (var && var->op_next == o && var->op_type == OP_GVSV && S_general(var) &&
        cSVOPx(var)->op_sv && !(var->op_private & OPpLVAL_INTRO)) {
        var->op_ppaddr = o->op_type == OP_PREINC ? S_pp_incdec<true, true> : S_pp_incdec<false, true>;
        return;
    }
    if (!var || var->op_next != o || !S_plain_padsv(var))
        return;
    var->op_ppaddr = o->op_type == OP_PREINC ? S_pp_incdec<true, false> : S_pp_incdec<false, false>;
}

// The value of `$a[$i] = VALUE` whose store is at agg: a lexical or
// `$b[$j]` read just before it does the store too.
void S_fuse_aelem_store_value(OP *value, const OP *agg) {
    if (value->op_next != agg)
        return;
    if (S_plain_padsv(value) && !(value->op_flags & OPf_MOD)) {
        value->op_ppaddr = S_pp_aelem_store_from_pad;
        return;
    }
    if (value->op_type != OP_AELEM || !(value->op_flags & OPf_KIDS))
        return;
    OP *src = cBINOPx(value)->op_first;
    if (src && src->op_ppaddr == S_pp_aelem_pad_index)
        src->op_ppaddr = S_pp_aelem_copy_pad_index;
}

// The element o that a plain scalar assignment right after it assigns to.
bool S_fuse_aelem_store(OP *o) {
    OP *sassign = o->op_next;
    if (!sassign || sassign->op_type != OP_SASSIGN || !S_general(sassign) ||
        !(sassign->op_flags & OPf_KIDS) || cBINOPx(sassign)->op_last != o ||
        (sassign->op_private & (OPpASSIGN_BACKWARDS | OPpASSIGN_CV_TO_GV)))
        return false;
    OP *value = cBINOPx(sassign)->op_first;
    OP *agg = cBINOPx(o)->op_first;
    OP *index = cBINOPx(o)->op_last;
    // A reference's element keeps the run of S_pp_aelem_ref.
    if (!value || value->op_sibling != o || !agg || !index || agg->op_sibling != index ||
        index->op_next != o || !(o->op_flags & OPf_MOD) || agg->op_type == OP_RV2AV)
        return false;
    if (agg->op_type == OP_PADAV && agg->op_private == 0 && S_general(agg) &&
        (agg->op_flags & OPf_REF) && agg->op_next == index && S_plain_padsv(index)) {
        agg->op_ppaddr = S_pp_aelem_store_pad_index;
        S_fuse_aelem_store_value(value, agg);
    } else
        o->op_ppaddr = S_pp_aelem_store;
    return true;
}

// `$r->[INDEX]` of a lexical reference: its op reads the element itself.
void S_fuse_aelem_ref_at(OP *agg, OP *index) {
    OP *ref = cUNOPx(agg)->op_first;
    // The reference's op vivifies an undefined variable; a reference it leaves alone.
    if (!ref || ref->op_next != agg || ref->op_type != OP_PADSV || !ref->op_targ ||
        !S_general(ref) || (ref->op_private != 0 && ref->op_private != OPpDEREF_AV))
        return;
    const Src is = S_src_of(index);
    if (is == Src::pad)
        ref->op_ppaddr = S_pp_aelem_ref<Src::pad>;
    else if (is == Src::konst)
        ref->op_ppaddr = S_pp_aelem_ref<Src::konst>;
}

// Element reads and writes in place: no local, vivifying, deferred or
// lvalue-sub use.
void S_fuse_aelem(OP *o) {
    if (o->op_private & (OPpLVAL_INTRO | OPpDEREF | OPpLVAL_DEFER | OPpMAYBE_LVSUB))
        return;
    if (S_fuse_aelem_store(o))
        return;
    OP *agg = cBINOPx(o)->op_first;
    OP *index = cBINOPx(o)->op_last;
    if (!agg || !index || agg->op_sibling != index || index->op_next != o ||
        agg->op_next != index || !S_general(agg) || !(agg->op_flags & OPf_REF))
        return;
    if (agg->op_type == OP_PADAV) {
        if (agg->op_private == 0 && S_plain_padsv(index))
            agg->op_ppaddr = S_pp_aelem_pad_index;
        return;
    }
    if (agg->op_type != OP_RV2AV || !(agg->op_flags & OPf_KIDS))
        return;
    S_fuse_aelem_ref_at(agg, index);
}

enum class Upd { none, preinc, add, sub };

// What the ops after the element op o do with its element: `++` of it, or
// `+=` / `-=` of the value whose source *src gets; none for anything else.
Upd S_field_update(const OP *o, Src *src) {
    const OP *next = o->op_next;
    if (!next || !S_general(next))
        return Upd::none;
    if (next->op_type == OP_PREINC)
        return cUNOPx(next)->op_first == o ? Upd::preinc : Upd::none;
    const OP *bin = next->op_next;
    if (!bin || (bin->op_type != OP_ADD && bin->op_type != OP_SUBTRACT) || !S_general(bin) ||
        !(bin->op_flags & OPf_STACKED) || cBINOPx(bin)->op_first != o ||
        cBINOPx(bin)->op_last != next)
        return Upd::none;
    *src = S_src_of(next);
    return bin->op_type == OP_ADD ? Upd::add : Upd::sub;
}

// `$h{KEY}++` and `$h{KEY} += N` of a lexical or package hash: no local,
// vivifying, deferred or lvalue-sub use.
void S_fuse_helem_update(OP *o) {
    if ((o->op_private & (OPpLVAL_INTRO | OPpDEREF | OPpLVAL_DEFER | OPpMAYBE_LVSUB)) ||
        !(o->op_flags & OPf_MOD))
        return;
    const OP *agg = cBINOPx(o)->op_first;
    if (!agg || !(agg->op_flags & OPf_REF))
        return;
    if (agg->op_type == OP_RV2HV) {
        const OP *gv = (agg->op_flags & OPf_KIDS) ? cUNOPx(agg)->op_first : nullptr;
        if (!gv || gv->op_type != OP_GV)
            return;
    } else if (agg->op_type != OP_PADHV) {
        return;
    }
    Src ns = Src::stack;
    const Upd u = S_field_update(o, &ns);
    if (u == Upd::preinc)
        o->op_ppaddr = S_pp_helem_preinc;
    if (u == Upd::none || u == Upd::preinc || ns == Src::stack)
        return;
    const bool add = u == Upd::add;
    if (ns == Src::pad)
        o->op_ppaddr = add ? S_pp_helem_addsub<Src::pad, K::add> : S_pp_helem_addsub<Src::pad, K::sub>;
    else
        o->op_ppaddr =
            add ? S_pp_helem_addsub<Src::konst, K::add> : S_pp_helem_addsub<Src::konst, K::sub>;
}

void S_fuse_substr(OP *o) {
    OP *sv = cLISTOPx(o)->op_first;
    // past the pushmark the check function nulled
    if (sv && sv->op_type == OP_NULL)
        sv = sv->op_sibling;
    OP *pos = sv ? sv->op_sibling : nullptr;
    OP *len = pos ? pos->op_sibling : nullptr;
    if (!len || len->op_sibling || !S_plain_padsv(sv) || !S_plain_padsv(pos) ||
        !S_plain_padsv(len) || sv->op_next != pos || pos->op_next != len || len->op_next != o)
        return;
    sv->op_ppaddr = S_pp_substr_pads;
}

// `$h{substr($s, $i, $n)}++` of a lexical hash, once both fused ops are in
// place: the hash's op does the whole statement.
void S_fuse_helem_substr(OP *o) {
    OP *agg = cBINOPx(o)->op_first;
    OP *key = cBINOPx(o)->op_last;
    if (o->op_ppaddr != S_pp_helem_preinc || !agg || !key || agg->op_type != OP_PADHV ||
        !S_general(agg) || !agg->op_targ || (agg->op_private & (OPpLVAL_INTRO | OPpPAD_STATE)) ||
        key->op_type != OP_SUBSTR || key->op_next != o || !S_general(key))
        return;
    OP *sv = cLISTOPx(key)->op_first;
    if (sv && sv->op_type == OP_NULL)
        sv = sv->op_sibling;
    if (!sv || agg->op_next != sv || sv->op_ppaddr != S_pp_substr_pads)
        return;
    agg->op_ppaddr = S_pp_helem_substr_inc;
}

// The iter op after a loop's entry, not reversed, tested by the `and`
// right after it; null for any other shape.
OP *S_plain_iter(OP *o) {
    OP *iter = o->op_next;
    if (!iter || iter->op_type != OP_ITER || !S_general(iter) ||
        (iter->op_private & OPpITER_REVERSED))
        return nullptr;
    const OP *cond = iter->op_next;
    if (!cond || cond->op_type != OP_AND || !S_general(cond) || cLOGOPx(cond)->op_first != iter)
        return nullptr;
    return iter;
}

// A counted loop over a range (its list is the two ends), stepped with its
// `and` by the iter op.
void S_fuse_iter_range(OP *o) {
    if (!(o->op_flags & OPf_STACKED) || (o->op_private & OPpITER_REVERSED))
        return;
    const OP *mark = cLISTOPx(o)->op_first;
    const OP *list = mark ? mark->op_sibling : nullptr;
    if (!list || list->op_type != OP_NULL || list->op_targ != OP_LIST ||
        !(list->op_flags & OPf_KIDS))
        return;
    // (an array's list holds its mark and the array)
    const OP *from = cLISTOPx(list)->op_first;
    if (from && (from->op_type == OP_PUSHMARK ||
                 (from->op_type == OP_NULL && from->op_targ == OP_PUSHMARK)))
        from = from->op_sibling;
    if (!from || !from->op_sibling || from->op_sibling->op_sibling)
        return;
    if (OP *iter = S_plain_iter(o))
        iter->op_ppaddr = S_pp_iter_range;
}

// Any other loop not reversed (its iter finds out at run time whether it
// steps over a list or an array), stepped with its `and` by the iter op.
void S_fuse_iter_list(OP *o) {
    if (o->op_private & OPpITER_REVERSED)
        return;
    if (OP *iter = S_plain_iter(o))
        iter->op_ppaddr = S_pp_iter_list;
}

// `$a[...]`, `$h{...}`, `$#a` of a package aggregate: the aggregate itself
// (OPf_REF), no local.
void S_fuse_gv_agg(OP *o) {
    OP *gv = cUNOPx(o)->op_first;
    if (!(o->op_flags & OPf_REF) || (o->op_private & OPpLVAL_INTRO) || !gv ||
        gv->op_type != OP_GV || gv->op_next != o || !S_general(gv) || !cSVOPx(gv)->op_sv)
        return;
    gv->op_ppaddr = o->op_type == OP_RV2AV ? S_pp_gv_agg<true> : S_pp_gv_agg<false>;
}

// `$r->{KEY} += N`, `-= N` and `++` once the reference's op does the element:
// it does the update too.
void S_fuse_helem_ref_update(OP *ref, const OP *o) {
    if (!(o->op_flags & OPf_MOD))
        return;
    Src ns = Src::stack;
    const Upd u = S_field_update(o, &ns);
    if (u == Upd::preinc)
        ref->op_ppaddr = S_pp_helem_ref_preinc;
    if (u == Upd::none || u == Upd::preinc || ns == Src::stack || ns == Src::gv)
        return;
    const bool add = u == Upd::add;
    if (ns == Src::pad)
        ref->op_ppaddr =
            add ? S_pp_helem_ref_addsub<Src::pad, K::add> : S_pp_helem_ref_addsub<Src::pad, K::sub>;
    else
        ref->op_ppaddr = add ? S_pp_helem_ref_addsub<Src::konst, K::add>
                             : S_pp_helem_ref_addsub<Src::konst, K::sub>;
}

// Constant-key elements through a reference, read or written in place: no
// local, vivifying, deferred or lvalue-sub use.
void S_fuse_helem_ref(OP *o) {
    if (o->op_private & (OPpLVAL_INTRO | OPpDEREF | OPpLVAL_DEFER | OPpMAYBE_LVSUB))
        return;
    OP *hash = cBINOPx(o)->op_first;
    OP *key = cBINOPx(o)->op_last;
    if (!hash || !key || hash->op_sibling != key || key->op_next != o || hash->op_next != key ||
        !S_plain_const(key) || !SvIsSHAREDKEY(cSVOPx(key)->op_sv) || hash->op_type != OP_RV2HV ||
        !S_general(hash) || (hash->op_flags & (OPf_REF | OPf_KIDS)) != (OPf_REF | OPf_KIDS) ||
        (hash->op_private & OPpLVAL_INTRO))
        return;
    OP *ref = cUNOPx(hash)->op_first;
    if (!ref || ref->op_next != hash || !S_general(ref))
        return;
    // The reference's op vivifies an undefined variable or element; a reference
    // it leaves alone.
    if (ref->op_type == OP_PADSV) {
        if (ref->op_targ && (ref->op_private == 0 || ref->op_private == OPpDEREF_HV)) {
            ref->op_ppaddr = S_pp_helem_ref;
            S_fuse_helem_ref_update(ref, o);
        }
        return;
    }
    if (ref->op_type != OP_AELEM ||
        (ref->op_private & (OPpLVAL_INTRO | OPpLVAL_DEFER | OPpMAYBE_LVSUB)) ||
        ((ref->op_private & OPpDEREF) && (ref->op_private & OPpDEREF) != OPpDEREF_HV))
        return;
    OP *agg = cBINOPx(ref)->op_first;
    OP *index = cBINOPx(ref)->op_last;
    if (!agg || !index || agg->op_sibling != index || index->op_next != ref ||
        agg->op_next != index || !S_plain_const(index) || agg->op_type != OP_RV2AV ||
        !S_general(agg) || (agg->op_flags & (OPf_REF | OPf_KIDS)) != (OPf_REF | OPf_KIDS) ||
        (agg->op_private & OPpLVAL_INTRO))
        return;
    OP *gv = cUNOPx(agg)->op_first;
    // (the glob's op may already push the array itself: this run does more)
    if (gv && gv->op_type == OP_GV && gv->op_next == agg &&
        (S_general(gv) || gv->op_ppaddr == S_pp_gv_agg<true>) && cSVOPx(gv)->op_sv)
        gv->op_ppaddr = S_pp_helem_gv_aelem;
}

// `@$r` counted for an `or` or `and` (`unless`, `if`): the lexical's op does
// the three, once the count has its own run function.
void S_fuse_aref_count_logop(OP *o) {
    OP *count = cLOGOPx(o)->op_first;
    if (!count || count->op_type != OP_RV2AV || count->op_ppaddr != Zorv_pp_rv2av_count ||
        count->op_next != o || !(count->op_flags & OPf_KIDS) || !count->op_targ)
        return;
    OP *ref = cUNOPx(count)->op_first;
    if (!ref || ref->op_type != OP_PADSV || ref->op_next != count || !ref->op_targ ||
        ref->op_private != 0 || !S_general(ref))
        return;
    ref->op_ppaddr = o->op_type == OP_OR ? S_pp_aref_count_logop<true>
                                         : S_pp_aref_count_logop<false>;
}

// `$r->[INDEX]` handed to a sub, once its element op is Zorv_pp_aelem_defer:
// S_pp_aelem_ref hands an element that exists as that op would.
void S_fuse_aelem_defer_ref(OP *o) {
    OP *agg = cBINOPx(o)->op_first;
    OP *index = cBINOPx(o)->op_last;
    if (!agg || !index || agg->op_sibling != index || index->op_next != o ||
        agg->op_next != index || agg->op_type != OP_RV2AV || !S_general(agg) ||
        (agg->op_flags & (OPf_REF | OPf_KIDS)) != (OPf_REF | OPf_KIDS) ||
        (agg->op_private & OPpLVAL_INTRO))
        return;
    S_fuse_aelem_ref_at(agg, index);
}

} // namespace

void S_peep_fuse(OP *o) {
    if (o->op_type == OP_AELEM && o->op_ppaddr == Zorv_pp_aelem_defer &&
        (o->op_flags & OPf_KIDS)) {
        S_fuse_aelem_defer_ref(o);
        return;
    }
    if (!(o->op_flags & OPf_KIDS) || !S_general(o))
        return;
    switch (o->op_type) {
    case OP_SASSIGN:
        S_fuse_sassign(o);
        break;
    case OP_PREINC:
    case OP_PREDEC:
        S_fuse_incdec(o);
        break;
    case OP_AELEM:
        S_fuse_aelem(o);
        break;
    case OP_HELEM:
        S_fuse_helem_update(o);
        S_fuse_helem_ref(o);
        S_fuse_helem_substr(o);
        break;
    case OP_SUBSTR:
        S_fuse_substr(o);
        break;
    case OP_ENTERITER:
        S_fuse_iter_range(o);
        S_fuse_iter_list(o);
        break;
    case OP_RV2AV:
    case OP_RV2HV:
        S_fuse_gv_agg(o);
        break;
    case OP_DEFINED:
        Zorv_fuse_readline_loop(o);
        break;
    case OP_OR:
    case OP_AND:
        S_fuse_aref_count_logop(o);
        break;
    default:
        S_fuse_bin(o);
        break;
    }
}
