// The argument and result conventions every native sub of POSIX shares, and
// the registration functions of the areas, which boot_POSIX calls.
#ifndef ZORV_EXT_POSIX_INTERNAL_H
#define ZORV_EXT_POSIX_INTERNAL_H

#include <string.h>

#include "zorv/xs_args.h"
#include "zorv/zorv.h"

namespace {

// Descriptors, signal numbers, flags, counts and time fields.
inline int S_int(SV *sv) {
    return (int)Zorv_sv_2iv_flags(sv, SVopt_GET_MAGIC);
}
// Sizes and indexes given as unsigned.
inline UV S_uv(SV *sv) {
    return Zorv_sv_2uv_flags(sv, SVopt_GET_MAGIC);
}
// A number truncated toward zero to 64 bits; out of range, the nearest end.
inline I64 S_trunc64(NV nv) {
    if (nv != nv)
        return 0;
    if (nv >= 9223372036854775807.0)
        return INT64_MAX;
    if (nv <= -9223372036854775808.0)
        return INT64_MIN;
    return (I64)nv;
}
// File offsets and calendar times.
inline I64 S_i64(SV *sv) {
    return S_trunc64(Zorv_sv_2nv(sv));
}
// Process, user and group ids, taken as numbers and truncated to 32 bits.
inline I32 S_id(SV *sv) {
    return (I32)S_i64(sv);
}
// File modes, likewise, unsigned.
inline U32 S_mode(SV *sv) {
    return (U32)S_i64(sv);
}
inline const char *S_pv(SV *sv, STRLEN *len = nullptr) {
    STRLEN l;
    const char *s = Zorv_sv_2pv_flags(sv, &l, SVopt_GET_MAGIC);
    if (len)
        *len = l;
    return s;
}

inline SV *S_mortal_iv(IV iv) {
    return Zorv_sv_2mortal(Zorv_newSViv(iv));
}
inline SV *S_mortal_nv(NV nv) {
    return Zorv_sv_2mortal(Zorv_newSVnv(nv));
}

// The result of a system call that gives -1 for failure: undef, "0 but true"
// for 0, else the number.
inline SV *S_status(IV rc) {
    SV *sv = Zorv_sv_newmortal();
    if (rc == 0)
        Zorv_sv_setpvn(sv, "0 but true", 10);
    else if (rc != -1)
        Zorv_sv_setiv(sv, rc);
    return sv;
}

inline void S_return(const Args &a, I32 n) {
    ZV_stack_sp = ZV_stack_base + a.ax + n - 1;
}
// Starts pushing results from the first argument's slot, room made for n.
inline SV **S_results(const Args &a, SSize_t n) {
    return extend_arg_stack(ZV_stack_base + a.ax - 1, n);
}

// The context the call was made in.
inline I32 S_gimme() {
    const U8 want = ZV_op ? (U8)(ZV_op->op_flags & OPf_WANT) : 0;
    return want ? (I32)want : Zorv_dowantarray();
}

// The record behind an object of `cls` or a subclass, else dies naming the
// sub and the parameter.
inline void *S_object(SV *sv, const char *func, const char *param, const char *cls) {
    if (!SvROK(sv) || !Zorv_sv_derived_from(sv, cls))
        Zorv_croak("%s: %s is not of type %s", func, param, cls);
    return (void *)(intptr_t)Zorv_sv_2iv_flags(SvRV(sv), SVopt_GET_MAGIC);
}

} // namespace

extern "C" {
void posix_boot_signals(void);
void posix_boot_termios(void);
void posix_boot_locale(void);
void posix_boot_math(void);
void posix_boot_sys(void);
void posix_boot_time(void);
}

#endif
