// Lvalue, element and cache magic: the proxies of substr, vec, pos, keys,
// $#array and of elements not created yet, user callbacks, breakpoints, the
// taint mark, the derived-data caches and the back-reference list.
#include <stdlib.h>

#include "zorv/zorv.h"

extern "C" {
GV *ZV_DBline = nullptr;
}

namespace {

inline bool S_bytes_hint() {
    return ZV_curcop && (ZV_curcop->cop_hints & HINT_BYTES);
}

// Offset conversions ask here rather than test SvUTF8 alone: under the bytes hint a UTF-8 string
// is counted in bytes.
inline bool S_do_utf8(const SV *sv) {
    return SvUTF8(sv) && !S_bytes_hint();
}

// $[ of the current statement.
IV S_arybase() {
    // Without the hint bit the base is 0 and the hints chain is not searched. Callers add the
    // result when an index is read and subtract it when one is assigned.
    if (!ZV_curcop || !(ZV_curcop->cop_hints & HINT_ARYBASE))
        return 0;
    SV *sv = Zorv_refcounted_he_fetch(ZV_curcop->cop_hints_hash, nullptr, "$[", 2, 0, 0);
    return SvIOK(sv) ? SvIVX(sv) : Zorv_sv_2iv_flags(sv, SVopt_GET_MAGIC);
}

// The integer of the value being assigned (its magic is switched off meanwhile).
inline IV S_iv(SV *sv) {
    return SvIOK(sv) ? SvIVX(sv) : Zorv_sv_2iv_flags(sv, 0);
}

inline const char *S_pv(SV *sv, STRLEN *len, I32 flags) {
    if (SvPOK(sv)) {
        *len = SvCUR(sv);
        return SvPVX_const(sv);
    }
    return Zorv_sv_2pv_flags(sv, len, flags);
}

// The proxy follows the element once it exists.
void S_adopt_element(SV *sv, MAGIC *mg, SV *elem) {
    // The container still held by LvTARG may own the last reference to elem, so elem is counted
    // before the container is released. A zero LvTARGLEN marks the proxy as settled: LvTARG is
    // then the element itself.
    SV *old = LvTARG(sv);
    LvTARG(sv) = SvREFCNT_inc(elem);
    LvTARGLEN(sv) = 0;
    SvREFCNT_dec(old);
    // mg_obj is the pending hash key. Clearing pointer and flag together keeps the key from being
    // released again with the record.
    SvREFCNT_dec(mg->mg_obj);
    mg->mg_obj = nullptr;
    mg->mg_flags &= ~MGf_REFCOUNTED;
}

} // namespace

extern "C" {

/* ---- keys as an lvalue ---- */

int Zorv_magic_getnkeys(SV *sv, MAGIC *mg) {
    (void)mg;
    HV *hv = (HV *)LvTARG(sv);
    IV count = 0;
    if (hv) {
        // The iterator is reset for a plain hash too, so reading the proxy restarts a walk in
        // progress. A tied hash is counted by walking it to its end.
        Zorv_hv_iterinit(hv);
        if (SvRMAGICAL(hv) && Zorv_mg_find((SV *)hv, ZORV_MAGIC_tied)) {
            while (Zorv_hv_iternext_flags(hv, 0))
                count++;
        } else {
            count = HvUSEDKEYS(hv);
        }
    }
    Zorv_sv_setiv(sv, count);
    return 0;
}

int Zorv_magic_setnkeys(SV *sv, MAGIC *mg) {
    (void)mg;
    if (LvTARG(sv))
        Zorv_hv_ksplit((HV *)LvTARG(sv), S_iv(sv));
    return 0;
}

/* ---- $#array ---- */

int Zorv_magic_getarylen(SV *sv, MAGIC *mg) {
    AV *av = (AV *)mg->mg_obj;
    if (!av) {
        SvOK_off(sv);
        return 0;
    }
    // With three elements and a base of 1 this gives 2 + 1 = 3.
    const IV last = SvRMAGICAL(av) ? (IV)Zorv_mg_size((SV *)av) : (IV)AvFILLp(av);
    Zorv_sv_setiv(sv, last + S_arybase());
    return 0;
}

int Zorv_magic_setarylen(SV *sv, MAGIC *mg) {
    AV *av = (AV *)mg->mg_obj;
    if (!av) {
        Zorv_ck_warner(ZORV_WARN_MISC, "Attempt to set length of freed array");
        return 0;
    }
    // With a base of 1, assigning 3 gives fill 2, so three elements. The clamp precedes the cast,
    // which would wrap and turn 4294967296 into 0.
    const IV fill = S_iv(sv) - S_arybase();
    Zorv_av_fill(av, fill < I32_MIN ? -1 : fill > I32_MAX ? I32_MAX : (I32)fill);
    return 0;
}

// A $#array value that outlives its array reads undef.
int Zorv_magic_freearylen_p(SV *sv, MAGIC *mg) {
    (void)sv;
    // mg_obj is the $#array scalar. Its own record loses the array pointer, the null that
    // Zorv_magic_getarylen and Zorv_magic_setarylen test for.
    if (!ZV_in_clean_all) {
        MAGIC *arylen = Zorv_mg_find(mg->mg_obj, ZORV_MAGIC_arylen);
        if (arylen)
            arylen->mg_obj = nullptr;
    }
    return 0;
}

/* ---- pos ---- */

int Zorv_magic_getpos(SV *sv, MAGIC *mg) {
    (void)mg;
    SV *lsv = LvTARG(sv);
    // Bodies below SVt_PVMG have no magic slot, so the type is tested first. mg_len is a byte
    // position, negative for none; after one two-byte and one single-byte character, 3 reads as 2.
    if (lsv && SvTYPE(lsv) >= SVt_PVMG && SvMAGIC(lsv)) {
        MAGIC *found = Zorv_mg_find(lsv, ZORV_MAGIC_regex_global);
        if (found && found->mg_len >= 0) {
            I32 pos = found->mg_len;
            if (S_do_utf8(lsv))
                Zorv_sv_pos_b2u(lsv, &pos);
            Zorv_sv_setiv(sv, pos + S_arybase());
            return 0;
        }
    }
    SvOK_off(sv);
    return 0;
}

int Zorv_magic_setpos(SV *sv, MAGIC *mg) {
    (void)mg;
    SV *lsv = LvTARG(sv);
    MAGIC *found = SvTYPE(lsv) >= SVt_PVMG && SvMAGIC(lsv)
                       ? Zorv_mg_find(lsv, ZORV_MAGIC_regex_global)
                       : nullptr;
    if (!found) {
        // Undef means no position: without a record there is nothing to reset, so none is created.
        if (!SvOK(sv))
            return 0;
        found = Zorv_sv_magicext(lsv, nullptr, ZORV_MAGIC_regex_global, &ZV_vtbl_mglob, nullptr, 0);
    } else if (!SvOK(sv)) {
        found->mg_len = -1;
        return 0;
    }
    IV len = SvPOK(lsv) ? (IV)SvCUR(lsv) : (IV)Zorv_sv_len(lsv);
    IV pos = S_iv(sv) - S_arybase();
    const bool chars = S_do_utf8(lsv);
    if (chars) {
        const IV ulen = (IV)Zorv_sv_len_utf8(lsv);
        if (ulen)
            len = ulen;
    }
    // Clamping uses the unit of len, characters for UTF-8, so it must precede the conversion to
    // bytes. With len 5, -2 becomes 3, -9 becomes 0 and 8 becomes 5.
    if (pos < 0) {
        pos += len;
        if (pos < 0)
            pos = 0;
    } else if (pos > len) {
        pos = len;
    }
    if (chars)
        pos = (IV)Zorv_sv_pos_u2b_flags(lsv, (STRLEN)pos, nullptr, SVopt_CONST_RETURN);
    found->mg_len = pos > I32_MAX ? I32_MAX : (I32)pos;
    found->mg_flags &= ~MGf_MINMATCH;
    return 0;
}

// A new value makes the old match position meaningless; -1 makes Zorv_magic_getpos return undef
// while the record stays attached.
int Zorv_magic_setmglob(SV *sv, MAGIC *mg) {
    mg->mg_len = -1;
    if (!isGV_with_GP(sv))
        SvFLAGS(sv) &= ~SVp_SCREAM;
    return 0;
}

/* ---- substr ---- */

int Zorv_magic_getsubstr(SV *sv, MAGIC *mg) {
    (void)mg;
    SV *lsv = LvTARG(sv);
    STRLEN offs = LvTARGOFF(sv);
    STRLEN rem = LvTARGLEN(sv);
    STRLEN len;
    const char *s = S_pv(lsv, &len, SVopt_GET_MAGIC);
    if (S_do_utf8(lsv)) {
        offs = Zorv_sv_pos_u2b_flags(lsv, offs, &rem, SVopt_CONST_RETURN);
        s = S_pv(lsv, &len, SVopt_CONST_RETURN);
    }
    // The target may have shrunk since the proxy was made. The first clamp keeps len - offs from
    // wrapping below zero; with len 5, offset 3 and length 10, two bytes are copied.
    if (offs > len)
        offs = len;
    if (rem > len - offs)
        rem = len - offs;
    Zorv_sv_setpvn(sv, s + offs, rem);
    // Tests the flag itself, not S_do_utf8: the copied bytes keep their encoding even under the
    // bytes hint.
    if (SvUTF8(lsv))
        SvFLAGS(sv) |= SVf_UTF8;
    return 0;
}

int Zorv_magic_setsubstr(SV *sv, MAGIC *mg) {
    (void)mg;
    STRLEN len;
    const char *s = S_pv(sv, &len, 0);
    SV *lsv = LvTARG(sv);
    STRLEN off = LvTARGOFF(sv);
    STRLEN span = LvTARGLEN(sv);
    if (S_do_utf8(sv)) {
        // The target is upgraded before the offsets are converted, since the upgrade can move byte
        // positions. LvTARGLEN then becomes the new text's character count, so the proxy covers
        // what was just written.
        Zorv_sv_utf8_upgrade_flags_grow(lsv, SVopt_GET_MAGIC, 0);
        off = Zorv_sv_pos_u2b_flags(lsv, off, &span, SVopt_CONST_RETURN);
        Zorv_sv_insert_flags(lsv, off, span, s, len, SVopt_GET_MAGIC);
        LvTARGLEN(sv) = Zorv_sv_len_utf8(sv);
        SvFLAGS(lsv) |= SVf_UTF8;
    } else if (S_do_utf8(lsv)) {
        off = Zorv_sv_pos_u2b_flags(lsv, off, &span, SVopt_CONST_RETURN);
        // Each byte of the value becomes one character, so the proxy's length is len while the
        // insertion uses ulen: the byte 0xE9 counts as 1 but inserts two.
        LvTARGLEN(sv) = len;
        STRLEN ulen = len;
        U8 *utf8 = Zorv_bytes_to_utf8((const U8 *)s, &ulen);
        // A mortal owner frees the copy also when the insertion dies.
        SV *owner = Zorv_sv_newmortal();
        Zorv_sv_usepvn_flags(owner, (char *)utf8, ulen, 0);
        Zorv_sv_insert_flags(lsv, off, span, SvPVX_const(owner), ulen, SVopt_GET_MAGIC);
    } else {
        Zorv_sv_insert_flags(lsv, off, span, s, len, SVopt_GET_MAGIC);
        LvTARGLEN(sv) = len;
    }
    return 0;
}

/* ---- vec ---- */

int Zorv_magic_getvec(SV *sv, MAGIC *mg) {
    (void)mg;
    SV *lsv = LvTARG(sv);
    if (!lsv) {
        SvOK_off(sv);
        return 0;
    }
    Zorv_sv_setuv(sv, Zorv_do_vecget(lsv, (IV)LvTARGOFF(sv), (IV)LvTARGLEN(sv)));
    return 0;
}

int Zorv_magic_setvec(SV *sv, MAGIC *mg) {
    (void)mg;
    Zorv_do_vecset(sv);
    return 0;
}

/* ---- elements not created yet ---- */

int Zorv_magic_getdefelem(SV *sv, MAGIC *mg) {
    SV *targ = nullptr;
    // A nonzero LvTARGLEN means the element is pending: LvTARG is the container, and mg_obj the
    // hash key or, when null, LvTARGOFF the array index. These lookups create nothing, so a
    // missing element reads undef.
    if (LvTARGLEN(sv)) {
        if (mg->mg_obj) {
            HE *he =
                (HE *)Zorv_hv_common((HV *)LvTARG(sv), mg->mg_obj, nullptr, 0, 0, 0, nullptr, 0);
            if (he)
                targ = HeVAL(he);
        } else {
            AV *av = (AV *)LvTARG(sv);
            const I32 idx = (I32)LvTARGOFF(sv);
            if (av && idx <= Zorv_av_len(av)) {
                SV **svp = Zorv_av_fetch(av, idx, 0);
                if (svp)
                    targ = *svp;
            }
        }
        if (targ && targ != &ZV_sv_undef)
            S_adopt_element(sv, mg, targ); // someone created it meanwhile
    } else {
        targ = LvTARG(sv);
    }
    Zorv_sv_setsv_flags(sv, targ ? targ : &ZV_sv_undef, SVopt_STANDARD_ASSIGN);
    return 0;
}

// Vivifying swaps the container in LvTARG for the element, which then receives the value. LvTARG
// ends up null for an array that cannot grow, and the value is dropped.
int Zorv_magic_setdefelem(SV *sv, MAGIC *mg) {
    (void)mg;
    if (LvTARGLEN(sv))
        Zorv_vivify_defelem(sv);
    if (SV *targ = LvTARG(sv)) {
        Zorv_sv_setsv_flags(targ, sv, SVopt_STANDARD_ASSIGN);
        if (SvSMAGICAL(targ))
            Zorv_mg_set(targ);
    }
    return 0;
}

// Does nothing for a settled proxy, so repeated calls are fine. Both croaks come before
// S_adopt_element and leave the proxy pending.
void Zorv_vivify_defelem(SV *sv) {
    MAGIC *mg;
    if (!LvTARGLEN(sv) || !(mg = Zorv_mg_find(sv, ZORV_MAGIC_defelem)))
        return;
    SV *value = nullptr;
    if (mg->mg_obj) {
        HE *he = (HE *)Zorv_hv_common((HV *)LvTARG(sv), mg->mg_obj, nullptr, 0, 0, HV_ACTION_LVALUE,
                                      nullptr, 0);
        value = he ? HeVAL(he) : nullptr;
        if (!value || value == &ZV_sv_undef)
            Zorv_croak(ZV_no_helem_sv, (void *)mg->mg_obj);
    } else {
        AV *av = (AV *)LvTARG(sv);
        const I32 idx = (I32)LvTARGOFF(sv);
        if ((I32)LvTARGLEN(sv) < 0 && idx > Zorv_av_len(av)) {
            // The array cannot be extended: the proxy lets go of it.
            LvTARG(sv) = nullptr;
            SvREFCNT_dec((SV *)av);
        } else {
            SV **svp = Zorv_av_fetch(av, idx, 1);
            if (!svp || *svp == &ZV_sv_undef)
                Zorv_croak(ZV_no_aelem, (int)idx);
            value = *svp;
        }
    }
    // value is null when the array was let go; adopting it still zeroes LvTARGLEN, so later reads
    // give undef.
    S_adopt_element(sv, mg, value);
}

/* ---- taint, user callbacks and back-references ---- */

int Zorv_magic_gettaint(SV *sv, MAGIC *mg) {
    (void)sv;
    // Bit 0 of mg_len is the taint mark. Reading spreads it to the interpreter, except while
    // `local` saves the value.
    if (ZV_localizing != 1 && (mg->mg_len & 1))
        ZV_tainted = 1;
    return 0;
}

int Zorv_magic_settaint(SV *sv, MAGIC *mg) {
    (void)sv;
    if (ZV_tainted)
        mg->mg_len |= 1;
    else
        mg->mg_len &= ~1;
    return 0;
}

// mg_ptr carries the callback block; a missing block or callback leaves sv as it is.
int Zorv_magic_getuvar(SV *sv, MAGIC *mg) {
    const struct uvar_funcs *uf = (const struct uvar_funcs *)mg->mg_ptr;
    if (uf && uf->uf_val)
        uf->uf_val(uf->uf_index, sv);
    return 0;
}

int Zorv_magic_setuvar(SV *sv, MAGIC *mg) {
    const struct uvar_funcs *uf = (const struct uvar_funcs *)mg->mg_ptr;
    if (uf && uf->uf_set)
        uf->uf_set(uf->uf_index, sv);
    return 0;
}

int Zorv_magic_killbackrefs(SV *sv, MAGIC *mg) {
    return Zorv_sv_kill_backrefs(sv, (AV *)mg->mg_obj);
}

/* ---- derived data dropped on assignment ---- */

int Zorv_magic_setregexp(SV *sv, MAGIC *mg) {
    // The type is read first because Zorv_sv_unmagic removes the record behind mg, which must not
    // be used afterwards.
    const int type = mg->mg_type;
    if (type == ZORV_MAGIC_bm)
        SvFLAGS(sv) &= ~(SVf_TAIL | SVf_VALID);
    else if (type == ZORV_MAGIC_fm)
        SvFLAGS(sv) &= ~SVpcv_COMPILED;
    Zorv_sv_unmagic(sv, type);
    return 0;
}

// The cached data no longer fits the new value. The null pointer also prevents a second free of
// the same buffer.
int Zorv_magic_setcollxfrm(SV *sv, MAGIC *mg) {
    (void)sv;
    if (mg->mg_ptr) {
        Zorv_safesysfree(mg->mg_ptr);
        mg->mg_ptr = nullptr;
        mg->mg_len = -1;
    }
    return 0;
}

int Zorv_magic_setutf8(SV *sv, MAGIC *mg) {
    (void)sv;
    Zorv_safesysfree(mg->mg_ptr);
    mg->mg_ptr = nullptr;
    mg->mg_len = -1;
    return 0;
}

/* ---- breakpoints ---- */

int Zorv_magic_setdbline(SV *sv, MAGIC *mg) {
    const char *key = mg->mg_ptr;
    if (mg->mg_len == HEf_SVKEY) {
        STRLEN len;
        key = S_pv((SV *)mg->mg_ptr, &len, SVopt_GET_MAGIC);
    }
    AV *lines = ZV_DBline && isGV_with_GP(ZV_DBline) && GvGP(ZV_DBline) ? GvAV(ZV_DBline) : nullptr;
    if (!key || !lines)
        return 0;
    // The key is a line number as text. The range test precedes the cast, which could otherwise
    // wrap onto another line.
    const long line = strtol(key, nullptr, 10);
    if (line < I32_MIN || line > I32_MAX)
        return 0;
    SV **svp = Zorv_av_fetch(lines, (I32)line, 0);
    if (svp && *svp && SvIOKp(*svp)) {
        // The line's integer slot holds the address of its op, or zero for none. Setting
        // OPf_SPECIAL there arms the breakpoint.
        OP *o = (OP *)(intptr_t)SvIVX(*svp);
        if (o) {
            if (Zorv_sv_true(sv))
                o->op_flags |= OPf_SPECIAL;
            else
                o->op_flags &= ~OPf_SPECIAL;
        }
    }
    return 0;
}

} // extern "C"
