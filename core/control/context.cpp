// The context stack: frame searches, unwinding and the calling-context queries.
#include "control/context_internal.h"

extern "C" {
// Searches the context stack from the inside out and unwinds it. The searches return a frame's
// index, or -1 if there is none, and change nothing; Zorv_dounwind takes such an index and drops
// the frames above it, giving back what each one held. The context queries all rest on
// S_dopoptosub_at, so they answer for the nearest sub, format or eval.
PMOP *ZV_curpm = nullptr;
}

// Indexed by frame type. The null entries belong to types that S_loop_search_crosses never names
// in its warning.
const char *const context_name[12] = {
    "pseudo-block", nullptr,      nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    "subroutine",   "format",     "eval",  "substitution",
};

namespace {

// Warns for a frame a loop search leaves; true when the search must stop there.
bool S_loop_search_crosses(const context_frame *cx) {
    switch (CxTYPE(cx)) {
    case CXt_SUBST:
    case CXt_SUB:
    case CXt_FORMAT:
    case CXt_EVAL:
    case CXt_NULL:
        Zorv_ck_warner(ZORV_WARN_EXITING, "Exiting %s via %s", context_name[CxTYPE(cx)],
                       OP_NAME(ZV_op));
        // Subs, formats, evals and substitutions are left with just a warning; a pseudo-block ends
        // the search.
        return CxTYPE(cx) == CXt_NULL;
    default:
        return false;
    }
}

// Relies on the loop types being numbered without a gap from the first to the last named here.
inline bool S_is_loop(const context_frame *cx) {
    return CxTYPE(cx) >= CXt_LOOP_FOR && CxTYPE(cx) <= CXt_LOOP_LAZYIV;
}

} // namespace

// Takes the stack as an argument so that caller can also search stacks other than the current one.
I32 S_dopoptosub_at(const context_frame *cxstk, I32 startingblock) {
    for (I32 i = startingblock; i >= 0; i--) {
        switch (CxTYPE(&cxstk[i])) {
        case CXt_SUB:
        case CXt_FORMAT:
        case CXt_EVAL:
            return i;
        default:
            break;
        }
    }
    return -1;
}

I32 S_dopoptoeval(I32 startingblock) {
    for (I32 i = startingblock; i >= 0; i--)
        if (CxTYPE(&cxstack[i]) == CXt_EVAL)
            return i;
    return -1;
}

I32 S_dopoptoloop(I32 startingblock) {
    for (I32 i = startingblock; i >= 0; i--) {
        const context_frame *cx = &cxstack[i];
        if (S_is_loop(cx))
            return i;
        if (S_loop_search_crosses(cx))
            return -1;
    }
    return -1;
}

// A loop's label is read from the statement saved when its frame was pushed. Loops with another
// label or none are passed over, so an outer loop can be found from an inner one.
I32 S_dopoptolabel(const char *label) {
    for (I32 i = cxstack_ix; i >= 0; i--) {
        const context_frame *cx = &cxstack[i];
        if (S_is_loop(cx)) {
            const char *l = Zorv_fetch_cop_label(cx->cx_oldcop->cop_hints_hash, nullptr, nullptr);
            if (l && strcmp(l, label) == 0)
                return i;
            continue;
        }
        if (S_loop_search_crosses(cx))
            return -1;
    }
    return -1;
}

// Besides a given, a foreach counts if its frame carries the CxFOREACHDEF mark; other loops are
// skipped. Subs and evals are crossed without a warning.
I32 S_dopoptogiven(I32 startingblock) {
    for (I32 i = startingblock; i >= 0; i--) {
        const context_frame *cx = &cxstack[i];
        switch (CxTYPE(cx)) {
        case CXt_GIVEN:
            return i;
        case CXt_LOOP_FOR:
        case CXt_LOOP_LAZYSV:
        case CXt_LOOP_LAZYIV:
            if (CxFOREACHDEF(cx))
                return i;
            break;
        default:
            break;
        }
    }
    return -1;
}

I32 S_dopoptowhen(I32 startingblock) {
    for (I32 i = startingblock; i >= 0; i--)
        if (CxTYPE(&cxstack[i]) == CXt_WHEN)
            return i;
    return -1;
}

extern "C" {

// The frame at cxix itself stays: with the top at 5 and cxix 2, frames 5, 4 and 3 go, in that
// order. Passing -1 empties the stack. Save-stack scopes are not left here.
void Zorv_dounwind(I32 cxix) {
    while (cxstack_ix > cxix) {
        context_frame *cx = &cxstack[cxstack_ix];
        switch (CxTYPE(cx)) {
        case CXt_SUBST: {
            // Popped first: a destructor run by the releases sees it gone.
            subst_frame *sf = (subst_frame *)cx;
            cxstack_ix--;
            Zorv_rxres_free(&sf->match_state);
            SvREFCNT_dec((SV *)sf->pattern);
            // The index was already lowered above, so the shared decrement must be skipped or a
            // second frame would be lost.
            continue;
        }
        case CXt_SUB:
            S_pop_sub(cx);
            break;
        case CXt_EVAL:
            ZV_in_eval = (U8)CxOLD_IN_EVAL(cx);
            ZV_eval_root = cx->cx_u.eval.old_eval_root;
            // Made mortal, not released at once, so that code handling the failure can still read
            // the name.
            if (cx->cx_u.eval.old_namesv)
                Zorv_sv_2mortal(cx->cx_u.eval.old_namesv);
            break;
        case CXt_LOOP_LAZYSV:
            SvREFCNT_dec(cx->cx_u.loop.state_u.lazysv.cur);
            SvREFCNT_dec(cx->cx_u.loop.state_u.lazysv.end);
            break;
        case CXt_LOOP_FOR:
            SvREFCNT_dec((SV *)cx->cx_u.loop.state_u.ary.ary);
            break;
        case CXt_FORMAT: {
            GV *dfout = cx->cx_u.format.dfoutgv;
            // The earlier output handle is selected again before the frame's reference goes, since
            // that could be the last one.
            Zorv_setdefout(dfout);
            SvREFCNT_dec((SV *)dfout);
            break;
        }
        default:
            break;
        }
        cxstack_ix--;
    }
}

U8 Zorv_block_gimme(void) {
    const I32 cxix = S_dopoptosub_at(cxstack, cxstack_ix);
    if (cxix < 0)
        return G_VOID;
    const U8 gimme = cxstack[cxix].cx_gimme;
    if (gimme != G_VOID && gimme != G_SCALAR && gimme != G_ARRAY)
        Zorv_croak("panic: bad gimme: %d\n", (int)gimme);
    return gimme;
}

// Folds void into scalar for callers that only tell list from non-list.
I32 Zorv_dowantarray(void) {
    const U8 gimme = Zorv_block_gimme();
    return gimme == G_VOID ? G_SCALAR : gimme;
}

// Gives the call's lvalue flags only if the nearest frame is a sub that was declared lvalue; an
// eval in between yields 0.
I32 Zorv_is_lvalue_sub(void) {
    const I32 cxix = S_dopoptosub_at(cxstack, cxstack_ix);
    if (cxix < 0)
        return 0;
    const context_frame *cx = &cxstack[cxix];
    if (CxTYPE(cx) != CXt_SUB || !cx->cx_u16)
        return 0;
    const CV *cv = cx->cx_u.sub.cv;
    return cv && (CvFLAGS(cv) & CVf_LVALUE) ? cx->cx_u16 : 0;
}

OP *Zorv_pp_wantarray(void) {
    SV **sp = extend_arg_stack(ZV_stack_sp, 1);
    const I32 cxix = S_dopoptosub_at(cxstack, cxstack_ix);
    // Stays undef both for void context and when no sub, format or eval encloses the op.
    SV *result = &ZV_sv_undef;
    if (cxix >= 0) {
        switch (cxstack[cxix].cx_gimme) {
        case G_ARRAY:
            result = &ZV_sv_yes;
            break;
        case G_SCALAR:
            result = &ZV_sv_no;
            break;
        default:
            break;
        }
    }
    *++sp = result;
    ZV_stack_sp = sp;
    return ZV_op->op_next;
}

} // extern "C"
