// Unicode::Normalize: the normalization forms over the generated tables of
// unf_tables.h. Every step reads UTF-8 and writes a new UTF-8 string; the
// common characters are decoded and encoded inline, anything unusual goes to
// the core's codec so that malformed input is treated (and warned about) as
// everywhere else.
#include <string.h>

#include "zorv/zorv.h"
#include "zorv/pp.h"
#include "zorv/xs_args.h"

namespace {

// One entry of a composition list: with the list's first character, nextchar gives composite.
// S_composite relies on a list being in ascending order of nextchar and ending with a zero
// nextchar. The type stands before the include because the tables use it.
struct UNF_complist {
    uint64_t nextchar;
    uint64_t composite;
};

#include "unf_tables.h"

// The constants of the Hangul arithmetic. TBase is one below the first trailing consonant, so that
// a trailing index of 0 can mean that there is none.
constexpr UV SBase = 0xAC00, LBase = 0x1100, VBase = 0x1161, TBase = 0x11A7;
// NCount is 588, the syllables for one leading consonant, and SCount is 11172, all the syllables.
constexpr UV LCount = 19, VCount = 21, TCount = 28, NCount = VCount * TCount;
constexpr UV SCount = LCount * NCount;
// The inline three-byte path of S_next lets surrogates and U+FFFF through, and these flags make
// the core's decoder accept them as well.
constexpr U32 DecodeFlags = UTF8_ACCEPT_SURROGATE | UTF8_ACCEPT_FFFF;

// One comparison tests both ends: a c below SBase wraps round to a huge unsigned value and fails.
inline bool S_hangul(UV c) {
    return c - SBase < SCount;
}

// Walks a three-level table by plane, row and cell: U+0344 is plane 0, row 0x03, cell 0x44. A null
// plane or row means that none of its characters has an entry, and the caller's default is
// returned.
template <typename T> inline T S_lookup(T const *const *const *table, UV c, T none) {
    // Keeps the plane index at 16 or below; larger code points can come from the core's decoder or
    // from a script's number.
    if (c > 0x10FFFF)
        return none;
    T const *const *plane = table[c >> 16];
    if (!plane)
        return none;
    T const *row = plane[(c >> 8) & 0xFF];
    return row ? row[c & 0xFF] : none;
}

// The combining class, where 0 marks a starter. Nothing below U+0300 has another class, so common
// text avoids the table.
inline U8 S_combin(UV c) {
    return c < 0x300 ? 0 : S_lookup<U8>(UNF_combin, c, 0);
}

// Gives the table's own NUL-terminated UTF-8 string, or null when c does not decompose. Hangul
// syllables are computed elsewhere, so callers test S_hangul separately.
inline const char *S_decomp(UV c, bool compat) {
    // No canonical decomposition exists below U+00C0, and compatibility ones start at U+00A0. The
    // range between is looked up only when compat is set.
    if (c < 0xC0)
        return c < 0xA0 || !compat ? nullptr : S_lookup<const char *>(UNF_compat, c, nullptr);
    return S_lookup<const char *>(compat ? UNF_compat : UNF_canon, c, nullptr);
}

// One character at p (p < e); p moves past it.
inline UV S_next(const U8 *&p, const U8 *e, const char *what) {
    const U8 b = p[0];
    if (b < 0x80) {
        p++;
        return b;
    }
    const ptrdiff_t left = e - p;
    // Lead bytes C0 and C1 could only start overlong forms, so they are left to the core. C3 A9
    // gives 3 << 6 | 0x29, which is U+00E9.
    if (b >= 0xC2 && b <= 0xDF && left >= 2 && (p[1] & 0xC0) == 0x80) {
        const UV c = ((UV)(b & 0x1F) << 6) | (p[1] & 0x3F);
        p += 2;
        return c;
    }
    if (b >= 0xE0 && b <= 0xEF && left >= 3 && (p[1] & 0xC0) == 0x80 && (p[2] & 0xC0) == 0x80) {
        const UV c = ((UV)(b & 0x0F) << 12) | ((UV)(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
        // Rejects overlong forms: E0 9F BF would give 0x7FF, which fits in two bytes, so it falls
        // through to the core's decoder.
        if (c >= 0x800) {
            p += 3;
            return c;
        }
    }
    if (b >= 0xF0 && b <= 0xF4 && left >= 4 && (p[1] & 0xC0) == 0x80 && (p[2] & 0xC0) == 0x80 &&
        (p[3] & 0xC0) == 0x80) {
        const UV c = ((UV)(b & 0x07) << 18) | ((UV)(p[1] & 0x3F) << 12) |
                     ((UV)(p[2] & 0x3F) << 6) | (p[3] & 0x3F);
        // F0 with a small second byte is overlong, and F4 90 80 80 would be 0x110000, beyond
        // Unicode. Both go to the core.
        if (c >= 0x10000 && c <= 0x10FFFF) {
            p += 4;
            return c;
        }
    }
    STRLEN len = 0;
    const UV c = Zorv_utf8n_to_uvuni(p, (STRLEN)left, &len, DecodeFlags);
    // The callers loop until p reaches e, so a character of no length would keep them going for
    // ever.
    if (!len)
        Zorv_croak("panic (Unicode::Normalize %s): zero-length character", what);
    p += len;
    return c;
}

// Writes c at d and returns the position after it. It checks no room: the caller must have
// reserved enough for the longest encoding it may meet.
inline U8 *S_put(U8 *d, UV c) {
    if (c < 0x80) {
        *d++ = (U8)c;
    } else if (c < 0x800) {
        *d++ = (U8)(0xC0 | (c >> 6));
        *d++ = (U8)(0x80 | (c & 0x3F));
    } else if (c < 0xD800) {
        *d++ = (U8)(0xE0 | (c >> 12));
        *d++ = (U8)(0x80 | ((c >> 6) & 0x3F));
        *d++ = (U8)(0x80 | (c & 0x3F));
    } else {
        // Everything from the surrogates upwards is left to the core's encoder, including the
        // ordinary characters from U+E000.
        d = Zorv_uvuni_to_utf8_flags(d, c, 0);
    }
    return d;
}

// The Hangul decomposition of syllable s, written at d.
U8 *S_hangul_decomp(U8 *d, UV s) {
    // U+D55C gives i = 10588. 10588 / 588 is 18, so the leading consonant is U+1112; the remainder
    // 4 divided by 28 is 0, so the vowel is U+1161; 10588 % 28 is 4, so the trailing consonant is
    // U+11AB.
    const UV i = s - SBase;
    d = S_put(d, LBase + i / NCount);
    d = S_put(d, VBase + (i % NCount) / TCount);
    // A remainder of 0 means a syllable without a trailing consonant, as in U+AC00, which gives
    // two characters only.
    if (i % TCount)
        d = S_put(d, TBase + i % TCount);
    return d;
}

// The primary composite of a followed by b, or 0 when there is none. Exclusions are not considered
// here; S_compose tests them itself.
UV S_composite(UV a, UV b) {
    if (!b || a > 0x10FFFF || b > 0x10FFFF)
        return 0;
    // A leading consonant and a vowel make a syllable: U+1112 and U+1161 give 0xAC00 + (18 * 21 +
    // 0) * 28 = U+D558.
    if (a - LBase < LCount && b - VBase < VCount)
        return SBase + ((a - LBase) * VCount + (b - VBase)) * TCount;
    // A trailing consonant joins only a syllable that has none yet, that is one at a multiple of
    // 28. U+D558 and U+11AB give U+D55C. TBase itself is left out of the range because it stands
    // for no consonant.
    if (S_hangul(a) && (a - SBase) % TCount == 0 && b - (TBase + 1) < TCount - 1)
        return a + (b - TBase);
    const UNF_complist *l = S_lookup<const UNF_complist *>(UNF_compos, a, nullptr);
    if (!l)
        return 0;
    for (; l->nextchar; l++) {
        if (l->nextchar == b)
            return (UV)l->composite;
        // The list is ascending, so once a larger character is met b cannot follow.
        if (l->nextchar > b)
            break;
    }
    return 0;
}

// A result string: a new mortal with the UTF-8 flag, room for len bytes.
struct Out {
    SV *sv;
    U8 *d;
    U8 *end;
    explicit Out(STRLEN len) {
        // The extra byte is for the NUL that finish() writes, which end does not count.
        sv = Zorv_sv_2mortal(Zorv_newSV(len + 1));
        d = (U8 *)SvPVX(sv);
        end = d + len;
    }
    U8 *start() const { return (U8 *)SvPVX(sv); }
    // Room for n more bytes, growing the buffer by at least half.
    void need(STRLEN n) {
        if ((STRLEN)(end - d) >= n)
            return;
        // Growing may move the buffer, so the position is kept as an offset and both pointers are
        // rebuilt afterwards. A capacity of 100 asked for 39 more bytes becomes 189.
        const STRLEN cur = (STRLEN)(d - start());
        STRLEN want = (STRLEN)(end - start());
        want += want / 2 + n;
        Zorv_sv_grow(sv, want + 1);
        d = start() + cur;
        end = start() + want;
    }
    SV *finish() {
        SvCUR(sv) = (STRLEN)(d - start());
        *d = '\0';
        // The UTF-8 flag is set after this call, so that resetting the value's flags cannot drop
        // it.
        SvPOK_only(sv);
        SvFLAGS(sv) |= SVf_UTF8;
        return sv;
    }
};

// The string argument in UTF-8 form; a byte string is upgraded on a copy.
const U8 *S_utf8_arg(SV *sv, STRLEN *len) {
    // The conversion comes before the SvUTF8 test because fetching or stringifying the value can
    // change that flag.
    const char *s = Zorv_sv_2pv_flags(sv, len, SVopt_GET_MAGIC);
    if (SvUTF8(sv))
        return (const U8 *)s;
    // The copy is mortal and the returned pointer looks into it, so the caller frees nothing and
    // the script's own scalar keeps its byte form.
    SV *tmp = Zorv_sv_2mortal(Zorv_newSVpvn(s, *len));
    Zorv_sv_utf8_upgrade_flags_grow(tmp, 0, 0);
    *len = SvCUR(tmp);
    return (const U8 *)SvPVX(tmp);
}

// Replaces each character by its decomposition in a single pass. Replacements are not decomposed
// again, so the tables must hold full decompositions. Marks are not sorted here: a normal form
// needs S_reorder afterwards.
SV *S_decompose(const U8 *s, STRLEN len, bool compat) {
    Out o(len + 1);
    const U8 *p = s, *e = s + len;
    while (p < e) {
        if (*p < 0x80) {
            o.need(1);
            *o.d++ = *p++;
            continue;
        }
        const UV c = S_next(p, e, "decompose");
        if (S_hangul(c)) {
            // At most nine bytes are written from this reservation: three characters of three
            // bytes.
            o.need(39);
            o.d = S_hangul_decomp(o.d, c);
        } else if (const char *r = S_decomp(c, compat)) {
            const STRLEN n = strlen(r);
            o.need(n);
            memcpy(o.d, r, n);
            o.d += n;
        } else {
            o.need(UTF8_MAXBYTES);
            o.d = S_put(o.d, c);
        }
    }
    return o.finish();
}

// A character of a run of combining characters (or one held back from
// composition): class, code point and position in the run.
struct UNF_cc {
    U8 cc;
    UV uv;
    STRLEN pos;
};

// The run storage: ten entries on the machine stack, then a buffer of a
// mortal value growing by five, so that a die leaves nothing behind.
struct Run {
    UNF_cc local[10];
    // v points into the object itself until the run spills, so a Run must not be copied: the copy
    // would still use the first object's array.
    UNF_cc *v = local;
    STRLEN n = 0, max = 10;
    SV *heap = nullptr;
    void push(U8 cc, UV uv) {
        // The eleventh character moves the run to the heap with room for fifteen. The ten local
        // entries are copied once, and later growth extends the same buffer.
        if (n == max) {
            max += 5;
            if (!heap) {
                heap = Zorv_sv_2mortal(Zorv_newSV(max * sizeof(UNF_cc)));
                memcpy(SvPVX(heap), local, sizeof local);
            } else {
                Zorv_sv_grow(heap, ZorvMulSize_(max, sizeof(UNF_cc)));
            }
            // Set after each growth, since the buffer may have moved.
            v = (UNF_cc *)SvPVX(heap);
        }
        v[n].cc = cc;
        v[n].uv = uv;
        v[n].pos = n;
        n++;
    }
};

// Checks after the write, not before. That works because the callers allocate UTF8_MAXBYTES beyond
// limit, so the one character that crosses it still lies inside the buffer.
inline void S_room(const Out &o, const U8 *limit, const char *what) {
    if (o.d > limit)
        Zorv_croak("panic (Unicode::Normalize %s): longer than source", what);
}

// Sorts the run by class; equal classes keep their order (insertion sort: the
// runs are short).
void S_sort_run(Run &r) {
    for (STRLEN i = 1; i < r.n; i++) {
        const UNF_cc x = r.v[i];
        STRLEN j = i;
        // The strict comparison keeps equal classes in order: 230, 220, 230 becomes 220, 230, 230
        // with the two 230s as they were. Equal classes must not be swapped, as that would change
        // the text's meaning.
        while (j > 0 && r.v[j - 1].cc > x.cc) {
            r.v[j] = r.v[j - 1];
            j--;
        }
        r.v[j] = x;
    }
}

// Collects characters of non-zero class in a run, and writes the run sorted when a starter or the
// end of the text comes. Starters never move.
SV *S_reorder(const U8 *s, STRLEN len) {
    Out o(len + UTF8_MAXBYTES);
    const U8 *limit = o.start() + len;
    const U8 *p = s, *e = s + len;
    Run run;
    while (p < e) {
        // With a run pending, an ASCII character takes the long way round, because as a starter it
        // must first flush the run.
        if (*p < 0x80 && !run.n) {
            *o.d++ = *p++;
            continue;
        }
        const UV c = S_next(p, e, "reorder");
        const U8 cc = S_combin(c);
        if (cc) {
            run.push(cc, c);
            // A combining character that ends the text falls through, or the last run would never
            // be written.
            if (p < e)
                continue;
        }
        if (run.n > 1)
            S_sort_run(run);
        for (STRLEN i = 0; i < run.n; i++) {
            o.d = S_put(o.d, run.v[i].uv);
            S_room(o, limit, "reorder");
        }
        run.n = 0;
        // The starter that ended the run follows it. If the text ended on a combining character, c
        // is already written as part of the run.
        if (!cc) {
            o.d = S_put(o.d, c);
            S_room(o, limit, "reorder");
        }
    }
    return o.finish();
}

// Keeps the current starter back and merges later characters into it where it can; what does not
// merge waits in held. The input should be decomposed and reordered, since blocking is judged from
// the order of the classes.
SV *S_compose(const U8 *s, STRLEN len, bool contiguous) {
    Out o(len + UTF8_MAXBYTES);
    const U8 *limit = o.start() + len;
    const U8 *p = s, *e = s + len;
    UV starter = 0;
    bool have_starter = false;
    while (p < e) {
        const UV c = S_next(p, e, "compose");
        // Combining characters ahead of the first starter have nothing to join and are copied as
        // they are.
        if (!S_combin(c)) {
            starter = c;
            have_starter = true;
            break;
        }
        o.d = S_put(o.d, c);
        S_room(o, limit, "compose");
    }
    if (!have_starter)
        return o.finish();
    Run held;
    // The class of the last character that was not merged. A merged character leaves it alone,
    // since it no longer stands between the starter and what follows.
    U8 prev = 0;
    while (p < e) {
        // No composition takes an ASCII second character (the generator
        // checks it): an ASCII character after a starter is the next starter.
        if (*p < 0x80 && !held.n) {
            o.d = S_put(o.d, starter);
            S_room(o, limit, "compose");
            starter = *p++;
            prev = 0;
            continue;
        }
        const UV c = S_next(p, e, "compose");
        const U8 cc = S_combin(c);
        // A character is cut off from the starter by a held one of the same or a higher class; a
        // held mark therefore blocks a following starter too. After a held mark of class 220, one
        // of class 230 may still merge, but not in contiguous mode, where anything held blocks.
        const bool blocked = (contiguous && held.n) || (cc && prev == cc) || prev > cc;
        if (!blocked) {
            const UV comp = S_composite(starter, c);
            // An excluded composite is not formed, and c is then treated as if no composition
            // existed.
            if (comp && !UNF_isExclusion(comp)) {
                // The composite is the new starter and can merge again: U+1112, U+1161 and U+11AB
                // become U+D558 and then U+D55C.
                starter = comp;
                continue;
            }
        }
        prev = cc;
        if (cc) {
            held.push(cc, c);
            continue;
        }
        // c is a starter that did not merge, so the old starter is complete. It goes out ahead of
        // its held marks, and c takes its place.
        o.d = S_put(o.d, starter);
        S_room(o, limit, "compose");
        for (STRLEN i = 0; i < held.n; i++) {
            o.d = S_put(o.d, held.v[i].uv);
            S_room(o, limit, "compose");
        }
        held.n = 0;
        starter = c;
    }
    // The last starter and its marks are still pending when the text ends.
    o.d = S_put(o.d, starter);
    S_room(o, limit, "compose");
    for (STRLEN i = 0; i < held.n; i++) {
        o.d = S_put(o.d, held.v[i].uv);
        S_room(o, limit, "compose");
    }
    return o.finish();
}

// The number S_new attached to the function, by which one body serves several script names.
inline I32 S_ix(CV *cv) {
    return (I32)CvXSUBANY(cv).xcv_xsubany_iv;
}

inline SV *S_bool(bool b) {
    return b ? &ZV_sv_yes : &ZV_sv_no;
}

inline UV S_uv(SV *sv) {
    return Zorv_sv_2uv_flags(sv, SVopt_GET_MAGIC);
}

// A decomposition string of the tables, or of a Hangul syllable, as a new
// mortal; undef when there is none.
SV *S_decomp_sv(UV c, bool compat) {
    if (S_hangul(c)) {
        // Nine bytes hold the longest result, three characters of three bytes, so need() is not
        // called.
        Out o(3 * 3);
        o.d = S_hangul_decomp(o.d, c);
        return o.finish();
    }
    const char *r = S_decomp(c, compat);
    if (!r)
        return &ZV_sv_undef;
    SV *sv = Zorv_sv_2mortal(Zorv_newSVpvn(r, strlen(r)));
    SvFLAGS(sv) |= SVf_UTF8;
    return sv;
}

// True for a character that composition does not produce although it has a canonical
// decomposition, so it cannot stand in NFC text.
bool S_comp_ex(UV c) {
    return UNF_isExclusion(c) || UNF_isSingleton(c) || UNF_isNonStDecomp(c);
}

// A compatibility decomposition that differs from the canonical one.
bool S_compat_only(UV c) {
    const char *k = S_decomp(c, true);
    if (!k)
        return false;
    // The strings are compared by content, since the two tables need not share pointers.
    const char *d = S_decomp(c, false);
    return !d || strcmp(d, k) != 0;
}

} // namespace

extern "C" {

static void XS_decompose(CV *cv) {
    const Args a = xs_args(cv, 1, 2, "src, compat = &ZV_sv_no");
    STRLEN len;
    const U8 *s = S_utf8_arg(a.arg(0), &len);
    const bool compat = a.items > 1 && SvTRUE(a.arg(1));
    xs_return1(a, S_decompose(s, len, compat));
}

static void XS_reorder(CV *cv) {
    const Args a = xs_args(cv, 1, 1, "src");
    STRLEN len;
    const U8 *s = S_utf8_arg(a.arg(0), &len);
    xs_return1(a, S_reorder(s, len));
}

static void XS_compose(CV *cv) {
    const Args a = xs_args(cv, 1, 1, "src");
    STRLEN len;
    const U8 *s = S_utf8_arg(a.arg(0), &len);
    xs_return1(a, S_compose(s, len, S_ix(cv) == 1));
}

static void XS_NFD(CV *cv) {
    const Args a = xs_args(cv, 1, 1, "src");
    STRLEN len;
    const U8 *s = S_utf8_arg(a.arg(0), &len);
    // The intermediate string is mortal, so its buffer outlives the next step. Index 1 selects the
    // compatibility form.
    SV *d = S_decompose(s, len, S_ix(cv) == 1);
    xs_return1(a, S_reorder((const U8 *)SvPVX(d), SvCUR(d)));
}

static void XS_NFC(CV *cv) {
    const Args a = xs_args(cv, 1, 1, "src");
    const I32 ix = S_ix(cv);
    STRLEN len;
    const U8 *s = S_utf8_arg(a.arg(0), &len);
    SV *d = S_decompose(s, len, ix == 1);
    SV *r = S_reorder((const U8 *)SvPVX(d), SvCUR(d));
    // Index 0 is NFC, 1 is NFKC with compatibility decomposition, and 2 is FCC with contiguous
    // composition. All three steps are needed in this order.
    xs_return1(a, S_compose((const U8 *)SvPVX(r), SvCUR(r), ix == 2));
}

static void XS_checkNFD(CV *cv) {
    const Args a = xs_args(cv, 1, 1, "src");
    const bool compat = S_ix(cv) == 1;
    STRLEN len;
    const U8 *p = S_utf8_arg(a.arg(0), &len);
    const U8 *e = p + len;
    U8 prev = 0;
    while (p < e) {
        const UV c = S_next(p, e, "checkNFD or -NFKD");
        const U8 cc = S_combin(c);
        // Fails on a mark out of order, such as class 220 after 230, or on anything that would
        // still decompose. Class 0 never counts as out of order, as a starter begins a new run.
        if ((cc && prev > cc) || S_hangul(c) || S_decomp(c, compat)) {
            xs_return1(a, &ZV_sv_no);
            return;
        }
        prev = cc;
    }
    xs_return1(a, &ZV_sv_yes);
}

static void XS_checkNFC(CV *cv) {
    const Args a = xs_args(cv, 1, 1, "src");
    const bool compat = S_ix(cv) == 1;
    STRLEN len;
    const U8 *p = S_utf8_arg(a.arg(0), &len);
    const U8 *e = p + len;
    U8 prev = 0;
    bool maybe = false;
    while (p < e) {
        const UV c = S_next(p, e, "checkNFC or -NFKC");
        const U8 cc = S_combin(c);
        bool no = cc && prev > cc;
        // Hangul syllables are already composed and have no table entries that matter here, so
        // only the order test applies to them.
        if (!no && !S_hangul(c)) {
            if (S_comp_ex(c))
                no = true;
            else if (UNF_isComp2nd(c))
                maybe = true;
            else if (compat && S_compat_only(c))
                no = true;
        }
        if (no) {
            xs_return1(a, &ZV_sv_no);
            return;
        }
        prev = cc;
    }
    // undef means maybe: some character could merge with one before it, and only normalizing the
    // text can settle that.
    xs_return1(a, maybe ? &ZV_sv_undef : &ZV_sv_yes);
}

static void XS_checkFCD(CV *cv) {
    const Args a = xs_args(cv, 1, 1, "src");
    const bool fcc = S_ix(cv) == 1;
    STRLEN len;
    const U8 *p = S_utf8_arg(a.arg(0), &len);
    const U8 *e = p + len;
    U8 prev = 0;
    bool maybe = false;
    while (p < e) {
        const UV c = S_next(p, e, "checkFCD or -FCC");
        const char *canon = S_decomp(c, false);
        U8 cc;
        if (canon) {
            const U8 *q = (const U8 *)canon;
            // The order is judged as if the text were decomposed, so the class compared with prev
            // is that of the first character of the decomposition.
            cc = S_combin(S_next(q, q + strlen(canon), "checkFCD or -FCC"));
        } else {
            cc = S_combin(c);
        }
        if (cc && cc < prev) {
            xs_return1(a, &ZV_sv_no);
            return;
        }
        if (fcc) {
            if (S_comp_ex(c)) {
                xs_return1(a, &ZV_sv_no);
                return;
            }
            if (UNF_isComp2nd(c))
                maybe = true;
        }
        if (canon) {
            const U8 *start = (const U8 *)canon;
            const U8 *end = start + strlen(canon);
            // Steps back over continuation bytes to the last character of the decomposition, whose
            // class the next character must not fall below. U+00E9 starts with class 0 but ends
            // with 230, so a following U+0323 of class 220 gives no.
            const U8 *q = end - 1;
            while (q > start && (*q & 0xC0) == 0x80)
                q--;
            if ((*q & 0xC0) == 0x80)
                Zorv_croak("panic (Unicode::Normalize): hopping before start");
            prev = S_combin(S_next(q, end, "checkFCD or -FCC"));
        } else {
            prev = cc;
        }
    }
    // Only the FCC check sets maybe, so checkFCD answers just yes or no.
    xs_return1(a, maybe ? &ZV_sv_undef : &ZV_sv_yes);
}

static void XS_getCombinClass(CV *cv) {
    const Args a = xs_args(cv, 1, 1, "uv");
    SV *t = xs_target();
    Zorv_sv_setuv(t, S_combin(S_uv(a.arg(0))));
    xs_return1(a, t);
}

static void XS_isExclusion(CV *cv) {
    const Args a = xs_args(cv, 1, 1, "uv");
    xs_return1(a, S_bool(UNF_isExclusion(S_uv(a.arg(0)))));
}

static void XS_isSingleton(CV *cv) {
    const Args a = xs_args(cv, 1, 1, "uv");
    xs_return1(a, S_bool(UNF_isSingleton(S_uv(a.arg(0)))));
}

static void XS_isNonStDecomp(CV *cv) {
    const Args a = xs_args(cv, 1, 1, "uv");
    xs_return1(a, S_bool(UNF_isNonStDecomp(S_uv(a.arg(0)))));
}

static void XS_isComp2nd(CV *cv) {
    const Args a = xs_args(cv, 1, 1, "uv");
    xs_return1(a, S_bool(UNF_isComp2nd(S_uv(a.arg(0)))));
}

static void XS_isNFD_NO(CV *cv) {
    const Args a = xs_args(cv, 1, 1, "uv");
    const UV c = S_uv(a.arg(0));
    xs_return1(a, S_bool(S_hangul(c) || S_decomp(c, S_ix(cv) == 1)));
}

static void XS_isComp_Ex(CV *cv) {
    const Args a = xs_args(cv, 1, 1, "uv");
    const UV c = S_uv(a.arg(0));
    xs_return1(a, S_bool(S_comp_ex(c) || (S_ix(cv) == 1 && S_compat_only(c))));
}

static void XS_getComposite(CV *cv) {
    const Args a = xs_args(cv, 2, 2, "uv, uv2");
    // An excluded composite is returned too, although S_compose would not form it.
    const UV comp = S_composite(S_uv(a.arg(0)), S_uv(a.arg(1)));
    if (!comp) {
        xs_return1(a, &ZV_sv_undef);
        return;
    }
    SV *t = xs_target();
    Zorv_sv_setuv(t, comp);
    xs_return1(a, t);
}

static void XS_getCanon(CV *cv) {
    const Args a = xs_args(cv, 1, 1, "uv");
    xs_return1(a, S_decomp_sv(S_uv(a.arg(0)), S_ix(cv) == 1));
}

static void XS_splitOnLastStarter(CV *cv) {
    const Args a = xs_args();
    if (a.items < 1)
        Zorv_croak_xs_usage(cv, "src");
    STRLEN len;
    const U8 *s = S_utf8_arg(a.arg(0), &len);
    const U8 *e = s + len;
    const U8 *p = e;
    // Walks back one character at a time until p is on a starter. With no starter p ends at s, so
    // the first part is empty and the second holds the whole text; an empty text gives two empty
    // strings.
    while (p > s) {
        const U8 *q = p - 1;
        while (q > s && (*q & 0xC0) == 0x80)
            q--;
        if ((*q & 0xC0) == 0x80)
            Zorv_croak("panic (Unicode::Normalize): hopping before start");
        p = q;
        // S_next moves its pointer, so it gets a copy and p stays at the start of the character.
        const U8 *r = q;
        if (!S_combin(S_next(r, e, "splitOnLastStarter")))
            break;
    }
    SV *before = Zorv_sv_2mortal(Zorv_newSVpvn((const char *)s, (STRLEN)(p - s)));
    SV *after = Zorv_sv_2mortal(Zorv_newSVpvn((const char *)p, (STRLEN)(e - p)));
    SvFLAGS(before) |= SVf_UTF8;
    SvFLAGS(after) |= SVf_UTF8;
    // Two results replace what may be a single argument, so the stack may need to grow. The
    // returned pointer is used because growing can move the stack.
    SV **sp = extend_arg_stack(ZV_stack_base + a.ax - 1, 2);
    sp[1] = before;
    sp[2] = after;
    ZV_stack_sp = sp + 2;
}

// Registers f under name with its prototype and stores ix for S_ix. A new alias needs an index
// that its function already understands.
static CV *S_new(const char *name, XSUBADDR_t f, const char *proto, IV ix) {
    CV *cv = Zorv_newXS_flags(name, f, "Normalize", proto, 0);
    CvXSUBANY(cv).xcv_xsubany_iv = ix;
    return cv;
}

void boot_Unicode__Normalize(CV *cv) {
    (void)cv;
    const I32 ax = Zorv_xs_boot_begin("1.03");
    S_new("Unicode::Normalize::decompose", XS_decompose, "$;$", 0);
    S_new("Unicode::Normalize::reorder", XS_reorder, "$", 0);
    S_new("Unicode::Normalize::composeContiguous", XS_compose, "$", 1);
    S_new("Unicode::Normalize::compose", XS_compose, "$", 0);
    S_new("Unicode::Normalize::NFKD", XS_NFD, "$", 1);
    S_new("Unicode::Normalize::NFD", XS_NFD, "$", 0);
    S_new("Unicode::Normalize::NFC", XS_NFC, "$", 0);
    S_new("Unicode::Normalize::FCC", XS_NFC, "$", 2);
    S_new("Unicode::Normalize::NFKC", XS_NFC, "$", 1);
    S_new("Unicode::Normalize::checkNFD", XS_checkNFD, "$", 0);
    S_new("Unicode::Normalize::checkNFKD", XS_checkNFD, "$", 1);
    S_new("Unicode::Normalize::checkNFC", XS_checkNFC, "$", 0);
    S_new("Unicode::Normalize::checkNFKC", XS_checkNFC, "$", 1);
    S_new("Unicode::Normalize::checkFCD", XS_checkFCD, "$", 0);
    S_new("Unicode::Normalize::checkFCC", XS_checkFCD, "$", 1);
    S_new("Unicode::Normalize::getCombinClass", XS_getCombinClass, "$", 0);
    S_new("Unicode::Normalize::isExclusion", XS_isExclusion, "$", 0);
    S_new("Unicode::Normalize::isSingleton", XS_isSingleton, "$", 0);
    S_new("Unicode::Normalize::isNonStDecomp", XS_isNonStDecomp, "$", 0);
    // XS_isComp2nd does not read its index, so these three names give the same answer.
    S_new("Unicode::Normalize::isNFKC_MAYBE", XS_isComp2nd, "$", 2);
    S_new("Unicode::Normalize::isComp2nd", XS_isComp2nd, "$", 0);
    S_new("Unicode::Normalize::isNFC_MAYBE", XS_isComp2nd, "$", 1);
    S_new("Unicode::Normalize::isNFKD_NO", XS_isNFD_NO, "$", 1);
    S_new("Unicode::Normalize::isNFD_NO", XS_isNFD_NO, "$", 0);
    S_new("Unicode::Normalize::isNFKC_NO", XS_isComp_Ex, "$", 1);
    S_new("Unicode::Normalize::isComp_Ex", XS_isComp_Ex, "$", 0);
    S_new("Unicode::Normalize::isNFC_NO", XS_isComp_Ex, "$", 0);
    S_new("Unicode::Normalize::getComposite", XS_getComposite, "$$", 0);
    S_new("Unicode::Normalize::getCanon", XS_getCanon, "$", 0);
    S_new("Unicode::Normalize::getCompat", XS_getCanon, "$", 1);
    S_new("Unicode::Normalize::splitOnLastStarter", XS_splitOnLastStarter, nullptr, 0);
    Zorv_xs_boot_epilog(ax);
}

} // extern "C"
