// Op constructors, execution order, op lifetime, context propagation and
// constant folding.
#include "control/context_internal.h"
#include "control/range_internal.h"
#include "parser/op_internal.h"

extern "C" {

// Null lets every op type through. Otherwise it is indexed by op type, and a nonzero byte makes
// S_check free the new op and croak.
U8 *ZV_op_mask = nullptr;
// Called from S_free_begin once a shared root's count has run out and before any kid goes, so the
// hook still sees the whole subtree.
void (*ZV_opfreehook)(OP *) = nullptr;
// Must be given the first op of an already linked order whose root has a null op_next.
void (*ZV_peepp)(OP *) = Zorv_peep;
// Zorv_mod adds one for each scalar target and overwrites the count for targets of unknown size.
// It never resets it, so a caller that wants the count of one expression must zero it first.
I32 ZV_modcount = 0;
OP *ZV_main_root = nullptr;
OP *ZV_main_start = nullptr;
OP *ZV_eval_root = nullptr;
// Also carries the right-hand constant of an assignment to $[: Zorv_mod reads the new base from it
// when it is an OP_CONST, then sets it to null.
OP *ZV_eval_start = nullptr;
// Nonzero makes Zorv_newPROG build an eval root instead of the main one; the EVAL_KEEPERR bit
// becomes OPf_SPECIAL on that root.
U8 ZV_in_eval = 0;
U32 ZV_zorvdb = 0;

} // extern "C"

namespace {

// About half the I32 range, so increments after an array cannot overflow. A lexical array ends at
// 0x40000000, because its case in Zorv_mod sets this value and then still adds one; compare with
// >= and not ==.
constexpr I32 MODCOUNT_UNBOUNDED = 0x3fffffff;

// The most items a constant range may expand to while compiling, and the most
// bytes a folded string may hold; a longer one is left to run time, where its
// size is checked and a die can be caught.
constexpr UV FOLD_LIST_MAX = 1000000;

// Property bits of an op type. Look them up again after changing a type, as S_fold_constants does
// once it has picked the integer variant.
inline U32 S_args(I32 type) { return ZV_opargs[type]; }

// Does not test OPf_KIDS. Callers test it first or know that the type has kids, since a plain OP
// has no op_first to read.
inline OP *S_first(const OP *o) { return cUNOPx(o)->op_first; }

// Every constructor ends here: the op mask, then the type's check function.
OP *S_check(OP *o) {
    const I32 type = o->op_type;
    // The new op and its kids belong to nobody else yet and the croak does not return, so they are
    // freed first; the type was copied because the op is gone by then.
    if (ZV_op_mask && ZV_op_mask[type]) {
        Zorv_op_free(o);
        Zorv_croak("'%s' trapped by operation mask", ZV_op_desc[type]);
    }
    // The check function may hand back a different op, so constructors go on with the returned
    // pointer and not the one they passed in.
    return ZV_check[type](o);
}

// Zero-filled memory matters: op_sibling, op_targ and op_opt start clear, and a null op_next is
// how Zorv_newUNOP and Zorv_newBINOP tell that nobody has linked the op yet.
void *S_new_op(size_t size) { return Zorv_safesyscalloc(1, size); }

OP *S_fold_constants(OP *o);
OP *S_gen_constant_list(OP *o);

// Releases the record alone; an op still running keeps its memory until its
// second free.
void S_op_destroy(OP *o) {
    if (o->op_latefree) {
        // The next Zorv_op_free sees this mark in S_free_begin and, if op_latefree has been
        // cleared by then, releases the record.
        o->op_latefreed = 1;
        return;
    }
    Zorv_safesysfree(o);
}

// These three are marker values and not allocated blocks, so they must not reach Zorv_safesysfree.
inline bool S_is_warnings_sentinel(const warnings_bitfield *w) {
    return w == WARNINGS_STD || w == WARNINGS_ALL || w == WARNINGS_NONE;
}

// Drops what a statement op holds besides its common fields. The record itself stays, and the
// fields are reset so that a second pass finds nothing to release.
void S_cop_free(COP *cop) {
    SvREFCNT_dec((SV *)cop->cop_filegv);
    cop->cop_filegv = nullptr;
    if (!S_is_warnings_sentinel(cop->cop_warnings))
        Zorv_safesysfree(cop->cop_warnings);
    cop->cop_warnings = WARNINGS_STD;
    Zorv_refcounted_he_free(cop->cop_hints_hash);
    cop->cop_hints_hash = nullptr;
}

// Exactly the types whose record is treated as a PMOP; S_find_and_forget_pmops relies on this for
// its cast.
bool S_is_pattern_op(const OP *o) {
    switch (o->op_type) {
    case OP_SUBST:
    case OP_PUSHRE:
    case OP_MATCH:
    case OP_QR:
        return true;
    default:
        return false;
    }
}

// Removes a match-once op from its package's reset list.
void S_forget_pmop(PMOP *pm) {
    if (pm->op_pmflags & PMf_ONCE) {
        HV *stash = pm->op_pmstash;
        // During teardown the package may already be freed while its ops are not, and then there
        // is no list to edit.
        if (stash && !SvIS_FREED(stash)) {
            // The list hangs on the package as ':' magic: mg_ptr is an array of PMOP pointers and
            // mg_len its size in bytes, so 24 bytes of 8-byte pointers are 3 entries.
            MAGIC *mg = Zorv_mg_find((SV *)stash, ':');
            if (mg && mg->mg_ptr) {
                PMOP **array = (PMOP **)mg->mg_ptr;
                U32 count = (U32)mg->mg_len / sizeof(PMOP *);
                for (U32 i = count; i-- > 0;) {
                    if (array[i] != pm)
                        continue;
                    // The last entry fills the hole, so order is not kept: removing A from A, B, C
                    // leaves C, B and a count of 2.
                    array[i] = array[--count];
                    mg->mg_len = (I32)(count * sizeof(PMOP *));
                    if (!count) {
                        Zorv_safesysfree(mg->mg_ptr);
                        mg->mg_ptr = nullptr;
                    }
                    break;
                }
            }
        }
    }
    // Done for every pattern op, match-once or not, because ZV_curpm would otherwise point at a
    // freed record.
    if (ZV_curpm == pm)
        ZV_curpm = nullptr;
}

// Recurses into every kid but the first, which it walks in a loop: a long
// chain of binary operators nests along first kids.
void S_find_and_forget_pmops(OP *o) {
    while (o->op_flags & OPf_KIDS) {
        OP *const first = S_first(o);
        // Only descendants are tested here; the op passed in is not checked itself.
        for (OP *kid = first; kid; kid = kid->op_sibling) {
            if (S_is_pattern_op(kid))
                S_forget_pmop((PMOP *)kid);
            if (kid != first)
                S_find_and_forget_pmops(kid);
        }
        if (!first)
            return;
        o = first;
    }
}

void S_no_bareword_allowed(const OP *o) {
    Zorv_qerror(Zorv_mess("Bareword \"%-p\" not allowed while \"strict subs\" in use",
                          (void *)cSVOPx(o)->op_sv));
}

OP *S_scalarkids(OP *o) {
    if (o && (o->op_flags & OPf_KIDS))
        for (OP *kid = S_first(o); kid; kid = kid->op_sibling)
            Zorv_scalar(kid);
    return o;
}

// The result of Zorv_list can be dropped because even a constant range is rewritten inside its own
// op, so the kid keeps its place in the chain.
OP *S_listkids(OP *o) {
    if (o && (o->op_flags & OPf_KIDS))
        for (OP *kid = S_first(o); kid; kid = kid->op_sibling)
            Zorv_list(kid);
    return o;
}

// The type is the modifying op, as in Zorv_mod; 0 stands for "local".
OP *S_modkids(OP *o, I32 type) {
    if (o && (o->op_flags & OPf_KIDS))
        for (OP *kid = S_first(o); kid; kid = kid->op_sibling)
            Zorv_mod(kid, type);
    return o;
}

[[maybe_unused]] OP *S_refkids(OP *o, I32 type) {
    if (o && (o->op_flags & OPf_KIDS))
        for (OP *kid = S_first(o); kid; kid = kid->op_sibling)
            Zorv_doref(kid, type, true);
    return o;
}

// A condition: warns about an assignment of a constant, then scalar context.
[[maybe_unused]] OP *S_scalarboolean(OP *o) {
    if (o->op_type == OP_SASSIGN && cBINOPx(o)->op_first->op_type == OP_CONST &&
        Zorv_ckwarn(ZORV_WARN_SYNTAX))
        Zorv_warner(ZORV_WARN_SYNTAX, "Found = in conditional, should be ==");
    return Zorv_scalar(o);
}

// Operators that modify exactly one scalar.
bool S_scalar_mod_type(const OP *o, I32 type) {
    switch (type) {
    case OP_SASSIGN:
        return o->op_type != OP_RV2GV;
    case OP_SUBST:
    case OP_TRANS:
    case OP_LEFT_SHIFT:
    case OP_RIGHT_SHIFT:
    case OP_BIT_AND:
    case OP_BIT_XOR:
    case OP_BIT_OR:
    case OP_ANDASSIGN:
    case OP_ORASSIGN:
    case OP_DORASSIGN:
    case OP_READ:
    case OP_SYSREAD:
    case OP_RECV:
        return true;
    default:
        // Relies on the numbering of op types: whatever is inserted between these end points
        // counts as a scalar modifier too.
        return (type >= OP_PREINC && type <= OP_I_POSTDEC) || (type >= OP_POW && type <= OP_CONCAT);
    }
}

// Empties $@ after a caught fold: a fresh value replaces a read-only one.
void S_clear_errsv() {
    if (!ZV_errgv)
        return;
    SV *err = GvSV_(ZV_errgv);
    if (!err) {
        GvSV_(ZV_errgv) = Zorv_newSVpvn("", 0);
        return;
    }
    // The slot gets its new value before the old one loses its reference, so $@ never points at a
    // released value.
    if (SvREADONLY(err)) {
        GvSV_(ZV_errgv) = Zorv_newSVpvn("", 0);
        SvREFCNT_dec(err);
        return;
    }
    Zorv_sv_setpvn(err, "", 0);
    if (SvMAGICAL(err))
        Zorv_mg_free(err);
    SvPOK_only(err);
}

// The state a fold run must see again after the jump; kept out of registers.
struct S_fold_state {
    OP *o;
    // Put back if nothing could be folded, because the run needs the root's op_next to be null.
    OP *old_next;
    SV *old_warnhook;
    SV *old_diehook;
    I32 old_scope;
    // A copy of ZV_compiling for ZV_curcop to point at during the run: the folded ops see the same
    // settings, but at another address than &ZV_compiling.
    COP not_compiling;
    // Holds one reference of its own. Stays null after a die or when the string is too long, which
    // callers read as "not folded".
    SV *result;
};

// Runs the prepared subtree under a catch frame; returns the catch code.
int S_fold_run(S_fold_state *st) {
    dJMPENV;
    int ret;
    JMPENV_PUSH(ret);
    if (ret == 0) {
        ZV_runops();
        SV *sv = *ZV_stack_sp--;
        OP *o = st->o;
        // A string too long to keep in the tree is made again at run time.
        if (!SvPOK(sv) || SvCUR(sv) <= FOLD_LIST_MAX) {
            // The value sits in the op's own pad slot. The slot gives it up and its reference
            // passes to st->result, which is why this branch takes no new one.
            if (o->op_targ && sv == PAD_SV(o->op_targ)) {
                Zorv_pad_swipe(o->op_targ, false);
            } else if (SvTEMP(sv)) {
                SvREFCNT_inc(sv);
                // The value now lives as long as the op tree, so it must no longer be marked as a
                // temporary.
                SvFLAGS(sv) &= ~SVs_TEMP;
            } else {
                SvREFCNT_inc(sv);
            }
            st->result = sv;
        }
    }
    // Reached after a caught die as well, so the catch frame is popped on both paths.
    JMPENV_POP;
    return ret;
}

// Returns either the same op or a new constant that replaces it. In the second case the op and its
// kids have been freed, so callers must use only the result.
OP *S_fold_constants(OP *o) {
    I32 type = o->op_type;
    if (S_args(type) & OA_RETSCALAR)
        Zorv_scalar(o);
    // An op that already has a target keeps it, otherwise its first pad slot would be lost.
    if ((S_args(type) & OA_TARGET) && !o->op_targ)
        o->op_targ = Zorv_pad_alloc(type, SVs_PADTMP);
    // Under integer arithmetic the op becomes the type numbered one higher, so each type with
    // OA_OTHERINT must be followed directly by its integer form. Negation of a bareword is left
    // out, as it is not arithmetic.
    if ((S_args(type) & OA_OTHERINT) && (ZV_hints & HINT_INTEGER) &&
        !(type == OP_NEGATE && S_first(o)->op_type == OP_CONST &&
          (S_first(o)->op_private & OPpCONST_BARE))) {
        // The local type moves together with op_type because the lookups and the switch below use
        // it.
        o->op_type = ++type;
        o->op_ppaddr = ZV_ppaddr[type];
    }
    if (!(S_args(type) & OA_FOLDCONST))
        return o;
    switch (type) {
    case OP_NEGATE:
        // A negated bareword is acceptable under strict subs, so the mark that would report it is
        // removed.
        S_first(o)->op_private &= ~OPpCONST_STRICT;
        break;
    case OP_SLT:
    case OP_SGT:
    case OP_SLE:
    case OP_SGE:
    case OP_SCMP:
    case OP_UCFIRST:
    case OP_LCFIRST:
    case OP_UC:
    case OP_LC:
        // Case mapping and string order depend on the locale in force at run time, so a result
        // computed now could be wrong.
        if (ZV_hints & HINT_LOCALE)
            return o;
        break;
    default:
        break;
    }
    // After an error the tree may be incomplete and must not be run.
    if (compile_has_errors())
        return o;
    OP *start = S_linklist(o);
    // Everything executed before the root must be a plain constant or a structural op. For 2+3 the
    // walk meets the two constants, reaches the addition and folds; a single variable or bareword
    // ends the attempt.
    for (OP *curop = start; curop != o; curop = curop->op_next) {
        const I32 t = curop->op_type;
        if (t == OP_CONST && !(curop->op_private & OPpCONST_BARE))
            continue;
        if (t == OP_LIST || t == OP_SCALAR || t == OP_NULL || t == OP_PUSHMARK)
            continue;
        return o;
    }

    S_fold_state st;
    st.o = o;
    st.old_next = o->op_next;
    st.result = nullptr;
    // The run loop stops at a null op_next, so only this subtree is executed.
    o->op_next = nullptr;
    ZV_op = start;
    st.old_scope = ZV_scopestack_ix;
    // A die in the trial run, such as a division by zero, is caught inside this scope and does not
    // end compilation.
    Zorv_create_eval_scope(G_FAKINGEVAL);
    st.not_compiling = ZV_compiling;
    ZV_curcop = &st.not_compiling;
    st.old_warnhook = ZV_warnhook;
    st.old_diehook = ZV_diehook;
    // Both hooks are swapped out so that no handler of the program runs during a trial whose
    // result may be thrown away.
    ZV_warnhook = &ZV_sv_placeholder;
    ZV_diehook = nullptr;
    // A string far past the bound dies as it grows, before its buffer is made
    // (the slack is for the NUL and the builders' rounding).
    const STRLEN old_grow_max = ZV_sv_grow_max;
    ZV_sv_grow_max = FOLD_LIST_MAX + 16;
    const int ret = S_fold_run(&st);
    // The limit and both hooks are restored before the return code is looked at, so the panic path
    // leaves with them in place too.
    ZV_sv_grow_max = old_grow_max;
    ZV_warnhook = st.old_warnhook;
    ZV_diehook = st.old_diehook;
    // 0 means the run finished and 3 a caught die; anything else cannot be handled here.
    if (ret != 0 && ret != 3)
        Zorv_croak("panic: fold_constants JMPENV_PUSH returned %d", ret);
    if (ret == 3)
        S_clear_errsv();
    // The kids are linked by now, so a null here would make a later S_linklist start wrongly: for
    // kids A and B it would take A's op_next, which is B, and skip A.
    if (!st.result)
        o->op_next = st.old_next;
    ZV_curcop = &ZV_compiling;
    // A die may already have unwound the scope, so it is closed only if it is still open.
    if (ZV_scopestack_ix > st.old_scope)
        Zorv_delete_eval_scope();
    if (!st.result)
        return o;

    // The result has its own reference and outlives the op it came from.
    Zorv_op_free(o);
    // A folded glob dereference becomes a glob op. Zorv_newGVOP takes a reference of its own, so
    // the one held in the result is given back.
    if (type == OP_RV2GV) {
        OP *newop = Zorv_newGVOP(OP_GV, 0, (GV *)st.result);
        SvREFCNT_dec(st.result);
        return newop;
    }
    // No decrement here: the constant op takes over the reference.
    return Zorv_newSVOP(OP_CONST, 0, st.result);
}

// The state a constant-list run must see again after the jump; kept out of registers.
struct S_list_state {
    OP *o;
    OP *start; // the range op
    // One owned reference to the built array; null if the range was too long or the run died.
    SV *result;
};

// Counts the range's items and, within the bound, builds its array under a
// catch frame; returns the catch code.
int S_list_run(S_list_state *st) {
    dJMPENV;
    int ret;
    JMPENV_PUSH(ret);
    if (ret == 0) {
        // The range op's first kid is the low end and that kid's sibling the high end.
        const OP *left = cLOGOPx(st->start)->op_first;
        ZV_op = S_first(st->o); // the flop names the warnings of reading its ends
        // Counting comes first, so a huge range costs no memory: 1..1000000 is built, while one
        // item more leaves the result null.
        if (S_range_items(cSVOPx(left)->op_sv, cSVOPx(left->op_sibling)->op_sv, FOLD_LIST_MAX) <=
            FOLD_LIST_MAX) {
            // ZV_op pointed at the flop for the count and must be back at the range op before the
            // run loop starts.
            ZV_op = st->start;
            ZV_peepp(st->start);
            // The mark shows where the items begin, so that Zorv_pp_anonlist gathers exactly what
            // the run pushed.
            Zorv_pp_pushmark();
            ZV_runops();
            ZV_op = st->start;
            Zorv_pp_anonlist();
            // The stack only lends the value, so a reference is taken to keep it in the tree.
            st->result = SvREFCNT_inc(*ZV_stack_sp--);
        }
    }
    JMPENV_POP;
    return ret;
}

// Lets the optimiser visit a subtree again.
void S_clear_opt(OP *o) {
    o->op_opt = 0;
    if (o->op_flags & OPf_KIDS)
        for (OP *kid = S_first(o); kid; kid = kid->op_sibling)
            S_clear_opt(kid);
}

// A constant range in list context becomes an array built now, unless it is
// too long or dies (a fatal warning): then it runs as a range of variables does.
OP *S_gen_constant_list(OP *o) {
    // Saved because the eval scope and the run may move the floor; it goes back once the scope is
    // closed.
    const I32 oldtmps_floor = ZV_tmps_floor;
    // Zorv_list has already set the context on its way here, so this call returns at once and does
    // not recurse.
    Zorv_list(o);
    if (compile_has_errors())
        return o;
    S_list_state st;
    st.o = o;
    st.start = S_linklist(o);
    st.result = nullptr;
    // As in S_fold_constants, the null stops the run at this op; both exits below give op_next a
    // value again.
    o->op_next = nullptr;
    ZV_op = st.start;
    const I32 old_scope = ZV_scopestack_ix;
    Zorv_create_eval_scope(G_FAKINGEVAL);
    const int ret = S_list_run(&st);
    if (ret != 0 && ret != 3)
        Zorv_croak("panic: gen_constant_list JMPENV_PUSH returned %d", ret);
    // A die is not reported now: $@ is emptied and the range stays in the tree to meet the same
    // condition at run time.
    if (ret == 3)
        S_clear_errsv();
    if (ZV_scopestack_ix > old_scope)
        Zorv_delete_eval_scope();
    ZV_tmps_floor = oldtmps_floor;
    if (!st.result) {
        // The run called the optimiser on these ops. Their marks must go, or the pass over the
        // finished program would skip them.
        S_clear_opt(o);
        o->op_next = st.start;
        return o;
    }

    // The op turns into an array dereference over a constant, so 1..3 behaves like @{[1, 2, 3]}
    // with the array built once.
    o->op_type = OP_RV2AV;
    o->op_ppaddr = ZV_ppaddr[OP_RV2AV];
    // The op must yield the elements and not the array itself.
    o->op_flags &= ~OPf_REF;
    o->op_flags |= OPf_PARENS;
    o->op_opt = 0;
    // The old kid is freed only after the new constant has taken its place, so the op never points
    // at freed memory.
    OP *old = cUNOPx(o)->op_first;
    cUNOPx(o)->op_first = Zorv_newSVOP(OP_CONST, 0, st.result);
    Zorv_op_free(old);
    // op_next is still null from above, so this links afresh: the constant first, then this op.
    S_linklist(o);
    return Zorv_list(o);
}

// The name of the lexical in a pad slot of the unit being compiled.
const char *S_pad_compname(PADOFFSET po) {
    SV *name = AvARRAY(ZV_comppad_name)[po];
    return name && SvPOK(name) ? SvPVX_const(name) : "";
}

// A sub call used as an lvalue: find what is called and check it can be.
// Returns false when the call is refused.
bool S_mod_entersub(OP *o) {
    OP *kid = S_first(o);
    // The arguments hang directly under the call, starting with a pushmark, or inside a nulled
    // list whose op_targ still says OP_LIST.
    if (kid->op_type != OP_PUSHMARK) {
        if (kid->op_type != OP_NULL || kid->op_targ != OP_LIST)
            Zorv_croak("panic: unexpected lvalue entersub args: type/targ %ld:%lu",
                       (long)kid->op_type, (unsigned long)kid->op_targ);
        kid = cLISTOPx(kid)->op_first;
    }
    // What is called is the last kid, after all arguments.
    OP *last = kid;
    while (last->op_sibling)
        last = last->op_sibling;
    if (last->op_type != OP_NULL || last->op_targ != OP_RV2CV) {
        // A method is looked up only at run time, so there is no sub to check. A kidless OP_RV2CV
        // is appended to carry the lvalue mark.
        if (last->op_type == OP_METHOD_NAMED || last->op_type == OP_METHOD) {
            UNOP *newop = (UNOP *)S_new_op(sizeof(UNOP));
            newop->op_type = OP_RV2CV;
            newop->op_ppaddr = ZV_ppaddr[OP_RV2CV];
            newop->op_next = (OP *)newop;
            newop->op_private |= OPpLVAL_INTRO;
            // The low bit is the kid count that Zorv_newUNOP sets, and this op has no kid.
            newop->op_private &= ~1;
            last->op_sibling = (OP *)newop;
        } else if (last->op_type == OP_RV2CV) {
            last->op_private |= OPpLVAL_INTRO;
        } else {
            Zorv_croak("panic: unexpected lvalue entersub entry via type/targ %ld:%lu",
                       (long)last->op_type, (unsigned long)last->op_targ);
        }
        return true;
    }
    OP *okid = S_first(last);
    // A nulled scalar dereference may sit between the call target and the glob; step through it.
    if (okid->op_type == OP_NULL && okid->op_targ == OP_RV2SV)
        okid = S_first(okid);
    if (okid->op_type == OP_NULL)
        Zorv_croak("Unexpected constant lvalue entersub entry via type/targ %ld:%lu",
                   (long)okid->op_type, (unsigned long)okid->op_targ);
    CV *cv = nullptr;
    if (okid->op_type == OP_GV) {
        GV *gv = (GV *)cSVOPx(okid)->op_sv;
        if (gv && GvGP(gv))
            cv = GvCV(gv);
    }
    // The sub is already defined, so its lvalue flag settles the matter now.
    if (cv)
        return (CvFLAGS(cv) & CVf_LVALUE) != 0;
    // No sub yet: restore the call target and leave the check to run time.
    last->op_type = OP_RV2CV;
    last->op_ppaddr = ZV_ppaddr[OP_RV2CV];
    last->op_targ = 0;
    last->op_private |= OPpLVAL_INTRO;
    last->op_private &= ~1;
    // If the kid is unlinked or linked to itself, the link is left for S_linklist to make.
    // Otherwise the restored op is spliced in right behind its kid, where execution order needs
    // it.
    if (!okid->op_next || okid->op_next == okid) {
        last->op_next = nullptr;
    } else {
        last->op_next = okid->op_next;
        okid->op_next = last;
    }
    return true;
}

} // namespace

namespace {

// Null entries are skipped, so code that hands a guarded tree to a new owner must null its entry
// or the tree is freed twice.
void S_free_guarded_ops(void *arg) {
    for (OP *o : static_cast<S_op_guard *>(arg)->ops)
        if (o)
            Zorv_op_free(o);
}

// Freeing an op, before its kids: false when it stays (freed once already, or
// a root that other code still shares).
bool S_free_begin(OP *o) {
    // Everything but the record went the first time. The record goes now, unless op_latefree is
    // still set.
    if (o->op_latefreed) {
        if (!o->op_latefree)
            Zorv_safesysfree(o);
        return false;
    }
    // On a shared root op_targ is a reference count and not a pad slot. With 2 holders the first
    // free leaves 1 and the tree stays; the second reaches 0 and the tree goes.
    if (o->op_private & OPpREFCOUNTED) {
        switch (o->op_type) {
        case OP_LEAVESUB:
        case OP_LEAVESUBLV:
        case OP_LEAVEEVAL:
        case OP_LEAVE:
        case OP_SCOPE:
        case OP_LEAVEWRITE:
            if (--o->op_targ != 0) {
                // The tree survives for its other holders, but its patterns leave the reset lists
                // and ZV_curpm now.
                S_find_and_forget_pmops(o);
                return false;
            }
            break;
        default:
            break;
        }
    }
    if (ZV_opfreehook)
        ZV_opfreehook(o);
    return true;
}

// ... and after them.
void S_free_end(OP *o) {
    I32 type = o->op_type;
    // A nulled op remembers its old type in op_targ, so a nulled statement op still releases its
    // file and hints. This has to come before Zorv_op_clear, which zeroes op_targ.
    if (type == OP_NULL)
        type = (I32)o->op_targ;
    if (type == OP_NEXTSTATE || type == OP_DBSTATE)
        S_cop_free((COP *)o);
    Zorv_op_clear(o);
    if (o->op_latefree) {
        o->op_latefreed = 1;
        return;
    }
    Zorv_safesysfree(o);
}

} // namespace

// The walk of S_find_and_forget_pmops, finding instead of forgetting.
bool S_has_pattern_ops(const OP *o) {
    while (o->op_flags & OPf_KIDS) {
        const OP *const first = S_first(o);
        for (const OP *kid = first; kid; kid = kid->op_sibling) {
            if (S_is_pattern_op(kid))
                return true;
            if (kid != first && S_has_pattern_ops(kid))
                return true;
        }
        if (!first)
            return false;
        o = first;
    }
    return false;
}

// Only the pointer is saved, so the guard must stay alive until the enclosing save scope has been
// unwound.
void S_guard_ops(S_op_guard *guard) {
    Zorv_save_destructor_x(S_free_guarded_ops, guard);
}

// Wraps a non-list in a list and nulls it: the kids stay, with their pushmark.
OP *S_force_list(OP *o) {
    if (!o || o->op_type != OP_LIST)
        o = Zorv_newLISTOP(OP_LIST, 0, o, nullptr);
    // Nulling leaves OP_LIST in op_targ, which Zorv_mod and S_mod_entersub look for to recognise
    // such a list.
    Zorv_op_null(o);
    return o;
}

// Execution order of a subtree: its kids in order, then the op itself.
OP *S_linklist(OP *o) {
    // Already linked: for a subtree, op_next still holds its start. A leaf points at itself, so it
    // is its own start.
    if (o->op_next)
        return o->op_next;
    OP *first = (o->op_flags & OPf_KIDS) ? cUNOPx(o)->op_first : nullptr;
    if (!first) {
        o->op_next = o;
        return o;
    }
    o->op_next = S_linklist(first);
    // Each kid's op_next has served as its start by now and is replaced by its real successor: the
    // start of the next kid, or the parent after the last.
    for (OP *kid = first; kid; kid = kid->op_sibling)
        kid->op_next = kid->op_sibling ? S_linklist(kid->op_sibling) : o;
    return o->op_next;
}

// A finished statement sequence: void context for every statement but the last.
OP *S_scalarseq(OP *o) {
    if (!o)
        return Zorv_newOP(OP_STUB, 0);
    const I32 type = o->op_type;
    if (type == OP_LINESEQ || type == OP_SCOPE || type == OP_LEAVE || type == OP_LEAVETRY) {
        // The last statement is left alone because its context depends on how the block is used.
        for (OP *kid = S_first(o); kid; kid = kid->op_sibling)
            if (kid->op_sibling)
                Zorv_scalarvoid(kid);
        // Zorv_scalarvoid moved ZV_curcop to each statement for its warnings, and compilation
        // needs it back on ZV_compiling.
        ZV_curcop = &ZV_compiling;
    }
    o->op_flags &= ~OPf_PARENS;
    // OPf_PARENS now records whether the block needs a scope of its own; Zorv_mod sets the hint,
    // for example when something is localized.
    if (ZV_hints & HINT_BLOCK_SCOPE)
        o->op_flags |= OPf_PARENS;
    return o;
}

// The op that reads $_: a visible lexical $_ that is not an "our", else $main::_.
OP *S_newDEFSVOP() {
    const PADOFFSET offset = Zorv_pad_findmy("$_", 2, 0);
    // NOT_IN_PAD must be tested first because it is not a valid index. An "our" name has a pad
    // entry, but its value lives in the package.
    if (offset == NOT_IN_PAD || SvPAD_OUR(AvARRAY(ZV_comppad_name)[offset]))
        return Zorv_newSVREF(Zorv_newGVOP(OP_GV, 0, ZV_defgv));
    OP *o = Zorv_newOP(OP_PADSV, 0);
    o->op_targ = offset;
    return o;
}

extern "C" {

// ---- constructors ----

OP *Zorv_newOP(I32 type, I32 flags) {
    OP *o = (OP *)S_new_op(sizeof(OP));
    o->op_type = (U16)type;
    o->op_ppaddr = ZV_ppaddr[type];
    // The flags argument carries two bytes: 0x0120 gives op_flags 0x20 and op_private 0x01. The
    // other constructors split it the same way.
    o->op_flags = (U8)flags;
    o->op_private = (U8)(flags >> 8);
    // A leaf starts linked to itself, which S_linklist takes as its own start.
    o->op_next = o;
    if (S_args(type) & OA_RETSCALAR)
        Zorv_scalar(o);
    if (S_args(type) & OA_TARGET)
        o->op_targ = Zorv_pad_alloc(type, SVs_PADTMP);
    return S_check(o);
}

OP *Zorv_newUNOP(I32 type, I32 flags, OP *first) {
    if (!first)
        first = Zorv_newOP(OP_STUB, 0);
    // An op that works on a marked list needs the pushmark that the list brings.
    if (S_args(type) & OA_MARK)
        first = S_force_list(first);
    UNOP *u = (UNOP *)S_new_op(sizeof(UNOP));
    u->op_type = (U16)type;
    u->op_ppaddr = ZV_ppaddr[type];
    u->op_first = first;
    u->op_flags = (U8)(flags | OPf_KIDS);
    // The low bits of op_private count the kids: 1 here, 2 in Zorv_newBINOP when both are given.
    u->op_private = (U8)(1 | (flags >> 8));
    OP *o = S_check((OP *)u);
    // A set op_next means the check function returned something already linked, such as another
    // op, and that must not be folded again.
    if (o->op_next)
        return o;
    return S_fold_constants(o);
}

OP *Zorv_newBINOP(I32 type, I32 flags, OP *first, OP *last) {
    if (!first)
        first = Zorv_newOP(OP_NULL, 0);
    BINOP *b = (BINOP *)S_new_op(sizeof(BINOP));
    b->op_type = (U16)type;
    b->op_ppaddr = ZV_ppaddr[type];
    b->op_first = first;
    b->op_flags = (U8)(flags | OPf_KIDS);
    if (last) {
        b->op_private = (U8)(2 | (flags >> 8));
        first->op_sibling = last;
    } else {
        b->op_private = (U8)(1 | (flags >> 8));
    }
    OP *o = S_check((OP *)b);
    // A changed type may no longer have the layout of a BINOP, so op_last is not touched.
    if (o->op_next || o->op_type != type)
        return o;
    // The check function may have replaced kids, so the last one is read from the chain and not
    // taken from the argument.
    cBINOPx(o)->op_last = cBINOPx(o)->op_first->op_sibling;
    return S_fold_constants(o);
}

OP *Zorv_newLISTOP(I32 type, I32 flags, OP *first, OP *last) {
    LISTOP *l = (LISTOP *)S_new_op(sizeof(LISTOP));
    l->op_type = (U16)type;
    l->op_ppaddr = ZV_ppaddr[type];
    if (first || last)
        flags |= OPf_KIDS;
    l->op_flags = (U8)flags;
    // A single kid is stored as both first and last, so appending works without a special case.
    if (!last && first)
        last = first;
    else if (!first && last)
        first = last;
    else if (first)
        first->op_sibling = last;
    l->op_first = first;
    l->op_last = last;
    // Every OP_LIST begins with a pushmark, so it has at least one kid even when empty; then the
    // pushmark is the last kid as well.
    if (type == OP_LIST) {
        OP *pushop = Zorv_newOP(OP_PUSHMARK, 0);
        pushop->op_sibling = first;
        l->op_first = pushop;
        l->op_flags |= OPf_KIDS;
        if (!last)
            l->op_last = pushop;
    }
    return S_check((OP *)l);
}

// Turns a list op into another list-shaped op in place, keeping its kids, and wraps a single op or
// null in a list first. Use the result, as checking or folding may replace it.
OP *Zorv_convert(I32 type, I32 flags, OP *o) {
    if (!o || o->op_type != OP_LIST)
        o = Zorv_newLISTOP(OP_LIST, 0, o, nullptr);
    else
        o->op_flags &= ~OPf_WANT;
    // This type uses no mark, so the pushmark is nulled but stays in the chain as the first kid.
    if (!(S_args(type) & OA_MARK))
        Zorv_op_null(cLISTOPx(o)->op_first);
    o->op_type = (U16)type;
    o->op_ppaddr = ZV_ppaddr[type];
    o->op_flags |= (U8)flags;
    o = S_check(o);
    if (o->op_type != type)
        return o;
    return S_fold_constants(o);
}

// Takes over the caller's reference to sv, which Zorv_op_clear drops for these types. A caller
// that wants to keep the value must take its own first.
OP *Zorv_newSVOP(I32 type, I32 flags, SV *sv) {
    SVOP *s = (SVOP *)S_new_op(type == OP_METHOD_NAMED ? sizeof(method_named_op) : sizeof(SVOP));
    s->op_type = (U16)type;
    s->op_ppaddr = ZV_ppaddr[type];
    s->op_sv = sv;
    s->op_next = (OP *)s;
    s->op_flags = (U8)flags;
    if (S_args(type) & OA_RETSCALAR)
        Zorv_scalar((OP *)s);
    if (S_args(type) & OA_TARGET)
        s->op_targ = Zorv_pad_alloc(type, SVs_PADTMP);
    return S_check((OP *)s);
}

// Unlike Zorv_newSVOP this takes a reference of its own, and the caller keeps the one it has.
OP *Zorv_newGVOP(I32 type, I32 flags, GV *gv) {
    return Zorv_newSVOP(type, flags, SvREFCNT_inc((SV *)gv));
}

OP *Zorv_newPVOP(I32 type, I32 flags, char *pv) {
    PVOP *p = (PVOP *)S_new_op(sizeof(PVOP));
    p->op_type = (U16)type;
    p->op_ppaddr = ZV_ppaddr[type];
    p->op_pv = pv;
    p->op_next = (OP *)p;
    p->op_flags = (U8)flags;
    if (S_args(type) & OA_RETSCALAR)
        Zorv_scalar((OP *)p);
    if (S_args(type) & OA_TARGET)
        p->op_targ = Zorv_pad_alloc(type, SVs_PADTMP);
    return S_check((OP *)p);
}

OP *Zorv_newNULLLIST(void) { return Zorv_newOP(OP_STUB, 0); }

OP *Zorv_append_elem(I32 type, OP *first, OP *last) {
    if (!first)
        return last;
    if (!last)
        return first;
    // A parenthesised list becomes one element of a new list and does not grow, so that appending
    // 3 to (1, 2) does not widen the parentheses.
    if (first->op_type != type || (type == OP_LIST && (first->op_flags & OPf_PARENS)))
        return Zorv_newLISTOP(type, 0, first, last);
    if (first->op_flags & OPf_KIDS) {
        cLISTOPx(first)->op_last->op_sibling = last;
    } else {
        first->op_flags |= OPf_KIDS;
        cLISTOPx(first)->op_first = last;
    }
    cLISTOPx(first)->op_last = last;
    return first;
}

OP *Zorv_prepend_elem(I32 type, OP *first, OP *last) {
    if (!first)
        return last;
    if (!last)
        return first;
    if (last->op_type != type)
        return Zorv_newLISTOP(type, 0, first, last);
    LISTOP *l = cLISTOPx(last);
    if (type == OP_LIST) {
        // After the leading pushmark; an empty list gets its last kid too.
        first->op_sibling = l->op_first->op_sibling;
        l->op_first->op_sibling = first;
        if (!first->op_sibling)
            l->op_last = first;
        // The parentheses no longer enclose the whole list unless the newcomer had its own.
        if (!(first->op_flags & OPf_PARENS))
            last->op_flags &= ~OPf_PARENS;
    } else {
        if (!(last->op_flags & OPf_KIDS)) {
            l->op_last = first;
            last->op_flags |= OPf_KIDS;
        }
        first->op_sibling = l->op_first;
        l->op_first = first;
    }
    last->op_flags |= OPf_KIDS;
    return last;
}

OP *Zorv_append_list(I32 type, OP *first, OP *last) {
    if (!first)
        return last;
    if (!last)
        return first;
    if (first->op_type != type)
        return Zorv_prepend_elem(type, first, last);
    if (last->op_type != type)
        return Zorv_append_elem(type, first, last);
    if (first->op_flags & OPf_KIDS)
        cLISTOPx(first)->op_last->op_sibling = cLISTOPx(last)->op_first;
    else
        cLISTOPx(first)->op_first = cLISTOPx(last)->op_first;
    cLISTOPx(first)->op_last = cLISTOPx(last)->op_last;
    first->op_flags |= (last->op_flags & OPf_KIDS);
    // The kids now belong to the first list, so only the emptied record goes; Zorv_op_free would
    // take the kids with it.
    S_op_destroy(last);
    return first;
}

// A list used as one subscript becomes a join of its items with $; in front as the separator. Any
// other op is returned unchanged.
OP *Zorv_jmaybe(OP *o) {
    if (o->op_type != OP_LIST)
        return o;
    GV *gv = Zorv_gv_fetchpvn_flags(";", 1, GV_ADD | GV_NOTQUAL, SVt_PV);
    OP *sep = Zorv_newSVREF(Zorv_newGVOP(OP_GV, 0, gv));
    return Zorv_convert(OP_JOIN, 0, Zorv_prepend_elem(OP_LIST, sep, o));
}

void Zorv_newPROG(OP *o) {
    if (ZV_in_eval) {
        // A root is already in place, so it is kept.
        if (ZV_eval_root)
            return;
        ZV_eval_root = Zorv_newUNOP(OP_LEAVEEVAL, (ZV_in_eval & EVAL_KEEPERR) ? OPf_SPECIAL : 0, o);
        // Linking has to precede the null op_next below: it stores the start in op_next, and the
        // null then ends the run at the root.
        ZV_eval_start = S_linklist(ZV_eval_root);
        ZV_eval_root->op_private |= OPpREFCOUNTED;
        // The first holder of the root; S_free_begin counts this down.
        ZV_eval_root->op_targ = 1;
        ZV_eval_root->op_next = nullptr;
        ZV_peepp(ZV_eval_start);
        return;
    }
    // An empty program gets no root and no start op, so only the stub is released.
    if (o->op_type == OP_STUB) {
        ZV_comppad_name = nullptr;
        ZV_compcv = nullptr;
        S_op_destroy(o);
        return;
    }
    ZV_main_root = Zorv_scope(Zorv_sawparens(Zorv_scalarvoid(o)));
    ZV_curcop = &ZV_compiling;
    ZV_main_start = S_linklist(ZV_main_root);
    ZV_main_root->op_private |= OPpREFCOUNTED;
    ZV_main_root->op_targ = 1;
    ZV_main_root->op_next = nullptr;
    ZV_peepp(ZV_main_start);
    ZV_compcv = nullptr;
    // The debugger's postponed hook needs sub calls.
    if (ZV_zorvdb & 0x8)
        Zorv_croak("panic: newPROG under the interactive debugger");
}

// ---- lifetime ----

void Zorv_op_free(OP *o) {
    if (!o)
        return;
    // A long chain of binary operators nests as deep as it is long, so no
    // recursion: an op whose kids are being freed waits on a chain through its
    // op_next, which nothing needs any more. One that latefree keeps alive may
    // still be running and keeps its op_next: it frees its kids by recursion.
    OP *waiting = nullptr;
    for (;;) {
        // Read first, because S_free_begin and S_free_end may release the record.
        OP *sib = o->op_sibling;
        if (S_free_begin(o)) {
            OP *const first = (o->op_flags & OPf_KIDS) ? S_first(o) : nullptr;
            if (first && !o->op_latefree) {
                o->op_next = waiting;
                waiting = o;
                o = first;
                continue;
            }
            OP *next;
            for (OP *kid = first; kid; kid = next) {
                // The kid is gone after the call, so its sibling is read before.
                next = kid->op_sibling;
                Zorv_op_free(kid);
            }
            S_free_end(o);
        }
        // The last kid is done, so its parent can be finished, and perhaps that one's parent too.
        // For a * b + c the records go in the order a, b, the product, c, the sum.
        while (waiting && !sib) {
            OP *const parent = waiting;
            waiting = parent->op_next;
            sib = parent->op_sibling;
            S_free_end(parent);
        }
        // Back at the op the caller passed in; its own siblings are not touched.
        if (!waiting)
            return;
        o = sib;
    }
}

// Releases what the op itself holds, but neither its record nor its kids, so Zorv_op_null can use
// it on an op that stays in the tree. Pointers are nulled as they are released.
void Zorv_op_clear(OP *o) {
    switch (o->op_type) {
    case OP_NULL:
    case OP_ENTEREVAL:
    case OP_ENTERTRY:
        // On a nulled op op_targ is a former type and no pad slot, so it is zeroed without
        // Zorv_pad_free.
        o->op_targ = 0;
        return;
    case OP_CONST:
    case OP_METHOD_NAMED:
    case OP_HINTSEVAL:
        SvREFCNT_dec(cSVOPx(o)->op_sv);
        cSVOPx(o)->op_sv = nullptr;
        break;
    case OP_AELEMFAST:
        if (o->op_flags & OPf_SPECIAL)
            break;
        SvREFCNT_dec(cSVOPx(o)->op_sv);
        cSVOPx(o)->op_sv = nullptr;
        break;
    case OP_GVSV:
    case OP_GV: {
        // A glob left holding nothing by this op may be shrunk.
        GV *gv = (GV *)cSVOPx(o)->op_sv;
        // The extra reference keeps the glob alive after the op lets go, so that its count can
        // still be read.
        const bool still_valid = gv && SvREFCNT(gv);
        if (still_valid)
            SvREFCNT_inc((SV *)gv);
        SvREFCNT_dec(cSVOPx(o)->op_sv);
        cSVOPx(o)->op_sv = nullptr;
        if (still_valid) {
            // 2 is the temporary reference plus one other holder. With the op and one holder the
            // count goes from 2 to 3, back to 2 here, and is 1 when the shrink is tried.
            const bool try_downgrade = SvREFCNT(gv) == 2;
            SvREFCNT_dec((SV *)gv);
            if (try_downgrade)
                Zorv_gv_try_downgrade(gv);
        }
        break;
    }
    case OP_PUSHRE:
        // Here the field holds a counted value, while for OP_SUBST below it is an op tree; each
        // needs its own kind of release.
        SvREFCNT_dec((SV *)cPMOPx(o)->op_pmreplroot);
        goto clear_pmop;
    case OP_SUBST:
        Zorv_op_free(cPMOPx(o)->op_pmreplroot);
        goto clear_pmop;
    case OP_MATCH:
    case OP_QR:
    clear_pmop:
        // Must come before the record goes, or the package's reset list would keep a dangling
        // pointer.
        S_forget_pmop(cPMOPx(o));
        cPMOPx(o)->op_pmreplroot = nullptr;
        SvREFCNT_dec((SV *)cPMOPx(o)->op_pmregexp);
        cPMOPx(o)->op_pmregexp = nullptr;
        break;
    case OP_LAST:
    case OP_NEXT:
    case OP_REDO:
    case OP_DUMP:
    case OP_GOTO:
        // With any of these flags the op carries no label string, so there is no buffer to free.
        if (o->op_flags & (OPf_SPECIAL | OPf_STACKED | OPf_KIDS))
            break;
        goto clear_buffer;
    case OP_TRANS:
    clear_buffer:
        // With either bit set the op holds a counted value, otherwise a plain allocated buffer.
        if (o->op_private & (OPpTRANS_FROM_UTF | OPpTRANS_TO_UTF)) {
            SvREFCNT_dec(cSVOPx(o)->op_sv);
            cSVOPx(o)->op_sv = nullptr;
        } else {
            Zorv_safesysfree(cPVOPx(o)->op_pv);
            cPVOPx(o)->op_pv = nullptr;
        }
        break;
    default:
        if ((o->op_flags & OPf_REF) && ZV_check[o->op_type] == Zorv_ck_ftst) {
            SvREFCNT_dec(cSVOPx(o)->op_sv);
            cSVOPx(o)->op_sv = nullptr;
        }
        break;
    }
    // Whatever is left in op_targ is a pad slot. It is zeroed so that clearing the op again does
    // not release the slot twice.
    if (o->op_targ > 0) {
        Zorv_pad_free(o->op_targ);
        o->op_targ = 0;
    }
}

void Zorv_op_null(OP *o) {
    // Nulling twice would overwrite the remembered type in op_targ.
    if (o->op_type == OP_NULL)
        return;
    Zorv_op_clear(o);
    // Only after Zorv_op_clear, which still needs op_targ as a pad slot and op_type as the real
    // type.
    o->op_targ = o->op_type;
    o->op_type = OP_NULL;
    o->op_ppaddr = ZV_ppaddr[OP_NULL];
}

void Zorv_op_refcnt_lock(void) {}
void Zorv_op_refcnt_unlock(void) {}

// ---- context ----

// The statements of a block: all but the last in void context, the last in the
// block's own.
static void S_statement_kids(OP *kid, OP *(*last)(OP *)) {
    for (; kid; kid = kid->op_sibling) {
        if (kid->op_sibling)
            Zorv_scalarvoid(kid);
        else
            last(kid);
    }
    ZV_curcop = &ZV_compiling;
}

OP *Zorv_scalar(OP *o) {
    // The first context given wins. A return is skipped because its context comes from the caller
    // of the sub.
    if (!o || compile_has_errors() || (o->op_flags & OPf_WANT) || o->op_type == OP_RETURN)
        return o;
    o->op_flags = (U8)((o->op_flags & ~OPf_WANT) | OPf_WANT_SCALAR);
    OP *kid;
    switch (o->op_type) {
    case OP_REPEAT:
        Zorv_scalar(S_first(o));
        break;
    case OP_OR:
    case OP_AND:
    case OP_COND_EXPR:
        // The first kid is the condition and only the branches supply the result, so it is passed
        // over here and in Zorv_list and Zorv_scalarvoid.
        for (kid = S_first(o)->op_sibling; kid; kid = kid->op_sibling)
            Zorv_scalar(kid);
        break;
    case OP_LEAVE:
    case OP_LEAVETRY:
        // The first kid precedes the statements, so it is handled apart from them.
        kid = S_first(o);
        Zorv_scalar(kid);
        S_statement_kids(kid->op_sibling, Zorv_scalar);
        break;
    case OP_SCOPE:
    case OP_LINESEQ:
    case OP_LIST:
        S_statement_kids(S_first(o), Zorv_scalar);
        break;
    case OP_SORT:
        Zorv_ck_warner(ZORV_WARN_VOID, "Useless use of sort in scalar context");
        break;
    default:
        S_scalarkids(o);
        break;
    }
    return o;
}

OP *Zorv_scalarvoid(OP *o) {
    if (!o)
        return o;
    const I32 type = o->op_type;
    // Makes warnings below name this statement; nulled statement ops count too, since they are
    // still COP records.
    if (type == OP_NEXTSTATE || type == OP_DBSTATE ||
        (type == OP_NULL && (o->op_targ == OP_NEXTSTATE || o->op_targ == OP_DBSTATE)))
        ZV_curcop = (COP *)o;
    const U8 want = o->op_flags & OPf_WANT;
    // Scalar context may still be lowered to void, but an op already in list or void context is
    // left as it is.
    if ((want && want != OPf_WANT_SCALAR) || compile_has_errors() || type == OP_RETURN ||
        type == OP_REQUIRE)
        return o;
    // Such an op stores its result straight into a lexical, so it has an effect and is not
    // useless.
    if ((o->op_private & OPpTARGET_MY) && (S_args(type) & OA_TARGLEX))
        return Zorv_scalar(o);
    o->op_flags = (U8)((o->op_flags & ~OPf_WANT) | OPf_WANT_VOID);

    const char *useless = nullptr;
    OP *kid;
    switch (type) {
    default:
        // Foldable ops only compute a value, so without a taker they are worth a warning.
        if (!(S_args(type) & OA_FOLDCONST))
            break;
        [[fallthrough]];
    case OP_REPEAT:
        // The stacked form is an assignment such as $x x= 3, which does something.
        if (o->op_flags & OPf_STACKED)
            break;
        goto func_ops;
    case OP_SUBSTR:
        // With four arguments substr replaces part of its target, so it has an effect.
        if (o->op_private == 4)
            break;
        [[fallthrough]];
    case OP_GVSV:
    case OP_WANTARRAY:
    case OP_GV:
    case OP_PADSV:
    case OP_PADAV:
    case OP_PADHV:
    case OP_PADANY:
    case OP_AV2ARYLEN:
    case OP_PROTOTYPE:
    case OP_REFGEN:
    case OP_SREFGEN:
    case OP_REF:
    case OP_DEFINED:
    case OP_SMARTMATCH:
    case OP_HEX:
    case OP_OCT:
    case OP_LENGTH:
    case OP_VEC:
    case OP_INDEX:
    case OP_RINDEX:
    case OP_SPRINTF:
    case OP_AELEMFAST:
    case OP_AELEM:
    case OP_ASLICE:
    case OP_HELEM:
    case OP_HSLICE:
    case OP_UNPACK:
    case OP_PACK:
    case OP_JOIN:
    case OP_LSLICE:
    case OP_ANONLIST:
    case OP_ANONHASH:
    case OP_SORT:
    case OP_REVERSE:
    case OP_RANGE:
    case OP_FLIP:
    case OP_FLOP:
    case OP_CALLER:
    case OP_FILENO:
    case OP_EOF:
    case OP_TELL:
    case OP_GETSOCKNAME:
    case OP_GETPEERNAME:
    case OP_READLINK:
    case OP_TELLDIR:
    case OP_GETPPID:
    case OP_GETPGRP:
    case OP_GETPRIORITY:
    case OP_TIME:
    case OP_TMS:
    case OP_LOCALTIME:
    case OP_GMTIME:
    case OP_GHBYNAME:
    case OP_GHBYADDR:
    case OP_GHOSTENT:
    case OP_GNBYNAME:
    case OP_GNBYADDR:
    case OP_GNETENT:
    case OP_GPBYNAME:
    case OP_GPBYNUMBER:
    case OP_GPROTOENT:
    case OP_GSBYNAME:
    case OP_GSBYPORT:
    case OP_GSERVENT:
    case OP_GPWNAM:
    case OP_GPWUID:
    case OP_GGRNAM:
    case OP_GGRGID:
    case OP_GETLOGIN:
    func_ops:
        // A declaration such as my $x; is meant to stand alone.
        if (!(o->op_private & (OPpLVAL_INTRO | OPpOUR_INTRO)))
            useless = OP_DESC(o);
        break;
    case OP_NOT:
        kid = S_first(o);
        if (kid->op_type != OP_MATCH && kid->op_type != OP_SUBST && kid->op_type != OP_TRANS)
            goto func_ops;
        useless = "negative pattern binding (!~)";
        break;
    case OP_RV2GV:
    case OP_RV2SV:
    case OP_RV2AV:
    case OP_RV2HV:
        if (!(o->op_private & (OPpLVAL_INTRO | OPpOUR_INTRO)) &&
            (!o->op_sibling || o->op_sibling->op_type != OP_READLINE))
            useless = "a variable";
        break;
    case OP_CONST: {
        SV *sv = cSVOPx(o)->op_sv;
        if (o->op_private & OPpCONST_STRICT) {
            S_no_bareword_allowed(o);
        } else if (Zorv_ckwarn(ZORV_WARN_VOID)) {
            SV *val = SvTYPE(sv) == SVt_BIND ? sv->sv_u.svu_bind : sv;
            if (val && SvOK(val))
                useless = SvPVX(Zorv_sv_2mortal(Zorv_newSVpvf("a constant (%-p)", (void *)sv)));
            else
                useless = "a constant (undef)";
            // The constants 0 and 1, and strings that begin with di, ds or ig, draw no warning
            // either.
            if (o->op_private & (OPpCONST_ARYBASE | OPpCONST_SHORTCIRCUIT)) {
                useless = nullptr;
            } else if ((SvIOK(sv) && (SvIVX(sv) == 0 || SvIVX(sv) == 1)) ||
                       (!SvIOK(sv) && SvNOK(sv) && (SvNVX(sv) == 0.0 || SvNVX(sv) == 1.0))) {
                // 1 while ...; and the like stay quiet.
                useless = nullptr;
            } else if (SvPOK(sv)) {
                const char *s = SvPVX_const(sv);
                if (SvCUR(sv) >= 2 && (!strncmp(s, "di", 2) || !strncmp(s, "ds", 2) ||
                                       !strncmp(s, "ig", 2)))
                    useless = nullptr;
            }
        }
        // Nobody reads the value, so the op is nulled and the constant released.
        Zorv_op_null(o);
        break;
    }
    case OP_POSTINC:
        // Nobody sees the old value, so the prefix form does the same work without keeping a copy.
        o->op_type = OP_PREINC;
        o->op_ppaddr = ZV_ppaddr[OP_PREINC];
        break;
    case OP_POSTDEC:
        o->op_type = OP_PREDEC;
        o->op_ppaddr = ZV_ppaddr[OP_PREDEC];
        break;
    case OP_I_POSTINC:
        o->op_type = OP_I_PREINC;
        o->op_ppaddr = ZV_ppaddr[OP_I_PREINC];
        break;
    case OP_I_POSTDEC:
        o->op_type = OP_I_PREDEC;
        o->op_ppaddr = ZV_ppaddr[OP_I_PREDEC];
        break;
    case OP_OR:
    case OP_AND:
        kid = S_first(o);
        // !a && b becomes a || b with the negation nulled. Only the value of the whole differs,
        // and void context discards it.
        if (kid->op_type == OP_NOT && (kid->op_flags & OPf_KIDS)) {
            const I32 swapped = type == OP_AND ? OP_OR : OP_AND;
            o->op_type = (U16)swapped;
            o->op_ppaddr = ZV_ppaddr[swapped];
            Zorv_op_null(kid);
        }
        [[fallthrough]];
    case OP_DOR:
    case OP_COND_EXPR:
    case OP_ENTERGIVEN:
    case OP_ENTERWHEN:
        for (kid = S_first(o)->op_sibling; kid; kid = kid->op_sibling)
            Zorv_scalarvoid(kid);
        break;
    case OP_NULL:
        if (o->op_flags & OPf_STACKED)
            break;
        [[fallthrough]];
    case OP_NEXTSTATE:
    case OP_DBSTATE:
    case OP_ENTERTRY:
    case OP_ENTER:
        if (!(o->op_flags & OPf_KIDS))
            break;
        [[fallthrough]];
    case OP_SCOPE:
    case OP_LEAVE:
    case OP_LEAVETRY:
    case OP_LEAVELOOP:
    case OP_LINESEQ:
    case OP_LIST:
    case OP_LEAVEGIVEN:
    case OP_LEAVEWHEN:
        if (o->op_flags & OPf_KIDS)
            for (kid = S_first(o); kid; kid = kid->op_sibling)
                Zorv_scalarvoid(kid);
        break;
    case OP_ENTEREVAL:
        // The eval still needs its source text, so the operands get scalar context.
        S_scalarkids(o);
        break;
    case OP_SCALAR:
        break;
    case OP_SPLIT:
        kid = S_first(o);
        // A null op_pmreplroot means the split stores into no array, so its result is lost.
        if (kid && kid->op_type == OP_PUSHRE && !cPMOPx(kid)->op_pmreplroot)
            useless = OP_DESC(o);
        break;
    }
    if (useless)
        Zorv_ck_warner(ZORV_WARN_VOID, "Useless use of %s in void context", useless);
    return o;
}

OP *Zorv_list(OP *o) {
    if (!o || (o->op_flags & OPf_WANT) || compile_has_errors() || o->op_type == OP_RETURN)
        return o;
    const I32 type = o->op_type;
    if ((o->op_private & OPpTARGET_MY) && (S_args(type) & OA_TARGLEX))
        return o;
    o->op_flags = (U8)((o->op_flags & ~OPf_WANT) | OPf_WANT_LIST);
    OP *kid;
    switch (type) {
    case OP_FLOP:
    case OP_REPEAT:
        // For a repetition only the left side is a list; the count on the right is not touched.
        Zorv_list(S_first(o));
        break;
    case OP_OR:
    case OP_AND:
    case OP_COND_EXPR:
        for (kid = S_first(o)->op_sibling; kid; kid = kid->op_sibling)
            Zorv_list(kid);
        break;
    case OP_LIST:
        S_listkids(o);
        break;
    case OP_LEAVE:
    case OP_LEAVETRY:
        kid = S_first(o);
        Zorv_list(kid);
        S_statement_kids(kid->op_sibling, Zorv_list);
        break;
    case OP_SCOPE:
    case OP_LINESEQ:
        S_statement_kids(S_first(o), Zorv_list);
        break;
    default:
        if (!(o->op_flags & OPf_KIDS))
            break;
        // A null op_next means this range has not been linked yet, so it may be computed now. The
        // flop gets its context first because the trial run executes it.
        if (!o->op_next && S_first(o)->op_type == OP_FLOP) {
            Zorv_list(S_first(o));
            return S_gen_constant_list(o);
        }
        S_listkids(o);
        break;
    }
    return o;
}

namespace {

// An assignment to $[ sets the base of the statements compiled after it, through %^H.
void S_set_compile_arybase(IV base) {
    // Zero is the default, so nothing is recorded for it unless an earlier assignment has set the
    // hint; then 0 must be stored to undo that base.
    if (!base && !(CopHINTS(&ZV_compiling) & HINT_ARYBASE))
        return;
    ZV_compiling.cop_hints |= HINT_ARYBASE;
    ZV_hints |= HINT_ARYBASE;
    if (!ZV_hintgv || !GvHV(ZV_hintgv))
        return;
    SV *val = Zorv_newSViv(base);
    if (!Zorv_hv_common(GvHV(ZV_hintgv), nullptr, "$[", 2, 0, HV_ACTION_STORE, val, 0)) {
        // A failed store does not take the value over, so it is released here.
        SvREFCNT_dec(val);
        return;
    }
    // Runs after the store, so that the value's magic can pass the new base on to the compile-time
    // hints.
    set_magic(val);
}

} // namespace

// Marks an expression as the target of the op named by type, where 0 means "local". It edits the
// tree in place, adds to ZV_modcount, and reports a target that cannot be modified as a compile
// error without marking it.
OP *Zorv_mod(OP *o, I32 type) {
    if (!o || compile_has_errors())
        return o;
    if ((o->op_private & OPpTARGET_MY) && (S_args(o->op_type) & OA_TARGLEX))
        return o;
    // 1 means "local" works on this op, 0 that it passes without comment, -1 that it draws a
    // warning.
    int localize = -1;
    OP *kid;
    switch (o->op_type) {
    case OP_UNDEF:
        ZV_modcount++;
        return o;
    case OP_CONST:
        if (!(o->op_private & OPpCONST_ARYBASE))
            goto nomod;
        localize = 0;
        if (ZV_eval_start && ZV_eval_start->op_type == OP_CONST) {
            SV *base = cSVOPx(ZV_eval_start)->op_sv;
            S_set_compile_arybase(SvIOK(base) ? SvIVX(base) : Zorv_sv_2iv_flags(base, 0));
            // Cleared so that this constant serves for one assignment only.
            ZV_eval_start = nullptr;
        } else if (!type) {
            // For local $[ the current base is saved for the end of the scope, then the base
            // becomes 0.
            Zorv_save_pushi32ptr((I32)S_compile_arybase(), &ZV_compiling, SAVEt_COP_ARYBASE);
            S_set_compile_arybase(0);
        } else if (type == OP_REFGEN) {
            goto nomod;
        } else {
            S_croak_at_next_step("That use of $[ is unsupported");
            return o;
        }
        break;
    case OP_STUB:
        // An empty pair of parentheses may be assigned to, as in () = f().
        if (o->op_flags & OPf_PARENS)
            break;
        goto nomod;
    case OP_ENTERSUB:
        // \&f and undef &f name the sub and do not call it, so the call becomes a code lookup and
        // the list's pushmark is nulled.
        if ((type == OP_UNDEF || type == OP_REFGEN) && !(o->op_flags & OPf_STACKED)) {
            o->op_type = OP_RV2CV;
            o->op_ppaddr = ZV_ppaddr[OP_RV2CV];
            Zorv_op_null(cLISTOPx(S_first(o))->op_first);
            o->op_private &= ~1;
            break;
        }
        if (o->op_private & OPpENTERSUB_NOMOD)
            return o;
        o->op_private |= OPpLVAL_INTRO;
        ZV_modcount = MODCOUNT_UNBOUNDED;
        // As an argument or behind a backslash the call need not be an lvalue sub, so nothing is
        // checked here.
        if (type == OP_GREPSTART || type == OP_ENTERSUB || type == OP_REFGEN) {
            o->op_private |= OPpENTERSUB_INARGS;
            break;
        }
        if (!S_mod_entersub(o))
            goto nomod;
        break;
    case OP_PREINC:
    case OP_PREDEC:
    case OP_POW:
    case OP_MULTIPLY:
    case OP_I_MULTIPLY:
    case OP_DIVIDE:
    case OP_I_DIVIDE:
    case OP_MODULO:
    case OP_I_MODULO:
    case OP_REPEAT:
    case OP_ADD:
    case OP_I_ADD:
    case OP_SUBTRACT:
    case OP_I_SUBTRACT:
    case OP_CONCAT:
    case OP_LEFT_SHIFT:
    case OP_RIGHT_SHIFT:
    case OP_BIT_AND:
    case OP_BIT_XOR:
    case OP_BIT_OR:
        // Only the assignment form yields a variable: ($x += 2) *= 3 is fine, ($x + 2) *= 3 is an
        // error.
        if (!(o->op_flags & OPf_STACKED))
            goto nomod;
        ZV_modcount++;
        break;
    case OP_COND_EXPR:
        localize = 1;
        for (kid = S_first(o)->op_sibling; kid; kid = kid->op_sibling)
            Zorv_mod(kid, type);
        break;
    case OP_RV2AV:
    case OP_RV2HV:
        // \(@a) refers to each element, so the number of targets is unknown and the array is not
        // marked.
        if (type == OP_REFGEN && (o->op_flags & OPf_PARENS)) {
            ZV_modcount = MODCOUNT_UNBOUNDED;
            return o;
        }
        [[fallthrough]];
    case OP_RV2GV:
        if (S_scalar_mod_type(o, type))
            goto nomod;
        Zorv_doref(S_first(o), o->op_type, true);
        [[fallthrough]];
    case OP_ASLICE:
    case OP_HSLICE:
        if (type == OP_LEAVESUBLV)
            o->op_private |= OPpMAYBE_LVSUB;
        localize = 1;
        [[fallthrough]];
    case OP_AASSIGN:
    case OP_NEXTSTATE:
    case OP_DBSTATE:
        ZV_modcount = MODCOUNT_UNBOUNDED;
        break;
    case OP_AV2ARYLEN:
        ZV_hints |= HINT_BLOCK_SCOPE;
        if (type == OP_LEAVESUBLV)
            o->op_private |= OPpMAYBE_LVSUB;
        ZV_modcount++;
        break;
    case OP_RV2SV:
        Zorv_doref(S_first(o), OP_RV2SV, true);
        localize = 1;
        [[fallthrough]];
    case OP_GV:
        ZV_hints |= HINT_BLOCK_SCOPE;
        [[fallthrough]];
    case OP_SASSIGN:
    case OP_ANDASSIGN:
    case OP_ORASSIGN:
    case OP_DORASSIGN:
    case OP_AELEMFAST:
        ZV_modcount++;
        break;
    case OP_PADAV:
    case OP_PADHV:
        ZV_modcount = MODCOUNT_UNBOUNDED;
        if (type == OP_REFGEN && (o->op_flags & OPf_PARENS))
            return o;
        if (S_scalar_mod_type(o, type))
            goto nomod;
        if (type == OP_LEAVESUBLV)
            o->op_private |= OPpMAYBE_LVSUB;
        [[fallthrough]];
    case OP_PADSV:
        ZV_modcount++;
        // A lexical has no package value to save, so "local" is refused outright.
        if (!type)
            Zorv_croak("Can't localize lexical variable %s", S_pad_compname(o->op_targ));
        break;
    case OP_PUSHMARK:
        localize = 0;
        break;
    case OP_KEYS:
        if (type != OP_SASSIGN)
            goto nomod;
        goto lvalue_func;
    case OP_SUBSTR:
        if (o->op_private == 4)
            goto nomod;
        [[fallthrough]];
    case OP_POS:
    case OP_VEC:
    lvalue_func:
        if (type == OP_LEAVESUBLV)
            o->op_private |= OPpMAYBE_LVSUB;
        // The target becomes a lexical slot that holds the lvalue proxy.
        if (o->op_targ)
            Zorv_pad_free(o->op_targ);
        o->op_targ = Zorv_pad_alloc(o->op_type, SVs_PADMY);
        // The target is the kid after the first. If there is none, Zorv_mod returns at once on
        // null.
        if (o->op_flags & OPf_KIDS)
            Zorv_mod(S_first(o)->op_sibling, type);
        break;
    case OP_AELEM:
    case OP_HELEM:
        Zorv_doref(S_first(o), o->op_type, true);
        // As a sub argument, as in f($h{x}), the element need not be created now; that is put off
        // until the sub assigns to it.
        if (type == OP_ENTERSUB && !(o->op_private & (OPpLVAL_INTRO | OPpDEREF)))
            o->op_private |= OPpLVAL_DEFER;
        if (type == OP_LEAVESUBLV)
            o->op_private |= OPpMAYBE_LVSUB;
        localize = 1;
        ZV_modcount++;
        break;
    case OP_SCOPE:
    case OP_LEAVE:
    case OP_ENTER:
    case OP_LINESEQ:
        localize = 0;
        // A block's value is that of its last statement, so only that one is marked.
        if (o->op_flags & OPf_KIDS)
            Zorv_mod(cLISTOPx(o)->op_last, type);
        break;
    case OP_NULL:
        localize = 0;
        if (o->op_flags & OPf_SPECIAL)
            goto nomod;
        if (!(o->op_flags & OPf_KIDS))
            break;
        // A nulled op other than a list just stands in front of its first kid.
        if (o->op_targ != OP_LIST) {
            Zorv_mod(S_first(o), type);
            break;
        }
        [[fallthrough]];
    case OP_LIST:
        localize = 0;
        S_modkids(o, type);
        break;
    case OP_RETURN:
        if (type != OP_LEAVESUBLV)
            goto nomod;
        break;
    default:
    nomod:
        // For grep, sub arguments and references an unmodifiable value is acceptable, so it
        // continues to the marking below without an error.
        if (type == OP_GREPSTART || type == OP_ENTERSUB || type == OP_REFGEN) {
            localize = -1;
            break;
        }
        Zorv_yyerror(Zorv_form(
            "Can't modify %s in %s",
            (o->op_type == OP_NULL && (o->op_flags & OPf_SPECIAL)) ? "do block"
            : o->op_type == OP_ENTERSUB                          ? "non-lvalue subroutine call"
                                                                 : OP_DESC(o),
            type ? ZV_op_desc[type] : "local"));
        return o;
    }

    if (type == OP_REFGEN && ZV_check[o->op_type] == Zorv_ck_ftst)
        return o;
    if (type == OP_LEAVESUBLV)
        return o;
    o->op_flags |= OPf_MOD;
    if (type == OP_AASSIGN || type == OP_SASSIGN) {
        o->op_flags |= OPf_SPECIAL | OPf_REF;
    } else if (!type) {
        if (localize == 1) {
            o->op_private |= OPpLVAL_INTRO;
            o->op_flags &= ~OPf_SPECIAL;
            ZV_hints |= HINT_BLOCK_SCOPE;
        } else if (localize == -1) {
            Zorv_ck_warner(ZORV_WARN_SYNTAX, "Useless localization of %s", OP_DESC(o));
        }
    } else if (type != OP_GREPSTART && type != OP_ENTERSUB) {
        o->op_flags |= OPf_REF;
    }
    return o;
}

// Prepares an op for use as a container by the op named by type, marking variables so that a
// missing reference can be created. Finishes by giving the op scalar context.
OP *Zorv_doref(OP *o, I32 type, bool set_op_ref) {
    if (!o || compile_has_errors())
        return o;
    OP *kid;
    switch (o->op_type) {
    case OP_ENTERSUB:
        if ((type == OP_EXISTS || type == OP_DEFINED || type == OP_LOCK) &&
            !(o->op_flags & OPf_STACKED)) {
            o->op_type = OP_RV2CV;
            o->op_ppaddr = ZV_ppaddr[OP_RV2CV];
            Zorv_op_null(cLISTOPx(S_first(o))->op_first);
            o->op_flags |= OPf_SPECIAL;
            o->op_private &= ~1;
        }
        break;
    case OP_COND_EXPR:
        // Either branch may supply the container, so both are prepared; the condition is not.
        for (kid = S_first(o)->op_sibling; kid; kid = kid->op_sibling)
            Zorv_doref(kid, type, set_op_ref);
        break;
    case OP_RV2SV:
        if (type == OP_DEFINED)
            o->op_flags |= OPf_SPECIAL;
        Zorv_doref(S_first(o), o->op_type, set_op_ref);
        [[fallthrough]];
    case OP_PADSV:
        goto deref_bits;
    case OP_RV2AV:
    case OP_RV2HV:
        if (set_op_ref)
            o->op_flags |= OPf_REF;
        [[fallthrough]];
    case OP_RV2GV:
        if (type == OP_DEFINED)
            o->op_flags |= OPf_SPECIAL;
        Zorv_doref(S_first(o), o->op_type, set_op_ref);
        break;
    case OP_PADAV:
    case OP_PADHV:
        if (set_op_ref)
            o->op_flags |= OPf_REF;
        break;
    case OP_SCALAR:
    case OP_NULL:
        if (o->op_flags & OPf_KIDS)
            Zorv_doref(S_first(o), type, set_op_ref);
        break;
    case OP_AELEM:
    case OP_HELEM:
        Zorv_doref(S_first(o), o->op_type, set_op_ref);
    deref_bits:
        // For $x->[0] the element op asks its array dereference, which asks $x with OP_RV2AV, and
        // $x is marked to become an array reference if undefined.
        if (type == OP_RV2SV || type == OP_RV2AV || type == OP_RV2HV) {
            o->op_private |= type == OP_RV2AV   ? OPpDEREF_AV
                             : type == OP_RV2HV ? OPpDEREF_HV
                                                : OPpDEREF_SV;
            o->op_flags |= OPf_MOD;
        }
        break;
    case OP_SCOPE:
    case OP_LEAVE:
        // The value leaves a block here, so an array or hash inside is not flagged with OPf_REF.
        set_op_ref = false;
        [[fallthrough]];
    case OP_ENTER:
    case OP_LIST:
        if (o->op_flags & OPf_KIDS)
            Zorv_doref(cLISTOPx(o)->op_last, type, set_op_ref);
        break;
    default:
        break;
    }
    return Zorv_scalar(o);
}

OP *Zorv_sawparens(OP *o) {
    if (o)
        o->op_flags |= OPf_PARENS;
    return o;
}

OP *Zorv_invert(OP *o) {
    if (!o)
        return o;
    // Zorv_newUNOP folds, so negating a constant condition gives a constant and not an OP_NOT.
    return Zorv_newUNOP(OP_NOT, OPf_SPECIAL, Zorv_scalar(o));
}

} // extern "C"
