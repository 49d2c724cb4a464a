// caller, reset, exit and the debugger's statement op.
#include <string.h>

#include "control/context_internal.h"
#include "control/eval_internal.h"

namespace {

// Runs the ops that report a calling frame, reset variables, exit, and stop before a statement for
// the debugger. Zorv_pp_caller walks the context stacks outwards to the wanted frame, then pushes
// what that frame and its calling statement recorded. Zorv_pp_dbstate does a statement's usual
// start and, if a debugger variable asks for it, enters the DB::DB sub, whose return leads to the
// next op. The ops work on a local copy of the stack pointer and store it back before they return.
constexpr U8 S_EXIT_EXPECTED = 0x1;

inline U8 S_argcount(const OP *o) {
    return o->op_private & 0x0f;
}

// The call of DB::sub that the debugger routes every call through.
bool S_is_dbsub_frame(const context_frame *cx) {
    // An eval frame keeps other fields in cx_u, so its type is ruled out before the sub's field is
    // read.
    return ZV_DBsub && GvGP(ZV_DBsub) && GvCV(ZV_DBsub) && CxTYPE(cx) != CXt_EVAL &&
           cx->cx_u.sub.cv == GvCV(ZV_DBsub);
}

// Does not check for room: the caller extends the stack first and must keep the returned pointer.
SV **S_push(SV **sp, SV *sv) {
    *++sp = sv;
    return sp;
}

SV *S_mortal_pv(const char *s) {
    return s ? Zorv_sv_2mortal(Zorv_newSVpv(s, 0)) : &ZV_sv_undef;
}

// The warnings bitfield of a statement as caller reports it.
SV *S_warnings_bits(const warnings_bitfield *w) {
    static const char none[12] = {0};
    const bool dash_w = ZV_dowarn & G_WARN_ON;
    // The standard setting follows the -w flag: without it the statement counts as having no
    // warnings, with it as having all.
    if (w == WARNINGS_NONE || (w == WARNINGS_STD && !dash_w))
        return Zorv_sv_2mortal(Zorv_newSVpvn(none, sizeof none));
    if (w == WARNINGS_ALL || w == WARNINGS_STD) {
        HV *bits = nullptr;
        if (GV *gv = Zorv_gv_fetchpv("warnings::Bits", 0, SVt_PVHV))
            bits = GvGP(gv) ? GvHV(gv) : nullptr;
        SV **all =
            bits ? (SV **)Zorv_hv_common_key_len(bits, "all", 3, HV_ACTION_SLOT, nullptr, 0) : nullptr;
        // A copy is handed out, so changing the result cannot alter the table's own entry.
        if (all)
            return Zorv_sv_2mortal(Zorv_newSVsv(*all));
        return Zorv_sv_2mortal(Zorv_newSVpvn("UUUUUUUUUUUU", 12));
    }
    return Zorv_sv_2mortal(Zorv_newSVpvn(w->wb_bits, w->wb_len));
}

} // namespace

extern "C" {

OP *Zorv_pp_caller(void) {
    OP *const op = ZV_op;
    SV **sp = ZV_stack_sp;
    const bool has_arg = S_argcount(op) != 0;
    I32 count = 0;
    if (has_arg)
        count = (I32)Zorv_sv_2iv_flags(*sp--, SVopt_GET_MAGIC);
    U8 gimme = op->op_flags & OPf_WANT;
    // An op without a context of its own takes that of the enclosing sub, with void treated as
    // scalar.
    if (!gimme)
        gimme = Zorv_dowantarray() == G_ARRAY ? G_ARRAY : G_SCALAR;

    const ZORVSI *top_si = ZV_curstackinfo;
    const context_frame *ccstack = cxstack;
    I32 cxix = S_dopoptosub_at(ccstack, cxstack_ix);
    for (;;) {
        // When one stack holds no further sub, format or eval, the search goes on in the stack
        // that was active before it, until the main one is used up.
        while (cxix < 0 && top_si->si_type != ZORVSI_MAIN && top_si->si_prev) {
            top_si = top_si->si_prev;
            ccstack = top_si->si_cxstack;
            cxix = S_dopoptosub_at(ccstack, top_si->si_cxix);
        }
        // Asking beyond the outermost frame is no error: list context gets nothing, other contexts
        // get undef.
        if (cxix < 0) {
            if (gimme != G_ARRAY) {
                sp = extend_arg_stack(sp, 1);
                *++sp = &ZV_sv_undef;
            }
            ZV_stack_sp = sp;
            return op->op_next;
        }
        // A DB::sub frame raises the count that the next test lowers again, so it is stepped over
        // without using up a level. With a count of 1 and no such frame, the first frame lowers it
        // to 0 and the second ends the loop.
        if (S_is_dbsub_frame(&ccstack[cxix]))
            count++;
        if (!count--)
            break;
        cxix = S_dopoptosub_at(ccstack, cxix - 1);
    }
    const context_frame *cx = &ccstack[cxix];
    // Under the debugger the user's statement called DB::sub, which then called the real sub. The
    // call site, context and arguments therefore come from the DB::sub frame just outside, while
    // the sub's name still comes from the chosen frame.
    const context_frame *site = cx;
    if (CxTYPE(cx) == CXt_SUB || CxTYPE(cx) == CXt_FORMAT) {
        const I32 below = S_dopoptosub_at(ccstack, cxix - 1);
        if (below >= 0 && S_is_dbsub_frame(&ccstack[below]))
            site = &ccstack[below];
    }

    const COP *cop = site->cx_oldcop;
    const HV *stash = cop ? CopSTASH(cop) : nullptr;
    const char *pkg = stash ? HvNAME_get(stash) : nullptr;
    if (gimme != G_ARRAY) {
        sp = extend_arg_stack(sp, 1);
        if (pkg) {
            SV *targ = ZV_curpad[op->op_targ];
            Zorv_sv_setpv(targ, pkg);
            *++sp = targ;
        } else {
            *++sp = &ZV_sv_undef;
        }
        ZV_stack_sp = sp;
        return op->op_next;
    }

    // Covers the longest result: three values for the call site and eight more when a level was
    // given.
    sp = extend_arg_stack(sp, 11);
    sp = S_push(sp, pkg ? S_mortal_pv(pkg) : &ZV_sv_undef);
    const GV *filegv = cop ? CopFILEGV(cop) : nullptr;
    SV *file = filegv && GvGP(filegv) && GvSV_(filegv) ? Zorv_sv_mortalcopy(GvSV_(filegv))
                                                       : &ZV_sv_undef;
    sp = S_push(sp, file);
    sp = S_push(sp, Zorv_sv_2mortal(Zorv_newSViv(cop ? (IV)CopLINE(cop) : 0)));
    if (!has_arg) {
        ZV_stack_sp = sp;
        return op->op_next;
    }
    if (CxTYPE(cx) == CXt_SUB || CxTYPE(cx) == CXt_FORMAT) {
        const GV *cvgv = cx->cx_u.sub.cv ? CvGV(cx->cx_u.sub.cv) : nullptr;
        if (cvgv && SvTYPE(cvgv) == SVt_PVGV) {
            SV *name = Zorv_sv_newmortal();
            Zorv_gv_efullname4(name, cvgv, nullptr, true);
            sp = S_push(sp, name);
        } else {
            sp = S_push(sp, S_mortal_pv("(unknown)"));
        }
        sp = S_push(sp, CxHASARGS(site) ? &ZV_sv_yes : &ZV_sv_no);
    } else {
        sp = S_push(sp, S_mortal_pv("(eval)"));
        sp = S_push(sp, Zorv_sv_2mortal(Zorv_newSViv(0)));
    }
    const U8 cxgimme = site->cx_gimme;
    // Void is reported as undef, list as true and scalar as false, the same coding as wantarray.
    sp = S_push(sp, cxgimme == G_VOID    ? &ZV_sv_undef
                    : cxgimme == G_ARRAY ? &ZV_sv_yes
                                         : &ZV_sv_no);
    if (CxTYPE(cx) == CXt_EVAL) {
        // A string eval gives its text and false, a frame with a saved file name gives that name
        // and true, and an eval block gives undef twice.
        if (CxOLD_OP_TYPE(cx) == OP_ENTEREVAL) {
            sp = S_push(sp, cx->cx_u.eval.cur_text ? cx->cx_u.eval.cur_text : &ZV_sv_undef);
            sp = S_push(sp, &ZV_sv_no);
        } else if (cx->cx_u.eval.old_namesv) {
            sp = S_push(sp, Zorv_sv_mortalcopy(cx->cx_u.eval.old_namesv));
            sp = S_push(sp, &ZV_sv_yes);
        } else {
            sp = S_push(sp, &ZV_sv_undef);
            sp = S_push(sp, &ZV_sv_undef);
        }
    } else {
        sp = S_push(sp, &ZV_sv_undef);
        sp = S_push(sp, &ZV_sv_undef);
    }
    // The argument list is filled in only for a caller compiled in the debugger's package, and
    // only if the frame has its own @_.
    if (CxTYPE(site) == CXt_SUB && CxHASARGS(site) && ZV_curcop && ZV_debstash &&
        CopSTASH(ZV_curcop) == ZV_debstash) {
        if (!ZV_dbargs)
            Zorv_init_dbargs();
        AV *args = site->cx_u.sub.argarray;
        // Shifted arguments still lie between the start of the allocation and the array's first
        // element. After one shift from three arguments, shifted is 1 and the fill is 1, so n is 1
        // + 1 + 1 = 3 and the original list is shown.
        const SSize_t shifted = AvARRAY(args) - AvALLOC(args);
        const SSize_t n = shifted + AvFILLp(args) + 1;
        if (AvMAX(ZV_dbargs) < n - 1)
            Zorv_av_extend(ZV_dbargs, (I32)(n - 1));
        if (n > 0)
            memcpy(AvALLOC(ZV_dbargs), AvALLOC(args), (size_t)n * sizeof(SV *));
        AvFILLp(ZV_dbargs) = n - 1;
    }
    sp = S_push(sp, Zorv_sv_2mortal(Zorv_newSViv(cop ? (IV)CopHINTS(cop) : 0)));
    sp = S_push(sp, S_warnings_bits(cop ? cop->cop_warnings : WARNINGS_STD));
    if (cop && cop->cop_hints_hash)
        sp = S_push(sp, Zorv_sv_2mortal(
                            Zorv_newRV_noinc((SV *)Zorv_refcounted_he_chain_2hv(cop->cop_hints_hash))));
    else
        sp = S_push(sp, &ZV_sv_undef);
    ZV_stack_sp = sp;
    return op->op_next;
}

OP *Zorv_pp_reset(void) {
    SV **sp = ZV_stack_sp;
    const char *letters = "";
    if (S_argcount(ZV_op))
        letters = Zorv_sv_2pv_flags(*sp--, nullptr, SVopt_GET_MAGIC);
    Zorv_sv_reset(letters, ZV_curcop ? CopSTASH(ZV_curcop) : nullptr);
    sp = extend_arg_stack(sp, 1);
    *++sp = &ZV_sv_yes;
    ZV_stack_sp = sp;
    return ZV_op->op_next;
}

OP *Zorv_pp_exit(void) {
    I32 status = 0;
    if (S_argcount(ZV_op)) {
        SV *sv = *ZV_stack_sp--;
        status = (I32)(SvIOK(sv) ? SvIVX(sv) : Zorv_sv_2iv_flags(sv, SVopt_GET_MAGIC));
    }
    // Set beforehand, because Zorv_my_exit does not come back.
    ZV_exit_flags |= S_EXIT_EXPECTED;
    Zorv_my_exit((U32)status);
}

OP *Zorv_pp_dbstate(void) {
    OP *const op = ZV_op;
    // These steps are due at every statement, so they come before the test for a debugger stop.
    ZV_curcop = (COP *)op;
    ZV_tainted = 0;
    ZV_stack_sp = ZV_stack_base + cxstack[cxstack_ix].cx_oldsp;
    free_tmps_if_any();
    auto set = [](SV *sv) {
        if (!sv)
            return false;
        return Zorv_sv_2iv_flags(sv, SVopt_GET_MAGIC) != 0;
    };
    if (!(op->op_flags & OPf_SPECIAL) && !set(ZV_DBsingle) && !set(ZV_DBsignal) && !set(ZV_DBtrace))
        return op->op_next;
    CV *cv = ZV_DBgv && GvGP(ZV_DBgv) ? GvCV(ZV_DBgv) : nullptr;
    if (!cv)
        Zorv_die("No DB::DB routine defined");
    // Keeps the debugger from stopping on its own statements while DB::DB is running, unless the
    // debug bit allows it.
    if (CvDEPTH(cv) >= 1 && !(ZV_debug & 0x40000000))
        return op->op_next;
    Zorv_push_scope();
    save_tmps();
    // The old value is saved before the zero is stored, so that leaving the scope brings it back.
    Zorv_save_I32((I32 *)&ZV_debug);
    ZV_debug = 0;
    // A native DB::DB finishes within this call, so its depth and scope are undone here; the other
    // path leaves both to the sub's return.
    if (CvFLAGS(cv) & CVf_ISXSUB) {
        CvDEPTH(cv)++;
        push_mark(ZV_stack_sp);
        CvXSUB(cv)(cv);
        CvDEPTH(cv)--;
        free_tmps_if_any();
        Zorv_pop_scope();
        return op->op_next;
    }
    context_frame *cx = cx_push(CXt_SUB, G_ARRAY, ZV_stack_sp);
    cx->cx_u.sub.cv = cv;
    cx->cx_u.sub.olddepth = CvDEPTH(cv);
    cx->cx_u.sub.retop = op->op_next;
    cx->cx_u.sub.savearray = nullptr;
    cx->cx_u.sub.argarray = nullptr;
    cx->cx_u.sub.oldcomppad = ZV_comppad;
    // The outermost entry takes two references: S_pop_sub drops one when the saved depth is 0, and
    // the scope's end drops the other. Deeper entries take none.
    if (!CvDEPTH(cv)) {
        SvREFCNT_inc((SV *)cv);
        SvREFCNT_inc((SV *)cv);
        Zorv_save_freesv((SV *)cv);
    }
    CvDEPTH(cv)++;
    // The old pad must go on the save stack before ZV_comppad is overwritten, or the scope's end
    // could not restore it.
    Zorv_save_pushptr(ZV_comppad, SAVEt_COMPPAD);
    AV *pad = (AV *)AvARRAY(CvPADLIST(cv))[1];
    ZV_comppad = pad;
    ZV_curpad = AvARRAY(pad);
    return CvSTART(cv);
}

} // extern "C"
