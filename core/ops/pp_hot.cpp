// The run functions of the constant, variable, statement, block and stack ops.
#include "control/context_internal.h"
#include "zorv/zorv.h"

namespace {

// An lvalue sub returning an aggregate must not be called for one scalar.
inline bool S_lvalue_scalar_want(const OP *op) {
    const U8 w = (U8)OP_GIMME(op, Zorv_dowantarray());
    return w == G_SCALAR || w == G_VOID;
}

// The pointer returned by extend_arg_stack is the one to go on from, since growing the stack may
// move it. The next op is returned so that a run function can end with this call.
inline OP *S_push1(SV *sv) {
    SV **sp = extend_arg_stack(ZV_stack_sp, 1);
    *++sp = sv;
    ZV_stack_sp = sp;
    return ZV_op->op_next;
}

// The argument-stack depth the innermost frame recorded; 0 without a frame.
inline I32 S_frame_base() { return cxstack_ix >= 0 ? cxstack[cxstack_ix].cx_oldsp : 0; }

// Copies an array's elements over its own slot on the stack (the top).
void S_push_elements(AV *av) {
    const bool magical = SvMAGICAL(av) != 0;
    const SSize_t maxarg = (SvRMAGICAL(av) ? (SSize_t)Zorv_mg_size((SV *)av) : AvFILLp(av)) + 1;
    // Starting one slot below the top makes the first element overwrite the array itself. Three
    // elements raise the stack by two; an empty array (last index -1, so maxarg 0) lowers it by
    // one.
    SV **sp = ZV_stack_sp - 1;
    if (maxarg > 0) {
        // Keeps the byte size within I32_MAX and makes the cast to I32 below lossless. With 8-byte
        // pointers the limit is 268435455 elements.
        if ((size_t)maxarg > (size_t)I32_MAX / sizeof(SV *))
            Zorv_croak("%s", ZV_memory_wrap);
        sp = extend_arg_stack(sp, (I32)maxarg);
    }
    if (magical) {
        for (SSize_t i = 0; i < maxarg; i++) {
            SV **svp = Zorv_av_fetch(av, (I32)i, 0);
            sp[i + 1] = svp ? *svp : &ZV_sv_undef;
        }
    } else if (maxarg > 0) {
        // Only pointers are copied: the stack shares the elements with the array and takes no
        // reference counts. A null slot stays null here, while the loop above turns it into undef.
        memcpy(sp + 1, AvARRAY(av), (size_t)maxarg * sizeof(SV *));
    }
    ZV_stack_sp = sp + maxarg;
}

// The rare parts of padsv stay out of its frame, so the plain read saves no registers.
[[gnu::noinline, gnu::cold]] OP *S_padsv_grow() {
    // Nothing has been pushed or saved at this point, so the op can simply run again from its
    // start.
    ZV_stack_sp = Zorv_stack_grow(ZV_stack_sp, ZV_stack_sp, 1);
    return Zorv_pp_padsv();
}

[[gnu::noinline]] OP *S_padsv_mod(const OP *op) {
    // Masking both bits and comparing with one means that a variable that also carries
    // OPpPAD_STATE is not registered for clearing.
    if ((op->op_private & (OPpLVAL_INTRO | OPpPAD_STATE)) == OPpLVAL_INTRO)
        Zorv_save_clearsv(&PAD_SVl(op->op_targ));
    if (op->op_private & OPpDEREF) {
        SV *sv = PAD_SV(op->op_targ);
        // A variable that holds a value already (a reference, as a rule) stays as it is.
        if (!(SvFLAGS(sv) & SVs_GMG) && SvTYPE(sv) != SVt_BIND && SvOK(sv))
            return op->op_next;
        Zorv_vivify_ref(sv, op->op_private & OPpDEREF);
    }
    return op->op_next;
}

} // namespace

extern "C" {

OP *Zorv_pp_const(void) { return S_push1(cSVOPx(ZV_op)->op_sv); }

OP *Zorv_pp_gv(void) { return S_push1(cSVOPx(ZV_op)->op_sv); }

OP *Zorv_pp_gvsv(void) {
    GV *gv = (GV *)cSVOPx(ZV_op)->op_sv;
    SV *sv;
    if (ZV_op->op_private & OPpLVAL_INTRO) {
        sv = Zorv_save_scalar(gv);
    } else {
        sv = GvSV_(gv);
        // The scalar slot is filled on demand: the glob gets one added, and the slot is read
        // again.
        if (!sv)
            sv = GvSV_(Zorv_gv_add_by_type(gv, SVt_NULL));
    }
    return S_push1(sv);
}

OP *Zorv_pp_padsv(void) {
    const OP *op = ZV_op;
    SV **sp = ZV_stack_sp;
    if (ZORV_UNLIKELY(ZV_stack_max - sp < 1))
        return S_padsv_grow();
    *++sp = PAD_SV(op->op_targ);
    ZV_stack_sp = sp;
    // The value is already on the stack, and vivifying changes that same scalar in place, so the
    // pushed pointer remains right.
    if (op->op_flags & OPf_MOD)
        return S_padsv_mod(op);
    return op->op_next;
}

OP *Zorv_pp_padav(void) {
    const OP *op = ZV_op;
    AV *av = (AV *)PAD_SV(op->op_targ);
    if ((op->op_private & (OPpLVAL_INTRO | OPpPAD_STATE)) == OPpLVAL_INTRO)
        Zorv_save_clearsv(&PAD_SVl(op->op_targ));
    // The array goes on the stack first; the branches below leave it there, replace it with its
    // elements or count, or drop it.
    S_push1((SV *)av);
    if (op->op_flags & OPf_REF)
        return op->op_next;
    if ((op->op_private & OPpMAYBE_LVSUB) && Zorv_is_lvalue_sub()) {
        if (S_lvalue_scalar_want(op))
            Zorv_croak("Can't return array to lvalue scalar context");
        return op->op_next;
    }
    const U8 gimme = op_gimme(op);
    if (gimme == G_ARRAY) {
        S_push_elements(av);
    } else if (gimme == G_SCALAR) {
        // The count is the last index plus one: a last index of 4 gives 5, an empty array gives 0.
        const SSize_t fill = SvRMAGICAL(av) ? (SSize_t)Zorv_mg_size((SV *)av) : AvFILLp(av);
        *ZV_stack_sp = Zorv_sv_2mortal(Zorv_newSViv((IV)fill + 1));
    } else {
        ZV_stack_sp--;
    }
    return op->op_next;
}

OP *Zorv_pp_padhv(void) {
    const OP *op = ZV_op;
    HV *hv = (HV *)PAD_SV(op->op_targ);
    if ((op->op_private & (OPpLVAL_INTRO | OPpPAD_STATE)) == OPpLVAL_INTRO)
        Zorv_save_clearsv(&PAD_SVl(op->op_targ));
    S_push1((SV *)hv);
    if (op->op_flags & OPf_REF)
        return op->op_next;
    if ((op->op_private & OPpMAYBE_LVSUB) && Zorv_is_lvalue_sub()) {
        if (S_lvalue_scalar_want(op))
            Zorv_croak("Can't return hash to lvalue scalar context");
        return op->op_next;
    }
    const U8 gimme = op_gimme(op);
    if (gimme == G_ARRAY)
        return Zorv_do_kv();
    // In void context neither branch runs, and the hash stays on the stack until a later op resets
    // the pointer.
    if (gimme == G_SCALAR)
        *ZV_stack_sp = Zorv_hv_scalar(hv);
    return op->op_next;
}

OP *Zorv_pp_null(void) { return ZV_op->op_next; }

OP *Zorv_pp_stub(void) {
    if (op_gimme(ZV_op) == G_SCALAR)
        return S_push1(&ZV_sv_undef);
    return ZV_op->op_next;
}

OP *Zorv_pp_pushmark(void) {
    push_mark(ZV_stack_sp);
    return ZV_op->op_next;
}

// The op itself travels as an SV pointer, so whatever takes it off must cast it back and not treat
// it as a scalar.
OP *Zorv_pp_pushre(void) { return S_push1((SV *)ZV_op); }

OP *Zorv_pp_stringify(void) {
    SV *targ = PAD_SV(ZV_op->op_targ);
    Zorv_sv_copypv(targ, *ZV_stack_sp);
    set_magic(targ);
    *ZV_stack_sp = targ;
    return ZV_op->op_next;
}

OP *Zorv_pp_join(void) {
    // The mark is an offset from the stack base, so it holds even if the stack has moved since
    // pushmark. The separator is at mark[1], with the items above it.
    SV **mark = ZV_stack_base + pop_mark();
    SV *targ = PAD_SV(ZV_op->op_targ);
    Zorv_do_join(targ, mark[1], mark + 1, ZV_stack_sp);
    // The list shrinks to one slot: a separator and two items, three slots, become the single
    // result.
    ZV_stack_sp = mark + 1;
    *ZV_stack_sp = targ;
    return ZV_op->op_next;
}

OP *Zorv_pp_nextstate(void) {
    ZV_curcop = (COP *)ZV_op;
    ZV_tainted = 0;
    // Drops whatever the previous statement left behind, before its temporaries are freed, so no
    // live slot points at a freed one.
    ZV_stack_sp = ZV_stack_base + S_frame_base();
    free_tmps_if_any();
    return ZV_op->op_next;
}

// A statement op followed by an op of another kind runs that op itself: one trip
// through the run loop fewer (a pending signal waits for the op after it).
OP *Zorv_pp_nextstate_chain(void) {
    ZV_curcop = (COP *)ZV_op;
    ZV_tainted = 0;
    ZV_stack_sp = ZV_stack_base + S_frame_base();
    if (ZV_tmps_ix > ZV_tmps_floor) {
        Zorv_free_tmps();
        return ZV_op->op_next;
    }
    OP *next = ZV_op->op_next;
    // Run functions read their flags and targets through ZV_op, so it must name the next op before
    // that op is called.
    ZV_op = next;
    return next->op_ppaddr();
}

OP *Zorv_pp_unstack(void) {
    ZV_tainted = 0;
    ZV_stack_sp = ZV_stack_base + S_frame_base();
    free_tmps_if_any();
    // The top scope entry holds the save stack's height at scope entry. Anything above it was
    // saved during this pass and is undone while the scope itself stays open.
    const I32 oldsave = ZV_scopestack[ZV_scopestack_ix - 1];
    if (ZV_savestack_ix > oldsave)
        S_leave_loop_pass(oldsave);
    return ZV_op->op_next;
}

// A loop's unstack followed by an op of another kind runs that op itself, as a
// statement op does.
OP *Zorv_pp_unstack_chain(void) {
    // Temporaries to free: the general step, back through the run loop.
    if (ZV_tmps_ix > ZV_tmps_floor)
        return Zorv_pp_unstack();
    ZV_tainted = 0;
    ZV_stack_sp = ZV_stack_base + S_frame_base();
    const I32 oldsave = ZV_scopestack[ZV_scopestack_ix - 1];
    if (ZV_savestack_ix > oldsave)
        S_leave_loop_pass(oldsave);
    OP *next = ZV_op->op_next;
    ZV_op = next;
    return next->op_ppaddr();
}

OP *Zorv_pp_enter(void) {
    // Context comes from the op's own flags if set; otherwise from the enclosing frames, or scalar
    // when there is none.
    U8 gimme = ZV_op->op_flags & OPf_WANT;
    if (!gimme) {
        if (cxstack_ix < 0)
            gimme = G_SCALAR;
        else if (ZV_op->op_flags & OPf_SPECIAL)
            gimme = Zorv_block_gimme();
        else
            gimme = cxstack[cxstack_ix].cx_gimme;
    }
    // pp_leave takes these down in reverse: the frame first, the scope last.
    Zorv_push_scope();
    save_tmps();
    cx_push(CXt_BLOCK, gimme, ZV_stack_sp);
    return ZV_op->op_next;
}

OP *Zorv_pp_leave(void) {
    // Overwriting the saved pattern with the current one makes the restore further down keep the
    // current one.
    if (ZV_op->op_flags & OPf_SPECIAL)
        cxstack[cxstack_ix].cx_oldpm = ZV_curpm;
    SV **newsp;
    const context_frame *cx = cx_pop(&newsp);
    PMOP *newpm = cx->cx_oldpm;
    U8 gimme = ZV_op->op_flags & OPf_WANT;
    if (!gimme)
        gimme = cxstack_ix < 0 ? G_SCALAR : cx->cx_gimme;
    ZV_tainted = 0;
    SV **sp = ZV_stack_sp;
    if (gimme == G_VOID) {
        sp = newsp;
    } else if (gimme == G_SCALAR) {
        if (newsp < sp) {
            SV *top = *sp;
            // Temporaries pass through uncopied. Other values are copied, because leaving the
            // scope may clear or restore the variable they belong to.
            newsp[1] = !top                                     ? &ZV_sv_undef
                       : (SvFLAGS(top) & (SVs_TEMP | SVs_PADTMP)) ? top
                                                                 : Zorv_sv_mortalcopy(top);
        } else {
            // The block left no value, so a slot may have to be made for the undef that scalar
            // context requires.
            newsp = extend_arg_stack(newsp, 1);
            newsp[1] = &ZV_sv_undef;
        }
        sp = newsp + 1;
    } else {
        for (SV **mark = newsp + 1; mark <= sp; mark++) {
            if (*mark && !(SvFLAGS(*mark) & (SVs_TEMP | SVs_PADTMP))) {
                *mark = Zorv_sv_mortalcopy(*mark);
                // Reset after each copy, so that taint picked up from one value does not carry
                // over to the next.
                ZV_tainted = 0;
            }
        }
    }
    ZV_stack_sp = sp;
    ZV_curpm = newpm;
    // Must come after the results are copied, since it undoes what the block saved.
    Zorv_pop_scope();
    return ZV_op->op_next;
}

void Zorv_vivify_ref(SV *sv, U32 to_what) {
    if (SvGMAGICAL(sv))
        Zorv_mg_get(sv);
    // A bind is judged by the scalar it points to; if that has a value, nothing is created.
    const SV *val = SvTYPE(sv) == SVt_BIND ? sv->sv_u.svu_bind : sv;
    if (val && SvOK(val))
        return;
    // Checked only once a write is certain, so a read-only scalar that already holds a value
    // passes.
    if (SvREADONLY(sv))
        Zorv_croak("%s", ZV_no_modify);
    const svtype type = SvTYPE(sv);
    if (type == SVt_BIND || type == SVt_NULL || type == SVt_NV) {
        Zorv_sv_upgrade(sv, SVt_IV);
    } else if (type >= SVt_PV && SvLEN(sv)) {
        // An offset string pointer must be moved back to the start of its buffer before that
        // buffer can be freed.
        if (SvOOK(sv))
            Zorv_sv_backoff(sv);
        Zorv_safesysfree(SvPVX(sv));
        SvLEN(sv) = 0;
        SvCUR(sv) = 0;
    }
    SV *referent;
    switch (to_what) {
    case OPpDEREF_AV:
        referent = Zorv_newSV_type(SVt_PVAV);
        break;
    case OPpDEREF_HV:
        referent = Zorv_newSV_type(SVt_PVHV);
        break;
    default:
        referent = Zorv_newSV(0);
        break;
    }
    // The scalar takes over the reference count the new referent was created with, so none is
    // added.
    SvRV(sv) = referent;
    SvFLAGS(sv) |= SVf_ROK;
    set_magic(sv);
}

} // extern "C"
