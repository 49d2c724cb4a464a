// eval BLOCK and eval STRING: their frames, the compilation of a string as a
// unit of its own, and which sub is running.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "control/context_internal.h"
#include "control/eval_internal.h"

extern "C" {
U32 ZV_evalseq = 0;
}

namespace {

constexpr U8 S_LEX_NOTPARSING = 11;

// The results of a leaving eval, copied down to the frame's base by context.
SV **S_leave_results(SV **newsp, SV **sp, U8 gimme, bool keep_padtmp) {
    const U32 keep = keep_padtmp ? (SVs_TEMP | SVs_PADTMP) : SVs_TEMP;
    if (gimme == G_SCALAR) {
        if (newsp < sp) {
            SV *top = *sp;
            newsp[1] = !top ? &ZV_sv_undef : (SvFLAGS(top) & keep) ? top : Zorv_sv_mortalcopy(top);
        } else {
            newsp = extend_arg_stack(newsp, 1);
            newsp[1] = &ZV_sv_undef;
        }
        return newsp + 1;
    }
    if (gimme == G_ARRAY) {
        for (SV **mark = newsp + 1; mark <= sp; mark++)
            if (*mark && !(SvFLAGS(*mark) & keep))
                *mark = Zorv_sv_mortalcopy(*mark);
        return sp;
    }
    return sp;
}

// Pops the eval frame and undoes the in-eval state it saved.
context_frame *S_pop_eval(SV ***newsp) {
    context_frame *cx = cx_pop(newsp);
    ZV_in_eval = (U8)CxOLD_IN_EVAL(cx);
    ZV_eval_root = cx->cx_u.eval.old_eval_root;
    if (cx->cx_u.eval.old_namesv)
        Zorv_sv_2mortal(cx->cx_u.eval.old_namesv);
    return cx;
}

// The name of the next string eval, with or without the debugger's location.
void S_eval_name(char *buf, size_t size, const char *word, U32 seq) {
    const COP *cop = ZV_curcop;
    if ((ZV_zorvdb & 0x100) && cop && CopLINE(cop)) {
        const char *file = "";
        if (cop->cop_filegv && GvSV_(cop->cop_filegv))
            file = Zorv_sv_2pv_flags(GvSV_(cop->cop_filegv), nullptr, 0);
        snprintf(buf, size, "_<(%.10seval %lu)[%s:%ld]", word, (unsigned long)seq, file,
                 (long)CopLINE(cop));
    } else {
        snprintf(buf, size, "_<(%.10s%seval %lu)", word, *word ? "_" : "", (unsigned long)seq);
    }
}

// The warnings of a statement as a compilation's own copy.
warnings_bitfield *S_dup_warnings(warnings_bitfield *w) {
    if (w == WARNINGS_STD || w == WARNINGS_ALL || w == WARNINGS_NONE)
        return w;
    const size_t size = offsetof(warnings_bitfield, wb_bits) + w->wb_len;
    auto *copy = (warnings_bitfield *)Zorv_safesysmalloc(size);
    memcpy(copy, w, size);
    return copy;
}

// Pattern code that did not compile fails its pattern, with what $@ says why.
[[noreturn]] void S_code_failed() {
    SV *err = S_errsv();
    STRLEN elen = 0;
    const char *msg = err ? Zorv_sv_2pv_flags(err, &elen, 0) : "";
    Zorv_croak("%sCompilation failed in regexp", elen ? msg : "Unknown error\n");
}

} // namespace

// Points the compiling statement at the file glob of a name for this scope.
void S_set_compiling_file(const char *name) {
    // Fetched first: the restore releases the slot's value, so nothing may die
    // between the save and the store.
    GV *gv = Zorv_gv_fetchfile(name);
    Zorv_save_generic_svref((SV **)&ZV_compiling.cop_filegv);
    ZV_compiling.cop_filegv = (GV *)SvREFCNT_inc((SV *)gv);
}

// ---- shared with require ----

void S_clear_errsv() {
    if (!ZV_errgv)
        return;
    SV *err = GvSV_(ZV_errgv);
    if (!err) {
        Zorv_gv_add_by_type(ZV_errgv, SVt_PV);
        Zorv_sv_setpvn(GvSV_(ZV_errgv), "", 0);
        return;
    }
    if (SvREADONLY(err)) {
        GvSV_(ZV_errgv) = Zorv_newSVpvn_flags("", 0, 0);
        SvREFCNT_dec(err);
        return;
    }
    Zorv_sv_setpvn(err, "", 0);
    if (SvMAGIC(err) && SvTYPE(err) >= SVt_PVMG)
        Zorv_mg_free(err);
    SvFLAGS(err) &= ~(SVf_OK | SVf_UTF8 | SVs_GMG | SVs_SMG | SVs_RMG);
    SvFLAGS(err) |= SVf_POK | SVp_POK;
}

SV *S_errsv() {
    if (!ZV_errgv)
        return nullptr;
    if (!GvSV_(ZV_errgv))
        Zorv_gv_add_by_type(ZV_errgv, SVt_PV);
    return GvSV_(ZV_errgv);
}

context_frame *S_push_eval_frame(U8 type, U8 gimme, OP *retop) {
    context_frame *cx = cx_push(type, gimme, ZV_stack_sp);
    cx->cx_u16 = (U16)((ZV_op ? ZV_op->op_type : 0) << 7 | (ZV_in_eval & 0x7f));
    cx->cx_u.eval.retop = retop;
    cx->cx_u.eval.old_namesv = nullptr;
    cx->cx_u.eval.old_eval_root = ZV_eval_root;
    cx->cx_u.eval.cur_text = ZV_parser ? ZV_parser->linestr : nullptr;
    cx->cx_u.eval.cv = nullptr;
    cx->cx_u.eval.cur_top_env = ZV_top_env;
    return cx;
}

bool S_doeval(U8 gimme, OP **startop, CV *outside, U32 seq) {
    OP *const saveop = ZV_op;
    const bool in_require = saveop && saveop->op_type == OP_REQUIRE;
    ZV_in_eval = in_require ? (U8)(EVAL_INREQUIRE | (ZV_in_eval & EVAL_INEVAL)) : EVAL_INEVAL;
    push_mark(ZV_stack_sp);

    Zorv_save_sptr((SV **)&ZV_compcv);
    CV *cv = (CV *)Zorv_newSV_type(SVt_PVCV);
    SvFLAGS(cv) &= ~SVf_FAKE;
    CvFLAGS(cv) |= CVf_UNIQUE;
    cxstack[cxstack_ix].cx_u.eval.cv = cv;
    CvOUTSIDE_SEQ(cv) = seq;
    CvOUTSIDE(cv) = (CV *)SvREFCNT_inc((SV *)outside);
    ZV_compcv = cv;
    CvPADLIST(cv) = Zorv_pad_new(PAD_NEW_SAVE);
    ZV_op = nullptr;
    Zorv_save_mortalizesv((SV *)cv);

    if (ZV_curcop && CopSTASH(ZV_curcop) && CopSTASH(ZV_curcop) != ZV_curstash) {
        Zorv_save_hptr(&ZV_curstash);
        ZV_curstash = CopSTASH(ZV_curcop);
    }
    // Owned by the scope, not the temporaries: the unit's code runs inside it.
    Zorv_save_aptr(&ZV_beginav);
    ZV_beginav = (AV *)Zorv_newSV_type(SVt_PVAV);
    Zorv_save_freesv((SV *)ZV_beginav);
    Zorv_save_aptr(&ZV_unitcheckav);
    ZV_unitcheckav = (AV *)Zorv_newSV_type(SVt_PVAV);
    Zorv_save_freesv((SV *)ZV_unitcheckav);

    ZV_eval_root = nullptr;
    ZV_curcop = &ZV_compiling;
    if (CopHINTS(&ZV_compiling) & HINT_ARYBASE) {
        if (ZV_hintgv && GvHV(ZV_hintgv)) {
            SV **slot = (SV **)Zorv_hv_common_key_len(GvHV(ZV_hintgv), "$[", 2,
                                                      HV_ACTION_SLOT | HV_ACTION_LVALUE, nullptr, 0);
            if (slot) {
                Zorv_sv_setiv(*slot, 0);
                set_magic(*slot);
            }
        }
        ZV_hints |= HINT_ARYBASE;
    }
    if (!in_require && saveop && (saveop->op_flags & OPf_SPECIAL))
        ZV_in_eval |= EVAL_KEEPERR;
    else
        S_clear_errsv();

    const int parsed = Zorv_yyparse();
    if (parsed || (ZV_parser && ZV_parser->error_count) || !ZV_eval_root) {
        ZV_op = saveop;
        if (ZV_eval_root) {
            Zorv_op_free(ZV_eval_root);
            ZV_eval_root = nullptr;
        }
        // Its start went with the root; the next compilation reads it as a mark.
        ZV_eval_start = nullptr;
        ZV_stack_sp = ZV_stack_base + pop_mark();
        bool was_require = in_require;
        SV *namesv = nullptr;
        if (!startop) {
            SV **newsp;
            const context_frame *cx = S_pop_eval(&newsp);
            ZV_curpm = cx->cx_oldpm;
            was_require = CxOLD_OP_TYPE(cx) == OP_REQUIRE;
            namesv = cx->cx_u.eval.old_namesv;
        }
        Zorv_lex_end();
        Zorv_pop_scope();
        SV *err = S_errsv();
        STRLEN elen = 0;
        const char *msg = err ? Zorv_sv_2pv_flags(err, &elen, 0) : "";
        if (was_require) {
            if (namesv) {
                HV *inc = S_gv_hvn(ZV_incgv);
                STRLEN nlen;
                const char *name = Zorv_sv_2pv_flags(namesv, &nlen, 0);
                Zorv_hv_common_key_len(inc, name, (I32)nlen, HV_ACTION_STORE, &ZV_sv_undef, 0);
            }
            Zorv_croak("%sCompilation failed in require", elen ? msg : "Unknown error\n");
        }
        if (startop) {
            SV **newsp;
            const context_frame *cx = S_pop_eval(&newsp);
            ZV_curpm = cx->cx_oldpm;
            S_code_failed();
        }
        if (!elen && err)
            Zorv_sv_setpvn(err, "Compilation error", 17);
        SV **sp = extend_arg_stack(ZV_stack_sp, 1);
        *++sp = &ZV_sv_undef;
        ZV_stack_sp = sp;
        return false;
    }

    CopLINE(&ZV_compiling) = 0;
    if (startop)
        *startop = ZV_eval_root;
    else
        Zorv_save_freeop(ZV_eval_root);
    if (gimme == G_VOID)
        Zorv_scalarvoid(ZV_eval_root);
    else if (gimme == G_ARRAY)
        Zorv_list(ZV_eval_root);
    else
        Zorv_scalar(ZV_eval_root);
    if (AvFILLp(ZV_unitcheckav) >= 0) {
        // Held aside while the blocks run: an eval in them takes the start as
        // its own, and a die frees the root with it.
        OP *const start = S_take_eval_start();
        Zorv_call_list(ZV_scopestack_ix, ZV_unitcheckav);
        ZV_eval_start = start;
    }
    CvDEPTH(cv) = 1;
    ZV_stack_sp = ZV_stack_base + pop_mark();
    ZV_op = saveop;
    if (ZV_parser)
        ZV_parser->lexer_state = S_LEX_NOTPARSING;
    return true;
}

// Whether a die that came back to catch frame env was aimed at the eval frame
// frame_ix, which that catch frame guards; the die has popped it.
inline bool S_died_into(I32 frame_ix, const JMPENV *env) {
    return cxstack_ix + 1 == frame_ix && cxstack[frame_ix].cx_u.eval.cur_top_env == env;
}

// S_doeval for the eval frame on top, whose run resumes at its caller's next op.
// Where the run loop must not be left, a die while compiling (a BEGIN block's)
// comes back here and fails the compilation, so that the caller goes on in this
// run loop rather than the outer one.
bool S_doeval_caught(U8 gimme, CV *outside, U32 seq) {
    if (!ZV_top_env->je_mustcatch)
        return S_doeval(gimme, nullptr, outside, seq);
    const I32 frame_ix = cxstack_ix;
    int ret;
    dJMPENV;
    JMPENV_PUSH(ret);
    if (ret) {
        JMPENV_POP;
        if (ret == 3 && ZV_restartop && S_died_into(frame_ix, &cur_env)) {
            ZV_restartop = nullptr;
            return false;
        }
        JMPENV_JUMP(ret);
    }
    cxstack[frame_ix].cx_u.eval.cur_top_env = &cur_env;
    const bool ok = S_doeval(gimme, nullptr, outside, seq);
    JMPENV_POP;
    if (ok)
        cxstack[frame_ix].cx_u.eval.cur_top_env = ZV_top_env;
    return ok;
}

extern "C" {

// ---- eval BLOCK ----

context_frame *Zorv_create_eval_scope(U32 flags) {
    U8 gimme = ZV_op ? (U8)(ZV_op->op_flags & OPf_WANT) : 0;
    if (!gimme)
        gimme = Zorv_block_gimme();
    Zorv_push_scope();
    save_tmps();
    context_frame *cx = S_push_eval_frame(CXt_EVAL | CXp_TRYBLOCK, gimme, nullptr);
    ZV_in_eval = EVAL_INEVAL;
    if (flags & G_KEEPERR)
        ZV_in_eval |= EVAL_KEEPERR;
    else
        S_clear_errsv();
    if (flags & G_FAKINGEVAL)
        ZV_eval_root = ZV_op;
    return cx;
}

void Zorv_delete_eval_scope(void) {
    SV **newsp;
    const context_frame *cx = S_pop_eval(&newsp);
    ZV_curpm = cx->cx_oldpm;
    Zorv_pop_scope();
}

OP *Zorv_pp_entertry(void) {
    context_frame *cx = Zorv_create_eval_scope(0);
    cx->cx_u.eval.retop = cLOGOPx(ZV_op)->op_other->op_next;
    if (ZV_top_env->je_mustcatch)
        return S_docatch(ZV_op->op_next);
    return ZV_op->op_next;
}

OP *Zorv_pp_leavetry(void) {
    SV **newsp;
    const context_frame *cx = S_pop_eval(&newsp);
    const U8 gimme = cx->cx_gimme;
    const PMOP *newpm = cx->cx_oldpm;
    ZV_tainted = 0;
    ZV_stack_sp = gimme == G_VOID ? newsp : S_leave_results(newsp, ZV_stack_sp, gimme, true);
    ZV_curpm = (PMOP *)newpm;
    Zorv_pop_scope();
    S_clear_errsv();
    return ZV_op->op_next;
}

// ---- eval STRING ----

OP *Zorv_pp_hintseval(void) {
    SV **sp = extend_arg_stack(ZV_stack_sp, 1);
    *++sp = Zorv_sv_2mortal((SV *)Zorv_hv_copy_hints_hv((HV *)cSVOPx(ZV_op)->op_sv));
    ZV_stack_sp = sp;
    return ZV_op->op_next;
}

OP *Zorv_pp_entereval(void) {
    OP *const op = ZV_op;
    U8 gimme = op->op_flags & OPf_WANT;
    if (!gimme)
        gimme = Zorv_block_gimme();
    SV **sp = ZV_stack_sp;
    HV *saved_hh = nullptr;
    if (op->op_private & OPpEVAL_HAS_HH)
        saved_hh = (HV *)SvREFCNT_inc(*sp--);
    SV *src = *sp--;
    ZV_stack_sp = sp;
    if (ZV_tainting && Zorv_sv_tainted(src)) {
        ZV_tainted = 1;
        Zorv_taint_proper(nullptr, "eval");
    }

    Zorv_push_scope();
    Zorv_lex_start(src, nullptr, false);
    save_tmps();

    char name[128];
    const U32 seq = ++ZV_evalseq;
    S_eval_name(name, sizeof name, "", seq);
    S_set_compiling_file(name + 2);
    Zorv_save_I32((I32 *)&CopLINE(&ZV_compiling));
    CopLINE(&ZV_compiling) = 1;

    Zorv_save_hints();
    ZV_hints = (U32)op->op_targ;
    if (saved_hh) {
        Zorv_save_freesv((SV *)saved_hh);
        if (ZV_hintgv) {
            Zorv_save_hptr(&GvHV(ZV_hintgv));
            GvHV(ZV_hintgv) = saved_hh;
        }
    }
    Zorv_save_pushptr(ZV_compiling.cop_warnings, SAVEt_COMPILE_WARNINGS);
    ZV_compiling.cop_warnings = S_dup_warnings(ZV_curcop->cop_warnings);
    refcounted_he *chain = ZV_curcop->cop_hints_hash;
    if (chain && Zorv_fetch_cop_label(chain, nullptr, nullptr))
        chain = chain->refcounted_he_next;
    ZV_compiling.cop_hints_hash = chain;
    if (chain)
        chain->refcounted_he_refcnt++;

    U32 runseq;
    CV *runcv = Zorv_find_runcv(&runseq);

    S_push_eval_frame(CXt_EVAL | CXp_REAL, gimme, op->op_next);

    if ((ZV_zorvdb & (0x2 | 0x400)) && ZV_curstash != ZV_debstash) {
        GV *gv = Zorv_gv_fetchpv(name, GV_ADD, SVt_PVAV);
        S_save_lines(S_gv_avn(gv), src);
    }

    const bool keep = ZV_zorvdb & (0x2 | 0x400);
    const I32 namelen = (I32)strlen(name);
    // A compilation that dies from inside unwinds this scope and never comes
    // back here: when both outcomes drop the name, the scope drops it.
    const bool scope_drops = !keep && !(ZV_zorvdb & (0x800 | 0x1000));
    if (scope_drops)
        Zorv_save_delete(ZV_defstash, Zorv_savepvn(name, namelen), namelen);
    if (S_doeval_caught(gimme, runcv, runseq)) {
        if (!keep && !(ZV_zorvdb & 0x800) && !scope_drops)
            Zorv_save_delete(ZV_defstash, Zorv_savepvn(name, namelen), namelen);
        OP *const start = S_take_eval_start();
        return ZV_top_env->je_mustcatch ? S_docatch(start) : start;
    }
    if (!keep && !(ZV_zorvdb & 0x1000) && !scope_drops)
        Zorv_hv_common_key_len(ZV_defstash, name, namelen, HV_ACTION_DELETE | G_DISCARD, nullptr,
                               0);
    return op->op_next;
}

OP *Zorv_pp_leaveeval(void) {
    SV **newsp;
    const context_frame *cx = S_pop_eval(&newsp);
    OP *const retop = cx->cx_u.eval.retop;
    const U8 gimme = cx->cx_gimme;
    const bool is_require = CxOLD_OP_TYPE(cx) == OP_REQUIRE;
    SV *const namesv = cx->cx_u.eval.old_namesv;
    CV *const cv = cx->cx_u.eval.cv;
    // Closing the scope frees the compiled code, this op included.
    const bool keep_err = ZV_op->op_flags & OPf_SPECIAL;
    ZV_tainted = 0;
    SV **sp = ZV_stack_sp;
    if (gimme != G_VOID)
        sp = S_leave_results(newsp, sp, gimme, false);
    ZV_stack_sp = sp;
    ZV_curpm = cx->cx_oldpm;
    if (cv)
        CvDEPTH(cv) = 0;
    Zorv_lex_end();

    if (is_require) {
        const bool ok = gimme == G_SCALAR ? SvTRUE(*sp) : sp > newsp;
        if (!ok) {
            STRLEN nlen;
            const char *name = Zorv_sv_2pv_flags(namesv, &nlen, 0);
            Zorv_hv_common_key_len(S_gv_hvn(ZV_incgv), name, (I32)nlen, HV_ACTION_DELETE | G_DISCARD,
                                   nullptr, 0);
            Zorv_die("%-p did not return a true value", (void *)namesv);
        }
    }
    Zorv_pop_scope();
    if (!keep_err)
        S_clear_errsv();
    return retop;
}

// ---- code blocks of patterns ----

OP *Zorv_sv_compile_2op(SV *sv, OP **startop, const char *code, PAD **padp) {
    Zorv_push_scope();
    Zorv_lex_start(sv, nullptr, false);
    save_tmps();
    const bool compiling = ZV_curcop == &ZV_compiling;
    if (compiling) {
        Zorv_save_hptr(&CopSTASH(&ZV_compiling));
        CopSTASH(&ZV_compiling) = ZV_curstash;
    }

    char name[128];
    S_eval_name(name, sizeof name, code, ++ZV_evalseq);
    S_set_compiling_file(name + 2);
    Zorv_save_I32((I32 *)&CopLINE(&ZV_compiling));
    CopLINE(&ZV_compiling) = 1;
    const I32 namelen = (I32)strlen(name);
    Zorv_save_delete(ZV_defstash, Zorv_savepvn(name, namelen), namelen);
    Zorv_save_hints();
    Zorv_save_vptr(&ZV_op);

    CV *runcv = compiling ? nullptr : Zorv_find_runcv(nullptr);

    // The compilation sees an eval-string op as its caller; the record lives
    // only while this frame does.
    OP dummy = {};
    dummy.op_type = OP_ENTEREVAL;
    ZV_op = &dummy;
    // The frame has nowhere to resume: a die inside the compilation (a BEGIN
    // block's, a fatal warning) comes back here, where the frame is already
    // popped and its scope closed, and fails the code as a syntax error does.
    const I32 frame_ix = cxstack_ix + 1;
    int ret;
    dJMPENV;
    JMPENV_PUSH(ret);
    if (ret) {
        JMPENV_POP;
        if (ret == 3 && S_died_into(frame_ix, &cur_env)) {
            // A UNITCHECK block dies after the root was handed over.
            Zorv_op_free(*startop);
            *startop = nullptr;
            S_code_failed();
        }
        JMPENV_JUMP(ret);
    }
    S_push_eval_frame((U8)(CXt_EVAL | (compiling ? 0 : CXp_REAL)), G_VOID, nullptr);

    if (compiling)
        (void)S_doeval(G_SCALAR, startop, ZV_compcv, ZV_cop_seqmax);
    else
        (void)S_doeval(G_SCALAR, startop, runcv, ZV_curcop->cop_seq);
    JMPENV_POP;

    SV **newsp;
    const context_frame *cx = S_pop_eval(&newsp);
    ZV_curpm = cx->cx_oldpm;
    (*startop)->op_type = OP_NULL;
    (*startop)->op_ppaddr = ZV_ppaddr[OP_NULL];
    Zorv_lex_end();
    *padp = ZV_comppad ? (PAD *)SvREFCNT_inc((SV *)ZV_comppad) : nullptr;
    Zorv_pop_scope();
    if (compiling)
        CopHINTS(&ZV_compiling) = ZV_hints;
    return S_take_eval_start();
}

CV *Zorv_find_runcv(U32 *db_seqp) {
    if (db_seqp)
        *db_seqp = ZV_curcop ? ZV_curcop->cop_seq : 0;
    for (ZORVSI *si = ZV_curstackinfo; si; si = si->si_prev) {
        for (I32 ix = si->si_cxix; ix >= 0; ix--) {
            const context_frame *cx = &si->si_cxstack[ix];
            const U8 type = CxTYPE(cx);
            if (type == CXt_SUB || type == CXt_FORMAT) {
                CV *cv = cx->cx_u.sub.cv;
                if (db_seqp && ZV_debstash && CvSTASH(cv) == ZV_debstash) {
                    *db_seqp = cx->cx_oldcop ? cx->cx_oldcop->cop_seq : 0;
                    continue;
                }
                return cv;
            }
            if (type == CXt_EVAL && !CxTRYBLOCK(cx))
                return ZV_compcv;
        }
    }
    return ZV_main_cv;
}

} // extern "C"

void S_save_lines(AV *lines, SV *text) {
    if (!SvPOK(text))
        return;
    const char *s = SvPVX_const(text);
    const char *const end = s + SvCUR(text);
    I32 line = 1;
    while (s < end) {
        const char *nl = (const char *)memchr(s, '\n', (size_t)(end - s));
        const char *t = nl ? nl + 1 : end;
        SV *sv = Zorv_newSV_type(SVt_PVMG);
        Zorv_sv_setpvn(sv, s, (STRLEN)(t - s));
        Zorv_av_store(lines, line++, sv);
        s = t;
    }
}
