// Run functions of the string built-ins: length, substr, vec, index, rindex,
// sprintf, ord, chr and crypt.
#include <dlfcn.h>

#include "aggregate/taint_internal.h"
#include "ops/substr_inline.h"

namespace {

// Shared ending of length and index: the number goes into the op's target, set magic runs on it,
// and it overwrites the top stack slot. The caller must already have popped its other operands,
// since the stack pointer doesn't move here.
inline OP *S_set_iv_top(SV *targ, IV v) {
    sv_setiv_fast(targ, v);
    set_magic(targ);
    *ZV_stack_sp = targ;
    return ZV_op->op_next;
}

// A signed value, or one above the signed range when unsigned.
struct S_num {
    IV iv;
    bool is_uv;
    // The cast goes through UV first, so a value above the signed range widens as a large positive
    // number: all bits set reads as 2^64-1 when is_uv is set and as -1 when it isn't.
    __int128 value() const { return is_uv ? (__int128)(UV)iv : (__int128)iv; }
};

inline S_num S_num_of(SV *sv) {
    const IV iv = S_iv(sv);
    // The flags are read after S_iv, so they describe the value as the conversion left it.
    return {iv, (SvFLAGS(sv) & (SVf_IOK | SVf_IVisUV)) == (SVf_IOK | SVf_IVisUV)};
}

// The search range of substr, in characters (bytes for a byte string);
// false when it lies outside the string.
bool S_substr_range(S_num pos, bool has_len, S_num len, IV base, STRLEN curlen, STRLEN *p1p,
                    STRLEN *p2p) {
    // The sums are done in 128 bits, where adding a string length to a 64-bit position or length
    // cannot overflow.
    const __int128 cur = (__int128)curlen;
    const __int128 p = pos.value();
    __int128 p1;
    // A positive position below base is out of range, and a negative one counts back from the end.
    // With base 0 and 6 characters, -2 gives p1 = 4 and -8 gives p1 = -2, which is kept negative
    // for now because the length is measured from there.
    if (p >= base)
        p1 = p - base;
    else if (p > 0)
        return false;
    else
        p1 = p == 0 ? cur : cur + p;
    // A start equal to the length is allowed and yields an empty range at the end of the string.
    if (p1 >= 0 && p1 > cur)
        return false;
    __int128 p2;
    // A negative length leaves that many characters off the end: with 6 characters, position 2 and
    // length -1 give the range 2 to 5. A positive one is compared with the space left before it is
    // added, so the end stays within the string.
    const __int128 n = len.value();
    if (!has_len)
        p2 = cur;
    else if (n < 0)
        p2 = cur + n;
    else if (p1 < 0)
        p2 = p1 + n;
    else
        p2 = n > cur - p1 ? cur : p1 + n;
    // A range wholly before the string fails, while one that overlaps its start is clipped. With 6
    // characters, position -8 and length 3 give -2 to 1, clipped to 0 to 1; length 1 ends at -1
    // and returns false.
    if (p2 < 0) {
        if (p1 < 0)
            return false;
        p2 = 0;
    } else if (p1 < 0) {
        p1 = 0;
    }
    // An end before the start becomes an empty range, not an error: position 4 and length -5 in 6
    // characters give p2 = 1, raised to 4.
    if (p2 < p1)
        p2 = p1;
    if (p2 > cur)
        p2 = cur;
    *p1p = (STRLEN)p1;
    *p2p = (STRLEN)p2;
    return true;
}

// A proxy target: upgraded once, then retargeted at each use.
void S_make_proxy(SV *ret, char type, SV *target, STRLEN off, STRLEN len) {
    // The magic is attached only along with the upgrade, so reusing the same proxy doesn't add it
    // again.
    if (SvTYPE(ret) < SVt_PVLV) {
        Zorv_sv_upgrade(ret, SVt_PVLV);
        Zorv_sv_magic(ret, nullptr, type, nullptr, 0);
    }
    LvTYPE(ret) = type;
    if (LvTARG(ret) != target) {
        SV *old = LvTARG(ret);
        // The proxy owns a reference to its target. The new one is taken before the old one is
        // dropped, and an unchanged target keeps the count it has.
        LvTARG(ret) = SvREFCNT_inc(target);
        SvREFCNT_dec(old);
    }
    LvTARGOFF(ret) = off;
    LvTARGLEN(ret) = len;
}

// The string of an operand of index as a value fbm_instr can read directly.
SV *S_plain_string(SV *sv, const char *s, STRLEN len, bool utf8, bool copy) {
    // The value itself will do only if its own buffer is exactly the string already read;
    // otherwise a temporary is made from s, which holds what the caller really saw.
    if (!copy && SvPOKp(sv) && SvPVX_const(sv) == s && SvCUR(sv) == len)
        return sv;
    return Zorv_newSVpvn_flags(s, len, SVs_TEMP | (utf8 ? SVf_UTF8 : 0));
}

// An offset or width of vec; one past the signed range stands for any larger
// one, which no string reaches and no width allows.
inline IV S_vec_arg(SV *sv) {
    const IV iv = S_iv(sv);
    return iv < 0 && (SvFLAGS(sv) & SVf_IVisUV) ? IV_MAX : iv;
}

} // namespace

extern "C" {

OP *Zorv_pp_length(void) {
    SV *sv = *ZV_stack_sp;
    SV *targ = S_targ(ZV_op);
    STRLEN count;
    // Magic or overloading can give a different string at each read, so the value is fetched once
    // here and that very string is counted.
    if (SvGMAGICAL(sv) || sv_is_overloaded_ref(sv)) {
        STRLEN len;
        const char *p = Zorv_sv_2pv_flags(
            sv, &len, SVopt_UNDEF_RETURNS_NULL | SVopt_CONST_RETURN | SVopt_GET_MAGIC);
        if (!p) {
            // The length of an undefined value is undef, not 0.
            Zorv_sv_setsv_flags(targ, &ZV_sv_undef, SVopt_STANDARD_ASSIGN);
            set_magic(targ);
            *ZV_stack_sp = targ;
            return ZV_op->op_next;
        }
        count = S_do_utf8(sv) ? Zorv_utf8_length((const U8 *)p, (const U8 *)p + len) : len;
    } else if (S_defined(sv)) {
        count = S_do_utf8(sv) ? Zorv_sv_len_utf8(sv) : Zorv_sv_len(sv);
    } else {
        Zorv_sv_setsv_flags(targ, &ZV_sv_undef, SVopt_SHARE_KEYS | SVopt_COW_ALLOWED);
        set_magic(targ);
        *ZV_stack_sp = targ;
        return ZV_op->op_next;
    }
    return S_set_iv_top(targ, (IV)count);
}

OP *Zorv_pp_substr(void) {
    OP *op = ZV_op;
    // The quick path takes string, position and length straight from the stack. When it returns
    // null the stack pointer hasn't moved, so the general path below starts from the same
    // operands.
    if (S_substr_plain_op(op)) {
        SV **sp = ZV_stack_sp;
        if (SV *ret = S_substr_bytes(op, sp[-2], sp[-1], sp[0])) {
            sp[-2] = ret;
            ZV_stack_sp = sp - 2;
            return op->op_next;
        }
    }
    const int num_args = op->op_private & 7;
    const bool lvalue = S_lvalue_use(op);
    const IV base = S_arybase();
    SV *targ = S_targ(op);
    // The target is reused between runs of the op, so taint and the UTF-8 flag from an earlier
    // result have to go first.
    S_untaint(targ);
    SvFLAGS(targ) &= ~SVf_UTF8;

    SV **sp = ZV_stack_sp;
    SV *repl_sv = nullptr;
    const char *repl = nullptr;
    STRLEN repl_len = 0;
    bool repl_utf8 = false;
    // Operands come off in reverse order: replacement, length, position, string. The string's slot
    // stays on the stack to receive the result.
    if (num_args > 3) {
        repl_sv = *sp--;
        repl = Zorv_sv_2pv_flags(repl_sv, &repl_len, SVopt_GET_MAGIC);
        repl_utf8 = repl_len && S_do_utf8(repl_sv);
    }
    S_num len = {0, false};
    if (num_args > 2)
        len = S_num_of(*sp--);
    const S_num pos = S_num_of(*sp--);
    SV *sv = *sp;
    ZV_stack_sp = sp;

    bool upgrade_repl = false;
    if (repl_sv) {
        // Both strings must share an encoding before the splice. The target is upgraded in place,
        // which has to happen before its length and buffer are read below; a byte replacement is
        // upgraded later on a private copy.
        if (repl_utf8 && !S_do_utf8(sv))
            Zorv_sv_utf8_upgrade_flags_grow(sv, SVopt_GET_MAGIC, 0);
        else if (S_do_utf8(sv) && !repl_utf8)
            upgrade_repl = true;
    }

    STRLEN curlen;
    const char *tmps = S_pv(sv, &curlen);
    bool in_chars = false;
    if (S_do_utf8(sv)) {
        const STRLEN ulen = Zorv_sv_len_utf8(sv);
        // Equal character and byte counts mean that each character takes one byte, so offsets need
        // no conversion and the result needs no UTF-8 flag.
        if (ulen != curlen) {
            curlen = ulen;
            in_chars = true;
        }
    }

    STRLEN p1, p2;
    if (!S_substr_range(pos, num_args > 2, len, base, curlen, &p1, &p2)) {
        if (lvalue || repl_sv)
            Zorv_croak("substr outside of string");
        Zorv_ck_warner(ZORV_WARN_SUBSTR, "substr outside of string");
        *sp = &ZV_sv_undef;
        return op->op_next;
    }
    const STRLEN m = p2 - p1;
    STRLEN byte_pos = p1;
    STRLEN byte_len = m;
    if (in_chars) {
        // The length goes in as characters and comes back as bytes. For the middle character of
        // "aéb", p1 = 1 and m = 1 become byte_pos = 1 and byte_len = 2.
        byte_len = m;
        byte_pos = Zorv_sv_pos_u2b_flags(sv, p1, &byte_len, SVopt_CONST_RETURN);
        tmps = SvPVX_const(sv);
    }

    SV *ret = targ;
    // A target that has become a proxy can't serve as a plain result, nor while something else
    // still holds it, and one used as a plain string isn't turned into a proxy. Those cases get a
    // fresh temporary.
    if (SvTYPE(targ) != SVt_NULL) {
        const bool proxy = SvTYPE(targ) == SVt_PVLV;
        if ((proxy && (!lvalue || SvREFCNT(targ) > 1)) || (!proxy && lvalue))
            ret = Zorv_sv_newmortal();
    }
    // The old text is copied out before the splice below changes the string, so the four-argument
    // form returns what was replaced.
    Zorv_sv_setpvn(ret, tmps + byte_pos, byte_len);
    Zorv_sv_unmagic(ret, ZORV_MAGIC_collxfrm);
    if (in_chars)
        SvFLAGS(ret) |= SVf_UTF8;

    if (repl_sv) {
        SV *copy = nullptr;
        if (upgrade_repl) {
            copy = Zorv_newSVpvn(repl, repl_len);
            Zorv_sv_utf8_upgrade_flags_grow(copy, 0, 0);
            repl = SvPVX_const(copy);
            repl_len = SvCUR(copy);
            repl_utf8 = true;
        }
        if (!SvOK(sv))
            Zorv_sv_setpvn(sv, "", 0);
        Zorv_sv_insert_flags(sv, byte_pos, byte_len, repl, repl_len, 0);
        if (repl_utf8 && SvCUR(sv))
            SvFLAGS(sv) |= SVf_UTF8;
        SvREFCNT_dec(copy);
    } else if (lvalue) {
        if (!SvGMAGICAL(sv)) {
            if (SvROK(sv)) {
                Zorv_ck_warner(ZORV_WARN_SUBSTR, "Attempt to use reference as lvalue in substr");
                Zorv_sv_pvn_force_flags(sv, nullptr, SVopt_GET_MAGIC);
            }
            // The target is made a plain string before the proxy refers to it; its numeric flags
            // go, so that no cached number outlives a change to the text.
            if (isGV_with_GP(sv))
                Zorv_sv_pvn_force_flags(sv, nullptr, 0);
            else if (SvOK(sv))
                SvFLAGS(sv) &= ~(SVf_IOK | SVp_IOK | SVf_NOK | SVp_NOK | SVf_IVisUV);
            else
                Zorv_sv_setpvn(sv, "", 0);
        }
        // The proxy stores the character range, not byte_pos and byte_len.
        S_make_proxy(ret, ZORV_MAGIC_substr, sv, p1, m);
    }
    *sp = ret;
    return op->op_next;
}

OP *Zorv_pp_vec(void) {
    OP *op = ZV_op;
    SV **sp = ZV_stack_sp;
    const IV size = S_vec_arg(*sp--);
    const IV offset = S_vec_arg(*sp--);
    SV *src = *sp;
    SV *targ = S_targ(op);
    S_untaint(targ);
    SV *ret = targ;
    if (S_lvalue_use(op)) {
        // A proxy still referenced elsewhere must keep its own offset and width, so a new one is
        // made.
        if (SvREFCNT(targ) > 1)
            ret = Zorv_sv_newmortal();
        S_make_proxy(ret, ZORV_MAGIC_vec, src, (STRLEN)offset, (STRLEN)size);
    }
    // The current element is stored in the proxy too, so the lvalue form also carries a value.
    Zorv_sv_setuv(ret, Zorv_do_vecget(src, offset, size));
    *sp = ret;
    ZV_stack_sp = sp;
    return op->op_next;
}

OP *Zorv_pp_index(void) {
    OP *op = ZV_op;
    const bool is_index = op->op_type == OP_INDEX;
    // The base is taken off the incoming offset and added back to the result, so not found comes
    // out as base - 1.
    const IV base = S_arybase();
    const bool have_offset = (op->op_private & 0x0f) >= 3;
    SV **sp = ZV_stack_sp;
    IV offset = 0;
    if (have_offset)
        offset = S_iv(*sp--) - base;
    SV *little = *sp--;
    SV *big = *sp;
    ZV_stack_sp = sp;
    SV *targ = S_targ(op);

    STRLEN llen, biglen;
    const char *little_p = S_pv(little, &llen);
    const char *big_p = S_pv(big, &biglen);
    bool big_utf8 = S_do_utf8(big);
    const bool little_utf8 = S_do_utf8(little);
    bool big_copied = false;
    bool little_copied = false;
    if (big_utf8 != little_utf8) {
        // Without an encoding in force, the shorter way is to turn the UTF-8 needle into bytes. If
        // is_utf8 is still true afterwards, the needle has a character above 255 and cannot occur
        // in a byte string.
        if (little_utf8 && !ZV_encoding) {
            bool is_utf8 = true;
            STRLEN l = llen;
            U8 *bytes = Zorv_bytes_from_utf8((const U8 *)little_p, &l, &is_utf8);
            if (is_utf8)
                return S_set_iv_top(targ, -1 + base); // a character no byte string holds
            SV *tmp = Zorv_sv_newmortal();
            // The temporary takes over the converted buffer, so it is released along with it.
            Zorv_sv_usepvn_flags(tmp, (char *)bytes, l, 0);
            little = tmp;
            little_p = SvPVX_const(tmp);
            llen = l;
            little_copied = true;
        } else {
            // Otherwise the byte-string side is converted, on a temporary copy so that the operand
            // stays as it was.
            SV *tmp = Zorv_newSVpvn_flags(little_utf8 ? big_p : little_p,
                                          little_utf8 ? biglen : llen, SVs_TEMP);
            if (ZV_encoding)
                Zorv_sv_recode_to_utf8(tmp, ZV_encoding);
            else
                Zorv_sv_utf8_upgrade_flags_grow(tmp, 0, 0);
            if (little_utf8) {
                big = tmp;
                big_p = SvPVX_const(tmp);
                biglen = SvCUR(tmp);
                big_utf8 = true;
                big_copied = true;
            } else {
                little = tmp;
                little_p = SvPVX_const(tmp);
                llen = SvCUR(tmp);
                little_copied = true;
            }
        }
    }
    // The offset conversions below work on the value, so a magical or overloaded one is replaced
    // by a snapshot of the string already read.
    if (!big_copied && (SvGMAGICAL(big) || sv_is_overloaded_ref(big))) {
        big = Zorv_newSVpvn_flags(big_p, biglen, SVs_TEMP | (big_utf8 ? SVf_UTF8 : 0));
        big_p = SvPVX_const(big);
    }
    if (!little_copied)
        little = S_plain_string(little, little_p, llen, little_utf8,
                                SvGMAGICAL(little) || sv_is_overloaded_ref(little) ||
                                    (is_index && !SvOK(little)));
    little_p = SvPVX_const(little);

    IV start;
    if (!have_offset) {
        start = is_index ? 0 : (IV)biglen;
    } else {
        start = offset;
        // Offsets arrive in characters but the search runs on bytes. For rindex, start marks the
        // end of the searched region, so the needle's length is added: finding "abc" in "abcabc"
        // from offset 2 searches the first 5 bytes and gives 0, while offset 3 searches all 6 and
        // gives 3.
        if (start > 0 && big_utf8)
            start = (IV)Zorv_sv_pos_u2b_flags(big, (STRLEN)start, nullptr, SVopt_CONST_RETURN);
        if (!is_index)
            start += (IV)llen;
    }
    if (start < 0)
        start = 0;
    else if (start > (IV)biglen)
        start = (IV)biglen;

    const char *found;
    if (is_index)
        found = Zorv_fbm_instr((U8 *)big_p + start, (U8 *)big_p + biglen, little, 0);
    else
        found = Zorv_rninstr(big_p, big_p + start, little_p, little_p + llen);
    IV retval = -1;
    if (found) {
        retval = found - big_p;
        if (retval > 0 && big_utf8)
            retval = (IV)S_b2u(big, big_p, (STRLEN)retval);
    }
    return S_set_iv_top(targ, retval + base);
}

OP *Zorv_pp_sprintf(void) {
    SV **mark = ZV_stack_base + pop_mark();
    SV **sp = ZV_stack_sp;
    SV *targ = S_targ(ZV_op);
    for (SV **p = mark + 1; p <= sp; p++)
        if (!*p)
            *p = &ZV_sv_undef;
    // The format is the first operand, and its taint is checked before any formatting is done.
    if (ZV_tainting && SvMAGICAL(mark[1]) && Zorv_sv_tainted(mark[1]))
        Zorv_taint_proper(nullptr, "sprintf");
    Zorv_do_sprintf(targ, (I32)(sp - mark), mark + 1);
    if (ZV_tainting && SvMAGICAL(targ) && Zorv_sv_tainted(targ))
        ZV_tainted = 1;
    set_magic(targ);
    // The result replaces the whole operand list, leaving one value above the mark.
    mark[1] = targ;
    ZV_stack_sp = mark + 1;
    return ZV_op->op_next;
}

OP *Zorv_pp_ord(void) {
    SV *argsv = *ZV_stack_sp;
    STRLEN len;
    const char *s = S_pv(argsv, &len);
    // Under an encoding, a byte string is decoded in a temporary, and argsv is switched to it so
    // that the UTF-8 test below looks at the decoded text.
    if (ZV_encoding && SvPOK(argsv) && !SvUTF8(argsv)) {
        SV *tmp = Zorv_newSVpvn_flags(s, len, SVs_TEMP);
        s = Zorv_sv_recode_to_utf8(tmp, ZV_encoding);
        len = SvCUR(tmp);
        argsv = tmp;
    }
    UV v;
    if (!len)
        v = 0;
    else if (S_do_utf8(argsv))
        v = Zorv_utf8n_to_uvuni((const U8 *)s, len < UTF8_MAXBYTES ? len : UTF8_MAXBYTES, nullptr,
                                UTF8_ACCEPT_EMPTY | UTF8_ACCEPT_FE_FF | UTF8_ACCEPT_SURROGATE |
                                    UTF8_ACCEPT_FFFF);
    else
        v = (U8)*s;
    SV *targ = S_targ(ZV_op);
    Zorv_sv_setuv(targ, v);
    set_magic(targ);
    *ZV_stack_sp = targ;
    return ZV_op->op_next;
}

OP *Zorv_pp_chr(void) {
    // The taint state saved here is handed back at the end, after the result has been marked.
    const U8 outer = taint_operands_begin();
    SV *a = *ZV_stack_sp;
    const bool bytes = S_in_bytes();
    const U32 f = SvFLAGS(a);
    const bool neg = ((f & (SVf_IOK | SVf_IVisUV)) == SVf_IOK && SvIVX(a) < 0) ||
                     ((f & SVf_NOK) && SvNVX(a) < 0.0);
    UV c;
    // A negative number gives the replacement character U+FFFD, except under bytes, where its low
    // 8 bits are used: -1 gives byte 255.
    if (neg)
        c = bytes ? S_uv(a) : 0xFFFD;
    else
        c = S_uv(a);
    SV *targ = S_targ(ZV_op);
    if (SvTYPE(targ) < SVt_PV)
        Zorv_sv_upgrade(targ, SVt_PV);
    if (c > 255 && !bytes) {
        char *d = Zorv_sv_grow(targ, UTF8_MAXBYTES + 1);
        U8 *e = Zorv_uvchr_to_utf8_flags((U8 *)d, c, 0);
        *e = '\0';
        SvCUR(targ) = (STRLEN)(e - (U8 *)d);
        pok_only(targ);
        SvFLAGS(targ) |= SVf_UTF8;
    } else {
        // Values up to 255 are stored as one byte, and under bytes larger ones are cut to their
        // low 8 bits, so 300 gives 44.
        char *d = Zorv_sv_grow(targ, 2);
        d[0] = (char)(U8)c;
        d[1] = '\0';
        SvCUR(targ) = 1;
        pok_only(targ);
        if (ZV_encoding && !bytes) {
            Zorv_sv_recode_to_utf8(targ, ZV_encoding);
            const U8 *s = (const U8 *)SvPVX_const(targ);
            const STRLEN len = SvCUR(targ);
            // If the byte has no usable decoding, the raw byte is put back. The buffer is fetched
            // again because recoding may have replaced it.
            if (!len || !Zorv_is_utf8_string(s, len) || Zorv_utf8_to_uvchr(s, nullptr) == 0xFFFD) {
                Zorv_sv_setpvn(targ, "", 0);
                d = Zorv_sv_grow(targ, 2);
                d[0] = (char)(U8)c;
                d[1] = '\0';
                SvCUR(targ) = 1;
                pok_only(targ);
            }
        }
    }
    taint_operands_mark(targ);
    taint_operands_end(outer);
    *ZV_stack_sp = targ;
    return ZV_op->op_next;
}

} // extern "C"

namespace {

using S_crypt_fn = char *(*)(const char *, const char *);

// The system's crypt, loaded at the first call: linked in, its library was a
// sixth of the start-up of every program. Null when it cannot be loaded, which
// makes each crypt undefined, as a salt the library refuses does.
S_crypt_fn S_crypt() {
    static S_crypt_fn fn = nullptr;
    static bool tried = false;
    if (!tried) {
        // Set before the attempt, so a failed load isn't repeated at each call. The library is
        // never closed, which keeps the cached function pointer valid.
        tried = true;
        if (void *lib = dlopen("libcrypt.so.1", RTLD_NOW | RTLD_LOCAL))
            fn = (S_crypt_fn)dlsym(lib, "crypt");
    }
    return fn;
}

} // namespace

extern "C" {

OP *Zorv_pp_crypt(void) {
    SV *salt_sv = *ZV_stack_sp--;
    SV *text_sv = *ZV_stack_sp;
    STRLEN len;
    const char *text = S_pv(text_sv, &len);
    // The library works on bytes, so UTF-8 text is downgraded first, on a copy that leaves the
    // caller's value alone.
    if (S_do_utf8(text_sv)) {
        SV *copy = Zorv_newSVpvn_flags(text, len, SVs_TEMP | SVf_UTF8);
        Zorv_sv_utf8_downgrade(copy, false);
        text = SvPVX_const(copy);
    }
    STRLEN slen;
    const char *salt = S_pv(salt_sv, &slen);
    SV *targ = S_targ(ZV_op);
    S_crypt_fn fn = S_crypt();
    Zorv_sv_setpv(targ, fn ? fn(text, salt) : nullptr);
    set_magic(targ);
    *ZV_stack_sp = targ;
    return ZV_op->op_next;
}

} // extern "C"
