// Transliteration: applying the table that the compiler built from tr///'s two
// lists to one string, and the run function of the operator.
#include <string.h>

#include "zorv/zorv.h"

namespace {

constexpr U8 S_WORKER_BITS =
    OPpTRANS_IDENTICAL | OPpTRANS_SQUASH | OPpTRANS_COMPLEMENT | OPpTRANS_DELETE;

// Malformed target text is decoded quietly unless utf8 warnings are on.
inline U32 S_decode_flags() {
    return Zorv_ckwarn(ZORV_WARN_UTF8)
               ? 0
               : (UTF8_ACCEPT_EMPTY | UTF8_ACCEPT_FE_FF | UTF8_ACCEPT_SURROGATE | UTF8_ACCEPT_FFFF);
}

inline UV S_decode(const U8 *s, const U8 *send, STRLEN *ulen, U32 flags) {
    return Zorv_utf8n_to_uvuni(s, (STRLEN)(send - s), ulen, flags);
}

inline U8 *S_encode(U8 *d, UV uv) {
    return Zorv_uvuni_to_utf8_flags(d, uv, 0);
}

// The target's string without running its magic again (do_trans did).
inline U8 *S_buffer(SV *sv, STRLEN *len) {
    if (SvPOK(sv)) {
        *len = SvCUR(sv);
        return (U8 *)SvPVX(sv);
    }
    return (U8 *)Zorv_sv_2pv_flags(sv, len, 0);
}

inline const short *S_table(int line, const char *worker) {
    const short *tbl = (const short *)cPVOPx(ZV_op)->op_pv;
    if (!tbl)
        Zorv_croak("panic: %s line %d", worker, line);
    return tbl;
}

// A buffer that a die on the way still frees.
U8 *S_scratch(STRLEN len) {
    SV *sv = Zorv_sv_2mortal(Zorv_newSV(len));
    return (U8 *)SvPVX(sv);
}

// The end of a UTF-8 transliteration: a new buffer is copied in, in-place
// output is cut to length.
void S_finish_utf8(SV *sv, const U8 *dstart, const U8 *d, bool copied) {
    if (copied) {
        Zorv_sv_setpvn(sv, (const char *)dstart, (STRLEN)(d - dstart));
    } else {
        *(U8 *)d = '\0';
        SvCUR(sv) = (STRLEN)(d - dstart);
    }
    SvFLAGS(sv) |= SVf_UTF8;
    set_magic(sv);
}

I32 S_do_trans_simple(SV *sv) {
    const short *tbl = S_table(43, "do_trans_simple");
    STRLEN len;
    U8 *s = S_buffer(sv, &len);
    const U8 *const send = s + len;
    I32 matches = 0;
    if (!SvUTF8(sv)) {
        for (; s < send; s++) {
            const short ch = tbl[*s];
            if (ch >= 0) {
                matches++;
                *s = (U8)ch;
            }
        }
        set_magic(sv);
        return matches;
    }
    const bool grows = ZV_op->op_private & OPpTRANS_GROWS;
    U8 *const dstart = grows ? S_scratch(len * 2 + 1) : s;
    U8 *d = dstart;
    const U32 flags = S_decode_flags();
    while (s < send) {
        STRLEN ulen;
        const UV c = S_decode(s, send, &ulen, flags);
        short ch;
        if (c < 0x100 && (ch = tbl[c]) >= 0) {
            matches++;
            d = S_encode(d, (UV)ch);
        } else {
            memmove(d, s, ulen);
            d += ulen;
        }
        s += ulen;
    }
    S_finish_utf8(sv, dstart, d, grows);
    return matches;
}

I32 S_do_trans_count(SV *sv) {
    const short *tbl = S_table(112, "do_trans_count");
    STRLEN len;
    const U8 *s = S_buffer(sv, &len);
    const U8 *const send = s + len;
    I32 matches = 0;
    if (!SvUTF8(sv)) {
        for (; s < send; s++)
            if (tbl[*s] >= 0)
                matches++;
        return matches;
    }
    const bool complement = ZV_op->op_private & OPpTRANS_COMPLEMENT;
    const U32 flags = S_decode_flags();
    while (s < send) {
        STRLEN ulen;
        const UV c = S_decode(s, send, &ulen, flags);
        if (c < 0x100) {
            if (tbl[c] >= 0)
                matches++;
        } else if (complement) {
            matches++;
        }
        s += ulen;
    }
    return matches;
}

I32 S_do_trans_complex(SV *sv) {
    const short *tbl = S_table(150, "do_trans_complex");
    const U8 priv = ZV_op->op_private;
    const bool squash = priv & OPpTRANS_SQUASH;
    STRLEN len;
    U8 *s = S_buffer(sv, &len);
    const U8 *const send = s + len;
    I32 matches = 0;
    if (!SvUTF8(sv)) {
        U8 *const dstart = s;
        U8 *d = s;
        // The last byte written by a mapping, while nothing was copied after it.
        const U8 *mapped = nullptr;
        for (; s < send; s++) {
            const short ch = tbl[*s];
            if (ch >= 0) {
                matches++;
                if (squash && mapped && mapped + 1 == d && *mapped == (U8)ch)
                    continue;
                *d = (U8)ch;
                mapped = d++;
            } else if (ch == -1) {
                *d++ = *s;
            } else if (ch == -2) {
                matches++;
            }
        }
        *d = '\0';
        SvCUR(sv) = (STRLEN)(d - dstart);
        set_magic(sv);
        return matches;
    }

    const bool complement = priv & OPpTRANS_COMPLEMENT;
    const bool del = priv & OPpTRANS_DELETE;
    const bool grows = priv & OPpTRANS_GROWS;
    U8 *const dstart = grows ? S_scratch(len * 2 + 1) : s;
    U8 *d = dstart;
    const UV rlen = complement && !del ? (UV)tbl[0x100] : 0;
    const U32 flags = S_decode_flags();
    bool have_prev = false; // a replacement was written in the current squash run
    UV prev = 0;
    while (s < send) {
        STRLEN ulen;
        const UV c = S_decode(s, send, &ulen, flags);
        bool replaced = false;
        UV ch = 0;
        if (c > 0xFF) {
            if (!complement) {
                memmove(d, s, ulen);
                d += ulen;
            } else {
                matches++;
                if (!del) {
                    replaced = true;
                    if (squash && !rlen)
                        ch = c;
                    else
                        ch = (UV)(c - 0x100 < rlen ? tbl[c + 1] : tbl[0x100 + rlen]);
                }
            }
        } else {
            const short e = tbl[c];
            if (e >= 0) {
                matches++;
                replaced = true;
                ch = (UV)e;
            } else if (e == -1) {
                memmove(d, s, ulen);
                d += ulen;
            } else if (e == -2) {
                matches++;
            }
        }
        s += ulen;
        if (!replaced) {
            have_prev = false;
            continue;
        }
        if (squash && have_prev && prev == ch)
            continue;
        d = S_encode(d, ch);
        have_prev = true;
        prev = ch;
    }
    S_finish_utf8(sv, dstart, d, grows);
    return matches;
}

// What the swash workers share: the table, its none value and final
// character, and the text as UTF-8 (an upgraded copy for a byte string with
// bytes above 0x7F).
struct swash_walk {
    SV *swash;
    UV none;
    UV final;
    bool havefinal;
    U8 *s;
    U8 *send;
    STRLEN len;
    bool upgraded;
};

UV S_hash_uv(HV *hv, const char *key, I32 klen, bool *found) {
    SV **svp = (SV **)Zorv_hv_common_key_len(hv, key, klen, HV_ACTION_SLOT, nullptr, 0);
    *found = svp && *svp;
    if (!*found)
        return 0;
    return SvIOK(*svp) ? SvUVX(*svp) : Zorv_sv_2uv_flags(*svp, SVopt_GET_MAGIC);
}

void S_swash_start(SV *sv, swash_walk *w) {
    w->swash = cSVOPx(ZV_op)->op_sv;
    HV *hv = (HV *)SvRV(w->swash);
    bool found;
    w->none = S_hash_uv(hv, "NONE", 4, &found);
    if (!found)
        w->none = 0x7FFFFFFF;
    w->final = S_hash_uv(hv, "FINAL", 5, &w->havefinal);
    STRLEN len;
    U8 *s = S_buffer(sv, &len);
    w->upgraded = false;
    if (!SvUTF8(sv)) {
        for (STRLEN i = 0; i < len; i++) {
            if (s[i] >= 0x80) {
                SV *copy = Zorv_sv_2mortal(Zorv_newSVpvn((const char *)s, len));
                Zorv_sv_utf8_upgrade_flags_grow(copy, 0, 0);
                s = (U8 *)SvPVX(copy);
                len = SvCUR(copy);
                w->upgraded = true;
                break;
            }
        }
    }
    w->s = s;
    w->send = s + len;
    w->len = len;
}

// A character's length by its lead byte, cut at the end of the text; a
// character cut short is not looked up.
inline STRLEN S_char_len(const U8 *s, const U8 *send, bool *whole) {
    const STRLEN skip = ZV_utf8skip[*s];
    *whole = skip <= (STRLEN)(send - s);
    return *whole ? skip : (STRLEN)(send - s);
}

// Output of the swash workers: in place, or with OPpTRANS_GROWS in a buffer
// that grows past its usable end.
struct swash_out {
    SV *buf; // owns the new buffer, or NULL in place
    U8 *dstart;
    U8 *d;
    U8 *dend;
    STRLEN len; // of the text
};

void S_out_start(swash_walk *w, swash_out *o) {
    if (ZV_op->op_private & OPpTRANS_GROWS) {
        o->buf = Zorv_sv_2mortal(Zorv_newSV(w->len * 3 + UTF8_MAXBYTES));
        o->dstart = (U8 *)SvPVX(o->buf);
        o->dend = o->dstart + w->len * 3;
    } else {
        o->buf = nullptr;
        o->dstart = w->s;
        o->dend = w->s + w->len;
    }
    o->d = o->dstart;
    o->len = w->len;
}

// Room for one more character: a new buffer grows, in-place output that would
// overtake the text still to be read is an internal fault.
void S_out_room(swash_out *o, const U8 *next_input, STRLEN need, const char *worker, int line) {
    if (!o->buf) {
        if (o->d + need > next_input)
            Zorv_croak("panic: %s line %d", worker, line);
        return;
    }
    if (o->d <= o->dend)
        return;
    const STRLEN used = (STRLEN)(o->d - o->dstart);
    const STRLEN usable = (STRLEN)(o->dend - o->dstart) + o->len + UTF8_MAXBYTES;
    o->dstart = (U8 *)Zorv_sv_grow(o->buf, usable + UTF8_MAXBYTES);
    o->d = o->dstart + used;
    o->dend = o->dstart + usable;
}

void S_out_char(swash_out *o, UV uv) {
    o->d = S_encode(o->d, uv);
}

void S_out_copy(swash_out *o, const U8 *s, STRLEN n) {
    memmove(o->d, s, n);
    o->d += n;
}

void S_swash_finish(SV *sv, swash_walk *w, swash_out *o) {
    S_finish_utf8(sv, o->dstart, o->d, o->buf || w->upgraded);
}

I32 S_do_trans_count_utf8(SV *sv) {
    swash_walk w;
    S_swash_start(sv, &w);
    I32 matches = 0;
    for (const U8 *s = w.s; s < w.send;) {
        bool whole;
        const STRLEN n = S_char_len(s, w.send, &whole);
        if (whole) {
            const UV uv = Zorv_swash_fetch(w.swash, s, true);
            if (uv < w.none || uv == w.none + 1)
                matches++;
        }
        s += n;
    }
    return matches;
}

I32 S_do_trans_simple_utf8(SV *sv) {
    static const char worker[] = "do_trans_simple_utf8";
    swash_walk w;
    S_swash_start(sv, &w);
    swash_out o;
    S_out_start(&w, &o);
    I32 matches = 0;
    for (const U8 *s = w.s; s < w.send;) {
        bool whole;
        const STRLEN n = S_char_len(s, w.send, &whole);
        const UV uv = whole ? Zorv_swash_fetch(w.swash, s, true) : w.none;
        const U8 *const here = s;
        s += n;
        if (uv < w.none || uv == w.none + 1) {
            const UV out = uv < w.none ? uv : w.final;
            matches++;
            if (!o.buf)
                S_out_room(&o, s, uniskip(out), worker, 384);
            S_out_char(&o, out);
        } else if (uv == w.none) {
            S_out_copy(&o, here, n);
        }
        if (o.buf)
            S_out_room(&o, s, 0, worker, 384);
    }
    S_swash_finish(sv, &w, &o);
    return matches;
}

I32 S_do_trans_complex_utf8(SV *sv) {
    static const char worker[] = "do_trans_complex_utf8";
    const U8 priv = ZV_op->op_private;
    const bool del = priv & OPpTRANS_DELETE;
    const bool squash = priv & OPpTRANS_SQUASH;
    const int line = squash ? 526 : 580;
    swash_walk w;
    S_swash_start(sv, &w);
    swash_out o;
    S_out_start(&w, &o);
    I32 matches = 0;
    bool have_prev = false; // the previous written replacement of a squash run
    UV prev = 0;
    for (const U8 *s = w.s; s < w.send;) {
        bool whole;
        const STRLEN n = S_char_len(s, w.send, &whole);
        const UV uv = whole ? Zorv_swash_fetch(w.swash, s, true) : w.none;
        const U8 *const here = s;
        s += n;
        if (o.buf)
            S_out_room(&o, here, 0, worker, line);
        if (uv == w.none) {
            S_out_copy(&o, here, n);
            have_prev = false;
            continue;
        }
        matches++;
        UV out;
        if (uv < w.none) {
            out = uv;
        } else if (uv == w.none + 1 && !del) {
            if (!squash || w.havefinal) {
                out = w.final;
            } else {
                // No final character: a squash run keeps these as they are.
                STRLEN ulen;
                const UV u = S_decode(here, w.send, &ulen, S_decode_flags());
                if (!have_prev || u != prev) {
                    S_out_copy(&o, here, n);
                    have_prev = true;
                    prev = u;
                }
                continue;
            }
        } else {
            continue; // deleted: a squash run goes on
        }
        if (squash && have_prev && out == prev)
            continue;
        if (!o.buf)
            S_out_room(&o, s, uniskip(out), worker, line);
        S_out_char(&o, out);
        have_prev = true;
        prev = out;
    }
    S_swash_finish(sv, &w, &o);
    return matches;
}

} // namespace

extern "C" {

I32 Zorv_do_trans(SV *sv) {
    const U8 priv = ZV_op->op_private;
    if (SvREADONLY(sv) && !(priv & OPpTRANS_IDENTICAL)) {
        if (SvIsSHAREDKEY(sv))
            Zorv_sv_force_normal_flags(sv, 0);
        if (SvREADONLY(sv))
            Zorv_croak("%s", ZV_no_modify);
    }
    STRLEN len;
    if (SvPOK(sv))
        len = SvCUR(sv);
    else
        (void)Zorv_sv_2pv_flags(sv, &len, SVopt_GET_MAGIC);
    if (!len)
        return 0;
    if (!(priv & OPpTRANS_IDENTICAL)) {
        if (!SvPOKp(sv))
            (void)Zorv_sv_pvn_force_flags(sv, &len, SVopt_GET_MAGIC);
        SvPOK_only_UTF8(sv);
    }
    const bool swash = priv & (OPpTRANS_FROM_UTF | OPpTRANS_TO_UTF);
    switch (priv & S_WORKER_BITS) {
    case 0:
        return swash ? S_do_trans_simple_utf8(sv) : S_do_trans_simple(sv);
    case OPpTRANS_IDENTICAL:
    case OPpTRANS_IDENTICAL | OPpTRANS_COMPLEMENT:
        return swash ? S_do_trans_count_utf8(sv) : S_do_trans_count(sv);
    default:
        return swash ? S_do_trans_complex_utf8(sv) : S_do_trans_complex(sv);
    }
}

} // extern "C"

namespace {

// The subject of tr/// taken off the stack (or found), translated; its count.
I32 S_trans_subject_count(const OP *op) {
    SV **sp = ZV_stack_sp;
    SV *sv;
    if (op->op_flags & OPf_STACKED) {
        sv = *sp--;
    } else if (op->op_private & OPpTARGET_MY) {
        sv = PAD_SV(op->op_targ);
    } else {
        sv = GvSVn(ZV_defgv);
    }
    ZV_stack_sp = sp;
    return Zorv_do_trans(sv);
}

} // namespace

extern "C" {

OP *Zorv_pp_trans(void) {
    OP *const op = ZV_op;
    const I32 count = S_trans_subject_count(op);
    SV *targ = Zorv_sv_newmortal();
    Zorv_sv_setiv(targ, count);
    set_magic(targ);
    SV **sp = extend_arg_stack(ZV_stack_sp, 1);
    *++sp = targ;
    ZV_stack_sp = sp;
    return op->op_next;
}

// tr/// whose count only decides a condition (the next op tests its truth
// and drops it), chosen by the peephole pass: the truth, with no new value
// made for the count.
OP *Zorv_pp_trans_truth(void) {
    OP *const op = ZV_op;
    const I32 count = S_trans_subject_count(op);
    SV **sp = extend_arg_stack(ZV_stack_sp, 1);
    *++sp = count ? &ZV_sv_yes : &ZV_sv_no;
    ZV_stack_sp = sp;
    return op->op_next;
}

} // extern "C"
