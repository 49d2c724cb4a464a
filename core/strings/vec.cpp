// Strings as vectors of bit fields, and the bitwise operators on strings.
#include <string.h>

#include "zorv/zorv.h"

namespace {

inline bool S_in_bytes() { return ZV_curcop && (ZV_curcop->cop_hints & HINT_BYTES); }

inline bool S_legal_width(IV bits) { return bits >= 1 && (bits & (bits - 1)) == 0; }

// Past what any string could hold: a field there reads as past the end and
// cannot be written.
constexpr STRLEN S_beyond = (STRLEN)IV_MAX;

// Where field `offset` (not negative) of width `bits` (a legal one) lies: its
// first byte, its bit position in that byte (widths below 8) and the length the
// string needs to hold it; S_beyond for both when offset times width is there.
struct S_field {
    STRLEN byte;
    unsigned shift;
    STRLEN needed;
};

S_field S_locate(IV offset, IV bits) {
    S_field f;
    if (bits < 8) {
        const unsigned per_byte = 8u / (unsigned)bits;
        f.byte = (STRLEN)offset / per_byte;
        f.shift = (unsigned)(((STRLEN)offset % 8) * (unsigned)bits % 8);
        f.needed = f.byte + 1;
    } else {
        const STRLEN width = (STRLEN)bits / 8;
        f.shift = 0;
        if ((STRLEN)offset > (S_beyond - width) / width) {
            f.byte = f.needed = S_beyond;
        } else {
            f.byte = (STRLEN)offset * width;
            f.needed = f.byte + width;
        }
    }
    return f;
}

void S_warn_64() {
    Zorv_ck_warner(ZORV_WARN_PORTABLE, "Bit vector size > 32 non-portable");
}

// A UTF-8 string whose characters all fit a byte becomes those bytes.
const U8 *S_bytes_of(SV *sv, STRLEN *len) {
    if (SvUTF8(sv)) {
        Zorv_sv_utf8_downgrade(sv, true);
        return (const U8 *)Zorv_sv_2pv_flags(sv, len, 0);
    }
    return nullptr;
}

} // namespace

extern "C" {

UV Zorv_do_vecget(SV *sv, IV offset, IV bits) {
    STRLEN len;
    const U8 *s = (const U8 *)Zorv_sv_2pv_flags(sv, &len, SVopt_GET_MAGIC);
    if (offset < 0)
        return 0;
    if (!S_legal_width(bits))
        Zorv_croak("Illegal number of bits in vec");
    if (const U8 *down = S_bytes_of(sv, &len))
        s = down;
    if (bits > 64)
        return 0;
    const S_field f = S_locate(offset, bits);
    if (bits < 8)
        return f.needed <= len ? (UV)((s[f.byte] >> f.shift) & ((1u << bits) - 1)) : 0;
    if (bits == 8)
        return f.byte < len ? s[f.byte] : 0;
    if (f.byte >= len)
        return 0;
    if (bits == 64)
        S_warn_64();
    // Missing trailing bytes read as zero, so a short field keeps its high bytes.
    const STRLEN width = (STRLEN)bits / 8;
    const STRLEN have = len - f.byte < width ? len - f.byte : width;
    UV value = 0;
    for (STRLEN i = 0; i < width; i++)
        value = (value << 8) | (i < have ? s[f.byte + i] : 0);
    return value;
}

void Zorv_do_vecset(SV *sv) {
    SV *targ = LvTARG(sv);
    if (!targ)
        return;
    STRLEN len;
    U8 *s = (U8 *)Zorv_sv_pvn_force_flags(targ, &len, SVopt_GET_MAGIC);
    if (SvUTF8(targ)) {
        Zorv_sv_utf8_downgrade(targ, true);
        s = (U8 *)Zorv_sv_pvn_force_flags(targ, &len, 0);
    }
    SvPOK_only(targ);
    const UV value = SvIOK(sv) ? SvUVX(sv) : Zorv_sv_2uv_flags(sv, SVopt_GET_MAGIC);
    const IV offset = (IV)LvTARGOFF(sv);
    const IV bits = (IV)LvTARGLEN(sv);
    if (offset < 0)
        Zorv_croak("Negative offset to vec in lvalue context");
    if (!S_legal_width(bits))
        Zorv_croak("Illegal number of bits in vec");
    const S_field f = S_locate(offset, bits);
    if (f.needed >= S_beyond)
        Zorv_out_of_memory();
    if (len < f.needed) {
        if (SvLEN(targ) < f.needed + 1)
            s = (U8 *)Zorv_sv_grow(targ, f.needed + 1);
        memset(s + len, 0, f.needed + 1 - len);
        SvCUR(targ) = f.needed;
    }
    if (bits < 8) {
        const unsigned mask = (1u << bits) - 1;
        s[f.byte] = (U8)((s[f.byte] & ~(mask << f.shift)) | ((value & mask) << f.shift));
    } else if (bits <= 64) {
        if (bits == 64)
            S_warn_64();
        const STRLEN width = (STRLEN)bits / 8;
        UV v = value;
        for (STRLEN i = width; i-- > 0; v >>= 8)
            s[f.byte + i] = (U8)v;
    }
    taint_value(targ);
    if (SvSMAGICAL(targ))
        Zorv_mg_set(targ);
}

} // extern "C"

namespace {

template <I32 OP> inline U64 S_apply(U64 l, U64 r) {
    if constexpr (OP == OP_BIT_AND)
        return l & r;
    else if constexpr (OP == OP_BIT_XOR)
        return l ^ r;
    else
        return l | r;
}

// A word at a time where the common part is long enough; the compiler keeps the
// loads unaligned-safe through memcpy.
template <I32 OP> void S_combine(U8 *d, const U8 *l, const U8 *r, STRLEN len) {
    STRLEN i = 0;
    if (len >= 32) {
        for (; i + 32 <= len; i += 32) {
            U64 a[4], b[4];
            memcpy(a, l + i, 32);
            memcpy(b, r + i, 32);
            for (int k = 0; k < 4; k++)
                a[k] = S_apply<OP>(a[k], b[k]);
            memcpy(d + i, a, 32);
        }
    }
    for (; i < len; i++)
        d[i] = (U8)S_apply<OP>(l[i], r[i]);
}

void S_combine_bytes(I32 optype, U8 *d, const U8 *l, const U8 *r, STRLEN len) {
    if (optype == OP_BIT_AND)
        S_combine<OP_BIT_AND>(d, l, r, len);
    else if (optype == OP_BIT_XOR)
        S_combine<OP_BIT_XOR>(d, l, r, len);
    else
        S_combine<OP_BIT_OR>(d, l, r, len);
}

constexpr UV S_LAX_DECODE = UTF8_ACCEPT_EMPTY | UTF8_ACCEPT_FE_FF | UTF8_ACCEPT_SURROGATE |
                            UTF8_ACCEPT_FFFF;

// Code point by code point; the rest of the longer side follows unchanged for | and ^.
void S_vop_utf8(I32 optype, SV *sv, const U8 *l, STRLEN llen, const U8 *r, STRLEN rlen) {
    if (optype != OP_BIT_AND && optype != OP_BIT_XOR && optype != OP_BIT_OR)
        Zorv_croak("panic: do_vop called for op %u (%s)", (unsigned)optype,
                   optype >= 0 && optype < OP_max ? ZV_op_name[optype] : "unknown");
    const STRLEN room = optype == OP_BIT_AND ? (llen < rlen ? llen : rlen) : llen + rlen;
    U8 *buf = (U8 *)Zorv_safesysmalloc(room + UTF8_MAXBYTES + 1);
    U8 *d = buf;
    const U8 *le = l + llen, *re = r + rlen;
    while (l < le && r < re) {
        STRLEN ul, ur;
        const UV lc = Zorv_utf8n_to_uvuni(l, (STRLEN)(le - l), &ul, S_LAX_DECODE);
        const UV rc = Zorv_utf8n_to_uvuni(r, (STRLEN)(re - r), &ur, S_LAX_DECODE);
        l += ul ? ul : 1;
        r += ur ? ur : 1;
        const UV c = optype == OP_BIT_AND ? (lc & rc) : optype == OP_BIT_XOR ? (lc ^ rc) : (lc | rc);
        d = Zorv_uvuni_to_utf8_flags(d, c, 0xF);
    }
    if (optype != OP_BIT_AND) {
        const U8 *rest = l < le ? l : r;
        const STRLEN n = l < le ? (STRLEN)(le - l) : (STRLEN)(re - r);
        memcpy(d, rest, n);
        d += n;
    }
    *d = '\0';
    Zorv_sv_usepvn_flags(sv, (char *)buf, (STRLEN)(d - buf), SVopt_HAS_TRAILING_NUL);
    SvPOK_only(sv);
    SvFLAGS(sv) |= SVf_UTF8;
}

} // namespace

extern "C" {

void Zorv_do_vop(I32 optype, SV *sv, SV *left, SV *right) {
    if (sv != left || (optype != OP_BIT_AND && !SvOK(sv) && !SvGMAGICAL(sv)))
        Zorv_sv_setpvn(sv, "", 0);
    STRLEN llen, rlen;
    const U8 *l;
    if (sv == left) {
        l = (const U8 *)Zorv_sv_pvn_force_flags(left, &llen, 0);
    } else {
        l = (const U8 *)Zorv_sv_2pv_flags(left, &llen, 0);
        Zorv_sv_pvn_force_flags(sv, nullptr, 0);
    }
    const U8 *r = (const U8 *)Zorv_sv_2pv_flags(right, &rlen, 0);
    const bool bytes = S_in_bytes();
    bool lu = SvUTF8(left) && !bytes;
    const bool ru = SvUTF8(right) && !bytes;
    if (lu != ru) {
        // The byte side joins the other as characters, through a copy so that
        // the operand itself is left as it was.
        SV *copy = Zorv_sv_2mortal(lu ? Zorv_newSVpvn((const char *)r, rlen)
                                       : Zorv_newSVpvn((const char *)l, llen));
        Zorv_sv_utf8_upgrade_flags_grow(copy, 0, 0);
        if (lu)
            r = (const U8 *)Zorv_sv_2pv_flags(copy, &rlen, 0);
        else
            l = (const U8 *)Zorv_sv_2pv_flags(copy, &llen, 0);
        lu = true;
    }
    if (lu) {
        S_vop_utf8(optype, sv, l, llen, r, rlen);
    } else {
        const STRLEN len = llen < rlen ? llen : rlen;
        const STRLEN total = optype == OP_BIT_AND ? len : (llen > rlen ? llen : rlen);
        const bool fresh = !SvOK(sv) && SvTYPE(sv) <= SVt_PVMG;
        U8 *d;
        if (fresh) {
            d = (U8 *)Zorv_safesysmalloc(total + 1);
        } else {
            d = (U8 *)Zorv_sv_pvn_force_flags(sv, nullptr, 0);
            if (SvLEN(sv) < total + 1) {
                d = (U8 *)Zorv_sv_grow(sv, total + 1);
                if (sv == left)
                    l = d;
            }
        }
        S_combine_bytes(optype, d, l, r, len);
        if (total > len) {
            // In place, the left side's own tail is already there.
            const U8 *tail = rlen > llen ? r : l;
            if (tail != d)
                memcpy(d + len, tail + len, total - len);
        }
        d[total] = '\0';
        if (fresh) {
            Zorv_sv_usepvn_flags(sv, (char *)d, total, SVopt_HAS_TRAILING_NUL);
        } else {
            SvCUR(sv) = total;
        }
        SvPOK_only(sv);
    }
    if (ZV_tainting && ZV_tainted)
        taint_value(sv);
}

} // extern "C"
