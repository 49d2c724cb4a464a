// Assignment ops: scalar and list assignment with the common-variable
// analysis, list slices, and declarations and local in expression position.
#include "parser/op_internal.h"
#include "zorv/zorv.h"

extern "C" {
U32 ZV_generation = 0;
}

namespace {

// While the left side of an assignment is checked, ZV_eval_start marks its
// right side (the array base assignment reads it). A die in the check frees
// those ops, so it must not leave the mark pointing at them.
void S_forget_eval_start(void *armed) {
    if (*(bool *)armed)
        ZV_eval_start = nullptr;
}

OP *S_mod_marking(OP *left, I32 type, OP *mark, OP *right) {
    bool armed = true;
    S_op_guard guard = {{left, right, nullptr}};
    Zorv_push_scope();
    S_guard_ops(&guard);
    Zorv_save_destructor_x(S_forget_eval_start, &armed);
    ZV_eval_start = mark;
    left = Zorv_mod(left, type);
    armed = false;
    guard = {};
    Zorv_pop_scope();
    return left;
}

constexpr I32 MODCOUNT_UNBOUNDED = 0x3fffffff;
constexpr U32 S_WARN_PARENTHESIS = 32;
constexpr U16 S_KEY_our = 141;
constexpr U16 S_KEY_state = 210;

inline OP *S_first(const OP *o) { return cUNOPx(o)->op_first; }

inline bool S_is_pad_var(I32 type) {
    return type == OP_PADSV || type == OP_PADAV || type == OP_PADHV || type == OP_PADANY;
}

void S_state_list_error() {
    Zorv_yyerror("Initialization of state variables in list context currently forbidden");
}

// The stamp of the last common-variable examination that saw a glob.
inline bool S_glob_seen(GV *gv) {
    if (gv == ZV_defgv || (STRLEN)SvLEN(gv) == (STRLEN)ZV_generation)
        return true;
    SvLEN(gv) = ZV_generation;
    return false;
}

// The same for a lexical, in its pad name. A slot without a real name (an
// op target) cannot be told apart, so it counts as seen.
inline bool S_padname_seen(PADOFFSET po) {
    SV *name = po && ZV_comppad_name && (I32)po <= AvFILLp(ZV_comppad_name)
                   ? AvARRAY(ZV_comppad_name)[po]
                   : nullptr;
    if (!name || name == &ZV_sv_undef || SvTYPE(name) < SVt_PVNV)
        return true;
    if ((U32)SvIVX(name) == ZV_generation)
        return true;
    SvIVX(name) = (IV)ZV_generation;
    return false;
}

// Walks execution order from start until end; false when it met an op that may
// read a variable the assignment writes. The branches of the short-circuit ops
// run between the op and its next op, so they are walked as well: a value they
// alias would otherwise escape the copy.
bool S_walk_common(OP *start, const OP *end, int depth) {
    OP *prev = nullptr;
    for (OP *cur = start; cur != end; prev = cur, cur = cur->op_next) {
        if (!cur || depth > 100)
            return false;
        switch (cur->op_type) {
        case OP_AND:
        case OP_OR:
        case OP_DOR:
        case OP_ANDASSIGN:
        case OP_ORASSIGN:
        case OP_DORASSIGN:
            if (cLOGOPx(cur)->op_other &&
                !S_walk_common(cLOGOPx(cur)->op_other, cur->op_next, depth + 1))
                return false;
            continue;
        default:
            break;
        }
        if (!(ZV_opargs[cur->op_type] & OA_DANGEROUS))
            continue;
        switch (cur->op_type) {
        case OP_GV:
        case OP_GVSV:
            if (S_glob_seen((GV *)cSVOPx(cur)->op_sv))
                return false;
            break;
        case OP_PADSV:
        case OP_PADAV:
        case OP_PADHV:
        case OP_PADANY:
            if (S_padname_seen(cur->op_targ))
                return false;
            break;
        case OP_RV2SV:
        case OP_RV2AV:
        case OP_RV2HV:
        case OP_RV2GV:
            if (!prev || prev->op_type != OP_GV)
                return false;
            break;
        case OP_PUSHRE:
            if (GV *gv = (GV *)cPMOPx(cur)->op_pmreplroot; gv && S_glob_seen(gv))
                return false;
            break;
        default:
            return false;
        }
    }
    return true;
}

// Whether the list assignment o (its right side first) may read what it writes.
bool S_may_share(const OP *left) {
    if (left->op_type == OP_LIST || (left->op_type == OP_NULL && left->op_targ == OP_LIST &&
                                     (left->op_flags & OPf_KIDS))) {
        bool possible = false;
        for (const OP *kid = S_first(left); kid; kid = kid->op_sibling) {
            if (S_is_pad_var(kid->op_type)) {
                if (kid->op_private & OPpPAD_STATE)
                    S_state_list_error();
                if (!(kid->op_private & OPpLVAL_INTRO))
                    possible = true;
            } else if (kid->op_type != OP_UNDEF && kid->op_type != OP_PUSHMARK) {
                possible = true;
            }
        }
        return possible;
    }
    if (S_is_pad_var(left->op_type) &&
        (left->op_private & (OPpLVAL_INTRO | OPpPAD_STATE)) == (OPpLVAL_INTRO | OPpPAD_STATE))
        S_state_list_error();
    return !(left->op_type == OP_PADSV && (left->op_private & OPpLVAL_INTRO));
}

bool S_is_list_assignment(const OP *o) {
    if (!o)
        return true;
    if (o->op_type == OP_NULL && (o->op_flags & OPf_KIDS))
        o = S_first(o);
    if (o->op_type == OP_COND_EXPR) {
        const OP *t = S_first(o)->op_sibling;
        const bool tl = S_is_list_assignment(t);
        const bool fl = S_is_list_assignment(t->op_sibling);
        if (tl && fl)
            return true;
        if (tl || fl)
            Zorv_yyerror("Assignment to both a list and a scalar");
        return false;
    }
    if (o->op_type == OP_LIST && (o->op_flags & OPf_WANT) == OPf_WANT_SCALAR &&
        (o->op_private & OPpLVAL_INTRO))
        return false;
    switch (o->op_type) {
    case OP_LIST:
    case OP_RV2AV:
    case OP_RV2HV:
    case OP_ASLICE:
    case OP_HSLICE:
    case OP_PADAV:
    case OP_PADHV:
        return true;
    default:
        return (o->op_flags & OPf_PARENS) != 0;
    }
}

// `@a = split ...` stores straight into @a; `($x, $y) = split ...` splits
// into at most three fields. Returns the op that replaces the assignment.
OP *S_assign_split(OP *o, OP *left) {
    BINOP *aassign = cBINOPx(o);
    OP *right_list = aassign->op_first;
    OP *pushmark = S_first(right_list);
    OP *split = pushmark ? pushmark->op_sibling : nullptr;
    if (!split || split->op_type != OP_SPLIT || !(split->op_flags & OPf_KIDS))
        return o;
    PMOP *pushre = (PMOP *)S_first(split);
    if (pushre->op_type != OP_PUSHRE)
        return o;
    if (left->op_type == OP_RV2AV && !(left->op_private & OPpLVAL_INTRO) &&
        (left->op_flags & OPf_KIDS) && S_first(left)->op_type == OP_GV &&
        !(o->op_private & OPpASSIGN_COMMON) && !pushre->op_pmreplroot) {
        SVOP *gvop = (SVOP *)S_first(left);
        pushre->op_pmreplroot = (OP *)gvop->op_sv;
        gvop->op_sv = nullptr;
        pushre->op_pmflags |= PMf_ONCE;
        pushmark->op_sibling = split->op_sibling;
        cLISTOPx(right_list)->op_last = pushmark;
        split->op_sibling = nullptr;
        split->op_next = pushmark->op_next;
        Zorv_op_free(o);
        split->op_flags &= ~OPf_WANT;
        return split;
    }
    if (ZV_modcount < MODCOUNT_UNBOUNDED) {
        OP *limit = cLISTOPx(split)->op_last;
        if (limit->op_type == OP_CONST) {
            SV *sv = cSVOPx(limit)->op_sv;
            if (sv && SvIOK(sv) && SvIVX(sv) == 0)
                SvIVX(sv) = (IV)ZV_modcount + 1;
        }
    }
    return o;
}

// `my $a, $b = ...` declares $a alone: looks ahead on the line for more
// variables ending at "=" or ";".
void S_warn_missing_parens(const OP *o, I32 lex) {
    if (o->op_flags & OPf_PARENS)
        return;
    parser *p = ZV_parser;
    if (!p || !p->bufptr || !p->token_start || p->bufptr <= p->token_start ||
        p->bufptr[-1] != ',' || !Zorv_ckwarn(S_WARN_PARENTHESIS))
        return;
    const char *s = p->bufptr;
    const char *end = p->buf_end ? p->buf_end : s + strlen(s);
    auto is_space = [](char c) { return c == ',' || c == ' ' || c == '\t' || c == '\n'; };
    auto is_name = [](char c) {
        const U8 u = (U8)c;
        return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
               u == '_' || u >= 0x80;
    };
    while (s < end && is_space(*s))
        s++;
    bool seen = false;
    while (s + 1 < end && strchr("@$%*", *s) && *s && is_name(s[1])) {
        s++;
        while (s < end && is_name(*s))
            s++;
        while (s < end && is_space(*s))
            s++;
        seen = true;
    }
    if (!seen || s >= end || (*s != ';' && *s != '='))
        return;
    const char *what = !lex                            ? "local"
                       : p->declaring == S_KEY_our   ? "our"
                       : p->declaring == S_KEY_state ? "state"
                                                     : "my";
    Zorv_warner(S_WARN_PARENTHESIS, "Parentheses missing around \"%s\" list", what);
}

} // namespace

// The array base now in force at compile time.
IV S_compile_arybase() {
    if (!(ZV_hints & HINT_ARYBASE))
        return 0;
    SV *sv = Zorv_refcounted_he_fetch(ZV_compiling.cop_hints_hash, nullptr, "$[", 2, 0, 0);
    return sv && SvOK(sv) ? Zorv_sv_2iv_flags(sv, 0) : 0;
}

// A refused target (the array base) dies in the check, while only the caller
// holds the ops.
OP *S_mod_guarded(OP *o, I32 type, OP *other) {
    S_op_guard guard = {{o, other, nullptr}};
    Zorv_push_scope();
    S_guard_ops(&guard);
    o = Zorv_mod(o, type);
    guard = {};
    Zorv_pop_scope();
    return o;
}

extern "C" {

OP *Zorv_newASSIGNOP(I32 flags, OP *left, I32 optype, OP *right) {
    if (optype) {
        if (optype == OP_ANDASSIGN || optype == OP_ORASSIGN || optype == OP_DORASSIGN) {
            OP *target = S_mod_guarded(Zorv_scalar(left), optype, right);
            OP *value = Zorv_newUNOP(OP_SASSIGN, 0, Zorv_scalar(right));
            return Zorv_newLOGOP(optype, 0, target, value);
        }
        OP *target = S_mod_guarded(Zorv_scalar(left), optype, right);
        return Zorv_newBINOP(optype, OPf_STACKED, target, Zorv_scalar(right));
    }

    if (S_is_list_assignment(left)) {
        ZV_modcount = 0;
        left = S_mod_marking(left, OP_AASSIGN, left && left->op_type == OP_CONST ? right : nullptr,
                             right);
        if (ZV_eval_start) {
            ZV_eval_start = nullptr;
        } else if (left && left->op_type == OP_CONST) {
            // The array base was set at compile time.
            Zorv_op_free(left);
            if (right)
                Zorv_op_free(right);
            return Zorv_newSVOP(OP_CONST, 0, Zorv_newSViv(1));
        }
        OP *rlist = Zorv_list(S_force_list(right));
        OP *llist = Zorv_list(S_force_list(left));
        OP *o = Zorv_newBINOP(OP_AASSIGN, flags, rlist, llist);
        o->op_private = (U8)(flags >> 8);
        const OP *lside = left ? left : llist;
        if (o->op_type == OP_AASSIGN && S_may_share(lside)) {
            ZV_generation++;
            if (!S_walk_common(S_linklist(o), o, 0))
                o->op_private |= OPpASSIGN_COMMON;
        }
        if (o->op_type == OP_AASSIGN && left)
            o = S_assign_split(o, left);
        return o;
    }

    if (!right)
        right = Zorv_newOP(OP_UNDEF, 0);
    if (right->op_type == OP_READLINE) {
        right->op_flags |= OPf_STACKED;
        OP *target = S_mod_guarded(Zorv_scalar(left), OP_SASSIGN, right);
        return Zorv_newBINOP(OP_NULL, flags, target, Zorv_scalar(right));
    }
    OP *value = Zorv_scalar(right);
    OP *target = S_mod_marking(Zorv_scalar(left), OP_SASSIGN, right, right);
    OP *o = Zorv_newBINOP(OP_SASSIGN, flags, value, target);
    if (ZV_eval_start) {
        ZV_eval_start = nullptr;
        return o;
    }
    Zorv_ck_warner_d(ZORV_WARN_DEPRECATED, "Use of assignment to $[ is deprecated");
    Zorv_op_free(o);
    OP *c = Zorv_newSVOP(OP_CONST, 0, Zorv_newSViv(S_compile_arybase()));
    c->op_private |= OPpCONST_ARYBASE;
    return c;
}

OP *Zorv_newSLICEOP(I32 flags, OP *subscript, OP *listval) {
    OP *sub = Zorv_list(S_force_list(subscript));
    OP *list = Zorv_list(S_force_list(listval));
    return Zorv_newBINOP(OP_LSLICE, flags, sub, list);
}

OP *Zorv_localize(OP *o, I32 lex) {
    S_warn_missing_parens(o, lex);
    if (lex) {
        o = Zorv_my_attrs(o, nullptr);
    } else {
        // A lexical under local dies.
        S_op_guard guard = {{o, nullptr, nullptr}};
        Zorv_push_scope();
        S_guard_ops(&guard);
        o = Zorv_mod(o, 0);
        guard = {};
        Zorv_pop_scope();
    }
    if (ZV_parser) {
        ZV_parser->declaring = 0;
        ZV_parser->declared_class = nullptr;
    }
    return o;
}

} // extern "C"
