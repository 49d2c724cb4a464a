// ++ and -- in place: integers stay exact as long as they can (signed, then
// unsigned, then double), and a string of letters then digits counts on
// alphabetically when incremented.
#include "value/sv_inline.h"

#include "zorv/numeric.h"

namespace {

constexpr int AMG_INC = 6;
constexpr int AMG_DEC = 7;
constexpr NV NV_EXACT_LIMIT = 9007199254740992.0; // 2^53

inline bool S_is_alpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
inline bool S_is_digit(char c) {
    return c >= '0' && c <= '9';
}

// The shared start of ++ and --. Returns true when overloading did the work.
bool S_prepare(SV *sv, int method) {
    if (SvGMAGICAL(sv))
        Zorv_mg_get(sv);
    if (!SvTHINKFIRST(sv))
        return false;
    if (SvIsSHAREDKEY(sv))
        Zorv_sv_force_normal_flags(sv, 0);
    if (SvREADONLY(sv) && ZV_curcop != &ZV_compiling)
        Zorv_croak("%s", ZV_no_modify);
    if (SvROK(sv)) {
        if (sv_is_overloaded_ref(sv) &&
            Zorv_amagic_call(sv, &ZV_sv_undef, method, AMGopt_NO_RIGHT | AMGopt_UNARY))
            return true;
        const IV addr = (IV)(intptr_t)SvRV(sv);
        Zorv_sv_unref_flags(sv, 0);
        Zorv_sv_setiv(sv, addr);
    }
    return false;
}

// Public integer, or a private integer that is not also a double.
inline bool S_integer(U32 flags) {
    return (flags & SVf_IOK) || (flags & (SVp_IOK | SVp_NOK)) == SVp_IOK;
}

// Sets an undefined or non-string value to n as an integer.
void S_set_small(SV *sv, IV n) {
    const svtype type = SvTYPE(sv);
    if (type < SVt_PVIV)
        Zorv_sv_upgrade(sv, type < SVt_NV ? SVt_IV : SVt_PVIV);
    iok_only(sv);
    SvIVX(sv) = n;
}

// Letters then digits up to CUR, and something at all.
bool S_magic_string(const SV *sv) {
    const char *s = SvPVX_const(sv);
    const char *end = s + SvCUR(sv);
    const char *d = s;
    while (d < end && S_is_alpha(*d))
        d++;
    while (d < end && S_is_digit(*d))
        d++;
    return d == end && end > s;
}

// Counts on in place from the last byte; a carry past the front adds a byte.
void S_magic_increment(SV *sv) {
    char *s = SvPVX(sv);
    for (char *d = s + SvCUR(sv) - 1; d >= s; d--) {
        if (S_is_digit(*d)) {
            if (*d != '9') {
                ++*d;
                return;
            }
            *d = '0';
        } else if (*d == 'z' || *d == 'Z') {
            *d = (char)(*d - ('z' - 'a'));
        } else {
            ++*d;
            return;
        }
    }
    const STRLEN cur = SvCUR(sv);
    s = Zorv_sv_grow(sv, cur + 2);
    memmove(s + 1, s, cur + 1);
    SvCUR(sv) = cur + 1;
    s[0] = S_is_digit(s[1]) ? '1' : s[1];
}

// A numeric string that reads as an exact integer becomes one.
bool S_numeric_string_as_integer(SV *sv) {
    const int numtype = Zorv_grok_number(SvPVX_const(sv), SvCUR(sv), nullptr);
    if (!numtype || (numtype & GROK_INFINITY))
        return false;
    Zorv_sv_2iv_flags(sv, SVopt_GET_MAGIC);
    return SvIOK(sv);
}

void S_dec_double(SV *sv) {
    const NV was = SvNVX(sv);
    if (was <= -NV_EXACT_LIMIT && Zorv_ckwarn(ZORV_WARN_IMPRECISION))
        Zorv_warner(ZORV_WARN_IMPRECISION, "Lost precision when decrementing %f by 1", was);
    nok_only(sv);
    SvNVX(sv) = was - 1.0;
}

void S_dec_integer(SV *sv) {
    if (SvIsUV(sv)) {
        if (SvUVX(sv) == 0) {
            iok_only(sv);
            SvIVX(sv) = -1;
        } else {
            uok_only(sv);
            SvUVX(sv) -= 1;
        }
    } else if (SvIVX(sv) == IV_MIN) {
        Zorv_sv_setnv(sv, (NV)IV_MIN);
        S_dec_double(sv);
    } else {
        iok_only(sv);
        SvIVX(sv) -= 1;
    }
}

} // namespace

extern "C" {

void Zorv_sv_inc(SV *sv) {
    if (!sv || S_prepare(sv, AMG_INC))
        return;
    U32 flags = SvFLAGS(sv);
    if ((flags & (SVp_NOK | SVp_IOK)) == SVp_NOK) {
        // An integral double gets its integer cached and counts as one.
        Zorv_sv_2iv_flags(sv, SVopt_GET_MAGIC);
        flags = SvFLAGS(sv);
    }
    if (!S_integer(flags)) {
        if (flags & SVp_NOK) {
            const NV was = SvNVX(sv);
            if (was >= NV_EXACT_LIMIT && Zorv_ckwarn(ZORV_WARN_IMPRECISION))
                Zorv_warner(ZORV_WARN_IMPRECISION, "Lost precision when incrementing %f by 1", was);
            nok_only(sv);
            SvNVX(sv) = was + 1.0;
            return;
        }
        if (!(flags & SVp_POK) || !SvCUR(sv)) {
            S_set_small(sv, 1);
            return;
        }
        if (S_magic_string(sv)) {
            S_magic_increment(sv);
            return;
        }
        if (!S_numeric_string_as_integer(sv)) {
            Zorv_sv_setnv(sv, Zorv_my_atof(SvPVX_const(sv)) + 1.0);
            return;
        }
    }
    if (SvIsUV(sv)) {
        if (SvUVX(sv) == UV_MAX) {
            Zorv_sv_setnv(sv, 18446744073709551616.0);
        } else {
            uok_only(sv);
            SvUVX(sv) += 1;
        }
    } else if (SvIVX(sv) == IV_MAX) {
        Zorv_sv_setuv(sv, (UV)IV_MAX + 1);
    } else {
        iok_only(sv);
        SvIVX(sv) += 1;
    }
}

void Zorv_sv_dec(SV *sv) {
    if (!sv || S_prepare(sv, AMG_DEC))
        return;
    const U32 flags = SvFLAGS(sv);
    if (S_integer(flags)) {
        S_dec_integer(sv);
    } else if (flags & SVp_NOK) {
        S_dec_double(sv);
    } else if (!(flags & SVp_POK)) {
        S_set_small(sv, -1);
    } else if (S_numeric_string_as_integer(sv)) {
        S_dec_integer(sv);
    } else {
        // No magic decrement: even the empty string becomes a double.
        Zorv_sv_setnv(sv, Zorv_my_atof(SvPVX_const(sv)) - 1.0);
    }
}

} // extern "C"
