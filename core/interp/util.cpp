// String copying and search: heap copies, plain and Boyer-Moore substring
// search, searches of studied strings, delimited and repeated copies.
#include <stdlib.h>

#include "zorv/zorv.h"

extern "C" {

// How common each byte is in ordinary text and code; only the choice of the
// rare byte of a search object depends on it.
const U8 ZV_freq[256] = {
    1,   3,   4,   5,   6,   7,   8,   9,   10,  185, 250, 13,  14,  158, 16,  17,  18,  19,  20,
    21,  22,  23,  24,  25,  26,  27,  28,  29,  30,  31,  2,   3,   255, 192, 228, 213, 214, 195,
    194, 226, 223, 222, 203, 193, 232, 227, 231, 211, 219, 217, 215, 210, 209, 208, 207, 206, 205,
    204, 212, 224, 199, 221, 202, 191, 196, 161, 178, 170, 169, 159, 173, 175, 168, 163, 181, 180,
    167, 172, 165, 162, 174, 160, 166, 164, 160, 171, 179, 176, 182, 177, 183, 198, 190, 197, 188,
    225, 186, 248, 234, 243, 244, 255, 239, 237, 246, 250, 220, 230, 245, 241, 249, 251, 238, 216,
    247, 248, 254, 242, 233, 236, 213, 235, 177, 201, 189, 200, 187, 9,   100, 100, 100, 101, 101,
    101, 102, 102, 102, 103, 103, 103, 104, 104, 104, 105, 105, 106, 106, 106, 107, 107, 107, 108,
    108, 108, 109, 109, 109, 110, 110, 110, 111, 111, 112, 112, 112, 113, 113, 113, 114, 114, 114,
    115, 115, 115, 116, 116, 117, 117, 117, 118, 118, 118, 119, 119, 119, 120, 120, 120, 121, 121,
    121, 122, 122, 123, 123, 123, 124, 124, 124, 125, 125, 125, 126, 126, 126, 127, 127, 127, 128,
    128, 129, 129, 129, 130, 130, 130, 131, 131, 131, 132, 132, 132, 133, 133, 134, 134, 134, 135,
    135, 135, 136, 136, 136, 137, 137, 137, 138, 138, 138, 139, 139, 140, 140, 140, 141, 141, 141,
    142, 142, 142, 143, 143, 143, 144, 144, 146,
};

} // extern "C"

namespace {

// Upper- and lower-case letters lie 0x20 apart in both ASCII and Latin-1, so 'A' (0x41) gives 0x61
// and 0xC0 gives 0xE0. The multiplication sign 0xD7 and the division sign 0xF7 sit inside the
// letter ranges but are no pair, hence the exclusions.
constexpr U8 S_other_case(unsigned c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7))
        return (U8)(c + 0x20);
    if ((c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7))
        return (U8)(c - 0x20);
    // Bytes with no partner in the other case map to themselves, among them 0xDF and 0xFF.
    return (U8)c;
}

struct S_fold_table {
    U8 t[256];
    // The constructor is constexpr so that the table exists before any run-time initialisation;
    // the tables below copy from it.
    constexpr S_fold_table() : t() {
        for (unsigned c = 0; c < 256; c++)
            t[c] = S_other_case(c);
    }
};
constexpr S_fold_table S_fold{};


// Both bits are needed: Zorv_fbm_compile sets them together for a tail string, and one bit alone
// does not mark a compiled tail.
inline bool S_bm_tail(const SV *sv) {
    return (SvFLAGS(sv) & (SVf_TAIL | SVf_VALID)) == (SVf_TAIL | SVf_VALID);
}

// The tail match of a studied search: the string (without its appended
// newline) at the very end of the subject.
char *S_scream_tail(const char *big, STRLEN biglen, SV *little, I32 end_shift) {
    // A positive end_shift demands that many bytes after the match, which a match at the very end
    // cannot leave.
    if (!S_bm_tail(little) || end_shift > 0)
        return nullptr;
    // A compiled tail string holds at least its appended newline, so the subtraction cannot wrap.
    const STRLEN n = SvCUR(little) - 1;
    // Nothing but the newline was in the string, so the empty text matches at the end of the
    // subject.
    if (n == 0)
        return (char *)big + biglen;
    // The length test comes first, or the pointer would fall before the start of the subject.
    if (biglen >= n && memcmp(big + biglen - n, SvPVX_const(little), n) == 0)
        return (char *)big + biglen - n;
    return nullptr;
}

} // namespace

extern "C" {

// F64 expands to eight runs of eight entries, and four of them cover all 256 bytes. Entry i holds
// the other case of byte i, or i itself.
const U8 ZV_fold[256] = {
#define F(i) S_fold.t[i]
#define F8(i) F(i), F(i + 1), F(i + 2), F(i + 3), F(i + 4), F(i + 5), F(i + 6), F(i + 7)
#define F64(i)                                                                                     \
    F8(i), F8(i + 8), F8(i + 16), F8(i + 24), F8(i + 32), F8(i + 40), F8(i + 48), F8(i + 56)
    F64(0), F64(64), F64(128), F64(192)
#undef F64
#undef F8
#undef F
};

// Starts as the Latin-1 table; the locale code rewrites it for LC_CTYPE.
U8 ZV_fold_locale[256] = {
#define F(i) S_fold.t[i]
#define F8(i) F(i), F(i + 1), F(i + 2), F(i + 3), F(i + 4), F(i + 5), F(i + 6), F(i + 7)
#define F64(i)                                                                                     \
    F8(i), F8(i + 8), F8(i + 16), F8(i + 24), F8(i + 32), F8(i + 40), F8(i + 48), F8(i + 56)
    F64(0), F64(64), F64(128), F64(192)
#undef F64
#undef F8
#undef F
};

/* ---- heap copies ---- */

char *Zorv_savepv(const char *pv) {
    if (!pv)
        return nullptr;
    // The count includes the terminator, so one memcpy brings the NUL along.
    const size_t n = strlen(pv) + 1;
    return (char *)memcpy(Zorv_safesysmalloc(n), pv, n);
}

// The source need not be NUL-terminated, since len alone sets how much is read. A negative len
// counts as zero, and a null pv gives a zero-filled buffer of the asked size.
char *Zorv_savepvn(const char *pv, I32 len) {
    const size_t n = (size_t)(len > 0 ? len : 0);
    char *s = (char *)Zorv_safesysmalloc(n + 1);
    if (pv)
        memcpy(s, pv, n);
    else
        memset(s, 0, n);
    s[n] = '\0';
    return s;
}

char *Zorv_savesharedpvn(const char *pv, STRLEN len) {
    // For the largest STRLEN, len + 1 wraps to 0; malloc would then return a tiny block for a huge
    // copy.
    if (len + 1 == 0)
        Zorv_croak("%s", ZV_memory_wrap);
    char *s = (char *)malloc(len + 1);
    if (!s) {
        // Out of memory is reported even while a failure would be tolerated.
        const U8 ok = ZV_nomemok;
        ZV_nomemok = 0;
        s = (char *)Zorv_safesysmalloc(len + 1);
        // Reached when the second attempt did get memory, so the caller's setting must come back.
        ZV_nomemok = ok;
    }
    if (pv)
        memcpy(s, pv, len);
    else
        memset(s, 0, len);
    s[len] = '\0';
    return s;
}

char *Zorv_savesharedpv(const char *pv) {
    return pv ? Zorv_savesharedpvn(pv, strlen(pv)) : nullptr;
}

char *Zorv_savesvpv(SV *sv) {
    STRLEN len;
    const char *pv = Zorv_sv_2pv_flags(sv, &len, SVopt_GET_MAGIC);
    // The length comes from the value and not from strlen, so embedded NULs are copied too, and
    // the terminator is added by hand.
    char *s = (char *)Zorv_safesysmalloc(len + 1);
    memcpy(s, pv, len);
    s[len] = '\0';
    return s;
}

/* ---- plain searches ---- */

char *Zorv_instr(const char *big, const char *little) {
    if (!little || !*little)
        return (char *)big;
    // The first byte is split off as a quick filter; little now points at the second byte, which
    // is compared with big + 1.
    const char first = *little++;
    for (; *big; big++) {
        if (*big != first)
            continue;
        const char *s = big + 1;
        const char *x = little;
        for (;; s++, x++) {
            // The end of little is tested before the end of the subject. Otherwise "bc" at the
            // very end of "abc" would be missed.
            if (!*x)
                return (char *)big;
            if (!*s)
                return nullptr; // the rest of the subject is too short
            if (*s != *x)
                break;
        }
    }
    return nullptr;
}

char *Zorv_ninstr(const char *big, const char *bigend, const char *little, const char *lend) {
    const STRLEN len = (STRLEN)(lend - little);
    if (!len)
        return (char *)big;
    // Checked before bigend - len is formed below, so that last cannot lie before big.
    if ((STRLEN)(bigend - big) < len)
        return nullptr;
    const char first = *little;
    // last is the final start that still leaves len bytes: with 10 bytes and len 3 it is big + 7,
    // and the first memchr looks at 8 bytes.
    for (const char *last = bigend - len; big <= last; big++) {
        big = (const char *)memchr(big, first, (size_t)(last - big) + 1);
        if (!big)
            return nullptr;
        if (memcmp(big, little, len) == 0)
            return (char *)big;
    }
    return nullptr;
}

char *Zorv_rninstr(const char *big, const char *bigend, const char *little, const char *lend) {
    const STRLEN len = (STRLEN)(lend - little);
    // An empty string matches at the right-hand end, the mirror of Zorv_ninstr, which returns the
    // start.
    if (!len)
        return (char *)bigend;
    if ((STRLEN)(bigend - big) < len)
        return nullptr;
    for (const char *s = bigend - len;; s--) {
        if (*s == *little && memcmp(s, little, len) == 0)
            return (char *)s;
        // Tested after the comparison, so the first byte of the subject is still tried and s does
        // not step below it.
        if (s == big)
            return nullptr;
    }
}

/* ---- copying ---- */

char *Zorv_delimcpy(char *to, const char *toend, const char *from, const char *fromend, int delim,
                    I32 *retlen) {
    // tolen counts the whole unescaped text even when the buffer is full, so a caller can detect
    // truncation. With ',' as delimiter, a\,b,c yields "a,b", length 3, and a pointer to the
    // second comma.
    I32 tolen = 0;
    for (; from < fromend; from++, tolen++) {
        if (*from == '\\') {
            // A backslash before something other than the delimiter is kept, so two characters go
            // out: this one is counted here, the next by the loop header.
            if (from[1] != delim) {
                if (to < toend)
                    *to++ = *from;
                tolen++;
            }
            // Moves on to the escaped character, which is copied below without being tested as a
            // delimiter.
            from++;
        } else if (*from == delim) {
            break;
        }
        if (to < toend)
            *to++ = *from;
    }
    // The NUL is written only if room is left; text that fills the buffer stays unterminated.
    if (to < toend)
        *to = '\0';
    *retlen = tolen;
    return (char *)from;
}

void Zorv_repeatcpy(char *to, const char *from, IV len, IV count) {
    if (count <= 0 || len <= 0)
        return;
    if (len == 1) {
        memset(to, *from, (size_t)count);
        return;
    }
    const size_t item = (size_t)len;
    // Up to four copies are laid down singly, then the filled part is doubled. For count 10 that
    // is 4, then 8, then a last block of 2.
    IV done = count < 4 ? count : 4;
    for (IV i = 0; i < done; i++)
        memcpy(to + (size_t)i * item, from, item);
    // Comparing with count / 2 keeps a doubling from passing count. Each copy starts where the
    // filled part ends, so source and target do not overlap and memcpy is allowed.
    while (done <= count / 2) {
        memcpy(to + (size_t)done * item, to, (size_t)done * item);
        done *= 2;
    }
    if (done < count)
        memcpy(to + (size_t)done * item, to, (size_t)(count - done) * item);
}

// Reverses the n bytes in place, so 01 02 03 04 becomes 04 03 02 01; with an odd n the middle byte
// stays put.
void Zorv_my_swabn(void *ptr, int n) {
    U8 *lo = (U8 *)ptr;
    U8 *hi = lo + n - 1;
    while (n > 1 && lo < hi) {
        const U8 t = *lo;
        *lo++ = *hi;
        *hi-- = t;
    }
}

I32 Zorv_ibcmp(const char *s1, const char *s2, I32 len) {
    return zorv_ibcmp_by(s1, s2, len, ZV_fold);
}

I32 Zorv_ibcmp_locale(const char *s1, const char *s2, I32 len) {
    return zorv_ibcmp_by(s1, s2, len, ZV_fold_locale);
}

/* ---- Boyer-Moore search objects ---- */

void Zorv_fbm_compile(SV *sv, U32 flags) {
    I32 fflags = SVopt_GET_MAGIC;
    if (flags & FBM_TAIL_FLAGS) {
        // The newline becomes part of the string, so SvCUR counts it from here on and the searches
        // use length - 1 for the text proper. Appending has already run get magic, so fflags drops
        // it to avoid a second run.
        Zorv_sv_catpvn_flags(sv, "\n", 1, SVopt_GET_MAGIC);
        fflags = 0;
        if (SvUTF8(sv) && SvMAGICAL(sv)) {
            MAGIC *mg = Zorv_mg_find(sv, ZORV_MAGIC_utf8);
            // The cached length must grow with the appended newline, which is a single character
            // in UTF-8; a negative value is left alone.
            if (mg && mg->mg_len >= 0)
                mg->mg_len++;
        }
    }
    STRLEN len;
    Zorv_sv_pvn_force_flags(sv, &len, fflags | SVopt_MUTABLE_RETURN); // a constant is read-only
    if (len == 0)
        return;
    if (SvTYPE(sv) < SVt_PVGV)
        Zorv_sv_upgrade(sv, SVt_PVGV);
    // Numeric flags go because the scalar now serves as a search object. An old tail bit is
    // cleared as well and set again at the end only if flags ask for it.
    SvFLAGS(sv) &= ~(SVf_IOK | SVp_IOK | SVf_NOK | SVp_NOK | SVf_TAIL);
    SvFLAGS(sv) |= SVf_VALID;
    U8 *s;
    // Zorv_fbm_instr handles lengths 1 and 2 separately, so no skip table is built for them.
    if (len <= 2) {
        s = (U8 *)Zorv_sv_grow(sv, len + 1);
    } else {
        // The extra 257 bytes are the terminator plus a 256-byte table placed right after it.
        s = (U8 *)Zorv_sv_grow(sv, len + 257);
        U8 *table = s + len + 1;
        // Entries are single bytes, so the distance is capped at 255; m also marks a byte not seen
        // in the last m positions.
        const U8 m = (U8)(len < 255 ? len : 255);
        memset(table, m, 256);
        // Walking back from the last byte, the first entry written wins, which gives the distance
        // to the rightmost occurrence. For "abcb" m is 4 and the table holds b = 0, c = 1, a = 3
        // and 4 elsewhere.
        for (U8 i = 0; i < m; i++) {
            const U8 b = s[len - 1 - i];
            if (table[b] == m)
                table[b] = i;
        }
    }
    Zorv_sv_magic(sv, nullptr, ZORV_MAGIC_bm, nullptr, 0);
    STRLEN rarest = 0;
    // The strict comparison keeps the earliest of equally rare bytes. An appended newline takes
    // part too, which Zorv_screaminstr must allow for.
    for (STRLEN i = 1; i < len; i++)
        if (ZV_freq[s[i]] < ZV_freq[s[rarest]])
            rarest = i;
    // The offset of the rare byte lets Zorv_screaminstr turn an occurrence of that byte into a
    // candidate start.
    BmPREVIOUS(sv) = (U32)rarest;
    BmRARE(sv) = s[rarest];
    BmFLAGS(sv) = (U8)flags;
    BmUSEFUL(sv) = 100;
    if (flags & FBM_TAIL_FLAGS)
        SvFLAGS(sv) |= SVf_TAIL;
}

char *Zorv_fbm_instr(unsigned char *big, unsigned char *bigend, SV *littlestr, U32 flags) {
    const U8 *little = (const U8 *)SvPVX_const(littlestr);
    const STRLEN L = SvCUR(littlestr);
    const STRLEN biglen = (STRLEN)(bigend - big);
    const bool tail = S_bm_tail(littlestr);
    const bool multiline = flags & FBM_MULTILINE;

    // A subject shorter than the string can match only as a tail whose newline is absent, so it
    // must be exactly one byte shorter and equal to the text.
    if (biglen < L) {
        if (tail && biglen == L - 1 && (L == 1 || memcmp(big, little, L - 1) == 0))
            return (char *)big;
        return nullptr;
    }
    if (L == 1) {
        // A lone tail newline matches before a final newline, or else at the very end. biglen is
        // at least 1 here, so bigend[-1] exists.
        if (tail && !multiline)
            return (char *)(bigend[-1] == '\n' ? bigend - 1 : bigend);
        U8 *s = (U8 *)memchr(big, *little, biglen);
        if (s)
            return (char *)s;
        return tail ? (char *)bigend : nullptr;
    }
    if (L == 0)
        return (char *)big;
    if (L == 2) {
        const U8 c1 = little[0];
        const U8 c2 = little[1];
        // Without multiline, just two places can match: for "a\n", both "xa\n" and "xa" give
        // offset 1.
        if (tail && !multiline) {
            if (bigend[-2] == c1 && bigend[-1] == '\n')
                return (char *)bigend - 2;
            if (bigend[-1] == c1)
                return (char *)bigend - 1;
            return nullptr;
        }
        // The search stops one byte short of the end, so s[1] can be read.
        for (U8 *s = big; s < bigend - 1; s++) {
            s = (U8 *)memchr(s, c1, (size_t)(bigend - 1 - s));
            if (!s)
                break;
            if (s[1] == c2)
                return (char *)s;
        }
        if (tail && bigend[-1] == c1)
            return (char *)bigend - 1;
        return nullptr;
    }
    // As with length 2, there are two candidates: the text before a final newline, or the text
    // flush with the end, one byte further on.
    if (tail && !multiline) {
        U8 *s = bigend - L;
        if (bigend[-1] == '\n' && memcmp(s, little, L - 1) == 0)
            return (char *)s;
        if (memcmp(s + 1, little, L - 1) == 0)
            return (char *)s + 1;
        return nullptr;
    }
    if (!(SvFLAGS(littlestr) & SVf_VALID)) {
        char *r = Zorv_ninstr((char *)big, (char *)bigend, (const char *)little,
                              (const char *)little + L);
        if (!r && tail && memcmp(bigend - L + 1, little, L - 1) == 0)
            return (char *)bigend - L + 1;
        return r;
    }

    // The library's search finds the same first occurrence as the skip table
    // would, several bytes a step faster.
    if (U8 *r = (U8 *)memmem(big, biglen, little, L))
        return (char *)r;
    // With no full match left, the text without its newline may still close the subject.
    if ((BmFLAGS(littlestr) & FBM_TAIL_FLAGS) && memcmp(bigend - (L - 1), little, L - 1) == 0)
        return (char *)(bigend - (L - 1));
    return nullptr;
}

char *Zorv_screaminstr(SV *bigstr, SV *littlestr, I32 start_shift, I32 end_shift, I32 *old_posp,
                       I32 last) {
    const char *big = SvPVX_const(bigstr);
    const STRLEN biglen = SvCUR(bigstr);
    const char *little = SvPVX_const(littlestr);
    const I64 L = (I64)SvCUR(littlestr);
    const I64 previous = BmPREVIOUS(littlestr);
    // When the rare byte is the appended newline, a subject without newlines can still match at
    // its end. With any other rare byte, its absence rules out a tail match as well.
    const bool tail_guard = BmRARE(littlestr) == '\n' && previous == L - 1;

    I64 pos;
    // -1 starts a fresh search; any other value is the rare byte's position from the previous
    // match, and the search resumes at its next occurrence. ZV_screamnext holds distances, and
    // zero or less ends the chain.
    if (*old_posp == -1) {
        pos = ZV_screamfirst[BmRARE(littlestr)];
    } else {
        const I32 next = ZV_screamnext[*old_posp];
        pos = next > 0 ? (I64)*old_posp + next : -1;
    }
    if (pos < 0)
        return tail_guard ? S_scream_tail(big, biglen, littlestr, end_shift) : nullptr;

    // Exclusive limit for the rare byte's position. With biglen 20, end_shift 0, L 5 and previous
    // 2 it is 18: position 17 gives start 15, whose match ends exactly at 20.
    const I64 stop = (I64)biglen - end_shift - (L - 1 - previous);
    if (previous + start_shift > stop)
        return nullptr;
    // Passes over occurrences whose candidate would start before start_shift.
    while (pos < previous + start_shift) {
        const I32 next = ZV_screamnext[pos];
        if (next <= 0)
            return tail_guard ? S_scream_tail(big, biglen, littlestr, end_shift) : nullptr;
        pos += next;
    }
    const char *found = nullptr;
    for (;;) {
        if (pos >= stop)
            break;
        const I64 start = pos - previous;
        // A negative end shift may put the candidate's end beyond the subject.
        if (start + L <= (I64)biglen && memcmp(big + start, little, (size_t)L) == 0) {
            *old_posp = (I32)pos;
            if (!last)
                return (char *)big + start;
            found = big + start;
        }
        const I32 next = ZV_screamnext[pos];
        if (next <= 0)
            break;
        pos += next;
    }
    if (found)
        return (char *)found;
    return S_scream_tail(big, biglen, littlestr, end_shift);
}

} // extern "C"
