// The run functions of the pattern ops that reach the engine through a pattern's
// engine table: m// and qr//.
#include <string.h>

#include "zorv/zorv.h"
#include "regexec_internal.h"

namespace {

constexpr U32 S_USE_INTUIT = RXf_USE_INTUIT_NOML | RXf_USE_INTUIT_ML;

inline bool S_in_bytes() {
    return ZV_curcop && (ZV_curcop->cop_hints & HINT_BYTES);
}

// The subject's string; get-magic runs only when asked.
inline char *S_subject_pv(SV *sv, STRLEN *len, bool magic) {
    if ((SvFLAGS(sv) & (SVf_POK | SVs_GMG)) == SVf_POK) {
        *len = SvCUR(sv);
        return SvPVX(sv);
    }
    return Zorv_sv_2pv_flags(sv, len, magic ? SVopt_GET_MAGIC : 0);
}

// Unwinds the save stack, which may run destructors, and pushes the result;
// returns the next op.
OP *S_finish(SV **sp, I32 oldsave, SV *result) {
    if (ZV_savestack_ix > oldsave) {
        ZV_stack_sp = sp;
        Zorv_leave_scope(oldsave);
        sp = ZV_stack_sp;
    }
    if (result) {
        sp = extend_arg_stack(sp, 1);
        *++sp = result;
    }
    ZV_stack_sp = sp;
    return ZV_op->op_next;
}

char *S_copy(const char *s, STRLEN len) {
    char *p = (char *)Zorv_safesysmalloc(len + 1);
    memcpy(p, s, len);
    p[len] = '\0';
    return p;
}

inline MAGIC *S_pos_magic(SV *sv) {
    return SvTYPE(sv) >= SVt_PVMG && SvMAGIC(sv) ? Zorv_mg_find(sv, ZORV_MAGIC_regex_global)
                                                 : nullptr;
}

// The end of the last //g match goes to pos(), with whether it was empty.
void S_store_pos(SV *sv, const regexp *r) {
    MAGIC *mg = S_pos_magic(sv);
    if (!mg)
        mg = Zorv_sv_magicext(sv, nullptr, ZORV_MAGIC_regex_global, &ZV_vtbl_mglob, nullptr, 0);
    if (r->offs[0].start == -1)
        return;
    mg->mg_len = r->offs[0].end > I32_MAX ? I32_MAX : (I32)r->offs[0].end;
    if (r->offs[0].start + (SSize_t)r->gpos_offset == r->offs[0].end)
        mg->mg_flags |= MGf_MINMATCH;
    else
        mg->mg_flags &= ~MGf_MINMATCH;
}

// The captures of one match as new mortals: groups 1..n, or the whole match
// for a //g without groups; unset groups stay undefined.
SV **S_push_groups(SV **sp, const regexp *r, const char *base, SSize_t len, bool whole, bool utf8) {
    const U32 n = r->group_count;
    const U32 from = whole ? 0 : 1;
    sp = extend_arg_stack(sp, (I32)(n + 1 - from));
    for (U32 i = from; i <= n; i++) {
        SV *sv = Zorv_sv_newmortal();
        *++sp = sv;
        const SSize_t start = r->offs[i].start;
        const SSize_t end = r->offs[i].end;
        if (start == -1 || end == -1)
            continue;
        if (start < 0 || end < start || end > len)
            Zorv_die("panic: pp_match start/end pointers");
        const char *s = base + start;
        const STRLEN l = (STRLEN)(end - start);
        Zorv_sv_setpvn(sv, s, l);
        if (utf8 && Zorv_is_utf8_string((const U8 *)s, l))
            SvFLAGS(sv) |= SVf_UTF8;
    }
    return sp;
}

// The first occurrence of lit (n bytes, n >= 1) in s.
inline const char *S_find_literal(const char *s, STRLEN len, const char *lit, STRLEN n) {
    if (n > len)
        return nullptr;
    const char *const last = s + (len - n);
    for (const char *p = s; p <= last; p++) {
        p = (const char *)memchr(p, (U8)lit[0], (size_t)(last - p) + 1);
        if (!p)
            return nullptr;
        STRLEN i = 1;
        while (i < n && p[i] == lit[i])
            i++;
        if (i == n)
            return p;
    }
    return nullptr;
}

} // namespace

extern "C" {

OP *Zorv_pp_match(void) {
    OP *const op = ZV_op;
    PMOP *const dynpm = cPMOPx(op);
    PMOP *pm = dynpm;
    REGEXP *rx = pm->op_pmregexp;
    const U8 want = op->op_flags & OPf_WANT;
    const bool list = (want ? want : (U8)Zorv_dowantarray()) == G_ARRAY;
    const I32 oldsave = ZV_savestack_ix;
    SV **sp = ZV_stack_sp;
    SV *targ;
    if (op->op_flags & OPf_STACKED) {
        targ = *sp--;
    } else if (op->op_private & OPpTARGET_MY) {
        targ = PAD_SV(op->op_targ);
    } else {
        targ = GvSVn(ZV_defgv);
        sp = extend_arg_stack(sp, 1);
    }

    STRLEN len;
    ZV_stack_sp = sp;
    // A copy made from a qr object: the regcomp op has run the magic already.
    char *const truebase = S_subject_pv(targ, &len, !ReANY(rx)->parent_rx);
    sp = ZV_stack_sp;
    if (!truebase)
        Zorv_die("panic: pp_match");
    char *const strend = truebase + len;
    const bool rxtainted =
        (RX_EXTFLAGS(rx) & RXf_TAINTED) || (ZV_tainted && (pm->op_pmflags & PMf_RETAINT));
    ZV_tainted = 0;
    const bool utf8 = SvUTF8(targ) && !S_in_bytes();
    if (utf8)
        RX_EXTFLAGS(rx) |= RXf_MATCH_UTF8;
    else
        RX_EXTFLAGS(rx) &= ~RXf_MATCH_UTF8;
    ZV_reg_state.subject_utf8 = utf8;

    // A ?...? that has matched, or a subject too short for any match.
    bool early_fail = dynpm->op_pmflags & PMf_USED;
    if (!early_fail && !RX_PRELEN(rx) && ZV_curpm) {
        pm = ZV_curpm;
        rx = pm->op_pmregexp;
    }
    regexp *const r = ReANY(rx);
    if (early_fail || (r->minlen > 0 && (STRLEN)r->minlen > len)) {
        ZV_stack_sp = sp;
        return list ? op->op_next : S_finish(sp, ZV_savestack_ix, &ZV_sv_no);
    }

    const bool global = dynpm->op_pmflags & PMf_GLOBAL;
    U32 flags = EXECf_START_KNOWN;
    I32 minend = 0;
    IV gpos = 0;
    if (global) {
        r->offs[0].start = -1;
        MAGIC *mg = S_pos_magic(targ);
        if (mg && mg->mg_len >= 0) {
            const SSize_t pos = mg->mg_len;
            const U32 x = r->extflags;
            if ((x & RXf_GPOS_SEEN) && !(x & RXf_ANCH_GPOS) && (x & RXf_GPOS_FLOAT)) {
                // A floating \G: the engine takes the position as its data.
                gpos = pos;
            } else {
                if ((x & RXf_GPOS_SEEN) && (x & RXf_ANCH_GPOS))
                    flags |= EXECf_IGNORE_POS;
                r->offs[0].start = r->offs[0].end = pos;
            }
            minend = (mg->mg_flags & MGf_MINMATCH) ? (I32)r->gpos_offset + 1 : 0;
        }
    }
    if ((!global && r->group_count) || SvTEMP(targ) || ZV_sawampersand ||
        (r->extflags & (RXf_EVAL_SEEN | RXf_PMf_KEEPCOPY)))
        flags |= EXECf_COPY_SUBJECT;
    if ((SvFLAGS(targ) & (SVp_SCREAM | SVf_POK)) == (SVp_SCREAM | SVf_POK))
        flags |= EXECf_STUDIED;

    char *s = truebase;
    bool first = true;
    bool had_zerolen = false;
    for (;;) {
        if (global && r->offs[0].start != -1) {
            const SSize_t at = r->offs[0].end - (SSize_t)r->gpos_offset;
            if (at < 0 || at + r->minlen > (SSize_t)len)
                break;
            s = truebase + at;
        }
        if (!first)
            minend = had_zerolen;
        first = false;

        bool decided = false;
        if ((r->extflags & S_USE_INTUIT) && utf8 == (SvUTF8(rx) != 0)) {
            ZV_reg_state.bostr = truebase;
            s = RX_ENGINE(rx)->intuit(rx, targ, s, strend, flags, nullptr);
            if (!s)
                break;
            decided = (r->extflags & RXf_CHECK_ALL) && !ZV_sawampersand &&
                      !(r->extflags & RXf_PMf_KEEPCOPY) &&
                      ((r->extflags & RXf_NOSCAN) ||
                       !((r->extflags & RXf_INTUIT_TAIL) && (flags & EXECf_STUDIED))) &&
                      !SvROK(targ);
        }
        if (decided) {
            // The required string is the whole match: no run of the matcher.
            if (rxtainted)
                r->extflags |= RXf_TAINTED_SEEN;
            if (r->extflags & RXf_TAINTED_SEEN)
                ZV_tainted = 1;
            ZV_curpm = pm;
            if (dynpm->op_pmflags & PMf_ONCE)
                dynpm->op_pmflags |= PMf_USED;
            if (r->extflags & RXf_COPY_DONE)
                Zorv_safesysfree(r->subbeg);
            r->extflags &= ~RXf_COPY_DONE;
            r->subbeg = nullptr;
            const SSize_t at = s - truebase;
            if (!global) {
                if (ZV_sawampersand || (r->extflags & RXf_PMf_KEEPCOPY)) {
                    r->subbeg = S_copy(truebase, len);
                    r->sublen = (SSize_t)len;
                    r->extflags |= RXf_COPY_DONE;
                }
                r->offs[0].start = at;
                r->offs[0].end = at + r->minlen_ret;
                r->group_count = r->lastparen = r->lastcloseparen = 0;
                return S_finish(sp, oldsave, &ZV_sv_yes);
            }
            r->subbeg = truebase;
            r->sublen = (SSize_t)len;
            r->offs[0].start = at;
            if (r->extflags & RXf_MATCH_UTF8)
                r->offs[0].end = (char *)Zorv_utf8_hop((const U8 *)s, r->minlen_ret) - truebase;
            else
                r->offs[0].end = at + r->minlen_ret;
        } else {
            ZV_stack_sp = sp;
            const I32 matched = RX_ENGINE(rx)->exec(rx, s, strend, truebase, minend, targ,
                                                    (void *)(intptr_t)gpos, flags);
            sp = ZV_stack_sp;
            if (!matched)
                break;
            ZV_curpm = pm;
            if (dynpm->op_pmflags & PMf_ONCE)
                dynpm->op_pmflags |= PMf_USED;
            if (rxtainted)
                r->extflags |= RXf_TAINTED_SEEN;
            if (r->extflags & RXf_TAINTED_SEEN)
                ZV_tainted = 1;
        }

        if (!list) {
            if (global)
                S_store_pos(targ, r);
            return S_finish(sp, oldsave, &ZV_sv_yes);
        }
        const bool none = r->group_count == 0;
        sp = S_push_groups(sp, r, truebase, (SSize_t)len, global && none, utf8);
        if (!global)
            return S_finish(sp, oldsave, none ? &ZV_sv_yes : nullptr);
        if (dynpm->op_pmflags & PMf_CONTINUE)
            S_store_pos(targ, r);
        had_zerolen =
            r->offs[0].start != -1 && r->offs[0].start + (SSize_t)r->gpos_offset == r->offs[0].end;
        flags |= EXECf_IGNORE_POS | EXECf_REPEAT;
    }

    // No (further) match: a plain //g forgets its position.
    if (global && !(dynpm->op_pmflags & PMf_CONTINUE)) {
        if (MAGIC *mg = S_pos_magic(targ))
            mg->mg_len = -1;
    }
    return S_finish(sp, oldsave, list ? nullptr : &ZV_sv_no);
}

// Whether an m// gets the literal run: its pattern, compiled already, is one
// literal. Other patterns keep the general run with nothing in front of it.
bool Zorv_match_literal_fits(OP *o) {
    REGEXP *const rx = cPMOPx(o)->op_pmregexp;
    return rx && (ReANY(rx)->engine_flags & ZORV_RE_NS::INTF_LITERAL);
}

// m// in scalar context whose pattern is one literal (marked so by the compiler),
// looked for where it first occurs: what the start finder and the general run
// would decide and set, less their generality. Anything unusual takes the
// general run.
OP *Zorv_pp_match_literal(void) {
    OP *const op = ZV_op;
    PMOP *const pm = cPMOPx(op);
    REGEXP *const rx = pm->op_pmregexp;
    regexp *const r = ReANY(rx);
    SV **sp = ZV_stack_sp;
    SV *const targ = (op->op_flags & OPf_STACKED)       ? *sp
                     : (op->op_private & OPpTARGET_MY) ? PAD_SV(op->op_targ)
                                                        : GvSVn(ZV_defgv);
    const U32 x = r->extflags;
    if ((SvFLAGS(targ) & (SVf_POK | SVs_GMG | SVf_UTF8 | SVp_SCREAM | SVf_ROK)) != SVf_POK ||
        !(r->engine_flags & ZORV_RE_NS::INTF_LITERAL) || (x & (RXf_TAINTED | RXf_TAINTED_SEEN)) ||
        ZV_sawampersand || ZV_tainted || RX_ENGINE(rx) != &ZV_core_reg_engine)
        return Zorv_pp_match();

    if (op->op_flags & OPf_STACKED)
        sp--;
    else
        sp = extend_arg_stack(sp, 1);
    SV *const check = r->substr_table->substr_check.byte_substr;
    const STRLEN len = SvCUR(targ);
    char *const base = SvPVX(targ);
    r->extflags = x & ~RXf_MATCH_UTF8;
    ZV_reg_state.subject_utf8 = false;
    SV *result = &ZV_sv_no;
    if ((STRLEN)r->minlen <= len) {
        ZV_reg_state.bostr = base;
        ZV_reg_state.regeol = base + len;
        const char *const at = S_find_literal(base, len, SvPVX(check), SvCUR(check));
        // The start finder's count of how often the substring decides.
        const bool counted = (SvFLAGS(check) & SVf_VALID) != 0;
        if (!at) {
            if (counted)
                BmUSEFUL(check) += 5;
        } else {
            if (counted && at != base)
                BmUSEFUL(check) += 1;
            else if (counted && !(r->engine_flags & ZORV_RE_NS::INTF_NAUGHTY))
                BmUSEFUL(check) -= 1;
            ZV_curpm = pm;
            if (x & RXf_COPY_DONE)
                Zorv_safesysfree(r->subbeg);
            r->extflags &= ~RXf_COPY_DONE;
            r->subbeg = nullptr;
            r->offs[0].start = at - base;
            r->offs[0].end = at - base + r->minlen_ret;
            r->group_count = r->lastparen = r->lastcloseparen = 0;
            result = &ZV_sv_yes;
        }
    }
    *++sp = result;
    ZV_stack_sp = sp;
    return op->op_next;
}

// qr//: a reference to a lightweight copy of the op's pattern, blessed into the
// engine's class.
OP *Zorv_pp_qr(void) {
    REGEXP *rx = cPMOPx(ZV_op)->op_pmregexp;
    SV *pkg = RX_ENGINE(rx)->qr_package(rx);
    SV *rv = Zorv_sv_2mortal(Zorv_newRV_noinc((SV *)Zorv_reg_temp_copy(nullptr, rx)));
    if (pkg) {
        Zorv_sv_bless(rv, Zorv_gv_stashsv(pkg, GVopt_ADD));
        SvREFCNT_dec(pkg);
    }
    if ((RX_EXTFLAGS(rx) & RXf_TAINTED) && ZV_tainting)
        Zorv_sv_taint(rv);
    SV **sp = extend_arg_stack(ZV_stack_sp, 1);
    *++sp = rv;
    ZV_stack_sp = sp;
    return ZV_op->op_next;
}

} // extern "C"
