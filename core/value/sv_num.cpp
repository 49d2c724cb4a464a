// Numeric setters and the integer and double conversions.
#include <ctype.h>
#include <math.h>

#include "value/sv_inline.h"

namespace {

// Globs and aggregates hold no number of their own.
inline bool S_cannot_coerce(SV *sv) {
    // The second test relies on the declared order of the types, where everything from SVt_PVAV to
    // SVt_PVIO is refused. A glob is caught by isGV_with_GP because its type need not lie in that
    // range.
    svtype t = SvTYPE(sv);
    return isGV_with_GP(sv) || (t >= SVt_PVAV && t <= SVt_PVIO);
}

// ZV_op is null when no operation is running, so croak messages get a fixed text instead of
// reading through a null pointer.
const char *S_current_op_desc() {
    return ZV_op ? OP_DESC(ZV_op) : "(unknown)";
}
const char *S_current_op_name() {
    return ZV_op ? OP_NAME(ZV_op) : "(unknown)";
}

// Aggregates, code and handles have no slots for cached number forms.
inline bool S_has_number_slots(const SV *sv) {
    // Also an ordering test: a type added to the enumeration before SVt_PVAV would be treated as
    // having both number slots.
    return SvTYPE(sv) < SVt_PVAV;
}

inline bool S_in_bytes() {
    return ZV_curcop && (ZV_curcop->cop_hints & HINT_BYTES);
}

// Both powers are exact as doubles, while IV_MAX and UV_MAX round up when converted, so range
// tests use these instead.
constexpr NV S_two_63 = 9223372036854775808.0;
constexpr NV S_two_64 = 18446744073709551616.0;
// From 2^53 upwards neighbouring integers can share one double, so below this limit an integer and
// its double are interchangeable.
constexpr UV S_uv_two_53 = (UV)1 << 53;
constexpr UV S_uv_two_63 = (UV)1 << 63;

// The "isn't numeric" warning, with the string shown in a printable form.
void S_not_a_number(SV *sv) {
    // One round of the loop writes at most four bytes, as in "M-^A". It starts no later than index
    // 55, so the text ends by 59, and three dots and the NUL still fit in 64.
    char tmpbuf[64];
    const char *pv;
    if (SvUTF8(sv) && !S_in_bytes()) {
        // The display text lives in a temporary scalar, so pv stays valid until the warning below
        // has used it.
        SV *dsv = Zorv_newSVpvn_flags("", 0, SVs_TEMP);
        pv = Zorv_sv_uni_display(dsv, sv, 10, 0);
    } else {
        char *d = tmpbuf;
        const char *const limit = tmpbuf + sizeof(tmpbuf) - 8;
        // Without a string form the range is empty, and the warning shows an empty argument.
        const char *s = SvPOKp(sv) ? SvPVX_const(sv) : "";
        const char *const end = SvPOKp(sv) ? s + SvCUR(sv) : s;
        for (; s < end && d < limit; s++) {
            int ch = (U8)*s;
            // A high byte becomes "M-" and its low seven bits, which then go through the switch.
            // Byte 0x8A gives 0x0A, so it is shown as "M-\n".
            if ((ch & 128) && !isprint(ch)) {
                *d++ = 'M';
                *d++ = '-';
                ch &= 127;
            }
            switch (ch) {
            case '\n':
                *d++ = '\\';
                *d++ = 'n';
                break;
            case '\r':
                *d++ = '\\';
                *d++ = 'r';
                break;
            case '\f':
                *d++ = '\\';
                *d++ = 'f';
                break;
            case '\\':
                *d++ = '\\';
                *d++ = '\\';
                break;
            case '\0':
                *d++ = '\\';
                *d++ = '0';
                break;
            default:
                // Other control characters take caret form by flipping bit 64: 0x01 becomes "^A"
                // and 0x7F becomes "^?".
                if (isprint(ch)) {
                    *d++ = (char)ch;
                } else {
                    *d++ = '^';
                    *d++ = (char)(toupper(ch) ^ 64);
                }
            }
        }
        // Source bytes left over mean the limit stopped the loop, and the dots show that the text
        // was cut.
        if (s < end) {
            *d++ = '.';
            *d++ = '.';
            *d++ = '.';
        }
        *d = '\0';
        pv = tmpbuf;
    }
    if (ZV_op)
        Zorv_warner(ZORV_WARN_NUMERIC, "Argument \"%s\" isn't numeric in %s", pv, OP_DESC(ZV_op));
    else
        Zorv_warner(ZORV_WARN_NUMERIC, "Argument \"%s\" isn't numeric", pv);
}

// A real glob used as a number warns with its full name.
void S_glob_2number(GV *gv) {
    if (!Zorv_ckwarn(ZORV_WARN_NUMERIC))
        return;
    // The SVf_FAKE bit is off just while the name is written. It is saved first, so the glob
    // leaves with the flag it came with.
    const U32 wasfake = SvFLAGS(gv) & SVf_FAKE;
    SV *buffer = Zorv_sv_newmortal();
    SvFLAGS(gv) &= ~SVf_FAKE;
    Zorv_gv_efullname4(buffer, gv, "*", true);
    SvFLAGS(gv) |= wasfake;
    S_not_a_number(buffer);
}

inline void S_uninit(SV *sv) {
    if (Zorv_ckwarn(ZORV_WARN_UNINITIALIZED))
        Zorv_report_uninit(sv);
}

// The overloaded numeric value of a reference, or NULL when its number is the
// referent's address.
SV *S_ref_numeric(SV *sv) {
    // A result that refers to the same referent counts as no overload. Converting it would call
    // the same overload again and recurse without end.
    if (sv_is_overloaded_ref(sv)) {
        SV *tmp = Zorv_amagic_call(sv, &ZV_sv_undef, AMG_NUMERIC, AMGopt_NO_RIGHT | AMGopt_UNARY);
        if (tmp && (!SvROK(tmp) || SvRV(tmp) != SvRV(sv)))
            return tmp;
    }
    return nullptr;
}

IV S_ref_iv(SV *sv) {
    // The overload may return a string or another reference, which the full conversion then
    // resolves in turn.
    if (SV *tmp = S_ref_numeric(sv))
        return SvIOK(tmp) ? SvIVX(tmp) : Zorv_sv_2iv_flags(tmp, SVopt_GET_MAGIC);
    // The address passes through the unsigned type, so a high address keeps its bit pattern when
    // it turns into an IV.
    return (IV)(UV)(uintptr_t)SvRV(sv);
}

UV S_ref_uv(SV *sv) {
    if (SV *tmp = S_ref_numeric(sv))
        return SvIOK(tmp) ? SvUVX(tmp) : Zorv_sv_2uv_flags(tmp, SVopt_GET_MAGIC);
    return (UV)(uintptr_t)SvRV(sv);
}

NV S_ref_nv(SV *sv) {
    if (SV *tmp = S_ref_numeric(sv))
        return SvNOK(tmp) ? SvNVX(tmp) : Zorv_sv_2nv(tmp);
    return (NV)(UV)(uintptr_t)SvRV(sv);
}

// The integer of a get-magical string, computed without caching anything.
UV S_magic_string_int(SV *sv, bool is_unsigned) {
    UV value = 0;
    const int t = Zorv_grok_number(SvPVX_const(sv), SvCUR(sv), &value);
    // The shortcut needs a whole number that fits a UV. Anything else, including a value outside
    // the wanted signed range, is parsed as a double and cast.
    if ((t & (GROK_IN_UV | GROK_NOT_INT)) == GROK_IN_UV) {
        if (t & GROK_NEG) {
            // Negation is done modulo 2^64: for "-5" this returns 2^64 - 5, which the signed
            // caller casts back to -5. A magnitude of exactly 2^63 or more takes the double path
            // below.
            if (value < S_uv_two_63)
                return 0 - value;
        } else if (is_unsigned || value <= (UV)IV_MAX) {
            return value;
        }
    }
    // Zero from the scan means that the text is no number. The conversion still goes on after the
    // warning.
    if (!t && Zorv_ckwarn(ZORV_WARN_NUMERIC))
        S_not_a_number(sv);
    const NV nv = Zorv_my_atof(SvPVX_const(sv));
    return is_unsigned ? Zorv_cast_uv(nv) : (UV)Zorv_cast_iv(nv);
}

// A double whose magnitude is at least 2^53.
void S_sv_2iuv_non_preserve(SV *sv) {
    const NV nv = SvNVX(sv);
    // The integer starts out private, meaning cached but perhaps inexact. The branches below make
    // it public where it equals the double.
    SvFLAGS(sv) |= SVp_IOK | SVf_NOK | SVp_NOK;
    // Values outside the 64-bit range are clamped and their integer stays private, so the double
    // remains the public number.
    if (nv < -S_two_63) {
        SvIVX(sv) = IV_MIN;
    } else if (nv > S_two_64) {
        SvFLAGS(sv) |= SVf_IVisUV;
        SvUVX(sv) = UV_MAX;
    } else if (nv <= (NV)IV_MAX) {
        SvIVX(sv) = Zorv_cast_iv(nv);
        if ((NV)SvIVX(sv) == nv)
            SvFLAGS(sv) |= SVf_IOK | SVp_IOK;
    } else {
        SvFLAGS(sv) |= SVf_IVisUV;
        SvUVX(sv) = Zorv_cast_uv(nv);
        // UV_MAX converts to 2^64 as a double, so it would compare equal to a double of 2^64,
        // which no UV can hold. It is therefore excluded.
        if ((NV)SvUVX(sv) == nv && SvUVX(sv) != UV_MAX)
            SvFLAGS(sv) |= SVf_IOK | SVp_IOK;
    }
}

// The integer slot of a double, in a body that has one.
inline void S_nv_2iuv(SV *sv) {
    SvFLAGS(sv) |= SVp_IOK;
    const NV nv = SvNVX(sv);
    if (nv < S_two_63) {
        // Casting a double below -2^63 to IV is undefined in C++, hence the clamp before the cast.
        const IV iv = nv < -S_two_63 ? IV_MIN : (IV)nv;
        SvIVX(sv) = iv;
        // The magnitude is taken in unsigned arithmetic because negating IV_MIN as a signed value
        // would overflow.
        const UV mag = iv < 0 ? 0 - (UV)iv : (UV)iv;
        // 3.0 gives a public integer 3. 3.7 gives a private 3, because the round trip does not
        // restore 3.7, so later code still sees the double as the real value.
        if (nv == (NV)iv && mag < S_uv_two_53 && SvNOK(sv))
            SvFLAGS(sv) |= SVf_IOK | SVp_IOK;
    } else {
        // 2^63 and above, or NaN
        const UV uv = Zorv_cast_uv(nv);
        SvFLAGS(sv) |= SVf_IVisUV;
        SvUVX(sv) = uv;
        if (nv == (NV)uv && uv < S_uv_two_53 && SvNOK(sv))
            SvFLAGS(sv) |= SVf_IOK;
    }
}

// Fills the integer slot from the double or string form; true when the value
// is undefined (or a glob) and the caller must give 0.
bool S_sv_2iuv_common(SV *sv) {
    // A cached double takes precedence over the string, so the text is not scanned again.
    if (SvNOKp(sv) && S_has_number_slots(sv)) {
        // A plain SVt_NV body has no integer slot, so it must grow before S_nv_2iuv writes one.
        if (SvTYPE(sv) == SVt_NV)
            Zorv_sv_upgrade(sv, SVt_PVNV);
        S_nv_2iuv(sv);
        return false;
    }
    if (SvPOKp(sv) && SvLEN(sv) && S_has_number_slots(sv)) {
        UV value = 0;
        const int t = Zorv_grok_number(SvPVX_const(sv), SvCUR(sv), &value);
        // GROK_IN_UV together with GROK_NOT_INT means that the integer part fits but the text
        // holds more, so a double is needed as well.
        const bool is_int = (t & (GROK_IN_UV | GROK_NOT_INT)) == GROK_IN_UV;
        if (is_int) {
            // A whole number needs just the integer slot. Other text needs the larger body with
            // the double slot, which is written further down.
            if (SvTYPE(sv) < SVt_PVIV)
                Zorv_sv_upgrade(sv, SVt_PVIV);
            // This is provisional: a negative number below IV_MIN takes the public flag away
            // again.
            SvFLAGS(sv) |= SVf_IOK | SVp_IOK;
        } else if (SvTYPE(sv) < SVt_PVNV) {
            Zorv_sv_upgrade(sv, SVt_PVNV);
        }
        if (t & GROK_IN_UV) {
            SvFLAGS(sv) |= SVp_IOK;
            if (t & GROK_NEG) {
                // For "-9223372036854775809" the magnitude exceeds 2^63, so the double becomes the
                // public form and IV_MIN is a private clamp. At exactly 2^63 the other branch
                // yields IV_MIN without loss.
                if (value > S_uv_two_63) {
                    // The body may have been upgraded just to SVt_PVIV above, which has no place
                    // for the double.
                    if (SvTYPE(sv) < SVt_PVNV)
                        Zorv_sv_upgrade(sv, SVt_PVNV);
                    SvNVX(sv) = -(NV)value;
                    SvIVX(sv) = IV_MIN;
                    SvFLAGS(sv) =
                        (SvFLAGS(sv) & ~(SVf_IOK | SVf_IVisUV)) | SVf_NOK | SVp_NOK | SVp_IOK;
                } else {
                    SvIVX(sv) = (IV)(0 - value);
                }
            } else if (value > (UV)IV_MAX) {
                SvFLAGS(sv) |= SVf_IVisUV;
                SvUVX(sv) = value;
            } else {
                SvIVX(sv) = (IV)value;
            }
            // For a whole number the integer slot is complete, and no double is computed or
            // cached.
            if (is_int)
                return false;
        }
        SvNVX(sv) = Zorv_my_atof(SvPVX_const(sv));
        if (!t && Zorv_ckwarn(ZORV_WARN_NUMERIC))
            S_not_a_number(sv);
        // The integer part was already stored from the digits, so just the double is added. A scan
        // value of 12 for "12.7" leaves a private 12 beside a public 12.7.
        if ((t & (GROK_IN_UV | GROK_NOT_INT)) == (GROK_IN_UV | GROK_NOT_INT)) {
            SvFLAGS(sv) |= SVf_NOK | SVp_NOK;
        } else if (Zorv_cast_uv(fabs(SvNVX(sv))) < S_uv_two_53) {
            // Text the scan could not hold as an integer gets one from its double. A result of
            // 1000.0 survives the round trip and is public too, while 0.5 leaves a private 0.
            SvFLAGS(sv) |= SVp_IOK | SVf_NOK | SVp_NOK;
            SvIVX(sv) = Zorv_cast_iv(SvNVX(sv));
            if ((NV)SvIVX(sv) == SvNVX(sv))
                SvFLAGS(sv) |= SVf_IOK | SVp_IOK;
        } else {
            S_sv_2iuv_non_preserve(sv);
        }
        // For non-numeric text the public flags go but the private ones stay. The string remains
        // the real value, and the cached zero keeps the warning from repeating on the next
        // conversion.
        if (!t)
            SvFLAGS(sv) &= ~(SVf_IOK | SVf_NOK);
        return false;
    }
    if (isGV_with_GP(sv)) {
        S_glob_2number((GV *)sv);
        return true;
    }
    // Temporaries of the pad and values being localized are left out of the undefined-value
    // report.
    if (!(SvFLAGS(sv) & SVs_PADTMP) && !ZV_localizing)
        S_uninit(sv);
    // The body grows to hold an integer, but no value flag is set, so the scalar stays undefined.
    if (SvTYPE(sv) < SVt_IV)
        Zorv_sv_upgrade(sv, SVt_IV);
    return true;
}

// Get-magic runs on get-magical values; a search object is read the same way.
inline bool S_read_uncached(const SV *sv) {
    // Nothing is cached for such values, since the next read may give a different result.
    return SvGMAGICAL(sv) || (SvTYPE(sv) == SVt_PVGV && (SvFLAGS(sv) & SVf_VALID));
}

// Normalises a value before a conversion; true when it is a read-only undefined
// value (already reported) whose number is 0.
bool S_normalise_for_number(SV *sv) {
    // The string buffer is shared, so the scalar is detached from it before number forms are
    // cached.
    if (SvIsSHAREDKEY(sv))
        Zorv_sv_force_normal_flags(sv, 0);
    // A read-only undefined value must stop here, because the normal path could upgrade its body.
    if (SvREADONLY(sv) && !SvOK(sv)) {
        S_uninit(sv);
        return true;
    }
    return false;
}

} // namespace

extern "C" {

void Zorv_sv_setiv(SV *sv, IV num) {
    // References and other special states are dealt with first, so that the switch sees a type it
    // can overwrite.
    SV_CHECK_THINKFIRST(sv, SVopt_WILL_OVERWRITE);
    switch (SvTYPE(sv)) {
    case SVt_NULL:
        // The bodyless integer, as the upgrade would make it.
        SvFLAGS(sv) = (SvFLAGS(sv) & ~(U32)SVTYPEMASK) | SVt_IV;
        SvANY(sv) = zorv_iv_body_of(sv);
        break;
    // The bare double and bare string bodies have no integer slot, so they change type before the
    // store.
    case SVt_NV:
        Zorv_sv_upgrade(sv, SVt_IV);
        break;
    case SVt_PV:
        Zorv_sv_upgrade(sv, SVt_PVIV);
        break;
    default:
        if (S_cannot_coerce(sv))
            Zorv_croak("Can't coerce %s to integer in %s", Zorv_sv_reftype(sv, 0),
                       S_current_op_desc());
        break;
    }
    // Flags for older forms are cleared so that a stale string or double is not read in place of
    // the new integer.
    SvIOK_only(sv);
    SvIVX(sv) = num;
    taint_value(sv);
}

void Zorv_sv_setuv(SV *sv, UV num) {
    // Values that fit an IV are stored as signed, so the setter uses the unsigned mark just for
    // numbers above IV_MAX.
    if (num <= (UV)IV_MAX) {
        Zorv_sv_setiv(sv, (IV)num);
        return;
    }
    // Storing 0 first does the type checks, the upgrade and the flag reset. The real value and its
    // unsigned mark then go on top, so the order matters.
    Zorv_sv_setiv(sv, 0);
    SvFLAGS(sv) |= SVf_IVisUV;
    SvUVX(sv) = num;
}

void Zorv_sv_setnv(SV *sv, NV num) {
    SV_CHECK_THINKFIRST(sv, SVopt_WILL_OVERWRITE);
    switch (SvTYPE(sv)) {
    // The smallest type with a double slot is chosen: types with a string part need SVt_PVNV, the
    // others SVt_NV.
    case SVt_NULL:
    case SVt_IV:
        Zorv_sv_upgrade(sv, SVt_NV);
        break;
    case SVt_PV:
    case SVt_PVIV:
        Zorv_sv_upgrade(sv, SVt_PVNV);
        break;
    default:
        if (S_cannot_coerce(sv))
            Zorv_croak("Can't coerce %s to number in %s", Zorv_sv_reftype(sv, 0),
                       S_current_op_name());
        break;
    }
    SvNVX(sv) = num;
    SvNOK_only(sv);
    taint_value(sv);
}

void Zorv_sv_setiv_mg(SV *sv, IV num) {
    // Set-magic runs after the store so that its handlers see the new value.
    Zorv_sv_setiv(sv, num);
    set_magic(sv);
}

void Zorv_sv_setuv_mg(SV *sv, UV num) {
    Zorv_sv_setuv(sv, num);
    set_magic(sv);
}

void Zorv_sv_setnv_mg(SV *sv, NV num) {
    Zorv_sv_setnv(sv, num);
    set_magic(sv);
}

IV Zorv_sv_2iv_flags(SV *sv, I32 flags) {
    if (!sv)
        return 0;
    // A plain double asked for its integer the first time: the common case.
    if ((SvFLAGS(sv) & (SVp_IOK | SVp_NOK | SVs_GMG | SVf_THINKFIRST | SVTYPEMASK)) ==
        (SVp_NOK | SVt_PVNV)) {
        // The mask has ruled out magic, special states and a cached integer, and the type
        // guarantees an integer slot, so no upgrade or check is needed.
        S_nv_2iuv(sv);
        return SvIVX(sv);
    }
    if (S_read_uncached(sv)) {
        // Without SVopt_GET_MAGIC the caller gets the value as last fetched.
        if ((flags & SVopt_GET_MAGIC) && SvGMAGICAL(sv))
            Zorv_mg_get(sv);
        if (SvIOKp(sv))
            return SvIVX(sv);
        if (SvNOKp(sv))
            return Zorv_cast_iv(SvNVX(sv));
        if (SvPOKp(sv) && SvLEN(sv))
            return (IV)S_magic_string_int(sv, false);
        // A value with none of these forms falls through to the shared conversion below, which
        // reports it as undefined.
        if (SvROK(sv))
            return S_ref_iv(sv);
    } else if (SvTHINKFIRST(sv)) {
        if (SvROK(sv))
            return S_ref_iv(sv);
        if (S_normalise_for_number(sv))
            return 0;
    }
    // A private integer is enough to skip the conversion, so a string is parsed just once.
    if (!SvIOKp(sv) && S_sv_2iuv_common(sv))
        return 0;
    // An unsigned value above IV_MAX keeps its bits and reads as negative: UV_MAX gives -1.
    return SvIsUV(sv) ? (IV)SvUVX(sv) : SvIVX(sv);
}

UV Zorv_sv_2uv_flags(SV *sv, I32 flags) {
    if (!sv)
        return 0;
    if (S_read_uncached(sv)) {
        if ((flags & SVopt_GET_MAGIC) && SvGMAGICAL(sv))
            Zorv_mg_get(sv);
        if (SvIOKp(sv))
            return SvUVX(sv);
        if (SvNOKp(sv))
            return Zorv_cast_uv(SvNVX(sv));
        if (SvPOKp(sv) && SvLEN(sv))
            return S_magic_string_int(sv, true);
        if (SvROK(sv))
            return S_ref_uv(sv);
    } else if (SvTHINKFIRST(sv)) {
        if (SvROK(sv))
            return S_ref_uv(sv);
        if (S_normalise_for_number(sv))
            return 0;
    }
    if (!SvIOKp(sv) && S_sv_2iuv_common(sv))
        return 0;
    // A negative integer wraps: -1 becomes UV_MAX.
    return SvIsUV(sv) ? SvUVX(sv) : (UV)SvIVX(sv);
}

NV Zorv_sv_2nv(SV *sv) {
    if (!sv)
        return 0.0;
    // A plain signed integer asked for its double the first time: the common case.
    if ((SvFLAGS(sv) & (SVp_IOK | SVp_NOK | SVf_IVisUV | SVs_GMG | SVf_THINKFIRST | SVTYPEMASK)) ==
        (SVp_IOK | SVt_PVNV)) {
        const NV nv = (NV)SvIVX(sv);
        SvNVX(sv) = nv;
        // Only IV_MAX rounds up to 2^63, which reads back as IV_MIN.
        const IV back = nv < S_two_63 ? (IV)nv : IV_MIN;
        // For 9007199254740993, which is 2^53 + 1, the double is 9007199254740992. The round trip
        // fails, so the double stays private and the integer remains the exact form.
        SvFLAGS(sv) |= back == SvIVX(sv) ? SVf_NOK | SVp_NOK : SVp_NOK;
        return nv;
    }
    if (S_read_uncached(sv)) {
        if (SvGMAGICAL(sv))
            Zorv_mg_get(sv);
        if (SvNOKp(sv))
            return SvNVX(sv);
        // Text is parsed as a double when no integer is cached. The scan above the parse serves
        // just to decide on the warning, so it asks for no value.
        if (SvPOKp(sv) && SvLEN(sv) && !SvIOKp(sv)) {
            if (Zorv_ckwarn(ZORV_WARN_NUMERIC) &&
                !Zorv_grok_number(SvPVX_const(sv), SvCUR(sv), nullptr))
                S_not_a_number(sv);
            return Zorv_my_atof(SvPVX_const(sv));
        }
        if (SvIOKp(sv))
            return SvIsUV(sv) ? (NV)SvUVX(sv) : (NV)SvIVX(sv);
        if (SvROK(sv))
            return S_ref_nv(sv);
        goto no_number;
    }
    if (SvTHINKFIRST(sv)) {
        if (SvROK(sv))
            return S_ref_nv(sv);
        if (S_normalise_for_number(sv))
            return 0.0;
    }
    if (!S_has_number_slots(sv))
        goto no_number;
    // The double slot must exist before anything is stored. Types that already carry a string go
    // straight to SVt_PVNV.
    if (SvTYPE(sv) < SVt_NV)
        Zorv_sv_upgrade(sv, SVt_NV);
    else if (SvTYPE(sv) < SVt_PVNV)
        Zorv_sv_upgrade(sv, SVt_PVNV);

    if (SvNOKp(sv))
        return SvNVX(sv);
    if (SvIOKp(sv)) {
        if (SvIsUV(sv)) {
            SvNVX(sv) = (NV)SvUVX(sv);
            if (SvIOK(sv)) {
                // UV_MAX rounds up to 2^64, and a clamping cast could bring it back unchanged, so
                // it is excluded by hand.
                const bool exact = SvUVX(sv) != UV_MAX && Zorv_cast_uv(SvNVX(sv)) == SvUVX(sv);
                SvFLAGS(sv) |= exact ? SVf_NOK | SVp_NOK : SVp_NOK;
                return SvNVX(sv);
            }
        } else {
            SvNVX(sv) = (NV)SvIVX(sv);
        }
        SvFLAGS(sv) |= Zorv_cast_iv(SvNVX(sv)) == SvIVX(sv) ? SVf_NOK | SVp_NOK : SVp_NOK;
        return SvNVX(sv);
    }
    if (SvPOKp(sv) && SvLEN(sv)) {
        // The scan also yields the exact integer, which is kept when the double may have lost low
        // digits.
        UV value = 0;
        const int t = Zorv_grok_number(SvPVX_const(sv), SvCUR(sv), &value);
        if (!t && Zorv_ckwarn(ZORV_WARN_NUMERIC))
            S_not_a_number(sv);
        // A whole number below 2^53 is the double of the integer the scan found.
        const NV nv = (t & (GROK_IN_UV | GROK_NOT_INT)) == GROK_IN_UV && value < S_uv_two_53 &&
                              (value || !(t & GROK_NEG))
                          ? ((t & GROK_NEG) ? -(NV)value : (NV)value)
                          : Zorv_my_atof(SvPVX_const(sv));
        SvNVX(sv) = nv;
        // The double alone is cached when it is below 2^53 in magnitude, when no integer fits a
        // UV, or when a negative number lies below IV_MIN.
        if (Zorv_cast_uv(fabs(nv)) < S_uv_two_53 || !(t & GROK_IN_UV) ||
            ((t & GROK_NEG) && value > S_uv_two_63)) {
            SvFLAGS(sv) |= SVf_NOK | SVp_NOK;
        } else {
            // "9007199254740993" rounds to a double ending in 2, so the comparison below fails.
            // The integer becomes public and the double stays private.
            SvFLAGS(sv) |= SVp_NOK | SVp_IOK;
            if (t & GROK_NEG) {
                SvIVX(sv) = (IV)(0 - value);
            } else if (value > (UV)IV_MAX) {
                SvFLAGS(sv) |= SVf_IVisUV;
                SvUVX(sv) = value;
            } else {
                SvIVX(sv) = (IV)value;
            }
            // Text with more than an integer in it keeps both forms private here, since neither is
            // known to be exact.
            if (!(t & GROK_NOT_INT)) {
                if (nv < S_two_63) {
                    if (Zorv_cast_iv(nv) == SvIVX(sv))
                        SvFLAGS(sv) |= SVf_NOK | SVp_NOK;
                } else if (Zorv_cast_uv(nv) == value && SvUVX(sv) != UV_MAX) {
                    SvFLAGS(sv) |= SVf_NOK | SVp_NOK;
                }
                SvFLAGS(sv) |= SVf_IOK | SVp_IOK;
            }
        }
        // As in the integer conversion, the result of non-numeric text is cached but never public.
        if (!t)
            SvFLAGS(sv) &= ~(SVf_IOK | SVf_NOK);
        return nv;
    }

no_number:
    if (isGV_with_GP(sv))
        S_glob_2number((GV *)sv);
    else if (!ZV_localizing && !(SvFLAGS(sv) & SVs_PADTMP))
        S_uninit(sv);
    return 0.0;
}

SV *Zorv_sv_2num(SV *sv) {
    if (!SvROK(sv))
        return sv;
    // An overload may return another overloaded reference, so the chain is followed until it gives
    // a plain value or refers to itself. In the latter case the address is the number.
    while (sv_is_overloaded_ref(sv)) {
        SV *tmp = Zorv_amagic_call(sv, &ZV_sv_undef, AMG_NUMERIC, AMGopt_NO_RIGHT | AMGopt_UNARY);
        if (!tmp || (SvROK(tmp) && SvRV(tmp) == SvRV(sv)))
            break;
        if (!SvROK(tmp))
            return tmp;
        sv = tmp;
    }
    // The new scalar is mortal, so the caller has nothing to release.
    return Zorv_sv_2mortal(Zorv_newSVuv((UV)(uintptr_t)SvRV(sv)));
}

I32 Zorv_looks_like_number(SV *sv) {
    const char *s;
    STRLEN len;
    if (SvPOK(sv)) {
        s = SvPVX_const(sv);
        len = SvCUR(sv);
    } else if (SvPOKp(sv)) {
        // A string that is just privately valid is fetched through the full string conversion,
        // which also runs get-magic.
        s = Zorv_sv_2pv_flags(sv, &len, SVopt_GET_MAGIC | SVopt_CONST_RETURN);
    } else {
        // Without a string the raw flag bits serve as the answer. They are nonzero for a number
        // and zero for an undefined value.
        return (I32)(SvFLAGS(sv) & (SVf_IOK | SVf_NOK | SVp_IOK | SVp_NOK));
    }
    return Zorv_grok_number(s, len, nullptr);
}

} // extern "C"
