// unpack: splits a packed string into a list of values by a template.
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <type_traits>

#include "strings/pack_internal.h"
#include "value/sv_inline.h"

namespace {

// Decoder flags for reading whole characters in character mode.
inline U32 S_char_flags() {
    // With utf8 warnings on, the strict flags let the decoder report odd characters; with them
    // off, such characters are taken quietly.
    return Zorv_ckwarn(ZORV_WARN_UTF8) ? 0 : UTF8_ACCEPT_ANY;
}

// Drops the modifier bits above the low byte, so 's' with PACK_MOD_BANG or an order modifier is
// still 's' in messages and letter tests.
inline int S_letter(I32 code) {
    return code & 0xFF;
}

// Takes the buffer directly when the value is already a string without get magic. Other values go
// through the conversion, which runs the magic and may set the UTF-8 flag, so callers test that
// flag afterwards.
inline const char *S_pv_get(SV *sv, STRLEN *len) {
    if ((SvFLAGS(sv) & (SVf_POK | SVs_GMG)) == SVf_POK) {
        *len = SvCUR(sv);
        return SvPVX_const(sv);
    }
    return Zorv_sv_2pv_flags(sv, len, SVopt_GET_MAGIC);
}

inline bool S_is_uuchar(UV c) {
    return c >= 0x20 && c <= 0x60;
}

// Room for n more values on the argument stack.
inline void S_reserve(SSize_t n) {
    // The size is passed on as an I32, so a larger request must die here instead of being cut by
    // the cast. Growing may move the stack, which is why positions kept across it must be indexes.
    if (ZV_stack_max - ZV_stack_sp < n) {
        if (n > I32_MAX / 2)
            Zorv_croak("%s", ZV_memory_wrap);
        ZV_stack_sp = Zorv_stack_grow(ZV_stack_sp, ZV_stack_sp, (I32)n);
    }
}

// Pushes a new value as a mortal; room must be reserved.
inline void S_push_new(SV *sv) {
    *++ZV_stack_sp = ZORV_PUSH_TMP(sv);
}

// Fresh values built in place: a new head has no old body to upgrade nor any
// state an assignment would have to check.
inline SV *S_new_iv(IV v) {
    SV *sv = zorv_new_head();
    SvANY(sv) = zorv_iv_body_of(sv);
    SvFLAGS(sv) = SVt_IV | SVf_IOK | SVp_IOK;
    SvIVX(sv) = v;
    taint_value(sv);
    return sv;
}

// Values above IV_MAX keep their bit pattern in the IV slot and are marked unsigned: 2^64 - 1 is
// stored as -1 and read back as 2^64 - 1 because of the flag.
inline SV *S_new_uv(UV v) {
    SV *sv = S_new_iv((IV)v);
    if (v > (UV)IV_MAX)
        SvFLAGS(sv) |= SVf_IVisUV;
    return sv;
}

inline SV *S_new_nv(NV v) {
    SV *sv = zorv_new_head();
    // The allocated body leaves out the first offset bytes of its struct, so the pointer is moved
    // back by that much for member offsets to land in the right place.
    SvANY(sv) = (char *)zorv_new_body_raw(SVt_NV) - ZV_bodies_by_type[SVt_NV].offset;
    SvFLAGS(sv) = SVt_NV | SVf_NOK | SVp_NOK;
    SvNVX(sv) = v;
    taint_value(sv);
    return sv;
}

// A new mortal string of the bytes, its buffer sized as growing a string sizes it.
SV *S_new_pv_mortal(const char *s, STRLEN len) {
    SV *sv = zorv_new_head();
    SvANY(sv) = (char *)zorv_new_body_raw(SVt_PV) - ZV_bodies_by_type[SVt_PV].offset;
    // Rounds the length plus its NUL up to a multiple of 8: 5 bytes take 8, and 8 bytes take 16.
    const STRLEN size = (len + 1 + 7) & ~(STRLEN)7;
    char *buf = (char *)Zorv_safesysmalloc(size);
    memcpy(buf, s, len);
    buf[len] = '\0';
    SvPVX(sv) = buf;
    SvCUR(sv) = len;
    SvLEN(sv) = size;
    SvFLAGS(sv) = SVt_PV | SVf_POK | SVp_POK;
    taint_value(sv);
    return ZORV_PUSH_TMP(sv);
}

// Makes room for one value and pushes it as it stands. It does not make the value mortal, so the
// caller must have done so, or pass a value that needs no freeing.
inline void S_push1(SV *sv) {
    S_reserve(1);
    *++ZV_stack_sp = sv;
}

// One fixed-size field; false when the string ends first in character mode.
template <typename T>
inline bool S_fetch(const char *&s, const char *strend, bool utf8, I32 code, T &out) {
    // In character mode each byte of the field is one character, which may itself take more than
    // one byte of the string, so the end can only be found while reading.
    if (utf8)
        return uni_to_bytes(&s, strend, (char *)&out, sizeof(T), S_letter(code));
    // Nothing is checked here: the caller must know that sizeof(T) bytes remain. The copy also
    // allows a field at an unaligned address.
    memcpy(&out, s, sizeof(T));
    s += sizeof(T);
    return true;
}

// The running checksum. Integers add up in cuv, modulo 2^64, for widths up to 64 and in cdouble
// above that; floats use cdouble at every width. S_push_checksum has to pick the same member that
// the letter's reader filled.
struct S_sums {
    I64 width; // checksum width in bits, 0 = none
    UV cuv;
    NV cdouble;
};

// Inlined, as is S_floats: a call costs more than reading the usual one field.
template <typename T>
__attribute__((always_inline)) inline void S_ints(const char *&s, const char *strend, SSize_t len,
                                                  bool utf8, I32 code, bool swap, S_sums &sum) {
    // In byte mode len was already cut to the whole fields that remain. In character mode that cut
    // counts bytes, not characters, so it can be too high and the failed fetch ends the loop.
    while (len-- > 0) {
        T v;
        if (!S_fetch(s, strend, utf8, code, v))
            break;
        if (swap)
            v = S_swap(v);
        // S_push_new does not grow the stack; the room comes from the S_reserve made before the
        // switch in S_unpack_rec.
        if (!sum.width) {
            if constexpr (std::is_signed_v<T>)
                S_push_new(S_new_iv((IV)v));
            else
                S_push_new(S_new_uv((UV)v));
        } else if (sum.width > 64) {
            sum.cdouble += (NV)v;
        } else if constexpr (std::is_signed_v<T>) {
            // Widening through IV extends the sign, so that negatives cancel modulo 2^64: -1 adds
            // 2^64 - 1, and -1 with 3 gives 2.
            sum.cuv += (UV)(IV)v;
        } else {
            sum.cuv += (UV)v;
        }
    }
}

// Bits is an unsigned integer as wide as F. The field is fetched and swapped as an integer and
// becomes a float only when its bytes are in order, since loading a swapped pattern as a float
// could alter it.
template <typename F, typename Bits>
__attribute__((always_inline)) inline void S_floats(const char *&s, const char *strend, SSize_t len,
                                                    bool utf8, I32 code, bool swap, S_sums &sum) {
    static_assert(sizeof(F) == sizeof(Bits));
    while (len-- > 0) {
        Bits b;
        if (!S_fetch(s, strend, utf8, code, b))
            break;
        if (swap)
            b = S_swap(b);
        F f;
        memcpy(&f, &b, sizeof f);
        if (!sum.width)
            S_push_new(S_new_nv((NV)f));
        else
            sum.cdouble += (NV)f;
    }
}

// Adds to the member that the width calls for. A negative value arrives converted to UV, which is
// right for cuv because the sum wraps.
inline void S_add(S_sums &sum, UV v) {
    if (sum.width > 64)
        sum.cdouble += (NV)v;
    else
        sum.cuv += v;
}

// One character of character mode: its code point, stepping over it.
inline UV S_read_char(const char *&s, const char *strend, U32 flags) {
    STRLEN retlen;
    const UV v = Zorv_utf8n_to_uvuni((const U8 *)s, (STRLEN)(strend - s), &retlen, flags);
    // The decoder signals a bad character by a length of -1 or 0. Dying before s moves also keeps
    // the callers' loops from standing still on a zero length.
    if (retlen == (STRLEN)-1 || retlen == 0)
        Zorv_croak("Malformed UTF-8 string in unpack");
    s += retlen;
    return v;
}

// 'c', 'C' and 'W', and the sums of 'a', 'A' and 'Z': len values each a byte or
// a character.
void S_chars(const char *&s, const char *strend, SSize_t len, bool utf8, U32 flags, bool is_signed,
             S_sums &sum) {
    // A character takes at least one byte, so the bytes left are an upper bound on the values,
    // also in character mode and for a '*' count.
    if (!sum.width)
        S_reserve(len < strend - s ? len : strend - s);
    while (len-- > 0 && s < strend) {
        UV v = utf8 ? S_read_char(s, strend, flags) : (U8)*s++;
        if (is_signed) {
            // Maps 128 to 255 onto the negative half of a signed byte: 200 becomes -56, and 127
            // stays as it is.
            const IV iv = v >= 128 ? (IV)v - 256 : (IV)v;
            if (!sum.width)
                S_push_new(S_new_iv(iv));
            else
                S_add(sum, (UV)iv);
        } else if (!sum.width) {
            S_push_new(S_new_uv(v));
        } else {
            S_add(sum, v);
        }
    }
}

// Reads one character as a byte.
U8 uni_to_byte(const char **s, const char *end, I32 code) {
    STRLEN retlen;
    UV v = Zorv_utf8n_to_uvuni((const U8 *)*s, (STRLEN)(end - *s), &retlen, S_char_flags());
    if (retlen == (STRLEN)-1 || retlen == 0)
        Zorv_croak("Malformed UTF-8 string in '%c' format in unpack", S_letter(code));
    // A character above 0xFF does not fit a byte, so its low eight bits are used after a warning:
    // 0x141 is read as 0x41.
    if (v >= 0x100) {
        Zorv_ck_warner(PACK_WARN_UNPACK, "Character in '%c' format wrapped in unpack",
                       S_letter(code));
        v &= 0xFF;
    }
    *s += retlen;
    return (U8)v;
}

// The 6-bit value of the next uuencoded character; false, not advancing, when the
// next one is not such a character.
bool next_uni_uu(const char **s, const char *end, I32 *out) {
    // Starts at 0 because the decoder is not called at the end of the text, and the test below
    // still reads it. The quiet flag makes a malformed character just another one that does not
    // fit.
    STRLEN retlen = 0;
    const UV v = *s < end ? Zorv_utf8n_to_uvuni((const U8 *)*s, (STRLEN)(end - *s), &retlen,
                                                UTF8_QUIET_CHECK)
                          : 0;
    if (*s >= end || retlen == (STRLEN)-1 || retlen == 0 || !S_is_uuchar(v)) {
        *out = 0;
        return false;
    }
    *out = ZV_uudmap[v] & 0x3F;
    *s += retlen;
    return true;
}

// Multiplies the decimal text of sv by 128 and adds m; the text keeps leading zeros
// so that the result never outgrows it.
SV *S_mul128(SV *sv, U8 m) {
    STRLEN len = SvCUR(sv);
    char *s = SvPVX(sv);
    // Multiplying by 128 adds at most three digits, so four leading zeros leave room and keep the
    // first digit a zero. The length test comes first, as a shorter text cannot be compared over
    // four bytes.
    if (len < 4 || memcmp(s, "0000", 4) != 0) {
        s = Zorv_sv_grow(sv, len + 10 + 1);
        // Growing may have moved the buffer, hence the pointer taken from its result. The len + 1
        // bytes moved include the closing NUL.
        memmove(s + 10, s, len + 1);
        memset(s, '0', 10);
        len += 10;
        SvCUR(sv) = len;
    }
    char *t = s + len - 1;
    while (t > s && !*t)
        t--;
    U32 carry = m;
    // Long multiplication from the last digit: with "00005" and m = 3, 5 * 128 + 3 = 643 writes 3
    // and carries 64, then 4 and 6 follow, giving "00643". The carry stays at 127 or less. The
    // first digit is not visited, which the leading zeros make harmless.
    while (t > s) {
        const U32 i = ((U32)(*t - '0') << 7) + carry;
        *t-- = (char)('0' + i % 10);
        carry = i / 10;
    }
    return sv;
}

// 'w': BER compressed unsigned integers, with a decimal text for those past 64 bits.
void S_ber(const char *&s, const char *strend, SSize_t len, bool utf8, I32 code) {
    UV auv = 0;
    U32 bytes = 0;
    while (len > 0 && s < strend) {
        U8 ch = utf8 ? uni_to_byte(&s, strend, code) : (U8)*s++;
        // Seven bits come from each byte, the highest group first, and a set top bit means that
        // more follow: 0x81 0x00 gives 1, then 1 * 128 + 0 = 128.
        auv = (auv << 7) | (ch & 0x7F);
        if (ch < 0x80) {
            bytes = 0;
            S_push1(ZORV_PUSH_TMP(S_new_uv(auv)));
            len--;
            auv = 0;
            continue;
        }
        // After eight continuation bytes auv holds 56 bits and two more groups would overflow it,
        // so the number goes on as decimal text. Twenty digits leave zeros in front for S_mul128
        // to grow into.
        if (++bytes >= sizeof(UV)) {
            char buf[32];
            const int n = snprintf(buf, sizeof buf, "%.*lu", 20, (unsigned long)auv);
            SV *sv = Zorv_newSVpvn_flags(buf, (STRLEN)n, SVs_TEMP);
            // If the string ends inside this loop, bytes stays set and the check at the end of the
            // function dies.
            while (s < strend) {
                ch = utf8 ? uni_to_byte(&s, strend, code) : (U8)*s++;
                sv = S_mul128(sv, (U8)(ch & 0x7F));
                if (!(ch & 0x80)) {
                    bytes = 0;
                    break;
                }
            }
            const char *t = SvPVX_const(sv);
            while (*t == '0')
                t++;
            // The leading zeros were only working room; chopping moves the start of the string
            // past them.
            Zorv_sv_chop(sv, t);
            S_push1(sv);
            len--;
            auv = 0;
        }
    }
    // Each finished integer clears bytes, so a nonzero count at the end means that the last byte
    // read still announced another one.
    if (s >= strend && bytes)
        Zorv_croak("Unterminated compressed integer in unpack");
}

// 'u': uudecodes lines into one string; under a checksum only reads over them.
void S_uudecode(const char *&s, const char *strend, bool utf8, bool summing) {
    SV *sv = nullptr;
    if (!summing) {
        // Four characters decode to three bytes, so this is a starting size that spares repeated
        // growth. Under a checksum sv stays NULL and the loops below only move s.
        sv = Zorv_sv_2mortal(Zorv_newSV((STRLEN)(strend - s) * 3 / 4));
        Zorv_sv_setpvn(sv, "", 0);
    }
    char hunk[3];
    if (utf8) {
        I32 len;
        // The first character of a line gives its count of decoded bytes. A character outside the
        // uuencode range ends the decoding, with s left on it.
        while (next_uni_uu(&s, strend, &len)) {
            while (len > 0) {
                I32 a, b, c, d;
                // The results are ignored on purpose: a missing character leaves 0 in its
                // variable, so a line cut short is filled with zero bits and len still runs down.
                next_uni_uu(&s, strend, &a);
                next_uni_uu(&s, strend, &b);
                next_uni_uu(&s, strend, &c);
                next_uni_uu(&s, strend, &d);
                // Four 6-bit values make three bytes: 16, 54, 5, 52 give 64 + 3 = 67, then 96 + 1
                // = 97, then 64 + 52 = 116, which is "Cat". The casts drop the bits shifted out at
                // the top.
                hunk[0] = (char)((a << 2) | (b >> 4));
                hunk[1] = (char)((b << 4) | (c >> 2));
                hunk[2] = (char)((c << 6) | d);
                // A line's last group may carry padding: a length of 4 takes two groups, and only
                // one byte of the second is kept.
                if (sv)
                    Zorv_sv_catpvn_flags(sv, hunk, len > 3 ? 3 : (STRLEN)len, 0);
                len -= 3;
            }
            if (s < strend) {
                if (*s == '\n') {
                    s++;
                } else {
                    // a checksum character before the newline
                    const char *next = s + ZV_utf8skip[(U8)*s];
                    if (next < strend && *next == '\n')
                        s = next + 1;
                }
            }
        }
    } else {
        // The byte-mode counterpart of next_uni_uu: it yields 0 without moving s when the next
        // byte does not belong to the encoding.
        auto next = [&]() -> I32 {
            if (s < strend && S_is_uuchar((U8)*s))
                return ZV_uudmap[(U8)*s++];
            return 0;
        };
        // Unlike the data characters, a line's length character may not be a space here, so a
        // space ends the decoding.
        while (s < strend && (U8)*s > ' ' && S_is_uuchar((U8)*s)) {
            I32 len = ZV_uudmap[(U8)*s++] & 0x3F;
            while (len > 0) {
                // The initialisers of one declaration run from left to right, so the four reads
                // keep the order of the text. As arguments of one call they would have no fixed
                // order.
                const I32 a = next(), b = next(), c = next(), d = next();
                hunk[0] = (char)((a << 2) | (b >> 4));
                hunk[1] = (char)((b << 4) | (c >> 2));
                hunk[2] = (char)((c << 6) | d);
                if (sv)
                    Zorv_sv_catpvn_flags(sv, hunk, len > 3 ? 3 : (STRLEN)len, 0);
                len -= 3;
            }
            if (s < strend) {
                if (*s == '\n')
                    s++;
                else if (s + 1 < strend && s[1] == '\n')
                    s += 2; // a checksum character before the newline
            }
        }
    }
    if (sv)
        S_push1(sv);
}

// The live value whose buffer holds addr, and the bytes from addr to its end.
SV *S_pointer_target(const char *addr, STRLEN *avail) {
    if (!addr)
        return nullptr;
    // An address read from a string can be any number, so it is followed only when
    // S_packed_pointer_value finds a value for it.
    SV *v = S_packed_pointer_value(addr);
    if (!v)
        return nullptr;
    const char *base = SvPVX_const(v);
    // The value's buffer may have changed since the address was packed. An address just past the
    // last byte is accepted and gives avail = 0, as for an empty string.
    if (addr < base || addr > base + SvCUR(v))
        return nullptr;
    *avail = (STRLEN)(base + SvCUR(v) - addr);
    return v;
}

// Reads an address as a plain integer and swaps it for '>'. It does not look at what the address
// points to; S_pointer_target has to do that before any use.
bool S_fetch_pointer(const char *&s, const char *strend, bool utf8, I32 code, const char **out) {
    UV a;
    if (!S_fetch(s, strend, utf8, code, a))
        return false;
    if (code & PACK_MOD_BIG)
        a = S_swap(a);
    *out = (const char *)(uintptr_t)a;
    return true;
}

// The characters from a to b (a <= b).
inline IV S_chars_between(const char *a, const char *b) {
    // Steps by the length that each lead byte claims, so both ends should lie on character starts.
    // The cost grows with the distance.
    IV n = 0;
    while (a < b) {
        a += ZV_utf8skip[(U8)*a];
        n++;
    }
    return n;
}

// The ASCII blanks that 'A' strips in byte strings. NUL is tested separately by the caller, and
// vertical tab is not in the set.
inline bool S_is_space_byte(U8 c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

// 'a', 'A' and 'Z' outside a checksum.
void S_string(const char *&s, const char *strend, SSize_t len, bool utf8, int letter,
              int count_kind, U32 flags) {
    if (utf8) {
        // The count is in characters here, so it is turned into a byte length by hopping over
        // them. Landing past strend means that the last character claims more bytes than there
        // are.
        const char *hop = s;
        for (SSize_t l = len; l > 0; l--) {
            if (hop >= strend)
                break;
            hop += ZV_utf8skip[(U8)*hop];
        }
        if (hop > strend)
            Zorv_croak("Malformed UTF-8 string in unpack");
        len = hop - s;
    } else if (len > strend - s) {
        len = strend - s;
    }
    // From here keep is how many bytes go into the value and len is how many are consumed; the
    // letters below change them separately.
    STRLEN keep = (STRLEN)len;
    if (letter == 'Z') {
        const char *nul = (const char *)memchr(s, 0, (size_t)len);
        // 'Z' ends the value at the first NUL but still consumes its whole count: Z5 on "ab\0cd"
        // gives "ab" and moves 5 bytes. Z* moves just past the NUL, 3 bytes, or to the end when
        // there is none.
        keep = nul ? (STRLEN)(nul - s) : (STRLEN)len;
        if (count_kind == COUNT_STAR)
            len = (SSize_t)keep + (s + keep != strend ? 1 : 0);
    } else if (letter == 'A') {
        // Only a string that came in as UTF-8 has the wider Unicode spaces stripped; one upgraded
        // for the template follows the byte rule below, as if it had not been upgraded.
        if (utf8 && (flags & PACK_FLAG_WAS_UTF8)) {
            // Walk back over trailing NULs and spaces, a character at a time.
            STRLEN i = (STRLEN)len;
            keep = 0;
            while (i > 0) {
                const U8 c = (U8)s[--i];
                // A continuation byte says nothing alone, so the walk goes on back to the lead
                // byte.
                if ((c & 0xC0) == 0x80)
                    continue;
                if (c != 0 && !Zorv_is_utf8_space((const U8 *)s + i)) {
                    // Keeps the whole of the last character that is not blank. If none is found,
                    // keep stays 0 and the value is empty.
                    keep = i + ZV_utf8skip[c];
                    if (keep > (STRLEN)len)
                        Zorv_croak("Malformed UTF-8 string in unpack");
                    break;
                }
            }
        } else {
            while (keep > 0 && (s[keep - 1] == 0 || S_is_space_byte((U8)s[keep - 1])))
                keep--;
        }
    }
    SV *sv = S_new_pv_mortal(s, keep);
    if (utf8) {
        // The flag must be set before the downgrade, which has to see the bytes as UTF-8 to turn
        // them back.
        SvFLAGS(sv) |= SVf_UTF8;
        // the input was upgraded only for the template
        if (!(flags & PACK_FLAG_WAS_UTF8))
            Zorv_sv_utf8_downgrade(sv, false);
    }
    S_push1(sv);
    // The full field is skipped, including what was stripped from the value.
    s += len;
}

// 'b' and 'B' (bits) and 'h' and 'H' (nybbles).
void S_bits(const char *&s, const char *strend, SSize_t len, bool utf8, I32 code, int letter,
            int count_kind, S_sums &sum) {
    const SSize_t left = strend - s;
    // The count is in bits, eight to a byte. In character mode this bound can be too high, as left
    // counts bytes, so the loops below also test for the end.
    if (count_kind == COUNT_STAR || len > left * 8)
        len = left * 8;
    if (sum.width) {
        while (len >= 8 && s < strend) {
            // A checksum counts the set bits, whole bytes through the table and the rest one at a
            // time.
            sum.cuv += ZV_bitcount[utf8 ? uni_to_byte(&s, strend, code) : (U8)*s++];
            len -= 8;
        }
        if (len > 0 && s < strend) {
            U8 bits = utf8 ? uni_to_byte(&s, strend, code) : (U8)*s++;
            // The letter decides which end a partial byte is taken from: three bits of 0x05 are 1,
            // 0, 1 for 'b', adding 2, but 0, 0, 0 for 'B'.
            if (letter == 'b') {
                for (; len > 0; len--, bits >>= 1)
                    sum.cuv += bits & 1;
            } else {
                for (; len > 0; len--, bits <<= 1)
                    sum.cuv += (bits & 0x80) != 0;
            }
        }
        return;
    }
    SV *sv = Zorv_sv_2mortal(Zorv_newSV((STRLEN)len + 1));
    Zorv_sv_setpvn(sv, "", 0);
    // The digits are written straight into the buffer, which was sized for all of them and the
    // NUL, so nothing may grow or replace sv until its length is set.
    char *str = SvPVX(sv);
    U8 bits = 0;
    SSize_t i = 0;
    for (; i < len; i++) {
        // A new byte is read at every eighth bit and shifted in between: 0x05 gives "10100000" for
        // 'b' and "00000101" for 'B'.
        if (i & 7) {
            bits = letter == 'b' ? (U8)(bits >> 1) : (U8)(bits << 1);
        } else if (utf8) {
            if (s >= strend)
                break;
            bits = uni_to_byte(&s, strend, code);
        } else {
            bits = (U8)*s++;
        }
        *str++ = (letter == 'b' ? bits & 1 : bits & 0x80) ? '1' : '0';
    }
    *str = '\0';
    // Uses what was written instead of len, as character mode may have stopped early.
    SvCUR(sv) = (STRLEN)(str - SvPVX_const(sv));
    S_push1(sv);
}

// Writes two digits for each byte, low half first for 'h' and high half first for 'H': 0x12 gives
// "21" and "12". Under a checksum it adds nothing to the sum and only moves s over the bytes.
void S_hex(const char *&s, const char *strend, SSize_t len, bool utf8, I32 code, int letter,
           int count_kind, bool summing) {
    const SSize_t left = strend - s;
    if (count_kind == COUNT_STAR || len > left * 2)
        len = left * 2;
    SV *sv = nullptr;
    char *str = nullptr;
    if (!summing) {
        sv = Zorv_sv_2mortal(Zorv_newSV((STRLEN)len + 1));
        Zorv_sv_setpvn(sv, "", 0);
        str = SvPVX(sv);
    }
    U8 bits = 0;
    for (SSize_t i = 0; i < len; i++) {
        // An odd digit uses the other half of the byte already read; an even one reads the next
        // byte. With an odd count the last byte is consumed whole.
        if (i & 1) {
            bits = letter == 'h' ? (U8)(bits >> 4) : (U8)(bits << 4);
        } else if (utf8) {
            if (s >= strend)
                break;
            bits = uni_to_byte(&s, strend, code);
        } else {
            bits = (U8)*s++;
        }
        if (str)
            *str++ = ZV_hexdigit[letter == 'h' ? bits & 15 : (bits >> 4) & 15];
    }
    if (sv) {
        *str = '\0';
        SvCUR(sv) = (STRLEN)(str - SvPVX_const(sv));
        S_push1(sv);
    }
}

// 'U': code points, from the string's own UTF-8 in byte mode, or from characters
// read as bytes in character mode.
void S_unicode(const char *&s, const char *strend, SSize_t len, bool utf8, I32 code, S_sums &sum) {
    const U32 flags = Zorv_ckwarn(ZORV_WARN_UTF8) ? 0
                                                  : UTF8_ACCEPT_EMPTY | UTF8_ACCEPT_FE_FF |
                                                        UTF8_ACCEPT_SURROGATE | UTF8_ACCEPT_FFFF;
    while (len-- > 0 && s < strend) {
        UV v;
        STRLEN retlen;
        if (utf8) {
            U8 buf[UTF8_MAXBYTES + 1];
            // A separate pointer, so that s stays where it was when the string ends inside a
            // character.
            const char *p = s;
            if (!uni_to_bytes(&p, strend, (char *)buf, 1, S_letter(code)))
                break;
            // The characters stand for the bytes of an encoded code point: the first tells the
            // length, and the remaining l - 1 are fetched before the whole is decoded from buf.
            const STRLEN l = ZV_utf8skip[buf[0]];
            if (l > 1 && !uni_to_bytes(&p, strend, (char *)buf + 1, l - 1, S_letter(code)))
                break;
            v = Zorv_utf8n_to_uvuni(buf, l, &retlen, flags);
            if (retlen == (STRLEN)-1 || retlen == 0)
                Zorv_croak("Malformed UTF-8 string in unpack");
            s = p;
        } else {
            v = Zorv_utf8n_to_uvuni((const U8 *)s, (STRLEN)(strend - s), &retlen, flags);
            if (retlen == (STRLEN)-1 || retlen == 0)
                Zorv_croak("Malformed UTF-8 string in unpack");
            s += retlen;
        }
        if (!sum.width)
            S_push_new(S_new_uv(v));
        else
            S_add(sum, v);
    }
}

// Pushes the checksum of the letter just run and clears it.
void S_push_checksum(S_sums &sum, int letter) {
    static const char float_letters[] = "fFdD";
    static const char int_letters[] = "cCsSiIlLnNUWvVqQjJaAZ";
    SV *sv;
    // Chooses the sum that the letter's reader filled. Letters in neither list, such as 'b' and
    // 'B', count in cuv at any width, so they take the integer path even above 64.
    if (memchr(float_letters, letter, sizeof float_letters - 1) ||
        (sum.width > 64 && memchr(int_letters, letter, sizeof int_letters - 1))) {
        // The cap keeps the exponent within an int whatever width the template gives.
        const NV m = ldexp(1.0, sum.width > 4096 ? 4096 : (int)sum.width);
        NV d = sum.cdouble;
        // A remainder, rather than adding m until the sum is not negative: a huge
        // or infinite negative sum would never get there.
        if (d < 0.0) {
            // fmod keeps the sign, so one m is added to bring the result into range: for width 16,
            // -1 becomes 65535.
            d = fmod(d, m);
            if (d < 0.0)
                d += m;
        }
        NV whole;
        // Takes the sum modulo m while keeping its fraction: for width 16, 65537.5 divided by
        // 65536 leaves a fraction that multiplies back to 1.5.
        d = modf(d / m, &whole) * m;
        sv = S_new_nv(d);
    } else {
        UV v = sum.cuv;
        // Shifting by 64 is undefined, and a 64-bit sum needs no mask anyway. For width 16,
        // 0x10005 becomes 5.
        if (sum.width < 64)
            v &= ((UV)1 << sum.width) - 1;
        sv = S_new_uv(v);
    }
    S_push1(ZORV_PUSH_TMP(sv));
    // A checksum covers one letter. The sums themselves are cleared at the next '%'.
    sum.width = 0;
}

// Runs the template's symbols over the string from s, pushing values as it goes, and returns how
// many it pushed. It calls itself for each repetition of a group, which shares strbeg and strend
// and hands its end position back through new_s.
I32 S_unpack_rec(pack_symbol *symptr, const char *s, const char *strbeg, const char *strend,
                 const char **new_s) {
    // Kept as an index because pushing can move the stack.
    const SSize_t start_sp = ZV_stack_sp - ZV_stack_base;
    // The current mode is a local variable, so a C0 or U0 inside a group ends with that group.
    bool utf8 = (symptr->sym_flags & PACK_FLAG_PARSE_UTF8) != 0;
    const bool one_value = (symptr->sym_flags & PACK_FLAG_ONE_VALUE) != 0;
    const U32 char_flags = (symptr->sym_flags & PACK_FLAG_DO_UTF8) ? S_char_flags() : 0;
    S_sums sum{0, 0, 0.0};
    // Renewed at each repetition of a group, so '@' and '.' count from the start of the current
    // one.
    symptr->sym_group_start = (STRLEN)(s - strbeg);

    while (S_next_symbol(symptr)) {
        I32 datumtype = symptr->sym_code;
        // Scalar context wants one value. Testing before a symbol runs lets the previous one
        // finish first, with its checksum and any '/' item. A stray '/' goes on to its error.
        if (one_value && ZV_stack_sp - ZV_stack_base == start_sp + 1 && datumtype != '/')
            break;
        int howlen = symptr->sym_count_kind;
        // For '*' the length of the whole string serves as an upper bound that the letters cut
        // down to what remains.
        SSize_t len = howlen == COUNT_STAR ? strend - strbeg : (SSize_t)symptr->sym_count;
        bool explicit_length = true;

    redo_switch:
        // Noted before the letter moves s, since the '/' check below asks whether the count itself
        // began at the end of the string.
        const bool beyond = s >= strend;
        const I32 code = datumtype & ~PACK_MOD_ORDER;
        const U8 props = packprops[code & 0x1FF];
        if (props) {
            const unsigned size = props & PROP_SIZE;
            // every size is a power of two: a shift, not a division
            const SSize_t howmany = (strend - s) >> __builtin_ctz(size);
            // Ten bytes left hold two 4-byte fields, so a larger count becomes 2 and missing
            // fields are simply not returned.
            if (len > howmany)
                len = howmany;
            // Under a checksum the fields are summed, not pushed, so they need no room and must
            // all be read even in scalar context. Letters marked PROP_NO_CHECKSUM push their
            // values regardless.
            if (!sum.width || (props & PROP_NO_CHECKSUM)) {
                if (len && one_value)
                    len = 1;
                S_reserve(len);
            }
        }
        // native order is little-endian: only '>' swaps
        const bool big = (datumtype & PACK_MOD_BIG) != 0;
        const int letter = S_letter(datumtype);

        switch (code) {
        case '(': {
            pack_symbol savsym = *symptr;
            // Holds only the order flags that this group adds. Flags already set by an outer group
            // are left out, so that clearing these afterwards does not undo the outer order.
            const U32 group_order = (U32)(datumtype & PACK_MOD_ORDER) & ~symptr->sym_flags;
            symptr->sym_flags |= group_order;
            symptr->sym_end = savsym.sym_group_end;
            symptr->sym_level++;
            // Links to the saved outer symbol, which lives in this stack frame; '.' climbs this
            // chain. The copy back after the loop removes the link.
            symptr->sym_outer = &savsym;
            if (len && one_value)
                len = 1;
            while (len--) {
                // Each repetition reads the group's template again from its start, and begins in
                // the mode in force outside the group.
                symptr->sym_cursor = savsym.sym_group_begin;
                if (utf8)
                    symptr->sym_flags |= PACK_FLAG_PARSE_UTF8;
                else
                    symptr->sym_flags &= ~PACK_FLAG_PARSE_UTF8;
                S_unpack_rec(symptr, s, strbeg, strend, &s);
                // A '*' group ends with the input. A group with a given count runs to the end of
                // its count, even over an empty rest.
                if (s == strend && savsym.sym_count_kind == COUNT_STAR)
                    break;
            }
            // Flags changed while the group ran are kept, except the order it brought in;
            // everything else returns to the outer symbol.
            savsym.sym_flags = symptr->sym_flags & ~group_order;
            *symptr = savsym;
            break;
        }
        case '.' | PACK_MOD_BANG:
        case '.': {
            const char *from;
            // '*' measures from the start of the string, 0 from the current position, 1 from the
            // innermost group and 2 from the one around it. Climbing past the outermost group also
            // gives the start of the string.
            if (howlen == COUNT_STAR) {
                from = strbeg;
            } else if (len <= 0) {
                from = s;
            } else {
                const pack_symbol *group = symptr;
                while (--len && group)
                    group = group->sym_outer;
                from = group ? strbeg + group->sym_group_start : strbeg;
            }
            IV off;
            // The offset is in characters in character mode unless '!' asks for bytes, and is
            // negative when s stands before the reference point.
            if (utf8 && !(code & PACK_MOD_BANG))
                off = from <= s ? S_chars_between(from, s) : -S_chars_between(s, from);
            else
                off = (IV)(s - from);
            S_push1(ZORV_PUSH_TMP(S_new_iv(off)));
            break;
        }
        case '@' | PACK_MOD_BANG:
        case '@':
            // Positions are relative to the current group, not to the string, so s may move
            // backwards here.
            s = strbeg + symptr->sym_group_start;
            if (utf8 && !(code & PACK_MOD_BANG)) {
                for (; len > 0; len--) {
                    if (s >= strend)
                        Zorv_croak("'@' outside of string in unpack");
                    s += ZV_utf8skip[(U8)*s];
                }
                if (s > strend)
                    Zorv_croak("'@' outside of string with malformed UTF-8 in unpack");
            } else {
                if (strend - s < len)
                    Zorv_croak("'@' outside of string in unpack");
                s += len;
            }
            break;
        case 'X' | PACK_MOD_BANG: {
            if (!len)
                len = 1;
            if (utf8) {
                // Characters cannot be counted backwards to a boundary, so the walk starts at
                // strbeg and remembers the last multiple of len: from position 10 with len 4 it
                // settles on 8.
                const char *hop = strbeg, *last = strbeg;
                SSize_t n = 0;
                while (hop < s) {
                    hop += ZV_utf8skip[(U8)*hop];
                    if (++n == len) {
                        last = hop;
                        n = 0;
                    }
                }
                if (last > s)
                    Zorv_croak("Malformed UTF-8 string in unpack");
                s = last;
            } else {
                s -= (s - strbeg) % len;
            }
            break;
        }
        case 'X':
            if (utf8) {
                for (; len > 0; len--) {
                    if (s <= strbeg)
                        Zorv_croak("'X' outside of string in unpack");
                    // Steps back over continuation bytes until a lead byte, so that each count
                    // moves one whole character.
                    while (--s, ((U8)*s & 0xC0) == 0x80) {
                        if (s <= strbeg)
                            Zorv_croak("'X' outside of string in unpack");
                    }
                }
            } else {
                if (len > s - strbeg)
                    Zorv_croak("'X' outside of string in unpack");
                s -= len;
            }
            break;
        case 'x' | PACK_MOD_BANG: {
            if (!len)
                len = 1;
            // Turns the alignment into a distance for 'x' below: at position 10 with len 4 the
            // remainder is 2, so 4 - 2 = 2 are skipped to reach 12. An aligned position skips
            // nothing.
            const SSize_t rem =
                (utf8 ? (SSize_t)S_chars_between(strbeg, s) : (SSize_t)(s - strbeg)) % len;
            if (!rem)
                break;
            len -= rem;
        }
            [[fallthrough]];
        case 'x':
            if (utf8) {
                for (; len > 0; len--) {
                    if (s >= strend)
                        Zorv_croak("'x' outside of string in unpack");
                    s += ZV_utf8skip[(U8)*s];
                }
                if (s > strend)
                    Zorv_croak("'x' outside of string in unpack");
            } else {
                if (len > strend - s)
                    Zorv_croak("'x' outside of string in unpack");
                s += len;
            }
            break;
        case '/':
            Zorv_croak("'/' must follow a numeric type in unpack");
        case '%':
            // A plain '%' means 16 bits. The continue leaves the sum open for the next symbol,
            // passing by the code that would push it at once.
            sum.width = howlen == COUNT_DEFAULT ? 16 : len;
            sum.cuv = 0;
            sum.cdouble = 0.0;
            continue;
        case 'a':
        case 'A':
        case 'Z':
            if (sum.width)
                S_chars(s, strend, len, utf8, char_flags, false, sum);
            else
                S_string(s, strend, len, utf8, letter, howlen, symptr->sym_flags);
            break;
        case 'B':
        case 'b':
            S_bits(s, strend, len, utf8, datumtype, letter, howlen, sum);
            break;
        case 'H':
        case 'h':
            S_hex(s, strend, len, utf8, datumtype, letter, howlen, sum.width != 0);
            break;
        case 'C':
            if (len == 0) {
                // Only a 0 written in the template switches modes. A len of 0 may also come from
                // the end of the string or from a '/' count, and those must leave the mode alone.
                if (explicit_length && howlen == COUNT_GIVEN && symptr->sym_count == 0)
                    utf8 = (symptr->sym_flags & PACK_FLAG_DO_UTF8) != 0;
                break;
            }
            S_chars(s, strend, len, utf8, char_flags, false, sum);
            break;
        case 'c':
            S_chars(s, strend, len, utf8, char_flags, true, sum);
            break;
        case 'W':
            S_chars(s, strend, len, utf8, char_flags, false, sum);
            break;
        case 'U':
            if (len == 0) {
                if (explicit_length && howlen == COUNT_GIVEN && symptr->sym_count == 0) {
                    if (!(symptr->sym_flags & PACK_FLAG_DO_UTF8))
                        Zorv_croak("U0 mode on a byte string");
                    // From here the string's UTF-8 bytes are read one by one, where character mode
                    // would read decoded characters.
                    utf8 = false;
                }
                break;
            }
            S_unicode(s, strend, len, utf8, datumtype, sum);
            break;
        case 's':
        case 's' | PACK_MOD_BANG:
            S_ints<int16_t>(s, strend, len, utf8, datumtype, big, sum);
            break;
        case 'S':
        case 'S' | PACK_MOD_BANG:
            S_ints<uint16_t>(s, strend, len, utf8, datumtype, big, sum);
            break;
        case 'i':
        case 'i' | PACK_MOD_BANG:
        case 'l':
            S_ints<int32_t>(s, strend, len, utf8, datumtype, big, sum);
            break;
        case 'I':
        case 'I' | PACK_MOD_BANG:
        case 'L':
            S_ints<uint32_t>(s, strend, len, utf8, datumtype, big, sum);
            break;
        case 'l' | PACK_MOD_BANG:
        case 'q':
        case 'j':
            S_ints<int64_t>(s, strend, len, utf8, datumtype, big, sum);
            break;
        case 'L' | PACK_MOD_BANG:
        case 'Q':
        case 'J':
            S_ints<uint64_t>(s, strend, len, utf8, datumtype, big, sum);
            break;
        case 'n':
            // 'n' and 'N' are big-endian by definition, so they swap whatever the order modifier;
            // 'v' and 'V' below do not swap for the same reason.
            S_ints<uint16_t>(s, strend, len, utf8, datumtype, true, sum);
            break;
        case 'n' | PACK_MOD_BANG:
            S_ints<int16_t>(s, strend, len, utf8, datumtype, true, sum);
            break;
        case 'N':
            S_ints<uint32_t>(s, strend, len, utf8, datumtype, true, sum);
            break;
        case 'N' | PACK_MOD_BANG:
            S_ints<int32_t>(s, strend, len, utf8, datumtype, true, sum);
            break;
        case 'v':
            S_ints<uint16_t>(s, strend, len, utf8, datumtype, false, sum);
            break;
        case 'v' | PACK_MOD_BANG:
            S_ints<int16_t>(s, strend, len, utf8, datumtype, false, sum);
            break;
        case 'V':
            S_ints<uint32_t>(s, strend, len, utf8, datumtype, false, sum);
            break;
        case 'V' | PACK_MOD_BANG:
            S_ints<int32_t>(s, strend, len, utf8, datumtype, false, sum);
            break;
        case 'f':
            S_floats<float, uint32_t>(s, strend, len, utf8, datumtype, big, sum);
            break;
        case 'd':
        case 'F':
            S_floats<double, uint64_t>(s, strend, len, utf8, datumtype, big, sum);
            break;
        case 'p':
            // The push in this loop makes no room itself and relies on the S_reserve done before
            // the switch.
            while (len-- > 0) {
                const char *aptr;
                if (!S_fetch_pointer(s, strend, utf8, datumtype, &aptr))
                    break;
                STRLEN avail;
                SV *sv = Zorv_sv_newmortal();
                // When the address belongs to no live value, the fresh mortal is pushed as it is,
                // undefined, so the number of results stays the same.
                if (S_pointer_target(aptr, &avail)) {
                    const char *nul = (const char *)memchr(aptr, 0, avail);
                    Zorv_sv_setpvn(sv, aptr, nul ? (STRLEN)(nul - aptr) : avail);
                }
                *++ZV_stack_sp = sv;
            }
            break;
        case 'P':
            // The count is the length of the string pointed to, not a repetition, so '*' has no
            // meaning for it.
            if (howlen == COUNT_STAR)
                Zorv_croak("'P' must have an explicit size in unpack");
            // With fewer than the eight bytes of a pointer left, nothing is pushed.
            if (strend - s >= 8) {
                const char *aptr;
                if (!S_fetch_pointer(s, strend, utf8, datumtype, &aptr))
                    break;
                STRLEN avail;
                SV *sv = Zorv_sv_newmortal();
                // the string and its terminating NUL, never past them
                if (S_pointer_target(aptr, &avail) && (STRLEN)len <= avail + 1)
                    Zorv_sv_setpvn(sv, aptr, (STRLEN)len);
                S_push1(sv);
            }
            break;
        case 'w':
            S_ber(s, strend, len, utf8, datumtype);
            break;
        case 'u':
            S_uudecode(s, strend, utf8, sum.width != 0);
            break;
        default:
            Zorv_croak("Invalid type '%c' in unpack", letter);
        }

        if (sum.width)
            S_push_checksum(sum, letter);

        if (symptr->sym_flags & PACK_FLAG_SLASH) {
            // The item before '/' pushed nothing, so there is no count to take from the stack.
            if (ZV_stack_sp - ZV_stack_base == start_sp)
                Zorv_croak("'/' must follow a numeric type in unpack");
            if (!S_next_symbol(symptr))
                Zorv_croak("Code missing after '/' in unpack");
            datumtype = symptr->sym_code;
            if (symptr->sym_count_kind == COUNT_GIVEN)
                Zorv_croak("Count after length/code in unpack");
            if (beyond)
                Zorv_croak("length/code after end of string in unpack");
            // The value just pushed is taken off again and becomes the count: in "C/a" a first
            // byte of 3 makes 'a' read three characters.
            SV *lsv = *ZV_stack_sp--;
            const IV n = Zorv_sv_2iv_flags(lsv, 0);
            if (n < 0)
                Zorv_croak("Negative '/' count in unpack");
            len = (SSize_t)n;
            explicit_length = false;
            // Goes back above the size table, so that the new count is cut to what remains and
            // gets its stack room like any other.
            goto redo_switch;
        }
    }

    if (new_s)
        *new_s = s;
    return (I32)(ZV_stack_sp - ZV_stack_base - start_sp);
}

} // namespace

extern "C" {

// Settles how the string is to be read, then runs the template over it. PACK_FLAG_DO_UTF8 says
// that the buffer holds UTF-8, PACK_FLAG_WAS_UTF8 that the caller's string already did, and
// PACK_FLAG_PARSE_UTF8 that reading starts in character mode.
I32 Zorv_unpackstring(const char *pat, const char *patend, const char *s, const char *strend,
                      U32 flags) {
    if (flags & PACK_FLAG_DO_UTF8) {
        // Must be noted before an upgrade below could set PACK_FLAG_DO_UTF8 too, as strings from
        // an upgraded copy are turned back into bytes.
        flags |= PACK_FLAG_WAS_UTF8;
    } else if (memchr(pat, 'U', (size_t)(patend - pat)) && S_need_utf8(pat, patend)) {
        STRLEN len = (STRLEN)(strend - s);
        U8 *copy = Zorv_bytes_to_utf8((const U8 *)s, &len);
        // The copy is freed when the enclosing scope unwinds, also if the template dies halfway.
        Zorv_save_pushptr(copy, SAVEt_FREEPV);
        s = (const char *)copy;
        strend = s + len;
        flags |= PACK_FLAG_DO_UTF8;
    }
    // A template that begins with 'U' starts on the UTF-8 bytes themselves, as after U0.
    if ((flags & PACK_FLAG_DO_UTF8) && S_first_symbol(pat, patend) != 'U')
        flags |= PACK_FLAG_PARSE_UTF8;
    pack_symbol sym;
    S_pack_symbol_init(&sym, pat, patend, flags);
    return S_unpack_rec(&sym, s, s, strend, nullptr);
}

// The operator: takes the template and the string off the stack and leaves the list of values, or
// in scalar context exactly one.
OP *Zorv_pp_unpack(void) {
    const U8 gimme = op_gimme(ZV_op);
    SV *right = ZV_stack_sp[0];
    SV *left = ZV_stack_sp[-1];
    STRLEN llen, rlen;
    const char *pat = S_pv_get(left, &llen);
    const char *str = S_pv_get(right, &rlen);
    U32 flags = gimme == G_SCALAR ? PACK_FLAG_ONE_VALUE : 0;
    // Read after S_pv_get, whose conversion may set the flag. Under the bytes hint the string is
    // taken as raw bytes.
    if (SvUTF8(right) && !(ZV_curcop && (ZV_curcop->cop_hints & HINT_BYTES)))
        flags |= PACK_FLAG_DO_UTF8;
    if (ZV_warnhook) {
        // A warning handler may change or free either value while we read them.
        pat = SvPVX_const(Zorv_newSVpvn_flags(pat, llen, SVs_TEMP));
        str = SvPVX_const(Zorv_newSVpvn_flags(str, rlen, SVs_TEMP));
    }
    // The operands leave the stack first, so the results start in their place.
    ZV_stack_sp -= 2;
    const I32 cnt = Zorv_unpackstring(pat, pat + llen, str, str + rlen, flags);
    if (gimme == G_SCALAR) {
        // An empty result must still leave a value in scalar context, so undef stands in.
        if (!cnt)
            S_push1(&ZV_sv_undef);
        else
            ZV_stack_sp -= cnt - 1; // a checksum may follow the first value
    }
    return ZV_op->op_next;
}

} // extern "C"
