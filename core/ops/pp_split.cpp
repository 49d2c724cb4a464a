// split: the fields of a string between the matches of a pattern. The shapes
// the pattern compiler flags and fixed strings are scanned here; only the
// rest runs the engine, once per field.
#include <ctype.h>
#include <string.h>

#include "ops/pp_internal.h"
#include "value/sv_inline.h"
#include "zorv/dump.h"
#include "zorv/regnodes.h"

namespace {

constexpr U32 S_USE_INTUIT = RXf_USE_INTUIT_NOML | RXf_USE_INTUIT_ML;
constexpr U32 S_ANCHORED = RXf_ANCH_BOL | RXf_ANCH_MBOL | RXf_ANCH_SBOL | RXf_ANCH_GPOS;

// Whitespace without a locale: not \v, nothing above 0x7f.
constexpr U64 S_SPACE_SET =
    (1ull << ' ') | (1ull << '\t') | (1ull << '\n') | (1ull << '\r') | (1ull << '\f');
inline bool S_is_space(U8 c) {
    return c <= ' ' && ((S_SPACE_SET >> c) & 1);
}

// The first white space byte of a byte string from m on, or strend; eight
// bytes a step. Of a word w, (w - 0x21..) & ~w & 0x80.. flags every byte below
// 0x21 and maybe a 0x21 above one of them (through a borrow): each flagged
// byte is tested in turn.
[[gnu::always_inline]] inline const char *S_field_end(const char *m, const char *strend) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    constexpr U64 ones = 0x0101010101010101ull;
    for (; (STRLEN)(strend - m) >= 8; m += 8) {
        U64 w;
        memcpy(&w, m, 8);
        for (U64 low = (w - ones * 0x21) & ~w & (ones * 0x80); low; low &= low - 1) {
            const char *p = m + ((unsigned)__builtin_ctzll(low) >> 3);
            if ((S_SPACE_SET >> (U8)*p) & 1)
                return p;
        }
    }
#endif
    while (m < strend && !S_is_space((U8)*m))
        m++;
    return m;
}

// The white space loop over a byte string: each field but the last to emit,
// at most limit - 1 of them (no bound when limit is 0); where the rest starts.
template <class Emit>
[[gnu::always_inline]] inline const char *S_white_fields(const char *s, const char *strend,
                                                         IV limit, Emit &&emit) {
    while (--limit) {
        const char *m = S_field_end(s, strend);
        if (m >= strend)
            break;
        emit(s, m);
        s = m + 1;
        while (s < strend && S_is_space((U8)*s))
            s++;
    }
    return s;
}

enum class S_space { bytes, locale, utf8 };

inline bool S_space_at(const char *p, S_space kind) {
    const U8 c = (U8)*p;
    switch (kind) {
    case S_space::utf8:
        return c < 0x80 ? S_is_space(c) : Zorv_is_utf8_space((const U8 *)p);
    case S_space::locale:
        return isspace(c) != 0;
    default:
        return S_is_space(c);
    }
}

// The character after p, never past the end.
inline const char *S_next(const char *p, const char *end, bool utf8) {
    if (!utf8)
        return p + 1;
    const STRLEN skip = ZV_utf8skip[(U8)*p];
    return (STRLEN)(end - p) < skip ? end : p + skip;
}

// While the target array is the argument stack, the save stack keeps the
// number of fields it holds: a die in the middle resets the stack top to some
// outer frame's depth, and the array must not take that as its length.
inline void S_note_fill(I32 off, SV **sp) {
    const SSize_t fill = sp - ZV_stack_base;
    memcpy(save_alloc_ptr(off), &fill, sizeof fill);
}

void S_restore_fill(void *p) {
    SSize_t fill;
    memcpy(&fill, save_alloc_ptr((I32)(intptr_t)p), sizeof fill);
    ZV_stack_sp = ZV_stack_base + fill;
}

// An element of the target array that can take the next field in place: only
// the array holds it, and it is a plain string or number.
[[gnu::always_inline]] inline bool S_reusable(const SV *sv) {
    return SvREFCNT(sv) == 1 && SvTYPE(sv) <= SVt_PVNV && SvTYPE(sv) != SVt_BIND &&
           !(SvFLAGS(sv) & (SVf_ROK | SVf_READONLY | SVf_FAKE | SVf_OOK | SVs_MAGICAL | SVs_OBJECT |
                            SVs_TEMP | SVs_PADTMP));
}

// The class of a pattern that is one bracketed class of bytes and nothing
// else, such as [,;]: the bytes it matches in a byte string are the ones its
// bitmap has (inverted), so the fields can be scanned for it. Null for any
// other pattern or a UTF-8 subject.
const regnode_charclass *S_byte_class(REGEXP *rx, const regexp *r, U32 xf, bool utf8) {
    constexpr U8 other_rules = CLASSf_LOCALE | CLASSf_FOLD | CLASSf_NAMED | CLASSf_EOS |
                               CLASSf_UNICODE | CLASSf_UNICODE_ALL;
    if (utf8 || SvUTF8(rx) || r->group_count || (xf & S_ANCHORED) ||
        r->engine_table != &ZV_core_reg_engine || r->minlen != 1)
        return nullptr;
    regnode *first = REG_PROGRAM(rx)->program + 1;
    if (NODE_TYPE(first) != ANYOF || (NODE_FLAGS(first) & other_rules))
        return nullptr;
    const regnode *next = Zorv_regnext(first);
    return next && NODE_TYPE(next) == END ? ANYOF_NODE(first) : nullptr;
}

// A field's bytes into a value that takes it: straight into its buffer when
// that is big enough.
[[gnu::always_inline]] inline void S_set_field(SV *sv, const char *s, STRLEN len, U32 utf8) {
    if (SvTYPE(sv) >= SVt_PV && !(SvFLAGS(sv) & (SVf_OOK | SVf_ROK)) && SvLEN(sv) > len) {
        char *d = SvPVX(sv);
        memcpy(d, s, len);
        d[len] = '\0';
        SvCUR(sv) = len;
        SvPOK_only_UTF8(sv);
        taint_value(sv);
    } else {
        Zorv_sv_setpvn(sv, s, len);
    }
    SvFLAGS(sv) = (SvFLAGS(sv) & ~SVf_UTF8) | utf8;
}

// A new field as Zorv_newSVpvn_flags makes it, with the string body and its
// buffer set up directly rather than through the general upgrade and growth.
inline SV *S_new_field(const char *s, STRLEN len, U32 flags) {
    if (ZV_tainting)
        return Zorv_newSVpvn_flags(s, len, flags);
    SV *const sv = zorv_new_pv_copy(s, len, flags & SVf_UTF8);
    if (flags & SVs_TEMP)
        ZORV_PUSH_TMP(sv);
    return sv;
}

// Whether the old elements of the target array can stay in their slots while
// the array is filled: each is reusable, absent or held elsewhere as well, so
// that dropping one frees nothing that could run code; and none is the subject.
bool S_can_keep_elements(AV *ary, const SV *subject) {
    if (SvMAGICAL(ary) || SvREADONLY(ary) || !AvREAL(ary) || AvREIFY(ary) ||
        AvALLOC(ary) != AvARRAY(ary))
        return false;
    SV **const elems = AvARRAY(ary);
    for (SSize_t i = AvFILLp(ary); i >= 0; i--) {
        const SV *sv = elems[i];
        if (sv == subject)
            return false;
        if (sv && !SvIMMORTAL(sv) && SvREFCNT(sv) == 1 && !S_reusable(sv))
            return false;
    }
    return true;
}

// Where the fields go: pushed on the argument stack (which is the target array
// in array mode), stored straight into the target array, or only counted.
struct S_fields {
    SV **sp;
    bool count_only;
    U32 new_flags; // UTF-8 and temporary bits of a new field
    I32 fill_off;  // array mode: where the save stack keeps the fill, else -1
    I32 count;     // count-only mode
    I32 trailing_empty;
    SSize_t kept;    // array mode: slots below this index still hold old elements
    SV *const *vars; // the scalars a list assignment gives the fields to, or null
    I32 nvars;
    I32 nfields; // fields emitted in that mode
    AV *direct;     // the array filled in place, without switching stacks, or null
    SSize_t stored; // that mode: fields stored

    // A made field into the next slot of the direct array. Below the kept
    // elements the slot gives up its old element only once the new one
    // exists, so a die leaves every slot with one owner.
    void place(SV *nsv) {
        const SSize_t i = stored++;
        SV **const slot = AvARRAY(direct) + i;
        if (i < kept) {
            SV *const old = *slot;
            *slot = nsv;
            SvREFCNT_dec(old);
        } else {
            *slot = nsv;
            AvFILLp(direct) = i;
        }
    }

    // Room for one more element past the kept ones.
    void reserve() {
        if (stored >= kept && stored > AvMAX(direct))
            Zorv_av_extend(direct, (I32)stored);
    }

    [[gnu::always_inline]] void put(const char *s, const char *e) {
        const STRLEN len = (STRLEN)(e - s);
        if (stored < kept) {
            SV *const old = AvARRAY(direct)[stored];
            if (old && S_reusable(old)) {
                S_set_field(old, s, len, new_flags & SVf_UTF8);
                stored++;
                return;
            }
        } else {
            reserve();
        }
        place(S_new_field(s, len, new_flags));
    }

    void push(SV *sv) {
        sp = extend_arg_stack(sp, 1);
        *++sp = sv;
        if (fill_off >= 0)
            S_note_fill(fill_off, sp);
    }

    // The old element in the next slot, taken out of it; null when there is none.
    SV *take_old() {
        if (sp + 1 - ZV_stack_base >= kept)
            return nullptr;
        SV *old = sp[1];
        sp[1] = &ZV_sv_undef;
        return old;
    }

    [[gnu::always_inline]] void emit(const char *s, const char *e) {
        if (direct) {
            put(s, e);
            return;
        }
        if (count_only) {
            count++;
            trailing_empty = e == s ? trailing_empty + 1 : 0;
            return;
        }
        if (vars) {
            // The scalars take the fields now; the assignment finds each one
            // its own value. What lies beyond them only counts: an immortal
            // empty or non-empty string stands for it.
            if (nfields < nvars) {
                SV *var = vars[nfields++];
                S_set_field(var, s, (STRLEN)(e - s), new_flags & SVf_UTF8);
                push(var);
            } else {
                push(e == s ? &ZV_sv_no : &ZV_sv_yes);
            }
            return;
        }
        if (kept) {
            if (SV *old = take_old()) {
                if (S_reusable(old)) {
                    S_set_field(old, s, (STRLEN)(e - s), new_flags & SVf_UTF8);
                    push(old);
                    return;
                }
                SvREFCNT_dec(old);
            }
        }
        push(S_new_field(s, (STRLEN)(e - s), new_flags));
    }

    void emit_undef() {
        if (direct) {
            reserve();
            place(&ZV_sv_undef);
            return;
        }
        if (count_only) {
            count++;
            trailing_empty++;
            return;
        }
        if (kept)
            SvREFCNT_dec(take_old());
        if (vars && nfields < nvars)
            nfields++;
        push(&ZV_sv_undef);
    }

    // The old elements no field took.
    void drop_unused() {
        if (direct) {
            if (stored < kept) {
                SV **const elems = AvARRAY(direct);
                AvFILLp(direct) = stored - 1;
                for (SSize_t i = stored; i < kept; i++) {
                    SV *old = elems[i];
                    elems[i] = &ZV_sv_undef;
                    SvREFCNT_dec(old);
                }
            }
            kept = 0;
            return;
        }
        for (SSize_t i = sp + 1 - ZV_stack_base; i < kept; i++) {
            SV *old = ZV_stack_base[i];
            ZV_stack_base[i] = &ZV_sv_undef;
            SvREFCNT_dec(old);
        }
        kept = 0;
    }
};

// S_white_fields for fields that each go on the argument stack as a new
// value, the commonest split: the room left on the stack is read once, and it
// grows by what the rest of the string can hold (a field and a white space
// byte each), up to a share at a time.
[[gnu::noinline]] const char *S_white_push(const char *s, const char *strend, IV limit,
                                           S_fields &f) {
    SV **sp = f.sp;
    SV **room = ZV_stack_max;
    const U32 flags = f.new_flags;
    while (--limit) {
        const char *m = S_field_end(s, strend);
        if (m >= strend)
            break;
        if (ZORV_UNLIKELY(sp >= room)) {
            const STRLEN rest = (STRLEN)(strend - m) / 2 + 1;
            sp = extend_arg_stack(sp, rest < 4096 ? (I32)rest : 4096);
            room = ZV_stack_max;
        }
        *++sp = S_new_field(s, (STRLEN)(m - s), flags);
        s = m + 1;
        while (s < strend && S_is_space((U8)*s))
            s++;
    }
    f.sp = sp;
    return s;
}

// Whether sv is one of the elements of ary.
bool S_is_element(AV *ary, const SV *sv) {
    SV *const *elems = AvARRAY(ary);
    for (SSize_t i = AvFILLp(ary); i >= 0; i--)
        if (elems[i] == sv)
            return true;
    return false;
}

// The split itself. vars, when not null, are the nvars scalars that the list
// assignment this split feeds gives its fields to, in order; into, when not
// null, is the array that assignment fills.
OP *S_split(SV *const *vars, I32 nvars, AV *into) {
    OP *const op = ZV_op;
    SV **sp = ZV_stack_sp;
    SV *const limsv = sp[0];
    SV *const sv = sp[-1];
    PMOP *const pm = (PMOP *)sp[-2];
    sp -= 3;
    ZV_stack_sp = sp;
    const IV given = S_iv(limsv);
    STRLEN len;
    const char *s = S_pv(sv, &len);
    sp = ZV_stack_sp;
    if (!pm || !s)
        Zorv_die("panic: pp_split");
    const char *strend = s + len;
    const bool utf8 = S_do_utf8(sv);
    const STRLEN slen = utf8 ? Zorv_utf8_length((const U8 *)s, (const U8 *)strend) : len;
    const I64 bound = (I64)slen + 10;
    I32 maxiters = bound > I32_MAX ? I32_MAX : (I32)bound;
    const U8 want = op->op_flags & OPf_WANT;
    const U8 gimme = want ? want : Zorv_block_gimme();
    const I32 oldsave = ZV_savestack_ix;

    REGEXP *const rx = pm->op_pmregexp;
    regexp *const r = ReANY(rx);
    const U32 xf = r->extflags;
    if ((xf & RXf_PMf_LOCALE) && (xf & (RXf_SKIPWHITE | RXf_WHITE)))
        ZV_tainted = 1;
    if (utf8)
        r->extflags |= RXf_MATCH_UTF8;
    else
        r->extflags &= ~RXf_MATCH_UTF8;
    ZV_reg_state.subject_utf8 = utf8;

    // @array = split ... stores into the array, unless its value is wanted as
    // a list it did not make.
    AV *ary = nullptr;
    MAGIC *tied = nullptr;
    U32 mortal = SVs_TEMP;
    I32 fill_off = -1;
    if (GV *gv = (GV *)pm->op_pmreplroot) {
        if (gimme != G_ARRAY || (pm->op_pmflags & PMf_ONCE))
            ary = GvAV(gv) ? GvAV(gv) : GvAV(Zorv_gv_add_by_type(gv, SVt_PVAV));
    }
    // The shapes scanned here run no program code while the array is filled,
    // so its old elements can wait in their slots to take the new fields.
    const bool fixed = utf8 == (SvUTF8(rx) != 0) && (xf & S_USE_INTUIT) && !r->group_count &&
                       (xf & RXf_CHECK_ALL) && !(xf & S_ANCHORED);
    const regnode_charclass *byte_class = (xf & (RXf_WHITE | RXf_START_ONLY | RXf_NULL)) || fixed
                                              ? nullptr
                                              : S_byte_class(rx, r, xf, utf8);
    const bool scanned = (xf & (RXf_WHITE | RXf_START_ONLY | RXf_NULL)) || fixed || byte_class;
    // The assignment's array is filled here as if the split had been folded
    // into it; it finds its own elements on the stack then.
    if (into && scanned && !ary && gimme == G_ARRAY && !S_is_element(into, sv))
        ary = into;
    SSize_t kept = 0;
    AV *direct = nullptr;
    if (ary) {
        Zorv_av_extend(ary, 0);
        if (scanned && S_can_keep_elements(ary, sv)) {
            // Nothing can run code or look at the array while it is filled:
            // the fields go straight into its slots.
            kept = AvFILLp(ary) + 1;
            direct = ary;
            mortal = 0;
        } else {
            Zorv_av_clear(ary);
        }
        sp = ZV_stack_sp;
    }
    if (ary && !direct) {
        tied = SvRMAGICAL(ary) ? Zorv_mg_find((SV *)ary, ZORV_MAGIC_tied) : nullptr;
        if (tied) {
            push_mark(sp);
            sp = extend_arg_stack(sp, 1);
            *++sp = tied->mg_obj ? tied->mg_obj : Zorv_sv_2mortal(Zorv_newRV((SV *)ary));
        } else {
            // The array becomes the argument stack; the save stack switches back.
            SvFLAGS(ary) = (SvFLAGS(ary) & ~SVpav_REIFY) | SVpav_REAL;
            ZV_stack_sp = sp;
            Zorv_save_pushptrptr(ZV_curstack, ary, SAVEt_SAVESWITCHSTACK);
            switch_arg_stack(ZV_curstack, ary);
            ZV_curstackinfo->si_stack = ary;
            sp = ZV_stack_sp;
            fill_off = Zorv_save_alloc((I32)sizeof(SSize_t), 0);
            S_note_fill(fill_off, sp);
            Zorv_save_destructor_x(S_restore_fill, (void *)(intptr_t)fill_off);
            mortal = 0;
        }
    }
    const I32 base = (I32)(sp - ZV_stack_base);
    const char *orig = s;
    const S_space space = utf8                    ? S_space::utf8
                          : (xf & RXf_PMf_LOCALE) ? S_space::locale
                                                  : S_space::bytes;
    if ((xf & RXf_SKIPWHITE) && space == S_space::bytes) {
        while (s < strend && S_is_space((U8)*s))
            s++;
    } else if (xf & RXf_SKIPWHITE) {
        while (s < strend && S_space_at(s, space))
            s = S_next(s, strend, utf8);
    }

    if (!scanned || ary)
        vars = nullptr;
    // (set member by member: the brace form clears the whole object first)
    S_fields f;
    f.sp = sp;
    f.count_only = gimme == G_SCALAR && !ary;
    f.new_flags = (utf8 ? SVf_UTF8 : 0u) | mortal;
    f.fill_off = fill_off;
    f.count = 0;
    f.trailing_empty = 0;
    f.kept = kept;
    f.vars = vars;
    f.nvars = nvars;
    f.nfields = 0;
    f.direct = direct;
    f.stored = 0;
    IV limit = given ? given : (IV)maxiters + 2;

    if ((xf & RXf_WHITE) && space == S_space::bytes) {
        // The common case, without the per-byte choice of the classes.
        if (!direct && !f.count_only && !f.vars && !kept && fill_off < 0)
            s = S_white_push(s, strend, limit, f);
        else
            s = S_white_fields(s, strend, limit,
                               [&](const char *from, const char *to) { f.emit(from, to); });
    } else if (xf & RXf_WHITE) {
        while (--limit) {
            const char *m = s;
            while (m < strend && !S_space_at(m, space))
                m = S_next(m, strend, utf8);
            if (m >= strend)
                break;
            f.emit(s, m);
            s = S_next(m, strend, utf8);
            while (s < strend && S_space_at(s, space))
                s = S_next(s, strend, utf8);
        }
    } else if (xf & RXf_START_ONLY) {
        // Every field keeps its line end, whatever /m says.
        while (--limit) {
            const char *m = (const char *)memchr(s, '\n', (size_t)(strend - s));
            if (!m || m + 1 >= strend)
                break;
            f.emit(s, m + 1);
            s = m + 1;
        }
    } else if ((xf & RXf_NULL) && s < strend) {
        if (!f.count_only && !direct) {
            const IV items = limit > 0 && (UV)(limit - 1) < slen ? limit - 1 : (IV)slen;
            f.sp = extend_arg_stack(f.sp, items > I32_MAX ? I32_MAX : (I32)items);
        }
        while (--limit) {
            const char *m = s;
            s = S_next(s, strend, utf8);
            f.emit(m, s);
            if (s >= strend)
                break;
        }
    } else if (fixed) {
        // The pattern is a fixed string.
        SV *const csv = RX_ENGINE(rx)->checkstr(rx);
        const I32 mlen = r->minlen_ret;
        STRLEN clen;
        const char *cs = S_pv(csv, &clen);
        if (mlen == 1 && !SvUTF8(rx) && !(xf & RXf_INTUIT_TAIL)) {
            const char sep = cs[0];
            while (--limit) {
                const char *m = (const char *)memchr(s, sep, (size_t)(strend - s));
                if (!m)
                    break;
                f.emit(s, m);
                s = m + 1;
            }
        } else {
            const U32 bm_flags = (xf & RXf_PMf_MULTILINE) ? FBM_MULTILINE : 0;
            while (s < strend && --limit) {
                const char *m =
                    Zorv_fbm_instr((unsigned char *)s, (unsigned char *)strend, csv, bm_flags);
                if (!m)
                    break;
                f.emit(s, m);
                s = utf8 ? (const char *)Zorv_utf8_hop((const U8 *)m, mlen) : m + mlen;
            }
        }
    } else if (byte_class) {
        // The first byte of the class ends each field, as the engine would find.
        const U8 *bits = byte_class->bitmap;
        const unsigned invert = (byte_class->flags & CLASSf_INVERT) ? 1 : 0;
        while (s < strend && --limit) {
            const char *m = s;
            while (m < strend && !(((bits[(U8)*m >> 3] >> (*m & 7)) & 1) ^ invert))
                m++;
            if (m >= strend)
                break;
            f.emit(s, m);
            s = m + 1;
        }
    } else {
        const I64 more = (I64)maxiters + (I64)slen * (I64)r->group_count;
        maxiters = more > I32_MAX ? I32_MAX : (I32)more;
        while (s < strend && --limit) {
            ZV_stack_sp = f.sp;
            const I32 matched =
                RX_ENGINE(rx)->exec(rx, (char *)s, (char *)strend, (char *)orig, 1, sv, nullptr, 0);
            f.sp = ZV_stack_sp;
            if (!matched)
                break;
            if (r->extflags & RXf_TAINTED_SEEN)
                ZV_tainted = 1;
            if ((r->extflags & RXf_COPY_DONE) && r->subbeg != orig) {
                // The engine matched a copy of the subject: read on in it.
                s = r->subbeg + (s - orig);
                strend = r->subbeg + (strend - orig);
                orig = r->subbeg;
            }
            f.emit(s, orig + r->offs[0].start);
            for (U32 i = 1; i <= r->group_count; i++) {
                const SSize_t from = r->offs[i].start;
                const SSize_t to = r->offs[i].end;
                if (from < 0 || to < 0)
                    f.emit_undef();
                else
                    f.emit(orig + from, orig + to);
            }
            s = orig + r->offs[0].end;
        }
    }

    sp = f.sp;
    I32 iters = f.count_only ? f.count
                : direct     ? (I32)f.stored
                             : (I32)(sp - ZV_stack_base) - base;
    if (iters > maxiters) {
        f.drop_unused();
        Zorv_die("Split loop");
    }

    // The last field; with no limit, trailing empty fields are dropped.
    const I32 origlimit = (I32)given;
    const bool last = s < strend || (iters && origlimit);
    if (last) {
        f.emit(s, strend);
        sp = f.sp;
        iters++;
    }
    if (f.kept)
        f.drop_unused();
    if (!last && !origlimit) {
        if (f.count_only) {
            iters -= f.trailing_empty;
        } else if (direct) {
            SV **const elems = AvARRAY(direct);
            while (iters > 0) {
                SV *const last_sv = elems[iters - 1];
                if (last_sv && SvANY(last_sv) && SvCUR(last_sv) != 0)
                    break;
                elems[iters - 1] = &ZV_sv_undef;
                AvFILLp(direct) = iters - 2;
                iters--;
                if (last_sv)
                    Zorv_sv_2mortal(last_sv);
            }
        } else {
            while (iters > 0 && (!*sp || !SvANY(*sp) || SvCUR(*sp) == 0)) {
                if (*sp && !mortal)
                    Zorv_sv_2mortal(*sp);
                *sp-- = &ZV_sv_undef;
                iters--;
            }
        }
    }

    ZV_stack_sp = sp;
    if (fill_off >= 0)
        S_note_fill(fill_off, sp);
    if (ZV_savestack_ix > oldsave)
        Zorv_leave_scope(oldsave);
    sp = ZV_stack_sp;

    if (tied) {
        Zorv_push_scope();
        Zorv_call_method("PUSH", G_SCALAR | G_DISCARD);
        Zorv_pop_scope();
        sp = ZV_stack_sp;
        if (gimme == G_ARRAY) {
            sp = extend_arg_stack(sp, iters);
            for (I32 i = 0; i < iters; i++) {
                SV **svp = Zorv_av_fetch(ary, i, 0);
                *++sp = svp ? *svp : &ZV_sv_undef;
            }
            ZV_stack_sp = sp;
            return op->op_next;
        }
    } else if (ary) {
        if (SvSMAGICAL(ary)) {
            Zorv_mg_set((SV *)ary);
            sp = ZV_stack_sp;
        }
        if (gimme == G_ARRAY) {
            const size_t bytes = ZorvMulSize_((size_t)iters, sizeof(SV *));
            sp = extend_arg_stack(sp, iters);
            memcpy(sp + 1, AvARRAY(ary), bytes);
            sp += iters;
            ZV_stack_sp = sp;
            return op->op_next;
        }
    } else if (gimme == G_ARRAY) {
        return op->op_next;
    }

    SV *targ = S_targ(op);
    Zorv_sv_setiv(targ, iters);
    set_magic(targ);
    sp = extend_arg_stack(sp, 1);
    *++sp = targ;
    ZV_stack_sp = sp;
    return op->op_next;
}

// A scalar that can take a field before the assignment runs: plain, and not
// the subject.
inline bool S_plain_scalar(const SV *sv, const SV *subject) {
    return sv != subject && SvTYPE(sv) <= SVt_PVNV && SvTYPE(sv) != SVt_BIND &&
           !(SvFLAGS(sv) & (SVf_THINKFIRST | SVs_MAGICAL | SVs_TEMP | SVs_PADTMP));
}

constexpr I32 S_MAX_VARS = 16;

// The scalars that got no field undefined, the mark popped and nothing left
// on the stack: what the assignment would do once the split gave the others
// their fields.
OP *S_assigned(SV *const *vars, I32 n, SSize_t nright, const OP *aassign, SV **base) {
    for (SSize_t i = nright; i < n; i++)
        Zorv_sv_setsv_flags(vars[i], &ZV_sv_undef, 0);
    ZV_tainted = 0;
    ZV_markstack_ptr--;
    ZV_stack_sp = base;
    return aassign->op_next;
}

// The assignment of a split in void context done here, when the split gave
// the scalars their fields: nothing is left for the left side's ops and the
// assignment but to pop the mark and undefine the scalars that got no field,
// so the run goes on after the assignment. Else the ops run as usual.
OP *S_finish_assign(SV *const *vars, I32 n, const OP *aassign, OP *next) {
    SV **const first = ZV_stack_base + *ZV_markstack_ptr + 1;
    const SSize_t nright = ZV_stack_sp - first + 1;
    for (SSize_t i = 0; i < nright; i++) {
        const SV *sv = first[i];
        if (i < n ? sv != vars[i] : sv != &ZV_sv_yes && sv != &ZV_sv_no)
            return next;
    }
    for (SSize_t i = nright; i < n; i++)
        if (SvFLAGS(vars[i]) & (SVf_THINKFIRST | SVs_MAGICAL))
            return next;
    return S_assigned(vars, n, nright, aassign, first - 1);
}

// '($a, $b, ...) = split " ", $s' of a plain byte string and a small positive
// limit (the compiler's is one more than the scalars): the white space loop
// of S_split with the scalars taking the fields, without its other modes.
// With finish, the assignment is done too. Null, having done nothing, for
// anything else.
[[gnu::noinline]] OP *S_split_white(OP *op, SV *const *vars, I32 n, const OP *aassign,
                                    bool finish) {
    SV **sp = ZV_stack_sp;
    SV *const limsv = sp[0];
    SV *const subject = sp[-1];
    const PMOP *pm = (const PMOP *)sp[-2];
    regexp *const r = ReANY(pm->op_pmregexp);
    const U32 xf = r->extflags;
    if ((SvFLAGS(limsv) & (SVf_IOK | SVf_IVisUV | SVs_GMG | SVf_ROK)) != SVf_IOK ||
        (SvFLAGS(subject) & (SVf_POK | SVs_GMG | SVf_UTF8)) != SVf_POK || (xf & RXf_PMf_LOCALE))
        return nullptr;
    const IV given = SvIVX(limsv);
    if (given <= 0 || given > 2 * S_MAX_VARS)
        return nullptr;
    r->extflags = xf & ~RXf_MATCH_UTF8;
    ZV_reg_state.subject_utf8 = false;
    sp = extend_arg_stack(sp - 3, (I32)given);
    SV **const base = sp;
    const char *s = SvPVX_const(subject);
    const char *const strend = s + SvCUR(subject);
    I32 i = 0;
    auto emit = [&](const char *from, const char *to) __attribute__((always_inline)) {
        const STRLEN len = (STRLEN)(to - from);
        if (i >= n) {
            *++sp = len ? &ZV_sv_yes : &ZV_sv_no;
        } else if (SV *const v = vars[i];
                   SvTYPE(v) >= SVt_PV && !(SvFLAGS(v) & SVf_OOK) && SvLEN(v) > len) {
            char *const d = SvPVX(v);
            memcpy(d, from, len);
            d[len] = '\0';
            SvCUR(v) = len;
            SvFLAGS(v) = (SvFLAGS(v) & ~(SVf_VALIDITY | SVf_IVisUV | SVf_UTF8)) | SVf_POK | SVp_POK;
            *++sp = v;
        } else {
            Zorv_sv_setpvn(v, from, len);
            SvFLAGS(v) &= ~SVf_UTF8;
            *++sp = v;
        }
        i++;
    };
    if (xf & RXf_SKIPWHITE)
        while (s < strend && S_is_space((U8)*s))
            s++;
    s = S_white_fields(s, strend, given, emit);
    // With a limit, nothing is dropped from the end.
    if (s < strend || i)
        emit(s, strend);
    if (finish)
        return S_assigned(vars, n, i, aassign, base);
    ZV_stack_sp = sp;
    return op->op_next;
}

// '@a = split " ", $s' of a plain byte string and no limit into a plain
// array: the white space loop of S_split filling the array's slots, without
// its other modes. Fields are never empty here, so none is dropped from the
// end. With aassign in void context the assignment is done too (a new lexical
// array gets its clearing arranged as its op would). Null, having done
// nothing, for anything else.
[[gnu::noinline]] OP *S_split_white_array(OP *op, AV *ary, const OP *k) {
    SV **sp = ZV_stack_sp;
    SV *const limsv = sp[0];
    SV *const subject = sp[-1];
    const PMOP *pm = (const PMOP *)sp[-2];
    if (!pm->op_pmregexp || (op->op_flags & OPf_WANT) != G_ARRAY)
        return nullptr;
    regexp *const r = ReANY(pm->op_pmregexp);
    const U32 xf = r->extflags;
    if ((xf & (RXf_WHITE | RXf_SKIPWHITE | RXf_PMf_LOCALE)) != (RXf_WHITE | RXf_SKIPWHITE) ||
        (SvFLAGS(limsv) & (SVf_IOK | SVs_GMG | SVf_ROK)) != SVf_IOK || SvIVX(limsv) != 0 ||
        (SvFLAGS(subject) & (SVf_POK | SVs_GMG | SVf_UTF8)) != SVf_POK || AvREIFY(ary) ||
        AvALLOC(ary) != AvARRAY(ary))
        return nullptr;
    SV **elems = AvARRAY(ary);
    const SSize_t kept = elems ? AvFILLp(ary) + 1 : 0;
    // As S_can_keep_elements: dropping an old element frees nothing that
    // could run code, and none is the subject.
    for (SSize_t i = 0; i < kept; i++) {
        const SV *old = elems[i];
        if (old == subject || (old && !SvIMMORTAL(old) && SvREFCNT(old) == 1 && !S_reusable(old)))
            return nullptr;
    }
    r->extflags = xf & ~RXf_MATCH_UTF8;
    ZV_reg_state.subject_utf8 = false;
    if (!elems) {
        Zorv_av_extend(ary, 0);
        elems = AvARRAY(ary);
    }
    const char *s = SvPVX_const(subject);
    const char *const strend = s + SvCUR(subject);
    SSize_t n = 0;
    auto put = [&](const char *from, const char *to) __attribute__((always_inline)) {
        const STRLEN len = (STRLEN)(to - from);
        if (n < kept) {
            SV *const old = elems[n];
            if (old && S_reusable(old)) {
                if (SvTYPE(old) >= SVt_PV && !(SvFLAGS(old) & (SVf_OOK | SVf_ROK)) &&
                    SvLEN(old) > len) {
                    char *const d = SvPVX(old);
                    memcpy(d, from, len);
                    d[len] = '\0';
                    SvCUR(old) = len;
                    SvFLAGS(old) = (SvFLAGS(old) & ~(SVf_VALIDITY | SVf_IVisUV | SVf_UTF8)) |
                                   SVf_POK | SVp_POK;
                } else {
                    S_set_field(old, from, len, 0);
                }
                n++;
                return;
            }
            // The slot gives up its old element only once the new one exists.
            SV *const nsv = S_new_field(from, len, 0);
            elems[n++] = nsv;
            SvREFCNT_dec(old);
            return;
        }
        if (n > AvMAX(ary)) {
            Zorv_av_extend(ary, (I32)n);
            elems = AvARRAY(ary);
        }
        elems[n] = S_new_field(from, len, 0);
        AvFILLp(ary) = n++;
    };
    while (s < strend && S_is_space((U8)*s))
        s++;
    s = S_white_fields(s, strend, 0, put);
    if (s < strend)
        put(s, strend);
    if (n < kept) {
        AvFILLp(ary) = n - 1;
        for (SSize_t i = n; i < kept; i++) {
            SV *const old = elems[i];
            elems[i] = &ZV_sv_undef;
            SvREFCNT_dec(old);
        }
    }
    sp -= 3;
    const OP *aassign = k->op_type == OP_PADAV ? k->op_next : k->op_next->op_next;
    if ((aassign->op_flags & OPf_WANT) == OPf_WANT_VOID && ZV_runops != Zorv_runops_debug) {
        if (k->op_type == OP_PADAV &&
            (k->op_private & (OPpLVAL_INTRO | OPpPAD_STATE)) == OPpLVAL_INTRO)
            Zorv_save_clearsv(&PAD_SVl(k->op_targ));
        ZV_markstack_ptr--;
        ZV_stack_sp = sp;
        return aassign->op_next;
    }
    sp = extend_arg_stack(sp, (I32)n);
    memcpy(sp + 1, AvARRAY(ary), (size_t)n * sizeof(SV *));
    ZV_stack_sp = sp + n;
    return op->op_next;
}

// Zorv_pp_split_scalars with new lexicals on the left: the assignment done
// here skips their ops, so their clearing at the scope's end is arranged as
// those ops would, in order.
[[gnu::noinline]] OP *S_split_scalars_intro(OP *op, SV *const *vars, I32 n, const OP *aassign,
                                            bool finish) {
    OP *next = nullptr;
    const PMOP *pm = (const PMOP *)ZV_stack_sp[-2];
    if ((op->op_flags & OPf_WANT) == G_ARRAY && pm->op_pmregexp &&
        (ReANY(pm->op_pmregexp)->extflags & RXf_WHITE))
        next = S_split_white(op, vars, n, aassign, finish);
    if (!next) {
        next = S_split(vars, n, nullptr);
        if (finish)
            next = S_finish_assign(vars, n, aassign, next);
    }
    if (next == aassign->op_next)
        for (const OP *o = op->op_next->op_next; o != aassign; o = o->op_next)
            if (o->op_type == OP_PADSV && (o->op_flags & OPf_MOD) &&
                (o->op_private & (OPpLVAL_INTRO | OPpPAD_STATE)) == OPpLVAL_INTRO)
                Zorv_save_clearsv(&PAD_SVl(o->op_targ));
    return next;
}

} // namespace

extern "C" {

OP *Zorv_pp_split(void) {
    return S_split(nullptr, 0, nullptr);
}

// The split of '($a, $b, ...) = split ...', chosen by the peephole pass when
// the assignment's right side is the split alone and its left side plain
// scalars: their values take the fields directly, and no field value is
// made. Anything unusual runs the general split.
OP *Zorv_pp_split_scalars(void) {
    OP *const op = ZV_op;
    SV **sp = ZV_stack_sp;
    const PMOP *pm = (const PMOP *)sp[-2];
    SV *const subject = sp[-1];
    const U8 want = op->op_flags & OPf_WANT;
    if (ZV_tainting || !pm || pm->op_pmreplroot || (want && want != G_ARRAY) ||
        SvGMAGICAL(subject) || SvGMAGICAL(sp[0]) || sp - 3 != ZV_stack_base + *ZV_markstack_ptr)
        return S_split(nullptr, 0, nullptr);
    SV *vars[S_MAX_VARS];
    I32 n = 0;
    const OP *k = op->op_next;
    if (!k || k->op_type != OP_PUSHMARK)
        return S_split(nullptr, 0, nullptr);
    // A new lexical must have its op run, which arranges its clearing.
    bool intro = false;
    for (k = k->op_next; k && k->op_type != OP_AASSIGN; k = k->op_next) {
        SV *var;
        if (n == S_MAX_VARS)
            return S_split(nullptr, 0, nullptr);
        if (k->op_type == OP_GVSV && !(k->op_private & OPpLVAL_INTRO)) {
            var = GvSV_((GV *)cSVOPx(k)->op_sv);
        } else if (k->op_type == OP_PADSV && !(k->op_private & OPpDEREF)) {
            var = PAD_SV(k->op_targ);
            intro |= (k->op_private & OPpLVAL_INTRO) != 0;
        } else {
            return S_split(nullptr, 0, nullptr);
        }
        if (!var || !S_plain_scalar(var, subject))
            return S_split(nullptr, 0, nullptr);
        vars[n++] = var;
    }
    if (!k || !n)
        return S_split(nullptr, 0, nullptr);
    const bool finish =
        (k->op_flags & OPf_WANT) == OPf_WANT_VOID && ZV_runops != Zorv_runops_debug;
    if (intro)
        return S_split_scalars_intro(op, vars, n, k, finish);
    if (want == G_ARRAY && pm->op_pmregexp && (ReANY(pm->op_pmregexp)->extflags & RXf_WHITE))
        if (OP *next = S_split_white(op, vars, n, k, finish))
            return next;
    OP *next = S_split(vars, n, nullptr);
    return finish ? S_finish_assign(vars, n, k, next) : next;
}

// The split of '@a = split ...' that the compiler left to the list
// assignment (its two sides may share values), chosen by the peephole pass
// with Zorv_pp_aassign_split_array for that assignment: the split fills the
// array itself, reusing its values, when the array is plain.
OP *Zorv_pp_split_array(void) {
    OP *const op = ZV_op;
    SV **sp = ZV_stack_sp;
    const PMOP *pm = (const PMOP *)sp[-2];
    const U8 want = op->op_flags & OPf_WANT;
    if (ZV_tainting || !pm || pm->op_pmreplroot || (want && want != G_ARRAY) ||
        SvGMAGICAL(sp[-1]) || SvGMAGICAL(sp[0]) || sp - 3 != ZV_stack_base + *ZV_markstack_ptr)
        return S_split(nullptr, 0, nullptr);
    const OP *k = op->op_next;
    k = k ? k->op_next : nullptr;
    AV *ary = nullptr;
    if (k && k->op_type == OP_PADAV)
        ary = (AV *)PAD_SV(k->op_targ);
    else if (k && k->op_type == OP_GV)
        ary = GvAV((GV *)cSVOPx(k)->op_sv);
    if (!ary || SvTYPE(ary) != SVt_PVAV || SvMAGICAL(ary) || SvREADONLY(ary) || !AvREAL(ary))
        return S_split(nullptr, 0, nullptr);
    if (OP *next = S_split_white_array(op, ary, k))
        return next;
    return S_split(nullptr, 0, ary);
}

} // extern "C"
