// Run functions of ++ and -- (both forms), unary minus and repetition (x).
#include <math.h>

#include "aggregate/taint_internal.h"
#include "ops/pp_num.h"

namespace {

// Run functions for the step operators, negation and repetition, working on the operand at the top
// of the interpreter stack. The pre forms change it in place and leave it there, while the post
// forms save a copy in the op's target, change the original and hand back the copy. Negation tries
// exact integers first through S_negate_int, then doubles, and treats some strings as text with a
// sign. Repetition takes its count off first, then repeats either the list above the mark or one
// string built in a target.
constexpr NV S_IV_MAX_NV = 9223372036854775808.0; // 2^63

// Aggregates and real globs cannot be incremented.
inline void S_check_modifiable(SV *sv) {
    if (SvTYPE(sv) >= SVt_PVAV || isGV_with_GP(sv))
        Zorv_croak("%s", ZV_no_modify);
}

// The plain signed integer that ++ or -- may change in place.
inline bool S_plain_iv(SV *sv, IV limit) {
    // One masked compare demands a public integer and rejects read-only, unsigned and double or
    // string values. The limit keeps the signed step from overflowing: IV_MAX fails it for ++ and
    // goes to Zorv_sv_inc.
    return (SvFLAGS(sv) & (SVf_READONLY | SVf_IOK | SVf_NOK | SVf_POK | SVf_IVisUV)) == SVf_IOK &&
           SvIVX(sv) != limit;
}

void S_inc(SV *sv) {
    if (S_plain_iv(sv, IV_MAX)) {
        ++SvIVX(sv);
        // Cached double and string forms are now stale: after 5 becomes 6, a kept "5" would still
        // be read.
        SvFLAGS_off(sv, SVp_NOK | SVp_POK);
    } else {
        Zorv_sv_inc(sv);
    }
    set_magic(sv);
}

void S_dec(SV *sv) {
    if (S_plain_iv(sv, IV_MIN)) {
        --SvIVX(sv);
        SvFLAGS_off(sv, SVp_NOK | SVp_POK);
    } else {
        Zorv_sv_dec(sv);
    }
    set_magic(sv);
}

// The old value of a post form, copied before the change.
inline SV *S_post_copy(SV *sv) {
    SV *targ = S_targ(ZV_op);
    Zorv_sv_setsv_flags(targ, sv, SVopt_STANDARD_ASSIGN);
    return targ;
}

// The double of a value whose get-magic has run.
inline NV S_nv_nomg(SV *sv) {
    // The double comes first because a value holding both may have only a truncated integer, such
    // as 2 beside 2.5.
    if (SvNOKp(sv))
        return SvNVX(sv);
    if (SvIOKp(sv))
        return SvIsUV(sv) ? (NV)SvUVX(sv) : (NV)SvIVX(sv);
    return Zorv_sv_2nv(sv);
}

// Negation of an integer value; false for an unsigned one above 2^63.
bool S_negate_int(SV *targ, SV *sv) {
    if (SvIsUV(sv)) {
        const UV uv = SvUVX(sv);
        // Returns before targ is touched, so the caller can still store a double instead.
        if (uv > S_IV_MIN_MAGNITUDE)
            return false;
        // 2^63 does not fit in an IV, so it cannot be cast and then negated; its negative is
        // exactly IV_MIN.
        Zorv_sv_setiv(targ, uv == S_IV_MIN_MAGNITUDE ? IV_MIN : -(IV)uv);
        return true;
    }
    const IV iv = SvIVX(sv);
    // -IV_MIN overflows a signed integer, so the result is stored unsigned as 9223372036854775808.
    if (iv == IV_MIN)
        Zorv_sv_setuv(targ, S_IV_MIN_MAGNITUDE);
    else
        Zorv_sv_setiv(targ, -iv);
    return true;
}

inline bool S_int_case(const SV *sv) {
    const U32 f = SvFLAGS(sv);
    return (f & SVf_IOK) || (f & (SVp_IOK | SVp_NOK)) == SVp_IOK;
}

inline bool S_is_word_start(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

// The repeat count of x: saturated to the signed range, negative as 0.
IV S_repeat_count(SV *sv) {
    if (SvGMAGICAL(sv))
        Zorv_mg_get(sv);
    if (SvIOKp(sv)) {
        if (SvIsUV(sv))
            return SvUVX(sv) > (UV)IV_MAX ? IV_MAX : (IV)SvUVX(sv);
        return SvIVX(sv) < 0 ? 0 : SvIVX(sv);
    }
    if (SvNOKp(sv)) {
        const NV nv = SvNVX(sv);
        if (nv < 0.0)
            return 0;
        // Written as a negated test because comparisons with NaN are false; nv >= S_IV_MAX_NV
        // would let NaN reach the cast below, which is undefined for it.
        if (!(nv < S_IV_MAX_NV)) // NaN, infinity, 2^63 and above
            return IV_MAX;
        return (IV)nv;
    }
    // A string count such as "-3" can come back negative here, so the caller tests for less than 1
    // and not for 0.
    return Zorv_sv_2iv_flags(sv, 0); // its get-magic ran above
}

} // namespace

extern "C" {

OP *Zorv_pp_preinc(void) {
    SV *sv = *ZV_stack_sp;
    S_check_modifiable(sv);
    S_inc(sv);
    return ZV_op->op_next;
}

OP *Zorv_pp_predec(void) {
    SV *sv = *ZV_stack_sp;
    S_check_modifiable(sv);
    S_dec(sv);
    return ZV_op->op_next;
}

OP *Zorv_pp_postinc(void) {
    SV *sv = *ZV_stack_sp;
    S_check_modifiable(sv);
    SV *targ = S_post_copy(sv);
    S_inc(sv);
    // An undefined value counts as 0 in the result of a postfix ++; postfix -- has no such step
    // and returns the undefined copy.
    if (!SvOK(targ))
        Zorv_sv_setiv(targ, 0);
    return S_un_done(targ);
}

OP *Zorv_pp_postdec(void) {
    SV *sv = *ZV_stack_sp;
    S_check_modifiable(sv);
    SV *targ = S_post_copy(sv);
    S_dec(sv);
    return S_un_done(targ);
}

OP *Zorv_pp_negate(void) {
    if (S_amagic_unary(14))
        return ZV_op->op_next;
    SV *targ = S_targ(ZV_op);
    SV *sv = Zorv_sv_2num(*ZV_stack_sp);
    if (SvGMAGICAL(sv))
        Zorv_mg_get(sv);
    if (S_int_case(sv) && S_negate_int(targ, sv))
        return S_un_done(targ);
    // Besides doubles, this takes the unsigned integers S_negate_int refused, at the precision of
    // a double.
    if (SvNIOKp(sv)) {
        Zorv_sv_setnv(targ, -S_nv_nomg(sv));
        return S_un_done(targ);
    }
    if (SvPOKp(sv)) {
        STRLEN len;
        const char *s = SvPOK(sv) ? SvPVX_const(sv)
                                  : Zorv_sv_2pv_flags(sv, &len, SVopt_GET_MAGIC | SVopt_CONST_RETURN);
        // A string that starts like a word is negated as text: "foo" gives "-foo".
        if (S_is_word_start(*s)) {
            Zorv_sv_setpvn(targ, "-", 1);
            Zorv_sv_catsv_flags(targ, sv, SVopt_GET_MAGIC);
        } else if (*s == '+' || *s == '-') {
            // A leading sign is swapped in a copy, even before digits: "-foo" gives "+foo" and
            // "-10" gives the string "+10".
            Zorv_sv_setsv_flags(targ, sv, SVopt_STANDARD_ASSIGN);
            char *buf = Zorv_sv_pvn_force_flags(targ, &len, SVopt_GET_MAGIC);
            buf[0] = buf[0] == '-' ? '+' : '-';
            SvPOK_only_UTF8(targ);
        } else if (S_do_utf8(sv)) {
            // A UTF-8 string that yields neither an integer nor a double gets a "-" in front,
            // whereas the byte string branch below always negates numerically.
            if (S_int_attempt(sv)) {
                if (!S_negate_int(targ, sv))
                    Zorv_sv_setnv(targ, -(NV)SvUVX(sv));
            } else if (SvNOK(sv)) {
                Zorv_sv_setnv(targ, -SvNVX(sv));
            } else {
                Zorv_sv_setpvn(targ, "-", 1);
                Zorv_sv_catsv_flags(targ, sv, SVopt_GET_MAGIC);
            }
        } else {
            if (!S_int_attempt(sv) || !S_negate_int(targ, sv))
                Zorv_sv_setnv(targ, -S_nv_nomg(sv));
        }
        return S_un_done(targ);
    }
    Zorv_sv_setnv(targ, -Zorv_sv_2nv(sv)); // undefined: -0.0, with the warning
    return S_un_done(targ);
}

OP *Zorv_pp_repeat(void) {
    if (S_amagic_assign(61))
        return ZV_op->op_next;
    const OP *o = ZV_op;
    const U8 outer = taint_operands_begin();
    // The count lies above the operands and must be popped before the list is measured.
    const IV count = S_repeat_count(*ZV_stack_sp--);
    const U8 want = o->op_flags & OPf_WANT;
    const bool list = want ? want == G_ARRAY : Zorv_dowantarray() == G_ARRAY;
    if (list && (o->op_private & OPpREPEAT_DOLIST)) {
        const I32 markix = pop_mark();
        SV **mark = ZV_stack_base + markix;
        const IV n = ZV_stack_sp - mark;
        // The stack is indexed with 32 bits, counts what lies below the list
        // too, and its growth adds slack of its own.
        const IV room = (IV)I32_MAX - 129 - markix;
        // Dividing avoids overflow in n * count, and n > 0 guards the division. With markix 10 and
        // n 3, room is 2147483508, so a count of 715827836 passes and 715827837 croaks.
        if (n > 0 && count > 1 && (room <= 0 || count > room / n))
            Zorv_croak("Out of memory during list extend");
        if (count > 1) {
            // Growing may move the stack, so only the returned mark is valid from here on.
            mark = extend_arg_stack(mark, (I32)(n * count));
            // Each item will now sit on the stack several times. Left marked temporary, it could
            // be taken over by a consumer such as S_takeable's callers as if it had one place.
            for (IV i = 1; i <= n; i++)
                if (mark[i])
                    SvFLAGS_off(mark[i], SVs_TEMP);
            // The original list counts as the first copy: two items with count 3 need two more
            // copies and end at mark + 6.
            Zorv_repeatcpy((char *)(mark + 1 + n), (const char *)(mark + 1),
                           n * (IV)sizeof(SV *), count - 1);
            ZV_stack_sp = mark + n * count;
        } else if (count < 1) {
            ZV_stack_sp = mark;
        }
        taint_operands_end(outer);
        return o->op_next;
    }

    SV *left = *ZV_stack_sp--;
    // The assignment form builds the result in the left operand itself, so no copy is needed.
    SV *targ = (o->op_flags & OPf_STACKED) ? left : PAD_SV(o->op_targ);
    if (left != targ)
        Zorv_sv_setsv_flags(targ, left, SVopt_STANDARD_ASSIGN);
    STRLEN len;
    char *buf;
    // The string is edited in place, so a target that is not a plain string of its own is first
    // forced into one.
    if ((SvFLAGS(targ) & (SVf_POK | SVf_THINKFIRST)) == SVf_POK) {
        buf = SvPVX(targ);
        len = SvCUR(targ);
    } else {
        buf = Zorv_sv_pvn_force_flags(targ, &len, SVopt_GET_MAGIC);
    }
    const bool utf8 = S_do_utf8(targ);
    if (count != 1) {
        if (count < 1) {
            len = 0;
        } else {
            // For "ab" and count 3 the buffer grows to 7 bytes, two copies go in from offset 2,
            // and the NUL lands at index 6.
            if (len > (UV_MAX - 1) / (UV)count) // the NUL must fit too
                Zorv_croak("Out of memory during string extend");
            buf = Zorv_sv_grow(targ, len * (STRLEN)count + 1);
            Zorv_repeatcpy(buf + len, buf, (IV)len, count - 1);
            len *= (STRLEN)count;
        }
        SvCUR(targ) = len;
        buf[len] = '\0';
    }
    if (utf8)
        SvPOK_only_UTF8(targ);
    else
        SvPOK_only(targ);
    // A list in scalar context still has its mark pending. Popping it drops the items below the
    // last, so (1,2,3) x 2 gives "33".
    if (o->op_private & OPpREPEAT_DOLIST)
        ZV_stack_sp = ZV_stack_base + pop_mark();
    taint_operands_mark(targ);
    set_magic(targ);
    taint_operands_end(outer);
    *++ZV_stack_sp = targ;
    return o->op_next;
}

} // extern "C"
