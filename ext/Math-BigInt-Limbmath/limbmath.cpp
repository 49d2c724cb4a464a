// The cheap operations of the big-integer library on its magnitudes: arrays
// of limbs, least significant first, each a number below the base that the
// library chose with _set_XS_BASE. Everything but the constructors works on
// the array in place.
#include "zorv/xs_args.h"
#include "zorv/zorv.h"

namespace {

// Shared by all the subs here. XS_BASE is the bound that each limb stays below and XS_BASE_LEN the
// number of decimal digits in a full limb. The two must agree: a base of 1000 goes with a length
// of 3.
NV XS_BASE = 0;
NV XS_BASE_LEN = 0;

// The array a big integer refers to; anything else would be read as one.
AV *S_limbs(SV *ref) {
    // A tied or otherwise magical argument must deliver its value before the type tests can look
    // at it.
    if (SvGMAGICAL(ref))
        Zorv_mg_get(ref);
    if (!SvROK(ref) || SvTYPE(SvRV(ref)) != SVt_PVAV)
        Zorv_croak("Not an ARRAY reference");
    return (AV *)SvRV(ref);
}

// Zorv_av_len gives the highest index, which is -1 for an empty array, hence the + 1.
I32 S_count(AV *av) {
    return Zorv_av_len(av) + 1;
}

// A limb to read; a hole in the array reads as undef.
SV *S_limb(AV *av, I32 i) {
    SV **svp = Zorv_av_fetch(av, i, 0);
    return svp && *svp ? *svp : &ZV_sv_undef;
}

// A limb to write, made when the array has a hole there.
SV *S_limb_lv(AV *av, I32 i) {
    return *Zorv_av_fetch(av, i, 1);
}

// Limbs may be held as strings, integers or floating-point numbers, depending on which sub wrote
// them. The stored number is used when there is one, otherwise the value is converted.
NV S_nv(SV *sv) {
    return SvNOK(sv) ? SvNVX(sv) : Zorv_sv_2nv(sv);
}

IV S_iv(SV *sv) {
    return SvIOK(sv) ? SvIVX(sv) : Zorv_sv_2iv_flags(sv, SVopt_GET_MAGIC);
}

// Builds a new one-limb array on each call, so a caller may change the result in place. The
// reference takes over the only count on the array, and freeing the mortal frees both.
SV *S_constant(IV n) {
    AV *av = (AV *)Zorv_newSV_type(SVt_PVAV);
    Zorv_av_push(av, Zorv_newSViv(n));
    return Zorv_sv_2mortal(Zorv_newRV_noinc((SV *)av));
}

// These are the interpreter's shared values, so they are returned without being made mortal.
SV *S_bool(bool b) {
    return b ? &ZV_sv_yes : &ZV_sv_no;
}

// True when x has exactly one limb and its integer is n.
void S_is_small(CV *cv, IV n) {
    const Args a = xs_args(cv, 2, 2, "class, x");
    // The count must be exactly 1, so an empty array matches no n, not even 0.
    AV *av = S_limbs(a.arg(1));
    xs_return1(a, S_bool(S_count(av) == 1 && S_iv(S_limb(av, 0)) == n));
}

// The parity test: an empty array is the number 0.
void S_parity(CV *cv, IV odd) {
    const Args a = xs_args(cv, 2, 2, "class, x");
    AV *av = S_limbs(a.arg(1));
    // The lowest limb alone decides, because the base is a power of ten and the higher limbs
    // contribute only even amounts.
    const IV low = S_count(av) ? S_iv(S_limb(av, 0)) & 1 : 0;
    xs_return1(a, S_bool(low == odd));
}

} // namespace

extern "C" {

// Must run before the subs that split, carry or weigh limbs, and numbers built under one base are
// not converted when it changes.
void XS_Math__BigInt__Limbmath__set_XS_BASE(CV *cv) {
    const Args a = xs_args(cv, 2, 2, "BASE, BASE_LEN");
    XS_BASE = S_nv(a.arg(0));
    XS_BASE_LEN = (NV)S_iv(a.arg(1));
    // Puts the stack pointer just below the first argument, which returns an empty list.
    ZV_stack_sp = ZV_stack_base + a.ax - 1;
}

// Turns a decimal string or an unsigned integer into limbs. The digits are not checked, and an
// empty string gives an empty array.
void XS_Math__BigInt__Limbmath__new(CV *cv) {
    const Args a = xs_args(cv, 2, 2, "class, x");
    SV *x = a.arg(1);
    AV *av = (AV *)Zorv_newSV_type(SVt_PVAV);
    // The mortal reference owns the array before anything else happens, so the array is released
    // even if reading x dies.
    SV *ref = Zorv_sv_2mortal(Zorv_newRV_noinc((SV *)av));
    // Only a value flagged as an unsigned integer and below the base takes this short way, as a
    // single limb. Anything else is cut up as text.
    if ((SvFLAGS(x) & (SVf_IOK | SVf_IVisUV)) == (SVf_IOK | SVf_IVisUV) && (NV)SvUVX(x) < XS_BASE) {
        Zorv_av_push(av, Zorv_newSVuv(SvUVX(x)));
    } else {
        STRLEN len;
        const char *s = Zorv_sv_2pv_flags(x, &len, SVopt_GET_MAGIC);
        // A limb length that was never set leaves the digits in one piece.
        const STRLEN piece = XS_BASE_LEN >= 1 ? (STRLEN)(IV)XS_BASE_LEN : len;
        // Cuts from the right, so the lowest limb comes first and only the top one may be short.
        // With a length of 3, "12345678" becomes "678", "345", "12".
        while (len > 0) {
            const STRLEN n = len < piece ? len : piece;
            len -= n;
            Zorv_av_push(av, Zorv_newSVpvn(s + len, n));
        }
    }
    xs_return1(a, ref);
}

// The subs that change a number do so in place, so a caller that needs the old value takes a copy
// first. Limbs are copied as numbers: "007" becomes 7 and a hole becomes 0.
void XS_Math__BigInt__Limbmath__copy(CV *cv) {
    const Args a = xs_args(cv, 2, 2, "class, x");
    AV *from = S_limbs(a.arg(1));
    const I32 n = S_count(from);
    AV *av = (AV *)Zorv_newSV_type(SVt_PVAV);
    SV *ref = Zorv_sv_2mortal(Zorv_newRV_noinc((SV *)av));
    // Makes room for the whole array at once; the loop then stores from the top index down.
    if (n > 0)
        Zorv_av_extend(av, n - 1);
    for (I32 i = n - 1; i >= 0; i--)
        Zorv_av_store(av, i, Zorv_newSVnv(S_nv(S_limb(from, i))));
    xs_return1(a, ref);
}

// Brings an array to the form that _len and _acmp count on: at least one limb, and no zero limb on
// top of others. Returns the same reference.
void XS_Math__BigInt__Limbmath___strip_zeros(CV *cv) {
    const Args a = xs_args(cv, 1, 1, "x");
    AV *av = S_limbs(a.arg(0));
    const I32 n = S_count(av);
    if (n == 0) {
        Zorv_av_push(av, Zorv_newSViv(0));
    } else if (n > 1) {
        I32 zeros = 0;
        // Stops before index 0, so that the number 0 keeps its one limb.
        for (I32 i = n - 1; i > 0 && S_nv(S_limb(av, i)) == 0; i--)
            zeros++;
        // Zorv_av_fill takes the new highest index. For 5, 0, 0 there are two zeros, and 3 - 1 - 2
        // = 0 leaves one limb.
        if (zeros)
            Zorv_av_fill(av, n - 1 - zeros);
    }
    xs_return1(a, a.arg(0));
}

// Subtracts 1 in place. x must be above zero, since a borrow out of the top limb has nowhere to
// go.
void XS_Math__BigInt__Limbmath__dec(CV *cv) {
    const Args a = xs_args(cv, 2, 2, "class, x");
    AV *av = S_limbs(a.arg(1));
    const I32 n = S_count(av);
    for (I32 i = 0; i < n; i++) {
        SV *limb = S_limb_lv(av, i);
        const NV v = S_nv(limb) - 1;
        if (v >= 0) {
            Zorv_sv_setnv(limb, v);
            break;
        }
        // The limb was 0 and borrows from the next one. In base 1000 the limbs 0, 5 become 999, 4.
        Zorv_sv_setnv(limb, XS_BASE - 1);
    }
    // A borrow may have used up the top limb: 0, 1 becomes 999, 0 and then 999. The popped limb
    // belongs to this code, which must release it.
    if (n > 1 && S_iv(S_limb(av, n - 1)) == 0)
        SvREFCNT_dec(Zorv_av_pop(av));
    xs_return1(a, a.arg(1));
}

// Adds 1 in place and returns as soon as a limb takes the carry without reaching the base.
void XS_Math__BigInt__Limbmath__inc(CV *cv) {
    const Args a = xs_args(cv, 2, 2, "class, x");
    AV *av = S_limbs(a.arg(1));
    const I32 n = S_count(av);
    for (I32 i = 0; i < n; i++) {
        SV *limb = S_limb_lv(av, i);
        const NV v = S_nv(limb) + 1;
        if (v < XS_BASE) {
            Zorv_sv_setnv(limb, v);
            xs_return1(a, a.arg(1));
            return;
        }
        Zorv_sv_setiv(limb, 0);
    }
    // The carry ran out of the top, as when 999, 999 becomes 0, 0, 1 in base 1000. An empty array
    // also ends here and becomes 1.
    Zorv_av_push(av, Zorv_newSViv(1));
    xs_return1(a, a.arg(1));
}

void XS_Math__BigInt__Limbmath__num(CV *cv) {
    const Args a = xs_args(cv, 2, 2, "class, x");
    AV *av = S_limbs(a.arg(1));
    const I32 n = S_count(av);
    if (n == 1) {
        // Returns the limb itself and not a copy. The array still owns it, so it is not made
        // mortal.
        xs_return1(a, S_limb(av, 0));
        return;
    }
    // factor is the weight of the current limb. In base 1000 the limbs 678, 345, 12 give 678 +
    // 345000 + 12000000 = 12345678. Large numbers are rounded to the precision of an NV.
    NV sum = 0, factor = 1;
    for (I32 i = 0; i < n; i++) {
        sum += S_nv(S_limb(av, i)) * factor;
        factor *= XS_BASE;
    }
    xs_return1(a, Zorv_sv_2mortal(Zorv_newSVnv(sum)));
}

void XS_Math__BigInt__Limbmath__zero(CV *cv) {
    const Args a = xs_args(cv, 1, 1, "class");
    xs_return1(a, S_constant(0));
}

void XS_Math__BigInt__Limbmath__one(CV *cv) {
    const Args a = xs_args(cv, 1, 1, "class");
    xs_return1(a, S_constant(1));
}

void XS_Math__BigInt__Limbmath__two(CV *cv) {
    const Args a = xs_args(cv, 1, 1, "class");
    xs_return1(a, S_constant(2));
}

void XS_Math__BigInt__Limbmath__ten(CV *cv) {
    const Args a = xs_args(cv, 1, 1, "class");
    xs_return1(a, S_constant(10));
}

void XS_Math__BigInt__Limbmath__is_even(CV *cv) {
    S_parity(cv, 0);
}

void XS_Math__BigInt__Limbmath__is_odd(CV *cv) {
    S_parity(cv, 1);
}

void XS_Math__BigInt__Limbmath__is_one(CV *cv) {
    S_is_small(cv, 1);
}

void XS_Math__BigInt__Limbmath__is_two(CV *cv) {
    S_is_small(cv, 2);
}

void XS_Math__BigInt__Limbmath__is_ten(CV *cv) {
    S_is_small(cv, 10);
}

void XS_Math__BigInt__Limbmath__is_zero(CV *cv) {
    S_is_small(cv, 0);
}

// An empty array has no digits.
void XS_Math__BigInt__Limbmath__len(CV *cv) {
    const Args a = xs_args(cv, 2, 2, "class, x");
    AV *av = S_limbs(a.arg(1));
    const I32 n = S_count(av);
    IV len = 0;
    if (n > 0) {
        STRLEN top;
        // Only the top limb is measured; those below count as full ones even where they hold a
        // small number. 678, 345, 12 gives 2 + 3 * 2 = 8. Leading zeros in the top limb would be
        // counted as digits.
        Zorv_sv_2pv_flags(S_limb(av, n - 1), &top, SVopt_GET_MAGIC);
        len = (IV)top + (IV)XS_BASE_LEN * (n - 1);
    }
    xs_return1(a, Zorv_sv_2mortal(Zorv_newSViv(len)));
}

// Gives -1, 0 or 1 and tries the cheap tests first. Both numbers must be free of leading zeros,
// because a higher limb count or a longer top limb is taken as greater without looking further.
void XS_Math__BigInt__Limbmath__acmp(CV *cv) {
    const Args a = xs_args(cv, 3, 3, "class, cx, cy");
    AV *cx = S_limbs(a.arg(1));
    AV *cy = S_limbs(a.arg(2));
    const I32 nx = S_count(cx), ny = S_count(cy);
    IV r = 0;
    if (nx != ny) {
        r = nx > ny ? 1 : -1;
    } else if (nx > 0) {
        STRLEN lx, ly;
        Zorv_sv_2pv_flags(S_limb(cx, nx - 1), &lx, SVopt_GET_MAGIC);
        Zorv_sv_2pv_flags(S_limb(cy, nx - 1), &ly, SVopt_GET_MAGIC);
        // With equal limb counts, a top limb with more digits is the larger: 12 against 9 is
        // settled here.
        if (lx != ly) {
            r = lx > ly ? 1 : -1;
        } else {
            // Goes from the most significant limb down and stops at the first difference. If none
            // is found, r stays 0.
            for (I32 i = nx - 1; i >= 0 && !r; i--) {
                const NV d = S_nv(S_limb(cx, i)) - S_nv(S_limb(cy, i));
                r = d > 0 ? 1 : d < 0 ? -1 : 0;
            }
        }
    }
    xs_return1(a, Zorv_sv_2mortal(Zorv_newSViv(r)));
}

void boot_Math__BigInt__Limbmath(CV *cv) {
    (void)cv;
    const I32 ax = Zorv_xs_boot_begin("0.19");
    static const struct {
        const char *name;
        XSUBADDR_t fn;
    } subs[] = {
        {"_set_XS_BASE", XS_Math__BigInt__Limbmath__set_XS_BASE},
        {"_new", XS_Math__BigInt__Limbmath__new},
        {"_copy", XS_Math__BigInt__Limbmath__copy},
        {"__strip_zeros", XS_Math__BigInt__Limbmath___strip_zeros},
        {"_dec", XS_Math__BigInt__Limbmath__dec},
        {"_inc", XS_Math__BigInt__Limbmath__inc},
        {"_num", XS_Math__BigInt__Limbmath__num},
        {"_zero", XS_Math__BigInt__Limbmath__zero},
        {"_one", XS_Math__BigInt__Limbmath__one},
        {"_two", XS_Math__BigInt__Limbmath__two},
        {"_ten", XS_Math__BigInt__Limbmath__ten},
        {"_is_even", XS_Math__BigInt__Limbmath__is_even},
        {"_is_odd", XS_Math__BigInt__Limbmath__is_odd},
        {"_is_one", XS_Math__BigInt__Limbmath__is_one},
        {"_is_two", XS_Math__BigInt__Limbmath__is_two},
        {"_is_ten", XS_Math__BigInt__Limbmath__is_ten},
        {"_is_zero", XS_Math__BigInt__Limbmath__is_zero},
        {"_len", XS_Math__BigInt__Limbmath__len},
        {"_acmp", XS_Math__BigInt__Limbmath__acmp},
    };
    char name[64];
    // The name buffer is filled again for each sub. The longest full name has 37 characters and
    // fits.
    for (const auto &s : subs) {
        snprintf(name, sizeof name, "Math::BigInt::Limbmath::%s", s.name);
        Zorv_newXS(name, s.fn, __FILE__);
    }
    Zorv_xs_boot_epilog(ax);
}

} // extern "C"
