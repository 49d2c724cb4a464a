// Logical, conditional and flip-flop ops: the two execution paths of a LOGOP,
// conditions known at compile time, and the likely-mistake warnings.
#include "parser/op_internal.h"
#include "zorv/zorv.h"

namespace {

// Builds the op trees for and, or, xor, defined-or, ternary and range expressions, and wires
// op_next and op_other so that at run time only the needed operand is entered. Zorv_newCONDOP
// hands a ternary that lacks a branch to Zorv_newLOGOP, which passes its operands on to
// S_new_logop. Both builders first put the condition in scalar context, then ask S_search_const
// whether a constant settles it; if so they free the losing operand and return the surviving one,
// with no LOGOP made. Otherwise the LOGOP goes under a null or not op, where the paths meet again.
// Operands passed in are consumed, so only the returned op may be used afterwards.
constexpr U32 S_WARN_BAREWORD = 30;
constexpr U32 S_NO_LINE = 0xFFFFFFFFu;

inline OP *S_first(const OP *o) { return cUNOPx(o)->op_first; }

// The start of a subtree's execution chain, linking it on first use.

// The op mask and the check function; callers keep their own op.
void S_mask_and_check(OP *o) {
    // The type is copied out first because the croak message still needs it after the op has been
    // freed.
    const I32 type = o->op_type;
    if (ZV_op_mask && ZV_op_mask[type]) {
        Zorv_op_free(o);
        Zorv_croak("'%s' trapped by operation mask", ZV_op_desc[type]);
    }
    (void)ZV_check[type](o);
}

void S_no_bareword_allowed(const OP *o) {
    Zorv_qerror(Zorv_mess("Bareword \"%-p\" not allowed while \"strict subs\" in use",
                          (void *)cSVOPx(o)->op_sv));
}

// A warning given at the line of the statement being built.
U32 S_at_statement_line() {
    const U32 old = CopLINE(ZV_curcop);
    if (ZV_parser && ZV_parser->statement_line != S_NO_LINE)
        CopLINE(ZV_curcop) = ZV_parser->statement_line;
    return old;
}

OP *S_scalarboolean(OP *o) {
    // The first kid of a scalar assignment is the value being assigned, so "if ($x = 5)" warns
    // while "if ($x = $y)" does not.
    if (o->op_type == OP_SASSIGN && cBINOPx(o)->op_first->op_type == OP_CONST &&
        Zorv_ckwarn(ZORV_WARN_SYNTAX)) {
        const U32 old = S_at_statement_line();
        Zorv_warner(ZORV_WARN_SYNTAX, "Found = in conditional, should be ==");
        CopLINE(ZV_curcop) = old;
    }
    return Zorv_scalar(o);
}

// The constant that decides an op's value at compile time, or NULL.
OP *S_search_const(OP *o) {
    switch (o->op_type) {
    case OP_CONST:
        return o;
    case OP_NULL:
        if (o->op_flags & OPf_KIDS)
            return S_search_const(S_first(o));
        break;
    case OP_LINESEQ:
    case OP_SCOPE:
    case OP_LEAVE: {
        if (!(o->op_flags & OPf_KIDS))
            return nullptr;
        OP *kid = S_first(o);
        OP *last = kid;
        while (last->op_sibling)
            last = last->op_sibling;
        // Leading enter, null and nextstate ops are skipped; the first op of another kind must
        // also be the last one. A block holding enter, nextstate, 5 yields the constant 5, but one
        // that calls f() before the 5 yields NULL, since folding it would lose the call.
        while (kid) {
            switch (kid->op_type) {
            case OP_ENTER:
            case OP_NULL:
            case OP_NEXTSTATE:
                kid = kid->op_sibling;
                continue;
            default:
                if (kid != last)
                    return nullptr;
                return S_search_const(kid);
            }
        }
        // Reached when each kid was skippable; the last may still be a null op wrapping a
        // constant.
        return S_search_const(last);
    }
    default:
        break;
    }
    return nullptr;
}

// A constant's value has no defined part (looking through a bound alias).
bool S_const_undefined(SV *sv) {
    if (!sv)
        return true;
    if (SvFLAGS(sv) & SVf_VALIDITY)
        return false;
    return !(SvTYPE(sv) == SVt_BIND && sv->sv_u.svu_bind &&
             (SvFLAGS(sv->sv_u.svu_bind) & SVf_VALIDITY));
}

// `my $x if 0` leaves a variable that keeps its value between calls.
void S_warn_my_in_false_conditional(const OP *other) {
    const OP *o2 = other;
    // In "my ($x) if 0" the variable sits behind a pushmark inside a list; only the first variable
    // of the list is looked at.
    if (o2->op_type == OP_LIST && (o2->op_flags & OPf_KIDS)) {
        const OP *kid = S_first(o2);
        if (kid && kid->op_type == OP_PUSHMARK && kid->op_sibling)
            o2 = kid->op_sibling;
    }
    if ((o2->op_type == OP_PADSV || o2->op_type == OP_PADAV || o2->op_type == OP_PADHV) &&
        (o2->op_private & OPpLVAL_INTRO) && !(o2->op_private & OPpPAD_STATE))
        Zorv_ck_warner_d(ZORV_WARN_DEPRECATED, "Deprecated use of my() in false conditional");
}

// A condition whose value may be the false string "0" although it means "got one".
void S_warn_zero_condition(OP *first) {
    // The caller must have checked OPf_KIDS, as the kid pointer is read without a test here.
    const OP *k1 = S_first(first);
    const OP *k2 = k1 ? k1->op_sibling : nullptr;
    I32 warnop = 0;
    switch (first->op_type) {
    case OP_NULL:
        if (k2 && k2->op_type == OP_READLINE && (k2->op_flags & OPf_STACKED) &&
            (k1->op_flags & OPf_WANT) == OPf_WANT_SCALAR)
            warnop = OP_READLINE;
        break;
    case OP_SASSIGN:
        if (!k1)
            break;
        if (k1->op_type == OP_READDIR || k1->op_type == OP_GLOB || k1->op_type == OP_EACH)
            warnop = k1->op_type;
        else if (k1->op_type == OP_NULL && k1->op_targ == OP_GLOB)
            warnop = OP_GLOB;
        break;
    default:
        break;
    }
    if (!warnop)
        return;
    const U32 old = S_at_statement_line();
    Zorv_warner(ZORV_WARN_MISC, "Value of %s%s can be \"0\"; test with defined()",
                ZV_op_desc[warnop],
                warnop == OP_READLINE || warnop == OP_GLOB ? " construct" : "() operator");
    CopLINE(ZV_curcop) = old;
}

OP *S_new_logop(I32 type, I32 flags, OP **firstp, OP **otherp) {
    OP *first = *firstp;
    OP *other = *otherp;

    // Xor needs both values whatever the first one is, so it becomes an ordinary binary op with no
    // second path.
    if (type == OP_XOR)
        return Zorv_newBINOP(OP_XOR, flags, Zorv_scalar(first), Zorv_scalar(other));

    S_scalarboolean(first);

    bool prepend_not = false;
    // Turns "!a && b" into "a || b", saving the not. The two differ in value: with a = 5 the first
    // gives false, the second 5. So the not must carry OPf_SPECIAL, or the other side must be a
    // not too, in which case a new not on top restores the result: a = 0, b = 1 gives false both
    // ways.
    if (first->op_type == OP_NOT && (first->op_flags & OPf_KIDS) &&
        ((first->op_flags & OPf_SPECIAL) || (other && other->op_type == OP_NOT)) &&
        (type == OP_AND || type == OP_OR)) {
        type = type == OP_AND ? OP_OR : OP_AND;
        Zorv_op_null(first);
        if (other && other->op_type == OP_NOT) { // !a && !b is !(a || b)
            Zorv_op_null(other);
            prepend_not = true;
        }
    }

    if (OP *cstop = S_search_const(first)) {
        if (cstop->op_private & OPpCONST_STRICT)
            S_no_bareword_allowed(cstop);
        else if (cstop->op_private & OPpCONST_BARE)
            Zorv_ck_warner(S_WARN_BAREWORD, "Bareword found in conditional");
        SV *val = cSVOPx(cstop)->op_sv;
        // True when the constant lets control through to the other operand: "1 && f()" becomes
        // f(), while "0 && f()" keeps the 0 and frees the call.
        const bool dead_first = (type == OP_AND && SvTRUE(val)) ||
                                (type == OP_OR && !SvTRUE(val)) ||
                                (type == OP_DOR && S_const_undefined(val));
        if (dead_first && other) {
            *firstp = nullptr;
            if (other->op_type == OP_CONST)
                other->op_private |= OPpCONST_SHORTCIRCUIT;
            Zorv_op_free(first);
            if (other->op_type == OP_LEAVE)
                other = Zorv_newUNOP(OP_NULL, OPf_SPECIAL, other);
            return other;
        }
        if (other)
            S_warn_my_in_false_conditional(other);
        *otherp = nullptr;
        // The constant may lie inside a block, so first itself is not necessarily a constant op.
        if (first->op_type == OP_CONST)
            first->op_private |= OPpCONST_SHORTCIRCUIT;
        if (other)
            Zorv_op_free(other);
        return first;
    }

    // Defined-or is left out because it tests definedness, so a "0" does not count as false there.
    if ((first->op_flags & OPf_KIDS) && type != OP_DOR && Zorv_ckwarn(ZORV_WARN_MISC))
        S_warn_zero_condition(first);

    if (!other)
        return first;

    if (type == OP_ANDASSIGN || type == OP_ORASSIGN || type == OP_DORASSIGN)
        other->op_private |= OPpASSIGN_BACKWARDS;

    LOGOP *logop = (LOGOP *)Zorv_safesyscalloc(1, sizeof(LOGOP));
    logop->op_type = (U16)type;
    logop->op_ppaddr = ZV_ppaddr[type];
    logop->op_first = first;
    logop->op_flags = (U8)(flags | OPf_KIDS);
    logop->op_other = S_linklist(other);
    // The low byte of flags goes to op_flags and the next byte to op_private: flags 0x0240 gives
    // 0x40 plus OPf_KIDS, and 1 | 2 = 3.
    logop->op_private = (U8)(1 | (flags >> 8));
    // The start of the condition's chain has to be fetched before first->op_next is redirected to
    // the logop.
    logop->op_next = S_linklist(first);
    first->op_next = (OP *)logop;
    first->op_sibling = other;
    S_mask_and_check((OP *)logop);

    OP *o = Zorv_newUNOP(prepend_not ? OP_NOT : OP_NULL, 0, (OP *)logop);
    other->op_next = o;
    return o;
}

} // namespace

extern "C" {

OP *Zorv_newLOGOP(I32 type, I32 flags, OP *first, OP *other) {
    return S_new_logop(type, flags, &first, &other);
}

OP *Zorv_newCONDOP(I32 flags, OP *first, OP *trueop, OP *falseop) {
    if (!falseop)
        return Zorv_newLOGOP(OP_AND, 0, first, trueop);
    if (!trueop)
        return Zorv_newLOGOP(OP_OR, 0, first, falseop);

    S_scalarboolean(first);
    if (OP *cstop = S_search_const(first)) {
        const bool left = SvTRUE(cSVOPx(cstop)->op_sv);
        OP *live = left ? trueop : falseop;
        OP *dead = left ? falseop : trueop;
        if ((cstop->op_private & (OPpCONST_BARE | OPpCONST_STRICT)) ==
            (OPpCONST_BARE | OPpCONST_STRICT))
            S_no_bareword_allowed(cstop);
        // Freed only now, since cstop may be first itself or lie within it.
        Zorv_op_free(first);
        Zorv_op_free(dead);
        if (live->op_type == OP_LEAVE)
            live = Zorv_newUNOP(OP_NULL, OPf_SPECIAL, live);
        return live;
    }

    LOGOP *logop = (LOGOP *)Zorv_safesyscalloc(1, sizeof(LOGOP));
    logop->op_type = OP_COND_EXPR;
    logop->op_ppaddr = ZV_ppaddr[OP_COND_EXPR];
    logop->op_first = first;
    logop->op_flags = (U8)(flags | OPf_KIDS);
    logop->op_private = (U8)(1 | (flags >> 8));
    // A true condition continues at op_other, a false one at op_next; both branches are later
    // pointed at the same null op.
    logop->op_other = S_linklist(trueop);
    logop->op_next = S_linklist(falseop);
    S_mask_and_check((OP *)logop);

    OP *start = S_linklist(first);
    first->op_next = (OP *)logop;
    first->op_sibling = trueop;
    trueop->op_sibling = falseop;
    OP *o = Zorv_newUNOP(OP_NULL, 0, (OP *)logop);
    trueop->op_next = falseop->op_next = o;
    o->op_next = start;
    return o;
}

// Nests range, flip and flop under a null op, with both operands as kids of the range. The left
// operand's chain leads to the flip, the right one's to the flop, and the flip exits to the null
// op.
OP *Zorv_newRANGE(I32 flags, OP *left, OP *right) {
    LOGOP *range = (LOGOP *)Zorv_safesyscalloc(1, sizeof(LOGOP));
    range->op_type = OP_RANGE;
    range->op_ppaddr = ZV_ppaddr[OP_RANGE];
    range->op_first = left;
    range->op_flags = OPf_KIDS;
    // Taken before left->op_next is overwritten below, because the range has to enter the left
    // operand at its start.
    OP *leftstart = S_linklist(left);
    range->op_other = S_linklist(right);
    range->op_private = (U8)(1 | (flags >> 8));
    left->op_sibling = right;

    // Linked to itself so that building the ops above it folds nothing.
    range->op_next = (OP *)range;
    OP *flip = Zorv_newUNOP(OP_FLIP, flags, (OP *)range);
    OP *flop = Zorv_newUNOP(OP_FLOP, 0, flip);
    OP *o = Zorv_newUNOP(OP_NULL, 0, flop);
    S_linklist(flop);
    range->op_next = leftstart;
    left->op_next = flip;
    right->op_next = flop;

    // Each range expression gets two pad slots of its own, one for the range and one for the flip,
    // so separate ranges do not share state.
    range->op_targ = Zorv_pad_alloc(OP_RANGE, SVs_PADMY);
    Zorv_sv_upgrade(PAD_SV(range->op_targ), SVt_PVNV);
    flip->op_targ = Zorv_pad_alloc(OP_RANGE, SVs_PADMY);
    Zorv_sv_upgrade(PAD_SV(flip->op_targ), SVt_PVNV);

    // For "2 .. $x" only the flip is marked and the tree is linked below; for "1 .. 10" both are
    // marked and it is not.
    flip->op_private = left->op_type == OP_CONST ? OPpFLIP_LINENUM : 0;
    flop->op_private = right->op_type == OP_CONST ? OPpFLIP_LINENUM : 0;
    flip->op_next = o;
    // Two constants stay unlinked so that list context can expand them at once.
    if (!flip->op_private || !flop->op_private)
        S_linklist(o);
    return o;
}

} // extern "C"
