// goto LABEL, goto &sub and dump.
#include <stdint.h>
#include <string.h>

#include "control/context_internal.h"

extern "C" {
// The tree searched last for an inner frame. The search for the next frame out skips it, as it
// lies inside the larger tree and is known not to hold the label.
OP *ZV_lastgotoprobe = nullptr;
}

namespace {

// Slots for the path, its closing null included, so at most 63 constructs can be recorded.
constexpr int S_GOTO_DEPTH = 64;
constexpr U32 S_WARN_RECURSION = 18;
constexpr I32 S_DEEP_RECURSION = 100;

// Just these two op types are read as a COP, so this test must come before S_has_label, which
// casts without checking.
inline bool S_is_statement(const OP *o) {
    return o->op_type == OP_NEXTSTATE || o->op_type == OP_DBSTATE;
}

// For ops such as LEAVE and LEAVELOOP the first child is the op that opens the scope.
// S_dofindlabel records that child so that S_goto_label can run it.
inline bool S_closes_scope(const OP *o) {
    switch (o->op_type) {
    case OP_LEAVE:
    case OP_SCOPE:
    case OP_LEAVELOOP:
    case OP_LEAVESUB:
    case OP_LEAVETRY:
        return true;
    default:
        return false;
    }
}

bool S_has_label(const OP *o, const char *label) {
    const char *l = Zorv_fetch_cop_label(((const COP *)o)->cop_hints_hash, nullptr, nullptr);
    return l && strcmp(l, label) == 0;
}

[[noreturn]] void S_too_deep() {
    Zorv_croak("Target of goto is too deeply nested");
}

// The path array has a null slot in front of its first entry, so that
// path[-1] tells whether the path is still empty.
OP *S_dofindlabel(OP *o, const char *label, OP **path, OP **end) {
    // Searches the tree under o and, on success, leaves in path the null-terminated list of ops
    // that lead to the label, outermost first. The bound is tested before each store, and again
    // after an entry is added, because the closing null needs a slot too.
    if (path >= end)
        S_too_deep();
    if (S_closes_scope(o)) {
        *path++ = cUNOPx(o)->op_first;
        if (path >= end)
            S_too_deep();
    }
    *path = nullptr;
    if (o->op_flags & OPf_KIDS) {
        OP *first = cUNOPx(o)->op_first;
        // Direct children are checked before descending, so a label at this level wins over the
        // same label deeper down.
        for (OP *kid = first; kid; kid = kid->op_sibling)
            if (S_is_statement(kid) && S_has_label(kid, label))
                return kid;
        for (OP *kid = first; kid; kid = kid->op_sibling) {
            if (kid == ZV_lastgotoprobe)
                continue;
            OP **next = path;
            if (S_is_statement(kid)) {
                // A statement is recorded so that re-entry runs it before the construct that
                // follows it. On an empty path, path[-1] is the null in front and the statement
                // takes a new slot.
                if (!path[-1] || !S_is_statement(path[-1]))
                    *next++ = kid;
                else
                    next[-1] = kid; // consecutive statements share one slot
            }
            if (OP *found = S_dofindlabel(kid, label, next, end))
                return found;
        }
    }
    *path = nullptr;
    // The path was cut back to its length on entry, so the caller can try the next sibling with
    // the same slots.
    return nullptr;
}

[[noreturn]] void S_pseudo_block() {
    Zorv_croak("Can't \"goto\" out of a pseudo block");
}

[[noreturn]] void S_into_foreach() {
    Zorv_croak("Can't \"goto\" into the middle of a foreach loop");
}

// Finds the labelled statement among the enclosing constructs, unwinds to the
// frame that holds it and re-enters the constructs between; returns it.
OP *S_goto_label(const char *label) {
    OP *slots[S_GOTO_DEPTH + 1];
    slots[0] = nullptr;
    OP **const path = slots + 1;
    OP **const end = path + S_GOTO_DEPTH;
    path[0] = nullptr;
    // A probe left from an earlier goto would make this search skip a tree it has not looked at.
    ZV_lastgotoprobe = nullptr;

    bool leaving_eval = false;
    bool in_block = false;
    const context_frame *last_eval = nullptr;
    OP *found = nullptr;
    I32 ix = cxstack_ix;
    // Goes from the innermost frame outwards. When a label is found, ix is the frame that stays;
    // when none is, the loop ends with ix at -1.
    for (; ix >= 0; ix--) {
        const context_frame *cx = &cxstack[ix];
        OP *probe = nullptr;
        switch (CxTYPE(cx)) {
        case CXt_EVAL:
            leaving_eval = true;
            if (!CxTRYBLOCK(cx)) {
                // The innermost string eval's root is in ZV_eval_root, and each eval frame saved
                // the root that was current before it. With eval B running inside eval A, B is
                // searched through ZV_eval_root and A through B's old_eval_root.
                probe = last_eval ? last_eval->cx_u.eval.old_eval_root : ZV_eval_root;
                last_eval = cx;
                break;
            }
            [[fallthrough]]; // an eval block is searched like a loop
        case CXt_LOOP_FOR:
        case CXt_LOOP_PLAIN:
        case CXt_LOOP_LAZYSV:
        case CXt_LOOP_LAZYIV:
        case CXt_GIVEN:
        case CXt_WHEN:
            // The construct follows the statement op that was current when its frame was pushed,
            // so the sibling of that op is the tree to search.
            probe = cx->cx_oldcop ? cx->cx_oldcop->op_sibling : nullptr;
            break;
        case CXt_SUBST:
            continue;
        case CXt_BLOCK:
            // Frame 0 stands for the whole program and is searched from the main root.
            if (ix) {
                probe = cx->cx_oldcop ? cx->cx_oldcop->op_sibling : nullptr;
                in_block = true;
            } else {
                probe = ZV_main_root;
            }
            break;
        case CXt_SUB:
            // A sub that is really running is searched, and failing that the loop goes on to its
            // callers. A sub run through MULTICALL, as for a sort, cannot be left by goto.
            if (CvDEPTH(cx->cx_u.sub.cv) && !CxMULTICALL(cx)) {
                probe = CvROOT(cx->cx_u.sub.cv);
                break;
            }
            S_pseudo_block();
        default:
            S_pseudo_block();
        }
        if (probe && (found = S_dofindlabel(probe, label, path, end)))
            break;
        ZV_lastgotoprobe = probe;
    }
    if (!found)
        Zorv_croak("Can't find label %s", label);

    const bool reenters = path[0] && path[1];
    // Checked before anything is unwound, so that the error is raised while the eval being left
    // can still catch it. The same test in the re-entry loop would come too late for that.
    if (leaving_eval && reenters)
        for (OP **p = path + 1; *p; p++)
            if ((*p)->op_type == OP_ENTERITER)
                S_into_foreach();
    // Entry 0 belongs to the construct whose frame is kept, so re-entry starts at 1. It starts at
    // 2 when entry 1 is the ENTER of a block and the search met a block frame.
    int first = 1;
    if (reenters) {
        if (path[1]->op_type == OP_ENTER && in_block)
            first = 2;
        if (path[first])
            Zorv_ck_warner_d(ZORV_WARN_DEPRECATED,
                             "Use of \"goto\" to jump into a construct is deprecated");
    }

    // Frames above the target go first, then the values saved since the innermost remaining scope
    // began are restored, so the label's statement does not see inner local values.
    if (ix < cxstack_ix) {
        Zorv_dounwind(ix);
        cx_reset_top();
        Zorv_leave_scope(ZV_scopestack[ZV_scopestack_ix]);
    }

    if (reenters) {
        OP *const oldop = ZV_op;
        for (OP **p = path + first; *p; p++) {
            // Each opening op reads its own operands through ZV_op, so ZV_op must point at it
            // during the call. The goto op is put back afterwards.
            ZV_op = *p;
            if (ZV_op->op_type == OP_ENTERITER)
                S_into_foreach();
            ZV_op->op_ppaddr();
        }
        ZV_op = oldop;
    }
    return found;
}

// The body a goto &sub target runs: the sub itself, the one its glob holds
// now, or its package's AUTOLOAD.
CV *S_goto_target(CV *cv) {
    while (!CvROOT(cv)) {
        GV *gv = CvGV(cv);
        if (!gv)
            Zorv_croak("Goto undefined subroutine");
        CV *now = GvGP(gv) ? GvCV(gv) : nullptr;
        // If the glob still holds this same bodiless sub, going round again would change nothing,
        // so AUTOLOAD is tried next.
        if (now && now != cv) {
            cv = now;
            continue;
        }
        GV *autogv = Zorv_gv_autoload4(GvSTASH(gv), GvNAME(gv), GvNAMELEN(gv), 0);
        if (autogv && GvCV(autogv)) {
            cv = GvCV(autogv);
            continue;
        }
        SV *name = Zorv_sv_newmortal();
        Zorv_gv_efullname4(name, gv, nullptr, true);
        Zorv_croak("Goto undefined subroutine &%-p", (void *)name);
    }
    return cv;
}

// Makes room in @_ for n arguments, reclaiming slots that shift left in front.
void S_args_room(AV *av, SSize_t n) {
    // Returns early only if a slot stays spare: with AvMAX 3, three arguments fit and four go on
    // to the steps below.
    if (n < AvMAX(av) + 1)
        return;
    SV **ary = AvALLOC(av);
    if (AvARRAY(av) != ary) {
        // After two shifts AvARRAY is two slots past the allocation; an AvMAX of 1 becomes 3
        // again. The elements are not moved down, as the caller overwrites them.
        AvMAX(av) += AvARRAY(av) - ary;
        AvARRAY(av) = ary;
    }
    if (n >= AvMAX(av) + 1) {
        // Tested before the multiplication below, which could otherwise wrap and allocate too
        // little.
        if ((size_t)n + 1 > SIZE_MAX / sizeof(SV *))
            Zorv_croak("%s", ZV_memory_wrap);
        ary = (SV **)Zorv_safesysrealloc(ary, ((size_t)n + 1) * sizeof(SV *));
        AvALLOC(av) = ary;
        AvARRAY(av) = ary;
        AvMAX(av) = n;
    }
}

// Replaces the running sub's call by a call of cv with the same @_.
OP *S_goto_sub(CV *cv) {
    // The call is replaced in place: the old arguments are copied to the stack, the old sub's
    // scope is undone, and the same frame is filled in for cv, so that cv returns directly to the
    // original caller.
    cv = S_goto_target(cv);
    SvREFCNT_inc((SV *)cv); // unwinding must not free it
    free_tmps_if_any();

    const I32 cxix = S_dopoptosub_at(cxstack, cxstack_ix);
    if (cxix < 0)
        Zorv_croak("Can't goto subroutine outside a subroutine");
    if (cxix < cxstack_ix)
        Zorv_dounwind(cxix);
    cx_reset_top();
    context_frame *cx = &cxstack[cxix];
    // The frame search stops at an eval as well. That frame is still on top here, so the error is
    // caught by the very eval that forbids the jump.
    if (CxTYPE(cx) == CXt_EVAL) {
        if (cx->cx_type & CXp_REAL)
            Zorv_croak("Can't goto subroutine from an eval-string");
        Zorv_croak("Can't goto subroutine from an eval-block");
    }
    if (CxMULTICALL(cx))
        Zorv_croak("Can't goto subroutine from a sort sub (or similar callback)");

    const bool native = CvFLAGS(cv) & CVf_ISXSUB;
    SV **mark = ZV_stack_sp;
    SV **sp = mark;
    SSize_t items = 0;
    bool owned = false;
    if (CxTYPE(cx) == CXt_SUB && CxHASARGS(cx)) {
        AV *av = cx->cx_u.sub.argarray;
        items = AvFILLp(av) + 1;
        if ((size_t)items > (size_t)I32_MAX / sizeof(SV *))
            Zorv_croak("%s", ZV_memory_wrap);
        sp = extend_arg_stack(sp, (I32)items + 1);
        mark = sp;
        // The argument pointers must be copied before @_ is emptied and the caller's @_ is put
        // back below.
        if (items)
            memcpy(sp + 1, AvARRAY(av), (size_t)items * sizeof(SV *));
        sp += items;
        SvREFCNT_dec((SV *)GvAV(ZV_defgv));
        GvAV(ZV_defgv) = cx->cx_u.sub.savearray;
        // Undoes earlier shifts and marks the array empty without releasing its elements, whose
        // pointers are now on the stack.
        AvMAX(av) += AvARRAY(av) - AvALLOC(av);
        AvARRAY(av) = AvALLOC(av);
        AvFILLp(av) = -1;
        if (AvREAL(av)) {
            // @_ was taken over: its references now belong to the arguments.
            AV *fresh = (AV *)Zorv_newSV_type(SVt_PVAV);
            if (items)
                Zorv_av_extend(fresh, (I32)(items - 1));
            // The old sub's pad gets an empty @_ that does not count references to its elements,
            // the state an ordinary call expects to find.
            SvFLAGS(fresh) = (SvFLAGS(fresh) & ~SVpav_REAL) | SVpav_REIFY;
            cx->cx_u.sub.argarray = fresh;
            AvARRAY(cx->cx_u.sub.oldcomppad)[0] = (SV *)fresh;
            SvREFCNT_dec((SV *)av);
            owned = true;
        }
    } else if (native) {
        // The running sub was called without an @_ of its own. A native target takes its arguments
        // from the stack, so the visible @_ is copied there; a target with a body simply goes on
        // seeing that @_.
        AV *av = ZV_defgv && GvGP(ZV_defgv) ? GvAV(ZV_defgv) : nullptr;
        items = av ? AvFILLp(av) + 1 : 0;
        if ((size_t)items > (size_t)I32_MAX / sizeof(SV *))
            Zorv_croak("%s", ZV_memory_wrap);
        sp = extend_arg_stack(sp, (I32)items + 1);
        mark = sp;
        if (items)
            memcpy(sp + 1, AvARRAY(av), (size_t)items * sizeof(SV *));
        sp += items;
    }
    ZV_stack_sp = sp;
    // An offset survives if the stack is reallocated during the scope exit; the pointers are
    // rebuilt from it afterwards.
    const SSize_t markoff = mark - ZV_stack_base;

    if (CxTYPE(cx) == CXt_SUB) {
        CV *old = cx->cx_u.sub.cv;
        // Takes back the old sub's entry. A saved depth of 0 means this was its outermost call,
        // which held a reference to the sub, so that reference is dropped.
        CvDEPTH(old) = cx->cx_u.sub.olddepth;
        if (!cx->cx_u.sub.olddepth)
            SvREFCNT_dec((SV *)old);
    }
    Zorv_leave_scope(ZV_scopestack[ZV_scopestack_ix - 1]);
    save_tmps();
    // Hands the reference taken at the start to the scope. Registered before the scope exit above,
    // it would have been released there, ahead of the call.
    Zorv_save_freesv((SV *)cv);
    // The scope exit may have run code that moved the stack.
    cx = &cxstack[cxix];
    mark = ZV_stack_base + markoff;
    sp = mark + items;
    ZV_stack_sp = sp;

    if (native) {
        // Read before the frame is popped. A native sub runs without a frame, so the caller's next
        // op is returned from here once the call is done.
        OP *const retop = cx->cx_u.sub.retop;
        // References taken over from @_ have no owner now; as temporaries they are released after
        // the call.
        if (owned)
            for (SV **p = mark + 1; p <= sp; p++)
                Zorv_sv_2mortal(*p);
        SV **newsp;
        const context_frame *popped = cx_pop(&newsp);
        ZV_curpm = popped->cx_oldpm;
        push_mark(mark);
        ZV_stack_sp = sp;
        CvXSUB(cv)(cv);
        Zorv_pop_scope();
        return retop;
    }

    cx->cx_u.sub.cv = cv;
    // Saved before the increment, for the sub's exit to restore. If cv is already running once,
    // olddepth is 1 and depth 2 gets a pad of its own, while depth 1 takes a reference to cv
    // instead.
    cx->cx_u.sub.olddepth = (I32)CvDEPTH(cv);
    const I32 depth = (I32)++CvDEPTH(cv);
    PADLIST *padlist = CvPADLIST(cv);
    if (depth < 2) {
        SvREFCNT_inc((SV *)cv);
    } else {
        if (depth == S_DEEP_RECURSION && Zorv_ckwarn(S_WARN_RECURSION))
            Zorv_sub_crush_depth(cv);
        Zorv_pad_push(padlist, depth);
    }
    S_enter_sub_pad(padlist, depth);
    if (CxHASARGS(cx)) {
        AV *av = (AV *)ZV_curpad[0];
        // An @_ left over from an earlier call still owns its elements. It is cleared while
        // flagged so, as clearing it after the switch would not release them.
        if (AvREAL(av)) {
            Zorv_av_clear(av);
            SvFLAGS(av) = (SvFLAGS(av) & ~SVpav_REAL) | SVpav_REIFY;
        }
        cx->cx_u.sub.savearray = GvAV(ZV_defgv);
        GvAV(ZV_defgv) = (AV *)SvREFCNT_inc((SV *)av);
        // This holds the pad just entered, not the previous one; a further goto &sub replaces the
        // array in slot 0 through it.
        cx->cx_u.sub.oldcomppad = ZV_comppad;
        cx->cx_u.sub.argarray = av;
        S_args_room(av, items);
        if (items)
            memcpy(AvARRAY(av), mark + 1, (size_t)items * sizeof(SV *));
        // With no arguments this is -1, the fill of an empty array.
        AvFILLp(av) = items - 1;
        // The references that came with the old @_ now belong to this array, which must release
        // them in its turn.
        if (owned)
            SvFLAGS(av) = (SvFLAGS(av) & ~SVpav_REIFY) | SVpav_REAL;
        // An assignment may take the buffer of a value marked TEMP instead of copying it, which
        // would empty an element of @_ the sub can still read.
        for (SV **p = mark + 1; p <= sp; p++)
            if (*p)
                SvFLAGS(*p) &= ~SVs_TEMP;
    }

    if (ZV_zorvdb & 0x1) {
        Zorv_get_db_sub(nullptr, cv);
        if (ZV_zorvdb & 0x80) {
            GV *gv = Zorv_gv_fetchpv("DB::goto", 0, SVt_PVCV);
            CV *hook = gv && GvGP(gv) ? GvCV(gv) : nullptr;
            // The hook runs before the target's first op, with a mark at the stack top and
            // therefore no arguments.
            if (hook) {
                push_mark(ZV_stack_sp);
                Zorv_call_sv((SV *)hook, G_SCALAR | G_NODEBUG);
                ZV_stack_sp = sp;
            }
        }
    }
    ZV_stack_sp = sp;
    return CvSTART(cv);
}

} // namespace

extern "C" {

// Picks one of three forms: a code reference replaces the running call, any other operand is read
// as a label computed at run time, and otherwise the label is stored in the op. An empty label is
// an error for goto, while dump accepts it and has no target.
OP *Zorv_pp_goto(void) {
    OP *const op = ZV_op;
    const bool do_dump = op->op_type == OP_DUMP;
    const char *label = nullptr;
    if (op->op_flags & OPf_STACKED) {
        SV *sv = *ZV_stack_sp--;
        if (SvGMAGICAL(sv))
            sv = Zorv_sv_mortalcopy(sv); // one FETCH for the sub or the label
        if (SvROK(sv) && SvTYPE(SvRV(sv)) == SVt_PVCV)
            return S_goto_sub((CV *)SvRV(sv));
        label = SvPOK(sv) ? SvPVX_const(sv) : Zorv_sv_2pv_flags(sv, nullptr, SVopt_GET_MAGIC);
    } else if (!(op->op_flags & OPf_SPECIAL)) {
        label = cPVOPx(op)->op_pv;
    }
    if (!label || !*label) {
        if (!do_dump)
            Zorv_croak("goto must have label");
        label = nullptr;
    }

    OP *const target = label ? S_goto_label(label) : nullptr;
    if (do_dump) {
        // The target is published only around the dump call; both variables are reset if that call
        // returns.
        ZV_restartop = target;
        ZV_do_undump = true;
        Zorv_my_unexec();
        ZV_restartop = nullptr;
        ZV_do_undump = false;
    }
    return target;
}

} // extern "C"
