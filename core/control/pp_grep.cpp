// grep and map, the list range and the flip-flop, and xor.
#include <string.h>

#include "control/context_internal.h"
#include "control/range_internal.h"

namespace {

// The range ops take their context from their own want bits, else from the
// enclosing sub, where void counts as scalar.
inline bool S_list_context(const OP *o) {
    const U8 w = o->op_flags & OPf_WANT;
    return (w ? w : Zorv_dowantarray()) == G_ARRAY;
}

// The address of the slot is returned, not the item, so that the slot can be both saved and
// overwritten.
inline SV **S_defsv_slot(const OP *o) {
    return (o->op_private & OPpGREP_LEX) ? &PAD_SVl(o->op_targ) : &GvSV_(ZV_defgv);
}

// Opens the scope of one grep or map item and aliases $_ to the item.
inline void S_start_item(const OP *o, SV *item) {
    Zorv_push_scope();
    Zorv_save_vptr(&ZV_curpm);
    // With the flag cleared, the item no longer looks like a disposable temporary.
    // Zorv_pp_mapwhile tests the same flag, so a map block that returns $_ itself yields a copy
    // rather than the source item.
    SvFLAGS(item) &= ~SVs_TEMP;
    *S_defsv_slot(o) = item;
}

// A new mortal copy, without get-magic.
SV *S_copy(SV *sv) {
    SV *copy = Zorv_sv_newmortal();
    Zorv_sv_setsv_flags(copy, sv, SVopt_SHARE_KEYS | SVopt_COW_ALLOWED | SVopt_NO_STEAL);
    return copy;
}

// A range end whose get-magic has run once: later reads must not fetch again.
SV *S_range_end(SV *sv) {
    if (!SvGMAGICAL(sv))
        return sv;
    Zorv_mg_get(sv);
    return S_copy(sv);
}

// Decides between counting and string increments. A number, or a defined value that is not a
// string, on either side makes the range numeric. Two strings are numeric only if both look like
// numbers and the left does not start with 0: \"1\" to \"10\" counts, while \"01\" to \"10\" takes
// the string path. Two undefined ends are not numeric either.
bool S_numeric_range(SV *left, SV *right) {
    if (SvNIOKp(left) || (SvOK(left) && !SvPOKp(left)) || SvNIOKp(right) ||
        (SvOK(right) && !SvPOKp(right)))
        return true;
    const bool left_num =
        (!SvOK(left) && SvOK(right)) ||
        (SvPOKp(left) && *SvPVX_const(left) != '0' && Zorv_looks_like_number(left));
    return left_num && (!SvOK(right) || Zorv_looks_like_number(right));
}

// Reads a stored number without converting it again. The unsigned case is separate because a large
// UV read as an IV would turn negative.
inline NV S_nv(SV *sv) {
    if (SvNOKp(sv))
        return SvNVX(sv);
    if (SvIOKp(sv))
        return SvIsUV(sv) ? (NV)SvUVX(sv) : (NV)SvIVX(sv);
    return Zorv_sv_2nv(sv);
}

// An end that no signed 64-bit integer holds. Both ends are checked both ways,
// since the integer conversion would turn 2**63 and above into negative numbers.
bool S_outside_iv(SV *sv) {
    if (!SvOK(sv))
        return false;
    const NV n = S_nv(sv);
    if (n < -9223372036854775808.0)
        return true;
    if (n <= 0)
        return false;
    (void)Zorv_sv_2iv_flags(sv, 0);
    // The conversion is run for its effect on the flags: a positive value too big for an IV is
    // left as an unsigned integer above IV_MAX. Values of zero or less have already been settled
    // by the floating comparison.
    return SvIOKp(sv) && SvIsUV(sv) && SvUVX(sv) > (UV)IV_MAX;
}

// Both the argument stack and the temporaries stack are indexed with 32 bits,
// and their growth requests add slack of their own.
void S_check_list_room(UV last_offset) {
    constexpr I64 slack = 128 + 1;
    const I64 depth = ZV_stack_sp - ZV_stack_base;
    // The fuller of the two stacks sets the limit. With 1000 slots in use, room is 2147483647 -
    // 129 - 1000 = 2147482518. The argument is the item count less one, so >= admits at most that
    // many items.
    const I64 used = depth > (I64)ZV_tmps_ix ? depth : (I64)ZV_tmps_ix;
    const I64 room = (I64)I32_MAX - slack - used;
    if (room <= 0 || last_offset >= (UV)room)
        Zorv_croak("Out of memory during list extend");
}

SV **S_push_numeric_range(SV **sp, SV *left, SV *right) {
    if (S_outside_iv(left) || S_outside_iv(right))
        Zorv_croak("Range iterator outside integer range");
    IV i = Zorv_sv_2iv_flags(left, 0);
    const IV max = Zorv_sv_2iv_flags(right, 0);
    if (max < i)
        return sp;
    // The distance is taken in unsigned arithmetic, since max - i can exceed the signed range when
    // the ends have opposite signs. The check must precede the narrowing to I32 below.
    S_check_list_room((UV)max - (UV)i);
    const I32 n = (I32)((UV)max - (UV)i) + 1;
    if (ZV_tmps_ix + n >= ZV_tmps_max)
        Zorv_tmps_grow(n);
    sp = extend_arg_stack(sp, n);
    for (;;) {
        *++sp = ZORV_PUSH_TMP(Zorv_newSViv(i));
        // Testing before the increment keeps i from overflowing when max is the largest IV.
        if (i == max)
            break;
        i++;
    }
    return sp;
}

// Pushes copies of the left end, each incremented from the one before, until one equals the right
// end or grows longer than it. From \"x\" to \"ab\" this gives x, y, z, aa, ab. If the right end
// is never met, the length test ends the loop.
SV **S_push_string_range(SV **sp, SV *left, SV *right) {
    SV *end = S_copy(right);
    STRLEN endlen;
    const char *endpv = Zorv_sv_2pv_flags(end, &endlen, 0);
    SV *cur = S_copy(left);
    STRLEN len;
    Zorv_sv_pvn_force_flags(cur, &len, 0);
    while (!SvNIOKp(cur) && SvCUR(cur) <= endlen) {
        sp = extend_arg_stack(sp, 1);
        *++sp = cur;
        if (SvCUR(cur) == endlen && memcmp(SvPVX_const(cur), endpv, endlen) == 0)
            break;
        // A new copy is incremented because the previous one is already on the stack as a result.
        cur = S_copy(cur);
        ZV_stack_sp = sp;
        Zorv_sv_inc(cur);
    }
    return sp;
}

} // namespace

// Counts the items a range would give without building them. Any count above most is reported as
// most + 1, so a caller can tell that the bound was passed: with most 10, the range 1 to 10 gives
// 10, and 1 to 50 gives 11.
UV S_range_items(SV *left, SV *right, UV most) {
    if (S_numeric_range(left, right)) {
        if (S_outside_iv(left) || S_outside_iv(right))
            return most + 1;
        // An undefined end is 0, read without its warning: the range warns when it runs.
        const IV lo = SvOK(left) ? Zorv_sv_2iv_flags(left, 0) : 0;
        const IV hi = SvOK(right) ? Zorv_sv_2iv_flags(right, 0) : 0;
        if (hi < lo)
            return 0;
        const UV last = (UV)hi - (UV)lo;
        return last < most ? last + 1 : most + 1;
    }
    // The steps of the string range, on one value and never past the bound.
    SV *end = S_copy(right);
    SV *cur = S_copy(left);
    if (!SvOK(end))
        Zorv_sv_setpvn(end, "", 0);
    if (!SvOK(cur))
        Zorv_sv_setpvn(cur, "", 0);
    STRLEN endlen, len;
    const char *endpv = Zorv_sv_2pv_flags(end, &endlen, 0);
    Zorv_sv_pvn_force_flags(cur, &len, 0);
    UV n = 0;
    // One value is incremented in place, as nothing keeps the earlier ones. The test n <= most
    // lets n reach most + 1 and then stops: \"a\" to \"e\" with most 3 returns 4.
    while (!SvNIOKp(cur) && SvCUR(cur) <= endlen && n <= most) {
        n++;
        if (SvCUR(cur) == endlen && memcmp(SvPVX_const(cur), endpv, endlen) == 0)
            break;
        Zorv_sv_inc(cur);
    }
    return n;
}

namespace {

// One side of the flip-flop: a constant is compared with the input line number.
bool S_flip_test(const OP *o, SV *sv) {
    if (!(o->op_private & OPpFLIP_LINENUM))
        return SvTRUE(sv);
    GV *gv = ZV_last_in_gv;
    // The line count comes straight from the last-read handle when it has an IO part. Otherwise
    // the value of the variable $. is compared.
    if (gv && SvTYPE(gv) == SVt_PVGV && GvGP(gv) && GvIOp(gv))
        return Zorv_sv_2iv_flags(sv, SVopt_GET_MAGIC) == (IV)IoLINES(GvIOp(gv));
    GV *dot = Zorv_gv_fetchpvn_flags(".", 1, GV_ADD | GV_NOTQUAL, SVt_PV);
    return dot && GvSV_(dot) &&
           Zorv_sv_2iv_flags(sv, SVopt_GET_MAGIC) == Zorv_sv_2iv_flags(GvSV_(dot), SVopt_GET_MAGIC);
}

} // namespace

extern "C" {

OP *Zorv_pp_grepstart(void) {
    const OP *op = ZV_op;
    SV **sp = ZV_stack_sp;
    // An empty list never runs the block. The mark is dropped, a scalar context gets a count of 0,
    // and control resumes after the while op that follows this one.
    if (ZV_stack_base + *ZV_markstack_ptr == sp) {
        (void)pop_mark();
        if (op_gimme(op) == G_SCALAR) {
            sp = extend_arg_stack(sp, 1);
            *++sp = Zorv_sv_2mortal(Zorv_newSViv(0));
        }
        ZV_stack_sp = sp;
        return op->op_next->op_next;
    }
    SV **first = ZV_stack_base + *ZV_markstack_ptr + 1;
    // Above the list's own mark go dst, where the next result is to be written, and src, the item
    // being processed. Map adds a third, top, above which the block's results appear.
    // Zorv_pp_mapwhile relies on this order.
    push_mark(first); // dst
    push_mark(first); // src
    Zorv_push_scope();
    save_tmps();
    // Saved in the outer scope, so $_ comes back once at the end of the list, while S_start_item
    // opens and fills an inner scope for each item.
    Zorv_save_sptr(S_defsv_slot(op));
    S_start_item(op, *first);
    if (op->op_type == OP_MAPSTART)
        push_mark(ZV_stack_sp); // top
    return cLOGOPx(op->op_next)->op_other;
}

OP *Zorv_pp_mapwhile(void) {
    const OP *op = ZV_op;
    const U8 gimme = op_gimme(op);
    SV **sp = ZV_stack_sp;
    // The marks, from the top down, are top, src, dst and the list's own. Whatever lies above top
    // was returned by the block for this item.
    I32 items = (I32)(sp - ZV_stack_base) - ZV_markstack_ptr[0];
    ++ZV_markstack_ptr[-1];
    if (items > 0 && gimme != G_VOID) {
        // Room is the gap of consumed slots between dst and the next source item. When the results
        // do not fit, the unread items and the results are moved up together. For five items
        // starting at slot 1, whose first call returns three, room is 1, the shift is raised from
        // 2 to 7, and src goes from 2 to 9.
        const I32 room = ZV_markstack_ptr[-1] - ZV_markstack_ptr[-2];
        if (items > room) {
            // Shift by at least what is left, so that shifts stay rare.
            I32 shift = items - room;
            const I32 left = (I32)(sp - ZV_stack_base) - ZV_markstack_ptr[-1] + 1;
            if (shift < left)
                shift = left;
            sp = extend_arg_stack(sp, shift);
            SV **src = ZV_stack_base + ZV_markstack_ptr[-1];
            // Copied from the top down, because the source and destination areas can overlap.
            for (SV **p = sp; p >= src; p--)
                p[shift] = *p;
            ZV_markstack_ptr[-1] += shift;
            ZV_markstack_ptr[0] += shift;
            sp += shift;
        }
        ZV_markstack_ptr[-2] += items;
        SV **dst = ZV_stack_base + ZV_markstack_ptr[-2] - 1;
        if (gimme == G_ARRAY) {
            while (items-- > 0) {
                SV *sv = *sp--;
                *dst-- = SvTEMP(sv) ? sv : Zorv_sv_mortalcopy(sv);
            }
        } else {
            // Scalar context needs only the count, but dst still advances and its slots are filled
            // with undef.
            while (items-- > 0) {
                sp--;
                *dst-- = &ZV_sv_undef;
            }
        }
    }
    ZV_stack_sp = sp;
    Zorv_pop_scope();

    // The source is used up once src has passed top. The marks and the outer scope are then
    // removed in step, and the count is the distance from the list's own mark to the last result
    // written.
    if (ZV_markstack_ptr[-1] > ZV_markstack_ptr[0]) {
        (void)pop_mark();
        Zorv_pop_scope();
        (void)pop_mark();
        const I32 count = ZV_markstack_ptr[0] - 1 - ZV_markstack_ptr[-1];
        (void)pop_mark();
        sp = ZV_stack_base + pop_mark();
        if (gimme == G_SCALAR) {
            sp = extend_arg_stack(sp, 1);
            if (op->op_private & OPpGREP_LEX) {
                *++sp = Zorv_sv_2mortal(Zorv_newSViv(count));
            } else {
                SV *targ = PAD_SV(op->op_targ);
                Zorv_sv_setiv(targ, count);
                set_magic(targ);
                *++sp = targ;
            }
        } else if (gimme == G_ARRAY) {
            sp += count;
        }
        ZV_stack_sp = sp;
        return op->op_next;
    }
    S_start_item(op, ZV_stack_base[ZV_markstack_ptr[-1]]);
    return cLOGOPx(op)->op_other;
}

OP *Zorv_pp_range(void) {
    const OP *op = ZV_op;
    if (S_list_context(op))
        return op->op_next;
    // The pad value is the flip-flop's state between evaluations. False goes on to the left test;
    // true skips to the other branch, where the right test is made. Zorv_pp_flip sets it and
    // Zorv_pp_flop clears it.
    return SvTRUE(PAD_SV(op->op_targ)) ? cLOGOPx(op)->op_other : op->op_next;
}

OP *Zorv_pp_flip(void) {
    const OP *op = ZV_op;
    const LOGOP *range = (const LOGOP *)cUNOPx(op)->op_first;
    if (S_list_context(op))
        return range->op_other;
    SV **sp = ZV_stack_sp;
    SV *seq = PAD_SV(op->op_targ);
    if (S_flip_test(op, *sp)) {
        Zorv_sv_setiv(PAD_SV(range->op_targ), 1);
        // With OPf_SPECIAL the right side is not tested in the same evaluation, so the sequence
        // starts at 1 at once. Otherwise it starts at 0 and control goes to the right test, where
        // Zorv_pp_flop raises it to 1.
        if (op->op_flags & OPf_SPECIAL) {
            Zorv_sv_setiv(seq, 1);
            *sp = seq;
            return op->op_next;
        }
        Zorv_sv_setiv(seq, 0);
        ZV_stack_sp = sp - 1;
        return range->op_other;
    }
    Zorv_sv_setpvn(seq, "", 0);
    *sp = seq;
    return op->op_next;
}

OP *Zorv_pp_flop(void) {
    const OP *op = ZV_op;
    const OP *flip = cUNOPx(op)->op_first;
    SV **sp = ZV_stack_sp;
    if (S_list_context(op)) {
        // The right end is on top of the stack, so it is popped, and its magic run, before the
        // left.
        SV *right = S_range_end(*sp--);
        SV *left = S_range_end(*sp--);
        ZV_stack_sp = sp;
        if (S_numeric_range(left, right))
            sp = S_push_numeric_range(sp, left, right);
        else
            sp = S_push_string_range(sp, left, right);
        ZV_stack_sp = sp;
        return op->op_next;
    }
    SV *seq = PAD_SV(flip->op_targ);
    // The sequence number lives in the flip op's pad slot and grows with each evaluation. When the
    // right test holds, the state is cleared and E0 is appended, so a run of three yields 1, 2,
    // 3E0; the last still equals 3 as a number.
    Zorv_sv_inc(seq);
    if (S_flip_test(op, *sp)) {
        Zorv_sv_setiv(PAD_SV(cUNOPx(flip)->op_first->op_targ), 0);
        Zorv_sv_catpvn_flags(seq, "E0", 2, 0);
    }
    *sp = seq;
    return op->op_next;
}

OP *Zorv_pp_xor(void) {
    SV **sp = ZV_stack_sp;
    // Both operands are always evaluated, and their truth values are compared rather than the
    // values themselves. The result replaces the two of them.
    const bool left = SvTRUE(sp[-1]);
    const bool right = SvTRUE(sp[0]);
    *--sp = left != right ? &ZV_sv_yes : &ZV_sv_no;
    ZV_stack_sp = sp;
    return ZV_op->op_next;
}

} // extern "C"
