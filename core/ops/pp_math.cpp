// Run functions of the numeric built-ins: atan2, the one-argument math
// functions, rand, srand, int, abs, oct and hex.
#include <math.h>
#include <stdlib.h>

#include "ops/pp_num.h"

extern "C" {
// Numeric built-ins that read operands from the stack top and write the result into the op's
// target through the S_settarg helpers. Operators that can be overloaded ask for a method first
// and stop if one answers. rand and srand share this flag, so rand seeds the generator itself only
// when nothing has seeded it yet. int and abs stay with integers where the value allows and
// otherwise use doubles, while oct and hex parse text.
bool ZV_srand_called = false;
}

namespace {

// 2^64 and -2^63 as doubles: the bounds of the integer results of int.
constexpr NV S_UV_LIMIT = 18446744073709551616.0;
constexpr NV S_IV_LIMIT = -9223372036854775808.0;

// Like its two siblings, it overwrites the top slot without moving the stack pointer, so callers
// must first pop extra operands or make room for a result.
inline OP *S_settarg_nv(NV v) {
    SV *targ = S_targ(ZV_op);
    Zorv_sv_setnv(targ, v);
    set_magic(targ);
    *ZV_stack_sp = targ;
    return ZV_op->op_next;
}

inline OP *S_settarg_iv(IV v) {
    SV *targ = S_targ(ZV_op);
    Zorv_sv_setiv(targ, v);
    set_magic(targ);
    *ZV_stack_sp = targ;
    return ZV_op->op_next;
}

inline OP *S_settarg_uv(UV v) {
    SV *targ = S_targ(ZV_op);
    Zorv_sv_setuv(targ, v);
    set_magic(targ);
    *ZV_stack_sp = targ;
    return ZV_op->op_next;
}

// The number of arguments of rand and srand.
inline int S_maxarg() {
    return ZV_op->op_private & 0x0f;
}

} // namespace

extern "C" {

OP *Zorv_pp_atan2(void) {
    if (S_amagic_assign(55, false))
        return ZV_op->op_next;
    // The second argument is on top and is popped; the first stays, and its slot receives the
    // result.
    const NV x = S_nv(*ZV_stack_sp--);
    const NV y = S_nv(*ZV_stack_sp);
    return S_settarg_nv(atan2(y, x));
}

// One function serves five ops, choosing the overload method and C function by op type, with sine
// as the default. The name is set just for log and sqrt, the two that can croak below.
OP *Zorv_pp_sin(void) {
    const unsigned type = ZV_op->op_type;
    int method;
    const char *name = nullptr;
    NV (*fn)(NV);
    switch (type) {
    case OP_COS:
        method = 56;
        fn = cos;
        break;
    case OP_EXP:
        method = 58;
        fn = exp;
        break;
    case OP_LOG:
        method = 59;
        fn = log;
        name = "log";
        break;
    case OP_SQRT:
        method = 60;
        fn = sqrt;
        name = "sqrt";
        break;
    default:
        method = 57;
        fn = sin;
        break;
    }
    if (S_amagic_unary(method))
        return ZV_op->op_next;
    const NV v = S_nv(*ZV_stack_sp);
    // Zero is refused for log but allowed for sqrt. NaN fails both comparisons and goes on to the
    // C function.
    if ((type == OP_LOG && v <= 0.0) || (type == OP_SQRT && v < 0.0)) {
        Zorv_set_numeric_standard();
        Zorv_croak("Can't take %s of %g", name, v);
    }
    return S_settarg_nv(fn(v));
}

OP *Zorv_pp_rand(void) {
    NV v = 1.0;
    SV **sp = ZV_stack_sp;
    if (S_maxarg())
        v = S_nv(*sp--);
    // rand(0) behaves like rand(1).
    if (v == 0.0)
        v = 1.0;
    if (!ZV_srand_called) {
        srand48((long)Zorv_seed());
        ZV_srand_called = true;
    }
    // drand48 gives a value from 0 up to but not including 1, so rand(10) stays below 10.
    v *= drand48();
    // Without an argument there is no slot to overwrite, so one is made; the stack pointer must be
    // set before S_settarg_nv writes through it.
    sp = extend_arg_stack(sp, 1);
    ZV_stack_sp = sp + 1;
    return S_settarg_nv(v);
}

OP *Zorv_pp_srand(void) {
    SV **sp = ZV_stack_sp;
    UV seed;
    if (S_maxarg())
        seed = S_uv(*sp--);
    else
        seed = Zorv_seed();
    srand48((long)seed);
    // Keeps a later rand from replacing this seed with its own.
    ZV_srand_called = true;
    sp = extend_arg_stack(sp, 1);
    *++sp = &ZV_sv_yes;
    ZV_stack_sp = sp;
    return ZV_op->op_next;
}

OP *Zorv_pp_int(void) {
    if (S_amagic_unary(16))
        return ZV_op->op_next;
    SV *sv = Zorv_sv_2num(*ZV_stack_sp);
    // Called before the flags are tested, because converting a value that is not yet an integer
    // can run its get-magic and update them.
    const IV iv = S_iv(sv);
    if (!S_defined(sv))
        return S_settarg_uv(0);
    // For an unsigned value iv holds the same bits read as signed, so SvUVX is used instead.
    if (SvIOK(sv))
        return SvIsUV(sv) ? S_settarg_uv(SvUVX(sv)) : S_settarg_iv(iv);
    const NV v = SvNOKp(sv) ? SvNVX(sv) : Zorv_sv_2nv(sv);
    // Truncates toward zero: 2.7 gives 2 and -2.7 gives -2. Values too large for an integer, such
    // as 1e20, stay doubles through floor or ceil, and NaN falls through to ceil.
    if (v >= 0.0)
        return v < S_UV_LIMIT ? S_settarg_uv(Zorv_cast_uv(v)) : S_settarg_nv(floor(v));
    return v > S_IV_LIMIT ? S_settarg_iv(Zorv_cast_iv(v)) : S_settarg_nv(ceil(v));
}

OP *Zorv_pp_abs(void) {
    if (S_amagic_unary(13))
        return ZV_op->op_next;
    SV *sv = Zorv_sv_2num(*ZV_stack_sp);
    const IV iv = S_iv(sv);
    if (!S_defined(sv))
        return S_settarg_uv(0);
    if (SvIOK(sv)) {
        if (SvIsUV(sv))
            return S_settarg_uv(SvUVX(sv));
        if (iv >= 0)
            return S_settarg_iv(iv);
        if (iv != IV_MIN)
            return S_settarg_iv(-iv);
        // -IV_MIN would overflow; the cast to unsigned gives its magnitude, 9223372036854775808.
        return S_settarg_uv((UV)IV_MIN);
    }
    const NV v = SvNOKp(sv) ? SvNVX(sv) : Zorv_sv_2nv(sv);
    return S_settarg_nv(v < 0.0 ? -v : v);
}

OP *Zorv_pp_oct(void) {
    SV *sv = *ZV_stack_sp;
    STRLEN len;
    const char *s;
    if (SvPOK(sv)) {
        s = SvPVX_const(sv);
        len = SvCUR(sv);
    } else {
        s = Zorv_sv_2pv_flags(sv, &len, SVopt_GET_MAGIC | SVopt_CONST_RETURN);
    }
    // The conversion to bytes is done on a temporary copy, which leaves the operand's own encoding
    // alone; s and len must then follow the copy.
    if (S_do_utf8(sv)) {
        SV *copy = Zorv_newSVpvn_flags(s, len, SVs_TEMP | SVf_UTF8);
        Zorv_sv_utf8_downgrade(copy, false);
        s = SvPVX_const(copy);
        len = SvCUR(copy);
    }
    I32 flags = GROK_ALLOW_UNDERSCORES;
    NV big = 0.0;
    UV uv;
    if (ZV_op->op_type == OP_HEX) {
        uv = Zorv_grok_hex(s, &len, &flags, &big);
    } else {
        while (len && (*s == ' ' || *s == '\t' || *s == '\n' || *s == '\f' || *s == '\r')) {
            s++;
            len--;
        }
        // Dropping one leading zero lets "0x1F" and "x1F" take the same branch, both giving 31.
        // "0b101" gives 5, and "755" is read as octal, giving 493.
        if (len && *s == '0') {
            s++;
            len--;
        }
        if (len && *s == 'x')
            uv = Zorv_grok_hex(s, &len, &flags, &big);
        else if (len && *s == 'b')
            uv = Zorv_grok_bin(s, &len, &flags, &big);
        else
            uv = Zorv_grok_oct(s, &len, &flags, &big);
    }
    // flags works both ways: it passes options in and reports overflow out, in which case the
    // value is in big and not in uv.
    if (flags & GROK_ABOVE_UV_MAX)
        return S_settarg_nv(big);
    return S_settarg_uv(uv);
}

} // extern "C"
