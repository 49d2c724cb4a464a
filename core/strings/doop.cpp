// The work behind join, sprintf, chop, chomp, keys and values.
#include "zorv/zorv.h"

#include "aggregate/hv_inline.h"
#include "aggregate/taint_internal.h"

namespace {

// Joins and formats strings, cuts the last character or a trailing separator off values in place,
// and puts a hash's keys and values on the stack. Chop and chomp send arrays and hashes through
// S_each_element, which calls them again for the elements, and hand a scalar to S_chop_scalar or
// S_chomp_scalar. Those two check that the value is writable, read it once through S_pv, edit its
// buffer, and then run set magic. The code leans on interpreter globals: ZV_rs and ZV_encoding
// steer the trimming, while Zorv_do_kv works from ZV_op and ZV_stack_sp.
inline bool S_in_bytes() { return ZV_curcop && (ZV_curcop->cop_hints & HINT_BYTES); }

// Get magic runs at most once here, so callers keep the result rather than read again. The pointer
// need not be the value's own buffer: a number, for one, has its text made by the conversion.
inline const char *S_pv(SV *sv, STRLEN *len) {
    if ((SvFLAGS(sv) & (SVf_POK | SVs_GMG)) == SVf_POK) {
        *len = SvCUR(sv);
        return SvPVX_const(sv);
    }
    return Zorv_sv_2pv_flags(sv, len, SVopt_GET_MAGIC);
}

// Cached numbers go stale once the text is edited: after "123" is chopped to "12", a leftover
// integer flag would still yield 123.
constexpr U32 S_NUMERIC_FLAGS = SVf_IOK | SVp_IOK | SVf_NOK | SVp_NOK | SVf_IVisUV;

// chop and chomp write into the value: constants refuse.
void S_check_writable(SV *sv) {
    if (!SvREADONLY(sv))
        return;
    // A shared hash key can be read-only just for being shared, so it is first turned into an
    // ordinary value and then tested again.
    if (SvIsSHAREDKEY(sv))
        Zorv_sv_force_normal_flags(sv, 0);
    if (SvREADONLY(sv))
        Zorv_croak("%s", ZV_no_modify);
}

// The elements of an array, or the values of a hash, one by one; false for a scalar.
template <typename F> bool S_each_element(SV *sv, F f) {
    if (SvTYPE(sv) == SVt_PVAV) {
        AV *av = (AV *)sv;
        // With magic the last index comes from the magic, not from the array body. It is -1 for an
        // empty array, so the loop does not run.
        const I32 last = SvRMAGICAL(av) ? Zorv_mg_size(sv) : (I32)AvFILLp(av);
        for (I32 i = 0; i <= last; i++) {
            // Fetching without the create flag leaves holes in the array as they are; they are
            // skipped.
            SV **svp = Zorv_av_fetch(av, i, 0);
            if (svp && *svp && *svp != &ZV_sv_undef)
                f(*svp);
        }
        return true;
    }
    if (SvTYPE(sv) == SVt_PVHV) {
        HV *hv = (HV *)sv;
        // This restarts the hash's own iterator, so a walk already under way over the same hash
        // loses its place.
        Zorv_hv_iterinit(hv);
        while (HE *he = Zorv_hv_iternext_flags(hv, 0))
            f(Zorv_hv_iterval(hv, he));
        return true;
    }
    return false;
}

void S_chop_scalar(SV *astr, SV *sv) {
    S_check_writable(sv);
    if (ZV_encoding && !SvUTF8(sv))
        Zorv_sv_recode_to_utf8(sv, ZV_encoding);
    STRLEN len;
    char *s = (char *)S_pv(sv, &len);
    // A value without a string of its own, such as a number, needs a writable buffer before the
    // cut.
    if (len && !SvPOK(sv))
        s = Zorv_sv_pvn_force_flags(sv, &len, 0);
    if (SvUTF8(sv) && !S_in_bytes()) {
        if (!len) {
            Zorv_sv_setpvn(astr, "", 0);
        } else {
            // Steps back over continuation bytes to the start of the last character: for C3 A9 it
            // moves from A9 to C3, and clen is 2.
            char *e = s + len - 1;
            while (e > s && ((U8)*e & 0xC0) == 0x80)
                e--;
            const STRLEN clen = (STRLEN)(s + len - e);
            if (!Zorv_is_utf8_string((const U8 *)e, clen))
                return; // a broken last character is left alone
            // The character is copied out before the terminator overwrites its first byte.
            Zorv_sv_setpvn(astr, e, clen);
            SvFLAGS(astr) |= SVf_UTF8;
            *e = '\0';
            SvCUR(sv) = (STRLEN)(e - s);
            SvFLAGS(sv) &= ~S_NUMERIC_FLAGS;
        }
    } else if (!len) {
        Zorv_sv_setpvn(astr, "", 0);
    } else {
        Zorv_sv_setpvn(astr, s + len - 1, 1);
        s[len - 1] = '\0';
        SvCUR(sv) = len - 1;
        // Under the bytes hint a UTF-8 value loses a single byte, perhaps half a character, so its
        // UTF-8 flag goes too.
        SvFLAGS(sv) &= ~(SVf_UTF8 | S_NUMERIC_FLAGS);
    }
    set_magic(sv);
}

// A mortal holding the separator in the other form (UTF-8 or bytes); NULL when
// no string of the value's form can end with it.
SV *S_separator_as(bool want_utf8, const char **rsp, STRLEN *rslen, STRLEN *rschars) {
    SV *tmp;
    if (!want_utf8) {
        // is_utf8 stays true when the conversion fails. On success C3 A9 becomes the single byte
        // E9; rschars needs no change, as the number of characters is the same.
        bool is_utf8 = true;
        STRLEN l = *rslen;
        U8 *b = Zorv_bytes_from_utf8((const U8 *)*rsp, &l, &is_utf8);
        if (is_utf8)
            return nullptr; // a character above 255
        tmp = Zorv_sv_newmortal();
        Zorv_sv_usepvn_flags(tmp, (char *)b, l, 0);
    } else if (ZV_encoding) {
        // Recoding can change the number of characters, so this branch alone recounts rschars.
        tmp = Zorv_sv_2mortal(Zorv_newSVpvn(*rsp, *rslen));
        Zorv_sv_recode_to_utf8(tmp, ZV_encoding);
        *rschars = SvUTF8(tmp) ? Zorv_sv_len_utf8(tmp) : SvCUR(tmp);
    } else {
        STRLEN l = *rslen;
        // Here the bytes were the characters, so rschars stays right while rslen may grow: E9
        // becomes C3 A9.
        U8 *u = Zorv_bytes_to_utf8((const U8 *)*rsp, &l);
        tmp = Zorv_sv_newmortal();
        Zorv_sv_usepvn_flags(tmp, (char *)u, l, 0);
    }
    *rsp = SvPVX_const(tmp);
    *rslen = SvCUR(tmp);
    return tmp;
}

// Returns the number of characters removed, not bytes. When nothing matches it returns 0 before
// any edit, so set magic does not run.
I32 S_chomp_scalar(SV *sv) {
    SV *rs = ZV_rs;
    S_check_writable(sv);
    if (ZV_encoding && !SvUTF8(sv))
        Zorv_sv_recode_to_utf8(sv, ZV_encoding);
    STRLEN len;
    const char *s = S_pv(sv, &len);
    if (!len)
        return 0;
    I32 count = 0;
    STRLEN cut;
    STRLEN rslen;
    const char *rsp = S_pv(rs, &rslen);
    if (rslen == 0) { // paragraph mode: every trailing newline
        if (s[len - 1] != '\n')
            return 0;
        // For "ab\n\n" the loop ends with cut 2 and count 2; a string of newlines alone is cut to
        // empty.
        cut = len;
        while (cut && s[cut - 1] == '\n') {
            cut--;
            count++;
        }
    } else {
        STRLEN rschars = SvUTF8(rs) ? Zorv_sv_len_utf8(rs) : rslen;
        const bool sv_utf8 = SvUTF8(sv) != 0;
        // The comparison is bytewise, so both sides must be in the same form. A separator that
        // cannot be converted cannot match.
        if ((SvUTF8(rs) != 0) != sv_utf8 && !S_separator_as(sv_utf8, &rsp, &rslen, &rschars))
            return 0;
        if (rslen == 1) {
            if (s[len - 1] != *rsp)
                return 0;
            count = 1;
        } else if (len < rslen || memcmp(s + len - rslen, rsp, rslen) != 0) {
            return 0;
        } else {
            count = (I32)rschars;
        }
        // Counted in bytes: "ab\r\n" with the separator "\r\n" gives 4 - 2 = 2.
        cut = len - rslen;
    }
    // (the magic ran above: a second read would fetch a tied value again)
    char *d = SvPOK(sv) ? SvPVX(sv) : Zorv_sv_pvn_force_flags(sv, &len, 0);
    d[cut] = '\0';
    SvCUR(sv) = cut;
    SvFLAGS(sv) &= ~S_NUMERIC_FLAGS;
    set_magic(sv);
    return count;
}

} // namespace

extern "C" {

// The items lie in mark + 1 through sp; mark itself is the slot before the first.
void Zorv_do_join(SV *sv, SV *delim, SV **mark, SV **sp) {
    STRLEN delimlen;
    S_pv(delim, &delimlen);
    I32 items = (I32)(sp - mark);
    if (items < 0)
        items = 0;
    if (SvTYPE(sv) < SVt_PV)
        Zorv_sv_upgrade(sv, SVt_PV);
    // Separators stand only between items: 3 items and a 2-byte separator take 4 bytes.
    STRLEN len = items > 0 ? delimlen * (STRLEN)(items - 1) : 0;
    if (SvLEN(sv) < len + (STRLEN)items) {
        // Measure the plain items so that the buffer grows once.
        for (SV **p = mark + 1; p <= sp; p++) {
            SV *item = *p;
            // Items with get magic or overloading are left out, since measuring them would run
            // their code an extra time. The total is thus only an estimate, and appending can
            // still grow the buffer.
            if (item && !SvGMAGICAL(item) && !(SvROK(item) && sv_is_overloaded_ref(item)) &&
                SvOK(item)) {
                STRLEN l;
                Zorv_sv_2pv_flags(item, &l, 0);
                len += l;
            }
        }
        Zorv_sv_grow(sv, len + 1);
    }
    Zorv_sv_setpvn(sv, "", 0);
    SvFLAGS(sv) &= ~SVf_UTF8;
    if (ZV_tainting && SvMAGICAL(sv))
        Zorv_sv_untaint(sv);
    SV **p = mark + 1;
    // The first item has no separator before it. The decrement leaves the number of separator and
    // item pairs, 2 for 3 items, and -1 for none, which skips the loop.
    if (items-- > 0) {
        if (*p)
            Zorv_sv_catsv_flags(sv, *p, SVopt_GET_MAGIC);
        p++;
    }
    for (; items > 0; items--, p++) {
        if (delimlen)
            Zorv_sv_catsv_flags(sv, delim, SVopt_GET_MAGIC);
        if (*p)
            Zorv_sv_catsv_flags(sv, *p, SVopt_GET_MAGIC);
    }
    set_magic(sv);
}

// sarg[0] is the format and len counts it, so len - 1 values follow from sarg + 1.
void Zorv_do_sprintf(SV *sv, I32 len, SV **sarg) {
    // The engine reports no taint: the format's and the values' magic does.
    const U8 outer = taint_operands_begin();
    STRLEN patlen;
    const char *pat = S_pv(*sarg, &patlen);
    // Tested after S_pv, because get magic may change the format's UTF-8 flag.
    const bool utf8 = SvUTF8(*sarg) && !S_in_bytes();
    SvFLAGS(sv) &= ~SVf_UTF8;
    if (utf8)
        SvFLAGS(sv) |= SVf_UTF8;
    bool tainted = false;
    Zorv_sv_vsetpvfn(sv, pat, patlen, nullptr, sarg + 1, len - 1, &tainted);
    taint_operands_mark(sv);
    set_magic(sv);
    taint_operands_end(outer);
}

// Each element chopped overwrites astr, so after an array or hash it holds the last character
// stored. An empty one leaves astr untouched.
void Zorv_do_chop(SV *astr, SV *sv) {
    if (!S_each_element(sv, [astr](SV *elem) { Zorv_do_chop(astr, elem); }))
        S_chop_scalar(astr, sv);
}

I32 Zorv_do_chomp(SV *sv) {
    SV *rs = ZV_rs;
    // With an undefined separator there is no line ending to remove.
    if (!rs || !SvOK(rs))
        return 0;
    // What a read loop chomps: a plain byte string and a one-byte separator.
    if ((SvFLAGS(sv) & (SVf_POK | SVf_UTF8 | SVs_MAGICAL | SVf_THINKFIRST)) == SVf_POK &&
        SvTYPE(sv) <= SVt_PVMG && (SvFLAGS(rs) & (SVf_POK | SVf_UTF8 | SVs_GMG)) == SVf_POK &&
        SvCUR(rs) == 1 && !ZV_encoding) {
        // The flag test has excluded magic, so this path may return without set_magic.
        const STRLEN len = SvCUR(sv);
        char *const s = SvPVX(sv);
        if (!len || s[len - 1] != *SvPVX_const(rs))
            return 0;
        s[len - 1] = '\0';
        SvCUR(sv) = len - 1;
        SvFLAGS(sv) &= ~S_NUMERIC_FLAGS;
        return 1;
    }
    // A reference to a positive number means records of that size, which have no separator to
    // strip. Zero or less falls through to the ordinary path.
    if (SvROK(rs)) {
        SV *target = SvRV(rs);
        const IV n = SvIOK(target) ? SvIVX(target) : Zorv_sv_2iv_flags(target, SVopt_GET_MAGIC);
        if (n > 0)
            return 0; // fixed-length records
    }
    I32 count = 0;
    if (S_each_element(sv, [&count](SV *elem) { count += Zorv_do_chomp(elem); }))
        return count;
    return S_chomp_scalar(sv);
}

OP *Zorv_do_kv(void) {
    const OP *op = ZV_op;
    HV *hv = (HV *)*ZV_stack_sp--;
    const I32 type = op->op_type;
    const bool dokv = type == OP_RV2HV || type == OP_PADHV;
    const bool dokeys = dokv || type == OP_KEYS;
    const bool dovalues = dokv || type == OP_VALUES;
    const bool lvalue =
        (op->op_flags & OPf_MOD) || ((op->op_private & OPpMAYBE_LVSUB) && Zorv_is_lvalue_sub());

    if (!hv) {
        // An lvalue use still needs a proxy on the stack; its old target is dropped so that it
        // does not act on a hash from an earlier run.
        if (lvalue) {
            SV *targ = PAD_SV(op->op_targ);
            if (SvTYPE(targ) == SVt_PVLV) {
                SvREFCNT_dec(LvTARG(targ));
                LvTARG(targ) = nullptr;
            }
            SV **sp = extend_arg_stack(ZV_stack_sp, 1);
            *++sp = targ;
            ZV_stack_sp = sp;
        }
        return op->op_next;
    }

    Zorv_hv_iterinit(hv); // every use resets the iterator
    const U8 gimme = (U8)OP_GIMME(op, Zorv_block_gimme());
    if (gimme == G_VOID)
        return op->op_next;

    if (gimme == G_SCALAR) {
        SV *targ = PAD_SV(op->op_targ);
        if (lvalue) {
            // keys(%h) = N presizes through the proxy's magic.
            if (SvTYPE(targ) < SVt_PVLV) {
                Zorv_sv_upgrade(targ, SVt_PVLV);
                Zorv_sv_magic(targ, nullptr, ZORV_MAGIC_nkeys, nullptr, 0);
            }
            LvTYPE(targ) = 'k';
            // The proxy holds a counted reference. When the hash is unchanged the count is left
            // alone, so it is never dropped and retaken.
            if (LvTARG(targ) != (SV *)hv) {
                SvREFCNT_dec(LvTARG(targ));
                LvTARG(targ) = SvREFCNT_inc((SV *)hv);
            }
        } else {
            IV n = 0;
            // A tied hash is counted by walking it, which leaves its iterator at the end.
            if (SvRMAGICAL(hv) && Zorv_mg_find((SV *)hv, ZORV_MAGIC_tied)) {
                while (Zorv_hv_iternext_flags(hv, 0))
                    n++;
            } else {
                n = (IV)HvUSEDKEYS(hv);
            }
            Zorv_sv_setiv(targ, n);
            set_magic(targ);
        }
        SV **sp = extend_arg_stack(ZV_stack_sp, 1);
        *++sp = targ;
        ZV_stack_sp = sp;
        return op->op_next;
    }

    // Stack slots needed: 5 entries with both keys and values take 10.
    const IV expect = (IV)HvUSEDKEYS(hv) * ((dokeys ? 1 : 0) + (dovalues ? 1 : 0));
    if (expect > 0) {
        // Checked before the cast to I32: with 8-byte pointers the limit is 268435455 slots.
        if ((size_t)expect > (size_t)I32_MAX / sizeof(SV *))
            Zorv_croak("%s", ZV_memory_wrap);
        ZV_stack_sp = extend_arg_stack(ZV_stack_sp, (I32)expect);
    }
    if (!SvRMAGICAL(hv) || !Zorv_mg_find((SV *)hv, ZORV_MAGIC_tied)) {
        Zorv_hv_push_kv_(hv, dokeys, dovalues);
        return op->op_next;
    }
    // Tied hashes run code at each step, which may move the stack.
    while (HE *entry = Zorv_hv_iternext_flags(hv, 0)) {
        if (dokeys) {
            SV *key = Zorv_hv_iterkeysv(entry);
            // The stack pointer is read again after each call that may run tie code; one kept from
            // before could point into a stack since moved.
            SV **sp = extend_arg_stack(ZV_stack_sp, 1);
            *++sp = key;
            ZV_stack_sp = sp;
        }
        if (dovalues) {
            SV *val = Zorv_hv_iterval(hv, entry);
            SV **sp = extend_arg_stack(ZV_stack_sp, 1);
            *++sp = val;
            ZV_stack_sp = sp;
        }
    }
    return op->op_next;
}

} // extern "C"
