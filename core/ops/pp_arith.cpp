// Run functions of the two-operand numeric ops: + - * / % ** << >> and their
// integer variants. Integer results stay exact while they fit 64 bits; every
// path is written so that no C++ arithmetic can overflow.
#include <math.h>

#include "ops/pp_num.h"

namespace {

constexpr UV S_TWO_53 = (UV)1 << 53;
// The smallest magnitude too large for a UV. Tests against it use <, which is false for NaN, so
// NaN goes to the double path as well.
constexpr NV S_UV_LIMIT = 18446744073709551616.0; // 2^64

// Addition and subtraction share everything but the right operand's sign.
// Kept out of line so that the plain integer case below needs no frame.
[[gnu::noinline]] OP *S_add_sub_general(bool subtract) {
    if (S_amagic_assign(subtract ? 32 : 30))
        return ZV_op->op_next;
    SV *targ = S_dtarget(ZV_op);
    SV *right = S_2num(ZV_stack_sp[0]);
    SV *left = S_2num(ZV_stack_sp[-1]);
    // A left operand that S_use_left rejects counts as zero: a stays 0 with a positive sign.
    const bool useleft = S_use_left(left);
    if (S_int_attempt(right)) {
        UV a = 0;
        bool aneg = false;
        bool ints = true;
        if (useleft) {
            if (S_int_attempt(left))
                a = S_magnitude(left, &aneg);
            else
                ints = false;
        }
        if (ints) {
            bool bneg;
            const UV b = S_magnitude(right, &bneg);
            // Subtraction is addition with the right sign flipped. For 5 - 7, b is 7 marked
            // negative, so the last branch gives 7 - 5 = 2 with a negative sign.
            if (subtract)
                bneg = !bneg;
            UV result;
            bool rneg;
            bool valid = true;
            // Equal signs add the magnitudes. A wrapped sum is smaller than a, which is how
            // overflow shows: 2^64 - 1 plus 1 gives 0, and the double path takes over. Differing
            // signs subtract the smaller from the larger, which cannot wrap.
            if (aneg == bneg) {
                result = a + b;
                rneg = aneg;
                valid = result >= a;
            } else if (a >= b) {
                result = a - b;
                rneg = aneg;
            } else {
                result = b - a;
                rneg = bneg;
            }
            if (valid) {
                S_set_signed(targ, result, rneg);
                return S_bin_done(targ);
            }
        }
    }
    const NV r = S_num_nv(right);
    NV v;
    if (!useleft)
        v = subtract ? -r : r;
    else
        v = subtract ? S_num_nv(left) - r : S_num_nv(left) + r;
    sv_setnv_fast(targ, v);
    return S_bin_done(targ);
}

inline OP *S_add_sub(bool subtract) {
    if (S_plain_iv(ZV_stack_sp[0]) && S_plain_iv(ZV_stack_sp[-1])) {
        const IV a = SvIVX(ZV_stack_sp[-1]);
        const IV b = SvIVX(ZV_stack_sp[0]);
        IV r;
        // The builtins report overflow instead of causing it. The general path may then still be
        // exact: 9223372036854775807 + 1 does not fit an IV but does fit a UV.
        if (!(subtract ? __builtin_sub_overflow(a, b, &r) : __builtin_add_overflow(a, b, &r))) {
            SV *targ = S_dtarget(ZV_op);
            sv_setiv_fast(targ, r);
            return S_bin_done(targ);
        }
    } else if (NV a, b; S_double_pair(ZV_stack_sp[-1], ZV_stack_sp[0], &a, &b)) {
        SV *targ = S_dtarget(ZV_op);
        sv_setnv_fast(targ, subtract ? a - b : a + b);
        return S_bin_done(targ);
    }
    return S_add_sub_general(subtract);
}

// Both operands as integers (right first), after the integer attempt.
bool S_both_ints(SV *left, SV *right) {
    return S_int_attempt(right) && S_int_attempt(left);
}

// Bit length of a non-zero magnitude.
int S_bit_length(UV m) {
    int k = 0;
    // A binary search with a halving step. For m = 10 the steps 32 to 4 find nothing, step 2
    // leaves m = 2 with k = 2, and step 1 leaves m = 1 with k = 3, so the length is 4.
    for (int step = 32; step; step >>= 1) {
        if (m >> step) {
            m >>= step;
            k += step;
        }
    }
    return k + 1;
}

// Integer values of the integer variants: the slot read bit for bit.
inline IV S_int_of(SV *sv) {
    return SvIOK(sv) ? SvIVX(sv) : Zorv_sv_2iv_flags(sv, SVopt_GET_MAGIC);
}

inline OP *S_int_done(IV v) {
    SV *targ = S_dtarget(ZV_op);
    Zorv_sv_setiv(targ, v);
    return S_bin_done(targ);
}

// Wrapping signed arithmetic through the unsigned type.
inline IV S_wrap(UV u) {
    return (IV)u;
}

} // namespace

extern "C" {

OP *Zorv_pp_add(void) { return S_add_sub(false); }

OP *Zorv_pp_subtract(void) { return S_add_sub(true); }

OP *Zorv_pp_multiply(void) {
    if (NV a, b; S_double_pair(ZV_stack_sp[-1], ZV_stack_sp[0], &a, &b)) {
        SV *targ = S_dtarget(ZV_op);
        sv_setnv_fast(targ, a * b);
        return S_bin_done(targ);
    }
    if (S_amagic_assign(34))
        return ZV_op->op_next;
    SV *targ = S_dtarget(ZV_op);
    SV *right = S_2num(ZV_stack_sp[0]);
    SV *left = S_2num(ZV_stack_sp[-1]);
    if (S_both_ints(left, right)) {
        bool aneg, bneg;
        const UV a = S_magnitude(left, &aneg);
        const UV b = S_magnitude(right, &bneg);
        // 128 bits hold the product of any two 64-bit magnitudes, so testing the upper half is a
        // complete overflow check.
        const unsigned __int128 wide = (unsigned __int128)a * b;
        if (wide >> 64 == 0) {
            const UV product = (UV)wide;
            // A positive product may use all 64 bits, but a negative one has to fit the signed
            // range. -3 * 2^62 passes the 64-bit test yet has a magnitude above 2^63, so it is
            // computed as a double.
            if (aneg == bneg || product <= S_IV_MIN_MAGNITUDE) {
                S_set_signed(targ, product, aneg != bneg);
                return S_bin_done(targ);
            }
        }
    }
    const NV r = S_num_nv(right);
    const NV l = S_num_nv(left);
    sv_setnv_fast(targ, l * r);
    return S_bin_done(targ);
}

OP *Zorv_pp_divide(void) {
    // Plain numbers divide as doubles unless an exact integer quotient above
    // 2^53 is possible, which needs an integer left operand that large.
    NV a, b;
    bool whole;
    SV *lsv = ZV_stack_sp[-1];
    if (S_plain_num(lsv, &a, &whole) && S_plain_num(ZV_stack_sp[0], &b, &whole) && b != 0.0 &&
        !(S_plain_iv(lsv) && (SvIVX(lsv) > (IV)S_TWO_53 || SvIVX(lsv) < -(IV)S_TWO_53))) {
        SV *targ = S_dtarget(ZV_op);
        sv_setnv_fast(targ, a / b);
        return S_bin_done(targ);
    }
    if (S_amagic_assign(36))
        return ZV_op->op_next;
    SV *targ = S_dtarget(ZV_op);
    SV *right = S_2num(ZV_stack_sp[0]);
    SV *left = S_2num(ZV_stack_sp[-1]);
    if (S_both_ints(left, right)) {
        bool aneg, bneg;
        const UV b = S_magnitude(right, &bneg);
        // Tested before the a % b below, since an integer remainder by zero is undefined.
        if (b == 0)
            Zorv_die("Illegal division by zero");
        const UV a = S_magnitude(left, &aneg);
        // Small operands are divided in doubles: the quotient is exact there.
        if (a >= b && a > S_TWO_53 && a % b == 0) {
            // 27021597764222979 / 3 is 9007199254740993, or 2^53 + 1, which a double cannot
            // represent. Divisions with a remainder fall through to doubles.
            S_set_signed(targ, a / b, aneg != bneg);
            return S_bin_done(targ);
        }
    }
    const NV r = S_num_nv(right);
    const NV l = S_num_nv(left);
    // Needed again because the integer branch is skipped when either operand is not an integer, as
    // in 1.5 / 0.
    if (r == 0.0)
        Zorv_die("Illegal division by zero");
    sv_setnv_fast(targ, l / r);
    return S_bin_done(targ);
}

// Works on magnitudes with the signs kept apart, in UV where both fit and in NV otherwise; the
// result takes the sign of the right operand. -7 % 3 gives 7 % 3 = 1, then 3 - 1 = 2; 7 % -3 gives
// the same 2, then -2.
OP *Zorv_pp_modulo(void) {
    if (S_amagic_assign(38))
        return ZV_op->op_next;
    SV *targ = S_dtarget(ZV_op);
    bool use_double = false;
    bool dright_valid = false;
    UV right = 0, left = 0;
    NV dright = 0.0, dleft = 0.0;
    bool right_neg, left_neg;

    SV *rsv = S_2num(ZV_stack_sp[0]);
    if (S_int_attempt(rsv)) {
        right = S_magnitude(rsv, &right_neg);
    } else {
        dright = S_num_nv(rsv);
        right_neg = dright < 0;
        if (right_neg)
            dright = -dright;
        if (dright < S_UV_LIMIT) {
            right = Zorv_cast_uv(dright);
            dright_valid = true;
        } else {
            use_double = true; // also NaN
        }
    }

    SV *lsv = S_2num(ZV_stack_sp[-1]);
    if (S_int_attempt(lsv) && !use_double) {
        left = S_magnitude(lsv, &left_neg);
    } else {
        dleft = S_num_nv(lsv);
        left_neg = dleft < 0;
        if (left_neg)
            dleft = -dleft;
        if (!use_double) {
            if (dleft < S_UV_LIMIT) {
                left = Zorv_cast_uv(dleft);
            } else {
                // The right operand is in UV range here and the left is not, so the right has to
                // become a double again: from dright, rounded to a whole number, or from the
                // integer in right.
                use_double = true;
                dleft = floor(dleft + 0.5);
                dright = dright_valid ? floor(dright + 0.5) : (NV)right;
            }
        }
    }

    if (use_double) {
        if (dright == 0.0)
            Zorv_die("Illegal modulus zero");
        NV ans = fmod(dleft, dright);
        if (left_neg != right_neg && ans != 0.0)
            ans = dright - ans;
        if (right_neg)
            ans = -ans;
        sv_setnv_fast(targ, ans);
        return S_bin_done(targ);
    }
    if (right == 0)
        Zorv_die("Illegal modulus zero");
    UV ans = left % right;
    // ans is below right, so the subtraction cannot wrap. A zero remainder is left alone,
    // otherwise -6 % 3 would come out as 3.
    if (left_neg != right_neg && ans)
        ans = right - ans;
    S_set_signed(targ, ans, right_neg);
    return S_bin_done(targ);
}

OP *Zorv_pp_pow(void) {
    if (S_amagic_assign(40))
        return ZV_op->op_next;
    SV *targ = S_dtarget(ZV_op);
    SV *right = S_2num(ZV_stack_sp[0]);
    SV *left = S_2num(ZV_stack_sp[-1]);
    // Negative exponents go to pow() below. SvIsUV is tested first because an unsigned value above
    // the signed range would look negative through SvIVX.
    if (S_int_attempt(right) && S_int_attempt(left) && (SvIsUV(right) || SvIVX(right) >= 0)) {
        UV power = SvUVX(right);
        bool neg;
        UV m = S_magnitude(left, &neg);
        if ((m & (m - 1)) == 0) {
            // 0 or a power of two: the double squarings are exact
            NV b = neg ? -(NV)m : (NV)m;
            NV result = (power & 1) ? b : 1.0;
            // Square-and-multiply from the lowest exponent bit. For (-2) ** 3 the result starts at
            // -2, then b becomes 4 and the result -8. Exponent 0 skips the loop and leaves 1.
            while (power >>= 1) {
                b *= b;
                if (power & 1)
                    result *= b;
            }
            sv_setnv_fast(targ, result);
            return S_bin_done(targ);
        }
        const UV k = (UV)S_bit_length(m);
        // m is below 2^k, so m ** power is below 2^(k * power), which fits while k * power <= 64.
        // Base 10 has k = 4 and takes this path up to 10 ** 16; larger powers use pow().
        if (power <= 64 / k) {
            const bool odd = power & 1;
            UV result = odd ? m : 1;
            while (power >>= 1) {
                // The loop ends before squaring beyond the top exponent bit, so m stays within the
                // final result and cannot wrap.
                m *= m;
                if (power & 1)
                    result *= m;
            }
            if (!neg || !odd)
                Zorv_sv_setuv(targ, result);
            else
                S_set_signed(targ, result, true);
            return S_bin_done(targ);
        }
    }
    const NV r = S_num_nv(right);
    const NV l = S_num_nv(left);
    sv_setnv_fast(targ, pow(l, r));
    return S_bin_done(targ);
}

OP *Zorv_pp_left_shift(void) {
    if (S_amagic_assign(42))
        return ZV_op->op_next;
    SV *targ = S_dtarget(ZV_op);
    // The mask keeps the count in 0 to 63, as C++ leaves shifts by 64 or more undefined. A count
    // of 64 shifts by 0 and -1 shifts by 63.
    const unsigned shift = (unsigned)((UV)S_iv(ZV_stack_sp[0]) & 63);
    if (ZV_op->op_private & HINT_INTEGER)
        Zorv_sv_setiv(targ, S_wrap((UV)S_iv(ZV_stack_sp[-1]) << shift));
    else
        Zorv_sv_setuv(targ, S_uv(ZV_stack_sp[-1]) << shift);
    return S_bin_done(targ);
}

OP *Zorv_pp_right_shift(void) {
    if (S_amagic_assign(44))
        return ZV_op->op_next;
    SV *targ = S_dtarget(ZV_op);
    const unsigned shift = (unsigned)((UV)S_iv(ZV_stack_sp[0]) & 63);
    if (ZV_op->op_private & HINT_INTEGER)
        Zorv_sv_setiv(targ, S_iv(ZV_stack_sp[-1]) >> shift);
    else
        Zorv_sv_setuv(targ, S_uv(ZV_stack_sp[-1]) >> shift);
    return S_bin_done(targ);
}

// The integer variants: signed 64-bit arithmetic that wraps.

OP *Zorv_pp_i_add(void) {
    if (S_amagic_assign(30))
        return ZV_op->op_next;
    const UV r = (UV)S_int_of(ZV_stack_sp[0]);
    SV *lsv = ZV_stack_sp[-1];
    const UV l = S_use_left(lsv) ? (UV)S_int_of(lsv) : 0;
    return S_int_done(S_wrap(l + r));
}

OP *Zorv_pp_i_subtract(void) {
    if (S_amagic_assign(32))
        return ZV_op->op_next;
    const UV r = (UV)S_int_of(ZV_stack_sp[0]);
    SV *lsv = ZV_stack_sp[-1];
    const UV l = S_use_left(lsv) ? (UV)S_int_of(lsv) : 0;
    return S_int_done(S_wrap(l - r));
}

OP *Zorv_pp_i_multiply(void) {
    if (S_amagic_assign(34))
        return ZV_op->op_next;
    const UV r = (UV)S_int_of(ZV_stack_sp[0]);
    const UV l = (UV)S_int_of(ZV_stack_sp[-1]);
    return S_int_done(S_wrap(l * r));
}

OP *Zorv_pp_i_divide(void) {
    if (S_amagic_assign(36))
        return ZV_op->op_next;
    const IV r = S_int_of(ZV_stack_sp[0]);
    if (r == 0)
        Zorv_die("Illegal division by zero");
    const IV l = S_int_of(ZV_stack_sp[-1]);
    // Dividing the smallest IV by -1 would overflow, so -1 is handled as a wrapping negation,
    // which leaves that value unchanged. Other quotients drop the fraction: -7 / 2 is -3.
    return S_int_done(r == -1 ? S_wrap((UV)0 - (UV)l) : l / r);
}

OP *Zorv_pp_i_modulo(void) {
    if (S_amagic_assign(38))
        return ZV_op->op_next;
    const IV r = S_int_of(ZV_stack_sp[0]);
    const IV l = S_int_of(ZV_stack_sp[-1]);
    if (r == 0)
        Zorv_die("Illegal modulus zero");
    // The remainder by -1 is 0 for any l, and computing it for the smallest IV would be undefined.
    // Otherwise the sign follows the left operand: -7 % 3 is -1 here but 2 in Zorv_pp_modulo.
    return S_int_done(r == -1 ? 0 : l % r);
}

OP *Zorv_pp_i_negate(void) {
    if (S_amagic_unary(14))
        return ZV_op->op_next;
    SV *targ = S_targ(ZV_op);
    Zorv_sv_setiv(targ, S_wrap((UV)0 - (UV)S_int_of(*ZV_stack_sp)));
    return S_un_done(targ);
}

} // extern "C"
