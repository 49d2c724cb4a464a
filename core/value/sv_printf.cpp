// The formatted-output engine and its wrappers.
#include <limits.h>
#include <math.h>
#include <stdio.h>

#include <limits>

#pragma GCC diagnostic ignored "-Wformat-nonliteral"

#include "value/sv_inline.h"
#include "zorv/zorv.h"

#include "zorv/warnings.h"

extern "C" {
// One buffer serves successive float conversions and grows on demand. The next float conversion
// overwrites its text, so an item must be copied into the target before then.
char *ZV_efloatbuf = nullptr;
STRLEN ZV_efloatsize = 0;
}

namespace {

constexpr U32 S_WARN_PRINTF = 34;
constexpr unsigned S_OP_SPRINTF = 116;
constexpr unsigned S_OP_PRTF = 222;
// Empty, FE/FF, surrogates and U+FFFF: a vector element may be any code point.
constexpr U32 S_VECTOR_ACCEPT = 0x69;
// Overflow checks subtract from this largest length rather than adding, so the checks themselves
// do not wrap.
constexpr STRLEN S_MAX = (STRLEN)-1;

inline bool S_in_bytes() {
    return ZV_curcop && (ZV_curcop->cop_hints & HINT_BYTES);
}
inline bool S_do_utf8(const SV *sv) {
    return SvUTF8(sv) && !S_in_bytes();
}

ZORV_NORETURN void S_memory_wrap() {
    Zorv_croak("%s", ZV_memory_wrap);
}

// Outside a running operation the message names the engine function instead.
ZORV_NORETURN void S_format_overflow() {
    Zorv_croak("Integer overflow in format string for %s", ZV_op ? OP_NAME(ZV_op) : "sv_vcatpvfn");
}

// Decimal digits at the cursor, as many as there are; a number past the
// largest 32-bit integer croaks.
I32 S_digits(const char **cursor, const char *end) {
    const char *s = *cursor;
    I32 n = 0;
    while (s < end && *s >= '0' && *s <= '9') {
        const I32 d = *s++ - '0';
        // The test comes before the multiplication so that n cannot overflow. With n at 214748364,
        // a digit 7 passes and gives 2147483647, while a digit 8 croaks.
        if (n > (I32_MAX - d) / 10)
            S_format_overflow();
        n = n * 10 + d;
    }
    *cursor = s;
    // With no digit at the cursor the result is 0 and the cursor stays where it was.
    return n;
}

I32 S_expect_number(const char **cursor, const char *end) {
    const char *s = *cursor;
    // A leading zero is not taken, because in a directive it is the fill flag. A result of 0
    // therefore means that there was no number.
    if (s >= end || *s < '1' || *s > '9')
        return 0;
    return S_digits(cursor, end);
}

// "%.0f" by integer rounding, ties to even; NULL when the value does not fit.
char *S_F0convert(NV nv, char *end, STRLEN *len) {
    // Digits are written backwards from end with no NUL, so the caller must use the returned
    // pointer and length. A value such as -0.3 keeps its sign and gives "-0".
    const bool neg = nv < 0;
    if (neg)
        nv = -nv;
    // Written as a negated comparison so that NaN is refused along with infinity and values from
    // 2^64 up.
    if (!(nv < 18446744073709551616.0))
        return nullptr;
    nv += 0.5;
    UV u = (UV)nv;
    // An odd result that equals the shifted value exactly was a tie. 2.5 becomes 3.0 and steps
    // down to 2, while 3.5 becomes 4.0 and stays.
    if ((u & 1) && (NV)u == nv)
        u--;
    char *p = end;
    do
        *--p = (char)('0' + u % 10);
    while (u /= 10);
    if (neg)
        *--p = '-';
    *len = (STRLEN)(end - p);
    return p;
}

SV *S_vcatpvfn_missing_argument() {
    if (Zorv_ckwarn(ZORV_WARN_UNINITIALIZED))
        Zorv_warner(ZORV_WARN_UNINITIALIZED, "Missing argument in %s",
                    ZV_op ? OP_DESC(ZV_op) : "sv_vcatpvfn()");
    // The conversion goes on with this empty value, so a missing argument still produces an item.
    return &ZV_sv_no;
}

// The %g text of the C library, which is what the platform's gconvert gives.
void S_gconvert(NV nv, int digits, char *buf, size_t size) {
    snprintf(buf, size, "%.*g", digits, (double)nv);
}

inline bool S_has_high(const char *s, STRLEN len) {
    // UTF-8 conversion changes just bytes from 0x80 up, so text without them can be used as it is.
    for (STRLEN i = 0; i < len; i++)
        if ((U8)s[i] >= 0x80)
            return true;
    return false;
}

inline const char *S_sv_pv(SV *sv, STRLEN *len) {
    if (SvPOK(sv)) {
        *len = SvCUR(sv);
        return SvPVX_const(sv);
    }
    const char *s = Zorv_sv_2pv_flags(sv, len, SVopt_GET_MAGIC);
    // A null string result is turned into an empty one, so callers can rely on a pointer.
    if (!s) {
        *len = 0;
        return "";
    }
    return s;
}

inline IV S_sv_iv(SV *sv) {
    return SvIOK(sv) ? SvIVX(sv) : Zorv_sv_2iv_flags(sv, SVopt_GET_MAGIC);
}
inline UV S_sv_uv(SV *sv) {
    return SvIOK(sv) ? SvUVX(sv) : Zorv_sv_2uv_flags(sv, SVopt_GET_MAGIC);
}
inline NV S_sv_nv(SV *sv) {
    return SvNOK(sv) ? SvNVX(sv) : Zorv_sv_2nv(sv);
}

// A width or precision taken from a value: one past the 32-bit range is
// refused as a written one is, never cut down to its low bits. Any negative
// precision is none.
I32 S_format_number(SV *sv, bool precision) {
    const IV iv = S_sv_iv(sv);
    // A number past the integers comes back as the integer it was clamped or cast to.
    if (iv > I32_MAX || (SvIsUV(sv) && SvUVX(sv) > (UV)IV_MAX) ||
        (SvNOKp(sv) && SvNVX(sv) >= 2147483648.0))
        S_format_overflow();
    // This comes before the lower range check, so a precision of -3000000000 means none, while the
    // same width croaks.
    if (iv < 0 && precision)
        return -1;
    // The limit is -2147483647, so that the magnitude of a negative width fits an I32 as well.
    if (iv < -(IV)I32_MAX || (SvNOKp(sv) && SvNVX(sv) <= -2147483648.0))
        S_format_overflow();
    return (I32)iv;
}

inline bool S_inside(const SV *sv, const char *p) {
    // These are the types whose body can hold a string buffer. References and real globs are
    // excluded next, because their pointer is not text.
    const svtype t = SvTYPE(sv);
    if ((t < SVt_PV || t > SVt_PVMG) && t != SVt_PVLV)
        return false;
    if (SvROK(sv) || isGV_with_GP(sv))
        return false;
    const char *b = SvPVX_const(sv);
    // The end is included, so empty text at the terminating NUL counts as inside. Without an
    // allocated length the string length is the bound.
    return b && p >= b && p <= b + (SvLEN(sv) ? SvLEN(sv) : SvCUR(sv));
}

// Text read from the target itself is copied: the target's buffer moves as it grows.
inline const char *S_unalias(const SV *sv, const char *p, STRLEN len) {
    return S_inside(sv, p) ? SvPVX_const(Zorv_newSVpvn_flags(p, len, SVs_TEMP)) : p;
}

void S_append_bytes(SV *sv, const char *s, STRLEN len) {
    const STRLEN cur = SvCUR(sv);
    // Room for the old text, the new text and the NUL must fit in a STRLEN.
    if (len >= S_MAX - cur - 1)
        S_memory_wrap();
    // Growing may move the buffer, so the copy uses the returned pointer, and s must not point
    // into the target.
    char *d = Zorv_sv_grow(sv, cur + len + 1);
    memcpy(d + cur, s, len);
    d[cur + len] = '\0';
    SvCUR(sv) = cur + len;
}

// Pattern text; bytes of a byte pattern become UTF-8 in a UTF-8 result.
void S_append_literal(SV *sv, const char *s, STRLEN len, bool upgrade, SV **tmp) {
    if (upgrade && S_has_high(s, len)) {
        // One scratch scalar is made on first need and reused for later literals of the same call.
        if (!*tmp)
            *tmp = Zorv_sv_newmortal();
        Zorv_sv_setpvn(*tmp, s, len);
        // The reused scalar may still carry the flag of its last upgrade. It is cleared so that
        // the fresh bytes are converted and not taken for UTF-8 already.
        SvFLAGS(*tmp) &= ~SVf_UTF8;
        Zorv_sv_utf8_upgrade_flags_grow(*tmp, 0, 0);
        s = SvPVX_const(*tmp);
        len = SvCUR(*tmp);
    }
    S_append_bytes(sv, s, len);
}

// Byte length of the first n characters of a UTF-8 string, clipped at its end.
STRLEN S_utf8_prefix(SV *sv, const char *s, STRLEN len, STRLEN n) {
    // The library call takes its offset as an I32 and replaces it in place, so larger counts are
    // walked by hand below.
    if (n <= (STRLEN)I32_MAX) {
        I32 off = (I32)n;
        Zorv_sv_pos_u2b(sv, &off, nullptr);
        return (STRLEN)off;
    }
    const U8 *p = (const U8 *)s, *e = p + len;
    while (n-- && p < e) {
        STRLEN k;
        Zorv_utf8n_to_uvuni(p, (STRLEN)(e - p), &k, S_VECTOR_ACCEPT);
        // A malformed sequence of length 0 still moves one byte, which guarantees that the loop
        // ends.
        p += k ? k : 1;
    }
    return (STRLEN)(p - (const U8 *)s);
}

// One conversion directive and the item it produces.
struct S_directive {
    bool alt, left, has_precis, precis_arg, asterisk, vectorize, vectorarg, at_end;
    char plus, fill, intsize, c;
    // The width counts characters but S_output pads in bytes, so width_extra adds the bytes of the
    // item beyond one per character.
    STRLEN width, precis, width_extra;
    // Explicit argument numbers for the value, the width and a vector's join string. They count
    // from 1, and 0 means to take the next argument.
    I32 efix, ewix, evix;
    const char *dotstr;
    STRLEN dotstrlen;
    const U8 *vecstr;
    // Bytes of the vector string still to be formatted. S_output reads it to decide whether a join
    // string follows.
    STRLEN veclen;
    bool vec_utf8;
    // Holds a sign or a "0x" or "0b" prefix. It is kept apart from the digits so that zeros can go
    // between them.
    char esignbuf[3];
    // Here zeros are those an integer precision puts before the digits.
    STRLEN esignlen, zeros;
    bool is_utf8;
    // May point into the argument, the caller's ebuf or ZV_efloatbuf. The text need not end with a
    // NUL, so elen governs.
    const char *eptr;
    STRLEN elen;
    STRLEN tzeros; // zeros after the text, then the tail
    const char *tail;
    STRLEN taillen;
};

// A UTF-8 string item: precision and padding count characters.
void S_utf8_string(S_directive &f, SV *argsv) {
    const STRLEN chars = Zorv_utf8_length((const U8 *)f.eptr, (const U8 *)f.eptr + f.elen);
    // A character never takes less than one byte, so a precision of at least the byte length cuts
    // nothing.
    if (f.has_precis && f.precis < f.elen) {
        // The precision can lie between the character and byte counts, so it is capped at the
        // characters present.
        const STRLEN cp = f.precis > chars ? chars : f.precis;
        const STRLEN bp = S_utf8_prefix(argsv, f.eptr, f.elen, cp);
        // For a two-byte character followed by "a" with precision 1, bp is 2 and cp is 1. The
        // precision becomes 2 bytes and the width grows by 1, so padding still counts one
        // character.
        f.width_extra += bp - cp;
        f.precis = bp;
    } else {
        f.width_extra += f.elen - chars;
    }
    f.is_utf8 = true;
}

// Past this many digits a conversion of any value of the type gives only zeros:
// it covers the fraction of its smallest subnormal, its longest significand and
// its largest decimal exponent. The C library writes (and buffers, several bytes
// a digit) no more than these; the rest are written straight into the target.
template <typename Real>
constexpr STRLEN S_exact_digits =
    (STRLEN)(std::numeric_limits<Real>::digits - std::numeric_limits<Real>::min_exponent + 8);

// The floating-point conversions; the text lands in ZV_efloatbuf or ebuf, with
// the zeros of a precision past S_exact_digits in f.tzeros before f.tail.
template <typename Real> void S_format_float(S_directive &f, Real nv, char *ebuf, size_t ebufsize) {
    // Infinity and NaN give NaN when multiplied by zero, which does not equal 0.
    const bool finite = nv * 0 == 0;
    STRLEN need = 0;
    if (f.c != 'e' && f.c != 'E' && finite) {
        // The starting value is a marker that shows whether frexpl stored an exponent.
        int i = INT_MIN;
        (void)frexpl((long double)nv, &i);
        if (i == INT_MIN)
            Zorv_die("panic: frexp");
        // 146/485 is about log10(2), so this bounds the digits before the point. For 1000 the
        // binary exponent is 10, and 10 * 146 / 485 + 1 gives 4.
        if (i > 0)
            need = (STRLEN)i * 146 / 485 + 1;
    }
    // The text stays within what an int counts, as when the C library wrote it all.
    const STRLEN whole = need + (f.has_precis ? f.precis : 6);
    // This uses the precision as requested, before it is cut down, so an enormous one croaks here
    // and is not quietly shortened.
    if ((whole > f.width ? whole : f.width) + 20 > (STRLEN)INT_MAX)
        S_format_overflow();
    // For a double the limit is 53 + 1021 + 8 = 1082 digits. "%.2000f" thus asks the C library for
    // 1082 and leaves 918 zeros to S_output.
    if (f.has_precis && f.precis > S_exact_digits<Real>) {
        // %g drops trailing zeros unless '#' keeps them.
        if (finite && (f.alt || (f.c != 'g' && f.c != 'G')))
            f.tzeros = f.precis - S_exact_digits<Real>;
        f.precis = S_exact_digits<Real>;
    }
    need += (f.has_precis ? f.precis : 6) + 20;
    // The buffer is replaced, not resized, because its old text is no longer needed.
    if (ZV_efloatsize < need) {
        Safefree(ZV_efloatbuf);
        ZV_efloatsize = need + 20;
        ZV_efloatbuf = (char *)Zorv_safesysmalloc(ZV_efloatsize);
        ZV_efloatbuf[0] = '\0';
    }
    const bool q = f.intsize == 'q';
    // These shortcuts skip building a format. They apply when no flag or width is present, because
    // they return before the sign handling at the end.
    if (!f.width && !f.left && !f.plus && !f.alt && f.fill != '0' && f.has_precis && !q) {
        if (f.c == 'g' && f.precis) {
            S_gconvert((NV)nv, (int)f.precis, ZV_efloatbuf, ZV_efloatsize);
            if (*ZV_efloatbuf) {
                f.eptr = ZV_efloatbuf;
                f.elen = strlen(ZV_efloatbuf);
                return;
            }
        } else if (f.c == 'f' && !f.precis) {
            // The digits go to the end of ebuf. Values too large, infinite or NaN give null and
            // continue to the general path.
            f.eptr = S_F0convert((NV)nv, ebuf + ebufsize, &f.elen);
            if (f.eptr)
                return;
        }
    }
    // The width is the output's padding, not the C library's: no buffer of its size.
    char *p = ebuf + ebufsize;
    *--p = '\0';
    *--p = f.c;
    // Without the L modifier the C library would read the long double argument as a double.
    if (q)
        *--p = 'L';
    // The format is assembled from its last character back to the '%', so the pieces appear here
    // in reverse order.
    if (f.has_precis) {
        STRLEN n = f.precis;
        do
            *--p = (char)('0' + n % 10);
        while (n /= 10);
        *--p = '.';
    }
    if (f.plus)
        *--p = f.plus;
    if (f.alt)
        *--p = '#';
    *--p = '%';
    // snprintf returns the length it needed even when the text was cut, so one larger buffer is
    // enough for a retry.
    for (;;) {
        const int n = q ? snprintf(ZV_efloatbuf, ZV_efloatsize, p, (long double)nv)
                        : snprintf(ZV_efloatbuf, ZV_efloatsize, p, (double)nv);
        if (n < 0)
            S_memory_wrap();
        if ((STRLEN)n < ZV_efloatsize) {
            f.eptr = ZV_efloatbuf;
            f.elen = (STRLEN)n;
            break;
        }
        Safefree(ZV_efloatbuf);
        ZV_efloatsize = (STRLEN)n + 1;
        ZV_efloatbuf = (char *)Zorv_safesysmalloc(ZV_efloatsize);
    }
    // The extra zeros belong before the exponent, so "e+00" is split off as the tail. With no
    // exponent in the text the zeros simply follow the digits.
    if (f.tzeros && f.c != 'f') {
        // The exponent follows the digits.
        const char *e = (const char *)memchr(f.eptr, f.c == 'e' || f.c == 'g' ? 'e' : 'E', f.elen);
        if (e) {
            f.tail = e;
            f.taillen = (STRLEN)(f.eptr + f.elen - e);
            f.elen = (STRLEN)(e - f.eptr);
        }
    }
    // With "%08.2f", -3.14159 gives "-3.14". The sign moves to esignbuf, S_output adds three
    // zeros, and the result is "-0003.14". Infinity and NaN are padded with spaces instead.
    if (f.fill == '0') {
        if (!finite) {
            f.fill = ' ';
        } else if (f.elen && (*f.eptr == '-' || *f.eptr == '+' || *f.eptr == ' ')) {
            // Zeros of the padding go between the sign and the digits.
            f.esignbuf[f.esignlen++] = *f.eptr++;
            f.elen--;
        }
    }
}

// Digits of uv in the conversion's base, written backwards ending at end.
void S_integer_text(S_directive &f, UV uv, unsigned base, char *end) {
    // The digit loops run at least once, so 0 gives "0". Base 2 needs the most room, 64 digits,
    // which the caller's buffer must hold in front of end.
    char *p = end;
    const UV orig = uv;
    switch (base) {
    case 16: {
        const char *digits = f.c == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
        do
            *--p = digits[uv & 15];
        while (uv >>= 4);
        // The prefix is left out for zero. It sits in esignbuf, so it does not count towards the
        // precision.
        if (f.alt && orig) {
            f.esignbuf[f.esignlen++] = '0';
            f.esignbuf[f.esignlen++] = f.c;
        }
        break;
    }
    case 8:
        do
            *--p = (char)('0' + (uv & 7));
        while (uv >>= 3);
        // For octal the '#' form adds a real digit, which counts towards the precision: 8 with
        // "%#.3o" is "010" with no further zeros.
        if (f.alt && *p != '0')
            *--p = '0';
        break;
    case 2:
        do
            *--p = (char)('0' + (uv & 1));
        while (uv >>= 1);
        if (f.alt && orig) {
            f.esignbuf[f.esignlen++] = '0';
            f.esignbuf[f.esignlen++] = f.c;
        }
        break;
    default:
        do
            *--p = (char)('0' + uv % 10);
        while (uv /= 10);
        break;
    }
    f.eptr = p;
    f.elen = (STRLEN)(end - p);
    // Reset here because a vector formats several elements with the same directive.
    f.zeros = 0;
    // "%.5d" of 42 gets three zeros. A zero with precision 0 gives no digits, except that "%#.0o"
    // keeps its single "0".
    if (f.has_precis) {
        if (f.precis > f.elen)
            f.zeros = f.precis - f.elen;
        else if (!f.precis && f.elen == 1 && *f.eptr == '0' && !(base == 8 && f.alt))
            f.elen = 0;
        // A precision cancels the '0' flag, so the width is then filled with spaces.
        if (f.fill == '0')
            f.fill = ' ';
    }
}

// The pieces of an item, each written at d; an empty piece touches nothing.
inline char *S_put(char *d, const char *s, STRLEN n) {
    if (n)
        memcpy(d, s, n);
    return d + n;
}
inline char *S_fill(char *d, char c, STRLEN n) {
    if (n)
        memset(d, c, n);
    return d + n;
}

// Writes the item with its sign, zeros and padding (and a vector's join string).
void S_output(SV *sv, S_directive &f, bool &has_utf8) {
    STRLEN width = f.width + f.width_extra;
    // The item and the target must share one encoding before they are joined. Either the target is
    // upgraded or the item is converted in a temporary.
    if (f.is_utf8 != has_utf8) {
        if (f.is_utf8) {
            if (SvCUR(sv))
                Zorv_sv_utf8_upgrade_flags_grow(sv, 0, 0);
        } else if (S_has_high(f.eptr, f.elen)) {
            SV *nsv = Zorv_newSVpvn_flags(f.eptr, f.elen, SVs_TEMP);
            Zorv_sv_utf8_upgrade_flags_grow(nsv, 0, 0);
            // The conversion lengthened the item in bytes but not in characters, so the width
            // grows by the same amount.
            width += SvCUR(nsv) - f.elen;
            f.eptr = SvPVX_const(nsv);
            f.elen = SvCUR(nsv);
        }
    }
    // The lengths are checked before they are added, since a huge precision could otherwise wrap
    // the sum.
    if (f.zeros > S_MAX - f.elen - f.esignlen)
        S_memory_wrap();
    STRLEN have = f.esignlen + f.zeros + f.elen;
    // Only a float past its exact digits has zeros after its text.
    const bool tailed = ZORV_UNLIKELY(f.tzeros | f.taillen);
    if (tailed) {
        if (f.taillen > S_MAX - have || f.tzeros > S_MAX - have - f.taillen)
            S_memory_wrap();
        have += f.tzeros + f.taillen;
    }
    // The width is a minimum: longer text is written whole, with a gap of 0.
    const STRLEN need = have > width ? have : width;
    const STRLEN gap = need - have;
    const STRLEN cur = SvCUR(sv);
    // The join string and the NUL are included, because both are written into the space grown
    // here.
    if (need >= S_MAX - cur - f.dotstrlen - 1)
        S_memory_wrap();
    // The write position is worked out from the returned pointer, since growing may move the
    // buffer.
    char *start = Zorv_sv_grow(sv, cur + need + f.dotstrlen + 1);
    char *d = start + cur;
    // Zero padding goes after the sign and space padding before it. With width 5, -42 is "-0042"
    // in the first case and "  -42" in the second.
    if (f.fill == '0')
        d = S_put(d, f.esignbuf, f.esignlen);
    if (!f.left)
        d = S_fill(d, f.fill, gap);
    if (f.fill != '0')
        d = S_put(d, f.esignbuf, f.esignlen);
    d = S_fill(d, '0', f.zeros);
    d = S_put(d, f.eptr, f.elen);
    if (tailed) {
        d = S_fill(d, '0', f.tzeros);
        d = S_put(d, f.tail, f.taillen);
    }
    // Padding on the right is spaces even when the '0' flag was given, as zeros there would change
    // the number.
    if (f.left)
        d = S_fill(d, ' ', gap);
    if (f.vectorize) {
        // veclen is what remains after the current element. At zero no join string follows, and
        // clearing vectorize is what ends the caller's loop.
        if (f.veclen)
            d = S_put(d, f.dotstr, f.dotstrlen);
        else
            f.vectorize = false;
    }
    // The change reaches the caller through the reference, so later items and literals are
    // converted to match.
    if (f.is_utf8)
        has_utf8 = true;
    if (has_utf8)
        SvFLAGS(sv) |= SVf_UTF8;
    *d = '\0';
    SvCUR(sv) = (STRLEN)(d - start);
}

// The warning for an invalid directive under the sprintf and printf operators.
void S_warn_invalid(const char *fmtstart, const char *q, bool at_end) {
    SV *msg = Zorv_sv_newmortal();
    Zorv_sv_setpvf(msg,
                   "Invalid conversion in %sprintf: ", ZV_op->op_type == S_OP_SPRINTF ? "s" : "");
    if (!at_end) {
        Zorv_sv_catpvn_flags(msg, "\"%", 2, 0);
        // Starts after the '%', which is already in the message. Bytes outside printable ASCII
        // appear in octal, so a newline is shown as "\012".
        for (const char *s = fmtstart + 1; s < q; s++) {
            if (*s >= 0x20 && *s <= 0x7E)
                Zorv_sv_catpvn_flags(msg, s, 1, 0);
            else
                Zorv_sv_catpvf(msg, "\\%03lo", (unsigned long)(U8)*s);
        }
        Zorv_sv_catpvn_flags(msg, "\"", 1, 0);
    } else {
        Zorv_sv_catpvn_flags(msg, "end of string", 13, 0);
    }
    Zorv_warner(S_WARN_PRINTF, "%-p", msg);
}

} // namespace

extern "C" {

// Arguments come either from args, for C callers, or from svargs. Literal text is copied as it is
// met, and a directive is parsed into f, given its arguments, converted and handed to S_output. A
// directive that cannot be used jumps to unknown and is copied unchanged.
void Zorv_sv_vcatpvfn(SV *sv, const char *pat, STRLEN patlen, va_list *args, SV **svargs, I32 svmax,
                      bool *maybe_tainted) {
    (void)maybe_tainted;
    // The length before anything is appended, needed later for the %n count.
    STRLEN origlen;
    if ((SvFLAGS(sv) & (SVf_POK | SVf_READONLY | SVf_ROK | SVf_FAKE)) == SVf_POK)
        origlen = SvCUR(sv);
    else
        Zorv_sv_pvn_force_flags(sv, &origlen, SVopt_GET_MAGIC);
    const bool in_bytes = S_in_bytes();
    bool has_utf8 = SvUTF8(sv) && !in_bytes;
    // The pattern is taken to be in the encoding the target has on entry. If the target turns to
    // UTF-8 later, the remaining literals must be upgraded.
    const bool pat_utf8 = has_utf8;
    // With a va_list the scalar array is ignored. With neither source the value count is 0, so
    // conversions see missing arguments.
    if (args || !svargs) {
        svargs = nullptr;
        svmax = 0;
    }

    if (patlen == 0)
        return;
    // Appending makes the target a plain string.
    SvPOK_only_UTF8(sv);
    // This shortcut and the next two give common patterns a direct route that skips the parser.
    if (patlen == 2 && pat[0] == '%' && pat[1] == 's') {
        if (args) {
            const char *s = va_arg(*args, const char *);
            Zorv_sv_catpv(sv, s ? s : "(null)");
        } else if (svmax > 0) {
            Zorv_sv_catsv_flags(sv, svargs[0], SVopt_GET_MAGIC);
        }
        return;
    }
    if (args && patlen == 3 && memcmp(pat, "%-p", 3) == 0) {
        Zorv_sv_catsv_flags(sv, va_arg(*args, SV *), SVopt_GET_MAGIC);
        return;
    }
    // At most two digits fit this pattern length, so the number stays far below the size of buf.
    if (!args && patlen >= 3 && patlen <= 5 && pat[0] == '%' && pat[1] == '.' &&
        (pat[patlen - 1] == 'g' || pat[patlen - 1] == 'f')) {
        int digits = 0;
        STRLEN i = 2;
        for (; i < patlen - 1 && pat[i] >= '0' && pat[i] <= '9'; i++)
            digits = digits * 10 + (pat[i] - '0');
        // Anything other than digits between the dot and the letter, such as '*', leaves the
        // pattern to the general parser.
        if (i == patlen - 1) {
            if (svmax < 1)
                return;
            const NV nv = S_sv_nv(svargs[0]);
            char buf[127];
            if (pat[i] == 'g') {
                // Precision 0 is left to the general path, as are results that S_F0convert
                // declines below.
                if (digits > 0 && digits < 102) {
                    S_gconvert(nv, digits, buf, sizeof buf);
                    if (*buf) {
                        S_append_bytes(sv, buf, strlen(buf));
                        return;
                    }
                }
            } else if (digits == 0) {
                STRLEN len;
                const char *s = S_F0convert(nv, buf + sizeof buf, &len);
                if (s) {
                    S_append_bytes(sv, s, len);
                    return;
                }
            }
        }
    }

    // Growing the target would move a pattern that lies in its buffer, so the loop works from a
    // copy.
    if (S_inside(sv, pat))
        pat = SvPVX_const(Zorv_newSVpvn_flags(pat, patlen, SVs_TEMP));
    // Just the first argument is checked here. Later UTF-8 arguments cause the upgrade in S_output
    // when they arrive.
    if (svmax > 0 && !has_utf8 && S_do_utf8(svargs[0])) {
        // The target's own text must be UTF-8 too before UTF-8 text joins it.
        Zorv_sv_utf8_upgrade_flags_grow(sv, 0, 0);
        has_utf8 = true;
    }

    const char *const patend = pat + patlen;
    SV *literal_tmp = nullptr;
    I32 svix = 0;
    const char *p = pat;
    while (p < patend) {
        const char *q = (const char *)memchr(p, '%', (size_t)(patend - p));
        if (!q)
            q = patend;
        if (q > p)
            S_append_literal(sv, p, (STRLEN)(q - p), has_utf8 && !pat_utf8, &literal_tmp);
        if (q >= patend)
            break;
        const char *const fmtstart = q++;
        // Remembered so that an invalid directive can give back the arguments it consumed.
        const I32 osvix = svix;
        S_directive f;
        // Zero is the right start for every field not set below. This holds only while the struct
        // stays plain data.
        memset(&f, 0, sizeof f);
        f.fill = ' ';
        f.dotstr = ".";
        f.dotstrlen = 1;
        // Used for a character, for integer digits and for the format of a float conversion, so it
        // must hold at least 64 binary digits.
        char ebuf[127];
        SV *argsv = nullptr;
        UV uv = 0;
        unsigned base = 10;

        if (args && q < patend) {
            // %-<n>p: a value's string; %<n>p is kept free for later extensions.
            const char *r = q;
            const bool minus = *r == '-';
            if (minus)
                r++;
            const I32 n = S_expect_number(&r, patend);
            if (r < patend && *r == 'p') {
                if (minus) {
                    SV *vsv = va_arg(*args, SV *);
                    q = r + 1;
                    f.eptr = S_sv_pv(vsv, &f.elen);
                    f.eptr = S_unalias(sv, f.eptr, f.elen);
                    if (n) {
                        f.has_precis = true;
                        f.precis = (STRLEN)n;
                    }
                    if (S_do_utf8(vsv))
                        S_utf8_string(f, vsv);
                    goto string;
                }
                // This form warns and then goes on as an ordinary pointer with a width.
                if (n)
                    Zorv_ck_warner_d(ZORV_WARN_INTERNAL,
                                     "internal %%%dp might conflict with future printf extensions",
                                     (int)n);
            }
        }

        // A number followed by '$' selects the argument and flags may still follow. Otherwise it
        // was the width, and the flags are skipped.
        if (q < patend && *q >= '1' && *q <= '9') {
            const I32 n = S_expect_number(&q, patend);
            if (q < patend && *q == '$') {
                q++;
                f.efix = n;
            } else {
                f.width = (STRLEN)n;
                goto gotwidth;
            }
        }
        for (; q < patend; q++) {
            if (*q == ' ' || *q == '+') {
                // A '+' wins over a space in either order.
                if (!(f.plus == '+' && *q == ' '))
                    f.plus = *q;
            } else if (*q == '-') {
                f.left = true;
            } else if (*q == '0') {
                f.fill = '0';
            } else if (*q == '#') {
                f.alt = true;
            } else {
                break;
            }
        }
    tryasterisk:
        // The '*' is ambiguous until the next character is seen: before 'v' it names the join
        // string, otherwise the width.
        if (q < patend && *q == '*') {
            q++;
            f.ewix = S_expect_number(&q, patend);
            if (f.ewix) {
                if (q >= patend) {
                    f.at_end = true;
                    goto unknown;
                }
                if (*q++ != '$')
                    goto unknown;
            }
            f.asterisk = true;
        }
        if (q < patend && *q == 'v') {
            q++;
            if (f.vectorize)
                goto unknown;
            // The '*' just parsed belonged to the vector, so it is moved aside and parsing goes
            // back for a possible width '*'. "%*v*d" therefore takes both.
            if ((f.vectorarg = f.asterisk)) {
                f.evix = f.ewix;
                f.ewix = 0;
                f.asterisk = false;
            }
            f.vectorize = true;
            goto tryasterisk;
        }
        if (!f.asterisk) {
            // The flags were read before the 'v', so in "%v02x" the zero that follows it has to be
            // picked up here.
            if (q < patend && *q == '0') {
                f.fill = '0';
                q++;
            }
            f.width = (STRLEN)S_expect_number(&q, patend);
        }
    gotwidth:
        if (q < patend && *q == '.') {
            q++;
            if (q < patend && *q == '*') {
                q++;
                // An explicit argument number for the precision is not accepted. The cursor still
                // moves past it, so that the copied directive includes it.
                if (S_expect_number(&q, patend)) {
                    if (q >= patend)
                        f.at_end = true;
                    else
                        q++;
                    goto unknown;
                }
                f.precis_arg = true;
            } else {
                // A dot without digits means precision 0, because S_digits then returns 0.
                f.has_precis = true;
                f.precis = (STRLEN)S_digits(&q, patend);
            }
        }
        if (q < patend) {
            switch (*q) {
            case 'L':
            case 'q':
                f.intsize = 'q';
                q++;
                break;
            case 'l':
                // "ll" must be tested before 'l', or the second letter would be taken for the
                // conversion.
                if (q + 1 < patend && q[1] == 'l') {
                    f.intsize = 'q';
                    q += 2;
                } else {
                    f.intsize = 'l';
                    q++;
                }
                break;
            case 'h':
            case 'V':
                f.intsize = *q++;
                break;
            default:
                break;
            }
        }
        if (q >= patend) {
            f.at_end = true;
            goto unknown;
        }
        f.c = *q++;

        if (f.vectorize) {
            // Arguments are taken in the order join string, vector, width, precision, value. A
            // va_list can be read just once in sequence, so this order is part of the interface.
            if (f.vectorarg) {
                SV *vsv;
                if (args)
                    vsv = va_arg(*args, SV *);
                else if (f.evix)
                    vsv = f.evix <= svmax ? svargs[f.evix - 1] : S_vcatpvfn_missing_argument();
                else
                    vsv = svix < svmax ? svargs[svix++] : S_vcatpvfn_missing_argument();
                f.dotstr = S_sv_pv(vsv, &f.dotstrlen);
                if (S_do_utf8(vsv)) {
                    f.is_utf8 = true;
                } else if (has_utf8) {
                    SV *nsv = Zorv_newSVpvn_flags(f.dotstr, f.dotstrlen, SVs_TEMP);
                    Zorv_sv_utf8_upgrade_flags_grow(nsv, 0, 0);
                    f.dotstr = SvPVX_const(nsv);
                    f.dotstrlen = SvCUR(nsv);
                    f.is_utf8 = true;
                }
                f.dotstr = S_unalias(sv, f.dotstr, f.dotstrlen);
            }
            SV *vecsv = nullptr;
            if (args)
                vecsv = va_arg(*args, SV *);
            else if (f.efix ? f.efix <= svmax : svix < svmax)
                vecsv = svargs[f.efix ? f.efix - 1 : svix++];
            // A version object is turned into its string and scanned into a vector of characters,
            // so that its components become the elements.
            if (vecsv && !args && SvROK(vecsv) && SvOBJECT(SvRV(vecsv)) &&
                Zorv_sv_derived_from(vecsv, "version")) {
                SV *obj = SvRV(vecsv);
                if (SvTYPE(obj) == SVt_PVHV && Zorv_hv_exists((HV *)obj, "alpha", 5)) {
                    Zorv_warner(ZORV_WARN_INTERNAL,
                                "vector argument not supported with alpha versions");
                    goto unknown;
                }
                STRLEN vlen;
                const char *version = S_sv_pv(vecsv, &vlen);
                SV *nsv = Zorv_sv_newmortal();
                Zorv_scan_vstring(version, version + vlen, nsv);
                vecsv = nsv;
            }
            if (vecsv) {
                const char *s = S_sv_pv(vecsv, &f.veclen);
                f.vecstr = (const U8 *)S_unalias(sv, s, f.veclen);
                f.vec_utf8 = S_do_utf8(vecsv);
            } else {
                // A missing vector counts as an empty one and later produces no output.
                f.vecstr = (const U8 *)"";
                f.veclen = 0;
            }
        }
        if (f.asterisk) {
            I32 i;
            if (args)
                i = va_arg(*args, int);
            else
                i = (f.ewix ? f.ewix <= svmax : svix < svmax)
                        ? S_format_number(svargs[f.ewix ? f.ewix - 1 : svix++], false)
                        : 0;
            if (i < 0)
                f.left = true;
            // The value is widened and negated in unsigned arithmetic, so even the lowest int has
            // a correct magnitude.
            f.width = i < 0 ? (STRLEN)0 - (STRLEN)(IV)i : (STRLEN)i;
        }
        if (f.precis_arg) {
            I32 i;
            if (args)
                i = va_arg(*args, int);
            else
                i = (f.ewix ? f.ewix <= svmax : svix < svmax)
                        ? S_format_number(svargs[f.ewix ? f.ewix - 1 : svix++], true)
                        : 0;
            // A negative precision acts as though none had been written.
            f.has_precis = i >= 0;
            f.precis = f.has_precis ? (STRLEN)i : 0;
        }

        // Handled before the value is fetched, so "%%" uses up no argument of its own. It goes
        // through the string path, so a width pads it.
        if (f.c == '%') {
            if (f.vectorize)
                goto unknown;
            f.eptr = "%";
            f.elen = 1;
            goto string;
        }
        // The fetch comes before the conversion letter is checked. If the letter is invalid, the
        // saved index undoes it.
        if (!args && !f.vectorize) {
            if (f.efix)
                argsv = f.efix <= svmax ? svargs[f.efix - 1] : S_vcatpvfn_missing_argument();
            else
                argsv = svix < svmax ? svargs[svix++] : S_vcatpvfn_missing_argument();
        }

        switch (f.c) {
        case 'c':
            if (f.vectorize)
                goto unknown;
            uv = args ? (UV)(IV)va_arg(*args, int) : (UV)S_sv_iv(argsv);
            // A code above 255 cannot be one byte, and above 127 it must match a target that is
            // already UTF-8. Under byte semantics just the low byte is kept.
            if ((uv > 255 || (uv > 127 && SvUTF8(sv))) && !in_bytes) {
                f.eptr = ebuf;
                f.elen = (STRLEN)((char *)Zorv_uvuni_to_utf8_flags((U8 *)ebuf, uv, 0) - ebuf);
                f.is_utf8 = true;
                // Padding counts characters.
                f.width_extra = f.elen - 1;
            } else {
                ebuf[0] = (char)uv;
                f.eptr = ebuf;
                f.elen = 1;
            }
            goto output;
        case 's':
            if (f.vectorize)
                goto unknown;
            if (args) {
                f.eptr = va_arg(*args, const char *);
                if (!f.eptr)
                    f.eptr = "(null)";
                // With a precision the string is not read beyond that many bytes, so it needs no
                // NUL within them.
                f.elen = f.has_precis ? strnlen(f.eptr, f.precis) : strlen(f.eptr);
            } else {
                f.eptr = S_sv_pv(argsv, &f.elen);
                f.eptr = S_unalias(sv, f.eptr, f.elen);
                if (S_do_utf8(argsv))
                    S_utf8_string(f, argsv);
            }
            goto string;
        case 'p':
            if (f.alt || f.vectorize)
                goto unknown;
            uv = args ? (UV)(uintptr_t)va_arg(*args, void *) : (UV)(uintptr_t)argsv;
            // Setting the letter to 'x' makes S_integer_text choose lowercase digits.
            f.c = 'x';
            base = 16;
            goto integer;
        case 'D':
            f.intsize = 'q';
            [[fallthrough]];
        case 'd':
        case 'i':
            if (f.vectorize)
                goto vector;
            {
                IV iv;
                if (args) {
                    switch (f.intsize) {
                    case 'h':
                        // A short is promoted to int in a variable argument list, so it is read as
                        // an int and then cut down.
                        iv = (short)va_arg(*args, int);
                        break;
                    case 'l':
                        iv = va_arg(*args, long);
                        break;
                    case 'V':
                    case 'q':
                        iv = va_arg(*args, IV);
                        break;
                    default:
                        iv = va_arg(*args, int);
                        break;
                    }
                } else {
                    const IV t = S_sv_iv(argsv);
                    iv = f.intsize == 'h' ? (IV)(short)t : t;
                }
                if (iv >= 0) {
                    uv = (UV)iv;
                    if (f.plus)
                        f.esignbuf[f.esignlen++] = f.plus;
                } else {
                    // Unsigned negation gives the right magnitude even for IV_MIN, namely 2^63.
                    uv = (UV)0 - (UV)iv;
                    f.esignbuf[f.esignlen++] = '-';
                }
            }
            base = 10;
            goto integer;
        case 'U':
            f.intsize = 'q';
            f.c = 'u';
            goto uns;
        case 'O':
            f.intsize = 'q';
            f.c = 'o';
            goto uns;
        case 'b':
        case 'B':
        case 'o':
        case 'u':
        case 'x':
        case 'X':
        uns:
            // The capital forms were changed to small letters above, so the base depends on the
            // letter alone.
            base = f.c == 'u' ? 10 : f.c == 'o' ? 8 : (f.c == 'b' || f.c == 'B') ? 2 : 16;
            if (f.vectorize)
                goto vector;
            if (args) {
                switch (f.intsize) {
                case 'h':
                    uv = (unsigned short)va_arg(*args, unsigned);
                    break;
                case 'l':
                    uv = va_arg(*args, unsigned long);
                    break;
                case 'V':
                case 'q':
                    uv = va_arg(*args, UV);
                    break;
                default:
                    uv = va_arg(*args, unsigned);
                    break;
                }
            } else {
                const UV t = S_sv_uv(argsv);
                uv = f.intsize == 'h' ? (UV)(unsigned short)t : t;
            }
            goto integer;
        case 'F':
            f.c = 'f';
            [[fallthrough]];
        case 'e':
        case 'E':
        case 'f':
        case 'g':
        case 'G':
            if (f.vectorize || f.intsize == 'h')
                goto unknown;
            // Just a C caller can pass a long double. A scalar supplies its NV, whatever size was
            // written.
            if (args && f.intsize == 'q')
                S_format_float(f, va_arg(*args, long double), ebuf, sizeof ebuf);
            else
                S_format_float(f, args ? va_arg(*args, double) : S_sv_nv(argsv), ebuf, sizeof ebuf);
            goto output;
        case 'n': {
            if (f.vectorize)
                goto unknown;
            // The count is in bytes of the target, not characters, and the directive adds no text.
            const U32 count = (U32)(SvCUR(sv) - origlen);
            if (args) {
                switch (f.intsize) {
                case 'h':
                    *va_arg(*args, short *) = (short)count;
                    break;
                case 'l':
                    *va_arg(*args, long *) = (long)count;
                    break;
                case 'V':
                case 'q':
                    *va_arg(*args, IV *) = (IV)count;
                    break;
                default:
                    *va_arg(*args, int *) = (int)count;
                    break;
                }
            } else {
                Zorv_sv_setuv_mg(argsv, count);
            }
            p = q;
            continue;
        }
        default:
            goto unknown;
        }

    vector:
        // Each character of the vector string is one unsigned element.
        if (!f.veclen) {
            p = q;
            continue;
        }
        // The sign is set once before the loop and cleared after the first element, so later
        // elements have none.
        if (f.plus && (f.c == 'd' || f.c == 'i' || f.c == 'D'))
            f.esignbuf[f.esignlen++] = f.plus;
        if (f.width > sizeof ebuf) {
            // Elements padded past their digits: one buffer for them all, not
            // a copy of the text so far for each.
            const STRLEN n = f.vec_utf8 ? Zorv_utf8_length(f.vecstr, f.vecstr + f.veclen) : f.veclen;
            const STRLEN each = f.width + f.dotstrlen;
            // The first test catches a wrapped sum, and the division keeps n * each from
            // overflowing. If either fails, the growth is left to S_output and its own checks.
            if (each >= f.width && n <= (S_MAX - SvCUR(sv) - 1) / each)
                Zorv_sv_grow(sv, SvCUR(sv) + n * each + 1);
        }
        for (;;) {
            STRLEN ulen = 1;
            if (f.vec_utf8) {
                uv = Zorv_utf8n_to_uvuni(f.vecstr, f.veclen, &ulen, S_VECTOR_ACCEPT);
                // A length of 0 or one past the end makes this element consume the rest, so the
                // loop still comes to an end.
                if (ulen == 0 || ulen > f.veclen)
                    ulen = f.veclen;
            } else {
                uv = *f.vecstr;
            }
            f.vecstr += ulen;
            f.veclen -= ulen;
            S_integer_text(f, uv, base, ebuf + sizeof ebuf);
            S_output(sv, f, has_utf8);
            if (!f.vectorize)
                break;
            // A base prefix is added anew for the next element and would otherwise pile up in the
            // small sign buffer.
            f.esignlen = 0;
        }
        p = q;
        continue;

    integer:
        S_integer_text(f, uv, base, ebuf + sizeof ebuf);
        goto output;

    string:
        // The cut is in bytes. For UTF-8 text S_utf8_string has already turned the precision into
        // a byte count that ends on a character.
        if (f.has_precis && f.precis < f.elen)
            f.elen = f.precis;
    output:
        S_output(sv, f, has_utf8);
        p = q;
        continue;

    unknown:
        // C callers get no warning, and neither do operators other than these two.
        if (!args && ZV_op && (ZV_op->op_type == S_OP_SPRINTF || ZV_op->op_type == S_OP_PRTF) &&
            Zorv_ckwarn(S_WARN_PRINTF))
            S_warn_invalid(fmtstart, q, f.at_end);
        // The arguments go back to the next directive, since this one is copied to the output as
        // plain text.
        svix = osvix;
        S_append_literal(sv, fmtstart, (STRLEN)(q - fmtstart), has_utf8 && !pat_utf8, &literal_tmp);
        p = q;
    }
}

void Zorv_sv_vsetpvfn(SV *sv, const char *pat, STRLEN patlen, va_list *args, SV **svargs, I32 svmax,
                      bool *maybe_tainted) {
    // Emptying the target first must not wipe a pattern that lives in it.
    if (S_inside(sv, pat))
        pat = SvPVX_const(Zorv_newSVpvn_flags(pat, patlen, SVs_TEMP));
    // The target becomes an empty string, so the appending engine produces the complete new value.
    Zorv_sv_setpvn(sv, "", 0);
    Zorv_sv_vcatpvfn(sv, pat, patlen, args, svargs, svmax, maybe_tainted);
}

void Zorv_sv_vsetpvf(SV *sv, const char *pat, va_list *args) {
    // The pattern length comes from strlen, so a pattern given this way cannot contain a NUL.
    Zorv_sv_vsetpvfn(sv, pat, strlen(pat), args, nullptr, 0, nullptr);
}

void Zorv_sv_setpvf(SV *sv, const char *pat, ...) {
    va_list args;
    va_start(args, pat);
    Zorv_sv_vsetpvf(sv, pat, &args);
    va_end(args);
}

void Zorv_sv_vsetpvf_mg(SV *sv, const char *pat, va_list *args) {
    Zorv_sv_vsetpvf(sv, pat, args);
    // Magic runs once, after the text is complete.
    set_magic(sv);
}

void Zorv_sv_setpvf_mg(SV *sv, const char *pat, ...) {
    va_list args;
    va_start(args, pat);
    Zorv_sv_vsetpvf_mg(sv, pat, &args);
    va_end(args);
}

void Zorv_sv_vcatpvf(SV *sv, const char *pat, va_list *args) {
    Zorv_sv_vcatpvfn(sv, pat, strlen(pat), args, nullptr, 0, nullptr);
}

void Zorv_sv_catpvf(SV *sv, const char *pat, ...) {
    va_list args;
    va_start(args, pat);
    Zorv_sv_vcatpvf(sv, pat, &args);
    va_end(args);
}

void Zorv_sv_vcatpvf_mg(SV *sv, const char *pat, va_list *args) {
    Zorv_sv_vcatpvf(sv, pat, args);
    set_magic(sv);
}

void Zorv_sv_catpvf_mg(SV *sv, const char *pat, ...) {
    va_list args;
    va_start(args, pat);
    Zorv_sv_vcatpvf_mg(sv, pat, &args);
    va_end(args);
}

void Zorv_sv_setpviv(SV *sv, IV iv) {
    // The longest result is IV_MIN with 19 digits and a sign, which leaves room to spare.
    char buf[24];
    char *end = buf + sizeof buf;
    char *p = end;
    // The magnitude is computed as unsigned, since negating IV_MIN as an IV would overflow.
    UV uv = iv < 0 ? (UV)0 - (UV)iv : (UV)iv;
    do
        *--p = (char)('0' + uv % 10);
    while (uv /= 10);
    if (iv < 0)
        *--p = '-';
    // The digits have no NUL behind them, so the length is passed explicitly.
    Zorv_sv_setpvn(sv, p, (STRLEN)(end - p));
}

void Zorv_sv_setpviv_mg(SV *sv, IV iv) {
    Zorv_sv_setpviv(sv, iv);
    set_magic(sv);
}

} // extern "C"
