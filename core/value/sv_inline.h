// Head and body allocation shared by the value and aggregate code.
#ifndef ZORV_VALUE_SV_INLINE_H
#define ZORV_VALUE_SV_INLINE_H

#include <sanitizer/asan_interface.h>

#include "zorv/zorv.h"

extern "C" SV *Zorv_more_sv_(void);
extern "C" void *Zorv_more_bodies_(svtype type);

// A fresh head: body NULL, count 1, flags 0.
static inline SV *zorv_new_head() {
    SV *sv = ZV_sv_root;
    if (ZORV_LIKELY(sv != nullptr))
        ZV_sv_root = (SV *)SvANY(sv);
    else
        sv = Zorv_more_sv_();
    ++ZV_sv_count;
    SvANY(sv) = nullptr;
    SvREFCNT(sv) = 1;
    SvFLAGS(sv) = 0;
    return sv;
}

// Give a head back; a head marked SVf_BREAK by global destruction never returns.
static inline void zorv_del_head(SV *sv) {
    bool brk = SvFLAGS(sv) & SVf_BREAK;
    SvFLAGS(sv) = SV_FREED_FLAGS;
    if (!brk) {
        SvANY(sv) = ZV_sv_root;
        ZV_sv_root = sv;
    }
    --ZV_sv_count;
}

// Raw allocation of one body slot of the type's arena (not offset, not zeroed).
static inline void *zorv_new_body_raw(svtype type) {
    void **root = (void **)&ZV_body_roots[type];
    void *xpv = *root ? *root : Zorv_more_bodies_(type);
    *root = *(void **)xpv;
    return xpv;
}

static inline void zorv_del_body_raw(svtype type, void *xpv) {
    *(void **)xpv = ZV_body_roots[type];
    ZV_body_roots[type] = xpv;
}

// The body pointer of an SVt_IV: placed so that its IVX is the head's value word.
static inline void *zorv_iv_body_of(SV *sv) {
    return (char *)&sv->sv_u.svu_iv - ZORV_BODY_OFF_IVX;
}

// A slot block of n (> 0) slots, not filled: a small one from those freed
// arrays gave back (zorv_free_av_block), else from the heap.
static inline SV **zorv_av_block(SSize_t n) {
    if (n <= ZORV_AV_BLOCK_SLOTS) {
        if (void *block = ZV_av_blocks[n - 1]) {
            ZV_av_blocks[n - 1] = *(void **)block;
            ZV_av_blocks_n[n - 1]--;
            return (SV **)block;
        }
    }
    return (SV **)Zorv_safesysmalloc((size_t)n * sizeof(SV *));
}

// A string buffer of size bytes (a multiple of 8, at least 8): a small one
// from those freed strings gave back (zorv_free_pv_block), else from the heap.
// Either is an ordinary heap block of at least size bytes.
static inline char *zorv_pv_block(STRLEN size) {
    if (size <= ZORV_PV_BLOCK_MAX) {
        const STRLEN i = (size >> 3) - 1;
        if (void *block = ZV_pv_blocks[i]) {
            ZV_pv_blocks[i] = *(void **)block;
            ASAN_UNPOISON_MEMORY_REGION(block, size);
            ZV_pv_blocks_n[i]--;
            return (char *)block;
        }
    }
    return (char *)Zorv_safesysmalloc(size);
}

// Gives back the buffer of a string being freed, len its SvLEN (not 0, and no
// more than the block holds): a small one waits for the next buffer of len
// rounded down to a word (zorv_pv_block), up to 32 KB of each size, instead
// of the heap. The sanitizer build keeps a waiting block poisoned past its
// link, so that a use after its string is freed is still caught and the leak
// check still follows the list.
static inline void zorv_free_pv_block(char *pv, STRLEN len) {
    const STRLEN i = (len >> 3) - 1; // (huge for len < 8)
    if (i < ZORV_PV_BLOCK_MAX / 8 && (STRLEN)(ZV_pv_blocks_n[i] + 1) * (i + 1) <= 32768 / 8) {
        *(void **)pv = ZV_pv_blocks[i];
        ZV_pv_blocks[i] = pv;
        ZV_pv_blocks_n[i]++;
        ASAN_POISON_MEMORY_REGION(pv + sizeof(void *), i * 8);
        return;
    }
    Zorv_safesysfree(pv);
}

// A fresh array that owns its elements, with a block of exactly n slots (none
// for 0) that the caller fills, moving FILL (-1 here) as it goes.
// A new string value holding a copy of len bytes, as Zorv_newSVpvn makes it
// (a buffer that fits, rounded to a word), with its body and buffer set up
// directly rather than through the general upgrade and growth; utf8 is
// SVf_UTF8 or 0. Neither tainted nor temporary.
static inline SV *zorv_new_pv_copy(const char *s, STRLEN len, U32 utf8) {
    SV *const sv = zorv_new_head();
    const body_details &bd = ZV_bodies_by_type[SVt_PV];
    char *const xpv = (char *)zorv_new_body_raw(SVt_PV);
    memset(xpv, 0, bd.body_size);
    SvANY(sv) = xpv - bd.offset;
    const STRLEN size = (len + 1 + 7) & ~(STRLEN)7;
    char *const d = zorv_pv_block(size);
    memcpy(d, s, len);
    d[len] = '\0';
    sv->sv_u.svu_pv = d;
    SvCUR(sv) = len;
    SvLEN(sv) = size;
    SvFLAGS(sv) = SVt_PV | SVf_POK | SVp_POK | utf8;
    return sv;
}

static inline AV *zorv_new_av(SSize_t n) {
    SV *sv = zorv_new_head();
    const body_details &bd = ZV_bodies_by_type[SVt_PVAV];
    char *xpv = (char *)zorv_new_body_raw(SVt_PVAV);
    // Set through a pointer of its own, which the stores do not make the
    // compiler load again.
    XPVAV *const body = (XPVAV *)(xpv - bd.offset);
    SvANY(sv) = body;
    SvFLAGS(sv) = SVt_PVAV | SVpav_REAL;
    AV *av = (AV *)sv;
    // Every field of the body, set as a zeroed body would have them.
    static_assert(sizeof(XPVAV) - offsetof(XPVAV, xav_fill) == 5 * sizeof(void *));
    SV **ary = n > 0 ? zorv_av_block(n) : nullptr;
    body->xav_alloc = ary;
    AvARRAY(av) = ary;
    body->xav_fill = -1;
    body->xav_max = n - 1;
    body->xmg_magic = nullptr;
    body->xmg_stash = nullptr;
    return av;
}

// Gives back the slot block of an array being freed: a small one waits for the
// next array of its size (zorv_av_block), up to about 256 KB a size, instead
// of the heap.
static inline void zorv_free_av_block(AV *av) {
    SV **block = AvALLOC(av);
    const SSize_t size = block ? (AvARRAY(av) - block) + AvMAX(av) + 1 : 0;
    // (fewer than 32768 / size kept, tested without a division)
    if (size > 0 && size <= ZORV_AV_BLOCK_SLOTS &&
        (SSize_t)(ZV_av_blocks_n[size - 1] + 1) * size <= 32768) {
        *(void **)block = ZV_av_blocks[size - 1];
        ZV_av_blocks[size - 1] = block;
        ZV_av_blocks_n[size - 1]++;
        return;
    }
    Zorv_safesysfree(block);
}

// The string buffer of sv with room for need bytes: Zorv_sv_grow only when it has none.
static inline char *sv_room(SV *sv, STRLEN need) {
    if (SvTYPE(sv) >= SVt_PV && !(SvFLAGS(sv) & (SVf_OOK | SVf_ROK)) && SvLEN(sv) >= need)
        return SvPVX(sv);
    return Zorv_sv_grow(sv, need);
}

// Two decimal digits a pair, for writing integers two digits a step.
inline constexpr char zorv_digit_pairs[] = "0001020304050607080910111213141516171819"
                                           "2021222324252627282930313233343536373839"
                                           "4041424344454647484950515253545556575859"
                                           "6061626364656667686970717273747576777879"
                                           "8081828384858687888990919293949596979899";

// The decimal text of an integer (the text its string conversion gives), NUL
// ended, written to buf when it fits in room bytes; its length, else 0 with
// nothing written.
static inline STRLEN zorv_iv_decimal(char *buf, STRLEN room, IV iv, bool is_uv) {
    static constexpr UV pow10[20] = {1ul,
                                     10ul,
                                     100ul,
                                     1000ul,
                                     10000ul,
                                     100000ul,
                                     1000000ul,
                                     10000000ul,
                                     100000000ul,
                                     1000000000ul,
                                     10000000000ul,
                                     100000000000ul,
                                     1000000000000ul,
                                     10000000000000ul,
                                     100000000000000ul,
                                     1000000000000000ul,
                                     10000000000000000ul,
                                     100000000000000000ul,
                                     1000000000000000000ul,
                                     10000000000000000000ul};
    const bool sign = !is_uv && iv < 0;
    UV uv = sign ? 0 - (UV)iv : (UV)iv;
    // The number of digits from the bit length: log10(2) is about 1233 / 4096.
    const unsigned guess = ((64 - (unsigned)__builtin_clzll(uv | 1)) * 1233) >> 12;
    const STRLEN len = guess + (uv >= pow10[guess]) + (STRLEN)sign + (uv == 0);
    if (len >= room)
        return 0;
    char *p = buf + len;
    *p = '\0';
    for (; uv > 0xffffffffu; p -= 2) {
        const unsigned r = (unsigned)(uv % 100);
        uv /= 100;
        memcpy(p - 2, zorv_digit_pairs + 2 * r, 2);
    }
    U32 v = (U32)uv;
    for (; v >= 100; p -= 2) {
        const U32 r = v % 100;
        v /= 100;
        memcpy(p - 2, zorv_digit_pairs + 2 * r, 2);
    }
    if (v >= 10) {
        p -= 2;
        memcpy(p, zorv_digit_pairs + 2 * v, 2);
    } else {
        *--p = (char)('0' + v);
    }
    if (sign)
        *--p = '-';
    return len;
}

#endif
