// Small helpers that the run functions of the string, list and array ops share.
#ifndef ZORV_OPS_PP_INTERNAL_H
#define ZORV_OPS_PP_INTERNAL_H

#include "zorv/zorv.h"

// The op's target in the current pad.
static inline SV *S_targ(const OP *o) {
    return PAD_SV(o->op_targ);
}

static inline U32 S_hints() {
    return ZV_curcop ? ZV_curcop->cop_hints : 0;
}

static inline bool S_in_bytes() {
    return S_hints() & HINT_BYTES;
}

// A value is counted in characters when it is UTF-8 outside "use bytes".
static inline bool S_do_utf8(const SV *sv) {
    return SvUTF8(sv) && !S_in_bytes();
}

// The array base $[ of the current statement.
static inline IV S_arybase() {
    if (!(S_hints() & HINT_ARYBASE))
        return 0;
    SV *sv = Zorv_refcounted_he_fetch(ZV_curcop->cop_hints_hash, nullptr, "$[", 2, 0, 0);
    return SvIOK(sv) ? SvIVX(sv) : Zorv_sv_2iv_flags(sv, SVopt_GET_MAGIC);
}

static inline IV S_iv(SV *sv) {
    return SvIOK(sv) ? SvIVX(sv) : Zorv_sv_2iv_flags(sv, SVopt_GET_MAGIC);
}

static inline UV S_uv(SV *sv) {
    return SvIOK(sv) ? SvUVX(sv) : Zorv_sv_2uv_flags(sv, SVopt_GET_MAGIC);
}

static inline NV S_nv(SV *sv) {
    return SvNOK(sv) ? SvNVX(sv) : Zorv_sv_2nv(sv);
}

// The string of a value, with get-magic.
static inline const char *S_pv(SV *sv, STRLEN *len) {
    if ((SvFLAGS(sv) & (SVf_POK | SVs_GMG)) == SVf_POK) {
        *len = SvCUR(sv);
        return SvPVX_const(sv);
    }
    return Zorv_sv_2pv_flags(sv, len, SVopt_GET_MAGIC);
}

// Defined: any validity bit; a bound value is judged by what it is bound to.
static inline bool S_defined(const SV *sv) {
    if (SvTYPE(sv) == SVt_BIND)
        sv = sv->sv_u.svu_bind;
    return sv && SvOK(sv);
}

// Clears the taint mark of a result value in taint mode.
static inline void S_untaint(SV *sv) {
    if (ZV_tainting && SvTYPE(sv) >= SVt_PVMG && SvMAGIC(sv)) {
        MAGIC *mg = Zorv_mg_find(sv, ZORV_MAGIC_taint);
        if (mg)
            mg->mg_len &= ~1;
    }
}

// Byte offset to character offset in a UTF-8 value, for any string length.
static inline STRLEN S_b2u(SV *sv, const char *s, STRLEN byte) {
    if (byte <= (STRLEN)I32_MAX) {
        I32 off = (I32)byte;
        Zorv_sv_pos_b2u(sv, &off);
        return (STRLEN)off;
    }
    return Zorv_utf8_length((const U8 *)s, (const U8 *)s + byte);
}

// The overloaded-operator step of a one-operand op (the operand at the stack
// top): true when a method answered and its result has replaced the operand.
static inline bool S_amagic_unary(int method) {
    SV *sv = *ZV_stack_sp;
    if (!sv_is_overloaded_ref(sv))
        return false;
    SV *r = Zorv_amagic_call(sv, &ZV_sv_undef, method, AMGopt_NO_RIGHT | AMGopt_UNARY);
    if (!r)
        return false;
    SV *targ = S_targ(ZV_op);
    if (SvFLAGS(targ) & SVs_PADMY) {
        Zorv_sv_setsv_flags(targ, r, SVopt_STANDARD_ASSIGN);
        set_magic(targ);
        r = targ;
    }
    *ZV_stack_sp = r;
    return true;
}

// An array index as the array functions take it; false when no element can
// have it.
static inline bool S_av_key(IV idx, I32 *key) {
    if (idx < I32_MIN || idx > I32_MAX)
        return false;
    *key = (I32)idx;
    return true;
}

[[noreturn]] static inline void S_no_aelem(IV idx) {
    if (idx >= I32_MIN && idx <= I32_MAX)
        Zorv_croak(ZV_no_aelem, (int)idx);
    Zorv_croak("Modification of non-creatable array value attempted, subscript %ld", (long)idx);
}

// An op used as an lvalue: OPf_MOD, or the value of an lvalue sub.
static inline bool S_lvalue_use(const OP *o) {
    return (o->op_flags & OPf_MOD) || ((o->op_private & OPpMAYBE_LVSUB) && Zorv_is_lvalue_sub());
}

// What FETCH gives for an element of a tied hash, as a new temporary (mg_tie.cpp).
SV *S_tied_helem_fetch(HV *hv, const MAGIC *mg, SV *keysv);

#endif
