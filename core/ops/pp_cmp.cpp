// Run functions of the numeric and string comparisons, the bitwise ops on
// numbers and strings, logical not and the complement.
#include <math.h>

#include "ops/pp_num.h"

namespace {

// The outcome of a numeric comparison; unordered when a NaN took part.
constexpr int S_UNORDERED = 2;

inline bool S_plain_ref(const SV *sv) {
    return SvROK(sv) && !(SvFLAGS(SvRV(sv)) & SVf_OVERLOAD);
}

inline int S_sign(uintptr_t a, uintptr_t b) {
    // Comparing rather than subtracting gives -1, 0 or 1 without wrapping, even for addresses far
    // apart.
    return (a > b) - (a < b);
}

inline int S_addr_cmp(const SV *left, const SV *right) {
    return S_sign((uintptr_t)SvRV(left), (uintptr_t)SvRV(right));
}

// Two exact integers: a negative signed value is below every unsigned one.
int S_int_cmp(const SV *left, const SV *right) {
    const bool luv = SvIsUV(left), ruv = SvIsUV(right);
    // Two signed values compare directly. Otherwise a negative side settles the matter first: read
    // as unsigned, -1 would be 18446744073709551615 and come out as the largest. What remains is
    // not negative and reads the same either way.
    if (!luv && !ruv) {
        const IV l = SvIVX(left), r = SvIVX(right);
        return (l > r) - (l < r);
    }
    if (!luv && SvIVX(left) < 0)
        return -1;
    if (!ruv && SvIVX(right) < 0)
        return 1;
    const UV l = SvUVX(left), r = SvUVX(right);
    return (l > r) - (l < r);
}

// The numeric comparison of the two top entries; `eqop` for ==, != and <=>,
// which compare plain references by address before anything else.
int S_ncmp(SV *left, SV *right, bool eqop) {
    // Returns -1, 0, 1 or S_UNORDERED. Overloading must have been dealt with by the caller, as
    // S_plain_ref turns overloaded references away.
    if (eqop && S_plain_ref(left) && S_plain_ref(right))
        return S_addr_cmp(left, right);
    // Integers are compared exactly. As doubles, 9007199254740993 and 9007199254740992 would be
    // equal, so the floating-point road is left for pairs in which one side is no integer.
    if (S_int_attempt(right)) {
        if (S_int_attempt(left))
            return S_int_cmp(left, right);
    } else if (!eqop && S_plain_ref(left) && S_plain_ref(right)) {
        return S_addr_cmp(left, right);
    }
    const NV r = S_num_nv(right);
    const NV l = S_num_nv(left);
    if (isnan(l) || isnan(r))
        return S_UNORDERED;
    return (l > r) - (l < r);
}

// Two operands are replaced by one result: the decrement drops the right one and the store
// overwrites the left.
inline OP *S_truth(bool yes) {
    *--ZV_stack_sp = yes ? &ZV_sv_yes : &ZV_sv_no;
    return ZV_op->op_next;
}

inline OP *S_setiv_bin(IV v) {
    SV *targ = S_dtarget(ZV_op);
    Zorv_sv_setiv(targ, v);
    return S_bin_done(targ);
}

// The integer value of the integer comparisons.
inline IV S_int_of(SV *sv) {
    // A value without a ready integer runs its get-magic during the conversion, so each operand
    // should be read once.
    return SvIOK(sv) ? SvIVX(sv) : Zorv_sv_2iv_flags(sv, SVopt_GET_MAGIC);
}

// Operands of the numeric bitwise ops, read after their get-magic has run.
inline IV S_iv_nomg(SV *sv) {
    return SvIOK(sv) ? SvIVX(sv) : Zorv_sv_2iv_flags(sv, 0);
}
inline UV S_uv_nomg(SV *sv) {
    return SvIOK(sv) ? SvUVX(sv) : Zorv_sv_2uv_flags(sv, 0);
}

// Works on unsigned values; the signed caller casts both ways, which keeps the bit pattern.
UV S_bitop(I32 type, UV l, UV r) {
    switch (type) {
    case OP_BIT_AND:
        return l & r;
    case OP_BIT_XOR:
        return l ^ r;
    default:
        return l | r;
    }
}

// The bitwise ops: numeric when either side has a numeric form.
OP *S_bitwise(I32 type, int method) {
    if (S_amagic_assign(method))
        return ZV_op->op_next;
    SV *targ = S_dtarget(ZV_op);
    SV *left = ZV_stack_sp[-1];
    SV *right = ZV_stack_sp[0];
    // Magic runs before the flags are tested, because a fetched value decides whether the numeric
    // or the string form applies.
    if (SvGMAGICAL(left))
        Zorv_mg_get(left);
    if (SvGMAGICAL(right))
        Zorv_mg_get(right);
    if (SvNIOKp(left) || SvNIOKp(right)) {
        // For | and ^ a left side that S_use_left turns down is not read and counts as 0, so the
        // result is the right operand. For & the left side is read in any case.
        const bool readleft = type == OP_BIT_AND || S_use_left(left);
        // Under integer the same bits are stored as a signed number: all 64 bits set reads as -1
        // instead of 18446744073709551615.
        if (ZV_op->op_private & HINT_INTEGER) {
            const IV l = readleft ? S_iv_nomg(left) : 0;
            const IV r = S_iv_nomg(right);
            Zorv_sv_setiv(targ, (IV)S_bitop(type, (UV)l, (UV)r));
        } else {
            const UV l = readleft ? S_uv_nomg(left) : 0;
            const UV r = S_uv_nomg(right);
            Zorv_sv_setuv(targ, S_bitop(type, l, r));
        }
    } else {
        Zorv_do_vop(type, targ, left, right);
    }
    return S_bin_done(targ);
}

// Encoded length of a code point in the extended UTF-8 form.
STRLEN S_uniskip(UV uv) {
    // Encodes into a scratch buffer and measures it. The flags must match those used for the real
    // output, or the buffer sized from this would be wrong.
    U8 tmp[UTF8_MAXBYTES + 1];
    return (STRLEN)(Zorv_uvchr_to_utf8_flags(tmp, uv, 0xF) - tmp);
}

// One character of a complemented string; a malformed byte counts as one.
UV S_next_char(const U8 *s, const U8 *e, STRLEN *l) {
    const UV c = Zorv_utf8n_to_uvuni(s, (STRLEN)(e - s), l,
                                     UTF8_ACCEPT_EMPTY | UTF8_ACCEPT_FE_FF | UTF8_ACCEPT_SURROGATE |
                                         UTF8_ACCEPT_FFFF);
    // The callers loop until they reach e, so the step must not be zero, and the second limit
    // keeps it within the string. Both rely on s being below e on entry.
    if (*l == 0 || *l == (STRLEN)-1)
        *l = 1;
    if (*l > (STRLEN)(e - s))
        *l = (STRLEN)(e - s);
    return c;
}

// The complement of a UTF-8 string: characters above 0xFF complement to
// 64 bits and keep UTF-8; otherwise the result is bytes.
void S_complement_utf8(SV *targ, const U8 *s, STRLEN len) {
    // A first pass counts characters and output bytes, a second one writes. The result needs a
    // buffer of its own, as s is the target's string and is read until the end.
    const U8 *const e = s + len;
    STRLEN nchar = 0, nwide = 0, outlen = 0;
    for (const U8 *p = s; p < e;) {
        STRLEN l;
        const UV c = S_next_char(p, e, &l);
        p += l;
        nchar++;
        if (c > 0xFF)
            nwide++;
        outlen += S_uniskip(~c);
    }
    U8 *buf;
    STRLEN blen;
    if (nwide) {
        // One character above 0xFF is enough to make the whole result wide. Next to U+0100, which
        // becomes 0xFFFFFFFFFFFFFEFF, an 'A' becomes 0xFFFFFFFFFFFFFFBE and not 0xBE.
        buf = (U8 *)Zorv_safesysmalloc(outlen + 1);
        U8 *d = buf;
        for (const U8 *p = s; p < e;) {
            STRLEN l;
            const UV c = S_next_char(p, e, &l);
            p += l;
            d = Zorv_uvchr_to_utf8_flags(d, ~c, 0xF);
        }
        blen = (STRLEN)(d - buf);
    } else {
        // Here each character is at most 0xFF and gives one byte: 'A' (0x41) becomes 0xBE, and é
        // (0xE9) becomes 0x16.
        buf = (U8 *)Zorv_safesysmalloc(nchar + 1);
        U8 *d = buf;
        for (const U8 *p = s; p < e;) {
            STRLEN l;
            const UV c = S_next_char(p, e, &l);
            p += l;
            *d++ = (U8)(255 - c);
        }
        blen = (STRLEN)(d - buf);
    }
    buf[blen] = '\0';
    // The target takes over buf, so it is not freed here. The flag passed promises the NUL stored
    // just above.
    Zorv_sv_usepvn_flags(targ, (char *)buf, blen, SVopt_HAS_TRAILING_NUL);
    if (nwide)
        SvFLAGS_on(targ, SVf_UTF8);
    else
        SvFLAGS_off(targ, SVf_UTF8);
}

// Every byte b becomes 255 - b, a word at a time on the aligned middle.
void S_complement_bytes(U8 *s, STRLEN len) {
    // With 8-byte words, 20 bytes at an address ending in 5 are done as 3 single bytes, two words
    // and 1 last byte.
    while (len && ((uintptr_t)s % sizeof(UV))) {
        *s = (U8)~*s;
        s++;
        len--;
    }
    for (; len >= sizeof(UV); len -= sizeof(UV), s += sizeof(UV)) {
        UV w;
        memcpy(&w, s, sizeof w);
        w = ~w;
        memcpy(s, &w, sizeof w);
    }
    for (; len; len--, s++)
        *s = (U8)~*s;
}

} // namespace

extern "C" {

OP *Zorv_pp_lt(void) {
    if (S_amagic_result(17))
        return ZV_op->op_next;
    const int c = S_ncmp(ZV_stack_sp[-1], ZV_stack_sp[0], false);
    // S_UNORDERED is 2, so the exact test for -1 makes a comparison with NaN false.
    return S_truth(c == -1);
}

OP *Zorv_pp_gt(void) {
    if (S_amagic_result(19))
        return ZV_op->op_next;
    const int c = S_ncmp(ZV_stack_sp[-1], ZV_stack_sp[0], false);
    return S_truth(c == 1);
}

OP *Zorv_pp_le(void) {
    if (S_amagic_result(18))
        return ZV_op->op_next;
    const int c = S_ncmp(ZV_stack_sp[-1], ZV_stack_sp[0], false);
    return S_truth(c == -1 || c == 0);
}

OP *Zorv_pp_ge(void) {
    if (S_amagic_result(20))
        return ZV_op->op_next;
    const int c = S_ncmp(ZV_stack_sp[-1], ZV_stack_sp[0], false);
    // Spelled out because c >= 0 would also accept S_UNORDERED and make NaN >= 1 true.
    return S_truth(c == 1 || c == 0);
}

OP *Zorv_pp_eq(void) {
    if (S_amagic_result(21))
        return ZV_op->op_next;
    return S_truth(S_ncmp(ZV_stack_sp[-1], ZV_stack_sp[0], true) == 0);
}

OP *Zorv_pp_ne(void) {
    if (S_amagic_result(22))
        return ZV_op->op_next;
    // An unordered result is not 0, so NaN differs from everything, itself included.
    return S_truth(S_ncmp(ZV_stack_sp[-1], ZV_stack_sp[0], true) != 0);
}

OP *Zorv_pp_ncmp(void) {
    if (S_amagic_assign(52, false))
        return ZV_op->op_next;
    const int c = S_ncmp(ZV_stack_sp[-1], ZV_stack_sp[0], true);
    // NaN has no place in the order, so the answer is undef rather than a number.
    if (c == S_UNORDERED) {
        *--ZV_stack_sp = &ZV_sv_undef;
        return ZV_op->op_next;
    }
    return S_setiv_bin(c);
}

OP *Zorv_pp_i_lt(void) {
    if (S_amagic_result(17))
        return ZV_op->op_next;
    // The right operand is read in a statement of its own, which fixes the order in which
    // get-magic runs on the two sides. The other integer comparisons do likewise.
    const IV r = S_int_of(ZV_stack_sp[0]);
    return S_truth(S_int_of(ZV_stack_sp[-1]) < r);
}

OP *Zorv_pp_i_gt(void) {
    if (S_amagic_result(19))
        return ZV_op->op_next;
    const IV r = S_int_of(ZV_stack_sp[0]);
    return S_truth(S_int_of(ZV_stack_sp[-1]) > r);
}

OP *Zorv_pp_i_le(void) {
    if (S_amagic_result(18))
        return ZV_op->op_next;
    const IV r = S_int_of(ZV_stack_sp[0]);
    return S_truth(S_int_of(ZV_stack_sp[-1]) <= r);
}

OP *Zorv_pp_i_ge(void) {
    if (S_amagic_result(20))
        return ZV_op->op_next;
    const IV r = S_int_of(ZV_stack_sp[0]);
    return S_truth(S_int_of(ZV_stack_sp[-1]) >= r);
}

OP *Zorv_pp_i_eq(void) {
    if (S_amagic_result(21))
        return ZV_op->op_next;
    const IV r = S_int_of(ZV_stack_sp[0]);
    return S_truth(S_int_of(ZV_stack_sp[-1]) == r);
}

OP *Zorv_pp_i_ne(void) {
    if (S_amagic_result(22))
        return ZV_op->op_next;
    const IV r = S_int_of(ZV_stack_sp[0]);
    return S_truth(S_int_of(ZV_stack_sp[-1]) != r);
}

OP *Zorv_pp_i_ncmp(void) {
    if (S_amagic_assign(52, false))
        return ZV_op->op_next;
    const IV r = S_int_of(ZV_stack_sp[0]);
    const IV l = S_int_of(ZV_stack_sp[-1]);
    return S_setiv_bin((l > r) - (l < r));
}

// slt, sgt, sle and sge.
OP *Zorv_pp_sle(void) {
    // The four ops share one test, c * mult < rhs. slt asks c < 0 and sle asks c < 1; sgt and sge
    // negate c first. For equal strings c is 0, so 0 < 1 holds for sle and sge, and 0 < 0 fails
    // for slt and sgt.
    int method, mult, rhs;
    switch (ZV_op->op_type) {
    case OP_SLT:
        method = 23, mult = 1, rhs = 0;
        break;
    case OP_SGT:
        method = 25, mult = -1, rhs = 0;
        break;
    case OP_SGE:
        method = 26, mult = -1, rhs = 1;
        break;
    default:
        method = 24, mult = 1, rhs = 1;
        break;
    }
    if (S_amagic_result(method))
        return ZV_op->op_next;
    SV *left = ZV_stack_sp[-1];
    SV *right = ZV_stack_sp[0];
    const int c =
        (S_hints() & HINT_LOCALE) ? Zorv_sv_cmp_locale(left, right) : Zorv_sv_cmp(left, right);
    return S_truth(c * mult < rhs);
}

OP *Zorv_pp_seq(void) {
    if (S_amagic_result(27))
        return ZV_op->op_next;
    // Equality does not consult the locale, unlike the ordering ops and scmp.
    return S_truth(Zorv_sv_eq(ZV_stack_sp[-1], ZV_stack_sp[0]));
}

OP *Zorv_pp_sne(void) {
    if (S_amagic_result(28))
        return ZV_op->op_next;
    return S_truth(!Zorv_sv_eq(ZV_stack_sp[-1], ZV_stack_sp[0]));
}

OP *Zorv_pp_scmp(void) {
    if (S_amagic_assign(53, false))
        return ZV_op->op_next;
    SV *left = ZV_stack_sp[-1];
    SV *right = ZV_stack_sp[0];
    const int c =
        (S_hints() & HINT_LOCALE) ? Zorv_sv_cmp_locale(left, right) : Zorv_sv_cmp(left, right);
    return S_setiv_bin(c);
}

OP *Zorv_pp_bit_and(void) { return S_bitwise(OP_BIT_AND, 46); }

// | and ^.
OP *Zorv_pp_bit_or(void) {
    // One function serves both ops, so the type has to come from the op itself.
    const I32 type = ZV_op->op_type;
    return S_bitwise(type, type == OP_BIT_XOR ? 50 : 48);
}

OP *Zorv_pp_not(void) {
    SV *sv = *ZV_stack_sp;
    // If the overload call yields nothing, the plain truth test below decides.
    if (sv && sv_is_overloaded_ref(sv)) {
        SV *r = Zorv_amagic_call(sv, &ZV_sv_undef, 11, AMGopt_NO_RIGHT | AMGopt_UNARY);
        if (r) {
            *ZV_stack_sp = r;
            return ZV_op->op_next;
        }
    }
    *ZV_stack_sp = SvTRUE(sv) ? &ZV_sv_no : &ZV_sv_yes;
    return ZV_op->op_next;
}

OP *Zorv_pp_complement(void) {
    if (S_amagic_unary(54))
        return ZV_op->op_next;
    SV *targ = S_targ(ZV_op);
    SV *sv = *ZV_stack_sp;
    if (SvGMAGICAL(sv))
        Zorv_mg_get(sv);
    if (SvNIOKp(sv)) {
        // ~5 is -6 under integer and 18446744073709551610 otherwise: the same bits, stored as
        // signed or unsigned.
        if (ZV_op->op_private & HINT_INTEGER)
            Zorv_sv_setiv(targ, (IV) ~(UV)S_iv_nomg(sv));
        else
            Zorv_sv_setuv(targ, ~S_uv_nomg(sv));
        return S_un_done(targ);
    }
    STRLEN len;
    (void)Zorv_sv_2pv_flags(sv, &len, SVopt_CONST_RETURN);
    // The complement is made on a copy in the target, so the operand keeps its value.
    Zorv_sv_setsv_flags(targ, sv, SVopt_SHARE_KEYS | SVopt_COW_ALLOWED);
    char *buf;
    // The copy may share its buffer with the operand. Just a plain string without such ties is
    // changed directly; otherwise the target is first made to hold a writable string of its own.
    if ((SvFLAGS(targ) & (SVf_POK | SVf_THINKFIRST)) == SVf_POK) {
        buf = SvPVX(targ);
        len = SvCUR(targ);
    } else {
        buf = Zorv_sv_pvn_force_flags(targ, &len, SVopt_GET_MAGIC);
    }
    // The UTF-8 road gives the target a new buffer, since lengths can change; bytes are flipped
    // where they are.
    if (SvUTF8(targ))
        S_complement_utf8(targ, (const U8 *)buf, len);
    else
        S_complement_bytes((U8 *)buf, len);
    SvPOK_only_UTF8(targ);
    return S_un_done(targ);
}

} // extern "C"
