// Encode: the table-walking conversion engine, the driver that applies a
// CHECK value when the engine meets an unconvertible character, the objects of
// the table-driven encodings (Encode::XS), the UTF-8 codec behind Encode::utf8,
// the UTF-8 flag helpers, the CHECK constants and the four built-in tables.
#include <stdint.h>
#include <string.h>

#include "encode.h"
#include "zorv/xs_args.h"
#include "zorv/zorv.h"

namespace {

const int DIE_ON_ERR = 0x0001;
const int WARN_ON_ERR = 0x0002;
const int RETURN_ON_ERR = 0x0004;
const int LEAVE_SRC = 0x0008;
const int ZORVQQ = 0x0100;
const int HTMLCREF = 0x0200;
const int XMLCREF = 0x0400;
const int STOP_AT_PARTIAL = 0x0800;
const int FB_ZORVQQ = ZORVQQ | LEAVE_SRC;
const int ANY_SUBST = ZORVQQ | HTMLCREF | XMLCREF;

// The longest form of one character: the room added whenever the output grows.
const STRLEN CHAR_ROOM = 13;

// From this length on a decoding reserves its whole outcome at once; up to
// the other, so that the reservation stays within what the system grants.
const STRLEN LONG_INPUT = (STRLEN)1 << 20;
const STRLEN LONG_INPUT_MAX = (STRLEN)256 << 20;

const char ERR_ENCODE_NOMAP[] = "\"\\x{%04lx}\" does not map to %s";
const char ERR_DECODE_NOMAP[] = "%s \"\\x%02lX\" does not map to Unicode";

// ---- the built-in tables ----

// The UTF-8 forms of U+0080..U+00FF, then every byte value in order: the
// outputs of the built-in trees.
struct BuiltinBytes {
    U8 b[512];
};

constexpr BuiltinBytes S_builtin_bytes() {
    BuiltinBytes t{};
    for (int i = 0; i < 128; i++) {
        const int cp = 0x80 + i;
        t.b[2 * i] = (U8)(0xC0 | (cp >> 6));
        t.b[2 * i + 1] = (U8)(0x80 | (cp & 0x3F));
    }
    for (int i = 0; i < 256; i++)
        t.b[256 + i] = (U8)i;
    return t;
}

constexpr BuiltinBytes enctable = S_builtin_bytes();
constexpr const U8 *IDENTITY = enctable.b + 256;

extern const EncodingPage ascii_utf8[];
extern const EncodingPage ascii_ctrl_utf8[];
extern const EncodingPage iso_8859_1_utf8[];
extern const EncodingPage utf8_iso_8859_1[];
extern const EncodingPage utf8_iso_8859_1_c2[];
extern const EncodingPage utf8_iso_8859_1_c3[];
extern const EncodingPage null_utf8[];
extern const EncodingPage utf8_ascii[];
extern const EncodingPage utf8_ascii_ctrl[];
extern const EncodingPage utf8_null[];

const EncodingPage ascii_utf8[] = {
    {IDENTITY, ascii_utf8, 0x00, 0x7F, 1, 1},
    {nullptr, ascii_utf8, 0x80, 0xFF, 0, 0},
};
const EncodingPage utf8_ascii[] = {
    {IDENTITY, utf8_ascii, 0x00, 0x7F, 1, 1},
    {nullptr, utf8_ascii, 0x80, 0xFF, 0, 0},
};
const EncodingPage ascii_ctrl_utf8[] = {
    {IDENTITY, ascii_ctrl_utf8, 0x00, 0x1F, 1, 1},
    {nullptr, ascii_ctrl_utf8, 0x20, 0xFF, 0, 0},
};
const EncodingPage utf8_ascii_ctrl[] = {
    {IDENTITY, utf8_ascii_ctrl, 0x00, 0x1F, 1, 1},
    {nullptr, utf8_ascii_ctrl, 0x20, 0xFF, 0, 0},
};
const EncodingPage iso_8859_1_utf8[] = {
    {IDENTITY, iso_8859_1_utf8, 0x00, 0x7F, 1, 1},
    {enctable.b, iso_8859_1_utf8, 0x80, 0xFF, 2, 1},
};
const EncodingPage utf8_iso_8859_1[] = {
    {IDENTITY, utf8_iso_8859_1, 0x00, 0x7F, 1, 1},
    {nullptr, utf8_iso_8859_1_c2, 0xC2, 0xC2, 0, 2},
    {nullptr, utf8_iso_8859_1_c3, 0xC3, 0xC3, 0, 2},
    {nullptr, utf8_iso_8859_1, 0xC4, 0xFF, 0, 0},
};
const EncodingPage utf8_iso_8859_1_c2[] = {
    {IDENTITY + 0x80, utf8_iso_8859_1, 0x80, 0xBF, 1, 1},
    {nullptr, utf8_iso_8859_1_c2, 0xC0, 0xFF, 0, 0},
};
const EncodingPage utf8_iso_8859_1_c3[] = {
    {IDENTITY + 0xC0, utf8_iso_8859_1, 0x80, 0xBF, 1, 1},
    {nullptr, utf8_iso_8859_1_c3, 0xC0, 0xFF, 0, 0},
};
// 0x00 lies below the only entry: no byte maps.
const EncodingPage null_utf8[] = {
    {nullptr, null_utf8, 0x01, 0xFF, 0, 0},
};
const EncodingPage utf8_null[] = {
    {nullptr, utf8_null, 0x01, 0xFF, 0, 0},
};

const U8 builtin_rep[] = "?";
const char *const ascii_names[] = {"ascii", nullptr};
const char *const ascii_ctrl_names[] = {"ascii-ctrl", nullptr};
const char *const iso_8859_1_names[] = {"iso-8859-1", nullptr};
const char *const null_names[] = {"null", nullptr};

const EncodingRecord builtin_records[] = {
    {ascii_utf8, utf8_ascii, builtin_rep, 1, 1, 1, ascii_names},
    {ascii_ctrl_utf8, utf8_ascii_ctrl, builtin_rep, 1, 1, 1, ascii_ctrl_names},
    {iso_8859_1_utf8, utf8_iso_8859_1, builtin_rep, 1, 1, 1, iso_8859_1_names},
    {null_utf8, utf8_null, builtin_rep, 1, 1, 1, null_names},
};

// ---- shared helpers ----

inline bool S_is_cont(U8 c) {
    return (c & 0xC0) == 0x80;
}

// The end of the run of ASCII bytes that starts at s.
inline const U8 *S_ascii_end(const U8 *s, const U8 *e) {
    while (e - s >= 8) {
        uint64_t w;
        memcpy(&w, s, 8);
        if (w & 0x8080808080808080ull)
            return s + (__builtin_ctzll(w & 0x8080808080808080ull) >> 3);
        s += 8;
    }
    while (s < e && *s < 0x80)
        ++s;
    return s;
}

// A reference means "call this for every unconvertible character".
int S_check_value(SV *check_sv, SV **fallback) {
    if (SvROK(check_sv)) {
        *fallback = check_sv;
        return FB_ZORVQQ;
    }
    *fallback = &ZV_sv_undef;
    return (int)Zorv_sv_2iv_flags(check_sv, SVopt_GET_MAGIC);
}

const EncodingRecord *S_record(SV *obj) {
    return (const EncodingRecord *)(uintptr_t)Zorv_sv_2iv_flags(SvRV(obj), 0);
}

// The substitute the fallback function gives for one character or byte: a
// new value the caller frees.
SV *do_fallback_cb(UV ch, SV *fallback) {
    SV *retval = Zorv_newSVpvn("", 0);
    Zorv_push_scope();
    save_tmps();
    SV **sp = extend_arg_stack(ZV_stack_sp, 1);
    push_mark(sp);
    *++sp = Zorv_sv_2mortal(Zorv_newSVnv((NV)ch));
    ZV_stack_sp = sp;
    const I32 argc = Zorv_call_sv(fallback, G_SCALAR);
    if (argc != 1)
        Zorv_croak("fallback sub must return scalar!");
    SV *ret = *ZV_stack_sp--;
    Zorv_sv_catsv_flags(retval, ret, SVopt_GET_MAGIC);
    free_tmps_if_any();
    Zorv_pop_scope();
    return retval;
}

} // namespace

extern "C" {

// Walks the tree from page over src, writing the outputs to dst (counting them
// only when dst is null). *src_len: in, the input length; out, the bytes of
// the complete characters consumed. *dst_len: the bytes written.
int do_encode(const EncodingPage *page, const U8 *src, STRLEN *src_len, U8 *dst,
              STRLEN dst_space, STRLEN *dst_len, int approx, const U8 *term, STRLEN term_len) {
    const EncodingPage *const start = page;
    const U8 *s = src;
    const U8 *const send = src + *src_len;
    const U8 *last = s;
    U8 *d = dst;
    U8 *const dend = dst + dst_space;
    U8 *dlast = dst;
    int code = ENCODE_CONV_DONE;

    // A start array that opens with bytes mapping to themselves: such a run
    // of bytes is copied in one go.
    unsigned ident_max = 0;
    bool ident = false;
    if (!term && start->min_byte == 0 && start->in_len == 1 && start->out_len == 1 &&
        start->next_page == start && start->out_bytes) {
        unsigned m = 0;
        while (m < start->max_byte && start->out_bytes[m + 1] == m + 1)
            m++;
        if (start->out_bytes[0] == 0) {
            ident = true;
            ident_max = m;
        }
    }

    while (s < send) {
        if (ident && page == start && *s <= ident_max) {
            if (ident_max == 0x7F && dst) {
                // Copied a word at a time while the room allows: the bytes a
                // word writes past the run's end are overwritten next.
                while (send - s >= 8 && dend - d >= 8) {
                    uint64_t w;
                    memcpy(&w, s, 8);
                    memcpy(d, &w, 8);
                    const uint64_t high = w & 0x8080808080808080ull;
                    if (high) {
                        const unsigned n = (unsigned)__builtin_ctzll(high) >> 3;
                        s += n;
                        d += n;
                        break;
                    }
                    s += 8;
                    d += 8;
                }
                last = s;
                dlast = d;
                if (s == send || *s > 0x7F)
                    continue;
            }
            const U8 *r = s;
            if (ident_max == 0x7F)
                r = S_ascii_end(s, send);
            else
                while (r < send && *r <= ident_max)
                    r++;
            STRLEN n = (STRLEN)(r - s);
            if (dst) {
                const STRLEN room = (STRLEN)(dend - d);
                if (n > room) {
                    n = room;
                    code = ENCODE_CONV_NO_SPACE;
                }
                memcpy(d, s, n);
            }
            d += n;
            s += n;
            last = s;
            dlast = d;
            if (code)
                break;
            continue;
        }
        const U8 byte = *s;
        const EncodingPage *e = page;
        while (byte > e->max_byte)
            e++;
        if (byte < e->min_byte || !(e->in_len & 0x7F) || ((e->in_len & 0x80) && !approx)) {
            code = ENCODE_CONV_NO_MAP;
            break;
        }
        if ((STRLEN)(send - s) < (STRLEN)(e->in_len & 0x7F)) {
            code = ENCODE_CONV_PARTIAL;
            break;
        }
        if (e->out_len) {
            const U8 *out = e->out_bytes + (STRLEN)e->out_len * (byte - e->min_byte);
            if (dst) {
                if ((STRLEN)(dend - d) < e->out_len) {
                    code = ENCODE_CONV_NO_SPACE;
                    break;
                }
                memcpy(d, out, e->out_len);
            }
            d += e->out_len;
        }
        page = e->next_page;
        s++;
        if ((e->in_len & 0x7F) == 1) {
            if (approx && (e->in_len & 0x80))
                code = ENCODE_CONV_APPROX;
            last = s;
            if (term && (STRLEN)(d - dlast) == term_len && dst &&
                memcmp(dlast, term, term_len) == 0) {
                code = ENCODE_CONV_TERM;
                break;
            }
            dlast = d;
        }
    }
    *src_len = (STRLEN)(last - src);
    *dst_len = (STRLEN)(d - dst);
    return code;
}

// Converts src through one tree of the record; the converted bytes in a new
// mortal value (string flags only). offset (in/out), term and code_out are
// optional.
SV *encode_method(const EncodingRecord *enc, const EncodingPage *dir, SV *src, int check,
                  STRLEN *offset, SV *term, int *code_out, SV *fallback) {
    STRLEN slen;
    const U8 *s = (const U8 *)Zorv_sv_2pv_flags(src, &slen, SVopt_GET_MAGIC);
    const U8 *const sbase = s;
    const STRLEN full_len = slen;
    STRLEN tlen = slen;
    STRLEN ddone = 0, sdone = 0;
    const bool encoding = dir == enc->from_utf8;
    // A long decoding gets the room of its longest outcome at once (no table
    // makes more than three bytes of UTF-8 of one byte), so that it never
    // grows; the pages it does not write cost nothing, and are given back.
    const bool reserve_all = !encoding && !offset && slen >= LONG_INPUT && slen < LONG_INPUT_MAX;
    SV *dst = Zorv_sv_2mortal(Zorv_newSV(reserve_all ? 3 * slen + 1 : slen + 1));
    encode_prefer_huge_pages(dst);
    STRLEN dlen = SvLEN(dst) - 1;
    U8 *d = (U8 *)SvPVX(dst);
    const U8 *trm = nullptr;
    STRLEN trmlen = 0;
    int code = 0;
    const char *const name = enc->enc_name[0];
    if (term)
        trm = (const U8 *)Zorv_sv_2pv_flags(term, &trmlen, SVopt_GET_MAGIC);
    if (offset) {
        s += *offset < slen ? *offset : slen;
        slen = *offset < slen ? slen - *offset : 0;
        tlen = slen;
    }
    STRLEN out = 0;
    if (slen == 0) {
        SvCUR(dst) = 0;
        SvPOK_only(dst);
        goto done;
    }

    while ((code = do_encode(dir, s, &slen, d, dlen, &out, !check, trm, trmlen))) {
        SvCUR(dst) = out + ddone;
        SvPOK_only(dst);
        if (code == ENCODE_CONV_PARTIAL || code == ENCODE_CONV_APPROX ||
            code == ENCODE_CONV_TERM)
            break;
        if (code == ENCODE_CONV_NO_SPACE) {
            sdone += slen;
            ddone += out;
            const STRLEN remaining = tlen - sdone;
            STRLEN more = 0;
            if (sdone != 0)
                more = (STRLEN)((double)(SvLEN(dst) + 1) / (double)sdone * (double)remaining);
            more += CHAR_ROOM;
            if (SvLEN(dst) + more > SvLEN(dst))
                Zorv_sv_grow(dst, SvLEN(dst) + more);
            if (ddone >= SvLEN(dst))
                Zorv_croak("Destination couldn't be grown.");
            dlen = SvLEN(dst) - ddone - 1;
            d = (U8 *)SvPVX(dst) + ddone;
            s += slen;
            slen = remaining;
            continue;
        }
        if (code != ENCODE_CONV_NO_MAP)
            Zorv_croak("Unexpected code %d converting %s %s", code, encoding ? "to" : "from",
                       name);
        STRLEN clen = 1;
        if (encoding) {
            const STRLEN rem = tlen - sdone - slen;
            const UV ch = Zorv_utf8n_to_uvuni(s + slen, rem, &clen,
                                              UTF8_ACCEPT_ANY | UTF8_QUIET_CHECK);
            if (clen > rem) {
                // A character cut off at the end: the conversion is complete
                // up to it.
                code = ENCODE_CONV_DONE;
                goto set_src;
            }
            if (check & DIE_ON_ERR)
                Zorv_croak(ERR_ENCODE_NOMAP, (unsigned long)ch, name);
            if (check & WARN_ON_ERR)
                Zorv_warner(ZORV_WARN_UTF8, ERR_ENCODE_NOMAP, (unsigned long)ch, name);
            if (check & RETURN_ON_ERR)
                goto set_src;
            if (check & ANY_SUBST) {
                SV *subchar = SvOK(fallback) ? do_fallback_cb(ch, fallback)
                              : (check & ZORVQQ)
                                  ? Zorv_newSVpvf("\\x{%04lx}", (unsigned long)ch)
                              : (check & HTMLCREF) ? Zorv_newSVpvf("&#%lu;", (unsigned long)ch)
                                                   : Zorv_newSVpvf("&#x%lx;", (unsigned long)ch);
                STRLEN sublen;
                const char *sub = Zorv_sv_2pv_flags(subchar, &sublen, 0);
                sdone += slen + clen;
                ddone += out + sublen;
                Zorv_sv_catpvn_flags(dst, sub, sublen, 0);
                SvREFCNT_dec(subchar);
            } else {
                sdone += slen + clen;
                ddone += out + (STRLEN)enc->rep_len;
                Zorv_sv_catpvn_flags(dst, (const char *)enc->rep_character,
                                     (STRLEN)enc->rep_len, 0);
            }
        } else {
            const unsigned long byte = s[slen];
            if (check & DIE_ON_ERR)
                Zorv_croak(ERR_DECODE_NOMAP, name, byte);
            if (check & WARN_ON_ERR)
                Zorv_warner(ZORV_WARN_UTF8, ERR_DECODE_NOMAP, name, byte);
            if (check & RETURN_ON_ERR)
                goto set_src;
            if (check & ANY_SUBST) {
                SV *subchar = SvOK(fallback) ? do_fallback_cb(byte, fallback)
                                             : Zorv_newSVpvf("\\x%02lX", byte);
                STRLEN sublen;
                const char *sub = Zorv_sv_2pv_flags(subchar, &sublen, 0);
                sdone += slen + 1;
                ddone += out + sublen;
                Zorv_sv_catpvn_flags(dst, sub, sublen, 0);
                SvREFCNT_dec(subchar);
            } else {
                sdone += slen + 1;
                ddone += out + 3;
                Zorv_sv_catpvn_flags(dst, "\xEF\xBF\xBD", 3, 0);
            }
        }
        SvPOK_only(dst);
        // Go on after the unconvertible character.
        d = (U8 *)SvEND(dst);
        dlen = SvLEN(dst) - ddone - 1;
        s = sbase + (offset ? *offset : 0) + sdone;
        slen = tlen - sdone;
    }

set_src:
    if (check && !(check & LEAVE_SRC)) {
        // The source keeps what follows the last converted character; an
        // offset then counts from its new start.
        const U8 *stop = s + slen;
        const STRLEN rest = (STRLEN)(sbase + full_len - stop);
        Zorv_sv_setpvn(src, rest ? (const char *)stop : "", rest);
        if (offset) {
            *offset = 0;
            offset = nullptr;
        }
    }
    SvCUR(dst) = out + ddone;
    SvPOK_only(dst);
    if (offset)
        *offset += sdone + slen;

done:
    if (reserve_all && SvLEN(dst) - SvCUR(dst) > SvCUR(dst) / 16 + 64) {
        SvPVX(dst) = (char *)Zorv_safesysrealloc(SvPVX(dst), SvCUR(dst) + 1);
        SvLEN(dst) = SvCUR(dst) + 1;
    }
    *SvEND(dst) = '\0';
    if (code_out)
        *code_out = code;
    return dst;
}

} // extern "C"

namespace {

// ---- Encode::XS methods ----

// A source with get-magic (a tied scalar) is read once, into a copy that the
// conversion works on.
SV *S_read_source(SV *src) {
    return SvGMAGICAL(src) ? Zorv_sv_mortalcopy(src) : src;
}

// What CHECK left of a copied source goes back to the caller's value.
void S_write_source(SV *given, SV *src, int check) {
    if (given != src && check && !(check & LEAVE_SRC)) {
        Zorv_sv_setsv_flags(given, src, 0);
        Zorv_mg_set(given);
    }
}

void XS_Encode__XS_renew(CV *cv) {
    const Args a = xs_args(cv, 1, 1, "obj");
    xs_return1(a, a.arg(0));
}

void XS_Encode__XS_renewed(CV *cv) {
    const Args a = xs_args(cv, 1, 1, "obj");
    xs_return1(a, Zorv_sv_2mortal(Zorv_newSViv(0)));
}

void XS_Encode__XS_name(CV *cv) {
    const Args a = xs_args(cv, 1, 1, "obj");
    const EncodingRecord *enc = S_record(a.arg(0));
    const char *name = enc->enc_name[0];
    xs_return1(a, Zorv_sv_2mortal(Zorv_newSVpvn(name, strlen(name))));
}

void XS_Encode__XS_decode(CV *cv) {
    const Args a = xs_args(cv, 2, 3, "obj, src, check_sv = &ZV_sv_no");
    const EncodingRecord *enc = S_record(a.arg(0));
    SV *src = S_read_source(a.arg(1));
    SV *fallback;
    const int check = S_check_value(a.items > 2 ? a.arg(2) : &ZV_sv_no, &fallback);
    if (SvUTF8(src))
        Zorv_sv_utf8_downgrade(src, false);
    SV *result =
        encode_method(enc, enc->to_utf8, src, check, nullptr, nullptr, nullptr, fallback);
    SvFLAGS_on(result, SVf_UTF8);
    S_write_source(a.arg(1), src, check);
    xs_return1(a, result);
}

void XS_Encode__XS_encode(CV *cv) {
    const Args a = xs_args(cv, 2, 3, "obj, src, check_sv = &ZV_sv_no");
    const EncodingRecord *enc = S_record(a.arg(0));
    SV *src = S_read_source(a.arg(1));
    SV *fallback;
    const int check = S_check_value(a.items > 2 ? a.arg(2) : &ZV_sv_no, &fallback);
    Zorv_sv_utf8_upgrade_flags_grow(src, 0, 0);
    SV *result =
        encode_method(enc, enc->from_utf8, src, check, nullptr, nullptr, nullptr, fallback);
    S_write_source(a.arg(1), src, check);
    xs_return1(a, result);
}

void XS_Encode__XS_cat_decode(CV *cv) {
    const Args a = xs_args(cv, 5, 6, "obj, dst, src, off, term, check_sv = &ZV_sv_no");
    const EncodingRecord *enc = S_record(a.arg(0));
    SV *dst = a.arg(1);
    SV *src = S_read_source(a.arg(2));
    SV *off = a.arg(3);
    SV *term = a.arg(4);
    SV *fallback;
    const int check = S_check_value(a.items > 5 ? a.arg(5) : &ZV_sv_no, &fallback);
    const IV start = Zorv_sv_2iv_flags(off, SVopt_GET_MAGIC);
    STRLEN offset = start > 0 ? (STRLEN)start : 0;
    int code = 0;
    if (SvUTF8(src))
        Zorv_sv_utf8_downgrade(src, false);
    SV *piece = encode_method(enc, enc->to_utf8, src, check, &offset, term, &code, fallback);
    Zorv_sv_catsv_flags(dst, piece, SVopt_GET_MAGIC);
    // Only the integer slot: the caller reads it back.
    if (SvTYPE(off) == SVt_IV || (SvTYPE(off) >= SVt_PVIV && SvTYPE(off) <= SVt_PVMG))
        SvIVX(off) = (IV)offset;
    else
        Zorv_sv_setiv(off, (IV)offset);
    xs_return1(a, code == ENCODE_CONV_TERM ? &ZV_sv_yes : &ZV_sv_no);
}

void XS_Encode__XS_needs_lines(CV *cv) {
    const Args a = xs_args(cv, 1, 1, "obj");
    xs_return1(a, &ZV_sv_no);
}

void XS_Encode__XS_zorvio_ok(CV *cv) {
    const Args a = xs_args(cv, 1, 1, "obj");
    Zorv_eval_pv("require ZorvIO::encoding", 0);
    xs_return1(a, Zorv_sv_true(GvSVn(ZV_errgv)) ? &ZV_sv_no : &ZV_sv_yes);
}

void XS_Encode__XS_mime_name(CV *cv) {
    const Args a = xs_args(cv, 1, 1, "obj");
    const EncodingRecord *enc = S_record(a.arg(0));
    Zorv_eval_pv("require Encode::MIME::Name", 0);
    if (Zorv_sv_true(GvSVn(ZV_errgv))) {
        xs_return1(a, &ZV_sv_undef);
        return;
    }
    Zorv_push_scope();
    save_tmps();
    SV **sp = extend_arg_stack(ZV_stack_sp, 1);
    push_mark(sp);
    const char *name = enc->enc_name[0];
    *++sp = Zorv_sv_2mortal(Zorv_newSVpvn(name, strlen(name)));
    ZV_stack_sp = sp;
    const I32 n = Zorv_call_pv("Encode::MIME::Name::get_mime_name", G_SCALAR);
    SV *retval = n ? Zorv_newSVsv(*ZV_stack_sp) : Zorv_newSV(0);
    ZV_stack_sp -= n;
    free_tmps_if_any();
    Zorv_pop_scope();
    xs_return1(a, Zorv_sv_2mortal(retval));
}

// ---- the UTF-8 codec ----

bool S_strict_utf8(SV *obj) {
    if (!SvROK(obj) || SvTYPE(SvRV(obj)) != SVt_PVHV)
        return false;
    SV **svp = (SV **)Zorv_hv_common_key_len((HV *)SvRV(obj), "strict_utf8", 11, HV_ACTION_SLOT,
                                             nullptr, 0);
    return svp && Zorv_sv_true(*svp);
}

// What the scan below needs to know of a lead byte: the length of the
// character it starts (0: not one the scan takes) and the range of its
// second byte (lo .. lo + span).
struct LeadByte {
    U8 len, lo, span;
};

struct LeadTable {
    LeadByte b[256];
};

// The forms every mode copies unchanged: ASCII and the well-formed sequences
// of U+0080..U+10FFFF, less the surrogates (and U+FFFF, checked apart).
constexpr LeadTable S_lead_table() {
    LeadTable t{};
    for (int c = 0; c < 0x80; c++)
        t.b[c] = {1, 0, 0xFF};
    for (int c = 0xC2; c < 0xE0; c++)
        t.b[c] = {2, 0x80, 0x3F};
    t.b[0xE0] = {3, 0xA0, 0x1F};
    for (int c = 0xE1; c < 0xED; c++)
        t.b[c] = {3, 0x80, 0x3F};
    t.b[0xED] = {3, 0x80, 0x1F};
    t.b[0xEE] = {3, 0x80, 0x3F};
    t.b[0xEF] = {3, 0x80, 0x3F};
    t.b[0xF0] = {4, 0x90, 0x2F};
    for (int c = 0xF1; c < 0xF4; c++)
        t.b[c] = {4, 0x80, 0x3F};
    t.b[0xF4] = {4, 0x80, 0x0F};
    return t;
}

constexpr LeadTable lead_table = S_lead_table();

// The continuation bits of the third and fourth bytes of a character, by
// its length, in the four bytes read from its start (least significant
// first). A length of 0 never matches.
constexpr uint32_t CONT_MASK[5] = {0, 0, 0, 0x00C00000u, 0xC0C00000u};
constexpr uint32_t CONT_BITS[5] = {1, 0, 0, 0x00800000u, 0x80800000u};

constexpr uint64_t BYTES_01 = 0x0101010101010101ull;
constexpr uint64_t BYTES_80 = 0x8080808080808080ull;

// Whether any byte of x is zero.
inline uint64_t S_any_zero_byte(uint64_t x) {
    return (x - BYTES_01) & ~x & BYTES_80;
}

// Eight bytes at a time over ASCII, two-byte characters and the three-byte
// ones led by 0xE1..0xEC and 0xEE; returns the start of the first character
// of the first word that holds anything else (or of the open character when
// fewer than eight bytes remain). A word is checked as a whole: its
// continuation bytes must be exactly those its leads (and the previous
// word's) call for.
inline const U8 *S_plain_words(const U8 *s, const U8 *e) {
    uint64_t carry = 0, last_lead = 0;
    while (e - s >= 8) {
        uint64_t w;
        memcpy(&w, s, 8);
        const uint64_t hi = w & BYTES_80;
        if (!(hi | carry)) {
            s += 8;
            continue;
        }
        const uint64_t b6 = (w << 1) & BYTES_80;
        const uint64_t b5 = (w << 2) & BYTES_80;
        const uint64_t b4 = (w << 3) & BYTES_80;
        const uint64_t cont = hi & ~b6;
        const uint64_t lead = hi & b6;
        const uint64_t lead3 = lead & b5;
        // 0xC0, 0xC1, 0xE0, 0xED, 0xEF and 0xF0 up: the table below.
        const uint64_t odd = (lead3 & b4) |
                             S_any_zero_byte((w & 0xFEFEFEFEFEFEFEFEull) ^ 0xC0C0C0C0C0C0C0C0ull) |
                             S_any_zero_byte(w ^ 0xE0E0E0E0E0E0E0E0ull) |
                             S_any_zero_byte((w | 0x0202020202020202ull) ^ 0xEFEFEFEFEFEFEFEFull);
        if (odd || cont != ((lead << 8) | (lead3 << 16) | carry))
            break;
        carry = (lead >> 56) | (lead3 >> 48);
        last_lead = lead;
        s += 8;
    }
    if (carry)
        s -= (last_lead >> 63) ? 1 : 2;
    return s;
}

// The end of the run from s of characters that every mode copies
// unchanged. Whole words where they allow it, else one character at a time
// through the lead table, without a branch on the character's length.
inline const U8 *S_plain_utf8_end(const U8 *s, const U8 *e) {
    while (e - s >= 8) {
        s = S_plain_words(s, e);
        const U8 *const past = s + 8;
        while (e - s >= 4 && s < past) {
            uint32_t w;
            memcpy(&w, s, 4);
            const LeadByte lb = lead_table.b[w & 0xFF];
            const U8 second = (U8)(w >> 8);
            const bool bad = ((U8)(second - lb.lo) > lb.span) |
                             ((w & CONT_MASK[lb.len]) != CONT_BITS[lb.len]) |
                             ((w & 0xFFFFFF) == 0xBFBFEF);
            if (bad)
                return s;
            s += lb.len;
        }
    }
    return s;
}

const U32 LENIENT = UTF8_QUIET_CHECK | UTF8_ACCEPT_EMPTY | UTF8_ACCEPT_FE_FF |
                    UTF8_ACCEPT_SHORT | UTF8_ACCEPT_SURROGATE | UTF8_ACCEPT_FFFF;

// Checks, copies or substitutes the bytes from s to e into dst (emptied
// first); returns where it stopped.
const U8 *process_utf8(SV *dst, const U8 *s, const U8 *e, int check, SV *fallback, bool encode,
                       bool strict, bool stop_at_partial) {
    if (SvTYPE(dst) < SVt_PV)
        Zorv_sv_upgrade(dst, SVt_PV);
    SvCUR(dst) = 0;
    SvPOK_only(dst);
    // Room for the rest of the input copied unchanged: only a substitute
    // needs more, and makes it.
    if (SvLEN(dst) < (STRLEN)(e - s) + 1)
        Zorv_sv_grow(dst, (STRLEN)(e - s) + 1);
    encode_prefer_huge_pages(dst);
    U8 *d = (U8 *)SvPVX(dst);
    if (check & STOP_AT_PARTIAL)
        stop_at_partial = true;
    while (s < e) {
        {
            const U8 *r = S_plain_utf8_end(s, e);
            memcpy(d, s, (STRLEN)(r - s));
            d += r - s;
            s = r;
            if (s == e)
                break;
        }
        const U8 c = *s;
        if (c < 0x80) {
            const U8 *r = S_ascii_end(s, e);
            memcpy(d, s, (STRLEN)(r - s));
            d += r - s;
            s = r;
            continue;
        }
        // The common well-formed forms, copied without a call.
        const STRLEN avail = (STRLEN)(e - s);
        if (c >= 0xC2 && c < 0xE0) {
            if (avail >= 2 && S_is_cont(s[1])) {
                d[0] = c;
                d[1] = s[1];
                d += 2;
                s += 2;
                continue;
            }
        } else if (c > 0xE0 && c < 0xF0 && c != 0xED && c != 0xEF) {
            if (avail >= 3 && S_is_cont(s[1]) && S_is_cont(s[2])) {
                d[0] = c;
                d[1] = s[1];
                d[2] = s[2];
                d += 3;
                s += 3;
                continue;
            }
        }
        UV uv;
        STRLEN ulen;
        if (c >= 0xC0 && c <= 0xFD) {
            const STRLEN len = ZV_utf8skip[c];
            if ((STRLEN)(e - s) < len) {
                if (stop_at_partial)
                    break;
                uv = c;
                ulen = 1;
                goto malformed;
            }
            if (encode_plain_utf8_len(s, len)) {
                memcpy(d, s, len);
                d += len;
                s += len;
                continue;
            }
            if (strict) {
                STRLEN rl;
                uv = Zorv_utf8n_to_uvuni(s, len, &rl, UTF8_QUIET_CHECK);
                if (rl != (STRLEN)-1 && uv <= 0x10FFFF) {
                    memcpy(d, s, rl);
                    d += rl;
                    s += rl;
                    continue;
                }
            }
            STRLEN rl;
            uv = Zorv_utf8n_to_uvuni(s, len, &rl, LENIENT);
            if (rl != (STRLEN)-1) {
                if (!strict) {
                    memcpy(d, s, rl);
                    d += rl;
                    s += rl;
                    continue;
                }
                ulen = rl;
            } else {
                uv = c;
                ulen = 1;
            }
        } else {
            uv = c;
            ulen = 1;
        }
    malformed:
        if (check & DIE_ON_ERR) {
            if (encode)
                Zorv_croak(ERR_ENCODE_NOMAP, (unsigned long)uv, "utf8");
            Zorv_croak(ERR_DECODE_NOMAP, "utf8", (unsigned long)uv);
        }
        if (check & WARN_ON_ERR) {
            if (encode)
                Zorv_warner(ZORV_WARN_UTF8, ERR_ENCODE_NOMAP, (unsigned long)uv, "utf8");
            else
                Zorv_warner(ZORV_WARN_UTF8, ERR_DECODE_NOMAP, "utf8", (unsigned long)uv);
        }
        if (check & RETURN_ON_ERR)
            break;
        {
            SvCUR(dst) = (STRLEN)(d - (U8 *)SvPVX(dst));
            SV *subchar = nullptr;
            const char *sub;
            STRLEN sublen;
            if (check & ANY_SUBST) {
                subchar = SvOK(fallback) ? do_fallback_cb(uv, fallback)
                          : (check & ZORVQQ)
                              ? (ulen == 1 ? Zorv_newSVpvf("\\x%02lX", (unsigned long)uv)
                                           : Zorv_newSVpvf("\\x{%04lX}", (unsigned long)uv))
                          : (check & HTMLCREF) ? Zorv_newSVpvf("&#%lu;", (unsigned long)uv)
                                               : Zorv_newSVpvf("&#x%lx;", (unsigned long)uv);
                sub = Zorv_sv_2pv_flags(subchar, &sublen, 0);
            } else {
                sub = "\xEF\xBF\xBD";
                sublen = 3;
            }
            s += ulen;
            const STRLEN need = SvCUR(dst) + sublen + (STRLEN)(e - s) + 1;
            if (SvLEN(dst) < need)
                Zorv_sv_grow(dst, need);
            d = (U8 *)SvPVX(dst) + SvCUR(dst);
            memcpy(d, sub, sublen);
            d += sublen;
            if (subchar)
                SvREFCNT_dec(subchar);
        }
    }
    SvCUR(dst) = (STRLEN)(d - (U8 *)SvPVX(dst));
    *d = '\0';
    return s;
}

// The source keeps only the bytes from stop on.
void S_shorten_source(SV *src, const U8 *stop, const U8 *end) {
    const STRLEN rest = (STRLEN)(end - stop);
    Zorv_sv_setpvn(src, rest ? (const char *)stop : "", rest);
}

void XS_Encode__utf8_decode_xs(CV *cv) {
    const Args a = xs_args(cv, 2, 3, "obj, src, check_sv = &ZV_sv_no");
    SV *obj = a.arg(0);
    SV *src = S_read_source(a.arg(1));
    SV *fallback;
    bool stop_at_partial = false;
    Zorv_push_scope();
    if (src == &ZV_sv_undef)
        src = Zorv_sv_2mortal(Zorv_newSV(0));
    STRLEN slen;
    const U8 *s = (const U8 *)Zorv_sv_2pv_flags(src, &slen, SVopt_GET_MAGIC);
    SV *dst = Zorv_sv_2mortal(Zorv_newSV(slen > 0 ? slen : 1));
    const int check = S_check_value(a.items > 2 ? a.arg(2) : &ZV_sv_no, &fallback);
    {
        save_tmps();
        SV **sp = extend_arg_stack(ZV_stack_sp, 1);
        push_mark(sp);
        *++sp = obj;
        ZV_stack_sp = sp;
        const I32 n = Zorv_call_method("renewed", G_SCALAR);
        if (n == 1)
            stop_at_partial = Zorv_sv_2iv_flags(*ZV_stack_sp, SVopt_GET_MAGIC) != 0;
        ZV_stack_sp -= n;
    }
    Zorv_pop_scope();
    if (SvUTF8(src)) {
        STRLEN len = SvCUR(src);
        if (!Zorv_utf8_to_bytes((U8 *)SvPVX(src), &len))
            Zorv_croak("Cannot decode string with wide characters");
        SvCUR(src) = len;
        SvFLAGS_off(src, SVf_UTF8);
        s = (const U8 *)SvPVX(src);
        slen = len;
    }
    const U8 *const e = s + slen;
    const U8 *stop =
        process_utf8(dst, s, e, check, fallback, false, S_strict_utf8(obj), stop_at_partial);
    if (check && !(check & LEAVE_SRC))
        S_shorten_source(src, stop, e);
    S_write_source(a.arg(1), src, check);
    SvFLAGS_on(dst, SVf_UTF8);
    xs_return1(a, dst);
}

void XS_Encode__utf8_encode_xs(CV *cv) {
    const Args a = xs_args(cv, 2, 3, "obj, src, check_sv = &ZV_sv_no");
    SV *obj = a.arg(0);
    SV *src = S_read_source(a.arg(1));
    SV *fallback;
    const int check = S_check_value(a.items > 2 ? a.arg(2) : &ZV_sv_no, &fallback);
    if (src == &ZV_sv_undef)
        src = Zorv_sv_2mortal(Zorv_newSV(0));
    STRLEN slen;
    const U8 *s = (const U8 *)Zorv_sv_2pv_flags(src, &slen, SVopt_GET_MAGIC);
    const U8 *const e = s + slen;
    SV *dst = Zorv_sv_2mortal(Zorv_newSV(slen > 0 ? slen : 1));
    if (SvUTF8(src)) {
        if (S_strict_utf8(obj)) {
            s = process_utf8(dst, s, e, check, fallback, true, true, false);
        } else {
            Zorv_sv_grow(dst, slen + 1);
            encode_prefer_huge_pages(dst);
            Zorv_sv_setpvn(dst, (const char *)s, slen);
            s = e;
        }
    } else {
        // Bytes: each one above 0x7F becomes its two-byte form.
        Zorv_sv_grow(dst, 2 * slen + 1);
        encode_prefer_huge_pages(dst);
        U8 *d = (U8 *)SvPVX(dst);
        while (s < e) {
            const U8 *r = S_ascii_end(s, e);
            memcpy(d, s, (STRLEN)(r - s));
            d += r - s;
            s = r;
            while (s < e && *s >= 0x80) {
                const U8 b = *s++;
                *d++ = (U8)(0xC0 | (b >> 6));
                *d++ = (U8)(0x80 | (b & 0x3F));
            }
        }
        *d = '\0';
        SvCUR(dst) = (STRLEN)(d - (U8 *)SvPVX(dst));
        SvPOK_only(dst);
    }
    if (check && !(check & LEAVE_SRC))
        S_shorten_source(src, s, e);
    S_write_source(a.arg(1), src, check);
    SvPOK_only(dst);
    xs_return1(a, dst);
}

// ---- the UTF-8 flag helpers ----

void XS_Encode__bytes_to_utf8(CV *cv) {
    const Args a = xs_args(cv, 1, -1, "sv, ...");
    if (a.items == 2)
        Zorv_croak("panic_unimplemented");
    SV *sv = a.arg(0);
    STRLEN len;
    const U8 *s = (const U8 *)Zorv_sv_pvn_force_flags(sv, &len, SVopt_GET_MAGIC);
    U8 *converted = Zorv_bytes_to_utf8(s, &len);
    Zorv_sv_usepvn_flags(sv, (char *)converted, len, 0);
    SvFLAGS_on(sv, SVf_UTF8);
    SV *targ = xs_target();
    sv_setiv_fast(targ, (I32)len);
    xs_return1(a, targ);
}

void XS_Encode__utf8_to_bytes(CV *cv) {
    const Args a = xs_args(cv, 1, -1, "sv, ...");
    if (a.items >= 2)
        Zorv_croak("panic_unimplemented");
    SV *sv = a.arg(0);
    STRLEN len;
    U8 *s = (U8 *)Zorv_sv_pvn_force_flags(sv, &len, SVopt_GET_MAGIC);
    IV ret = 0;
    STRLEN newlen = len;
    if (Zorv_utf8_to_bytes(s, &newlen)) {
        SvCUR(sv) = newlen;
        SvFLAGS_off(sv, SVf_UTF8);
        ret = (IV)newlen;
    }
    SV *targ = xs_target();
    sv_setiv_fast(targ, ret);
    xs_return1(a, targ);
}

void XS_Encode_is_utf8(CV *cv) {
    const Args a = xs_args(cv, 1, 2, "sv, check = 0");
    SV *sv = a.arg(0);
    const IV check = a.items > 1 ? Zorv_sv_2iv_flags(a.arg(1), SVopt_GET_MAGIC) : 0;
    SV *copy = nullptr;
    if (SvGMAGICAL(sv))
        sv = copy = Zorv_newSVsv(sv);
    bool yes = SvUTF8(sv) != 0;
    if (yes && check) {
        STRLEN len;
        const U8 *s = (const U8 *)Zorv_sv_2pv_flags(sv, &len, 0);
        yes = Zorv_is_utf8_string(s, len);
    }
    if (copy)
        SvREFCNT_dec(copy);
    xs_return1(a, yes ? &ZV_sv_yes : &ZV_sv_no);
}

void S_flip_flag(CV *cv, bool on) {
    const Args a = xs_args(cv, 1, 1, "sv");
    SV *sv = a.arg(0);
    if (!SvPOK(sv)) {
        xs_return1(a, &ZV_sv_undef);
        return;
    }
    SV *old = Zorv_sv_2mortal(Zorv_newSViv((IV)(SvFLAGS(sv) & SVf_UTF8)));
    if (on)
        SvFLAGS_on(sv, SVf_UTF8);
    else
        SvFLAGS_off(sv, SVf_UTF8);
    xs_return1(a, old);
}

void XS_Encode__utf8_on(CV *cv) {
    S_flip_flag(cv, true);
}

void XS_Encode__utf8_off(CV *cv) {
    S_flip_flag(cv, false);
}

// The caller's own value when a conversion may read it where it is: a plain
// string, without magic, writable, whose UTF-8 flag is what the object reads
// in place ("b" bytes, "u" UTF-8, "a" either). Anything else, or any value
// when how is empty, becomes a new string holding its string form (get-magic
// once), as a copy of it made with `.= ''` would.
void XS_Encode__source(CV *cv) {
    const Args a = xs_args(cv, 2, 2, "sv, how");
    SV *sv = a.arg(0);
    STRLEN hlen = 0;
    const char *how = SvOK(a.arg(1)) ? Zorv_sv_2pv_flags(a.arg(1), &hlen, 0) : "";
    const char mode = hlen ? how[0] : 0;
    const U32 f = SvFLAGS(sv);
    if ((f & (SVf_POK | SVf_ROK | SVs_MAGICAL | SVf_READONLY)) == SVf_POK &&
        (mode == 'a' || (mode == 'b' && !(f & SVf_UTF8)) || (mode == 'u' && (f & SVf_UTF8)))) {
        xs_return1(a, sv);
        return;
    }
    SV *copy = Zorv_sv_2mortal(Zorv_newSVsv(sv));
    if (SvOK(copy)) {
        STRLEN len;
        (void)Zorv_sv_pvn_force_flags(copy, &len, 0);
        SvPOK_only_UTF8(copy);
    }
    xs_return1(a, copy);
}

void XS_Encode_constant(CV *cv) {
    const Args a = xs_args(cv, 0, 0, "");
    SV *targ = xs_target();
    sv_setiv_fast(targ, CvXSUBANY(cv).xcv_xsubany_iv);
    xs_return1(a, targ);
}

} // namespace

extern "C" {

void Encode_XSEncoding(const EncodingRecord *enc) {
    encode_register_record(enc);
}

void _encoded_utf8_to_bytes(SV *, const char *) {
    Zorv_croak("panic_unimplemented");
}

void _encoded_bytes_to_utf8(SV *, const char *) {
    Zorv_croak("panic_unimplemented");
}

void boot_Encode(CV *cv) {
    (void)cv;
    const I32 ax = Zorv_xs_boot_begin("2.39");
    const char *file = "Encode";
    Zorv_newXS("Encode::utf8::decode_xs", XS_Encode__utf8_decode_xs, file);
    Zorv_newXS("Encode::utf8::encode_xs", XS_Encode__utf8_encode_xs, file);
    Zorv_newXS_flags("Encode::XS::renew", XS_Encode__XS_renew, file, "$", 0);
    Zorv_newXS_flags("Encode::XS::renewed", XS_Encode__XS_renewed, file, "$", 0);
    Zorv_newXS_flags("Encode::XS::name", XS_Encode__XS_name, file, "$", 0);
    Zorv_newXS_flags("Encode::XS::cat_decode", XS_Encode__XS_cat_decode, file, "$$$$$;$", 0);
    Zorv_newXS_flags("Encode::XS::decode", XS_Encode__XS_decode, file, "$$;$", 0);
    Zorv_newXS_flags("Encode::XS::encode", XS_Encode__XS_encode, file, "$$;$", 0);
    Zorv_newXS_flags("Encode::XS::needs_lines", XS_Encode__XS_needs_lines, file, "$", 0);
    Zorv_newXS_flags("Encode::XS::zorvio_ok", XS_Encode__XS_zorvio_ok, file, "$", 0);
    Zorv_newXS_flags("Encode::XS::mime_name", XS_Encode__XS_mime_name, file, "$", 0);
    Zorv_newXS_flags("Encode::_bytes_to_utf8", XS_Encode__bytes_to_utf8, file, "$;@", 0);
    Zorv_newXS_flags("Encode::_utf8_to_bytes", XS_Encode__utf8_to_bytes, file, "$;@", 0);
    Zorv_newXS_flags("Encode::is_utf8", XS_Encode_is_utf8, file, "$;$", 0);
    Zorv_newXS_flags("Encode::_utf8_on", XS_Encode__utf8_on, file, "$", 0);
    Zorv_newXS_flags("Encode::_utf8_off", XS_Encode__utf8_off, file, "$", 0);
    Zorv_newXS_flags("Encode::_source", XS_Encode__source, file, "$$", 0);
    static const struct {
        const char *name;
        IV value;
    } constants[] = {
        {"Encode::DIE_ON_ERR", DIE_ON_ERR},
        {"Encode::WARN_ON_ERR", WARN_ON_ERR},
        {"Encode::LEAVE_SRC", LEAVE_SRC},
        {"Encode::RETURN_ON_ERR", RETURN_ON_ERR},
        {"Encode::ZORVQQ", ZORVQQ},
        {"Encode::HTMLCREF", HTMLCREF},
        {"Encode::XMLCREF", XMLCREF},
        {"Encode::STOP_AT_PARTIAL", STOP_AT_PARTIAL},
        {"Encode::FB_DEFAULT", 0},
        {"Encode::FB_CROAK", DIE_ON_ERR},
        {"Encode::FB_QUIET", RETURN_ON_ERR},
        {"Encode::FB_WARN", RETURN_ON_ERR | WARN_ON_ERR},
        {"Encode::FB_ZORVQQ", FB_ZORVQQ},
        {"Encode::FB_HTMLCREF", HTMLCREF | LEAVE_SRC},
        {"Encode::FB_XMLCREF", XMLCREF | LEAVE_SRC},
    };
    for (const auto &c : constants) {
        CV *k = Zorv_newXS_flags(c.name, XS_Encode_constant, file, "", 0);
        CvXSUBANY(k).xcv_xsubany_iv = c.value;
    }
    for (const EncodingRecord &rec : builtin_records)
        Encode_XSEncoding(&rec);
    Zorv_xs_boot_epilog(ax);
}

} // extern "C"
