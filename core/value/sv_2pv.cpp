// String forms and truth of values.
#include <errno.h>
#include <stdio.h>

#include "value/sv_inline.h"

namespace {

// Gives values their string form and their truth. Zorv_sv_2pv_flags answers at once if the string
// is there and no get-magic applies; otherwise S_2pv_general chooses between reference, integer,
// double and no string. Text made from a number is stored in the value, so the next call finds it,
// while a reference's text is worked out anew. The pointer returned may belong to the value, an
// overload result, a scope-bound buffer or a literal, so callers must not free it. Zorv_sv_2bool
// reads the value's flags directly and shares the overload lookup.
inline void S_uninit(SV *sv) {
    if (Zorv_ckwarn(ZORV_WARN_UNINITIALIZED))
        Zorv_report_uninit(sv);
}

// Decimal digits of an integer, written backwards so that they end at *peob.
char *S_uiv_2buf(char *buf, IV iv, UV uv, bool is_uv, char **peob) {
    // buf must hold at least 22 bytes. No terminator is written, so the caller takes the length
    // from *peob.
    char *ptr = buf + 22; // 20 digits, a sign and room to spare
    *peob = ptr;
    bool sign = false;
    if (!is_uv && iv < 0) {
        // Negating in unsigned arithmetic also works for the smallest IV, whose magnitude no IV
        // can hold.
        uv = 0 - (UV)iv;
        sign = true;
    } else if (!is_uv) {
        uv = (UV)iv;
    }
    // Two digits a step: half the divisions.
    static constexpr char pairs[] = "0001020304050607080910111213141516171819"
                                    "2021222324252627282930313233343536373839"
                                    "4041424344454647484950515253545556575859"
                                    "6061626364656667686970717273747576777879"
                                    "8081828384858687888990919293949596979899";
    // 12345 writes 45, then 23, and leaves 1 for the single digit below.
    while (uv >= 100) {
        const unsigned r = (unsigned)(uv % 100);
        uv /= 100;
        ptr -= 2;
        memcpy(ptr, pairs + 2 * r, 2);
    }
    if (uv >= 10) {
        ptr -= 2;
        memcpy(ptr, pairs + 2 * uv, 2);
    } else {
        *--ptr = (char)('0' + uv);
    }
    if (sign)
        *--ptr = '-';
    return ptr;
}

// Doubles are shown with 15 significant digits in the shortest %g style.
inline int S_format_nv(char *buf, size_t size, NV nv) {
    return snprintf(buf, size, "%.15g", nv);
}

// The overloaded result of a reference for a conversion, or NULL.
SV *S_ref_overloaded(SV *sv, int method) {
    if (sv_is_overloaded_ref(sv)) {
        SV *tmp = Zorv_amagic_call(sv, &ZV_sv_undef, method, AMGopt_NO_RIGHT | AMGopt_UNARY);
        // An overload that returns a reference to the same referent is ignored. Converting it
        // would call the overload again without end.
        if (tmp && (!SvROK(tmp) || SvRV(tmp) != SvRV(sv)))
            return tmp;
    }
    return nullptr;
}

// The text of a reference: the overloaded string, the pattern text, or
// [CLASS=]TYPE(0xADDR) in a buffer released with the current scope.
char *S_ref_2pv(SV *sv, STRLEN *lp, I32 flags) {
    if (SV *tmp = S_ref_overloaded(sv, AMG_STRING)) {
        // The caller may not run tmp's magic, which would tell that the text is tainted.
        if (ZV_tainting && SvMAGICAL(tmp) && Zorv_sv_tainted(tmp))
            ZV_tainted = 1;
        STRLEN len;
        char *pv;
        if (SvPOK(tmp)) {
            pv = SvPVX(tmp);
            len = SvCUR(tmp);
        } else {
            pv = Zorv_sv_2pv_flags(tmp, &len, flags);
        }
        // The encoding is noted on the reference itself, because callers such as Zorv_sv_copypv
        // read SvUTF8 from the value they passed in.
        if (SvUTF8(tmp))
            SvFLAGS(sv) |= SVf_UTF8;
        else
            SvFLAGS(sv) &= ~SVf_UTF8;
        if (lp)
            *lp = len;
        return pv;
    }
    SV *referent = SvRV(sv);
    if (!referent) {
        char *buf = (char *)Zorv_safesysmalloc(8);
        memcpy(buf, "NULLREF", 8);
        Zorv_save_freepv(buf);
        if (lp)
            *lp = 7;
        return buf;
    }
    if (SvTYPE(referent) == SVt_REGEXP) {
        if (SvUTF8(referent))
            SvFLAGS(sv) |= SVf_UTF8;
        else
            SvFLAGS(sv) &= ~SVf_UTF8;
        ZV_reginterp_cnt += (I32)RX_CODE_BLOCKS(referent);
        if (lp)
            *lp = SvCUR(referent);
        return SvPVX(referent);
    }
    const char *type = Zorv_sv_reftype(referent, 0);
    const STRLEN typelen = strlen(type);
    const char *klass = nullptr;
    STRLEN klasslen = 0;
    // Room for the type, "(0x", up to 16 hexadecimal digits, the closing parenthesis and the NUL.
    STRLEN size = typelen + 3 + 16 + 2;
    if (SvOBJECT(referent)) {
        const HEK *name = HvNAME_HEK(SvSTASH(referent));
        if (name) {
            klass = HEK_KEY(name);
            klasslen = (STRLEN)HEK_LEN(name);
            if (HEK_FLAGS(name) & HVhek_UTF8)
                SvFLAGS(sv) |= SVf_UTF8;
            else
                SvFLAGS(sv) &= ~SVf_UTF8;
        } else {
            klass = "__ANON__";
            klasslen = 8;
        }
        size += klasslen + 1;
    }
    char *buffer = (char *)Zorv_safesysmalloc(size);
    char *const end = buffer + size;
    // Filled from the end because the number of address digits is not known beforehand. A HASH of
    // class Foo at 0x120 gives "Foo=HASH(0x120)".
    char *p = end;
    *--p = '\0';
    *--p = ')';
    UV addr = (UV)(uintptr_t)referent;
    do {
        *--p = ZV_hexdigit[addr & 15];
        addr >>= 4;
    } while (addr);
    *--p = 'x';
    *--p = '0';
    *--p = '(';
    p -= typelen;
    memcpy(p, type, typelen);
    if (klass) {
        *--p = '=';
        p -= klasslen;
        memcpy(p, klass, klasslen);
    }
    // p may point past the start of the allocation, so the buffer and not p is handed over for
    // release.
    Zorv_save_freepv(buffer);
    if (lp)
        *lp = (STRLEN)(end - 1 - p);
    return p;
}

// No string form: a glob's name, or the empty string of an undefined value.
char *S_no_string(SV *sv, STRLEN *lp, I32 flags) {
    if (isGV_with_GP(sv)) {
        GV *gv = (GV *)sv;
        const U32 wasfake = SvFLAGS(gv) & SVf_FAKE;
        // The name lives in a mortal, so the pointer returned is good only as long as that
        // temporary.
        SV *buffer = Zorv_sv_newmortal();
        SvFLAGS(gv) &= ~SVf_FAKE;
        Zorv_gv_efullname4(buffer, gv, "*", true);
        // wasfake is either the flag or 0, so this restores exactly the earlier state.
        SvFLAGS(gv) |= wasfake;
        if (SvPOK(buffer)) {
            if (lp)
                *lp = SvCUR(buffer);
            return SvPVX(buffer);
        }
        if (lp)
            *lp = 0;
        return (char *)"";
    }
    if (lp)
        *lp = 0;
    // Comes before the warning and the upgrade, so a caller that asks for NULL leaves the value
    // untouched.
    if (flags & SVopt_UNDEF_RETURNS_NULL)
        return nullptr;
    if (!ZV_localizing && !(SvFLAGS(sv) & SVs_PADTMP))
        S_uninit(sv);
    if (SvTYPE(sv) < SVt_PV)
        Zorv_sv_upgrade(sv, SVt_PV);
    return (char *)"";
}

// The truth of an overload result: its public forms first.
bool S_plain_true(SV *sv) {
    if (SvPOK(sv)) {
        const STRLEN len = SvCUR(sv);
        // Of the strings only "" and "0" are false; "00" and "0.0" are true.
        return SvANY(sv) && SvPVX(sv) && (len > 1 || (len == 1 && *SvPVX(sv) != '0'));
    }
    if (SvIOK(sv))
        return SvIVX(sv) != 0;
    if (SvNOK(sv))
        return SvNVX(sv) != 0.0;
    // Covers what has no public form, including a returned reference, whose own overload is then
    // consulted.
    return Zorv_sv_2bool(sv);
}

char *S_2pv_general(SV *sv, STRLEN *lp, I32 flags);

} // namespace

extern "C" {

char *Zorv_sv_2pv_flags(SV *sv, STRLEN *lp, I32 flags) {
    // A value that has its string and no get-magic needs no frame.
    if (ZORV_LIKELY(sv && (SvFLAGS(sv) & (SVp_POK | SVs_GMG)) == SVp_POK)) {
        if (lp)
            *lp = SvCUR(sv);
        return SvPVX(sv);
    }
    return S_2pv_general(sv, lp, flags);
}

} // extern "C"

namespace {

[[gnu::noinline]] char *S_2pv_general(SV *sv, STRLEN *lp, I32 flags) {
    if (!sv) {
        if (lp)
            *lp = 0;
        return (char *)"";
    }
    if (SvGMAGICAL(sv)) {
        if (flags & SVopt_GET_MAGIC)
            Zorv_mg_get(sv);
        // Tested after the magic has run, since Zorv_mg_get may have changed the value and its
        // flags.
        if (SvPOKp(sv)) {
            if (lp)
                *lp = SvCUR(sv);
            return SvPVX(sv);
        }
        if (SvIOKp(sv) || SvNOKp(sv)) {
            char buf[64];
            const int n =
                SvIOKp(sv)
                    ? (SvIsUV(sv) ? snprintf(buf, sizeof buf, "%lu", (unsigned long)SvUVX(sv))
                                  : snprintf(buf, sizeof buf, "%ld", (long)SvIVX(sv)))
                    : S_format_nv(buf, sizeof buf, SvNVX(sv));
            if (SvTYPE(sv) < SVt_PV)
                Zorv_sv_upgrade(sv, SVt_PV);
            char *s = Zorv_sv_grow(sv, (STRLEN)n + 1);
            memcpy(s, buf, (size_t)n + 1);
            SvCUR(sv) = (STRLEN)n;
            // Only the private flag is set here. The fast path does not accept a value with
            // get-magic, so the next call comes through here again.
            SvFLAGS(sv) |= SVp_POK;
            if (lp)
                *lp = (STRLEN)n;
            return s;
        }
        if (SvROK(sv))
            return S_ref_2pv(sv, lp, flags);
        return S_no_string(sv, lp, flags);
    }
    // A value that already has its string is never converted again.
    if (SvPOKp(sv)) {
        if (lp)
            *lp = SvCUR(sv);
        return SvPVX(sv);
    }
    if (SvTHINKFIRST(sv)) {
        if (SvROK(sv))
            return S_ref_2pv(sv, lp, flags);
        if (SvREADONLY(sv) && !SvOK(sv)) {
            if (lp)
                *lp = 0;
            if (flags & SVopt_UNDEF_RETURNS_NULL)
                return nullptr;
            S_uninit(sv);
            return (char *)"";
        }
    }
    STRLEN len;
    // A public integer comes first. An integer that is merely private gives way to a double, so
    // 1.5 with a cached 1 still prints as 1.5.
    if (SvIOK(sv) || (SvIOKp(sv) && !SvNOKp(sv))) {
        if (SvTYPE(sv) < SVt_PVIV)
            Zorv_sv_upgrade(sv, SVt_PVIV);
        char buf[24];
        char *ebuf;
        const char *ptr = S_uiv_2buf(buf, SvIVX(sv), SvUVX(sv), SvIsUV(sv), &ebuf);
        len = (STRLEN)(ebuf - ptr);
        char *s = sv_room(sv, len + 1);
        memcpy(s, ptr, len);
        s[len] = '\0';
    } else if (SvNOKp(sv)) {
        // snprintf may change errno, and reading a value as a string should not disturb it for the
        // caller.
        const int olderrno = errno;
        if (SvTYPE(sv) < SVt_PVNV)
            Zorv_sv_upgrade(sv, SVt_PVNV);
        // The longest result, such as "-1.23456789012345e-308", has 22 characters and a NUL.
        char *s = Zorv_sv_grow(sv, 35);
        len = (STRLEN)S_format_nv(s, SvLEN(sv), SvNVX(sv));
        errno = olderrno;
    } else {
        return S_no_string(sv, lp, flags);
    }
    SvCUR(sv) = len;
    // From now on the stored text is returned without a look at the number, so code that changes
    // the number must clear these flags.
    SvFLAGS(sv) |= SVf_POK | SVp_POK;
    if (lp)
        *lp = len;
    return SvPVX(sv);
}

} // namespace

extern "C" {

void Zorv_sv_copypv(SV *dsv, SV *ssv) {
    STRLEN len;
    const char *s;
    if (SvPOK(ssv)) {
        s = SvPVX_const(ssv);
        len = SvCUR(ssv);
    } else {
        s = Zorv_sv_2pv_flags(ssv, &len, SVopt_GET_MAGIC | SVopt_CONST_RETURN);
    }
    Zorv_sv_setpvn(dsv, s, len);
    // Read after the conversion, which may itself have set or cleared the flag on ssv.
    if (SvUTF8(ssv))
        SvFLAGS(dsv) |= SVf_UTF8;
    else
        SvFLAGS(dsv) &= ~SVf_UTF8;
}

bool Zorv_sv_2bool(SV *sv) {
    if (SvGMAGICAL(sv))
        Zorv_mg_get(sv);
    // For an SVt_BIND value it is the bound value that decides whether there is something defined.
    const SV *defined = SvTYPE(sv) == SVt_BIND ? sv->sv_u.svu_bind : sv;
    if (!defined || !SvOK(defined))
        return false;
    if (SvROK(sv)) {
        if (SV *tmp = S_ref_overloaded(sv, AMG_BOOL))
            return S_plain_true(tmp);
        return SvRV(sv) != nullptr;
    }
    // The string outranks the numbers: "0.0" is true here, while the double 0.0 without a string
    // is false.
    if (SvPOKp(sv)) {
        if (!SvANY(sv) || !SvPVX(sv))
            return false;
        const U8 *s = (const U8 *)SvPVX(sv);
        // A first byte above '0' settles it without the length. What remains is "", "0" and text
        // starting with a lower byte: a single space is true, as is "00".
        if (*s > '0')
            return true;
        const STRLEN len = SvCUR(sv);
        return len > 1 || (len == 1 && *s != '0');
    }
    if (SvIOKp(sv))
        return SvIVX(sv) != 0;
    if (SvNOKp(sv))
        return SvNVX(sv) != 0.0;
    // With no string or number left to judge, a glob is true and other values are false.
    return isGV_with_GP(sv);
}

} // extern "C"
