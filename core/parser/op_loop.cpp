// Loop ops at compile time: statement modifiers, while and for loops, foreach,
// loop exits, and given/when.
#include "parser/op_internal.h"
#include "zorv/zorv.h"

namespace {

// Builds the op trees of loops and topic blocks, threading execution order through op_next as it
// goes. A condition passes S_implicit_defined, S_loop_and joins it to the body, and the body's
// last op is linked back to the test. Zorv_newFOROP reduces a foreach to an enteriter op plus an
// OP_ITER condition and leaves the rest to Zorv_newWHILEOP, which records in the loop op where
// redo, next and last go. Zorv_newGIVENOP and Zorv_newWHENOP adjust their conditions and share
// S_newGIVWHENOP. The builders take over the ops handed to them, so a caller keeps just the
// returned op.
inline OP *S_first(const OP *o) { return cUNOPx(o)->op_first; }

OP *S_check(OP *o) {
    // Read before the free below, because the croak still needs the type once the op is gone.
    const I32 type = o->op_type;
    if (ZV_op_mask && ZV_op_mask[type]) {
        Zorv_op_free(o);
        Zorv_croak("'%s' trapped by operation mask", ZV_op_desc[type]);
    }
    return ZV_check[type](o);
}

// The and of a loop condition and its body. The logical-op builder frees an
// operand it folds away; *first or *other is cleared for it.
OP *S_loop_and(OP **first, OP **other) {
    OP *o = Zorv_newLOGOP(OP_AND, 0, *first, *other);
    // Getting one of the operands back means the condition was folded: the body alone is left for
    // a true constant, the condition alone for a false one. When neither was folded away, both
    // pointers stay set.
    if (o == *other)
        *first = nullptr;
    else if (o == *first)
        *other = nullptr;
    return o;
}

inline bool S_const_false(const OP *o) {
    // A constant without an SV counts as false too.
    return o->op_type == OP_CONST && !(cSVOPx(o)->op_sv && Zorv_sv_true(cSVOPx(o)->op_sv));
}

// A visible lexical $_ that is not an "our" name, or NOT_IN_PAD.
PADOFFSET S_lexical_defsv() {
    const PADOFFSET off = Zorv_pad_findmy("$_", 2, 0);
    if (off == NOT_IN_PAD)
        return off;
    SV *name = AvARRAY(ZV_comppad_name)[off];
    // An "our" entry in the pad merely names a package variable, so the caller must use the global
    // $_ instead.
    return SvPAD_OUR(name) ? NOT_IN_PAD : off;
}

// while (<FH>) and the like test definedness of the value, not its truth.
OP *S_implicit_defined(OP *expr) {
    if (!expr)
        return expr;
    const I32 type = expr->op_type;
    // A bare read also needs a destination: while (<FH>) becomes while (defined($_ = <FH>)).
    // Without the defined test, a last line holding just "0" would end the loop early.
    if (type == OP_READLINE || type == OP_READDIR || type == OP_GLOB ||
        (type == OP_NULL && expr->op_targ == OP_GLOB))
        return Zorv_newUNOP(OP_DEFINED, 0, Zorv_newASSIGNOP(0, S_newDEFSVOP(), 0, expr));
    // op_first may be read as a child only when OPf_KIDS is set, so this test has to precede
    // S_first.
    if (!(expr->op_flags & OPf_KIDS))
        return expr;
    const OP *k1 = S_first(expr);
    const OP *k2 = k1 ? k1->op_sibling : nullptr;
    if (type == OP_NULL) {
        // The read already has its own destination here, so the defined test is added without an
        // assignment to $_.
        if (k2 && (k2->op_type == OP_READLINE || k2->op_type == OP_READDIR) &&
            (k2->op_flags & OPf_STACKED) && (k1->op_flags & OPf_WANT) == OPf_WANT_SCALAR)
            return Zorv_newUNOP(OP_DEFINED, 0, expr);
    } else if (type == OP_SASSIGN && k1) {
        // An explicit assignment such as $f = readdir(D) keeps its variable and gains the test.
        // OP_EACH is accepted here but not in the bare form above, so a lone each is still tested
        // for truth.
        if (k1->op_type == OP_READDIR || k1->op_type == OP_GLOB || k1->op_type == OP_EACH ||
            (k1->op_type == OP_NULL && k1->op_targ == OP_GLOB))
            return Zorv_newUNOP(OP_DEFINED, 0, expr);
    }
    return expr;
}

OP *S_ref_array_or_hash(OP *cond) {
    // given (@a) and when (@a) work on a reference to the container; in scalar context the array
    // would shrink to its element count. Other conditions, null included, pass through unchanged.
    if (cond && (cond->op_type == OP_RV2AV || cond->op_type == OP_PADAV ||
                 cond->op_type == OP_RV2HV || cond->op_type == OP_PADHV))
        return Zorv_newUNOP(OP_REFGEN, 0, Zorv_mod(cond, OP_REFGEN));
    return cond;
}

// Tells Zorv_newWHENOP whether a condition is a test in itself or a value to be matched against
// the topic.
bool S_looks_like_bool(const OP *o) {
    switch (o->op_type) {
    case OP_OR:
    case OP_DOR:
        // For "or" the left side decides alone, while "and" needs both sides: $x == 1 || 5 counts
        // as a test, $x == 1 && 5 does not.
        return S_looks_like_bool(S_first(o));
    case OP_AND:
        return S_looks_like_bool(S_first(o)) && S_looks_like_bool(S_first(o)->op_sibling);
    case OP_NULL:
    case OP_SCALAR:
        return (o->op_flags & OPf_KIDS) && S_looks_like_bool(S_first(o));
    case OP_CONST: {
        const SV *sv = cSVOPx(o)->op_sv;
        // Compares addresses, so just the interpreter's shared yes and no values count. A literal
        // 1 in the source is still matched against the topic.
        return sv == &ZV_sv_yes || sv == &ZV_sv_no;
    }
    case OP_ENTERSUB:
    case OP_NOT:
    case OP_XOR:
    case OP_LT:
    case OP_I_LT:
    case OP_GT:
    case OP_I_GT:
    case OP_LE:
    case OP_I_LE:
    case OP_GE:
    case OP_I_GE:
    case OP_EQ:
    case OP_I_EQ:
    case OP_NE:
    case OP_I_NE:
    case OP_SLT:
    case OP_SGT:
    case OP_SLE:
    case OP_SGE:
    case OP_SEQ:
    case OP_SNE:
    case OP_SMARTMATCH:
    case OP_FTRREAD:
    case OP_FTRWRITE:
    case OP_FTREXEC:
    case OP_FTEREAD:
    case OP_FTEWRITE:
    case OP_FTEEXEC:
    case OP_FTIS:
    case OP_FTROWNED:
    case OP_FTEOWNED:
    case OP_FTZERO:
    case OP_FTSOCK:
    case OP_FTCHR:
    case OP_FTBLK:
    case OP_FTFILE:
    case OP_FTDIR:
    case OP_FTPIPE:
    case OP_FTSUID:
    case OP_FTSGID:
    case OP_FTSVTX:
    case OP_FTLINK:
    case OP_FTTTY:
    case OP_FTTEXT:
    case OP_FTBINARY:
    case OP_DEFINED:
    case OP_EXISTS:
    case OP_MATCH:
    case OP_EOF:
    case OP_FLOP:
        return true;
    default:
        return false;
    }
}

// Links the run order condition, enter op, block, leave op. The enter op's op_other also points at
// the leave op, which gives it a way past the block.
OP *S_newGIVWHENOP(OP *cond, OP *block, I32 enter_type, I32 leave_type, PADOFFSET entertarg) {
    LOGOP *enterop = (LOGOP *)Zorv_safesyscalloc(1, sizeof(LOGOP));
    enterop->op_type = (U16)enter_type;
    enterop->op_ppaddr = ZV_ppaddr[enter_type];
    enterop->op_flags = OPf_KIDS;
    enterop->op_targ = entertarg == NOT_IN_PAD ? 0 : entertarg;
    OP *o = Zorv_newUNOP(leave_type, 0, (OP *)enterop);
    if (cond) {
        enterop->op_first = Zorv_scalar(cond);
        cond->op_sibling = block;
        // The leave op's op_next holds the entry point of the whole construct: the start of the
        // condition, or the enter op itself when there is no condition.
        o->op_next = S_linklist(cond);
        cond->op_next = (OP *)enterop;
    } else {
        enterop->op_first = block;
        // Marks an enter op that has no condition to take, as for a default block.
        enterop->op_flags |= OPf_SPECIAL;
        o->op_next = (OP *)enterop;
    }
    (void)S_check((OP *)enterop);
    enterop->op_next = S_linklist(block);
    block->op_next = enterop->op_other = o;
    return o;
}

} // namespace

extern "C" {

OP *Zorv_newLOOPOP(I32 flags, I32 debuggable, OP *expr, OP *block) {
    (void)debuggable;
    // A do block under a modifier runs its body before the first test.
    const bool once = block && (block->op_flags & OPf_SPECIAL) &&
                      (block->op_type == OP_ENTERSUB || block->op_type == OP_NULL);
    if (expr) {
        if (once && S_const_false(expr)) {
            Zorv_op_free(expr);
            return block; // do {} while 0 runs once
        }
        expr = S_implicit_defined(expr);
    }
    if (!block)
        block = Zorv_newOP(OP_NULL, 0);
    OP *listop = Zorv_append_elem(OP_LINESEQ, block, Zorv_newOP(OP_UNSTACK, 0));
    OP *first = expr;
    OP *other = listop;
    OP *o = S_loop_and(&first, &other);
    // Closes the loop: after the unstack op, control returns to the start of the test. If a false
    // constant folded the body away, other is null and there is nothing to link.
    if (other)
        cLISTOPx(listop)->op_last->op_next = S_linklist(o);
    // Moves the entry point from the test to the body, so that the first pass runs untested.
    if (once && o != listop)
        o->op_next = cLOGOPx(S_first(o))->op_other;
    // A constant true condition leaves the bare body list, which gets a null op on top to carry
    // the loop flags.
    if (o == listop)
        o = Zorv_newUNOP(OP_NULL, 0, o);
    o->op_flags |= (U8)flags;
    o = Zorv_scope(o);
    o->op_flags |= OPf_SPECIAL;
    return o;
}

// Builds the general loop. The loop argument is an op prepared by Zorv_newFOROP, or null to have a
// plain enterloop op made here. The result is null when the condition is a constant false, and the
// loop op is then freed as well.
OP *Zorv_newWHILEOP(I32 flags, I32 debuggable, LOOP *loop, I32 whileline, OP *expr, OP *block,
                    OP *cont, I32 has_my) {
    (void)debuggable;
    OP *next = nullptr;
    expr = S_implicit_defined(expr);
    if (!block)
        block = Zorv_newOP(OP_NULL, 0);
    else if (cont || has_my)
        block = Zorv_scope(block);
    if (cont)
        next = S_linklist(cont);
    if (expr) {
        OP *unstack = Zorv_newOP(OP_UNSTACK, 0);
        // Without a continue block, next goes straight to the unstack op and from there to the
        // test. With one, it starts at the continue block, which runs before the unstack op.
        if (!next)
            next = unstack;
        cont = Zorv_append_elem(OP_LINESEQ, cont, unstack);
    }
    OP *listop = Zorv_append_list(OP_LINESEQ, block, cont);
    // Taken before the condition is joined on, so redo re-enters the body without repeating the
    // test.
    OP *redo = S_linklist(listop);
    OP *o = listop;
    if (expr) {
        if (ZV_parser)
            ZV_parser->statement_line = (U32)whileline;
        Zorv_scalar(listop);
        OP *first = expr;
        OP *other = listop;
        o = S_loop_and(&first, &other);
        if (o == expr && S_const_false(o)) {
            Zorv_op_free(expr);
            if (loop)
                Zorv_op_free((OP *)loop);
            return nullptr; // while (0) {...}
        }
        // The end of the body leads back to the test, or straight to the body's start when a
        // constant true condition was folded away.
        if (other)
            cLISTOPx(listop)->op_last->op_next = o == listop ? redo : S_linklist(o);
    }
    if (!loop) {
        loop = (LOOP *)Zorv_safesyscalloc(1, sizeof(LOOP));
        loop->op_type = OP_ENTERLOOP;
        loop->op_ppaddr = ZV_ppaddr[OP_ENTERLOOP];
        loop->op_next = (OP *)loop;
        loop = (LOOP *)S_check((OP *)loop);
    }
    o = Zorv_newBINOP(OP_LEAVELOOP, 0, (OP *)loop, o);
    loop->op_redoop = redo;
    loop->op_lastop = o;
    // With neither condition nor continue block there is no further pass, so next leaves the loop.
    loop->op_nextop = next ? next : o;
    o->op_flags |= (U8)flags;
    // The low byte of flags goes to op_flags and the next one to op_private.
    o->op_private |= (U8)(flags >> 8);
    return o;
}

OP *Zorv_newFOROP(I32 flags, char *label, U32 forline, OP *sv, OP *expr, OP *block, OP *cont) {
    U8 iterflags = 0;
    U8 iterpflags = 0;
    PADOFFSET padoff = 0;
    if (sv) {
        if (sv->op_type == OP_RV2SV) {
            iterpflags = sv->op_private & OPpOUR_INTRO;
            // A package variable is passed as its glob, so the rv2sv op is turned into rv2gv in
            // place.
            sv->op_type = OP_RV2GV;
            sv->op_ppaddr = ZV_ppaddr[OP_RV2GV];
            const OP *kid = S_first(sv);
            if (kid->op_type == OP_GV && cSVOPx(kid)->op_sv == (SV *)ZV_defgv)
                iterpflags |= OPpITER_DEF;
        } else if (sv->op_type == OP_PADSV) {
            iterpflags = sv->op_private & OPpLVAL_INTRO;
            padoff = sv->op_targ;
            SV *name = AvARRAY(ZV_comppad_name)[padoff];
            if (name && SvPOK(name) && SvCUR(name) == 2 && memcmp(SvPVX(name), "$_", 2) == 0)
                iterpflags |= OPpITER_DEF;
            // The loop op takes over this pad slot through padoff, so the old op gives it up
            // before it is freed.
            sv->op_targ = 0;
            Zorv_op_free(sv);
            sv = nullptr;
        } else {
            Zorv_croak("Can't use %s for loop variable", OP_DESC(sv));
        }
    } else {
        const PADOFFSET off = S_lexical_defsv();
        if (off == NOT_IN_PAD)
            sv = Zorv_newGVOP(OP_GV, 0, ZV_defgv);
        else
            padoff = off;
        iterpflags |= OPpITER_DEF;
    }
    if (expr->op_type == OP_RV2AV || expr->op_type == OP_PADAV) {
        // The array itself goes to the iterator, and OPf_STACKED tells this case and the range
        // below from a plain list of items.
        expr = Zorv_mod(S_force_list(Zorv_scalar(Zorv_doref(expr, OP_ITER, true))), OP_GREPSTART);
        iterflags |= OPf_STACKED;
    } else if (expr->op_type == OP_NULL && (expr->op_flags & OPf_KIDS) &&
               S_first(expr)->op_type == OP_FLOP) {
        // A range runs as a counted loop over its two ends, with no list built.
        OP *flip = S_first(S_first(expr));
        LOGOP *range = (LOGOP *)S_first(flip);
        OP *left = range->op_first;
        OP *right = left->op_sibling;
        // Both ends are detached from the range op first; otherwise freeing expr below would free
        // them as well.
        range->op_flags &= ~OPf_KIDS;
        range->op_first = nullptr;
        left->op_sibling = nullptr;
        OP *listop = Zorv_newLISTOP(OP_LIST, 0, left, right);
        // Rewires the run order to list start, left end, right end, list op. For 1..10 this leaves
        // the two values 1 and 10 for the iterator. The links are read from the range op, so this
        // must come before expr is freed.
        cLISTOPx(listop)->op_first->op_next = range->op_next;
        left->op_next = range->op_other;
        right->op_next = listop;
        listop->op_next = cLISTOPx(listop)->op_first;
        Zorv_op_free(expr);
        expr = listop;
        Zorv_op_null(expr);
        iterflags |= OPf_STACKED;
    } else {
        expr = Zorv_mod(S_force_list(expr), OP_GREPSTART);
    }
    OP *list = Zorv_append_elem(OP_LIST, expr, sv ? Zorv_scalar(sv) : nullptr);
    // Appending may hand back a lone operand instead of a list, and the conversion below needs a
    // list op.
    if (list->op_type != OP_LIST)
        list = Zorv_newLISTOP(OP_LIST, 0, list, nullptr);
    OP *iter = Zorv_convert(OP_ENTERITER, iterflags, list);
    Zorv_list(iter);
    iter->op_private = iterpflags;
    // The op grows into a LOOP and may move, so iter is dead from here on. The added bytes are not
    // zeroed, hence the explicit clearing of the three exits.
    LOOP *loop = (LOOP *)Zorv_safesysrealloc(iter, sizeof(LOOP));
    loop->op_redoop = loop->op_nextop = loop->op_lastop = nullptr;
    loop->op_targ = padoff;
    // OP_ITER serves as the condition: each test fetches the next item and fails when none is
    // left.
    OP *wop = Zorv_newWHILEOP(flags, 1, loop, (I32)forline, Zorv_newOP(OP_ITER, 0), block, cont, 0);
    if (ZV_parser)
        ZV_parser->statement_line = forline;
    return Zorv_newSTATEOP(0, label, wop);
}

OP *Zorv_newLOOPEX(I32 type, OP *label) {
    OP *o;
    if (type == OP_GOTO && label->op_type != OP_CONST) {
        // For goto &name the call op is turned into a reference to the sub, so the sub is not
        // called to compute a target.
        if (label->op_type == OP_ENTERSUB && !(label->op_flags & OPf_STACKED))
            label = Zorv_newUNOP(OP_REFGEN, 0, Zorv_mod(label, OP_REFGEN));
        o = Zorv_newUNOP(type, OPf_STACKED, label);
    } else {
        // The label goes before the new op: the op mask may refuse that op.
        if (label->op_type == OP_STUB && (label->op_flags & OPf_PARENS)) {
            // Empty parentheses, as in last(), mean no label; OPf_SPECIAL records that.
            Zorv_op_free(label);
            o = Zorv_newOP(type, OPf_SPECIAL);
        } else {
            const char *text = "";
            if (label->op_type == OP_CONST && cSVOPx(label)->op_sv) {
                STRLEN len;
                text = Zorv_sv_2pv_flags(cSVOPx(label)->op_sv, &len, 0);
            }
            // text may point into the label's SV, so it is copied before the label is freed.
            char *const pv = Zorv_savesharedpv(text);
            Zorv_op_free(label);
            o = Zorv_newPVOP(type, 0, pv);
        }
    }
    ZV_hints |= HINT_BLOCK_SCOPE;
    return o;
}

OP *Zorv_newGIVENOP(OP *cond, OP *block, PADOFFSET defsv_off) {
    return S_newGIVWHENOP(S_ref_array_or_hash(cond), block, OP_ENTERGIVEN, OP_LEAVEGIVEN,
                          defsv_off);
}

OP *Zorv_newWHENOP(OP *cond, OP *block) {
    OP *cond_op = cond;
    // when (5) becomes a smartmatch of $_ against 5, while when ($x > 5) is used as it stands. A
    // null condition, the default block, stays null.
    if (cond && !S_looks_like_bool(cond)) {
        OP *topic = S_newDEFSVOP();
        cond_op =
            Zorv_newBINOP(OP_SMARTMATCH, OPf_SPECIAL, topic, Zorv_scalar(S_ref_array_or_hash(cond)));
    }
    // Reaching the end of the block breaks out of the enclosing topic block, so later when blocks
    // are not tried.
    block = Zorv_append_elem(block->op_type, block, Zorv_newOP(OP_BREAK, OPf_SPECIAL));
    return S_newGIVWHENOP(cond_op, block, OP_ENTERWHEN, OP_LEAVEWHEN, 0);
}

} // extern "C"
