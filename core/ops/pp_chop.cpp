// Run functions of chop, chomp, study and undef.
#include "ops/pp_internal.h"

// A zeroed glob record from the arena that Zorv_gp_free gives it back to (gv.cpp).
extern "C" GP *Zorv_gp_body_(void);

extern "C" {
// The scalar the tables describe. A reference count is held on it for as long as it stays here.
SV *ZV_lastscream = nullptr;
// Indexed by byte value: the first position of that byte in the studied string, or -1 when it does
// not occur.
I32 *ZV_screamfirst = nullptr;
// Indexed by position: the distance to the next occurrence of the same byte, or minus the position
// itself when there is none.
I32 *ZV_screamnext = nullptr;
// The number of entries in ZV_screamnext; -1 means that neither table has been allocated.
I32 ZV_maxscream = -1;
}

namespace {

// Sizes the study tables for a string of len bytes.
void S_study_tables(I64 len) {
    if (len <= ZV_maxscream)
        return;
    // The first allocation adds a fixed 80 entries, later ones a quarter: 100 bytes give 180
    // entries, and 400 bytes after that give 500. The sum is taken in 64 bits and checked before
    // it is narrowed to I32.
    const I64 want = ZV_maxscream < 0 ? len + 80 : len + len / 4;
    if (want > I32_MAX)
        Zorv_croak("%s", ZV_memory_wrap);
    if (ZV_maxscream < 0) {
        ZV_screamfirst = ZorvNew(256, I32);
        ZV_screamnext = ZorvNew(want, I32);
    } else {
        ZorvRenew(ZV_screamnext, want, I32);
    }
    ZV_maxscream = (I32)want;
    if (!ZV_screamfirst || !ZV_screamnext)
        Zorv_die("do_study: out of memory");
}

// The name a sub is known by in messages.
const char *S_sub_name(CV *cv) {
    // The name comes from the glob that GvEGV gives, if there is one, else from the sub's own
    // glob. A sub without a glob or a name is reported as anonymous.
    if (CvFLAGS(cv) & CVf_ANON)
        return "(anonymous)";
    GV *gv = CvGV(cv);
    if (!gv)
        return "(anonymous)";
    if (isGV_with_GP(gv) && GvGP(gv) && GvEGV(gv))
        gv = GvEGV(gv);
    const HEK *hek = GvNAME_HEK(gv);
    return hek ? HEK_KEY(hek) : "(anonymous)";
}

void S_undef_glob(GV *gv) {
    HV *hv = GvHV(gv);
    // The method caches have to be told while the old body is still there, since both tests read
    // it. A glob that holds a named package's hash touches inheritance; one that holds a sub
    // touches that package's methods.
    if (hv && HvNAME_get(hv))
        Zorv_mro_isa_changed_in(hv);
    else if (GvCV(gv) && !GvCVGEN(gv) && GvSTASH(gv) && HvNAME_get(GvSTASH(gv)))
        Zorv_mro_method_changed_in(GvSTASH(gv));
    // The glob itself survives; it lets go of its old body and gets an empty one with a new
    // scalar.
    Zorv_gp_free(gv);
    GP *gp = Zorv_gp_body_();
    GvGP(gv) = Zorv_gp_ref(gp);
    gp->gp_sv = Zorv_newSV(0);
    gp->gp_line = ZV_curcop ? CopLINE(ZV_curcop) : 0;
    gp->gp_egv = gv;
    GvFLAGS(gv) |= GVf_MULTI;
}

} // namespace

extern "C" {

OP *Zorv_pp_schop(void) {
    SV *targ = S_targ(ZV_op);
    Zorv_do_chop(targ, *ZV_stack_sp);
    set_magic(targ);
    *ZV_stack_sp = targ;
    return ZV_op->op_next;
}

OP *Zorv_pp_chop(void) {
    SV **mark = ZV_stack_base + pop_mark();
    SV *targ = S_targ(ZV_op);
    // Operands are handled from the bottom up, all with the same target, which is what the op
    // returns.
    for (SV **p = mark + 1; p <= ZV_stack_sp; p++)
        if (*p)
            Zorv_do_chop(targ, *p);
    set_magic(targ);
    // The operands are dropped down to the mark. With an empty list there is no slot to reuse, so
    // room is asked for, and the returned pointer is used because the stack may move.
    SV **sp = extend_arg_stack(mark, 1);
    *++sp = targ;
    ZV_stack_sp = sp;
    return ZV_op->op_next;
}

OP *Zorv_pp_schomp(void) {
    SV *targ = S_targ(ZV_op);
    sv_setiv_fast(targ, Zorv_do_chomp(*ZV_stack_sp));
    set_magic(targ);
    *ZV_stack_sp = targ;
    return ZV_op->op_next;
}

OP *Zorv_pp_chomp(void) {
    SV **mark = ZV_stack_base + pop_mark();
    SV *targ = S_targ(ZV_op);
    IV count = 0;
    // The counts are added up, so the walk from the top down makes no difference to the result.
    for (SV **p = ZV_stack_sp; p > mark; p--)
        if (*p)
            count += Zorv_do_chomp(*p);
    Zorv_sv_setiv(targ, count);
    set_magic(targ);
    SV **sp = extend_arg_stack(mark, 1);
    *++sp = targ;
    ZV_stack_sp = sp;
    return ZV_op->op_next;
}

OP *Zorv_pp_study(void) {
    SV *sv = *ZV_stack_sp;
    // The same scalar with its study flag still on means that the tables are taken as they are.
    if (sv == ZV_lastscream && (SvFLAGS(sv) & (SVp_POK | SVp_SCREAM)) == (SVp_POK | SVp_SCREAM)) {
        *ZV_stack_sp = &ZV_sv_yes;
        return ZV_op->op_next;
    }
    STRLEN len;
    const U8 *s = (const U8 *)Zorv_sv_2pv_flags(sv, &len, SVopt_GET_MAGIC);
    // The tables hold 32-bit positions: a longer string is left unstudied.
    if (len == 0 || len > (STRLEN)I32_MAX || !SvPOK(sv) || SvUTF8(sv)) {
        *ZV_stack_sp = &ZV_sv_no;
        return ZV_op->op_next;
    }
    // The new count is taken before the old one is dropped, because both may belong to the same
    // scalar when it has merely lost its flag.
    SvREFCNT_inc(sv);
    if (SV *old = ZV_lastscream) {
        SvFLAGS(old) &= ~SVp_SCREAM;
        ZV_lastscream = nullptr;
        SvREFCNT_dec(old);
    }
    ZV_lastscream = sv;
    S_study_tables((I64)len);
    s = (const U8 *)SvPVX_const(sv);
    for (int i = 0; i < 256; i++)
        ZV_screamfirst[i] = -1;
    // Walking backwards makes the entry in ZV_screamfirst the next occurrence. For "abca",
    // position 3 stores -3, then position 0 finds 3 and stores the distance 3 - 0 = 3.
    // ZV_screamfirst ends with 0 for 'a'.
    for (I32 p = (I32)len - 1; p >= 0; p--) {
        const U8 b = s[p];
        ZV_screamnext[p] = ZV_screamfirst[b] >= 0 ? ZV_screamfirst[b] - p : -p;
        ZV_screamfirst[b] = p;
    }
    // The flag goes on once the tables are complete.
    SvFLAGS(sv) |= SVp_SCREAM;
    Zorv_sv_magic(sv, nullptr, ZORV_MAGIC_regex_global, nullptr, 0);
    *ZV_stack_sp = &ZV_sv_yes;
    return ZV_op->op_next;
}

OP *Zorv_pp_undef(void) {
    // Without an operand the op just pushes undef; otherwise the operand's slot is reused for it.
    if (!ZV_op->op_private) {
        SV **sp = extend_arg_stack(ZV_stack_sp, 1);
        *++sp = &ZV_sv_undef;
        ZV_stack_sp = sp;
        return ZV_op->op_next;
    }
    SV *sv = *ZV_stack_sp;
    *ZV_stack_sp = &ZV_sv_undef;
    if (!sv)
        return ZV_op->op_next;
    if (SvREADONLY(sv) || SvROK(sv))
        Zorv_sv_force_normal_flags(sv, SVopt_WILL_OVERWRITE);
    switch (SvTYPE(sv)) {
    case SVt_NULL:
        break;
    case SVt_PVAV:
        Zorv_av_undef((AV *)sv);
        break;
    case SVt_PVHV:
        Zorv_hv_undef((HV *)sv);
        break;
    case SVt_PVCV:
        // This has to be asked before the body is gone.
        if (Zorv_cv_const_sv((CV *)sv))
            Zorv_ck_warner(ZORV_WARN_MISC, "Constant subroutine %s undefined",
                           S_sub_name((CV *)sv));
        [[fallthrough]];
    case SVt_PVFM: {
        // The glob is put back after the call, so the sub keeps its name and can be defined again
        // under it.
        GV *gv = CvGV((CV *)sv);
        Zorv_cv_undef((CV *)sv);
        CvGV((CV *)sv) = gv;
        break;
    }
    case SVt_PVGV:
        // A scalar that merely holds a copy of a glob is assigned undef like any other; the glob
        // it was copied from is not emptied.
        if (SvFAKE(sv)) {
            if (sv != &ZV_sv_undef)
                Zorv_sv_setsv_mg(sv, &ZV_sv_undef);
            break;
        }
        if (isGV_with_GP(sv)) {
            S_undef_glob((GV *)sv);
            break;
        }
        [[fallthrough]];
    default:
        // A non-zero SvLEN means that the scalar owns its buffer. If the start was moved forward,
        // it is moved back first, since the allocator needs the address it handed out.
        if (SvTYPE(sv) >= SVt_PV && SvTYPE(sv) <= SVt_PVLV && SvPVX(sv) && SvLEN(sv)) {
            if (SvOOK(sv))
                Zorv_sv_backoff(sv);
            Zorv_safesysfree(SvPVX(sv));
            SvPVX(sv) = nullptr;
            SvLEN(sv) = 0;
            SvCUR(sv) = 0;
        }
        SvOK_off(sv);
        set_magic(sv);
        break;
    }
    return ZV_op->op_next;
}

} // extern "C"
