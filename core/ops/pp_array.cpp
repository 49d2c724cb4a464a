// Run functions of the array mutators (splice, push, pop, shift, unshift) and
// of reverse.
#include "ops/pp_internal.h"

namespace {

// ZV_delaymagic while push appends, and the bit the array layer sets for a
// deferred @ISA set-magic.
constexpr U16 S_DM_DELAY = 0x100;
constexpr U16 S_DM_ARRAY_ISA = 0x4;

inline MAGIC *S_tied(AV *av) {
    return SvRMAGICAL(av) ? Zorv_mg_find((SV *)av, ZORV_MAGIC_tied) : nullptr;
}

// When the magic stores no object, a mortal reference to the array itself takes its place and is
// released with the temporaries.
inline SV *S_tie_object(AV *av, const MAGIC *mg) {
    return mg->mg_obj ? mg->mg_obj : Zorv_sv_2mortal(Zorv_newRV((SV *)av));
}

// Hands the whole operation to the tie: the array's slot gets the object and a
// mark goes below it. Returns the number of results the method left.
I32 S_tie_method(SV **mark, AV *av, const MAGIC *mg, const char *method, I32 flags) {
    // The arguments already sit above mark[1], so replacing the array with the object turns the
    // stack into the method's argument list without moving anything.
    mark[1] = S_tie_object(av, mg);
    push_mark(mark);
    Zorv_push_scope();
    const I32 n = Zorv_call_method(method, flags);
    Zorv_pop_scope();
    return n;
}

// Both sources give the last index, -1 when empty, hence the + 1. Magical arrays are asked through
// their magic, since AvFILLp need not show their size.
inline IV S_count(AV *av) {
    return (SvRMAGICAL(av) ? (IV)Zorv_mg_size((SV *)av) : (IV)AvFILLp(av)) + 1;
}

// The element count of push and unshift, unless the context is void.
OP *S_push_count(SV **mark, AV *av) {
    ZV_stack_sp = mark;
    if ((ZV_op->op_flags & OPf_WANT) != OPf_WANT_VOID) {
        SV *targ = S_targ(ZV_op);
        Zorv_sv_setiv(targ, S_count(av));
        set_magic(targ);
        SV **sp = extend_arg_stack(ZV_stack_sp, 1);
        *++sp = targ;
        ZV_stack_sp = sp;
    }
    return ZV_op->op_next;
}

inline U8 S_list_gimme(const OP *o) {
    const U8 w = o->op_flags & OPf_WANT;
    return w ? w : (U8)Zorv_dowantarray();
}

inline SV *S_or_undef(SV *sv) {
    return sv ? sv : &ZV_sv_undef;
}

// Exchanges the values of two elements (created when missing) through a copy.
void S_swap_values(AV *av, I32 i, I32 j) {
    SV *tmp = Zorv_sv_newmortal();
    SV **a = Zorv_av_fetch(av, i, 1);
    Zorv_sv_setsv_flags(tmp, *a, SVopt_STANDARD_ASSIGN);
    SV **b = Zorv_av_fetch(av, j, 1);
    Zorv_sv_setsv_mg(*a, *b);
    Zorv_sv_setsv_mg(*b, tmp);
}

// Moves a deleted element's value into another slot.
void S_move_value(AV *av, I32 from, I32 to) {
    // Deleting rather than copying leaves a hole at the old place, so that gaps are mirrored too.
    SV *sv = Zorv_av_delete(av, from, 0);
    SV **dst = Zorv_av_fetch(av, to, 1);
    Zorv_sv_setsv_mg(*dst, S_or_undef(sv));
}

void S_reverse_in_place(AV *av) {
    // Without magic the pointers are swapped: nothing is copied, reference counts stay as they are
    // and empty slots move along.
    if (!SvMAGICAL(av)) {
        if (AvARRAY(av) && AvFILLp(av) > 0) {
            SV **lo = AvARRAY(av);
            SV **hi = lo + AvFILLp(av);
            for (; lo < hi; lo++, hi--) {
                SV *t = *lo;
                *lo = *hi;
                *hi = t;
            }
        }
        return;
    }
    const I32 last = Zorv_av_len(av);
    // Holes can stay holes when the array is not RMAGICAL, or when the class of its tie object has
    // both EXISTS and DELETE. Otherwise each pair is swapped by value, which creates missing
    // elements.
    const bool preserve = !SvRMAGICAL(av) || [&] {
        MAGIC *tied = Zorv_mg_find((SV *)av, ZORV_MAGIC_tied);
        if (!tied)
            return false;
        SV *obj = S_tie_object(av, tied);
        SV *target = SvROK(obj) ? SvRV(obj) : nullptr;
        HV *stash = target && SvOBJECT(target) ? SvSTASH(target) : nullptr;
        return stash && Zorv_gv_fetchmethod_autoload(stash, "EXISTS", 1) &&
               Zorv_gv_fetchmethod_autoload(stash, "DELETE", 1);
    }();
    // The middle of an odd count stays put: with last = 4 the pairs are 0/4 and 1/3. An empty
    // array has last = -1 and skips the loop.
    for (I32 i = 0; i < last - i; i++) {
        const I32 j = last - i;
        if (!preserve) {
            S_swap_values(av, i, j);
            continue;
        }
        const bool has_i = Zorv_av_exists(av, i);
        const bool has_j = Zorv_av_exists(av, j);
        if (has_i && has_j)
            S_swap_values(av, i, j);
        else if (has_j)
            S_move_value(av, j, i);
        else if (has_i)
            S_move_value(av, i, j);
    }
}

// Reverses a string in place, keeping the bytes of each UTF-8 character in order.
void S_reverse_string(SV *targ) {
    STRLEN len;
    char *s;
    if ((SvFLAGS(targ) & (SVf_POK | SVs_GMG | SVf_THINKFIRST)) == SVf_POK) {
        s = SvPVX(targ);
        len = SvCUR(targ);
    } else {
        s = Zorv_sv_pvn_force_flags(targ, &len, SVopt_GET_MAGIC);
    }
    if (len <= 1)
        return;
    char *send = s + len;
    // Each multi-byte character is first reversed on its own, and the reversal of the whole buffer
    // below puts its bytes back in order. Bytes 61 C3 A9 become 61 A9 C3, then C3 A9 61.
    if (SvUTF8(targ) && !S_in_bytes()) {
        for (char *p = s; p < send;) {
            if ((U8)*p < 0x80) {
                p++;
                continue;
            }
            STRLEN clen;
            // Stops at a sequence that does not decode or would run past the end; the bytes from
            // there on get just the plain reversal.
            if (!Zorv_utf8_to_uvchr((const U8 *)p, &clen) || clen > (STRLEN)(send - p))
                break;
            for (char *lo = p, *hi = p + clen - 1; lo < hi; lo++, hi--) {
                const char t = *lo;
                *lo = *hi;
                *hi = t;
            }
            p += clen;
        }
    }
    for (char *lo = s, *hi = send - 1; lo < hi; lo++, hi--) {
        const char t = *lo;
        *lo = *hi;
        *hi = t;
    }
    pok_only_utf8(targ);
}

// $_ for reverse without arguments: the lexical one when it is in scope.
SV *S_defsv() {
    const PADOFFSET off = Zorv_find_rundefsvoffset();
    if (off != NOT_IN_PAD) {
        CV *cv = Zorv_find_runcv(nullptr);
        PADNAME *names = (PADNAME *)AvARRAY(CvPADLIST(cv))[0];
        SV *name = AvARRAY(names)[off];
        // An "our" name has a pad entry but its value lives in a package variable, so it falls
        // through to the glob.
        if (!name || !SvPAD_OUR(name))
            return PAD_SV(off);
    }
    GV *gv = Zorv_gv_add_by_type(ZV_defgv, SVt_NULL);
    return GvSV_(gv);
}

} // namespace

extern "C" {

OP *Zorv_pp_push(void) {
    SV **mark = ZV_stack_base + pop_mark();
    AV *av = (AV *)mark[1];
    if (MAGIC *tied = S_tied(av)) {
        S_tie_method(mark, av, tied, "PUSH", G_SCALAR | G_DISCARD);
        return S_push_count(mark, av);
    }
    // Holds back the @ISA magic while elements are stored, so that it runs once after the loop
    // rather than per element. The reset to 0 below ends the delay.
    ZV_delaymagic = S_DM_DELAY;
    for (SV **p = mark + 2; p <= ZV_stack_sp; p++) {
        SV *sv = Zorv_newSV(0);
        if (*p)
            Zorv_sv_setsv_flags(sv, *p, SVopt_STANDARD_ASSIGN);
        Zorv_av_store(av, (I32)(AvFILLp(av) + 1), sv);
    }
    if (ZV_delaymagic & S_DM_ARRAY_ISA)
        Zorv_mg_set((SV *)av);
    ZV_delaymagic = 0;
    return S_push_count(mark, av);
}

OP *Zorv_pp_unshift(void) {
    SV **mark = ZV_stack_base + pop_mark();
    AV *av = (AV *)mark[1];
    if (MAGIC *tied = S_tied(av)) {
        S_tie_method(mark, av, tied, "UNSHIFT", G_SCALAR | G_DISCARD);
        return S_push_count(mark, av);
    }
    // mark + 1 is the array itself, so n counts just the new values; it is checked before being
    // narrowed to I32.
    const I64 n = ZV_stack_sp - (mark + 1);
    if (n > I32_MAX)
        Zorv_croak("%s", ZV_memory_wrap);
    Zorv_av_unshift(av, (I32)n);
    I32 i = 0;
    for (SV **p = mark + 2; p <= ZV_stack_sp; p++)
        Zorv_av_store(av, i++, *p ? Zorv_newSVsv(*p) : Zorv_newSV(0));
    return S_push_count(mark, av);
}

OP *Zorv_pp_shift(void) {
    AV *av = (AV *)*ZV_stack_sp;
    SV *sv = ZV_op->op_type == OP_SHIFT ? Zorv_av_shift(av) : Zorv_av_pop(av);
    // An AvREAL array owned the element, so its reference passes to the temporaries; otherwise
    // there is no reference to give up.
    if (AvREAL(av))
        sv = Zorv_sv_2mortal(sv);
    *ZV_stack_sp = S_or_undef(sv);
    return ZV_op->op_next;
}

OP *Zorv_pp_splice(void) {
    const OP *op = ZV_op;
    // Kept as an index because extending the stack further down may move it, which would leave
    // origmark dangling.
    const I32 origmark_ix = pop_mark();
    SV **origmark = ZV_stack_base + origmark_ix;
    AV *ary = (AV *)origmark[1];
    if (MAGIC *tied = S_tied(ary)) {
        S_tie_method(origmark, ary, tied, "SPLICE", op_gimme(op));
        return op->op_next;
    }
    if (SvREADONLY(ary))
        Zorv_croak("%s", ZV_no_modify);
    SV **sp = ZV_stack_sp;
    SV **p = origmark + 2;
    const IV fill = AvFILLp(ary);
    IV offset = 0;
    IV length;
    if (p <= sp) {
        const IV given = S_iv(S_or_undef(*p));
        offset = given;
        // A negative offset counts from the end: with 5 elements (fill 4), -2 becomes 3. The value
        // as passed stays in given for the error.
        if (offset < 0)
            offset += fill + 1;
        else
            offset -= S_arybase();
        if (offset < 0)
            S_no_aelem(given);
        if (++p <= sp) {
            length = S_iv(S_or_undef(*p++));
            // A negative length leaves that many elements at the end: 5 elements, offset 1 and
            // length -2 give -2 + 4 - 1 + 1 = 2, so indexes 1 and 2 are removed.
            if (length < 0) {
                length += fill - offset + 1;
                if (length < 0)
                    length = 0;
            }
        } else {
            length = AvMAX(ary) + 1;
        }
    } else {
        length = AvMAX(ary) + 1;
    }
    if (offset > fill + 1) {
        Zorv_ck_warner(ZORV_WARN_MISC, "splice() offset past end of array");
        offset = fill + 1;
    }
    // Counts the elements behind the removed range. Too long a length, such as the AvMAX default,
    // is cut here: 5 elements, offset 3 and length 8 give after = -6, so length becomes 2 and
    // after 0.
    IV after = fill + 1 - (offset + length);
    if (after < 0) {
        length += after;
        after = 0;
        if (!AvALLOC(ary))
            Zorv_av_extend(ary, 0);
    }
    const IV newlen = sp - p + 1;
    // The sign picks the path: negative closes a gap, positive opens room, zero just replaces
    // elements in place.
    const IV diff = newlen - length;
    if (newlen && !AvREAL(ary) && AvREIFY(ary))
        Zorv_av_reify(ary);
    // Copies first: values taken from the array itself must survive the moves.
    for (SV **q = p; q <= sp; q++)
        *q = *q ? Zorv_newSVsv(*q) : Zorv_newSV(0);
    const U8 gimme = S_list_gimme(op);
    const bool real = AvREAL(ary);
    const size_t ptr = sizeof(SV *);
    SV **removed = nullptr; // the removed elements, when they must outlive the moves

    if (diff < 0) {
        // The returned elements are written over the same stack slots that hold the new values, so
        // these are saved first.
        SV **copies = newlen ? ZorvNew(newlen, SV *) : nullptr;
        if (newlen)
            memcpy(copies, p, (size_t)newlen * ptr);
        SV **dst = origmark + 1;
        if (gimme == G_ARRAY) {
            sp = extend_arg_stack(origmark, (I32)length);
            dst = ZV_stack_base + origmark_ix + 1;
            memcpy(dst, AvARRAY(ary) + offset, (size_t)length * ptr);
            if (real) {
                Zorv_tmps_grow((I32)length);
                for (IV i = 0; i < length; i++)
                    dst[i] = Zorv_sv_2mortal(S_or_undef(dst[i]));
            }
            sp = dst + length - 1;
        } else {
            // Outside list context the last removed element is the result and the others are
            // released. length is at least 1 here because diff is negative.
            SV **gone = AvARRAY(ary) + offset;
            *dst = S_or_undef(gone[length - 1]);
            if (real) {
                Zorv_sv_2mortal(*dst);
                for (IV i = 0; i < length - 1; i++)
                    SvREFCNT_dec(gone[i]);
            }
            sp = dst;
        }
        AvFILLp(ary) += diff;
        const IV gap = -diff;
        SV **array = AvARRAY(ary);
        // The shorter side is moved. With 10 elements, offset 1, length 3 and 1 new value, after
        // is 6: one element moves up by 2 and AvARRAY advances by 2, leaving spare room in front.
        if (offset < after) {
            if (offset)
                memmove(array + gap, array, (size_t)offset * ptr);
            // The vacated slots get undef so that no stale pointer to a moved or removed element
            // remains.
            for (IV i = 0; i < gap; i++)
                array[i] = &ZV_sv_undef;
            AvARRAY(ary) = array + gap;
            AvMAX(ary) -= gap;
        } else {
            if (after)
                memmove(array + offset + newlen, array + offset + length, (size_t)after * ptr);
            for (IV i = AvFILLp(ary) + 1; i <= AvFILLp(ary) + gap; i++)
                array[i] = &ZV_sv_undef;
        }
        if (newlen) {
            memcpy(AvARRAY(ary) + offset, copies, (size_t)newlen * ptr);
            Zorv_safesysfree(copies);
        }
        ZV_stack_sp = sp;
        return op->op_next;
    }

    if (length) {
        // Set aside before the moves and the new values overwrite them. They go to the stack last,
        // once the new values there have been copied into the array.
        removed = ZorvNew(length, SV *);
        memcpy(removed, AvARRAY(ary) + offset, (size_t)length * ptr);
    }
    if (diff > 0) {
        // Spare room in front of AvARRAY, such as an earlier removal leaves, is used when the
        // front part is the shorter one.
        if (offset < after && diff <= AvARRAY(ary) - AvALLOC(ary)) {
            if (offset)
                memmove(AvARRAY(ary) - diff, AvARRAY(ary), (size_t)offset * ptr);
            AvARRAY(ary) -= diff;
            AvMAX(ary) += diff;
            AvFILLp(ary) += diff;
        } else {
            if (AvFILLp(ary) + diff >= AvMAX(ary)) {
                if (AvFILLp(ary) + diff > I32_MAX)
                    Zorv_croak("%s", ZV_memory_wrap);
                Zorv_av_extend(ary, (I32)(AvFILLp(ary) + diff));
            }
            AvFILLp(ary) += diff;
            if (after) {
                // AvARRAY has to be read after the extension, which may have reallocated it.
                SV **src = AvARRAY(ary) + offset + length;
                memmove(src + diff, src, (size_t)after * ptr);
            }
        }
    }
    if (newlen)
        memcpy(AvARRAY(ary) + offset, p, (size_t)newlen * ptr);
    SV **dst = origmark + 1;
    if (gimme == G_ARRAY) {
        if (length) {
            extend_arg_stack(origmark, (I32)length);
            dst = ZV_stack_base + origmark_ix + 1;
            memcpy(dst, removed, (size_t)length * ptr);
            if (real) {
                Zorv_tmps_grow((I32)length);
                for (IV i = 0; i < length; i++)
                    dst[i] = Zorv_sv_2mortal(S_or_undef(dst[i]));
            }
        }
        // With length 0 this lands on the original mark, which is an empty list.
        sp = dst + length - 1;
    } else if (length) {
        *dst = S_or_undef(removed[length - 1]);
        if (real) {
            Zorv_sv_2mortal(*dst);
            for (IV i = 0; i < length - 1; i++)
                SvREFCNT_dec(removed[i]);
        }
        sp = dst;
    } else {
        *dst = &ZV_sv_undef;
        sp = dst;
    }
    Zorv_safesysfree(removed);
    ZV_stack_sp = sp;
    return op->op_next;
}

OP *Zorv_pp_reverse(void) {
    const OP *op = ZV_op;
    SV **mark = ZV_stack_base + pop_mark();
    const U8 gimme = S_list_gimme(op);
    if (gimme == G_ARRAY) {
        if (op->op_private & OPpREVERSE_INPLACE) {
            AV *av = (AV *)mark[1];
            // The in-place form has a second, outer mark; resetting the stack to it leaves no
            // result behind.
            SV **outer = ZV_stack_base + pop_mark();
            S_reverse_in_place(av);
            ZV_stack_sp = outer;
            return op->op_next;
        }
        for (SV **lo = mark + 1, **hi = ZV_stack_sp; lo < hi; lo++, hi--) {
            SV *t = *lo;
            *lo = *hi;
            *hi = t;
        }
        return op->op_next;
    }
    SV *targ = S_targ(op);
    // Cleared so that the flag from an earlier use of targ does not carry over to the new string.
    SvFLAGS(targ) &= ~SVf_UTF8;
    const I64 items = ZV_stack_sp - mark;
    if (items > 1) {
        Zorv_do_join(targ, &ZV_sv_no, mark, ZV_stack_sp);
    } else {
        SV *src = items == 1 ? S_or_undef(mark[1]) : S_defsv();
        Zorv_sv_setsv_flags(targ, src, SVopt_STANDARD_ASSIGN);
        if (!SvOK(targ)) {
            if (Zorv_ckwarn(ZORV_WARN_UNINITIALIZED))
                Zorv_report_uninit(targ);
            Zorv_sv_setpvn(targ, "", 0); // warned once; the result is empty
        }
    }
    S_reverse_string(targ);
    set_magic(targ);
    // Without arguments there may be no free slot for the result. Making room can move the stack,
    // so mark is reassigned.
    mark = extend_arg_stack(mark, 1);
    mark[1] = targ;
    ZV_stack_sp = mark + 1;
    return op->op_next;
}

} // extern "C"
