// Number parsing: decimal classification, binary/octal/hexadecimal scanners,
// string to double, and double-to-integer casts without undefined behaviour.
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <charconv>

#include "zorv/zorv.h"

namespace {

// Exactly space, tab, newline, form feed and carriage return.
inline bool S_is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}
// The same set, as one test of a bit.
[[gnu::always_inline]] inline bool S_is_space_bit(char c) {
    const unsigned u = (U8)c;
    // The bound comes first because it keeps the shift count at 32 or less: 'A' is 65 and is
    // rejected before a shift that would be undefined. The cast to U8 keeps bytes above 127 from
    // turning into huge values by sign extension.
    return u <= ' ' && ((U64)1 << u) & ((U64)1 << ' ' | (U64)1 << '\t' | (U64)1 << '\n' |
                                          (U64)1 << '\f' | (U64)1 << '\r');
}
inline bool S_is_digit(char c) {
    return c >= '0' && c <= '9';
}

inline bool S_in_locale() {
    const COP *cop = ZV_curcop;
    if (!cop)
        return false;
    // Code still being compiled has its hints in ZV_hints; otherwise they are those stored with
    // the current statement.
    const U32 hints = cop == &ZV_compiling ? ZV_hints : cop->cop_hints;
    return hints & HINT_LOCALE;
}

// What distinguishes the three digit scanners.
struct S_radix {
    unsigned shift;       // bits per digit
    char prefix;          // 'b' or 'x'; 0 for none
    const char *overflow; // overflow warning
    const char *portable; // non-portable warning
    const char *illegal;  // illegal-digit warning
};

// The digit's value in the base, or -1.
inline int S_digit_value(unsigned shift, char c) {
    switch (shift) {
    case 1:
        return c == '0' || c == '1' ? c - '0' : -1;
    case 3:
        return c >= '0' && c <= '7' ? c - '0' : -1;
    default: {
        // strchr also finds the terminating NUL of the table, so a NUL must be refused before the
        // search.
        if (!c)
            return -1;
        const char *p = strchr(ZV_hexdigit, c);
        // Positions from 16 up fold back to 0..15, so position 26 counts as digit 10.
        return p ? (int)((p - ZV_hexdigit) & 15) : -1;
    }
    }
}

// Shared scanner for the three bases. *len_p goes in as the length available and comes out as the
// bytes consumed, prefix and underscores included. *flags goes in as options and comes out as 0 or
// GROK_ABOVE_UV_MAX, so it must be set again before another call. On overflow the return value is
// UV_MAX and the approximate value goes to *result, which is otherwise left alone.
UV S_grok_digits(const S_radix &r, const char *start, STRLEN *len_p, I32 *flags, NV *result) {
    const char *s = start;
    STRLEN len = *len_p;
    const UV base = (UV)1 << r.shift;
    // The largest value that can take one more digit without losing bits: with a 64-bit UV and
    // base 16 that is 2^60 - 1.
    const UV max_div = UV_MAX / base;
    const bool allow_underscores = *flags & GROK_ALLOW_UNDERSCORES;
    UV value = 0;
    NV value_nv = 0;
    bool overflowed = false;

    // Both "x1f" and "0x1f" are accepted. A prefix with nothing after it still counts as consumed,
    // so "0x" gives 0 with a length of 2.
    if (r.prefix && !(*flags & GROK_NO_PREFIX) && len >= 1) {
        if (s[0] == r.prefix) {
            s++;
            len--;
        } else if (len >= 2 && s[0] == '0' && s[1] == r.prefix) {
            s += 2;
            len -= 2;
        }
    }

    // len is lowered before the body runs, so inside the body it counts the bytes after *s. A NUL
    // ends the scan early.
    for (; len-- && *s; s++) {
        int d = S_digit_value(r.shift, *s);
        // An underscore is skipped only if a digit follows it directly: "1_0" is read whole, while
        // "1__0" and "1_" stop after the 1. The test of len keeps s[1] inside the input.
        if (d < 0 && *s == '_' && len && allow_underscores &&
            (d = S_digit_value(r.shift, s[1])) >= 0) {
            --len;
            ++s;
        }
        if (d < 0) {
            // Octal stops silently at anything but 8 and 9.
            const bool warn = r.shift != 3 || *s == '8' || *s == '9';
            if (warn && !(*flags & GROK_SILENT_ILLEGAL))
                Zorv_ck_warner(ZORV_WARN_DIGIT, r.illegal, *s);
            break;
        }
        if (!overflowed) {
            if (value <= max_div) {
                value = (value << r.shift) | (UV)d;
                continue;
            }
            Zorv_ck_warner_d(ZORV_WARN_OVERFLOW, "%s", r.overflow);
            overflowed = true;
            // From here on the digits accumulate in floating point. Hexadecimal 1 followed by
            // sixteen zeros reaches 2^60 after sixteen digits, and the last one makes it 2^64.
            value_nv = (NV)value;
        }
        value_nv = value_nv * (NV)base + (NV)d;
    }

    // The portability limit is 32 bits, whatever the width of UV.
    if (overflowed ? value_nv > 4294967295.0 : value > 0xffffffffu)
        Zorv_ck_warner(ZORV_WARN_PORTABLE, "%s", r.portable);
    *len_p = (STRLEN)(s - start);
    if (!overflowed) {
        *flags = 0;
        return value;
    }
    *flags = GROK_ABOVE_UV_MAX;
    if (result)
        *result = value_nv;
    return UV_MAX;
}

constexpr S_radix S_bin = {1, 'b', "Integer overflow in binary number",
                           "Binary number > 0b11111111111111111111111111111111 non-portable",
                           "Illegal binary digit '%c' ignored"};
// The zero prefix switches prefix skipping off; a leading 0 is read as an ordinary digit.
constexpr S_radix S_oct = {3, 0, "Integer overflow in octal number",
                           "Octal number > 037777777777 non-portable",
                           "Illegal octal digit '%c' ignored"};
constexpr S_radix S_hex = {4, 'x', "Integer overflow in hexadecimal number",
                           "Hexadecimal number > 0xffffffff non-portable",
                           "Illegal hexadecimal digit '%c' ignored"};

NV S_scan(const S_radix &r, const char *start, STRLEN len, STRLEN *retlen) {
    NV rnv = 0;
    // *retlen is an input too: a nonzero value on entry allows underscores, so the caller must set
    // it before the call. It is then overwritten with the length consumed.
    I32 flags = *retlen ? GROK_ALLOW_UNDERSCORES : 0;
    const UV ruv = S_grok_digits(r, start, &len, &flags, &rnv);
    *retlen = len;
    return (flags & GROK_ABOVE_UV_MAX) ? rnv : (NV)ruv;
}

// Matches the letters of word (upper case) at s in any case.
bool S_match_word(const char *&s, const char *send, const char *word) {
    // s moves forward even when the match fails later in the word, so a caller has to give up on
    // false and not try another word from there.
    for (; *word; word++, s++)
        if (s >= send || (*s != *word && *s != *word + ('a' - 'A')))
            return false;
    return true;
}

// Powers of two are exact as doubles, while the largest 64-bit integers are not. The casts
// therefore compare with "<" against these limits.
constexpr NV S_two_63 = 9223372036854775808.0;
constexpr NV S_two_64 = 18446744073709551616.0;
constexpr NV S_two_31 = 2147483648.0;
constexpr NV S_two_32 = 4294967296.0;

// An exponent past this magnitude already saturates to 0 or infinity.
constexpr I32 S_exponent_cap = 100000000;
// "e" and a clamped exponent.
constexpr int S_exponent_room = 12;

// The clamped exponent prints in at most ten characters, as in "-100000000", which fits
// S_exponent_room together with the "e".
inline I32 S_clamp_exponent(I64 e) {
    return e > S_exponent_cap ? S_exponent_cap : e < -S_exponent_cap ? -S_exponent_cap : (I32)e;
}

// Significant digits kept for a conversion: a double, or a midpoint between
// two, has at most 768, so past these only whether a nonzero digit was
// dropped matters.
constexpr int S_max_digits = 780;

// 1e22 is the largest power of ten that a double holds exactly, so the table ends there.
constexpr NV S_exact_pow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

} // namespace

extern "C" {

// Returns 0 for text that is not a number, otherwise GROK_ flags. The value stored is the
// magnitude, with the sign in GROK_NEG: "-5" stores 5. *valuep means something only if the result
// has GROK_IN_UV, since "12e3" and "12abc" store 12 and then return without that flag.
int Zorv_grok_number(const char *pv, STRLEN len, UV *valuep) {
    const char *s = pv;
    const char *const send = pv + len;
    int numtype = 0;

    while (s < send && S_is_space(*s))
        s++;
    if (s == send)
        return 0;
    if (*s == '-') {
        s++;
        numtype = GROK_NEG;
    } else if (*s == '+') {
        s++;
    }
    if (s == send)
        return 0;

    if (S_is_digit(*s)) {
        // Nine digits cannot overflow.
        UV value = (UV)(*s++ - '0');
        for (int n = 1; n < 9 && s < send && S_is_digit(*s); n++)
            value = value * 10 + (UV)(*s++ - '0');
        while (s < send && S_is_digit(*s)) {
            const UV digit = (UV)(*s - '0');
            // Tested before multiplying, because the product could wrap. With a 64-bit UV
            // 18446744073709551615 still passes and 18446744073709551616 does not.
            if (value < UV_MAX / 10 || (value == UV_MAX / 10 && digit <= UV_MAX % 10)) {
                value = value * 10 + digit;
                s++;
                continue;
            }
            numtype |= GROK_ABOVE_UV_MAX;
            while (s < send && S_is_digit(*s))
                s++;
            break;
        }
        if (!(numtype & GROK_ABOVE_UV_MAX)) {
            numtype |= GROK_IN_UV;
            if (valuep)
                *valuep = value;
        }
        if (s == send)
            return numtype; // the common whole number
        // Only a locale's radix can be other than the point.
        if ((*s == '.' || ZV_numeric_radix_sv) && Zorv_grok_numeric_radix(&s, send)) {
            // The whole part stays valid: "12.5" gives 12 with both GROK_IN_UV and GROK_NOT_INT.
            numtype |= GROK_NOT_INT;
            while (s < send && S_is_digit(*s))
                s++;
        }
    } else if (Zorv_grok_numeric_radix(&s, send)) {
        // A radix without digits before it needs one after it, so "." is refused and ".5" has the
        // whole part 0.
        if (s >= send || !S_is_digit(*s))
            return 0;
        while (s < send && S_is_digit(*s))
            s++;
        numtype |= GROK_NOT_INT | GROK_IN_UV;
        if (valuep)
            *valuep = 0;
    } else if (*s == 'I' || *s == 'i') {
        s++;
        if (!S_match_word(s, send, "NF"))
            return 0;
        if (s < send && (*s == 'I' || *s == 'i')) {
            s++;
            if (!S_match_word(s, send, "NITY"))
                return 0;
        }
        numtype |= GROK_INFINITY | GROK_NOT_INT;
        // Jumps over the exponent test, so "inf" followed by "e5" is refused as trailing text.
        goto trailing;
    } else if (*s == 'N' || *s == 'n') {
        s++;
        if (!S_match_word(s, send, "AN"))
            return 0;
        numtype |= GROK_NAN | GROK_NOT_INT;
        goto trailing;
    } else {
        return 0;
    }

    if (s < send && (*s == 'e' || *s == 'E')) {
        s++;
        if (s < send && (*s == '-' || *s == '+'))
            s++;
        if (s >= send || !S_is_digit(*s))
            return 0;
        while (s < send && S_is_digit(*s))
            s++;
        // The digits stored are no longer the value once an exponent follows, so everything but
        // the sign is dropped. "1e3" thus answers GROK_NOT_INT although it is whole.
        numtype &= GROK_NEG;
        numtype |= GROK_NOT_INT;
    }

trailing:
    while (s < send && S_is_space(*s))
        s++;
    if (s >= send)
        return numtype;
    // This one phrase counts as a plain zero. It gets here because the scan stops at the "b", and
    // it must be the entire string, with no white space around it.
    if (len == 10 && memcmp(pv, "0 but true", 10) == 0) {
        if (valuep)
            *valuep = 0;
        return GROK_IN_UV;
    }
    return 0;
}

// A whole decimal of at most 15 digits between white space, negative only
// when not zero: the double is the integer, which Zorv_grok_number and the
// conversion would give with no integer form beside it and no warning.
bool Zorv_grok_short_whole(const char *pv, STRLEN len, NV *nvp) {
    const char *s = pv;
    const char *const send = pv + len;
    while (s < send && S_is_space_bit(*s))
        s++;
    const bool negative = s < send && *s == '-';
    s += negative;
    const char *const digits = s;
    // Stops the scan after 15 digits. A sixteenth is then neither digit run nor white space, and
    // the test against send refuses the string. Fifteen digits stay below 2^53, so the double is
    // exact.
    const char *const last = send - s > 15 ? s + 15 : send;
    UV v = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    if (last - s >= 8) {
        U64 x;
        memcpy(&x, s, 8);
        // Adding 0x46 sets the top bit of a byte above '9', and subtracting 0x30 sets it for a
        // byte below '0'. If no top bit is set, the eight bytes are digits.
        if (!(((x + 0x4646464646464646) | (x - 0x3030303030303030)) & 0x8080808080808080)) {
            // Eight digits at once: pairs, then fours, then the eight.
            x -= 0x3030303030303030;
            // For "12345678" bytes 0, 2, 4 and 6 now hold 12, 34, 56 and 78. The bytes between
            // them are leftovers that the masks below remove.
            x = x * 10 + (x >> 8);
            // The upper half of the sum collects 12 * 1000000 + 56 * 100 + 34 * 10000 + 78, which
            // is 12345678.
            x = ((x & 0x000000FF000000FF) * 0x000F424000000064 +
                 ((x >> 16) & 0x000000FF000000FF) * 0x0000271000000001) >> 32;
            v = (UV)(U32)x;
            s += 8;
        }
    }
#endif
    for (; s < last; s++) {
        // In unsigned arithmetic a character below '0' wraps to a large number, so one comparison
        // covers both sides.
        const unsigned d = (unsigned)(U8)*s - '0';
        if (d > 9)
            break;
        v = v * 10 + d;
    }
    // "-0" is left to the general path, as is text without digits. *nvp is not written when the
    // answer is false.
    if (s == digits || (negative && !v))
        return false;
    while (s < send && S_is_space_bit(*s))
        s++;
    if (s != send)
        return false;
    *nvp = negative ? -(NV)v : (NV)v;
    return true;
}

bool Zorv_grok_numeric_radix(const char **sp, const char *send) {
    // The locale's radix is tried first, and only under the locale hint. The point is accepted in
    // either case, so with a comma radix both "1,5" and "1.5" are read. *sp does not move when the
    // answer is false.
    if (ZV_numeric_radix_sv && S_in_locale()) {
        SV *rsv = ZV_numeric_radix_sv;
        STRLEN len;
        const char *radix;
        if (SvPOK(rsv)) {
            radix = SvPVX_const(rsv);
            len = SvCUR(rsv);
        } else {
            radix = Zorv_sv_2pv_flags(rsv, &len, 0);
        }
        if (*sp < send && (STRLEN)(send - *sp) >= len && memcmp(*sp, radix, len) == 0) {
            *sp += len;
            return true;
        }
    }
    if (*sp < send && **sp == '.') {
        ++*sp;
        return true;
    }
    return false;
}

UV Zorv_grok_bin(const char *start, STRLEN *len_p, I32 *flags, NV *result) {
    return S_grok_digits(S_bin, start, len_p, flags, result);
}

UV Zorv_grok_oct(const char *start, STRLEN *len_p, I32 *flags, NV *result) {
    return S_grok_digits(S_oct, start, len_p, flags, result);
}

UV Zorv_grok_hex(const char *start, STRLEN *len_p, I32 *flags, NV *result) {
    return S_grok_digits(S_hex, start, len_p, flags, result);
}

NV Zorv_scan_bin(const char *start, STRLEN len, STRLEN *retlen) {
    return S_scan(S_bin, start, len, retlen);
}

NV Zorv_scan_oct(const char *start, STRLEN len, STRLEN *retlen) {
    return S_scan(S_oct, start, len, retlen);
}

NV Zorv_scan_hex(const char *start, STRLEN len, STRLEN *retlen) {
    return S_scan(S_hex, start, len, retlen);
}

NV Zorv_my_atof(const char *s) {
    NV x = 0.0;
    if (ZV_numeric_local && S_in_locale()) {
        NV y = 0.0;
        // The text is read once with the local radix and once with the standard one. The switch
        // back must follow the second reading, or LC_NUMERIC would stay at "C".
        Zorv_my_atof2(s, &x);
        Zorv_set_numeric_standard();
        Zorv_my_atof2(s, &y);
        Zorv_set_numeric_local();
        // Keeps the reading further from zero. For "1,5" with a comma radix x is 1.5 and y is 1,
        // so x is returned.
        if ((y < 0.0 && y < x) || (y > 0.0 && y > x))
            return y;
        return x;
    }
    Zorv_my_atof2(s, &x);
    return x;
}

// Needs NUL-terminated text. *value is set on all paths, to zero if there are no digits, and the
// result points to where reading stopped.
char *Zorv_my_atof2(const char *orig, NV *value) {
    const char *s = orig;
    bool negative = false;

    while (S_is_space(*s))
        s++;
    if (*s == '-') {
        negative = true;
        s++;
    } else if (*s == '+') {
        s++;
    }

    // Plain decimals with the point as radix: digits that make a double below
    // 2^53 over an exact power of ten give the correctly rounded result in one
    // division, the one the general scan below gives.
    if (!ZV_numeric_radix_sv) {
        const char *p = s;
        UV m = 0;
        int nd = 0;
        // Nineteen digits fit a 64-bit UV without overflow. If more follow, the test below sends
        // the text to the general scan.
        while (S_is_digit(*p) && nd < 19) {
            m = m * 10 + (UV)(*p++ - '0');
            nd++;
        }
        int frac = 0;
        if (*p == '.') {
            p++;
            while (S_is_digit(*p) && nd < 19) {
                m = m * 10 + (UV)(*p++ - '0');
                nd++;
                frac++;
            }
        }
        // "12.50" gives m = 1250 and frac = 2, and 1250 / 100 is 12.5. Without a digit, as for
        // "inf" or ".", the cases below decide.
        if (nd && !S_is_digit(*p) && *p != 'e' && *p != 'E' && m <= ((UV)1 << 53) && frac <= 22) {
            const NV r = frac ? (NV)m / S_exact_pow10[frac] : (NV)m;
            *value = negative ? -r : r;
            return (char *)p;
        }
    }

    if (*s == 'n' || *s == 'N' || *s == 'i' || *s == 'I') {
        // strtod gets the minus sign as well and applies it, so the result is not negated again
        // here.
        const char *from = negative ? s - 1 : s;
        char *endp;
        const NV r = strtod(from, &endp);
        if (endp != from) {
            *value = r;
            return endp;
        }
    }

    // The significant digits go to buf without leading zeros or the radix
    // point; their value is digits * 10^exp10.
    char buf[S_max_digits + 2 + S_exponent_room];
    int ndigits = 0;
    I64 exp10 = 0;
    bool dropped_nonzero = false;
    bool seen_digit = false;
    bool seen_dp = false;
    for (;;) {
        const char c = *s;
        if (S_is_digit(c)) {
            s++;
            seen_digit = true;
            // exp10 makes up for what is not stored: digits after the radix lower it and dropped
            // digits before the radix raise it. "0.0012" ends with the digits 12 and exp10 = -4.
            if (ndigits < S_max_digits) {
                if (ndigits || c != '0')
                    buf[ndigits++] = c;
                exp10 -= seen_dp;
            } else {
                dropped_nonzero |= c != '0';
                exp10 += !seen_dp;
            }
        } else if (!seen_dp && Zorv_grok_numeric_radix(&s, s + strlen(s))) {
            seen_dp = true;
        } else {
            break;
        }
    }

    if (seen_digit && (*s == 'e' || *s == 'E')) {
        bool expnegative = false;
        I32 exponent = 0;
        ++s;
        if (*s == '-') {
            expnegative = true;
            ++s;
        } else if (*s == '+') {
            ++s;
        }
        while (S_is_digit(*s)) {
            // The check comes before the multiplication, so the exponent stays at 999999999 or
            // less and fits an I32. Further digits are still consumed.
            if (exponent < S_exponent_cap)
                exponent = exponent * 10 + (*s - '0');
            s++;
        }
        exp10 += expnegative ? -exponent : exponent;
    }

    // "1500" becomes 15 with exp10 = 2, which brings more numbers into the short path below. After
    // a dropped nonzero digit the zeros must stay, because they hold the place of the 1 appended
    // later.
    while (!dropped_nonzero && ndigits && buf[ndigits - 1] == '0') {
        ndigits--;
        exp10++;
    }
    NV result;
    if (!ndigits) {
        result = 0.0;
    } else if (ndigits <= 15 && exp10 >= -22 && exp10 <= 22) {
        // Both the digits and the power of ten are exact doubles, so one
        // multiplication or division rounds correctly.
        UV digits = 0;
        for (int i = 0; i < ndigits; i++)
            digits = digits * 10 + (UV)(buf[i] - '0');
        result =
            exp10 >= 0 ? (NV)digits * S_exact_pow10[exp10] : (NV)digits / S_exact_pow10[-exp10];
    } else {
        if (dropped_nonzero) {
            // Stands for the dropped digits: they can only break a tie.
            buf[ndigits++] = '1';
            exp10--;
        }
        // Builds text such as "12345678901234567e5" for std::from_chars, which ignores the locale
        // and so is unaffected by the current radix.
        char *end = buf + ndigits;
        if (exp10) {
            *end++ = 'e';
            end = std::to_chars(end, buf + sizeof buf, S_clamp_exponent(exp10)).ptr;
        }
        // Out of range leaves result alone: the digits say which way.
        const std::from_chars_result r = std::from_chars(buf, end, result);
        // The sum tells overflow from underflow: 1e400 gives 401 and infinity, 1e-400 gives -399
        // and zero.
        if (r.ec == std::errc::result_out_of_range)
            result = exp10 + ndigits > 0 ? INFINITY : 0.0;
    }
    *value = negative ? -result : result;
    return (char *)s;
}

// Values from 2^31 up to 2^32 keep their bit pattern, so 4294967295.0 gives -1. Below the range
// the result is I32_MIN, and from 2^32 on it is -1.
I32 Zorv_cast_i32(NV f) {
    if (f < S_two_31)
        return f < -S_two_31 ? I32_MIN : (I32)f;
    if (f < S_two_32)
        return (I32)(U32)f;
    return f > 0 ? (I32)U32_MAX : 0; // NaN gives 0
}

// Limited to 32 bits whatever the width of UV. Negative values wrap, so -1.0 gives 4294967295, and
// those below -2^31 give 0x80000000.
UV Zorv_cast_ulong(NV f) {
    if (f < 0.0)
        return f < -S_two_31 ? (UV)0x80000000u : (UV)(U32)(I32)f;
    if (f < S_two_32)
        return (UV)(U32)f;
    return f > 0 ? (UV)U32_MAX : 0;
}

// Same scheme at 64 bits: 2^63 passes through UV and comes out as IV_MIN, and NaN fails the
// comparisons and gives 0.
IV Zorv_cast_iv(NV f) {
    if (f < S_two_63)
        return f < -S_two_63 ? IV_MIN : (IV)f;
    if (f < S_two_64)
        return (IV)(UV)f;
    return f > 0 ? (IV)UV_MAX : 0;
}

// Negative values go through IV first because converting them straight to unsigned is undefined;
// -1.0 gives UV_MAX.
UV Zorv_cast_uv(NV f) {
    if (f < 0.0)
        return f < -S_two_63 ? (UV)IV_MIN : (UV)(IV)f;
    if (f < S_two_64)
        return (UV)f;
    return f > 0 ? UV_MAX : 0;
}

} // extern "C"
