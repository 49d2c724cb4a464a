// The peephole optimiser: one walk over a finished chain in execution order
// that drops ops doing nothing and rewrites short sequences into cheaper ones.
#include <stdlib.h>
#include <string.h>

#include "control/context_internal.h"
#include "ops/fused_internal.h"
#include "zorv/zorv.h"

namespace {

constexpr U32 S_WARN_EXEC = 7;
constexpr U32 S_WARN_PROTOTYPE = 35;
constexpr U8 S_MAY_RETURN_CONSTANT = 1;
constexpr U8 S_AELEM_NOT_FAST = 0xf8; // intro, defer, dereference, maybe-lvalue-sub

inline OP *S_first(const OP *o) { return cUNOPx(o)->op_first; }

inline U8 S_want(const OP *o) { return o->op_flags & OPf_WANT; }
inline bool S_is_hash(const OP *o) {
    return o && (o->op_type == OP_PADHV || o->op_type == OP_RV2HV);
}

void S_no_bareword_allowed(const OP *o) {
    Zorv_qerror(Zorv_mess("Bareword \"%-p\" not allowed while \"strict subs\" in use",
                          (void *)cSVOPx(o)->op_sv));
}

IV S_arybase() {
    if (!ZV_curcop || !(ZV_curcop->cop_hints & HINT_ARYBASE))
        return 0;
    SV *sv = Zorv_refcounted_he_fetch(ZV_curcop->cop_hints_hash, nullptr, "$[", 2, 0, 0);
    return sv && SvOK(sv) ? Zorv_sv_2iv_flags(sv, 0) : 0;
}

// A branch entry point without its leading null ops.
OP *S_skip_nulls(OP **branch) {
    while (*branch && (*branch)->op_type == OP_NULL)
        *branch = (*branch)->op_next;
    return *branch;
}

// Branches wait here to be walked after the chain that reaches them: walked at
// once, they would nest as deep as the program has branches in a row
// (`a || b || c ...`, or one `$x or ...;` statement after another).
struct S_branch {
    OP *start;
    COP *cop;
};
struct S_branches {
    S_branch *items;
    size_t count;
    size_t size;
};
S_branches *S_pending = nullptr;

void S_free_branches(void *arg) {
    S_branches *b = (S_branches *)arg;
    Zorv_safesysfree(b->items);
    b->items = nullptr;
}

void S_walk_branch(OP **branch) {
    if (!S_skip_nulls(branch))
        return;
    S_branches *b = S_pending;
    if (b->count == b->size) {
        b->size = b->size ? b->size * 2 : 16;
        ZorvRenew(b->items, b->size, S_branch);
    }
    b->items[b->count++] = S_branch{*branch, ZV_curcop};
}

// A hash used only for its truth: a key test.
OP *S_opt_scalarhv(OP *rep_op) {
    UNOP *unop = (UNOP *)Zorv_safesyscalloc(1, sizeof(UNOP));
    unop->op_type = OP_BOOLKEYS;
    unop->op_ppaddr = ZV_ppaddr[OP_BOOLKEYS];
    unop->op_flags = OPf_WANT_SCALAR | OPf_KIDS;
    unop->op_private = 1;
    unop->op_first = rep_op;
    unop->op_next = rep_op->op_next;
    unop->op_sibling = rep_op->op_sibling;
    rep_op->op_next = (OP *)unop;
    rep_op->op_sibling = nullptr;
    rep_op->op_flags |= OPf_REF | OPf_MOD;
    if (rep_op->op_type == OP_PADHV)
        rep_op->op_flags = (U8)((rep_op->op_flags & ~OPf_WANT) | OPf_WANT_LIST);
    return (OP *)unop;
}

// The left array of `@x = OP @x` with o the OP and oright its operand, or null.
OP *S_is_inplace_av(OP *o, OP *oright) {
    if (!oright || (oright->op_type != OP_RV2AV && oright->op_type != OP_PADAV) ||
        oright->op_next != o || (oright->op_private & OPpLVAL_INTRO))
        return nullptr;
    OP *o2 = o->op_next;
    if (!o2 || o2->op_type != OP_NULL)
        return nullptr;
    o2 = o2->op_next;
    if (!o2 || o2->op_type != OP_PUSHMARK)
        return nullptr;
    o2 = o2->op_next;
    if (o2 && o2->op_type == OP_GV)
        o2 = o2->op_next;
    if (!o2 || (o2->op_type != OP_PADAV && o2->op_type != OP_RV2AV) ||
        (o2->op_private & OPpLVAL_INTRO))
        return nullptr;
    OP *oleft = o2;
    o2 = o2->op_next;
    if (!o2 || o2->op_type != OP_NULL)
        return nullptr;
    o2 = o2->op_next;
    if (!o2 || o2->op_type != OP_AASSIGN || S_want(o2) != OPf_WANT_VOID)
        return nullptr;
    OP *k = cBINOPx(o2)->op_first;
    if (!k || k->op_type != OP_NULL || !(k->op_flags & OPf_KIDS))
        return nullptr;
    k = S_first(k);
    if (!k || k->op_type != OP_PUSHMARK || k->op_sibling != o)
        return nullptr;
    if (oleft->op_type == OP_RV2AV) {
        const OP *l = (oleft->op_flags & OPf_KIDS) ? S_first(oleft) : nullptr;
        const OP *r = (oright->op_type == OP_RV2AV && (oright->op_flags & OPf_KIDS))
                          ? S_first(oright)
                          : nullptr;
        if (!l || !r || l->op_type != OP_GV || r->op_type != OP_GV ||
            cSVOPx(l)->op_sv != cSVOPx(r)->op_sv)
            return nullptr;
    } else if (oright->op_type != OP_PADAV || oright->op_targ != oleft->op_targ) {
        return nullptr;
    }
    return oleft;
}

// `@a = OP @a` done in place: the assignment's left side and the assignment go.
void S_make_inplace(OP *o, OP *oright, OP *oleft, U8 bit) {
    oright->op_flags = oleft->op_flags;
    o->op_private |= bit;
    OP *pushmark = o->op_next->op_next;
    OP *aassign = oleft->op_next->op_next;
    for (OP *k = pushmark; k != oleft; k = k->op_next)
        Zorv_op_null(k);
    Zorv_op_null(oleft);
    Zorv_op_null(aassign);
    o->op_next = aassign->op_next;
}

// `foreach (reverse LIST)` walks the list backwards without building it.
void S_reverse_foreach(OP *o) {
    OP *enter = o->op_next;
    OP *gvop = nullptr;
    if (enter && enter->op_type == OP_NULL)
        enter = enter->op_next;
    if (enter && enter->op_type == OP_GV) {
        gvop = enter;
        enter = enter->op_next;
    }
    if (enter && enter->op_type == OP_RV2GV)
        enter = enter->op_next;
    if (!enter || enter->op_type != OP_ENTERITER || !(enter->op_flags & OPf_KIDS))
        return;
    OP *iter = enter->op_next;
    if (!iter || iter->op_type != OP_ITER)
        return;
    OP *expushmark = S_first(enter);
    if (!expushmark || expushmark->op_type != OP_NULL || expushmark->op_targ != OP_PUSHMARK)
        return;
    OP *exlist = expushmark->op_sibling;
    if (!exlist || exlist->op_type != OP_NULL || exlist->op_targ != OP_LIST ||
        !(exlist->op_flags & OPf_KIDS) || cLISTOPx(exlist)->op_last != o)
        return;
    OP *theirmark = S_first(exlist);
    if (!theirmark || theirmark->op_type != OP_PUSHMARK || theirmark->op_sibling != o)
        return;
    OP *ourmark = S_first(o);
    OP *ourlast = cLISTOPx(o)->op_last;
    if (ourmark->op_type != OP_PUSHMARK || !ourlast || ourlast->op_next != o)
        return;
    OP *arg = ourmark->op_sibling;
    if (arg && arg == ourlast && arg->op_type == OP_RV2AV && S_want(arg) == OPf_WANT_LIST &&
        (arg->op_flags & OPf_KIDS) && S_want(enter) == OPf_WANT_LIST) {
        arg->op_flags = OPf_WANT_SCALAR | OPf_KIDS | OPf_REF;
        enter->op_flags |= OPf_STACKED;
    }
    theirmark->op_next = ourmark->op_next;
    theirmark->op_flags = ourmark->op_flags;
    ourlast->op_next = gvop ? gvop : enter;
    Zorv_op_null(ourmark);
    Zorv_op_null(o);
    enter->op_private |= OPpITER_REVERSED;
    iter->op_private |= OPpITER_REVERSED;
}

// A key of `$obj->{key}` on `my Class $obj` must be a declared field.
void S_check_field(const OP *hash, SV *key) {
    const OP *var = nullptr;
    if (hash->op_type == OP_RV2HV && (hash->op_flags & OPf_KIDS)) {
        var = S_first(hash);
        if (var->op_type == OP_SCOPE && (var->op_flags & OPf_KIDS))
            var = cLISTOPx(var)->op_last;
    }
    if (!var || var->op_type != OP_PADSV || !ZV_comppad_name)
        return;
    SV *name = AvARRAY(ZV_comppad_name)[var->op_targ];
    if (!name || !SvPAD_TYPED(name) || !SvSTASH(name))
        return;
    HV *stash = SvSTASH(name);
    HE *he = (HE *)Zorv_hv_common(stash, nullptr, "FIELDS", 6, 0, 0, nullptr, 0);
    GV *fields = he ? (GV *)HeVAL(he) : nullptr;
    if (!fields || SvTYPE(fields) != SVt_PVGV || !isGV_with_GP(fields) || !GvHV(fields))
        return;
    if (!Zorv_hv_common(GvHV(fields), key, nullptr, 0, 0, HV_ACTION_EXISTS, nullptr, 0)) {
        STRLEN len;
        Zorv_croak("No such class field \"%s\" in variable %s of type %s",
                   Zorv_sv_2pv_flags(key, &len, 0), SvPVX_const(name), HvNAME_get(stash));
    }
}

// Makes a constant hash key a shared string, so lookups reuse its hash.
void S_share_key(SV **svp) {
    SV *sv = *svp;
    if (SvIsSHAREDKEY(sv))
        return;
    STRLEN len;
    const char *key = Zorv_sv_2pv_flags(sv, &len, 0);
    SV *shared = Zorv_newSVpvn_share(key, SvUTF8(sv) ? -(I32)len : (I32)len, 0);
    SvREFCNT_dec(sv);
    *svp = shared;
}

// The constant-index element of the array op o (padav, or gv then rv2av).
bool S_try_aelemfast(OP *o) {
    const bool is_gv = o->op_type == OP_GV;
    OP *pop = is_gv ? o->op_next->op_next : o->op_next;
    if (!pop || pop->op_type != OP_CONST || !pop->op_next || pop->op_next->op_type != OP_AELEM ||
        (pop->op_next->op_private & S_AELEM_NOT_FAST))
        return false;
    SV *idx = cSVOPx(pop)->op_sv;
    const IV i = (SvIOK(idx) ? SvIVX(idx) : Zorv_sv_2iv_flags(idx, 0)) - S_arybase();
    if (i < 0 || i > 255)
        return false;
    if (pop->op_private & OPpCONST_STRICT)
        S_no_bareword_allowed(pop);
    OP *aelem = pop->op_next;
    if (is_gv)
        Zorv_op_null(o->op_next);
    Zorv_op_null(aelem);
    Zorv_op_null(pop);
    o->op_flags |= aelem->op_flags & OPf_MOD;
    o->op_next = aelem->op_next;
    o->op_type = OP_AELEMFAST;
    o->op_ppaddr = ZV_ppaddr[OP_AELEMFAST];
    o->op_private = (U8)i;
    if (is_gv)
        Zorv_gv_add_by_type((GV *)cSVOPx(o)->op_sv, SVt_PVAV);
    else
        o->op_flags |= OPf_SPECIAL;
    return true;
}

void S_peep_gv(OP *o) {
    OP *next = o->op_next;
    if (next && next->op_type == OP_RV2SV) {
        if (!(next->op_private & OPpDEREF)) {
            Zorv_op_null(next);
            o->op_private |= next->op_private & (OPpLVAL_INTRO | OPpOUR_INTRO);
            o->op_next = next->op_next;
            o->op_type = OP_GVSV;
            o->op_ppaddr = ZV_ppaddr[OP_GVSV];
        }
    } else if ((o->op_private & OPpEARLY_CV) && Zorv_ckwarn(S_WARN_PROTOTYPE)) {
        GV *gv = (GV *)cSVOPx(o)->op_sv;
        if (SvTYPE(gv) == SVt_PVGV && isGV_with_GP(gv) && GvCV(gv) && SvPOK(GvCV(gv))) {
            SV *name = Zorv_sv_newmortal();
            Zorv_gv_efullname4(name, gv, nullptr, true);
            Zorv_warner(S_WARN_PROTOTYPE, "%-p() called too early to check prototype",
                        (void *)name);
        }
    } else if (next && next->op_type == OP_READLINE && next->op_next &&
               next->op_next->op_type == OP_CONCAT && (next->op_next->op_flags & OPf_STACKED)) {
        o->op_type = OP_RCATLINE;
        o->op_flags |= OPf_STACKED;
        o->op_ppaddr = ZV_ppaddr[OP_RCATLINE];
        Zorv_op_null(next->op_next);
        Zorv_op_null(next);
    }
}

void S_peep_logical(OP *o) {
    if (o->op_type != OP_NOT)
        S_walk_branch(&cLOGOPx(o)->op_other);
    OP *fop = S_first(o);
    OP *sop = o->op_type != OP_NOT ? fop->op_sibling : nullptr;
    if (!S_is_hash(fop) && !S_is_hash(sop))
        return;
    OP *lop = o;
    if (S_want(o) != OPf_WANT_VOID) {
        for (OP *nop = o; nop && nop->op_next;) {
            switch (nop->op_next->op_type) {
            case OP_NOT:
            case OP_AND:
            case OP_OR:
            case OP_DOR:
                lop = nop = nop->op_next;
                break;
            case OP_NULL:
                nop = nop->op_next;
                break;
            default:
                nop = nullptr;
                break;
            }
        }
    }
    if (S_want(lop) != OPf_WANT_VOID)
        return;
    if (S_is_hash(fop))
        cLOGOPx(o)->op_first = fop = S_opt_scalarhv(fop);
    if (S_is_hash(sop))
        fop->op_sibling = S_opt_scalarhv(sop);
}

void S_peep_sort(OP *o) {
    OP *ourmark = S_first(o);
    if (!ourmark || ourmark->op_type != OP_PUSHMARK)
        return;
    OP *reverse = o->op_next;
    if (!o->op_sibling && reverse && reverse->op_type == OP_REVERSE &&
        S_want(reverse) == OPf_WANT_LIST && (reverse->op_flags & OPf_KIDS)) {
        OP *rmark = S_first(reverse);
        if (rmark->op_type == OP_PUSHMARK && rmark->op_sibling == o) {
            o->op_private |= OPpSORT_REVERSE;
            Zorv_op_null(reverse);
            rmark->op_next = ourmark->op_next;
            Zorv_op_null(ourmark);
        }
    }
    OP *oright = ourmark->op_sibling;
    if (oright && oright->op_type == OP_NULL)
        oright = oright->op_sibling;
    if (OP *oleft = S_is_inplace_av(o, oright))
        S_make_inplace(o, oright, oleft, OPpSORT_INPLACE);
}

void S_peep_exec(OP *o) {
    OP *next = o->op_next;
    if (!next || next->op_type != OP_NEXTSTATE || !next->op_sibling)
        return;
    const I32 t = next->op_sibling->op_type;
    if (t == OP_EXIT || t == OP_WARN || t == OP_DIE || !Zorv_ckwarn(ZORV_WARN_SYNTAX))
        return;
    COP *saved = ZV_curcop;
    ZV_curcop = (COP *)next;
    Zorv_warner(S_WARN_EXEC, "Statement unlikely to be reached");
    Zorv_warner(S_WARN_EXEC, "\t(Maybe you meant system() when you said exec()?)\n");
    ZV_curcop = saved;
}

// '@a = split ...' left to the list assignment: the array alone on the left,
// no local.
bool S_is_array_target(const OP *k, const OP *o) {
    if (k && k->op_type == OP_PADAV && !(k->op_private & OPpDEREF))
        return k->op_next == o;
    return k && k->op_type == OP_GV && k->op_next && k->op_next->op_type == OP_RV2AV &&
           !(k->op_next->op_private & OPpLVAL_INTRO) && k->op_next->op_next == o;
}

// '($a, $b, ...) = split ...': the split gives its fields to the scalars
// itself when the right side is the split alone and the left side plain
// scalars (no local, no dereference); '@a = split ...' fills the array.
void S_peep_aassign(OP *o) {
    if (!(o->op_flags & OPf_KIDS) || !Zorv_specialise_ops())
        return;
    OP *right = cBINOPx(o)->op_first;
    OP *mark = right && (right->op_flags & OPf_KIDS) ? S_first(right) : nullptr;
    if (!mark || mark->op_type != OP_PUSHMARK)
        return;
    OP *split = mark->op_sibling;
    if (split && split->op_type == OP_READLINE && !split->op_sibling &&
        split->op_ppaddr == ZV_ppaddr[OP_READLINE] && !(split->op_flags & OPf_STACKED) &&
        split->op_next && split->op_next->op_type == OP_PUSHMARK &&
        S_is_array_target(split->op_next->op_next, o)) {
        // '@a = <FH>': the lines go to the array without the argument stack.
        split->op_ppaddr = Zorv_pp_readline_array;
        o->op_ppaddr = Zorv_pp_aassign_readline_array;
        return;
    }
    if (!split || split->op_type != OP_SPLIT || split->op_sibling || !split->op_next ||
        split->op_next->op_type != OP_PUSHMARK)
        return;
    OP *k = split->op_next->op_next;
    if (k == o)
        return;
    if (S_is_array_target(k, o)) {
        split->op_ppaddr = Zorv_pp_split_array;
        o->op_ppaddr = Zorv_pp_aassign_split_array;
        return;
    }
    for (; k && k != o; k = k->op_next) {
        const bool gvsv = k->op_type == OP_GVSV && !(k->op_private & OPpLVAL_INTRO);
        const bool padsv = k->op_type == OP_PADSV && !(k->op_private & OPpDEREF);
        if (!gvsv && !padsv)
            return;
    }
    if (k == o) {
        split->op_ppaddr = Zorv_pp_split_scalars;
        o->op_ppaddr = Zorv_pp_aassign_split_scalars;
    }
}

void S_peep_sassign(OP *o) {
    if (S_want(o) != OPf_WANT_VOID || (o->op_private & ~OPpASSIGN_BACKWARDS) != 2)
        return;
    OP *refgen = S_first(o);
    if (!refgen || refgen->op_type != OP_REFGEN || !(refgen->op_flags & OPf_KIDS))
        return;
    OP *exlist = S_first(refgen);
    if (!exlist || exlist->op_type != OP_NULL || exlist->op_targ != OP_LIST ||
        !(exlist->op_flags & OPf_KIDS) || S_first(exlist)->op_type != OP_PUSHMARK)
        return;
    OP *rv2cv = cLISTOPx(exlist)->op_last;
    OP *rv2gv = cBINOPx(o)->op_last;
    if (!rv2cv || rv2cv->op_type != OP_RV2CV || !rv2gv || rv2gv->op_type != OP_RV2GV)
        return;
    o->op_private |= OPpASSIGN_CV_TO_GV;
    rv2gv->op_private |= OPpDONT_INIT_GV;
    rv2cv->op_private |= S_MAY_RETURN_CONSTANT;
}

// `sub {...}`: a reference taken to an anonymous sub alone, chosen at the
// refgen, once the null list between it and the anoncode has left the chain.
void S_peep_anoncode_ref(OP *refgen) {
    if (refgen->op_ppaddr != ZV_ppaddr[OP_REFGEN] || !(refgen->op_flags & OPf_KIDS))
        return;
    const OP *exlist = S_first(refgen);
    if (!exlist || exlist->op_type != OP_NULL || !(exlist->op_flags & OPf_KIDS))
        return;
    OP *mark = S_first(exlist);
    const OP *anon = cLISTOPx(exlist)->op_last;
    if (!mark || mark->op_type != OP_PUSHMARK || mark->op_ppaddr != ZV_ppaddr[OP_PUSHMARK] ||
        !anon || anon->op_type != OP_ANONCODE || anon->op_ppaddr != ZV_ppaddr[OP_ANONCODE] ||
        mark->op_next != anon || anon->op_next != refgen)
        return;
    mark->op_ppaddr = Zorv_pp_anoncode_ref;
}

// `@$ref` whose size alone is wanted: not a reference taken, a localised or
// lvalue-sub array, nor one under modification.
void S_peep_rv2av_count(OP *o) {
    if (S_want(o) != OPf_WANT_SCALAR || (o->op_flags & (OPf_REF | OPf_MOD)) || !o->op_targ ||
        (o->op_private & (OPpLVAL_INTRO | OPpMAYBE_LVSUB)) || o->op_ppaddr != ZV_ppaddr[OP_RV2AV])
        return;
    o->op_ppaddr = Zorv_pp_rv2av_count;
}

// An element handed to a sub, neither localised, vivified nor an lvalue sub's.
void S_peep_aelem_defer(OP *o) {
    if (!(o->op_private & OPpLVAL_DEFER) || !(o->op_flags & OPf_MOD) ||
        (o->op_private & (OPpLVAL_INTRO | OPpDEREF | OPpMAYBE_LVSUB)) ||
        o->op_ppaddr != ZV_ppaddr[OP_AELEM])
        return;
    o->op_ppaddr = Zorv_pp_aelem_defer;
}

// The op that runs after o once the walk has taken out the ops between that
// do nothing.
const OP *S_runs_next(const OP *o) {
    const OP *n = o->op_next;
    while (n && (n->op_type == OP_NULL || n->op_type == OP_SCALAR || n->op_type == OP_LINESEQ ||
                 n->op_type == OP_SCOPE))
        n = n->op_next;
    return n;
}

// Fused runs skip ops: not for the debugging loop, which traces and counts each.
bool S_fuse_on() {
    return Zorv_specialise_ops() && ZV_runops != Zorv_runops_debug;
}

// A statement op runs the op after it itself when that is no statement op or
// unstack: a chain of such calls always ends at an op that returns to the loop.
void S_chain_statement(OP *stmt, const OP *next) {
    if (stmt->op_type != OP_NEXTSTATE || stmt->op_ppaddr != Zorv_pp_nextstate ||
        stmt->op_next != next || next->op_type == OP_NEXTSTATE ||
        next->op_type == OP_DBSTATE || next->op_type == OP_UNSTACK)
        return;
    stmt->op_ppaddr = Zorv_pp_nextstate_chain;
}

// A loop's unstack runs the op after it itself on the same terms: the loop's
// condition or step, never a statement op or another unstack.
void S_chain_unstack(OP *o) {
    const OP *next = S_runs_next(o);
    if (o->op_ppaddr != Zorv_pp_unstack || !next || next->op_type == OP_NEXTSTATE ||
        next->op_type == OP_DBSTATE || next->op_type == OP_UNSTACK)
        return;
    o->op_ppaddr = Zorv_pp_unstack_chain;
}

void S_walk(OP *o) {
    OP *oldop = nullptr;
    const bool fuse = S_fuse_on();
    for (; o && !o->op_opt; o = o->op_next) {
        o->op_opt = 1;
        ZV_op = o;
        bool skip = false;
        switch (o->op_type) {
        case OP_NEXTSTATE:
        case OP_DBSTATE:
            ZV_curcop = (COP *)o;
            break;
        case OP_NULL:
            if (o->op_targ == OP_NEXTSTATE || o->op_targ == OP_DBSTATE)
                ZV_curcop = (COP *)o;
            o->op_opt = 0;
            skip = true;
            break;
        case OP_STUB:
            skip = S_want(o) == OPf_WANT_LIST;
            break;
        case OP_SCALAR:
        case OP_LINESEQ:
        case OP_SCOPE:
            skip = true;
            break;
        case OP_CONST:
            if (o->op_private & OPpCONST_STRICT)
                S_no_bareword_allowed(o);
            break;
        case OP_CONCAT:
            if (o->op_next && o->op_next->op_type == OP_STRINGIFY) {
                OP *str = o->op_next;
                if (str->op_private & OPpTARGET_MY) {
                    if (o->op_flags & OPf_STACKED)
                        break;
                    o->op_targ = str->op_targ;
                    str->op_targ = 0;
                    o->op_private |= OPpTARGET_MY;
                }
                Zorv_op_null(str);
            }
            break;
        case OP_PADAV:
            S_try_aelemfast(o);
            break;
        case OP_PUSHMARK:
            if (Zorv_specialise_ops())
                S_peep_bind_args(o);
            break;
        case OP_AELEM:
            if (Zorv_specialise_ops())
                S_peep_aelem_defer(o);
            break;
        case OP_RV2AV:
            if (Zorv_specialise_ops())
                S_peep_rv2av_count(o);
            break;
        case OP_REFGEN:
            if (Zorv_specialise_ops())
                S_peep_anoncode_ref(o);
            break;
        case OP_MATCH:
            if (Zorv_specialise_ops() && S_want(o) == OPf_WANT_SCALAR &&
                o->op_ppaddr == ZV_ppaddr[OP_MATCH] &&
                !(cPMOPx(o)->op_pmflags & (PMf_GLOBAL | PMf_ONCE)) && Zorv_match_literal_fits(o))
                o->op_ppaddr = Zorv_pp_match_literal;
            break;
        case OP_TRANS:
            // Its count only decides the condition or the negation that follows.
            if (Zorv_specialise_ops() && o->op_ppaddr == ZV_ppaddr[OP_TRANS])
                if (const OP *n = S_runs_next(o);
                    n && (n->op_type == OP_COND_EXPR || n->op_type == OP_NOT))
                    o->op_ppaddr = Zorv_pp_trans_truth;
            break;
        case OP_METHOD_NAMED:
            if (Zorv_specialise_ops())
                o->op_ppaddr = S_pp_method_named_cached;
            break;
        case OP_ENTERSUB:
            if (Zorv_specialise_ops())
                S_peep_entersub(o);
            break;
        case OP_GV:
            if (o->op_next && o->op_next->op_type == OP_RV2AV) {
                S_try_aelemfast(o);
                if (Zorv_specialise_ops())
                    S_peep_bind_args(o);
                break;
            }
            S_peep_gv(o);
            break;
        case OP_NOT:
        case OP_AND:
        case OP_OR:
        case OP_DOR:
            S_peep_logical(o);
            break;
        case OP_GREPWHILE:
        case OP_MAPWHILE:
        case OP_ANDASSIGN:
        case OP_ORASSIGN:
        case OP_DORASSIGN:
        case OP_COND_EXPR:
        case OP_RANGE:
        case OP_ONCE:
            S_walk_branch(&cLOGOPx(o)->op_other);
            break;
        case OP_ENTERLOOP:
        case OP_ENTERITER:
            S_walk_branch(&cLOOPx(o)->op_redoop);
            S_walk_branch(&cLOOPx(o)->op_nextop);
            S_walk_branch(&cLOOPx(o)->op_lastop);
            break;
        case OP_SUBST:
            S_walk_branch(&cPMOPx(o)->op_pmreplstart);
            break;
        case OP_EXEC:
            S_peep_exec(o);
            break;
        case OP_HELEM: {
            OP *key = cBINOPx(o)->op_last;
            if (!key || key->op_type != OP_CONST)
                break;
            S_share_key(&cSVOPx(key)->op_sv);
            if (!(o->op_private & OPpLVAL_INTRO))
                S_check_field(S_first(o), cSVOPx(key)->op_sv);
            break;
        }
        case OP_HSLICE: {
            if (o->op_private & OPpLVAL_INTRO)
                break;
            OP *keys = S_first(o)->op_sibling;
            OP *hash = cLISTOPx(o)->op_last;
            if (!keys || keys->op_type != OP_LIST || !hash)
                break;
            for (OP *k = S_first(keys); k; k = k->op_sibling)
                if (k->op_type == OP_CONST)
                    S_check_field(hash, cSVOPx(k)->op_sv);
            break;
        }
        case OP_SORT:
            S_peep_sort(o);
            break;
        case OP_REVERSE: {
            OP *ourmark = (o->op_flags & OPf_KIDS) ? S_first(o) : nullptr;
            if (!ourmark || ourmark->op_type != OP_PUSHMARK)
                break;
            if (OP *oleft = S_is_inplace_av(o, ourmark->op_sibling))
                S_make_inplace(o, ourmark->op_sibling, oleft, OPpREVERSE_INPLACE);
            else
                S_reverse_foreach(o);
            break;
        }
        case OP_SASSIGN:
            S_peep_sassign(o);
            break;
        case OP_AASSIGN:
            S_peep_aassign(o);
            if (fuse)
                S_peep_my_list_assign(o);
            break;
        case OP_UNSTACK:
            if (fuse)
                S_chain_unstack(o);
            break;
        default:
            break;
        }
        if (fuse && !skip && oldop)
            S_chain_statement(oldop, o);
        if (fuse && !skip)
            S_peep_fuse(o);
        if (skip) {
            if (oldop && o->op_next) {
                oldop->op_next = o->op_next;
                o->op_opt = 0;
                continue;
            }
        }
        oldop = o;
    }
}

} // namespace

extern "C" {

// ZORV_SPECIALISE=0 keeps every op on its general run function, so that a test
// can compare.
bool Zorv_specialise_ops(void) {
    // Read at the first call; a plain static, as the guard of a static made by a
    // call lies on a page of code of its own that start-up would fault in.
    static signed char on = -1;
    if (on < 0) {
        const char *s = getenv("ZORV_SPECIALISE");
        on = !s || strcmp(s, "0") != 0;
    }
    return on;
}

void Zorv_peep(OP *o) {
    if (!o || o->op_opt)
        return;
    Zorv_push_scope();
    Zorv_save_op();
    Zorv_save_vptr(&ZV_curcop);
    S_branches pending = {};
    Zorv_save_vptr(&S_pending);
    S_pending = &pending;
    Zorv_save_destructor_x(S_free_branches, &pending);
    S_walk(o);
    while (pending.count) {
        const S_branch b = pending.items[--pending.count];
        ZV_curcop = b.cop;
        S_walk(b.start);
    }
    // A sub body's first statement is left to the call, which runs it in place.
    if (o->op_ppaddr == Zorv_pp_nextstate_chain)
        o->op_ppaddr = Zorv_pp_nextstate;
    Zorv_pop_scope();
}

} // extern "C"
