// Loops at run time: entering and leaving loop frames, and last, next and redo.
#include "control/context_internal.h"

namespace {

inline U8 S_gimme(const OP *o) {
    const U8 w = o->op_flags & OPf_WANT;
    return w ? w : Zorv_block_gimme();
}

inline void S_fill_loop(context_frame *cx, SV **mark, SV **itervar) {
    cx->cx_u.loop.resetsp = (I32)(mark - ZV_stack_base);
    cx->cx_u.loop.my_op = (LOOP *)ZV_op;
    cx->cx_u.loop.next_op = cLOOPx(ZV_op)->op_nextop;
    cx->cx_u.loop.itervar = itervar;
    cx->cx_u.loop.state_u.lazyiv.cur = 0;
    cx->cx_u.loop.state_u.lazyiv.end = 0;
}

// A plain loop's two scopes with the temporaries floor saved between them, and its
// frame, in one step while every stack has room: what enterloop's general way pushes,
// without the calls. With no temporaries above the floor (a statement op has just
// freed them) the floor to set is the one in place, and the outer scope stays empty.
inline bool S_enter_plain_loop(U8 gimme) {
    const I32 ss = ZV_savestack_ix;
    const I32 sc = ZV_scopestack_ix;
    stackinfo *si = ZV_curstackinfo;
    if (ZORV_UNLIKELY(sc + 2 > ZV_scopestack_max || ss + 3 > ZV_savestack_max ||
                      si->si_cxix >= si->si_cxmax))
        return false;
    I32 inner = ss;
    if (ZV_tmps_ix != ZV_tmps_floor) {
        ANY *e = ZV_savestack + ss;
        e[0].any_i32 = ZV_tmps_floor;
        e[1].any_ptr = &ZV_tmps_floor;
        e[2].any_i32 = SAVEt_INT;
        inner = ss + 3;
        ZV_savestack_ix = inner;
        ZV_tmps_floor = ZV_tmps_ix;
    }
    ZV_scopestack[sc] = ss;
    ZV_scopestack[sc + 1] = inner;
    ZV_scopestack_ix = sc + 2;
    context_frame *cx = &si->si_cxstack[++si->si_cxix];
    cx->cx_type = CXt_LOOP_PLAIN;
    cx->cx_gimme = gimme;
    cx->cx_u16 = 0;
    cx->cx_oldsp = (I32)(ZV_stack_sp - ZV_stack_base);
    cx->cx_oldcop = ZV_curcop;
    cx->cx_oldmarksp = (I32)(ZV_markstack_ptr - ZV_markstack);
    cx->cx_oldscopesp = sc + 2;
    cx->cx_oldpm = ZV_curpm;
    S_fill_loop(cx, ZV_stack_sp, nullptr);
    return true;
}

// Zorv_push_scope and save_tmps in one step while both stacks have room.
inline bool S_push_scope_and_floor() {
    const I32 ss = ZV_savestack_ix;
    const I32 sc = ZV_scopestack_ix;
    if (ZORV_UNLIKELY(sc >= ZV_scopestack_max || ss + 3 > ZV_savestack_max))
        return false;
    ZV_scopestack[sc] = ss;
    ZV_scopestack_ix = sc + 1;
    ANY *e = ZV_savestack + ss;
    e[0].any_i32 = ZV_tmps_floor;
    e[1].any_ptr = &ZV_tmps_floor;
    e[2].any_i32 = SAVEt_INT;
    ZV_savestack_ix = ss + 3;
    ZV_tmps_floor = ZV_tmps_ix;
    return true;
}

inline void S_push_scope() {
    const I32 sc = ZV_scopestack_ix;
    if (ZORV_UNLIKELY(sc >= ZV_scopestack_max)) {
        Zorv_push_scope();
        return;
    }
    ZV_scopestack[sc] = ZV_savestack_ix;
    ZV_scopestack_ix = sc + 1;
}

// Pops a foreach loop's two scopes when the inner one is empty and the outer holds the
// temporaries floor, the stale flag of a variable the loop brought in and the entry
// that gives its pad slot back: undone here in the order the scope's unwinding takes
// them, which runs no code. False for anything else.
inline bool S_pop_foreach_scopes() {
    const I32 ix = ZV_scopestack_ix;
    const I32 outer = ZV_scopestack[ix - 2];
    const I32 top = ZV_savestack_ix;
    ANY *ss = ZV_savestack;
    if (top != ZV_scopestack[ix - 1] || top < outer + 7 || ss[outer + 2].any_i32 != SAVEt_INT ||
        ss[top - 1].any_i32 != SAVEt_PADSV_AND_MORTALIZE)
        return false;
    const bool stale = top == outer + 11;
    if (stale ? ss[outer + 6].any_i32 != SAVEt_SET_SVFLAGS : top != outer + 7)
        return false;
    const PADOFFSET off = (PADOFFSET)ss[top - 2].any_uv;
    PAD *pad = (PAD *)ss[top - 3].any_ptr;
    SV *old = (SV *)ss[top - 4].any_ptr;
    SV **svp = &AvARRAY(pad)[off];
    ZV_savestack_ix = top - 4;
    Zorv_sv_2mortal(*svp);
    *svp = old;
    if (stale) {
        SV *sv = (SV *)ss[outer + 3].any_ptr;
        SvFLAGS(sv) = (SvFLAGS(sv) & ~(U32)ss[outer + 4].any_i32) | (U32)ss[outer + 5].any_i32;
    }
    ZV_scopestack_ix = ix - 2;
    *(int *)ss[outer + 1].any_ptr = ss[outer].any_i32;
    ZV_savestack_ix = outer;
    return true;
}

// Pops a loop's two scopes, as two Zorv_pop_scope calls would. When the inner one of
// a plain loop is empty and the outer holds only the temporaries floor (a foreach
// loop's holds its variable too), the floor comes back here, as the scope's unwinding
// would do it.
inline void S_pop_loop_scopes(bool plain) {
    if (plain) {
        const I32 ix = ZV_scopestack_ix;
        const I32 outer = ZV_scopestack[ix - 2];
        if (ZV_savestack_ix == ZV_scopestack[ix - 1]) {
            // Both empty: the floor was not saved.
            if (ZV_savestack_ix == outer) {
                ZV_scopestack_ix = ix - 2;
                return;
            }
            if (ZV_savestack_ix == outer + 3 && ZV_savestack[outer + 2].any_i32 == SAVEt_INT) {
                ZV_scopestack_ix = ix - 2;
                *(int *)ZV_savestack[outer + 1].any_ptr = ZV_savestack[outer].any_i32;
                ZV_savestack_ix = outer;
                return;
            }
        }
    } else if (S_pop_foreach_scopes()) {
        return;
    }
    Zorv_pop_scope();
    Zorv_pop_scope();
}

// Whether a range's two ends count as numbers rather than strings.
bool S_range_is_numeric(SV *left, SV *right) {
    if (SvNIOKp(left) || (SvOK(left) && !SvPOKp(left)) || SvNIOKp(right) ||
        (SvOK(right) && !SvPOKp(right)))
        return true;
    if (SvOK(right) && !Zorv_looks_like_number(right))
        return false;
    if (!SvOK(left))
        return SvOK(right);
    return SvPOKp(left) && SvPVX_const(left)[0] != '0' && Zorv_looks_like_number(left);
}

// A range end that is a signed integer and nothing else: inside the range, its
// integer as it stands.
inline bool S_int_range_end(const SV *sv) {
    return (SvFLAGS(sv) & (SVf_IOK | SVf_NOK | SVf_POK | SVf_IVisUV | SVs_GMG | SVf_ROK)) ==
           SVf_IOK;
}

void S_check_iv_end(SV *sv) {
    if (!SvOK(sv))
        return;
    const NV n = SvNOK(sv) ? SvNVX(sv) : Zorv_sv_2nv(sv);
    bool outside = !(n > -9223372036854775808.0);
    if (!outside && n > 0) {
        const UV u = SvIOK(sv) ? SvUVX(sv) : Zorv_sv_2uv_flags(sv, 0);
        outside = (SvIOK(sv) && !SvIsUV(sv)) ? false : u > (UV)IV_MAX;
        if (n > 18446744073709551616.0)
            outside = true;
    }
    if (outside)
        Zorv_croak("Range iterator outside integer range");
}

void S_release_loop_state(context_frame *cx) {
    switch (CxTYPE(cx)) {
    case CXt_LOOP_LAZYSV:
        SvREFCNT_dec(cx->cx_u.loop.state_u.lazysv.cur);
        SvREFCNT_dec(cx->cx_u.loop.state_u.lazysv.end);
        cx->cx_u.loop.state_u.lazysv.cur = cx->cx_u.loop.state_u.lazysv.end = nullptr;
        break;
    case CXt_LOOP_FOR:
        SvREFCNT_dec((SV *)cx->cx_u.loop.state_u.ary.ary);
        cx->cx_u.loop.state_u.ary.ary = nullptr;
        break;
    default:
        break;
    }
}

// Copies a loop's results (above from) to just above to, by context.
SV **S_copy_results(U8 gimme, SV **to, SV **from, SV **top) {
    if (gimme == G_SCALAR) {
        to = extend_arg_stack(to, 1);
        to[1] = top > from && *top ? Zorv_sv_mortalcopy(*top) : &ZV_sv_undef;
        return to + 1;
    }
    if (gimme == G_ARRAY) {
        for (SV **src = from + 1; src <= top; src++)
            *++to = *src ? Zorv_sv_mortalcopy(*src) : &ZV_sv_undef;
        return to;
    }
    return to;
}

// The frame a loop exit goes to; dies when there is none.
I32 S_find_loop(const char *opname) {
    const OP *op = ZV_op;
    if (op->op_flags & OPf_SPECIAL) {
        const I32 cxix = S_dopoptoloop(cxstack_ix);
        if (cxix < 0)
            Zorv_croak("Can't \"%s\" outside a loop block", opname);
        return cxix;
    }
    const char *label = cPVOPx(op)->op_pv;
    const I32 cxix = S_dopoptolabel(label);
    if (cxix < 0)
        Zorv_croak("Label not found for \"%s %s\"", opname, label);
    return cxix;
}

} // namespace

extern "C" {

OP *Zorv_pp_enterloop(void) {
    const U8 gimme = S_gimme(ZV_op);
    if (S_enter_plain_loop(gimme))
        return ZV_op->op_next;
    Zorv_push_scope();
    save_tmps();
    Zorv_push_scope();
    context_frame *cx = cx_push(CXt_LOOP_PLAIN, gimme, ZV_stack_sp);
    S_fill_loop(cx, ZV_stack_sp, nullptr);
    return ZV_op->op_next;
}

OP *Zorv_pp_enteriter(void) {
    const OP *op = ZV_op;
    SV **mark = ZV_stack_base + pop_mark();
    const U8 gimme = S_gimme(op);
    if (!S_push_scope_and_floor()) {
        Zorv_push_scope();
        save_tmps();
    }
    SV **itervar;
    if (op->op_targ) {
        if (op->op_private & OPpLVAL_INTRO) {
            SV *pad = PAD_SV(op->op_targ);
            SvFLAGS(pad) &= ~SVs_PADSTALE;
            Zorv_save_set_svflags(pad, SVs_PADSTALE, SVs_PADSTALE);
        }
        Zorv_save_padsv_and_mortalize(op->op_targ);
        itervar = &PAD_SVl(op->op_targ);
    } else {
        GV *gv = (GV *)*ZV_stack_sp--;
        if (!GvGP(gv))
            Zorv_croak("panic: enteriter without a glob record");
        itervar = &GvSV_(gv);
        SV *fresh = Zorv_newSV(0);
        Zorv_save_generic_svref(itervar);
        *itervar = fresh;
    }
    U8 type = CXt_LOOP_FOR;
    if (op->op_private & OPpITER_DEF)
        type |= CXp_FOR_DEF;
    const bool reversed = op->op_private & OPpITER_REVERSED;
    S_push_scope();
    context_frame *cx = cx_push(type, gimme, ZV_stack_sp);
    S_fill_loop(cx, mark, itervar);
    if (op->op_flags & OPf_STACKED) {
        SV *top = *ZV_stack_sp;
        if (SvTYPE(top) == SVt_PVAV) {
            ZV_stack_sp--;
            AV *av = (AV *)SvREFCNT_inc(top);
            cx->cx_u.loop.state_u.ary.ary = av;
            IV ix = -1;
            if (reversed)
                ix = (IV)(SvRMAGICAL(av) ? (I32)Zorv_mg_size((SV *)av) : AvFILLp(av)) + 1;
            cx->cx_u.loop.state_u.ary.ix = ix;
        } else {
            SV *right = *ZV_stack_sp--;
            SV *left = *ZV_stack_sp--;
            if (SvGMAGICAL(left))
                Zorv_mg_get(left);
            if (SvGMAGICAL(right))
                Zorv_mg_get(right);
            if (S_range_is_numeric(left, right)) {
                cx->cx_type = (U8)((cx->cx_type & ~CXTYPEMASK) | CXt_LOOP_LAZYIV);
                if (S_int_range_end(left) && S_int_range_end(right)) {
                    cx->cx_u.loop.state_u.lazyiv.cur = SvIVX(left);
                    cx->cx_u.loop.state_u.lazyiv.end = SvIVX(right);
                } else {
                    S_check_iv_end(left);
                    S_check_iv_end(right);
                    // An undefined end counts as 0, with the uninitialized-value warning.
                    cx->cx_u.loop.state_u.lazyiv.cur = Zorv_sv_2iv_flags(left, 0);
                    cx->cx_u.loop.state_u.lazyiv.end = Zorv_sv_2iv_flags(right, 0);
                }
            } else {
                cx->cx_type = (U8)((cx->cx_type & ~CXTYPEMASK) | CXt_LOOP_LAZYSV);
                SV *cur = Zorv_newSVsv(left);
                if ((SvFLAGS(cur) & (SVf_POK | SVf_ROK | SVf_READONLY | SVf_FAKE)) != SVf_POK) {
                    STRLEN len;
                    Zorv_sv_pvn_force_flags(cur, &len, 0);
                }
                cx->cx_u.loop.state_u.lazysv.cur = cur;
                SV *end = SvREFCNT_inc(right);
                STRLEN len;
                (void)Zorv_sv_2pv_flags(end, &len, 0);
                if (!SvOK(end)) {
                    SvREFCNT_dec(end);
                    end = &ZV_sv_no;
                }
                cx->cx_u.loop.state_u.lazysv.end = end;
            }
        }
    } else {
        cx->cx_u.loop.state_u.ary.ary = nullptr;
        cx->cx_u.loop.state_u.ary.ix =
            reversed ? (IV)cx->cx_oldsp + 1 : (IV)cx->cx_u.loop.resetsp;
    }
    return op->op_next;
}

OP *Zorv_pp_leaveloop(void) {
    SV **newsp;
    context_frame *cx = cx_pop(&newsp);
    SV **base = ZV_stack_base + cx->cx_u.loop.resetsp;
    // A foreach frame is entered for a list; left in void context, what it
    // would copy (the step's false) is dropped at once.
    const U8 gimme = (ZV_op->op_flags & OPf_WANT) == OPf_WANT_VOID ? G_VOID : cx->cx_gimme;
    const bool plain = CxTYPE(cx) == CXt_LOOP_PLAIN;
    ZV_stack_sp = gimme == G_VOID ? base : S_copy_results(gimme, base, newsp, ZV_stack_sp);
    S_release_loop_state(cx);
    ZV_curpm = cx->cx_oldpm;
    S_pop_loop_scopes(plain);
    return ZV_op->op_next;
}

OP *Zorv_pp_last(void) {
    // An unlabelled `last` of the innermost frame's loop needs no search.
    const I32 top = cxstack_ix;
    const I32 cxix = (ZV_op->op_flags & OPf_SPECIAL) && top >= 0 &&
                             CxTYPE(&cxstack[top]) >= CXt_LOOP_FOR &&
                             CxTYPE(&cxstack[top]) <= CXt_LOOP_LAZYIV
                         ? top
                         : S_find_loop("last");
    if (cxix < cxstack_ix)
        Zorv_dounwind(cxix);
    context_frame *cx = &cxstack[cxstack_ix];
    SV **from = ZV_stack_base + cx->cx_oldsp;
    SV **base = ZV_stack_base + cx->cx_u.loop.resetsp;
    const LOOP *loop = cx->cx_u.loop.my_op;
    // The frame stays reserved while the results are copied.
    ZV_stack_sp = cx->cx_gimme == G_VOID
                      ? base
                      : S_copy_results(cx->cx_gimme, base, from, ZV_stack_sp);
    ZV_curcop = cx->cx_oldcop;
    ZV_markstack_ptr = ZV_markstack + cx->cx_oldmarksp;
    const I32 sc = cx->cx_oldscopesp;
    ZV_scopestack_ix = sc - 1;
    PMOP *oldpm = cx->cx_oldpm;
    // The pass's scope, as unstack leaves it.
    if (ZV_savestack_ix > ZV_scopestack[sc - 1])
        S_leave_loop_pass(ZV_scopestack[sc - 1]);
    cx = &cxstack[cxstack_ix];
    cxstack_ix--;
    S_release_loop_state(cx);
    // The loop's own scope: empty or only the temporaries floor, as a rule.
    const I32 outer = ZV_scopestack[sc - 2];
    if (ZV_scopestack_ix == sc - 1 && ZV_savestack_ix == outer) {
        ZV_scopestack_ix = sc - 2;
    } else if (ZV_scopestack_ix == sc - 1 && ZV_savestack_ix == outer + 3 &&
               ZV_savestack[outer + 2].any_i32 == SAVEt_INT) {
        ZV_scopestack_ix = sc - 2;
        *(int *)ZV_savestack[outer + 1].any_ptr = ZV_savestack[outer].any_i32;
        ZV_savestack_ix = outer;
    } else {
        Zorv_pop_scope();
    }
    ZV_curpm = oldpm;
    return loop->op_lastop->op_next;
}

OP *Zorv_pp_next(void) {
    const I32 cxix = S_find_loop("next");
    if (cxix < cxstack_ix)
        Zorv_dounwind(cxix);
    const I32 depth = ZV_scopestack_ix;
    cx_reset_top();
    const context_frame *cx = &cxstack[cxstack_ix];
    if (ZV_scopestack_ix < depth)
        Zorv_leave_scope(ZV_scopestack[ZV_scopestack_ix]);
    ZV_curcop = cx->cx_oldcop;
    return cx->cx_u.loop.next_op;
}

OP *Zorv_pp_redo(void) {
    const I32 cxix = S_find_loop("redo");
    if (cxix < cxstack_ix)
        Zorv_dounwind(cxix);
    OP *redo = cxstack[cxstack_ix].cx_u.loop.my_op->op_redoop;
    if (redo->op_type == OP_ENTER) {
        // The block frame of the condition's lexicals is still in place.
        cxstack_ix++;
        redo = redo->op_next;
    }
    cx_reset_top();
    const context_frame *cx = &cxstack[cxstack_ix];
    Zorv_leave_scope(ZV_scopestack[ZV_scopestack_ix - 1]);
    free_tmps_if_any();
    ZV_curcop = cx->cx_oldcop;
    return redo;
}

} // extern "C"
