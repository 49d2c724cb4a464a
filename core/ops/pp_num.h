// Helpers of the numeric, comparison and bitwise run functions: the
// overloaded-operator step, the integer attempt and integer magnitudes.
#ifndef ZORV_OPS_PP_NUM_H
#define ZORV_OPS_PP_NUM_H

#include "ops/pp_internal.h"

// The target of a two-operand op: the left operand in the assignment form.
static inline SV *S_dtarget(const OP *o) {
    return (o->op_flags & OPf_STACKED) ? ZV_stack_sp[-1] : PAD_SV(o->op_targ);
}

// The assigning form of the step on the two top entries (the target form
// when `assign` is false): true when a method answered.
static inline bool S_amagic_assign(int method, bool assign = true) {
    SV *left = ZV_stack_sp[-1];
    SV *right = ZV_stack_sp[0];
    if (!sv_is_overloaded_ref(left) && !sv_is_overloaded_ref(right))
        return false;
    const OP *o = ZV_op;
    const bool stacked = (o->op_flags & OPf_STACKED) != 0;
    SV *r = Zorv_amagic_call(left, right, method, assign && stacked ? AMGopt_ASSIGN : 0);
    if (!r)
        return false;
    SV *targ = stacked ? ZV_stack_sp[-1] : PAD_SV(o->op_targ);
    if (stacked || (SvFLAGS(targ) & SVs_PADMY)) {
        Zorv_sv_setsv_flags(targ, r, SVopt_STANDARD_ASSIGN);
        set_magic(targ);
        r = targ;
    }
    *--ZV_stack_sp = r;
    return true;
}

// The result form: the method's answer itself replaces the operands.
static inline bool S_amagic_result(int method) {
    SV *left = ZV_stack_sp[-1];
    SV *right = ZV_stack_sp[0];
    if (!sv_is_overloaded_ref(left) && !sv_is_overloaded_ref(right))
        return false;
    SV *r = Zorv_amagic_call(left, right, method, 0);
    if (!r)
        return false;
    *--ZV_stack_sp = r;
    return true;
}

// A signed integer without get-magic: no conversion, no overloading and no
// integer attempt can change what it adds up to.
static inline bool S_plain_iv(const SV *sv) {
    return (SvFLAGS(sv) & (SVf_IOK | SVf_IVisUV | SVs_GMG | SVf_ROK)) == SVf_IOK;
}

// A double and nothing else: no integer slot, string, magic or reference.
static inline bool S_plain_nv(const SV *sv) {
    return (SvFLAGS(sv) & (SVf_NOK | SVp_IOK | SVp_POK | SVs_GMG | SVf_ROK)) == SVf_NOK;
}

// Zorv_sv_2num without the call for a value that is no reference.
static inline SV *S_2num(SV *sv) {
    return SvROK(sv) ? Zorv_sv_2num(sv) : sv;
}

// Whether a double can be exactly an integer as the integer attempt sees one:
// whole, and inside +-2^53 (NaN is not).
static inline bool S_nv_may_be_int(NV nv) {
    constexpr NV two_53 = 9007199254740992.0;
    return nv > -two_53 && nv < two_53 && nv == (NV)(IV)nv;
}

// Computes an integer once for a number or string that has none yet; true
// when the value is exactly an integer. A double with a fraction cannot be
// one: it keeps its body, and the conversion is left for whoever asks.
static inline bool S_int_attempt(SV *sv) {
    const U32 f = SvFLAGS(sv);
    if (!(f & SVp_IOK) && (f & (SVf_NOK | SVf_POK))) {
        if ((f & (SVf_NOK | SVs_GMG)) == SVf_NOK && !S_nv_may_be_int(SvNVX(sv)))
            return false;
        (void)Zorv_sv_2iv_flags(sv, SVopt_GET_MAGIC);
    }
    return SvIOK(sv) != 0;
}

// The double of a plain double or plain integer, as Zorv_sv_2nv reads it, and
// whether the integer attempt would make it an integer; false for any other
// value.
static inline bool S_plain_num(const SV *sv, NV *nv, bool *whole) {
    if (S_plain_nv(sv)) {
        *nv = SvNVX(sv);
        *whole = S_nv_may_be_int(*nv);
        return true;
    }
    if (S_plain_iv(sv)) {
        *nv = (NV)SvIVX(sv);
        *whole = true;
        return true;
    }
    return false;
}

// The doubles of two plain numbers that the integer attempt would not both
// turn into integers: then the double arithmetic is what the general path
// computes.
static inline bool S_double_pair(const SV *left, const SV *right, NV *l, NV *r) {
    const bool liv = !S_plain_nv(left);
    if (liv && !S_plain_iv(left))
        return false;
    const bool riv = !S_plain_nv(right);
    if (riv && !S_plain_iv(right))
        return false;
    *l = liv ? (NV)SvIVX(left) : SvNVX(left);
    *r = riv ? (NV)SvIVX(right) : SvNVX(right);
    return !((liv || S_nv_may_be_int(*l)) && (riv || S_nv_may_be_int(*r)));
}

// The magnitude of an integer value; *neg tells its sign.
static inline UV S_magnitude(const SV *sv, bool *neg) {
    if (SvIsUV(sv)) {
        *neg = false;
        return SvUVX(sv);
    }
    const IV iv = SvIVX(sv);
    *neg = iv < 0;
    return *neg ? (UV)0 - (UV)iv : (UV)iv;
}

constexpr UV S_IV_MIN_MAGNITUDE = (UV)1 << 63;

// Stores a signed magnitude: integers while they fit, else a double.
static inline void S_set_signed(SV *targ, UV m, bool neg) {
    if (!neg)
        m <= (UV)IV_MAX ? sv_setiv_fast(targ, (IV)m) : Zorv_sv_setuv(targ, m);
    else if (m <= S_IV_MIN_MAGNITUDE)
        sv_setiv_fast(targ, m == S_IV_MIN_MAGNITUDE ? IV_MIN : -(IV)m);
    else
        Zorv_sv_setnv(targ, -(NV)m);
}

// The double of an operand.
static inline NV S_num_nv(SV *sv) {
    return SvNOK(sv) ? SvNVX(sv) : Zorv_sv_2nv(sv);
}

// A two-operand result: the target gets set-magic and replaces the operands.
static inline OP *S_bin_done(SV *targ) {
    set_magic(targ);
    *--ZV_stack_sp = targ;
    return ZV_op->op_next;
}

// A one-operand result.
static inline OP *S_un_done(SV *targ) {
    set_magic(targ);
    *ZV_stack_sp = targ;
    return ZV_op->op_next;
}

// The left operand of an additive op counts unless it is an undefined plain
// variable in the assignment form.
static inline bool S_use_left(SV *left) {
    return !(ZV_op->op_flags & OPf_STACKED) || SvGMAGICAL(left) || S_defined(left);
}

#endif
