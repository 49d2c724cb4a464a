// pack: the letters that turn a list of values into a string, and the record of
// the addresses that 'p' and 'P' write.
#include <float.h>
#include <math.h>

#include "aggregate/taint_internal.h"
#include "strings/pack_internal.h"

namespace {

inline bool S_in_bytes() {
    // The test for a null ZV_curcop comes first, as its hints are read through it.
    return ZV_curcop && (ZV_curcop->cop_hints & HINT_BYTES);
}

inline bool S_do_utf8(const SV *sv) {
    return SvUTF8(sv) && !S_in_bytes();
}

inline const char *S_pv(SV *sv, STRLEN *len) {
    // A plain string without get-magic is read in place. Everything else goes through the
    // conversion, which runs the magic, so a caller should fetch a value once and keep the result.
    if ((SvFLAGS(sv) & (SVf_POK | SVs_GMG)) == SVf_POK) {
        *len = SvCUR(sv);
        return SvPVX_const(sv);
    }
    return Zorv_sv_2pv_flags(sv, len, SVopt_GET_MAGIC);
}

inline IV S_iv(SV *sv) {
    return (SvFLAGS(sv) & (SVf_IOK | SVs_GMG)) == SVf_IOK ? SvIVX(sv)
                                                          : Zorv_sv_2iv_flags(sv, SVopt_GET_MAGIC);
}

inline UV S_uv(SV *sv) {
    return (SvFLAGS(sv) & (SVf_IOK | SVs_GMG)) == SVf_IOK ? SvUVX(sv)
                                                          : Zorv_sv_2uv_flags(sv, SVopt_GET_MAGIC);
}

inline NV S_nv(SV *sv) {
    return (SvFLAGS(sv) & (SVf_NOK | SVs_GMG)) == SVf_NOK ? SvNVX(sv) : Zorv_sv_2nv(sv);
}

inline STRLEN S_skip(const char *s) {
    return ZV_utf8skip[(U8)*s];
}

inline bool S_is_continuation(char c) {
    return ((U8)c & 0xC0) == 0x80;
}

// Characters in [s, e), each taken at its lead byte's length.
STRLEN S_char_count(const char *s, const char *e) {
    STRLEN n = 0;
    // The step comes from the lead byte alone, so a cut-off last character still counts as one and
    // carries s past e. Callers that must not accept that compare the positions themselves.
    for (; s < e; s += S_skip(s))
        n++;
    return n;
}

inline char *S_put_byte(bool utf8, char *cur, U8 b) {
    // In character mode a byte stands for the character of the same number, and from 0x80 on that
    // takes two bytes: 0xE9 is written as 0xC3 0xA9. The caller must have made room for the longer
    // form.
    if (utf8 && b >= 0x80) {
        *cur++ = (char)(0xC0 | (b >> 6));
        *cur++ = (char)(0x80 | (b & 0x3F));
    } else {
        *cur++ = (char)b;
    }
    return cur;
}

inline char *S_put_bytes(bool utf8, char *cur, const void *bytes, STRLEN n) {
    if (utf8)
        return S_bytes_to_uni((const U8 *)bytes, n, cur);
    memcpy(cur, bytes, n);
    return cur + n;
}

char *S_sv_exp_grow(SV *sv, STRLEN needed) {
    const STRLEN cur = SvCUR(sv);
    // A borrowed buffer (no allocated size) holds just its bytes.
    const STRLEN len = SvLEN(sv) > cur ? SvLEN(sv) : cur;
    // More than needed has to be free, not just as much, so that the terminating NUL fits as well.
    if (SvLEN(sv) > cur && len - cur > needed)
        return SvPVX(sv);
    // The buffer at least doubles, which keeps a long run of small appends cheap: with 100 bytes
    // allocated, a request for 10 more that does not fit asks for 201.
    const STRLEN extend = needed > len ? needed : len;
    if (extend >= (STRLEN)-1 - len - 16)
        Zorv_croak("%s", ZV_memory_wrap);
    return Zorv_sv_grow(sv, len + extend + 1);
}

// The output's buffer and write position, kept valid across growth.
struct S_out {
    // cur runs ahead of the length stored in cat. sync() or terminate() must run before other code
    // looks at cat, and reload() after anything that may have changed its buffer or length.
    SV *cat;
    char *start;
    char *cur;
    bool reserved; // room for the rest of a known template's bytes is there

    void reload() {
        start = SvPVX(cat);
        cur = start + SvCUR(cat);
        // A changed buffer voids the advance reservation, so letters ask for their own room again.
        reserved = false;
    }
    void sync() { SvCUR(cat) = (STRLEN)(cur - start); }
    // Room for n more bytes (twice that when each byte may become a character).
    void room(STRLEN n, bool doubled) {
        if (doubled) {
            if (n > (STRLEN)-1 / 2)
                Zorv_croak("%s", ZV_memory_wrap);
            n *= 2;
        }
        const STRLEN used = (STRLEN)(cur - start);
        // The comparison is strict, so one byte beyond the n asked for stays free for terminate().
        if (SvLEN(cat) > used && SvLEN(cat) - used > n)
            return;
        sync();
        // Growing may move the buffer; pointers into it that a caller holds are stale afterwards,
        // and only start and cur are put right here.
        start = S_sv_exp_grow(cat, n);
        cur = start + used;
    }
    void terminate() {
        *cur = '\0';
        sync();
    }
};

// Converts the output to UTF-8 in place and moves the group starts of every
// level with the bytes they mark.
void marked_upgrade(SV *sv, pack_symbol *sym) {
    if (SvUTF8(sv))
        return;
    // A string whose start has been moved forward is shifted back first, so that SvPVX is the
    // address that was allocated and can be freed below.
    if (SvOOK(sv))
        Zorv_sv_backoff(sv);
    char *from = SvPVX(sv);
    const STRLEN old_len = SvCUR(sv);
    STRLEN prefix = 0;
    while (prefix < old_len && (U8)from[prefix] < 0x80)
        prefix++;
    // ASCII bytes are the same in UTF-8, so the flag alone changes and the group starts stay
    // valid.
    if (prefix == old_len) {
        SvFLAGS(sv) |= SVf_UTF8;
        return;
    }

    // Innermost level first; the starts may not grow outward nor pass the end.
    pack_symbol *levels[PACK_MAX_GROUP_LEVEL + 2];
    I32 nlevels = 0;
    for (pack_symbol *group = sym; group; group = group->sym_outer) {
        if (nlevels == PACK_MAX_GROUP_LEVEL + 2)
            Zorv_croak("panic: marks beyond string end");
        levels[nlevels++] = group;
    }
    // The loop below moves the starts in a single pass from the outermost level inwards. That
    // works only if no outer start lies beyond an inner one, so the order is checked before
    // anything is changed.
    for (I32 i = 0; i < nlevels; i++) {
        const STRLEN mark = levels[i]->sym_group_start;
        if (mark > old_len || (i + 1 < nlevels && levels[i + 1]->sym_group_start > mark))
            Zorv_croak("panic: marks beyond string end");
    }

    const STRLEN rest = old_len - prefix;
    if (rest > ((STRLEN)-1 - prefix - 1) / 2)
        Zorv_croak("%s", ZV_memory_wrap);
    // Each byte after the ASCII prefix may double, and one more is for the NUL.
    const STRLEN size = prefix + 2 * rest + 1;
    char *to = (char *)Zorv_safesysmalloc(size);
    memcpy(to, from, prefix);
    char *out = to + prefix;
    I32 next = nlevels - 1;
    while (next >= 0 && levels[next]->sym_group_start <= prefix)
        next--;
    // A mark is moved when the copy reaches the byte it stands on. With bytes 41 E9 42 and a mark
    // at 2, E9 has grown to two bytes by then and the mark becomes 3.
    for (STRLEN i = prefix; i < old_len; i++) {
        while (next >= 0 && levels[next]->sym_group_start == i)
            levels[next--]->sym_group_start = (STRLEN)(out - to);
        out = S_put_byte(true, out, (U8)from[i]);
    }
    // What is left are marks at the old end, which move to the new end.
    while (next >= 0)
        levels[next--]->sym_group_start = (STRLEN)(out - to);
    *out = '\0';

    // A buffer with no allocated size is borrowed and must not be freed.
    if (SvLEN(sv))
        Zorv_safesysfree(from);
    SvPVX(sv) = to;
    SvCUR(sv) = (STRLEN)(out - to);
    SvLEN(sv) = size;
    SvFLAGS(sv) |= SVf_UTF8;
}

// One uuencoded line of n (at most 63) bytes.
char *doencodes(char *out, const U8 *s, STRLEN n) {
    *out++ = ZV_uuemap[n];
    // Three bytes become four characters of six bits each, after a first character that gives the
    // line's byte count. A full line of 45 bytes is 1 + 60 + 1 = 62 characters.
    for (; n > 2; n -= 3, s += 3) {
        *out++ = ZV_uuemap[s[0] >> 2];
        *out++ = ZV_uuemap[((s[0] << 4) & 0x30) | (s[1] >> 4)];
        *out++ = ZV_uuemap[((s[1] << 2) & 0x3C) | (s[2] >> 6)];
        *out++ = ZV_uuemap[s[2] & 0x3F];
    }
    // One or two bytes left over still give four characters, with the missing bytes taken as 0;
    // the count at the front tells a reader how many are real. A lone 0x41 gives the indexes 16,
    // 16, 0 and 0.
    if (n > 0) {
        const U8 b1 = n > 1 ? s[1] : 0;
        *out++ = ZV_uuemap[s[0] >> 2];
        *out++ = ZV_uuemap[((s[0] << 4) & 0x30) | (b1 >> 4)];
        *out++ = ZV_uuemap[(b1 << 2) & 0x3C];
        *out++ = ZV_uuemap[0];
    }
    *out++ = '\n';
    return out;
}

// The decimal digits of an unsigned integer written as text, as a new mortal
// value; NULL when the text is no such integer.
SV *S_is_an_int(const char *s, STRLEN len) {
    SV *result = Zorv_sv_2mortal(Zorv_newSV(len + 1));
    char *out = SvPVX(result);
    bool seen_digit = false;
    bool fraction = false;
    // Blanks are skipped anywhere, and a '+' before the first digit. Digits after a point are
    // accepted but not kept, so "12.75" yields "12". The scan ends at a NUL, and a text without
    // digits yields an empty string, not NULL.
    for (const char *e = s + len; s < e && *s; s++) {
        const char c = *s;
        if (c == ' ')
            continue;
        if (c == '+') {
            if (seen_digit)
                return nullptr;
            continue;
        }
        if (c >= '0' && c <= '9') {
            seen_digit = true;
            if (!fraction)
                *out++ = c;
            continue;
        }
        if (c == '.') {
            fraction = true;
            continue;
        }
        return nullptr;
    }
    *out = '\0';
    SvCUR(result) = (STRLEN)(out - SvPVX(result));
    SvFLAGS(result) |= SVf_POK | SVp_POK;
    return result;
}

// Divides the decimal digits in place by 128; the remainder.
int S_div128(SV *pnum, bool *done) {
    char *s = SvPVX(pnum);
    char *e = s + SvCUR(pnum);
    int r = 0;
    *done = true;
    // This is long division from the left, with the quotient written over the digits. "300"
    // becomes "002" with remainder 44, and the next call gives "000" with remainder 2, as 300 is 2
    // * 128 + 44. The remainder stays below 128, so i is at most 1279 and each quotient digit at
    // most 9.
    for (; s < e; s++) {
        const int i = r * 10 + (*s - '0');
        r = i & 0x7F;
        *s = (char)('0' + (i >> 7));
        if (i >> 7)
            *done = false;
    }
    return r;
}

// A double as a float; beyond the largest float, the nearest is infinity.
float S_to_float(NV nv) {
    if (nv > FLT_MAX || nv < -FLT_MAX) {
        // Converting a double beyond the float range is undefined in C++, so the rounding is done
        // by hand. Neighbouring floats just below FLT_MAX are 2^104 apart; from half that distance
        // above it the result is infinity, and below that it is FLT_MAX.
        if (isinf(nv) || fabs(nv) >= (NV)FLT_MAX + ldexp(1.0, 103))
            return nv > 0 ? HUGE_VALF : -HUGE_VALF;
        return nv > 0 ? FLT_MAX : -FLT_MAX;
    }
    return (float)nv;
}

// The low bytes of v in the host's (little-endian) order, reversed for '>'.
template <typename T> inline char *S_put_uint(bool utf8, char *cur, U64 v, bool big) {
    // The cast keeps the low bits, so a value too large for T wraps: 70000 as 16 bits is 0x1170,
    // written as 70 11, or as 11 70 when big is set.
    T t = (T)v;
    if (big)
        t = S_swap(t);
    if (!utf8) {
        memcpy(cur, &t, sizeof t);
        return cur + sizeof t;
    }
    return S_bytes_to_uni((const U8 *)&t, sizeof t, cur);
}

// The memory bytes of a float or double, reversed for '>'.
template <typename T, typename F> inline char *S_put_native(bool utf8, char *cur, F f, bool big) {
    static_assert(sizeof(T) == sizeof(F));
    T bits;
    // The bits are copied, not converted, so that the integer writer can apply the byte order and
    // the UTF-8 form to them.
    memcpy(&bits, &f, sizeof bits);
    return S_put_uint<T>(utf8, cur, bits, big);
}

// Every level whose group starts beyond a cut output starts at its end.
void S_clip_group_starts(pack_symbol *sym, pack_symbol *lookahead, STRLEN length) {
    // Outer starts do not lie beyond inner ones, so the walk can stop at the first level within
    // the output. marked_upgrade raises an error for a start past the end, so each cut has to come
    // through here.
    for (pack_symbol *group = sym; group && group->sym_group_start > length;
         group = group->sym_outer)
        group->sym_group_start = length;
    if (lookahead->sym_group_start > length)
        lookahead->sym_group_start = length;
}

// The decoding of a UTF-8 value may warn, and a warning handler may change the
// value: letters that decode piece by piece read a mortal copy.
const char *S_warn_safe_copy(const char *s, STRLEN len) {
    return SvPVX(Zorv_newSVpvn_flags(s, len, SVs_TEMP));
}

[[noreturn]] void S_outside(I32 datumtype) {
    Zorv_croak("'%c' outside of string in pack", (int)(datumtype & 0xff));
}

// Packs the symbols of one level: the template, or one iteration of a group;
// returns the first value not consumed.
SV **S_pack_rec(SV *cat, pack_symbol *symptr, SV **beglist, SV **endlist) {
    I32 items = (I32)(endlist - beglist);
    bool found = S_next_symbol(symptr);
    // utf8 means character mode, where each output byte is stored as a character.
    // PACK_FLAG_DO_UTF8 says that the result is a UTF-8 string. With that flag set and utf8 false,
    // letters write raw bytes of the encoding, the mode that 'U0' selects.
    bool utf8 = (symptr->sym_flags & PACK_FLAG_PARSE_UTF8) != 0;
    const bool warn_utf8 = Zorv_ckwarn(ZORV_WARN_UTF8);
    const UV uni_flags =
        warn_utf8 ? 0 : UNI_QUIET_SURROGATE | UNI_QUIET_FDD0 | UNI_QUIET_FFFE | UNI_QUIET_ABOVE_MAX;
    const U32 decode_flags = warn_utf8 ? 0 : UTF8_ACCEPT_ANY;

    // A template that begins with 'U' makes the result a UTF-8 string and writes raw bytes into
    // it, so 'U' can store its encoded characters directly.
    if (symptr->sym_level == 0 && found && symptr->sym_code == 'U') {
        marked_upgrade(cat, symptr);
        symptr->sym_flags |= PACK_FLAG_DO_UTF8;
        utf8 = false;
    }
    // This comes after the upgrade above, which may change the length. '@' and '.' measure from
    // this offset.
    symptr->sym_group_start = SvCUR(cat);

    S_out o{cat, nullptr, nullptr, false};
    o.reload();
    // When the size of the whole template is known and no byte can double, a single reservation
    // replaces the one for each letter.
    if (symptr->sym_fixed_size && !utf8 && !(symptr->sym_flags & PACK_FLAG_DO_UTF8)) {
        o.room(symptr->sym_fixed_size, false);
        o.reserved = true;
    }

    // The record after the current symbol; it equals *symptr between symbols.
    pack_symbol lookahead = *symptr;

    while (found) {
        SV *lengthcode = nullptr;
        const I32 datumtype = symptr->sym_code;
        const int howlen = symptr->sym_count_kind;
        // The byte-order modifiers are taken off, but the '!' stays, since the cases below tell
        // 's' from 's!' by it.
        const I32 type = datumtype & ~PACK_MOD_ORDER;
        const char letter = (char)(datumtype & 0xff);
        const bool big = datumtype & PACK_MOD_BIG;
        I64 len;
        // For most letters a '*' takes all the values left; for '@', 'X', 'x' and 'u' the count is
        // no number of values, so it becomes 0. strchr would also match a NUL letter, hence the
        // second test.
        if (howlen == COUNT_STAR)
            len = strchr("@Xxu", letter) && letter ? 0 : items;
        else
            len = symptr->sym_count;

        const U8 props = packprops[type];
        // Letters of fixed size get their room here in one go: 'N3' asks for 12 bytes, or 24 in
        // character mode. For unpredictable ones the case below has to ask for itself.
        if (!o.reserved && len && props && !(props & PROP_UNPREDICTABLE))
            o.room((STRLEN)len * (props & PROP_SIZE), utf8);

        found = S_next_symbol(&lookahead);
        // Before a '/' the current letter packs the length of the next item, which must be known
        // before that item is packed. With "n/a*" and "abc", the count is 3, 'n' writes 3, and the
        // look-ahead becomes 'a3'.
        if (symptr->sym_flags & PACK_FLAG_SLASH) {
            I64 count;
            if (!found)
                Zorv_croak("Code missing after '/' in pack");
            const I32 next = lookahead.sym_code;
            if (next == 'a' || next == 'A' || next == 'Z') {
                if (lookahead.sym_count_kind == COUNT_GIVEN) {
                    count = lookahead.sym_count;
                } else {
                    count = 0;
                    if (items > 0) {
                        SV *from = *beglist;
                        STRLEN flen;
                        // Reading such a value may run program code and give another text each
                        // time. It is read once into a mortal copy that takes its place in the
                        // list, so the length written here fits the text packed next.
                        if (SvGMAGICAL(from) || sv_is_overloaded_ref(from)) {
                            const char *p = S_pv(from, &flen);
                            from = Zorv_newSVpvn_flags(p, flen, SVs_TEMP | SvUTF8(from));
                            *beglist = from;
                        }
                        const char *p = S_pv(from, &flen);
                        count = S_do_utf8(from) ? (I64)S_char_count(p, p + flen) : (I64)flen;
                    }
                    // The NUL that 'Z' appends is part of the length: "ab" counts as 3.
                    if (next == 'Z')
                        count++;
                }
            } else if (lookahead.sym_count_kind == COUNT_GIVEN && lookahead.sym_count < items) {
                // Items other than strings are counted by the values left, and a given count
                // applies only when it is smaller.
                count = lookahead.sym_count;
            } else {
                count = items;
            }
            if (count > I32_MAX)
                Zorv_croak("pack/unpack repeat count overflow");
            lookahead.sym_count_kind = COUNT_GIVEN;
            lookahead.sym_count = (I32)count;
            lengthcode = Zorv_sv_2mortal(Zorv_newSViv((IV)count));
        }

        auto next_value = [&]() -> SV * {
            if (lengthcode)
                return lengthcode;
            // When the list runs out, the shared false value stands in, so missing values raise no
            // error here. A length from '/' takes precedence and uses up no value.
            if (items > 0) {
                items--;
                return *beglist++;
            }
            return &ZV_sv_no;
        };
        // `len` integers of the width of T, taken signed or unsigned, in that byte order.
        auto put_ints = [&](auto width, bool is_signed, bool order_big)
            __attribute__((always_inline)) {
            using T = decltype(width);
            while (len-- > 0) {
                // The width argument is just a type tag; its value is not used. Room for the
                // integers was reserved before the switch, so none is asked for here.
                SV *v = next_value();
                o.cur = S_put_uint<T>(utf8, o.cur, is_signed ? (U64)S_iv(v) : S_uv(v), order_big);
            }
        };
        auto upgrade = [&]() {
            o.terminate();
            // This turns byte output into character output in the middle of a template.
            // marked_upgrade corrects symptr and the levels outside it but not the look-ahead,
            // which becomes the current symbol next and so must get the new flag and group start.
            marked_upgrade(cat, symptr);
            lookahead.sym_flags |= PACK_FLAG_DO_UTF8;
            lookahead.sym_group_start = symptr->sym_group_start;
            utf8 = true;
            o.reload();
        };

        switch (type) {
        case '%':
            Zorv_croak("'%%' may not be used in pack");

        case '.' | PACK_MOD_BANG:
        case '.':
        case '@' | PACK_MOD_BANG:
        case '@': {
            const bool chars = utf8 && !(datumtype & PACK_MOD_BANG);
            char *from;
            I64 offset;
            // '@' counts from the start of the innermost group and takes its offset from the
            // template. '.' takes the offset from a value and lets the count pick the origin: '*'
            // the start of the output, 0 the current position, 1 the innermost group, 2 the one
            // around it.
            if (letter == '@') {
                from = o.start + symptr->sym_group_start;
                offset = len;
            } else {
                if (howlen == COUNT_STAR) {
                    from = o.start;
                } else if (len == 0) {
                    from = o.cur;
                } else {
                    pack_symbol *group = symptr;
                    while (--len && group)
                        group = group->sym_outer;
                    from = o.start + (group ? group->sym_group_start : 0);
                }
                offset = S_iv(next_value());
            }
            if (chars) {
                // Offsets count characters here. Walking past the end leaves the part of the
                // offset that has to be filled, and a NUL is one byte in UTF-8 too, so it serves
                // as a byte count. That branch leaves at once, since output that only grows needs
                // no clipping.
                if (offset >= 0) {
                    while (offset && from < o.cur) {
                        from += S_skip(from);
                        offset--;
                    }
                    if (from > o.cur)
                        Zorv_croak("Malformed UTF-8 string in pack");
                    if (offset) {
                        o.room((STRLEN)offset, false);
                        memset(o.cur, 0, (size_t)offset);
                        o.cur += offset;
                        break;
                    }
                    o.cur = from;
                } else {
                    char *at = from;
                    for (; offset < 0; offset++) {
                        if (at <= o.start)
                            S_outside(datumtype);
                        // One character back means over its continuation bytes to its lead byte.
                        do
                            at--;
                        while (S_is_continuation(*at) && at > o.start);
                    }
                    o.cur = at;
                }
            } else {
                const I64 base = from - o.start;
                if (offset > INT64_MAX - base)
                    Zorv_croak("%s", ZV_memory_wrap);
                // The target is kept as an offset because room() may move the buffer. With a group
                // start of 2, '@8' aims at 10; if 5 bytes are there, 5 NULs are added, and if
                // there are more than 10 the rest is cut.
                const I64 target = base + offset;
                if (target < 0)
                    S_outside(datumtype);
                const I64 have = o.cur - o.start;
                if (target > have) {
                    o.room((STRLEN)(target - have), false);
                    memset(o.cur, 0, (size_t)(target - have));
                }
                o.cur = o.start + target;
            }
            S_clip_group_starts(symptr, &lookahead, (STRLEN)(o.cur - o.start));
            break;
        }

        case '(': {
            const pack_symbol saved = *symptr;
            // A byte order written on the group applies to its body, but just the bits not already
            // in force. They can then be taken out again below without undoing an outer group's
            // order.
            const U32 group_order = (U32)datumtype & PACK_MOD_ORDER & ~symptr->sym_flags;
            symptr->sym_flags |= group_order;
            symptr->sym_end = saved.sym_group_end;
            symptr->sym_level++;
            // The levels are chained through the caller's look-ahead, not its current symbol. An
            // upgrade or a cut inside the body thus corrects the record that becomes current once
            // the group is done.
            symptr->sym_outer = &lookahead;
            // The recursion starts from the length stored in cat, so the output has to be complete
            // before the call.
            o.terminate();
            while (len-- > 0) {
                if (utf8)
                    symptr->sym_flags |= PACK_FLAG_PARSE_UTF8;
                else
                    symptr->sym_flags &= ~PACK_FLAG_PARSE_UTF8;
                const bool was_utf8 = SvUTF8(cat);
                // Every iteration scans the body's template text again from its beginning.
                symptr->sym_cursor = saved.sym_group_begin;
                beglist = S_pack_rec(cat, symptr, beglist, endlist);
                // A body that turned the string into UTF-8 puts the later iterations and the rest
                // of this level into character mode.
                if ((bool)SvUTF8(cat) != was_utf8)
                    utf8 = true;
                // For '*' the count of values is just an upper limit; the loop ends as soon as an
                // iteration has used up the last of them.
                if (saved.sym_count_kind == COUNT_STAR && beglist == endlist)
                    break;
            }
            items = (I32)(endlist - beglist);
            // The body's flags come back out, but the look-ahead keeps its own '/'.
            lookahead.sym_flags = (symptr->sym_flags & ~group_order & ~PACK_FLAG_SLASH) |
                                  (lookahead.sym_flags & PACK_FLAG_SLASH);
            *symptr = lookahead;
            // The body may have moved the buffer or changed the length, so the positions held here
            // are stale.
            o.reload();
            break;
        }

        case 'X' | PACK_MOD_BANG:
            if (!len)
                len = 1;
            // Characters vary in size, so the last multiple of len is found by walking from the
            // start of the output and remembering each boundary passed.
            if (utf8) {
                char *last = o.start;
                I64 left = len;
                for (char *hop = o.start; hop < o.cur;) {
                    hop += S_skip(hop);
                    if (--left == 0) {
                        last = hop;
                        left = len;
                    }
                }
                if (last > o.cur)
                    Zorv_croak("Malformed UTF-8 string in pack");
                o.cur = last;
                S_clip_group_starts(symptr, &lookahead, (STRLEN)(o.cur - o.start));
                break;
            }
            // The distance back to the last multiple becomes the count for the plain 'X' below: at
            // position 10, 'X!4' removes 2 bytes.
            len = (o.cur - o.start) % len;
            [[fallthrough]];
        case 'X':
            if (utf8) {
                for (; len > 0; len--) {
                    if (o.cur <= o.start)
                        S_outside(datumtype);
                    do
                        o.cur--;
                    while (S_is_continuation(*o.cur) && o.cur > o.start);
                }
            } else {
                // This test comes before the move, so that cur cannot pass the start of the
                // buffer.
                if (o.cur - o.start < len)
                    S_outside(datumtype);
                o.cur -= len;
            }
            S_clip_group_starts(symptr, &lookahead, (STRLEN)(o.cur - o.start));
            break;

        case 'x' | PACK_MOD_BANG:
        case 'x':
            if (type != 'x') {
                if (!len)
                    len = 1;
                // The padding runs up to the next multiple of len, counted in characters in
                // character mode: at position 10, 'x!4' adds 2 NULs, and at 8 it adds none.
                const I64 pos = utf8 ? (I64)S_char_count(o.start, o.cur) : (I64)(o.cur - o.start);
                const I64 rem = pos % len;
                len = rem ? len - rem : 0;
            }
            if (len > 0) {
                o.room((STRLEN)len, false);
                memset(o.cur, 0, (size_t)len);
                o.cur += len;
            }
            break;

        case 'A':
        case 'Z':
        case 'a': {
            SV *fromstr = next_value();
            STRLEN fromlen;
            const char *aptr = S_pv(fromstr, &fromlen);
            const char *aend = aptr + fromlen;
            const bool is_z = letter == 'Z';
            const bool star = howlen == COUNT_STAR;
            STRLEN field, ncopy;
            if (S_do_utf8(fromstr)) {
                // A UTF-8 value may hold characters that no single byte can, so byte output is
                // converted first. Output that is already UTF-8 but in raw mode stays in that
                // mode.
                if (!utf8 && !SvUTF8(cat))
                    upgrade();
                // 'Z' with a count keeps the last place for its NUL: 'Z5' of "abcdefg" gives
                // "abcd" and a NUL. The test of len keeps 'Z0' from going below zero.
                const STRLEN want = star ? (STRLEN)-1 : is_z && len ? (STRLEN)len - 1 : (STRLEN)len;
                const char *s = aptr;
                ncopy = 0;
                while (ncopy < want && s < aend) {
                    s += S_skip(s);
                    ncopy++;
                }
                // Stepping past the end means that the last character is cut off, and copying up
                // to s would read beyond the value.
                if (s > aend)
                    Zorv_croak("Malformed UTF-8 string in pack");
                field = star ? ncopy + is_z : (STRLEN)len;
                if (utf8) {
                    const STRLEN nbytes = (STRLEN)(s - aptr);
                    o.room(nbytes + (field - ncopy), false);
                    memcpy(o.cur, aptr, nbytes);
                    o.cur += nbytes;
                } else {
                    o.room(field, false);
                    // In raw mode the value's characters are turned back into bytes, one for each,
                    // which is why field alone is enough room.
                    if (!uni_to_bytes(&aptr, aend, o.cur, ncopy, datumtype | PACK_CODE_FROM_PACK))
                        Zorv_croak("panic: predicted utf8 length not available");
                    o.cur += ncopy;
                }
            } else {
                field = star ? fromlen + is_z : (STRLEN)len;
                ncopy = is_z && field ? field - 1 : field;
                if (ncopy > fromlen)
                    ncopy = fromlen;
                if (utf8) {
                    // Each copied byte may become two, while the padding is made of single-byte
                    // characters.
                    o.room(2 * ncopy + (field - ncopy), false);
                    o.cur = S_bytes_to_uni((const U8 *)aptr, ncopy, o.cur);
                } else {
                    if (!o.reserved)
                        o.room(field, false);
                    memcpy(o.cur, aptr, ncopy);
                    o.cur += ncopy;
                }
            }
            // field counts the places asked for and ncopy those filled, so this is the padding:
            // 'A5' of "ab" adds 3 blanks, 'a5' and 'Z5' add NULs.
            memset(o.cur, letter == 'A' ? ' ' : '\0', field - ncopy);
            o.cur += field - ncopy;
            taint_value(cat);
            break;
        }

        case 'B':
        case 'b': {
            SV *fromstr = next_value();
            STRLEN fromlen;
            const char *str = S_pv(fromstr, &fromlen);
            const bool src_utf8 = S_do_utf8(fromstr);
            if (src_utf8)
                str = S_warn_safe_copy(str, fromlen);
            const char *end = str + fromlen;
            const bool star = howlen == COUNT_STAR;
            STRLEN nbits = star ? fromlen : (STRLEN)len;
            // A partly filled last byte counts as a whole one: 10 bits need 2 bytes.
            const STRLEN field = nbits / 8 + ((nbits & 7) != 0);
            if (nbits > fromlen)
                nbits = fromlen;
            o.room(field, utf8);
            U8 bits = 0;
            STRLEN written = 0;
            for (STRLEN i = 0; i < nbits; i++) {
                U8 bit;
                if (src_utf8) {
                    UV val = 0;
                    // For '*' the count is the value's length in bytes, so a UTF-8 value can run
                    // out of characters first; the remaining bits are then 0.
                    if (str < end) {
                        STRLEN retlen;
                        val = Zorv_utf8n_to_uvuni((const U8 *)str, (STRLEN)(end - str), &retlen,
                                                  decode_flags);
                        if (retlen == (STRLEN)-1 || retlen == 0)
                            Zorv_croak("Malformed UTF-8 string in pack");
                        str += retlen;
                    }
                    bit = (U8)(val & 1);
                } else {
                    bit = (U8)(*str++ & 1);
                }
                // Only the lowest bit of each character counts, which makes '0' a 0 and '1' a 1.
                // 'B' fills a byte from its top bit and 'b' from its bottom one: "10110010" gives
                // 0xB2 and 0x4D.
                bits |= letter == 'B' ? (U8)(bit << (7 - (i & 7))) : (U8)(bit << (i & 7));
                if ((i & 7) == 7) {
                    o.cur = S_put_byte(utf8, o.cur, bits);
                    bits = 0;
                    written++;
                }
            }
            if (nbits & 7) {
                o.cur = S_put_byte(utf8, o.cur, bits);
                written++;
            }
            // A count longer than the value is filled up with zero bytes to the size asked for.
            if (!star) {
                memset(o.cur, 0, field - written);
                o.cur += field - written;
            }
            break;
        }

        case 'H':
        case 'h': {
            SV *fromstr = next_value();
            STRLEN fromlen;
            const char *str = S_pv(fromstr, &fromlen);
            const bool src_utf8 = S_do_utf8(fromstr);
            if (src_utf8)
                str = S_warn_safe_copy(str, fromlen);
            const char *end = str + fromlen;
            const bool star = howlen == COUNT_STAR;
            STRLEN nnyb = star ? fromlen : (STRLEN)len;
            // Two digits make a byte, and an odd last digit takes one of its own.
            const STRLEN field = nnyb / 2 + (nnyb & 1);
            if (nnyb > fromlen)
                nnyb = fromlen;
            o.room(field, utf8);
            U8 bits = 0;
            STRLEN written = 0;
            for (STRLEN i = 0; i < nnyb; i++) {
                UV c;
                if (src_utf8) {
                    c = 0;
                    if (str < end) {
                        STRLEN retlen;
                        c = Zorv_utf8n_to_uvuni((const U8 *)str, (STRLEN)(end - str), &retlen,
                                                decode_flags);
                        if (retlen == (STRLEN)-1 || retlen == 0)
                            Zorv_croak("Malformed UTF-8 string in pack");
                        str += retlen;
                    }
                } else {
                    c = (U8)*str++;
                }
                const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
                // The low four bits of 'a' and 'A' are 1, so adding 9 gives 10. Letters past 'f'
                // wrap in the same way and raise no error: 'g' gives 0.
                const U8 nyb = (U8)(alpha ? (c + 9) & 0xF : c & 0xF);
                const bool first = !(i & 1);
                // 'H' puts the first digit of a pair into the high half and 'h' into the low half:
                // "1f2" becomes 1F 20 with 'H' and F1 02 with 'h'.
                if (letter == 'H')
                    bits |= first ? (U8)(nyb << 4) : nyb;
                else
                    bits |= first ? nyb : (U8)(nyb << 4);
                if (!first) {
                    o.cur = S_put_byte(utf8, o.cur, bits);
                    bits = 0;
                    written++;
                }
            }
            if (nnyb & 1) {
                o.cur = S_put_byte(utf8, o.cur, bits);
                written++;
            }
            if (!star) {
                memset(o.cur, 0, field - written);
                o.cur += field - written;
            }
            break;
        }

        case 'c':
            while (len-- > 0) {
                const IV aiv = S_iv(next_value());
                // A value out of range is reported but still packed with its low eight bits: 300
                // is written as 0x2C.
                if (aiv < -128 || aiv > 127)
                    Zorv_ck_warner(PACK_WARN_PACK, "Character in 'c' format wrapped in pack");
                o.cur = S_put_byte(utf8, o.cur, (U8)(aiv & 0xff));
            }
            break;

        case 'C':
            if (len == 0) {
                // 'C0' packs nothing. It returns to character mode if the result is a UTF-8
                // string, which undoes an earlier 'U0'.
                utf8 = (symptr->sym_flags & PACK_FLAG_DO_UTF8) != 0;
                break;
            }
            while (len-- > 0) {
                const IV aiv = S_iv(next_value());
                if (aiv < 0 || aiv > 0xff)
                    Zorv_ck_warner(PACK_WARN_PACK, "Character in 'C' format wrapped in pack");
                o.cur = S_put_byte(utf8, o.cur, (U8)(aiv & 0xff));
            }
            break;

        case 'W':
            while (len-- > 0) {
                UV auv = S_uv(next_value());
                if (S_in_bytes())
                    auv %= 0x100;
                // A character above 255 does not fit a byte. Byte output is upgraded for it, but
                // in a UTF-8 string in raw mode the value wraps instead, with a warning.
                if (!utf8 && auv >= 0x100) {
                    if (SvUTF8(cat)) {
                        Zorv_ck_warner(PACK_WARN_PACK, "Character in 'W' format wrapped in pack");
                        auv &= 0xff;
                    } else {
                        upgrade();
                    }
                }
                if (utf8) {
                    o.room(UTF8_MAXBYTES, false);
                    o.cur = (char *)Zorv_uvuni_to_utf8_flags((U8 *)o.cur, auv, uni_flags);
                } else {
                    o.room(1, false);
                    *o.cur++ = (char)auv;
                }
            }
            break;

        case 'U':
            // 'U0' packs nothing either. It makes the result a UTF-8 string if it is not one yet,
            // and lets the letters after it write raw bytes into it.
            if (len == 0) {
                if (!(symptr->sym_flags & PACK_FLAG_DO_UTF8)) {
                    o.terminate();
                    marked_upgrade(cat, symptr);
                    symptr->sym_flags |= PACK_FLAG_DO_UTF8;
                    lookahead.sym_flags |= PACK_FLAG_DO_UTF8;
                    lookahead.sym_group_start = symptr->sym_group_start;
                    o.reload();
                }
                utf8 = false;
                break;
            }
            while (len-- > 0) {
                const UV auv = S_uv(next_value());
                // In character mode each byte of the encoding becomes a character of its own, so
                // 0xE9 takes four bytes in the buffer. In raw mode the two bytes C3 A9 go in as
                // they are.
                if (utf8) {
                    U8 buffer[UTF8_MAXBYTES];
                    const U8 *endb = Zorv_uvuni_to_utf8_flags(buffer, auv, uni_flags);
                    o.room((STRLEN)(endb - buffer), true);
                    o.cur = S_bytes_to_uni(buffer, (STRLEN)(endb - buffer), o.cur);
                } else {
                    o.room(UTF8_MAXBYTES, false);
                    o.cur = (char *)Zorv_uvuni_to_utf8_flags((U8 *)o.cur, auv, uni_flags);
                }
            }
            break;

        case 'f':
            while (len-- > 0) {
                const float f = S_to_float(S_nv(next_value()));
                o.cur = S_put_native<U32>(utf8, o.cur, f, big);
            }
            break;

        case 'd':
        case 'F':
            while (len-- > 0) {
                const double d = S_nv(next_value());
                o.cur = S_put_native<U64>(utf8, o.cur, d, big);
            }
            break;

        case 'n':
        case 'n' | PACK_MOD_BANG:
            // Reading the value as signed lets a negative number keep its low 16 bits: -2 is
            // written as FF FE.
            put_ints(U16{}, true, true);
            break;
        case 'v':
        case 'v' | PACK_MOD_BANG:
            put_ints(U16{}, true, false);
            break;
        case 'N':
        case 'N' | PACK_MOD_BANG:
            put_ints(U32{}, false, true);
            break;
        case 'V':
        case 'V' | PACK_MOD_BANG:
            put_ints(U32{}, false, false);
            break;
        case 's':
        case 's' | PACK_MOD_BANG:
            put_ints(U16{}, true, big);
            break;
        case 'S':
        case 'S' | PACK_MOD_BANG:
            put_ints(U16{}, false, big);
            break;
        case 'i':
        case 'i' | PACK_MOD_BANG:
        // Both 'i' and 'l' are 32 bits here, while 'l!' joins the 64-bit letters below.
        case 'l':
            put_ints(U32{}, true, big);
            break;
        case 'I':
        case 'I' | PACK_MOD_BANG:
        case 'L':
            put_ints(U32{}, false, big);
            break;
        case 'l' | PACK_MOD_BANG:
        case 'q':
        case 'j':
            put_ints(U64{}, true, big);
            break;
        case 'L' | PACK_MOD_BANG:
        case 'Q':
        case 'J':
            put_ints(U64{}, false, big);
            break;

        case 'P':
            // A count on 'P' does not ask for several values; one pointer is written whatever the
            // count, and its room is reserved here.
            len = 1;
            o.room(sizeof(char *), utf8);
            [[fallthrough]];
        case 'p':
            while (len-- > 0) {
                SV *fromstr = next_value();
                const char *aptr = nullptr;
                // Magic runs once up front, and the conversions below pass no flags, so the
                // address belongs to the very text that was fetched. An undefined value leaves the
                // pointer null.
                if (SvGMAGICAL(fromstr))
                    Zorv_mg_get(fromstr);
                if (SvOK(fromstr)) {
                    if ((SvFLAGS(fromstr) & SVs_TEMP) ||
                        ((SvFLAGS(fromstr) & SVs_PADTMP) && !SvREADONLY(fromstr)))
                        Zorv_ck_warner(PACK_WARN_PACK,
                                       "Attempt to pack pointer to temporary value");
                    STRLEN n;
                    if (SvPOK(fromstr) || SvNIOK(fromstr))
                        aptr = Zorv_sv_2pv_flags(fromstr, &n, 0);
                    else
                        aptr = Zorv_sv_pvn_force_flags(fromstr, &n, 0);
                    // Recording the owner lets S_packed_pointer_value find the value again from
                    // the bare address.
                    S_note_packed_pointer(fromstr, aptr);
                }
                const UV addr = (UV)(uintptr_t)aptr;
                o.cur = S_put_uint<U64>(utf8, o.cur, addr, big);
            }
            break;

        case 'u': {
            SV *fromstr = next_value();
            STRLEN fromlen;
            const char *aptr = S_pv(fromstr, &fromlen);
            const bool src_utf8 = S_do_utf8(fromstr);
            if (src_utf8)
                aptr = S_warn_safe_copy(aptr, fromlen);
            const char *aend = aptr + fromlen;
            // From here fromlen counts characters, since each of them supplies one byte to encode.
            if (src_utf8)
                fromlen = S_char_count(aptr, aend);
            if (!fromlen)
                break;
            // A line holds whole groups of three, so a count is rounded down: 'u10' gives lines of
            // 9 bytes. Counts up to 2, and '*', give 45. Lines stop at 63 bytes, which is what
            // bytes and hunk are sized for.
            STRLEN line = len <= 2 ? 45 : (STRLEN)len / 3 * 3;
            if (line >= 64) {
                if (len >= 66)
                    Zorv_ck_warner(PACK_WARN_PACK, "Field too wide in 'u' format in pack");
                line = 63;
            }
            // This is four characters for each started group of three, plus a count and a newline
            // for each line. 50 bytes in lines of 45 need 17 * 4 + 2 * 2 = 72.
            o.room((fromlen + 2) / 3 * 4 + (fromlen + line - 1) / line * 2, utf8);
            U8 bytes[63];
            char hunk[1 + 63 / 3 * 4 + 1];
            for (STRLEN todo = fromlen; todo > 0;) {
                const STRLEN n = todo > line ? line : todo;
                const U8 *chunk;
                if (src_utf8) {
                    if (!uni_to_bytes(&aptr, aend, (char *)bytes, n, 'u' | PACK_CODE_FROM_PACK))
                        Zorv_croak("panic: string is shorter than advertised");
                    chunk = bytes;
                } else {
                    chunk = (const U8 *)aptr;
                    aptr += n;
                }
                const char *hend = doencodes(hunk, chunk, n);
                o.cur = S_put_bytes(utf8, o.cur, hunk, (STRLEN)(hend - hunk));
                todo -= n;
            }
            break;
        }

        case 'w':
            while (len-- > 0) {
                SV *fromstr = next_value();
                NV anv = S_nv(fromstr);
                if (anv < 0) {
                    o.terminate();
                    Zorv_croak("Cannot compress negative numbers in pack");
                }
                // 'w' writes groups of seven bits, the highest first, with the top bit set on all
                // but the last byte: 300 becomes 82 2C. The groups come out lowest first, so the
                // three ways below fill a buffer from its end.
                if (SvIOK(fromstr) || anv < 18446744073709551616.0) {
                    U8 buf[(sizeof(UV) * 8) / 7 + 1];
                    U8 *in = buf + sizeof buf;
                    UV auv = Zorv_sv_2uv_flags(fromstr, 0);
                    // The loop body runs at least once, so that 0 is written as a single zero
                    // byte.
                    do {
                        *--in = (U8)((auv & 0x7f) | 0x80);
                        auv >>= 7;
                    } while (auv);
                    buf[sizeof buf - 1] &= 0x7f;
                    o.room((STRLEN)(buf + sizeof buf - in), utf8);
                    o.cur = S_put_bytes(utf8, o.cur, in, (STRLEN)(buf + sizeof buf - in));
                } else if (SvNOKp(fromstr) && !SvPOKp(fromstr)) {
                    // The largest double has 309 digits: 155 groups of seven bits are enough.
                    U8 buf[155];
                    U8 *in = buf + sizeof buf;
                    if (isnan(anv))
                        Zorv_croak("Cannot compress integer in pack");
                    anv = floor(anv);
                    do {
                        // 0.0078125 is 1/128, a power of two, so the multiplication is exact and
                        // the difference below is the true low group.
                        const NV next = floor(anv * 0.0078125);
                        if (in <= buf)
                            Zorv_croak("Cannot compress integer in pack");
                        *--in = (U8)((U8)(anv - next * 128) | 0x80);
                        anv = next;
                    } while (anv > 0);
                    buf[sizeof buf - 1] &= 0x7f;
                    o.room((STRLEN)(buf + sizeof buf - in), utf8);
                    o.cur = S_put_bytes(utf8, o.cur, in, (STRLEN)(buf + sizeof buf - in));
                } else {
                    STRLEN slen;
                    const char *from = S_pv(fromstr, &slen);
                    // Numbers given as text beyond 64 bits are divided digit by digit, which keeps
                    // the precision that a double would lose.
                    SV *norm = S_is_an_int(from, slen);
                    if (!norm)
                        Zorv_croak("Can only compress unsigned integers in pack");
                    // Each division by 128 removes at least two decimal digits from a long number,
                    // so a byte for each digit and one more is plenty.
                    const STRLEN rlen = SvCUR(norm) + 1;
                    SV *scratch = Zorv_sv_2mortal(Zorv_newSV(rlen));
                    U8 *result = (U8 *)SvPVX(scratch);
                    U8 *in = result + rlen;
                    bool done = false;
                    while (!done)
                        *--in = (U8)(S_div128(norm, &done) | 0x80);
                    result[rlen - 1] &= 0x7f;
                    o.room((STRLEN)(result + rlen - in), utf8);
                    o.cur = S_put_bytes(utf8, o.cur, in, (STRLEN)(result + rlen - in));
                }
            }
            break;

        default:
            Zorv_croak("Invalid type '%c' in pack", (int)letter);
        }

        // The string is closed after every symbol, so its length and NUL are right when the next
        // one starts or raises an error.
        o.terminate();
        S_copy_scanned(symptr, &lookahead);
    }
    // A group uses this to go on with the values that its body left over.
    return beglist;
}

// The addresses 'p' and 'P' wrote, by address, each with the value that owned
// the buffer. Entries hold no reference: a value is only trusted while its head
// is live and still owns that very buffer.
struct S_pointer_entry {
    const char *addr;
    SV *sv;
};

S_pointer_entry *S_pointers = nullptr;
STRLEN S_pointers_size = 0; // a power of two, or 0
// The count covers every slot taken, also those whose value has since died; a rebuild sets it back
// to the live ones.
STRLEN S_pointers_used = 0;

bool S_owns_buffer(SV *sv, const char *addr) {
    if (SvIS_FREED(sv))
        return false;
    // The buffer fields are read just for types that hold a string. Any other type reports no
    // ownership, because the head may have been reused for it since the entry was made.
    switch (SvTYPE(sv)) {
    case SVt_PV:
    case SVt_PVIV:
    case SVt_PVNV:
    case SVt_PVMG:
    case SVt_PVLV:
        break;
    default:
        return false;
    }
    // A length of 0 marks a borrowed buffer, which the value does not own.
    return !isGV_with_GP(sv) && SvPVX_const(sv) == addr && SvLEN(sv) != 0;
}

inline STRLEN S_pointer_slot(const char *addr) {
    return (STRLEN)(((UV)(uintptr_t)addr >> 3) * 0x9E3779B97F4A7C15ull);
}

S_pointer_entry *S_pointer_find(const char *addr) {
    // The mask works because the size is a power of two. The search ends at the address or at a
    // free slot, so the table must exist and never be full; S_note_packed_pointer sees to both
    // before it calls this.
    const STRLEN mask = S_pointers_size - 1;
    for (STRLEN i = S_pointer_slot(addr) & mask;; i = (i + 1) & mask) {
        S_pointer_entry *e = &S_pointers[i];
        if (!e->addr || e->addr == addr)
            return e;
    }
}

void S_free_pointers(void *) {
    Zorv_safesysfree(S_pointers);
    S_pointers = nullptr;
    S_pointers_size = S_pointers_used = 0;
}

// Keeps the live entries, in a table at least four times their number.
void S_pointers_rebuild() {
    S_pointer_entry *old = S_pointers;
    const STRLEN old_size = S_pointers_size;
    STRLEN live = 0;
    for (STRLEN i = 0; i < old_size; i++)
        if (old[i].addr && S_owns_buffer(old[i].sv, old[i].addr))
            live++;
    STRLEN size = old_size ? old_size : 16;
    // With 3 live entries 16 slots are enough, with 4 the table grows to 32. It does not shrink,
    // and if enough entries are dead it keeps its size and just loses them.
    while (size < 4 * (live + 1))
        size *= 2;
    // Zeroed memory makes every slot free, since a null address marks a free one.
    S_pointers = (S_pointer_entry *)Zorv_safesyscalloc(size, sizeof(S_pointer_entry));
    S_pointers_size = size;
    S_pointers_used = 0;
    // Entries are placed anew instead of copied, because their slots depend on the table's size
    // and on what stands before them.
    for (STRLEN i = 0; i < old_size; i++)
        if (old[i].addr && S_owns_buffer(old[i].sv, old[i].addr)) {
            *S_pointer_find(old[i].addr) = old[i];
            S_pointers_used++;
        }
    // The first build has no old table, so the cleanup is registered there and not again as the
    // table grows.
    if (old)
        Zorv_safesysfree(old);
    else
        Zorv_call_atexit(S_free_pointers, nullptr);
}

} // namespace

void S_note_packed_pointer(SV *sv, const char *addr) {
    if (!addr || !S_owns_buffer(sv, addr))
        return;
    // At most half of the slots are ever taken, which keeps searches short and finite. With 16
    // slots the ninth entry brings a rebuild; the first call finds a size of 0 and builds the
    // table.
    if (2 * (S_pointers_used + 1) > S_pointers_size)
        S_pointers_rebuild();
    S_pointer_entry *e = S_pointer_find(addr);
    if (!e->addr) {
        e->addr = addr;
        S_pointers_used++;
    }
    // The owner is replaced even if the address was known, since the allocator may have given the
    // same buffer to another value.
    e->sv = sv;
}

SV *S_packed_pointer_value(const char *addr) {
    if (!addr || !S_pointers)
        return nullptr;
    S_pointer_entry *e = S_pointer_find(addr);
    // An entry can outlive its value, so ownership is tested again at each lookup; a stale entry
    // gives NULL.
    return e->addr && S_owns_buffer(e->sv, addr) ? e->sv : nullptr;
}

extern "C" {

void Zorv_packlist(SV *cat, const char *pat, const char *patend, SV **beglist, SV **endlist) {
    pack_symbol sym;
    S_pack_symbol_init(&sym, pat, patend, PACK_FLAG_PACK);
    // S_pack_rec writes straight into the buffer, so anything but a plain writable string with a
    // buffer of its own is turned into one first.
    if ((SvFLAGS(cat) & (SVf_POK | SVf_READONLY | SVf_ROK | SVf_FAKE)) != SVf_POK || !SvLEN(cat)) {
        STRLEN len;
        (void)Zorv_sv_pvn_force_flags(cat, &len, 0);
    }
    // Appending to a string that is UTF-8 already starts in character mode.
    if (S_do_utf8(cat))
        sym.sym_flags |= PACK_FLAG_PARSE_UTF8 | PACK_FLAG_DO_UTF8;
    (void)S_pack_rec(cat, &sym, beglist, endlist);
    SvPOK_only_UTF8(cat);
}

OP *Zorv_pp_pack(void) {
    // The value returned here goes to taint_operands_end, so the two calls bracket the reading of
    // the operands, and the mark has to be set on the result in between.
    const U8 outer = taint_operands_begin();
    SV **mark = ZV_stack_base + pop_mark();
    SV **sp = ZV_stack_sp;
    SV *cat = PAD_SV(ZV_op->op_targ);
    // The template is the first operand. The values follow it and end at sp, so the end passed to
    // Zorv_packlist is sp + 1, one past the last.
    SV *pat_sv = mark[1];
    STRLEN patlen;
    const char *pat = S_pv(pat_sv, &patlen);
    // Values' magic and overloading run program code, which may change a
    // variable that holds the template: scan a copy of it.
    if (!(SvFLAGS(pat_sv) & (SVf_READONLY | SVs_PADTMP)))
        pat = SvPVX(Zorv_newSVpvn_flags(pat, patlen, SVs_TEMP));
    // A plain string target that owns its buffer is emptied in place.
    if (!SvTHINKFIRST(cat) && !SvOOK(cat) && SvTYPE(cat) >= SVt_PV && SvTYPE(cat) <= SVt_PVMG &&
        SvLEN(cat)) {
        *SvPVX(cat) = '\0';
        SvCUR(cat) = 0;
        pok_only_utf8(cat);
        taint_value(cat);
    } else {
        Zorv_sv_setpvn(cat, "", 0);
    }
    // The target keeps its flags from the last run, and a leftover UTF-8 flag would start the new
    // string in character mode.
    SvFLAGS(cat) &= ~SVf_UTF8;
    Zorv_packlist(cat, pat, pat + patlen, mark + 2, sp + 1);
    taint_operands_mark(cat);
    set_magic(cat);
    taint_operands_end(outer);
    // The result takes the template's place on the stack, and the values above it are dropped.
    mark[1] = cat;
    ZV_stack_sp = mark + 1;
    return ZV_op->op_next;
}

} // extern "C"
