// The compiled halves of List::Util and Scalar::Util: reductions over a list,
// the block-taking first and reduce (one sub frame for the whole loop), and the
// inspection of single values.
#include <stdlib.h>
#include <string.h>

#include "zorv/xs_args.h"
#include "zorv/zorv.h"

namespace {

// Method slots of the overload table.
constexpr int S_AMG_GT = 19;
// Both slots are passed to Zorv_amagic_call as numbers, so they must keep step with the order of
// that table.
constexpr int S_AMG_ADD = 30;

// Holds an index and not a pointer, so it stays right when the argument stack is reallocated.
struct S_xs {
    I32 ax;
    I32 items;
};

// The mark is the index just below the first argument. With mark 4 and the top at index 7, ax is 5
// and items is 7 - 5 + 1 = 3; with no arguments the top is 4 and items is 0. The mark is popped,
// so a sub must call this exactly once.
inline S_xs S_args() {
    const I32 ax = pop_mark() + 1;
    return {ax, (I32)(ZV_stack_sp - ZV_stack_base) - ax + 1};
}

// Works from the current stack base on each call. The reference it gives does not survive a stack
// reallocation, so don't keep it across code that can call back into the interpreter.
inline SV *&S_st(const S_xs &a, I32 i) {
    return ZV_stack_base[a.ax + i];
}

// The n results must already lie in the slots from ax on. With n = 0 the top moves below the first
// argument, which is an empty list.
inline void S_return(const S_xs &a, I32 n) {
    ZV_stack_sp = ZV_stack_base + a.ax + n - 1;
}

// With no arguments there may be no slot to overwrite, so the stack is extended first. Extending
// can move it, hence the use of the returned pointer.
inline void S_return1(const S_xs &a, SV *sv) {
    SV **sp = extend_arg_stack(ZV_stack_base + a.ax - 1, 1);
    sp[1] = sv;
    ZV_stack_sp = sp + 1;
}

void S_return_iv(const S_xs &a, IV iv) {
    SV *t = xs_target();
    Zorv_sv_setiv(t, iv);
    set_magic(t);
    S_return1(a, t);
}

// An address may not fit a signed integer, so refaddr needs this form.
void S_return_uv(const S_xs &a, UV uv) {
    SV *t = xs_target();
    Zorv_sv_setuv(t, uv);
    set_magic(t);
    S_return1(a, t);
}

void S_return_pv(const S_xs &a, const char *s) {
    SV *t = xs_target();
    Zorv_sv_setpvn(t, s, strlen(s));
    set_magic(t);
    S_return1(a, t);
}

// The number of a value as the reductions read it.
inline NV S_value(SV *sv) {
    const U32 f = SvFLAGS(sv);
    // Integers are tried before doubles. Without the unsigned case a value above the signed
    // maximum would turn negative: 18446744073709551615 would read as -1. Everything else goes to
    // the full conversion, which may run other code.
    if (f & SVf_IOK)
        return (f & SVf_IVisUV) ? (NV)SvUVX(sv) : (NV)SvIVX(sv);
    if (f & SVf_NOK)
        return SvNVX(sv);
    return Zorv_sv_2nv(sv);
}

// Flag tests such as SvROK see only what was last fetched, so a tied value must be fetched before
// them.
inline void S_get_magic(SV *sv) {
    if (SvGMAGICAL(sv))
        Zorv_mg_get(sv);
}

// The block of first or reduce, which must be a code value.
CV *S_block(SV *block) {
    HV *stash;
    GV *gv;
    CV *cv = Zorv_sv_2cv(block, &stash, &gv, 0);
    if (!cv)
        Zorv_croak("Not a subroutine reference");
    return cv;
}

// A native sub or one without a body has no ops to re-enter: it is called.
inline bool S_needs_call(const CV *cv) {
    return (CvFLAGS(cv) & CVf_ISXSUB) || !CvROOT(cv);
}

// Pushes a mark at the current top, so the block gets no arguments, and pops the one value that
// scalar context leaves. The stack pointer is read again after the call because the call may move
// the stack.
SV *S_call_block(CV *cv) {
    SV **sp = ZV_stack_sp;
    push_mark(sp);
    Zorv_call_sv((SV *)cv, G_SCALAR | G_NOARGS);
    return *ZV_stack_sp--;
}

// A prototype is the code value's own string; a constant sub's buffer also
// holds its file name, which must stay where CvFILE points.
void S_set_proto(CV *cv, const char *p, STRLEN len) {
    char *buf = SvPVX(cv);
    const char *file = CvFILE(cv);
    // True when the file name is stored inside the sub's own buffer. Setting the prototype the
    // ordinary way could then overwrite or free the text CvFILE points to.
    if (buf && SvLEN(cv) && file >= buf && file < buf + SvLEN(cv)) {
        const STRLEN flen = strlen(file);
        // One buffer holds both strings, each with its NUL. For the prototype "$$" and the file
        // "a.c" that is 2 + 1 + 3 + 1 = 7 bytes, with the file name at offset 3.
        char *nbuf = (char *)Zorv_safesysmalloc(len + 1 + flen + 1);
        memcpy(nbuf, p, len);
        nbuf[len] = '\0';
        memcpy(nbuf + len + 1, file, flen + 1);
        // Freed only after the copy, since file points into this buffer.
        Zorv_safesysfree(buf);
        SvPVX(cv) = nbuf;
        SvCUR(cv) = len;
        SvLEN(cv) = len + 1 + flen + 1;
        CvFILE(cv) = nbuf + len + 1;
        SvFLAGS(cv) |= SVf_POK | SVp_POK;
        return;
    }
    Zorv_sv_setpvn((SV *)cv, p, len);
}

// The leading run of plain numbers (integer or double flag set) from *at on,
// which needs no call, so the stack cannot move under the loop; *at is left
// where the run stopped. Out of line, so that the total stays in a register.
[[gnu::noinline]] NV S_sum_plain(SV *const *args, I32 *at, I32 items, NV t) {
    I32 i = *at;
    for (; i < items; i++) {
        const SV *sv = args[i];
        const U32 f = SvFLAGS(sv);
        // A value with neither flag, such as a plain string or a reference, ends the run and is
        // left to the caller's loop.
        if (f & SVf_IOK)
            t += (f & SVf_IVisUV) ? (NV)SvUVX(sv) : (NV)SvIVX(sv);
        else if (f & SVf_NOK)
            t += SvNVX(sv);
        else
            break;
    }
    *at = i;
    return t;
}

// Handles plain numbers from i on and returns the index of the first value it can't take, or
// items. cur and curval carry the best value in and out and must agree on entry. The template
// argument fixes the comparison at compile time.
template <bool is_max>
[[gnu::noinline]] I32 S_minmax_plain(SV *const *args, I32 i, I32 items, SV **cur, NV *curval) {
    SV *c = *cur;
    NV cv = *curval;
    for (; i < items; i++) {
        SV *sv = args[i];
        const U32 f = SvFLAGS(sv);
        NV val;
        if (f & SVf_IOK)
            val = (f & SVf_IVisUV) ? (NV)SvUVX(sv) : (NV)SvIVX(sv);
        else if (f & SVf_NOK)
            val = SvNVX(sv);
        else
            break;
        // max also takes an equal value, and either side being NaN.
        if (is_max ? !(val < cv) : val < cv) {
            // min replaces only on strictly less, so the earlier of two equal values stays and
            // min(1, NaN) is 1. For max(1, NaN, 2) the NaN replaces 1 and then 2 replaces the NaN.
            c = sv;
            cv = val;
        }
    }
    *cur = c;
    *curval = cv;
    return i;
}

} // namespace

extern "C" {

// min (index 0) and max (index 1).
void XS_List__Util_min(CV *cv) {
    const S_xs a = S_args();
    const IV ix = CvXSUBANY(cv).xcv_xsubany_iv;
    if (!a.items) {
        S_return1(a, &ZV_sv_undef);
        return;
    }
    // The result is one of the argument scalars itself, not a copy.
    SV *retsv = S_st(a, 0);
    // While magic is set, retsv is an overloaded reference and retval holds no usable number.
    bool magic = sv_is_overloaded_ref(retsv);
    NV retval = magic ? 0 : S_value(retsv);
    // An overloaded first value goes straight to the general loop; otherwise the fast loop runs
    // until it meets something that is not a plain number.
    I32 i = magic ? 1
                  : (ix ? S_minmax_plain<true>(&S_st(a, 0), 1, a.items, &retsv, &retval)
                        : S_minmax_plain<false>(&S_st(a, 0), 1, a.items, &retsv, &retval));
    for (; i < a.items; i++) {
        SV *stacksv = S_st(a, i);
        SV *tmpsv = nullptr;
        // Overloading on either side is enough to try the > method. A null answer means no method
        // applied, and the numeric branch takes over.
        if ((magic || sv_is_overloaded_ref(stacksv)) &&
            (tmpsv = Zorv_amagic_call(retsv, stacksv, S_AMG_GT, 0))) {
            // The method answered whether retsv > stacksv. With 5 and 3 it is true, so min takes
            // the 3; when false, max takes the new value, equal ones included, as in the fast
            // loop.
            if (SvTRUE(tmpsv) ? !ix : ix) {
                retsv = stacksv;
                magic = sv_is_overloaded_ref(retsv);
                if (!magic)
                    retval = S_value(retsv);
            }
        } else {
            const NV val = S_value(stacksv);
            if (magic) {
                // The current best was overloaded, so its number has not been read yet. From here
                // on it is compared as a number.
                retval = S_value(retsv);
                magic = false;
            }
            if (val < retval ? !ix : ix) {
                retsv = stacksv;
                retval = val;
            }
        }
    }
    S_st(a, 0) = retsv;
    S_return(a, 1);
}

void XS_List__Util_sum(CV *cv) {
    (void)cv;
    const S_xs a = S_args();
    if (!a.items) {
        S_return1(a, &ZV_sv_undef);
        return;
    }
    SV *first = S_st(a, 0);
    // acc stays null while the total is an ordinary double in retval; once set, it holds the total
    // and retval is no longer used.
    SV *acc = nullptr;
    NV retval = 0;
    if (sv_is_overloaded_ref(first))
        acc = Zorv_sv_mortalcopy(first);
    else
        retval = S_value(first);
    I32 i = 1;
    if (!acc)
        retval = S_sum_plain(&S_st(a, 0), &i, a.items, retval);
    for (; i < a.items; i++) {
        SV *sv = S_st(a, i);
        if (!acc && !sv_is_overloaded_ref(sv)) {
            retval += S_value(sv);
            continue;
        }
        // The first overloaded value moves the total into a scalar, and the rest of the list goes
        // that way too. In a sum of 1, 2, an object and 4, acc starts at 3, then takes in the
        // object and then the 4.
        if (!acc)
            acc = Zorv_sv_2mortal(Zorv_newSVnv(retval));
        // AMGopt_ASSIGN asks for the assigning form of addition. Whatever comes back is copied
        // into acc; with no method, both sides are added as numbers.
        if (SV *tmp = Zorv_amagic_call(acc, sv, S_AMG_ADD, AMGopt_ASSIGN))
            Zorv_sv_setsv_flags(acc, tmp, SVopt_STANDARD_ASSIGN);
        else
            Zorv_sv_setnv(acc, S_value(acc) + S_value(sv));
    }
    S_st(a, 0) = acc ? acc : Zorv_sv_2mortal(Zorv_newSVnv(retval));
    S_return(a, 1);
}

// minstr (index 2) and maxstr (index 0): the comparison result that replaces.
void XS_List__Util_minstr(CV *cv) {
    const S_xs a = S_args();
    // For minstr this is 2 - 1 = 1, replace when left sorts after right; for maxstr it is 0 - 1 =
    // -1. The equality test below relies on Zorv_sv_cmp giving exactly -1, 0 or 1. Equal strings
    // give 0, so the earlier one stays.
    const I32 want = (I32)CvXSUBANY(cv).xcv_xsubany_iv - 1;
    if (!a.items) {
        S_return1(a, &ZV_sv_undef);
        return;
    }
    SV *left = S_st(a, 0);
    for (I32 i = 1; i < a.items; i++) {
        SV *right = S_st(a, i);
        if (Zorv_sv_cmp(left, right) == want)
            left = right;
    }
    S_st(a, 0) = left;
    S_return(a, 1);
}

void XS_List__Util_reduce(CV *cv) {
    const S_xs a = S_args();
    if (a.items < 1)
        Zorv_croak_xs_usage(cv, "block, ...");
    // Holds the running result. It is a separate scalar, so accumulating does not change the first
    // list value.
    SV *ret = Zorv_sv_newmortal();
    // A block without values gives undef. With a single value both loops below run zero times and
    // a copy of that value is returned without calling the block.
    if (a.items <= 1) {
        S_return1(a, &ZV_sv_undef);
        return;
    }
    CV *block = S_block(S_st(a, 0));
    // The arguments stay on the caller's stack level while the block runs on its own.
    SV **args = &S_st(a, 0);
    const I32 items = a.items;
    const I32 ax = a.ax;

    GV *agv = Zorv_gv_fetchpv("a", GV_ADD, SVt_PV);
    GV *bgv = Zorv_gv_fetchpv("b", GV_ADD, SVt_PV);
    if (S_needs_call(block)) {
        Zorv_push_scope();
        // The scalar slots of both globs are saved so that leaving the scope puts the caller's $a
        // and $b back, also when the block dies.
        Zorv_save_sptr(&GvSV_(agv));
        Zorv_save_sptr(&GvSV_(bgv));
        // $a is ret itself, so each result copied into ret is what the block sees next. For a sum
        // over 1, 2, 3, ret goes 1, 3, 6.
        GvSV_(agv) = ret;
        Zorv_sv_setsv_flags(ret, args[1], SVopt_STANDARD_ASSIGN);
        for (I32 i = 2; i < items; i++) {
            // $b is the argument itself and not a copy, so a block that assigns to it changes the
            // caller's value.
            GvSV_(bgv) = args[i];
            SV *r = S_call_block(block);
            // A block may return $a itself, which is ret; copying it onto itself is skipped.
            if (r != ret)
                Zorv_sv_setsv_flags(ret, r, SVopt_STANDARD_ASSIGN);
        }
        Zorv_pop_scope();
    } else {
        multicall mc;
        Zorv_multicall_push(&mc, block);
        // Saved after the multicall is set up, so that Zorv_multicall_pop, which closes it, also
        // restores $a and $b.
        Zorv_save_sptr(&GvSV_(agv));
        Zorv_save_sptr(&GvSV_(bgv));
        GvSV_(agv) = ret;
        if (args[1] != ret)
            Zorv_sv_setsv_flags(ret, args[1], SVopt_STANDARD_ASSIGN);
        for (I32 i = 2; i < items; i++) {
            GvSV_(bgv) = args[i];
            Zorv_multicall_run(&mc);
            // The block's value is read from the top of the stack without being popped.
            SV *r = *ZV_stack_sp;
            if (r != ret)
                Zorv_sv_setsv_flags(ret, r, SVopt_STANDARD_ASSIGN);
        }
        Zorv_multicall_pop(&mc);
    }
    // Stored by index from the current base, since args may be out of date if the stack was
    // reallocated.
    ZV_stack_base[ax] = ret;
    ZV_stack_sp = ZV_stack_base + ax;
}

void XS_List__Util_first(CV *cv) {
    const S_xs a = S_args();
    if (a.items < 1)
        Zorv_croak_xs_usage(cv, "block, ...");
    if (a.items == 1) {
        S_return1(a, &ZV_sv_undef);
        return;
    }
    CV *block = S_block(S_st(a, 0));
    SV **args = &S_st(a, 0);
    const I32 items = a.items;
    const I32 ax = a.ax;
    // Stays undef if the block is true for no value, which looks the same as finding an undefined
    // element.
    SV *found = &ZV_sv_undef;

    if (S_needs_call(block)) {
        Zorv_push_scope();
        Zorv_save_sptr(&GvSV_(ZV_defgv));
        for (I32 i = 1; i < items; i++) {
            // $_ becomes the element itself, so changes the block makes to it reach the caller's
            // data.
            GvSV_(ZV_defgv) = args[i];
            // The block's value only decides; what is returned is the element. A search for the
            // first defined value in undef, 0, 5 therefore gives 0.
            if (SvTRUE(S_call_block(block))) {
                found = args[i];
                break;
            }
        }
        Zorv_pop_scope();
    } else {
        multicall mc;
        Zorv_multicall_push(&mc, block);
        Zorv_save_sptr(&GvSV_(ZV_defgv));
        for (I32 i = 1; i < items; i++) {
            GvSV_(ZV_defgv) = args[i];
            Zorv_multicall_run(&mc);
            // Leaving by break still reaches the pop below, which must run once for the push
            // above.
            if (SvTRUE(*ZV_stack_sp)) {
                found = args[i];
                break;
            }
        }
        Zorv_multicall_pop(&mc);
    }
    ZV_stack_base[ax] = found;
    ZV_stack_sp = ZV_stack_base + ax;
}

void XS_List__Util_shuffle(CV *cv) {
    (void)cv;
    const S_xs a = S_args();
    // Seeds only if nothing has done so yet. The flag is the interpreter's own, so a seed set
    // earlier is kept.
    if (!ZV_srand_called) {
        srand48((long)Zorv_seed());
        ZV_srand_called = true;
    }
    for (I32 n = a.items; n > 1;) {
        // drand48 gives a value from 0 up to but not including 1, so i is at most n - 1. With n =
        // 3, one of slots 0 to 2 is swapped with slot 2, and the next round draws from the first
        // two.
        const I32 i = (I32)(drand48() * (double)n);
        n--;
        SV *tmp = S_st(a, i);
        S_st(a, i) = S_st(a, n);
        S_st(a, n) = tmp;
    }
    // The scalars were exchanged in their stack slots, so the result holds the arguments
    // themselves and no copies.
    S_return(a, a.items);
}

void XS_Scalar__Util_dualvar(CV *cv) {
    const S_xs a = S_args();
    if (a.items != 2)
        Zorv_croak_xs_usage(cv, "num, str");
    SV *num = S_st(a, 0);
    SV *str = S_st(a, 1);
    SV *sv = Zorv_sv_newmortal();
    // The result needs room for a string and a number at once, which this body type has.
    Zorv_sv_upgrade(sv, SVt_PVNV);
    STRLEN len;
    const char *p = Zorv_sv_2pv_flags(str, &len, SVopt_GET_MAGIC);
    // The string goes in first because setting it makes the scalar a plain string; the number's
    // flags are then added beside the string's.
    Zorv_sv_setpvn(sv, p, len);
    if (SvUTF8(str))
        SvFLAGS(sv) |= SVf_UTF8;
    // Doubles, strings and magical values are read as a double, so "3.5" keeps its fraction. Plain
    // integers take the branches below and stay integers, with unsigned ones kept unsigned.
    if (SvNOK(num) || SvPOK(num) || SvMAGICAL(num)) {
        SvNVX(sv) = Zorv_sv_2nv(num);
        SvFLAGS(sv) |= SVf_NOK | SVp_NOK;
    } else if (SvIOK(num) && SvIsUV(num)) {
        SvUVX(sv) = SvUVX(num);
        SvFLAGS(sv) |= SVf_IOK | SVp_IOK | SVf_IVisUV;
    } else {
        SvIVX(sv) = Zorv_sv_2iv_flags(num, 0);
        SvFLAGS(sv) |= SVf_IOK | SVp_IOK;
    }
    // The result carries data from both arguments, so taint on either one marks it.
    if (ZV_tainting && (Zorv_sv_tainted(num) || Zorv_sv_tainted(str)))
        Zorv_sv_taint(sv);
    S_st(a, 0) = sv;
    S_return(a, 1);
}

void XS_Scalar__Util_blessed(CV *cv) {
    const S_xs a = S_args();
    if (a.items != 1)
        Zorv_croak_xs_usage(cv, "sv");
    SV *sv = S_st(a, 0);
    S_get_magic(sv);
    if (!Zorv_sv_isobject(sv)) {
        S_return1(a, &ZV_sv_undef);
        return;
    }
    // With true, the name given is the class the object is blessed into.
    S_return_pv(a, Zorv_sv_reftype(SvRV(sv), true));
}

void XS_Scalar__Util_reftype(CV *cv) {
    const S_xs a = S_args();
    if (a.items != 1)
        Zorv_croak_xs_usage(cv, "sv");
    SV *sv = S_st(a, 0);
    S_get_magic(sv);
    if (!SvROK(sv)) {
        S_return1(a, &ZV_sv_undef);
        return;
    }
    // With false, the underlying type is given even for an object, so a blessed array still reads
    // as an array.
    S_return_pv(a, Zorv_sv_reftype(SvRV(sv), false));
}

void XS_Scalar__Util_refaddr(CV *cv) {
    const S_xs a = S_args();
    if (a.items != 1)
        Zorv_croak_xs_usage(cv, "sv");
    SV *sv = S_st(a, 0);
    S_get_magic(sv);
    if (!SvROK(sv)) {
        S_return1(a, &ZV_sv_undef);
        return;
    }
    // The address is taken straight from the reference, so overloaded conversions of the object
    // play no part.
    S_return_uv(a, (UV)(uintptr_t)SvRV(sv));
}

void XS_Scalar__Util_weaken(CV *cv) {
    const S_xs a = S_args();
    if (a.items != 1)
        Zorv_croak_xs_usage(cv, "sv");
    // Acts on the caller's own variable, not on a copy. If it held the last strong reference, the
    // referent goes away.
    Zorv_sv_rvweaken(S_st(a, 0));
    S_return(a, 0);
}

void XS_Scalar__Util_isweak(CV *cv) {
    const S_xs a = S_args();
    if (a.items != 1)
        Zorv_croak_xs_usage(cv, "sv");
    SV *sv = S_st(a, 0);
    S_st(a, 0) = SvWEAKREF(sv) ? &ZV_sv_yes : &ZV_sv_no;
    S_return(a, 1);
}

void XS_Scalar__Util_readonly(CV *cv) {
    const S_xs a = S_args();
    if (a.items != 1)
        Zorv_croak_xs_usage(cv, "sv");
    // Gives the flag's bit as it stands, so the result is zero or nonzero and not necessarily 1.
    S_return_iv(a, (IV)(SvFLAGS(S_st(a, 0)) & SVf_READONLY));
}

void XS_Scalar__Util_tainted(CV *cv) {
    const S_xs a = S_args();
    if (a.items != 1)
        Zorv_croak_xs_usage(cv, "sv");
    SV *sv = S_st(a, 0);
    // Taint is kept as magic, so a value without magic is answered without the search.
    S_return_iv(a, SvMAGICAL(sv) && Zorv_sv_tainted(sv) ? 1 : 0);
}

void XS_Scalar__Util_isvstring(CV *cv) {
    const S_xs a = S_args();
    if (a.items != 1)
        Zorv_croak_xs_usage(cv, "sv");
    SV *sv = S_st(a, 0);
    // The original text of a version string is attached as magic, and its presence is what is
    // tested.
    const bool v = SvMAGICAL(sv) && Zorv_mg_find(sv, ZORV_MAGIC_vstring);
    S_st(a, 0) = v ? &ZV_sv_yes : &ZV_sv_no;
    S_return(a, 1);
}

void XS_Scalar__Util_looks_like_number(CV *cv) {
    const S_xs a = S_args();
    if (a.items != 1)
        Zorv_croak_xs_usage(cv, "sv");
    SV *sv = S_st(a, 0);
    SV *tempsv;
    // An object that converts to a number is judged by the result of that conversion, otherwise by
    // its own value, fetched first if it is magical.
    if (sv_is_overloaded_ref(sv) &&
        (tempsv = Zorv_amagic_call(sv, &ZV_sv_undef, AMG_NUMERIC, AMGopt_NO_RIGHT | AMGopt_UNARY)))
        sv = tempsv;
    else
        S_get_magic(sv);
    S_return_iv(a, Zorv_looks_like_number(sv));
}

void XS_Scalar__Util_set_prototype(CV *cv) {
    const S_xs a = S_args();
    if (a.items != 2)
        Zorv_croak_xs_usage(cv, "subref, proto");
    SV *code = S_st(a, 0);
    SV *proto = S_st(a, 1);
    if (!SvROK(code))
        Zorv_croak("set_prototype: not a reference");
    SV *sv = SvRV(code);
    if (SvTYPE(sv) != SVt_PVCV)
        Zorv_croak("set_prototype: not a subroutine reference");
    if (SvPOK(proto)) {
        STRLEN len;
        const char *p = Zorv_sv_2pv_flags(proto, &len, 0);
        S_set_proto((CV *)sv, p, len);
    } else {
        // Without a string the prototype is removed by clearing the flags. The buffer stays, since
        // it may also hold the file name.
        SvFLAGS(sv) &= ~(SVf_POK | SVp_POK);
    }
    // The first argument is still in its slot, so the code reference is returned.
    S_return(a, 1);
}

void boot_List__Util(CV *cv) {
    (void)cv;
    const I32 ax = Zorv_xs_boot_begin("1.22");
    static const char file[] = "ListUtil.cpp";
    // Subs sharing one native function are told apart by their index.
    auto with_index = [](CV *xs, IV ix) { CvXSUBANY(xs).xcv_xsubany_iv = ix; };
    with_index(Zorv_newXS_flags("List::Util::max", XS_List__Util_min, file, "@", 0), 1);
    with_index(Zorv_newXS_flags("List::Util::min", XS_List__Util_min, file, "@", 0), 0);
    Zorv_newXS_flags("List::Util::sum", XS_List__Util_sum, file, "@", 0);
    with_index(Zorv_newXS_flags("List::Util::minstr", XS_List__Util_minstr, file, "@", 0), 2);
    with_index(Zorv_newXS_flags("List::Util::maxstr", XS_List__Util_minstr, file, "@", 0), 0);
    // The & in the prototype lets callers write a bare block as the first argument.
    Zorv_newXS_flags("List::Util::reduce", XS_List__Util_reduce, file, "&@", 0);
    Zorv_newXS_flags("List::Util::first", XS_List__Util_first, file, "&@", 0);
    Zorv_newXS_flags("List::Util::shuffle", XS_List__Util_shuffle, file, "@", 0);
    Zorv_newXS_flags("Scalar::Util::dualvar", XS_Scalar__Util_dualvar, file, "$$", 0);
    Zorv_newXS_flags("Scalar::Util::blessed", XS_Scalar__Util_blessed, file, "$", 0);
    Zorv_newXS_flags("Scalar::Util::reftype", XS_Scalar__Util_reftype, file, "$", 0);
    Zorv_newXS_flags("Scalar::Util::refaddr", XS_Scalar__Util_refaddr, file, "$", 0);
    Zorv_newXS_flags("Scalar::Util::weaken", XS_Scalar__Util_weaken, file, "$", 0);
    Zorv_newXS_flags("Scalar::Util::isweak", XS_Scalar__Util_isweak, file, "$", 0);
    Zorv_newXS_flags("Scalar::Util::readonly", XS_Scalar__Util_readonly, file, "$", 0);
    Zorv_newXS_flags("Scalar::Util::tainted", XS_Scalar__Util_tainted, file, "$", 0);
    Zorv_newXS_flags("Scalar::Util::isvstring", XS_Scalar__Util_isvstring, file, "$", 0);
    Zorv_newXS_flags("Scalar::Util::looks_like_number", XS_Scalar__Util_looks_like_number, file,
                     "$", 0);
    Zorv_newXS_flags("Scalar::Util::set_prototype", XS_Scalar__Util_set_prototype, file, "&$", 0);

    HV *stash = Zorv_gv_stashpvn("List::Util", 10, GV_ADD);
    // Asks for the symbol table slot itself and creates it if absent; 14 is the length of the
    // name.
    SV **svp = (SV **)Zorv_hv_common(stash, nullptr, "REAL_MULTICALL", 14, 0,
                                     HV_ACTION_SLOT | HV_ACTION_LVALUE, nullptr, 0);
    GV *gv = (GV *)*svp;
    // A slot just created is not yet a glob and must be made one before its scalar can be set.
    if (SvTYPE(gv) != SVt_PVGV)
        Zorv_gv_init(gv, stash, "REAL_MULTICALL", 14, 1);
    // Sets the package variable $List::Util::REAL_MULTICALL to true, where Perl code can read it.
    Zorv_sv_setsv_flags(GvSVn(gv), &ZV_sv_yes, SVopt_STANDARD_ASSIGN);
    Zorv_xs_boot_epilog(ax);
}

} // extern "C"
