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

// Zorv_sv_2num without the call for a value that is no reference.
static inline SV *S_2num(SV *sv) {
    return SvROK(sv) ? Zorv_sv_2num(sv) : sv;
}

// Computes an integer once for a number or string that has none yet; true
// when the value is exactly an integer.
static inline bool S_int_attempt(SV *sv) {
    if (!(SvFLAGS(sv) & SVp_IOK) && (SvFLAGS(sv) & (SVf_NOK | SVf_POK)))
        (void)Zorv_sv_2iv_flags(sv, SVopt_GET_MAGIC);
    return SvIOK(sv) != 0;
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
