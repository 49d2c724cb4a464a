// Unicode tables: the library describes a table as text in a hash (a swash);
// the parts in use are expanded into packed swatches of 64 code points (128
// for ASCII) kept in that hash under the UTF-8 prefix they share.
#include <string.h>

#include "zorv/zorv.h"

extern "C" {
// Together with ZV_last_swash_hv these remember the last swatch Zorv_swash_fetch used: hash,
// prefix and bytes. The byte pointer is borrowed from a value the hash owns, so it is good only as
// long as the hash keeps that swatch.
U8 ZV_last_swash_klen = 0;
U8 ZV_last_swash_key[10];
const U8 *ZV_last_swash_tmps = nullptr;
STRLEN ZV_last_swash_slen = 0;
}

namespace {

inline bool S_blank(U8 c) {
    return c == ' ' || c == '\t';
}

// A hexadecimal number at s (no prefix; a non-hex byte ends it); *len gets the digits read.
UV S_hex(const U8 *s, const U8 *end, STRLEN *len) {
    // A length of 0 lets callers tell a missing number from the number 0. Or-ing 0x20 folds A-F
    // onto a-f.
    UV v = 0;
    const U8 *p = s;
    for (; p < end; p++) {
        unsigned d;
        if (*p >= '0' && *p <= '9')
            d = *p - '0';
        else if ((*p | 0x20) >= 'a' && (*p | 0x20) <= 'f')
            d = (*p | 0x20) - 'a' + 10;
        else
            break;
        v = (v << 4) | d;
    }
    *len = (STRLEN)(p - s);
    return v;
}

SV *S_key(HV *hv, const char *key, I32 klen) {
    SV **svp = (SV **)Zorv_hv_common_key_len(hv, key, klen, HV_ACTION_SLOT, nullptr, 0);
    return svp ? *svp : nullptr;
}

// A missing entry reads as an empty string, so a swash without LIST or EXTRAS simply contributes
// nothing from it.
const U8 *S_pv(SV *sv, STRLEN *len) {
    if (!sv) {
        *len = 0;
        return (const U8 *)"";
    }
    return (const U8 *)Zorv_sv_2pv_flags(sv, len, SVopt_GET_MAGIC);
}

inline UV S_uv(SV *sv) {
    return sv ? Zorv_sv_2uv_flags(sv, SVopt_GET_MAGIC) : 0;
}

// Entries are stored high byte first: 0x1234 in two octets is 12 34. S_get reads the same order,
// so the two must change together.
inline void S_put(U8 *s, STRLEN octets, UV val) {
    for (STRLEN i = octets; i-- > 0; val >>= 8)
        s[i] = (U8)(val & 0xFF);
}

inline UV S_get(const U8 *s, STRLEN octets) {
    UV v = 0;
    for (STRLEN i = 0; i < octets; i++)
        v = (v << 8) | s[i];
    return v;
}

// A new value owned by the caller that a die on the way still frees: its extra
// reference sits on the temporaries stack, without the temporary flag so that no
// copy may steal its buffer.
SV *S_new_guarded(STRLEN len) {
    SV *sv = Zorv_sv_2mortal(Zorv_newSV(len));
    SvREFCNT_inc(sv);
    SvFLAGS(sv) &= ~SVs_TEMP;
    return sv;
}

// The swatch of the code points start .. start + span - 1 (a new value).
SV *S_swash_get(SV *swash, UV start, UV span) {
    HV *hv = (HV *)SvRV(swash);
    SV *listsv = S_key(hv, "LIST", 4);
    SV *typesv = S_key(hv, "TYPE", 4);
    SV *bitssv = S_key(hv, "BITS", 4);
    SV *nonesv = S_key(hv, "NONE", 4);
    SV *extssv = S_key(hv, "EXTRAS", 6);
    STRLEN tlen;
    const char *typestr = (const char *)S_pv(typesv, &tlen);
    const bool typeto = tlen >= 2 && typestr[0] == 'T' && typestr[1] == 'o';
    const UV bits = S_uv(bitssv);
    const UV none = S_uv(nonesv);
    const UV end = start + span;
    if (bits != 1 && bits != 8 && bits != 16 && bits != 32)
        Zorv_croak("panic: swash_get doesn't expect bits %lu", (unsigned long)bits);
    const STRLEN octets = (STRLEN)(bits >> 3);

    // One bit per code point for property tables, whole octets for mappings: a span of 64 takes 8
    // bytes at 1 bit and 128 bytes at 16 bits.
    const STRLEN scur = octets ? (STRLEN)span * octets : (STRLEN)(span + 7) / 8;
    SV *swatch = S_new_guarded(scur + 1);
    U8 *s = (U8 *)Zorv_sv_grow(swatch, scur + 1);
    // Code points that LIST does not mention keep this default: the NONE value if there is one,
    // otherwise 0.
    if (octets && none)
        for (STRLEN i = 0; i < scur; i += octets)
            S_put(s + i, octets, none);
    else
        memset(s, 0, scur);
    s[scur] = '\0';
    SvCUR(swatch) = scur;
    SvPOK_only(swatch);

    STRLEN lcur;
    const U8 *l = S_pv(listsv, &lcur);
    const U8 *lend = l + lcur;
    // A line holds hexadecimal min, max and value, separated by a blank or tab. A missing max
    // means a single code point; the value is read for multi-bit tables only.
    while (l < lend) {
        const U8 *nl = (const U8 *)memchr(l, '\n', (size_t)(lend - l));
        STRLEN numlen;
        const UV min = S_hex(l, lend, &numlen);
        // A line that does not begin with a number is skipped; if it is also the last one, the
        // list ends.
        if (!numlen) {
            if (!nl)
                break;
            l = nl + 1;
            continue;
        }
        l += numlen;
        UV max = min, val = 0;
        if (l < lend && S_blank(*l)) {
            ++l;
            max = S_hex(l, lend, &numlen);
            if (numlen)
                l += numlen;
            else
                max = min;
            if (octets) {
                if (l < lend && S_blank(*l)) {
                    ++l;
                    val = S_hex(l, lend, &numlen);
                    if (numlen)
                        l += numlen;
                    else
                        val = 0;
                } else if (typeto) {
                    Zorv_croak("%s: illegal mapping '%s'", typestr, (const char *)l);
                }
            }
        } else if (octets && typeto) {
            // Tables whose type begins with "To" are mappings, so a line that stops before the
            // value is an error rather than a 0.
            Zorv_croak("%s: illegal mapping '%s'", typestr, (const char *)l);
        }
        l = nl ? nl + 1 : lend;
        if (max < start)
            continue;
        UV key = min;
        if (octets) {
            // The range began before this swatch, so the value moves on by the part cut off: for
            // 30 to 50 mapped from 100, all hexadecimal, a swatch starting at 40 begins with 110.
            // Values at or above NONE are not counted up.
            if (key < start) {
                if (!none || val < none)
                    val += start - key;
                key = start;
            }
            for (; key <= max; key++) {
                // Leaves the whole list, not just this line. That relies on LIST being sorted by
                // code point, so that later lines lie beyond the swatch as well.
                if (key >= end)
                    goto list_done;
                S_put(s + octets * (key - start), octets, val);
                if (!none || val < none)
                    ++val;
                // Incrementing past UV_MAX would wrap to 0 and the loop would not end.
                if (key == UV_MAX)
                    break;
            }
        } else {
            if (key < start)
                key = start;
            for (; key <= max; key++) {
                if (key >= end)
                    goto list_done;
                // The lowest bit of a byte comes first: offset 10 is bit 2 of byte 1.
                // Zorv_swash_fetch reads bits in this order.
                const UV off = key - start;
                s[off >> 3] |= (U8)(1u << (off & 7));
                if (key == UV_MAX)
                    break;
            }
        }
    }
list_done:

    STRLEN xcur;
    const U8 *x = S_pv(extssv, &xcur);
    const U8 *xend = x + xcur;
    while (x < xend) {
        // A line in EXTRAS is an operator followed by a name, and the name is the key in this same
        // hash under which the other swash is stored. Lines with another first character are
        // skipped.
        const U8 opc = *x++;
        if (opc == '\n')
            continue;
        const U8 *nl = (const U8 *)memchr(x, '\n', (size_t)(xend - x));
        if (opc != '-' && opc != '+' && opc != '!' && opc != '&') {
            x = nl ? nl + 1 : xend;
            continue;
        }
        const U8 *name = x;
        const STRLEN namelen = (STRLEN)((nl ? nl : xend) - name);
        x = nl ? nl + 1 : xend;
        SV *othersv = S_key(hv, (const char *)name, (I32)namelen);
        if (!othersv || !SvROK(othersv) || SvTYPE(SvRV(othersv)) != SVt_PVHV)
            Zorv_croak("panic: swash_get got improper swatch");
        // The other table may not be wider than this one, since its values would not fit the
        // entries here.
        const UV otherbits = S_uv(S_key((HV *)SvRV(othersv), "BITS", 4));
        if (bits < otherbits)
            Zorv_croak("panic: swash_get found swatch size mismatch");
        // The same start and span are requested, so position i means the same code point in both
        // swatches.
        SV *other = S_swash_get(othersv, start, span);
        SvREFCNT_dec(other); // the guard on the temporaries stack keeps it till then
        const U8 *o = (const U8 *)SvPVX_const(other);
        const STRLEN olen = SvCUR(other);
        if (!olen)
            Zorv_croak("panic: swash_get got improper swatch");
        U8 *d = (U8 *)SvPVX(swatch);
        STRLEN slen = SvCUR(swatch);
        // Two bitmaps are combined a byte at a time: + adds the other set, ! adds its complement,
        // - removes it, and the remaining operator & keeps the common part.
        if (bits == 1 && otherbits == 1) {
            if (slen != olen)
                Zorv_croak("panic: swash_get found swatch length mismatch");
            switch (opc) {
            case '+':
                while (slen--)
                    *d++ |= *o++;
                break;
            case '!':
                while (slen--)
                    *d++ |= (U8)~*o++;
                break;
            case '-':
                while (slen--)
                    *d++ &= (U8)~*o++;
                break;
            default:
                while (slen--)
                    *d++ &= *o++;
                break;
            }
        } else {
            const STRLEN otheroctets = (STRLEN)(otherbits >> 3);
            STRLEN offset = 0;
            // With differing or wider entries the work goes code point by code point. + copies a
            // nonzero value, ! writes 1 where the other has 0, - clears where the other is nonzero
            // and & clears where it is 0; the rest stays unchanged.
            for (UV i = 0; i < span; i++) {
                UV otherval;
                if (otherbits == 1) {
                    otherval = (o[offset >> 3] >> (offset & 7)) & 1;
                    ++offset;
                } else {
                    otherval = S_get(o, otheroctets);
                    o += otheroctets;
                }
                bool change = true;
                if (opc == '+' && otherval)
                    ;
                else if (opc == '!' && !otherval)
                    otherval = 1;
                else if (opc == '-' && otherval)
                    otherval = 0;
                else if (opc == '&' && !otherval)
                    otherval = 0;
                else
                    change = false;
                if (!change)
                    continue;
                if (octets)
                    S_put(d + i * octets, octets, otherval);
                else if (otherval)
                    d[i >> 3] |= (U8)(1u << (i & 7));
                else
                    d[i >> 3] &= (U8) ~(1u << (i & 7));
            }
        }
    }
    return swatch;
}

// $@ is copied around library calls so a success leaves it as it was.
SV *S_save_errsv() {
    return Zorv_sv_2mortal(Zorv_newSVsv(GvSVn(ZV_errgv)));
}

void S_restore_errsv(SV *saved) {
    SV *err = GvSVn(ZV_errgv);
    // An error raised by the library call stays visible; the saved text goes back only if $@ is
    // empty or otherwise false.
    if (!SvTRUE(err))
        Zorv_sv_setsv_flags(err, saved, SVopt_STANDARD_ASSIGN);
}

} // namespace

extern "C" {

SV *Zorv_swash_init(const char *pkg, const char *name, SV *listsv, I32 minbits, I32 none) {
    const STRLEN pkglen = strlen(pkg);
    HV *stash = Zorv_gv_stashpvn(pkg, (U32)pkglen, 0);

    // The tables come from the library, not from the data being mapped: made
    // in the caller's taint state, the values SWASHNEW gets would be tainted,
    // and so would the file names it requires. Leaving a scope keeps the
    // state it finds, so the caller's comes back by hand.
    const U8 was_tainted = ZV_tainted;
    ZV_tainted = 0;
    // The library's code runs on a stack and in a scope of its own, with hints and regex state
    // saved, since a table may be needed in the middle of a match.
    push_stack_level(ZORVSI_MAGIC);
    Zorv_push_scope();
    Zorv_save_hints();
    Zorv_save_re_context();
    // The module is loaded only if the package or its SWASHNEW method cannot be found yet.
    if (!stash || !Zorv_gv_fetchmeth(stash, "SWASHNEW", 8, -1)) {
        Zorv_push_scope();
        SV *saved = S_save_errsv();
        // Registered for restoring when the inner scope is popped, so the flag set here does not
        // outlast the load.
        Zorv_save_bool((bool *)&ZV_tainted);
        ZV_tainted = 0;
        Zorv_load_module(ZORV_LOADMOD_NOIMPORT, Zorv_newSVpvn(pkg, pkglen), nullptr);
        S_restore_errsv(saved);
        Zorv_pop_scope();
    }
    SV **sp = ZV_stack_sp;
    push_mark(sp);
    // Room for exactly the five arguments pushed below. The local pointer must be written back
    // before the call, or the method would not see them.
    sp = extend_arg_stack(sp, 5);
    *++sp = Zorv_sv_2mortal(Zorv_newSVpvn(pkg, pkglen));
    *++sp = Zorv_sv_2mortal(Zorv_newSVpvn(name, strlen(name)));
    *++sp = listsv;
    *++sp = Zorv_sv_2mortal(Zorv_newSViv(minbits));
    *++sp = Zorv_sv_2mortal(Zorv_newSViv(none));
    ZV_stack_sp = sp;
    SV *saved = S_save_errsv();
    SV *retval = &ZV_sv_undef;
    // The result is copied while the inner stack is still in place, which gives this function a
    // reference that survives the pops below.
    if (Zorv_call_method("SWASHNEW", G_SCALAR))
        retval = Zorv_newSVsv(*ZV_stack_sp--);
    S_restore_errsv(saved);
    Zorv_pop_scope();
    pop_stack_level();
    ZV_tainted = was_tainted;
    if (ZV_curcop == &ZV_compiling)
        CopHINTS(&ZV_compiling) = ZV_hints;

    // On success the caller owns the returned reference.
    if (SvROK(retval) && SvTYPE(SvRV(retval)) == SVt_PVHV)
        return retval;
    // Handing the copy to the temporaries stack lets it be freed after the croak below; the shared
    // undef was not allocated here and is left alone.
    if (retval != &ZV_sv_undef)
        Zorv_sv_2mortal(retval);
    if (SvPOK(retval))
        Zorv_croak("Can't find Unicode property definition \"%-p\"", retval);
    Zorv_croak("SWASHNEW didn't return an HV ref");
}

UV Zorv_swash_fetch(SV *swash, const U8 *ptr, bool do_utf8) {
    HV *hv = (HV *)SvRV(swash);
    U8 tmputf8[2];
    // A Latin-1 byte is turned into its two-byte UTF-8 form so that both kinds of input share the
    // same keys: E9 becomes C3 A9.
    if (!do_utf8 && *ptr >= 0x80) {
        tmputf8[0] = (U8)(0xC0 | (*ptr >> 6));
        tmputf8[1] = (U8)(0x80 | (*ptr & 0x3F));
        ptr = tmputf8;
    }
    // The prefix is everything but the last byte, which selects the entry. For C3 A9 the key is C3
    // and the offset 0x29, in the swatch starting at 0xC0: 0xC0 + 0x29 = 0xE9. ASCII has an empty
    // prefix and uses the byte itself.
    const U32 klen = (U32)ZV_utf8skip[*ptr] - 1;
    // A stray continuation byte has no table entry.
    if (!klen && *ptr >= 0x80)
        return 0;
    const STRLEN needents = klen ? 64 : 128;
    const STRLEN off = klen ? (STRLEN)(ptr[klen] & 0x3F) : (STRLEN)*ptr;

    const U8 *tmps;
    STRLEN slen;
    // A hit needs the same hash, prefix length and prefix bytes; for ASCII there are no bytes to
    // compare.
    if (hv == ZV_last_swash_hv && klen == ZV_last_swash_klen &&
        (!klen || memcmp(ptr, ZV_last_swash_key, klen) == 0)) {
        tmps = ZV_last_swash_tmps;
        slen = ZV_last_swash_slen;
    } else {
        SV **svp = (SV **)Zorv_hv_common_key_len(hv, (const char *)ptr, (I32)klen, HV_ACTION_SLOT,
                                                 nullptr, 0);
        if (!svp || !SvPOK(*svp)) {
            const U32 flags = Zorv_ckwarn(ZORV_WARN_UTF8) ? 0 : UTF8_ACCEPT_ANY;
            const UV code_point = Zorv_utf8n_to_uvuni(ptr, UTF8_MAXBYTES, nullptr, flags);
            // Masking the low six bits gives the first code point that shares this prefix.
            SV *swatch = S_swash_get(swash, klen ? code_point & ~(UV)63 : 0, needents);
            if (ZV_curcop == &ZV_compiling)
                CopHINTS(&ZV_compiling) = ZV_hints;
            // The hash takes over the reference to the new swatch. If storing fails that reference
            // is still held here, so it is dropped before the croak.
            svp = (SV **)Zorv_hv_common_key_len(hv, (const char *)ptr, (I32)klen,
                                                HV_ACTION_STORE | HV_ACTION_SLOT, swatch, 0);
            if (!svp) {
                SvREFCNT_dec(swatch);
                Zorv_croak("panic: swash_fetch got improper swatch");
            }
        }
        // Even the narrowest table needs one bit per entry, so a shorter swatch would be read past
        // its end.
        if (!SvPOK(*svp) || (SvCUR(*svp) << 3) < needents)
            Zorv_croak("panic: swash_fetch got improper swatch");
        tmps = (const U8 *)SvPVX_const(*svp);
        slen = SvCUR(*svp);
        // A 13-byte character's prefix does not fit the key: it is not remembered.
        if (klen <= sizeof ZV_last_swash_key) {
            ZV_last_swash_hv = hv;
            ZV_last_swash_klen = (U8)klen;
            memcpy(ZV_last_swash_key, ptr, klen);
            ZV_last_swash_tmps = tmps;
            ZV_last_swash_slen = slen;
        }
    }

    // The entry width follows from the size: 128 bytes for 64 entries is 1024 / 64 = 16 bits, and
    // 16 bytes for the 128 ASCII entries is 1 bit.
    switch ((slen << 3) / needents) {
    case 1:
        return (tmps[off >> 3] >> (off & 7)) & 1;
    case 8:
        return tmps[off];
    case 16:
        return S_get(tmps + 2 * off, 2);
    case 32:
        return S_get(tmps + 4 * off, 4);
    }
    Zorv_croak("panic: swash_fetch got swatch of unexpected bit width");
}

} // extern "C"
