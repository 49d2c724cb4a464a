// The sort op: choosing the comparison, preparing the values for it, and running
// a comparison written in the program on a stack level of its own.
#include "control/context_internal.h"
#include "control/sort_internal.h"
#include "value/sv_inline.h"

namespace {

constexpr int S_AMG_NCMP = 52; // "(<=>"
constexpr int S_AMG_SCMP = 53; // "(cmp"
constexpr U16 S_LVAL_BITS = OPpLVAL_INTRO | OPpENTERSUB_INARGS;

inline bool S_signed_int(const SV *sv) {
    return (SvFLAGS(sv) & (SVf_IOK | SVf_IVisUV)) == SVf_IOK;
}

inline NV S_num(SV *sv) {
    if (SvNOK(sv))
        return SvNVX(sv);
    if (S_signed_int(sv))
        return (NV)SvIVX(sv);
    return Zorv_sv_2nv(sv);
}

inline IV S_int(SV *sv) {
    return SvIOK(sv) ? SvIVX(sv) : Zorv_sv_2iv_flags(sv, SVopt_GET_MAGIC);
}

I32 S_sv_ncmp(SV *a, SV *b) {
    const NV x = S_num(a), y = S_num(b);
    return x < y ? -1 : x > y ? 1 : 0;
}

I32 S_sv_i_ncmp(SV *a, SV *b) {
    const IV x = S_int(a), y = S_int(b);
    return x < y ? -1 : x > y ? 1 : 0;
}

// The overloaded comparison's answer, or NULL when neither operand overloads it.
SV *S_amagic_try(SV *a, SV *b, int method) {
    if (!ZV_amagic_generation || (!sv_is_overloaded_ref(a) && !sv_is_overloaded_ref(b)))
        return nullptr;
    return Zorv_amagic_call(a, b, method, 0);
}

I32 S_amagic_sign(SV *res) {
    if (SvIOK(res)) {
        const I32 i = (I32)SvIVX(res);
        return i > 0 ? 1 : i < 0 ? -1 : 0;
    }
    const NV d = SvNOK(res) ? SvNVX(res) : Zorv_sv_2nv(res);
    return d > 0 ? 1 : d < 0 ? -1 : 0;
}

I32 S_amagic_ncmp(SV *a, SV *b) {
    if (SV *res = S_amagic_try(a, b, S_AMG_NCMP))
        return S_amagic_sign(res);
    return S_sv_ncmp(a, b);
}

I32 S_amagic_i_ncmp(SV *a, SV *b) {
    if (SV *res = S_amagic_try(a, b, S_AMG_NCMP))
        return S_amagic_sign(res);
    return S_sv_i_ncmp(a, b);
}

I32 S_amagic_cmp(SV *a, SV *b) {
    if (SV *res = S_amagic_try(a, b, S_AMG_SCMP))
        return S_amagic_sign(res);
    return Zorv_sv_cmp(a, b);
}

I32 S_amagic_cmp_locale(SV *a, SV *b) {
    if (SV *res = S_amagic_try(a, b, S_AMG_SCMP))
        return S_amagic_sign(res);
    return Zorv_sv_cmp_locale(a, b);
}

// The single value a comparison left on its stack level, as a 32-bit result;
// then everything the comparison saved is undone.
I32 S_sort_result(I32 oldsaveix, I32 oldscopeix) {
    if (ZV_stack_sp != ZV_stack_base + 1)
        Zorv_croak("Sort subroutine didn't return single value");
    const I32 result = (I32)S_int(*ZV_stack_sp);
    while (ZV_scopestack_ix > oldscopeix)
        Zorv_pop_scope();
    if (ZV_savestack_ix > oldsaveix)
        Zorv_leave_scope(oldsaveix);
    return result;
}

I32 S_sortcv(SV *a, SV *b) {
    const I32 oldsaveix = ZV_savestack_ix;
    const I32 oldscopeix = ZV_scopestack_ix;
    // The globs' own slots were saved: no counting here.
    GvSV_(ZV_firstgv) = a;
    GvSV_(ZV_secondgv) = b;
    ZV_stack_sp = ZV_stack_base;
    ZV_op = ZV_sortcop;
    ZV_runops();
    return S_sort_result(oldsaveix, oldscopeix);
}

I32 S_sortcv_stacked(SV *a, SV *b) {
    const I32 oldsaveix = ZV_savestack_ix;
    const I32 oldscopeix = ZV_scopestack_ix;
    AV *av = GvAV(ZV_defgv);
    if (AvREAL(av)) {
        // The last comparison made @_ own its elements; it holds aliases here.
        Zorv_av_clear(av);
        SvFLAGS(av) = (SvFLAGS(av) & ~SVpav_REAL) | SVpav_REIFY;
    }
    if (AvMAX(av) < 1) {
        SV **ary = AvALLOC(av);
        if (AvARRAY(av) != ary) {
            AvMAX(av) += AvARRAY(av) - ary;
            AvARRAY(av) = ary;
        }
        if (AvMAX(av) < 1) {
            ZorvRenew(ary, 2, SV *);
            AvALLOC(av) = ary;
            AvARRAY(av) = ary;
            AvMAX(av) = 1;
        }
    }
    AvFILLp(av) = 1;
    AvARRAY(av)[0] = a;
    AvARRAY(av)[1] = b;
    ZV_stack_sp = ZV_stack_base;
    ZV_op = ZV_sortcop;
    ZV_runops();
    return S_sort_result(oldsaveix, oldscopeix);
}

I32 S_sortcv_xsub(SV *a, SV *b) {
    const I32 oldsaveix = ZV_savestack_ix;
    const I32 oldscopeix = ZV_scopestack_ix;
    CV *cv = (CV *)ZV_sortcop;
    SV **sp = ZV_stack_base;
    push_mark(sp);
    sp = extend_arg_stack(sp, 2);
    *++sp = a;
    *++sp = b;
    ZV_stack_sp = sp;
    CvXSUB(cv)(cv);
    return S_sort_result(oldsaveix, oldscopeix);
}

// The comparison written in the program, and how it takes its operands.
struct S_program_cmp {
    CV *cv;       // NULL for a block
    HV *stash;    // the package recorded for it
    bool hasargs; // a "$$" sub: the operands go in @_
    bool is_xsub;
};

// Runs the sort with the program's comparison on a stack level of its own.
void S_sort_by_program(SV **first, size_t count, const S_program_cmp &pc, U32 sort_flags) {
    CV *const cv = pc.cv;
    JMPENV *const env = ZV_top_env;
    const bool oldcatch = env->je_mustcatch;
    save_tmps();
    Zorv_save_op();
    // An eval inside the comparison must not jump across the sorting algorithm.
    env->je_mustcatch = true;
    push_stack_level(ZORVSI_SORT);

    if (!pc.hasargs && !pc.is_xsub) {
        Zorv_save_sptr((SV **)&ZV_firstgv);
        Zorv_save_sptr((SV **)&ZV_secondgv);
        Zorv_save_sptr((SV **)&ZV_sortstash);
        ZV_firstgv = Zorv_gv_fetchpvn_flags("a", 1, GV_ADD | GV_NOTQUAL, SVt_PV);
        ZV_secondgv = Zorv_gv_fetchpvn_flags("b", 1, GV_ADD | GV_NOTQUAL, SVt_PV);
        ZV_sortstash = pc.stash;
        Zorv_save_sptr(&GvSV_(ZV_firstgv));
        Zorv_save_sptr(&GvSV_(ZV_secondgv));
    }

    context_frame *cx = cx_push(CXt_NULL, G_ARRAY, ZV_stack_base);
    if (cv) {
        cx->cx_type = CXt_SUB;
        cx->cx_gimme = G_SCALAR;
        // One reference lasts until the scope closes, also when a comparison dies;
        // a call at depth 0 takes another, which the frame's undoing drops.
        SvREFCNT_inc((SV *)cv);
        Zorv_save_pushptr(cv, SAVEt_FREESV);
        if (!CvDEPTH(cv))
            SvREFCNT_inc((SV *)cv);
        cx->cx_u.sub.cv = cv;
        cx->cx_u.sub.olddepth = (I32)CvDEPTH(cv);
        cx->cx_u.sub.retop = nullptr;
        cx->cx_u16 = ZV_op->op_private & S_LVAL_BITS;
        if (!pc.is_xsub) {
            PADLIST *padlist = CvPADLIST(cv);
            const I32 depth = (I32)++CvDEPTH(cv);
            if (depth >= 2)
                Zorv_pad_push(padlist, depth);
            S_enter_sub_pad(padlist, depth);
            if (pc.hasargs) {
                AV *av = (AV *)ZV_curpad[0];
                if (AvREAL(av)) {
                    Zorv_av_clear(av);
                    SvFLAGS(av) = (SvFLAGS(av) & ~SVpav_REAL) | SVpav_REIFY;
                }
                cx->cx_type |= CXp_HASARGS;
                cx->cx_u.sub.savearray = GvAV(ZV_defgv);
                GvAV(ZV_defgv) = (AV *)SvREFCNT_inc((SV *)av);
                cx->cx_u.sub.oldcomppad = ZV_comppad;
                cx->cx_u.sub.argarray = av;
            }
        }
    }
    // Leaving the body ends the run loop the comparison started.
    cx->cx_type |= CXp_MULTICALL;

    Zorv_sortsv_flags(first, count,
                      pc.is_xsub   ? S_sortcv_xsub
                      : pc.hasargs ? S_sortcv_stacked
                                   : S_sortcv,
                      sort_flags);

    cx = &cxstack[cxstack_ix]; // the frames may have moved
    if (cv) {
        const bool entered_at_zero = cx->cx_u.sub.olddepth == 0;
        if (!pc.is_xsub) {
            CvDEPTH(cv)--;
            if (CxHASARGS(cx)) {
                SvREFCNT_dec((SV *)GvAV(ZV_defgv));
                GvAV(ZV_defgv) = cx->cx_u.sub.savearray;
            }
        }
        if (entered_at_zero)
            SvREFCNT_dec((SV *)cv);
    }
    SV **newsp;
    cx = cx_pop(&newsp);
    ZV_stack_sp = newsp;
    ZV_curpm = cx->cx_oldpm;
    pop_stack_level();
    env->je_mustcatch = oldcatch;
}

// The comparison named by the value above the mark.
void S_find_sub(SV *designator, S_program_cmp &pc) {
    GV *gv = nullptr;
    CV *cv = Zorv_sv_2cv(designator, &pc.stash, &gv, 0);
    if (cv && SvPOK(cv) && SvCUR(cv) == 2 && memcmp(SvPVX_const(cv), "$$", 2) == 0)
        pc.hasargs = true;
    if (cv && (CvFLAGS(cv) & CVf_ISXSUB)) {
        pc.is_xsub = true;
        ZV_sortcop = (OP *)cv;
    } else if (cv && CvROOT(cv)) {
        ZV_sortcop = CvSTART(cv);
    } else if (gv) {
        SV *name = Zorv_sv_newmortal();
        Zorv_gv_efullname4(name, gv, nullptr, true);
        Zorv_die("Undefined sort subroutine \"%-p\" called", (void *)name);
    } else {
        Zorv_die("Undefined subroutine in sort");
    }
    pc.cv = cv;
}

// The upgrade of a plain string (no shared key) to a string with a number,
// as Zorv_sv_upgrade does it, and the number cached: one per value of a long
// list of lines.
[[gnu::always_inline]] inline void S_pv_gains_nv(SV *sv, NV nv) {
    const body_details &od = ZV_bodies_by_type[SVt_PV];
    static_assert(sizeof(XPVNV) == 32 && offsetof(XPVNV, xpv_cur) == 8);
    const XPVNV *old = (const XPVNV *)SvANY(sv);
    XPVNV *body = (XPVNV *)zorv_new_body_raw(SVt_PVNV);
    body->xnv_u.xnv_nv = nv;
    body->xpv_cur = old->xpv_cur;
    body->xpv_len = old->xpv_len;
    body->xiv_u.xivu_iv = 0;
    SvANY(sv) = body;
    zorv_del_body_raw(SVt_PV, (char *)old + od.offset);
    SvFLAGS(sv) = (SvFLAGS(sv) & ~SVTYPEMASK) | SVt_PVNV | SVf_NOK | SVp_NOK;
}

// A line of 8 to 15 digits, the commonest value a numeric sort of lines meets:
// Zorv_grok_short_whole's double without the call or its loops. Anything else
// is left to it.
[[gnu::always_inline]] inline bool S_digit_line(const char *pv, STRLEN len, NV *nvp) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    if (len < 9 || len > 16 || pv[len - 1] != '\n')
        return false;
    U64 x;
    memcpy(&x, pv, 8);
    if (((x + 0x4646464646464646) | (x - 0x3030303030303030)) & 0x8080808080808080)
        return false;
    x -= 0x3030303030303030;
    x = x * 10 + (x >> 8);
    x = ((x & 0x000000FF000000FF) * 0x000F424000000064 +
         ((x >> 16) & 0x000000FF000000FF) * 0x0000271000000001) >> 32;
    UV v = (U32)x;
    for (const char *s = pv + 8, *const end = pv + len - 1; s < end; s++) {
        const unsigned d = (unsigned)(U8)*s - '0';
        if (d > 9)
            return false;
        v = v * 10 + d;
    }
    *nvp = (NV)v;
    return true;
#else
    (void)pv;
    (void)len;
    (void)nvp;
    return false;
#endif
}

// One count on each value, dropped with the statement's temporaries: code the
// sort runs (a comparison, a FETCH, an overloaded operator) may empty the array
// that owns them while they are sorted and handed on. No temporary flag: an
// assignment must not take their buffers.
void S_hold(SV *const *svs, size_t n) {
    if (n > (size_t)I32_MAX)
        Zorv_croak("%s", ZV_memory_wrap);
    if ((I64)ZV_tmps_ix + (I64)n >= (I64)ZV_tmps_max)
        Zorv_tmps_grow((I32)n);
    for (size_t i = 0; i < n; i++)
        if (SV *sv = svs[i])
            ZV_tmps_stack[++ZV_tmps_ix] = SvREFCNT_inc(sv);
}

// Holds the values kept so far and those still to come, once.
inline void S_hold_rest(bool &held, SV *const *kept, size_t n, SV *const *rest, size_t left) {
    if (!held) {
        S_hold(kept, n);
        S_hold(rest, left);
        held = true;
    }
}

// Before sv is converted: a number converts without a warning, a string or
// undef may warn, and a warning's handler may run.
inline void S_hold_unless_number(bool &held, const SV *sv, SV *const *kept, size_t n,
                                 SV *const *rest, size_t left) {
    if (!(SvFLAGS(sv) & (SVf_IOK | SVf_NOK)))
        S_hold_rest(held, kept, n, rest, left);
}

// Drops null slots (and the holes of an array's own elements, which hold the
// immortal undef), clears the temporary flags, and gives every value the cached
// form the built-in comparison reads. Returns how many values are kept.
size_t S_prepare(SV **to, SV **from, size_t max, U8 priv, bool program, bool holes,
                 bool *overloading, bool *all_ints) {
    size_t n = 0;
    bool held = program;
    for (size_t i = 0; i < max; i++) {
        SV *sv = from[i];
        if (!sv || (holes && sv == &ZV_sv_undef))
            continue;
        to[n++] = sv;
        SvFLAGS(sv) &= ~SVs_TEMP;
        if (program)
            continue;
        // From the first value whose comparison or conversion may run program
        // code (get-magic, an overloaded operator, a warning's handler), the
        // values kept so far and those still to come are held.
        if ((SvFLAGS(sv) & (SVs_GMG | SVf_ROK)) && (SvGMAGICAL(sv) || sv_is_overloaded_ref(sv)))
            S_hold_rest(held, to, n, from + i + 1, max - i - 1);
        if (priv & OPpSORT_NUMERIC) {
            if (priv & OPpSORT_INTEGER) {
                if (!SvIOK(sv)) {
                    if (sv_is_overloaded_ref(sv)) {
                        *overloading = true;
                    } else {
                        S_hold_unless_number(held, sv, to, n, from + i + 1, max - i - 1);
                        Zorv_sv_2iv_flags(sv, SVopt_GET_MAGIC);
                    }
                }
            } else {
                if (!SvNOK(sv) && !S_signed_int(sv)) {
                    NV nv;
                    if ((SvFLAGS(sv) & ~SVf_UTF8) == (SVt_PV | SVf_POK | SVp_POK) && SvLEN(sv) &&
                        (S_digit_line(SvPVX_const(sv), SvCUR(sv), &nv) ||
                         Zorv_grok_short_whole(SvPVX_const(sv), SvCUR(sv), &nv))) {
                        // A line holding a short whole number, cached as the
                        // conversion caches it.
                        S_pv_gains_nv(sv, nv);
                    } else if (sv_is_overloaded_ref(sv)) {
                        *overloading = true;
                    } else {
                        S_hold_unless_number(held, sv, to, n, from + i + 1, max - i - 1);
                        Zorv_sv_2nv(sv);
                    }
                }
                if (*all_ints && !S_signed_int(sv))
                    *all_ints = false;
            }
        } else if (!SvPOK(sv)) {
            if (sv_is_overloaded_ref(sv)) {
                *overloading = true;
            } else {
                S_hold_unless_number(held, sv, to, n, from + i + 1, max - i - 1);
                Zorv_sv_2pv_flags(sv, nullptr, SVopt_GET_MAGIC | SVopt_CONST_RETURN);
            }
        }
    }
    return n;
}

// Whether every value is a number that the numeric comparisons read as it is:
// then preparing them converts nothing and no comparison can die.
bool S_plain_numbers(SV *const *ary, size_t max, U8 priv) {
    for (size_t i = 0; i < max; i++) {
        const SV *sv = ary[i];
        if (!sv || sv == &ZV_sv_undef || SvGMAGICAL(sv) || SvROK(sv))
            return false;
        if ((priv & OPpSORT_INTEGER) ? !SvIOK(sv) : !SvNOK(sv) && !S_signed_int(sv))
            return false;
    }
    return true;
}

// Above this many values a built-in comparison of plain values sorts records
// that hold each value's key, read once, beside the value: the comparisons then
// touch no value. The order is the one the comparison functions give.
constexpr size_t S_KEYED_MIN = 201;

// The descending order: the operands exchanged.
template <class Cmp> struct S_reversed {
    Cmp cmp;
    template <class R> I32 operator()(const R &a, const R &b) const { return cmp(b, a); }
    template <class R> bool less(const R &a, const R &b) const { return cmp.less(b, a); }
};

// A stable merge sort of records that needs room for only half of them beside
// them: under an order of keys every stable sort gives the same result.
template <class R, class Cmp> void S_merge_sort_half(R *a, size_t n, R *aux, const Cmp &cmp) {
    if (n <= 16) {
        for (size_t i = 1; i < n; i++) {
            const R x = a[i];
            size_t j = i;
            for (; j > 0 && cmp.less(x, a[j - 1]); j--)
                a[j] = a[j - 1];
            a[j] = x;
        }
        return;
    }
    const size_t h = n / 2;
    S_merge_sort_half(a, h, aux, cmp);
    S_merge_sort_half(a + h, n - h, aux, cmp);
    if (!cmp.less(a[h], a[h - 1]))
        return; // the halves are in order already
    memcpy((void *)aux, (const void *)a, h * sizeof(R));
    size_t i = 0, j = h, k = 0;
    while (i < h && j < n)
        a[k++] = cmp.less(a[j], aux[i]) ? a[j++] : aux[i++];
    while (i < h)
        a[k++] = aux[i++];
}

template <class K, class Get, class Cmp>
bool S_sort_keyed(SV **first, size_t n, bool descend, const Get &get, const Cmp &cmp) {
    using R = S_keyed<K>;
    R *rec = (R *)Zorv_safesysmalloc(ZorvMulSize_(n + n / 2, sizeof(R)));
    for (size_t i = 0; i < n; i++) {
        if (!get(first[i], &rec[i].key)) {
            Zorv_safesysfree(rec);
            return false;
        }
        rec[i].sv = first[i];
    }
    if (descend)
        S_merge_sort_half(rec, n, rec + n, S_reversed<Cmp>{cmp});
    else
        S_merge_sort_half(rec, n, rec + n, cmp);
    for (size_t i = 0; i < n; i++)
        first[i] = rec[i].sv;
    Zorv_safesysfree(rec);
    return true;
}

template <class K> struct S_key_order {
    I32 operator()(const S_keyed<K> &a, const S_keyed<K> &b) const {
        return a.key < b.key ? -1 : a.key > b.key ? 1 : 0;
    }
    bool less(const S_keyed<K> &a, const S_keyed<K> &b) const { return a.key < b.key; }
};

// The first eight bytes, in an order that agrees with the strings' order.
inline U64 S_prefix(const char *pv, STRLEN len) {
    U64 k = 0;
    const STRLEN m = len < 8 ? len : 8;
    for (STRLEN i = 0; i < m; i++)
        k |= (U64)(U8)pv[i] << (56 - 8 * i);
    return k;
}

struct S_string_order {
    I32 operator()(const S_keyed<U64> &a, const S_keyed<U64> &b) const {
        if (a.key != b.key)
            return a.key < b.key ? -1 : 1;
        const STRLEN la = SvCUR(a.sv), lb = SvCUR(b.sv);
        const int r = memcmp(SvPVX_const(a.sv), SvPVX_const(b.sv), la < lb ? la : lb);
        if (r)
            return r < 0 ? -1 : 1;
        return la < lb ? -1 : la > lb ? 1 : 0;
    }
    bool less(const S_keyed<U64> &a, const S_keyed<U64> &b) const { return (*this)(a, b) < 0; }
};

// From this many values on, a numeric key sort is a radix sort of the keys'
// bits: its counting tables then cost less than the merge's comparisons.
constexpr size_t S_RADIX_MIN = 4096;
// A digit has at most this many bits; the passes are as few as the bits in
// which the keys differ need.
constexpr unsigned S_RADIX_BITS = 12;
constexpr size_t S_RADIX_SIZE = (size_t)1 << S_RADIX_BITS;
constexpr unsigned S_RADIX_PASSES = (64 + S_RADIX_BITS - 1) / S_RADIX_BITS;

// A key's bits, ordered as the keys are, and the value's place in the input.
#pragma pack(push, 4)
struct S_radix_rec {
    U64 bits;
    U32 at;
};
#pragma pack(pop)
static_assert(sizeof(S_radix_rec) == 12, "twelve bytes a record");

inline U64 S_order_bits(NV nv) {
    if (nv == 0)
        nv = 0; // -0 and 0 compare equal: one key
    U64 b;
    memcpy(&b, &nv, sizeof b);
    return (b >> 63) ? ~b : b | ((U64)1 << 63);
}
inline U64 S_order_bits(IV iv) {
    return (U64)iv ^ ((U64)1 << 63);
}

// A stable least-significant-digit radix sort of the keys: equal keys keep
// the input's order, as in the merge, so the result is the merge's. Only the
// bits in which some keys differ are digits (the rest order no two keys), and
// a digit that every key shares costs no pass.
template <class K, class Get> bool S_sort_radix(SV **first, size_t n, bool descend, const Get &get) {
    const size_t recs_bytes = (n * sizeof(S_radix_rec) + 7) & ~(size_t)7;
    const size_t count_bytes = S_RADIX_PASSES * S_RADIX_SIZE * sizeof(U32);
    char *block = (char *)Zorv_safesysmalloc(ZorvMulSize_(recs_bytes, 2) + count_bytes);
    U32 *counts = (U32 *)(void *)block;
    S_radix_rec *src = (S_radix_rec *)(void *)(block + count_bytes);
    S_radix_rec *dst = (S_radix_rec *)(void *)(block + count_bytes + recs_bytes);
    const U64 flip = descend ? ~(U64)0 : 0;
    bool in_order = true;
    U64 prev = 0, any = 0, all = ~(U64)0;
    for (size_t i = 0; i < n; i++) {
        K k;
        if (!get(first[i], &k)) {
            Zorv_safesysfree(block);
            return false;
        }
        const U64 b = S_order_bits(k) ^ flip;
        src[i].bits = b;
        src[i].at = (U32)i;
        in_order &= b >= prev;
        prev = b;
        any |= b;
        all &= b;
    }
    if (!in_order) {
        const U64 differ = any ^ all; // not zero: two keys differ
        const unsigned low = (unsigned)__builtin_ctzll(differ);
        const unsigned span = 64 - (unsigned)__builtin_clzll(differ) - low;
        const unsigned passes = (span + S_RADIX_BITS - 1) / S_RADIX_BITS;
        const unsigned bits = (span + passes - 1) / passes;
        const size_t size = (size_t)1 << bits;
        const U64 mask = size - 1;
        memset(counts, 0, passes * size * sizeof(U32));
        for (size_t i = 0; i < n; i++) {
            const U64 b = src[i].bits >> low;
            for (unsigned p = 0; p < passes; p++)
                counts[p * size + ((b >> (p * bits)) & mask)]++;
        }
        for (unsigned p = 0; p < passes; p++) {
            U32 *c = counts + p * size;
            const unsigned shift = low + p * bits;
            if (c[(src[0].bits >> shift) & mask] == n)
                continue;
            U32 sum = 0;
            for (size_t d = 0; d < size; d++) {
                const U32 here = c[d];
                c[d] = sum;
                sum += here;
            }
            for (size_t i = 0; i < n; i++) {
                const U64 b = src[i].bits;
                S_radix_rec &r = dst[c[(b >> shift) & mask]++];
                r.bits = b;
                r.at = src[i].at;
            }
            S_radix_rec *t = src;
            src = dst;
            dst = t;
        }
        // The other area holds the input's order while the sorted one is read.
        SV **was = (SV **)(void *)dst;
        memcpy(was, first, n * sizeof(SV *));
        for (size_t i = 0; i < n; i++)
            first[i] = was[src[i].at];
    }
    Zorv_safesysfree(block);
    return true;
}

template <class K, class Get, class Cmp>
bool S_sort_numeric_keyed(SV **first, size_t n, bool descend, const Get &get, const Cmp &cmp) {
    if (n >= S_RADIX_MIN && n <= (size_t)U32_MAX)
        return S_sort_radix<K>(first, n, descend, get);
    return S_sort_keyed<K>(first, n, descend, get, cmp);
}

// True when it sorted the values; false leaves them to the comparison function.
bool S_sort_builtin_keyed(SV **first, size_t n, SVCOMPARE_t cmp, U32 sort_flags) {
    if (n < S_KEYED_MIN || (sort_flags & SORTFLAG_QSORT))
        return false;
    const bool descend = sort_flags & SORTFLAG_DESCEND;
    if (cmp == S_sv_ncmp)
        return S_sort_numeric_keyed<NV>(
            first, n, descend,
            [](SV *sv, NV *k) {
                if (SvNOK(sv))
                    *k = SvNVX(sv);
                else if (S_signed_int(sv))
                    *k = (NV)SvIVX(sv);
                else
                    return false;
                return *k == *k; // a NaN equals everything: not an order of keys
            },
            S_key_order<NV>());
    if (cmp == S_sv_i_ncmp)
        return S_sort_numeric_keyed<IV>(
            first, n, descend,
            [](SV *sv, IV *k) {
                if (!SvIOK(sv))
                    return false;
                *k = SvIVX(sv);
                return true;
            },
            S_key_order<IV>());
    if (cmp == Zorv_sv_cmp) {
        // Byte order is the string order while no operand needs converting.
        const U32 utf8 = SvFLAGS(first[0]) & SVf_UTF8;
        return S_sort_keyed<U64>(
            first, n, descend,
            [utf8](SV *sv, U64 *k) {
                if ((SvFLAGS(sv) & (SVf_POK | SVs_GMG | SVf_UTF8)) != (SVf_POK | utf8))
                    return false;
                *k = S_prefix(SvPVX_const(sv), SvCUR(sv));
                return true;
            },
            S_string_order());
    }
    return false;
}

SVCOMPARE_t S_builtin_cmp(U8 priv, bool overloading, bool all_ints) {
    if (priv & OPpSORT_NUMERIC) {
        if ((priv & OPpSORT_INTEGER) || all_ints)
            return overloading ? S_amagic_i_ncmp : S_sv_i_ncmp;
        return overloading ? S_amagic_ncmp : S_sv_ncmp;
    }
    if (CopHINTS(ZV_curcop) & HINT_LOCALE)
        return overloading ? S_amagic_cmp_locale : Zorv_sv_cmp_locale;
    return overloading ? S_amagic_cmp : Zorv_sv_cmp;
}

// The hash an op of a sort block pushes: a lexical or package hash, read as
// a whole (no local). Null for any other op; *after is the op after it.
HV *S_block_hash(const OP *o, const OP **after) {
    if (!o || !(o->op_flags & OPf_REF) || (o->op_private & OPpLVAL_INTRO))
        return nullptr;
    SV *hv = nullptr;
    if (o->op_type == OP_PADHV) {
        hv = PAD_SV(o->op_targ);
        *after = o->op_next;
    } else if (o->op_type == OP_GV && o->op_next && o->op_next->op_type == OP_RV2HV &&
               (o->op_next->op_flags & OPf_REF) && !(o->op_next->op_private & OPpLVAL_INTRO)) {
        hv = (SV *)GvHV((GV *)cSVOPx(o)->op_sv);
        *after = o->op_next->op_next;
    }
    return hv && SvTYPE(hv) == SVt_PVHV ? (HV *)hv : nullptr;
}

// Which of $a (0) and $b (1) a gvsv op of a sort block reads; -1 for others.
int S_block_ab(const OP *o, const GV *const ab[2]) {
    if (!o || o->op_type != OP_GVSV || (o->op_private & (OPpLVAL_INTRO | OPpDEREF)))
        return -1;
    const GV *gv = (GV *)cSVOPx(o)->op_sv;
    return gv == ab[0] ? 0 : gv == ab[1] ? 1 : -1;
}

// `$h{$x} <=> $h{$y}`, where x and y are $a and $b: the hash, and whether
// $b's element comes first. Null for anything else; *after is the op after.
HV *S_block_count_cmp(const OP *o, const GV *const ab[2], bool *b_first, const OP **after) {
    HV *hv[2];
    int key[2];
    for (int i = 0; i < 2; i++) {
        if (!(hv[i] = S_block_hash(o, &o)) || (key[i] = S_block_ab(o, ab)) < 0)
            return nullptr;
        o = o->op_next;
        if (!o || o->op_type != OP_HELEM || (o->op_flags & OPf_MOD) ||
            (o->op_private & (OPpLVAL_INTRO | OPpDEREF | OPpLVAL_DEFER | OPpMAYBE_LVSUB)))
            return nullptr;
        o = o->op_next;
    }
    if (!o || (o->op_type != OP_NCMP && o->op_type != OP_I_NCMP) || hv[0] != hv[1] ||
        key[0] == key[1])
        return nullptr;
    *b_first = key[0] == 1;
    *after = o->op_next;
    return hv[0];
}

// The key of a value sorted by `$h{$b} <=> $h{$a} || $a cmp $b`: its count,
// and its first bytes for the string order.
struct S_count_key {
    IV count;
    U64 prefix;
};

struct S_count_order {
    bool count_desc; // $h{$b} first
    bool name_desc;  // $b cmp $a
    I32 operator()(const S_keyed<S_count_key> &a, const S_keyed<S_count_key> &b) const {
        if (a.key.count != b.key.count)
            return (a.key.count < b.key.count) != count_desc ? -1 : 1;
        const I32 r = S_string_order()(S_keyed<U64>{a.key.prefix, a.sv},
                                       S_keyed<U64>{b.key.prefix, b.sv});
        return name_desc ? -r : r;
    }
    bool less(const S_keyed<S_count_key> &a, const S_keyed<S_count_key> &b) const {
        return (*this)(a, b) < 0;
    }
};

// Whether o ends a sort block's run: nothing, or the block's scope op, which
// only passes on to nothing.
inline bool S_block_end(const OP *o) {
    return !o || (o->op_type == OP_SCOPE && !o->op_next);
}

// The block `{ $h{$b} <=> $h{$a} || $a cmp $b }` (either operand order on
// each side) over byte strings that are all keys of a plain hash holding a
// plain integer for each: the counts are read once per value, and the values
// sorted by them and their bytes as the block orders them, which is what the
// block would give (it can neither warn nor run code then). False, having done
// nothing, for any other block or value.
bool S_sort_by_counts(SV **first, size_t n, U32 sort_flags) {
    if (ZV_tainting || (sort_flags & (SORTFLAG_QSORT | SORTFLAG_DESCEND)) ||
        (CopHINTS(ZV_curcop) & HINT_LOCALE) || !Zorv_specialise_ops() ||
        ZV_runops == Zorv_runops_debug)
        return false;
    // The globs the block's run would get.
    const GV *const ab[2] = {Zorv_gv_fetchpvn_flags("a", 1, GV_ADD | GV_NOTQUAL, SVt_PV),
                             Zorv_gv_fetchpvn_flags("b", 1, GV_ADD | GV_NOTQUAL, SVt_PV)};
    bool count_desc;
    const OP *o;
    HV *hv = S_block_count_cmp(ZV_sortcop, ab, &count_desc, &o);
    if (!hv || !o || o->op_type != OP_OR || !S_block_end(o->op_next))
        return false;
    const OP *x = cLOGOPx(o)->op_other;
    const int ka = S_block_ab(x, ab);
    const OP *y = x ? x->op_next : nullptr;
    const int kb = S_block_ab(y, ab);
    const OP *c = y ? y->op_next : nullptr;
    if (ka < 0 || kb < 0 || ka == kb || !c || c->op_type != OP_SCMP || c->op_next != o->op_next)
        return false;
    if (SvRMAGICAL(hv) || (SvFLAGS(hv) & (SVs_GMG | SVs_SMG | SVphv_REHASH)) || !HvARRAY(hv))
        return false;
    return S_sort_keyed<S_count_key>(
        first, n, false,
        [hv](SV *sv, S_count_key *k) {
            if ((SvFLAGS(sv) & (SVf_POK | SVf_ROK | SVs_GMG | SVf_UTF8)) != SVf_POK)
                return false;
            HE *he = hv_shared_key_entry(hv, sv);
            U32 hash;
            if (!he && !(he = hv_plain_key_entry(hv, sv, &hash)))
                return false;
            const SV *v = HeVAL(he);
            constexpr U32 plain = SVf_IOK | SVf_IVisUV | SVf_NOK | SVf_POK | SVf_ROK | SVp_NOK |
                                  SVp_POK | SVs_GMG;
            if ((SvFLAGS(v) & plain) != SVf_IOK)
                return false;
            k->count = SvIVX(v);
            k->prefix = S_prefix(SvPVX_const(sv), SvCUR(sv));
            return true;
        },
        S_count_order{count_desc, ka == 1});
}

} // namespace

extern "C" {

OP *Zorv_pp_sort(void) {
    OP *const op = ZV_op;
    OP *const nextop = op->op_next;
    const I32 markix = pop_mark();
    I32 gimme = op->op_flags & OPf_WANT;
    if (!gimme)
        gimme = Zorv_dowantarray();
    if (gimme != G_ARRAY) {
        SV **sp = extend_arg_stack(ZV_stack_base + markix, 1);
        *++sp = &ZV_sv_undef;
        ZV_stack_sp = sp;
        return nextop;
    }

    const U8 priv = op->op_private;
    U32 sort_flags = 0;
    if (priv & OPpSORT_DESCEND)
        sort_flags |= SORTFLAG_DESCEND;
    if (priv & OPpSORT_STABLE)
        sort_flags |= SORTFLAG_STABLE;
    if (priv & OPpSORT_QSORT)
        sort_flags |= SORTFLAG_QSORT;

    Zorv_push_scope();
    Zorv_save_vptr(&ZV_sortcop);

    S_program_cmp pc = {nullptr, CopSTASH(ZV_curcop), false, false};
    I32 firstix = markix + 1; // the first value (stack index)
    if (op->op_flags & OPf_STACKED) {
        if (op->op_flags & OPf_SPECIAL) {
            // pushmark, then the glob dereference holding the block's leave
            OP *kid = cLISTOPx(op)->op_first->op_sibling;
            kid = cUNOPx(cUNOPx(kid)->op_first)->op_first;
            ZV_sortcop = kid->op_next;
        } else {
            S_find_sub(ZV_stack_base[firstix], pc);
            firstix++;
        }
    } else {
        ZV_sortcop = nullptr;
    }

    AV *av = nullptr;
    bool av_magic = false;
    size_t max;
    SV **from;
    SV **copy = nullptr;
    SV **in_place = nullptr;
    if (priv & OPpSORT_INPLACE) {
        (void)pop_mark(); // the list assignment's, which the optimiser removed
        const I32 avix = (I32)(ZV_stack_sp - ZV_stack_base);
        av = (AV *)ZV_stack_base[avix];
        const I32 last = SvRMAGICAL(av) ? Zorv_mg_size((SV *)av) : (I32)AvFILLp(av);
        max = last >= 0 ? (size_t)last + 1 : 0;
        if (SvMAGICAL(av)) {
            av_magic = true;
            if (max > (size_t)I32_MAX)
                Zorv_croak("%s", ZV_memory_wrap);
            extend_arg_stack(ZV_stack_sp, (I32)max);
            for (size_t i = 0; i < max; i++) {
                SV **svp = Zorv_av_fetch(av, (I32)i, 0);
                ZV_stack_base[avix + (I32)i] = svp ? *svp : nullptr;
            }
            from = ZV_stack_base + avix;
        } else {
            if (SvREADONLY(av))
                Zorv_croak("%s", ZV_no_modify);
            // The sort works on a copy of the element pointers, written back only
            // when it ends well: a comparison that dies leaves the array whole.
            // The array stays read-only meanwhile, so comparisons cannot change it.
            SvREFCNT_inc((SV *)av);
            Zorv_save_freesv((SV *)av);
            Zorv_save_set_svflags((SV *)av, SVf_READONLY, 0);
            SvFLAGS(av) |= SVf_READONLY;
            if (!ZV_sortcop && (priv & OPpSORT_NUMERIC) && S_plain_numbers(AvARRAY(av), max, priv)) {
                // Nothing to convert and a comparison that cannot die: the
                // array's own slots are sorted.
                from = in_place = AvARRAY(av);
            } else if (max) {
                copy = (SV **)Zorv_safesysmalloc(ZorvMulSize_(max, sizeof(SV *)));
                Zorv_save_freepv((char *)copy);
                memcpy(copy, AvARRAY(av), max * sizeof(SV *));
                from = copy;
            } else {
                from = nullptr;
            }
        }
    } else {
        from = ZV_stack_base + firstix;
        max = (size_t)(ZV_stack_sp - from + 1);
    }

    SV **first = in_place ? in_place : copy ? copy : ZV_stack_base + markix + 1;
    bool overloading = false;
    bool all_ints = true;
    const size_t n = S_prepare(first, from, max, priv, ZV_sortcop != nullptr, copy != nullptr,
                               &overloading, &all_ints);

    if (n > 1) {
        if (ZV_sortcop) {
            if (!(op->op_flags & OPf_SPECIAL) || !S_sort_by_counts(first, n, sort_flags)) {
                S_hold(first, n);
                S_sort_by_program(first, n, pc, sort_flags);
            }
        } else {
            const SVCOMPARE_t cmp = S_builtin_cmp(priv, overloading, all_ints);
            if (!S_sort_builtin_keyed(first, n, cmp, sort_flags))
                Zorv_sortsv_flags(first, n, cmp, sort_flags);
        }
        if (priv & OPpSORT_REVERSE)
            for (size_t lo = 0, hi = n - 1; lo < hi; lo++, hi--) {
                SV *t = first[lo];
                first[lo] = first[hi];
                first[hi] = t;
            }
    }

    const bool direct = av && !av_magic;
    if (direct) {
        SV **ary = AvARRAY(av);
        if (n && copy)
            memcpy(ary, copy, n * sizeof(SV *));
        for (size_t i = n; i < max; i++)
            ary[i] = &ZV_sv_undef; // the holes close up
        AvFILLp(av) = (I32)n - 1;
        SvFLAGS(av) &= ~SVf_READONLY;
    } else if (av_magic) {
        // Stored back as a list assignment would.
        const I32 base = markix + 1;
        for (size_t i = 0; i < n; i++)
            ZV_stack_base[base + (I32)i] = Zorv_newSVsv(ZV_stack_base[base + (I32)i]);
        Zorv_av_clear(av);
        Zorv_av_extend(av, (I32)n);
        for (size_t i = 0; i < n; i++) {
            SV *sv = ZV_stack_base[base + (I32)i];
            SV **didstore = Zorv_av_store(av, (I32)i, sv);
            if (SvSMAGICAL(sv))
                Zorv_mg_set(sv);
            if (!didstore)
                Zorv_sv_2mortal(sv);
        }
    }

    Zorv_pop_scope();
    ZV_stack_sp = ZV_stack_base + markix + (direct ? 0 : (I32)n);
    return nextop;
}

} // extern "C"
